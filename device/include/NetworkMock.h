#pragma once

#include "ONetworkInterface.h"

// The simulated device's network: no Wi-Fi networks, the default status, and every change
// accepted without doing anything. The restore flag is the interface's own. Nothing it is given
// is kept or logged (a password included).
class NetworkMock : public ONetworkInterface
{
public:
    NetworkMock();
    ~NetworkMock() override;

    QList<ONet> getWifiNetworks() override;
    ONetStatus getNetworkStatus() override;
    bool setPassword(const QString &ssid, const QString &password) override;
    bool connectTo(const QString &ssid) override;
};
