// A small hand-written schema for the core tests (independent of the acceptance fixture):
//
//   enum Color { RED GREEN }
//   input Filter { min: Int  tags: [String]  color: Color }
//   type Node { id: ID!  label: String  color: Color  kids: [Node]  ints: [[Int]] }
//   type Query { node(id: ID!): Node  nodes(first: Int = 2, filter: Filter): [Node]
//                echo(s: String, f: Float, b: Boolean, i: Int, id: ID, l: [Int], e: Color): String
//                args: String  slow: String  boom: String }
//   type Mutation { touch(n: Int!): Int }
//   type Subscription { tick: Node  other: String }
#pragma once

#include "graphqlservice/GraphQLParse.h"
#include "graphqlservice/GraphQLResponse.h"
#include "graphqlservice/GraphQLSchema.h"
#include "graphqlservice/GraphQLService.h"
#include "graphqlservice/internal/Base64.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace core {

using namespace graphql;
using namespace graphql::service;

// Builds a small GraphQL service in memory, whose resolvers return made-up data and note how they
// were called. Service::run parses a document and hands it to a Request, which finds the handler
// by field name in the map each root or Node object passed to Object. A handler reads its
// arguments through ModifiedArgument, then gives a value and its params to
// ModifiedResult::convert, which produces the future result. Several handlers take _resolverMutex
// while they touch recorded state and release it before converting. The Color and Filter
// specialisations stand ahead of the classes because they must be declared before their first use.
enum class Color { RED, GREEN };
// Indexed by the numeric value of Color, so the order must match the enumerators: RED is 0 and
// GREEN is 1. Both conversions below depend on it.
inline constexpr std::array<std::string_view, 2> kColorNames { "RED", "GREEN" };

// Members are optional so that a value that was not given stays distinct from a real one. In tags
// the outer optional is the list itself and the inner one is a single entry, so a null list and a
// list holding null differ.
struct Filter
{
	std::optional<int> min;
	std::optional<std::vector<std::optional<std::string>>> tags;
	std::optional<Color> color;
};

} // namespace core

namespace graphql::service {

// Turns an enum value into Color by searching the name table: "GREEN" matches at index 1, which is
// cast to Color::GREEN.
template <>
inline core::Color ModifiedArgument<core::Color>::convert(const response::Value& value)
{
	if (value.maybe_enum())
	{
		const auto& text = value.get<response::StringType>();

		for (std::size_t i = 0; i < core::kColorNames.size(); ++i)
		{
			if (text == core::kColorNames[i])
			{
				return static_cast<core::Color>(i);
			}
		}
	}

	// Reached both by values that do not pass as an enum and by enum names absent from the table,
	// so the two cases give the same message.
	throw schema_exception { { "not a valid Color value" } };
}

// The reverse of the argument conversion: the enumerator serves as the index into kColorNames, so
// Color::GREEN comes out as "GREEN".
template <>
inline std::future<ResolverResult> ModifiedResult<core::Color>::convert(
	FieldResult<core::Color>&& result, ResolverParams&& params)
{
	return resolve(std::move(result), std::move(params), [](core::Color&& value, const ResolverParams&) {
		// The value gets the enum type before its text is set, so the result is an enum value and
		// not a plain string.
		response::Value out(response::Type::EnumValue);
		out.set<response::StringType>(std::string { core::kColorNames[static_cast<std::size_t>(value)] });
		return out;
	});
}

template <>
inline core::Filter ModifiedArgument<core::Filter>::convert(const response::Value& value)
{
	// Checked first, so that a scalar or a list is refused as a whole before its members are
	// looked up by name.
	if (value.type() != response::Type::Map)
	{
		throw schema_exception { { "not an object" } };
	}

	core::Filter filter;
	filter.min = ModifiedArgument<int>::require<TypeModifier::Nullable>("min", value);
	// Modifiers read from the outside in and must mirror the member type: an optional, holding a
	// vector, holding optional strings.
	filter.tags = ModifiedArgument<std::string>::require<TypeModifier::Nullable, TypeModifier::List,
		TypeModifier::Nullable>("tags", value);
	filter.color = ModifiedArgument<core::Color>::require<TypeModifier::Nullable>("color", value);
	return filter;
}

} // namespace graphql::service

