// Everything that reaches the player: settings notices, track changes, lyrics and chords (from
// JSON texts and MIDI files), score points, the player state, and a player that has gone.

#include "DeviceHarness.h"

#include "OPdf.h"
#include "OProject.h"
#include "SongExtraction.h"

#include <QDir>
#include <QFile>

#include <future>
#include <thread>

namespace {

using ServicePlayer = DeviceTest;

// The "Hello world" song of the MIDI fixtures, as its lyrics are extracted.
const char *const kHelloLyrics =
    R"({"data":[{"end_tick":2000,"syl":[{"charat":3,"tick":2000},{"charat":5,"tick":2500},)"
    R"({"charat":127,"tick":3000}],"text":"Hello "},{"end_tick":3000,"syl":[{"charat":5,"tick":3000},)"
    R"({"charat":127,"tick":4000}],"text":"world"}]})";

// The folder comes from a macro pasted in front of the slash at compile time, so the build has to
// define it as quoted text.
QString fixture(const char *name)
{
    return QStringLiteral(DEVICE_MIDI_FIXTURES "/") + QLatin1String(name);
}

// Gives a project a MIDI file.
bool giveMidi(const QString &dataDir, const QString &db, quint32 project, const char *file)
{
    const QString target = dataDir + QStringLiteral("/midi/%1.mid").arg(project);
    // QFile::copy refuses to overwrite, so an older file has to go first. The result is ignored
    // because having nothing to remove is the normal case.
    QFile::remove(target);
    // The row is flagged only once the copy has succeeded, so a true answer means that file and
    // has_midi agree.
    return QFile::copy(fixture(file), target)
        && sqlExec(db, QStringLiteral("UPDATE projects SET has_midi = 1 WHERE id = %1").arg(project));
}

// Reads the sheets of a project straight from the table, each as "name=content" in id order.
// ifnull is needed because joining a NULL content would turn the whole text into NULL and lose the
// name as well. The table name is pasted into the SQL, so pass constants such as "lyrics" or
// "chords".
QStringList sheets(const QString &db, const char *table, quint32 project)
{
    return sqlColumn(db, QStringLiteral("SELECT name || '=' || ifnull(content, '') FROM %1 WHERE id_project = %2 ORDER BY id")
                             .arg(QLatin1String(table))
                             .arg(project));
}

// Brings the content of a "name=content" text into one comparable form: parsing and printing it
// again drops the stored indentation. An absent row, passed in as an empty string, gives the same
// empty result as a row without content, so check the row count where that difference matters.
QString compactContent(const QString &sheet)
{
    // Section 1 with no end runs from the first '=' to the end of the text, so a further '='
    // inside the content is kept.
    const QString content = sheet.section('=', 1);
    return content.isEmpty() ? content : QString::fromUtf8(QJsonDocument::fromJson(content.toUtf8()).toJson(QJsonDocument::Compact));
}

// Sets four names in turn and compares the player's call log with the notice each should cause,
// then reads the settings back through the API. The last part blocks the table with triggers to
// separate storing from telling.
TEST_F(ServicePlayer, SetConfigTellsThePlayer)
{
    struct Case
    {
        const char *name;
        const char *told; // nullptr: nothing
    };
    // Names are matched with their case: "theme" reaches the player while "Theme" is merely
    // stored. "click_vol" stands for a setting that is stored without a notice.
    const Case cases[] = {{"theme", "teleprompterConfigChanged"},
                          {"remote_pin", "triggerConfigChanged"},
                          {"click_vol", nullptr},
                          {"Theme", nullptr}};
    for (const Case &c : cases) {
        // Without the clear, the notice of the preceding case would be counted in this one.
        m_player->log.clear();
        EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { setConfig(name:\"%1\", value:\"v-%1\") }").arg(QLatin1String(c.name))))
                        .value("setConfig")
                        .toBool())
            << c.name;
        // The notice is expected on the thread of m_gui, not on this one, so that thread is
        // flushed before the log is read. Otherwise an empty log would prove nothing about the
        // silent names.
        m_gui.flush();
        const QList<DeviceCall> calls = m_player->log.calls();
        if (c.told) {
            // The size is asserted, not just expected, because first() on an empty list is
            // invalid.
            ASSERT_EQ(calls.size(), 1) << c.name;
            EXPECT_EQ(calls.first().method, QLatin1String(c.told));
            EXPECT_EQ(calls.first().thread, m_gui.thread());
        } else {
            EXPECT_TRUE(calls.isEmpty()) << c.name << ": " << m_player->log.methods().join(',');
        }
    }
    // Reading back after the loop also shows that "theme" and "Theme" are separate settings: the
    // values v-theme and v-Theme must both be there, neither having replaced the other.
    const QJsonArray configs = dataOf(run(QStringLiteral("{ configs { name value } }"))).value("configs").toArray();
    for (const Case &c : cases) {
        const QJsonObject row{{"name", QLatin1String(c.name)}, {"value", QStringLiteral("v-%1").arg(QLatin1String(c.name))}};
        EXPECT_TRUE(configs.contains(row)) << c.name;
    }

    // A store that fails still tells the player.
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("CREATE TRIGGER no_update BEFORE UPDATE ON config BEGIN SELECT RAISE(ABORT, 'no'); END")));
    // Inserts are blocked as well as updates, so the store fails whichever of the two statements
    // it uses.
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("CREATE TRIGGER no_insert BEFORE INSERT ON config BEGIN SELECT RAISE(ABORT, 'no'); END")));
    m_player->log.clear();
    EXPECT_FALSE(dataOf(run(QStringLiteral("mutation { setConfig(name:\"theme\", value:\"dark\") }"))).value("setConfig").toBool());
    m_gui.flush();
    EXPECT_EQ(m_player->log.methods(), QStringList{QStringLiteral("teleprompterConfigChanged")});
}

