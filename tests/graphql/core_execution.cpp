// Execution internals: argument values and defaults, variables, directives, merging, paths,
// error forms, conversions, subscriptions and concurrency.
#include "core_fixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace graphql;
using namespace graphql::service;

namespace {

// Builds a variables map from name and value pairs. The elements of an initializer_list are const
// and can't be moved from, so both name and value are copied explicitly before they go into the
// map.
response::Value vars(std::initializer_list<std::pair<std::string, response::Value>> members)
{
	response::Value map(response::Type::Map);
	for (const auto& [name, value] : members)
		map.emplace_back(std::string(name), response::Value(value));
	return map;
}

// Builds a List value, copying each item for the same reason. A default-constructed Value stands
// for null, so list({ Value("x"), Value() }) gives ["x",null].
response::Value list(std::initializer_list<response::Value> items)
{
	response::Value value(response::Type::List);
	for (const auto& item : items)
		value.emplace_back(response::Value(item));
	return value;
}

} // namespace

TEST(CoreExecution, SchemaArgumentDefaultsApply)
{
	core::Service service;
	// Without the argument the schema default applies: two nodes come back, and the resolver sees
	// first as 2.
	EXPECT_EQ(service.run("{ nodes { id } }"), R"({"data":{"nodes":[{"id":"MA=="},{"id":"MQ=="}]}})");
	EXPECT_EQ(service.query->lastFirst, 2);
	EXPECT_EQ(service.run("{ nodes(first: 1) { id } }"), R"({"data":{"nodes":[{"id":"MA=="}]}})");
	// An explicit null is not the same as leaving the argument out: it replaces the default, and
	// the resolver receives nullopt.
	EXPECT_EQ(service.run("{ nodes(first: null) { id } }"), R"({"data":{"nodes":[]}})");
	EXPECT_EQ(service.query->lastFirst, std::nullopt);
}

TEST(CoreExecution, InputObjectsFromLiteralsAndVariables)
{
	core::Service service;
	// With first: 0 the list stays empty, so the test looks only at the converted filter. The
	// single value "a" for the list field tags becomes a list of one.
	EXPECT_EQ(service.run(R"({ nodes(first: 0, filter: {min: 1, tags: "a", color: RED}) { id } })"),
		R"({"data":{"nodes":[]}})");
	// Stops the test before the dereferences below if no filter arrived.
	ASSERT_TRUE(service.query->lastFilter);
	EXPECT_EQ(service.query->lastFilter->min, 1);
	EXPECT_EQ(service.query->lastFilter->tags, (std::vector<std::optional<std::string>> { "a" }));
	EXPECT_EQ(service.query->lastFilter->color, core::Color::RED);

	response::Value filter(response::Type::Map);
	// The null inside the list must survive as nullopt and not be dropped.
	filter.emplace_back("tags", list({ response::Value("x"), response::Value() }));
	filter.emplace_back("color", response::Value("GREEN"));
	EXPECT_EQ(service.run("query ($f: Filter) { nodes(first: 0, filter: $f) { id } }", vars({ { "f", filter } })),
		R"({"data":{"nodes":[]}})");
	EXPECT_EQ(service.query->lastFilter->tags, (std::vector<std::optional<std::string>> { "x", std::nullopt }));
	// A String from the variables is an enum candidate.
	EXPECT_EQ(service.query->lastFilter->color, core::Color::GREEN);

	// Wrong kinds inside a variable fail the field, with the nested message.
	response::Value bad(response::Type::Map);
	bad.emplace_back("min", response::Value("x"));
	// Validation can't see the wrong kind, since it depends on the variable's value. It shows up
	// when the argument is read, so data is present with a null field, and the message nests from
	// the outer argument to the inner one.
	EXPECT_EQ(service.run("query ($f: Filter) { nodes(filter: $f) { id } }", vars({ { "f", bad } })),
		R"({"data":{"nodes":null},"errors":[{"message":"Invalid argument: filter error: Invalid argument: min error: not an integer","locations":[{"line":1,"column":22}],"path":["nodes"]}]})");

	// The whole variable is of the wrong kind here, so the message stops at filter.
	EXPECT_EQ(service.run("query ($f: Filter) { nodes(filter: $f) { id } }", vars({ { "f", response::Value(5) } })),
		R"({"data":{"nodes":null},"errors":[{"message":"Invalid argument: filter error: not an object","locations":[{"line":1,"column":22}],"path":["nodes"]}]})");
}

