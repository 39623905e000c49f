/*
 * Joins the device object to its player, network and system: their pointers are set and read
 * through m_calls, and the network and system readings here are taken through it as well. The
 * transfer flag is held in the object itself and needs no interface.
 */
#include "MockOrvex.h"

#include "OSysStatus.h"

MockOrvex::MockOrvex() = default;
MockOrvex::~MockOrvex() = default;

void MockOrvex::setPlayer(OPlayerInterface *player)
{
    m_calls.setPlayer(player);
}

OPlayerInterface *MockOrvex::getPlayer() const
{
    return m_calls.player();
}

void MockOrvex::setNetwork(ONetworkInterface *network)
{
    m_calls.setNetwork(network);
}

ONetworkInterface *MockOrvex::getNetwork() const
{
    return m_calls.network();
}

void MockOrvex::setSystem(OSystemInterface *system)
{
    m_calls.setSystem(system);
}

OSystemInterface *MockOrvex::getSystem() const
{
    return m_calls.system();
}

bool MockOrvex::getTransfer_mode() const
{
    return m_transferMode.load();
}

void MockOrvex::setTransfer_mode(bool on)
{
    m_transferMode.store(on);
}

bool MockOrvex::isRestoreMode() const
{
    // The false at the end is the fallback for when there is no network to ask.
    return m_calls.with<bool, ONetworkInterface>([](ONetworkInterface *network) { return network->restore_mode.load(); }, false);
}

void MockOrvex::setRestoreCallback(RestoreCallback callback)
{
    m_restoreCallback = callback;
}

int MockOrvex::storageLeft() const
{
    // applyCopyProject and applyCopyBlockProject weigh this number against a project's size in MB.
    return m_calls.withSystem<OSysStatus>([](OSystemInterface *system) { return system->getSystemStatus(); })
        .getStorage_left();
}
