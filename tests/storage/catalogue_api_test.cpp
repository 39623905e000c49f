// The records served through the GraphQL library with the generated types.

#include "MutationObject.h"
#include "OFolder.h"
#include "OGroup.h"
#include "OInstrument.h"
#include "OMedia.h"
#include "ONetStatus.h"
#include "OPdf.h"
#include "OPlayerDataExt.h"
#include "OSysStatus.h"
#include "QueryObject.h"
#include "SubscriptionObject.h"
#include "shared_records.h"
#include "test_support.h"

#include <graphqlservice/GraphQLParse.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace graphql;

// A query root that answers the catalogue and status fields from the records.
class CatalogueQuery : public orvex::object::Query
{
public:
    // Public so that a test can change them between two runs; each status query serves a copy of
    // their current state.
    ONetStatus netStatus;
    OSysStatus sysStatus;

    // The records are fetched anew each time the field is resolved, and nothing is kept here, so a
    // query reflects what was stored before it.
    service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Folder>>>>
    getFolders(service::FieldParams &&) const override
    {
        return sharedRecords<OFolder, orvex::object::Folder>(OFolder::getAllFolders());
    }
    service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Group>>>>
    getGroups(service::FieldParams &&) const override
    {
        return sharedRecords<OGroup, orvex::object::Group>(OGroup::getAllGroups());
    }
    service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Instrument>>>>
    getInstruments(service::FieldParams &&) const override
    {
        return sharedRecords<OInstrument, orvex::object::Instrument>(OInstrument::getAllInstruments());
    }
    service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Media>>>>
    getMediaList(service::FieldParams &&) const override
    {
        return sharedRecords<OMedia, orvex::object::Media>(OMedia::getAllMedia());
    }
    service::FieldResult<std::shared_ptr<orvex::object::Pdf>> getPdf(service::FieldParams &&,
                                                                     response::IdType &&idArg) const override
    {
        // The id arrives already decoded from base64: "MQ==" in a document is the single byte "1"
        // here. The length is passed because the bytes carry no ending NUL. Bytes that are not a
        // decimal number make toUInt() return 0.
        const QByteArray digits(reinterpret_cast<const char *>(idArg.data()), qsizetype(idArg.size()));
        return std::shared_ptr<orvex::object::Pdf>(std::make_shared<OPdf>(digits.toUInt()));
    }
    service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Pdf>>>>
    getPdfList(service::FieldParams &&) const override
    {
        return sharedRecords<OPdf, orvex::object::Pdf>(OPdf::getAllPdf());
    }
    service::FieldResult<std::shared_ptr<orvex::object::NetStatus>> getNetStatus(service::FieldParams &&) const override
    {
        // A copy, so the answer keeps its own record even if the test changes netStatus
        // afterwards.
        return std::shared_ptr<orvex::object::NetStatus>(std::make_shared<ONetStatus>(netStatus));
    }
    service::FieldResult<std::shared_ptr<orvex::object::SysStatus>> getSysStatus(service::FieldParams &&) const override
    {
        return std::shared_ptr<orvex::object::SysStatus>(std::make_shared<OSysStatus>(sysStatus));
    }
};

// The subscription root wraps a copy of the player's record for each delivery.
class PlayerSubscription : public orvex::object::Subscription
{
public:
    // Public so that a test can set the player's state before a delivery.
    OPlayerInterface::OPlayerData playerData;

    service::FieldResult<std::shared_ptr<orvex::object::PlayerData>> getPlayerState(service::FieldParams &&) const override
    {
        return std::shared_ptr<orvex::object::PlayerData>(std::make_shared<OPlayerDataExt>(playerData));
    }
};

// Goes through text, from the library's value to JSON and into Qt's parser, so that answers
// compare as QJsonObject, where the order of the members does not matter.
QJsonObject toJson(const response::Value &value)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(response::toJSON(value))).object();
}

// Ids travel as the base64 of their decimal digits: record 1 is "MQ==" and record 15 is "MTU=".
QString wireId(const char *digits)
{
    return QString::fromLatin1(QByteArray(digits).toBase64());
}

// Serves the library's records through the whole GraphQL path, from the text of a document to the
// JSON answer. The roots are kept next to the service so that tests can alter what they serve.
class CatalogueApi : public LibraryFixture
{
protected:
    void SetUp() override
    {
        // This override hides the base's SetUp, so it has to be called by hand.
        LibraryFixture::SetUp();
        query = std::make_shared<CatalogueQuery>();
        subscription = std::make_shared<PlayerSubscription>();
        // The service shares the two roots with the fixture, so a change made through query or
        // subscription shows in the next answer. The mutation root is the plain generated one, as
        // only queries and subscriptions are run here.
        operations = std::make_shared<orvex::Operations>(query, std::make_shared<orvex::object::Mutation>(), subscription);
    }

