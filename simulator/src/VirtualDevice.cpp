/*
 * Creates, loads and serves a simulated device kept in the orvex-data folder of a stick.
 * createVirtualDevice lays out the folders, the database and the descriptor; loadVirtualDevice
 * reads them back and takes the status from Unloaded to Stopped; start() and stop() then drive the
 * WebServer singleton. That server holds pointers to this object's network, system and player, so
 * its done signal settles the status after a stop and frees players released while it was active.
 * The database manager is process-wide: creating or loading a device points the whole program at
 * that device's data.
 */
#include "VirtualDevice.h"

#include "WebServer.h"

#include "DbMngr.h"
#include "DeviceModels.h"
#include "OConfig.h"
#include "OConfigDefaultSet.h"
#include "OVirtual.h"
#include "PlayerMock.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kUnloaded = QStringLiteral("Unloaded");
const QString kStopped = QStringLiteral("Stopped");
const QString kRunning = QStringLiteral("Running");
const QString kDataFolder = QStringLiteral("orvex-data");
const QString kDescriptor = QStringLiteral("orvex.json");
const QString kVersion = QStringLiteral("4.0.0");
constexpr qint64 kMaxDescriptorBytes = 64 * 1024;

// Whether the library database of a data folder opens and answers; otherwise why not.
bool databaseOpens(const QString &dataFolder, QString *why)
{
    const QString connection = QStringLiteral("virtual-device-check-") + QUuid::createUuid().toString();
    bool ok = false;
    {
        // The handle and the query live in this inner block because removeDatabase below must find
        // no object still using the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(dataFolder + QStringLiteral("/conf/orvexdb"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!QFile::exists(db.databaseName())) {
            *why = QStringLiteral("no database file");
        } else if (!db.open()) {
            *why = db.lastError().text();
        } else {
            // SQLite can open a file without reading it, so a real query on the config table is
            // what proves that the database answers.
            QSqlQuery query(QStringLiteral("SELECT count(*) FROM config"), db);
            ok = query.next();
            if (!ok)
                *why = query.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// The system's text for an error number.
QString osError(int error)
{
    return error ? qt_error_string(error) : QStringLiteral("unknown error");
}

// Why nothing can be written in a folder (a full or read-only stick), or nothing when a small
// file can: a database that cannot be made says so only through its own errors.
QString writeFailure(const QString &folder)
{
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.orvex-write-check"));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return osError(errno);
    QString why;
    // fsync forces the bytes out, so that a failure hidden by the cache shows up here. The error
    // number is taken before close and unlink, which may change it.
    if (::write(fd, "check", 5) != 5 || ::fsync(fd) != 0)
        why = osError(errno);
    ::close(fd);
    ::unlink(probe.constData());
    return why;
}

// Removes a folder and everything in it without following links; false with the path that
// could not go and the system's reason.
bool removeTree(const QString &path, QString *why)
{
    // Hidden and System bring in dot files, broken links and special files; an entry missing from
    // the list would make the rmdir below fail on a folder that is not empty.
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString child = entry.absoluteFilePath();
        // isDir() follows links, so a link to a folder needs the second test: it goes to unlink,
        // which leaves the target alone.
        if (entry.isDir() && !entry.isSymLink()) {
            if (!removeTree(child, why))
                return false;
        } else if (::unlink(QFile::encodeName(child).constData()) != 0) {
            *why = child + QStringLiteral(": ") + osError(errno);
            return false;
        }
    }
    if (::rmdir(QFile::encodeName(path).constData()) != 0) {
        *why = path + QStringLiteral(": ") + osError(errno);
        return false;
    }
    return true;
}

// A folder of the device that is a real folder, emptied when asked; false with the reason.
// A symbolic link in its place is removed, never followed: emptying its target would delete
// outside the stick.
bool makeRealFolder(const QString &path, bool empty, QString *why)
{
    const QFileInfo info(path);
    // The link test comes first because isDir() is also true for a link to a folder. Once a link
    // or old folder is removed, or if nothing was there, control falls through to mkdir; a plain
    // file in the way makes mkdir fail and is reported.
    if (info.isSymLink()) {
        if (::unlink(QFile::encodeName(path).constData()) != 0) {
            *why = QStringLiteral("cannot remove the link ") + path + QStringLiteral(": ") + osError(errno);
            return false;
        }
    } else if (info.isDir()) {
        if (!empty)
            return true;
        QString reason;
        if (!removeTree(path, &reason)) {
            *why = QStringLiteral("cannot empty ") + reason;
            return false;
        }
    }
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
        *why = QStringLiteral("cannot create ") + path + QStringLiteral(": ") + osError(errno);
        return false;
    }
    return true;
}

} // namespace

