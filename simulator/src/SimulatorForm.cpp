/*
 * Watches the mounted volumes, keeps at most one virtual device loaded from them and shows its
 * state on the page. The timer, the button and the wizard's closing lead to detectDevice(), which
 * ends by starting the timer for the next pass. The texts and the button's action both follow from
 * m_device and m_selectedVolume. Creation is left to the wizard, whose result returns in m_created
 * for the following pass. stop() is final, as no pass runs after it.
 */
#include "SimulatorForm.h"

#include "StyleSheet.h"
#include "ui_SimulatorForm.h"

#include <QDebug>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStyle>
#include <QTimer>

namespace {
const QString kProgramName = QStringLiteral("Talvo");
constexpr int kDetectionIntervalMs = 1000;
constexpr int kButtonRetryMs = 3000;
constexpr int kStopWaitMs = 3000;
} // namespace

SimulatorForm::SimulatorForm(QWidget *parent, NewDeviceWizard::DeviceCalls calls)
    : QWidget(parent)
    , ui(new Ui::SimulatorForm)
    , m_wizard(nullptr)
    , m_detectionTimer(nullptr)
{
    ui->setupUi(this);
    setStyleSheet(readStyleSheet(QStringLiteral(":/stylesheets/simulatorform.qss")));

    // Created without a parent, so it is a window of its own and the destructor has to delete it.
    m_wizard = new NewDeviceWizard(nullptr, std::move(calls));
    connect(m_wizard, &NewDeviceWizard::closed, this, &SimulatorForm::onNewDeviceFormClosed);

    m_detectionTimer = new QTimer(this);
    m_detectionTimer->setInterval(kDetectionIntervalMs);
    connect(m_detectionTimer, &QTimer::timeout, this, &SimulatorForm::detectDevice);

    connect(&m_device, &VirtualDevice::statusChanged, this, &SimulatorForm::updateStatusLabel);

    ui->simulatorLabel->setText(tr("Inserisci una memoria USB e crea il tuo %1").arg(kProgramName));
}

SimulatorForm::~SimulatorForm()
{
    disconnect(m_wizard, nullptr, this, nullptr);
    delete m_wizard;
    delete ui;
}

void SimulatorForm::setDeviceId(const QString &id)
{
    m_device.setDeviceId(id);
}

void SimulatorForm::detectDevice()
{
    // Nested event loops (a stop's wait, the wizard's) may run a pass inside a pass.
    static bool busy = false;
    if (busy || m_stopped)
        return;
    busy = true;
    // Stopped for the length of a pass and started at its end, so the interval counts from one
    // pass's end to the next one's start and slow media cannot make passes pile up.
    m_detectionTimer->stop();

    if (m_device.isLoaded()) {
        // A missing root folder means the volume is gone. Unloading here leaves the search further
        // down free to load another device in this same pass.
        if (!QFileInfo(m_device.rootPath()).isDir()) {
            m_device.unloadDevice();
            m_selectedVolume = Volume();
        }
    } else if (m_selectedVolume.isValid() && !QFileInfo(m_selectedVolume.rootPath).isDir()) {
        m_selectedVolume = Volume();
        updateStatusLabel();
    }

    // Only a change of the count is noticed, and a volume counts as new only once a first
    // list is known: a stick present at start-up is never offered for creation.
    const QList<Volume> volumes = m_volumeSource.mounted();
    if (volumes.size() != m_knownVolumes.size()) {
        // Going from one known volume to two selects the one missing from the old list. Going from
        // two back to one selects nothing, because the remaining volume is already known. A
        // selection that is still valid is kept.
        if (!m_knownVolumes.isEmpty() && !m_selectedVolume.isValid()) {
            for (const Volume &volume : volumes) {
                if (!m_knownVolumes.contains(volume)) {
                    m_selectedVolume = volume;
                    break;
                }
            }
        }
        m_knownVolumes = volumes;
        updateStatusLabel();
    }

    if (!m_device.isLoaded()) {
        for (const Volume &volume : volumes) {
            // The first volume that loads wins and the rest are not tried. Its device starts at
            // once, without a press of the button.
            if (!m_device.loadVirtualDevice(volume.rootPath, volume.fileSystemType))
                continue;
            m_device.start();
            m_selectedVolume = volume;
            // Left set by a wizard that ended in success. Clearing it before the signal makes the
            // announcement happen once per creation, and not for devices found later.
            if (m_created) {
                m_created = false;
                emit newVirtualDeviceCreated();
            }
            break;
        }
    }

    m_detectionTimer->start();
    busy = false;
}

// One button serves to stop, start, create or detect, chosen from the same state that gave it its
// caption in updateStatusLabel(). It is disabled first against a second press; updateStatusLabel()
// or the wizard's closing enables it again.
void SimulatorForm::on_genericButton_clicked()
{
    ui->genericButton->setEnabled(false);
    if (m_device.isLoaded() && m_device.isRunning()) {
        m_device.stop();
        m_detectionTimer->start();
    } else if (m_device.isLoaded()) {
        m_device.start();
    } else if (m_selectedVolume.isValid()) {
        onNewButtonClicked();
    } else {
        detectDevice();
        // A pass that finds no change does not refresh the label, so a timer gives the button
        // back.
        QTimer::singleShot(kButtonRetryMs, this, [this] { ui->genericButton->setEnabled(true); });
    }
}

