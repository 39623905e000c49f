/*
 * Builds the device service with its fakes and drives it through GraphQL inside the test process.
 * SetUp creates the network and player on the GuiThread, hands them to a fresh service and wraps
 * that service in the operations object. After that, run and deliver pass documents through this
 * object and return the answer as Qt JSON, which dataOf, errorsOf and idsOf take apart. On the way
 * down the service must release both fakes before they are deleted on their thread. The free
 * functions at the end fill the library with projects, tracks and files.
 */
#include "DeviceHarness.h"

#include "ApiJson.h"
#include "DeviceModels.h"
#include "OProject.h"

#include <graphqlservice/GraphQLParse.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>

GuiThread::GuiThread() : m_thread(new QThread), m_context(new QObject)
{
    // A call queued to an object runs in the thread that object lives in, so moving m_context is
    // what directs run and post there.
    m_context->moveToThread(m_thread);
    m_thread->start();
}

GuiThread::~GuiThread()
{
    // Deferred deletions still pending run when the thread finishes.
    m_context->deleteLater();
    m_thread->quit();
    // The thread must have finished before the delete, because destroying a running QThread is
    // fatal.
    m_thread->wait();
    delete m_thread;
}

void GuiThread::run(const std::function<void()> &fn)
{
    // Must not be called from the GUI thread itself: a blocking queued call to the current thread
    // deadlocks.
    QMetaObject::invokeMethod(m_context, fn, Qt::BlockingQueuedConnection);
}

void GuiThread::post(std::function<void()> fn)
{
    // Returns before fn has run, so whatever fn captures by reference must outlive the queued
    // call; flush waits for it.
    QMetaObject::invokeMethod(m_context, std::move(fn), Qt::QueuedConnection);
}

QList<ONet> RecordingNetwork::getWifiNetworks()
{
    log.add(QStringLiteral("getWifiNetworks"));
    return NetworkMock::getWifiNetworks();
}

ONetStatus RecordingNetwork::getNetworkStatus()
{
    log.add(QStringLiteral("getNetworkStatus"));
    return NetworkMock::getNetworkStatus();
}

bool RecordingNetwork::setPassword(const QString &ssid, const QString &password)
{
    // The password is not recorded: tests look for it in the log lines.
    Q_UNUSED(password);
    log.add(QStringLiteral("setPassword"), {ssid});
    return NetworkMock::setPassword(ssid, password);
}

bool RecordingNetwork::connectTo(const QString &ssid)
{
    log.add(QStringLiteral("connectTo"), {ssid});
    // Runs on the caller's thread after the call is logged, so a test can hold the connection here
    // and already see it recorded.
    if (onConnect)
        onConnect();
    return NetworkMock::connectTo(ssid);
}

// Static because the restore callback is a static function without a test object; SetUp therefore
// resets it for each test.
std::atomic<int> DeviceTest::s_restoreCount{0};

void DeviceTest::SetUp()
{
    LibraryFixture::SetUp();
    setModel(Model::Orvex);
    m_system.setRootPath(m_tmp.path());
    m_system.setHostname(QStringLiteral("OXRn_VIRTUAL"));
    m_system.setMemory(8);
    m_system.setVolumeQuery([](const QString &) {
        return SystemMock::VolumeSpace{100'000'000'000LL, 128'000'000'000LL};
    });
    m_gui.run([this] {
        m_network = new RecordingNetwork;
        m_player = new FakePlayer;
    });

    s_restoreCount = 0;
    m_service = std::make_shared<MockOrvex>();
    m_service->setNetwork(m_network);
    m_service->setPlayer(m_player);
    m_service->setSystem(&m_system);
    m_service->setRestoreCallback(&DeviceTest::countRestore);
    // The one service object acts as query, mutation and subscription root.
    m_operations = std::make_shared<graphql::orvex::Operations>(m_service, m_service, m_service);
}

void DeviceTest::TearDown()
{
    // Does nothing if the test already dropped the object, since dropOnGui returns on a null
    // pointer.
    dropNetwork();
    dropPlayer();
}