namespace core {

// An object whose kids are generated on demand from depth, chain and id. The handlers capture
// this, so they read the fields of this very instance; tests can change the public fields after
// construction and before resolving.
class Node : public Object
{
public:
	// The Object base is built before id and label exist. That works because the lambdas only
	// store this here and do not run until a field is resolved.
	explicit Node(std::string id = "n", std::string label = "label")
		: Object({ "Node" },
			{
				{ "id", [this](ResolverParams&& p) { return resolveId(std::move(p)); } },
				{ "label", [this](ResolverParams&& p) { return resolveLabel(std::move(p)); } },
				{ "color", [this](ResolverParams&& p) { return resolveColor(std::move(p)); } },
				{ "kids", [this](ResolverParams&& p) { return resolveKids(std::move(p)); } },
				{ "ints", [this](ResolverParams&& p) { return resolveInts(std::move(p)); } },
				{ "__typename",
					[](ResolverParams&& p) {
						return ModifiedResult<std::string>::convert(std::string { "Node" }, std::move(p));
					} },
			})
		, id(std::move(id))
		, label(std::move(label))
	{
	}

	std::string id;
	std::string label;
	// GREEN unless a test changes it; resetting the optional makes the nullable color field
	// resolve to null.
	std::optional<Color> color = Color::GREEN;
	// Levels of kids still to be generated below this node. At 0 the kids field is an empty list,
	// not null.
	int depth = 0;
	// A chain: one kid per level.
	bool chain = false;
	// When set, replaces label as the source of the label field. It is called on each resolution
	// while _resolverMutex is held, so it must not resolve a locking field of the same node.
	std::function<FieldResult<std::optional<std::string>>()> labelOverride;

private:
	std::future<ResolverResult> resolveId(ResolverParams&& params)
	{
		std::unique_lock lock(_resolverMutex);
		FieldParams fieldParams(SelectionSetParams { params }, std::move(params.fieldDirectives));
		FieldResult<response::IdType> result { response::IdType(id.begin(), id.end()) };
		lock.unlock();
		return ModifiedResult<response::IdType>::convert(std::move(result), std::move(params));
	}

	std::future<ResolverResult> resolveLabel(ResolverParams&& params)
	{
		std::unique_lock lock(_resolverMutex);
		// The override's result is passed on as it stands, so it can be an empty optional;
		// otherwise the stored label is copied and stays in place for later calls.
		FieldResult<std::optional<std::string>> result =
			labelOverride ? labelOverride() : FieldResult<std::optional<std::string>> { label };
		lock.unlock();
		return ModifiedResult<std::string>::convert<TypeModifier::Nullable>(std::move(result),
			std::move(params));
	}

	std::future<ResolverResult> resolveColor(ResolverParams&& params)
	{
		FieldResult<std::optional<Color>> result { color };
		return ModifiedResult<Color>::convert<TypeModifier::Nullable>(std::move(result), std::move(params));
	}

