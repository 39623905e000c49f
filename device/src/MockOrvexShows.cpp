// Folder and show mutations.
#include "MockOrvex.h"

#include "Answers.h"
#include "DeviceIds.h"
#include "LibraryLock.h"
#include "OFolder.h"
#include "OProject.h"
#include "OShow.h"

#include <QtDebug>

using DeviceIds::rowId;

namespace {

// The link kind a text names, compared exactly: "AUTOPLAY" 1, "LOOP" 2, anything else 0 (stop).
qint32 linkKind(const std::string &text)
{
    if (text == "AUTOPLAY")
        return 1;
    if (text == "LOOP")
        return 2;
    // Nothing is refused here: "loop" in lower case, a misspelt word and an empty text all give 0,
    // the same as a real stop.
    return 0;
}

} // namespace

// The name is converted before the lock is taken, so only addFolder and the building of the answer
// run inside the locked block.
MockOrvex::Result<MockOrvex::Ptr<gqlobj::Folder>> MockOrvex::applyAddFolder(Params &&, std::string &&nameArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        return Answers::one(OFolder::addFolder(name));
    });
}

// Only the folder row goes: its projects keep the old id and answer no folder.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeleteFolder(Params &&, Id &&idArg) const
{
    return LibraryLock::writing([&] {
        OFolder folder(rowId(idArg));
        return std::optional<bool>(folder.deleteFromDB());
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdateFolderName(Params &&, std::string &&nameArg, Id &&idArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        OFolder folder(rowId(idArg));
        folder.setName(name);
        const bool saved = folder.saveToDB();
        // noquote keeps Qt from putting quotes and escapes around the line. The save result is
        // logged with the folder's id, so a failed save leaves a trace.
        qDebug().noquote() << QStringLiteral("Apply update folder name %1 (id %2) %3")
                                  .arg(folder.getName())
                                  .arg(folder.getId())
                                  .arg(saved ? QStringLiteral("true") : QStringLiteral("false"));
        return std::optional<bool>(saved);
    });
}

// A folder that does not exist leaves the projects in no folder; they are counted still.
MockOrvex::Result<std::optional<int>> MockOrvex::applySetProjectFolder(Params &&, IdList &&project_idsArg, Id &&folder_idArg) const
{
    return LibraryLock::writing([&] {
        const OFolder folder(rowId(folder_idArg));
        int saved = 0;
        for (const auto &entry : project_idsArg) {
            OProject project(rowId(entry));
            project.setFolder(folder);
            // Each project is saved on its own and a failed save does not stop the loop: with
            // three ids of which one fails, the answer is 2. An id listed twice is saved twice and
            // can count twice.
            if (project.saveToDB())
                ++saved;
        }
        return std::optional<int>(saved);
    });
}

MockOrvex::Result<MockOrvex::Ptr<gqlobj::Show>> MockOrvex::applyAddShow(Params &&, std::string &&nameArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        return Answers::one(OShow::addShow(name));
    });
}

