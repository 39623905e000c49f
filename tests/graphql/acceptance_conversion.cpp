// Result and argument conversions, called directly the way generated resolvers and input
// converters call them: enumerations, IDs, modifiers, error rewriting, and when a
// conversion runs (at once or deferred).
#include "fixture_schema.h"

#include "graphqlservice/internal/Base64.h"

#include <gtest/gtest.h>

#include <chrono>
#include <type_traits>

using namespace graphql;
using namespace graphql::fixture;
using namespace std::literals;

namespace {

// Both checks run at compile time, so a change of base class stops the build instead of failing a
// test. Deriving from std::exception keeps generic handlers able to take it.
static_assert(std::is_base_of_v<std::exception, service::schema_exception>);
static_assert(!std::is_base_of_v<std::runtime_error, service::schema_exception>,
	"the HTTP handler catches runtime_error first; a schema_exception must not be one");

// The constructor fixes the type as EnumValue and set() then fills in the text. Building the value
// straight from the string would give an ordinary string, which the enum conversion refuses.
response::Value enumValue(std::string text)
{
	response::Value value(response::Type::EnumValue);
	value.set<response::StringType>(std::move(text));
	return value;
}

response::Value jsonString(std::string text)
{
	response::Value value(std::move(text));
	// JSON has no enum literals, so from_json() marks the string as one that may name an enum
	// value. Without the mark the same text is refused, as the "document string" entry below
	// shows.
	value.from_json();
	return value;
}

// Messages of a schema_exception thrown by fn, or {} when it does not throw one.
template <typename Fn>
std::vector<std::string> schemaErrors(Fn&& fn)
{
	// Only schema_exception is caught. Another exception type passes through to the test framework
	// and fails the test, so it can't be mistaken for the empty result that means nothing was
	// thrown.
	try
	{
		fn();
	}
	catch (const service::schema_exception& ex)
	{
		std::vector<std::string> messages;
		for (const auto& error : ex.getStructuredErrors())
		{
			// Location and path are dropped: a conversion called directly has no field to take
			// them from, so the tests compare message texts alone.
			messages.push_back(error.message);
		}
		return messages;
	}
	return {};
}

TEST(EnumArgument, AcceptsEnumLiteralsAndJsonStrings)
{
	EXPECT_EQ(service::ModifiedArgument<LinkType>::convert(enumValue("AUTOPLAY")), LinkType::AUTOPLAY);
	EXPECT_EQ(service::ModifiedArgument<LinkType>::convert(enumValue("STOP")), LinkType::STOP);
	EXPECT_EQ(service::ModifiedArgument<LinkType>::convert(jsonString("LOOP")), LinkType::LOOP);
}

TEST(EnumArgument, RefusesEverythingElse)
{
	// The entries are emplaced inside a lambda that is called at once, which builds each Value in
	// place and still lets the vector be const. A braced initializer list would have to copy every
	// pair.
	const std::vector<std::pair<const char*, response::Value>> refused = [] {
		std::vector<std::pair<const char*, response::Value>> values;
		// "LOOP" is a valid name and is accepted from JSON above; here it is refused because of
		// the kind of value that carries it, not because of its text.
		values.emplace_back("document string", response::Value(std::string("LOOP")));
		values.emplace_back("lower case", enumValue("stop"));
		// Names are matched exactly: "STOP" converts, while a changed case or one extra blank does
		// not.
		values.emplace_back("trailing blank", enumValue("STOP "));
		values.emplace_back("empty", enumValue(""));
		values.emplace_back("empty json string", jsonString(""));
		values.emplace_back("int", response::Value(1));
		values.emplace_back("null", response::Value());
		values.emplace_back("list", response::Value(response::Type::List));
		return values;
	}();

	for (const auto& entry : refused)
	{
		// A wrong kind of value and an unknown name give the same single message, so a caller
		// can't tell the two apart from the text.
		EXPECT_EQ(schemaErrors([&] { service::ModifiedArgument<LinkType>::convert(entry.second); }),
			std::vector<std::string> { "not a valid LinkType value" })
			<< entry.first;
	}
}

// maybe_enum() is given no enumeration type, so it can judge only the kind of value. Whether the
// name exists is decided later by the conversion.
TEST(MaybeEnum, OnlyEnumValuesAndJsonStrings)
{
	EXPECT_TRUE(enumValue("X").maybe_enum());
	EXPECT_TRUE(jsonString("X").maybe_enum());
	EXPECT_FALSE(response::Value(std::string("X")).maybe_enum());
	EXPECT_FALSE(response::Value(1).maybe_enum());
	EXPECT_FALSE(response::Value().maybe_enum());
	EXPECT_FALSE(response::Value(response::Type::List).maybe_enum());
}

// Resolver parameters for a field "link" at 3:7 under the path ["item", "link"].
class ConversionParams : public ::testing::Test
{
protected:
	// Left null, since the conversions tested here work without a request state.
	std::shared_ptr<service::RequestState> state;
	response::Value directives { response::Type::Map };
	// linkPath below stores the address of this member, so it must be declared first: it is then
	// built before linkPath and destroyed after it. Following the parent pointer from "link" to
	// "item" gives the path in document order.
	service::field_path itemPath { nullptr, "item"sv };
	service::field_path linkPath { &itemPath, "link"sv };

