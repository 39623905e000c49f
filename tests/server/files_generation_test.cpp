// Click and sync track generation on a real socket.

#include "files_fixture.h"

#include "audio_fixtures.h"

#include "OProject.h"
#include "OTrack.h"
#include "Specs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <thread>

namespace {

// A beats document of the device's generator: `count` beats `period` seconds apart.
std::string beats(int count, double period)
{
    // Times start at 0.5 s and the beat number cycles through 1 to 4. beats(20, 0.5) therefore
    // runs from 0.5 s to 0.5 + 19 * 0.5 = 10.0 s.
    std::string text = R"({"sign":"4/4","beats":[)";
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + std::string(R"({"time":)") + std::to_string(0.5 + i * period) + R"(,"beat":)"
            + std::to_string(i % 4 + 1) + "}";
    return text + "]}";
}

// Gives each test a project with one two-second audio track, and a private temporary folder in
// which any file a generation leaves behind shows up.
class Generation : public FilesFixture
{
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        ASSERT_TRUE(tmp.isValid());
        previousTmp = qgetenv("TMPDIR");
        // `tmp` and the base fixture's folders were created before this point, so they lie outside
        // the new TMPDIR and cannot make it look occupied. The variable holds for the whole
        // process, server included, which is why TearDown must restore it.
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        project = addProject(QStringLiteral("P"));
        audioTrack = addAudioTrack(project, 2.0);
    }
    void TearDown() override
    {
        // An unset and an empty TMPDIR both read as empty, so both are restored as unset.
        if (previousTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previousTmp);
        // Specs is shared by the whole process. Resetting it here rather than in the test that
        // raises it keeps the value from reaching later tests even when an assertion ends that
        // test early.
        Specs::instance()->setExtrasCount(0);
        FilesFixture::TearDown();
    }

    quint32 addAudioTrack(quint32 owner, double seconds)
    {
        OProject record(owner);
        OTrack track;
        track.setName(QStringLiteral("audio"));
        track.setLength(quint32(seconds));
        // The order matters: the track needs its id before getPath() can name its file, and the
        // folder must exist before ffmpeg writes there.
        const quint32 id = record.addTrackToProject(track);
        QDir().mkpath(data() + QStringLiteral("projects/%1").arg(owner));
        tone(OTrack(id).getPath(), seconds);
        // Lengths are whole seconds, and the cast drops any fraction: 2.0 is stored as 2, while
        // 1.5 would become 1.
        record.setLength(quint32(seconds));
        record.saveToDB();
        return id;
    }
    QStringList column(const QString &sql) const { return sqlColumn(dbPath(), sql); }
    bool tmpIsEmpty() const { return QDir(tmp.path()).isEmpty(); }

    QTemporaryDir tmp;
    QByteArray previousTmp;
    quint32 project = 0;
    quint32 audioTrack = 0;
};

} // namespace

TEST_F(Generation, ClickFromALargeMultipartBeatsDocument)
{
    const std::string document = beats(400, 0.5);
    // Guards the premise of the test. Each beat takes at least 26 characters plus a comma, so 400
    // of them pass 10,000 bytes, more than cpp-httplib accepts by default in a URL-encoded body.
    ASSERT_GT(document.size(), 8192u);
    auto answer = postForm("/generate_click", {field("project_id", b64(project)), field("beats", document),
                                               field("precount", "1"), field("sound", "clock")});
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(answer->body, R"({"success":"click generated correctly","project_id":")" + b64(project) + "\"}");
    const QStringList clicks = column(QStringLiteral("SELECT id FROM tracks WHERE name = 'Click (Auto)' AND id_project = %1").arg(project));
    ASSERT_EQ(clicks.size(), 1);
    const OTrack click(clicks.at(0).toUInt());
    // The click is routed to the third of six outputs when the request names none.
    EXPECT_EQ(click.getOutputString(), "[false,false,true,false,false,false]");
    EXPECT_EQ(AudioFixtures::probe(click.getPath(), QStringLiteral("sample_rate")), "48000");
    EXPECT_EQ(AudioFixtures::probe(click.getPath(), QStringLiteral("codec_name")), "pcm_s24le");
    // Beats 0.5 s apart give 60 / 0.5 = 120 bpm.
    EXPECT_EQ(column(QStringLiteral("SELECT bpm || ' ' || sign || ' ' || precount FROM clickinfo WHERE id_project = %1").arg(project)),
              QStringList{"120 4/4 1 Battute"});
    EXPECT_TRUE(player.asked().value(0).startsWith(QStringLiteral("1 0 0 clock")));
    // Polled rather than checked once, because the answer can reach the client before the server
    // has removed its temporary files.
    EXPECT_TRUE(waitUntil([&] { return tmpIsEmpty(); }));

    // A small document also arrives URL-encoded; the query string is read first.
    auto small = client->Post(("/generate_click?project_id=" + b64(project)).c_str(),
                              "project_id=OTk5&beats=" + httplib::detail::encode_query_param(beats(8, 0.5)),
                              "application/x-www-form-urlencoded");
    ASSERT_EQ(small->status, 200) << small->body;
    // Two rows, one from each request: a second click adds its information and does not replace
    // the first.
    EXPECT_EQ(column(QStringLiteral("SELECT count(*) FROM clickinfo WHERE id_project = %1").arg(project)), QStringList{"2"});
    EXPECT_TRUE(waitUntil([&] { return tmpIsEmpty(); }));
}

