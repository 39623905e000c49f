#pragma once

// Shared by the in-process checks of the page and the window: a private folder with the
// test volume file (its first line a base volume, as a real system lists its root), device
// sticks made in it, waits that keep the event loop running, and the device's HTTP port.

#include "VolumeSource.h"
#include "simulator_test_support.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class QTcpServer;
class QWidget;

class ShellFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString path(const QString &name) const { return m_tmp.filePath(name); }
    // An empty folder standing for a stick.
    QString stick(const QString &name) const;
    // A stick with a device made by the virtual device's own creation.
    QString deviceStick(const QString &name, const QString &model = QStringLiteral("Orvex Stage16"),
                        int memory = 128, const QString &deviceName = QStringLiteral("Stage")) const;
    // The test file: the base volume, then these lines ("root<TAB>type...").
    void setVolumes(const QStringList &lines) const;
    static QString line(const QString &root, const QString &type = QStringLiteral("exfat"));

    QTemporaryDir m_tmp;
    QString m_volumes;
};

// Runs the event loop until the condition holds or the time is up; the condition's result.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000);
// Status of GET <path> on the device's HTTP port, 0 when nothing answers.
int httpStatus(const char *path = "/hi");
// Listens on the port on every address, for a check that needs it taken. The HTTP server's
// closed connections linger in TIME_WAIT for up to a minute and, made without
// SO_REUSEADDR, keep the port from a plain listener meanwhile: keep trying until then.
bool holdPort(QTcpServer &holder, quint16 port);
// The named child of a window.
QString childText(const QWidget *parent, const char *name);
