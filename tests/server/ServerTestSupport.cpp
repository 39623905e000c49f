/*
 * Provides the doubles and helpers that let tests drive a server without a real device. A stop
 * mutation is logged by the root and passed to the test player, whose updated() signal announces
 * the change; resolving the player state then copies the player's values into a new record. One
 * mutex guards the call log and both gates, which also share a condition variable, while a
 * separate shared lock guards the device pointers. A gate holds only requests that arrive while it
 * is closed, and it must be opened again or their threads stay blocked. The remaining functions
 * pick ports and wait in the event loop.
 */
#include "ServerTestSupport.h"

#include "GQLWebSocketServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

void TestPlayer::change(gql::PlayerStatus newStatus, int newProgress, int newDuration)
{
    status = int(newStatus);
    progress = newProgress;
    duration = newDuration;
    // Stamped after the state is stored and just before the signal, so a listener can subtract it
    // from its own steady clock reading to get the delivery time.
    stampNs = std::chrono::steady_clock::now().time_since_epoch().count();
    emit updated();
}

namespace {

// A snapshot: the values are copied at construction, so the fields of one answer stay as they were
// even if the player changes while they are resolved.
class TestPlayerData : public gql::object::PlayerData
{
public:
    TestPlayerData(int status, int progress, int duration)
        : m_status(status), m_progress(progress), m_duration(duration) {}

    graphql::service::FieldResult<std::optional<gql::PlayerStatus>> getStatus(graphql::service::FieldParams &&) const override
    {
        return std::optional<gql::PlayerStatus>(static_cast<gql::PlayerStatus>(m_status));
    }
    graphql::service::FieldResult<std::optional<int>> getProgress(graphql::service::FieldParams &&) const override
    {
        return std::optional<int>(m_progress);
    }
    graphql::service::FieldResult<std::optional<int>> getDuration(graphql::service::FieldParams &&) const override
    {
        return std::optional<int>(m_duration);
    }

private:
    int m_status, m_progress, m_duration;
};

} // namespace

void TestRoot::setPlayer(OPlayerInterface *player)
{
    // The exclusive lock waits for running withPlayer and withSystem callbacks. Once
    // setPlayer(nullptr) has returned, no callback started through withPlayer still uses the old
    // player.
    std::unique_lock lock(m_deviceLock);
    m_player = player;
}

void TestRoot::setSystem(OSystemInterface *system)
{
    std::unique_lock lock(m_deviceLock);
    m_system = system;
}

// Runs the callback under the shared lock, so several can run at once while the pointer cannot be
// replaced. The callback must not call setPlayer or setSystem, which need the same lock
// exclusively. Without a player it returns false and does not run the callback.
bool TestRoot::withPlayer(const std::function<void(OPlayerInterface &)> &use) const
{
    std::shared_lock lock(m_deviceLock);
    if (!m_player)
        return false;
    use(*m_player);
    return true;
}

bool TestRoot::withSystem(const std::function<void(OSystemInterface &)> &use) const
{
    std::shared_lock lock(m_deviceLock);
    if (!m_system)
        return false;
    use(*m_system);
    return true;
}

graphql::service::FieldResult<std::optional<bool>> TestRoot::getTransfer_mode(graphql::service::FieldParams &&) const
{
    return std::optional<bool>(m_transfer.load());
}

graphql::service::FieldResult<std::optional<std::string>> TestRoot::getMe(graphql::service::FieldParams &&) const
{
    // Counted before the wait, so a test can poll slowInFlight() to learn that the request has
    // arrived.
    ++m_slowInFlight;
    std::unique_lock<std::mutex> lock(m_lock);
    // The wait releases m_lock, so the gate can be opened and other calls logged meanwhile. The
    // predicate lets a request pass at once when the gate is open and sends a stray wakeup back to
    // sleep.
    m_slowChanged.wait(lock, [this] { return !m_slowClosed; });
    --m_slowInFlight;
    return std::optional<std::string>("me");
}

