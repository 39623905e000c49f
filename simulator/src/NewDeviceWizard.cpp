/*
 * Guides the user through creating a virtual device on one volume, from the model page to the
 * summary, a waiting page and, if needed, a failure page. show() resets the state and takes the
 * volume, and the model buttons store the choice that on_createButton_clicked() hands to a worker
 * thread. When the wizard closes, hideEvent() reports through closed() whether a device was
 * created. The device operations go through m_calls, so a caller can supply its own.
 */
#include "NewDeviceWizard.h"

#include "DiskItemDelegate.h"
#include "StyleSheet.h"
#include "VirtualDevice.h"
#include "ui_NewDeviceWizard.h"

#include <QCloseEvent>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {
const QString kProgramName = QStringLiteral("Talvo");
const QString kOrvex = QStringLiteral("Orvex");
const QString kOrvexStage = QStringLiteral("Orvex Stage16");
const QString kOrvexMini = QStringLiteral("Orvex Mini");
const QString kOrvexImage = QStringLiteral(":/images/orvex.png");
const QString kOrvexStageImage = QStringLiteral(":/images/orvex_stage.png");
const QString kOrvexMiniImage = QStringLiteral(":/images/orvex_mini.png");
} // namespace

NewDeviceWizard::NewDeviceWizard(QWidget *parent, DeviceCalls calls)
    : QWidget(parent, Qt::Dialog)
    , ui(new Ui::NewDeviceWizard)
    , m_delegate(new DiskItemDelegate(this))
    , m_calls(std::move(calls))
{
    // Each operation is decided separately: one the caller left empty falls back to the
    // VirtualDevice function.
    if (!m_calls.create)
        m_calls.create = &VirtualDevice::createVirtualDevice;
    if (!m_calls.checkFilesystem)
        m_calls.checkFilesystem = &VirtualDevice::checkFilesystem;
    if (!m_calls.isVirtualDeviceMemory)
        m_calls.isVirtualDeviceMemory = &VirtualDevice::isVirtualDeviceMemory;
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(readStyleSheet(QStringLiteral(":/stylesheets/simulatorform.qss")));
    ui->setupUi(this);
    ui->listWidget->setItemDelegate(m_delegate);
    updateUI();
}

NewDeviceWizard::~NewDeviceWizard()
{
    delete ui;
}

void NewDeviceWizard::show(const Volume &volume)
{
    ui->stackedWidget->setCurrentWidget(ui->pageModel);
    m_created = false;
    m_busy = false;
    m_volume = volume;
    // setChecked() emits no clicked(), so the slot is called by hand to bring model, capacity and
    // image in line with the button.
    ui->orvex32Button->setChecked(true);
    on_orvex32Button_clicked();
    fillDriveList();
    QWidget::show();
}

void NewDeviceWizard::fillDriveList()
{
    ui->listWidget->clear();
    auto *item = new QListWidgetItem(m_volume.name.isEmpty() ? tr("USB Drive") : m_volume.name);
    item->setData(DiskItemDelegate::RootPathRole, m_volume.rootPath);
    // Decimal megabytes with the remainder dropped: 15999999999 bytes become 15999.
    item->setData(DiskItemDelegate::AvailableMBRole, m_volume.bytesAvailable / 1000000);
    item->setData(DiskItemDelegate::TotalMBRole, m_volume.bytesTotal / 1000000);
    item->setData(DiskItemDelegate::FileSystemRole, m_volume.fileSystemType);
    // An unsupported volume stays in the list with a note, but its entry is disabled and cannot be
    // selected.
    const bool supported = m_calls.checkFilesystem && m_calls.checkFilesystem(m_volume.fileSystemType);
    item->setData(DiskItemDelegate::NoteRole, supported ? QString() : tr("non supportato"));
    if (!supported)
        item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    ui->listWidget->addItem(item);
}

// Fills the texts that carry the program's name or the current choice. It runs at construction,
// before the summary is shown and after a language change.
void NewDeviceWizard::updateUI()
{
    setWindowTitle(tr("Crea %1").arg(kProgramName));
    ui->labelSelectType->setText(tr("Seleziona il modello e la capacità che vuoi simulare"));
    ui->labelSelectName->setText(tr("Se vuoi, inserisci un nome per identificare questo %1").arg(kProgramName));
    ui->lineEdit->setPlaceholderText(tr("Scrivi qui il nome del tuo %1").arg(kProgramName));
    ui->labelSummary->setText(tr("Riepilogo del tuo %1").arg(kProgramName));
    // Before a model is chosen an empty url would only make Qt warn about a nameless file.
    ui->imageSummaryDevice->setStyleSheet(m_image.isEmpty() ? QString()
                                                            : QStringLiteral("image: url(") + m_image + QStringLiteral(");"));
    // Capacities are kept in gigabytes, so the largest model reads 1024GB.
    ui->labelSummaryModel->setText(QStringLiteral("%1 %2GB").arg(m_model).arg(m_capacity));
    ui->labelSummaryDrive->setText(tr("Verrà creato nella memoria:"));
    ui->labelFailed->setText(tr("Non è stato possibile creare %1 su questa memoria USB.").arg(kProgramName)
                             + QStringLiteral("\n\n") + tr("Il motivo è scritto nel log del programma.")
                             + QStringLiteral("\n\n") + tr("Torna al riepilogo per riprovare, oppure chiudi."));
}

