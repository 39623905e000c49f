#pragma once

#include <QString>

// The naming rule of added folders, instruments, media items and projects: a name that is
// taken gets " (n)" appended, n being the number of stored names equal to it or to it followed
// by a blank and a one- or two-character suffix in parentheses (ASCII letters compared without
// regard to case). The count can repeat a name; names are not keys.
//
// The table and column names come only from the closed set below, and the user's name is bound
// as a LIKE pattern with its own wildcards escaped, so it matches only itself.
class UniqueName
{
public:
    enum class Table {
        Folders,     // folders.name
        Instruments, // instruments.name
        Media,       // media.name
        Projects,    // projects.name, counted within projects.folder_id
    };

    // Escapes "\", "%" and "_" for a LIKE pattern with ESCAPE '\'.
    static QString escapeLike(const QString &text);

    // Number of stored names that clash with `name`, or -1 when the look-up failed.
    // `folderId` only matters for projects.
    static int countClashes(Table table, const QString &name, quint32 folderId = 0);

    // `name`, or "name (n)" when n stored names clash with it. A failed look-up keeps the name.
    static QString make(Table table, const QString &name, quint32 folderId = 0);
};
