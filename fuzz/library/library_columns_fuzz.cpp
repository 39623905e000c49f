// Column text as older versions or hand edits may have left it, read by the track routing and
// the sheet readers, directly and through a stored row of a real library: nothing may crash,
// routing lists keep their lengths, and what the readers store reads back the same.
//
// Input: byte 0 = outputs, byte 1 = extra outputs, byte 2 = output device (each taken modulo a
// small range; the high bit of byte 2 also stores the text in a row, which is slow under the
// sanitizers, so only inputs that ask for it pay for it), the rest = the column text.

#include "DbMngr.h"
#include "OProject.h"
#include "QueryWrapper.h"
#include "Specs.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

OProject *project = nullptr;

// The library lives on a memory file system when there is one: every write commit would
// otherwise wait for a disk. libFuzzer may leave without running destructors, so the folder is
// named by the process id and folders of processes that are gone are removed at the next start.
QString libraryFolder()
{
    const QDir shm(QStringLiteral("/dev/shm"));
    if (!shm.exists())
        return QDir::current().absoluteFilePath(QStringLiteral("library-fuzz"));
    for (const QString &name : shm.entryList({QStringLiteral("library-fuzz-*")}, QDir::Dirs)) {
        const qint64 pid = name.section(QLatin1Char('-'), 2).toLongLong();
        if (pid > 0 && !QDir(QStringLiteral("/proc/%1").arg(pid)).exists())
            QDir(shm.filePath(name)).removeRecursively();
    }
    return shm.filePath(QStringLiteral("library-fuzz-%1").arg(QCoreApplication::applicationPid()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const QString folder = libraryFolder();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    DbMngr::initDbMngr(QStringLiteral("4.0.0"), folder + QStringLiteral("/orvex-data"));
    project = new OProject(OProject::addProject(QStringLiteral("fuzz"), 0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    Specs::instance()->setOutputsCount(data[0] % 20);
    Specs::instance()->setExtrasCount(data[1] % 10);
    const int device = data[2] % 3;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data) + 3, qsizetype(size - 3));

    // Routing: the length never changes on reading, and the stored form reads back the same.
    OTrack track;
    track.setOutput_device(device);
    const qsizetype outputs = track.getOutput().size();
    const qsizetype extras = track.getExtraOutput().size();
    track.setOutputString(text);
    track.setExtraOutputString(text);
    check(track.getOutput().size() == outputs && track.getExtraOutput().size() == extras, "routing length");
    OTrack again;
    again.setOutput_device(device);
    again.setOutputString(track.getOutputString());
    again.setExtraOutputString(track.getExtraOutputString());
    check(again.getOutput() == track.getOutput() && again.getExtraOutput() == track.getExtraOutput(), "routing round trip");
    for (int channel = 0; channel < 24; ++channel)
        track.hasOutputChannel(quint8(channel));
    track.getOutputPrettyString();

    // Sheets: whatever parses is stored indented and reads back as the same document.
    OLyrics sheet;
    sheet.setContent(OSheet::parseContent(text));
    sheet.replaceTimestamps();
    check(OSheet::parseContent(QString::fromUtf8(sheet.storedContent())) == sheet.getContent(), "sheet round trip");

    // Served sheets: what Qt's reading and compact writing give (empty text for non-JSON), from
    // the raw bytes and from the form the library stores.
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 3, qsizetype(size - 3));
    const QJsonDocument parsed = QJsonDocument::fromJson(bytes);
    const std::string compact = parsed.isNull() ? std::string() : parsed.toJson(QJsonDocument::Compact).toStdString();
    check(OSheet::servedContent(bytes) == compact, "served sheet");
    check(OSheet::servedContent(parsed.toJson(QJsonDocument::Indented)) == compact, "served stored sheet");

    if (!(data[2] & 0x80))
        return 0;
    // The same text as stored columns of a real row, read by the loaders.
    const quint32 trackId = project->addTrackToProject(OTrack());
    {
        QueryWrapper q;
        q.prepare(QStringLiteral("UPDATE tracks SET output = :1, extra_output = :1, output_device = :2, name = :1 "
                                 "WHERE id = :3"));
        q.bindValue(QStringLiteral(":1"), text);
        q.bindValue(QStringLiteral(":2"), device);
        q.bindValue(QStringLiteral(":3"), trackId);
        q.exec();
        q.prepare(QStringLiteral("INSERT INTO lyrics(id_project, name, content) VALUES(:1, :2, :2)"));
        q.bindValue(QStringLiteral(":1"), project->getId());
        q.bindValue(QStringLiteral(":2"), text);
        q.exec();
    }
    const OTrack loaded(trackId);
    check(loaded.getOutput().size() == outputs, "loaded routing length");
    for (const OTrack &listed : OTrack::getAllTracks(project->getId()))
        listed.getOutputString();
    for (OLyrics &stored : project->getLyricsFromDb()) {
        stored.replaceTimestamps();
        stored.storedContent();
    }
    OTrack(trackId).deleteFromDB();
    project->setTracks({});
    QueryWrapper clear;
    clear.prepare(QStringLiteral("DELETE FROM lyrics WHERE id_project = :1"));
    clear.bindValue(QStringLiteral(":1"), project->getId());
    clear.exec();
    return 0;
}