	// Makes new nodes on each call, so nothing is shared between two resolutions. With id "x" and
	// depth 2 the kids are "x.0" and "x.1" at depth 1; "x.0" then yields "x.0.0" and a null.
	std::future<ResolverResult> resolveKids(ResolverParams&& params)
	{
		std::vector<std::shared_ptr<Node>> kids;

		if (depth > 0 && chain)
		{
			// The id is the remaining depth, not a path: a chain of depth 1000 runs "999", "998"
			// and so on to "0", whose kids list is empty. Each kid must get chain again or the
			// next level would branch.
			auto kid = std::make_shared<Node>(std::to_string(depth - 1), label);
			kid->depth = depth - 1;
			kid->chain = true;
			kids.push_back(kid);
		}
		else if (depth > 0)
		{
			for (int i = 0; i < 2; ++i)
			{
				auto kid = std::make_shared<Node>(id + "." + std::to_string(i), label);
				kid->depth = depth - 1;
				// On the last generated level the second entry is null, which puts a null element
				// inside a list of objects.
				kids.push_back(i == 1 && depth == 1 ? nullptr : kid);
			}
		}

		// The optional is filled even when kids is empty, so a leaf gives [] and not null.
		return ModifiedResult<Node>::convert<TypeModifier::Nullable, TypeModifier::List,
			TypeModifier::Nullable>(std::optional<std::vector<std::shared_ptr<Node>>> { std::move(kids) },
			std::move(params));
	}

	std::future<ResolverResult> resolveInts(ResolverParams&& params)
	{
		using Ints = std::optional<std::vector<std::optional<std::vector<std::optional<int>>>>>;
		// A fixed value with nulls at both inner levels: [[1, null], null].
		Ints ints { { std::vector<std::optional<int>> { 1, std::nullopt }, std::nullopt } };
		return ModifiedResult<int>::convert<TypeModifier::Nullable, TypeModifier::List,
			TypeModifier::Nullable, TypeModifier::List, TypeModifier::Nullable>(std::move(ints),
			std::move(params));
	}
};

// Root object for queries; its public members record what the resolvers received so that tests can
// check it afterwards. The boom handler throws an int, which a catch of std::exception would not
// match.
class Query : public Object
{
public:
	Query()
		: Object({ "Query" },
			{
				{ "node", [this](ResolverParams&& p) { return resolveNode(std::move(p)); } },
				{ "nodes", [this](ResolverParams&& p) { return resolveNodes(std::move(p)); } },
				{ "echo", [this](ResolverParams&& p) { return resolveEcho(std::move(p)); } },
				{ "args", [this](ResolverParams&& p) { return resolveArgs(std::move(p)); } },
				{ "slow", [this](ResolverParams&& p) { return resolveSlow(std::move(p)); } },
				{ "boom", [](ResolverParams&&) -> std::future<ResolverResult> { throw 42; } },
				{ "__typename",
					[](ResolverParams&& p) {
						return ModifiedResult<std::string>::convert(std::string { "Query" }, std::move(p));
					} },
			})
	{
	}

	// Counts node resolutions whose id argument could be read; a failed conversion leaves it
	// unchanged.
	std::atomic<int> nodeCalls { 0 };
	std::atomic<int> inFlight { 0 };
	// Highest value of inFlight that any slow call has observed.
	std::atomic<int> maxInFlight { 0 };
	// Overwritten by each nodes call, and emptied again when that call brings no filter.
	std::optional<Filter> lastFilter;
	std::optional<int> lastFirst;
	response::Value lastDirectives;

private:
	std::future<ResolverResult> resolveNode(ResolverParams&& params)
	{
		// Read before the lock and the counter, so an id that cannot be converted throws without
		// changing any state.
		auto id = ModifiedArgument<response::IdType>::require("id", params.arguments);
		std::unique_lock lock(_resolverMutex);
		++nodeCalls;
		auto node = std::make_shared<Node>(std::string(id.begin(), id.end()));
		// Gives two levels below the node: two kids, each with one real kid and one null.
		node->depth = 2;

		if (node->id == "chain")
		{
			// The id "chain" selects a single line of 1000 descendants in place of the branching
			// tree, for tests of deep nesting.
			node->depth = 1000;
			node->chain = true;
		}
		// Released before convert, so that resolving the selection below the node does not hold up
		// other handlers of this Query.
		lock.unlock();
		return ModifiedResult<Node>::convert<TypeModifier::Nullable>(std::shared_ptr<Node> { node },
			std::move(params));
	}