// Sends output lists of various lengths under both models and checks three things: the text stored
// in the row, the single notice to the player, and the list length that the API answers.
TEST_F(ServicePlayer, UpdateTrackRouting)
{
    struct Case
    {
        Model model;
        QString input;
        QString output;      // stored text; empty: unchanged
        QString extraOutput; // stored text; empty: unchanged
    };
    const QString t1 = QStringLiteral("true"), f = QStringLiteral("false");
    // Writes the flags the way the column stores them, without spaces: {true, false} becomes
    // [true,false].
    const auto list = [](std::initializer_list<bool> values) {
        QStringList out;
        for (bool v : values)
            out.append(v ? QStringLiteral("true") : QStringLiteral("false"));
        return QStringLiteral("[%1]").arg(out.join(','));
    };
    // Gives n flags with just the one at index on set: first(8, 1) is
    // [false,true,false,false,false,false,false,false].
    const auto first = [](int n, int on) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out.append(i == on ? QStringLiteral("true") : QStringLiteral("false"));
        return QStringLiteral("[%1]").arg(out.join(','));
    };
    // The stored list has a fixed length per model. One flag is padded with false to 8 entries for
    // Orvex and to 16 for Stage16, and the ten flags of the last case are cut to their first 8.
    // The extra outputs are padded to 8 on Stage16, while on Orvex they are stored as an empty
    // list whatever was sent.
    const Case cases[] = {
        {Model::Orvex, QStringLiteral("output:[true]"), first(8, 0), QString()},
        {Model::Stage16, QStringLiteral("output:[true]"), first(16, 0), QString()},
        {Model::Stage16, QStringLiteral("extra_output:[false,true]"), QString(), first(8, 1)},
        {Model::Orvex, QStringLiteral("extra_output:[true]"), QString(), QStringLiteral("[]")},
        {Model::Orvex, QStringLiteral("output:[true,false,true,false,false,false,false,true,true,true]"),
         list({true, false, true, false, false, false, false, true}), QString()},
    };
    for (const Case &c : cases) {
        // The model is set before the track is made and updated, since the expected lengths depend
        // on it.
        setModel(c.model);
        const quint32 p = addTestProject(QStringLiteral("P"));
        const quint32 t = addTestTrack(p);
        // The state before the update serves as the expected value for the column that the input
        // doesn't name. The '|' can separate the two because the lists consist of brackets,
        // commas, true and false.
        const QStringList before = sqlColumn(dbPath(), QStringLiteral("SELECT output || '|' || extra_output FROM tracks WHERE id = %1").arg(t));
        m_player->log.clear();
        EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { updateTrack(id:\"%1\", input:{%2}) }").arg(wireId(t), c.input))).value("updateTrack").toBool())
            << c.input;
        const QString stored = sqlColumn(dbPath(), QStringLiteral("SELECT output || '|' || extra_output FROM tracks WHERE id = %1").arg(t)).value(0);
        EXPECT_EQ(stored.section('|', 0, 0), c.output.isEmpty() ? before.value(0).section('|', 0, 0) : c.output) << c.input;
        EXPECT_EQ(stored.section('|', 1), c.extraOutput.isEmpty() ? before.value(0).section('|', 1) : c.extraOutput) << c.input;
        m_gui.flush();
        const QList<DeviceCall> calls = m_player->log.calls();
        // One mutation gives one notice, and its argument is the id of the project, not that of
        // the track that was changed.
        ASSERT_EQ(calls.size(), 1) << c.input;
        EXPECT_EQ(calls.first().method, QStringLiteral("oprojectChanged"));
        EXPECT_EQ(calls.first().arguments, QStringList{QString::number(p)});
        EXPECT_EQ(calls.first().thread, m_gui.thread());
        // Through the API the list has the model's channel count.
        const QJsonArray output = dataOf(run(QStringLiteral("{ project(id:\"%1\") { tracks { output } } }").arg(wireId(p))))
                                      .value("project").toObject().value("tracks").toArray().first().toObject().value("output").toArray();
        // The served length differs from the stored one on Orvex: 8 flags are in the row but 6 are
        // answered. On Stage16 both are 16.
        EXPECT_EQ(output.size(), c.model == Model::Stage16 ? 16 : 6);
    }
    setModel(Model::Orvex);
}

