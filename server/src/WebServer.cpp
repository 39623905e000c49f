#include "WebServer.h"

#include "GQLWebSocketServer.h"
#include "HttpConnections.h"
#include "HttpRoutes.h"
#include "UploadMachinery.h"
#include "ServerLog.h"
#include "TaskThread.h"
#include "WsSubscriptions.h"

#include "DbMngr.h"
#include "MockOrvex.h"
#include "OConfig.h"
#include "OGroup.h"
#include "ONet.h"
#include "ONetStatus.h"
#include "OPlayerInterface.h"
#include "OProject.h"
#include "OScene.h"
#include "OShow.h"
#include "OTrack.h"
#include "OrvexSchema.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <malloc.h>

#include <cerrno>
#include <cstring>


namespace {

WebServer *s_current = nullptr;

// The device service as the server's root.
class MockOrvexRoot : public ServerRoot
{
public:
    explicit MockOrvexRoot(std::shared_ptr<MockOrvex> device) : m_device(std::move(device)) {}

    bool getTransfer_mode() const override { return m_device->getTransfer_mode(); }
    void setTransfer_mode(bool value) override { m_device->setTransfer_mode(value); }
    bool isRestoreMode() const override { return m_device->isRestoreMode(); }
    void setPlayer(OPlayerInterface *player) override { m_device->setPlayer(player); }
    void setNetwork(ONetworkInterface *network) override { m_device->setNetwork(network); }
    void setSystem(OSystemInterface *system) override { m_device->setSystem(system); }
    void setRestoreCallback(void (*callback)()) override { m_device->setRestoreCallback(callback); }
    bool withPlayer(const std::function<void(OPlayerInterface &)> &use) const override
    {
        return m_device->calls().with<bool, OPlayerInterface>(
            [&use](OPlayerInterface *player) {
                use(*player);
                return true;
            },
            false);
    }
    bool withSystem(const std::function<void(OSystemInterface &)> &use) const override
    {
        return m_device->calls().withSystem<bool>(
            [&use](OSystemInterface *system) {
                use(*system);
                return true;
            },
            false);
    }

private:
    std::shared_ptr<MockOrvex> m_device;
};

// Requests run on many threads, each with its allocator arena. By default the allocator raises
// its threshold for mapping blocks of their own to the size of the largest block freed so far
// (up to 32 MB), and its trimming threshold with it: after one answer that handled a value of
// ten megabytes, every worker's arena kept tens of megabytes it never gave back (one such
// value read 50 times held 900 MB). A fixed threshold keeps every block of 1 MiB or more in a
// mapping of its own, returned when it is freed, and lets the arenas trim their free tops.
void keepLargeBlocksOutOfTheArenas()
{
    static const bool set = [] {
        mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
        return true;
    }();
    (void)set;
}


} // namespace

ServerBackend WebServer::deviceBackend(std::shared_ptr<MockOrvex> device)
{
    if (!device)
        device = std::make_shared<MockOrvex>();
    return {std::make_shared<MockOrvexRoot>(device),
            std::make_shared<graphql::orvex::Operations>(device, device, device)};
}

WebServer &WebServer::instance()
{
    static WebServer server(deviceBackend({}));
    return server;
}

ServerRoot::~ServerRoot() = default;

WebServer::WebServer(ServerBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{
    // The records that cross threads in queued and blocking calls.
    qRegisterMetaType<OProject>("OProject");
    qRegisterMetaType<OTrack>("OTrack");
    qRegisterMetaType<OGroup>("OGroup");
    qRegisterMetaType<OShow>("OShow");
    qRegisterMetaType<OScene>("OScene");
    qRegisterMetaType<OConfig>("OConfig");
    qRegisterMetaType<OPlayerInterface::OPlayerData>("OPlayerInterface::OPlayerData");
    qRegisterMetaType<ONet>("ONet");
    qRegisterMetaType<ONetStatus>("ONetStatus");
    qRegisterMetaType<GQLWebSocketConnectionPtr>("GQLWebSocketConnectionPtr");

    keepLargeBlocksOutOfTheArenas();
    m_subscriptions = std::make_unique<WsSubscriptions>(m_backend.operations, m_backend.root);
    m_subscriptionThread = std::make_unique<TaskThread>();
    m_backend.root->setRestoreCallback(&onRestoreCompleted);
    removeUploadLeftovers();
    s_current = this;
}

WebServer::~WebServer()
{
    if (s_current == this)
        s_current = nullptr;
    // Nothing more is handed to the subscription thread; it runs what it was given to its
    // end; then the subscriptions go (their callbacks live in the operations object).
    disconnect(m_messageConnection);
    disconnect(m_closedConnection);
    disconnect(m_playerConnection);
    m_subscriptionThread.reset();
    m_subscriptions.reset();
}

void WebServer::removeUploadLeftovers()
{
    const QString data = dbMngr.sysDataDir();
    const QString projects = data + QStringLiteral("projects") + QLatin1Char('/');
    QDir().mkdir(projects);
    const QStringList folders{projects, data + QStringLiteral("media") + QLatin1Char('/')};
    for (const QString &folder : folders) {
        const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("uploading*.tmp")},
                                                               QDir::Files, QDir::Unsorted);
        for (const QFileInfo &file : files) {
            const bool removed = QFile::remove(file.absoluteFilePath());
            qCDebug(_wsvrLc()).noquote() << QStringLiteral("Remove tmp file %1 -> %2")
                                                .arg(file.absoluteFilePath(),
                                                     removed ? QStringLiteral("true") : QStringLiteral("false"));
        }
    }
}

