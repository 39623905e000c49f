// The score download against the fake device's HTTP service: what is stored, what is skipped,
// and where files may go.
#include "fake_device.h"
#include "model/event.h"
#include "model/score_download.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The fixed seeds give the same bytes in every run, while two files with different seeds differ.
// The array may start uninitialised because the loop writes all of it.
QByteArray randomBytes(int n, quint32 seed)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (int i = 0; i < n; ++i)
        b[i] = char(g.generate() & 0xff);
    return b;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates the folders on the way, so tests can write to paths that don't exist yet. The file
    // is closed and its data written out when f goes out of scope.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing file and an empty one both come back as empty bytes, so compare with content that
    // is not empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeDeviceOptions o;
        // Port 0 lets the system pick a free port, so tests can run side by side. The real number
        // is known after start(), which is why the port text is built below it.
        o.httpPort = 0;
        o.servedFolder = served.path();
        device = std::make_unique<FakeDevice>(o);
        ASSERT_TRUE(device->start());
        // The listed paths are joined directly to the device's address, so a path for another port
        // than the standard one begins with a colon and the number.
        port = QStringLiteral(":%1").arg(device->httpPort());
        a = randomBytes(70000, 1);
        b = randomBytes(1000, 2);
        writeFile(served.path() + QStringLiteral("/scores/a.pdf"), a);
        writeFile(served.path() + QStringLiteral("/scores/b.pdf"), b);
        song.deviceAddress = QStringLiteral("127.0.0.1");
        // Removes the whole cache folder, so files from an earlier test can't be mistaken for
        // downloads of this one.
        QDir(cacheRoot()).removeRecursively();
    }

    static QString cacheRoot() { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation); }
    QString folder(const QString &id = QStringLiteral("OX0001")) const
    {
        // The same layout as the download uses: the device's id is a folder of the cache and the
        // scores lie below it. A change there has to be made here too.
        return cacheRoot() + QLatin1Char('/') + id + QStringLiteral("/scores");
    }
    QStringList stored(const QString &id = QStringLiteral("OX0001")) const
    {
        // Hidden and system entries are listed as well, so a leftover temporary file or a broken
        // link would show up and fail the comparison. The order is by name, not by download.
        return QDir(folder(id)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::Name);
    }

    // Sends a "library" and waits for the whole download.
    bool library(const QStringList &paths, const QJsonValue &id = QStringLiteral("OX0001"))
    {
        QJsonArray pdf;
        for (const QString &p : paths)
            pdf.append(QJsonObject{{QStringLiteral("url"), p}});
        QJsonObject inner{{QStringLiteral("pdf"), pdf}};
        // An undefined id leaves the member out, while a null one is sent as null;
        // UnusableDeviceIdsTouchNothing needs both.
        if (!id.isUndefined())
            inner.insert(QStringLiteral("id_device"), id);
        const QString text = frameText({{QStringLiteral("command"), QStringLiteral("library")},
                                        {QStringLiteral("data"), QJsonObject{{QStringLiteral("data"), inner}}}});
        if (!song.libraryFromWs(QJsonDocument::fromJson(text.toUtf8()).object()))
            return false;
        // Waits for both signs of the end, so that a test doesn't read the folder while files are
        // still being written.
        return waitUntil([this] { return song.scoresReady.value() && !song.isDownloading(); }, 10000);
    }

    // Counts the requests since the fixture's device was started, over all the calls of library()
    // in a test.
    int requests() const { return int(device->eventsOf(QStringLiteral("http_get")).size()); }

    // Members are destroyed in reverse order, so the song goes before the device and the served
    // folder, and a download that is still running loses its receiver before its server.
    QTemporaryDir served;
    std::unique_ptr<FakeDevice> device;
    QString port;
    QByteArray a, b;
    LiveSong song;
    ConsoleCapture console;
};

TEST_F(DownloadTest, StoresExactlyTheListedFilesAfterEmptyingTheFolder)
{
    QTemporaryDir outside;
    writeFile(outside.path() + QStringLiteral("/target.pdf"), "outside");
    writeFile(folder() + QStringLiteral("/old.pdf"), "old");
    writeFile(folder() + QStringLiteral("/keep/inner.pdf"), "inner");
    // The link points out of the score folder. Emptying must remove the link itself, since
    // deleting or writing through it would change a file that isn't a score.
    ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/target.pdf"), folder() + QStringLiteral("/link.pdf")));

    ASSERT_TRUE(library({port + QStringLiteral("/scores/a.pdf"), port + QStringLiteral("/scores/b.pdf")}));
    // Plain files and links go, but a folder and its content stay, so "keep" is listed beside the
    // two new files.
    EXPECT_EQ(stored(), QStringList({QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("keep")}));
    EXPECT_EQ(readFile(folder() + QStringLiteral("/a.pdf")), a);
    EXPECT_EQ(readFile(folder() + QStringLiteral("/b.pdf")), b);
    // The link went, never followed; subfolders stay.
    EXPECT_EQ(readFile(outside.path() + QStringLiteral("/target.pdf")), QByteArray("outside"));
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/keep/inner.pdf")));
    EXPECT_TRUE(console.contains(QStringLiteral("scores download completed")));
    EXPECT_TRUE(song.scoresReady.value());
}