// Separates three outcomes of updateTrack: a refusal with null and an error, a plain false for an
// unknown track, and a save. The first two must leave the player without a notice.
TEST_F(ServicePlayer, UpdateTrackFieldsAndRefusals)
{
    const quint32 p = addTestProject(QStringLiteral("P"));
    const quint32 t = addTestTrack(p);
    const QString id = wireId(t);
    const QString row = QStringLiteral("SELECT output || '|' || last_modified || '|' || volume || '|' || id_group FROM tracks WHERE id = %1").arg(t);
    // An old stamp makes a save visible in last_modified, and a group other than 0 makes the later
    // fall to 0 visible. The update has no WHERE because the test has a single track.
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("UPDATE tracks SET last_modified = '2001-01-01 00:00:00', id_group = 2")));
    const QStringList before = sqlColumn(dbPath(), row);

    // Refused before anything is saved or told.
    for (const QString &input : {QString(), QStringLiteral(", input:{output:[true,null]}")}) {
        // The first round leaves the input argument out and the second puts a null inside the
        // output list. Both are errors of the request.
        m_player->log.clear();
        const QJsonObject answer = run(QStringLiteral("mutation { updateTrack(id:\"%1\"%2) }").arg(id, input));
        // A refusal answers null with one error. That differs from the unknown track further down,
        // which answers false.
        EXPECT_TRUE(dataOf(answer).value("updateTrack").isNull()) << input;
        EXPECT_EQ(errorsOf(answer).size(), 1) << input;
        m_gui.flush();
        EXPECT_TRUE(m_player->log.calls().isEmpty()) << input;
        // The compared row includes last_modified, so even a save that changed no other value
        // would be noticed.
        EXPECT_EQ(sqlColumn(dbPath(), row), before) << input;
    }

    m_player->log.clear();
    EXPECT_FALSE(dataOf(run(QStringLiteral("mutation { updateTrack(id:\"OTk5\", input:{volume: 5}) }"))).value("updateTrack").toBool());
    m_gui.flush();
    EXPECT_TRUE(m_player->log.calls().isEmpty());

    // An empty input saves the track as it is, stamped, and tells the player once.
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { updateTrack(id:\"%1\", input:{}) }").arg(id))).value("updateTrack").toBool());
    m_gui.flush();
    EXPECT_EQ(m_player->log.count(QStringLiteral("oprojectChanged")), 1);
    EXPECT_NE(sqlColumn(dbPath(), QStringLiteral("SELECT last_modified FROM tracks WHERE id = %1").arg(t)),
              QStringList{QStringLiteral("2001-01-01 00:00:00")});

    struct Case
    {
        QString input;
        QString column;
        QString stored;
    };
    // The cases run on the same track one after another, and each checks just the columns it sets.
    // Volume is held within limits: 2500 is stored as 1990 and -3 as 0. A group id that doesn't
    // exist is stored as 0. The text 711 is three columns side by side: stereo track 7, mute 1 and
    // solo 1.
    const Case cases[] = {
        {QStringLiteral("volume: 2500"), QStringLiteral("volume"), QStringLiteral("1990")},
        {QStringLiteral("volume: -3"), QStringLiteral("volume"), QStringLiteral("0")},
        {QStringLiteral("group_id: \"OTk5\""), QStringLiteral("id_group"), QStringLiteral("0")},
        {QStringLiteral("name: \"Bass \u00e9\", stereo_pos: \"L\""), QStringLiteral("name || stereo_position"), QStringLiteral("Bass \u00e9L")},
        {QStringLiteral("stereo_track_id: \"Nw==\", mute: true, solo: true"), QStringLiteral("id_track_stereo || mute || solo"), QStringLiteral("711")},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { updateTrack(id:\"%1\", input:{%2}) }").arg(id, c.input))).value("updateTrack").toBool()) << c.input;
        // The column text is pasted into the SELECT as an expression, which is how one case can
        // check several joined columns.
        EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT %1 FROM tracks WHERE id = %2").arg(c.column).arg(t)), QStringList{c.stored}) << c.input;
    }

    // A member of the wrong kind is refused by the conversion, before the apply.
    const QJsonObject wrongKind = run(QStringLiteral("mutation($t: TrackData) { updateTrack(id:\"%1\", input: $t) }").arg(id),
                                      QStringLiteral("{\"t\":{\"volume\":\"loud\"}}"));
    ASSERT_EQ(errorsOf(wrongKind).size(), 1);
    // The comparison stops after "volume error: ", so the test fixes the path through input and
    // volume but not the wording of the detail that follows.
    EXPECT_TRUE(errorsOf(wrongKind).first().startsWith(QStringLiteral("Invalid argument: input error: Invalid argument: volume error: ")))
        << errorsOf(wrongKind).first();
}

