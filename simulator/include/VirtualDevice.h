#pragma once

#include "NetworkMock.h"
#include "SystemMock.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class PlayerMock;

// The simulated device on a volume: recognises, creates, loads and unloads its folder, starts
// and stops the process-wide web server for it, builds the record GET "/virtual" answers and
// reports every status change ("Unloaded", "Stopped", "Running") through statusChanged().
// Lives on the GUI thread; createVirtualDevice may run on a pool thread.
class VirtualDevice : public QObject
{
    Q_OBJECT

public:
    explicit VirtualDevice(QObject *parent = nullptr);
    ~VirtualDevice() override;

    void setDeviceId(const QString &id);

    static bool checkFilesystem(QString fileSystemType);
    static bool isVirtualDeviceMemory(QString path);
    // False when the file system is refused or a folder, the database or the descriptor
    // could not be made.
    static bool createVirtualDevice(QString rootPath, QString fileSystemType, QString device,
                                    int memory, QString name);

    // The volume holds a device folder whose descriptor is there but cannot be used: it
    // cannot be read, is larger than 64 KiB, is not a JSON object or names no known model.
    // Such a device does not load; creating one there erases it.
    static bool hasUnreadableDevice(const QString &rootPath);

    bool loadVirtualDevice(QString rootPath, QString fileSystemType);
    void start();
    void stop();
    void unloadDevice();
    QString getJson();

    bool isLoaded() const;
    bool isRunning() const;
    QString status() const { return m_status; }
    QString device() const { return m_device; }
    QString name() const { return m_name; }
    int memory() const;
    QString rootPath() const;

    // The program serves on 58080 and 58888; a test harness may pass others.
    void setPorts(int httpPort, int wsPort);

signals:
    void statusChanged();

public slots:
    void onWebServerDone();
    void onWebServerRestartRequest();

private:
    // The descriptor's object; false (logged once per version of the file) when it cannot be
    // read, is larger than 64 KiB or is not a JSON object.
    bool readDescriptor(const QString &path, QJsonObject *object);
    // The descriptor's object; false with the fault otherwise.
    static bool readDescriptorFile(const QString &path, QJsonObject *object, QString *fault);
    void releasePlayer();
    void setStatus(const QString &status);

    PlayerMock *m_player = nullptr;
    // Players the stopping server may still use: released when it reports done.
    QList<QPointer<PlayerMock>> m_retiredPlayers;
    NetworkMock m_network;
    SystemMock m_system;
    QString m_status = QStringLiteral("Unloaded");
    QString m_deviceId;
    QString m_device;
    QString m_name;
    // Descriptors found faulty: path -> "size mtime" of the version already reported.
    QHash<QString, QString> m_descriptorFaults;
    int m_httpPort = 58080;
    int m_wsPort = 58888;
};
