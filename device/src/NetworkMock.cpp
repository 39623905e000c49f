/*
 * Answers network requests with fixed results: no networks, a default status, and success whatever
 * the password or connection arguments.
 */
#include "NetworkMock.h"

NetworkMock::NetworkMock() = default;
NetworkMock::~NetworkMock() = default;

QList<ONet> NetworkMock::getWifiNetworks()
{
    return {};
}

ONetStatus NetworkMock::getNetworkStatus()
{
    return ONetStatus();
}

bool NetworkMock::setPassword(const QString &, const QString &)
{
    return true;
}

bool NetworkMock::connectTo(const QString &)
{
    return true;
}