    // Resolves one document without variables. get() waits for the result, so the answer is
    // complete on return. A field that fails shows up as an "errors" member, which tests look for
    // before they read the data.
    QJsonObject run(const char *document)
    {
        const peg::ast ast = peg::parseString(document);
        return toJson(operations->resolve({}, ast, "", response::Value(response::Type::Map)).get());
    }

    // Subscribes to playerState, delivers the current record once and answers the payload.
    QJsonObject deliverPlayerState(const char *document)
    {
        // Stays empty if nothing is delivered, and the comparisons in the test then fail.
        QJsonObject delivered;
        service::SubscriptionParams params{nullptr, peg::parseString(document), "", response::Value(response::Type::Map)};
        const auto key = operations->subscribe(std::move(params), [&](std::future<response::Value> result) {
            delivered = toJson(result.get());
        });
        // The callback has to run before this returns, as the payload is handed back below without
        // any further wait.
        operations->deliver("playerState");
        // The callback refers to the local delivered. Left subscribed, a later delivery would
        // write to an object that no longer exists.
        operations->unsubscribe(key);
        return delivered;
    }

    std::shared_ptr<CatalogueQuery> query;
    std::shared_ptr<PlayerSubscription> subscription;
    std::shared_ptr<orvex::Operations> operations;
};

TEST_F(CatalogueApi, CatalogueRecordsServeTheirFields)
{
    OFolder::addFolder(QStringLiteral("Live"));
    OFolder::addFolder(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"));
    OInstrument::addInstrument(QStringLiteral("Piano"));
    // The 2 and the 15 come back below as format and length_sec. The extension is not part of the
    // query.
    OMedia::addMedia(QStringLiteral("Intro"), 2, 15, QStringLiteral("png"));
    OGroup::addGroup(QString());

    const QJsonObject result = run("{ folders { __typename id name color } "
                                   "instruments { id name color default } "
                                   "groups { id name volume volume_aux color default } "
                                   "mediaList { __typename id name format length_sec } }");
    // Stops here with the whole answer printed, since without data every check below would fail
    // with no hint of the cause.
    ASSERT_FALSE(result.contains("errors")) << QJsonDocument(result).toJson().toStdString();
    const QJsonObject data = result["data"].toObject();

    const QJsonArray folders = data["folders"].toArray();
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0].toObject(), (QJsonObject{{"__typename", "Folder"}, {"id", wireId("1")}, {"name", "Live"},
                                                  {"color", "#67ee53"}}));
    EXPECT_EQ(folders[1].toObject()["name"].toString(), QStringLiteral("ab")); // ends at the NUL

    const QJsonArray instruments = data["instruments"].toArray();
    // One instrument was added and two are listed: "Generic" is there from the start as the
    // default with id 1, so "Piano" gets 2.
    ASSERT_EQ(instruments.size(), 2);
    EXPECT_EQ(instruments[0].toObject(),
              (QJsonObject{{"id", wireId("1")}, {"name", "Generic"}, {"color", "#e9702e"}, {"default", true}}));
    EXPECT_EQ(instruments[1].toObject(),
              (QJsonObject{{"id", wireId("2")}, {"name", "Piano"}, {"color", "#c855c3"}, {"default", false}}));

    const QJsonArray groups = data["groups"].toArray();
    // Three groups exist before the test adds its own, "click" being the first.
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0].toObject(), (QJsonObject{{"id", wireId("1")}, {"name", "click"}, {"volume", 1},
                                                 {"volume_aux", 1}, {"color", "#dddddd"}, {"default", true}}));
    // The added group is fourth in the list but has id 15, so position and id must not be
    // confused. Its empty name is served as "" and not as null.
    EXPECT_EQ(groups[3].toObject(), (QJsonObject{{"id", wireId("15")}, {"name", ""}, {"volume", 1},
                                                 {"volume_aux", 1}, {"color", "#4bf3fc"}, {"default", false}}));

    EXPECT_EQ(data["mediaList"].toArray(), (QJsonArray{QJsonObject{{"__typename", "Media"}, {"id", wireId("1")},
                                                                   {"name", "Intro"}, {"format", 2},
                                                                   {"length_sec", 15}}}));
}

