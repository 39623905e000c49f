#pragma once

#include <QSharedMemory>
#include <QString>

// Keeps orvex-virtual to one running copy: a 15-byte shared-memory segment exists while a
// run holds it. The run that acquired it keeps it until the guard is destroyed; a refused
// run attaches as well and lets go when its guard goes.
class InstanceGuard
{
public:
    enum Result {
        Acquired,        // this run holds the segment
        AlreadyRunning,  // another live run holds it: the program ends with code 1
        Unguarded,       // the segment could not be made for another reason: run without it
    };

    explicit InstanceGuard(const QString &key = QStringLiteral("virtual-orvex-shared-memory"));

    // Logs "Application already running", or the failure, or that a segment left behind by
    // an earlier run was removed.
    Result acquire();
    // Lets go of the segment now (a process that ends without its destructors).
    void release();

private:
    QSharedMemory m_memory;
};
