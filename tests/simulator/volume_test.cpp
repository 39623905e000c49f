#include "VolumeSource.h"
#include "simulator_test_support.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>

namespace {

struct TypeCase
{
    const char *kernel;
    const char *name;
};

void PrintTo(const TypeCase &c, std::ostream *os)
{
    *os << testName(c.kernel);
}

class VolumeTypeName : public ::testing::TestWithParam<TypeCase>
{
};

TEST_P(VolumeTypeName, MapsTheKernelsName)
{
    EXPECT_EQ(volumeTypeName(QString::fromLatin1(GetParam().kernel)), QString::fromLatin1(GetParam().name));
}

// The kernel's driver names become the names the device's check knows (letter case
// ignored); anything else passes unchanged, and the check refuses it.
INSTANTIATE_TEST_SUITE_P(Table, VolumeTypeName,
                         ::testing::Values(TypeCase{"vfat", "FAT32"}, TypeCase{"VFAT", "FAT32"},
                                           TypeCase{"msdos", "msdos"}, TypeCase{"MSDOS", "msdos"},
                                           TypeCase{"exfat", "ExFAT"}, TypeCase{"fuse.exfat", "ExFAT"},
                                           TypeCase{"ExFAT", "ExFAT"}, TypeCase{"ntfs", "NTFS"},
                                           TypeCase{"ntfs3", "NTFS"}, TypeCase{"fuseblk", "NTFS"},
                                           TypeCase{"ext4", "ext4"}, TypeCase{"tmpfs", "tmpfs"},
                                           TypeCase{"apfs", "apfs"}, TypeCase{"fuse", "fuse"},
                                           TypeCase{"", ""}),
                         [](const auto &info) { return testName(info.param.kernel); });

// Each test writes its own test file and points the source at it.
class VolumeFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_file = m_tmp.filePath(QStringLiteral("volumes"));
        qputenv("ORVEX_VIRTUAL_TEST_VOLUMES", m_file.toLocal8Bit());
    }
    void TearDown() override { qunsetenv("ORVEX_VIRTUAL_TEST_VOLUMES"); }

    QString folder(const QString &name)
    {
        const QString path = m_tmp.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    void write(const QString &text)
    {
        QFile f(m_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    QTemporaryDir m_tmp;
    QString m_file;
};

TEST_F(VolumeFileTest, ListsTheFileInOrder)
{
    const QString sys = folder(QStringLiteral("sys"));
    const QString a = folder(QStringLiteral("stick A"));
    const QString b = folder(QStringLiteral("stickB"));
    write(QStringLiteral("# base volume first\n"
                         "%1\text4\n"
                         "\n"
                         "%2\tvfat\tMY STICK\t59000000000\t63000000000\r\n"
                         "%3\texfat\t\n")
              .arg(sys, a, b));
    VolumeSource source;
    const QList<Volume> v = source.mounted();
    ASSERT_EQ(v.size(), 3);

    EXPECT_EQ(v[0].rootPath, sys);
    EXPECT_EQ(v[0].fileSystemType, QStringLiteral("ext4"));
    EXPECT_EQ(v[0].device, sys.toUtf8());
    EXPECT_TRUE(v[0].name.isEmpty());

    EXPECT_EQ(v[1].rootPath, a);
    EXPECT_EQ(v[1].fileSystemType, QStringLiteral("FAT32"));
    EXPECT_EQ(v[1].name, QStringLiteral("MY STICK"));
    EXPECT_EQ(v[1].bytesAvailable, 59000000000LL);
    EXPECT_EQ(v[1].bytesTotal, 63000000000LL);

    // Byte figures the line leaves out come from the folder's own file system, when asked.
    const QStorageInfo info(b);
    EXPECT_EQ(v[2].fileSystemType, QStringLiteral("ExFAT"));
    Volume withSpace = v[2];
    EXPECT_TRUE(withSpace.spaceUnread);
    VolumeSource::readSpace(withSpace);
    EXPECT_FALSE(withSpace.spaceUnread);
    EXPECT_EQ(withSpace.bytesTotal, info.bytesTotal());
    EXPECT_GT(withSpace.bytesTotal, 0);
    Volume given = v[1];
    VolumeSource::readSpace(given);
    EXPECT_EQ(given.bytesTotal, 63000000000LL);

    EXPECT_TRUE(v[1] == v[1]);
    EXPECT_FALSE(v[1] == v[2]);
}

// Deleting a folder removes its stick at the next call; a missing file lists nothing.
TEST_F(VolumeFileTest, FollowsTheFoldersAndTheFile)
{
    const QString a = folder(QStringLiteral("a"));
    const QString b = folder(QStringLiteral("b"));
    write(QStringLiteral("%1\texfat\n%2\tntfs\n").arg(a, b));
    VolumeSource source;
    EXPECT_EQ(source.mounted().size(), 2);

    ASSERT_TRUE(QDir(a).removeRecursively());
    const QList<Volume> left = source.mounted();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].rootPath, b);
    EXPECT_EQ(left[0].fileSystemType, QStringLiteral("NTFS"));

    ASSERT_TRUE(QFile::remove(m_file));
    EXPECT_TRUE(source.mounted().isEmpty());
}

// Malformed lines are skipped, and logged once for each version of the file.
TEST_F(VolumeFileTest, MalformedLinesAreSkippedAndLoggedOncePerChange)
{
    const QString a = folder(QStringLiteral("a"));
    const QString bad = QStringLiteral(
                            "%1\n"                       // no type
                            "%1\t\n"                     // empty type
                            "relative/path\texfat\n"     // not an absolute path
                            "%1\texfat\tname\t12\n"      // one byte figure
                            "%1\texfat\tname\tx\t10\n"   // not a number
                            "%1\texfat\tname\t-1\t10\n"  // negative
                            "%1\texfat\tname\t1\t2\t3\n" // too many fields
                            "%1\texfat\tgood\n")
                            .arg(a);
    write(bad);
    LogCapture log;
    VolumeSource source;
    QList<Volume> v = source.mounted();
    ASSERT_EQ(v.size(), 1);
    EXPECT_EQ(v[0].name, QStringLiteral("good"));
    EXPECT_EQ(log.matching(QStringLiteral("skipped")).size(), 7);

    source.mounted();
    EXPECT_EQ(log.matching(QStringLiteral("skipped")).size(), 7);

    write(bad + QStringLiteral("%1\n").arg(a));
    v = source.mounted();
    EXPECT_EQ(v.size(), 1);
    EXPECT_EQ(log.matching(QStringLiteral("skipped")).size(), 15);
}

// Without the test file the system's list is used: its valid and ready volumes in order.
TEST(VolumeSystemList, FollowsTheMountedVolumes)
{
    qunsetenv("ORVEX_VIRTUAL_TEST_VOLUMES");
    VolumeSource source;
    const QList<Volume> v = source.mounted();
    QStringList expected;
    for (const QStorageInfo &info : QStorageInfo::mountedVolumes())
        if (info.isValid() && info.isReady())
            expected.append(info.rootPath());
    QStringList roots;
    for (const Volume &volume : v) {
        roots.append(volume.rootPath);
        EXPECT_FALSE(volume.device.isEmpty());
        // Already mapped: a driver name such as "vfat" would change again.
        EXPECT_EQ(volume.fileSystemType, volumeTypeName(volume.fileSystemType));
    }
    EXPECT_EQ(roots, expected);
    EXPECT_FALSE(roots.isEmpty());
}

} // namespace