TEST_F(CatalogueApi, ScoresServeInstrumentAndPoints)
{
    OPdf score = OPdf::createPdf(QStringLiteral("Lead"));
    // The later point is stored first. The answer below must still list 400 before 900, so the
    // order is by time and not by insertion.
    ASSERT_TRUE(score.addSync(900, 3));
    ASSERT_TRUE(score.addSync(400, 2));

    // "MQ==" is the base64 of "1", the id of the score just created.
    const QJsonObject result = run("{ pdf(id: \"MQ==\") { __typename id name instrument { __typename id name } "
                                   "sync { __typename id time page } } "
                                   "pdfList { id sync { id } } }");
    ASSERT_FALSE(result.contains("errors")) << QJsonDocument(result).toJson().toStdString();
    const QJsonObject pdf = result["data"].toObject()["pdf"].toObject();
    EXPECT_EQ(pdf["__typename"].toString(), QStringLiteral("Pdf"));
    EXPECT_EQ(pdf["name"].toString(), QStringLiteral("Lead"));
    // No instrument was chosen for the score, so it is served with the default one.
    EXPECT_EQ(pdf["instrument"].toObject(),
              (QJsonObject{{"__typename", "Instrument"}, {"id", wireId("1")}, {"name", "Generic"}}));
    const QJsonArray sync = pdf["sync"].toArray();
    // Three points for the two added: a new score already has its own first point, which takes id
    // 1. The added ones therefore start at index 1.
    ASSERT_EQ(sync.size(), 3);
    EXPECT_EQ(sync[0].toObject()["__typename"].toString(), QStringLiteral("PdfSync"));
    EXPECT_EQ(sync[1].toObject()["time"].toInt(), 400);
    EXPECT_EQ(sync[1].toObject()["page"].toInt(), 2);
    EXPECT_EQ(sync[2].toObject()["time"].toInt(), 900);
    EXPECT_EQ(sync[0].toObject()["id"].toString(), wireId("1"));

    // Listed scores carry no points: an empty list, not null.
    EXPECT_EQ(result["data"].toObject()["pdfList"].toArray(),
              (QJsonArray{QJsonObject{{"id", wireId("1")}, {"sync", QJsonArray()}}}));
}

TEST_F(CatalogueApi, StoredChangesShowInTheServedFields)
{
    // Equal names are numbered from the second on: "Rock", "Rock (1)", "Rock (2)".
    for (int i = 0; i < 3; ++i)
        OFolder::addFolder(QStringLiteral("Rock"));
    // In an SQL LIKE pattern the underscore matches any character, so a search for duplicates by
    // LIKE would take "R_ck" for "Rock". The name must be stored without a number.
    OFolder::addFolder(QStringLiteral("R_ck"));
    OInstrument violin = OInstrument::addInstrument(QStringLiteral("Violin"));
    OPdf source = OPdf::createPdf(QStringLiteral("Part"));
    source.setInstrument(violin);
    // Saved before the violin is deleted, so the stored score really refers to the instrument that
    // goes away.
    ASSERT_TRUE(source.saveToDB());
    ASSERT_TRUE(source.addSync(700, 2));
    ASSERT_TRUE(violin.deleteFromDB());
    // Loaded afresh by its id, so the copy is made from what is stored and not from source, which
    // was given the violin in memory.
    const OPdf copy = OPdf(source.getId()).copy();
    // The query below asks for "Mg==", the base64 of "2", and would miss the copy under another
    // id.
    ASSERT_EQ(copy.getId(), 2u);

    const QJsonObject result = run("{ folders { name } pdf(id: \"Mg==\") { name instrument { id name } sync { time page } } }");
    ASSERT_FALSE(result.contains("errors")) << QJsonDocument(result).toJson().toStdString();
    EXPECT_EQ(result["data"].toObject()["folders"].toArray(),
              (QJsonArray{QJsonObject{{"name", "Rock"}}, QJsonObject{{"name", "Rock (1)"}},
                          QJsonObject{{"name", "Rock (2)"}}, QJsonObject{{"name", "R_ck"}}}));
    // The copy brings along the name and both points, the initial one at time 0 included. With the
    // violin gone, the instrument served is "Generic" and not null.
    EXPECT_EQ(result["data"].toObject()["pdf"].toObject(),
              (QJsonObject{{"name", "Part"},
                           {"instrument", QJsonObject{{"id", wireId("1")}, {"name", "Generic"}}},
                           {"sync", QJsonArray{QJsonObject{{"time", 0}, {"page", 1}},
                                               QJsonObject{{"time", 700}, {"page", 2}}}}}));
}

