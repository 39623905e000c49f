// Track operations, block deletions of projects, default routing, and chord and lyrics texts.

#include "DeviceHarness.h"

#include "OMedia.h"
#include "OProject.h"
#include "Specs.h"

#include <QFile>

namespace {

using ServiceTracks = DeviceTest;

// Reads the stored length straight from the database, past any object or service state. A project
// without a row gives an empty string, which differs from the "0" of a project without tracks.
QString lengthOf(const QString &db, quint32 project)
{
    return sqlColumn(db, QStringLiteral("SELECT length FROM projects WHERE id = %1").arg(project)).value(0);
}

// A project's length is that of its longest track. Removing the track of 60 must leave 40, and
// removing the last track must leave 0.
TEST_F(ServiceTracks, RemoveTrackUpdatesTheLength)
{
    const quint32 p = addTestProject(QStringLiteral("P"));
    const quint32 longest = addTestTrack(p, {.name = "a", .length = 60});
    addTestTrack(p, {.name = "b", .length = 40});
    addTestTrack(p, {.name = "c", .length = 20});
    OProject(p).updateLength();
    ASSERT_EQ(lengthOf(dbPath(), p), QStringLiteral("60"));
    // No updateLength() call follows, so the mutation itself has to store the new length. It must
    // also delete the track's wav file from the project's directory.
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { removeTrack(id:\"%1\") }").arg(wireId(longest)))).value("removeTrack").toBool());
    EXPECT_EQ(lengthOf(dbPath(), p), QStringLiteral("40"));
    EXPECT_FALSE(QFile::exists(dataDir() + QStringLiteral("/projects/%1/%2.wav").arg(p).arg(longest)));

    const quint32 single = addTestProject(QStringLiteral("S"));
    const quint32 only = addTestTrack(single, {.name = "only", .length = 33});
    OProject(single).updateLength();
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { removeTrack(id:\"%1\") }").arg(wireId(only)))).value("removeTrack").toBool());
    EXPECT_EQ(lengthOf(dbPath(), single), QStringLiteral("0"));
    EXPECT_FALSE(dataOf(run(QStringLiteral("mutation { removeTrack(id:\"OTk5\") }"))).value("removeTrack").toBool());
}

TEST_F(ServiceTracks, SplitStereoTrack)
{
    const quint32 p = addTestProject(QStringLiteral("P"));
    const quint32 left = addTestTrack(p, {.name = "L", .stereoPos = "L"});
    const quint32 right = addTestTrack(p, {.name = "R", .stereoPos = "R"});
    const quint32 alone = addTestTrack(p, {.name = "mono"});
    // Links two tracks in both directions, since each row holds the id of its partner. The
    // assertions return from the lambda only, so a failed save is reported but does not end the
    // test.
    const auto pair = [&](quint32 a, quint32 b) {
        OTrack ta(a), tb(b);
        ta.setIdStereo(b);
        tb.setIdStereo(a);
        ASSERT_TRUE(ta.saveToDB());
        ASSERT_TRUE(tb.saveToDB());
    };
    // Yields one "partner,position" string for each track. A NULL in either column would make the
    // whole string NULL, so the "0," expected at the end means partner 0 and an empty position,
    // not a NULL one.
    const QString stereo = QStringLiteral("SELECT id_track_stereo || ',' || stereo_position FROM tracks WHERE id IN (%1, %2) ORDER BY id").arg(left).arg(right);
    pair(left, right);

    // A track without a partner has nothing to split and answers false, as does an id that matches
    // no track.
    EXPECT_FALSE(dataOf(run(QStringLiteral("mutation { splitStereoTrack(track_id:\"%1\") }").arg(wireId(alone)))).value("splitStereoTrack").toBool());
    EXPECT_FALSE(dataOf(run(QStringLiteral("mutation { splitStereoTrack(track_id:\"OTk5\") }"))).value("splitStereoTrack").toBool());

    // The partner's save is refused: not reported as a split.
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("CREATE TRIGGER refuse_partner BEFORE UPDATE ON tracks WHEN old.id = %1 "
                                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(right)));
    // The trigger matches the right track's row alone, so the update of the left row is not
    // blocked by it. The answer must depend on both saves.
    EXPECT_FALSE(dataOf(run(QStringLiteral("mutation { splitStereoTrack(track_id:\"%1\") }").arg(wireId(left)))).value("splitStereoTrack").toBool());
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("DROP TRIGGER refuse_partner")));

    // The refused attempt may have changed the left row already, so the pair is linked again
    // before the split that should succeed.
    pair(left, right);
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { splitStereoTrack(track_id:\"%1\") }").arg(wireId(left)))).value("splitStereoTrack").toBool());
    EXPECT_EQ(sqlColumn(dbPath(), stereo), (QStringList{"0,", "0,"}));
}

