#pragma once

#include <QList>
#include <QString>

// The ordered table of default settings. Constructing one inserts every default
// whose name has no row yet; the object then lists the names it inserted.
class OConfigDefaultSet : public QList<QString>
{
public:
    OConfigDefaultSet();
};
