#include "RestoreDatabase.h"

#include "DbMngr.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcDatabase)

namespace RestoreDatabase {

namespace {

// The tables of the library that no schema step creates: an upgrade cannot make up for them.
const char *const kTables[] = {"config", "projects", "tracks", "groups", "media", "lyrics", "chords",
                               "playlists", "projects_playlists", "shows", "scene", "scenes_shows", "slots"};

// The files SQLite keeps beside a database: the logs go with it, the shared-memory index is
// rebuilt from its log.
const char *const kLogs[] = {"-wal", "-journal"};
const char kIndex[] = "-shm";

using Connection = std::unique_ptr<sqlite3, int (*)(sqlite3 *)>;

// The first column of each row, as text; false when the statement fails.
bool rows(sqlite3 *db, const char *sql, QStringList &out, int limit = -1)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return false;
    int result = SQLITE_ROW;
    while ((limit < 0 || out.size() < limit) && (result = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        out << QString::fromUtf8(text ? text : "", sqlite3_column_bytes(statement, 0));
    }
    sqlite3_finalize(statement);
    return result == SQLITE_ROW || result == SQLITE_DONE;
}

bool exists(const QString &path)
{
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// One rename, replacing the target; false (logged) when it fails.
bool move(const QString &from, const QString &to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    qCCritical(lcDatabase).noquote() << QStringLiteral("Unable to move %1 to %2: %3")
                                            .arg(from, to, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

void removeLogs(const QString &database)
{
    for (const char *log : kLogs)
        QFile::remove(database + QLatin1String(log));
    QFile::remove(database + QLatin1String(kIndex));
}

// Puts the database set aside back at its name, its log first: until the database itself is
// back, a log found at the name belongs to it.
bool putBack(const QString &aside, const QString &database)
{
    QFile::remove(database + QLatin1String(kIndex));
    for (const char *log : kLogs) {
        if (exists(aside + QLatin1String(log)) && !exists(database + QLatin1String(log))
            && !move(aside + QLatin1String(log), database + QLatin1String(log)))
            return false;
    }
    return move(aside, database);
}

} // namespace

QString problem(const QString &path)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("the file cannot be read");
        if (file.read(16) != QByteArray("SQLite format 3\0", 16))
            return QStringLiteral("it is not a SQLite database");
    }
    // Read as it is: no lock, and no log or index file made beside it.
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/") + "?immutable=1";
    sqlite3 *handle = nullptr;
    const int opened = sqlite3_open_v2(uri.constData(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    const Connection db(handle, sqlite3_close);
    if (opened != SQLITE_OK)
        return QStringLiteral("it cannot be opened as a SQLite database");

    QStringList check;
    if (!rows(db.get(), "PRAGMA integrity_check(1)", check, 1) || check.value(0) != QLatin1String("ok"))
        return QStringLiteral("it fails the integrity check");

    QStringList names;
    if (!rows(db.get(), "SELECT name FROM sqlite_master WHERE type = 'table'", names))
        return QStringLiteral("its tables cannot be read");
    const QSet<QString> tables(names.cbegin(), names.cend());
    for (const char *table : kTables) {
        if (!tables.contains(QLatin1String(table)))
            return QStringLiteral("the library's table %1 is missing").arg(QLatin1String(table));
    }

    QStringList version;
    if (!rows(db.get(), "SELECT value FROM config WHERE name = 'version'", version, 1) || version.isEmpty()
        || DbMngr::versionToInt(version.first()) <= 0)
        return QStringLiteral("its version cannot be read");
    if (DbMngr::versionToInt(version.first()) > DbMngr::newestSchemaVersion())
        return QStringLiteral("its version %1 is newer than this device reads").arg(version.first());
    return QString();
}

Swap begin(const QString &database, const QString &restore)
{
    Swap swap{database, database + QStringLiteral(".old"), false};

    if (exists(swap.aside)) {
        if (!QFileInfo(swap.aside).isFile() || QFileInfo(swap.aside).isSymLink()) {
            qCCritical(lcDatabase).noquote()
                << QStringLiteral("%1 is in the way of a restore; a waiting restore stays pending").arg(swap.aside);
            return swap;
        }
        if (exists(database)) {
            // The restored database is in place but was never confirmed: it is loaded now.
            qCWarning(lcDatabase) << "A restored database was not confirmed; it is loaded again";
            swap.active = true;
            return swap;
        }
        // Interrupted before the restore was in place: the old database goes back first.
        qCWarning(lcDatabase) << "An interrupted restore left the previous database aside; it is put back";
        if (!putBack(swap.aside, database))
            return swap;
    } else {
        // What a confirmed swap may have left behind.
        removeLogs(swap.aside);
    }

    if (!exists(restore))
        return swap;
    if (const QString why = problem(restore); !why.isEmpty()) {
        qCCritical(lcDatabase).noquote() << QStringLiteral("Restore refused, left pending: %1 (%2)").arg(why, restore);
        return swap;
    }

    // The current database goes aside with its log: the database first, so that a log found at
    // its name without it is known to be its own.
    if (exists(database)) {
        if (!move(database, swap.aside))
            return swap;
        for (const char *log : kLogs) {
            const QString from = database + QLatin1String(log);
            if (exists(from) && !move(from, swap.aside + QLatin1String(log))) {
                putBack(swap.aside, database);
                return swap;
            }
        }
        QFile::remove(database + QLatin1String(kIndex));
    }
    if (!move(restore, database)) {
        if (exists(swap.aside))
            putBack(swap.aside, database);
        return swap;
    }
    qCInfo(lcDatabase) << "Restored database put in place";
    swap.active = true;
    return swap;
}

void finish(const Swap &swap, bool loaded)
{
    if (!swap.active)
        return;
    if (loaded) {
        removeLogs(swap.aside);
        QFile::remove(swap.aside);
        qCInfo(lcDatabase) << "Restored database loaded";
        return;
    }
    if (!exists(swap.aside)) {
        qCCritical(lcDatabase) << "Restored database did not load, and there is no previous one to put back";
        return;
    }
    qCCritical(lcDatabase) << "Restored database did not load; the previous one is put back";
    // The failed one's logs go before the file: a database left at the name is never paired
    // with another's log.
    const QString failed = QFileInfo(swap.database).path() + QStringLiteral("/orvexdb.failed");
    removeLogs(swap.database);
    if (exists(swap.database) && !move(swap.database, failed))
        return;
    putBack(swap.aside, swap.database);
}

} // namespace RestoreDatabase
