#pragma once

// The file API in process: a web server over a prepared library in a temporary folder, with a
// recording player whose click generator a test chooses, a system whose free storage a test
// sets, and a root whose transfer and restore modes a test switches. Requests go through a
// real socket on 127.0.0.1.

#include "FakePlayer.h"
#include "ServerTestSupport.h"
#include "test_support.h"

#include "OSystemInterface.h"

#include <httplib.h>

#include <mutex>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

class FilesRoot : public TestRoot
{
public:
    bool isRestoreMode() const override { return restore.load(); }
    std::atomic<bool> restore{false};
};

class FakeSystem : public OSystemInterface
{
public:
    OSysStatus getSystemStatus() override;
    bool getUsbAudioIfMode() override { return false; }
    void updateSystem(const QString &path) override;
    // Writes a small archive at the path when writeLogs is set; answers true in any case, as
    // the simulated system does.
    bool prepareLogs(const QString &path) override;

    std::atomic<int> storageLeft{100000};
    std::atomic<bool> writeLogs{false};
    QStringList updates() const;
    QString lastLogsPath() const;

private:
    mutable std::mutex m_lock; // seen by ThreadSanitizer, unlike a contended QMutex
    QStringList m_updates;
    QString m_logsPath;
};

// The player with a click generator of the test's choice.
class ClickPlayer : public FakePlayer
{
public:
    enum class Mode {
        Generator,  // the device's generator
        Fixed,      // a one-second 48 kHz WAV and the result fields below
        Unreadable, // reports success, writes bytes no tool can read
        Failing,    // reports failure with "bad beats"
    };
    ClickTrackResult generateClickTrack(QJsonDocument beats, QString outputPath, QString sound, qint32 precount,
                                        qint32 pulses, bool ignoreAccents) override;

    std::atomic<Mode> mode{Mode::Generator};
    qint64 offset = 0;
    qint32 bars = 0;
    qint32 resultPulses = 0;
    // What the generator was asked: "precount pulses ignore sound".
    QStringList asked() const;

private:
    mutable std::mutex m_lock; // seen by ThreadSanitizer, unlike a contended QMutex
    QStringList m_asked;
};

class FilesFixture : public LibraryFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The data folder with its trailing "/".
    QString data() const { return dataDir() + QLatin1Char('/'); }
    quint32 addProject(const QString &name) const;
    static std::string b64(quint64 id);
    static QString b64q(quint64 id) { return QString::fromStdString(b64(id)); }

    httplib::Result postForm(const std::string &path, const httplib::MultipartFormDataItems &items);
    // Every "uploading*" file under the data folder.
    QStringList leftovers() const;
    // The rows of a table.
    int rowCount(const char *table) const;

    static QByteArray readAll(const QString &path);
    static bool writeFile(const QString &path, const QByteArray &bytes);
    // A WAV sine made by ffmpeg: 48 kHz, 24-bit, mono unless `channels` says otherwise.
    static QByteArray tone(const QString &path, double seconds, int frequency = 440, int channels = 1);

    // A file of the test's own fixture folder.
    QString fixture(const QString &name) const { return m_fixtures.filePath(name); }

    std::shared_ptr<FilesRoot> root;
    FakeSystem system;
    ClickPlayer player;
    std::unique_ptr<WebServer> server;
    std::unique_ptr<httplib::Client> client;
    int httpPort = 0;

private:
    QTemporaryDir m_fixtures;
};

// A multipart item: a text field or a file part.
httplib::MultipartFormData field(const std::string &name, const std::string &value);
httplib::MultipartFormData filePart(const std::string &name, const std::string &fileName, const QByteArray &content);
// The "message" of a JSON error object; asserts the object's shape.
QString errorMessage(const httplib::Result &result, int status);
