// response::Value and its JSON writing, Base64 and the sorted containers.
#include "core_fixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace graphql;

// Checks response::Value from construction to JSON text, then the Base64 helpers, the sorted
// containers, schema_exception and the schema's own registration rules. Each test builds its own
// values and shares no state with the others, so they can run in any order. Whole value trees are
// often compared through toJSON, because one string shows kind, contents and member order
// together. RecordingWriter stands in for a real JSON writer where the exact sequence of writer
// calls matters. Statements within a test do depend on order: several reuse values that an earlier
// line moved from or replaced.
TEST(CoreResponse, KindsAndTypedAccess)
{
	response::Value map(response::Type::Map);
	EXPECT_TRUE(map.emplace_back("b", response::Value(1)));
	EXPECT_TRUE(map.emplace_back("a", response::Value("x")));
	// A repeated key is refused and the first value stays: b still reads 1 below and the size
	// stays 2.
	EXPECT_FALSE(map.emplace_back("b", response::Value(2)));
	ASSERT_EQ(map.size(), 2u);
	// Members keep insertion order, so b comes before a.
	EXPECT_EQ(map.begin()->first, "b");
	EXPECT_EQ(map["b"].get<response::IntType>(), 1);
	EXPECT_EQ(map["missing"].type(), response::Type::Null);
	EXPECT_EQ(map.find("a")->second.get<response::StringType>(), "x");
	EXPECT_EQ(map.find("zz"), map.end());

	// Lookups on a value that is not a map answer as if the key were missing, while typed reads
	// and appends of the wrong kind throw.
	response::Value notMap(3.5);
	EXPECT_EQ(notMap.find("a"), notMap.end());
	EXPECT_EQ(notMap["a"].type(), response::Type::Null);
	EXPECT_THROW(notMap.get<response::IntType>(), std::logic_error);
	EXPECT_THROW(notMap.emplace_back(response::Value()), std::logic_error);

	response::Value list(response::Type::List);
	list.emplace_back(response::Value(true));
	list.emplace_back(response::Value());
	EXPECT_EQ(list.size(), 2u);
	EXPECT_TRUE(list[0].get<response::BooleanType>());
	EXPECT_THROW(list[5], std::out_of_range);

	// An enum value keeps its name as text, so it is read and written through StringType.
	response::Value enumValue(response::Type::EnumValue);
	enumValue.set<response::StringType>("RED");
	EXPECT_EQ(enumValue.get<response::StringType>(), "RED");
	EXPECT_TRUE(enumValue.maybe_enum());
	EXPECT_THROW(enumValue.set<response::IntType>(1), std::logic_error);

	// A Scalar wraps another Value, and the wrapper leaves no trace in the JSON. The release comes
	// last because it takes the inner value out.
	response::Value scalar(response::Type::Scalar);
	scalar.set<response::ScalarType>(response::Value(7));
	EXPECT_EQ(scalar.get<response::ScalarType>().get<response::IntType>(), 7);
	EXPECT_EQ(response::toJSON(scalar), "7");
	const auto inner = scalar.release<response::ScalarType>();
	EXPECT_EQ(inner.get<response::IntType>(), 7);
}

TEST(CoreResponse, FromJsonMarksOnlyStrings)
{
	response::Value text("LOOP");
	EXPECT_FALSE(text.maybe_enum());
	text.from_json();
	EXPECT_TRUE(text.maybe_enum());

	// The mark travels with a copy.
	response::Value copy = text;
	EXPECT_TRUE(copy.maybe_enum());
	EXPECT_EQ(copy, text);

	response::Value number(1);
	number.from_json();
	EXPECT_FALSE(number.maybe_enum());
	EXPECT_FALSE(response::Value().maybe_enum());
}

TEST(CoreResponse, CopyMoveAndEquality)
{
	response::Value map(response::Type::Map);
	response::Value list(response::Type::List);
	list.emplace_back(response::Value("a"));
	map.emplace_back("l", std::move(list));

	response::Value copy = map;
	EXPECT_EQ(copy, map);
	response::Value moved = std::move(copy);
	EXPECT_EQ(moved, map);
	// copy was moved from two lines up; assigning to it must make it whole again.
	copy = moved;
	EXPECT_EQ(copy, map);
	// Equality compares kinds as well as numbers, so an Int 1 differs from a Float 1.0.
	EXPECT_FALSE(response::Value(1) == response::Value(1.0));
	EXPECT_EQ(response::toJSON(map), R"({"l":["a"]})");
}