bool WebServer::start(int httpPort, int wsPort)
{
    if (m_active)
        return false;
    // A device was loaded (or loaded again): no upload runs now, so every leftover is one.
    UploadMachinery::removeLeftovers();

    // Bound here, on the calling thread, so that a taken port is known at once.
    auto http = std::make_unique<HttpConnectionServer>(m_httpLimits);
    HttpRoutes::install(*http, *this);
    errno = 0;
    if (!http->bindTo("::", httpPort)) {
        qCWarning(_wsvrLc()).noquote() << QStringLiteral("Cannot bind the HTTP port %1: %2")
                                              .arg(httpPort)
                                              .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_http = std::move(http); // the previous run's object: its threads have ended
    m_active = true;
    m_runningThreads = 2;

    m_wsServer = new GQLWebSocketServer(wsPort);
    m_wsThread = new QThread;
    m_wsServer->moveToThread(m_wsThread);
    GQLWebSocketServer *wsServer = m_wsServer;
    QThread *wsThread = m_wsThread;
    connect(wsThread, &QThread::started, wsServer, &GQLWebSocketServer::serve);
    connect(wsServer, &GQLWebSocketServer::done, wsThread, &QThread::quit);
    connect(wsThread, &QThread::finished, this, [this, wsServer, wsThread] {
        delete wsServer;
        wsThread->deleteLater();
        if (m_wsServer == wsServer) {
            m_wsServer = nullptr;
            m_wsThread = nullptr;
        }
        threadEnded();
    });
    // The GraphQL side of the WebSocket runs on the subscription thread, straight from the
    // WebSocket thread: the GUI thread, which the player's control needs, is never on the way.
    m_closedConnection = connect(
        wsServer, &GQLWebSocketServer::clientClosed, this,
        [this](int id) { m_subscriptionThread->post([this, id] { m_subscriptions->clientClosed(id); }); },
        Qt::DirectConnection);
    wsThread->start(QThread::InheritPriority);

    if (m_playerNotifier)
        m_playerConnection = connect(m_playerNotifier, SIGNAL(updated()), this,
                                     SLOT(deliverPlayerState()), Qt::QueuedConnection);
    m_messageConnection = connect(
        wsServer, &GQLWebSocketServer::newMessage, this,
        [this](int id, GQLWebSocketConnectionPtr connection, const QString &text) {
            m_subscriptionThread->post([this, id, connection = std::move(connection), text] {
                m_subscriptions->handleMessage(id, connection, text);
            });
        },
        Qt::DirectConnection);

    auto *server = m_http.get();
    m_httpThread = QThread::create([server] {
        // Returns once the listener is closed, every connection has ended and every worker
        // has finished.
        server->listen_after_bind();
        qCDebug(_wsvrLc()) << "Server done";
    });
    QThread *httpThread = m_httpThread;
    connect(httpThread, &QThread::finished, httpThread, &QObject::deleteLater);
    connect(httpThread, &QThread::finished, this, [this, httpThread] {
        if (m_httpThread == httpThread)
            m_httpThread = nullptr;
        threadEnded();
    });
    httpThread->start(QThread::InheritPriority);

    qCDebug(_wsvrLc()) << "Server listening on port " << httpPort;
    return true;
}

void WebServer::threadEnded()
{
    if (--m_runningThreads > 0)
        return;
    disconnect(m_closedConnection);
    // The ended clients' subscriptions are gone before done() says so.
    m_subscriptionThread->sync();
    m_active = false;
    emit done();
}

void WebServer::stop()
{
    if (m_http && m_active)
        m_http->closeListener();
    if (m_playerConnection)
        disconnect(m_playerConnection);
    disconnect(m_messageConnection);
    if (m_wsServer)
        m_wsServer->stop();
    qCDebug(_wsvrLc()) << "Server terminated";
}

void WebServer::setHttpLimits(const HttpLimits &limits)
{
    m_httpLimits = limits;
}

void WebServer::enableTransfer(bool enable)
{
    m_backend.root->setTransfer_mode(enable);
}

void WebServer::setPlayer(OPlayerInterface *player)
{
    m_player = player;
    m_playerNotifier = player;
    m_backend.root->setPlayer(player);
}

void WebServer::setPlayerNotifier(QObject *notifier)
{
    m_playerNotifier = notifier;
}

void WebServer::setSystem(OSystemInterface *system)
{
    m_system = system;
    m_backend.root->setSystem(system);
}

void WebServer::setNetwork(ONetworkInterface *network)
{
    m_network = network;
    m_backend.root->setNetwork(network);
}

void WebServer::setVirtualJson(const QString &json)
{
    QMutexLocker locker(&m_virtualLock);
    m_virtualJson = json;
}

QString WebServer::getVirtualJson() const
{
    QMutexLocker locker(&m_virtualLock);
    return m_virtualJson;
}

void WebServer::deliverPlayerState()
{
    // Updates that come while a delivery waits are served by it: it reads the latest state.
    if (m_deliveryQueued.exchange(true))
        return;
    m_subscriptionThread->post([this] {
        m_deliveryQueued = false;
        m_subscriptions->deliverPlayerState();
    });
}

void onRestoreCompleted()
{
    // The live server; the process-wide one when none was made yet.
    WebServer *server = s_current ? s_current : &WebServer::instance();
    emit server->restartRequest();
}