// Starts from a project with one lyrics entry and sends it texts through setLyrics. Each accepted
// text must replace the content of that entry and reach the player; each refused one must do
// neither.
TEST_F(ServicePlayer, LyricsTexts)
{
    const quint32 p = addTestProject(QStringLiteral("P"));
    OProject project(p);
    OLyrics old;
    old.setName(QStringLiteral("Lyrics"));
    // The old content is neither empty nor equal to a text sent later, so "keep" can't be mistaken
    // for a replacement.
    old.setContent(QJsonDocument::fromJson(R"({"data":[{"end_tick":1,"syl":[],"text":"old"}]})"));
    ASSERT_TRUE(project.addLyrics(old));
    const QString id = wireId(p);

    struct Case
    {
        QString text;
        bool answer;
        QString stored; // compact content of the one entry; "keep": unchanged
        bool told;
    };
    // Text that isn't JSON and a bare number are refused, while an empty text is accepted and
    // clears the content. The triple backslashes leave \" in the document, which the GraphQL
    // string then reads as a plain quote. Order counts: the refused texts come first, while the
    // old lyrics are still stored.
    const Case cases[] = {
        {QStringLiteral("abc"), false, QStringLiteral("keep"), false},
        {QStringLiteral("123"), false, QStringLiteral("keep"), false},
        {QStringLiteral("{\\\"data\\\":[]}"), true, QStringLiteral("{\"data\":[]}"), true},
        {QString(), true, QString(), true},
    };
    for (const Case &c : cases) {
        const QStringList before = sheets(dbPath(), "lyrics", p);
        m_player->log.clear();
        EXPECT_EQ(dataOf(run(QStringLiteral("mutation { setLyrics(id:\"%1\", lyrics:\"%2\") }").arg(id, c.text))).value("setLyrics").toBool(), c.answer)
            << c.text;
        const QStringList after = sheets(dbPath(), "lyrics", p);
        // Still one row: setLyrics overwrites the existing entry and doesn't add a second.
        ASSERT_EQ(after.size(), 1) << c.text;
        if (c.stored == QLatin1String("keep")) {
            EXPECT_EQ(after, before) << c.text;
        } else {
            EXPECT_TRUE(after.first().startsWith(QStringLiteral("Lyrics="))) << after.first();
            EXPECT_EQ(compactContent(after.first()), c.stored) << c.text;
        }
        // Told directly, on the worker.
        const QList<DeviceCall> calls = m_player->log.calls();
        // No flush is needed before this count, because the call is made on the thread that runs
        // the mutation, before run returns.
        EXPECT_EQ(calls.size(), c.told ? 1 : 0) << c.text;
        if (c.told) {
            EXPECT_EQ(calls.first().method, QStringLiteral("updateLyrics"));
            EXPECT_EQ(calls.first().thread, QThread::currentThread());
        }
    }
    // Stored indented, served compact.
    run(QStringLiteral("mutation { setLyrics(id:\"%1\", lyrics:\"{\\\"data\\\":[]}\") }").arg(id));
    // A line break in the row is enough to show the indented form, as the text that was sent has
    // none.
    EXPECT_TRUE(sheets(dbPath(), "lyrics", p).first().contains('\n'));
    EXPECT_EQ(compact(dataOf(run(QStringLiteral("{ project(id:\"%1\") { lyrics { name content } } }").arg(id))).value("project")),
              QStringLiteral("{\"lyrics\":[{\"content\":\"{\\\"data\\\":[]}\",\"name\":\"Lyrics\"}]}"));

    // An unknown project answers false, and the count below shows that the lyrics weren't stored
    // under project 0 instead.
    EXPECT_FALSE(dataOf(run(QStringLiteral("mutation { setLyrics(id:\"OTk5\", lyrics:\"{}\") }"))).value("setLyrics").toBool());
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM lyrics WHERE id_project = 0")), QStringList{"0"});
}