graphql::service::FieldResult<std::optional<bool>> TestRoot::applyStop(graphql::service::FieldParams &&) const
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The lock ends with this block, before change() emits updated(). A directly connected
        // slot runs inside that call, and taking m_lock again there, as calls() or getPlayerState
        // would, would deadlock.
        m_calls << QStringLiteral("stop");
    }
    if (m_testPlayer)
        m_testPlayer->change(gql::PlayerStatus::STOP);
    return std::optional<bool>(true);
}

graphql::service::FieldResult<std::optional<bool>> TestRoot::applySetConfig(graphql::service::FieldParams &&, std::string &&name, std::string &&value) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The two-argument arg() fills both places in one pass, so a "%2" inside the name is not
    // replaced by the value.
    m_calls << QStringLiteral("setConfig %1=%2").arg(QString::fromStdString(name), QString::fromStdString(value));
    return std::optional<bool>(true);
}

graphql::service::FieldResult<std::optional<bool>> TestRoot::applySetPassword(graphql::service::FieldParams &&, std::string &&ssid, std::string &&password) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls << QStringLiteral("setPassword %1=%2").arg(QString::fromStdString(ssid), QString::fromStdString(password));
    return std::optional<bool>(true);
}

graphql::service::FieldResult<std::optional<bool>> TestRoot::applySetStartOffset(graphql::service::FieldParams &&, graphql::response::IdType &&project, std::optional<int> &&millis) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Turns the id bytes back into text: id "12" with 500 is logged as "setStartOffset 12 500",
    // and with no offset as "setStartOffset 12 null".
    m_calls << QStringLiteral("setStartOffset %1 %2")
                   .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(project.data()), qsizetype(project.size()))))
                   .arg(millis ? QString::number(*millis) : QStringLiteral("null"));
    return std::optional<bool>(true);
}

graphql::service::FieldResult<std::shared_ptr<gql::object::PlayerData>> TestRoot::getPlayerState(graphql::service::FieldParams &&) const
{
    // The thread and the count are recorded before the gate, so a test can read them while the
    // call is still held; the count therefore includes held calls.
    m_playerStateThread = QThread::currentThread();
    ++m_playerStateResolved;
    {
        ++m_playerStateWaiting;
        std::unique_lock<std::mutex> lock(m_lock);
        m_slowChanged.wait(lock, [this] { return !m_playerStateClosed; });
        --m_playerStateWaiting;
    }
    // Without a test player the answer is a stopped player at zero, not null.
    if (!m_testPlayer)
        return std::static_pointer_cast<gql::object::PlayerData>(std::make_shared<TestPlayerData>(int(gql::PlayerStatus::STOP), 0, 0));
    return std::static_pointer_cast<gql::object::PlayerData>(std::make_shared<TestPlayerData>(
        m_testPlayer->status.load(), m_testPlayer->progress.load(), m_testPlayer->duration.load()));
}

void TestRoot::closeSlowGate()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_slowClosed = true;
}

void TestRoot::openSlowGate()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_slowClosed = false;
    }
    // The slow and the player state gate wait on the same condition variable, so all waiters are
    // woken: notify_one could pick one that belongs to the other gate and leave the right one
    // asleep. Each waiter checks its own flag again.
    m_slowChanged.notify_all();
}

void TestRoot::closePlayerStateGate()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_playerStateClosed = true;
}

void TestRoot::openPlayerStateGate()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_playerStateClosed = false;
    }
    m_slowChanged.notify_all();
}

QStringList TestRoot::calls() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
}

ServerBackend makeBackend(const std::shared_ptr<TestRoot> &root)
{
    ServerBackend backend;
    backend.root = root;
    // One object serves as query, mutation and subscription root, so a mutation and a later
    // subscription answer see the same state.
    backend.operations = std::make_shared<gql::Operations>(root, root, root);
    return backend;
}

QuietTestBackend::QuietTestBackend()
{
    // The handler applies to the whole process and stays installed after this object is gone.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    root = std::make_shared<TestRoot>();
    // The root keeps a plain pointer to the player member, so a copy of the root pointer must not
    // be used after this object is destroyed.
    root->setTestPlayer(&player);
    backend = makeBackend(root);
}

