// Settings and metronomes served through the GraphQL library with the generated types.

#include "MutationObject.h"
#include "OConfig.h"
#include "OMetronome.h"
#include "QueryObject.h"
#include "SubscriptionObject.h"
#include "test_support.h"

#include <graphqlservice/GraphQLParse.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace graphql;

// Checks what the GraphQL layer hands out for settings and metronomes. The first test puts rows
// into the prepared library, lets this query root turn the OConfig records into API objects, and
// reads the resolved answer back as JSON text. The second needs no library or schema: it calls the
// field getters of OMetronome directly with hand-made parameters.
class ConfigQuery : public orvex::object::Query
{
public:
    service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Config>>>>
    getConfigs(service::FieldParams &&) const override
    {
        std::vector<std::shared_ptr<orvex::object::Config>> out;
        for (const OConfig &c : OConfig::getAllConfig())
            out.push_back(std::make_shared<OConfig>(c));
        return out;
    }
};

using SettingsApi = LibraryFixture;

TEST_F(SettingsApi, ConfigsServeNameAndValueAsPresentTexts)
{
    // SQLite's char(0) puts a NUL inside the text and char(232) adds U+00E8, so these rows cover
    // an empty, a cut and a non-ASCII value.
    ASSERT_TRUE(sqlExec(dbPath(), "INSERT INTO config(name, value) VALUES('empty_one', ''), "
                                  "('cut', 'ab' || char(0) || 'cd'), ('accent', 'caff' || char(232))"));
    auto operations = std::make_shared<orvex::Operations>(std::make_shared<ConfigQuery>(),
                                                          std::make_shared<orvex::object::Mutation>(),
                                                          std::make_shared<orvex::object::Subscription>());
    const peg::ast ast = peg::parseString("{ configs { __typename name value } }");
    // resolve() gives a future; get() waits for it, so the JSON text is complete before Qt parses
    // it.
    const QJsonObject result =
        QJsonDocument::fromJson(QByteArray::fromStdString(response::toJSON(
                                    operations->resolve({}, ast, "", response::Value(response::Type::Map)).get())))
            .object();
    ASSERT_FALSE(result.contains("errors")) << QJsonDocument(result).toJson().toStdString();
    const QJsonArray configs = result["data"].toObject()["configs"].toArray();
    // 13 settings of the prepared library plus the 3 inserted above.
    ASSERT_EQ(configs.size(), 16);
    QMap<QString, QJsonValue> byName;
    for (const QJsonValue &v : configs) {
        EXPECT_EQ(v["__typename"].toString(), "Config");
        byName.insert(v["name"].toString(), v["value"]);
    }
    EXPECT_EQ(byName.value("version").toString(), "4.0.0");
    // toString() also gives an empty text for null, so only isString() shows that the value is
    // present.
    EXPECT_TRUE(byName.value("empty_one").isString());
    EXPECT_EQ(byName.value("empty_one").toString(), "");
    EXPECT_EQ(byName.value("cut").toString(), "ab");
    EXPECT_EQ(byName.value("accent").toString(), QString::fromUtf8("caff\xc3\xa8"));
}

TEST(MetronomeApi, ServesTheTempoNotTheFinalOneAndTheMetricText)
{
    std::shared_ptr<service::RequestState> state;
    const response::Value none(response::Type::Map);
    // The getters take their parameters as rvalues, so each call gets a new set.
    auto params = [&] {
        return service::FieldParams(service::SelectionSetParams{state, none, none, none, none},
                                    response::Value(response::Type::Map));
    };
    const OMetronome m("6/8", 90);
    // 6/8 doubles 90 to 180, which makes a getter that served the final tempo visible below.
    ASSERT_EQ(m.getFinalBpm(), 180.0f);
    EXPECT_EQ(m.getBpm(params()).get(), std::optional<double>(90.0));
    EXPECT_EQ(m.getMetrica(params()).get(), std::optional<std::string>("6/8"));

    const OMetronome invalid(QStringLiteral("7-8"), 100);
    EXPECT_EQ(invalid.getMetrica(params()).get(), std::optional<std::string>("7-8"));
    const OMetronome blank;
    EXPECT_EQ(blank.getMetrica(params()).get(), std::optional<std::string>(""));
    EXPECT_EQ(blank.getBpm(params()).get(), std::optional<double>(0.0));
}

} // namespace
