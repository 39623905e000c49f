#pragma once

#include "VolumeSource.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace Ui {
class NewDeviceWizard;
}
class DiskItemDelegate;

// The window in which the user turns a USB stick into a new virtual device: model and
// capacity, an optional name, the stick's summary, then the creation on a pool thread
// while a busy page shows; after a failure a page says so and offers the summary again or
// the close. Every hide emits closed() with whether a device was created.
class NewDeviceWizard : public QWidget
{
    Q_OBJECT

public:
    // What the wizard asks of the virtual device; a call left empty is the virtual
    // device's own static function; a test may pass its own (to hold a creation open, say).
    struct DeviceCalls
    {
        // Creates a device folder on a volume: (root path, file-system type, model,
        // memory in GB, name); runs on a pool thread.
        std::function<bool(const QString &rootPath, const QString &fileSystemType,
                           const QString &model, int memoryGB, const QString &name)>
            create;
        // The file-system type is one a device can live on.
        std::function<bool(const QString &fileSystemType)> checkFilesystem;
        // The root path already holds a device folder.
        std::function<bool(const QString &rootPath)> isVirtualDeviceMemory;
    };

    explicit NewDeviceWizard(QWidget *parent = nullptr, DeviceCalls calls = {});
    ~NewDeviceWizard() override;

    // Opens the wizard for a volume, reset to "Orvex" 32 GB on the model page.
    void show(const Volume &volume);
    void updateUI();

signals:
    void closed(bool created);

private slots:
    void on_orvex32Button_clicked();
    void on_orvex64Button_clicked();
    void on_orvex128Button_clicked();
    void on_orvexstage128Button_clicked();
    void on_orvexstage1TButton_clicked();
    void on_orvexmini64Button_clicked();
    void on_orvexmini128Button_clicked();
    void on_nextButton_clicked();
    void on_backButton_clicked();
    void on_cancelButton_clicked();
    void on_createButton_clicked();
    void on_failedBackButton_clicked();
    void on_closeButton_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void chooseModel(const QString &model, int capacity, const QString &image);
    void fillDriveList();

    Ui::NewDeviceWizard *ui;
    DiskItemDelegate *m_delegate;
    DeviceCalls m_calls;
    int m_capacity = 0;
    QString m_model;
    QString m_image;
    Volume m_volume;
    bool m_created = false;
    bool m_busy = false;
};