TEST_F(CatalogueApi, StatusRecordsServeDefaultsAndNetworks)
{
    // Run twice, first on untouched records and then on changed ones.
    const char *document = "{ netStatus { __typename wireless hotspot ssid_connected ip wifi_networks { ssid known power } } "
                           "sysStatus { __typename space_left total_space orvex_sw_version orvex_code usb_audio } }";
    QJsonObject result = run(document);
    ASSERT_FALSE(result.contains("errors")) << QJsonDocument(result).toJson().toStdString();
    // Unset texts are served as "" and the missing networks as an empty list, never as null.
    EXPECT_EQ(result["data"].toObject()["netStatus"].toObject(),
              (QJsonObject{{"__typename", "NetStatus"}, {"wireless", false}, {"hotspot", false},
                           {"ssid_connected", ""}, {"ip", ""}, {"wifi_networks", QJsonArray()}}));
    EXPECT_EQ(result["data"].toObject()["sysStatus"].toObject(),
              (QJsonObject{{"__typename", "SysStatus"}, {"space_left", 0}, {"total_space", 0},
                           {"orvex_sw_version", "versione"}, {"orvex_code", "OXSn234567890"}, {"usb_audio", false}}));

    // The service holds this same query object, so the new values reach the next run without
    // building anything again.
    query->netStatus.setWireless(true);
    query->netStatus.setIp(QStringLiteral("10.0.0.2"));
    // Two edge cases: a negative and a positive power must both pass unchanged, and a network
    // without a name keeps an empty ssid.
    query->netStatus.setNetlist({ONet(QStringLiteral("home"), true, -40), ONet(QString(), false, 3)});
    query->sysStatus.setStorage_left(12000);
    // The host name is what the service answers as orvex_code, as the last check confirms.
    query->sysStatus.setHostname(QStringLiteral("OXRn_VIRTUAL"));
    result = run(document);
    EXPECT_EQ(result["data"].toObject()["netStatus"].toObject()["wifi_networks"].toArray(),
              (QJsonArray{QJsonObject{{"ssid", "home"}, {"known", true}, {"power", -40}},
                          QJsonObject{{"ssid", ""}, {"known", false}, {"power", 3}}}));
    EXPECT_EQ(result["data"].toObject()["netStatus"].toObject()["ip"].toString(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(result["data"].toObject()["sysStatus"].toObject()["space_left"].toInt(), 12000);
    EXPECT_EQ(result["data"].toObject()["sysStatus"].toObject()["orvex_code"].toString(), QStringLiteral("OXRn_VIRTUAL"));
}

TEST_F(CatalogueApi, PlayerStateIsServedThroughTheSubscription)
{
    const char *document = "subscription { playerState { __typename project_id id_scena duration progress "
                           "transition index_slot status metronome { bpm metrica } } }";
    // The first delivery comes before any change, so it shows the record's initial values.
    // index_slot starts at -1, and ids of 0 are still served as encoded text.
    QJsonObject state = deliverPlayerState(document)["data"].toObject()["playerState"].toObject();
    EXPECT_EQ(state, (QJsonObject{{"__typename", "PlayerData"}, {"project_id", wireId("0")}, {"id_scena", wireId("0")},
                                  {"duration", 0}, {"progress", 0}, {"transition", false}, {"index_slot", -1},
                                  {"status", "STOP"}, {"metronome", QJsonObject{{"bpm", 0}, {"metrica", ""}}}}));

    using Status = OPlayerInterface::Status;
    // The service tells fewer states apart than the player: both transition states are served as
    // "PLAY" and RECORDING as "STOP". Of these cases only TRANSITION_WAIT sets the transition
    // flag.
    const struct
    {
        Status status;
        const char *wire;
        bool transition;
    } cases[] = {{Status::PAUSE, "PAUSE", false},
                 {Status::TRANSITION_WAIT, "PLAY", true},
                 {Status::TRANSITION_DO, "PLAY", false},
                 {Status::EOS, "EOS", false},
                 {Status::RECORDING, "STOP", false}};
    for (const auto &c : cases) {
        // Set before the delivery, because the record is copied when the field is resolved.
        subscription->playerData.status = c.status;
        state = deliverPlayerState(document)["data"].toObject()["playerState"].toObject();
        EXPECT_EQ(state["status"].toString(), QString::fromLatin1(c.wire));
        EXPECT_EQ(state["transition"].toBool(), c.transition);
    }

    // The highest 32-bit unsigned value. Served as an id it travels as text; as a GraphQL Int,
    // which ends at 2147483647, it would not fit.
    subscription->playerData.current.project_id = 4294967295u;
    subscription->playerData.current.id_scena = 12;
    subscription->playerData.current.index_slot = 2;
    // The metre comes first and the tempo second: "6/8" is served as metrica and 90 as bpm.
    subscription->playerData.current.metronome = OMetronome(QStringLiteral("6/8"), 90);
    subscription->playerData.progress = 1500;
    state = deliverPlayerState(document)["data"].toObject()["playerState"].toObject();
    EXPECT_EQ(state["project_id"].toString(), wireId("4294967295"));
    EXPECT_EQ(state["id_scena"].toString(), wireId("12"));
    EXPECT_EQ(state["index_slot"].toInt(), 2);
    EXPECT_EQ(state["progress"].toInt(), 1500);
    EXPECT_EQ(state["metronome"].toObject(), (QJsonObject{{"bpm", 90}, {"metrica", "6/8"}}));
}

} // namespace