TEST_F(DownloadTest, FailedFetchesAreSkippedAndTheRestIsFetched)
{
    struct Case
    {
        const char *name;
        // A function and not a string, because setting the rule must wait until the case runs: all
        // the cases but one use the same path.
        std::function<QString()> first; // the failing URL path, after rules are set
        QString expectLine;
    };
    auto *fetcher = qobject_cast<HttpScoreFetcher *>(&song.scoreFetcher());
    ASSERT_NE(fetcher, nullptr);
    // Shortens the wait for the stalled body, which ends by this timeout and in no other way. It
    // has to stay well below the 10 seconds that library() allows.
    fetcher->setTransferTimeoutMs(400);
    const Case cases[] = {
        {"error page", [this] {
             HttpRule rule;
             rule.status = 404;
             device->setHttpRule(QStringLiteral("/scores/a.pdf"), rule);
             return port + QStringLiteral("/scores/a.pdf");
         }, QStringLiteral("status 404")},
        {"server error", [this] {
             HttpRule rule;
             rule.status = 500;
             device->setHttpRule(QStringLiteral("/scores/a.pdf"), rule);
             return port + QStringLiteral("/scores/a.pdf");
         }, QStringLiteral("status 500")},
        {"nothing listens", [] { return QStringLiteral(":1/scores/a.pdf"); }, QStringLiteral("failed")},
        {"stalled body", [this] {
             // The headers arrive with a good status and then nothing follows, so the status alone
             // can't decide whether a file was received.
             HttpRule stall;
             stall.stallAfterHeaders = true;
             device->setHttpRule(QStringLiteral("/scores/a.pdf"), stall);
             return port + QStringLiteral("/scores/a.pdf");
         }, QStringLiteral("failed")},
        {"dropped body", [this] {
             HttpRule drop;
             // 1000 of the 70000 bytes arrive before the connection ends. The check on the folder
             // below proves that this part isn't kept as a.pdf.
             drop.dropAfterBytes = 1000;
             device->setHttpRule(QStringLiteral("/scores/a.pdf"), drop);
             return port + QStringLiteral("/scores/a.pdf");
         }, QStringLiteral("failed")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        console.clear();
        // The failing file is listed first, so b.pdf arrives only if the download goes on after an
        // error. scoresReady still becomes true, which means finished and not complete.
        ASSERT_TRUE(library({c.first(), port + QStringLiteral("/scores/b.pdf")}));
        EXPECT_EQ(stored(), QStringList({QStringLiteral("b.pdf")}));
        EXPECT_EQ(readFile(folder() + QStringLiteral("/b.pdf")), b);
        EXPECT_TRUE(song.scoresReady.value());
        bool logged = false;
        for (const QString &line : console.lines())
            logged = logged || (line.startsWith(QStringLiteral("score ")) && line.contains(c.expectLine));
        EXPECT_TRUE(logged) << console.lines().join(QLatin1Char('\n')).toStdString();
        // Puts the default rule back, so the next case starts from a device that works.
        device->setHttpRule(QStringLiteral("/scores/a.pdf"), {});
    }
}

TEST_F(DownloadTest, OnlyTheDeviceIsEverAsked)
{
    FakeDeviceOptions o;
    // A second server on another loopback address. It serves the same files, so a request that
    // strays there would succeed and be recorded.
    o.httpHost = QHostAddress(QStringLiteral("127.0.0.2"));
    o.httpPort = 0;
    o.servedFolder = served.path();
    FakeDevice other(o);
    ASSERT_TRUE(other.start());
    const QString otherPort = QString::number(other.httpPort());
    HttpRule redirect;
    redirect.redirect = QStringLiteral("http://127.0.0.2:") + otherPort + QStringLiteral("/scores/a.pdf");
    device->setHttpRule(QStringLiteral("/scores/a.pdf"), redirect);
    // Three ways to leave the device by joining its address and a path. With "@" the address turns
    // into a user name before another host, with ".localhost" it becomes part of a longer host
    // name, and the third path is on the device but answers with the redirect.
    ASSERT_TRUE(library({QStringLiteral("@127.0.0.2:") + otherPort + QStringLiteral("/scores/a.pdf"),
                         QStringLiteral(".localhost:") + otherPort + QStringLiteral("/scores/a.pdf"),
                         port + QStringLiteral("/scores/a.pdf"), port + QStringLiteral("/scores/b.pdf")}));
    EXPECT_TRUE(other.eventsOf(QStringLiteral("http_get")).isEmpty());
    // The refused paths don't stop the list: b.pdf, the last one, is still stored.
    EXPECT_EQ(stored(), QStringList({QStringLiteral("b.pdf")}));
}

TEST_F(DownloadTest, UnusableDeviceIdsTouchNothing)
{
    // Each of these would put the score folder somewhere else than one level below the cache, or
    // gives no name for it at all.
    const QJsonValue ids[] = {QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral(""),
                              QJsonValue(QJsonValue::Null), QJsonValue(QJsonValue::Undefined)};
    writeFile(cacheRoot() + QStringLiteral("/old.pdf"), "old");
    // Taken after old.pdf is written, so the comparison covers both a file that vanished and a
    // folder that was created.
    const QStringList before = QDir(cacheRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QJsonValue &id : ids) {
        SCOPED_TRACE(id.toString().toStdString());
        // The message itself is accepted and the wait ends as usual. Without a folder to store
        // into, nothing is asked of the device, though the path is a good one.
        ASSERT_TRUE(library({port + QStringLiteral("/scores/a.pdf")}, id));
        EXPECT_TRUE(song.scoresReady.value());
        EXPECT_EQ(requests(), 0);
        EXPECT_EQ(QDir(cacheRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }
    EXPECT_TRUE(QFile::exists(cacheRoot() + QStringLiteral("/old.pdf")));
}

TEST_F(DownloadTest, LastSegmentRules)
{
    writeFile(served.path() + QStringLiteral("/x/y"), "why");
    writeFile(served.path() + QStringLiteral("/other/a.pdf"), "later body");
    // The name is what follows the last slash, after one closing slash is dropped: "/x/y/" is
    // stored as y, while "/scores//" still ends in an empty name. "." and ".." are no file names
    // either.
    ASSERT_TRUE(library({port + QStringLiteral("/scores/.."), port + QStringLiteral("/scores/."),
                         port + QStringLiteral("/scores//"), port + QStringLiteral("/x/y/"),
                         port + QStringLiteral("/scores/a.pdf"), port + QStringLiteral("/other/a.pdf")}));
    EXPECT_EQ(stored(), QStringList({QStringLiteral("a.pdf"), QStringLiteral("y")}));
    EXPECT_EQ(readFile(folder() + QStringLiteral("/y")), QByteArray("why"));
    // Two paths with the same last part share one file, and the later in the list wins.
    EXPECT_EQ(readFile(folder() + QStringLiteral("/a.pdf")), QByteArray("later body"));
    // Six paths but three requests: a path without a usable name is dropped before the device is
    // asked.
    EXPECT_EQ(requests(), 3);
    EXPECT_TRUE(song.getScoreLocalPathFromURI(QString()).isEmpty());
}

TEST_F(DownloadTest, ANewLibraryReplacesARunningDownload)
{
    writeFile(served.path() + QStringLiteral("/slow/s1.pdf"), randomBytes(50000, 3));
    HttpRule stall;
    stall.stallAfterHeaders = true;
    // The first file never completes, which keeps the first download running until the second
    // message comes.
    device->setHttpRule(QStringLiteral("/slow/s1.pdf"), stall);
    QJsonArray first{QJsonObject{{QStringLiteral("url"), port + QStringLiteral("/slow/s1.pdf")}},
                     QJsonObject{{QStringLiteral("url"), port + QStringLiteral("/scores/a.pdf")}}};
    const QString text = frameText(
        {{QStringLiteral("command"), QStringLiteral("library")},
         {QStringLiteral("data"),
          QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("id_device"), QStringLiteral("OX0001")},
                                                           {QStringLiteral("pdf"), first}}}}}});
    ASSERT_TRUE(song.libraryFromWs(QJsonDocument::fromJson(text.toUtf8()).object()));
    // Exactly one request, although two files are listed: they are fetched one after the other, so
    // a.pdf is still waiting when the list is replaced.
    ASSERT_TRUE(waitUntil([this] { return requests() == 1; }));
    spin(50); // the stalled body has begun
    ASSERT_TRUE(library({port + QStringLiteral("/scores/b.pdf")}));
    // a.pdf must not appear: the rest of the old list is given up together with the running file.
    EXPECT_EQ(stored(), QStringList({QStringLiteral("b.pdf")}));
    // The replaced download ends without the message, so it stands for the list that was really
    // finished.
    EXPECT_EQ(console.count(QStringLiteral("scores download completed")), 1);
}

TEST_F(DownloadTest, StandardPortAsRoot)
{
    // Unix systems usually keep ports below 1024 for root, so without it the server could not
    // start and the test would say nothing.
    if (geteuid() != 0)
        GTEST_SKIP() << "port 80 needs root";
    FakeDeviceOptions o;
    o.httpHost = QHostAddress(QStringLiteral("127.0.0.2"));
    o.httpPort = 80;
    o.servedFolder = served.path();
    FakeDevice onEighty(o);
    if (!onEighty.start())
        GTEST_SKIP() << "127.0.0.2:80 is taken";
    song.deviceAddress = QStringLiteral("127.0.0.2");
    // The path has no port in front, so the request goes to HTTP's standard port, 80, where the
    // second device listens.
    ASSERT_TRUE(library({QStringLiteral("/scores/a.pdf")}));
    EXPECT_EQ(readFile(folder() + QStringLiteral("/a.pdf")), a);
}

} // namespace
