/*
 * Resolves GraphQL query fields by building record objects on demand and handing them to the
 * library through their API base classes. Fields that take an id turn it into a row number with
 * rowIdOf and construct one record from it, while list fields ask the record class for its rows
 * and convert the result to a vector of shared pointers. runLibraryQuery drives all this: it
 * parses a document, resolves it against a fresh LibraryQuery and returns JSON, so no state
 * carries over between calls.
 */
#include "LibraryQuery.h"

#include "MutationObject.h"
#include "OPlaylist.h"
#include "OProject.h"
#include "OShow.h"
#include "SubscriptionObject.h"
#include "../support/shared_records.h"

#include <graphqlservice/GraphQLParse.h>

#include <QJsonDocument>

using namespace graphql;

// Reads the id's bytes as decimal text, so the bytes of "42" give 42. Empty input, text that is
// not a number, and values above 4294967295 all give 0, because toUInt reports failure that way.
quint32 rowIdOf(const response::IdType &id)
{
    // The length is passed explicitly because the id's bytes carry no terminating zero.
    const QByteArray digits(reinterpret_cast<const char *>(id.data()), qsizetype(id.size()));
    return digits.toUInt();
}

service::FieldResult<std::shared_ptr<orvex::object::Project>> LibraryQuery::getProject(service::FieldParams &&,
                                                                                       response::IdType &&idArg) const
{
    // The pointer returned is never null: whatever number rowIdOf gives, 0 included, a record is
    // constructed from it.
    return std::shared_ptr<orvex::object::Project>(std::make_shared<OProject>(rowIdOf(idArg)));
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Project>>>>
LibraryQuery::getProjects(service::FieldParams &&) const
{
    // make_optional always yields an engaged optional, so having no projects gives an empty list
    // rather than null.
    return std::make_optional(OProject::apiList(OProject::getAllProjects()));
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Project>>>>
LibraryQuery::getMediaProjects(service::FieldParams &&, response::IdType &&idArg) const
{
    // The id here selects a media row, not a project.
    return std::make_optional(OProject::apiList(OProject::getProjectsOfMedia(rowIdOf(idArg))));
}

service::FieldResult<std::shared_ptr<orvex::object::Playlist>> LibraryQuery::getPlaylist(service::FieldParams &&,
                                                                                         response::IdType &&idArg) const
{
    return std::shared_ptr<orvex::object::Playlist>(std::make_shared<OPlaylist>(rowIdOf(idArg)));
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Playlist>>>>
LibraryQuery::getPlaylists(service::FieldParams &&) const
{
    return sharedRecords<OPlaylist, orvex::object::Playlist>(OPlaylist::getAllPlaylists());
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Scena>>>>
LibraryQuery::getScenes(service::FieldParams &&) const
{
    return sharedRecords<OScene, orvex::object::Scena>(OScene::getAllScenes());
}

service::FieldResult<std::shared_ptr<orvex::object::Scena>> LibraryQuery::getScena(service::FieldParams &&,
                                                                                   response::IdType &&idArg) const
{
    return std::shared_ptr<orvex::object::Scena>(std::make_shared<OScene>(rowIdOf(idArg)));
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Show>>>>
LibraryQuery::getShows(service::FieldParams &&) const
{
    return sharedRecords<OShow, orvex::object::Show>(OShow::getAllShows());
}

service::FieldResult<std::shared_ptr<orvex::object::Show>> LibraryQuery::getShow(service::FieldParams &&,
                                                                                 response::IdType &&idArg) const
{
    return std::shared_ptr<orvex::object::Show>(std::make_shared<OShow>(rowIdOf(idArg)));
}

QJsonObject runLibraryQuery(const QString &document)
{
    // Operations needs all three roots; the plain Mutation and Subscription objects only fill the
    // other two places.
    const auto operations = std::make_shared<orvex::Operations>(std::make_shared<LibraryQuery>(),
                                                                std::make_shared<orvex::object::Mutation>(),
                                                                std::make_shared<orvex::object::Subscription>());
    try {
        const peg::ast ast = peg::parseString(document.toStdString());
        // get() waits for the whole result and rethrows what resolving threw, which keeps such
        // failures inside this try block.
        const response::Value result = operations->resolve({}, ast, "", response::Value(response::Type::Map)).get();
        return QJsonDocument::fromJson(QByteArray::fromStdString(response::toJSON(result))).object();
    } catch (const std::exception &e) {
        // A caught exception, such as a syntax error from parseString, gives an object whose
        // "errors" is a plain string and which has no "data".
        return QJsonObject{{QStringLiteral("errors"), QString::fromUtf8(e.what())}};
    }
}
