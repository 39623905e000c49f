/*
 * Keeps a list of ip and pin pairs in memory, loaded from a SecretStore and written back whole
 * when an entry changes. The load is asynchronous: getCurrentPin and updateRemotePin go through
 * ensureInitialized, which queues their work until finishLoad runs it. When the store yields no
 * list, readLegacy takes the one under the old settings key and, if the store is known to be
 * empty, moves it over.
 */
#include "remote_controller/pin_controller.h"

#include "globals.h"
#include "logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTimer>

namespace {
const QString kLegacyKey = QStringLiteral("pin_list");

std::unique_ptr<QSettings> openSettings(const QString &file)
{
    if (file.isEmpty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(file, QSettings::NativeFormat);
}
} // namespace

PinController &PinController::instance()
{
    // The lambda runs once, so the choice of store made at the first call holds for the whole run.
    static PinController *singleton = [] {
        std::unique_ptr<SecretStore> store;
        if (sessionBusAvailable())
            store = std::make_unique<QtKeychainStore>();
        else
            store = std::make_unique<NoSecretStore>();
        return _internal(std::move(store)).release(); // lives for the whole run
    }();
    return *singleton;
}

// Starts the load but does not wait for it, so the returned controller may still be loading.
std::unique_ptr<PinController> PinController::_internal(std::unique_ptr<SecretStore> store, const QString &settingsFile)
{
    std::unique_ptr<PinController> c(new PinController(std::move(store), settingsFile));
    c->_initialize();
    return c;
}

PinController::PinController(std::unique_ptr<SecretStore> store, const QString &settingsFile)
    : m_store(std::move(store)), m_settingsFile(settingsFile)
{
}

PinController::~PinController() = default;

// An entry without a pin is written with null, which decode turns back into nullopt:
// {"ip":"a","pin":null}.
QString PinController::encode(const QList<PinEntry> &list)
{
    QJsonArray array;
    for (const PinEntry &e : list) {
        QJsonObject o; // keys come out sorted: "ip", then "pin"
        o.insert(QStringLiteral("ip"), e.ip);
        o.insert(QStringLiteral("pin"), e.pin ? QJsonValue(*e.pin) : QJsonValue(QJsonValue::Null));
        array.append(o);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// damaged may be null; it is set when the text as a whole is no JSON array, which includes an
// empty text. An element without a text "ip" is skipped without setting it, and a "pin" that is
// not text becomes nullopt.
QList<PinEntry> PinController::decode(const QString &text, bool *damaged)
{
    QList<PinEntry> list;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (damaged)
        *damaged = error.error != QJsonParseError::NoError || !doc.isArray();
    if (!doc.isArray())
        return list;
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        if (!v.isObject() || !o.value(QLatin1String("ip")).isString())
            continue;
        const QJsonValue pin = o.value(QLatin1String("pin"));
        list.append({o.value(QLatin1String("ip")).toString(),
                     pin.isString() ? std::optional<QString>(pin.toString()) : std::nullopt});
    }
    return list;
}

void PinController::_initialize()
{
    // _internal has already started the load when ensureInitialized calls this again; the guard
    // keeps it to one read.
    if (m_loaded || m_loading)
        return;
    // Set before read(), since a store may answer within the call: finishLoad clears the flag, and
    // setting it afterwards would leave it stuck.
    m_loading = true;
    m_store->read([this](SecretStore::ReadStatus status, const QString &text) {
        if (status == SecretStore::ReadStatus::Found) {
            bool damaged = false;
            const QList<PinEntry> list = decode(text, &damaged);
            if (damaged)
                consoleLine(QStringLiteral("Stored PIN list unreadable, starting with an empty one"));
            finishLoad(list);
            return;
        }
        // Only a store that surely holds no list may receive the old preference's list; after a
        // failed read that list is used but not written over what the store may hold.
        readLegacy(status == SecretStore::ReadStatus::NotFound);
    });
}

void PinController::readLegacy(bool migrate)
{
    const auto settings = openSettings(m_settingsFile);
    if (!settings->contains(kLegacyKey)) {
        finishLoad({});
        return;
    }
    // An unquoted text with commas reads back from the INI file as a list of its pieces.
    const QVariant value = settings->value(kLegacyKey);
    const QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                                   : value.toString();
    bool damaged = false;
    const QList<PinEntry> list = decode(text, &damaged);
    finishLoad(list);
    if (!migrate || damaged)
        return;
    // Move the list out of the clear-text preferences now; the preference goes only once the
    // protected copy is written.
    const QString file = m_settingsFile;
    // The callback holds its own copy of the file name and opens the settings anew, so it needs
    // neither this object nor the local settings when the answer comes. After a failed write the
    // old key stays, and a later start can try again.
    m_store->write(encode(list), [file](bool ok) {
        if (!ok) {
            consoleLine(QStringLiteral("PIN list not moved to the keychain; kept in the preferences"));
            return;
        }
        const auto s = openSettings(file);
        s->remove(kLegacyKey);
        s->sync();
    });
}

void PinController::finishLoad(const QList<PinEntry> &list)
{
    m_pinList = list;
    // Set before the queue runs, so a callback that calls ensureInitialized again is served at
    // once instead of being queued.
    m_loaded = true;
    m_loading = false;
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &fn : waiting)
        fn();
    emit loaded();
}

// done runs inside this call when the list is loaded, otherwise from finishLoad. It is queued
// before _initialize because the store may answer immediately.
void PinController::ensureInitialized(std::function<void()> done)
{
    if (m_loaded) {
        done();
        return;
    }
    m_waiting.append(std::move(done));
    _initialize();
}

// Calls done once, with the pin of the first entry matching ip. nullopt can mean no entry, an
// entry without a pin, or no answer in time.
void PinController::getCurrentPin(const QString &ip, std::function<void(std::optional<QString>)> done)
{
    // Shared by the lookup and the timer: whichever comes first sets it, and the other then does
    // nothing. A load that ends after the timeout still fills the list for later lookups.
    auto answered = std::make_shared<bool>(false);
    auto answer = [this, ip, done, answered] {
        if (std::exchange(*answered, true))
            return;
        for (const PinEntry &e : m_pinList)
            if (e.ip == ip) {
                done(e.pin);
                return;
            }
        done(std::nullopt);
    };
    if (!m_loaded) {
        // Passing this as context drops the timer if the controller is destroyed first.
        QTimer::singleShot(m_lookupTimeoutMs, this, [done, answered] {
            if (std::exchange(*answered, true))
                return;
            consoleLine(QStringLiteral("PIN store did not answer in time"));
            done(std::nullopt);
        });
    }
    ensureInitialized(answer);
}

// Changes the entry for this ip or appends a new one, then writes the whole list. done may be
// empty; it receives the result of the write, or false when the pin is already the same and
// nothing is written.
void PinController::updateRemotePin(const PinEntry &entry, std::function<void(bool)> done)
{
    ensureInitialized([this, entry, done] {
        auto finish = [done](bool ok) {
            if (done)
                done(ok);
        };
        bool found = false;
        for (PinEntry &e : m_pinList) {
            if (e.ip != entry.ip)
                continue;
            if (e.pin == entry.pin) {
                finish(false);
                return;
            }
            e.pin = entry.pin; // in place: the entry keeps its position
            found = true;
            break;
        }
        if (!found)
            m_pinList.append(entry);
        m_store->write(encode(m_pinList), finish);
    });
}
