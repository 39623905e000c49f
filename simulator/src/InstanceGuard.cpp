#include "InstanceGuard.h"

#include <QDebug>

namespace {
constexpr int kSegmentSize = 15;

// Attaching and detaching removes a segment that no live process holds: the last detach
// takes it away. A live instance keeps its segment. Answers whether a segment was there.
bool clearUnheldSegment(const QString &key)
{
    QSharedMemory probe(key);
    if (!probe.attach(QSharedMemory::ReadOnly))
        return false;
    probe.detach();
    return true;
}
} // namespace

InstanceGuard::InstanceGuard(const QString &key)
    : m_memory(key)
{
}

InstanceGuard::Result InstanceGuard::acquire()
{
    // A killed run leaves its segment behind, keyed by its key file. When that file went
    // too (a cleaned temporary folder), the probe finds nothing, and the file made anew can
    // get the old file's inode and so the old segment's key: creation then meets the stale
    // segment. The failed creation leaves the key file, so a second probe reaches it.
    bool foundSegment = clearUnheldSegment(m_memory.key());
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_memory.create(kSegmentSize, QSharedMemory::ReadWrite)) {
            if (foundSegment)
                qDebug() << "An earlier run left its single-instance guard behind; removed it";
            return Acquired;
        }
        if (m_memory.error() != QSharedMemory::AlreadyExists) {
            qDebug() << QStringLiteral("Unable to create shared memory segment: %1").arg(m_memory.errorString());
            return Unguarded;
        }
        if (attempt == 0 && !clearUnheldSegment(m_memory.key()))
            break;
        foundSegment = true;
    }
    m_memory.attach(QSharedMemory::ReadWrite);
    qDebug() << QStringLiteral("Application already running");
    return AlreadyRunning;
}

void InstanceGuard::release()
{
    if (m_memory.isAttached())
        m_memory.detach();
}
