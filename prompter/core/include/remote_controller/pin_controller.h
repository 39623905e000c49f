#pragma once

#include "remote_controller/secret_store.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One remembered PIN: the device address exactly as the link uses it, and the PIN with which
// the device last accepted a link (none when it accepted one without a PIN).
struct PinEntry
{
    QString ip;
    std::optional<QString> pin;
    bool operator==(const PinEntry &o) const { return ip == o.ip && pin == o.pin; }
};

// The PIN store: per device address, the PIN the device accepted last. The list lives in the
// protected store; a list still found in the preferences (older versions) is moved there at
// once. Every operation waits for the list and answers through its callback.
class PinController : public QObject
{
    Q_OBJECT

public:
    // The program's one instance: the desktop keychain when a session bus exists, else none.
    static PinController &instance();
    // An instance over this store and preferences file (empty: the program's preferences).
    static std::unique_ptr<PinController> _internal(std::unique_ptr<SecretStore> store,
                                                    const QString &settingsFile = {});
    ~PinController() override;

    void ensureInitialized(std::function<void()> done);
    // The PIN of the first entry for exactly this address. Answers none when the store has not
    // answered within the lookup timeout (5 s), so a locked keychain cannot stop the link.
    void getCurrentPin(const QString &ip, std::function<void(std::optional<QString>)> done);
    // Adds or changes the entry and saves the list; false when nothing needed saving, else the
    // result of the save.
    void updateRemotePin(const PinEntry &entry, std::function<void(bool)> done = {});

    bool isLoaded() const { return m_loaded; }
    QList<PinEntry> pinList() const { return m_pinList; }
    void setLookupTimeoutMs(int ms) { m_lookupTimeoutMs = ms; }
    SecretStore &store() const { return *m_store; }

    // Compact JSON array, "ip" before "pin".
    static QString encode(const QList<PinEntry> &list);
    // A text that is not a JSON array gives an empty list and sets *damaged.
    static QList<PinEntry> decode(const QString &text, bool *damaged = nullptr);

signals:
    void loaded();

private:
    PinController(std::unique_ptr<SecretStore> store, const QString &settingsFile);
    void _initialize();
    void finishLoad(const QList<PinEntry> &list);
    void readLegacy(bool migrate);

    std::unique_ptr<SecretStore> m_store;
    QString m_settingsFile;
    QList<PinEntry> m_pinList;
    bool m_loaded = false;
    bool m_loading = false;
    int m_lookupTimeoutMs = 5000;
    QList<std::function<void()>> m_waiting;
};