TEST(CoreExecution, VariablesDefaultsAndAbsence)
{
	core::Service service;
	// $i takes its default 7. $s has neither value nor default, so the argument s is left out of
	// the map entirely and not passed as null.
	EXPECT_EQ(service.run("query ($i: Int = 7, $s: String) { echo(i: $i, s: $s) }"),
		R"({"data":{"echo":"{\"i\":7}"}})");
	// A null given by the caller wins over the default 7.
	EXPECT_EQ(service.run("query ($i: Int = 7) { echo(i: $i) }", vars({ { "i", response::Value() } })),
		R"({"data":{"echo":"{\"i\":null}"}})");
	// Inside a list an absent variable turns into null, because dropping it would shift the other
	// items: [$a, 1, $b] gives [null,1,2].
	EXPECT_EQ(service.run("query ($a: Int, $b: Int) { echo(l: [$a, 1, $b]) }", vars({ { "b", response::Value(2) } })),
		R"({"data":{"echo":"{\"l\":[null,1,2]}"}})");
	// An absent required variable ends the request before execution, so the answer has no data
	// member. Column 8 is the variable's place in the definition.
	EXPECT_EQ(service.run("query ($n: Int!) { echo(i: $n) }"),
		R"({"errors":[{"message":"Variable '$n' of required type 'Int!' was not provided.","locations":[{"line":1,"column":8}]}]})");
	// Given as null is a different error from not given at all.
	EXPECT_EQ(service.run("query ($n: Int!) { echo(i: $n) }", vars({ { "n", response::Value() } })),
		R"({"errors":[{"message":"Variable '$n' of non-null type 'Int!' must not be null.","locations":[{"line":1,"column":8}]}]})");
	// Not type-checked up front: the wrong kind reaches the argument reader.
	EXPECT_EQ(service.run("query ($n: Int!) { touchless: echo(i: $n) }", vars({ { "n", response::Value("x") } })),
		R"({"data":{"touchless":"{\"i\":\"x\"}"}})");
	// Extra variables are ignored.
	EXPECT_EQ(service.run("{ args }", vars({ { "zz", response::Value(1) } })), R"({"data":{"args":"args"}})");
}

TEST(CoreExecution, DirectivesReachFieldParams)
{
	core::Service service;
	EXPECT_EQ(service.run("query ($t: Boolean!) { echo @include(if: $t) @skip(if: false) }", vars({ { "t", response::Value(true) } })),
		R"({"data":{"echo":"{}"}})");
	// The resolver sees the directives with their variables already replaced by values: $t arrives
	// as true.
	EXPECT_EQ(response::toJSON(service.query->lastDirectives), R"({"include":{"if":true},"skip":{"if":false}})");

	// The skipped inline fragment and the excluded spread both drop out, which leaves only echo.
	EXPECT_EQ(service.run("{ ... @skip(if: true) { args } ...F @include(if: false) echo } fragment F on Query { slow }"),
		R"({"data":{"echo":"{}"}})");
	// args is first met in the inline fragment, so it stays ahead of slow even though F lists slow
	// first.
	EXPECT_EQ(service.run("{ ... on Query { args } ...F } fragment F on Query { slow args }"),
		R"({"data":{"args":"args","slow":"slow"}})");
}

TEST(CoreExecution, MergingOrderAndSingleCall)
{
	core::Service service;
	// A key takes the place where it first appears. The two node fields merge, and label is
	// appended after id; the aliases a and b stay separate although both select args.
	EXPECT_EQ(service.run(R"({ a: args node(id: "MQ==") { id } b: args node(id: "MQ==") { label id } })"),
		R"({"data":{"a":"args","node":{"id":"MQ==","label":"label"},"b":"args"}})");
	// Merged fields share one resolver call.
	EXPECT_EQ(service.query->nodeCalls, 1);
}

