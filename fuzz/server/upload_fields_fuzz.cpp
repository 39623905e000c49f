// Input: one byte choosing the route and the form of the rest. Either records: a part header
// (name chosen among the route's fields and one other, a client file name), a content chunk,
// or a long run of one byte; or (bit 5 set) a raw multipart body with the boundary "B", fed
// through the multipart parser in pieces whose size the next byte sets. The parts go through the upload collector as the multipart reader hands them over; the
// route's decisions then run on what arrived, and a restore file is moved to the place its
// name gives inside a temporary data folder. Checks: the caps hold, nothing lands outside the
// data folder, names never become paths.

#include "FileRouteSupport.h"
#include "FileRoutes.h"
#include "UploadMachinery.h"

#include "DbMngr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

struct Route
{
    const char *fileField;
    std::vector<std::string> textFields;
    qint64 fileCap;
};

const Route kRoutes[] = {
    {"track_file", {"project_id", "track_id", "track_name", "track_output", "extra_track", "output_device"}, -1},
    {"media_file", {"media_name", "media_length"}, -1},
    {"mp3_file", {"offset", "project_id"}, -1},
    {"midi_file", {"midi_name", "project_id"}, 16 * 1024 * 1024},
    {"pdf_file", {"pdf_name", "project_id"}, -1},
    {"update_file", {}, -1},
    {"restore_file", {}, -1},
};

struct State
{
    State()
    {
        qInstallMessageHandler(quiet);
        data = dir.path() + QStringLiteral("/orvex-data");
        for (const char *sub : {"", "/projects", "/media", "/midi", "/scores", "/conf"})
            QDir().mkpath(data + QLatin1String(sub));
        dbMngr.setSysDataDir(data);
        root = QFileInfo(data).canonicalFilePath();
    }
    QTemporaryDir dir;
    QString data;
    QString root;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static State state;
    if (size == 0)
        return 0;
    const Route &route = kRoutes[data[0] % (sizeof(kRoutes) / sizeof(kRoutes[0]))];
    UploadMachinery::Config config;
    config.fileField = route.fileField;
    config.textFields = route.textFields;
    config.fileCap = route.fileCap;

    const QString temp = state.data + QStringLiteral("/media/uploading_1.tmp");
    QFile file(temp);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    qint64 written = 0;
    UploadMachinery::PartCollector parts(config, 64 * 1024 * 1024, [&](const char *bytes, std::size_t length) {
        written += qint64(length);
        return file.write(bytes, qint64(length)) == qint64(length);
    });

    if (data[0] & 0x20) {
        if (size < 2)
            return 0;
        const std::size_t piece = std::size_t(data[1]) * 17 + 1;
        UploadMachinery::MultipartParser parser(
            "B", [&parts](const std::string &name, const std::string &fileName) { return parts.header(name, fileName); },
            [&parts](const char *bytes, std::size_t length) { return parts.content(bytes, length); });
        bool ok = true;
        for (std::size_t at = 2; ok && at < size; at += piece)
            ok = parser.feed(reinterpret_cast<const char *>(data + at), std::min(piece, size - at));
        // Nothing but the content of the body reaches the parts.
        check(std::size_t(parts.bodyBytes()) <= size);
    } else {
        std::vector<std::string> names = route.textFields;
        names.push_back(route.fileField);
        names.push_back("other");
        static const std::string run(4096, 'r');
        std::size_t at = 1;
        bool reading = true;
        while (reading && at + 1 < size) {
            const uint8_t op = data[at++];
            switch (op % 3) {
            case 0: {
                const std::string &name = names[data[at++] % names.size()];
                const std::size_t length = at < size ? data[at++] : 0;
                const std::string fileName(reinterpret_cast<const char *>(data + at), std::min(length, size - at));
                at += fileName.size();
                reading = parts.header(name, fileName);
                break;
            }
            case 1: {
                const std::size_t length = at + 1 < size ? (std::size_t(data[at]) << 8 | data[at + 1]) : 0;
                at += 2;
                const std::size_t n = at < size ? std::min(length, size - at) : 0;
                reading = parts.content(reinterpret_cast<const char *>(data + at), n);
                at += n;
                break;
            }
            default:
                for (int i = 0; reading && i < data[at] % 32; ++i)
                    reading = parts.content(run.data(), run.size());
                ++at;
                break;
            }
        }
    }
    file.close();

    // The caps.
    for (const std::string &name : route.textFields)
        check(std::size_t(parts.field(name).toUtf8().size()) <= UploadMachinery::kFieldCap);
    check(route.fileCap < 0 || written <= route.fileCap);
    check(written == QFileInfo(temp).size());
    check(parts.bodyBytes() <= 64 * 1024 * 1024);

    // The route's decisions on what arrived.
    const QString fileName = QString::fromStdString(parts.fileName());
    const QString base = FileRouteSupport::baseName(fileName);
    check(!base.contains(QLatin1Char('/')) && base.size() <= 255);
    const QString extension = parts.extension();
    check(!extension.contains(QLatin1Char('.')));
    const quint32 project = FileRouteSupport::toUInt32(FileRouteSupport::fromBase64(parts.field("project_id")));
    Q_UNUSED(project);
    const FileRoutes::Routing routing =
        FileRoutes::decideRouting(data[0] & 0x40, (data[0] >> 3) & 1, (data[0] & 0x80) ? 8 : 0, {}, 
                                  parts.field("extra_track") == QLatin1String("true"), -1, parts.field("track_output"));
    check(routing.flags.count(true) <= 1 && (routing.flags.size() == 6 || routing.flags.size() == 8 || routing.flags.size() == 16));
    const QString out = parts.field("output_device");
    check(FileRoutes::syncOutputs(FileRoutes::intValue(out), 6).count(QLatin1String("true")) == 1);
    FileRoutes::intValue(parts.field("media_length"));

    // A restore file goes where its name says, inside the data folder, or nowhere.
    const FileRoutes::RestoreTarget target = FileRoutes::restoreTarget(parts.fileName());
    if (!target.refused()) {
        const QString destination = state.data + QLatin1Char('/') + target.relativePath();
        if (target.kind == FileRoutes::RestoreTarget::Kind::Track || target.kind == FileRoutes::RestoreTarget::Kind::WavePoints)
            check(FileRouteSupport::ensureConfinedDir(state.data + QStringLiteral("/projects/%1").arg(target.projectId)));
        check(FileRouteSupport::moveIntoPlace(temp, destination));
        check(FileRouteSupport::isWithin(QFileInfo(destination).canonicalFilePath(), state.root));
        QFile::remove(destination);
        if (target.kind == FileRoutes::RestoreTarget::Kind::Track || target.kind == FileRoutes::RestoreTarget::Kind::WavePoints)
            QDir(state.data + QStringLiteral("/projects/%1").arg(target.projectId)).removeRecursively();
    } else {
        check(target.relativePath().isEmpty());
    }
    QFile::remove(temp);
    // Nothing but the five folders is left in the data folder.
    check(QDir(state.data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size() == 5);
    return 0;
}