	// The name passed in affects only the field name in messages. Location 3:7 and the path ending
	// in "link" stay the same, so a test can tell which of them a message was built from.
	service::ResolverParams params(std::string_view fieldName = "link")
	{
		service::SelectionSetParams selection { state, directives, directives, directives, directives };
		// The path is handed over by address and may be read by a deferred conversion after this
		// function has returned. It therefore has to be a fixture member and not a local.
		selection.errorPath = &linkPath;
		return service::ResolverParams(selection, fieldName, response::Value(response::Type::Map),
			response::Value(response::Type::Map), service::schema_location { 3, 7 });
	}
};

TEST_F(ConversionParams, EnumResultIsEnumValueConvertedAtOnce)
{
	auto future = service::ModifiedResult<LinkType>::convert(service::FieldResult<LinkType>(LinkType::STOP), params());

	// A zero wait tells a ready future from a deferred one without starting the deferred work. It
	// has to come before get(), which leaves the future without a state.
	ASSERT_EQ(future.wait_for(0s), std::future_status::ready);
	const auto result = future.get();
	EXPECT_EQ(result.data.type(), response::Type::EnumValue);
	EXPECT_EQ(result.data.get<response::StringType>(), "STOP");
	EXPECT_TRUE(result.errors.empty());
}

TEST_F(ConversionParams, EnumFutureIsConvertedDeferred)
{
	bool ran = false;
	auto future = service::ModifiedResult<LinkType>::convert(
		service::FieldResult<LinkType>(std::async(std::launch::deferred, [&ran] {
			ran = true;
			return LinkType::LOOP;
		})),
		params());

	// convert() must return without collecting the getter's future. Calling get() on the converted
	// future is what runs the lambda and sets the flag.
	EXPECT_FALSE(ran);
	const auto result = future.get();
	EXPECT_TRUE(ran);
	EXPECT_EQ(result.data.get<response::StringType>(), "LOOP");
}

TEST_F(ConversionParams, ThrowingFutureGivesNullAndFieldNameError)
{
	auto future = service::ModifiedResult<LinkType>::convert(
		service::FieldResult<LinkType>(
			std::async(std::launch::deferred, []() -> LinkType { throw std::runtime_error("boom"); })),
		params());

	const auto result = future.get();
	// The exception does not leave get(). It is turned into null data plus an error entry, so the
	// other fields of a response can still be delivered.
	EXPECT_EQ(result.data.type(), response::Type::Null);
	ASSERT_EQ(result.errors.size(), 1u);
	// The prefix "Field name:" marks a failure while a result is being converted. A getter that
	// throws directly is reported with "Field error name:" instead, as the execution tests show.
	EXPECT_EQ(result.errors[0].message, "Field name: link unknown error: boom");
	EXPECT_EQ(result.errors[0].location, (service::schema_location { 3, 7 }));
	EXPECT_EQ(result.errors[0].path, (service::error_path { "item"s, "link"s }));
}

TEST_F(ConversionParams, SchemaExceptionFromFutureKeepsItsMessages)
{
	auto future = service::ModifiedResult<LinkType>::convert(
		service::FieldResult<LinkType>(std::async(std::launch::deferred, []() -> LinkType {
			throw service::schema_exception { { "first", "second" } };
		})),
		params());

	const auto result = future.get();
	EXPECT_EQ(result.data.type(), response::Type::Null);
	ASSERT_EQ(result.errors.size(), 2u);
	// Each message of a schema_exception becomes an error of its own, without the "Field name:"
	// prefix. The exception carried only texts, so location and path are filled in from the
	// params.
	EXPECT_EQ(result.errors[0].message, "first");
	EXPECT_EQ(result.errors[1].message, "second");
	EXPECT_EQ(result.errors[0].location, (service::schema_location { 3, 7 }));
	EXPECT_EQ(result.errors[1].path, (service::error_path { "item"s, "link"s }));
}

TEST_F(ConversionParams, NonNullScalarsConvertAtOnceModifiedOnesDeferred)
{
	auto id = service::ModifiedResult<response::IdType>::convert(bytes("12"), params("id"));
	ASSERT_EQ(id.wait_for(0s), std::future_status::ready);
	// The bytes 0x31 0x32 split into the six-bit groups 12, 19 and 8, which are M, T and I; one
	// "=" fills the group of four.
	EXPECT_EQ(id.get().data.get<response::StringType>(), "MTI=");

	auto name = service::ModifiedResult<std::string>::convert(std::string("Item"), params("__typename"));
	ASSERT_EQ(name.wait_for(0s), std::future_status::ready);
	EXPECT_EQ(name.get().data.get<response::StringType>(), "Item");

	// The modifier decides the timing, not the content: this optional already holds 120.0, yet the
	// conversion is deferred, while the unmodified types above are ready at once.
	auto bpm = service::ModifiedResult<double>::convert<service::TypeModifier::Nullable>(
		std::optional<double>(120.0), params("bpm"));
	EXPECT_EQ(bpm.wait_for(0s), std::future_status::deferred);
	EXPECT_EQ(bpm.get().data, response::Value(120.0));

	// Modifiers are read from the outside in, so Nullable, List, Nullable matches
	// optional<vector<optional<bool>>>. The empty inner optional becomes a null item and keeps its
	// place in the list.
	auto flags = service::ModifiedResult<bool>::convert<service::TypeModifier::Nullable, service::TypeModifier::List,
		service::TypeModifier::Nullable>(std::optional<std::vector<std::optional<bool>>>(std::in_place,
											 std::vector<std::optional<bool>> { true, std::nullopt }),
		params("flags"));
	EXPECT_EQ(flags.wait_for(0s), std::future_status::deferred);
	EXPECT_EQ(toJson(flags.get().data), "[true,null]");
}

TEST_F(ConversionParams, ListFutureThrowingNamesTheFieldNotTheAlias)
{
	// The future fails before there is any value to apply the Nullable modifier to, so the error
	// handling is the same as for an unmodified type. A logic_error is reported just like a
	// runtime_error.
	auto future = service::ModifiedResult<int>::convert<service::TypeModifier::Nullable>(
		service::FieldResult<std::optional<int>>(
			std::async(std::launch::deferred, []() -> std::optional<int> { throw std::logic_error("late"); })),
		params("count"));

	const auto result = future.get();
	EXPECT_EQ(result.data.type(), response::Type::Null);
	ASSERT_EQ(result.errors.size(), 1u);
	EXPECT_EQ(result.errors[0].message, "Field name: count unknown error: late");
}

// A getter that answers a future: waited for inside the conversion, after the resolver has
// released the lock; a throwing one names the field, not its alias.
class FutureLinkItem : public ItemRec
{
public:
	FutureLinkItem()
		: ItemRec("1")
	{
	}