TEST(CoreExecution, NestedListsAndPaths)
{
	core::Service service;
	// Nulls at both list levels, and a null object in the inner kids, pass as plain values without
	// an error. Each kid's own kids are resolved again with the same selection.
	EXPECT_EQ(service.run(R"({ node(id: "MQ==") { ints kids { id kids { id } } } })"),
		R"({"data":{"node":{"ints":[[1,null],null],"kids":[{"id":"MS4w","kids":[{"id":"MS4wLjA="},null]},{"id":"MS4x","kids":[{"id":"MS4xLjA="},null]}]}}})");
}

TEST(CoreExecution, ErrorForms)
{
	core::Service service;
	// A resolver throwing something that is not a std::exception.
	EXPECT_EQ(service.run("{ x: boom }"),
		R"({"data":{"x":null},"errors":[{"message":"Field error name: x unknown error: unknown exception","locations":[{"line":1,"column":3}],"path":["x"]}]})");
	// A field the schema has but the object does not resolve.
	EXPECT_EQ(service.run("{ missing args }"),
		R"({"data":{"missing":null,"args":"args"},"errors":[{"message":"Unknown field name: missing","locations":[{"line":1,"column":3}],"path":["missing"]}]})");
	// An argument conversion error carries the field's location and path.
	EXPECT_EQ(service.run(R"({ node(id: "!") { id } })"),
		R"({"data":{"node":null},"errors":[{"message":"Invalid argument: id error: not a valid Base64 ID","locations":[{"line":1,"column":3}],"path":["node"]}]})");
}

TEST(CoreExecution, FutureErrorsInsideListsCarryIndices)
{
	core::Service service;
	auto node = std::make_shared<core::Node>("r", "x");
	node->depth = 1;
	// The getter itself succeeds and returns a future that already holds an exception, so the
	// failure appears only when the value is read. The promise may go out of scope here, because
	// the shared state lives on in the future.
	node->labelOverride = [] {
		std::promise<std::optional<std::string>> promise;
		promise.set_exception(std::make_exception_ptr(std::runtime_error("late")));
		return FieldResult<std::optional<std::string>>(promise.get_future());
	};

	// The node is the root of a schema whose Query type is Node: its own label fails with the
	// "Field name" form (the future throws inside the conversion); the kids' labels do not.
	auto nodeSchema = std::make_shared<schema::Schema>(true);
	// The built-in types go in first; the field definitions below look up String.
	introspection::AddTypesToSchema(nodeSchema);
	auto type = schema::ObjectType::Make("Node", "");
	// Registered before its fields are added, because kids looks up Node itself.
	nodeSchema->AddType("Node", type);
	type->AddFields({ schema::Field::Make("label", "", std::nullopt, nodeSchema->LookupType("String")),
		schema::Field::Make("kids", "", std::nullopt,
			nodeSchema->WrapType(introspection::TypeKind::LIST, nodeSchema->LookupType("Node"))) });
	nodeSchema->AddQueryType(type);
	// The map key ties the node to query operations, so it acts as the root object.
	Request nodeRequest(TypeMap { { "query", node } }, nodeSchema);
	const auto result = response::toJSON(
		nodeRequest.resolve(nullptr, peg::parseString("{ a: label kids { label } }"), "", response::Value(response::Type::Map)).get());
	// Only the root's own label fails. Its kid answers "x", and the null kid adds no error.
	EXPECT_EQ(result,
		R"({"data":{"a":null,"kids":[{"label":"x"},null]},"errors":[{"message":"Field name: label unknown error: late","locations":[{"line":1,"column":3}],"path":["a"]}]})");
}

TEST(CoreExecution, OperationChoiceAndSubscriptionResolve)
{
	core::Service service;
	// One operation of each kind, so each run below depends on the name alone.
	const char* document = "query A { args } mutation B { touch(n: 3) } subscription C { other }";
	EXPECT_EQ(service.run(document, response::Value(response::Type::Map), "A"), R"({"data":{"args":"args"}})");
	EXPECT_EQ(service.run(document, response::Value(response::Type::Map), "B"), R"({"data":{"touch":3}})");
	// Choosing the subscription succeeds, but resolve refuses to run it.
	EXPECT_EQ(service.run(document, response::Value(response::Type::Map), "C"),
		R"({"errors":[{"message":"Subscription operations must be registered with subscribe."}]})");
	// No name with three operations is ambiguous; the request does not fall back to the first one.
	EXPECT_EQ(service.run(document),
		R"({"errors":[{"message":"Must provide operation name if query contains multiple operations."}]})");
	EXPECT_EQ(service.run(document, response::Value(response::Type::Map), "Z"),
		R"({"errors":[{"message":"Unknown operation named 'Z'."}]})");
}