TEST_F(ServiceTracks, DeleteBlockProjects)
{
    const OMedia m1 = OMedia::addMedia(QStringLiteral("m1"), 1, 10, QStringLiteral("mp4"));
    const OMedia m2 = OMedia::addMedia(QStringLiteral("m2"), 1, 10, QStringLiteral("mp4"));
    QList<quint32> ids;
    for (int i = 0; i < 4; ++i) {
        OProject project(addTestProject(QStringLiteral("P%1").arg(i)));
        // Projects 0 and 1 get no media, project 2 gets m1 and project 3 gets m2. This lets the
        // later steps tell media that is kept from media that is deleted.
        project.setMedia(i == 2 ? m1 : i == 3 ? m2 : OMedia());
        ASSERT_TRUE(project.saveToDB());
        ids.append(project.getId());
    }
    EXPECT_EQ(dataOf(run(QStringLiteral("mutation { deleteBlockProjects(project_ids: []) }"))).value("deleteBlockProjects").toInt(), 0);

    // The ids are handled in order and the null stops the run. Project 0 is already deleted and
    // stays deleted, project 1 is never reached, and the caller gets null with one error instead
    // of a count.
    const QJsonObject stopped = run(QStringLiteral("mutation { deleteBlockProjects(project_ids: [\"%1\", null, \"%2\"]) }").arg(wireId(ids[0]), wireId(ids[1])));
    EXPECT_TRUE(dataOf(stopped).value("deleteBlockProjects").isNull());
    EXPECT_EQ(errorsOf(stopped).size(), 1);
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT id FROM projects ORDER BY id")),
              (QStringList{QString::number(ids[1]), QString::number(ids[2]), QString::number(ids[3])}));

    // The answer counts projects really deleted, so the unknown id adds nothing and does not stop
    // the run. Without del_media the media row of project 2 survives, hence the count of 2 below.
    EXPECT_EQ(dataOf(run(QStringLiteral("mutation { deleteBlockProjects(project_ids: [\"%1\", \"OTk5\"]) }").arg(wireId(ids[2]))))
                  .value("deleteBlockProjects").toInt(),
              1);
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM media")), QStringList{"2"});
    // With del_media, m2 goes together with project 3, while project 1 has no media and still
    // counts. m1 remains because its project was deleted earlier without the flag.
    EXPECT_EQ(dataOf(run(QStringLiteral("mutation { deleteBlockProjects(project_ids: [\"%1\", \"%2\"], del_media: true) }")
                             .arg(wireId(ids[3]), wireId(ids[1]))))
                  .value("deleteBlockProjects").toInt(),
              2);
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT id FROM media")), QStringList{QString::number(m1.getId())});
}

