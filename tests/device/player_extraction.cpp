// Which file the player's extraction reads: the project's MIDI file for a project that has one,
// otherwise the path it is given.

#include "PlayerHarness.h"

#include "ExtractTool.h"

#include <QFile>

namespace {

using PlayerExtraction = PlayerTest;

QString midiFixture(const char *name)
{
    // The macro must expand to a string literal, since it is joined to the slash at compile time.
    return QStringLiteral(PLAYER_MIDI_FIXTURES "/") + QLatin1String(name);
}

TEST_F(PlayerExtraction, TheProjectsMidiFileOrThePathGiven)
{
    const QString own = midiFixture("k_hello_f0.mid");
    const QString given = midiFixture("text_chords.mid");
    OProject withMidi = OProject::addProject("with midi", 0);
    const quint32 without = OProject::addProject("without", 0).getId();
    // The copy fails if the target exists. The player is given only the project's id, so the flag
    // set next has to be saved before it is asked.
    ASSERT_TRUE(QFile::copy(own, withMidi.getMidiPath()));
    ASSERT_TRUE(withMidi.setHas_midi(true));
    ASSERT_TRUE(withMidi.saveToDB());

    const ExtractTool ownTool(own), givenTool(given);
    ASSERT_TRUE(ownTool.ready && givenTool.ready);
    // If both fixtures had the same chords, reading the wrong file would go unnoticed below.
    ASSERT_NE(ownTool.getParsedJsonChords(0), givenTool.getParsedJsonChords(0));
    struct Case
    {
        qint32 project;
        QString path;
        const ExtractTool *read; // null: nothing loads
    };
    // Project 0 means no project. With a MIDI file of its own, the project wins even over a valid
    // path; without one, an empty path loads nothing.
    const Case cases[] = {
        {0, given, &givenTool},
        {qint32(withMidi.getId()), given, &ownTool},
        {qint32(withMidi.getId()), QString(), &ownTool},
        {qint32(without), given, &givenTool},
        {0, m_tmp.path() + "/missing.mid", nullptr},
        {qint32(without), QString(), nullptr},
    };
    for (const Case &c : cases) {
        const QJsonDocument lyrics = m_player->extractLyrics(c.project, c.path, 250);
        const QJsonDocument chords = m_player->extractChords(c.project, c.path, 250);
        if (!c.read) {
            EXPECT_TRUE(lyrics.isNull()) << c.project << " " << c.path.toStdString();
            EXPECT_TRUE(chords.isNull()) << c.project << " " << c.path.toStdString();
            // Skipping ahead is required here, as the comparisons below dereference the null tool.
            continue;
        }
        EXPECT_EQ(lyrics.object(), c.read->getParsedJsonText(250)) << c.project << " " << c.path.toStdString();
        EXPECT_EQ(chords.object(), c.read->getParsedJsonChords(250)) << c.project << " " << c.path.toStdString();
    }
}

} // namespace