	std::future<ResolverResult> resolveNodes(ResolverParams&& params)
	{
		auto first = ModifiedArgument<int>::require<TypeModifier::Nullable>("first", params.arguments);
		auto filter = ModifiedArgument<Filter>::require<TypeModifier::Nullable>("filter", params.arguments);
		std::unique_lock lock(_resolverMutex);
		lastFirst = first;
		lastFilter = filter;
		std::vector<std::shared_ptr<Node>> nodes;

		// An empty or negative first gives an empty list, so the default of 2 from the schema has
		// no effect unless it arrives in the arguments. With first 2 the nodes are "0" and "1",
		// labelled "n0" and "n1".
		for (int i = 0; i < first.value_or(0); ++i)
		{
			nodes.push_back(std::make_shared<Node>(std::to_string(i), std::string("n").append(std::to_string(i))));
		}

		lock.unlock();
		return ModifiedResult<Node>::convert<TypeModifier::Nullable, TypeModifier::List,
			TypeModifier::Nullable>(std::optional<std::vector<std::shared_ptr<Node>>> { std::move(nodes) },
			std::move(params));
	}

	// Echoes its arguments as JSON text.
	std::future<ResolverResult> resolveEcho(ResolverParams&& params)
	{
		std::unique_lock lock(_resolverMutex);
		// The directives are moved out of params here, which is why the next line reads them from
		// fieldParams.
		FieldParams fieldParams(SelectionSetParams { params }, std::move(params.fieldDirectives));
		lastDirectives = fieldParams.fieldDirectives;
		// Serialised before params is moved into convert. An argument i: 5 gives the text {"i":5},
		// which lets parser tests see the decoded values.
		std::optional<std::string> text { response::toJSON(params.arguments) };
		lock.unlock();
		return ModifiedResult<std::string>::convert<TypeModifier::Nullable>(std::move(text),
			std::move(params));
	}

	std::future<ResolverResult> resolveArgs(ResolverParams&& params)
	{
		// Copies the field name into its own string before params is moved away.
		std::optional<std::string> text { std::string(params.fieldName) };
		return ModifiedResult<std::string>::convert<TypeModifier::Nullable>(std::move(text),
			std::move(params));
	}

	// Measures how many calls overlap, using atomics and no lock, since taking _resolverMutex
	// would itself keep the calls apart.
	std::future<ResolverResult> resolveSlow(ResolverParams&& params)
	{
		// The count includes this call, so 2 means that another call was inside at the same
		// moment.
		const int now = ++inFlight;
		int seen = maxInFlight.load();

		// Raises the maximum without losing a higher value from another thread. A failed exchange
		// reloads seen: with now 3 and seen 1, a concurrent 2 causes another try, while a
		// concurrent 4 ends the loop.
		while (now > seen && !maxInFlight.compare_exchange_weak(seen, now))
		{
		}

		--inFlight;
		std::optional<std::string> text { "slow" };
		return ModifiedResult<std::string>::convert<TypeModifier::Nullable>(std::move(text),
			std::move(params));
	}
};

class Mutation : public Object
{
public:
	Mutation()
		: Object({ "Mutation" },
			{
				{ "touch", [this](ResolverParams&& p) { return resolveTouch(std::move(p)); } },
				{ "__typename",
					[](ResolverParams&& p) {
						return ModifiedResult<std::string>::convert(std::string { "Mutation" }, std::move(p));
					} },
			})
	{
	}

