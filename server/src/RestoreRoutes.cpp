// POST "/update", "/restore_upload" and "/restore_default".

#include "FileRoutes.h"

#include "FileRouteSupport.h"
#include "ServerLog.h"
#include "ServerRoot.h"
#include "UploadMachinery.h"
#include "WebServer.h"

#include "DbMngr.h"
#include "OSystemInterface.h"
#include "RestoreDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace FileRoutes {

namespace {

using FileRouteSupport::setText;
using httplib::ContentReader;
using httplib::Request;
using httplib::Response;
using Kind = RestoreTarget::Kind;

// Sent for a name whose extension is acceptable but whose ids cannot be read; kNotAllowed answers
// the other refusals and a request without a file part.
const char *const kWrongName = R"({"error": "wrong filename", "message": "file not allowed"})";
const char *const kNotAllowed = R"({"error": "file not allowed", "message": "file not allowed"})";

// A Base64 text of decimal digits: the id, or nothing when the digits are not there or do not
// fit 32 bits.
std::optional<quint32> idOf(const QString &base64)
{
    return FileRouteSupport::parseUInt32(FileRouteSupport::fromBase64(base64));
}

} // namespace

// The path is built from parsed numbers and a tested extension, not from the client's own text:
// track 7 of project 3 gives "projects/3/7.wav". The refused kinds give an empty string, which
// appended to the data folder would name the folder itself, so a caller must test the kind first.
QString RestoreTarget::relativePath() const
{
    switch (kind) {
    case Kind::Track:
    case Kind::WavePoints:
        return QStringLiteral("projects/%1/%2.%3").arg(projectId).arg(id).arg(extension);
    case Kind::Midi:
        return QStringLiteral("midi/%1.mid").arg(id);
    case Kind::Score:
        return QStringLiteral("scores/%1.pdf").arg(id);
    case Kind::Media:
        return QStringLiteral("media/%1.%2").arg(id).arg(extension);
    case Kind::Database:
        return QStringLiteral("conf/orvexdb.restore");
    case Kind::WrongName:
    case Kind::NotAllowed:
        break;
    }
    return QString();
}

// Works on the name alone, without touching the disk. "MQ==_Mg==.wav" splits at the underscore
// into the Base64 of 1 and 2, so it is track 2 of project 1; "MTI=.mid" loses its last four
// characters and becomes midi id 12.
RestoreTarget restoreTarget(const std::string &fileName)
{
    RestoreTarget target;
    const QString name = QString::fromStdString(fileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        // The one name accepted without a dot is exactly "orvexdb"; the comparison is
        // case-sensitive, unlike that of extensions.
        target.kind = name == QLatin1String("orvexdb") ? Kind::Database : Kind::NotAllowed;
        return target;
    }
    // The extension names a file of the data folder: letters and digits only.
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]{1,10}$"));
    // Lowered before the test, so "WAV" and "wav" lead to the same kind and the same file on disk.
    target.extension = name.mid(dot + 1).toLower();
    if (!plain.match(target.extension).hasMatch()) {
        target.kind = Kind::NotAllowed;
        return target;
    }
    // From here on an early return means a wrong name, so the failed id checks below need not set
    // a kind.
    target.kind = Kind::WrongName;
    if (target.extension == QLatin1String("wav") || target.extension == QLatin1String("json")) {
        const QStringList pieces = name.left(dot).split(QLatin1Char('_'));
        // Exactly one underscore is needed: "MQ==.wav" gives one piece and names no track.
        if (pieces.size() != 2)
            return target;
        const std::optional<quint32> project = idOf(pieces.at(0));
        const std::optional<quint32> track = idOf(pieces.at(1));
        if (!project || !track)
            return target;
        target.kind = target.extension == QLatin1String("wav") ? Kind::Track : Kind::WavePoints;
        target.projectId = *project;
        target.id = *track;
        return target;
    }
    // The id is the name less its last four characters, whatever the extension's length.
    const std::optional<quint32> id = idOf(name.chopped(std::min<qsizetype>(4, name.size())));
    if (!id)
        return target;
    target.id = *id;
    // Whatever else passed the extension test, such as "jpg", counts as media and keeps its
    // extension in the path.
    target.kind = target.extension == QLatin1String("mid") ? Kind::Midi
        : target.extension == QLatin1String("pdf")         ? Kind::Score
                                                           : Kind::Media;
    return target;
}

