/*
 * Checks the server's conversions and text helpers by calling static functions directly, with no
 * server or socket started. GraphQL values go out through two writers, one giving response text
 * and one giving Qt JSON, and the same sample is sent through both to pin where they differ. JSON
 * variables come in the other way and are checked for the type each one takes. The remaining
 * tables fix exact results for error bodies, identifiers, redirects, operation summaries and field
 * counts, so a changed byte shows up as a failure.
 */
#include "DocumentCost.h"
#include "HttpRoutes.h"
#include "ServerTestSupport.h"
#include "WebServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using graphql::response::Type;
using graphql::response::Value;

namespace {

// Takes the value by copy or move because writeResponse consumes it; a test that needs both
// writers must build or copy the value twice.
std::string written(Value value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    WebServer::writeResponse(writer, std::move(value));
    return buffer.GetString();
}

// The value is wrapped in an array because a QJsonDocument holds an object or an array, not a bare
// value. That is why the expected Qt texts carry outer brackets.
std::string qtText(Value value)
{
    const QJsonValue json = WebServer::fromValueToJson(std::move(value));
    return QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact).toStdString();
}

// "zeta" is added before "alpha" so that insertion order and sorted order differ. The string mixes
// a two-byte UTF-8 letter with a quote and a backslash, the two characters that need escaping.
Value sample()
{
    Value data(Type::Map);
    data.emplace_back("zeta", Value(1));
    data.emplace_back("alpha", Value(std::string("é\"\\")));
    Value list(Type::List);
    list.emplace_back(Value(1.5));
    list.emplace_back(Value(true));
    list.emplace_back(Value());
    // The value keeps the type EnumValue although its name is set as a string; both writers are
    // expected to give it as the quoted text "STOP".
    Value enumValue(Type::EnumValue);
    enumValue.set<graphql::response::StringType>("STOP");
    list.emplace_back(std::move(enumValue));
    data.emplace_back("list", std::move(list));
    Value root(Type::Map);
    root.emplace_back("data", std::move(data));
    Value errors(Type::List);
    Value error(Type::Map);
    error.emplace_back("message", Value(std::string("boom")));
    errors.emplace_back(std::move(error));
    root.emplace_back("errors", std::move(errors));
    return root;
}

} // namespace

// The response writer must keep the order in which results were added, while QJsonObject sorts its
// keys: "zeta" leads in the first text and ends the data object in the second.
TEST(ServerConversions, ResponseTextKeepsResultOrderQtJsonSortsKeys)
{
    EXPECT_EQ(written(sample()),
              R"({"data":{"zeta":1,"alpha":"é\"\\","list":[1.5,true,null,"STOP"]},"errors":[{"message":"boom"}]})");
    EXPECT_EQ(qtText(sample()),
              R"([{"data":{"alpha":"é\"\\","list":[1.5,true,null,"STOP"],"zeta":1},"errors":[{"message":"boom"}]}])");
}

TEST(ServerConversions, NonFiniteFloatsAreWrittenAsNull)
{
    // JSON has no notation for infinity or NaN, so both writers have to put null there or the text
    // could not be parsed.
    for (double number : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()}) {
        Value map(Type::Map);
        map.emplace_back("x", Value(number));
        EXPECT_EQ(written(std::move(map)), R"({"x":null})");
        Value again(Type::Map);
        again.emplace_back("x", Value(number));
        EXPECT_EQ(qtText(std::move(again)), R"([{"x":null}])");
    }
}

TEST(ServerConversions, ScalarIsWrittenAsItsValueAndIsNullInQtJson)
{
    Value inner(Type::Map);
    inner.emplace_back("k", Value(3));
    Value scalar(Type::Scalar);
    scalar.set<graphql::response::ScalarType>(std::move(inner));
    Value map(Type::Map);
    // The scalar is copied here because it is used again for the Qt conversion below, where it is
    // finally moved.
    map.emplace_back("s", Value(scalar));
    EXPECT_EQ(written(std::move(map)), R"({"s":{"k":3}})");
    Value map2(Type::Map);
    map2.emplace_back("s", std::move(scalar));
    EXPECT_EQ(qtText(std::move(map2)), R"([{"s":null}])");
}