VirtualDevice::VirtualDevice(QObject *parent)
    : QObject(parent)
{
    // The server is a singleton that may outlive this object and gets the addresses of its
    // members, so the destructor has to take them back.
    WebServer &server = WebServer::instance();
    server.setNetwork(&m_network);
    server.setSystem(&m_system);
    connect(&server, &WebServer::done, this, &VirtualDevice::onWebServerDone);
    connect(&server, &WebServer::restartRequest, this, &VirtualDevice::onWebServerRestartRequest);
}

VirtualDevice::~VirtualDevice()
{
    WebServer &server = WebServer::instance();
    // Each pointer is withdrawn only if it is still this object's; one set by somebody else stays
    // in place.
    if (server.getPlayer() == m_player)
        server.setPlayer(nullptr);
    if (server.getNetwork() == &m_network)
        server.setNetwork(nullptr);
    if (server.getSystem() == &m_system)
        server.setSystem(nullptr);
    delete m_player;
    for (const QPointer<PlayerMock> &player : std::as_const(m_retiredPlayers))
        delete player.data();
}

void VirtualDevice::setDeviceId(const QString &id)
{
    m_deviceId = id;
}

void VirtualDevice::setPorts(int httpPort, int wsPort)
{
    m_httpPort = httpPort;
    m_wsPort = wsPort;
}

bool VirtualDevice::checkFilesystem(QString fileSystemType)
{
    // These are the names volumeTypeName gives, not the kernel's: "fat32" passes in any case,
    // while "vfat" has to be translated first.
    static const QStringList accepted{QStringLiteral("FAT32"), QStringLiteral("ExFAT"),
                                      QStringLiteral("NTFS"), QStringLiteral("msdos")};
    return accepted.contains(fileSystemType, Qt::CaseInsensitive);
}

bool VirtualDevice::isVirtualDeviceMemory(QString path)
{
    return OVirtual::isVirtualOrvex(path);
}

bool VirtualDevice::createVirtualDevice(QString rootPath, QString fileSystemType, QString device,
                                        int memory, QString name)
{
    // Each failed step is logged with the system's reason: the wizard only says it failed.
    auto failed = [&rootPath](const QString &why) {
        qDebug().noquote() << QStringLiteral("Device creation on \"%1\" failed: %2").arg(rootPath, why);
        return false;
    };
    if (!checkFilesystem(fileSystemType))
        return failed(QStringLiteral("the file system \"%1\" is not supported").arg(fileSystemType));
    const QString data = rootPath + QLatin1Char('/') + kDataFolder;
    QString why;
    // The data folder is kept with whatever else it holds; the subfolders below are emptied, so an
    // earlier library in conf is gone before the new one is made.
    if (!makeRealFolder(data, false, &why))
        return failed(QStringLiteral("device folder: ") + why);
    for (const char *sub : {"conf", "midi", "projects", "scores", "media"}) {
        const QString folder = data + QLatin1Char('/') + QLatin1String(sub);
        if (!makeRealFolder(folder, true, &why))
            return failed(QStringLiteral("device folder: ") + why);
    }
    const QString cleaned = QDir::cleanPath(data);
    // initDbMngr returns nothing, so success is judged by opening the file it should have left.
    // The settings written below go to the database made current here.
    DbMngr::initDbMngr(kVersion, cleaned);
    if (!databaseOpens(cleaned, &why)) {
        const QString conf = cleaned + QStringLiteral("/conf");
        const QString writing = writeFailure(conf);
        if (!writing.isEmpty())
            why += QStringLiteral("; writing in %1 fails: %2").arg(conf, writing);
        return failed(QStringLiteral("the new database does not open: ") + why);
    }
    const OConfigDefaultSet added;
    if (!added.isEmpty())
        qDebug() << "Added the following missing configs:" << QList<QString>(added);
    OConfig setting(QStringLiteral("orvex_name"));
    setting.setValue(name);
    setting.setConfig();
    QString descriptor = data + QLatin1Char('/') + kDescriptor;
    // Cleared so that a failure which sets no error number reads as "unknown error" and not as an
    // earlier call's reason. The descriptor comes last: on a stick that had none, a creation that
    // failed before this point leaves nothing loadVirtualDevice would accept.
    errno = 0;
    if (!OVirtual::writeJson(descriptor, device, memory))
        return failed(QStringLiteral("cannot write the descriptor %1: %2").arg(descriptor, osError(errno)));
    return true;
}

