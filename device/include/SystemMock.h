#pragma once

#include "OSystemInterface.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

// The simulated device's system: the software version, the model's host name and storage
// figures from the volume that holds the device folder, limited by the simulated capacity.
// The shell sets the fields on the GUI thread while workers read the status, so the fields
// sit behind a mutex; the volume is queried outside it.
class SystemMock : public QObject, public OSystemInterface
{
    Q_OBJECT

public:
    // Bytes available to the user and in total on a volume; -1 each when it cannot tell.
    struct VolumeSpace
    {
        qint64 available = -1;
        qint64 total = -1;
    };
    using VolumeQuery = std::function<VolumeSpace(const QString &path)>;

    explicit SystemMock(QObject *parent = nullptr);
    ~SystemMock() override;

    QString rootPath() const;
    void setRootPath(const QString &path);
    QString hostname() const;
    void setHostname(const QString &name);
    // Simulated capacity in GB.
    int memory() const;
    void setMemory(int gigabytes);

    // Replaces how the volume of the root path is measured (by default QStorageInfo).
    void setVolumeQuery(VolumeQuery query);
    static VolumeSpace storageOf(const QString &path);

    // Without a root path, the default status; otherwise version "4.0.0", the host name, and
    // in decimal MB: left = min(capacity, available) - 3600, total = min(capacity, total).
    OSysStatus getSystemStatus() override;
    bool getUsbAudioIfMode() override;
    void updateSystem(const QString &path) override;
    bool prepareLogs(const QString &path) override;

private:
    mutable QMutex m_lock;
    QString m_rootPath;
    QString m_hostname;
    int m_memory = 0;
    VolumeQuery m_volumeQuery;
};
