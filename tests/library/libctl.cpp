// libctl: a test-only command that works on a library folder and prints records as JSON, so
// that the library can be examined and changed from a shell. Not installed with the program.
//
//   libctl --data <folder> [--model <outputs>/<inputs>/<extras>] <operation> [arguments]
//
// Operations:
//   query <graphql document>             resolves a query against the library records
//   add-project <name> <folder id>       creates a project; prints it
//   delete-project <id>                  prints {"deleted": true|false}
//   copy-project <id> <folder id>        copies and saves; prints the copy
//   merge-projects <target> <source>     prints {"merged": true|false}
//   add-track <project> <name> [length]  prints {"id": <new track id>}
//   delete-track <id>                    prints {"deleted": true|false}
//   move-track <project> <from> <to>     prints the project's tracks
//   size <project>                       prints {"megabytes": n}
//   add-playlist <name>                  prints {"id": n}
//   add-to-playlist <playlist> <project> prints {"entries": n}
//   add-scene <name>                     prints {"id": n}
//   add-slot <scene> <name>              prints {"slots": n}
//   delete-scene <id>                    prints {"deleted": true|false}
//   add-show <name>                      prints {"id": n}
//   add-to-show <show> <scene> <link type> <delay>   prints {"scenes": n}

#include "DbMngr.h"
#include "LibraryQuery.h"
#include "OPlaylist.h"
#include "OProject.h"
#include "OShow.h"
#include "Specs.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: libctl --data <folder> [--model o/i/e] <operation> [arguments]\n"
               "operations: query, add-project, delete-project, copy-project, merge-projects,\n"
               "            add-track, delete-track, move-track, size, add-playlist, add-to-playlist,\n"
               "            add-scene, add-slot, delete-scene, add-show, add-to-show\n",
               stderr);
    return 2;
}

void print(const QJsonObject &object)
{
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Indented).constData(), stdout);
}

// Prints one project through the API, as a client would see it.
void printProject(quint32 id)
{
    const QString id64 = QString::fromLatin1(QByteArray::number(id).toBase64());
    print(runLibraryQuery(QStringLiteral("{ project(id: \"%1\") { id name length_sec has_midi midi_name folder { id name } "
                                         "tracks { id name length_sec stereo_track_id stereo_pos output } "
                                         "lyrics { name content } chords { name content } scores { id name } "
                                         "click_info { bpm sign precount offset } } }")
                              .arg(id64)));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString data;
    while (args.size() >= 2 && args.first().startsWith(QStringLiteral("--"))) {
        const QString option = args.takeFirst();
        const QString value = args.takeFirst();
        if (option == QStringLiteral("--data")) {
            data = value;
        } else if (option == QStringLiteral("--model")) {
            const QStringList counts = value.split(QLatin1Char('/'));
            if (counts.size() != 3)
                return usage();
            Specs::instance()->setOutputsCount(counts[0].toInt());
            Specs::instance()->setInputsCount(counts[1].toInt());
            Specs::instance()->setExtrasCount(counts[2].toInt());
        } else {
            return usage();
        }
    }
    if (data.isEmpty() || args.isEmpty())
        return usage();
    DbMngr::initDbMngr(QStringLiteral("4.0.0"), data);

    const QString op = args.takeFirst();
    const auto arg = [&args](int i) { return args.value(i); };
    const auto num = [&args](int i) { return args.value(i).toUInt(); };
    if (op == QStringLiteral("query") && args.size() == 1) {
        print(runLibraryQuery(arg(0)));
    } else if (op == QStringLiteral("add-project") && args.size() == 2) {
        printProject(OProject::addProject(arg(0), num(1)).getId());
    } else if (op == QStringLiteral("delete-project") && args.size() == 1) {
        print({{QStringLiteral("deleted"), OProject(num(0)).deleteFromDB()}});
    } else if (op == QStringLiteral("copy-project") && args.size() == 2) {
        OProject copy = OProject(num(0)).copy(num(1));
        copy.saveToDB();
        printProject(copy.getId());
    } else if (op == QStringLiteral("merge-projects") && args.size() == 2) {
        OProject source(num(1));
        print({{QStringLiteral("merged"), OProject(num(0)).mergeTracksFrom(source)}});
    } else if (op == QStringLiteral("add-track") && (args.size() == 2 || args.size() == 3)) {
        OTrack track;
        track.setName(arg(1));
        track.setLength(num(2));
        print({{QStringLiteral("id"), qint64(OProject(num(0)).addTrackToProject(track))}});
    } else if (op == QStringLiteral("delete-track") && args.size() == 1) {
        print({{QStringLiteral("deleted"), OTrack(num(0)).deleteFromDB()}});
    } else if (op == QStringLiteral("move-track") && args.size() == 3) {
        OProject(num(0)).changeTracksOrder(num(1), num(2));
        printProject(num(0));
    } else if (op == QStringLiteral("size") && args.size() == 1) {
        print({{QStringLiteral("megabytes"), qint64(OProject(num(0)).getSizeMB(true))}});
    } else if (op == QStringLiteral("add-playlist") && args.size() == 1) {
        print({{QStringLiteral("id"), qint64(OPlaylist::addPlaylist(arg(0)).getId())}});
    } else if (op == QStringLiteral("add-to-playlist") && args.size() == 2) {
        print({{QStringLiteral("entries"), qint64(OPlaylist(num(0)).addProject(num(1)).size())}});
    } else if (op == QStringLiteral("add-scene") && args.size() == 1) {
        print({{QStringLiteral("id"), qint64(OScene::addScene(arg(0)).getId())}});
    } else if (op == QStringLiteral("add-slot") && args.size() == 2) {
        print({{QStringLiteral("slots"), qint64(OScene(num(0)).addSlot(arg(1)).size())}});
    } else if (op == QStringLiteral("delete-scene") && args.size() == 1) {
        print({{QStringLiteral("deleted"), OScene(num(0)).deleteFromDB()}});
    } else if (op == QStringLiteral("add-show") && args.size() == 1) {
        print({{QStringLiteral("id"), qint64(OShow::addShow(arg(0)).getId())}});
    } else if (op == QStringLiteral("add-to-show") && args.size() == 4) {
        const auto scenes = OShow(num(0)).addScene(num(1), args.value(2).toInt(), args.value(3).toInt());
        print({{QStringLiteral("scenes"), qint64(scenes.size())}});
    } else {
        return usage();
    }
    return 0;
}
