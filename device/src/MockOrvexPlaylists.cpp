// Playlist, group and instrument mutations.
#include "MockOrvex.h"

#include "Answers.h"
#include "DeviceIds.h"
#include "OGroup.h"
#include "OInstrument.h"

using DeviceIds::rowId;

MockOrvex::Result<MockOrvex::Ptr<gqlobj::Group>> MockOrvex::applyAddGroup(Params &&, std::string &&nameArg) const
{
    return Answers::one(OGroup::addGroup(Answers::text(nameArg)));
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeleteGroup(Params &&, Id &&idArg) const
{
    OGroup group(rowId(idArg));
    return std::optional<bool>(group.deleteFromDB());
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdateGroupName(Params &&, std::string &&nameArg, Id &&idArg) const
{
    OGroup group(rowId(idArg));
    group.setName(Answers::text(nameArg));
    return std::optional<bool>(group.saveToDB());
}

MockOrvex::Result<MockOrvex::Ptr<gqlobj::Instrument>> MockOrvex::applyAddInstrument(Params &&, std::string &&nameArg) const
{
    return Answers::one(OInstrument::addInstrument(Answers::text(nameArg)));
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeleteInstrument(Params &&, Id &&idArg) const
{
    OInstrument instrument(rowId(idArg));
    return std::optional<bool>(instrument.deleteFromDB());
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdateInstrumentName(Params &&, std::string &&nameArg, Id &&idArg) const
{
    OInstrument instrument(rowId(idArg));
    instrument.setName(Answers::text(nameArg));
    return std::optional<bool>(instrument.saveToDB());
}