TEST_F(Generation, ClickInformationFromTheGeneratorsResult)
{
    // In this mode the beats are not looked at, so "[]" is enough and the result fields alone
    // decide what is stored.
    player.mode = ClickPlayer::Mode::Fixed;
    // 4800 samples at 48 kHz are 0.1 s, which the clickinfo row below holds as 100 milliseconds.
    player.offset = 4800;
    player.resultPulses = 4;
    auto pulses = postForm("/generate_click", {field("project_id", b64(project)), field("beats", "[]"),
                                               field("precount", "-1"), field("pulse_num", "4"), field("ignore_accent", "FALSE")});
    ASSERT_EQ(pulses->status, 200) << pulses->body;
    // The precount of -1 reaches the generator as 0, "FALSE" in capitals as 0, and the sound left
    // out of the request as "kelvara".
    EXPECT_EQ(player.asked().value(0), "0 4 0 kelvara");
    EXPECT_EQ(column(QStringLiteral("SELECT offset || ' ' || precount FROM clickinfo WHERE id_project = %1").arg(project)),
              QStringList{"100 4 Pulse"});
    // The other track was delayed by the offset: the project grew by 0.1 s, within a second.
    EXPECT_EQ(OProject(project).getLength(), 2u);

    player.offset = 0;
    // With no pulses in the result the stored precount comes from the bars, so "4 Pulse" is
    // followed by "2 Battute".
    player.resultPulses = 0;
    player.bars = 2;
    auto bars = postForm("/generate_click", {field("project_id", b64(project)), field("beats", "[]"), field("precount", "2"),
                                             field("ignore_accent", "yes")});
    ASSERT_EQ(bars->status, 200) << bars->body;
    // "yes" counts as true, hence the 1 in third place. The index is 1 because the log still holds
    // the first request.
    EXPECT_EQ(player.asked().value(1), "2 0 1 kelvara");
    EXPECT_EQ(column(QStringLiteral("SELECT precount FROM clickinfo WHERE id_project = %1 ORDER BY id").arg(project)),
              (QStringList{"4 Pulse", "2 Battute"}));

    // "MDA1" is project 5, answered as "NQ==".
    while (addProject(QStringLiteral("Q%1").arg(rowCount("projects"))) < 5) {
    }
    addAudioTrack(5, 1.0);
    // "MDA1" decodes to "005". The leading zeros vanish when it is read as a number, and the
    // answer encodes plain "5" again, so the id does not come back as it was sent.
    auto five = postForm("/generate_click", {field("project_id", "MDA1"), field("beats", "[]")});
    EXPECT_EQ(five->body, R"({"success":"click generated correctly","project_id":"NQ=="})");
    EXPECT_TRUE(waitUntil([&] { return tmpIsEmpty(); }));
}

