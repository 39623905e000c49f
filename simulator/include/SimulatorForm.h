#pragma once

#include "NewDeviceWizard.h"
#include "VirtualDevice.h"
#include "VolumeSource.h"

#include <QList>
#include <QWidget>

class QTimer;
namespace Ui {
class SimulatorForm;
}

// The simulator's page: watches the mounted volumes once a second, loads and starts the
// virtual device found on a stick, shows what the device is doing, and offers one button
// whose role follows the state (create, start, stop, detect again).
class SimulatorForm : public QWidget
{
    Q_OBJECT

public:
    // The wizard's device calls default to the virtual device's own (a test may hold a
    // creation open through them).
    explicit SimulatorForm(QWidget *parent = nullptr, NewDeviceWizard::DeviceCalls calls = {});
    ~SimulatorForm() override;

    void setDeviceId(const QString &id);
    // Stops detection for good and unloads the device; with wait, returns once the device
    // reported its status change, or after 3 s. Used before the program ends.
    void stop(bool wait);

    VirtualDevice &device() { return m_device; }
    NewDeviceWizard *wizard() const { return m_wizard; }

signals:
    void newVirtualDeviceCreated();

public slots:
    void detectDevice();
    void updateStatusLabel();

private slots:
    void on_genericButton_clicked();
    void onNewButtonClicked();
    void onNewDeviceFormClosed(bool success);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString defaultMessage() const;
    QString deviceTitle() const;

    Ui::SimulatorForm *ui;
    NewDeviceWizard *m_wizard;
    VirtualDevice m_device;
    QTimer *m_detectionTimer;
    VolumeSource m_volumeSource;
    QList<Volume> m_knownVolumes;
    bool m_created = false;
    Volume m_selectedVolume;
    // Set by stop(): the program is ending, no later pass loads a device again.
    bool m_stopped = false;
};
