// POST "/upload_media", "/upload_mp3_txt", "/upload_midi" and "/upload_pdf".

#include "FileRoutes.h"

#include "FileRouteSupport.h"
#include "ServerLog.h"
#include "ServerRoot.h"
#include "UploadMachinery.h"
#include "WebServer.h"

#include "DatamodelUtils.h"
#include "DbMngr.h"
#include "LibraryLock.h"
#include "OMedia.h"
#include "OPdf.h"
#include "OPlayerInterface.h"
#include "OProject.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace FileRoutes {

namespace {

using FileRouteSupport::setText;
using httplib::ContentReader;
using httplib::Request;
using httplib::Response;

// "project_id" checked as the routes check it, after the type: an empty field, then a project
// that does not exist. The project's id is 0 when the answer is set.
OProject projectOf(const UploadMachinery::PartCollector &parts, Response &res)
{
    // The id arrives as Base64 text and is decoded before it is tested, so a field that decodes to
    // nothing gets the same answer as an empty one.
    const QString text = FileRouteSupport::fromBase64(parts.field("project_id"));
    if (text.isEmpty()) {
        setText(res, 500, QStringLiteral("No project_id provided"));
        return OProject();
    }
    // Set up before the lookup, so that failedStatement can tell a database failure apart from a
    // project that is not there; both would otherwise look like id 0.
    const StatementFailures failures;
    OProject project(FileRouteSupport::toUInt32(text));
    if (FileRouteSupport::failedStatement(res, failures))
        return OProject();
    // Id 0 without a failed statement means no such project. The project is returned either way,
    // so callers test only its id and must not set another answer when it is 0.
    if (project.getId() == 0)
        setText(res, 500, QStringLiteral("No project with this id"));
    return project;
}

// Each entry's text (line feeds removed) followed by a backslash and the letter n.
QString joinedEntries(const QJsonDocument &document, const QString &key)
{
    // The separator is two characters, a backslash and an n, not a line feed. Entries "Hel" and
    // "lo" give Hel\nlo\n, with a separator after the last one too. A document without a "data"
    // array gives an empty text, and an entry lacking the key still adds its separator.
    QString text;
    const QJsonArray data = document.object().value(QStringLiteral("data")).toArray();
    for (const QJsonValue &entry : data)
        text += entry.toObject().value(key).toString().remove(QLatin1Char('\n')) + QStringLiteral("\\n");
    return text;
}

} // namespace

// Receives the file, checks its type, converts pictures to png, and only then creates the database
// record, whose id names the stored file. A failure to place the file takes the record back. The
// returned handler holds the server by reference, so the server must outlive it.
ReaderHandler uploadMedia(WebServer &web)
{
    return [&web](const Request &req, Response &res, const ContentReader &reader) {
        const QString folder = dbMngr.sysDataDir() + QStringLiteral("media/");
        // The configuration is dereferenced directly, so the path given here must be one that
        // uploadConfig knows.
        UploadMachinery::Upload upload(web, *uploadConfig("/upload_media"));
        if (!upload.receive(req, res, reader))
            return;
        const UploadMachinery::PartCollector &parts = upload.parts();
        QString name = parts.field("media_name");
        qCDebug(_wsvrLc()).noquote() << QStringLiteral("upload media:  \"%1\"").arg(name);

        QString extension = parts.extension();
        static const QStringList pictures{QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("png")};
        static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov")};
        // This flag steers the rest of the handler: the default name, the conversion, the media
        // type and the way the file reaches its place.
        const bool picture = pictures.contains(extension);
        if (!picture && !videos.contains(extension))
            return setText(res, 500, QStringLiteral("File type not allowed"));
        if (name.isEmpty())
            name = picture ? QStringLiteral("New Image") : QStringLiteral("New Video");
        // Text that is not a plain unsigned number does not fail the upload, it only stores length
        // 0: "210" gives 210, while "3.5", "-1" or a missing field give 0.
        bool ok = false;
        const uint length = parts.field("media_length").toUInt(&ok, 10);

        // A picture is stored as the png it is converted to; the upload itself goes with the
        // request.
        QString stored = upload.tempPath();
        struct Converted
        {
            QString path;
            // Removes the converted png on every early return. It is declared outside the picture
            // branch so that it lives until the handler ends; for a video the path stays empty and
            // nothing is removed.
            ~Converted()
            {
                if (!path.isEmpty())
                    QFile::remove(path);
            }
        } converted;
        if (picture) {
            // Set before the conversion starts, so that a partly written png is removed too when
            // the conversion fails. Appending the suffix keeps the output name distinct from the
            // source.
            converted.path = upload.tempPath() + QStringLiteral(".png");
            if (!DatamodelUtils::convertImage(upload.tempPath(), converted.path))
                return setText(res, 500, QStringLiteral("Error converting image"));
            stored = converted.path;
            extension = QStringLiteral("png");
        }

        // Taken only after the body is received and the picture converted, so a slow client does
        // not hold up other users of the library. It is then held until the handler returns.
        const LibraryLock::Write library;
        const StatementFailures failures;
        // The record comes before the file because the file is named by its id. Type 2 is a
        // picture, type 1 a video.
        OMedia media = OMedia::addMedia(name, picture ? 2 : 1, ok ? length : 0, extension);
        if (FileRouteSupport::failedStatement(res, failures))
            return;
        if (media.getId() == 0)
            return setText(res, 500, QStringLiteral("Error adding media to db"));
        // With id 12, an uploaded jpg ends up as media/12.png, since the extension was replaced
        // above, and an mp4 as media/12.mp4.
        const QString target = folder + QString::number(media.getId()) + QLatin1Char('.') + extension;
        // A picture's final file is the converted png, which the upload object does not own, so it
        // is moved separately; a video is the received file itself and is committed by the upload.
        const bool placed = picture ? FileRouteSupport::moveIntoPlace(stored, target) : upload.commit(target);
        if (!placed) {
            // Without this the library would list a medium that has no file.
            media.deleteFromDB();
            return setText(res, 500, QStringLiteral("Error uploading file"));
        }
        // The png now lives at its target, so the guard has nothing left to remove.
        if (picture)
            converted.path.clear();
        // Runs before the answer is built, so the duration sent is read from the record after the
        // analysis.
        web.root().withPlayer([&media](OPlayerInterface &player) { player.analyzeMedia(media); });
        FileRouteSupport::setJson(res, QStringLiteral(R"({"success":"file upload correctly","media_id":"%1", "duration":"%2"})")
                                           .arg(FileRouteSupport::idText(media.getId()))
                                           .arg(media.getLength()));
    };
}

