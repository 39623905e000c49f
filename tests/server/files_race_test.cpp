// The file routes reach the device's player and system only through the device service's guarded
// calls: the device is loaded and unloaded, its player and system made anew and released at once
// each time, while clients send requests that use both. Run it under ThreadSanitizer too (the
// server's README says how).

#include "files_fixture.h"

#include "DbMngr.h"

#include <QCoreApplication>

#include <set>
#include <thread>

namespace {

using FileRoutesOnALoadingDevice = FilesFixture;

QByteArray fixtureFile(const char *kind, const char *name)
{
    QFile file(QStringLiteral(SERVER_FILE_FIXTURES "/%1/%2").arg(QLatin1String(kind), QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(FileRoutesOnALoadingDevice, PlayerAndSystemAreReachedOnlyThroughTheGuardedCalls)
{
    // The program's own server, over the device service.
    ASSERT_TRUE(stopAndWait(*server));
    WebServer &web = WebServer::instance();
    const int port = freePort();
    ASSERT_TRUE(web.start(port, freePort()));

    const quint32 project = addProject(QStringLiteral("P"));
    const QByteArray midi = fixtureFile("midi", "k_hello_f0.mid");
    const QByteArray mp3 = fixtureFile("mp3", "timed.mp3");
    ASSERT_FALSE(midi.isEmpty());
    ASSERT_FALSE(mp3.isEmpty());

    // Each request with the answers it may get with and without a device.
    struct Request
    {
        const char *what;
        std::function<httplib::Result(httplib::Client &)> send;
        std::set<int> statuses;
    };
    const std::string id = b64(project);
    const std::vector<Request> requests = {
        {"media upload (space, analysis)",
         [](httplib::Client &c) { return c.Post("/upload_media", httplib::MultipartFormDataItems{filePart("media_file", "v.mp4", "video")}); },
         {200, 412}},
        {"MIDI upload (lyrics and chords)",
         [&](httplib::Client &c) {
             return c.Post("/upload_midi", httplib::MultipartFormDataItems{filePart("midi_file", "h.mid", midi), field("project_id", id)});
         },
         {200}},
        {"MP3 import",
         [&](httplib::Client &c) {
             return c.Post("/upload_mp3_txt", httplib::MultipartFormDataItems{filePart("mp3_file", "s.mp3", mp3), field("project_id", id)});
         },
         {200, 412}},
        {"click generation",
         [&](httplib::Client &c) {
             return c.Post("/generate_click", "project_id=" + id + "&beats=[]", "application/x-www-form-urlencoded");
         },
         {500}},
        {"update (space, install)",
         [](httplib::Client &c) { return c.Post("/update", httplib::MultipartFormDataItems{filePart("update_file", "u.upd", "update")}); },
         {200, 412}},
        {"logs", [](httplib::Client &c) { return c.Get("/downloadlogs"); }, {200, 500}},
    };

    constexpr int kClients = 4;
    constexpr int kRounds = 8;
    std::atomic<int> finished{0};
    std::vector<QStringList> unexpected(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(60, 0);
            for (int round = 0; round < kRounds; ++round) {
                for (const Request &request : requests) {
                    const httplib::Result answer = request.send(client);
                    if (!answer || !request.statuses.count(answer->status))
                        unexpected[c] << QStringLiteral("%1: %2").arg(QLatin1String(request.what),
                                                                    answer ? QString::fromStdString(answer->body)
                                                                           : QStringLiteral("no answer"));
                }
            }
            ++finished;
        });
    }

    // Load and unload until every client is done: a new player and system each time, released
    // as soon as they are unset.
    int cycles = 0;
    while (finished.load() < kClients) {
        auto player = std::make_unique<ClickPlayer>();
        player->mode = ClickPlayer::Mode::Failing;
        auto system = std::make_unique<FakeSystem>();
        system->writeLogs = true;
        web.setSystem(system.get());
        web.setPlayer(player.get());
        QCoreApplication::processEvents();
        web.setPlayer(nullptr);
        web.setSystem(nullptr);
        player.reset();
        system.reset();
        QCoreApplication::processEvents();
        ++cycles;
    }
    for (std::thread &client : clients)
        client.join();
    EXPECT_TRUE(stopAndWait(web));
    for (int c = 0; c < kClients; ++c)
        EXPECT_TRUE(unexpected[c].isEmpty()) << unexpected[c].join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(cycles, 1);
}
