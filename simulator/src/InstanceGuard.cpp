#include "InstanceGuard.h"

#include <QDebug>

namespace {
constexpr int kSegmentSize = 15;
}

InstanceGuard::InstanceGuard(const QString &key)
    : m_memory(key)
{
}

InstanceGuard::Result InstanceGuard::acquire()
{
    // A run that was killed leaves its segment behind. The last detach removes a segment
    // that no live process holds, so a probe that attaches and detaches clears a stale
    // guard, while a live instance keeps its segment and still refuses this start.
    bool foundSegment = false;
    {
        QSharedMemory probe(m_memory.key());
        if (probe.attach(QSharedMemory::ReadOnly)) {
            foundSegment = true;
            probe.detach();
        }
    }

    if (m_memory.create(kSegmentSize, QSharedMemory::ReadWrite)) {
        if (foundSegment)
            qDebug() << "An earlier run left its single-instance guard behind; removed it";
        return Acquired;
    }
    if (m_memory.error() == QSharedMemory::AlreadyExists) {
        m_memory.attach(QSharedMemory::ReadWrite);
        qDebug() << QStringLiteral("Application already running");
        return AlreadyRunning;
    }
    qDebug() << QStringLiteral("Unable to create shared memory segment: %1").arg(m_memory.errorString());
    return Unguarded;
}