// The show's places go; the scenes stay.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeleteShow(Params &&, Id &&idArg) const
{
    return LibraryLock::writing([&] {
        OShow show(rowId(idArg));
        return std::optional<bool>(show.deleteFromDB());
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdateShowName(Params &&, std::string &&nameArg, Id &&idArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        OShow show(rowId(idArg));
        show.setName(name);
        return std::optional<bool>(show.saveToDB());
    });
}

// The place operations answer the empty list for a show that does not exist, before reading any
// entry, and touch no row.
MockOrvex::Result<MockOrvex::List<gqlobj::Scena>> MockOrvex::applyAddToShow(Params &&, Id &&idArg, Id &&scene_idArg, std::string &&link_typeArg, std::optional<int> &&delayArg) const
{
    // The converted text is not kept: linkKind reads the raw argument later, once the show is
    // known to exist.
    Answers::shortText(link_typeArg, "link_type");
    return LibraryLock::writing([&] {
        OShow show(rowId(idArg));
        // Id 0 stands for a show that was not found. The lambda's return type is deduced, so this
        // empty answer must have the same type as the one at the end.
        if (show.getId() == 0)
            return Answers::list<gqlobj::Scena>(QList<OScene>());
        const int delay = delayArg.value_or(0);
        const qint32 kind = linkKind(link_typeArg);
        return Answers::list<gqlobj::Scena>(show.addScene(rowId(scene_idArg), kind, delay));
    });
}

// Block additions link with stop and a delay of 9.
MockOrvex::Result<MockOrvex::List<gqlobj::Scena>> MockOrvex::applyAddBlockToShow(Params &&, Id &&idArg, IdList &&scene_idsArg) const
{
    return LibraryLock::writing([&] {
        OShow show(rowId(idArg));
        if (show.getId() == 0)
            return Answers::list<gqlobj::Scena>(QList<OScene>());
        // What addScene answers for one entry is ignored, so an entry that adds nothing does not
        // stop the others; the caller can tell only from the list read back below.
        for (const auto &entry : scene_idsArg)
            show.addScene(rowId(entry), 0, 9);
        return Answers::list<gqlobj::Scena>(show.getScenes());
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Scena>> MockOrvex::applyAddArrayToShow(Params &&, Id &&idArg, std::optional<graphql::orvex::IdArray> &&inputArg) const
{
    return LibraryLock::writing([&] {
        OShow show(rowId(idArg));
        if (show.getId() == 0)
            return Answers::list<gqlobj::Scena>(QList<OScene>());
        // Both value() calls throw std::bad_optional_access when the input or its ids are absent.
        // That happens before the first addScene, so no place is added. The links made here are
        // stop with delay 0, where the block addition uses 9.
        for (const auto &entry : inputArg.value().ids.value())
            show.addScene(rowId(entry), 0, 0);
        return Answers::list<gqlobj::Scena>(show.getScenes());
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Scena>> MockOrvex::applyRemoveFromShow(Params &&, Id &&idArg, int &&ordArg) const
{
    return LibraryLock::writing([&] {
        OShow show(rowId(idArg));
        if (show.getId() == 0)
            return Answers::list<gqlobj::Scena>(QList<OScene>());
        return Answers::list<gqlobj::Scena>(show.removeScene(static_cast<quint32>(ordArg)));
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Scena>> MockOrvex::applyChangeOrderShow(Params &&, Id &&idArg, std::optional<int> &&fromArg, std::optional<int> &&toArg) const
{
    return LibraryLock::writing([&] {
        OShow show(rowId(idArg));
        if (show.getId() == 0)
            return Answers::list<gqlobj::Scena>(QList<OScene>());
        // The types allow both positions to be absent, but value() throws then, before changeOrder
        // runs. For a show that does not exist they are not read at all.
        const auto from = static_cast<quint32>(fromArg.value());
        const auto to = static_cast<quint32>(toArg.value());
        return Answers::list<gqlobj::Scena>(show.changeOrder(from, to));
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Scena>> MockOrvex::applyChangeLinkShow(Params &&, Id &&idArg, std::optional<int> &&indexArg, std::string &&link_typeArg, std::optional<int> &&delayArg) const
{
    Answers::shortText(link_typeArg, "link_type");
    return LibraryLock::writing([&] {
        OShow show(rowId(idArg));
        if (show.getId() == 0)
            return Answers::list<gqlobj::Scena>(QList<OScene>());
        // A left-out delay is passed to changeLink as 0; the link's present delay is not looked up
        // here.
        const int delay = delayArg.value_or(0);
        const qint32 kind = linkKind(link_typeArg);
        // Unlike the delay, the index has no default: value() throws when it is absent, before
        // changeLink is called.
        const auto index = static_cast<quint32>(indexArg.value());
        return Answers::list<gqlobj::Scena>(show.changeLink(index, kind, delay));
    });
}

MockOrvex::Result<std::optional<int>> MockOrvex::applyCopyBlockShow(Params &&, IdList &&idArg) const
{
    return LibraryLock::writing([&] {
        int copies = 0;
        for (const auto &entry : idArg) {
            // The source is a temporary, needed only until copy() returns. A copy counts once its
            // own save succeeds, and an id listed twice is copied twice.
            OShow copy = OShow(rowId(entry)).copy();
            if (copy.saveToDB())
                ++copies;
        }
        return std::optional<int>(copies);
    });
}

// Answers the source when the copy was saved.
MockOrvex::Result<MockOrvex::Ptr<gqlobj::Show>> MockOrvex::applyCopyShow(Params &&, Id &&idArg) const
{
    return LibraryLock::writing([&] {
        OShow source(rowId(idArg));
        OShow copy = source.copy();
        // The answer is built from the source loaded above, so its id is not the new show's; a
        // failed save hands over an empty OShow instead.
        return Answers::one(copy.saveToDB() ? source : OShow());
    });
}

MockOrvex::Result<std::optional<int>> MockOrvex::applyDeleteBlockShow(Params &&, IdList &&show_idsArg) const
{
    return LibraryLock::writing([&] {
        int deleted = 0;
        for (const auto &entry : show_idsArg) {
            OShow show(rowId(entry));
            // A deletion that fails is passed over and the loop goes on, so an answer below the
            // number of ids means that some deletions did not succeed.
            if (show.deleteFromDB())
                ++deleted;
        }
        return std::optional<int>(deleted);
    });
}
