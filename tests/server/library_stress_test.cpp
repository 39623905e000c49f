// The library under concurrent use over the real server: the device service and the file routes
// on a prepared library, real uploads, a real player with a silent output, clients on their own
// threads over 127.0.0.1 while the test's main thread runs the player's event loop.
//  - Writers, readers, uploaders and a player client at once: every acknowledged write is
//    stored, no read comes back empty or incomplete, no upload is refused, nothing fails.
//  - A project renamed over GraphQL in a loop while tracks are uploaded to it: the name is the
//    last rename, the length the longest track's, every track listed in places 1..n.

#include "ServerTestSupport.h"
#include "test_support.h"

#include "DbMngr.h"
#include "LibraryTypes.h"
#include "MockOrvex.h"
#include "OrvexSchema.h"
#include "PlayerMock.h"

#include <httplib.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A volume with room for every upload.
class RoomySystem : public OSystemInterface
{
public:
    OSysStatus getSystemStatus() override
    {
        OSysStatus status;
        status.setStorage_left(100000);
        return status;
    }
    bool getUsbAudioIfMode() override { return false; }
    void updateSystem(const QString &) override {}
    bool prepareLogs(const QString &) override { return false; }
};

// A mono 16-bit 48 kHz WAV of whole seconds: a quiet tone.
QByteArray wav(int seconds)
{
    constexpr int rate = 48000;
    const int samples = seconds * rate;
    QByteArray out(44 + samples * 2, '\0');
    auto put32 = [&out](int at, quint32 v) { qToLittleEndian<quint32>(v, out.data() + at); };
    auto put16 = [&out](int at, quint16 v) { qToLittleEndian<quint16>(v, out.data() + at); };
    std::memcpy(out.data(), "RIFF", 4);
    put32(4, quint32(36 + samples * 2));
    std::memcpy(out.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(out.data() + 36, "data", 4);
    put32(40, quint32(samples * 2));
    for (int i = 0; i < samples; ++i)
        put16(44 + i * 2, quint16(qint16(3000 * std::sin(2 * M_PI * 440 * i / rate))));
    return out;
}

std::string idText(quint64 id)
{
    return QByteArray::number(id).toBase64().toStdString();
}

quint64 idOf(const QJsonValue &base64)
{
    return QByteArray::fromBase64(base64.toString().toLatin1()).toULongLong();
}

// One client of the server: GraphQL over POST "/" and track uploads. Every answer that is not
// what it must be is kept as a problem.
class Client
{
public:
    explicit Client(int port) : m_http("127.0.0.1", port)
    {
        m_http.set_read_timeout(120, 0);
        m_http.set_write_timeout(120, 0);
    }

    // The data of the answer; an empty object (and a problem) on a transport error, a status
    // other than 200 or an answer with errors.
    QJsonObject graphql(const QString &document, const QJsonObject &variables = {})
    {
        const QJsonObject body{{"query", document}, {"variables", variables}};
        const auto result = m_http.Post("/", QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                                        "application/json");
        if (!result || result->status != 200) {
            problem(QStringLiteral("%1: status %2").arg(document.left(60)).arg(result ? result->status : -1));
            return {};
        }
        const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
        if (answer.contains(QStringLiteral("errors"))) {
            problem(QStringLiteral("%1: %2").arg(document.left(60), QString::fromStdString(result->body).left(300)));
            return {};
        }
        return answer.value(QStringLiteral("data")).toObject();
    }

    // The new track's id; 0 (and a problem) when the upload was not accepted.
    quint64 upload(quint64 projectId, const QString &name, const QByteArray &audio)
    {
        const httplib::MultipartFormDataItems items{
            {"project_id", idText(projectId), "", ""},
            {"track_name", name.toStdString(), "", ""},
            {"track_file", audio.toStdString(), name.toStdString() + ".wav", "audio/wav"},
        };
        const auto result = m_http.Post("/upload", items);
        if (!result || result->status != 200) {
            problem(QStringLiteral("upload %1: status %2 %3")
                        .arg(name)
                        .arg(result ? result->status : -1)
                        .arg(result ? QString::fromStdString(result->body) : QString()));
            return 0;
        }
        return idOf(QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object().value("track_id"));
    }

    void problem(const QString &text)
    {
        QMutexLocker lock(&s_lock);
        s_problems.append(text);
    }
    static QStringList problems()
    {
        QMutexLocker lock(&s_lock);
        return s_problems;
    }

private:
    httplib::Client m_http;
    static QMutex s_lock;
    static QStringList s_problems;
};

QMutex Client::s_lock;
QStringList Client::s_problems;

class LibraryStress : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        registerLibraryMetaTypes();
        // The player's mixer plays into nothing, paced by the clock.
        qputenv("ORVEX_AUDIO_OUTPUT", "null");
        m_engine = std::make_unique<audio::Engine>();
        m_player = std::make_unique<PlayerMock>(*m_engine);
        server = std::make_unique<WebServer>(WebServer::deviceBackend(std::make_shared<MockOrvex>()));
        server->setSystem(&m_system);
        server->setPlayer(m_player.get());
        for (int attempt = 0; attempt < 5 && !port; ++attempt) {
            const int candidate = freePort();
            if (server->start(candidate, freeWebSocketPort()))
                port = candidate;
        }
        ASSERT_NE(port, 0);
    }

    void TearDown() override
    {
        if (!server)
            return;
        EXPECT_TRUE(stopAndWait(*server));
        server->setPlayer(nullptr);
        server.reset();
        m_player.reset();
        m_engine.reset();
    }

    // Runs the clients on threads of their own while this thread runs the event loop (the
    // player's questions are answered here); false when they did not all end in time.
    static bool runClients(std::vector<std::function<void()>> clients)
    {
        std::atomic<int> running{int(clients.size())};
        std::vector<std::thread> threads;
        for (std::function<void()> &client : clients)
            threads.emplace_back([&running, client = std::move(client)] {
                client();
                --running;
            });
        const bool ended = waitUntil([&running] { return running.load() == 0; }, 240000);
        // Clients that did not end are waited for all the same: their answers are still to come.
        while (running.load() != 0)
            waitUntil([&running] { return running.load() == 0; }, 1000);
        for (std::thread &thread : threads)
            thread.join();
        return ended;
    }

    quint64 addProject(Client &client, const QString &name)
    {
        const QJsonObject data = client.graphql(
            QStringLiteral("mutation M($n: String!) { addProject(name: $n, folder_id: \"MA==\") { id } }"),
            {{"n", name}});
        return idOf(data.value("addProject").toObject().value("id"));
    }

    std::unique_ptr<WebServer> server;
    int port = 0;

