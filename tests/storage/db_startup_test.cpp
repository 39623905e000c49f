/*
 * Runs DbMngr::initDbMngr, the whole start-up, on temporary data folders in different starting
 * states: absent, already upgraded, with a restore waiting, empty, blocked, damaged or newer. A
 * test prepares the folder, captures the log, calls the start-up and then inspects the files
 * through separate connections. The global dbMngr keeps its last version and folder between calls,
 * so the order of calls within a test matters. The closing table of cases pins how version labels
 * become the numbers that decide whether steps run.
 */
#include "test_support.h"

#include "DbMngr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <limits>

namespace {

// Gives an empty string when the row is missing. It opens the file on its own, so it shows what
// the start-up really stored on disk.
QString versionOf(const QString &db)
{
    return sqlColumn(db, "SELECT value FROM config WHERE name = 'version'").value(0);
}

// Only the temporary root exists at first. The data folder below it is left for the start-up to
// create, and tests that need it earlier make it themselves.
class Startup : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_tmp.isValid()); }
    QString dataDir() const { return m_tmp.path() + "/orvex-data"; }
    QString confDir() const { return dataDir() + "/conf/"; }
    QString dbPath() const { return confDir() + "orvexdb"; }
    QTemporaryDir m_tmp;
};

TEST_F(Startup, FreshFolderIsSeededUpgradedAndLeftClean)
{
    LogCapture log;
    DbMngr::initDbMngr("4.0.0", dataDir());

    for (const char *sub : {"conf", "media", "projects", "scores", "midi"})
        EXPECT_TRUE(QFileInfo(dataDir() + "/" + sub).isDir()) << sub;
    // The folder is passed without a trailing slash and is expected back with one.
    EXPECT_EQ(dbMngr.sysDataDir(), dataDir() + "/");
    EXPECT_EQ(dbMngr.getDbFilePath(), dbPath());
    // The mask keeps just the owner, group and other bits. Qt also reports bits for the current
    // user, which would otherwise break the exact comparison.
    EXPECT_EQ(QFileInfo(dbPath()).permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                    | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::ReadOwner | QFile::WriteOwner);

    // The first 17 characters are exactly "database|warning|", so this checks category and level
    // together. With no matching line, value(0) is empty and the check fails.
    EXPECT_EQ(log.matching("Missing database file, copy empty database from resources").value(0).left(17),
              "database|warning|");
    EXPECT_TRUE(log.contains("database|debug|System data dir:"));
    EXPECT_TRUE(log.contains("database|info|Test database open"));
    EXPECT_TRUE(log.contains("database|debug|DB INFO 3000050 4000000"));
    // Six statements, the same ones that SeedToCurrentRunsTheLaterStepsAndAddsServiceGroup lists
    // for a seed at 3.0.50.
    EXPECT_EQ(log.matching("Update database").size(), 6);
    EXPECT_TRUE(log.contains("Number of projects: 0"));
    EXPECT_TRUE(log.contains("database|info|Closed database"));
    EXPECT_FALSE(log.contains("|critical|"));

    // The label becomes the version passed in, not that of the last step, although steps up to
    // 4.5.52 have run.
    EXPECT_EQ(versionOf(dbPath()), "4.0.0");
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT name FROM groups WHERE id = 14"), QStringList{"service"});
    // The connection must be removed by name as well as closed, and the shared pointer cleared, so
    // that the next start-up begins from nothing.
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
    EXPECT_EQ(DbMngr::dbHd, nullptr);

    // The stored 4.0.0 now equals the target, so no step runs, not even those with higher numbers
    // such as 4.5.52.
    LogCapture second;
    DbMngr::initDbMngr("4.0.0", dataDir());
    EXPECT_FALSE(second.contains("Update database"));
    EXPECT_FALSE(second.contains("Missing database file"));
    EXPECT_EQ(versionOf(dbPath()), "4.0.0");

    // An empty version and folder reuse the last ones given.
    LogCapture third;
    DbMngr::initDbMngr("", "");
    EXPECT_TRUE(third.contains("DB INFO 4000000 4000000"));
    EXPECT_FALSE(third.contains("System data dir:"));
    EXPECT_EQ(dbMngr.sysDataDir(), dataDir() + "/");
}

