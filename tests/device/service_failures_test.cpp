// A statement that cannot run answers an error, never an empty list, a default record or id 0;
// a row that is not there still answers as before. Text arguments above their cap fail the field
// and store nothing.

#include "DeviceHarness.h"

#include <QJsonArray>

namespace {

using ServiceFailures = DeviceTest;

// The one error of an answer whose field is null.
QString onlyError(const QJsonObject &answer, const QString &field)
{
    const QStringList errors = errorsOf(answer);
    EXPECT_EQ(errors.size(), 1) << compact(answer);
    EXPECT_TRUE(dataOf(answer).value(field).isNull()) << compact(answer);
    return errors.value(0);
}

// A table the statements need is gone: every read of it and every write to it fails.
TEST_F(ServiceFailures, AMissingTableIsAnErrorNeverAnEmptyAnswer)
{
    const quint32 project = addTestProject(QStringLiteral("Song"));
    ASSERT_NE(addTestTrack(project), 0u);
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("INSERT INTO folders(name) VALUES('Live')")));

    struct Case
    {
        const char *table;
        const char *document;
        const char *field;
    };
    const Case cases[] = {
        {"folders", "{ folders { id name } }", "folders"},
        {"folders", "mutation { addFolder(name: \"New\") { id } }", "addFolder"},
        {"config", "{ configs { name value } }", "configs"},
        {"config", "mutation { setConfig(name: \"theme\", value: \"dark\") }", "setConfig"},
        {"projects", "{ projects { id name } }", "projects"},
        {"projects", "{ project(id: \"MQ==\") { id name } }", "project"},
        {"projects", "mutation { addProject(name: \"New\", folder_id: \"MA==\") { id } }", "addProject"},
        {"projects", "mutation { updateProjectName(name: \"Other\", id: \"MQ==\") }", "updateProjectName"},
        {"media", "{ mediaList { id } }", "mediaList"},
        {"playlists", "{ playlists { id } }", "playlists"},
        {"shows", "{ shows { id } }", "shows"},
    };
    for (const Case &c : cases) {
        const QString table = QString::fromLatin1(c.table);
        ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("ALTER TABLE %1 RENAME TO %1_away").arg(table)));
        const QString error = onlyError(run(QString::fromLatin1(c.document)), QString::fromLatin1(c.field));
        EXPECT_TRUE(error.contains(QStringLiteral("Library database error: no such table: ") + table)) << c.document << ": " << error;
        ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("ALTER TABLE %1_away RENAME TO %1").arg(table)));
    }

    // Nothing was stored by the failed writes.
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT name FROM folders")), QStringList{"Live"});
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT name FROM projects")), QStringList{"Song"});
    EXPECT_TRUE(sqlColumn(dbPath(), QStringLiteral("SELECT value FROM config WHERE name = 'theme'")).value(0) != "dark");
}

// The tracks of a project are read when the answer is written: a failed read is an error of that
// field, not a project without tracks.
TEST_F(ServiceFailures, AFailedReadOfAProjectsTracksIsAFieldError)
{
    const quint32 project = addTestProject(QStringLiteral("Song"));
    ASSERT_NE(addTestTrack(project), 0u);
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("ALTER TABLE tracks RENAME TO tracks_away")));
    for (const char *document : {"{ project(id: \"MQ==\") { name tracks { id } } }", "{ projects { name tracks { id } } }"}) {
        const QJsonObject answer = run(QString::fromLatin1(document));
        const QStringList errors = errorsOf(answer);
        ASSERT_EQ(errors.size(), 1) << document << compact(answer);
        EXPECT_TRUE(errors.first().contains(QStringLiteral("no such table: tracks"))) << errors.first();
        EXPECT_FALSE(compact(dataOf(answer)).contains(QStringLiteral("\"tracks\":[]"))) << compact(answer);
    }
}

