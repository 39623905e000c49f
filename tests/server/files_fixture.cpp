/*
 * Runs the file API in the test process and supplies the fakes and helpers the tests use to look
 * at it from outside. SetUp builds a server on a shared root, hands it the fake system and player,
 * starts it on free ports and connects a client. A request blocks the test thread while a server
 * thread works, so the fakes log calls under a mutex and hand out copies. The remaining helpers
 * build multipart requests, decode error answers, and read the database and data folder directly,
 * so a test can check what a request really left behind.
 */
#include "files_fixture.h"

#include "audio_fixtures.h"
#include "ClickGenerator.h"

#include "OProject.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

OSysStatus FakeSystem::getSystemStatus()
{
    OSysStatus status;
    status.setStorage_left(storageLeft.load());
    return status;
}

void FakeSystem::updateSystem(const QString &path)
{
    std::lock_guard locker(m_lock);
    m_updates << path;
}

bool FakeSystem::prepareLogs(const QString &path)
{
    {
        // The path is recorded whether or not an archive is written, and the inner scope frees the
        // lock before any file work.
        std::lock_guard locker(m_lock);
        m_logsPath = path;
    }
    if (writeLogs) {
        QFile file(path);
        // Four signature bytes and 18 zeros make 22 bytes, the size of a ZIP end record with no
        // entries and no comment.
        if (file.open(QIODevice::WriteOnly))
            file.write("PK\x05\x06" + QByteArray(18, '\0'));
    }
    return true;
}

QStringList FakeSystem::updates() const
{
    std::lock_guard locker(m_lock);
    return m_updates;
}

QString FakeSystem::lastLogsPath() const
{
    std::lock_guard locker(m_lock);
    return m_logsPath;
}

ClickTrackResult ClickPlayer::generateClickTrack(QJsonDocument beats, QString outputPath, QString sound,
                                                 qint32 precount, qint32 pulses, bool ignoreAccents)
{
    {
        std::lock_guard locker(m_lock);
        // Logged before the mode is looked at, so failing calls count too. The flag prints as 0 or
        // 1: precount 1, pulses 0, no ignoring and "clock" give "1 0 0 clock".
        m_asked << QStringLiteral("%1 %2 %3 %4").arg(precount).arg(pulses).arg(ignoreAccents).arg(sound);
    }
    ClickTrackResult result;
    // Fixed and Unreadable fall out of the switch to pick up the result fields below; the other
    // two modes return early and ignore them. Those fields are plain integers, so set them while
    // no request is running.
    switch (mode.load()) {
    case Mode::Generator:
        return click::generateClickTrack(beats, outputPath, sound, precount, pulses, ignoreAccents);
    case Mode::Fixed:
        result.success = AudioFixtures::sine(outputPath, 1.0, 48000, QStringLiteral("pcm_s16le"));
        break;
    // The braces are required: without them the jump to the next case would cross the
    // initialisation of `file`.
    case Mode::Unreadable: {
        QFile file(outputPath);
        result.success = file.open(QIODevice::WriteOnly) && file.write("this is no audio file") > 0;
        break;
    }
    case Mode::Failing:
        result.message = QStringLiteral("bad beats");
        return result;
    }
    result.offset = offset;
    result.bars = bars;
    result.pulses = resultPulses;
    result.sign = QStringLiteral("4/4");
    result.bpm = 120;
    return result;
}

QStringList ClickPlayer::asked() const
{
    std::lock_guard locker(m_lock);
    return m_asked;
}

void FilesFixture::SetUp()
{
    LibraryFixture::SetUp();
    root = std::make_shared<FilesRoot>();
    server = std::make_unique<WebServer>(makeBackend(root));
    // The server receives pointers to fixture members, so both are set before it starts taking
    // requests, and TearDown destroys it while they still exist.
    server->setSystem(&system);
    server->setPlayer(&player);
    httpPort = freePort();
    ASSERT_TRUE(server->start(httpPort, freePort()));
    client = std::make_unique<httplib::Client>("127.0.0.1", httpPort);
    client->set_read_timeout(120, 0);
    client->set_write_timeout(120, 0);
}

void FilesFixture::TearDown()
{
    // The client goes first, closing its connection before the server is asked to stop.
    client.reset();
    ASSERT_TRUE(stopAndWait(*server));
    server.reset();
}

quint32 FilesFixture::addProject(const QString &name) const
{
    return OProject::addProject(name, 0).getId();
}

std::string FilesFixture::b64(quint64 id)
{
    // Encodes the decimal digits, not the binary number: 5 becomes "5" and then "NQ==".
    return QByteArray::number(id).toBase64().toStdString();
}

httplib::Result FilesFixture::postForm(const std::string &path, const httplib::MultipartFormDataItems &items)
{
    return client->Post(path.c_str(), items);
}

QStringList FilesFixture::leftovers() const
{
    QStringList found;
    QDirIterator it(dataDir(), QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(QLatin1String("uploading")))
            found << path;
    }
    return found;
}

int FilesFixture::rowCount(const char *table) const
{
    // SQL cannot bind a table name as a parameter, so it is pasted into the text; pass literals.
    // An empty result reads as 0.
    return sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).value(0).toInt();
}

QByteArray FilesFixture::readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool FilesFixture::writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Opening for writing truncates an existing file, and a short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray FilesFixture::tone(const QString &path, double seconds, int frequency, int channels)
{
    AudioFixtures::render(path, QStringLiteral("sine=frequency=%1:sample_rate=48000").arg(frequency), seconds,
                          {QStringLiteral("-ac"), QString::number(channels), QStringLiteral("-c:a"),
                           QStringLiteral("pcm_s24le")});
    return readAll(path);
}

httplib::MultipartFormData field(const std::string &name, const std::string &value)
{
    return {name, value, "", ""};
}

httplib::MultipartFormData filePart(const std::string &name, const std::string &fileName, const QByteArray &content)
{
    return {name, content.toStdString(), fileName, "application/octet-stream"};
}

QString errorMessage(const httplib::Result &result, int status)
{
    // No answer is not reported here; the placeholder makes the caller's comparison fail instead.
    // The checks below are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    if (!result)
        return QStringLiteral("<no answer>");
    EXPECT_EQ(result->status, status) << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/json");
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    EXPECT_EQ(object.value(QStringLiteral("error")).toInt(), status) << result->body;
    return object.value(QStringLiteral("message")).toString();
}
