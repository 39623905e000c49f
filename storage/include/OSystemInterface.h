#pragma once

#include "OSysStatus.h"

#include <QString>

// The device's system as the service and the file routes see it. A plain interface: no base,
// no data and no virtual destructor, so an implementation is never destroyed through it.
// Every operation is called directly on HTTP worker threads and must be safe on any thread.
class OSystemInterface
{
public:
    virtual OSysStatus getSystemStatus() = 0;
    virtual bool getUsbAudioIfMode() = 0;
    virtual void updateSystem(const QString &path) = 0;
    virtual bool prepareLogs(const QString &path) = 0;

protected:
    OSystemInterface() = default;
    OSystemInterface(const OSystemInterface &) = default;
    OSystemInterface &operator=(const OSystemInterface &) = default;
    ~OSystemInterface() = default;
};
