// 200 "graphql-ws" subscribers of the player state; a stand-in player emits updated() at
// 2 Hz with a steady-clock stamp. Per update: the time the last subscriber has its frame,
// minus the emit time. Then the time of one delivery on the subscription thread (resolve and
// serialise for 200 subscriptions of one document) without the network.
#include "fanout_bench.h"

#include "ServerTestSupport.h"
#include "process_support.h"
#include "WsSubscriptions.h"

#include "DbMngr.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocketHandshakeOptions>

#include <algorithm>
#include <cstdio>

namespace {

// Has to stay a multiple of kThreads: 200 / 4 gives 50 subscribers per group. With 201 the integer
// division would still open 200 sockets, and allAcked, which compares with kClients, would never
// come true.
constexpr int kClients = 200;
// Updates are numbered from 1 to this count, so slot 0 of the per-update vectors stays unused.
constexpr int kUpdates = 125;

long long nowNs() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// Takes a copy, so that sorting leaves the caller's series in its order.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    // Has to come before size() - 1, which wraps round for an empty vector.
    if (values.empty())
        return 0;
    // Nearest rank: p times the last index, rounded. For 125 values, p 0.99 gives 122.76 + 0.5,
    // cut to index 123, the second largest; p 1.0 gives index 124, the maximum.
    const std::size_t at = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

} // namespace

Subscribers::Subscribers(int count, int port, int updates)
    : arrival(count, std::vector<long long>(updates + 1, 0))
    , order(count)
    , m_count(count)
    , m_port(port)
{
}

// Has to run on the thread the object was moved to, which main arranges with invokeMethod: a
// socket belongs to the thread that creates it.
void Subscribers::open()
{
    for (int i = 0; i < m_count; ++i) {
        auto socket = std::make_unique<QWebSocket>();
        QWebSocket *raw = socket.get();
        connect(raw, &QWebSocket::connected, raw, [raw] {
            raw->sendTextMessage(QStringLiteral(R"({"id":"1","type":"start","payload":{"query":"subscription { playerState { status progress duration } }"}})"));
        });
        connect(raw, &QWebSocket::textMessageReceived, raw, [this, i](const QString &text) {
            // Stamped before the lock is taken, so that waiting for the lock does not count as
            // latency.
            const long long at = nowNs();
            std::lock_guard<std::mutex> guard(lock);
            if (text.contains(QLatin1String("connection_ack"))) {
                ++acked;
                return;
            }
            const int from = text.indexOf(QLatin1String("\"progress\":"));
            if (from < 0)
                return;
            // 11 is the length of the key with its quotes and colon. The text up to the next comma
            // or brace is the number: 37,"duration":125} gives 37. Text that is not a number gives
            // 0.
            const int update = QStringView(text).mid(from + 11).toString().section(QLatin1Char(','), 0, 0).section(QLatin1Char('}'), 0, 0).toInt();
            // Keeps the first arrival of an update and leaves out numbers outside 1 to updates.
            // The order list below takes repeats and strays too, so they change its size.
            if (update > 0 && update < int(arrival[i].size()) && !arrival[i][update])
                arrival[i][update] = at;
            order[i].push_back(update);
        });
        QWebSocketHandshakeOptions options;
        options.setSubprotocols({QStringLiteral("graphql-ws")});
        raw->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_port)), options);
        m_sockets.push_back(std::move(socket));
    }
}

