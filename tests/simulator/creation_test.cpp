// The new-device wizard with the virtual device's own creation: what lands on the stick, the
// overwrite question, unsupported volumes, and links in the device folder.
#include "NewDeviceWizard.h"
#include "VirtualDevice.h"
#include "simulator_test_support.h"
#include "wizard_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Every entry under a folder with its checksum ("name sum", sorted); links are listed, not
// followed.
QStringList checksums(const QString &root)
{
    QMap<QString, QByteArray> sums;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(root).relativeFilePath(info.filePath());
        if (info.isSymLink()) {
            sums.insert(name, "-> " + info.symLinkTarget().toUtf8());
        } else if (info.isFile()) {
            QFile file(info.filePath());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            sums.insert(name, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        } else {
            sums.insert(name, "dir");
        }
    }
    QStringList lines;
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        lines.append(it.key() + QLatin1Char(' ') + QString::fromUtf8(it.value()));
    return lines;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class CreationTest : public WizardFixture
{
protected:
    // The device's own calls, with a look at the page shown while the creation runs.
    NewDeviceWizard::DeviceCalls calls() override
    {
        NewDeviceWizard::DeviceCalls c;
        c.create = [this](const QString &root, const QString &fs, const QString &model, int memory, const QString &name) {
            m_pageDuringCreation = m_pageName;
            return VirtualDevice::createVirtualDevice(root, fs, model, memory, name);
        };
        return c;
    }
    void SetUp() override
    {
        WizardFixture::SetUp();
        QObject::connect(child<QStackedWidget>("stackedWidget"), &QStackedWidget::currentChanged,
                         [this] { m_pageName = pageName(); });
    }

    QString data(const QString &name = QString()) const
    {
        return m_root + QStringLiteral("/orvex-data") + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }
    // A device made on the stick earlier, with a project the library now holds.
    void existingDevice()
    {
        ASSERT_TRUE(VirtualDevice::createVirtualDevice(m_root, QStringLiteral("exfat"), QStringLiteral("Orvex Mini"), 64,
                                                       QStringLiteral("Old")));
        ASSERT_TRUE(sqlExec(data(QStringLiteral("conf/orvexdb")), QStringLiteral("INSERT INTO projects (name) VALUES ('Old song')")));
        writeFile(data(QStringLiteral("projects/1/track.wav")), "RIFF old track");
        writeFile(data(QStringLiteral("media/cover.png")), "old picture");
    }

    QString m_pageName;
    QString m_pageDuringCreation;
};

// The model and capacity chosen, a name typed: the device folder, its descriptor, its
// database with the name, and the name mirrored into config.ini.
TEST_F(CreationTest, FullCreationWritesTheDevice)
{
    m_wizard->show(volume(QStringLiteral("ExFAT")));
    EXPECT_EQ(m_wizard->windowTitle(), QStringLiteral("Crea Talvo"));
    EXPECT_TRUE(child<QAbstractButton>("orvex32Button")->isChecked());
    click("orvexstage1TButton");
    click("nextButton");
    EXPECT_EQ(child<QLabel>("labelSummaryModel")->text(), QStringLiteral("Orvex Stage16 1024GB"));
    QTest::keyClicks(child<QLineEdit>("lineEdit"), QStringLiteral("Stage"));
    click("createButton");

    EXPECT_EQ(m_pageDuringCreation, QStringLiteral("pageWaiting"));
    EXPECT_FALSE(m_wizard->isVisible());
    ASSERT_EQ(m_closed->size(), 1);
    EXPECT_TRUE(m_closed->at(0).at(0).toBool());

    QFile descriptor(data(QStringLiteral("orvex.json")));
    ASSERT_TRUE(descriptor.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(descriptor.readAll()).object(),
              (QJsonObject{{QStringLiteral("device"), QStringLiteral("Orvex Stage16")}, {QStringLiteral("memory"), 1024}}));
    EXPECT_EQ(sqlColumn(data(QStringLiteral("conf/orvexdb")), QStringLiteral("SELECT value FROM config WHERE name = 'orvex_name'")),
              QStringList{QStringLiteral("Stage")});
    EXPECT_EQ(QSettings(data(QStringLiteral("config.ini")), QSettings::IniFormat).value(QStringLiteral("orvex_name")).toString(),
              QStringLiteral("Stage"));
    for (const char *folder : {"conf", "midi", "projects", "scores", "media"})
        EXPECT_TRUE(QFileInfo(data(QString::fromLatin1(folder))).isDir()) << folder;
}

// A stick that holds a device: No leaves every file as it was; Yes makes the device anew
// with a fresh library.
TEST_F(CreationTest, OverwriteAsksAndRecreates)
{
    existingDevice();
    const auto before = checksums(m_root);

    m_wizard->show(volume(QStringLiteral("ExFAT")));
    click("orvex64Button");
    click("nextButton");
    EXPECT_EQ(createAnswering(QMessageBox::No).text,
              QStringLiteral("Un Talvo è già presente nella memoria USB, vuoi sovrascriverlo?\nTutti i dati precedenti andranno persi"));
    EXPECT_EQ(pageName(), QStringLiteral("pageSummary"));
    EXPECT_EQ(checksums(m_root), before);
    EXPECT_TRUE(m_closed->isEmpty());

    QTest::keyClicks(child<QLineEdit>("lineEdit"), QStringLiteral("New"));
    createAnswering(QMessageBox::Yes);
    ASSERT_EQ(m_closed->size(), 1);
    EXPECT_TRUE(m_closed->at(0).at(0).toBool());
    EXPECT_EQ(sqlColumn(data(QStringLiteral("conf/orvexdb")), QStringLiteral("SELECT count(*) FROM projects")),
              QStringList{QStringLiteral("0")});
    EXPECT_EQ(sqlColumn(data(QStringLiteral("conf/orvexdb")), QStringLiteral("SELECT value FROM config WHERE name = 'orvex_name'")),
              QStringList{QStringLiteral("New")});
    EXPECT_FALSE(QFile::exists(data(QStringLiteral("projects/1/track.wav"))));
    EXPECT_FALSE(QFile::exists(data(QStringLiteral("media/cover.png"))));
    QFile descriptor(data(QStringLiteral("orvex.json")));
    ASSERT_TRUE(descriptor.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(descriptor.readAll()).object().value(QStringLiteral("memory")).toInt(), 64);
}

// An unsupported volume: its row is greyed out, "Crea" still runs into the failure box, the
// wizard shows the failure, closing it reports false, and nothing is written.
TEST_F(CreationTest, UnsupportedVolumeWritesNothing)
{
    m_wizard->show(volume(QStringLiteral("ext4")));
    auto *list = child<QListWidget>("listWidget");
    const Qt::ItemFlags flags = list->model()->flags(list->model()->index(0, 0));
    EXPECT_FALSE(flags & Qt::ItemIsEnabled);
    EXPECT_FALSE(flags & Qt::ItemIsSelectable);
    click("nextButton");
    EXPECT_EQ(createAnswering(QMessageBox::Ok).text,
              QStringLiteral("Non è stato possibile creare Talvo, controlla che la memoria USB sia formattata correttamente"));
    EXPECT_EQ(pageName(), QStringLiteral("pageFailed"));
    EXPECT_TRUE(m_wizard->isVisible());
    EXPECT_TRUE(m_closed->isEmpty());
    EXPECT_TRUE(m_wizard->close());
    ASSERT_EQ(m_closed->size(), 1);
    EXPECT_FALSE(m_closed->at(0).at(0).toBool());
    EXPECT_TRUE(QDir(m_root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// A device folder, or one of its five folders, that is a link to a folder off the stick:
// overwriting removes the link and leaves the linked folder's files alone.
TEST_F(CreationTest, LinksInTheDeviceFolderAreNotFollowed)
{
    for (const char *linked : {"orvex-data/projects", "orvex-data/media", "orvex-data/conf", "orvex-data"}) {
        SCOPED_TRACE(linked);
        QDir(m_root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_root));
        existingDevice();
        const QString outside = m_tmp.filePath(QStringLiteral("home-%1").arg(QString::fromLatin1(linked).replace('/', '-')));
        writeFile(outside + QStringLiteral("/keep.txt"), "host file");
        writeFile(outside + QStringLiteral("/projects/song.wav"), "host track");
        const QString link = m_root + QLatin1Char('/') + QString::fromLatin1(linked);
        if (qstrcmp(linked, "orvex-data") == 0) {
            // The whole device folder elsewhere, descriptor included.
            ASSERT_TRUE(QDir(link).removeRecursively());
            writeFile(outside + QStringLiteral("/orvex.json"), "{\"device\":\"Orvex\",\"memory\":32}");
        } else {
            ASSERT_TRUE(QDir(link).removeRecursively());
        }
        ASSERT_TRUE(QFile::link(outside, link));
        const QStringList outsideBefore = checksums(outside);

        m_wizard->show(volume(QStringLiteral("ExFAT")));
        click("nextButton");
        // Yes to the overwrite question; a failure box, if one came, is answered too.
        QStringList boxes;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&boxes] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (!box || !box->isVisible())
                    continue;
                boxes.append(box->text());
                box->button(box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok)->click();
            }
        });
        answer.start();
        click("createButton");
        answer.stop();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(QLatin1Char('|')).toStdString();
        ASSERT_FALSE(m_closed->isEmpty());
        EXPECT_TRUE(m_closed->last().at(0).toBool());

        const QFileInfo replaced(link);
        EXPECT_FALSE(replaced.isSymLink());
        EXPECT_TRUE(replaced.isDir());
        EXPECT_EQ(checksums(outside), outsideBefore);
        EXPECT_TRUE(QFile::exists(data(QStringLiteral("orvex.json"))));
        m_closed->clear();
    }
}

} // namespace
