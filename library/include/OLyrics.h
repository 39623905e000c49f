#pragma once

#include "OSheet.h"

// A lyrics sheet: one row of `lyrics`. Its content's "data" rows carry "text", "end_tick" (ms)
// and "syl".
class OLyrics : public OSheet
{
public:
    static QString table() { return QStringLiteral("lyrics"); }

    OLyrics();
    explicit OLyrics(quint32 id);

    // Gives every untimed row ("end_tick" 99999999) the time 200 + 1000 x its row index, in
    // memory only. A content without an object or a "data" array ends with an empty "data".
    void replaceTimestamps();
};