TEST(ServerConversions, VariablesTable)
{
    // Delegates to the one JSON-to-value conversion; pins what the transports rely on.
    const QJsonObject variables = QJsonDocument::fromJson(
        R"({"b":1,"a":"x","f":120.5,"i":120,"big":3000000000,"e":"output.LOOP","twice":"output.Aoutput.B",
            "cap":"Output.LOOP","n":null,"list":["p","q"],"obj":{"y":2,"x":"output.STOP"}})").object();
    // Whole numbers that fit an int become Int; 3000000000 is above 2147483647 and becomes Float.
    // Text with "output." becomes an enum value with each occurrence removed, so
    // "output.Aoutput.B" gives "AB". The match is case-sensitive: "Output.LOOP" stays a string.
    const Value map = WebServer::variablesGen(variables);
    ASSERT_EQ(map.type(), Type::Map);
    const auto &members = map.get<graphql::response::MapType>();
    ASSERT_FALSE(members.empty());
    // QJsonObject hands its keys over sorted, so "a" comes first although "b" stands first in the
    // text.
    EXPECT_EQ(members.front().first, "a");
    EXPECT_EQ(map["b"].type(), Type::Int);
    EXPECT_EQ(map["i"].get<int>(), 120);
    EXPECT_EQ(map["f"].type(), Type::Float);
    EXPECT_EQ(map["big"].type(), Type::Float);
    EXPECT_EQ(map["e"].type(), Type::EnumValue);
    EXPECT_EQ(map["e"].get<std::string>(), "LOOP");
    EXPECT_EQ(map["twice"].get<std::string>(), "AB");
    EXPECT_EQ(map["cap"].type(), Type::String);
    EXPECT_EQ(map["n"].type(), Type::Null);
    EXPECT_EQ(map["list"].type(), Type::List);
    EXPECT_EQ(map["obj"].type(), Type::Map);
    // The enum rule also holds inside nested objects.
    EXPECT_EQ(map["obj"]["x"].type(), Type::EnumValue);
    EXPECT_EQ(WebServer::valueGen(QJsonValue(120)).get<int>(), 120);
}

TEST(ServerErrorBody, PlainTextsKeepTheirBytes)
{
    // The space after each colon is part of the expected bytes; Qt's compact output would not have
    // it.
    EXPECT_EQ(HttpRoutes::errorBody(404, ""), R"({"error": 404, "message": ""})");
    EXPECT_EQ(HttpRoutes::errorBody(403, "Unauthorized"), R"({"error": 403, "message": "Unauthorized"})");
    EXPECT_EQ(HttpRoutes::errorBody(500, "incompatible devices"),
              R"({"error": 500, "message": "incompatible devices"})");
}

TEST(ServerErrorBody, EveryMessageGivesValidJsonWithinTheLimit)
{
    const std::string long5000(5000, 'x');
    std::string longUnicode;
    for (int i = 0; i < 1000; ++i)
        longUnicode += "é€😀";
    // Escaping doubles the 2000 quotes to 4000 bytes, so the limit must apply to the escaped text.
    // The Unicode message is 9000 bytes in characters of 2, 3 and 4 bytes, so a cut must not split
    // one.
    const std::string cases[] = {"a \"b\"", "back\\slash", std::string("ctl\x01\n\t", 6), "ünïcödé €",
                                 long5000, longUnicode, std::string("bad \xff\xfe utf8"), std::string(2000, '"')};
    for (const std::string &message : cases) {
        const std::string body = HttpRoutes::errorBody(500, message);
        EXPECT_LE(body.size(), HttpRoutes::kMaxErrorBody) << message.substr(0, 20);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << body;
        EXPECT_EQ(doc.object().value("error").toInt(), 500);
        const std::string back = doc.object().value("message").toString().toUtf8().toStdString();
        // Below 900 bytes the message must come back whole; a longer body may have been cut, so
        // its message need only be a prefix. The original passes through QString first, which
        // turns invalid bytes into replacement characters on both sides of the comparison.
        if (body.size() < 900)
            EXPECT_EQ(back, QString::fromUtf8(message.data(), qsizetype(message.size())).toUtf8().toStdString());
        else
            EXPECT_EQ(QString::fromUtf8(message.data(), qsizetype(message.size())).toUtf8().toStdString().rfind(back, 0), 0u);
    }
}

TEST(ServerIds, LenientBase64OfDecimal)
{
    struct Case { std::string text; int id; };
    // Characters outside the base64 alphabet and missing padding are ignored, so "M*T!I=" still
    // reads as "12". Text that is no whole number, or exceeds an int, gives 0.
    const Case cases[] = {
        {"MTI=", 12},        {"MTI", 12},          {"M*T!I=", 12},       {"", 0},
        {"YWJj", 0},         // "abc"
        {"LTU=", -5},        // "-5"
        {"NDI5NDk2NzI5Ng==", 0}, // "4294967296": beyond 32 bits
        {"MjE0NzQ4MzY0Nw==", 2147483647},
        {"MC4w", 0},         // "0.0"
    };
    for (const Case &c : cases)
        EXPECT_EQ(HttpRoutes::decodeId(c.text), c.id) << c.text;
}

