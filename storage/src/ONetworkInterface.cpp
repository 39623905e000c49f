/*
 * Reads and writes the restore_mode flag, with one load or store per call.
 */
#include "ONetworkInterface.h"

ONetworkInterface::ONetworkInterface() = default;
ONetworkInterface::~ONetworkInterface() = default;

bool ONetworkInterface::getRestore_mode() const
{
    return restore_mode.load();
}

void ONetworkInterface::setRestore_mode(bool value)
{
    restore_mode.store(value);
}
