#include "test_support.h"

#include "DbMngr.h"
#include "RestoreDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

class RestoreSwap : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_TRUE(sqlExec(dbPath(), "INSERT INTO projects(name) VALUES('Current song')"));
    }
    QString conf() const { return dataDir() + "/conf/"; }
    QString restorePath() const { return conf() + "orvexdb.restore"; }
    QString aside() const { return dbPath() + ".old"; }

    // A library with one project, made from the seed at its own version (3.0.50).
    QString library(const QString &name, const QString &project) const
    {
        const QString path = m_tmp.filePath(name);
        EXPECT_TRUE(extractSeed(path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_TRUE(sqlExec(path, "INSERT INTO projects(name) VALUES('" + project + "')"));
        return path;
    }
    // One that passes the check but whose upgrade fails: the service group cannot be added.
    QString failingLibrary(const QString &name, const QString &project) const
    {
        const QString path = library(name, project);
        EXPECT_TRUE(sqlExec(path, "CREATE TRIGGER no_groups BEFORE INSERT ON groups BEGIN SELECT RAISE(ABORT, 'no'); END"));
        EXPECT_EQ(RestoreDatabase::problem(path), QString());
        return path;
    }
    QStringList projects() const { return sqlColumn(dbPath(), "SELECT name FROM projects"); }
    QStringList confFiles() const { return QDir(conf()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // The current library as a database whose last project lives only in its write-ahead log:
    // copied with its log while the writer is still open.
    void currentWithLogOnlyRow(const QString &database, const QString &log)
    {
        const QString source = m_tmp.filePath(QStringLiteral("source%1").arg(++m_sources));
        ASSERT_TRUE(QFile::copy(dbPath(), source));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "writer");
            db.setDatabaseName(source);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec("PRAGMA journal_mode=WAL"));
            ASSERT_TRUE(q.exec("PRAGMA wal_autocheckpoint=0"));
            ASSERT_TRUE(q.exec("INSERT INTO projects(name) VALUES('Logged song')"));
            ASSERT_TRUE(QFile::copy(source, database));
            ASSERT_TRUE(QFile::copy(source + "-wal", log));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("writer");
    }

    int m_sources = 0;
};

} // namespace