	// The getter itself returns normally and the exception appears only when the future is
	// collected. That is why the expected message starts with "Field name:".
	service::FieldResult<std::optional<LinkType>> getLink(service::FieldParams&&) const override
	{
		return std::async(std::launch::deferred, []() -> std::optional<LinkType> { throw std::runtime_error("boom"); });
	}

	service::FieldResult<std::optional<std::string>> getName(service::FieldParams&&) const override
	{
		// The lambda holds a plain this pointer, so the item must still exist when the future is
		// collected.
		return std::async(std::launch::deferred, [this]() -> std::optional<std::string> {
			// The resolver released the mutex before the future is collected.
			std::unique_lock lock(_resolverMutex, std::try_to_lock);
			// Trying the lock instead of waiting for it turns a mutex that is still held into the
			// answer "locked", which shows up in the compared JSON instead of hanging the test.
			return lock.owns_lock() ? "unlocked" : "locked";
		});
	}
};

TEST(FutureResults, ThroughExecution)
{
	auto root = std::make_shared<Root>();
	root->makeItem = [](const response::IdType&) { return std::make_shared<FutureLinkItem>(); };
	auto service = makeOperations(root);

	// Column 22 is where the alias "l" starts. The path uses the alias while the message uses the
	// field name, and the failing link does not stop name from being resolved.
	EXPECT_EQ(run(*service, R"({ item(id: "MQ==") { l: link name } })"),
		R"({"data":{"item":{"l":null,"name":"unlocked"}},"errors":[{"message":"Field name: link unknown error: boom","locations":[{"line":1,"column":22}],"path":["item","l"]}]})");
}

TEST(EnumResult, ThroughExecutionIsAnEnumValue)
{
	auto root = std::make_shared<Root>();
	auto service = makeOperations(root);
	auto doc = peg::parseString(R"({ item(id: "MQ==") { link } })");

	// resolve() is called directly because JSON text would show an enum value and a string alike;
	// only the response value still carries the type.
	const auto value = service->resolve(nullptr, doc, "", response::Value(response::Type::Map)).get();
	const auto& link = value["data"]["item"]["link"];
	EXPECT_EQ(link.type(), response::Type::EnumValue);
	EXPECT_EQ(link.get<response::StringType>(), "AUTOPLAY");
}

// --- Arguments ---------------------------------------------------------------------------

TEST(ScalarArguments, ConvertOrRefuseWithLibraryMessages)
{
	EXPECT_EQ(service::ModifiedArgument<std::string>::convert(response::Value(std::string("a"))), "a");
	// A string argument also reads an enum value as text. The output-variable test of the
	// execution suite depends on this.
	EXPECT_EQ(service::ModifiedArgument<std::string>::convert(enumValue("LOOP")), "LOOP");
	EXPECT_EQ(service::ModifiedArgument<int>::convert(response::Value(-7)), -7);
	// Widening from int to float is accepted, but 1.5 is refused as an int further down, so no
	// fraction is silently dropped.
	EXPECT_EQ(service::ModifiedArgument<double>::convert(response::Value(120)), 120.0);
	EXPECT_EQ(service::ModifiedArgument<double>::convert(response::Value(0.5)), 0.5);
	EXPECT_EQ(service::ModifiedArgument<bool>::convert(response::Value(true)), true);
	EXPECT_EQ(service::ModifiedArgument<response::IdType>::convert(response::Value(std::string("MTI="))), bytes("12"));
	// Empty text is a valid ID of zero bytes, not a missing one.
	EXPECT_EQ(service::ModifiedArgument<response::IdType>::convert(response::Value(std::string(""))), bytes(""));

	using Msgs = std::vector<std::string>;
	EXPECT_EQ(schemaErrors([] { service::ModifiedArgument<std::string>::convert(response::Value(5)); }), Msgs { "not a string" });
	EXPECT_EQ(schemaErrors([] { service::ModifiedArgument<int>::convert(response::Value(1.5)); }), Msgs { "not an integer" });
	EXPECT_EQ(schemaErrors([] { service::ModifiedArgument<int>::convert(response::Value(std::string("1"))); }),
		Msgs { "not an integer" });
	EXPECT_EQ(schemaErrors([] { service::ModifiedArgument<double>::convert(response::Value(std::string("x"))); }),
		Msgs { "not a float" });
	EXPECT_EQ(schemaErrors([] { service::ModifiedArgument<bool>::convert(response::Value(1)); }), Msgs { "not a boolean" });
	// A wrong kind is reported before any decoding, so 5 gives "not a string"; the Base64 message
	// is kept for strings that fail to decode.
	EXPECT_EQ(schemaErrors([] { service::ModifiedArgument<response::IdType>::convert(response::Value(5)); }),
		Msgs { "not a string" });
	for (const char* bad : { "!!", "MQ=", "M===", "MQ==MQ==x", "MQ=a", "====" })
	{
		EXPECT_EQ(schemaErrors([&] { service::ModifiedArgument<response::IdType>::convert(response::Value(std::string(bad))); }),
			Msgs { "not a valid Base64 ID" })
			<< bad;
	}
}

TEST(RequireArguments, ModifiersAndRewriting)
{
	using Msgs = std::vector<std::string>;
	const auto args = fromJson(R"({"ids":["MQ==",null],"one":"Mg==","n":null,"f":1.5,"in":{"ids":["MQ==",5]},"bad":5})");

	const auto ids = service::ModifiedArgument<response::IdType>::require<service::TypeModifier::List,
		service::TypeModifier::Nullable>("ids", args);
	ASSERT_EQ(ids.size(), 2u);
	EXPECT_EQ(ids[0], bytes("1"));
	EXPECT_FALSE(ids[1].has_value());

	// A single value where a list is expected becomes a list of one: "Mg==" decodes to the byte
	// "2". Null is not wrapped this way, and gives "not a list" below.
	const auto one = service::ModifiedArgument<response::IdType>::require<service::TypeModifier::List>("one", args);
	EXPECT_EQ(one, (std::vector<response::IdType> { bytes("2") }));

	// An explicit null and a missing name both end as an empty optional, so the caller can't tell
	// them apart.
	EXPECT_FALSE((service::ModifiedArgument<int>::require<service::TypeModifier::Nullable>("n", args).has_value()));
	EXPECT_FALSE((service::ModifiedArgument<int>::require<service::TypeModifier::Nullable>("absent", args).has_value()));

	EXPECT_EQ(schemaErrors([&] { service::ModifiedArgument<int>::require("f", args); }),
		Msgs { "Invalid argument: f error: not an integer" });
	EXPECT_EQ(schemaErrors([&] {
		service::ModifiedArgument<response::IdType>::require<service::TypeModifier::List>("n", args);
	}),
		Msgs { "Invalid argument: n error: not a list" });
	// Each level adds its own prefix. The item 5 fails with "not a string", the member adds "ids"
	// and the argument adds "in". Nullable does not help, because the value is present but wrong.
	EXPECT_EQ(schemaErrors([&] { service::ModifiedArgument<IdArray>::require<service::TypeModifier::Nullable>("in", args); }),
		Msgs { "Invalid argument: in error: Invalid argument: ids error: not a string" });
	EXPECT_EQ(schemaErrors([&] { service::ModifiedArgument<IdArray>::require("bad", args); }),
		Msgs { "Invalid argument: bad error: not an object" });

	// find() reports a failed conversion through its flag, where require() throws for the same "f"
	// above.
	const auto [found, ok] = service::ModifiedArgument<int>::find("f", args);
	EXPECT_FALSE(ok);
	(void)found;
}

TEST(InputRecord, MembersAbsentNullOrEmpty)
{
	EXPECT_FALSE(service::ModifiedArgument<IdArray>::convert(fromJson("{}")).ids.has_value());
	EXPECT_FALSE(service::ModifiedArgument<IdArray>::convert(fromJson(R"({"ids":null})")).ids.has_value());
	// An empty list stays distinct from an absent one: the optional is set and holds a vector of
	// size zero. The ASSERT must precede the dereference of ids.
	const auto empty = service::ModifiedArgument<IdArray>::convert(fromJson(R"({"ids":[]})"));
	ASSERT_TRUE(empty.ids.has_value());
	EXPECT_TRUE(empty.ids->empty());
}

TEST(SchemaException, WhatJoinsMessages)
{
	EXPECT_STREQ(service::schema_exception({ "a", "b" }).what(), "a; b");
	// Without any message, what() still returns a readable text instead of an empty one.
	EXPECT_STREQ(service::schema_exception(std::vector<std::string> {}).what(), "Unknown schema error");
}

// --- Base64 ------------------------------------------------------------------------------

TEST(Base64, EncodesStandardAlphabetWithPadding)
{
	// The lengths cover each padding case: one leftover byte needs "==", two need "=", and
	// multiples of three need none. The bytes fb ff fe split into 62, 63, 63, 62 and so reach both
	// symbols, "+" and "/".
	const std::vector<std::pair<response::IdType, std::string>> cases {
		{ bytes(""), "" },
		{ bytes("0"), "MA==" },
		{ bytes("1"), "MQ==" },
		{ bytes("12"), "MTI=" },
		{ bytes("123"), "MTIz" },
		{ bytes("foobar"), "Zm9vYmFy" },
		{ response::IdType { 0xfb, 0xff, 0xfe }, "+//+" },
	};

	for (const auto& [raw, text] : cases)
	{
		EXPECT_EQ(internal::toBase64(raw), text);
		EXPECT_EQ(internal::fromBase64(text), raw) << text;
	}
}

// Padding is required and may stand only at the very end, and blanks and the URL alphabet are
// refused. In the tolerated "MR==", R is 17, or 010001; its last four bits are dropped, which
// leaves the same byte as "MQ==".
TEST(Base64, RefusesMalformedText)
{
	for (const char* bad : { "M", "MQ", "MQ=", "M===", "=MQ=", "MQ==MQ==", "MQ=a", "M Q==", "MQ-_", "====" })
	{
		EXPECT_FALSE(internal::fromBase64(bad).has_value()) << bad;
	}
	// Non-zero trailing bits are tolerated.
	EXPECT_EQ(internal::fromBase64("MR=="), bytes("1"));
}

} // namespace