TEST(CoreResponse, MovedFromValuesKeepTheirKindEmpty)
{
	response::Value map(response::Type::Map);
	map.emplace_back("a", response::Value("long enough to live outside the string's own buffer"));
	response::Value list(response::Type::List);
	list.emplace_back(response::Value(1));
	response::Value text("text");
	response::Value scalar(response::Type::Scalar);
	scalar.set<response::ScalarType>(response::Value("inner"));

	response::Value map2(std::move(map));
	response::Value list2(std::move(list));
	response::Value text2(std::move(text));
	response::Value scalar2(std::move(scalar));

	// A moved-from value keeps its type and stays readable: containers have size 0, a string is
	// empty, and a scalar holds a Null value.
	EXPECT_EQ(map.type(), response::Type::Map);
	EXPECT_EQ(map.size(), 0u);
	EXPECT_EQ(list.type(), response::Type::List);
	EXPECT_EQ(list.size(), 0u);
	EXPECT_EQ(text.type(), response::Type::String);
	EXPECT_EQ(text.get<response::StringType>(), "");
	EXPECT_EQ(scalar.type(), response::Type::Scalar);
	EXPECT_EQ(scalar.get<response::ScalarType>().type(), response::Type::Null);
	EXPECT_EQ(response::toJSON(scalar2), R"("inner")");

	// Moves into values that own contents, from values of other kinds, and onto themselves.
	map2 = std::move(text2);
	EXPECT_EQ(response::toJSON(map2), R"("text")");
	// text2 was emptied by the move above and now changes kind from String to List.
	text2 = std::move(list2);
	EXPECT_EQ(response::toJSON(text2), "[1]");
	// An assignment that cleared its target before taking the source would lose "inner" here.
	auto& self = scalar2;
	scalar2 = std::move(self);
	EXPECT_EQ(response::toJSON(scalar2), R"("inner")");
	scalar2 = response::Value(2.5);
	EXPECT_EQ(response::toJSON(scalar2), "2.5");

	// Copies of filled containers and of scalars are deep.
	response::Value outer(response::Type::Map);
	// text2 holds the list [1] by now, taken over from list2.
	outer.emplace_back("list", response::Value(text2));
	response::Value boxed(response::Type::Scalar);
	boxed.set<response::ScalarType>(response::Value(outer));
	const response::Value copy(boxed);
	// Both sources are overwritten before the copy is read, so storage shared with either of them
	// would show up in the JSON.
	boxed = response::Value();
	outer = response::Value();
	EXPECT_EQ(response::toJSON(copy), R"({"list":[1]})");
}

namespace {

// Records the events a JSON writer receives, as text.
struct RecordingWriter
{
	std::string events;

	void StartObject() { events += "{"; }
	void EndObject() { events += "}"; }
	void StartArray() { events += "["; }
	void EndArray() { events += "]"; }
	// The text is built from pointer and size, not up to a terminator, so embedded NUL characters
	// are recorded too.
	void Key(const char* text, unsigned size) { events += "K(" + std::string(text, size) + ")"; }
	void String(const char* text, unsigned size) { events += "S(" + std::string(text, size) + ")"; }
	void Bool(bool value) { events += value ? "T" : "F"; }
	void Int(int value) { events += "I(" + std::to_string(value) + ")"; }
	void Double(double value) { events += "D(" + std::to_string(value) + ")"; }
	void Null() { events += "N"; }
};

} // namespace

