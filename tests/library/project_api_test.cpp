// Projects, tracks, sheets and click information served through the generated API types.

#include "library_test_support.h"

#include "OFolder.h"

#include <QJsonArray>

namespace {

using ProjectApi = LibraryTest;

// Stores one project with every kind of detail and one with almost none, then compares what a
// single query serves for each. Values are set on the API types, saved, and read back through the
// query, so a mismatch can come from storing as well as from serving. Two smaller queries at the
// end cover one project by id and an id that does not exist.
TEST_F(ProjectApi, ProjectsAndTracksServeEveryField)
{
    const OFolder folder = OFolder::addFolder(QStringLiteral("Live"));
    // The first media row gets id 1, which OMedia(1) relies on further down. Its type 2 and length
    // 15 come back as format and length_sec.
    ASSERT_TRUE(exec("INSERT INTO media(name, type, length, extension) VALUES('Intro', 2, 15, 'mp4')"));
    OProject project = newProject(QStringLiteral("Song"), folder.getId());
    OTrack track;
    track.setName(QStringLiteral("Gtr"));
    track.setLength(61);
    track.setVolume(800);
    // Only two outputs are given here, yet six are served: the missing ones are filled with false.
    track.setOutputString(QStringLiteral("[false,true]"));
    track.setStereoPos(QStringLiteral("L"));
    // The track has a stereo side but no partner. The two fields are served independently, as "L"
    // and the id 0.
    track.setIdStereo(0);
    track.setAux(false);
    track.setMute(true);
    track.setGroup(OGroup(1));
    const quint32 trackId = project.addTrackToProject(track);
    // An id of 0 means the track was not added, and everything after this would compare the wrong
    // things.
    ASSERT_NE(trackId, 0u);
    project.setMedia(OMedia(1));
    project.setLength(61);
    project.setMidi_name(QStringLiteral("m.mid"));
    project.setEnd_offset_millis(40);
    // The media, length, MIDI name and offset were only set on the object; the query reads them
    // after this save.
    ASSERT_TRUE(project.saveToDB());
    // Has no tracks, media or folder of its own, so it shows what is served for details that are
    // missing. It is added last but expected first in the answer.
    newProject(QStringLiteral("Bare"));

    const QJsonObject result = runLibraryQuery(QStringLiteral(
        "{ projects { __typename id name length_sec loop_video has_midi midi_name start_offset_millis "
        "end_offset_millis shared media { __typename id name format length_sec } folder { __typename id name } "
        "lyrics { name } chords { name } scores { id } click_info { __typename bpm sign precount offset } "
        "tracks { __typename id name length_sec aux output extra_output volume stereo_track_id stereo_pos mute "
        "solo group { __typename id name default } wavepoints { time } exportable output_device } } }"));
    // A GraphQL answer can hold data and errors side by side, so errors are ruled out first and
    // the whole answer is printed if there are some.
    ASSERT_FALSE(result.contains("errors")) << pretty(result);
    const QJsonArray projects = result["data"]["projects"].toArray();
    // Stops the test here, because the checks below index into the array.
    ASSERT_EQ(projects.size(), 2);

    const QJsonObject bare = projects[0].toObject();
    EXPECT_EQ(bare["name"].toString(), QStringLiteral("Bare"));
    // Missing details are not all served alike: media becomes null, while the folder is an object
    // with id 0 and an empty name, and the click information is an object of zeros and empty
    // strings.
    EXPECT_TRUE(bare["media"].isNull());
    EXPECT_EQ(bare["folder"].toObject(), (QJsonObject{{"__typename", "Folder"}, {"id", wireId(0)}, {"name", ""}}));
    EXPECT_EQ(bare["click_info"].toObject(),
              (QJsonObject{{"__typename", "ClickInfo"}, {"bpm", 0}, {"sign", ""}, {"precount", ""}, {"offset", 0}}));
    EXPECT_EQ(bare["tracks"].toArray(), QJsonArray());

    QJsonObject song = projects[1].toObject();
    // take() also removes the tracks from `song`, so the comparison below covers only the
    // remaining fields. JSON objects are equal only when they have the same keys, so a field too
    // many fails just like a wrong value.
    const QJsonArray tracks = song.take("tracks").toArray();
    EXPECT_EQ(song, (QJsonObject{{"__typename", "Project"},
                                 {"id", wireId(project.getId())},
                                 {"name", "Song"},
                                 {"length_sec", 61},
                                 {"loop_video", false},
                                 {"has_midi", false},
                                 {"midi_name", "m.mid"},
                                 {"start_offset_millis", 0},
                                 {"end_offset_millis", 40},
                                 {"shared", false},
                                 {"media", QJsonObject{{"__typename", "Media"}, {"id", wireId(1)}, {"name", "Intro"},
                                                       {"format", 2}, {"length_sec", 15}}},
                                 {"folder", QJsonObject{{"__typename", "Folder"}, {"id", wireId(folder.getId())},
                                                        {"name", "Live"}}},
                                 {"lyrics", QJsonArray()},
                                 {"chords", QJsonArray()},
                                 {"scores", QJsonArray()},
                                 {"click_info", QJsonObject{{"__typename", "ClickInfo"}, {"bpm", 0}, {"sign", ""},
                                                            {"precount", ""}, {"offset", 0}}}}))
        << pretty(song);
    ASSERT_EQ(tracks.size(), 1);
    // Fields that were never set are checked as well: solo and exportable are false, the output
    // device is 0, and the extra outputs and wave points are empty arrays. The group was given
    // only as id 1, and its name and default flag are served with it.
    EXPECT_EQ(tracks[0].toObject(),
              (QJsonObject{{"__typename", "Track"},
                           {"id", wireId(trackId)},
                           {"name", "Gtr"},
                           {"length_sec", 61},
                           {"aux", false},
                           {"output", QJsonArray{false, true, false, false, false, false}},
                           {"extra_output", QJsonArray()},
                           {"volume", 800},
                           {"stereo_track_id", wireId(0)},
                           {"stereo_pos", "L"},
                           {"mute", true},
                           {"solo", false},
                           {"group", QJsonObject{{"__typename", "Group"}, {"id", wireId(1)}, {"name", "click"}, {"default", true}}},
                           {"wavepoints", QJsonArray()},
                           {"exportable", false},
                           {"output_device", 0}}))
        << pretty(tracks[0].toObject());

    // A track added after the record was loaded shows in the served field of that record.
    const QJsonObject one = runLibraryQuery(
        QStringLiteral("{ project(id: \"%1\") { tracks { name } last_modified } }").arg(wireId(project.getId())));
    EXPECT_EQ(one["data"]["project"]["tracks"].toArray().size(), 1);
    // The time differs from run to run, so the test asks only that there is one.
    EXPECT_FALSE(one["data"]["project"]["last_modified"].toString().isEmpty());
    // A missing project is still an object, with id 0.
    const QJsonObject missing = runLibraryQuery(QStringLiteral("{ project(id: \"%1\") { id name } }").arg(wireId(99)));
    EXPECT_EQ(missing["data"]["project"].toObject(), (QJsonObject{{"id", wireId(0)}, {"name", ""}}));
}

} // namespace