private:
    RoomySystem m_system;
    std::unique_ptr<audio::Engine> m_engine;
    std::unique_ptr<PlayerMock> m_player;
};

TEST_F(LibraryStress, WritersReadersUploadersAndPlaybackLoseNothing)
{
    constexpr int kWriters = 16;
    constexpr int kFoldersEach = 60;
    constexpr int kReaders = 4;
    constexpr int kUploaders = 2;
    constexpr int kUploadsEach = 8;

    Client setup(port);
    const quint64 seedFolder = idOf(setup.graphql(QStringLiteral("mutation { addFolder(name: \"Seed\") { id } }"))
                                        .value("addFolder").toObject().value("id"));
    const quint64 base = addProject(setup, QStringLiteral("Base"));
    ASSERT_NE(base, 0u);
    ASSERT_NE(setup.upload(base, QStringLiteral("Click"), wav(2)), 0u);
    std::vector<quint64> targets;
    for (int u = 0; u < kUploaders; ++u)
        targets.push_back(addProject(setup, QStringLiteral("Upload %1").arg(u)));
    ASSERT_TRUE(Client::problems().isEmpty()) << Client::problems().join('\n').toStdString();
    ASSERT_NE(seedFolder, 0u);

    LogCapture log;
    std::atomic<int> writersLeft{kWriters + kUploaders};
    QMutex ackLock;
    QHash<quint64, QString> acknowledged;
    std::atomic<int> reads{0};
    std::atomic<int> plays{0};
    std::vector<std::function<void()>> clients;

    for (int w = 0; w < kWriters; ++w)
        clients.emplace_back([&, w] {
            Client client(port);
            for (int k = 0; k < kFoldersEach; ++k) {
                const QString name = QStringLiteral("w%1-%2").arg(w).arg(k);
                const QJsonObject data = client.graphql(
                    QStringLiteral("mutation M($n: String!) { addFolder(name: $n) { id name } }"), {{"n", name}});
                if (data.isEmpty())
                    continue;
                const QJsonObject folder = data.value("addFolder").toObject();
                const quint64 id = idOf(folder.value("id"));
                if (id == 0 || folder.value("name").toString() != name) {
                    client.problem(QStringLiteral("addFolder %1 answered %2").arg(name, QString::fromUtf8(QJsonDocument(folder).toJson())));
                    continue;
                }
                QMutexLocker lock(&ackLock);
                acknowledged.insert(id, name);
            }
            --writersLeft;
        });
    for (int u = 0; u < kUploaders; ++u)
        clients.emplace_back([&, u] {
            Client client(port);
            for (int k = 0; k < kUploadsEach; ++k)
                client.upload(targets[std::size_t(u)], QStringLiteral("u%1-%2").arg(u).arg(k), wav(1 + k % 3));
            --writersLeft;
        });
    // Readers: what exists before the load must be in every answer.
    for (int r = 0; r < kReaders; ++r)
        clients.emplace_back([&, r] {
            Client client(port);
            for (int k = r; writersLeft.load() > 0; ++k) {
                switch (k % 3) {
                case 0: {
                    const QJsonArray folders = client.graphql(QStringLiteral("{ folders { id } }")).value("folders").toArray();
                    if (!std::any_of(folders.begin(), folders.end(), [&](const QJsonValue &f) {
                            return idOf(f.toObject().value("id")) == seedFolder;
                        }))
                        client.problem(QStringLiteral("folders without the seed folder (%1 listed)").arg(folders.size()));
                    break;
                }
                case 1: {
                    const QJsonObject project =
                        client.graphql(QStringLiteral("query Q($id: ID!) { project(id: $id) { name tracks { name } } }"),
                                       {{"id", QString::fromStdString(idText(base))}})
                            .value("project").toObject();
                    if (project.value("name").toString() != QLatin1String("Base") || project.value("tracks").toArray().size() != 1)
                        client.problem(QStringLiteral("project read as %1").arg(QString::fromUtf8(QJsonDocument(project).toJson())));
                    break;
                }
                default: {
                    const QJsonArray configs = client.graphql(QStringLiteral("{ configs { name } }")).value("configs").toArray();
                    if (!std::any_of(configs.begin(), configs.end(), [](const QJsonValue &c) {
                            return c.toObject().value("name").toString() == QLatin1String("version");
                        }))
                        client.problem(QStringLiteral("configs without the version (%1 listed)").arg(configs.size()));
                }
                }
                ++reads;
            }
        });
    // Playback: the player's blocking questions are answered by this thread's event loop.
    clients.emplace_back([&] {
        Client client(port);
        const QJsonObject id{{"id", QString::fromStdString(idText(base))}};
        while (writersLeft.load() > 0) {
            client.graphql(QStringLiteral("mutation M($id: ID!) { play(project_id: $id) }"), id);
            client.graphql(QStringLiteral("mutation { pause }"));
            client.graphql(QStringLiteral("mutation { stop }"));
            ++plays;
        }
    });
    ASSERT_TRUE(runClients(std::move(clients)));

    EXPECT_TRUE(Client::problems().isEmpty()) << Client::problems().mid(0, 20).join('\n').toStdString();
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(plays.load(), 0);
    EXPECT_TRUE(log.matching(QStringLiteral("database is locked")).isEmpty());
    EXPECT_TRUE(log.matching(QStringLiteral("Library statement failed")).isEmpty());

    // Every acknowledged folder is stored under its name, and nothing else was.
    EXPECT_EQ(acknowledged.size(), kWriters * kFoldersEach);
    QHash<quint64, QString> stored;
    for (const QJsonValue &f : setup.graphql(QStringLiteral("{ folders { id name } }")).value("folders").toArray())
        stored.insert(idOf(f.toObject().value("id")), f.toObject().value("name").toString());
    stored.remove(seedFolder);
    EXPECT_EQ(stored, acknowledged);

    // Every upload is listed in its project, in places 1..n.
    for (quint64 target : targets) {
        const QStringList places = sqlColumn(
            dbPath(), QStringLiteral("SELECT ord FROM tracks WHERE id_project = %1 ORDER BY ord").arg(target));
        QStringList expected;
        for (int k = 1; k <= kUploadsEach; ++k)
            expected << QString::number(k);
        EXPECT_EQ(places, expected) << "project " << target;
    }

    // The database download holds every acknowledged write, whatever the log still held.
    httplib::Client http("127.0.0.1", port);
    const auto download = http.Get("/database");
    ASSERT_TRUE(download && download->status == 200);
    const QString copy = m_tmp.filePath(QStringLiteral("downloaded"));
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(download->body.data(), qint64(download->body.size()));
    file.close();
    EXPECT_EQ(sqlColumn(copy, QStringLiteral("SELECT count(*) FROM folders")),
              QStringList{QString::number(kWriters * kFoldersEach + 1)});
}

