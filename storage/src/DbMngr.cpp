#include "DbMngr.h"

#include "LibraryLock.h"
#include "OConfig.h"
#include "OUtils.h"
#include "RestoreDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <limits>

#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcDatabase, "database")

namespace {
// SQLite counts every allocation of every connection under one process-wide lock unless told
// not to; with many threads reading at once that lock becomes the bottleneck. Set before SQLite
// is first used (the library's connections open only after the program has started).
[[maybe_unused]] const bool s_sqliteUnmetered = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
} // namespace

DbMngr dbMngr;

QSqlDatabase *DbMngr::dbHd = nullptr;

namespace {
const QString kStartupConnection = QStringLiteral("dbHd");
const QString kSeedResource = QStringLiteral(":/datamodel/orvexdb.db");

// Serialises start-ups: they share the connection "dbHd", its handle and the
// remembered version.
QMutex &startupLock()
{
    static QMutex m;
    return m;
}

QString &rememberedVersion()
{
    static QString v;
    return v;
}
} // namespace

DbMngr::DbMngr(QObject *parent)
    : QSqlQueryModel(parent)
    , m_sysDataDir(normalizeDir(QStringLiteral("/mnt/data/")))
    , m_sysBootDir(normalizeDir(QStringLiteral("/mnt/boot/")))
{
}

QString DbMngr::normalizeDir(QString dir)
{
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!dir.endsWith(QLatin1Char('/')))
        dir.append(QLatin1Char('/'));
    return dir;
}

namespace {
// The write-ahead log and its index beside a database file. Left beside another file under
// the same name, SQLite would replay the old log into it.
void removeLogFiles(const QString &dbPath)
{
    QFile::remove(dbPath + QStringLiteral("-wal"));
    QFile::remove(dbPath + QStringLiteral("-shm"));
}
} // namespace

bool DbMngr::removeDb()
{
    const QString path = dbMngr.sysDataDir() + QStringLiteral("conf") + QStringLiteral("/") + QStringLiteral("orvexdb");
    if (!QFile::exists(path))
        return false;
    const LibraryLock::Write library;
    const bool removed = QFile::remove(path);
    if (removed)
        removeLogFiles(path);
    dbMngr.newGeneration();
    return removed;
}

QString DbMngr::sysDataDir() const
{
    QMutexLocker lock(&m_lock);
    return m_sysDataDir;
}

QString DbMngr::sysBootDir() const
{
    QMutexLocker lock(&m_lock);
    return m_sysBootDir;
}

QString DbMngr::getDbFilePath() const
{
    QMutexLocker lock(&m_lock);
    return m_dbFilePath;
}

void DbMngr::setSysDataDir(QString dir)
{
    dir = normalizeDir(dir);
    QMutexLocker lock(&m_lock);
    m_sysDataDir = dir;
}

void DbMngr::setSysBootDir(QString dir)
{
    dir = normalizeDir(dir);
    QMutexLocker lock(&m_lock);
    m_sysBootDir = dir;
}

void DbMngr::setDbFilePath(const QString &path)
{
    {
        QMutexLocker lock(&m_lock);
        m_dbFilePath = path;
    }
    newGeneration();
}