TEST_F(Startup, PendingRestoreIsPutInPlaceAndUpgraded)
{
    DbMngr::initDbMngr("4.0.0", dataDir());
    const QString restore = confDir() + "orvexdb.restore";
    ASSERT_TRUE(QFile::copy(dbPath(), restore));
    ASSERT_TRUE(sqlExec(restore, "INSERT INTO projects(name) VALUES('Restored song')"));
    // The copy already has the upgraded schema; only its label is set back. The steps therefore
    // run again and find their columns present, which gives the [FAIL] for 4.5.52 below, yet the
    // upgrade counts as successful and the label returns to 4.0.0.
    ASSERT_TRUE(sqlExec(restore, "UPDATE config SET value = '3.0.50' WHERE name = 'version'"));

    LogCapture log;
    DbMngr::initDbMngr("4.0.0", dataDir());
    EXPECT_FALSE(QFile::exists(restore));
    EXPECT_FALSE(QFile::exists(dbPath() + ".old"));
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT name FROM projects"), QStringList{"Restored song"});
    EXPECT_TRUE(log.contains("Number of projects: 1"));
    EXPECT_TRUE(log.contains("Update database 1/1 to version 4.5.52 [FAIL]"));
    EXPECT_EQ(versionOf(dbPath()), "4.0.0");
    EXPECT_FALSE(log.contains("|critical|"));
}

// Covers two obstacles: first a current database that cannot be moved aside, then a folder with
// contents where the restore file should be. In both, the current library must stay in use and the
// restore must stay where it was.
TEST_F(Startup, RestoreThatCannotReplaceTheDatabaseStaysPending)
{
    const QString restore = confDir() + "orvexdb.restore";
    for (const bool restoreIsFolder : {false, true}) {
        // Clears what the previous round left, including the blocking folder, so both rounds start
        // from a new library.
        QDir(dataDir()).removeRecursively();
        DbMngr::initDbMngr("4.0.0", dataDir());
        ASSERT_TRUE(sqlExec(dbPath(), "INSERT INTO projects(name) VALUES('Current song')"));
        if (restoreIsFolder) {
            ASSERT_TRUE(QDir().mkpath(restore + "/inner"));
        } else {
            ASSERT_TRUE(QFile::copy(dbPath(), restore));
            // Makes the two files distinguishable: had the restore taken over, the project count
            // would be 0 instead of 1.
            ASSERT_TRUE(sqlExec(restore, "DELETE FROM projects"));
            // Something in the way of moving the current library aside.
            ASSERT_TRUE(QDir().mkpath(dbPath() + ".old/blocker"));
        }

        LogCapture log;
        DbMngr::initDbMngr("4.0.0", dataDir());
        EXPECT_FALSE(log.matching("database|critical|").isEmpty()) << restoreIsFolder;
        EXPECT_TRUE(QFileInfo::exists(restore)) << restoreIsFolder;
        EXPECT_TRUE(QFileInfo(dbPath()).isFile()) << restoreIsFolder;
        EXPECT_EQ(sqlColumn(dbPath(), "SELECT name FROM projects"), QStringList{"Current song"}) << restoreIsFolder;
        EXPECT_TRUE(log.contains("Number of projects: 1")) << restoreIsFolder;
    }
}