namespace {

// Ports 20000-29999 (below the kernel's ephemeral range, so no outgoing connection holds one)
// in blocks of 25. A test process reserves a block by holding a lock on its file for the rest
// of its life, so no two test processes running at once (also of other checkouts) are handed
// the same port between its probe and its bind.
constexpr int kFirstPort = 20000;
constexpr int kBlockSize = 25;
// 400 blocks of 25 make 10000 ports: the last block, 399, covers 29975 to 29999. Raising either
// number moves the end of the range upwards.
constexpr int kBlocks = 400;

// The argument is an offset from this process's start block, not a block number; -1 begins with
// the start block itself. Returns the block number, or -1 when none could be locked.
int reserveBlock(int after)
{
    const QByteArray folder = QByteArrayLiteral("/tmp/orvex-test-ports");
    ::mkdir(folder.constData(), 0777);
    // Spreads processes over the range: pid 12345 starts at block 345, and offset 55 wraps around
    // to block 0.
    const int start = int(QCoreApplication::applicationPid() % kBlocks);
    for (int i = after + 1; i < kBlocks; ++i) {
        const int block = (start + i) % kBlocks;
        const QByteArray path = folder + "/block-" + QByteArray::number(block);
        // O_CLOEXEC closes the descriptor in programs the test starts; otherwise a child that
        // outlives the test would keep the block locked.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return block; // the descriptor stays open: the lock ends with the process
        ::close(fd);
    }
    return -1;
}

} // namespace

int freePort()
{
    // Guards the three statics below, which carry the search on from one call to the next.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    static int tried = -1;
    static int next = 0;
    static int end = 0;
    for (;;) {
        for (; next < end; ++next) {
            QTcpServer probe;
            // The probe closes when it goes out of scope, which frees the port for the caller.
            // Moving next past it keeps the port from being handed out twice from this block.
            if (probe.listen(QHostAddress::AnyIPv6, quint16(next)))
                return next++;
        }
        const int block = reserveBlock(tried);
        if (block < 0)
            break;
        // Turns the block number back into an offset, the form reserveBlock expects. With start
        // 345 and block 0 this is (0 - 345 + 400) % 400 = 55, so the next search goes on at 56;
        // adding kBlocks keeps the value from going negative.
        tried = (block - int(QCoreApplication::applicationPid() % kBlocks) + kBlocks) % kBlocks;
        next = kFirstPort + block * kBlockSize;
        end = next + kBlockSize;
    }
    // Reached when no block could be reserved: port 0 lets the system choose, without the
    // protection a block lock gives.
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv6, 0);
    return probe.serverPort();
}

int freeWebSocketPort()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int port = freePort();
        // Starts a real server on the port and destroys it before the caller binds. A refused port
        // is not tried again, since freePort() has already moved on; after 20 refusals the next
        // port is returned without this check.
        const GQLWebSocketServer probe(port);
        if (probe.isReady())
            return port;
    }
    return freePort();
}

bool waitUntil(const std::function<bool()> &predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        // The predicate is tested before the deadline and once more at it, so a timeout of 0 still
        // checks it and a change during the last round is not missed.
        if (deadline.hasExpired())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool stopAndWait(WebServer &server, int timeoutMs)
{
    if (!server.isActive())
        return true;
    QEventLoop loop;
    bool finished = false;
    // Connected before stop(), so a done() emitted inside that call is caught. quit() has no
    // effect on a loop that is not running yet, which is why the flag is checked before exec().
    auto connection = QObject::connect(&server, &WebServer::done, &loop, [&] {
        finished = true;
        loop.quit();
    });
    server.stop();
    if (!finished) {
        // With the loop as its context, the timer cannot fire after this function has returned and
        // the loop is gone.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QObject::disconnect(connection);
    return finished;
}

// libwebsockets 4.1 keeps a small allocation when a context cannot bind its port; the leak
// check of sanitized runs ignores that one library.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libwebsockets.so\n";
}
