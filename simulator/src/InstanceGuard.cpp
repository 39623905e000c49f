#include "InstanceGuard.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace {
constexpr int kSegmentSize = 15;
// How long a start waits for a run that has just ended without its destructors.
constexpr int kEndingRunWaitMs = 2000;

// Whether the process that made the segment of a key file has ended. The segment is keyed
// the way the framework keys it: ftok of its key file with 'Q'.
bool segmentMakerGone(const QString &keyFile)
{
    const key_t key = ::ftok(QFile::encodeName(keyFile).constData(), 'Q');
    const int id = key == -1 ? -1 : ::shmget(key, 0, 0);
    struct shmid_ds info {};
    if (id == -1 || ::shmctl(id, IPC_STAT, &info) != 0 || info.shm_cpid <= 0)
        return false;
    return ::kill(info.shm_cpid, 0) == -1 && errno == ESRCH;
}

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
    // A run that has just ended without its destructors (killed, or ended at once by a second
    // stop signal) can still count as attached for a moment while the system takes its
    // process down. Its segment's maker is gone then: wait for the attachment to go with it.
    const QDeadlineTimer deadline(kEndingRunWaitMs);
    while (segmentMakerGone(m_memory.nativeKey()) && !deadline.hasExpired()) {
        QThread::msleep(20);
        clearUnheldSegment(m_memory.key());
        if (m_memory.create(kSegmentSize, QSharedMemory::ReadWrite)) {
            qDebug() << "An earlier run left its single-instance guard behind; removed it";
            return Acquired;
        }
        if (m_memory.error() != QSharedMemory::AlreadyExists) {
            qDebug() << QStringLiteral("Unable to create shared memory segment: %1").arg(m_memory.errorString());
            return Unguarded;
        }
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