TEST_F(Generation, ClickRefusalsLeaveNothing)
{
    // The baseline for the count after the refusals: a track row added by a request that later
    // failed would raise it.
    const int tracks = rowCount("tracks");
    struct Case
    {
        const char *what;
        httplib::MultipartFormDataItems items;
        const char *message;
    };
    // Each entry spoils one thing and keeps the rest usable, so the message can be tied to its
    // cause. An empty message marks the case whose text ends in the generator's own words.
    const std::vector<Case> cases = {
        {"no project", {field("beats", "[]")}, "Invalid project id"},
        {"project 0", {field("project_id", b64(0)), field("beats", "[]")}, "Invalid project id"},
        {"project -5", {field("project_id", "LTU="), field("beats", "[]")}, "Invalid project id"},
        {"project abc", {field("project_id", "YWJj"), field("beats", "[]")}, "Invalid project id"},
        {"no beats", {field("project_id", b64(project))}, "Missing beats data"},
        {"missing project", {field("project_id", b64(99)), field("beats", beats(4, 0.5))}, "No project with this id"},
        {"bad beats", {field("project_id", b64(project)), field("beats", "{\"beats\":[{\"time\":-1}]}")}, ""},
    };
    for (const Case &c : cases) {
        const QString message = errorMessage(postForm("/generate_click", c.items), 500);
        // For that case the fixed beginning is compared and the rest left open.
        if (*c.message)
            EXPECT_EQ(message, QLatin1String(c.message)) << c.what;
        else
            EXPECT_TRUE(message.startsWith(QStringLiteral("Internal error - check beats data - message "))) << c.what;
    }
    EXPECT_TRUE(player.asked().size() == 1); // only the bad beats reached the generator

    // A generator that reports success with a file no tool can read.
    player.mode = ClickPlayer::Mode::Unreadable;
    // An offset of 48000 samples is one second. Had it been applied to the other track before the
    // unreadable click was noticed, that track would last 3 s and not the 2 s checked below.
    player.offset = 48000;
    EXPECT_EQ(errorMessage(postForm("/generate_click", {field("project_id", b64(project)), field("beats", "[]")}), 500),
              "Generation error");
    EXPECT_EQ(rowCount("tracks"), tracks);
    EXPECT_EQ(rowCount("clickinfo"), 0);
    EXPECT_NEAR(AudioFixtures::duration(OTrack(audioTrack).getPath()), 2.0, 0.01);
    EXPECT_TRUE(waitUntil([&] { return tmpIsEmpty(); }));

    root->setTransfer_mode(false);
    // This request also lacks a project id, which would give a 500. Getting 403 shows that the
    // transfer mode is tested before the fields are.
    EXPECT_EQ(errorMessage(postForm("/generate_click", {field("beats", "[]")}), 403), "Unauthorized");
    EXPECT_EQ(errorMessage(client->Post("/generate_synch", "", "text/plain"), 403), "Unauthorized");
}

// Two requests run at once for different projects, with 20 and 60 beats. If they shared a
// temporary file, a click of the wrong length would end up in one of the projects.
TEST_F(Generation, ParallelClicksKeepTheirOwnFiles)
{
    const quint32 other = addProject(QStringLiteral("Other"));
    addAudioTrack(other, 2.0);
    std::string bodies[2];
    std::thread first([&] {
        // The thread needs a client of its own, since a single httplib client sends one request at
        // a time and the two would run in turn.
        httplib::Client own("127.0.0.1", httpPort);
        own.set_read_timeout(60, 0);
        if (auto reply = own.Post("/generate_click", httplib::MultipartFormDataItems{field("project_id", b64(project)),
                                                                                      field("beats", beats(20, 0.5))}))
            bodies[0] = reply->body;
    });
    if (auto reply = postForm("/generate_click", {field("project_id", b64(other)), field("beats", beats(60, 0.5))}))
        bodies[1] = reply->body;
    // Joining comes before the first read of bodies[0], which the thread writes; the main thread
    // fills the other element.
    first.join();
    EXPECT_EQ(bodies[0], R"({"success":"click generated correctly","project_id":")" + b64(project) + "\"}");
    EXPECT_EQ(bodies[1], R"({"success":"click generated correctly","project_id":")" + b64(other) + "\"}");
    const auto clickOf = [&](quint32 owner) {
        return OTrack(column(QStringLiteral("SELECT id FROM tracks WHERE name = 'Click (Auto)' AND id_project = %1").arg(owner))
                          .value(0)
                          .toUInt())
            .getPath();
    };
    // 20 beats end near 10.5 s, 60 beats near 30.5 s.
    EXPECT_NEAR(AudioFixtures::duration(clickOf(project)), 11.0, 0.6);
    EXPECT_NEAR(AudioFixtures::duration(clickOf(other)), 31.0, 0.6);
    EXPECT_TRUE(waitUntil([&] { return tmpIsEmpty(); }));
}

