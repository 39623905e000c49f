#pragma once

// A GraphQL query root that answers the library's fields straight from the records, in the
// way the device service will: tests resolve documents through it, and libctl prints with it.

#include "QueryObject.h"

#include <graphqlservice/GraphQLResponse.h>

#include <QJsonObject>
#include <QString>

#include <memory>

class LibraryQuery : public graphql::orvex::object::Query
{
public:
    graphql::service::FieldResult<std::shared_ptr<graphql::orvex::object::Project>> getProject(
        graphql::service::FieldParams &&params, graphql::response::IdType &&idArg) const override;
    graphql::service::FieldResult<std::optional<std::vector<std::shared_ptr<graphql::orvex::object::Project>>>>
    getProjects(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::vector<std::shared_ptr<graphql::orvex::object::Project>>>>
    getMediaProjects(graphql::service::FieldParams &&params, graphql::response::IdType &&idArg) const override;
    graphql::service::FieldResult<std::shared_ptr<graphql::orvex::object::Playlist>> getPlaylist(
        graphql::service::FieldParams &&params, graphql::response::IdType &&idArg) const override;
    graphql::service::FieldResult<std::optional<std::vector<std::shared_ptr<graphql::orvex::object::Playlist>>>>
    getPlaylists(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::vector<std::shared_ptr<graphql::orvex::object::Scena>>>>
    getScenes(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::shared_ptr<graphql::orvex::object::Scena>> getScena(
        graphql::service::FieldParams &&params, graphql::response::IdType &&idArg) const override;
    graphql::service::FieldResult<std::optional<std::vector<std::shared_ptr<graphql::orvex::object::Show>>>>
    getShows(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::shared_ptr<graphql::orvex::object::Show>> getShow(
        graphql::service::FieldParams &&params, graphql::response::IdType &&idArg) const override;
};

// The decimal row id an API identifier carries.
quint32 rowIdOf(const graphql::response::IdType &id);

// Resolves a query document against a LibraryQuery root; answers the result as JSON.
QJsonObject runLibraryQuery(const QString &document);
