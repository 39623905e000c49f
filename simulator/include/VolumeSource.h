#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One mounted volume as the shell sees it. The file-system type is the name the virtual
// device compares against ("FAT32", "ExFAT", "NTFS", "msdos", or the kernel's own name).
struct Volume
{
    QString rootPath;
    QString fileSystemType;
    QString name;
    QByteArray device;
    qint64 bytesAvailable = 0;
    qint64 bytesTotal = 0;
    // The figures are still to be read from the folder (VolumeSource::readSpace).
    bool spaceUnread = false;

    bool isValid() const { return !rootPath.isEmpty(); }
    // The same volume: same device node and same root path.
    bool operator==(const Volume &other) const
    {
        return device == other.device && rootPath == other.rootPath;
    }
};

// Linux reports the driver's name ("vfat" for a FAT32 stick); this gives the name the
// device's file-system check knows. Letter case is ignored; unknown types pass unchanged.
QString volumeTypeName(const QString &kernelType);

// The mounted volumes, in the system's order, valid and ready ones only.
//
// Test aid: when the environment variable ORVEX_VIRTUAL_TEST_VOLUMES names a file when
// the source is made, every call reads that file instead of the system list, one volume
// per line: rootPath<TAB>kernel type[<TAB>name[<TAB>bytes available<TAB>bytes total]].
// Blank lines and lines starting with '#' are skipped; a line whose folder does not
// exist is not listed; a missing file lists nothing; malformed lines are skipped and
// logged once per change of the file. The device is the root path, and byte figures the
// line leaves out come from the folder's file system when readSpace asks for them: a pass
// every second over many lines then costs no file-system query per line.
class VolumeSource
{
public:
    VolumeSource();

    QList<Volume> mounted();
    // Fills in the byte figures a test-file line left out, from QStorageInfo.
    static void readSpace(Volume &volume);

private:
    QList<Volume> fromTestFile();
    // The well-formed lines of the file last read; logs the others.
    QList<Volume> parseTestFile() const;

    QString m_testFile;
    // What the test file held at the last call (nullopt: missing), to log its faults once.
    std::optional<QByteArray> m_lastContent;
    bool m_readTestFile = false;
    QList<Volume> m_listed;
};