// Uses two projects, one with a MIDI file and one without. The first shows what the extraction
// stores and which player methods it goes through, the second that a failed extraction leaves
// existing sheets alone.
TEST_F(ServicePlayer, SheetsFromMidi)
{
    const quint32 p = addTestProject(QStringLiteral("Hello"));
    const quint32 none = addTestProject(QStringLiteral("No midi"));
    ASSERT_TRUE(giveMidi(dataDir(), dbPath(), p, "k_hello_f0.mid"));
    OProject plain(none);
    OLyrics kept;
    kept.setName(QStringLiteral("Lyrics"));
    kept.setContent(QJsonDocument::fromJson(R"({"data":[{"end_tick":1,"syl":[],"text":"mine"}]})"));
    ASSERT_TRUE(plain.addLyrics(kept));
    const QStringList keptRows = sheets(dbPath(), "lyrics", none);

    m_player->log.clear();
    // GraphQL runs the fields of a mutation one after another, so a comes before b, and the
    // player's log can be compared in exact order below.
    const QJsonObject data = dataOf(run(QStringLiteral("mutation { a: setLyricsFromMidi(id:\"%1\") b: setChordsFromMidi(id:\"%1\") }").arg(wireId(p))));
    EXPECT_TRUE(data.value("a").toBool());
    EXPECT_TRUE(data.value("b").toBool());
    EXPECT_EQ(compactContent(sheets(dbPath(), "lyrics", p).value(0)), QLatin1String(kHelloLyrics));
    // The file has no chords, yet the call succeeds and stores a sheet with an empty data list,
    // not an absent or empty sheet.
    EXPECT_EQ(compactContent(sheets(dbPath(), "chords", p).value(0)), QStringLiteral("{\"data\":[]}"));
    for (const DeviceCall &call : m_player->log.calls())
        EXPECT_EQ(call.thread, QThread::currentThread()) << call.method;
    EXPECT_EQ(m_player->log.methods(), (QStringList{"extractLyrics", "extractChords"}));
    // The combined call runs on sheets that already exist, and the counts below stay at one each
    // because it replaces them.
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { setLyricsChordsFromMidi(id:\"%1\") }").arg(wireId(p)))).value("setLyricsChordsFromMidi").toBool());
    EXPECT_EQ(sheets(dbPath(), "lyrics", p).size(), 1);
    EXPECT_EQ(sheets(dbPath(), "chords", p).size(), 1);

    // Without a MIDI file nothing loads: false, and the sheet stays.
    const QJsonObject without = dataOf(run(QStringLiteral(
        "mutation { a: setLyricsFromMidi(id:\"%1\") b: setChordsFromMidi(id:\"%1\") c: setLyricsChordsFromMidi(id:\"%1\") }").arg(wireId(none))));
    for (const char *field : {"a", "b", "c"})
        EXPECT_FALSE(without.value(QLatin1String(field)).toBool()) << field;
    // Raw rows are compared here, so a rewrite of the same JSON with other spacing would fail too.
    EXPECT_EQ(sheets(dbPath(), "lyrics", none), keptRows);
    // This project never had chords, so the failed calls must not leave an empty sheet behind
    // either.
    EXPECT_TRUE(sheets(dbPath(), "chords", none).isEmpty());
}

