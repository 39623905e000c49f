#pragma once

// Shared by the server tests, fuzzers and benchmarks: a root object over the device API's
// schema that answers the few fields these checks use, a player stand-in that emits
// updated(), and small helpers around a running server.

#include "ServerRoot.h"
#include "WebServer.h"

#include "MutationObject.h"
#include "PlayerDataObject.h"
#include "QueryObject.h"
#include "SubscriptionObject.h"

#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace gql = graphql::orvex;

// The player as the server sees it: a state and the updated() signal.
class TestPlayer : public QObject
{
    Q_OBJECT

public:
    std::atomic<int> status{int(gql::PlayerStatus::STOP)};
    std::atomic<int> progress{0};
    std::atomic<int> duration{0};
    // Steady-clock stamp of the latest change (benchmarks).
    std::atomic<long long> stampNs{0};

    // Any thread: sets the state and emits updated().
    void change(gql::PlayerStatus newStatus, int newProgress = 0, int newDuration = 0);

signals:
    void updated();
};

class TestRoot : public gql::object::Query,
                 public gql::object::Mutation,
                 public gql::object::Subscription,
                 public ServerRoot
{
public:
    TestRoot() = default;

    // ServerRoot
    bool getTransfer_mode() const override { return m_transfer.load(); }
    void setTransfer_mode(bool value) override { m_transfer = value; }
    bool isRestoreMode() const override { return false; }
    void setPlayer(OPlayerInterface *player) override;
    void setNetwork(ONetworkInterface *network) override { m_network = network; }
    void setSystem(OSystemInterface *system) override;
    void setRestoreCallback(void (*callback)()) override { m_restore = callback; }
    bool withPlayer(const std::function<void(OPlayerInterface &)> &use) const override;
    bool withSystem(const std::function<void(OSystemInterface &)> &use) const override;

    void setTestPlayer(TestPlayer *player) { m_testPlayer = player; }

    // Query
    graphql::service::FieldResult<std::optional<bool>> getTransfer_mode(graphql::service::FieldParams &&) const override;
    // "me" waits while the slow gate is closed: a request that stays in flight.
    graphql::service::FieldResult<std::optional<std::string>> getMe(graphql::service::FieldParams &&) const override;

    // Mutation
    graphql::service::FieldResult<std::optional<bool>> applyStop(graphql::service::FieldParams &&) const override;
    graphql::service::FieldResult<std::optional<bool>> applySetConfig(graphql::service::FieldParams &&, std::string &&name, std::string &&value) const override;
    graphql::service::FieldResult<std::optional<bool>> applySetPassword(graphql::service::FieldParams &&, std::string &&ssid, std::string &&password) const override;
    graphql::service::FieldResult<std::optional<bool>> applySetStartOffset(graphql::service::FieldParams &&, graphql::response::IdType &&project, std::optional<int> &&millis) const override;

    // Subscription
    graphql::service::FieldResult<std::shared_ptr<gql::object::PlayerData>> getPlayerState(graphql::service::FieldParams &&) const override;

    void closeSlowGate();
    void openSlowGate();
    int slowInFlight() const { return m_slowInFlight.load(); }

    // "playerState" waits while its gate is closed; how often it was resolved, and on which
    // thread the last time.
    void closePlayerStateGate();
    void openPlayerStateGate();
    int playerStateWaiting() const { return m_playerStateWaiting.load(); }
    int playerStateResolved() const { return m_playerStateResolved.load(); }
    QThread *playerStateThread() const { return m_playerStateThread.load(); }

    // Arguments the mutations received, one text per call.
    QStringList calls() const;

    void (*restoreCallback() const)() { return m_restore; }

private:
    std::atomic<bool> m_transfer{true};
    // Guards the player and the system as the device service guards its own.
    mutable std::shared_mutex m_deviceLock;
    OPlayerInterface *m_player = nullptr;
    ONetworkInterface *m_network = nullptr;
    OSystemInterface *m_system = nullptr;
    void (*m_restore)() = nullptr;
    TestPlayer *m_testPlayer = nullptr;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_slowChanged;
    bool m_slowClosed = false;
    mutable std::atomic<int> m_slowInFlight{0};
    bool m_playerStateClosed = false;
    mutable std::atomic<int> m_playerStateWaiting{0};
    mutable std::atomic<int> m_playerStateResolved{0};
    mutable std::atomic<QThread *> m_playerStateThread{nullptr};
    mutable QStringList m_calls;
};

ServerBackend makeBackend(const std::shared_ptr<TestRoot> &root);

// A test root with its player and operations object, and no Qt message printed (fuzzers).
struct QuietTestBackend
{
    QuietTestBackend();
    TestPlayer player;
    std::shared_ptr<TestRoot> root;
    ServerBackend backend;
};

// A port that was free a moment ago on "::".
int freePort();
// One that libwebsockets could bind a moment ago (its listener is stricter than Qt's about
// connections of an earlier process still waiting on the port).
int freeWebSocketPort();

// Runs the event loop until the predicate holds or the time is up; answers the predicate.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs = 10000);

// Runs the event loop until the server has emitted done() (true) or the time is up.
bool stopAndWait(WebServer &server, int timeoutMs = 30000);

// Waits in the event loop until the signal comes; false after the time limit.
template <typename Sender, typename Signal>
bool waitForSignal(Sender *sender, Signal signal, int timeoutMs = 10000)
{
    QEventLoop loop;
    bool fired = false;
    auto connection = QObject::connect(sender, signal, &loop, [&] {
        fired = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return fired;
}