void Subscribers::closeAll()
{
    m_sockets.clear();
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    dbMngr.setSysDataDir(data.path());
    // As the program does: every message to the log file.
    process_support::logMessagesTo(data.path() + QStringLiteral("/log.txt"));

    TestPlayer player;
    auto root = std::make_shared<TestRoot>();
    root->setTestPlayer(&player);
    WebServer server(makeBackend(root));
    server.setPlayerNotifier(&player);
    const int wsPort = freePort();
    if (!server.start(freePort(), wsPort))
        return 1;

    // Subscribers on client threads of their own, so that one client's reading does not wait
    // for another's.
    constexpr int kThreads = 4;
    QThread clientThreads[kThreads];
    std::vector<std::unique_ptr<Subscribers>> groups;
    for (int t = 0; t < kThreads; ++t) {
        groups.push_back(std::make_unique<Subscribers>(kClients / kThreads, wsPort, kUpdates));
        groups.back()->moveToThread(&clientThreads[t]);
        clientThreads[t].start();
        QMetaObject::invokeMethod(groups.back().get(), &Subscribers::open);
    }
    auto allAcked = [&] {
        int acked = 0;
        for (auto &group : groups) {
            std::lock_guard<std::mutex> g(group->lock);
            acked += group->acked;
        }
        return acked == kClients;
    };
    if (!waitUntil(allAcked, 30000)) {
        std::fprintf(stderr, "subscribers did not all subscribe\n");
        return 1;
    }

    std::vector<long long> emitted(kUpdates + 1, 0);
    for (int update = 1; update <= kUpdates; ++update) {
        emitted[update] = nowNs();
        // The update number travels as the progress, by which a subscriber's frame is matched to
        // its emit time.
        player.change(gql::PlayerStatus::PLAY, update, kUpdates);
        // The predicate is never true, so the wait lasts its full time limit.
        waitUntil([] { return false; }, 500); // 2 Hz
    }
    waitUntil([] { return false; }, 1000);

    std::vector<double> latencies;
    int missing = 0;
    int outOfOrder = 0;
    // The client threads are still running and may write, so every group stays locked while the
    // results are read.
    for (auto &group : groups)
        group->lock.lock();
    for (int update = 1; update <= kUpdates; ++update) {
        long long last = 0;
        for (auto &group : groups) {
            for (const auto &arrival : group->arrival) {
                if (!arrival[update])
                    ++missing;
                // A missing arrival is 0 and cannot raise the maximum; it shows in the missing
                // count instead.
                last = std::max(last, arrival[update]);
            }
        }
        latencies.push_back(double(last - emitted[update]) / 1e6);
    }
    for (auto &group : groups) {
        for (const auto &seen : group->order)
            if (!std::is_sorted(seen.begin(), seen.end()) || int(seen.size()) != kUpdates)
                ++outOfOrder;
        // Released before closeAll is awaited below: a client thread stuck at this lock in its
        // frame handler could not run closeAll, and both threads would wait for ever.
        group->lock.unlock();
    }
    for (int t = 0; t < kThreads; ++t) {
        // Blocks until the sockets are destroyed on their own thread, which has to happen before
        // quit() ends the event loop there.
        QMetaObject::invokeMethod(groups[t].get(), &Subscribers::closeAll, Qt::BlockingQueuedConnection);
        clientThreads[t].quit();
        clientThreads[t].wait();
    }

    QEventLoop loop;
    QObject::connect(&server, &WebServer::done, &loop, &QEventLoop::quit);
    server.stop();
    loop.exec();

    // The subscription thread's part alone: 200 subscriptions resolved and serialised per delivery.
    WsSubscriptions alone(server.operations(), root);
    std::vector<std::shared_ptr<GQLWebSocketConnection>> sinks;
    for (int c = 0; c < kClients; ++c) {
        sinks.push_back(std::make_shared<GQLWebSocketConnection>(100000 + c));
        alone.handleMessage(100000 + c, sinks.back(), QStringLiteral(R"({"id":"1","type":"start","payload":{"query":"subscription { playerState { status progress duration } }"}})"));
    }
    std::vector<double> deliverMs;
    std::string drop;
    for (int i = 0; i < kUpdates; ++i) {
        QElapsedTimer timer;
        timer.start();
        alone.deliverPlayerState();
        deliverMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Empties the queues after the time is taken, so that frames neither pile up between
        // deliveries nor add to the measurement.
        for (auto &sink : sinks)
            while (sink->pop(drop)) {}
    }

    std::printf("fan-out: %d subscribers on %d client threads, %d updates at 2 Hz\n", kClients, kThreads, kUpdates);
    std::printf("  last-subscriber latency ms: p50 %.2f  p99 %.2f  max %.2f\n", percentile(latencies, 0.5),
                percentile(latencies, 0.99), percentile(latencies, 1.0));
    std::printf("  one delivery (resolve + serialise, 200 subscriptions) ms: p50 %.2f  p99 %.2f\n",
                percentile(deliverMs, 0.5), percentile(deliverMs, 0.99));
    std::printf("  missing frames %d, subscribers with gaps or out of order %d\n", missing, outOfOrder);
    // The verdict is only printed: the exit status is 0 whether or not the target is met.
    const bool met = percentile(latencies, 0.99) < 20.0 && missing == 0 && outOfOrder == 0;
    std::printf("  target (p99 < 20 ms, every update, in order): %s\n", met ? "met" : "NOT met");
    // Qt's default handler is back before the temporary directory with the log file is destroyed.
    qInstallMessageHandler(nullptr);
    return 0;
}
