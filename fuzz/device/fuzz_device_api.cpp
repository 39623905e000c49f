// libFuzzer target: GraphQL documents with JSON variables resolved through the operations object
// against the device service on a small seeded library in a temporary folder. No player and no
// network are set, so their null paths run; the restore callback only counts. The input is a
// document, optionally followed by a NUL byte and the variables.
//
// Field errors, request errors and refused syntax are answers; a crash, a leak, undefined
// behaviour or an exception escaping the service is a finding.

#include "ApiJson.h"
#include "DbMngr.h"
#include "MockOrvex.h"
#include "OFolder.h"
#include "OGroup.h"
#include "OInstrument.h"
#include "OMedia.h"
#include "OPdf.h"
#include "OPlaylist.h"
#include "OProject.h"
#include "OScene.h"
#include "OShow.h"
#include "OSlot.h"
#include "SystemMock.h"

#include "OrvexSchema.h"

#include <graphqlservice/GraphQLParse.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

int g_restores = 0;
void countRestore()
{
    ++g_restores;
}

// A small library: folders, groups, instruments, media with files, scores with points, projects
// with tracks and sheets, a playlist, scenes with slots and a show.
void seed(const QString &dataDir)
{
    for (const char *name : {"Live", "Studio"})
        OFolder::addFolder(QString::fromLatin1(name));
    OGroup::addGroup(QStringLiteral("Horns"));
    OInstrument::addInstrument(QStringLiteral("Bass"));
    for (int i = 0; i < 2; ++i) {
        const OMedia media = OMedia::addMedia(QStringLiteral("clip%1").arg(i), 1, 10, QStringLiteral("mp4"));
        QFile file(media.getPath());
        if (file.open(QIODevice::WriteOnly))
            file.write("x");
    }
    OPdf score = OPdf::createPdf(QStringLiteral("Lead"));
    score.addSync(1000, 2);
    QFile pdf(dataDir + QStringLiteral("/scores/%1.pdf").arg(score.getId()));
    if (pdf.open(QIODevice::WriteOnly))
        pdf.write("%PDF");

    OPlaylist playlist = OPlaylist::addPlaylist(QStringLiteral("Set"));
    OScene scene = OScene::addScene(QStringLiteral("Opening"));
    for (int p = 0; p < 3; ++p) {
        OProject project = OProject::addProject(QStringLiteral("Song %1").arg(p), 1);
        for (int t = 0; t < 3; ++t) {
            OTrack track;
            track.setName(QStringLiteral("T%1").arg(t));
            track.setLength(quint32(20 + 10 * t));
            track.setStereoPos(t == 1 ? QStringLiteral("R") : QString());
            const quint32 id = project.addTrackToProject(track);
            QFile wav(OTrack(id).getPath());
            if (wav.open(QIODevice::WriteOnly))
                wav.write("RIFF");
        }
        project.updateLength();
        OLyrics lyrics;
        lyrics.setName(QStringLiteral("Lyrics"));
        lyrics.setContent(QJsonDocument::fromJson(R"({"data":[{"end_tick":1000,"syl":[],"text":"la"}]})"));
        project.addLyrics(lyrics);
        playlist.addProject(project.getId());
        scene.addSlot(QStringLiteral("Slot %1").arg(p));
    }
    OShow show = OShow::addShow(QStringLiteral("Tour"));
    show.addScene(scene.getId(), 1, 3);
    show.addScene(OScene::addScene(QStringLiteral("Encore")).getId(), 2, 0);
}

// The library, rebuilt every few hundred runs so that deletions do not starve later inputs.
class Library
{
public:
    void prepare()
    {
        if (m_dir && m_runs++ < 300)
            return;
        m_runs = 0;
        m_dir = std::make_unique<QTemporaryDir>();
        const QString dataDir = m_dir->path() + QStringLiteral("/orvex-data");
        DbMngr::initDbMngr(QStringLiteral("4.0.0"), dataDir);
        seed(dataDir);
        m_system.setRootPath(dataDir);
        m_system.setMemory(8);
        m_system.setHostname(QStringLiteral("OXRn_VIRTUAL"));
    }

    SystemMock &system() { return m_system; }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_runs = 0;
    SystemMock m_system;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static int appArgc = 1;
    static char appName[] = "fuzz_device_api";
    static char *appArgv[] = {appName, nullptr};
    static QCoreApplication app(appArgc, appArgv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    // The schema's names as the dictionary, unless one is given.
    static std::vector<char *> args(*argv, *argv + *argc);
    static std::string dict = std::string("-dict=") + ORVEX_DEVICE_FUZZ_DICT;
    bool hasDict = false;
    for (char *arg : args)
        hasDict = hasDict || std::strncmp(arg, "-dict=", 6) == 0;
    if (!hasDict && QFile::exists(QStringLiteral(ORVEX_DEVICE_FUZZ_DICT))) {
        args.insert(args.begin() + 1, dict.data());
        args.push_back(nullptr);
        *argc = static_cast<int>(args.size()) - 1;
        *argv = args.data();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Library library;
    library.prepare();

    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const auto split = input.find('\0');
    const std::string_view text = input.substr(0, split);
    QJsonObject variables;
    if (split != std::string_view::npos) {
        const std::string_view json = input.substr(split + 1);
        variables = QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.size()))).object();
    }

    graphql::peg::ast document;
    try {
        document = graphql::peg::parseString(text);
    } catch (const graphql::peg::parse_error &) {
        return 0;
    }

    auto service = std::make_shared<MockOrvex>();
    service->setSystem(&library.system());
    service->setRestoreCallback(&countRestore);
    const graphql::orvex::Operations operations(service, service, service);
    (void)graphql::response::toJSON(operations.resolve(nullptr, document, "", ApiJson::variables(variables)).get());
    return 0;
}