int DbMngr::versionToInt(QString version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() < 3)
        return 0;
    auto part = [&](int i) -> qint64 {
        bool ok = false;
        const int v = parts.at(i).toInt(&ok, 10);
        return ok ? v : 0;
    };
    // 64-bit so that a large label cannot wrap round to a small (or negative) number.
    const qint64 n = part(0) * 1000000LL + part(1) * 1000LL + part(2);
    if (n > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (n < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(n);
}

namespace {
enum class StmtKind { Plain, InsertGenericInstrument, InsertServiceGroup };

struct Statement
{
    const char *sql;
    bool logText;
    StmtKind kind = StmtKind::Plain;
};

struct Step
{
    const char *label;
    bool logOutcome;
    std::vector<Statement> statements;
};

const std::vector<Step> &schemaSteps()
{
    static const std::vector<Step> steps = {
        {"1.2.4", false, {
            {"CREATE TABLE IF NOT EXISTS pdfsync (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
             "time INTEGER, page INTEGER, id_pdf INTEGER)", true},
            {"CREATE TABLE IF NOT EXISTS scores (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
             "name TEXT, id_project INTEGER)", true},
        }},
        {"1.2.6", true, {
            {"ALTER TABLE tracks ADD COLUMN exportable INTEGER NOT NULL DEFAULT 0", true},
        }},
        {"1.2.7", true, {
            {"CREATE TABLE IF NOT EXISTS clickinfo (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE, "
             "id_project INTEGER NOT NULL DEFAULT 0, bpm INTEGER NOT NULL, \"offset\" INTEGER NOT NULL, "
             "sign TEXT, precount TEXT)", true},
        }},
        {"1.3.4", true, {
            {"ALTER TABLE projects ADD COLUMN start_offset_millis INTEGER NOT NULL DEFAULT 0", true},
            {"ALTER TABLE projects ADD COLUMN end_offset_millis INTEGER NOT NULL DEFAULT 0", false},
        }},
        {"1.3.5", true, {
            {"CREATE TABLE instruments (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, name TEXT, "
             "color TEXT, \"default\" INTEGER DEFAULT 0)", true},
            {"INSERT INTO instruments (name, color, \"default\") VALUES ('Generic', '#e9702e', 1)", false,
             StmtKind::InsertGenericInstrument},
            {"ALTER TABLE scores ADD COLUMN id_instr INTEGER NOT NULL DEFAULT 1", false},
        }},
        {"2.9.0", true, {
            {"ALTER TABLE tracks ADD COLUMN extra_output TEXT NOT NULL DEFAULT '[]'", true},
        }},
        {"3.0.50", true, {
            {"ALTER TABLE media ADD COLUMN colorimetry TEXT", true},
        }},
        {"3.0.59", true, {
            {"INSERT INTO groups (name, \"default\", color) VALUES (:1, :2, :3)", false,
             StmtKind::InsertServiceGroup},
        }},
        {"3.5.50", true, {
            {"ALTER TABLE tracks ADD COLUMN output_device INTEGER NOT NULL DEFAULT 0", true},
            {"ALTER TABLE projects ADD COLUMN shared INTEGER NOT NULL DEFAULT 0", true},
        }},
        {"4.5.51", true, {
            {"ALTER TABLE projects ADD COLUMN folder_id INTEGER NOT NULL DEFAULT 0", true},
            {"CREATE TABLE folders (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE, name TEXT, "
             "color TEXT)", true},
        }},
        {"4.5.52", true, {
            {"ALTER TABLE groups ADD COLUMN disable INTEGER NOT NULL DEFAULT 0", true},
        }},
    };
    return steps;
}

// Failures the steps expect on a database that already has what they add.
bool isExpectedFailure(const QSqlError &error)
{
    const QString text = error.databaseText() + QLatin1Char(' ') + error.driverText();
    return text.contains(QLatin1String("duplicate column name"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("already exists"), Qt::CaseInsensitive);
}

enum class Outcome { Ok, ExpectedFail, Fail };

Outcome runStatement(QSqlQuery &q, const Statement &st)
{
    const QString sql = QString::fromLatin1(st.sql);
    switch (st.kind) {
    case StmtKind::InsertGenericInstrument: {
        if (!q.prepare(QStringLiteral("SELECT id FROM instruments WHERE id = 1")) || !q.exec())
            return Outcome::Fail;
        if (q.next()) {
            qCDebug(lcDatabase) << "Generic instruments record already present";
            return Outcome::ExpectedFail;
        }
        if (q.prepare(sql) && q.exec())
            return Outcome::Ok;
        return Outcome::Fail;
    }
    case StmtKind::InsertServiceGroup: {
        if (!q.prepare(QStringLiteral("SELECT id FROM groups WHERE name = :1 AND \"default\" = 1")))
            return Outcome::Fail;
        q.bindValue(QStringLiteral(":1"), QStringLiteral("service"));
        if (!q.exec())
            return Outcome::Fail;
        if (q.next())
            return Outcome::ExpectedFail;
        if (!q.prepare(sql))
            return Outcome::Fail;
        q.bindValue(QStringLiteral(":1"), QStringLiteral("service"));
        q.bindValue(QStringLiteral(":2"), QStringLiteral("1"));
        q.bindValue(QStringLiteral(":3"), QStringLiteral("#008cd8"));
        return q.exec() ? Outcome::Ok : Outcome::Fail;
    }
    case StmtKind::Plain:
        break;
    }
    if (q.prepare(sql) && q.exec())
        return Outcome::Ok;
    return isExpectedFailure(q.lastError()) ? Outcome::ExpectedFail : Outcome::Fail;
}
} // namespace

int DbMngr::newestSchemaVersion()
{
    return versionToInt(QString::fromLatin1(schemaSteps().back().label));
}

bool DbMngr::updateDbVersione(int storedVersion, int /*targetVersion*/)
{
    const QSqlDatabase db = dbHd ? *dbHd : QSqlDatabase();
    bool sound = true;
    for (const Step &step : schemaSteps()) {
        const QString label = QString::fromLatin1(step.label);
        if (versionToInt(label) <= storedVersion)
            continue;
        QSqlQuery q(db);
        const int count = int(step.statements.size());
        for (int i = 0; i < count; ++i) {
            const Statement &st = step.statements.at(size_t(i));
            if (st.logText)
                qCDebug(lcDatabase) << st.sql;
            const Outcome outcome = runStatement(q, st);
            if (outcome == Outcome::Fail) {
                sound = false;
                qCDebug(lcDatabase) << "Statement error:" << q.lastError().text();
            }
            q.finish();
            if (step.logOutcome) {
                qCDebug(lcDatabase) << QStringLiteral("Update database %3/%4 to version %1 [%2]")
                                           .arg(label,
                                                outcome == Outcome::Ok ? QStringLiteral("OK") : QStringLiteral("FAIL"))
                                           .arg(i + 1)
                                           .arg(count);
            }
        }
    }
    return sound;
}

int DbMngr::getNumProj()
{
    if (!dbHd)
        return -1;
    QSqlQuery q(*dbHd);
    if (!q.prepare(QStringLiteral("SELECT COUNT(*) AS num FROM projects")) || !q.exec() || !q.next())
        return -1;
    return q.value(QStringLiteral("num")).toInt();
}

namespace {
// Seeds a missing or empty database file from the resources; a log left beside it belonged to
// another database.
void seedDatabase(const QString &dbPath)
{
    const QFileInfo info(dbPath);
    if (info.exists() && info.size() > 0)
        return;
    if (info.exists())
        QFile::remove(dbPath);
    removeLogFiles(dbPath);
    dbMngr.newGeneration();
    const bool copied = QFile::copy(kSeedResource, dbPath);
    qCWarning(lcDatabase) << "Missing database file, copy empty database from resources";
    if (!copied || QFileInfo(dbPath).size() == 0) {
        qCCritical(lcDatabase) << "Unable to copy the empty database to" << dbPath;
        QFile::remove(dbPath);
        return;
    }
    QFile::setPermissions(dbPath, QFile::ReadOwner | QFile::WriteOwner);
}
} // namespace

namespace {
// Readers never wait for a writer, and a writer waits only for another writer. The mode is
// kept in the file; a file system that cannot hold it leaves the database in its journal mode.
void useWriteAheadLog(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    const QString mode = q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && q.next() ? q.value(0).toString()
                                                                                         : QString();
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        qCWarning(lcDatabase) << "Write-ahead log not available, journal mode:" << mode;
}
} // namespace

bool DbMngr::copyDatabase(const QString &target)
{
    QFile::remove(target);
    const QString source = dbMngr.getDbFilePath();
    if (source.isEmpty() || !QFile::exists(source))
        return false;
    sqlite3 *from = nullptr;
    sqlite3 *to = nullptr;
    bool copied = false;
    if (sqlite3_open_v2(QFile::encodeName(source).constData(), &from, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && sqlite3_open_v2(QFile::encodeName(target).constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr)
            == SQLITE_OK) {
        sqlite3_busy_timeout(from, kBusyTimeoutMs);
        if (sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main")) {
            // One step: the copy is one read of the source, never a mix of two states.
            const int stepped = sqlite3_backup_step(backup, -1);
            copied = sqlite3_backup_finish(backup) == SQLITE_OK && stepped == SQLITE_DONE;
        }
        // The copy is one file as a database was before the log: readable alone, anywhere.
        copied = copied && sqlite3_exec(to, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    if (!copied)
        qCWarning(lcDatabase) << "Database copy failed:" << (from ? sqlite3_errmsg(from) : "")
                              << (to ? sqlite3_errmsg(to) : "");
    sqlite3_close_v2(from);
    sqlite3_close_v2(to);
    if (!copied) {
        QFile::remove(target);
        QFile::remove(target + QStringLiteral("-journal"));
    }
    return copied;
}

void DbMngr::initDbMngr(QString version, QString dataDir)
{
    QMutexLocker startup(&startupLock());
    // No statement of the library runs while the files change and the schema is upgraded.
    const LibraryLock::Write library;

    // 1. Version text.
    if (!version.isEmpty())
        rememberedVersion() = version;
    else
        version = rememberedVersion();

    // 2. Data folder.
    if (!dataDir.isEmpty()) {
        if (!QDir(dataDir).exists())
            QDir().mkdir(dataDir);
        dbMngr.setSysDataDir(dataDir);
        qCDebug(lcDatabase) << "System data dir:" << dbMngr.sysDataDir();
    }
    const QString dataFolder = dbMngr.sysDataDir();

    // 3. Start-up connection.
    dbHd = new QSqlDatabase(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kStartupConnection));

    // 4. Subfolders.
    for (const char *sub : {"conf", "media", "projects", "scores", "midi"}) {
        const QString path = dataFolder + QString::fromLatin1(sub) + QStringLiteral("/");
        if (!QDir(path).exists())
            QDir().mkdir(path);
    }

    // 5. Pending restore: the database it replaces is kept until the restored one has loaded.
    const QString confDir = dataFolder + QStringLiteral("conf") + QStringLiteral("/");
    const QString dbPath = confDir + QStringLiteral("orvexdb");
    const RestoreDatabase::Swap restore = RestoreDatabase::begin(dbPath, confDir + QStringLiteral("orvexdb.restore"));

    // 6. Seeding.
    seedDatabase(dbPath);

    // 7. From here on every statement opens this file.
    dbHd->setDatabaseName(dbPath);
    dbMngr.setDbFilePath(dbPath);

    // 8. Open.
    qCInfo(lcDatabase) << "Test database open";
    const bool opened = dbHd->open();
    if (!opened)
        qCDebug(lcDatabase) << "DB ERROR" << dbPath << "orvexdb" << confDir;
    else
        useWriteAheadLog(*dbHd);

    // 9-10. Stored and target versions.
    OConfig stored(QStringLiteral("version"));
    const int storedNum = versionToInt(stored.getValue());
    const int targetNum = versionToInt(version);
    qCDebug(lcDatabase) << "DB INFO" << storedNum << targetNum << " - " << version << stored.getValue();

    // 11. Upgrade. The label is raised only when every step either succeeded or met
    // what it adds already in place; otherwise the next start-up retries.
    bool upgraded = true;
    if (storedNum < targetNum) {
        upgraded = updateDbVersione(storedNum, targetNum);
        if (upgraded) {
            stored.setValue(version);
            stored.setConfig();
        } else {
            qCCritical(lcDatabase) << "Database update to version" << version
                                   << "failed, version left at" << stored.getValue();
        }
    }

    // Look-up indexes on the columns by which the library lists a record's dependent rows.
    // They belong to no schema version: made at every start-up when missing (a restored
    // database may come without them) and invisible to anything but the query planner.
    if (dbHd->isOpen()) {
        static const char *const indexes[] = {
            "CREATE INDEX IF NOT EXISTS idx_tracks_project ON tracks(id_project, ord)",
            "CREATE INDEX IF NOT EXISTS idx_lyrics_project ON lyrics(id_project)",
            "CREATE INDEX IF NOT EXISTS idx_chords_project ON chords(id_project)",
            "CREATE INDEX IF NOT EXISTS idx_clickinfo_project ON clickinfo(id_project)",
            "CREATE INDEX IF NOT EXISTS idx_scores_project ON scores(id_project)",
            "CREATE INDEX IF NOT EXISTS idx_pdfsync_pdf ON pdfsync(id_pdf)",
            "CREATE INDEX IF NOT EXISTS idx_slots_scene ON slots(id_scene, ord)",
            "CREATE INDEX IF NOT EXISTS idx_slots_project ON slots(id_project)",
            "CREATE INDEX IF NOT EXISTS idx_scenes_shows_show ON scenes_shows(id_show, ord)",
            "CREATE INDEX IF NOT EXISTS idx_scenes_shows_scene ON scenes_shows(id_scene)",
            "CREATE INDEX IF NOT EXISTS idx_projects_playlists_playlist ON projects_playlists(id_playlist, ord)",
            "CREATE INDEX IF NOT EXISTS idx_projects_playlists_project ON projects_playlists(id_project)",
        };
        QSqlQuery query(*dbHd);
        for (const char *sql : indexes)
            query.exec(QString::fromLatin1(sql));
    }

    // 12-13. Project count.
    const int numProj = getNumProj();
    OConfig after(QStringLiteral("version"));
    qCDebug(lcDatabase) << QStringLiteral("Number of projects: %1").arg(numProj);

    // 14. Invalid database.
    if (numProj == -1 && storedNum == 0 && versionToInt(after.getValue()) == 0) {
        qCCritical(lcDatabase) << "Invalid database, reset database but keep files.";
        OUtils::resetDB();
    }

    // 15. End.
    if (dbHd->isOpen()) {
        dbHd->close();
        qCInfo(lcDatabase) << "Closed database";
    }
    delete dbHd;
    dbHd = nullptr;
    QSqlDatabase::removeDatabase(kStartupConnection);

    // A restored database that did not load gives way to the one it replaced.
    RestoreDatabase::finish(restore, opened && upgraded && numProj != -1);
    // Connections kept by other threads may have opened the file the swap has just moved.
    if (restore.active)
        dbMngr.newGeneration();
}
