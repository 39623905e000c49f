/*
 * Checks the seed database that extractSeed writes out, then the schema steps that
 * DbMngr::updateDbVersione applies to it. Every test gets its own copy of the seed in a temporary
 * folder and reads it back by file path through sqlColumn. The first tests pin tables,
 * declarations, file format and starting rows. The later ones run the steps and compare both the
 * captured log and the resulting tables. The two halves are linked: the ids and [FAIL] lines
 * expected from the steps follow from the counters and columns the seed already holds.
 */
#include "test_support.h"

#include "DbMngr.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <map>

namespace {

// Columns come back in declaration order, so callers can compare whole lists. An unknown table
// gives an empty list rather than an SQL error. The name is pasted into the statement, so it must
// not contain a quote.
QStringList columnsOf(const QString &db, const QString &table)
{
    return sqlColumn(db, QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table));
}

// One column's declared type, NOT NULL flag and default, as "TYPE|nn|default".
QString columnDecl(const QString &db, const QString &table, const QString &column)
{
    // "notnull" is quoted because it is an SQL keyword. ifnull is needed because joining with NULL
    // makes the whole text NULL, which would hide the type and flag of a column that has no
    // default.
    const QStringList r = sqlColumn(db, QStringLiteral("SELECT type || '|' || \"notnull\" || '|' || "
                                                       "ifnull(dflt_value, '') FROM pragma_table_info('%1') "
                                                       "WHERE name = '%2'")
                                            .arg(table, column));
    // A column that does not exist yields no row, and value(0) then gives an empty string, so the
    // comparison fails with a message instead of reading past the end.
    return r.value(0);
}

// Gives each test a fresh copy of the seed, so a test may alter or drop tables without affecting
// the next one.
class SeedDatabase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can rely
        // on m_db naming an extracted file.
        ASSERT_TRUE(m_tmp.isValid());
        m_db = m_tmp.filePath(QStringLiteral("seed.db"));
        ASSERT_TRUE(extractSeed(m_db));
    }
    // Owns the folder and removes it with everything inside when the fixture is destroyed,
    // including extra files that tests place there.
    QTemporaryDir m_tmp;
    QString m_db;
};

TEST_F(SeedDatabase, HasTheEighteenTablesWithoutGroupsDisable)
{
    // SQLite creates sqlite_sequence itself for AUTOINCREMENT tables, so it is left out. The
    // comparison is order-sensitive: adding a table to the seed means adding its name here at the
    // matching position.
    const QStringList tables = sqlColumn(
        m_db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' "
                             "ORDER BY rowid"));
    EXPECT_EQ(tables, (QStringList{"playlists", "projects_playlists", "config", "groups", "shows", "scene",
                                   "scenes_shows", "slots", "lyrics", "chords", "pdfsync", "instruments", "scores",
                                   "clickinfo", "tracks", "media", "folders", "projects"}));
    // No "disable" here: an upgrade step adds that column, and
    // SeedToCurrentRunsTheLaterStepsAndAddsServiceGroup expects its ALTER TABLE to appear in the
    // log.
    EXPECT_EQ(columnsOf(m_db, "groups"), (QStringList{"id", "name", "volume", "volume_aux", "color", "default"}));
    EXPECT_EQ(columnsOf(m_db, "tracks").size(), 20);
    EXPECT_EQ(columnsOf(m_db, "projects").last(), "folder_id");
    EXPECT_EQ(columnsOf(m_db, "scores"), (QStringList{"id", "id_project", "name", "id_instr"}));
}