void SimulatorForm::onNewButtonClicked()
{
    if (!m_selectedVolume.isValid() || m_knownVolumes.isEmpty())
        return;
    // The creation sets the process-wide data folder: no device stays loaded meanwhile.
    m_detectionTimer->stop();
    if (m_device.isLoaded())
        m_device.unloadDevice();
    Volume volume = m_selectedVolume;
    VolumeSource::readSpace(volume);
    m_wizard->show(volume);
    m_wizard->raise();
}

void SimulatorForm::onNewDeviceFormClosed(bool success)
{
    ui->genericButton->setEnabled(true);
    // Stored before the pass, which reads it to decide on the announcement. The pass also restarts
    // the timer that was stopped for the wizard.
    m_created = success;
    detectDevice();
}

// Unloads the device and, if asked, waits at most three seconds for its status to change. The
// change may come inside unloadDevice() itself, when quit() has no effect on a loop not yet
// running; the flag records that case and the wait is skipped.
void SimulatorForm::stop(bool wait)
{
    ui->genericButton->setEnabled(false);
    m_detectionTimer->stop();
    // Set before the wait, so that a detection pass asked for while the loop runs returns at once
    // and loads nothing.
    m_stopped = true;

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    bool changed = false;
    // Tied to the local loop, so the connection ends with this call and the captured references
    // cannot outlive it.
    connect(&m_device, &VirtualDevice::statusChanged, &loop, [&] {
        changed = true;
        loop.quit();
    });
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    m_device.unloadDevice();
    if (wait && !changed) {
        timeout.start(kStopWaitMs);
        loop.exec();
    }
}

QString SimulatorForm::defaultMessage() const
{
    return tr("Inserisci una memoria USB e crea il tuo %1").arg(kProgramName) + QStringLiteral("\n\n")
           + tr("Se la memoria USB non viene rilevata rimuovila e inseriscila nuovamente");
}

// The name brings its own quotes and trailing space, so an unnamed device leaves no gap: "Casa"
// with 64 ends in "Casa" 64GB, and no name in just 64GB. All three values go in with one arg()
// call, so a percent sign typed in the name is not taken for a placeholder.
QString SimulatorForm::deviceTitle() const
{
    const QString name = m_device.name().isEmpty() ? QString() : QStringLiteral("\"%1\" ").arg(m_device.name());
    return tr("Emulatore %1 %2%3GB").arg(m_device.device(), name, QString::number(m_device.memory()));
}

void SimulatorForm::updateStatusLabel()
{
    qDebug() << "Virtual Device status" << m_device.status();
    ui->genericButton->setEnabled(true);

    QString message = defaultMessage();
    QString status;
    QString caption;
    QString light;
    bool buttonVisible = true;
    // A loaded device decides first: its status changes arrive while the pass that loads it
    // has yet to select its volume.
    if (m_device.isLoaded() && m_device.isRunning()) {
        message = tr("Adesso puoi utilizzare il tuo %1 con il Orvex Manager.\n"
                     "Terminate le modifiche premi STOP prima di rimuovere la memoria USB")
                      .arg(kProgramName);
        status = tr("%1 avviato").arg(deviceTitle());
        caption = tr("Stop");
        light = QStringLiteral("run");
    } else if (m_device.isLoaded()) {
        message = tr("Ora puoi rimuovere la memoria USB oppure premi AVVIA per continuare ad utilizzare %1")
                      .arg(kProgramName);
        status = tr("%1 non avviato").arg(deviceTitle());
        caption = tr("Avvia");
        light = QStringLiteral("stop");
    } else if (m_selectedVolume.isValid()) {
        const QString name = m_selectedVolume.name.isEmpty() ? tr("USB Drive") : m_selectedVolume.name;
        message = tr("Rilevata la memoria") + QLatin1Char('\n')
                  + QStringLiteral("%1 (%2)").arg(name, m_selectedVolume.rootPath) + QLatin1Char('\n');
        // A device whose data cannot be read is still data: creating erases it, so the page
        // does not call the stick empty.
        if (VirtualDevice::hasUnreadableDevice(m_selectedVolume.rootPath)) {
            message += tr("I dati del %1 su questa memoria non possono essere letti. Premi il tasto CREA per "
                          "crearne uno nuovo: i dati presenti andranno persi")
                           .arg(kProgramName);
            status = tr("La memoria USB contiene dati Orvex che non possono essere letti");
        } else {
            message += tr("premi il tasto CREA per iniziare ad usarla come %1").arg(kProgramName);
            status = tr("La memoria USB non contiene dati Orvex");
        }
        caption = tr("Crea");
        light = QStringLiteral("unload");
    } else {
        status = tr("Nessuna memoria USB rilevata");
        caption = tr("Rileva");
        buttonVisible = false;
        light = QStringLiteral("0");
    }

    ui->simulatorLabel->setText(message);
    ui->statusLabel->setText(status);
    ui->genericButton->setText(caption);
    ui->genericButton->setVisible(buttonVisible);
    ui->statusLed->setProperty("status", light);
    // The light's colour is a style-sheet rule on the property: polish again to apply it.
    ui->statusLed->style()->unpolish(ui->statusLed);
    ui->statusLed->style()->polish(ui->statusLed);
}

void SimulatorForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateStatusLabel();
}

void SimulatorForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Closing an open wizard leads to detectDevice(), which starts the timer again, so the timer
    // is stopped after it.
    m_wizard->close();
    m_detectionTimer->stop();
}

void SimulatorForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // Brings back the form's own texts, so the ones that depend on the device are written
        // again after it.
        ui->retranslateUi(this);
        updateStatusLabel();
        return;
    }
    QWidget::changeEvent(event);
}