namespace {

// A hand-written root whose resolvers do more than return the conversion: one post-processes
// the converted result, one waits for it before handing it back. Both must see the result.
class HandWrittenQuery : public service::Object
{
public:
	// The resolver lambdas capture this, so the object must stay at the address where it was
	// built.
	HandWrittenQuery()
		: service::Object({ "Query" },
			{
				{ "me"sv, [this](service::ResolverParams&& params) { return resolveMe(std::move(params)); } },
				{ "you"sv, [this](service::ResolverParams&& params) { return resolveYou(std::move(params)); } },
			})
	{
	}

private:
	std::future<service::ResolverResult> resolveMe(service::ResolverParams&& params)
	{
		auto converted = service::ModifiedResult<std::string>::convert<service::TypeModifier::Nullable>(
			std::optional<std::string>("hi"), std::move(params));

		// A future can only be moved, hence the init capture, and get() changes it, hence mutable.
		// The conversion is deferred too, so it runs inside this get() when the outer future is
		// collected.
		return std::async(std::launch::deferred, [converted = std::move(converted)]() mutable {
			auto result = converted.get();
			// Only the data is replaced; errors already gathered by the conversion stay in the
			// result.
			result.data = response::Value("wrapped " + result.data.get<response::StringType>());
			return result;
		});
	}

	std::future<service::ResolverResult> resolveYou(service::ResolverParams&& params)
	{
		auto converted = service::ModifiedResult<std::string>::convert(std::string("you"), std::move(params));
		// wait() leaves the future valid, so it can still be returned. get() would use it up.
		converted.wait();
		return converted;
	}
};

TEST(HandWrittenResolvers, MayUseTheFutureThatConvertAnswers)
{
	auto root = std::make_shared<Root>();
	service::Request request({ { "query", std::make_shared<HandWrittenQuery>() },
								 { "mutation", std::static_pointer_cast<object::Mutation>(root) },
								 { "subscription", std::static_pointer_cast<object::Subscription>(root) } },
		GetSchema());

	EXPECT_EQ(run(request, R"({ me you })"), R"({"data":{"me":"wrapped hi","you":"you"}})");
}

} // namespace
