/*
 * Checks the channel counts kept in the shared Specs object, and the small JSON descriptor that
 * marks a folder as a virtual device. writeJson creates the descriptor inside a folder that must
 * already exist, and isVirtualOrvex later looks for it under orvex-data in a given root. The last
 * test uses the first function to prepare the input of the second, so a fault in writing can also
 * show up there.
 */
#include "test_support.h"

#include "OVirtual.h"
#include "Specs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(SpecsCounts, DefaultsThenKeepTheLastModel)
{
    Specs *s = Specs::instance();
    EXPECT_EQ(s, Specs::instance());
    EXPECT_EQ(s->outputsCount(), 6);
    EXPECT_EQ(s->inputsCount(), 0);
    EXPECT_EQ(s->extrasCount(), 0);
    s->setOutputsCount(16);
    s->setInputsCount(12);
    s->setExtrasCount(8);
    EXPECT_EQ(Specs::instance()->outputsCount(), 16);
    EXPECT_EQ(Specs::instance()->inputsCount(), 12);
    EXPECT_EQ(Specs::instance()->extrasCount(), 8);
    // Puts the starting counts back, because the object lives as long as the process and the
    // checks at the top of this test rely on them.
    s->setOutputsCount(6);
    s->setInputsCount(0);
    s->setExtrasCount(0);
}

TEST(VirtualDescriptor, WritesTheIndentedForm)
{
    QTemporaryDir tmp;
    const std::pair<const char *, int> models[] = {{"Orvex", 32}, {"Orvex Stage16", 256}, {"Orvex Mini", 128}};
    for (const auto &[model, memory] : models) {
        QString path = tmp.filePath("orvex.json");
        // All three models go to the same path. The third name is three characters shorter than
        // the second, so old bytes would remain at the end if the file were not truncated.
        ASSERT_TRUE(OVirtual::writeJson(path, QString::fromLatin1(model), memory));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray expected = QByteArray("{\n    \"device\": \"") + model + "\",\n    \"memory\": "
                                    + QByteArray::number(memory) + "\n}\n";
        EXPECT_EQ(f.readAll(), expected) << model;
    }
}

TEST(VirtualDescriptor, FailsWithoutItsFolder)
{
    QTemporaryDir tmp;
    QString path = tmp.filePath("missing/orvex.json");
    EXPECT_FALSE(OVirtual::writeJson(path, "Orvex", 64));
    EXPECT_FALSE(QFile::exists(path));
    // The parent folder is not created on the way, so a caller has to make it first.
    EXPECT_FALSE(QDir(tmp.filePath("missing")).exists());
}

TEST(VirtualDescriptor, FailsWhenTheTextCannotBeWritten)
{
    // A device that accepts the open but has no room for anything.
    QString full = QStringLiteral("/dev/full");
    // This device exists only on some systems, so the test is skipped elsewhere.
    if (!QFile::exists(full))
        GTEST_SKIP() << "no /dev/full here";
    EXPECT_FALSE(OVirtual::writeJson(full, "Orvex", 64));
}

TEST(VirtualDescriptor, RecognisesOnlyAFolderWithItsDescriptor)
{
    struct Case
    {
        const char *name;
        bool makeDataDir;
        bool dataDirIsFile;
        bool makeJson;
        bool expected;
    };
    const Case cases[] = {
        {"empty volume", false, false, false, false},
        {"folder without orvex.json", true, false, false, false},
        {"orvex-data is a file", false, true, false, false},
        {"folder with orvex.json", true, false, true, true},
    };
    for (const Case &c : cases) {
        QTemporaryDir tmp;
        if (c.makeDataDir) {
            ASSERT_TRUE(QDir(tmp.path()).mkdir("orvex-data"));
        }
        if (c.dataDirIsFile) {
            QFile f(tmp.filePath("orvex-data"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // Works only in a row that also sets makeDataDir, since writeJson does not create the
        // folder.
        if (c.makeJson) {
            QString json = tmp.filePath("orvex-data/orvex.json");
            ASSERT_TRUE(OVirtual::writeJson(json, "Orvex", 64));
        }
        QString root = tmp.path();
        EXPECT_EQ(OVirtual::isVirtualOrvex(root), c.expected) << c.name;
    }
}

} // namespace