// Runs a chain of mutations on the points of one score and compares the rows, the answer and the
// number of sendSync calls after each step.
TEST_F(ServicePlayer, ScorePoints)
{
    OPdf score = OPdf::createPdf(QStringLiteral("Lead"));
    ASSERT_TRUE(score.addSync(1000, 2));
    const QString sid = wireId(score.getId());
    // Lists the points as "time,page" in id order, so an added point shows up at the end even when
    // its time is smaller.
    const auto points = [&] {
        return sqlColumn(dbPath(), QStringLiteral("SELECT time || ',' || page FROM pdfsync WHERE id_pdf = %1 ORDER BY id").arg(score.getId()));
    };
    // The id is looked up while the time is still 1000. A later case moves the point to 1500, but
    // its id stays the same.
    const QString pointId = sqlColumn(dbPath(), QStringLiteral("SELECT id FROM pdfsync WHERE time = 1000")).value(0);

    struct Case
    {
        QString document;
        bool answer;
        QStringList points;
        int told;
    };
    // Each case starts from the rows the one before it left, so the order can't be changed. A new
    // score already has the point 0,1. Adding without time and page appends 0,0. Setting page 4
    // turns 1000,2 into 1000,4, and setting time 1500 then gives 1500,4, the field not named being
    // kept. Deleting all points leaves 0,1 and sends no sync.
    const Case cases[] = {
        {QStringLiteral("addPdfSync(id_pdf:\"%1\")").arg(sid), true, {"0,1", "1000,2", "0,0"}, 1},
        {QStringLiteral("addPdfSync(id_pdf:\"OTk5\", time: 5)"), false, {"0,1", "1000,2", "0,0"}, 0},
        {QStringLiteral("modifyPdfSync(id_pdf_sync:\"%1\", page: 4)").arg(wireId(pointId.toLongLong())), true, {"0,1", "1000,4", "0,0"}, 1},
        {QStringLiteral("modifyPdfSync(id_pdf_sync:\"%1\", time: 1500)").arg(wireId(pointId.toLongLong())), true, {"0,1", "1500,4", "0,0"}, 1},
        {QStringLiteral("deletePdfSync(id_pdf_sync:\"OTk5\")"), false, {"0,1", "1500,4", "0,0"}, 0},
        {QStringLiteral("deletePdfSync(id_pdf_sync:\"%1\")").arg(wireId(pointId.toLongLong())), true, {"0,1", "0,0"}, 1},
        {QStringLiteral("deleteAllPdfSync(id_pdf:\"%1\")").arg(sid), true, {"0,1"}, 0},
    };
    for (const Case &c : cases) {
        m_player->log.clear();
        // The alias r gives the answers of the different mutations one common name to read.
        const QJsonObject answer = dataOf(run(QStringLiteral("mutation { r: %1 }").arg(c.document)));
        EXPECT_EQ(answer.value("r").toBool(), c.answer) << c.document;
        EXPECT_EQ(points(), c.points) << c.document;
        m_gui.flush();
        EXPECT_EQ(m_player->log.count(QStringLiteral("sendSync")), c.told) << c.document;
        for (const DeviceCall &call : m_player->log.calls())
            EXPECT_EQ(call.thread, m_gui.thread());
    }
    // The add for an unknown score must not leave a point attached to score 0.
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM pdfsync WHERE id_pdf = 0")), QStringList{"0"});
}