// Only a library database the start-up can load passes, and checking it writes nothing beside it.
TEST_F(RestoreSwap, TheCheckTakesLibraryDatabasesOnly)
{
    auto write = [&](const QString &name, const QByteArray &bytes) {
        const QString path = m_tmp.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    auto variant = [&](const QString &name, const QString &sql) {
        const QString path = library(name, "x");
        EXPECT_TRUE(sqlExec(path, sql)) << sql.toStdString();
        return path;
    };
    // Every page's b-tree header but the first overwritten.
    QByteArray corrupt;
    {
        QFile seed(library("corrupt-source", "x"));
        EXPECT_TRUE(seed.open(QIODevice::ReadOnly));
        corrupt = seed.readAll();
        const int pageSize = (uchar(corrupt[16]) << 8) | uchar(corrupt[17]);
        for (int page = pageSize; page + 12 <= corrupt.size(); page += pageSize)
            for (int i = 0; i < 12; ++i)
                corrupt[page + i] = char(0xff);
    }
    const QString wal = library("wal", "x");
    ASSERT_TRUE(sqlExec(wal, "PRAGMA journal_mode=WAL"));

    struct Case
    {
        const char *what;
        QString path;
        QString problem;
    };
    const Case cases[] = {
        {"the seed", library("seed", "x"), ""},
        {"an old version", variant("old", "UPDATE config SET value = '1.0.0' WHERE name = 'version'"), ""},
        {"the newest schema", variant("newest", "UPDATE config SET value = '4.5.52' WHERE name = 'version'"), ""},
        {"in WAL mode", wal, ""},
        {"text", write("text", "this is no database"), "it is not a SQLite database"},
        {"an empty file", write("empty", ""), "it is not a SQLite database"},
        {"a header and garbage", write("garbage", QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\x7f')),
         "it fails the integrity check"},
        {"a damaged page", write("damaged", corrupt), "it fails the integrity check"},
        {"another database", [&] {
             const QString path = m_tmp.filePath("other");
             EXPECT_TRUE(sqlExec(path, "CREATE TABLE notes(text)"));
             return path;
         }(),
         "the library's table config is missing"},
        {"no slots", variant("noslots", "DROP TABLE slots"), "the library's table slots is missing"},
        {"no version", variant("noversion", "DELETE FROM config WHERE name = 'version'"), "its version cannot be read"},
        {"a version of two parts", variant("twoparts", "UPDATE config SET value = '4.0' WHERE name = 'version'"),
         "its version cannot be read"},
        {"a newer version", variant("newer", "UPDATE config SET value = '4.5.53' WHERE name = 'version'"),
         "its version 4.5.53 is newer than this device reads"},
        {"a folder", m_tmp.path(), "the file cannot be read"},
        {"nothing", m_tmp.filePath("missing"), "the file cannot be read"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RestoreDatabase::problem(c.path), c.problem) << c.what;
    EXPECT_FALSE(QFile::exists(wal + "-shm"));
    EXPECT_FALSE(QFile::exists(wal + "-wal"));
}

// The database a restore replaces waits beside it until the restored one has loaded; one that
// does not load gives way to it again.
TEST_F(RestoreSwap, TheOldDatabaseStaysUntilTheRestoredOneHasLoaded)
{
    ASSERT_TRUE(QFile::rename(library("restored", "Restored song"), restorePath()));
    LogCapture log;
    DbMngr::initDbMngr("4.0.0", dataDir());
    EXPECT_EQ(projects(), QStringList{"Restored song"});
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT value FROM config WHERE name = 'version'"), QStringList{"4.0.0"});
    EXPECT_TRUE(log.contains("Restored database loaded"));
    EXPECT_EQ(confFiles(), QStringList{"orvexdb"});

    ASSERT_TRUE(QFile::rename(failingLibrary("failing", "Failing song"), restorePath()));
    LogCapture failed;
    DbMngr::initDbMngr("4.0.0", dataDir());
    EXPECT_TRUE(failed.contains("database|critical|Restored database did not load; the previous one is put back"));
    EXPECT_EQ(projects(), QStringList{"Restored song"});
    EXPECT_EQ(sqlColumn(conf() + "orvexdb.failed", "SELECT name FROM projects"), QStringList{"Failing song"});
    EXPECT_EQ(confFiles(), (QStringList{"orvexdb", "orvexdb.failed"}));

    // One that fails the check is not put in place at all, and stays waiting.
    {
        QFile junk(restorePath());
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("junk");
    }
    LogCapture refused;
    DbMngr::initDbMngr("4.0.0", dataDir());
    EXPECT_TRUE(refused.contains("database|critical|Restore refused, left pending: it is not a SQLite database"));
    EXPECT_EQ(projects(), QStringList{"Restored song"});
    EXPECT_TRUE(QFile::exists(restorePath()));
}

// Every state a start-up interrupted in the middle of a swap leaves is settled by the next one,
// and the old database never loses what its write-ahead log holds.
TEST_F(RestoreSwap, AnInterruptedSwapIsSettledByTheNextStartUp)
{
    // Set aside with its log, before the restore was in place: put back whole.
    currentWithLogOnlyRow(aside(), aside() + "-wal");
    ASSERT_TRUE(QFile::remove(dbPath()));
    DbMngr::initDbMngr("4.0.0", dataDir());
    EXPECT_EQ(projects(), (QStringList{"Current song", "Logged song"}));
    EXPECT_EQ(confFiles(), QStringList{"orvexdb"});

    // Set aside, its log still at the database's name: the log is the old database's own.
    currentWithLogOnlyRow(aside(), dbPath() + "-wal");
    ASSERT_TRUE(QFile::remove(dbPath()));
    ASSERT_TRUE(QFile::copy(library("pending", "Pending song"), restorePath()));
    DbMngr::initDbMngr("4.0.0", dataDir());
    EXPECT_EQ(projects(), QStringList{"Pending song"}); // and the restore that waited goes ahead
    EXPECT_EQ(confFiles(), QStringList{"orvexdb"});

    // The restore in place, never confirmed: loaded now, and the old one goes.
    currentWithLogOnlyRow(aside(), aside() + "-wal");
    ASSERT_TRUE(QFile::remove(dbPath()));
    ASSERT_TRUE(QFile::copy(library("placed", "Placed song"), dbPath()));
    DbMngr::initDbMngr("4.0.0", dataDir());
    EXPECT_EQ(projects(), QStringList{"Placed song"});
    EXPECT_EQ(confFiles(), QStringList{"orvexdb"});

    // The same, but it does not load: the old one comes back with its log.
    currentWithLogOnlyRow(aside(), aside() + "-wal");
    ASSERT_TRUE(QFile::remove(dbPath()));
    QFile::remove(conf() + "orvexdb.failed");
    ASSERT_TRUE(QFile::copy(failingLibrary("placedFailing", "Failing song"), dbPath()));
    DbMngr::initDbMngr("4.0.0", dataDir());
    EXPECT_EQ(projects(), (QStringList{"Placed song", "Logged song"}));
    EXPECT_EQ(confFiles(), (QStringList{"orvexdb", "orvexdb.failed"}));

    // The log of a confirmed swap, left when its database had gone: removed, nothing else moves.
    QFile::remove(conf() + "orvexdb.failed");
    ASSERT_TRUE(QFile::copy(dbPath(), aside() + "-wal"));
    DbMngr::initDbMngr("4.0.0", dataDir());
    EXPECT_EQ(projects(), (QStringList{"Placed song", "Logged song"}));
    EXPECT_EQ(confFiles(), QStringList{"orvexdb"});
}