TEST(CoreExecution, ResolveIsDeferredUntilGet)
{
	core::Service service;
	auto future = service.request->resolve(nullptr, peg::parseString(R"({ node(id: "MQ==") { id } })"), "",
		response::Value(response::Type::Map));
	// Creating the future has run no resolver yet.
	EXPECT_EQ(service.query->nodeCalls, 0);
	// wait_for on a deferred future reports the state and does not start the work.
	EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::deferred);
	// get() runs the whole request on this thread and returns when it is done.
	future.get();
	EXPECT_EQ(service.query->nodeCalls, 1);
}

TEST(CoreExecution, ValidationIsCachedPerDocument)
{
	core::Service service;
	auto ast = peg::parseString("{ nope }");
	const auto first = service.request->validate(ast);
	// front() is used just below, so the test must stop if the list is empty.
	ASSERT_EQ(first.size(), 1u);
	auto copy = ast;
	// A copy of the document must give the same error as the original ast.
	EXPECT_EQ(service.request->validate(copy).front().message, first.front().message);

	// Another request with another schema validates on its own.
	core::Service other;
	// This request has not seen the document before, and must find the error itself even though
	// the first request has already handled it.
	EXPECT_EQ(other.request->validate(ast).size(), 1u);
}

TEST(CoreConversion, ArgumentReaders)
{
	response::Value args(response::Type::Map);
	args.emplace_back("s", response::Value("text"));
	args.emplace_back("x", response::Value("!bad"));
	// Built by hand because a Value made from text is a String: the type is set to EnumValue
	// first, then the name is filled in.
	args.emplace_back("e", [] { response::Value v(response::Type::EnumValue); v.set<response::StringType>("RED"); return v; }());
	args.emplace_back("i", response::Value(5));
	args.emplace_back("f", response::Value(2.5));
	args.emplace_back("n", response::Value());
	args.emplace_back("l", list({ response::Value(1), response::Value() }));

	EXPECT_EQ(ModifiedArgument<std::string>::require("s", args), "text");
	// The string reader takes an enum value too and returns its name.
	EXPECT_EQ(ModifiedArgument<std::string>::require("e", args), "RED");
	// An Int is accepted where a Float is wanted: 5 is read as 5.0.
	EXPECT_EQ(ModifiedArgument<double>::require("i", args), 5.0);
	EXPECT_EQ(ModifiedArgument<double>::require("f", args), 2.5);
	// With Nullable, a null and an absent argument both read as nullopt.
	EXPECT_EQ(ModifiedArgument<int>::require<TypeModifier::Nullable>("n", args), std::nullopt);
	EXPECT_EQ(ModifiedArgument<int>::require<TypeModifier::Nullable>("absent", args), std::nullopt);
	// Modifiers are written from the outside in: List then Nullable gives a vector of optionals.
	// The extra parentheses keep the macro from splitting at the template's comma.
	EXPECT_EQ((ModifiedArgument<int>::require<TypeModifier::List, TypeModifier::Nullable>("l", args)),
		(std::vector<std::optional<int>> { 1, std::nullopt }));
	// A single value where a list is wanted is read as a list of one.
	EXPECT_EQ((ModifiedArgument<int>::require<TypeModifier::List>("i", args)), (std::vector<int> { 5 }));
	EXPECT_EQ(ModifiedArgument<core::Color>::require("e", args), core::Color::RED);

	// Returns the text of the schema_exception, or "no error" if the call succeeds, so a reader
	// that wrongly accepts a value shows up as a plain text mismatch. Exceptions of other types
	// pass through and fail the test.
	auto message = [&](auto&& call) -> std::string {
		try
		{
			call();
		}
		catch (const schema_exception& ex)
		{
			return ex.what();
		}
		return "no error";
	};

	EXPECT_EQ(message([&] { ModifiedArgument<int>::require("s", args); }), "Invalid argument: s error: not an integer");
	EXPECT_EQ(message([&] { ModifiedArgument<bool>::require("i", args); }), "Invalid argument: i error: not a boolean");
	EXPECT_EQ(message([&] { ModifiedArgument<double>::require("s", args); }), "Invalid argument: s error: not a float");
	EXPECT_EQ(message([&] { ModifiedArgument<std::string>::require("i", args); }), "Invalid argument: i error: not a string");
	// Unlike the string reader above, the ID reader does not take an enum value.
	EXPECT_EQ(message([&] { ModifiedArgument<response::IdType>::require("e", args); }), "Invalid argument: e error: not a string");
	EXPECT_EQ(message([&] { ModifiedArgument<response::IdType>::require("x", args); }), "Invalid argument: x error: not a valid Base64 ID");
	// A null is not wrapped into a list of one the way a plain value is.
	EXPECT_EQ(message([&] { ModifiedArgument<int>::require<TypeModifier::List>("n", args); }), "Invalid argument: n error: not a list");
	// The first item is fine, but the second is null and there is no Nullable. The message names
	// the argument, not the index.
	EXPECT_EQ(message([&] { ModifiedArgument<int>::require<TypeModifier::List>("l", args); }), "Invalid argument: l error: not an integer");
	// Any string may be tried as an enum name, but "text" is none of the Color values.
	EXPECT_EQ(message([&] { ModifiedArgument<core::Color>::require("s", args); }), "Invalid argument: s error: not a valid Color value");

	// find does not throw here: it returns the value with a flag, and the flag is false both for a
	// wrong kind and for an absent argument.
	EXPECT_EQ(ModifiedArgument<int>::find("i", args), std::make_pair(5, true));
	EXPECT_FALSE(ModifiedArgument<int>::find("s", args).second);
	EXPECT_FALSE(ModifiedArgument<int>::find("absent", args).second);
}