TEST_F(Generation, SyncTrack)
{
    auto answer = client->Post("/generate_synch", "project_id=" + b64(project) + "&freq=1&out=2",
                               "application/x-www-form-urlencoded");
    ASSERT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(answer->body, R"({"success":"Sync generated correctly","project_id":")" + b64(project) + "\"}");
    const QStringList rows = column(QStringLiteral("SELECT id FROM tracks WHERE name = 'Sync 1 kHz'"));
    ASSERT_EQ(rows.size(), 1);
    const OTrack sync(rows.at(0).toUInt());
    // Level and routing depend on the frequency and the request: 1 kHz is stored with volume 500,
    // and out=2 sets the second of the six flags. The 21 kHz track further down gets volume 50
    // and, with no "out" field, no output at all.
    EXPECT_EQ(sync.getVolume(), 500u);
    EXPECT_FALSE(sync.getAux());
    EXPECT_EQ(sync.getOutputString(), "[false,true,false,false,false,false]");
    EXPECT_EQ(sync.getGroup().getName().toLower(), "service");
    EXPECT_EQ(AudioFixtures::probe(sync.getPath(), QStringLiteral("sample_rate")), "48000");
    EXPECT_EQ(AudioFixtures::probe(sync.getPath(), QStringLiteral("codec_name")), "pcm_s24le");
    // The tone is as long as the project, which the audio track from SetUp made 2 s.
    EXPECT_NEAR(AudioFixtures::duration(sync.getPath()), 2.0, 0.05);
    QProcess sox;
    sox.start(QStringLiteral("sox"), {sync.getPath(), QStringLiteral("-n"), QStringLiteral("stat")});
    ASSERT_TRUE(sox.waitForFinished(30000));
    // sox prints the figures of "stat" on standard error, not on standard output.
    const QString stat = QString::fromLocal8Bit(sox.readAllStandardError());
    const qsizetype at = stat.indexOf(QStringLiteral("Rough   frequency:"));
    ASSERT_GE(at, 0) << stat.toStdString();
    // The label is 18 characters long, so the number starts right behind it and runs to the end of
    // the line. sox gives just a rough estimate, hence the margin of 50 Hz.
    EXPECT_NEAR(stat.mid(at + 18).section(QLatin1Char('\n'), 0, 0).trimmed().toDouble(), 1000.0, 50.0);

    auto high = postForm("/generate_synch", {field("project_id", b64(project)), field("freq", "21")});
    ASSERT_EQ(high->status, 200) << high->body;
    EXPECT_EQ(column(QStringLiteral("SELECT volume || ' ' || output FROM tracks WHERE name = 'Sync 21 kHz'")),
              QStringList{"50 [false,false,false,false,false,false]"});

    // Taken after both successful requests, so the comparison at the end covers the four failing
    // ones, including the last, which must take back its own track.
    const int tracks = rowCount("tracks");
    EXPECT_EQ(errorMessage(client->Post("/generate_synch", "project_id=" + b64(project) + "&freq=2",
                                        "application/x-www-form-urlencoded"), 500),
              "Invalid frequency value");
    EXPECT_EQ(errorMessage(client->Post("/generate_synch", "freq=1", "application/x-www-form-urlencoded"), 500),
              "Invalid project id");
    EXPECT_EQ(errorMessage(client->Post("/generate_synch", "project_id=" + b64(99) + "&freq=1",
                                        "application/x-www-form-urlencoded"), 500),
              "No project with this id");
    // A project without audio has no length to fill: the new track goes again.
    const quint32 silent = addProject(QStringLiteral("Silent"));
    EXPECT_EQ(errorMessage(client->Post("/generate_synch", "project_id=" + b64(silent) + "&freq=1",
                                        "application/x-www-form-urlencoded"), 500),
              "Generation error");
    EXPECT_EQ(rowCount("tracks"), tracks);
}

TEST_F(Generation, SyncWarnsOnFullProjects)
{
    OProject record(project);
    // The audio track from SetUp counts as the first, so 15 bare records are added. They need no
    // audio files, because the warning depends on the number of tracks.
    while (record.getTracks().size() < 16) {
        OTrack track;
        record.addTrackToProject(track);
    }
    auto full = client->Post("/generate_synch", "project_id=" + b64(project) + "&freq=1", "application/x-www-form-urlencoded");
    // A warning does not refuse the request; it is put in front of the success text. With no
    // extras, 16 tracks already bring code 101.
    EXPECT_EQ(full->body, R"({"success":"[WARNING:101] Sync generated correctly","project_id":")" + b64(project) + "\"}");

    // Eight extras move the 101 limit from 16 to 16 + 8 = 24 tracks, and the range from 16 to 23
    // now answers with 100.
    Specs::instance()->setExtrasCount(8);
    const quint32 stage = addProject(QStringLiteral("Stage"));
    // Without audio the project would have no length, and the request would end in a generation
    // error before any warning could be seen.
    addAudioTrack(stage, 1.0);
    OProject big(stage);
    while (big.getTracks().size() < 16) {
        OTrack track;
        big.addTrackToProject(track);
    }
    const std::string request = "project_id=" + b64(stage) + "&freq=21";
    // 16 and 23 tracks before: 100; 24: 101.
    EXPECT_EQ(client->Post("/generate_synch", request, "application/x-www-form-urlencoded")->body,
              R"({"success":"[WARNING:100] Sync generated correctly","project_id":")" + b64(stage) + "\"}");
    // The previous request added a track itself, so the loop starts from 17 and adds six.
    while (big.getTracks().size() < 23) {
        OTrack track;
        big.addTrackToProject(track);
    }
    EXPECT_EQ(client->Post("/generate_synch", request, "application/x-www-form-urlencoded")->body,
              R"({"success":"[WARNING:100] Sync generated correctly","project_id":")" + b64(stage) + "\"}");
    // No loop is needed before this one: the request above found 23 tracks and added the 24th.
    EXPECT_EQ(client->Post("/generate_synch", request, "application/x-www-form-urlencoded")->body,
              R"({"success":"[WARNING:101] Sync generated correctly","project_id":")" + b64(stage) + "\"}");
}