	// Arguments in the order the touch calls ran, so a test can check the order of mutations.
	std::vector<int> touched;

private:
	std::future<ResolverResult> resolveTouch(ResolverParams&& params)
	{
		// Converted before anything is recorded, so a bad n throws and leaves touched as it was.
		auto n = ModifiedArgument<int>::require("n", params.arguments);
		std::unique_lock lock(_resolverMutex);
		touched.push_back(n);
		lock.unlock();
		return ModifiedResult<int>::convert<TypeModifier::Nullable>(std::optional<int> { n },
			std::move(params));
	}
};

class Subscription : public Object
{
public:
	Subscription()
		: Object({ "Subscription" },
			{
				{ "tick", [this](ResolverParams&& p) { return resolveTick(std::move(p)); } },
				{ "other",
					[](ResolverParams&& p) {
						return ModifiedResult<std::string>::convert<TypeModifier::Nullable>(
							std::optional<std::string> { "o" }, std::move(p));
					} },
				{ "__typename",
					[](ResolverParams&& p) {
						return ModifiedResult<std::string>::convert(std::string { "Subscription" },
							std::move(p));
					} },
			})
	{
	}

	std::atomic<int> ticks { 0 };

private:
	std::future<ResolverResult> resolveTick(ResolverParams&& params)
	{
		std::unique_lock lock(_resolverMutex);
		// The increment comes first, so the first event is labelled "tick1". The node keeps depth
		// 0, so its kids list is empty.
		auto node = std::make_shared<Node>("t", "tick" + std::to_string(++ticks));
		lock.unlock();
		return ModifiedResult<Node>::convert<TypeModifier::Nullable>(std::shared_ptr<Node> { node },
			std::move(params));
	}
};

// Works in two passes: it registers the named types, then adds their members. Types refer to each
// other by name, and Node even to itself through kids, so the names must exist before the lookups.
inline std::shared_ptr<schema::Schema> makeSchema()
{
	using introspection::TypeKind;
	auto schema = std::make_shared<schema::Schema>(true);
	// Must come before the lookups of Int, String, ID, Float and Boolean below, because nothing
	// else here registers those scalars.
	introspection::AddTypesToSchema(schema);

	auto color = schema::EnumType::Make("Color", "");
	schema->AddType("Color", color);
	auto filter = schema::InputObjectType::Make("Filter", "");
	schema->AddType("Filter", filter);
	auto node = schema::ObjectType::Make("Node", "");
	schema->AddType("Node", node);
	auto query = schema::ObjectType::Make("Query", "");
	schema->AddType("Query", query);
	auto mutation = schema::ObjectType::Make("Mutation", "");
	schema->AddType("Mutation", mutation);
	auto subscription = schema::ObjectType::Make("Subscription", "");
	schema->AddType("Subscription", subscription);

	color->AddEnumValues({ { "RED", "", std::nullopt }, { "GREEN", "", std::nullopt } });
	filter->AddInputValues({
		schema::InputValue::Make("min", "", schema->LookupType("Int"), ""),
		schema::InputValue::Make("tags", "", schema->WrapType(TypeKind::LIST, schema->LookupType("String")), ""),
		schema::InputValue::Make("color", "", schema->LookupType("Color"), ""),
	});
	// Types are nullable unless wrapped, so id alone gets NON_NULL. The two LIST wrappers on ints
	// match the nested vectors in resolveInts.
	node->AddFields({
		schema::Field::Make("id", "", std::nullopt, schema->WrapType(TypeKind::NON_NULL, schema->LookupType("ID"))),
		schema::Field::Make("label", "", std::nullopt, schema->LookupType("String")),
		schema::Field::Make("color", "", std::nullopt, schema->LookupType("Color")),
		schema::Field::Make("kids", "", std::nullopt, schema->WrapType(TypeKind::LIST, schema->LookupType("Node"))),
		schema::Field::Make("ints", "", std::nullopt,
			schema->WrapType(TypeKind::LIST, schema->WrapType(TypeKind::LIST, schema->LookupType("Int")))),
	});
	// Must agree with the handlers in Query. The field called missing is declared here but has no
	// handler there, so a document can pass validation and still name a field that the object
	// cannot resolve.
	query->AddFields({
		schema::Field::Make("node", "", std::nullopt, schema->LookupType("Node"),
			{ schema::InputValue::Make("id", "", schema->WrapType(TypeKind::NON_NULL, schema->LookupType("ID")), "") }),
		schema::Field::Make("nodes", "", std::nullopt, schema->WrapType(TypeKind::LIST, schema->LookupType("Node")),
			{ schema::InputValue::Make("first", "", schema->LookupType("Int"), "2"),
				schema::InputValue::Make("filter", "", schema->LookupType("Filter"), "") }),
		schema::Field::Make("echo", "", std::nullopt, schema->LookupType("String"),
			{ schema::InputValue::Make("s", "", schema->LookupType("String"), ""),
				schema::InputValue::Make("f", "", schema->LookupType("Float"), ""),
				schema::InputValue::Make("b", "", schema->LookupType("Boolean"), ""),
				schema::InputValue::Make("i", "", schema->LookupType("Int"), ""),
				schema::InputValue::Make("id", "", schema->LookupType("ID"), ""),
				schema::InputValue::Make("l", "", schema->WrapType(TypeKind::LIST, schema->LookupType("Int")), ""),
				schema::InputValue::Make("e", "", schema->LookupType("Color"), "") }),
		schema::Field::Make("args", "", std::nullopt, schema->LookupType("String")),
		schema::Field::Make("slow", "", std::nullopt, schema->LookupType("String")),
		schema::Field::Make("boom", "", std::nullopt, schema->LookupType("String")),
		schema::Field::Make("missing", "", std::nullopt, schema->LookupType("String")),
	});
	mutation->AddFields({
		schema::Field::Make("touch", "", std::nullopt, schema->LookupType("Int"),
			{ schema::InputValue::Make("n", "", schema->WrapType(TypeKind::NON_NULL, schema->LookupType("Int")), "") }),
	});
	subscription->AddFields({
		schema::Field::Make("tick", "", std::nullopt, schema->LookupType("Node")),
		schema::Field::Make("other", "", std::nullopt, schema->LookupType("String")),
	});
	// Registering a type under the name Query does not make it a root; these calls tie each type
	// to its kind of operation.
	schema->AddQueryType(query);
	schema->AddMutationType(mutation);
	schema->AddSubscriptionType(subscription);
	return schema;
}

// The same schema as makeSchema in text form, including the missing field; change the two
// together.
inline constexpr std::string_view kSdl = R"(
enum Color { RED GREEN }
input Filter { min: Int  tags: [String]  color: Color }
type Node { id: ID!  label: String  color: Color  kids: [Node]  ints: [[Int]] }
type Query { node(id: ID!): Node  nodes(first: Int = 2, filter: Filter): [Node]
  echo(s: String, f: Float, b: Boolean, i: Int, id: ID, l: [Int], e: Color): String
  args: String  slow: String  boom: String  missing: String }
type Mutation { touch(n: Int!): Int }
type Subscription { tick: Node  other: String }
)";

// One complete service per instance, with fresh counters. The root objects stay reachable, so a
// test can inspect them after a run.
struct Service
{
	std::shared_ptr<Query> query = std::make_shared<Query>();
	std::shared_ptr<Mutation> mutation = std::make_shared<Mutation>();
	std::shared_ptr<Subscription> subscription = std::make_shared<Subscription>();
	// Must stay after the three root objects: members are initialised in declaration order, and
	// this initialiser copies their pointers. The map keys are the operation kinds in lower case.
	std::shared_ptr<Request> request = std::make_shared<Request>(
		TypeMap { { "query", query }, { "mutation", mutation }, { "subscription", subscription } },
		makeSchema());

	// Blocks on the future and returns the whole response as JSON. A syntax error leaves as an
	// exception from parseString, because parsing happens before resolve is called.
	std::string run(std::string_view document, response::Value variables = response::Value(response::Type::Map),
		std::string_view operationName = "")
	{
		return response::toJSON(
			request->resolve(nullptr, peg::parseString(document), operationName, std::move(variables)).get());
	}
};

} // namespace core