// Puts a state into the player, delivers it through the subscription and compares the whole answer
// as text.
TEST_F(ServicePlayer, PlayerState)
{
    const QString document = QStringLiteral("subscription { playerState { status project_id progress duration transition } }");
    struct Case
    {
        OPlayerInterface::Status status;
        QString answer;
    };
    // Fields stand in alphabetical order, not in that of the query, because QJsonObject sorts its
    // keys. Waiting in a transition has no status of its own on the wire: it is answered as PLAY
    // with transition true. Project 12 appears as "MTI=".
    const Case cases[] = {
        {OPlayerInterface::Status::PLAYING,
         QStringLiteral("{\"duration\":3000,\"progress\":1500,\"project_id\":\"MTI=\",\"status\":\"PLAY\",\"transition\":false}")},
        {OPlayerInterface::Status::TRANSITION_WAIT,
         QStringLiteral("{\"duration\":3000,\"progress\":1500,\"project_id\":\"MTI=\",\"status\":\"PLAY\",\"transition\":true}")},
        {OPlayerInterface::Status::PAUSE,
         QStringLiteral("{\"duration\":3000,\"progress\":1500,\"project_id\":\"MTI=\",\"status\":\"PAUSE\",\"transition\":false}")},
    };
    for (const Case &c : cases) {
        OPlayerInterface::OPlayerData state;
        state.status = c.status;
        state.current.project_id = 12;
        state.progress = 1500;
        state.duration = 3000;
        m_player->setState(state);
        EXPECT_EQ(compact(dataOf(deliver(document, QStringLiteral("playerState"))).value("playerState")), c.answer);
    }

    // Without a player: the default state.
    dropPlayer();
    EXPECT_EQ(compact(dataOf(deliver(document, QStringLiteral("playerState"))).value("playerState")),
              QStringLiteral("{\"duration\":0,\"progress\":0,\"project_id\":\"MA==\",\"status\":\"STOP\",\"transition\":false}"));
}

// After the owner let go of the player and destroyed it, nothing reaches it and nothing crashes.
TEST_F(ServicePlayer, PlayerGone)
{
    // Project, MIDI file, track and score are made before the player goes, so its absence is the
    // one thing that can make a call below fail.
    const quint32 p = addTestProject(QStringLiteral("P"));
    ASSERT_TRUE(giveMidi(dataDir(), dbPath(), p, "k_hello_f0.mid"));
    const quint32 t = addTestTrack(p);
    OPdf score = OPdf::createPdf(QStringLiteral("Lead"));
    dropPlayer();

    // Setting lyrics, points, a track or a setting merely informs the player, so these succeed
    // without one. The extraction in b is done through the player and answers false, although the
    // MIDI file is there.
    const QJsonObject data = dataOf(run(QStringLiteral(
        "mutation { a: setLyrics(id:\"%1\", lyrics:\"{\\\"data\\\":[]}\") b: setLyricsFromMidi(id:\"%1\") "
        "c: addPdfSync(id_pdf:\"%2\") d: updateTrack(id:\"%3\", input:{mute: true}) e: setConfig(name:\"theme\", value:\"x\") }")
                                            .arg(wireId(p), wireId(score.getId()), wireId(t))));
    EXPECT_TRUE(data.value("a").toBool());
    EXPECT_FALSE(data.value("b").toBool());
    EXPECT_TRUE(data.value("c").toBool());
    EXPECT_TRUE(data.value("d").toBool());
    EXPECT_TRUE(data.value("e").toBool());
    // This is the text stored by a. The failed extraction in b ran after it and changed nothing.
    EXPECT_EQ(compactContent(sheets(dbPath(), "lyrics", p).value(0)), QStringLiteral("{\"data\":[]}"));
    // Gives notices queued by the mutations the chance to run while the player no longer exists.
    m_gui.flush();
    const QJsonObject state = dataOf(deliver(QStringLiteral("subscription { playerState { status project_id } }"), QStringLiteral("playerState")));
    EXPECT_EQ(compact(state.value("playerState")), QStringLiteral("{\"project_id\":\"MA==\",\"status\":\"STOP\"}"));
}