TEST(CoreResponse, WriteJSONReadsTheValueInPlace)
{
	response::Value map(response::Type::Map);
	map.emplace_back("z", response::Value(1));
	// The length is given because a plain literal would end at the NUL: 4 + 1 + 3 = 8 characters.
	map.emplace_back("a", response::Value(std::string("with\0nul", 8)));
	response::Value list(response::Type::List);
	list.emplace_back(response::Value(true));
	list.emplace_back(response::Value());
	list.emplace_back(response::Value(0.5));
	// JSON has no form for infinity or NaN, so both are expected as Null events.
	list.emplace_back(response::Value(std::numeric_limits<double>::infinity()));
	list.emplace_back(response::Value(std::numeric_limits<double>::quiet_NaN()));
	response::Value enumValue(response::Type::EnumValue);
	enumValue.set<response::StringType>("LOOP");
	list.emplace_back(std::move(enumValue));
	response::Value scalar(response::Type::Scalar);
	scalar.set<response::ScalarType>(response::Value(response::Type::Map));
	list.emplace_back(std::move(scalar));
	list.emplace_back(response::Value(response::Type::List));
	map.emplace_back("l", std::move(list));

	RecordingWriter writer;
	response::writeJSON(writer, map);
	// Inside the list, T and N are true and null, D is 0.5 with the six decimals of
	// std::to_string, NN are infinity and NaN, {} is the map inside the scalar and [] the empty
	// list. The length 57 keeps the NUL from cutting the expected text short.
	EXPECT_EQ(writer.events, std::string("{K(z)I(1)K(a)S(with\0nul)K(l)[TND(0.500000)NNS(LOOP){}[]]}", 57));

	// Nothing was taken apart: a second writing sees the same value.
	RecordingWriter again;
	response::writeJSON(again, map);
	EXPECT_EQ(again.events, writer.events);
}

TEST(CoreResponse, ToJsonEscapesAndFloats)
{
	response::Value map(response::Type::Map);
	map.emplace_back("s", response::Value("q\"\\\n\x01"));
	// A whole float keeps its ".0", so 120.0 does not turn into an integer in the output.
	map.emplace_back("f", response::Value(120.0));
	map.emplace_back("g", response::Value(0.1));
	map.emplace_back("n", response::Value());
	EXPECT_EQ(response::toJSON(map), R"({"s":"q\"\\\n\u0001","f":120.0,"g":0.1,"n":null})");
}

TEST(CoreResponse, Base64)
{
	using internal::fromBase64;
	using internal::toBase64;
	auto bytes = [](std::string_view text) { return response::IdType(text.begin(), text.end()); };

	EXPECT_EQ(toBase64(bytes("")), "");
	// One byte fills two characters: 0x30 is 00110000, split into 001100 (12, M) and 00 padded to
	// 000000 (0, A), then two pads.
	EXPECT_EQ(toBase64(bytes("0")), "MA==");
	EXPECT_EQ(toBase64(bytes("12")), "MTI=");
	EXPECT_EQ(toBase64(bytes("123")), "MTIz");
	EXPECT_EQ(toBase64(response::IdType { 0xff, 0xfe, 0x00, 0x3f }), "//4APw==");

	EXPECT_EQ(fromBase64(""), bytes(""));
	EXPECT_EQ(fromBase64("MTI="), bytes("12"));
	EXPECT_EQ(fromBase64("//4APw=="), (response::IdType { 0xff, 0xfe, 0x00, 0x3f }));
	EXPECT_EQ(fromBase64("MTJ="), bytes("12")); // non-zero trailing bits tolerated
	// Refused in turn: a length that is not a multiple of four, a lone character with only 6 bits,
	// data after a pad, padding before the last group, and characters outside the alphabet,
	// including a space.
	EXPECT_FALSE(fromBase64("MTI"));
	EXPECT_FALSE(fromBase64("M==="));
	EXPECT_FALSE(fromBase64("MT=I"));
	EXPECT_FALSE(fromBase64("MA==MA=="));
	EXPECT_FALSE(fromBase64("!!!!"));
	EXPECT_FALSE(fromBase64("MT I"));

	// Lengths run from 0 to 36, which covers all three padding cases many times with varied bytes.
	for (int n = 0; n < 300; ++n)
	{
		response::IdType data;
		for (int i = 0; i < n % 37; ++i)
			data.push_back(static_cast<unsigned char>((n * 31 + i * 7) & 0xff));
		EXPECT_EQ(fromBase64(toBase64(data)), data);
	}
}

