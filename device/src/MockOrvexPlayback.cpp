// Playback mutations: play, playScena, stop, pause and seek. Each asks the player its state with
// blocking calls (the player lives on the GUI thread, these run on HTTP workers) and then queues
// the command; a true answer says the command was queued, not that it took effect.
#include "MockOrvex.h"

#include "DeviceIds.h"
#include "LibraryLock.h"
#include "OProject.h"
#include "OScene.h"

using DeviceIds::rowId;

namespace {

bool usbAudioMode(const DeviceCalls &calls)
{
    return calls.withSystem<bool>([](OSystemInterface *system) { return system->getUsbAudioIfMode(); }, false);
}

bool ask(const DeviceCalls &calls, const char *what, bool (OPlayerInterface::*question)())
{
    return calls.ask<bool, OPlayerInterface>(what, [question](OPlayerInterface *player) { return (player->*question)(); });
}

} // namespace

// Paused on the same project, the player resumes where it stands and the position is not used.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyPlay(Params &&, Id &&project_idArg, std::optional<int> &&millisArg) const
{
    if (usbAudioMode(m_calls))
        return std::optional<bool>(false);
    // Read under the library lock, which is let go before the blocking calls below.
    const OProject project = LibraryLock::reading([&] { return OProject(rowId(project_idArg)); });
    if (project.getId() == 0 || !m_calls.player())
        return std::optional<bool>(false);
    const int millis = millisArg.value_or(0);

    const bool paused = ask(m_calls, "isPaused", &OPlayerInterface::isPaused);
    const OProject current = m_calls.ask<OProject, OPlayerInterface>(
        "getCurrentOProject", [](OPlayerInterface *player) { return player->getCurrentOProject(); });
    if (paused && current.getId() == project.getId())
        m_calls.post<OPlayerInterface>([](OPlayerInterface *player) { player->play(qint32(0)); });
    else
        m_calls.post<OPlayerInterface>([project, millis](OPlayerInterface *player) { player->play(project, millis); });
    return std::optional<bool>(true);
}

// The slot index must name a slot of the scene: the player would otherwise read past its list.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyPlayScena(Params &&, Id &&scena_idArg, std::optional<int> &&slot_indexArg,
                                                                 std::optional<int> &&millisArg) const
{
    if (usbAudioMode(m_calls))
        return std::optional<bool>(false);
    const OScene scene = LibraryLock::reading([&] { return OScene(rowId(scena_idArg)); });
    if (scene.getId() == 0 || !m_calls.player())
        return std::optional<bool>(false);
    const int slotIndex = slot_indexArg.value_or(0);
    const int millis = millisArg.value_or(0);
    if (slotIndex < 0 || slotIndex >= scene.getSlotList().size())
        return std::optional<bool>(false);

    const bool paused = ask(m_calls, "isPaused", &OPlayerInterface::isPaused);
    const OScene current = m_calls.ask<OScene, OPlayerInterface>(
        "getCurrentOScene", [](OPlayerInterface *player) { return player->getCurrentOScene(); });
    if (paused && current.getId() == scene.getId())
        m_calls.post<OPlayerInterface>([](OPlayerInterface *player) { player->play(qint32(0)); });
    else
        m_calls.post<OPlayerInterface>(
            [scene, slotIndex, millis](OPlayerInterface *player) { player->play(scene, slotIndex, millis); });
    return std::optional<bool>(true);
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyStop(Params &&) const
{
    if (usbAudioMode(m_calls))
        return std::optional<bool>(false);
    const bool playing = ask(m_calls, "isPlaying", &OPlayerInterface::isPlaying);
    const bool paused = ask(m_calls, "isPaused", &OPlayerInterface::isPaused);
    const bool inTransition = ask(m_calls, "isInTransition", &OPlayerInterface::isInTransition);
    if (!playing && !paused && !inTransition)
        return std::optional<bool>(false);
    m_calls.post<OPlayerInterface>([](OPlayerInterface *player) { player->stop(); });
    return std::optional<bool>(true);
}

// Pause does not look at USB-audio mode.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyPause(Params &&) const
{
    if (!ask(m_calls, "isPlaying", &OPlayerInterface::isPlaying))
        return std::optional<bool>(false);
    m_calls.post<OPlayerInterface>([](OPlayerInterface *player) { player->pause(); });
    return std::optional<bool>(true);
}

// Slot index -1 (the default) seeks within what plays; a lower one names no slot.
MockOrvex::Result<std::optional<bool>> MockOrvex::applySeek(Params &&, int &&millisArg, std::optional<int> &&slot_indexArg) const
{
    if (usbAudioMode(m_calls))
        return std::optional<bool>(false);
    const int slotIndex = slot_indexArg.value_or(-1);
    if (slotIndex < -1)
        return std::optional<bool>(false);
    if (!ask(m_calls, "isPlaying", &OPlayerInterface::isPlaying))
        return std::optional<bool>(false);
    const int millis = millisArg;
    m_calls.post<OPlayerInterface>([millis, slotIndex](OPlayerInterface *player) { player->seek(millis, slotIndex); });
    return std::optional<bool>(true);
}