// The extraction keeps its state per tool: eight threads on different files while the service
// extracts through the API give the single-threaded results.
TEST_F(ServicePlayer, ExtractionFromManyThreads)
{
    // One file per thread: index i selects the file, its expected results and its mismatch counter
    // alike.
    const char *const files[] = {"k_hello_f0.mid", "k_hello_f1.mid", "lyric_plain.mid", "lyric_cc31.mid",
                                 "text_chords.mid", "xf_chords.mid", "cc_chords.mid", "rows500.mid"};
    QList<QJsonDocument> expectedLyrics, expectedChords;
    for (const char *file : files) {
        // The expected results are computed here, before any thread starts. From then on the lists
        // are just read, so the threads can share them without a lock.
        expectedLyrics.append(extractSongContent(0, fixture(file), 0, SongContent::Lyrics));
        expectedChords.append(extractSongContent(0, fixture(file), 0, SongContent::Chords));
        // Without this check, a file that can't be read would give the same null document in both
        // runs and compare as equal.
        ASSERT_FALSE(expectedLyrics.last().isNull()) << file;
    }
    const quint32 p = addTestProject(QStringLiteral("Hello"));
    ASSERT_TRUE(giveMidi(dataDir(), dbPath(), p, "k_hello_f0.mid"));

    // Atomic because the joiner thread sets it while this thread polls it.
    std::atomic<bool> done{false};
    // Sized in advance so that each thread writes its own element and the vector never grows under
    // them. That makes a lock unnecessary.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    // Each thread captures i by value. By reference it would follow the loop variable and could
    // pick another thread's file.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 50; ++k) {
                // The || stops at the first difference, so a round adds at most one, and a counter
                // can reach 50.
                if (extractSongContent(0, fixture(files[i]), 0, SongContent::Lyrics) != expectedLyrics[i]
                    || extractSongContent(0, fixture(files[i]), 0, SongContent::Chords) != expectedChords[i])
                    ++mismatches[std::size_t(i)];
            }
        });
    // A separate thread does the waiting, so this one stays free to send mutations for as long as
    // the extraction threads are running.
    std::thread joiner([&] {
        for (auto &t : threads)
            t.join();
        done = true;
    });
    int runs = 0;
    int wrong = 0;
    // The condition comes last so that the service extracts at least once even if the other
    // threads are already finished.
    do {
        if (!dataOf(run(QStringLiteral("mutation { setLyricsFromMidi(id:\"%1\") }").arg(wireId(p)))).value("setLyricsFromMidi").toBool()
            || compactContent(sheets(dbPath(), "lyrics", p).value(0)) != QLatin1String(kHelloLyrics))
            ++wrong;
        ++runs;
    } while (!done);
    // The joiner must end before the counters are read: it has joined the eight threads by then,
    // so their writes are complete and visible here.
    joiner.join();
    EXPECT_GT(runs, 0);
    EXPECT_EQ(wrong, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(mismatches[std::size_t(i)], 0) << files[i];
}

} // namespace