TEST(CoreConversion, ResultConversionsOutsideExecution)
{
	std::shared_ptr<RequestState> state;
	const response::Value empty(response::Type::Map);
	// The selection below holds a pointer to this path, so it has to stay alive for the whole
	// test.
	field_path path { nullptr, std::string_view { "f" } };
	SelectionSetParams selection { state, empty, empty, empty, empty, &path };

	// Makes new parameters for each conversion, because convert takes them as a temporary and may
	// use them up. The location { 2, 4 } reappears in the error checks below.
	auto params = [&] {
		return ResolverParams(selection, "f", response::Value(response::Type::Map), response::Value(response::Type::Map), { 2, 4 });
	};

	auto id = ModifiedResult<response::IdType>::convert(response::IdType { '1', '2' }, params());
	// A plain value without modifiers needs no further work, so its future is ready at once.
	EXPECT_EQ(id.wait_for(std::chrono::seconds(0)), std::future_status::ready);
	EXPECT_EQ(response::toJSON(id.get().data), R"("MTI=")");

	auto nullable = ModifiedResult<double>::convert<TypeModifier::Nullable>(std::optional<double> {}, params());
	// With a modifier the conversion waits for get(), even for an empty optional.
	EXPECT_EQ(nullable.wait_for(std::chrono::seconds(0)), std::future_status::deferred);
	EXPECT_EQ(nullable.get().data.type(), response::Type::Null);

	// The vector and its optionals mirror the modifiers: the empty element becomes null at the
	// same index.
	auto colors = ModifiedResult<core::Color>::convert<TypeModifier::List, TypeModifier::Nullable>(
		std::vector<std::optional<core::Color>> { core::Color::GREEN, std::nullopt }, params());
	EXPECT_EQ(response::toJSON(colors.get().data), R"(["GREEN",null])");

	std::promise<core::Color> failing;
	// The exception may be stored before get_future is called; the future then fails as soon as it
	// is read.
	failing.set_exception(std::make_exception_ptr(schema_exception { { "bad color" } }));
	auto failed = ModifiedResult<core::Color>::convert(failing.get_future(), params()).get();
	ASSERT_EQ(failed.errors.size(), 1u);
	// The message of a schema_exception is kept as it is, without a field prefix. It brought no
	// place of its own, so location and path come from the parameters.
	EXPECT_EQ(failed.errors[0].message, "bad color");
	EXPECT_EQ(failed.errors[0].location, (schema_location { 2, 4 }));
	EXPECT_EQ(failed.errors[0].path, (error_path { std::string("f") }));

	// An object converted outside execution resolves an empty selection.
	auto object = ModifiedResult<core::Node>::convert<TypeModifier::Nullable>(std::make_shared<core::Node>(), params());
	EXPECT_EQ(response::toJSON(object.get().data), "{}");
}