// The caller must pass an empty fault, because the result is judged by whether it is still empty.
// The object is set only on success.
bool VirtualDevice::readDescriptorFile(const QString &path, QJsonObject *object, QString *fault)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *fault = QStringLiteral("cannot be opened: ") + file.errorString();
        return false;
    }
    // One byte beyond the limit is asked for, to tell a full file from an oversized one: 65536
    // bytes pass, 65537 are refused, and a huge file is not read whole.
    const QByteArray bytes = file.read(kMaxDescriptorBytes + 1);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Read errors and size are tested before the parse result, since bytes cut short usually fail
    // as JSON too and would hide the real reason.
    if (file.error() != QFileDevice::NoError)
        *fault = QStringLiteral("cannot be read: ") + file.errorString();
    else if (bytes.size() > kMaxDescriptorBytes)
        *fault = QStringLiteral("is larger than 64 KiB");
    else if (error.error != QJsonParseError::NoError || !document.isObject())
        *fault = QStringLiteral("is not a JSON object");
    else
        *object = document.object();
    return fault->isEmpty();
}

// True for a descriptor that exists but is unreadable or names a model findDeviceModel does not
// know. A missing descriptor gives false, and so does one without a text under "device", which
// loadVirtualDevice accepts as well.
bool VirtualDevice::hasUnreadableDevice(const QString &rootPath)
{
    const QString path = rootPath + QLatin1Char('/') + kDataFolder + QLatin1Char('/') + kDescriptor;
    if (!QFileInfo::exists(path))
        return false;
    QJsonObject object;
    QString fault;
    if (!readDescriptorFile(path, &object, &fault))
        return true;
    const QJsonValue model = object.value(QLatin1String("device"));
    return model.isString() && !findDeviceModel(model.toString());
}

bool VirtualDevice::readDescriptor(const QString &path, QJsonObject *object)
{
    // A descriptor cut short or unreadable would bring the library up under the model loaded
    // before: such a stick does not load. Said once for each version of the file.
    QString fault;
    if (readDescriptorFile(path, object, &fault)) {
        m_descriptorFaults.remove(path);
        return true;
    }
    const QFileInfo info(path);
    // Size and modification time stand for the version, as in "120 1700000000000", so an unchanged
    // bad file is logged once however often it is tried.
    const QString version = QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    if (m_descriptorFaults.value(path) != version) {
        m_descriptorFaults.insert(path, version);
        qDebug() << "Device descriptor not loaded:" << path << fault;
    }
    return false;
}

bool VirtualDevice::loadVirtualDevice(QString rootPath, QString fileSystemType)
{
    if (m_status != kUnloaded)
        return false;
    // After an unload the server may still be winding down. The load has to wait for it, since the
    // old player is replaced below without regard to HTTP workers.
    if (WebServer::instance().isActive())
        return false;
    if (!checkFilesystem(fileSystemType))
        return false;
    const QString descriptorPath = rootPath + QLatin1Char('/') + kDataFolder + QLatin1Char('/') + kDescriptor;
    if (!QFile::exists(descriptorPath))
        return false;

    QJsonObject object;
    if (!readDescriptor(descriptorPath, &object))
        return false;
    const QJsonValue model = object.value(QLatin1String("device"));
    if (model.isString()) {
        m_device = model.toString();
        const DeviceModel *known = findDeviceModel(m_device);
        if (!known)
            return false;
        applyDeviceModel(*known, m_system);
    }
    // Read after the model is applied, so a number here has the last word. 128 is kept; 1.5 is cut
    // to 1, no longer matches, and gives 0.
    const QJsonValue memory = object.value(QLatin1String("memory"));
    if (memory.isDouble()) {
        const double gb = memory.toDouble();
        const bool whole = gb == double(qint64(gb)) && gb >= INT_MIN && gb <= INT_MAX;
        m_system.setMemory(whole ? int(gb) : 0);
    }

    WebServer &server = WebServer::instance();
    server.setPlayer(nullptr);
    if (m_player)
        m_player->deleteLater();
    m_player = new PlayerMock();
    server.setPlayer(m_player);

    const QString data = QDir::cleanPath(rootPath + QLatin1Char('/') + kDataFolder);
    DbMngr::initDbMngr(kVersion, data);
    m_name = OConfig(QStringLiteral("orvex_name")).getValue();
    m_system.setRootPath(data);
    // Comes last because it emits statusChanged, and listeners may read the name, memory and root
    // path at once.
    setStatus(kStopped);
    return true;
}