TEST(CoreResponse, SortedContainers)
{
	using internal::shorter_or_less;
	// Length decides first, so "b" sorts before "aa"; bytes are compared only between equal
	// lengths.
	EXPECT_TRUE(shorter_or_less {}("b", "aa"));
	EXPECT_TRUE(shorter_or_less {}("ab", "b\xff"));
	EXPECT_FALSE(shorter_or_less {}("ab", "ab"));

	internal::sorted_map<std::string_view, int> map { { "value", 1 }, { "__typename", 2 }, { "name", 3 } };
	std::vector<std::string_view> keys;
	for (const auto& [key, value] : map)
		keys.push_back(key);
	// The lengths are 4, 5 and 10, which gives this order whatever order the initializer used.
	EXPECT_EQ(keys, (std::vector<std::string_view> { "name", "value", "__typename" }));
	EXPECT_EQ(map.find(std::string("name"))->second, 3);
	EXPECT_EQ(map.find("nope"), map.end());
	EXPECT_TRUE(map.try_emplace("id", 4).second);
	EXPECT_FALSE(map.try_emplace("id", 5).second);
	EXPECT_EQ(map.begin()->first, "id");
	// Duplicate keys in an initializer throw, whereas try_emplace only reports false.
	EXPECT_THROW((internal::sorted_map<std::string_view, int> { { "a", 1 }, { "a", 2 } }), std::invalid_argument);

	internal::sorted_set<std::string_view> set { "mutation", "query", "subscription" };
	EXPECT_EQ(*set.begin(), "query");
	EXPECT_TRUE(set.contains("mutation"));
	EXPECT_FALSE(set.contains("Query"));
}

TEST(CoreResponse, SchemaExceptionTexts)
{
	const service::schema_exception one { { "a" } };
	EXPECT_STREQ(one.what(), "a");
	const service::schema_exception two { { "a", "b" } };
	EXPECT_STREQ(two.what(), "a; b");
	// An empty error list still needs a text for what(), so a fixed one is used.
	const service::schema_exception none { std::vector<std::string> {} };
	EXPECT_STREQ(none.what(), "Unknown schema error");
	EXPECT_EQ(response::toJSON(two.getErrors()), R"([{"message":"a"},{"message":"b"}])");

	// The fields are message, location, path and additional locations. A path mixes names with
	// list indexes, hence the string and the size_t.
	std::vector<service::schema_error> structured { { "m", { 2, 3 }, { std::string("x"), std::size_t { 1 } }, { { 4, 5 } } } };
	const service::schema_exception located { structured };
	EXPECT_EQ(response::toJSON(located.getErrors()),
		R"([{"message":"m","locations":[{"line":2,"column":3},{"line":4,"column":5}],"path":["x",1]}])");
	// A handler for std::runtime_error therefore does not catch a schema_exception.
	static_assert(!std::is_base_of_v<std::runtime_error, service::schema_exception>);
}

TEST(CoreSchema, RegistrationErrors)
{
	// The flag turns introspection off: true gives a schema without it, false, at the end of this
	// test, one with it.
	auto schema = std::make_shared<schema::Schema>(true);
	introspection::AddTypesToSchema(schema);
	EXPECT_FALSE(schema->supportsIntrospection());
	// LookupType throws for an unknown name, findType returns null.
	EXPECT_THROW(schema->LookupType("Nope"), std::runtime_error);
	EXPECT_EQ(schema->findType("Nope"), nullptr);
	EXPECT_THROW(schema->AddType("Int", schema::ScalarType::Make("Int", "")), std::invalid_argument);

	const auto list = schema->WrapType(introspection::TypeKind::LIST, schema->LookupType("ID"));
	// Wrapping the same type twice gives the same object, so wrapped types can be compared by
	// pointer.
	EXPECT_EQ(list, schema->WrapType(introspection::TypeKind::LIST, schema->LookupType("ID")));
	const auto nonNullList = schema->WrapType(introspection::TypeKind::NON_NULL, list);
	EXPECT_EQ(nonNullList->typeString(), "[ID]!");
	EXPECT_THROW(schema->WrapType(introspection::TypeKind::NON_NULL, nonNullList), std::invalid_argument);

	auto object = schema::ObjectType::Make("T", "");
	const auto field = schema::Field::Make("a", "", std::nullopt, schema->LookupType("Int"));
	EXPECT_THROW(object->AddFields({ field, field }), std::invalid_argument);
	EXPECT_TRUE(std::make_shared<schema::Schema>(false)->supportsIntrospection());
}

TEST(CoreSchema, SchemaLifetimeEndsWithItsHolders)
{
	// A weak pointer watches the schema without keeping it alive; a cycle of shared pointers
	// leading back to the schema would leave it unexpired after the block.
	std::weak_ptr<schema::Schema> weak;
	{
		core::Service service;
		weak = service.request->schema();
		EXPECT_FALSE(weak.expired());
		// A query runs first, so that references taken during validation and execution are covered
		// too.
		EXPECT_EQ(service.run("{ nodes { kids { kids { id } } } }").substr(0, 7), R"({"data")");
	}
	EXPECT_TRUE(weak.expired());
}