TEST(CoreSubscriptions, DeliveryDetails)
{
	core::Service service;
	std::vector<std::string> seen;
	// Passed by name below, so each registration gets its own copy; all copies write to the same
	// vector.
	auto callback = [&seen](std::future<response::Value> future) { seen.push_back(response::toJSON(future.get())); };

	const auto typename_ = service.request->subscribe({ nullptr, peg::parseString("subscription { __typename }"), "", response::Value(response::Type::Map) }, callback);
	// The name B selects the second operation, whose root field tick is aliased to t.
	const auto named = service.request->subscribe({ nullptr, peg::parseString("subscription A { other } subscription B { t: tick { label } }"), "B", response::Value(response::Type::Map) }, callback);
	EXPECT_EQ(typename_, 1u);
	EXPECT_EQ(named, 2u);

	service.request->deliver("__typename");
	service.request->deliver("tick");
	// Nothing listens to "t": deliveries go by field name and ignore the alias, so seen holds two
	// entries and not three.
	service.request->deliver("t");
	EXPECT_EQ(seen, (std::vector<std::string> { R"({"data":{"__typename":"Subscription"}})", R"({"data":{"t":{"label":"tick1"}}})" }));

	// An explicit object replaces the root.
	seen.clear();
	auto other = std::make_shared<core::Subscription>();
	// Starting from 10 gives tick11, a label that the service's own root, which has ticked once,
	// could not give.
	other->ticks = 10;
	service.request->deliver("tick", other);
	EXPECT_EQ(seen, (std::vector<std::string> { R"({"data":{"t":{"label":"tick11"}}})" }));

	// An unknown key is ignored, without an exception and without touching the other
	// subscriptions.
	service.request->unsubscribe(99);
	EXPECT_EQ(service.request->subscriptionCount(), 2u);

	// Tries to register and returns the error text. "no error" would mean that a subscription was
	// added, which the count below would also show.
	auto message = [&](std::string_view document, std::string_view name = "") -> std::string {
		try
		{
			service.request->subscribe({ nullptr, peg::parseString(document), std::string(name), response::Value(response::Type::Map) }, callback);
		}
		catch (const schema_exception& ex)
		{
			return ex.what();
		}
		return "no error";
	};

	// The literal directive removes the only root field, leaving none to listen to.
	EXPECT_EQ(message("subscription { other @skip(if: true) }"), "Subscriptions must select exactly one top level field.");
	EXPECT_EQ(message("subscription A { other } subscription B { other }"), "Must provide operation name if query contains multiple operations.");
	EXPECT_EQ(message("mutation { touch(n: 1) }"), "Expected a subscription operation, found 'mutation'.");
	EXPECT_EQ(message("subscription ($v: Boolean!) { other @skip(if: $v) }"), "Variable '$v' of required type 'Boolean!' was not provided.");
	// $v also has no value here, yet the answer is the validation error: the document is validated
	// before variable values are looked at.
	EXPECT_EQ(message("subscription ($v: Int!) { other }"), "Variable '$v' is never used.");
	// Still two: none of the refused documents was registered.
	EXPECT_EQ(service.request->subscriptionCount(), 2u);
	// Keys are never reused.
	EXPECT_EQ(service.request->subscribe({ nullptr, peg::parseString("subscription { other }"), "", response::Value(response::Type::Map) }, callback), 3u);
}

