// Refusals: success false, a message naming the entry, and nothing left at the path.
#include "click_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

using namespace clicktest;

TEST(ClickRefusals, BadDocumentsAndPathsLeaveNothingBehind)
{
    // Counting from 0 through 100000 makes 100001 entries, one over the limit. At 0.01 s apart the
    // last lies at 1000.00 s, well within 3600 s, so only the count can be the ground for refusal.
    QByteArray many = "[";
    for (int i = 0; i <= 100000; ++i)
        many += (i ? ",{\"time\":" : "{\"time\":") + QByteArray::number(i * 0.01, 'f', 2) + "}";
    many += "]";

    struct Case
    {
        const char* name;
        QByteArray doc;
        const char* message; // a part of the message
    };
    // Documents come both as a bare list and as an object with "beats". Entries are counted from
    // zero in the messages, so beats[1] is the second one. A time of 3599 s is within the limit by
    // itself; that case is refused only if the check takes in the count-in.
    const std::vector<Case> cases = {
        {"null document", "not json", "missing or not valid JSON"},
        {"empty object", "{}", "\"beats\" is missing"},
        {"empty list", "[]", "\"beats\" is empty"},
        {"beats not a list", "{\"beats\":{\"time\":1}}", "\"beats\" is missing or not a list"},
        {"entry not an object", "[{\"time\":0},3]", "beats[1] is not an object"},
        {"string time", "[{\"time\":0},{\"time\":\"1.0\"}]", "beats[1]: \"time\" is not a number"},
        {"negative time", "[{\"time\":-0.5}]", "beats[0]: \"time\" is negative"},
        {"decreasing times", "[{\"time\":1},{\"time\":2},{\"time\":1.5}]", "beats[2]: \"time\" is not after"},
        {"equal times", "[{\"time\":1},{\"time\":1}]", "beats[1]: \"time\" is not after"},
        {"beat 0", "[{\"time\":0,\"beat\":0}]", "beats[0]: \"beat\" is not an integer from 1 to 16"},
        {"beat 17", "[{\"time\":0,\"beat\":1},{\"time\":1,\"beat\":17}]", "beats[1]: \"beat\""},
        {"fractional beat", "[{\"time\":0,\"beat\":1.5}]", "beats[0]: \"beat\""},
        {"beat on some entries", "[{\"time\":0,\"beat\":1},{\"time\":1}]", "beats[1]: \"beat\" is given on some entries only"},
        {"beat missing on the first", "[{\"time\":0},{\"time\":1,\"beat\":2}]", "beats[1]: \"beat\" is given on some entries only"},
        {"malformed sign", "{\"beats\":[{\"time\":0}],\"sign\":\"4/3\"}", "\"sign\""},
        {"sign of 17", "{\"beats\":[{\"time\":0}],\"sign\":\"17/4\"}", "\"sign\""},
        {"bpm 0", "{\"beats\":[{\"time\":0}],\"bpm\":0}", "\"bpm\""},
        {"100001 beats", many, "more than 100000"},
        {"last beat at 3601 s", "[{\"time\":0},{\"time\":3601}]", "beats[1]: \"time\" 3601 s is beyond 3600 s"},
        {"count-in pushing the last click past 3600 s", "{\"beats\":[{\"time\":0},{\"time\":3599}]}", "beyond 3600 s"},
        {"time too large for samples", "[{\"time\":96666666666666666}]", "beyond 3600 s"},
    };
    QTemporaryDir dir;
    const QString path = dir.path() + "/click.wav";
    for (const Case& c : cases) {
        // The expectations below don't end the loop, so the trace is what ties a failure to its
        // case.
        SCOPED_TRACE(c.name);
        const ClickTrackResult r = click::generateClickTrack(json(c.doc), path, "kelvara", 1, 0, false);
        EXPECT_FALSE(r.success);
        EXPECT_TRUE(r.message.contains(c.message)) << r.message.toStdString();
        // One folder serves all the cases, so a file left by one would also fail those after it.
        EXPECT_TRUE(QDir(dir.path()).isEmpty());
    }

    // Paths that cannot be written: under a regular file, and (when not root) a read-only folder.
    const QString blocker = dir.path() + "/file";
    {
        // Opening for writing creates an empty regular file, and the scope closes it before the
        // render. A path below it has a parent that is no folder, so nothing can be created there.
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Four valid beats, at 0, 0.5, 1 and 1.5 s and numbered 1 to 4, leave the path as the only
    // ground for refusal.
    const QByteArray good = beats(0.0, 0.5, 4, 4);
    ClickTrackResult r = click::generateClickTrack(json(good), blocker + "/click.wav", "kelvara", 1, 0, false);
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.message.startsWith("Cannot write")) << r.message.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"file"});

    // Root is not held back by permission bits, so the write would succeed there.
    if (::geteuid() != 0) {
        const QString locked = dir.path() + "/locked";
        ASSERT_TRUE(QDir().mkdir(locked));
        // Read and execute still let the test list the folder; without write no file can be
        // created in it.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        r = click::generateClickTrack(json(good), locked + "/click.wav", "kelvara", 1, 0, false);
        EXPECT_FALSE(r.success);
        EXPECT_TRUE(QDir(locked).isEmpty());
        // Write permission is restored so that the temporary folder's removal can also delete
        // anything left inside. The checks above are non-fatal, so this line is reached even when
        // they fail.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}
