/*
 * Helpers the file routes share: short answers, id parsing, temporary folders, and the checks that
 * keep paths inside the data folder. The checks compare canonical paths, with links and ".."
 * resolved, so a path must exist to pass. readablePath() judges what is to be read and
 * isConfinedDir() a folder; ensureConfinedDir() and moveIntoPlace() ask the latter before they
 * change the disk.
 */
#include "FileRouteSupport.h"

#include "ServerLog.h"

#include "DbMngr.h"
#include "QueryWrapper.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace FileRouteSupport {

void setText(httplib::Response &res, int status, const QString &text)
{
    res.status = status;
    res.set_content(text.toStdString(), "text/plain");
}

void setJson(httplib::Response &res, const QString &json)
{
    res.status = 200;
    res.set_content(json.toStdString(), "text/json");
}

// The decimal digits are encoded, not the binary number: 12 gives "MTI=".
QString idText(quint64 id)
{
    return QString::fromLatin1(QByteArray::number(id).toBase64());
}

QString fromBase64(const QString &text)
{
    return QString::fromUtf8(QByteArray::fromBase64(text.toUtf8()));
}

std::optional<quint32> parseUInt32(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + quint64(c.unicode() - u'0');
        // Tested after every digit, so the 64-bit value cannot wrap however long the text is:
        // "4294967296" fails on its last digit.
        if (value > 0xffffffffULL)
            return std::nullopt;
    }
    return quint32(value);
}

// 0 stands for bad input as well as for "0"; parseUInt32() tells them apart.
quint32 toUInt32(const QString &text)
{
    return parseUInt32(text).value_or(0);
}

QString canonicalDataDir()
{
    return QFileInfo(dbMngr.sysDataDir()).canonicalFilePath();
}

// The added slash keeps "/database/x" out of "/data". An empty root is refused because the slash
// alone would match every absolute path. The root is not within itself.
bool isWithin(const QString &canonical, const QString &root)
{
    return !root.isEmpty() && !canonical.isEmpty() && canonical.startsWith(root + QLatin1Char('/'));
}

QString readablePath(const QString &path, const QString &ownRoot)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    const QString own = ownRoot.isEmpty() ? QString() : QFileInfo(ownRoot).canonicalFilePath();
    // The caller gets the resolved path, so what it opens is what was checked, not a link.
    if (isWithin(canonical, canonicalDataDir()) || isWithin(canonical, own))
        return canonical;
    qCWarning(_wsvrLc()).noquote() << QStringLiteral("Refused path outside the data folder: %1").arg(path);
    return QString();
}

bool isConfinedDir(const QString &dir)
{
    const QFileInfo info(dir);
    const QString canonical = info.canonicalFilePath();
    const QString root = canonicalDataDir();
    // The data folder itself counts here. isDir() also matters when both paths are missing, since
    // their canonical forms are then both empty and would compare equal.
    if (info.isDir() && (canonical == root || isWithin(canonical, root)))
        return true;
    qCWarning(_wsvrLc()).noquote() << QStringLiteral("Refused folder outside the data folder: %1").arg(dir);
    return false;
}

bool ensureConfinedDir(const QString &dir)
{
    const QFileInfo info(dir);
    // A dangling link does not exist but is a link: it skips the mkdir and is refused by the last
    // check.
    if (!info.exists() && !info.isSymLink()) {
        // The parent is checked first: a new folder is never made through a link that leads out.
        QString parent = QDir::cleanPath(dir);
        parent = parent.left(parent.lastIndexOf(QLatin1Char('/')));
        if (!isConfinedDir(parent))
            return false;
        // The result can be ignored, since the check below decides; it also passes a folder that
        // another request made in the meantime.
        QDir().mkdir(dir);
    }
    return isConfinedDir(dir);
}

bool moveIntoPlace(const QString &from, const QString &to)
{
    // Only the target's folder is checked, so the caller answers for the source. Both must be on
    // one file system, or the rename fails.
    QString folder = QDir::cleanPath(to);
    folder = folder.left(folder.lastIndexOf(QLatin1Char('/')));
    if (!isConfinedDir(folder))
        return false;
    // rename(2) replaces the target in one step and never follows a link found there.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    qCWarning(_wsvrLc()).noquote() << QStringLiteral("Cannot move %1 to %2: %3")
                                          .arg(from, to, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

// Keeps the part between the last separator of either kind and the first dot after it:
// "C:\music\take.1.wav" gives "take". A name such as ".wav" gives an empty string, which the
// caller has to handle.
QString baseName(const QString &clientFileName)
{
    QString name = clientFileName;
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name.left(255);
}

bool failedStatement(httplib::Response &res, const StatementFailures &failures)
{
    if (!failures.any())
        return false;
    setText(res, 500, QString::fromStdString(DatabaseError(failures.reason()).what()));
    return true;
}

// The X's are replaced to make a new, unique name. Null means that no folder could be made, so
// callers test for it first.
std::shared_ptr<QTemporaryDir> requestTempDir()
{
    auto dir = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvex-XXXXXX"));
    if (dir->isValid())
        return dir;
    qCWarning(_wsvrLc()).noquote() << QStringLiteral("Cannot make a temporary folder: %1").arg(dir->errorString());
    return nullptr;
}

} // namespace FileRouteSupport