// Only stores the choice; the summary shows it after the next updateUI(), which
// on_nextButton_clicked() runs before changing page.
void NewDeviceWizard::chooseModel(const QString &model, int capacity, const QString &image)
{
    m_model = model;
    m_capacity = capacity;
    m_image = image;
    ui->createButton->setEnabled(true);
}

void NewDeviceWizard::on_orvex32Button_clicked() { chooseModel(kOrvex, 32, kOrvexImage); }
void NewDeviceWizard::on_orvex64Button_clicked() { chooseModel(kOrvex, 64, kOrvexImage); }
void NewDeviceWizard::on_orvex128Button_clicked() { chooseModel(kOrvex, 128, kOrvexImage); }
void NewDeviceWizard::on_orvexstage128Button_clicked() { chooseModel(kOrvexStage, 128, kOrvexStageImage); }
void NewDeviceWizard::on_orvexstage1TButton_clicked() { chooseModel(kOrvexStage, 1024, kOrvexStageImage); }
void NewDeviceWizard::on_orvexmini64Button_clicked() { chooseModel(kOrvexMini, 64, kOrvexMiniImage); }
void NewDeviceWizard::on_orvexmini128Button_clicked() { chooseModel(kOrvexMini, 128, kOrvexMiniImage); }

void NewDeviceWizard::on_nextButton_clicked()
{
    updateUI();
    ui->stackedWidget->setCurrentWidget(ui->pageSummary);
}

void NewDeviceWizard::on_backButton_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->pageModel);
}

void NewDeviceWizard::on_cancelButton_clicked()
{
    m_created = false;
    close();
}

// Runs the creation on a pool thread and waits in a nested event loop, so the waiting page keeps
// painting although this slot has not returned. Without a model, a capacity or a valid volume it
// returns with nothing changed.
void NewDeviceWizard::on_createButton_clicked()
{
    if (m_model.isEmpty() || m_capacity == 0 || !m_volume.isValid())
        return;
    const QString name = ui->lineEdit->text();
    qDebug() << "selected" << m_volume.rootPath << m_model << m_capacity;

    // Overwriting needs an explicit Yes; any other answer leaves the summary page and the choices
    // as they were.
    if (m_calls.isVirtualDeviceMemory && m_calls.isVirtualDeviceMemory(m_volume.rootPath)) {
        const QString question = tr("Un %1 è già presente nella memoria USB, vuoi sovrascriverlo?").arg(kProgramName)
                                 + QLatin1Char('\n') + tr("Tutti i dati precedenti andranno persi");
        if (QMessageBox::warning(this, tr("Attenzione"), question, QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
    }

    // From here closeEvent() refuses to close, since closing would report an outcome that is not
    // yet known.
    m_busy = true;
    ui->stackedWidget->setCurrentWidget(ui->pageWaiting);

    // The worker gets copies of what it needs: widgets belong to the interface thread, and the
    // lambda captures nothing of the wizard.
    const auto create = m_calls.create;
    const QString rootPath = m_volume.rootPath;
    const QString fileSystemType = m_volume.fileSystemType;
    const QString model = m_model;
    const int capacity = m_capacity;
    QFuture<bool> future = QtConcurrent::run(QThreadPool::globalInstance(), [=] {
        return create ? create(rootPath, fileSystemType, model, capacity, name) : false;
    });
    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    // Connected before setFuture(), so the finish cannot be missed. A creation already over skips
    // the loop; one that ends just after the check still quits it, because the watcher delivers
    // its signal through the event loop.
    connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    // An application exit ends this loop early as well: the result is read only once the
    // creation has really finished.
    future.waitForFinished();
    const bool created = future.result();
    // Cleared before close(), which closeEvent() would otherwise refuse.
    m_busy = false;

    if (created) {
        // Set before close(), which leads to hideEvent(), where this value is sent out.
        m_created = true;
        close();
        return;
    }
    // The creation logged its failed step with the system's reason; the page says it failed
    // and offers the summary again (to retry) or the close.
    qDebug() << "Creation failed on" << rootPath;
    ui->stackedWidget->setCurrentWidget(ui->pageFailed);
    QMessageBox::warning(this, tr("Attenzione"),
                         tr("Non è stato possibile creare %1, controlla che la memoria USB sia formattata correttamente")
                             .arg(kProgramName),
                         QMessageBox::Ok);
}

void NewDeviceWizard::on_failedBackButton_clicked()
{
    // Model, name and volume are untouched, so the creation can be tried again at once.
    ui->stackedWidget->setCurrentWidget(ui->pageSummary);
}

void NewDeviceWizard::on_closeButton_clicked()
{
    close();
}

void NewDeviceWizard::closeEvent(QCloseEvent *event)
{
    if (m_busy) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// close() hides the widget, so this one place serves cancelling, closing and success alike.
// m_created is true only if a creation has succeeded since the last show().
void NewDeviceWizard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    emit closed(m_created);
}

void NewDeviceWizard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // Resets the labels to the form's texts, so the composed ones have to be filled in
        // afterwards.
        ui->retranslateUi(this);
        updateUI();
        return;
    }
    QWidget::changeEvent(event);
}