TEST_F(LibraryStress, RenamesDuringUploadsKeepTheNameTheLengthAndEveryTrack)
{
    constexpr int kUploaders = 2;
    constexpr int kUploadsEach = 6;
    // Lengths in seconds, the longest in the middle of the second uploader's run.
    const int lengths[kUploaders][kUploadsEach] = {{1, 3, 2, 4, 1, 2}, {2, 1, 3, 7, 2, 1}};

    Client setup(port);
    const quint64 project = addProject(setup, QStringLiteral("Song"));
    ASSERT_NE(project, 0u);

    std::atomic<int> uploadsLeft{kUploaders};
    QString lastName;
    std::vector<std::function<void()>> clients;
    for (int u = 0; u < kUploaders; ++u)
        clients.emplace_back([&, u] {
            Client client(port);
            for (int k = 0; k < kUploadsEach; ++k)
                client.upload(project, QStringLiteral("u%1-%2").arg(u).arg(k), wav(lengths[u][k]));
            --uploadsLeft;
        });
    clients.emplace_back([&] {
        Client client(port);
        const QString id = QString::fromStdString(idText(project));
        // Renamed until the uploads are done, and once after.
        for (int k = 0;; ++k) {
            const bool last = uploadsLeft.load() == 0;
            const QString name = QStringLiteral("Song %1").arg(k);
            const QJsonObject data = client.graphql(
                QStringLiteral("mutation M($n: String!, $id: ID!) { updateProjectName(name: $n, id: $id) }"),
                {{"n", name}, {"id", id}});
            if (data.value("updateProjectName").toBool())
                lastName = name;
            else
                client.problem(QStringLiteral("rename %1 answered %2").arg(name, QString::fromUtf8(QJsonDocument(data).toJson())));
            if (last)
                break;
        }
    });
    ASSERT_TRUE(runClients(std::move(clients)));
    EXPECT_TRUE(Client::problems().isEmpty()) << Client::problems().mid(0, 20).join('\n').toStdString();

    const QJsonObject read =
        setup.graphql(QStringLiteral("query Q($id: ID!) { project(id: $id) { name length_sec tracks { name length_sec } } }"),
                      {{"id", QString::fromStdString(idText(project))}})
            .value("project").toObject();
    EXPECT_EQ(read.value("name").toString(), lastName);
    EXPECT_EQ(read.value("length_sec").toInt(), 7);
    QSet<QString> names;
    for (const QJsonValue &track : read.value("tracks").toArray())
        names.insert(track.toObject().value("name").toString());
    EXPECT_EQ(names.size(), kUploaders * kUploadsEach);
    QStringList places = sqlColumn(dbPath(), QStringLiteral("SELECT ord FROM tracks WHERE id_project = %1 ORDER BY ord").arg(project));
    QStringList expected;
    for (int k = 1; k <= kUploaders * kUploadsEach; ++k)
        expected << QString::number(k);
    EXPECT_EQ(places, expected);
}

} // namespace