// Imports lyrics and chords from an uploaded mp3 or syl file into an existing project. The file
// serves only as input for the import and is not kept.
ReaderHandler uploadMp3Text(WebServer &web)
{
    return [&web](const Request &req, Response &res, const ContentReader &reader) {
        UploadMachinery::Upload upload(web, *uploadConfig("/upload_mp3_txt"));
        if (!upload.receive(req, res, reader))
            return;
        const UploadMachinery::PartCollector &parts = upload.parts();
        bool ok = false;
        // Signed, so a negative offset such as "-250" is accepted; a missing or malformed one
        // counts as 0.
        qint64 offset = parts.field("offset").toLongLong(&ok, 10);
        if (!ok)
            offset = 0;
        qCDebug(_wsvrLc()).noquote() << QStringLiteral("upload mp3:  \"%1\"").arg(QString::fromStdString(parts.fileName()));
        const QString extension = parts.extension();
        if (extension != QLatin1String("mp3") && extension != QLatin1String("syl"))
            return setText(res, 500, QStringLiteral("File type not allowed"));
        // Covers the project lookup as well as the import, so that no other holder of this lock
        // can change the project between the two.
        const LibraryLock::Write library;
        const StatementFailures failures;
        OProject project = projectOf(parts, res);
        if (project.getId() == 0)
            return;

        // A name of this request's own that still ends in ".mp3", as the extractor goes by the
        // extension; it goes again on every path.
        struct Stored
        {
            // Built by cutting the last four characters off the temporary path and adding ".mp3",
            // so x.tmp would become x.mp3. This relies on the temporary name ending in a
            // four-character suffix.
            QString path;
            // Removing a file that was never created just fails quietly, so this also suits a
            // failed commit.
            ~Stored() { QFile::remove(path); }
        } stored{upload.tempPath().chopped(4) + QStringLiteral(".mp3")};
        if (!upload.commit(stored.path))
            return setText(res, 500, QStringLiteral("Error uploading file"));
        // Stays false unless the callback reports success. An incomplete import is only logged;
        // the client gets an error only if a database statement failed.
        bool imported = false;
        web.root().withPlayer([&](OPlayerInterface &player) {
            imported = DatamodelUtils::importMetadataFromMp3(project, &player, stored.path, offset);
        });
        if (!imported)
            qCWarning(_wsvrLc()).noquote() << QStringLiteral("Lyrics and chords of %1 not fully imported").arg(project.getId());
        if (FileRouteSupport::failedStatement(res, failures))
            return;
        FileRouteSupport::setJson(res, QStringLiteral(R"({"success":"lyrics an chords uploaded correctly","project_id":"%1"})")
                                           .arg(FileRouteSupport::idText(project.getId())));
    };
}