QString VirtualDevice::getJson()
{
    QJsonObject txt;
    txt.insert(QLatin1String("device"), m_device);
    txt.insert(QLatin1String("user"), QString());
    txt.insert(QLatin1String("name"), m_name);
    txt.insert(QLatin1String("spare"), 0);
    txt.insert(QLatin1String("size"), memory());
    txt.insert(QLatin1String("version"), kVersion);
    txt.insert(QLatin1String("datasize"), 0);
    QJsonObject record;
    record.insert(QLatin1String("txt"), txt);
    record.insert(QLatin1String("name"), m_deviceId);
    const QString text = QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Indented));
    qDebug() << text;
    return text;
}

void VirtualDevice::start()
{
    // A stick pulled out since loading shows as a missing descriptor: the device is unloaded, and
    // the status test below then ends the start.
    if (!QFile::exists(m_system.rootPath() + QLatin1Char('/') + kDescriptor))
        unloadDevice();
    WebServer &server = WebServer::instance();
    if (m_status == kUnloaded || server.isActive())
        return;
    server.setVirtualJson(getJson());
    if (server.start(m_httpPort, m_wsPort)) {
        setStatus(kRunning);
    } else {
        // Nothing listens: the device stays stopped, and the next start may succeed.
        qDebug() << "The web server did not start on port" << m_httpPort;
        setStatus(kStopped);
    }
}

// The status is not touched here; it changes when the server's done signal reaches
// onWebServerDone. For a loaded device sync() runs even if the server was already inactive.
void VirtualDevice::stop()
{
    if (m_status == kUnloaded)
        return;
    WebServer &server = WebServer::instance();
    if (server.isActive())
        server.stop();
    ::sync();
}

void VirtualDevice::unloadDevice()
{
    const bool wasRunning = m_status == kRunning;
    stop();
    releasePlayer();
    // Set after stop(), which would return at once on Unloaded, and set directly, because
    // setStatus would announce the change before the fields below are cleared.
    m_status = kUnloaded;
    m_system.setRootPath(QString());
    m_system.setMemory(0);
    m_device.clear();
    m_name.clear();
    // If the server was running and is still active, onWebServerDone emits the signal when it
    // ends. Otherwise the timer emits it, after the caller has returned to the event loop.
    if (!wasRunning || !WebServer::instance().isActive())
        QTimer::singleShot(50, this, &VirtualDevice::statusChanged);
}

void VirtualDevice::releasePlayer()
{
    if (!m_player)
        return;
    WebServer &server = WebServer::instance();
    server.setPlayer(nullptr);
    // HTTP workers call the player directly: it goes only once the server has ended.
    if (server.isActive()) {
        m_retiredPlayers.append(m_player);
    } else {
        m_player->deleteLater();
    }
    m_player = nullptr;
}

void VirtualDevice::onWebServerDone()
{
    for (const QPointer<PlayerMock> &player : std::as_const(m_retiredPlayers))
        if (player)
            player->deleteLater();
    m_retiredPlayers.clear();
    // An unload during the shutdown keeps its Unloaded status; any other end means Stopped. The
    // signal goes out in both cases.
    setStatus(m_status == kUnloaded ? kUnloaded : kStopped);
}

void VirtualDevice::onWebServerRestartRequest()
{
    // A restart request ends here as an unload; loadVirtualDevice has to succeed again before
    // start() can bring the server up.
    unloadDevice();
}

bool VirtualDevice::isLoaded() const
{
    return m_status != kUnloaded;
}

bool VirtualDevice::isRunning() const
{
    return m_status == kRunning;
}

int VirtualDevice::memory() const
{
    return m_system.memory();
}

QString VirtualDevice::rootPath() const
{
    // This is the orvex-data folder, not the stick's root that was passed to loadVirtualDevice;
    // unloadDevice empties it.
    return m_system.rootPath();
}

void VirtualDevice::setStatus(const QString &status)
{
    m_status = status;
    emit statusChanged();
}
