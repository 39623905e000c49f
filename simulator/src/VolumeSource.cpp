/*
 * Lists the volumes the simulator may use: those QStorageInfo reports as mounted or, when the
 * environment variable ORVEX_VIRTUAL_TEST_VOLUMES names a file, those listed there. mounted()
 * picks the source on each call. Both ways run the type through volumeTypeName, and a listed
 * volume without sizes is marked so that readSpace can fill them in later.
 */
#include "VolumeSource.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

QString volumeTypeName(const QString &kernelType)
{
    const QString type = kernelType.toLower();
    if (type == QLatin1String("vfat"))
        return QStringLiteral("FAT32");
    if (type == QLatin1String("msdos"))
        return QStringLiteral("msdos");
    if (type == QLatin1String("exfat") || type == QLatin1String("fuse.exfat"))
        return QStringLiteral("ExFAT");
    // ntfs-3g and exfat-fuse both report "fuseblk"; either way the stick is accepted.
    if (type == QLatin1String("ntfs") || type == QLatin1String("ntfs3")
        || type == QLatin1String("fuseblk"))
        return QStringLiteral("NTFS");
    // An unknown type comes back as it was given, so "ext4" stays "ext4" and
    // VirtualDevice::checkFilesystem refuses it.
    return kernelType;
}

VolumeSource::VolumeSource()
    : m_testFile(qEnvironmentVariable("ORVEX_VIRTUAL_TEST_VOLUMES"))
{
}

QList<Volume> VolumeSource::mounted()
{
    if (!m_testFile.isEmpty())
        return fromTestFile();

    QList<Volume> volumes;
    const QList<QStorageInfo> infos = QStorageInfo::mountedVolumes();
    for (const QStorageInfo &info : infos) {
        if (!info.isValid() || !info.isReady())
            continue;
        Volume v;
        v.rootPath = info.rootPath();
        v.fileSystemType = volumeTypeName(QString::fromUtf8(info.fileSystemType()));
        v.name = info.name();
        v.device = info.device();
        v.bytesAvailable = info.bytesAvailable();
        v.bytesTotal = info.bytesTotal();
        volumes.append(v);
    }
    return volumes;
}

void VolumeSource::readSpace(Volume &volume)
{
    // Only a volume still marked is read, so sizes given in the test file are not replaced by the
    // real ones.
    if (!volume.spaceUnread)
        return;
    const QStorageInfo info(volume.rootPath);
    volume.bytesAvailable = info.bytesAvailable();
    volume.bytesTotal = info.bytesTotal();
    volume.spaceUnread = false;
}

namespace {
bool parseBytes(const QString &text, qint64 *value)
{
    // Text that is empty, not a number or too large for 64 bits leaves ok false; a negative number
    // is refused as well.
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok && *value >= 0;
}
} // namespace

QList<Volume> VolumeSource::fromTestFile()
{
    QFile file(m_testFile);
    // No value means the file could not be opened, which differs from an empty file. On the first
    // call a missing file equals the unset last content, so m_readTestFile is what gets it parsed
    // and logged once.
    std::optional<QByteArray> current;
    if (file.open(QIODevice::ReadOnly))
        current = file.readAll();
    // The file is parsed, and its faults logged, only when it changed since the last call.
    if (!m_readTestFile || current != m_lastContent) {
        m_readTestFile = true;
        m_lastContent = current;
        m_listed = parseTestFile();
    }
    // Every call looks for the folders again: deleting one removes its stick.
    QList<Volume> volumes;
    for (const Volume &v : std::as_const(m_listed))
        if (QFileInfo(v.rootPath).isDir())
            volumes.append(v);
    return volumes;
}

QList<Volume> VolumeSource::parseTestFile() const
{
    if (!m_lastContent) {
        qDebug() << "Test volume file missing:" << m_testFile;
        return {};
    }
    QList<Volume> listed;
    const QList<QByteArray> lines = m_lastContent->split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = QString::fromUtf8(lines.at(i));
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        Volume v;
        // Four fields are refused, as a free size without a total. A line with the fields /tmp/a,
        // vfat and MUSIC passes with three: type FAT32, name MUSIC, and spaceUnread true because
        // it gives no sizes.
        bool ok = (fields.size() == 2 || fields.size() == 3 || fields.size() == 5)
                  && QFileInfo(fields.at(0)).isAbsolute() && !fields.at(1).isEmpty();
        bool haveBytes = false;
        if (ok && fields.size() == 5) {
            ok = parseBytes(fields.at(3), &v.bytesAvailable) && parseBytes(fields.at(4), &v.bytesTotal);
            haveBytes = true;
        }
        if (!ok) {
            qDebug() << "Test volume file" << m_testFile << "line" << (i + 1)
                     << "skipped, expected rootPath<TAB>type[<TAB>name[<TAB>available<TAB>total]]:" << line;
            continue;
        }
        v.rootPath = fields.at(0);
        v.fileSystemType = volumeTypeName(fields.at(1));
        if (fields.size() >= 3)
            v.name = fields.at(2);
        v.device = v.rootPath.toUtf8();
        v.spaceUnread = !haveBytes;
        listed.append(v);
    }
    return listed;
}