TEST_F(Startup, EmptyDatabaseFileIsSeeded)
{
    ASSERT_TRUE(QDir().mkpath(confDir()));
    {
        // Opening for writing creates a file of zero bytes, and the block closes it before the
        // start-up runs. Such a file is to be treated like a missing one.
        QFile f(dbPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    LogCapture log;
    DbMngr::initDbMngr("4.0.0", dataDir());
    EXPECT_TRUE(log.contains("Missing database file, copy empty database from resources"));
    EXPECT_GT(QFileInfo(dbPath()).size(), 0);
    EXPECT_EQ(versionOf(dbPath()), "4.0.0");
}

TEST_F(Startup, FailedSeedCopyIsReportedAndLeavesNoEmptyFile)
{
    // A file where the database folder should be: nothing can be created inside it.
    ASSERT_TRUE(QDir().mkpath(dataDir()));
    {
        QFile f(dataDir() + "/conf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    LogCapture log;
    DbMngr::initDbMngr("4.0.0", dataDir());
    EXPECT_TRUE(log.contains("database|warning|Missing database file"));
    EXPECT_TRUE(log.contains("database|critical|Unable to copy the empty database"));
    EXPECT_TRUE(log.contains("database|debug|DB ERROR"));
    // -1 marks a count that could not be read, as opposed to 0 for a library without projects.
    EXPECT_TRUE(log.contains("Number of projects: -1"));
    EXPECT_TRUE(log.contains("database|critical|Invalid database, reset database but keep files."));
    EXPECT_FALSE(QFileInfo(dbPath()).exists());
    // The connection has to be removed on the failure path too, not only after a normal start-up.
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
}

TEST_F(Startup, LabelAboveTheIntRangeIsLeftUntouched)
{
    DbMngr::initDbMngr("4.0.0", dataDir());
    // 2148.0.0 would be 2148000000, just above the int limit of 2147483647. It is held at that
    // limit, which is still above the target, so no step runs and the label is not lowered to
    // 4.0.0.
    ASSERT_TRUE(sqlExec(dbPath(), "UPDATE config SET value = '2148.0.0' WHERE name = 'version'"));
    LogCapture log;
    DbMngr::initDbMngr("4.0.0", dataDir());
    EXPECT_TRUE(log.contains("DB INFO 2147483647 4000000"));
    EXPECT_FALSE(log.contains("Update database"));
    EXPECT_EQ(versionOf(dbPath()), "2148.0.0");
}

TEST_F(Startup, StoredVersionAboveTargetRunsNoStep)
{
    DbMngr::initDbMngr("4.0.0", dataDir());
    // 4.5.51 becomes 4005051, above the target 4000000. Step 4.5.52 is newer than the label but
    // still does not run, since a stored version above the target rules out the whole upgrade.
    ASSERT_TRUE(sqlExec(dbPath(), "UPDATE config SET value = '4.5.51' WHERE name = 'version'"));
    LogCapture log;
    DbMngr::initDbMngr("4.0.0", dataDir());
    EXPECT_FALSE(log.contains("Update database"));
    EXPECT_EQ(versionOf(dbPath()), "4.5.51");
}

TEST_F(Startup, FailedStepKeepsTheVersionSoTheNextStartupRetries)
{
    DbMngr::initDbMngr("4.0.0", dataDir());
    ASSERT_TRUE(sqlExec(dbPath(), "UPDATE config SET value = '3.0.50' WHERE name = 'version'"));
    ASSERT_TRUE(sqlExec(dbPath(), "DROP TABLE tracks"));

    // The second round proves the retry: the same step is attempted again because the first round
    // left the label at 3.0.50. Writing the new label after a failure would hide the unfinished
    // upgrade from later start-ups.
    for (int run = 0; run < 2; ++run) {
        LogCapture log;
        DbMngr::initDbMngr("4.0.0", dataDir());
        EXPECT_TRUE(log.contains("Update database 1/2 to version 3.5.50 [FAIL]")) << run;
        EXPECT_FALSE(log.matching("database|critical|").isEmpty()) << run;
        EXPECT_EQ(versionOf(dbPath()), "3.0.50") << run;
    }
}

TEST_F(Startup, UnreadableDatabaseIsReportedAndKept)
{
    ASSERT_TRUE(QDir().mkpath(confDir()));
    // A valid SQLite file that is not a library: it has no config table to read a version from. It
    // is not empty, so the seed must not be copied over it; the last two checks confirm that its
    // table survives and that config was not added.
    ASSERT_TRUE(sqlExec(dbPath(), "CREATE TABLE other(x)"));
    LogCapture log;
    DbMngr::initDbMngr("4.0.0", dataDir());
    EXPECT_TRUE(log.contains("Number of projects: -1"));
    EXPECT_TRUE(log.contains("database|critical|Invalid database, reset database but keep files."));
    EXPECT_TRUE(sqlColumn(dbPath(), "SELECT name FROM sqlite_master").contains("other"));
    EXPECT_TRUE(sqlColumn(dbPath(), "SELECT name FROM sqlite_master WHERE name = 'config'").isEmpty());
}

// The parts combine as first * 1000000 + second * 1000 + third, so 4.5.52 gives 4005052. Fewer
// than three parts give 0 and a fourth is ignored. A part that is no number, or too large for an
// int, counts as 0, so "4.x.7" gives 4000007. A total outside the int range is held at the nearest
// limit; 2147.483.647 is exactly the upper one.
TEST(VersionNumbers, ThreePartsMakeOneNumber)
{
    const std::pair<const char *, int> cases[] = {
        {"4.0.0", 4000000},
        {"3.0.50", 3000050},
        {"4.5.52", 4005052},
        {"1.2.4", 1002004},
        {"4.0", 0},
        {"", 0},
        {"a.b.c", 0},
        {"4.x.7", 4000007},
        {"4.0.0.9", 4000000},
        {"2147.483.647", 2147483647},
        {"2148.0.0", std::numeric_limits<int>::max()},
        {"99999999999.0.0", 0},
        {"-2148.0.0", std::numeric_limits<int>::min()},
    };
    for (const auto &[text, number] : cases)
        EXPECT_EQ(DbMngr::versionToInt(QString::fromLatin1(text)), number) << text;
}

} // namespace
