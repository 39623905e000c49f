#pragma once

#include "ONet.h"
#include "ONetStatus.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>

// The device's wireless networking, which also carries the restore-mode flag. It lives on the
// GUI thread: its operations are reached by name (blocking or queued) from worker threads,
// while the flag itself is read directly from any thread.
class ONetworkInterface : public QObject
{
    Q_OBJECT

public:
    ONetworkInterface();
    ~ONetworkInterface() override;

    // Written on the GUI thread, read on HTTP workers without a call.
    std::atomic<bool> restore_mode{false};

    Q_INVOKABLE virtual QList<ONet> getWifiNetworks() = 0;
    Q_INVOKABLE virtual ONetStatus getNetworkStatus() = 0;
    Q_INVOKABLE virtual bool setPassword(const QString &ssid, const QString &password) = 0;
    Q_INVOKABLE virtual bool connectTo(const QString &ssid) = 0;
    Q_INVOKABLE bool getRestore_mode() const;
    Q_INVOKABLE void setRestore_mode(bool value);
};
