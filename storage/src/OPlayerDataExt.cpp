/*
 * Puts the player's state into the form the GraphQL API expects. The object takes its own copy of
 * the player data, and the resolvers read from that copy, so one answer describes one moment. The
 * player's detailed states are reduced to the four the API knows.
 */
#include "OPlayerDataExt.h"

#include "ApiValues.h"

#include <array>

using namespace graphql;

OPlayerDataExt::OPlayerDataExt() = default;

OPlayerDataExt::OPlayerDataExt(OPlayerInterface::OPlayerData data) : PlayerData(), OPlayerData(std::move(data)) {}

OPlayerDataExt::OPlayerDataExt(const OPlayerDataExt &other) : PlayerData(), OPlayerData(other) {}

OPlayerDataExt &OPlayerDataExt::operator=(const OPlayerDataExt &other)
{
    // Assigns the player data alone and leaves the API base in place.
    OPlayerData::operator=(other);
    return *this;
}

OPlayerDataExt::~OPlayerDataExt() = default;

orvex::PlayerStatus OPlayerDataExt::wireStatus(OPlayerInterface::Status status)
{
    // The entries must stay in the order of the player's Status values from PLAYING on, because
    // they are found by position. The transition states count as playing.
    static constexpr std::array<orvex::PlayerStatus, 6> fromPlaying{
        orvex::PlayerStatus::PLAY, // PLAYING
        orvex::PlayerStatus::PAUSE, // PAUSE
        orvex::PlayerStatus::EOS, // EOS
        orvex::PlayerStatus::PLAY, // TRANSITION_WAIT
        orvex::PlayerStatus::PLAY, // TRANSITION_DO
        orvex::PlayerStatus::PLAY, // TRANSITION_STOP
    };
    // Signed arithmetic makes states before PLAYING negative. Those and any beyond the table are
    // reported as STOP, while PAUSE, one after PLAYING, takes index 1.
    const qint64 index = static_cast<qint64>(status) - static_cast<qint64>(OPlayerInterface::Status::PLAYING);
    if (index < 0 || index >= static_cast<qint64>(fromPlaying.size()))
        return orvex::PlayerStatus::STOP;
    return fromPlaying[static_cast<size_t>(index)];
}

service::FieldResult<std::optional<response::IdType>> OPlayerDataExt::getProject_id(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::id(current.project_id));
}

service::FieldResult<std::shared_ptr<orvex::object::Metronome>> OPlayerDataExt::getMetronome(service::FieldParams &&) const
{
    // Hands out a copy of the metronome, separate from this object.
    return std::shared_ptr<orvex::object::Metronome>(std::make_shared<OMetronome>(current.metronome));
}

service::FieldResult<std::optional<int>> OPlayerDataExt::getDuration(service::FieldParams &&) const
{
    return std::make_optional<int>(duration);
}

service::FieldResult<std::optional<int>> OPlayerDataExt::getProgress(service::FieldParams &&) const
{
    return std::make_optional<int>(progress);
}

service::FieldResult<std::optional<bool>> OPlayerDataExt::getTransition(service::FieldParams &&) const
{
    // True only while a transition is waiting; the DO and STOP phases give false, although
    // wireStatus reports all three as PLAY.
    return std::make_optional(status == OPlayerInterface::Status::TRANSITION_WAIT);
}

service::FieldResult<std::optional<response::IdType>> OPlayerDataExt::getId_scena(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::id(current.id_scena));
}

service::FieldResult<std::optional<int>> OPlayerDataExt::getIndex_slot(service::FieldParams &&) const
{
    return std::make_optional<int>(current.index_slot);
}

service::FieldResult<std::optional<orvex::PlayerStatus>> OPlayerDataExt::getStatus(service::FieldParams &&) const
{
    return std::make_optional(wireStatus(status));
}