// What is simply not there answers as before: a record with id 0, an empty list, false.
TEST_F(ServiceFailures, MissingRowsAreStillNoError)
{
    const QJsonObject answer = run(QStringLiteral(
        "{ project(id: \"OTk5\") { id tracks { id } } folders { id } show(id: \"OTk5\") { id } }"));
    EXPECT_TRUE(errorsOf(answer).isEmpty()) << compact(answer);
    EXPECT_EQ(compact(dataOf(answer)),
              QStringLiteral("{\"folders\":[],\"project\":{\"id\":\"MA==\",\"tracks\":[]},\"show\":{\"id\":\"MA==\"}}"));
    const QJsonObject renamed = run(QStringLiteral("mutation { updateProjectName(name: \"X\", id: \"OTk5\") }"));
    EXPECT_TRUE(errorsOf(renamed).isEmpty()) << compact(renamed);
    EXPECT_EQ(compact(dataOf(renamed)), QStringLiteral("{\"updateProjectName\":false}"));
}

// Each kind of text argument has its cap: at the cap it is taken, one byte above the field fails
// with the argument's name and the cap, and nothing is stored.
TEST_F(ServiceFailures, TextArgumentsAboveTheirCapStoreNothing)
{
    const quint32 project = addTestProject(QStringLiteral("Song"));
    const quint32 track = addTestTrack(project, {.name = QStringLiteral("Drums")});
    ASSERT_NE(track, 0u);
    const QString trackId = wireId(track);
    const QString projectId = wireId(project);

    struct Case
    {
        QString document; // the text is the variable $t
        QString field;
        QString argument;
        qsizetype cap;
        QString check; // a statement whose answer must not change
    };
    const qsizetype name = 1024;
    const qsizetype document = 16 * 1024 * 1024;
    const Case cases[] = {
        {"mutation M($t: String!) { addFolder(name: $t) { id } }", "addFolder", "name", name,
         "SELECT count(*) FROM folders"},
        {"mutation M($t: String!) { updateProjectName(name: $t, id: \"" + projectId + "\") }", "updateProjectName",
         "name", name, "SELECT name FROM projects"},
        {"mutation M($t: String!) { setConfig(name: \"theme\", value: $t) }", "setConfig", "value", name,
         "SELECT value FROM config WHERE name = 'theme'"},
        {"mutation M($t: String!) { updateTrack(id: \"" + trackId + "\", input: { name: $t }) }", "updateTrack",
         "input.name", name, "SELECT name FROM tracks"},
        {"mutation M($t: String!) { setLyrics(id: \"" + projectId + "\", lyrics: $t) }", "setLyrics", "lyrics",
         document, "SELECT count(*) FROM lyrics"},
    };
    const auto text = [](qsizetype size, char filler, bool json) {
        // A document is JSON: an array around the filler, the brackets counted.
        const QString inner(json ? size - 2 : size, QLatin1Char(filler));
        return json ? QStringLiteral("[\"%1\"]").arg(inner.left(inner.size() - 2)) : inner;
    };
    const auto variables = [](const QString &value) {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"t", value}}).toJson(QJsonDocument::Compact));
    };
    for (const Case &c : cases) {
        const bool json = c.argument == QLatin1String("lyrics");
        const QStringList before = sqlColumn(dbPath(), c.check);
        const QString over = text(c.cap + 1, 'a', json);
        ASSERT_EQ(over.toUtf8().size(), c.cap + 1);
        const QString error = onlyError(run(c.document, variables(over)), c.field);
        EXPECT_TRUE(error.contains(QStringLiteral("Argument %1 is too long: %2 bytes").arg(c.argument).arg(c.cap + 1)))
            << c.field << ": " << error.left(300);
        EXPECT_TRUE(error.contains(QStringLiteral("at most %1 bytes").arg(c.cap))) << error.left(300);
        EXPECT_EQ(sqlColumn(dbPath(), c.check), before) << c.field;

        const QJsonObject atCap = run(c.document, variables(text(c.cap, 'b', json)));
        EXPECT_TRUE(errorsOf(atCap).isEmpty()) << c.field << ": " << errorsOf(atCap).join(' ').left(300);
        EXPECT_NE(sqlColumn(dbPath(), c.check), before) << c.field;
    }
    // Multi-byte characters count by their UTF-8 bytes.
    const QString wide(name / 3 + 1, QChar(0x20AC)); // three bytes each
    EXPECT_TRUE(onlyError(run(cases[0].document, variables(wide)), "addFolder")
                    .contains(QStringLiteral("Argument name is too long: %1 bytes").arg(wide.toUtf8().size())));
}

} // namespace
