/*
 * Holds the player, network and system pointers for code on several threads. Each setter takes
 * m_lock exclusively and each getter shares it, so readers do not hold one another up and no read
 * overlaps a change.
 */
#include "DeviceCalls.h"

#include <mutex>

void DeviceCalls::setPlayer(OPlayerInterface *player)
{
    std::unique_lock lock(m_lock);
    m_player = player;
}

OPlayerInterface *DeviceCalls::player() const
{
    std::shared_lock lock(m_lock);
    return m_player.data();
}

void DeviceCalls::setNetwork(ONetworkInterface *network)
{
    std::unique_lock lock(m_lock);
    m_network = network;
}

ONetworkInterface *DeviceCalls::network() const
{
    std::shared_lock lock(m_lock);
    return m_network.data();
}

void DeviceCalls::setSystem(OSystemInterface *system)
{
    std::unique_lock lock(m_lock);
    m_system = system;
}

OSystemInterface *DeviceCalls::system() const
{
    std::shared_lock lock(m_lock);
    return m_system;
}
