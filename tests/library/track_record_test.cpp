// The track record: loading and normalising stored routing, order keys, saving, accessors.

#include "library_test_support.h"

#include "Specs.h"

namespace {

// Checks how a stored track row becomes an object and how it is saved again: what loading does to
// odd routing texts, in which order a project lists its tracks, and which values the setters hold
// to range. Tests that need unusual rows write them with raw SQL through insertRow, so no setter
// has tidied them, and then load them by id or through getAllTracks. The lengths of the routing
// lists follow the device model, so setModel has to run before the load or setter whose result
// depends on it.
class TrackRecord : public LibraryTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, since newProject already needs the library it prepares.
        LibraryTest::SetUp();
        project = newProject(QStringLiteral("Song"));
    }
    // Inserts a track row as an older version or a hand edit would leave it.
    quint32 insertRow(const QString &columns, const QString &values)
    {
        // Chained arg calls fill the lowest marker left, in the order columns, project id, values.
        // The column text must therefore hold no markers of its own, or a later call would fill
        // them.
        EXPECT_TRUE(exec(QStringLiteral("INSERT INTO tracks(id_project, %1) VALUES(%2, %3)")
                             .arg(columns)
                             .arg(project.getId())
                             .arg(values)));
        // The highest id belongs to the row just inserted as long as ids rise and nothing else
        // inserts in between.
        return value(QStringLiteral("SELECT MAX(id) FROM tracks")).toUInt();
    }
    OProject project;
};

// Lets expected routing be written in digits: bools({1, 0, 1}) gives true, false, true.
QList<bool> bools(std::initializer_list<int> values)
{
    QList<bool> out;
    for (int v : values)
        out.append(v != 0);
    return out;
}

