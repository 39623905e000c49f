/*
 * Joins a player state value to the GraphQL object that serves it, by inheriting from both. The
 * state is taken once at construction, so a query reads fields that no longer follow the player,
 * and a later state needs a new object.
 */
#pragma once

#include "OPlayerInterface.h"
#include "PlayerDataObject.h"

// A copy of the player's state served as the API object PlayerData.
class OPlayerDataExt : public graphql::orvex::object::PlayerData, public OPlayerInterface::OPlayerData
{
public:
    OPlayerDataExt();
    // Pass the result of getPlayerData(), which copies under playerDataMutex; handing over the
    // playerData member directly would copy it without that lock.
    explicit OPlayerDataExt(OPlayerInterface::OPlayerData data);
    OPlayerDataExt(const OPlayerDataExt &other);
    OPlayerDataExt &operator=(const OPlayerDataExt &other);
    ~OPlayerDataExt() override;

    // PLAY for PLAYING and the three transition states, PAUSE, EOS, and STOP for every other value.
    static graphql::orvex::PlayerStatus wireStatus(OPlayerInterface::Status status);

    graphql::service::FieldResult<std::optional<graphql::response::IdType>> getProject_id(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::shared_ptr<graphql::orvex::object::Metronome>> getMetronome(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<int>> getDuration(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<int>> getProgress(graphql::service::FieldParams &&params) const override;
    // A yes or no for the API, unlike OPlayerElement::transition, which is a time in ms.
    graphql::service::FieldResult<std::optional<bool>> getTransition(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::IdType>> getId_scena(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<int>> getIndex_slot(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::orvex::PlayerStatus>> getStatus(graphql::service::FieldParams &&params) const override;
};
