// Scene, slot and restore mutations.
#include "MockOrvex.h"

#include "Answers.h"
#include "DbMngr.h"
#include "DeviceIds.h"
#include "LibraryLock.h"
#include "OMedia.h"
#include "OProject.h"
#include "OScene.h"
#include "OSlot.h"
#include "RestoreDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {

// Empties one folder of the data folder by removing and creating it again. A folder that is a
// symbolic link loses the link only, never what it points at, and becomes a real folder.
bool recreateFolder(const QString &path)
{
    const QFileInfo info(path);
    bool removed = true;
    if (info.isSymLink())
        removed = QFile::remove(path);
    else if (info.exists())
        removed = QDir(path).removeRecursively();
    const bool created = QDir().mkpath(path);
    return removed && created && !QFileInfo(path).isSymLink() && QFileInfo(path).isDir();
}

} // namespace

using DeviceIds::rowId;

MockOrvex::Result<MockOrvex::Ptr<gqlobj::Scena>> MockOrvex::applyAddScena(Params &&, std::string &&nameArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        return Answers::one(OScene::addScene(name));
    });
}

// The slot operations answer the empty list for a scene that does not exist and touch no row.
MockOrvex::Result<MockOrvex::List<gqlobj::Slot>> MockOrvex::applyAddSlotToScene(Params &&, std::string &&nameArg, Id &&scene_idArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        OScene scene(rowId(scene_idArg));
        if (scene.getId() == 0)
            return Answers::list<gqlobj::Slot>(QList<OSlot>());
        return Answers::list<gqlobj::Slot>(scene.addSlot(name));
    });
}

// A project that does not exist leaves the slot without one.
MockOrvex::Result<std::optional<bool>> MockOrvex::applySetProjectToSlot(Params &&, Id &&slot_idArg, Id &&project_idArg) const
{
    return LibraryLock::writing([&] {
        const OProject project(rowId(project_idArg));
        OSlot slot(rowId(slot_idArg));
        slot.setProject(project);
        return std::optional<bool>(slot.saveToDB());
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applySetMediaToScena(Params &&, Id &&scena_idArg, Id &&media_idArg) const
{
    return LibraryLock::writing([&] {
        OScene scene(rowId(scena_idArg));
        scene.setMedia(OMedia(rowId(media_idArg)));
        return std::optional<bool>(scene.saveToDB());
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUnsetMediaToScena(Params &&, Id &&scena_idArg) const
{
    return LibraryLock::writing([&] {
        OScene scene(rowId(scena_idArg));
        scene.setMedia(OMedia());
        return std::optional<bool>(scene.saveToDB());
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdateScenaName(Params &&, std::string &&nameArg, Id &&idArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        OScene scene(rowId(idArg));
        scene.setName(name);
        return std::optional<bool>(scene.saveToDB());
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdateSlotName(Params &&, std::string &&nameArg, Id &&idArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        OSlot slot(rowId(idArg));
        slot.setName(name);
        return std::optional<bool>(slot.saveToDB());
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Slot>> MockOrvex::applyChangeOrderScena(Params &&, Id &&scena_idArg, std::optional<int> &&fromArg, std::optional<int> &&toArg) const
{
    return LibraryLock::writing([&] {
        OScene scene(rowId(scena_idArg));
        if (scene.getId() == 0)
            return Answers::list<gqlobj::Slot>(QList<OSlot>());
        const auto from = static_cast<quint32>(fromArg.value());
        const auto to = static_cast<quint32>(toArg.value());
        return Answers::list<gqlobj::Slot>(scene.changeOrder(from, to));
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Slot>> MockOrvex::applyRemoveFromScena(Params &&, Id &&scena_idArg, int &&ordArg) const
{
    return LibraryLock::writing([&] {
        OScene scene(rowId(scena_idArg));
        if (scene.getId() == 0)
            return Answers::list<gqlobj::Slot>(QList<OSlot>());
        return Answers::list<gqlobj::Slot>(scene.removeSlot(static_cast<quint32>(ordArg)));
    });
}

// The scene's slots and its places in every show go with it.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeleteScena(Params &&, Id &&scena_idArg) const
{
    return LibraryLock::writing([&] {
        OScene scene(rowId(scena_idArg));
        return std::optional<bool>(scene.deleteFromDB());
    });
}

// Without a network the restore could never be closed, so nothing is removed. The switch to
// restore mode is queued (it takes effect when the GUI thread runs it); the four folders are
// emptied, all four tried, and any failure answers false. No row changes and the player plays on.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyStartRestore(Params &&) const
{
    if (!getTransfer_mode() || !m_calls.network())
        return std::optional<bool>(false);
    m_calls.post<ONetworkInterface>([](ONetworkInterface *network) { network->setRestore_mode(true); });
    const QString dataDir = dbMngr.sysDataDir();
    bool emptied = true;
    for (const char *folder : {"projects", "midi", "media", "scores"})
        emptied = recreateFolder(dataDir + QLatin1String(folder)) && emptied;
    return std::optional<bool>(emptied);
}

// Only the call that finds restore mode on (and turns it off) runs the callback; the queued
// switch-off keeps a switch-on still queued from an earlier start from turning it on again.
// A database waiting to be restored that the next load could not use is refused first, with
// nothing changed: restore mode stays on for another one to be sent.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyCloseRestore(Params &&) const
{
    if (!getTransfer_mode() || !m_restoreCallback)
        return std::optional<bool>(false);
    if (isRestoreMode()) {
        const QString waiting = dbMngr.sysDataDir() + QStringLiteral("conf/orvexdb.restore");
        if (QFileInfo::exists(waiting)) {
            if (const QString why = RestoreDatabase::problem(waiting); !why.isEmpty())
                throw std::runtime_error(QStringLiteral("The database to restore is refused: %1").arg(why).toStdString());
        }
    }
    const bool wasOn = m_calls.with<bool, ONetworkInterface>(
        [](ONetworkInterface *network) { return network->restore_mode.exchange(false); }, false);
    if (!wasOn)
        return std::optional<bool>(false);
    m_calls.post<ONetworkInterface>([](ONetworkInterface *network) { network->setRestore_mode(false); });
    m_restoreCallback();
    return std::optional<bool>(true);
}