TEST(CoreSubscriptions, ThrowingCallbacksAndReentrancy)
{
	core::Service service;
	int reached = 0;
	SubscriptionKey added = 0;
	// One parsed document serves all the subscriptions in this test.
	auto ast = peg::parseString("subscription { other }");

	service.request->subscribe({ nullptr, ast, "", response::Value(response::Type::Map) }, [&](std::future<response::Value>) {
		++reached;
		// Thrown without calling get(), and deliver must still go on to the next key.
		throw std::runtime_error("first");
	});
	service.request->subscribe({ nullptr, ast, "", response::Value(response::Type::Map) }, [&](std::future<response::Value>) {
		++reached;
		// Registering from inside a callback neither deadlocks nor is reached by this delivery.
		added = service.request->subscribe({ nullptr, ast, "", response::Value(response::Type::Map) }, [&](std::future<response::Value>) { reached += 100; });
		// The new subscription stays registered although the callback that added it fails.
		throw std::logic_error("second");
	});

	try
	{
		service.request->deliver("other");
		FAIL();
	}
	catch (const std::runtime_error& ex)
	{
		EXPECT_STREQ(ex.what(), "first");
	}

	// Each of the two callbacks adds 1. The one registered during the delivery would have added
	// 100.
	EXPECT_EQ(reached, 2);
	// The keys 1 and 2 belong to the outer subscriptions, so the inner one gets 3.
	EXPECT_EQ(added, 3u);
}

TEST(CoreConcurrency, ResolveSubscribeAndDeliverFromManyThreads)
{
	core::Service service;
	// The two parsed documents are shared by all threads, so validating and executing one document
	// in parallel is part of the test.
	auto ast = peg::parseString(R"(query ($id: ID!) { node(id: $id) { id label kids { id color } } slow touchless: args })");
	auto subscription = peg::parseString("subscription { tick { label } }");
	std::atomic<int> delivered { 0 };
	std::atomic<int> failures { 0 };
	std::vector<std::thread> threads;

	for (int t = 0; t < 8; ++t)
	{
		// t is captured by value because the loop changes it while the threads run. The rest is
		// captured by reference, which holds because all threads are joined before the test ends.
		threads.emplace_back([&, t] {
			for (int i = 0; i < 100; ++i)
			{
				// Built anew in each round, as resolve takes it over by move.
				response::Value variables(response::Type::Map);
				variables.emplace_back("id", response::Value("MQ=="));
				const auto result = response::toJSON(service.request->resolve(nullptr, ast, "", std::move(variables)).get());
				if (result.find("errors") != std::string::npos)
					++failures;

				// Only the threads 0, 2, 4 and 6 subscribe, while the others keep resolving
				// alongside them.
				if (t % 2 == 0)
				{
					const auto key = service.request->subscribe({ nullptr, subscription, "", response::Value(response::Type::Map) },
						[&](std::future<response::Value> future) {
							// The delivery counts only after get() has resolved it.
							future.get();
							++delivered;
						});
					service.request->deliver("tick");
					// Comes after this thread's own deliver, so each subscription is reached at
					// least once.
					service.request->unsubscribe(key);
				}
			}
		});
	}

	// After the joins, the counters and the service can be read without races.
	for (auto& thread : threads)
		thread.join();

	EXPECT_EQ(failures, 0);
	// 4 threads with 100 rounds each make 400 own deliveries. A delivery also reaches
	// subscriptions that other threads hold at that moment, so the count may be higher.
	EXPECT_GE(delivered, 400);
	// 8 threads with 100 rounds each call the node getter exactly once per request.
	EXPECT_EQ(service.query->nodeCalls, 800);
	// Each Query resolver holds the Query's mutex around its getter only; "slow" takes none.
	EXPECT_EQ(service.request->subscriptionCount(), 0u);
}

TEST(CoreConcurrency, MutationsRunInDocumentOrder)
{
	core::Service service;
	// The arguments 3, 1, 2 are out of numeric order, so running the fields in any order but the
	// document's would show in touched.
	EXPECT_EQ(service.run("mutation { a: touch(n: 3) b: touch(n: 1) c: touch(n: 2) __typename }"),
		R"({"data":{"a":3,"b":1,"c":2,"__typename":"Mutation"}})");
	EXPECT_EQ(service.mutation->touched, (std::vector<int> { 3, 1, 2 }));
}