// Stores the file as the project's midi, records its name, then answers with the lyrics and chords
// the player extracts from it.
ReaderHandler uploadMidi(WebServer &web)
{
    return [&web](const Request &req, Response &res, const ContentReader &reader) {
        UploadMachinery::Upload upload(web, *uploadConfig("/upload_midi"));
        if (!upload.receive(req, res, reader))
            return;
        const UploadMachinery::PartCollector &parts = upload.parts();
        const QString fileName = QString::fromStdString(parts.fileName());
        qCDebug(_wsvrLc()).noquote() << QStringLiteral("upload midi:  \"%1\"").arg(fileName);
        QString name = parts.field("midi_name");
        if (name.isEmpty())
            name = FileRouteSupport::baseName(fileName);
        const QString extension = parts.extension();
        if (extension != QLatin1String("mid") && extension != QLatin1String("midi"))
            return setText(res, 500, QStringLiteral("File type not allowed"));
        const LibraryLock::Write library;
        const StatementFailures failures;
        OProject project = projectOf(parts, res);
        if (project.getId() == 0)
            return;

        // The order matters: the flag is set only once the file is in place, so a failed commit
        // does not leave the project marked as having a midi.
        if (!upload.commit(project.getMidiPath()) || !project.setHas_midi(true))
            return setText(res, 500, QStringLiteral("Error uploading file"));
        project.setMidi_name(name);
        if (!project.saveToDB())
            qCWarning(_wsvrLc()).noquote() << QStringLiteral("Failed to save record for Project with id=%1").arg(project.getId());
        // A failed save is only logged above; this check is what turns a failed statement into an
        // error answer, before the player is asked for anything.
        if (FileRouteSupport::failedStatement(res, failures))
            return;

        QString lyrics;
        QString chords;
        // The player is given the project's id and not a path, so this comes after the commit and
        // the save.
        web.root().withPlayer([&](OPlayerInterface &player) {
            lyrics = joinedEntries(player.extractLyrics(qint32(project.getId()), QString(), 0), QStringLiteral("text"));
            chords = joinedEntries(player.extractChords(qint32(project.getId()), QString(), 0), QStringLiteral("chord"));
        });
        // Built as an object because the lyrics are free text: quotes and backslashes must be
        // escaped. The separator from joinedEntries thus reaches the client, once parsed, still as
        // a backslash and an n.
        QJsonObject answer;
        answer.insert(QStringLiteral("success"), QStringLiteral("midi upload correctly"));
        answer.insert(QStringLiteral("project_id"), FileRouteSupport::idText(project.getId()));
        answer.insert(QStringLiteral("lyrics"), lyrics);
        answer.insert(QStringLiteral("chords"), chords);
        FileRouteSupport::setJson(res, QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    };
}

// Creates the score's record, stores the file under the record's id, then links the score to the
// project. If a later step fails, the record is deleted again.
ReaderHandler uploadPdf(WebServer &web)
{
    return [&web](const Request &req, Response &res, const ContentReader &reader) {
        const QString folder = dbMngr.sysDataDir() + QStringLiteral("scores/");
        UploadMachinery::Upload upload(web, *uploadConfig("/upload_pdf"));
        if (!upload.receive(req, res, reader))
            return;
        const UploadMachinery::PartCollector &parts = upload.parts();
        const QString fileName = QString::fromStdString(parts.fileName());
        qCDebug(_wsvrLc()).noquote() << QStringLiteral("Uploaded pdf: %1").arg(fileName);
        QString name = parts.field("pdf_name");
        if (name.isEmpty())
            name = FileRouteSupport::baseName(fileName);
        if (parts.extension() != QLatin1String("pdf"))
            return setText(res, 500, QStringLiteral("File type not allowed"));
        const LibraryLock::Write library;
        const StatementFailures failures;
        OProject project = projectOf(parts, res);
        if (project.getId() == 0)
            return;

        OPdf score = OPdf::createPdf(name);
        if (score.getId() == 0) {
            // A database failure gets its own answer first; the general message is for an id of 0
            // without one.
            if (FileRouteSupport::failedStatement(res, failures))
                return;
            return setText(res, 500, QStringLiteral("Error uploading file"));
        }
        const QString target = folder + QString::number(score.getId()) + QStringLiteral(".pdf");
        // Evaluated left to right: the score is linked only after its file is in place, and the
        // last test catches a failed statement that neither call reported.
        if (!upload.commit(target) || !project.addScore(score) || failures.any()) {
            score.deletePdf();
            if (FileRouteSupport::failedStatement(res, failures))
                return;
            return setText(res, 500, QStringLiteral("Error uploading file"));
        }
        qDebug() << target << score.getId();
        // Both ids go into one arg call, so text from the first is not searched for a further
        // placeholder.
        FileRouteSupport::setJson(res, QStringLiteral(R"({"success":"pdf upload correctly","project_id":"%1","pdf_id":"%2"})")
                                           .arg(FileRouteSupport::idText(project.getId()),
                                                FileRouteSupport::idText(score.getId())));
        // Comes last, so the prompter is refreshed only for a score that is stored and linked; the
        // library lock is still held here.
        web.root().withPlayer([](OPlayerInterface &player) { player.updatePrompterLibrary(); });
    };
}

} // namespace FileRoutes
