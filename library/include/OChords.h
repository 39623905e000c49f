#pragma once

#include "OSheet.h"

// A chord sheet: one row of `chords`. Its content's "data" entries carry "chord" and "tick" (ms).
class OChords : public OSheet
{
public:
    static QString table() { return QStringLiteral("chords"); }

    OChords();
    explicit OChords(quint32 id);
};