// Default routing by the settings and the device model.
TEST_F(ServiceTracks, ProjectToDefault)
{
    struct Case
    {
        Model model;
        const char *clickOut; // nullptr: no such setting
        int outputs;
        int clickOutput; // 1-based
    };
    // A setting above the number of outputs is lowered to the last one: "9" gives 6 on Orvex but
    // stays 9 on Stage16 with its 16 outputs. Text that is no number, zero, a negative value or a
    // missing setting gives output 1. So does "99999999999", which does not fit a 32-bit int and
    // is not lowered to 6.
    const Case cases[] = {
        {Model::Orvex, "3", 6, 3},       {Model::Orvex, "9", 6, 6},        {Model::Orvex, "abc", 6, 1},
        {Model::Orvex, "0", 6, 1},       {Model::Orvex, "-4", 6, 1},       {Model::Orvex, nullptr, 6, 1},
        {Model::Orvex, "99999999999", 6, 1}, {Model::Stage16, "9", 16, 9},
    };
    for (const Case &c : cases) {
        setModel(c.model);
        // The row of the previous case has to go first, otherwise the nullptr case would still
        // find a setting.
        ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("DELETE FROM config WHERE name = 'click_out'")));
        if (c.clickOut) {
            ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("INSERT INTO config(name, value) VALUES('click_out', '%1')").arg(QLatin1String(c.clickOut))));
        }

        const quint32 p = addTestProject(QStringLiteral("P %1 %2").arg(int(c.model)).arg(QLatin1String(c.clickOut ? c.clickOut : "none")));
        // The four tracks cover the routing choices: detected click, right side, lower-case "r"
        // and no position. The first two start in group 2, so that a change of group would show.
        const quint32 click = addTestTrack(p, {.name = "click", .clickDetected = true, .group = 2});
        const quint32 right = addTestTrack(p, {.name = "R", .stereoPos = "R", .group = 2});
        const quint32 lower = addTestTrack(p, {.name = "r", .stereoPos = "r"});
        const quint32 plain = addTestTrack(p, {.name = "plain"});
        for (const quint32 t : {click, right, lower, plain}) {
            OTrack track(t);
            // Each value is set away from the default expected below, so a field that the mutation
            // skips makes the test fail. The extra outputs are the exception: they must come back
            // unchanged.
            track.setAux(false);
            track.setVolume(300);
            track.setMute(true);
            track.setSolo(true);
            track.setExtraOutput(QList<bool>(Specs::instance()->extrasCount(), true));
            ASSERT_TRUE(track.saveToDB());
        }
        const QString extras = QStringLiteral("SELECT extra_output FROM tracks WHERE id_project = %1 ORDER BY id").arg(p);
        const QStringList extrasBefore = sqlColumn(dbPath(), extras);

        const QJsonObject answer = dataOf(run(QStringLiteral("mutation { projectToDefault(id:\"%1\") { id tracks { id output aux volume mute solo group { id } } } }").arg(wireId(p))));
        const QJsonObject project = answer.value("projectToDefault").toObject();
        EXPECT_EQ(project.value("id").toString(), wireId(p));
        const QJsonArray tracks = project.value("tracks").toArray();
        ASSERT_EQ(tracks.size(), 4);
        // The numbers are 1-based and follow the order in which the tracks were added. Only an
        // upper-case "R" leads to output 2; the lower-case one goes to output 1 like a plain
        // track.
        const int expectedOutput[] = {c.clickOutput, 2, 1, 1};
        for (int i = 0; i < 4; ++i) {
            const QJsonObject track = tracks[i].toObject();
            const QJsonArray output = track.value("output").toArray();
            ASSERT_EQ(output.size(), c.outputs) << c.clickOut;
            // Exactly one output may be on. For click_out "3" the click track has index 2 true and
            // the other five false.
            for (int k = 0; k < c.outputs; ++k)
                EXPECT_EQ(output[k].toBool(), k == expectedOutput[i] - 1) << c.clickOut << " track " << i << " output " << k;
            EXPECT_TRUE(track.value("aux").toBool());
            EXPECT_EQ(track.value("volume").toInt(), 1000);
            EXPECT_FALSE(track.value("mute").toBool());
            EXPECT_FALSE(track.value("solo").toBool());
        }
        // The click track joins the "click" group; no other track's group changes.
        EXPECT_EQ(tracks[0].toObject().value("group").toObject().value("id").toString(), QStringLiteral("MQ=="));
        EXPECT_EQ(tracks[1].toObject().value("group").toObject().value("id").toString(), QStringLiteral("Mg=="));
        EXPECT_EQ(sqlColumn(dbPath(), extras), extrasBefore);
    }
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("INSERT INTO config(name, value) VALUES('click_out', '3')")));

    // Group 1 under another name: the click track keeps its group.
    setModel(Model::Orvex);
    // The id stays 1 and just the name changes, which shows that the id alone is not enough for
    // the click track to be moved there.
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("UPDATE groups SET name = 'Clicks' WHERE id = 1")));
    const quint32 p = addTestProject(QStringLiteral("Renamed"));
    addTestTrack(p, {.name = "click", .clickDetected = true, .group = 2});
    const QJsonObject renamed = dataOf(run(QStringLiteral("mutation { projectToDefault(id:\"%1\") { tracks { group { id } } } }").arg(wireId(p))));
    EXPECT_EQ(renamed.value("projectToDefault").toObject().value("tracks").toArray().first().toObject().value("group").toObject().value("id").toString(),
              QStringLiteral("Mg=="));

    // An unknown project still answers an object, with the id of an empty record, rather than
    // null.
    EXPECT_EQ(dataOf(run(QStringLiteral("mutation { projectToDefault(id:\"OTk5\") { id } }"))).value("projectToDefault").toObject().value("id").toString(),
              QStringLiteral("MA=="));
}