TEST_F(TrackRecord, StoredRoutingIsNormalisedOnLoad)
{
    // Three elements on a model with 6 outputs: only a JSON true counts, so the number 1 reads
    // false, and the missing places are filled with false. That gives 1,0,0,0,0,0.
    const quint32 loose = insertRow(QStringLiteral("name, ord, volume, output"), QStringLiteral("'a', 1, 2500, '[true,1,false]'"));
    // With output device 1 the list is 8 long instead of 6, so all eight stored values survive the
    // load.
    const quint32 wide = insertRow(QStringLiteral("name, ord, output_device, output"),
                                   QStringLiteral("'b', 2, 1, '[true,true,true,true,true,true,true,true]'"));

    // The list follows ord, which puts the loose row at index 0 and the wide one at index 1.
    const QList<OTrack> listed = OTrack::getAllTracks(project.getId());
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].getOutput(), bools({1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(listed[0].getVolume(), 1990u); // held to range in the list
    EXPECT_EQ(listed[1].getOutput().size(), 8);
    EXPECT_EQ(listed[1].getOutput(), QList<bool>(8, true));
    EXPECT_EQ(OTrack(loose).getVolume(), 2500u); // by id the stored value stands

    OTrack reloaded(wide);
    EXPECT_EQ(reloaded.getOutput().size(), 8);
    // Channels 2 and 8 are set. The eighth lies beyond the model's 6 outputs, yet saving must keep
    // it because the list itself has 8 places.
    reloaded.setOutput(bools({0, 1, 0, 0, 0, 0, 0, 1}));
    ASSERT_TRUE(reloaded.saveToDB());
    EXPECT_EQ(value(QStringLiteral("SELECT output FROM tracks WHERE id = %1").arg(wide)),
              QStringLiteral("[false,true,false,false,false,false,false,true]"));
    EXPECT_EQ(value(QStringLiteral("SELECT extra_output FROM tracks WHERE id = %1").arg(wide)), QStringLiteral("[]"));

    // The same row on a 16-output model: 16 elements, device 1 adds nothing there.
    setModel(16, 12, 8);
    EXPECT_EQ(OTrack(wide).getOutput(), bools({0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(TrackRecord, RoutingTextsOfAnyShapeKeepTheListLength)
{
    // Pairs of stored text and the list expected after loading. Short arrays are padded to 6,
    // longer ones are cut to 6, elements other than true read false, and text that is no array
    // gives 6 times false.
    const struct
    {
        const char *stored;
        QList<bool> loaded;
    } cases[] = {
        {"[true,false,true]", bools({1, 0, 1, 0, 0, 0})},
        {"[true,false,true,false,false,false,true,true,true,true]", bools({1, 0, 1, 0, 0, 0})},
        {"[1,0,1]", bools({0, 0, 0, 0, 0, 0})},
        {"[null,\"true\",{},[true],true]", bools({0, 0, 0, 0, 1, 0})},
        {"", bools({0, 0, 0, 0, 0, 0})},
        {"{\"0\":true}", bools({0, 0, 0, 0, 0, 0})},
        {"not json", bools({0, 0, 0, 0, 0, 0})},
    };
    for (const auto &c : cases) {
        // The text is pasted between single quotes in the SQL, so a case must not contain a single
        // quote. Rows pile up in the project, which does no harm because each is read back by its
        // own id.
        const quint32 id = insertRow(QStringLiteral("name, output"), QStringLiteral("'t', '%1'").arg(QString::fromLatin1(c.stored)));
        EXPECT_EQ(OTrack(id).getOutput(), c.loaded) << c.stored;
    }
    const quint32 nullOutput = insertRow(QStringLiteral("name, output"), QStringLiteral("'t', NULL"));
    EXPECT_EQ(OTrack(nullOutput).getOutput(), bools({0, 0, 0, 0, 0, 0}));

    // Text that is not an array leaves a list as it was.
    OTrack track;
    // The first call pads two values to six. The second is valid JSON but an object, so the result
    // below still shows the first call's values.
    track.setOutputString(QStringLiteral("[true,true]"));
    track.setOutputString(QStringLiteral("{\"a\":1}"));
    EXPECT_EQ(track.getOutput(), bools({1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(track.getOutputString(), QStringLiteral("[true,true,false,false,false,false]"));
    // The readable form lists the set channels counted from 1, and says NO when none is set.
    EXPECT_EQ(track.getOutputPrettyString(), QStringLiteral("1,2"));
    EXPECT_EQ(OTrack().getOutputPrettyString(), QStringLiteral("NO"));
}

TEST_F(TrackRecord, ExtraOutputTracksListAfterTheOthers)
{
    // The first number is the count of outputs and the third the count of extra outputs, here 8.
    setModel(16, 12, 8);
    insertRow(QStringLiteral("name, ord, extra_output"), QStringLiteral("'x1', 1, '[false,true]'"));
    insertRow(QStringLiteral("name, ord"), QStringLiteral("'a', 2"));
    insertRow(QStringLiteral("name, ord, extra_output"), QStringLiteral("'x0', 3, '[true]'"));
    insertRow(QStringLiteral("name, ord"), QStringLiteral("'b', 4"));
    QStringList names;
    for (const OTrack &t : OTrack::getAllTracks(project.getId()))
        names.append(t.getName());
    // Places 1 to 4 hold x1, a, x0, b. Tracks with an extra output go behind the others and ord
    // decides within both groups, so x1 stays before x0 although x0 uses the lower extra channel.
    EXPECT_EQ(names, (QStringList{"a", "b", "x1", "x0"}));
    EXPECT_EQ(OTrack::getAllTracks(project.getId()).last().getExtraOutput().size(), 8);
}

TEST_F(TrackRecord, AccessorsHoldTheirRanges)
{
    OTrack track;
    // Pairs of the value given and the value kept: -5 is raised to 0, 1991 is lowered to 1990, and
    // both ends of the range pass unchanged.
    for (const auto &[given, stored] : {std::pair{-5, 0}, {0, 0}, {1990, 1990}, {1991, 1990}, {700, 700}}) {
        track.setVolume(given);
        EXPECT_EQ(track.getVolume(), quint32(stored)) << given;
    }
    // Choosing device 1 is enough to lengthen the list to 8, without a load.
    track.setOutput_device(1);
    EXPECT_EQ(track.getOutput().size(), 8);
    // Channels count from 1, so 0 is no channel.
    EXPECT_FALSE(track.hasOutputChannel(0));
    track.setOutput(QList<bool>(8, true));
    EXPECT_TRUE(track.hasOutputChannel(6));
    EXPECT_FALSE(track.hasOutputChannel(7)); // beyond the model's 6 outputs
    EXPECT_FALSE(track.hasExtraOutputChannel(1));
    setModel(6, 0, 2);
    OTrack extra;
    extra.setExtraOutputString(QStringLiteral("[false,true]"));
    EXPECT_TRUE(extra.hasExtraOutputChannel(2));
    EXPECT_TRUE(extra.isExtra());
    EXPECT_EQ(extra.getInternalAudioOrder(), 0); // the cached flag comes only with a load
}

TEST_F(TrackRecord, GroupAndFlagsLoadWithTheTrack)
{
    const quint32 clickGroup = insertRow(QStringLiteral("name, id_group, aux, mute, solo, click_detected, exportable, "
                                                        "length, id_track_stereo, stereo_position"),
                                         QStringLiteral("'click', 1, 0, 1, 1, 1, 1, 42, 9, 'L'"));
    const quint32 noGroup = insertRow(QStringLiteral("name, id_group"), QStringLiteral("'plain', 77"));
    // The checks run on the row loaded by id and on the same row taken from the list, so both ways
    // of loading must fill the same fields.
    for (const OTrack &track : {OTrack(clickGroup), OTrack::getAllTracks(project.getId()).first()}) {
        EXPECT_EQ(track.getGroup().getId(), 1u);
        EXPECT_EQ(track.getGroup().getName(), QStringLiteral("click"));
        EXPECT_TRUE(track.getGroup().getDef());
        EXPECT_FALSE(track.getAux());
        EXPECT_TRUE(track.getMute() && track.getSolo() && track.isClickDetected() && track.getExportable());
        EXPECT_EQ(track.getLength(), 42u);
        EXPECT_EQ(track.getIdStereo(), 9u);
        EXPECT_EQ(track.getStereoPos(), QStringLiteral("L"));
    }
    // Group 77 does not exist, so the track loads with an empty group of id 0 instead of failing.
    const OTrack plain(noGroup);
    EXPECT_EQ(plain.getGroup().getId(), 0u);
    EXPECT_FALSE(plain.getGroup().getDef());

    const OTrack missing(9999);
    EXPECT_EQ(missing.getId(), 0u);
    // An id without a row leaves the object blank: its list is empty, not padded to 6. Neither
    // such an object nor a new one can be saved, as there is no row to update.
    EXPECT_TRUE(missing.getOutput().isEmpty());
    EXPECT_FALSE(OTrack().saveToDB());
    EXPECT_FALSE(OTrack(9999).saveToDB());
}

TEST_F(TrackRecord, CopiesAreSeparateValues)
{
    OTrack a;
    a.setOutputString(QStringLiteral("[true]"));
    OTrack b = a;
    // Changing the copy after the assignment must not reach the source, whatever the two share
    // inside.
    b.setOutputString(QStringLiteral("[false,true]"));
    EXPECT_EQ(a.getOutputString(), QStringLiteral("[true,false,false,false,false,false]"));
    EXPECT_EQ(b.getOutputString(), QStringLiteral("[false,true,false,false,false,false]"));
}

} // namespace