// The owner's order: the service lets go of the player before the player is destroyed.
void DeviceTest::dropPlayer()
{
    dropOnGui(m_player, [this] { m_service->setPlayer(nullptr); });
}

void DeviceTest::dropNetwork()
{
    dropOnGui(m_network, [this] { m_service->setNetwork(nullptr); });
}

void DeviceTest::setModel(Model model)
{
    // Indexed by the value of Model, so the order must follow that enum. Each name must be known
    // to findDeviceModel, whose result is dereferenced unchecked.
    static const char *const names[] = {"Orvex", "Orvex Stage16", "Orvex Mini"};
    applyChannelCounts(*findDeviceModel(QLatin1String(names[int(model)])));
}

QJsonObject DeviceTest::run(const QString &document, const QString &variablesJson)
{
    using namespace graphql;
    // An empty string parses to an empty object, so a document without variables needs no second
    // argument.
    const QJsonObject variables = QJsonDocument::fromJson(variablesJson.toUtf8()).object();
    response::Value result = m_operations
                                 ->resolve(nullptr, peg::parseString(document.toStdString()), "",
                                           ApiJson::variables(variables))
                                 .get();
    return QJsonDocument::fromJson(QByteArray::fromStdString(response::toJSON(std::move(result)))).object();
}

QJsonObject DeviceTest::deliver(const QString &document, const QString &field)
{
    using namespace graphql;
    QJsonObject delivered;
    const auto key = m_operations->subscribe(
        {nullptr, peg::parseString(document.toStdString()), std::string(), response::Value(response::Type::Map)},
        [&delivered](std::future<response::Value> result) {
            delivered = QJsonDocument::fromJson(QByteArray::fromStdString(response::toJSON(result.get()))).object();
        });
    m_operations->deliver(field.toStdString());
    // The callback writes to a local by reference, so the subscription must end before this
    // function returns.
    m_operations->unsubscribe(key);
    return delivered;
}

quint32 addTestProject(const QString &name, quint32 folderId)
{
    return OProject::addProject(name, folderId).getId();
}

quint32 addTestTrack(quint32 projectId, const TrackSpec &spec)
{
    OTrack track;
    track.setName(spec.name);
    track.setLength(spec.length);
    track.setOutput_device(spec.outputDevice);
    track.setStereoPos(spec.stereoPos);
    track.setGroup(OGroup(spec.group));
    OProject project(projectId);
    const quint32 id = project.addTrackToProject(track);
    if (id == 0)
        return 0;
    // Loaded by its new id, because the click flag and both file paths belong to the stored
    // record.
    OTrack stored(id);
    if (spec.clickDetected) {
        stored.setClickDetected(true);
        if (!stored.saveToDB())
            return 0;
    }
    if (spec.files && !(writeFile(stored.getPath(), "RIFF" + spec.name.toUtf8()) && writeFile(stored.getJsonPath(), "{}")))
        return 0;
    return id;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString wireId(qint64 rowId)
{
    // Row 12 becomes the digits "12" and travels as "MTI="; idsOf reverses this.
    return QString::fromLatin1(QByteArray::number(rowId).toBase64());
}

QJsonObject dataOf(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("data")).toObject();
}

QStringList errorsOf(const QJsonObject &answer)
{
    QStringList out;
    for (const QJsonValue &error : answer.value(QStringLiteral("errors")).toArray())
        out.append(error.toObject().value(QStringLiteral("message")).toString());
    return out;
}

QList<qint64> idsOf(const QJsonValue &list)
{
    QList<qint64> out;
    for (const QJsonValue &item : list.toArray())
        out.append(QByteArray::fromBase64(item.toObject().value(QStringLiteral("id")).toString().toLatin1()).toLongLong());
    return out;
}

QString compact(const QJsonValue &value)
{
    // QJsonDocument holds only an object or an array at the top, so other values take the plain
    // string form, without quotes.
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return value.toVariant().toString();
}