// A deleted group stays named by its tracks, which answer no group (id 0).
TEST_F(ServiceTracks, DeletedGroup)
{
    const quint32 p = addTestProject(QStringLiteral("P"));
    addTestTrack(p, {.name = "click", .group = 1});
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { deleteGroup(id:\"MQ==\") }"))).value("deleteGroup").toBool());
    // The stored row keeps the old group number; the missing group is noticed when the track is
    // read, as the query below shows.
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT id_group FROM tracks")), QStringList{"1"});
    EXPECT_EQ(compact(dataOf(run(QStringLiteral("{ project(id:\"%1\") { tracks { group { id } } } }").arg(wireId(p)))).value("project")),
              QStringLiteral("{\"tracks\":[{\"group\":{\"id\":\"MA==\"}}]}"));
}

TEST_F(ServiceTracks, ChordTexts)
{
    const quint32 p = addTestProject(QStringLiteral("P"));
    const QString id = wireId(p);
    // Content that is NULL is shown as empty text, so a cleared sheet reads "Chords=" whether the
    // column holds NULL or an empty string.
    const auto chords = [&] {
        return sqlColumn(dbPath(), QStringLiteral("SELECT name || '=' || ifnull(content, '') FROM chords WHERE id_project = %1 ORDER BY id").arg(p));
    };
    // The quotes are escaped twice, once for C++ and once for the GraphQL string, so the service
    // receives plain JSON text.
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { setChords(id:\"%1\", chords:\"{\\\"data\\\":[{\\\"chord\\\":\\\"C\\\",\\\"tick\\\":0}]}\") }").arg(id))).value("setChords").toBool());
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { setChords(id:\"%1\", chords:\"[1, 2]\") }").arg(id))).value("setChords").toBool());
    const QStringList stored = chords();
    // The second call replaces the first sheet instead of adding a row. "[1, 2]" is stored
    // reformatted, with a line break after the bracket, and not as it was sent.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored.first().startsWith(QStringLiteral("Chords=[\n"))) << stored.first();

    // Text that is not a JSON object or array is refused and keeps the sheet.
    for (const QString &text : {QStringLiteral("abc"), QStringLiteral("123"), QStringLiteral("{\\\"data\\\":")})
        EXPECT_FALSE(dataOf(run(QStringLiteral("mutation { setChords(id:\"%1\", chords:\"%2\") }").arg(id, text))).value("setChords").toBool()) << text;
    EXPECT_EQ(chords(), stored);

    // Blank text clears it.
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { setChords(id:\"%1\", chords:\"  \") }").arg(id))).value("setChords").toBool());
    // Clearing empties the content but keeps the row.
    EXPECT_EQ(chords(), QStringList{QStringLiteral("Chords=")});

    // The text is valid here, so the refusal comes from the unknown project. The count makes sure
    // that no sheet was stored under project 0 instead.
    EXPECT_FALSE(dataOf(run(QStringLiteral("mutation { setChords(id:\"OTk5\", chords:\"{}\") }"))).value("setChords").toBool());
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM chords WHERE id_project = 0")), QStringList{"0"});
}

} // namespace
