// Media, settings and network mutations.
#include "MockOrvex.h"

#include "Answers.h"
#include "DeviceIds.h"
#include "OMedia.h"

using DeviceIds::rowId;

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdateMediaName(Params &&, std::string &&nameArg, Id &&idArg) const
{
    OMedia media(rowId(idArg));
    media.setName(Answers::text(nameArg));
    return std::optional<bool>(media.saveToDB());
}

MockOrvex::Result<std::optional<int>> MockOrvex::applyDeleteBlockMedia(Params &&, IdList &&media_idsArg) const
{
    int deleted = 0;
    for (const auto &entry : media_idsArg) {
        OMedia media(rowId(entry));
        if (media.deleteFromDB())
            ++deleted;
    }
    return std::optional<int>(deleted);
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeleteMedia(Params &&, Id &&idArg) const
{
    OMedia media(rowId(idArg));
    return std::optional<bool>(media.deleteFromDB());
}

// Neither the password nor the network name is logged or kept here.
MockOrvex::Result<std::optional<bool>> MockOrvex::applySetPassword(Params &&, std::string &&ssidArg, std::string &&passwordArg) const
{
    const QString ssid = Answers::text(ssidArg);
    const QString password = Answers::text(passwordArg);
    return std::optional<bool>(m_calls.askNetwork<bool>(
        "setPassword", [ssid, password](ONetworkInterface *network) { return network->setPassword(ssid, password); }));
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyConnectTo(Params &&, std::string &&ssidArg) const
{
    const QString ssid = Answers::text(ssidArg);
    return std::optional<bool>(
        m_calls.askNetwork<bool>("connectTo", [ssid](ONetworkInterface *network) { return network->connectTo(ssid); }));
}