TEST(ServerManager, RedirectTable)
{
    struct Case { const char *path; const char *target; };
    // The "png" ending is case-sensitive, so "logo.PNG" falls back to the start page. A line break
    // in the path gives an empty target, because in a header it would end the line and begin
    // another.
    const Case cases[] = {
        {"/manager/static/js/a.js", "/manager-data/static/js/a.js"},
        {"/manager/settings/static/logo.png", "/manager/static/logo.png"},
        {"/manager/logo.png", "/manager-data/logo.png"},
        {"/manager/a/b/pic.png", "/manager-data/a/b/pic.png"},
        {"/manager/logo.PNG", "/manager-data/"},
        {"/manager/settings", "/manager-data/"},
        {"/manager/static/x\r\nSet-Cookie: a", ""},
        {"/manager/x\npng", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HttpRoutes::managerRedirect(c.path), c.target) << c.path;
    // A redirected picture does not come back under "/manager/".
    EXPECT_EQ(HttpRoutes::managerRedirect(HttpRoutes::managerRedirect("/manager/logo.png")), "/manager-data/");
}

TEST(ServerSummary, NamesWithoutValues)
{
    // The summary gives field names without aliases, so "x: setConfig" appears as setConfig, and a
    // spread appears as "...". Argument values are left out; an unreadable document is reduced to
    // its length in bytes.
    const QString summary = HttpRoutes::summarize(
        R"(mutation M($s: String!, $p: String!) { setPassword(ssid: $s, password: "hunter2-SECRET") x: setConfig(name: "remote_pin", value: "918273") ...F })");
    EXPECT_EQ(summary, QStringLiteral("mutation M fields [setPassword, setConfig, ...] variables [s, p]"));
    EXPECT_FALSE(summary.contains("hunter2"));
    EXPECT_EQ(HttpRoutes::summarize("{ bad \"hunter2-SECRET"), QStringLiteral("unparsed document (21 bytes)"));
}

TEST(DocumentCostFields, AliasesAndSpreadsCountAsOftenAsTheyRun)
{
    struct Case { const char *document; const char *operation; std::uint64_t fields; };
    // A fragment's fields count once per spread: playerState plus two spreads of two fields is 1 +
    // 2 * 2 = 5. Inline fragments cost nothing themselves, and @include does not lower the count.
    // An unknown operation name, or an empty one with two operations, gives 0.
    const Case cases[] = {
        {"subscription { playerState { status } }", "", 2},
        {"subscription { a: playerState { status } b: playerState { s: status p: progress } }", "", 5},
        {"subscription { playerState { ...F ...F } } fragment F on PlayerData { status progress }", "", 5},
        // Nested spreads multiply: 1 + 3 * (1 + 3 * 2).
        {"subscription { playerState { ...A ...A ...A } } fragment A on PlayerData { status ...B ...B ...B }"
         " fragment B on PlayerData { progress duration }", "", 22},
        {"subscription { playerState { ... on PlayerData { status } ... @include(if: true) { progress } } }", "", 3},
        // Arguments, directives, strings, block strings and comments hide no fields.
        {"subscription($v: In = {a: \"}{\"}) { playerState(x: {y: [1, 2.5e3, -4], z: \"\\\" {\"}) @d(w: \"\"\"{ x \"\"\") { status } } # { a b c }",
         "", 2},
        {"query A { a b c } subscription B { playerState { status } }", "B", 2},
        {"query A { a b c } subscription B { playerState { status } }", "A", 3},
        {"query A { a b c } subscription B { playerState { status } }", "", 0},
        {"subscription { playerState { status } }", "Missing", 0},
        {"{ a, b, c }", "", 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DocumentCost::fields(c.document, c.operation), c.fields) << c.document;

    // A fragment spread within itself, and an unreadable text, never pass a bound.
    EXPECT_GT(DocumentCost::fields("{ ...F } fragment F on Q { a ...F }", ""), 1000000u);
    // The extra brace makes the text unreadable, and the result is a huge count rather than 0,
    // which would pass a limit.
    EXPECT_GT(DocumentCost::fields("{ a } }", ""), 1000000u);
    // Doubling fragments forty deep count without being expanded.
    std::string deep = "subscription { playerState { ...F0 } }";
    // Each fragment spreads the next one twice, so F0 stands for 2^40 fields. Counting ends in
    // reasonable time only if each fragment's total is reused.
    for (int i = 0; i < 40; ++i)
        deep += " fragment F" + std::to_string(i) + " on PlayerData { ...F" + std::to_string(i + 1) + " ...F" + std::to_string(i + 1) + " }";
    deep += " fragment F40 on PlayerData { status }";
    // playerState adds one to 2^40, giving 1099511627777, which needs a 64-bit count.
    EXPECT_EQ(DocumentCost::fields(deep, ""), 1u + (1ull << 40));
}
