// Request variables in JSON become the GraphQL service's values.
#include "ApiJson.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using graphql::response::Type;
using graphql::response::Value;

namespace {

// Text whose root is not an object would give an empty object rather than an error.
Value convert(const char *json)
{
    return ApiJson::variables(QJsonDocument::fromJson(json).object());
}

} // namespace

TEST(ApiJson, MembersFollowTheSortedKeyOrder)
{
    // QJsonObject keeps its keys sorted, so "b" comes second although it is written first.
    const Value map = convert(R"({"b":1,"a":"x"})");
    ASSERT_EQ(map.type(), Type::Map);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->first, "a");
    EXPECT_EQ(map.begin()->second.type(), Type::String);
    EXPECT_EQ(std::next(map.begin())->first, "b");
    EXPECT_EQ(std::next(map.begin())->second.get<int>(), 1);
}

TEST(ApiJson, ValueKinds)
{
    struct Case
    {
        const char *json;
        Type type;
    };
    // A string becomes an enum value through the prefix "output.", whose case matters. Whole
    // numbers are Int within 32 signed bits: -2147483648 still fits, 2147483648 is one too many
    // and becomes Float.
    const Case cases[] = {
        {R"({"v":"output.LEFT"})", Type::EnumValue},
        {R"({"v":"Output.LEFT"})", Type::String},
        {R"({"v":"plain"})", Type::String},
        {R"({"v":120})", Type::Int},
        {R"({"v":-2147483648})", Type::Int},
        {R"({"v":2147483648})", Type::Float},
        {R"({"v":120.5})", Type::Float},
        {R"({"v":null})", Type::Null},
        {R"({"v":true})", Type::Boolean},
        {R"({"v":["a","b"]})", Type::List},
        {R"({"v":{"x":1}})", Type::Map},
    };
    for (const Case &c : cases) {
        const Value map = convert(c.json);
        EXPECT_EQ(map["v"].type(), c.type) << c.json;
    }
}

TEST(ApiJson, EveryOutputPrefixIsRemoved)
{
    // Both prefixes go and the space between them stays.
    EXPECT_EQ(convert(R"({"v":"output.A output.B"})")["v"].get<std::string>(), "A B");
    EXPECT_DOUBLE_EQ(convert(R"({"v":120.5})")["v"].get<double>(), 120.5);
    // The conversion goes down into objects and lists: the prefix is recognised at the inner
    // level, and the inner keys are sorted too.
    const Value nested = convert(R"({"v":{"b":["output.X",2],"a":"y"}})")["v"];
    EXPECT_EQ(nested.begin()->first, "a");
    EXPECT_EQ(nested["b"][0].type(), Type::EnumValue);
    EXPECT_EQ(nested["b"][1].get<int>(), 2);
}