// The upload is received into a temporary file, moved to one fixed name in the data folder and
// only then handed to the system. The client's file name decides nothing but whether the extension
// is right.
ReaderHandler update(WebServer &web)
{
    return [&web](const Request &req, Response &res, const ContentReader &reader) {
        const QString data = dbMngr.sysDataDir();
        UploadMachinery::Upload upload(web, *uploadConfig("/update"));
        if (!upload.receive(req, res, reader))
            return;
        const QString fileName = QString::fromStdString(upload.parts().fileName());
        qCDebug(_wsvrLc()).noquote() << QStringLiteral("upload update:  \"%1\"").arg(fileName);
        // Tested before the commit, so a refused request leaves an update file already in place as
        // it was.
        if (!upload.parts().sawFilePart() || upload.parts().extension() != QLatin1String("upd"))
            return setText(res, 500, QStringLiteral("File error"));
        const QString path = data + QStringLiteral("orvex_update.upd");
        if (!upload.commit(path))
            return setText(res, 500, QStringLiteral("Error uploading file"));
        FileRouteSupport::setJson(res, QStringLiteral(R"({"success":"update uploaded correctly, Now updating..."})"));
        // The lambda holds path by reference, so it has to run before this handler returns.
        web.root().withSystem([&path](OSystemInterface &system) { system.updateSystem(path); });
    };
}

// Receives the whole file first, then lets restoreTarget decide from its name where it belongs.
// Until the commit each refusal leaves the file at the destination unchanged.
ReaderHandler restoreUpload(WebServer &web)
{
    return [&web](const Request &req, Response &res, const ContentReader &reader) {
        const QString data = dbMngr.sysDataDir();
        UploadMachinery::Upload upload(web, *uploadConfig("/restore_upload"));
        if (!upload.receive(req, res, reader))
            return;
        const std::string &fileName = upload.parts().fileName();
        qCDebug(_wsvrLc()).noquote() << QStringLiteral("restore:  \"%1\"").arg(QString::fromStdString(fileName));
        const RestoreTarget target = restoreTarget(fileName);
        // This kind has its own message, so it is picked out before the general refusal below.
        if (target.kind == Kind::WrongName)
            return setText(res, 500, QString::fromLatin1(kWrongName));
        if (target.refused() || !upload.parts().sawFilePart())
            return setText(res, 500, QString::fromLatin1(kNotAllowed));

        // A database is checked before it may wait for the next load: the live one stays either way.
        if (target.kind == Kind::Database) {
            // The check reads the temporary file, so a refused copy also leaves an earlier waiting
            // one in place.
            if (const QString why = RestoreDatabase::problem(upload.tempPath()); !why.isEmpty()) {
                qCWarning(_wsvrLc()).noquote() << QStringLiteral("Restore database refused: %1").arg(why);
                return setText(res, 500, QStringLiteral("Database refused: %1").arg(why));
            }
        }

        const QString destination = data + target.relativePath();
        // These two kinds live in a folder per project, which must be there before the commit can
        // move a file into it.
        if (target.kind == Kind::Track || target.kind == Kind::WavePoints) {
            if (!FileRouteSupport::ensureConfinedDir(data + QStringLiteral("projects/%1").arg(target.projectId)))
                return setText(res, 500, QStringLiteral("Error uploading file"));
        }
        // The live database stays: the waiting copy replaces it at the next load, and a copy
        // sent again replaces the one that waits.
        const bool placed = upload.commit(destination);
        if (target.kind == Kind::Database) {
            if (placed)
                QFile::setPermissions(destination, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            qCDebug(_wsvrLc()).noquote()
                << QStringLiteral("Restore databse status: %1").arg(placed ? QStringLiteral("true") : QStringLiteral("false"));
        }
        // Reported after the database branch, so that a failed database restore is logged with its
        // status too.
        if (!placed)
            return setText(res, 500, QStringLiteral("Error uploading file"));
        FileRouteSupport::setJson(res, QStringLiteral(R"({"success":"restore file completed"})"));
    };
}

Handler restoreDefault(WebServer &web)
{
    return [&web](const Request &, Response &res) {
        // Without this gate, a plain request with no upload could queue the default database to
        // replace the live one.
        if (!web.root().isRestoreMode())
            return setText(res, 403, QStringLiteral("Unauthorized"));
        const QString conf = dbMngr.sysDataDir() + QStringLiteral("conf/");
        const QString target = conf + QStringLiteral("orvexdb.restore");
        // Copied beside its place and renamed over it: a waiting copy is replaced whole or not
        // at all.
        const QString staging = conf + QStringLiteral("uploading_%1.tmp").arg(web.nextUpload());
        // QFile::copy does not overwrite, so a leftover of the same name would make the copy fail.
        QFile::remove(staging);
        // The steps depend on each other and stop at the first failure. A file copied out of the
        // Qt resources is read-only, so the owner's write permission is set before the rename, and
        // the target never appears without it.
        bool done = FileRouteSupport::isConfinedDir(conf) && QFile::copy(QStringLiteral(":/datamodel/orvexdb.db"), staging)
            && QFile::setPermissions(staging, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && FileRouteSupport::moveIntoPlace(staging, target);
        if (!done) {
            // Whichever step failed, no half-made copy stays behind; removing a file that was
            // never created does no harm.
            QFile::remove(staging);
            qCWarning(_wsvrLc()) << "Default database not copied";
            return setText(res, 500, QStringLiteral("Error restoring default database"));
        }
        FileRouteSupport::setJson(res, QStringLiteral(R"({"success":"restore default completed"})"));
    };
}

} // namespace FileRoutes
