#pragma once

// The wizard opened on a folder standing for a stick, with the calls a test gives it, and the
// helpers its checks share.

#include "NewDeviceWizard.h"
#include "simulator_test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QListWidget>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <memory>

class WizardFixture : public ::testing::Test
{
protected:
    // The device calls the wizard is made with.
    virtual NewDeviceWizard::DeviceCalls calls() = 0;

    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_root = m_tmp.filePath(QStringLiteral("stick"));
        ASSERT_TRUE(QDir().mkpath(m_root));
        m_wizard = std::make_unique<NewDeviceWizard>(nullptr, calls());
        m_closed = std::make_unique<QSignalSpy>(m_wizard.get(), &NewDeviceWizard::closed);
    }
    void TearDown() override
    {
        m_closed.reset();
        m_wizard.reset();
    }

    // The stick as a volume: 59 of 63 GB free unless said otherwise.
    Volume volume(const QString &type, const QString &name = QString(), qint64 available = 59000000000LL,
                  qint64 total = 63000000000LL) const
    {
        Volume v;
        v.rootPath = m_root;
        v.fileSystemType = type;
        v.name = name;
        v.device = m_root.toUtf8();
        v.bytesAvailable = available;
        v.bytesTotal = total;
        return v;
    }
    template <typename T>
    T *child(const char *name) const
    {
        T *w = m_wizard->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char *name) { child<QAbstractButton>(name)->click(); }
    QWidget *currentPage() const { return child<QStackedWidget>("stackedWidget")->currentWidget(); }
    QString pageName() const { return currentPage()->objectName(); }
    QModelIndex row() const { return child<QListWidget>("listWidget")->model()->index(0, 0); }
    // Presses "Crea" and answers the message box it opens.
    BoxSeen createAnswering(QMessageBox::StandardButton button)
    {
        BoxSeen box;
        answerNextMessageBox(button, &box);
        click("createButton");
        EXPECT_TRUE(box.shown);
        EXPECT_EQ(box.title, QStringLiteral("Attenzione"));
        return box;
    }

    QTemporaryDir m_tmp;
    QString m_root;
    std::unique_ptr<NewDeviceWizard> m_wizard;
    std::unique_ptr<QSignalSpy> m_closed;
};