TEST(CoreExecution, DeepestDocumentExecutes)
{
	// The root selection set, node's, then 126 levels of kids: the parser's bound.
	std::string document = R"({ node(id: "Y2hhaW4=") { )";
	for (int i = 0; i < 126; ++i)
		document += "kids { ";
	document += "label";
	// Closes the 126 kids levels plus the root's and node's selection sets, 128 in all.
	for (int i = 0; i < 128; ++i)
		document += " }";

	core::Service service;
	const auto result = service.run(document);
	EXPECT_EQ(result.find("errors"), std::string::npos);
	// The label sits in the innermost list, so finding it shows that execution got to the bottom.
	EXPECT_NE(result.find(R"([{"label":"label"}])"), std::string::npos);

	// On a thread with a modest stack too.
	std::string threaded;
	// The thread writes to a local of the test, which is read only after join().
	std::thread worker([&] { threaded = service.run(document); });
	worker.join();
	EXPECT_EQ(threaded, result);
}

namespace {

// Objects of the type Node whose resolvers the type shares, in two sets: the executor keeps the
// resolver it found per field, and must notice when the next object brings other resolvers.
class SharedNode : public Object
{
public:
	// The resolvers come from the type passed in, not from a map that the object builds for
	// itself, so many nodes can use one set.
	SharedNode(const TypeResolvers& type, std::string label)
		: Object(type)
		, label(std::move(label))
	{
	}

	// A static function instead of a lambda with captures, so the object comes in as self. The
	// cast is unchecked: only SharedNode objects may use a type that holds this resolver. Suffix
	// marks the set that answered: label "x" gives "x/a" or "x/b".
	template <char Suffix>
	static std::future<ResolverResult> resolveLabel(const Object& self, ResolverParams&& params)
	{
		return ModifiedResult<std::string>::convert<TypeModifier::Nullable>(
			std::optional<std::string> { static_cast<const SharedNode&>(self).label + '/' + Suffix },
			std::move(params));
	}

	std::string label;
};

// Picks one of two resolver sets with the same type name and field name but different functions.
// The sets are function-local statics, built once on first use and alive until the program ends,
// so every node made with the same flag shares the same set.
const Object::TypeResolvers& sharedNodeType(bool second)
{
	static const Object::TypeResolvers first { { "Node" }, { { "label", &SharedNode::resolveLabel<'a'> } }, nullptr, true };
	static const Object::TypeResolvers other { { "Node" }, { { "label", &SharedNode::resolveLabel<'b'> } }, nullptr, true };
	return second ? other : first;
}

} // namespace

TEST(CoreExecution, EachObjectOfAListAnswersThroughItsOwnResolvers)
{
	// Neighbours always differ in their resolvers: a, b, a, a map of its own, b. A resolver
	// wrongly kept from the node before would show as a wrong suffix.
	std::vector<std::shared_ptr<Object>> nodes {
		std::make_shared<SharedNode>(sharedNodeType(false), "x"),
		std::make_shared<SharedNode>(sharedNodeType(true), "y"),
		std::make_shared<SharedNode>(sharedNodeType(false), "z"),
		// A resolver map of its own.
		std::make_shared<core::Node>("w", "w"),
		std::make_shared<SharedNode>(sharedNodeType(true), "v"),
	};
	// The resolver refers to the local nodes, so the request must be finished before the test
	// returns. std::optional(nodes) copies the vector for each call, and the three modifiers match
	// its shape: optional, vector, nullable object.
	auto root = std::make_shared<Object>(Object::TypeNames { "Query" },
		Object::ResolverMap { { "nodes", [&nodes](ResolverParams&& params) {
								   return ModifiedResult<Object>::convert<TypeModifier::Nullable, TypeModifier::List,
									   TypeModifier::Nullable>(std::optional(nodes), std::move(params));
							   } } });
	// Uses the schema of the other core tests, so the type names Query and Node above have to
	// match it.
	Request request(TypeMap { { "query", root } }, core::makeSchema());

	// Twice in one document: each field group keeps what it learnt for itself.
	auto answer = request.resolve(nullptr, peg::parseString("{ nodes { label } again: nodes { label } }"), "",
		response::Value(response::Type::Map));
	// "w" has no suffix because that node answers through its own map. The node after it must find
	// set b again.
	const std::string labels = R"([{"label":"x/a"},{"label":"y/b"},{"label":"z/a"},{"label":"w"},{"label":"v/b"}])";
	// Both field groups give the same list, so nothing learnt in the first disturbs the second.
	EXPECT_EQ(response::toJSON(answer.get()), R"({"data":{"nodes":)" + labels + R"(,"again":)" + labels + "}}");
}