TEST_F(SeedDatabase, DeclaresTheConstraintsRecordsRelyOn)
{
    struct Case
    {
        const char *table, *column, *decl;
    };
    // The last part is the default as written in the SQL, so text defaults keep their quotes:
    // "TEXT|0|''" defaults to an empty string, while "TEXT|0|" has no default. "INTEGER|1|", as
    // for clickinfo.bpm, means an insert has to supply the value.
    const Case cases[] = {
        {"config", "editable", "INTEGER|0|1"},
        {"groups", "default", "INTEGER|0|0"},
        {"scene", "name", "TEXT|1|''"},
        {"scene", "id_media", "INTEGER|1|0"},
        {"scenes_shows", "link_type", "INTEGER|0|0"},
        {"slots", "name", "TEXT|0|''"},
        {"slots", "metronome_bpm", "REAL|1|0"},
        {"slots", "metronome_metr", "TEXT|1|'4/4'"},
        {"slots", "last_modified", "TEXT|0|"},
        {"pdfsync", "time", "INTEGER|1|0"},
        {"scores", "id_instr", "INTEGER|1|1"},
        {"clickinfo", "bpm", "INTEGER|1|"},
        {"clickinfo", "offset", "INTEGER|1|"},
        {"tracks", "name", "BLOB|0|"},
        {"tracks", "mute", "INTEGER|0|0"},
        {"tracks", "extra_output", "TEXT|0|"},
        {"tracks", "output_device", "INTEGER|1|0"},
        {"media", "colorimetry", "TEXT|0|"},
        {"projects", "has_midi", "INTEGER|1|0"},
        {"projects", "folder_id", "INTEGER|1|0"},
        {"lyrics", "id_project", "INTEGER|1|0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(columnDecl(m_db, c.table, c.column), QString::fromLatin1(c.decl)) << c.table << "." << c.column;

    // id is also UNIQUE in these tables.
    for (const char *t : {"config", "scene", "slots", "clickinfo", "folders"}) {
        const QString sql = sqlColumn(m_db, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'")
                                                .arg(QString::fromLatin1(t)))
                                .value(0);
        EXPECT_TRUE(sql.contains("AUTOINCREMENT UNIQUE")) << t;
    }
}

TEST_F(SeedDatabase, UsesPageSize4096AndTheRollbackJournal)
{
    EXPECT_EQ(sqlColumn(m_db, "PRAGMA page_size"), QStringList{"4096"});
    // The journal mode is read from the raw file header, so the check does not depend on what a
    // connection reports or changes on opening.
    QFile f(m_db);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray header = f.read(100);
    // Stops the test on a short read, which keeps the two header.at() calls below within range.
    ASSERT_EQ(header.size(), 100);
    // File format read/write versions: 1 = rollback journal, 2 = write-ahead log.
    EXPECT_EQ(int(header.at(18)), 1);
    EXPECT_EQ(int(header.at(19)), 1);
    // The library keeps its version in the config table's "version" row, so SQLite's own
    // user_version stays at its default of 0.
    EXPECT_EQ(sqlColumn(m_db, "PRAGMA user_version"), QStringList{"0"});
}

TEST_F(SeedDatabase, KeyCountersAndSeedRows)
{
    // A map makes the comparison independent of row order. A row such as "config=13" is split at
    // the first "=" into key "config" and value "13".
    std::map<QString, QString> seq;
    for (const QString &row : sqlColumn(m_db, "SELECT name || '=' || seq FROM sqlite_sequence"))
        seq[row.section('=', 0, 0)] = row.section('=', 1);
    // groups has only two rows but its counter stands at 13, so the next inserted group gets id
    // 14; the step tests look for the service group under that id. SQLite adds a counter row on a
    // table's first insert, which is why clickinfo and folders, though AUTOINCREMENT, are absent.
    const std::map<QString, QString> expected = {
        {"config", "13"}, {"groups", "13"}, {"instruments", "1"}, {"shows", "0"},  {"scene", "0"},
        {"scenes_shows", "0"}, {"slots", "0"}, {"lyrics", "0"},    {"scores", "0"}, {"tracks", "0"},
        {"media", "0"},   {"projects", "0"}};
    EXPECT_EQ(seq, expected);

    EXPECT_EQ(sqlColumn(m_db, "SELECT count(*) FROM config"), QStringList{"13"});
    EXPECT_EQ(sqlColumn(m_db, "SELECT value FROM config WHERE name = 'version'"), QStringList{"3.0.50"});
    // SQLite can store a value of another type than the column declares, so the stored types are
    // tested row by row. The query counts offending rows, and a NULL would count as one too.
    EXPECT_EQ(sqlColumn(m_db, "SELECT count(*) FROM config WHERE typeof(value) <> 'text' OR "
                              "typeof(editable) <> 'integer'"),
              QStringList{"0"});
    EXPECT_EQ(sqlColumn(m_db, "SELECT group_concat(name) FROM config WHERE editable = 0"),
              QStringList{"play_page,version,resized_media"});
    // Any NULL among the joined columns would turn the whole row into NULL, so a match also proves
    // that each of them is filled. "default" needs its quotes because it is a keyword.
    EXPECT_EQ(sqlColumn(m_db, "SELECT id || ':' || name || ':' || volume || ':' || volume_aux || ':' || color || ':' "
                              "|| \"default\" FROM groups ORDER BY id"),
              (QStringList{"1:click:125:125:#dddddd:1", "2:guide voice:125:125:#FFFFFF:1"}));
    EXPECT_EQ(sqlColumn(m_db, "SELECT id || ':' || name || ':' || color || ':' || \"default\" FROM instruments"),
              QStringList{"1:Generic:#e9702e:1"});
    for (const char *t : {"playlists", "projects", "tracks", "folders", "media", "scores", "slots"})
        EXPECT_EQ(sqlColumn(m_db, QStringLiteral("SELECT count(*) FROM %1").arg(QString::fromLatin1(t))),
                  QStringList{"0"})
            << t;
}

// Runs the schema steps on a database file through the start-up connection.
class SchemaSteps : public SeedDatabase
{
protected:
    // Opens the file (m_db when none is given), lends the connection to DbMngr for one call and
    // returns the overall result of the steps. The inner block matters: Qt wants every
    // QSqlDatabase copy gone before removeDatabase is called, or it warns that the connection is
    // still in use.
    bool run(int storedVersion, const QString &file = QString())
    {
        bool result = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dbHd");
            db.setDatabaseName(file.isEmpty() ? m_db : file);
            EXPECT_TRUE(db.open());
            DbMngr::dbHd = &db;
            // The target does not cap the steps. With 4.0.0 here the tests still expect 4.5.51 and
            // 4.5.52 to run; the stored version decides where they begin.
            result = DbMngr::updateDbVersione(storedVersion, DbMngr::versionToInt("4.0.0"));
            // dbHd points at a local object, so it is cleared before that object goes out of
            // scope. This also gives WithoutAnOpenConnectionEveryStatementFails its null pointer.
            DbMngr::dbHd = nullptr;
            db.close();
        }
        QSqlDatabase::removeDatabase("dbHd");
        return result;
    }

    // Returns the outcome lines from "Update database" onwards, with quotes stripped so that
    // expectations can be written as plain text. It also checks that each was logged at debug
    // level, even those ending in [FAIL].
    static QStringList updateLines(const LogCapture &log)
    {
        QStringList out;
        for (const QString &l : log.matching("Update database")) {
            EXPECT_TRUE(l.startsWith("database|debug|")) << l.toStdString();
            out.append(l.mid(l.indexOf("Update database")).remove('"'));
        }
        return out;
    }
};

// Starting at 3.0.50, that step itself is not repeated. The fraction counts statements within a
// step: "2/2" is the second of two. The four [FAIL] lines do not make run() return false, because
// the seed already has what those statements add.
TEST_F(SchemaSteps, SeedToCurrentRunsTheLaterStepsAndAddsServiceGroup)
{
    LogCapture log;
    EXPECT_TRUE(run(DbMngr::versionToInt("3.0.50")));
    EXPECT_EQ(updateLines(log), (QStringList{
                                    "Update database 1/1 to version 3.0.59 [OK]",
                                    "Update database 1/2 to version 3.5.50 [FAIL]",
                                    "Update database 2/2 to version 3.5.50 [FAIL]",
                                    "Update database 1/2 to version 4.5.51 [FAIL]",
                                    "Update database 2/2 to version 4.5.51 [FAIL]",
                                    "Update database 1/1 to version 4.5.52 [OK]",
                                }));
    EXPECT_TRUE(log.contains("ALTER TABLE groups ADD COLUMN disable INTEGER NOT NULL DEFAULT 0"));
    // The new group takes id 14 from the seed's counter of 13. Its volume is NULL, so without
    // ifnull the whole joined text would be NULL.
    EXPECT_EQ(sqlColumn(m_db, "SELECT id || ':' || name || ':' || color || ':' || \"default\" || ':' || "
                              "ifnull(volume, 'null') || ':' || disable FROM groups WHERE id > 2"),
              QStringList{"14:service:#008cd8:1:null:0"});
    EXPECT_EQ(sqlColumn(m_db, "SELECT typeof(\"default\") FROM groups WHERE id = 14"), QStringList{"integer"});
    EXPECT_EQ(columnDecl(m_db, "groups", "disable"), "INTEGER|1|0");
    // Steps never touch the label; the start-up does.
    EXPECT_EQ(sqlColumn(m_db, "SELECT value FROM config WHERE name = 'version'"), QStringList{"3.0.50"});
}

TEST_F(SchemaSteps, FromNothingRunsAllElevenStepsInOrder)
{
    LogCapture log;
    EXPECT_TRUE(run(0));
    QStringList labels;
    for (const QString &l : updateLines(log)) {
        // Split at spaces, "Update database 1/1 to version 1.2.6 [OK]" has the version as field 5,
        // counting from 0. Only neighbouring repeats are merged, so a step that ran out of order
        // would show up as an extra label.
        const QString label = l.section(' ', 5, 5);
        if (labels.isEmpty() || labels.last() != label)
            labels.append(label);
    }
    // 1.2.4 logs only its statements' texts.
    EXPECT_EQ(labels, (QStringList{"1.2.6", "1.2.7", "1.3.4", "1.3.5", "2.9.0", "3.0.50", "3.0.59", "3.5.50",
                                   "4.5.51", "4.5.52"}));
    EXPECT_TRUE(log.contains("CREATE TABLE IF NOT EXISTS pdfsync"));
    EXPECT_TRUE(log.contains("CREATE TABLE IF NOT EXISTS scores"));
    // The end offset statement's text is not logged, only its outcome.
    EXPECT_FALSE(log.contains("end_offset_millis"));

    const QStringList lines = log.lines();
    // Searching a string list by expression needs the whole line to match, hence the ".*" at both
    // ends. The index is then used to check that the outcome line directly follows this message.
    const auto present = lines.indexOf(QRegularExpression(".*Generic instruments record already present.*"));
    ASSERT_GE(present, 0);
    EXPECT_TRUE(lines.at(present).startsWith("database|debug|")) << lines.at(present).toStdString();
    EXPECT_TRUE(lines.value(present + 1).contains("Update database 2/3 to version 1.3.5 [FAIL]"));
    EXPECT_TRUE(log.contains("Update database 1/3 to version 1.3.5 [FAIL]"));
    EXPECT_EQ(sqlColumn(m_db, "SELECT count(*) FROM instruments"), QStringList{"1"});
}

// Only a group named "service" with default 1 blocks the insert. One with default 0 does not
// count, so that case ends with two groups of the same name.
TEST_F(SchemaSteps, ServiceGroupIsInsertedOnlyWhenNoDefaultOneExists)
{
    struct Case
    {
        const char *existing;
        const char *outcome;
        int serviceRows;
    };
    const Case cases[] = {
        {"INSERT INTO groups(name, \"default\") VALUES('service', 1)", "FAIL", 1},
        {"INSERT INTO groups(name, \"default\") VALUES('service', 0)", "OK", 2},
        {"SELECT 1", "OK", 1},
    };
    for (const Case &c : cases) {
        // Each round uses the same file name, so the seed has to replace the previous copy;
        // otherwise rows from earlier cases would be counted as well.
        const QString file = m_tmp.filePath(QStringLiteral("case.db"));
        ASSERT_TRUE(extractSeed(file));
        ASSERT_TRUE(sqlExec(file, QString::fromLatin1(c.existing)));
        LogCapture log;
        // Succeeds in all three cases: finding the group already present is logged as [FAIL] but
        // is not an error for the caller.
        EXPECT_TRUE(run(DbMngr::versionToInt("3.0.50"), file));
        EXPECT_TRUE(log.contains(QStringLiteral("Update database 1/1 to version 3.0.59 [%1]").arg(c.outcome)))
            << c.existing;
        EXPECT_EQ(sqlColumn(file, "SELECT count(*) FROM groups WHERE name = 'service'"),
                  QStringList{QString::number(c.serviceRows)})
            << c.existing;
    }
}

TEST_F(SchemaSteps, RealFailuresAreReported)
{
    // A library without its tracks table: the column additions cannot be "already there".
    ASSERT_TRUE(sqlExec(m_db, "DROP TABLE tracks"));
    LogCapture log;
    // Here the same [FAIL] line as in a normal upgrade does change the result. The remaining steps
    // still run, as the [OK] for 4.5.52 shows.
    EXPECT_FALSE(run(DbMngr::versionToInt("3.0.50")));
    EXPECT_TRUE(log.contains("Update database 1/2 to version 3.5.50 [FAIL]"));
    EXPECT_TRUE(log.contains("Update database 1/1 to version 4.5.52 [OK]"));
}

TEST_F(SchemaSteps, WithoutAnOpenConnectionEveryStatementFails)
{
    LogCapture log;
    // No connection has been handed to DbMngr, so the call must come back with false rather than
    // stop at the first statement. 4000000 is 4.0.0 in number form.
    EXPECT_FALSE(DbMngr::updateDbVersione(0, 4000000));
    const QStringList lines = updateLines(log);
    EXPECT_EQ(lines.size(), 15); // every statement but the two of 1.2.4
    for (const QString &l : lines)
        EXPECT_TRUE(l.endsWith("[FAIL]")) << l.toStdString();
}

} // namespace
