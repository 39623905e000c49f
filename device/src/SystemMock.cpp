/*
 * Simulates a device whose root path, hostname, memory and volume query can be changed while it
 * runs. One mutex guards these settings, and the status call derives its storage figures from a
 * snapshot of them. Until replaced, the query measures the real volume that holds the root path.
 */
#include "SystemMock.h"

#include "Locked.h"

#include <QMutexLocker>
#include <QStorageInfo>

#include <algorithm>

SystemMock::SystemMock(QObject *parent) : QObject(parent), m_volumeQuery(&SystemMock::storageOf) {}

SystemMock::~SystemMock() = default;

QString SystemMock::rootPath() const
{
    return lockedCopy(m_lock, m_rootPath);
}

void SystemMock::setRootPath(const QString &path)
{
    lockedSet(m_lock, m_rootPath, path);
}

QString SystemMock::hostname() const
{
    return lockedCopy(m_lock, m_hostname);
}

void SystemMock::setHostname(const QString &name)
{
    lockedSet(m_lock, m_hostname, name);
}

int SystemMock::memory() const
{
    return lockedCopy(m_lock, m_memory);
}

void SystemMock::setMemory(int gigabytes)
{
    lockedSet(m_lock, m_memory, gigabytes);
}

void SystemMock::setVolumeQuery(VolumeQuery query)
{
    lockedSet(m_lock, m_volumeQuery, std::move(query));
}

SystemMock::VolumeSpace SystemMock::storageOf(const QString &path)
{
    const QStorageInfo volume(path);
    if (!volume.isValid())
        return {};
    return {volume.bytesAvailable(), volume.bytesTotal()};
}

OSysStatus SystemMock::getSystemStatus()
{
    OSysStatus status;
    QString root;
    QString host;
    int memory = 0;
    VolumeQuery query;
    {
        // Copying all four under one lock keeps them consistent, and the query then runs unlocked,
        // so a slow volume does not block the setters.
        QMutexLocker lock(&m_lock);
        root = m_rootPath;
        host = m_hostname;
        memory = m_memory;
        query = m_volumeQuery;
    }
    // Without a root path the status stays default and no volume is queried.
    if (root.isEmpty())
        return status;
    status.setSw_version(QStringLiteral("4.0.0"));
    status.setHostname(host);

    const VolumeSpace space = query ? query(root) : VolumeSpace{};
    // Decimal MB, truncated toward zero: a volume that cannot tell (-1 bytes) counts as 0.
    const qint32 capacity = memory * 1000;
    const auto available = static_cast<qint32>(space.available / 1000000);
    const auto total = static_cast<qint32>(space.total / 1000000);
    // With memory 16 and 20000 MB available of 50000, both figures are capped at 16000; only the
    // space left loses 3600, giving 12400.
    status.setStorage_left(std::min(capacity, available) - 3600);
    status.setTotal_storage(std::min(capacity, total));
    return status;
}

bool SystemMock::getUsbAudioIfMode()
{
    return false;
}

void SystemMock::updateSystem(const QString &)
{
}

bool SystemMock::prepareLogs(const QString &)
{
    return true;
}
