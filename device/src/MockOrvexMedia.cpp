// Media, settings and network mutations.
#include "MockOrvex.h"

#include "Answers.h"
#include "DeviceIds.h"
#include "LibraryLock.h"
#include "OConfig.h"
#include "OConfigTelePrompter.h"
#include "OMedia.h"
#include "OPlayerDataExt.h"
#include "OProject.h"

#include <QSet>

using DeviceIds::rowId;

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdateMediaName(Params &&, std::string &&nameArg, Id &&idArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        OMedia media(rowId(idArg));
        media.setName(name);
        return std::optional<bool>(media.saveToDB());
    });
}

MockOrvex::Result<std::optional<int>> MockOrvex::applyDeleteBlockMedia(Params &&, IdList &&media_idsArg) const
{
    return LibraryLock::writing([&] {
        int deleted = 0;
        for (const auto &entry : media_idsArg) {
            OMedia media(rowId(entry));
            if (media.deleteFromDB())
                ++deleted;
        }
        return std::optional<int>(deleted);
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeleteMedia(Params &&, Id &&idArg) const
{
    return LibraryLock::writing([&] {
        OMedia media(rowId(idArg));
        return std::optional<bool>(media.deleteFromDB());
    });
}

// The loop flag is left as it is.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyRemoveMediaFromProject(Params &&, Id &&project_idArg) const
{
    return LibraryLock::writing([&] {
        OProject project(rowId(project_idArg));
        project.setMedia(OMedia());
        return std::optional<bool>(project.saveToDB());
    });
}

// The current item keeps or takes the given loop flag; another item (a missing one detaches the
// project's media) loops only when asked to.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyAddMediaToProject(Params &&, Id &&idArg, Id &&project_idArg, std::optional<bool> &&loopArg) const
{
    return LibraryLock::writing([&] {
        OProject project(rowId(project_idArg));
        const quint32 current = project.getMedia().getId();
        const quint32 mediaId = rowId(idArg);
        bool loop = false;
        if (mediaId == current) {
            loop = loopArg.value_or(project.getLoop_video());
        } else {
            project.setMedia(OMedia(mediaId));
            loop = loopArg.value_or(false);
        }
        project.setLoop_video(loop);
        return std::optional<bool>(project.saveToDB());
    });
}

// Neither the password nor the network name is logged or kept here.
MockOrvex::Result<std::optional<bool>> MockOrvex::applySetPassword(Params &&, std::string &&ssidArg, std::string &&passwordArg) const
{
    const QString ssid = Answers::shortText(ssidArg, "ssid");
    const QString password = Answers::shortText(passwordArg, "password");
    return std::optional<bool>(m_calls.ask<bool, ONetworkInterface>(
        "setPassword", [ssid, password](ONetworkInterface *network) { return network->setPassword(ssid, password); }));
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyConnectTo(Params &&, std::string &&ssidArg) const
{
    const QString ssid = Answers::shortText(ssidArg, "ssid");
    return std::optional<bool>(
        m_calls.ask<bool, ONetworkInterface>("connectTo", [ssid](ONetworkInterface *network) { return network->connectTo(ssid); }));
}

// The player is told of a changed prompter or trigger setting whatever the store answered.
// Both key lists compare with case.
MockOrvex::Result<std::optional<bool>> MockOrvex::applySetConfig(Params &&, std::string &&nameArg, std::string &&valueArg) const
{
    static const QSet<QString> triggerKeys{QStringLiteral("background_media"), QStringLiteral("prompter_hdmi"),
                                           QStringLiteral("head_mono"),        QStringLiteral("headphones"),
                                           QStringLiteral("out_level"),        QStringLiteral("remote_pin")};
    const QString name = Answers::shortText(nameArg, "name");
    const QString value = Answers::shortText(valueArg, "value");
    return LibraryLock::writing([&] {
        OConfig setting;
        setting.setName(name);
        setting.setValue(value);
        const bool stored = setting.setConfig();
        if (OConfigTelePrompter::hasConfig(name))
            m_calls.post<OPlayerInterface>([](OPlayerInterface *player) { player->teleprompterConfigChanged(); });
        else if (triggerKeys.contains(name))
            m_calls.post<OPlayerInterface>([](OPlayerInterface *player) { player->triggerConfigChanged(); });
        return std::optional<bool>(stored);
    });
}

// A copy of the player's state taken under the player's own lock; the default state (STOP)
// without a player.
MockOrvex::Result<MockOrvex::Ptr<gqlobj::PlayerData>> MockOrvex::getPlayerState(Params &&) const
{
    return Answers::one(m_calls.with<OPlayerDataExt, OPlayerInterface>(
        [](OPlayerInterface *player) { return OPlayerDataExt(player->getPlayerData()); }));
}
