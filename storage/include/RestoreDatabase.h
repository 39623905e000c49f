#pragma once

#include <QString>

// A library database sent for a restore, checked before it may take the place of the device's
// own, and the swap itself. The swap keeps the database it replaces (with its journal files)
// beside it, as "orvexdb.old", until the restored one has loaded; every step is a rename, so a
// start-up interrupted anywhere finds either the old database or the restored one whole, and
// settles the swap the next time.
namespace RestoreDatabase {

// Empty when the file is a library database the start-up can load: a SQLite database that
// passes its integrity check, holds the library's tables and a version no newer than the
// newest schema this program knows. Otherwise why not, for the one who sent it. The file is
// only read (nothing is written beside it).
QString problem(const QString &path);

// A swap in progress, for finish() to settle.
struct Swap
{
    QString database; // the library database's path
    QString aside;    // where the replaced one waits
    bool active = false;
};

// Before the start-up opens `database`: settles a swap an interrupted start-up left, then, when
// `restore` waits and passes the check, sets the current database aside and puts the restore
// in its place. A restore that fails the check stays where it is and nothing changes.
Swap begin(const QString &database, const QString &restore);

// After the start-up has closed its connection: `loaded` keeps the restored database and
// removes the one set aside; otherwise the restored one is moved to "orvexdb.failed" and the
// old one is put back.
void finish(const Swap &swap, bool loaded);

} // namespace RestoreDatabase
