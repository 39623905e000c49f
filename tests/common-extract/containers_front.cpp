// Containers and MP3 files through the whole extraction.
#include "ExtractTool.h"
#include "SongInfo.h"

#include "containers_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

// In each row end_tick equals the tick of the first syllable, and the entry with charat 127 closes
// the row: the first row closes at 3000, where the second one begins.
const char *const kHelloLyrics =
    R"({"data":[{"text":"Hello ","end_tick":2000,"syl":[{"charat":3,"tick":2000},{"charat":5,"tick":2500},)"
    R"({"charat":127,"tick":3000}]},{"text":"world","end_tick":3000,"syl":[{"charat":5,"tick":3000},)"
    R"({"charat":127,"tick":4000}]}]})";

class ExtractFiles : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Writes a fixture into the test's own temporary directory under the given name and returns
    // its path. The QFile closes on return, so the bytes are on disk before the tool opens the
    // path.
    QString copy(const std::string &rel, const QString &name)
    {
        const auto b = readFixture(rel);
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(b.data.get()), qint64(b.size));
        return path;
    }
};

TEST(ExtractMp3, WorkedExampleThree)
{
    const QByteArray mp3("LYRICSBEGIN[00:05.20]Hello world\n[00:07.00]Second row\n000123LYRICS200");
    ExtractTool tool(mp3, KIND_MP3);
    ASSERT_TRUE(tool.ready);
    // Ticks are milliseconds here: [00:05.20] gives 5200. The text has no colour block, so the
    // syllable lists are empty.
    EXPECT_EQ(tool.getParsedJsonText(0),
              json(R"({"data":[{"text":"Hello world","end_tick":5200,"syl":[]},)"
                   R"({"text":"Second row","end_tick":7000,"syl":[]}]})"));
    EXPECT_EQ(tool.getParsedJsonChords(0), json(R"({"data":[]})"));
}

TEST_F(ExtractFiles, TimedMp3FileGivesBothDocuments)
{
    ExtractTool tool(copy("mp3/timed_scrambled.mp3", "song.mp3"));
    ASSERT_TRUE(tool.ready);
    // The argument is added to each tick. The reader finds these chords at 500, 700 and 6203
    // hundredths, which is 5000, 7000 and 62030 ms, and -100 makes them 4900, 6900 and 61930.
    EXPECT_EQ(tool.getParsedJsonChords(-100),
              json(R"({"data":[{"chord":"C","tick":4900},{"chord":"G7","tick":6900},{"chord":"Am/E","tick":61930}]})"));
    const QJsonObject lyrics = tool.getParsedJsonText(0);
    const QJsonArray rows = lyrics["data"].toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toObject()["end_tick"].toInt(), 5200);
    EXPECT_EQ(rows[1].toObject()["end_tick"].toInt(), 7010) << "moved by the colour entry at its start";
    EXPECT_EQ(rows[0].toObject()["syl"].toArray().size(), 3);
}

TEST_F(ExtractFiles, SameSongInEveryContainerGivesTheSameLyrics)
{
    struct Case { const char *file; const char *name; };
    // The .qkx file is copied under a .qk3 name; the others keep their own extension.
    const Case cases[] = {
        {"qk/hello.qk3", "hello.qk3"}, {"qk/hello.qkx", "hello_x.qk3"}, {"qk/hello.qk4", "hello.qk4"},
        {"qk/hello.qk5", "hello.qk5"}, {"qk/hello_55aa.qk3", "hello_55aa.qk3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        ExtractTool tool(copy(c.file, c.name));
        ASSERT_TRUE(tool.ready);
        EXPECT_EQ(tool.loadingError(), 0);
        EXPECT_EQ(tool.getParsedJsonText(0), json(kHelloLyrics));
    }
    ExtractTool noteOff(copy("qk/noteoff1byte.qk3", "noteoff.qk3"));
    EXPECT_TRUE(noteOff.ready);
    EXPECT_EQ(noteOff.loadingError(), 0) << "a container note off carries only the note number";
}

TEST_F(ExtractFiles, BrokenContainersAreRefusedCleanly)
{
    for (const char *file : {"qk/size_huge.qk3", "qk/size0.qk3", "qk/short100.qk3"}) {
        SCOPED_TRACE(file);
        // Each pass reuses the name. Opening with WriteOnly truncates, so nothing of the previous
        // file stays behind a shorter one.
        ExtractTool tool(copy(file, "broken.qk3"));
        EXPECT_FALSE(tool.ready);
        EXPECT_EQ(tool.loadingError(), 13);
        // A refused file still answers with a well-formed document that has no rows.
        EXPECT_EQ(tool.getParsedJsonText(0), json(R"({"data":[]})"));
    }
    // streams that unpack (decoding on from zeros past the end of the file)
    // are judged by the normaliser, which rejects these
    for (const char *file : {"qk/size1.qk3", "qk/short600.qk3", "qk/short1100.qk5", "qk/truncated.qk3", "qk/short513.qk3"}) {
        SCOPED_TRACE(file);
        // Keeps the fixture's extension, the last three characters: qk/short1100.qk5 becomes
        // cut.qk5.
        ExtractTool tool(copy(file, QString("cut.") + QString(file).right(3)));
        EXPECT_FALSE(tool.ready);
        EXPECT_NE(tool.loadingError(), 0);
        EXPECT_NE(tool.loadingError(), 13) << "unpacked, then refused by the normaliser";
    }
}

} // namespace
