/*
 * Serves a small GraphQL schema from memory, with resolver classes, type registration, canned
 * records and JSON helpers. A request enters through run, which parses the document and resolves
 * it through Operations. A resolver found by field name reads its arguments, calls a getter while
 * holding _resolverMutex, then releases the lock and converts the result. Getters on the object
 * classes throw by default; ConfigRec, ItemRec and Root override them with fixed or hook-supplied
 * data and record calls for inspection. GetSchema builds the type information separately and
 * registers type names before fields, because fields find their types by name.
 */
#include "fixture_schema.h"

#include "graphqlservice/GraphQLParse.h"
#include "graphqlservice/introspection/Introspection.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <stdexcept>

using namespace std::literals;

namespace graphql {
namespace fixture {

// The same types, fields and arguments are registered by hand in AddTypesToSchema and its helpers,
// and resolved by the classes under object. A schema change therefore has to be repeated in this
// text, in the registration and in the resolver tables.
const std::string_view kSdl = R"(enum LinkType { STOP AUTOPLAY LOOP }
type Config { name: String  value: String }
type Item { id: ID!  name: String  flags: [Boolean]  link: LinkType  bpm: Float  config: Config  children: [Item] }
input IdArray { ids: [ID] }
type Query { me: String  you: String  item(id: ID!): Item  items: [Item]  bare: Item  count(input: IdArray): Int }
type Mutation { seek(millis: Int!, slot_index: Int): Boolean  addItem(name: String!, folder_id: ID): Item }
type Subscription { playerState: Item }
)"sv;

// Position is meaning here: the index of a name is the numeric value of its enumerator, and both
// LinkType conversions below depend on that. Reordering this array without reordering the enum
// would silently map names to the wrong values.
const std::array<std::string_view, 3> s_namesLinkType = { "STOP"sv, "AUTOPLAY"sv, "LOOP"sv };

// Registered with the schema by AddTypesToSchema, while the conversions use s_namesLinkType. The
// two arrays have to list the same names, or the schema would advertise values that arguments do
// not accept.
static const std::array<schema::EnumValueType, 3> s_valuesLinkType = {
	schema::EnumValueType { "STOP"sv, ""sv, std::nullopt },
	schema::EnumValueType { "AUTOPLAY"sv, ""sv, std::nullopt },
	schema::EnumValueType { "LOOP"sv, ""sv, std::nullopt },
};

} // namespace fixture

namespace service {

// Turns an enum argument into a LinkType by searching the name array and using the position found
// as the enum value. AUTOPLAY is found at offset 1, so the result is the enumerator with value 1.
// The comparison is exact, so a different letter case is rejected.
template <>
fixture::LinkType ModifiedArgument<fixture::LinkType>::convert(const response::Value& value)
{
	// Checked before the text is read, so a value of an unsuitable kind gets the same schema error
	// as an unknown name.
	if (!value.maybe_enum())
	{
		throw service::schema_exception { { R"ex(not a valid LinkType value)ex" } };
	}

	const auto& text = value.get<std::string>();
	const auto itr = std::find(fixture::s_namesLinkType.cbegin(), fixture::s_namesLinkType.cend(), text);

	// An unknown name leaves the iterator at the end, whose offset of 3 would otherwise be cast to
	// a value outside the enum.
	if (itr == fixture::s_namesLinkType.cend())
	{
		throw service::schema_exception { { R"ex(not a valid LinkType value)ex" } };
	}

	return static_cast<fixture::LinkType>(itr - fixture::s_namesLinkType.cbegin());
}

// The reverse mapping: the enumerator indexes the name array directly, so it has to be one of the
// three declared values. The response value is created as an EnumValue first and then given its
// text, which keeps it distinct from a plain string.
template <>
std::future<ResolverResult> ModifiedResult<fixture::LinkType>::convert(
	FieldResult<fixture::LinkType>&& result, ResolverParams&& params)
{
	return resolve(std::move(result), std::move(params),
		[](fixture::LinkType value, const ResolverParams&) {
			response::Value resolvedResult(response::Type::EnumValue);

			resolvedResult.set<std::string>(
				std::string { fixture::s_namesLinkType[static_cast<std::size_t>(value)] });

			return resolvedResult;
		});
}

// Builds the input object from a map value. Query::resolveCount reaches this through
// ModifiedArgument<IdArray>::require when the input argument is present and not null.
template <>
fixture::IdArray ModifiedArgument<fixture::IdArray>::convert(const response::Value& value)
{
	if (value.type() != response::Type::Map)
	{
		throw service::schema_exception { { "not an object" } };
	}

	// The modifiers read from the outside in and match [ID]: the list itself may be absent or
	// null, and so may an element. A missing ids member gives an empty optional, whereas an empty
	// list gives an optional holding a list of size 0.
	auto valueIds = service::ModifiedArgument<response::IdType>::require<service::TypeModifier::Nullable,
		service::TypeModifier::List, service::TypeModifier::Nullable>("ids", value);

	return { std::move(valueIds) };
}

} // namespace service

namespace fixture {
namespace object {

// --- Config ---------------------------------------------------------------------------

const service::Object::TypeResolvers& Config::typeResolvers()
{
	// One table shared by all Config instances, built on the first call. Its lambdas capture
	// nothing and receive the object as self, which is why they can be static; the cast is valid
	// because the constructor passes this table for Config objects. Entries run by name length and
	// then alphabetically: name (4), value (5), __typename (10).
	static const service::Object::TypeResolvers type {
		{ R"gql(Config)gql"sv },
		{
			{ R"gql(name)gql"sv, [](const service::Object& self, service::ResolverParams&& params) { return static_cast<const Config&>(self).resolveName(std::move(params)); } },
			{ R"gql(value)gql"sv, [](const service::Object& self, service::ResolverParams&& params) { return static_cast<const Config&>(self).resolveValue(std::move(params)); } },
			{ R"gql(__typename)gql"sv, [](const service::Object& self, service::ResolverParams&& params) { return static_cast<const Config&>(self).resolve_typename(std::move(params)); } },
		},
		[](const service::Object& self) { return static_cast<const Config&>(self).boundResolvers(); },
		true,
	};

	// A reference may be returned because the static table lives until program exit.
	return type;
}

// Per-instance counterpart of the static table, reached through the last lambda in typeResolvers.
// These lambdas capture this, so the returned map must not be used after the object is gone. A new
// field needs an entry in both places.
service::Object::ResolverMap Config::boundResolvers() const
{
	return {
		{ R"gql(name)gql"sv, [this](service::ResolverParams&& params) { return resolveName(std::move(params)); } },
		{ R"gql(value)gql"sv, [this](service::ResolverParams&& params) { return resolveValue(std::move(params)); } },
		{ R"gql(__typename)gql"sv, [this](service::ResolverParams&& params) { return resolve_typename(std::move(params)); } },
	};
}

Config::Config()
	: service::Object(typeResolvers())
{
}

Config::~Config() = default;

// Fallback for a Config that no subclass has specialised. The exception leaves through resolveName
// while the mutex is held, and the unique_lock releases it during unwinding. ConfigRec supplies
// the real value.
service::FieldResult<std::optional<std::string>> Config::getName(service::FieldParams&&) const
{
	throw std::runtime_error(R"ex(Config::getName is not implemented)ex");
}

service::FieldResult<std::optional<std::string>> Config::getValue(service::FieldParams&&) const
{
	throw std::runtime_error(R"ex(Config::getValue is not implemented)ex");
}

// Pattern shared by the field resolvers in these classes: call the getter under the lock, release
// the lock, then let ModifiedResult turn the C++ value into a response. The template modifiers
// must describe the same nesting as the getter's return type; here Nullable pairs with
// std::optional.
std::future<service::ResolverResult> Config::resolveName(service::ResolverParams&& params) const
{
	std::unique_lock resolverLock(_resolverMutex);
	// The directives are moved out to be handed to the getter as their own argument. The rest of
	// params is passed on through a SelectionSetParams temporary built from the lvalue, so params
	// is still available for the conversion below.
	auto directives = std::move(params.fieldDirectives);
	auto result = getName(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)));
	// Released before converting, so that waiting for a result or resolving nested selections does
	// not happen under this object's lock.
	resolverLock.unlock();

	return service::ModifiedResult<std::string>::convert<service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

std::future<service::ResolverResult> Config::resolveValue(service::ResolverParams&& params) const
{
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = getValue(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)));
	resolverLock.unlock();

	return service::ModifiedResult<std::string>::convert<service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

// Needs no lock and no getter, since the name is a constant. A ConfigRec therefore reports Config
// too, and __typename resolves even on an object whose getters throw.
std::future<service::ResolverResult> Config::resolve_typename(service::ResolverParams&& params) const
{
	return service::ModifiedResult<std::string>::convert(std::string { R"gql(Config)gql" }, std::move(params));
}

// --- Item -----------------------------------------------------------------------------

const service::Object::TypeResolvers& Item::typeResolvers()
{
	// Works like the Config table, again ordered by length and then alphabetically: id (2), bpm
	// (3), link and name (4), flags (5), config (6), children (8), __typename (10).
	static const service::Object::TypeResolvers type {
		{ R"gql(Item)gql"sv },
		{
			{ R"gql(id)gql"sv, [](const service::Object& self, service::ResolverParams&& params) { return static_cast<const Item&>(self).resolveId(std::move(params)); } },
			{ R"gql(bpm)gql"sv, [](const service::Object& self, service::ResolverParams&& params) { return static_cast<const Item&>(self).resolveBpm(std::move(params)); } },
			{ R"gql(link)gql"sv, [](const service::Object& self, service::ResolverParams&& params) { return static_cast<const Item&>(self).resolveLink(std::move(params)); } },
			{ R"gql(name)gql"sv, [](const service::Object& self, service::ResolverParams&& params) { return static_cast<const Item&>(self).resolveName(std::move(params)); } },
			{ R"gql(flags)gql"sv, [](const service::Object& self, service::ResolverParams&& params) { return static_cast<const Item&>(self).resolveFlags(std::move(params)); } },
			{ R"gql(config)gql"sv, [](const service::Object& self, service::ResolverParams&& params) { return static_cast<const Item&>(self).resolveConfig(std::move(params)); } },
			{ R"gql(children)gql"sv, [](const service::Object& self, service::ResolverParams&& params) { return static_cast<const Item&>(self).resolveChildren(std::move(params)); } },
			{ R"gql(__typename)gql"sv, [](const service::Object& self, service::ResolverParams&& params) { return static_cast<const Item&>(self).resolve_typename(std::move(params)); } },
		},
		[](const service::Object& self) { return static_cast<const Item&>(self).boundResolvers(); },
		true,
	};

	return type;
}

// Holds the same fields as the static table but bound to this object, so the map depends on the
// Item staying alive.
service::Object::ResolverMap Item::boundResolvers() const
{
	return {
		{ R"gql(id)gql"sv, [this](service::ResolverParams&& params) { return resolveId(std::move(params)); } },
		{ R"gql(bpm)gql"sv, [this](service::ResolverParams&& params) { return resolveBpm(std::move(params)); } },
		{ R"gql(link)gql"sv, [this](service::ResolverParams&& params) { return resolveLink(std::move(params)); } },
		{ R"gql(name)gql"sv, [this](service::ResolverParams&& params) { return resolveName(std::move(params)); } },
		{ R"gql(flags)gql"sv, [this](service::ResolverParams&& params) { return resolveFlags(std::move(params)); } },
		{ R"gql(config)gql"sv, [this](service::ResolverParams&& params) { return resolveConfig(std::move(params)); } },
		{ R"gql(children)gql"sv, [this](service::ResolverParams&& params) { return resolveChildren(std::move(params)); } },
		{ R"gql(__typename)gql"sv, [this](service::ResolverParams&& params) { return resolve_typename(std::move(params)); } },
	};
}

Item::Item()
	: service::Object(typeResolvers())
{
}

Item::~Item() = default;

// The return type is not optional because id is declared as ID!, so an override has no way to
// report a null id except by failing. The other Item getters can return null.
service::FieldResult<response::IdType> Item::getId(service::FieldParams&&) const
{
	throw std::runtime_error(R"ex(Item::getId is not implemented)ex");
}

service::FieldResult<std::optional<std::string>> Item::getName(service::FieldParams&&) const
{
	throw std::runtime_error(R"ex(Item::getName is not implemented)ex");
}

// Two separate levels of null: the outer optional stands for a null list, the inner one for a null
// entry within a list.
service::FieldResult<std::optional<std::vector<std::optional<bool>>>> Item::getFlags(service::FieldParams&&) const
{
	throw std::runtime_error(R"ex(Item::getFlags is not implemented)ex");
}

service::FieldResult<std::optional<LinkType>> Item::getLink(service::FieldParams&&) const
{
	throw std::runtime_error(R"ex(Item::getLink is not implemented)ex");
}

service::FieldResult<std::optional<double>> Item::getBpm(service::FieldParams&&) const
{
	throw std::runtime_error(R"ex(Item::getBpm is not implemented)ex");
}

service::FieldResult<std::shared_ptr<Config>> Item::getConfig(service::FieldParams&&) const
{
	throw std::runtime_error(R"ex(Item::getConfig is not implemented)ex");
}

// Entries are shared pointers, so a null child is an empty pointer and needs no optional around
// it. The outer optional still tells a null list from an empty one.
service::FieldResult<std::optional<std::vector<std::shared_ptr<Item>>>> Item::getChildren(service::FieldParams&&) const
{
	throw std::runtime_error(R"ex(Item::getChildren is not implemented)ex");
}

// Converts without a Nullable modifier, unlike the other Item fields, because getId returns a bare
// id and the schema marks the field as non-null.
std::future<service::ResolverResult> Item::resolveId(service::ResolverParams&& params) const
{
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = getId(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)));
	resolverLock.unlock();

	return service::ModifiedResult<response::IdType>::convert(std::move(result), std::move(params));
}

std::future<service::ResolverResult> Item::resolveName(service::ResolverParams&& params) const
{
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = getName(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)));
	resolverLock.unlock();

	return service::ModifiedResult<std::string>::convert<service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

std::future<service::ResolverResult> Item::resolveFlags(service::ResolverParams&& params) const
{
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = getFlags(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)));
	resolverLock.unlock();

	// Nullable, List, Nullable unwraps the getter's type from the outside in: optional, vector,
	// optional<bool>. The list from ItemRec::getFlags thus becomes true, null, false, with the
	// middle entry kept in place.
	return service::ModifiedResult<bool>::convert<service::TypeModifier::Nullable, service::TypeModifier::List,
		service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

// After the lock is released, the value goes through the LinkType conversion near the top, which
// writes the enumerator as its name.
std::future<service::ResolverResult> Item::resolveLink(service::ResolverParams&& params) const
{
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = getLink(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)));
	resolverLock.unlock();

	return service::ModifiedResult<LinkType>::convert<service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

std::future<service::ResolverResult> Item::resolveBpm(service::ResolverParams&& params) const
{
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = getBpm(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)));
	resolverLock.unlock();

	return service::ModifiedResult<double>::convert<service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

std::future<service::ResolverResult> Item::resolveConfig(service::ResolverParams&& params) const
{
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = getConfig(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)));
	resolverLock.unlock();

	// For an object type, Nullable pairs with the shared_ptr itself: an empty pointer becomes
	// null, and otherwise the selected subfields are resolved on the Config.
	return service::ModifiedResult<Config>::convert<service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

std::future<service::ResolverResult> Item::resolveChildren(service::ResolverParams&& params) const
{
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = getChildren(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)));
	resolverLock.unlock();

	// The last Nullable applies to the shared_ptr entries, so an empty pointer in the vector
	// yields a null entry and does not shorten the list.
	return service::ModifiedResult<Item>::convert<service::TypeModifier::Nullable, service::TypeModifier::List,
		service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

std::future<service::ResolverResult> Item::resolve_typename(service::ResolverParams&& params) const
{
	return service::ModifiedResult<std::string>::convert(std::string { R"gql(Item)gql" }, std::move(params));
}

// --- Query ----------------------------------------------------------------------------

Query::Query()
	: service::Object({ "Query" },
		{
			{ R"gql(me)gql"sv, [this](service::ResolverParams&& params) { return resolveMe(std::move(params)); } },
			{ R"gql(you)gql"sv, [this](service::ResolverParams&& params) { return resolveYou(std::move(params)); } },
			{ R"gql(bare)gql"sv, [this](service::ResolverParams&& params) { return resolveBare(std::move(params)); } },
			{ R"gql(item)gql"sv, [this](service::ResolverParams&& params) { return resolveItem(std::move(params)); } },
			{ R"gql(count)gql"sv, [this](service::ResolverParams&& params) { return resolveCount(std::move(params)); } },
			{ R"gql(items)gql"sv, [this](service::ResolverParams&& params) { return resolveItems(std::move(params)); } },
			{ R"gql(__typename)gql"sv, [this](service::ResolverParams&& params) { return resolve_typename(std::move(params)); } },
		})
{
	// By this point the base has been constructed with its resolver map. Unlike Config and Item,
	// which share a static table, a Query carries its own map of lambdas capturing this, so those
	// lambdas are tied to this one instance.
	setResolversReturnConversions();
}

Query::~Query() = default;

service::FieldResult<std::optional<std::string>> Query::getMe(service::FieldParams&&) const
{
	throw std::runtime_error(R"ex(Query::getMe is not implemented)ex");
}

service::FieldResult<std::optional<std::string>> Query::getYou(service::FieldParams&&) const
{
	throw std::runtime_error(R"ex(Query::getYou is not implemented)ex");
}

// The id arrives as an rvalue already parsed by resolveItem, so an override owns it and may move
// from it.
service::FieldResult<std::shared_ptr<Item>> Query::getItem(service::FieldParams&&, response::IdType&&) const
{
	throw std::runtime_error(R"ex(Query::getItem is not implemented)ex");
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<Item>>>> Query::getItems(service::FieldParams&&) const
{
	throw std::runtime_error(R"ex(Query::getItems is not implemented)ex");
}

// Has the same return type as getItem but takes no argument. Root answers it with an Item that has
// no data behind it.
service::FieldResult<std::shared_ptr<Item>> Query::getBare(service::FieldParams&&) const
{
	throw std::runtime_error(R"ex(Query::getBare is not implemented)ex");
}

service::FieldResult<std::optional<int>> Query::getCount(service::FieldParams&&, std::optional<IdArray>&&) const
{
	throw std::runtime_error(R"ex(Query::getCount is not implemented)ex");
}

std::future<service::ResolverResult> Query::resolveMe(service::ResolverParams&& params)
{
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = getMe(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)));
	resolverLock.unlock();

	return service::ModifiedResult<std::string>::convert<service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

std::future<service::ResolverResult> Query::resolveYou(service::ResolverParams&& params)
{
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = getYou(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)));
	resolverLock.unlock();

	return service::ModifiedResult<std::string>::convert<service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

// Adds argument handling to the usual pattern. The modifier on the result is Nullable because Item
// is nullable here, although the id argument is not.
std::future<service::ResolverResult> Query::resolveItem(service::ResolverParams&& params)
{
	// Parsed before the lock is taken: a missing or malformed id throws without calling getItem,
	// so it leaves no trace in Root's counters.
	auto argId = service::ModifiedArgument<response::IdType>::require("id", params.arguments);
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = getItem(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)), std::move(argId));
	resolverLock.unlock();

	return service::ModifiedResult<Item>::convert<service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

// Null entries in the vector survive as null list entries, as in Item::resolveChildren.
std::future<service::ResolverResult> Query::resolveItems(service::ResolverParams&& params)
{
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = getItems(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)));
	resolverLock.unlock();

	return service::ModifiedResult<Item>::convert<service::TypeModifier::Nullable, service::TypeModifier::List,
		service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

std::future<service::ResolverResult> Query::resolveBare(service::ResolverParams&& params)
{
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = getBare(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)));
	resolverLock.unlock();

	return service::ModifiedResult<Item>::convert<service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

std::future<service::ResolverResult> Query::resolveCount(service::ResolverParams&& params)
{
	// With Nullable, an omitted or null input becomes an empty optional. Anything else goes
	// through the IdArray conversion, which throws for a value that is not a map.
	auto argInput = service::ModifiedArgument<IdArray>::require<service::TypeModifier::Nullable>("input", params.arguments);
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = getCount(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)), std::move(argInput));
	resolverLock.unlock();

	return service::ModifiedResult<int>::convert<service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

std::future<service::ResolverResult> Query::resolve_typename(service::ResolverParams&& params)
{
	return service::ModifiedResult<std::string>::convert(std::string { R"gql(Query)gql" }, std::move(params));
}

// --- Mutation -------------------------------------------------------------------------

Mutation::Mutation()
	: service::Object({ "Mutation" },
		{
			{ R"gql(seek)gql"sv, [this](service::ResolverParams&& params) { return resolveSeek(std::move(params)); } },
			{ R"gql(addItem)gql"sv, [this](service::ResolverParams&& params) { return resolveAddItem(std::move(params)); } },
			{ R"gql(__typename)gql"sv, [this](service::ResolverParams&& params) { return resolve_typename(std::move(params)); } },
		})
{
	setResolversReturnConversions();
}

Mutation::~Mutation() = default;

// The two int parameters differ in kind: millis is always present, while slot_index is an optional
// whose empty state means that the caller omitted it or sent null.
service::FieldResult<std::optional<bool>> Mutation::applySeek(service::FieldParams&&, int&&, std::optional<int>&&) const
{
	throw std::runtime_error(R"ex(Mutation::applySeek is not implemented)ex");
}

service::FieldResult<std::shared_ptr<Item>> Mutation::applyAddItem(
	service::FieldParams&&, std::string&&, std::optional<response::IdType>&&) const
{
	throw std::runtime_error(R"ex(Mutation::applyAddItem is not implemented)ex");
}

// Both arguments are parsed before locking, so a bad one prevents applySeek from running. Because
// the lock is held across the whole of applySeek, seeks resolved through the same object run one
// after another.
std::future<service::ResolverResult> Mutation::resolveSeek(service::ResolverParams&& params)
{
	auto argMillis = service::ModifiedArgument<int>::require("millis", params.arguments);
	auto argSlot_index = service::ModifiedArgument<int>::require<service::TypeModifier::Nullable>("slot_index", params.arguments);
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = applySeek(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)),
		std::move(argMillis), std::move(argSlot_index));
	resolverLock.unlock();

	return service::ModifiedResult<bool>::convert<service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

std::future<service::ResolverResult> Mutation::resolveAddItem(service::ResolverParams&& params)
{
	auto argName = service::ModifiedArgument<std::string>::require("name", params.arguments);
	// folder_id may be omitted or null, which reaches applyAddItem as an empty optional. The name
	// is parsed first and has no Nullable modifier, so it is required.
	auto argFolder_id =
		service::ModifiedArgument<response::IdType>::require<service::TypeModifier::Nullable>("folder_id", params.arguments);
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = applyAddItem(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)),
		std::move(argName), std::move(argFolder_id));
	resolverLock.unlock();

	return service::ModifiedResult<Item>::convert<service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

std::future<service::ResolverResult> Mutation::resolve_typename(service::ResolverParams&& params)
{
	return service::ModifiedResult<std::string>::convert(std::string { R"gql(Mutation)gql" }, std::move(params));
}

// --- Subscription ---------------------------------------------------------------------

Subscription::Subscription()
	: service::Object({ "Subscription" },
		{
			{ R"gql(__typename)gql"sv, [this](service::ResolverParams&& params) { return resolve_typename(std::move(params)); } },
			{ R"gql(playerState)gql"sv, [this](service::ResolverParams&& params) { return resolvePlayerState(std::move(params)); } },
		})
{
	setResolversReturnConversions();
}

Subscription::~Subscription() = default;

service::FieldResult<std::shared_ptr<Item>> Subscription::getPlayerState(service::FieldParams&&) const
{
	throw std::runtime_error(R"ex(Subscription::getPlayerState is not implemented)ex");
}

// Follows the same path as a query field, so getPlayerState is called again for each resolution
// and can return a different item each time.
std::future<service::ResolverResult> Subscription::resolvePlayerState(service::ResolverParams&& params)
{
	std::unique_lock resolverLock(_resolverMutex);
	auto directives = std::move(params.fieldDirectives);
	auto result = getPlayerState(service::FieldParams(service::SelectionSetParams { params }, std::move(directives)));
	resolverLock.unlock();

	return service::ModifiedResult<Item>::convert<service::TypeModifier::Nullable>(std::move(result), std::move(params));
}

std::future<service::ResolverResult> Subscription::resolve_typename(service::ResolverParams&& params)
{
	return service::ModifiedResult<std::string>::convert(std::string { R"gql(Subscription)gql" }, std::move(params));
}

} // namespace object

// --- Registration ---------------------------------------------------------------------

void AddConfigDetails(std::shared_ptr<schema::ObjectType> typeConfig, const std::shared_ptr<schema::Schema>& schema)
{
	// LookupType searches by name, so String has to be registered already; GetSchema ensures this
	// by adding the introspection types first.
	typeConfig->AddFields({
		schema::Field::Make(R"gql(name)gql"sv, ""sv, std::nullopt, schema->LookupType("String")),
		schema::Field::Make(R"gql(value)gql"sv, ""sv, std::nullopt, schema->LookupType("String")),
	});
}

void AddItemDetails(std::shared_ptr<schema::ObjectType> typeItem, const std::shared_ptr<schema::Schema>& schema)
{
	// The wrapping mirrors the resolvers: NON_NULL on id matches the conversion without Nullable,
	// and LIST on flags and children matches their List modifier. Looking up Item for children
	// refers back to the type being filled, which works because AddTypesToSchema has already added
	// it by name.
	typeItem->AddFields({
		schema::Field::Make(R"gql(id)gql"sv, ""sv, std::nullopt,
			schema->WrapType(introspection::TypeKind::NON_NULL, schema->LookupType("ID"))),
		schema::Field::Make(R"gql(name)gql"sv, ""sv, std::nullopt, schema->LookupType("String")),
		schema::Field::Make(R"gql(flags)gql"sv, ""sv, std::nullopt,
			schema->WrapType(introspection::TypeKind::LIST, schema->LookupType("Boolean"))),
		schema::Field::Make(R"gql(link)gql"sv, ""sv, std::nullopt, schema->LookupType("LinkType")),
		schema::Field::Make(R"gql(bpm)gql"sv, ""sv, std::nullopt, schema->LookupType("Float")),
		schema::Field::Make(R"gql(config)gql"sv, ""sv, std::nullopt, schema->LookupType("Config")),
		schema::Field::Make(R"gql(children)gql"sv, ""sv, std::nullopt,
			schema->WrapType(introspection::TypeKind::LIST, schema->LookupType("Item"))),
	});
}

void AddQueryDetails(std::shared_ptr<schema::ObjectType> typeQuery, const std::shared_ptr<schema::Schema>& schema)
{
	// Argument names here have to equal the strings that the resolvers pass to require, such as id
	// in resolveItem and input in resolveCount. The field names have to equal the keys in Query's
	// resolver map.
	typeQuery->AddFields({
		schema::Field::Make(R"gql(me)gql"sv, ""sv, std::nullopt, schema->LookupType("String")),
		schema::Field::Make(R"gql(you)gql"sv, ""sv, std::nullopt, schema->LookupType("String")),
		schema::Field::Make(R"gql(item)gql"sv, ""sv, std::nullopt, schema->LookupType("Item"),
			{
				schema::InputValue::Make(R"gql(id)gql"sv, ""sv,
					schema->WrapType(introspection::TypeKind::NON_NULL, schema->LookupType("ID")), R"gql()gql"sv),
			}),
		schema::Field::Make(R"gql(items)gql"sv, ""sv, std::nullopt,
			schema->WrapType(introspection::TypeKind::LIST, schema->LookupType("Item"))),
		schema::Field::Make(R"gql(bare)gql"sv, ""sv, std::nullopt, schema->LookupType("Item")),
		schema::Field::Make(R"gql(count)gql"sv, ""sv, std::nullopt, schema->LookupType("Int"),
			{
				schema::InputValue::Make(R"gql(input)gql"sv, ""sv, schema->LookupType("IdArray"), R"gql()gql"sv),
			}),
	});
}

void AddMutationDetails(std::shared_ptr<schema::ObjectType> typeMutation, const std::shared_ptr<schema::Schema>& schema)
{
	// The non-null arguments millis and name are the ones Mutation reads without a Nullable
	// modifier; slot_index and folder_id stay unwrapped and are read as optionals.
	typeMutation->AddFields({
		schema::Field::Make(R"gql(seek)gql"sv, ""sv, std::nullopt, schema->LookupType("Boolean"),
			{
				schema::InputValue::Make(R"gql(millis)gql"sv, ""sv,
					schema->WrapType(introspection::TypeKind::NON_NULL, schema->LookupType("Int")), R"gql()gql"sv),
				schema::InputValue::Make(R"gql(slot_index)gql"sv, ""sv, schema->LookupType("Int"), R"gql()gql"sv),
			}),
		schema::Field::Make(R"gql(addItem)gql"sv, ""sv, std::nullopt, schema->LookupType("Item"),
			{
				schema::InputValue::Make(R"gql(name)gql"sv, ""sv,
					schema->WrapType(introspection::TypeKind::NON_NULL, schema->LookupType("String")), R"gql()gql"sv),
				schema::InputValue::Make(R"gql(folder_id)gql"sv, ""sv, schema->LookupType("ID"), R"gql()gql"sv),
			}),
	});
}

void AddSubscriptionDetails(std::shared_ptr<schema::ObjectType> typeSubscription, const std::shared_ptr<schema::Schema>& schema)
{
	typeSubscription->AddFields({
		schema::Field::Make(R"gql(playerState)gql"sv, ""sv, std::nullopt, schema->LookupType("Item")),
	});
}

// Works in two passes. The first creates the types and adds them by name while they are still
// empty; the second fills in their members. Query's fields look up Item, which is added last, so
// filling Query straight after creating it would search for a type that is not there yet.
void AddTypesToSchema(const std::shared_ptr<schema::Schema>& schema)
{
	auto typeLinkType = schema::EnumType::Make(R"gql(LinkType)gql"sv, R"md()md"sv);
	schema->AddType(R"gql(LinkType)gql"sv, typeLinkType);
	auto typeIdArray = schema::InputObjectType::Make(R"gql(IdArray)gql"sv, R"md()md"sv);
	schema->AddType(R"gql(IdArray)gql"sv, typeIdArray);
	auto typeQuery = schema::ObjectType::Make(R"gql(Query)gql"sv, R"md()md"sv);
	schema->AddType(R"gql(Query)gql"sv, typeQuery);
	auto typeMutation = schema::ObjectType::Make(R"gql(Mutation)gql"sv, R"md()md"sv);
	schema->AddType(R"gql(Mutation)gql"sv, typeMutation);
	auto typeSubscription = schema::ObjectType::Make(R"gql(Subscription)gql"sv, R"md()md"sv);
	schema->AddType(R"gql(Subscription)gql"sv, typeSubscription);
	auto typeConfig = schema::ObjectType::Make(R"gql(Config)gql"sv, R"md()md"sv);
	schema->AddType(R"gql(Config)gql"sv, typeConfig);
	auto typeItem = schema::ObjectType::Make(R"gql(Item)gql"sv, R"md()md"sv);
	schema->AddType(R"gql(Item)gql"sv, typeItem);

	// Start of the second pass. From here on, names can be looked up in whichever order the fields
	// need them.
	typeLinkType->AddEnumValues(s_valuesLinkType);

	typeIdArray->AddInputValues({
		schema::InputValue::Make(R"gql(ids)gql"sv, R"md()md"sv,
			schema->WrapType(introspection::TypeKind::LIST, schema->LookupType("ID")), R"gql()gql"sv),
	});

	AddQueryDetails(typeQuery, schema);
	AddMutationDetails(typeMutation, schema);
	AddSubscriptionDetails(typeSubscription, schema);
	AddConfigDetails(typeConfig, schema);
	AddItemDetails(typeItem, schema);

	// Marks which of the registered object types are the entry points for the three kinds of
	// operation; adding them by name alone does not do that.
	schema->AddQueryType(typeQuery);
	schema->AddMutationType(typeMutation);
	schema->AddSubscriptionType(typeSubscription);
}

// Shares one schema among its users for as long as somebody holds it. The cache is a weak_ptr, so
// it does not keep the schema alive: once the last owner lets go, lock returns null and the next
// call builds a new one.
std::shared_ptr<schema::Schema> GetSchema()
{
	static std::weak_ptr<schema::Schema> s_wpSchema;
	auto schema = s_wpSchema.lock();

	if (!schema)
	{
		schema = std::make_shared<schema::Schema>(true);
		// Comes first because the fixture's own fields look up built-in types such as String, ID
		// and Boolean.
		introspection::AddTypesToSchema(schema);
		AddTypesToSchema(schema);
		// Stored after both registration steps, so if one of them throws, the cache is not left
		// pointing at a half-filled schema.
		s_wpSchema = schema;
	}

	return schema;
}

// The map keys are the operation kinds in lower case, not the type names such as Query. The base
// is initialised before the members, so it copies the three pointers while they are still set, and
// the moves into the members happen afterwards.
Operations::Operations(std::shared_ptr<object::Query> query, std::shared_ptr<object::Mutation> mutation,
	std::shared_ptr<object::Subscription> subscription)
	: service::Request({
						   { "query", query },
						   { "mutation", mutation },
						   { "subscription", subscription },
					   },
		GetSchema())
	, _query(std::move(query))
	, _mutation(std::move(mutation))
	, _subscription(std::move(subscription))
{
}

Operations::~Operations() = default;

// --- Records --------------------------------------------------------------------------

response::IdType bytes(std::string_view text)
{
	// Copies the characters one for one with no decoding, so the text "12" gives an id of two
	// elements holding the codes of 1 and 2.
	return response::IdType(text.begin(), text.end());
}

ConfigRec::ConfigRec(std::string name, std::string value)
	: object::Config()
	, _name(std::move(name))
	, _value(std::move(value))
{
}

// Default-constructs the base and copies just the data, so the copy starts with base state of its
// own, including the mutex, and shares nothing with the source.
ConfigRec::ConfigRec(const ConfigRec& other)
	: object::Config()
	, _name(other._name)
	, _value(other._value)
{
}

service::FieldResult<std::optional<std::string>> ConfigRec::getName(service::FieldParams&&) const
{
	return _name;
}

service::FieldResult<std::optional<std::string>> ConfigRec::getValue(service::FieldParams&&) const
{
	return _value;
}

// Fills in what the caller leaves out. Id text "1" without a name gives "n1", while a name that is
// given is kept even if it is empty. Without a config the item gets a plain object::Config, whose
// name and value getters throw.
ItemRec::ItemRec(std::string_view idText, std::optional<std::string> name, std::shared_ptr<object::Config> config)
	: object::Item()
	, _id(bytes(idText))
	, _name(name ? std::move(*name) : "n" + std::string(idText))
	, _config(config ? std::move(config) : std::make_shared<object::Config>())
{
}

// The default name is built from _id and not from the parameter, which has already been moved
// from. This relies on _id being declared before _name, since members are initialised in
// declaration order. The config is always a plain one here.
ItemRec::ItemRec(response::IdType id, std::optional<std::string> name)
	: object::Item()
	, _id(std::move(id))
	, _name(name ? std::move(*name) : "n" + std::string(_id.begin(), _id.end()))
	, _config(std::make_shared<object::Config>())
{
}

// The config pointer is shared with the source, not cloned. The nameCalls counter and the
// onGetName hook are not carried over, so a copy starts without them.
ItemRec::ItemRec(const ItemRec& other)
	: object::Item()
	, _id(other._id)
	, _name(other._name)
	, _config(other._config)
{
}

service::FieldResult<response::IdType> ItemRec::getId(service::FieldParams&&) const
{
	return _id;
}

// Counts the call before running the hook, so a hook that throws still leaves the attempt
// recorded. When reached through resolveName, the hook runs with this item's lock held.
service::FieldResult<std::optional<std::string>> ItemRec::getName(service::FieldParams&&) const
{
	++nameCalls;
	if (onGetName)
	{
		onGetName();
	}
	return _name;
}

// A null between two real values exercises the inner Nullable of resolveFlags.
service::FieldResult<std::optional<std::vector<std::optional<bool>>>> ItemRec::getFlags(service::FieldParams&&) const
{
	return std::vector<std::optional<bool>> { true, std::nullopt, false };
}

service::FieldResult<std::optional<LinkType>> ItemRec::getLink(service::FieldParams&&) const
{
	return LinkType::AUTOPLAY;
}

service::FieldResult<std::optional<double>> ItemRec::getBpm(service::FieldParams&&) const
{
	return 120.0;
}

service::FieldResult<std::shared_ptr<object::Config>> ItemRec::getConfig(service::FieldParams&&) const
{
	return _config;
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<object::Item>>>> ItemRec::getChildren(
	service::FieldParams&&) const
{
	// An empty list and not a null one, which also means that nested children selections end at
	// the first level.
	return std::vector<std::shared_ptr<object::Item>> {};
}

Root::Root() = default;

// Records the count and the calling thread before the hook, so both are already visible while onMe
// runs or blocks. Through resolveMe this happens under the query object's lock.
service::FieldResult<std::optional<std::string>> Root::getMe(service::FieldParams&&) const
{
	++getterCalls;
	lastGetterThread = std::this_thread::get_id();
	if (onMe)
	{
		onMe();
	}
	return std::string { "hi" };
}

service::FieldResult<std::shared_ptr<object::Item>> Root::getItem(service::FieldParams&&, response::IdType&& idArg) const
{
	++getterCalls;
	++itemCalls;
	lastGetterThread = std::this_thread::get_id();
	// Stores a copy first, because the fallback below moves idArg into the new item.
	itemArgs.push_back(idArg);
	// A test-supplied factory replaces the default and may return an empty pointer, which the
	// resolver turns into null. The default item is named after its id, so id "7" gives "n7".
	if (makeItem)
	{
		return makeItem(idArg);
	}
	return std::make_shared<ItemRec>(std::move(idArg));
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<object::Item>>>> Root::getItems(service::FieldParams&&) const
{
	++getterCalls;
	if (makeItems)
	{
		return makeItems();
	}
	// The default has a null in the middle, so results show whether null entries keep their place:
	// n1, null, n2.
	return std::vector<std::shared_ptr<object::Item>> { std::make_shared<ItemRec>("1"), nullptr,
		std::make_shared<ItemRec>("2") };
}

service::FieldResult<std::shared_ptr<object::Item>> Root::getBare(service::FieldParams&&) const
{
	++getterCalls;
	// A plain Item, not an ItemRec, so its field getters throw the not-implemented error. A
	// selection of __typename alone still resolves, because it calls no getter.
	return std::make_shared<object::Item>();
}

service::FieldResult<std::optional<int>> Root::getCount(service::FieldParams&&, std::optional<IdArray>&& inputArg) const
{
	++getterCalls;
	// Counts the entries including null ones, so ids of [1, null, 2] give 3. Both value calls
	// throw std::bad_optional_access when there is nothing to unwrap, that is, when input or its
	// ids is omitted or null.
	return static_cast<int>(inputArg.value().ids.value().size());
}

// Measures how many seeks overlap as well as recording them. The order matters: the in-flight
// count goes up, the peak is updated, the hook runs, the arguments are stored, and the in-flight
// count goes down last.
service::FieldResult<std::optional<bool>> Root::applySeek(
	service::FieldParams&&, int&& millisArg, std::optional<int>&& slot_indexArg) const
{
	++getterCalls;
	const int inFlight = ++seekInFlight;
	int seen = seekMaxInFlight.load();
	// Raises the stored maximum without a lock. When the exchange fails, seen is reloaded with the
	// current value and the comparison repeats, so the peak never goes down. With a peak of 1 and
	// a second overlapping call, inFlight is 2 and the peak becomes 2.
	while (inFlight > seen && !seekMaxInFlight.compare_exchange_weak(seen, inFlight))
	{
	}
	// Runs while this call still counts as in flight, so a hook that waits here stretches the
	// window in which another call could overlap.
	if (onSeek)
	{
		onSeek();
	}
	// The arguments are appended after the hook returns, so seeks lists completed calls in
	// completion order. Unlike the counters, this append relies on the lock held by resolveSeek.
	seeks.emplace_back(millisArg, slot_indexArg);
	++seekCalls;
	--seekInFlight;
	return true;
}

service::FieldResult<std::shared_ptr<object::Item>> Root::applyAddItem(
	service::FieldParams&&, std::string&& nameArg, std::optional<response::IdType>&& folder_idArg) const
{
	++getterCalls;
	// The folder id becomes the id of the new item, which lets a test see from the result what was
	// passed. An empty optional makes value throw std::bad_optional_access. The call is counted
	// before that.
	return std::make_shared<ItemRec>(folder_idArg.value(), std::move(nameArg));
}

// Returns a different item on each call, numbered by the counter: the first has id "1" and name
// "tick1", the second "2" and "tick2". It counts in playerStateCalls and leaves getterCalls
// unchanged.
service::FieldResult<std::shared_ptr<object::Item>> Root::getPlayerState(service::FieldParams&&) const
{
	const int n = ++playerStateCalls;
	lastGetterThread = std::this_thread::get_id();
	return std::make_shared<ItemRec>(std::to_string(n), "tick" + std::to_string(n));
}

// The same Root fills all three roles, so its counters and hooks cover queries, mutations and
// subscriptions together. The caller keeps its own pointer and can inspect them after a request.
std::shared_ptr<Operations> makeOperations(const std::shared_ptr<Root>& root)
{
	return std::make_shared<Operations>(root, root, root);
}

// --- JSON -----------------------------------------------------------------------------

namespace {

// Converts recursively, choosing the response type from the JSON type. JSON has no enum type, so a
// string beginning with "output." stands for an enum value; other strings stay strings.
response::Value valueGen(const rapidjson::Value& json)
{
	switch (json.GetType())
	{
		case rapidjson::kStringType:
		{
			// The length is passed explicitly, so a string containing a NUL character is not cut
			// short.
			std::string text(json.GetString(), json.GetStringLength());
			static constexpr std::string_view prefix = "output.";
			if (text.starts_with(prefix))
			{
				std::string stripped;
				// Removes the prefix wherever it occurs, not just at the start:
				// "output.STOP|output.LOOP" becomes "STOP|LOOP". The scan goes left to right once,
				// skipping 7 characters at a match and copying one otherwise. A string that has
				// the prefix only further in never gets here.
				for (std::size_t pos = 0; pos < text.size();)
				{
					if (std::string_view(text).substr(pos).starts_with(prefix))
					{
						pos += prefix.size();
					}
					else
					{
						stripped.push_back(text[pos++]);
					}
				}
				response::Value result(response::Type::EnumValue);
				result.set<response::StringType>(std::move(stripped));
				return result;
			}
			return response::Value(std::move(text));
		}

		case rapidjson::kArrayType:
		{
			response::Value result(response::Type::List);
			for (const auto& element : json.GetArray())
			{
				result.emplace_back(valueGen(element));
			}
			return result;
		}

		case rapidjson::kObjectType:
		{
			response::Value result(response::Type::Map);
			for (const auto& member : json.GetObject())
			{
				result.emplace_back(std::string(member.name.GetString(), member.name.GetStringLength()),
					valueGen(member.value));
			}
			return result;
		}

		case rapidjson::kTrueType:
			return response::Value(true);

		case rapidjson::kFalseType:
			return response::Value(false);

		case rapidjson::kNumberType:
			// Whole numbers that fit an int stay integers. Larger ones and those written with a
			// fraction become floats, so 3 gives an integer, while 3.0 and 3000000000 give floats.
			if (json.IsInt())
			{
				return response::Value(static_cast<response::IntType>(json.GetInt()));
			}
			return response::Value(json.GetDouble());

		// Null is the one JSON type left at this point, and a default-constructed Value represents
		// it.
		default:
			return response::Value();
	}
}

} // namespace

// Parses by pointer and length, so the view need not be NUL-terminated. Malformed text throws with
// the input in the message, so that a typo in a test is not mistaken for a failure of the service.
response::Value fromJson(std::string_view json)
{
	rapidjson::Document document;
	document.Parse(json.data(), json.size());
	if (document.HasParseError())
	{
		throw std::invalid_argument("bad JSON in a test: " + std::string(json));
	}
	// The result owns copies of its strings, so it stays valid after the local document is
	// destroyed.
	return valueGen(document);
}

std::string toJson(const response::Value& value)
{
	rapidjson::StringBuffer buffer;
	rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
	response::writeJSON(writer, value);
	return std::string(buffer.GetString(), buffer.GetSize());
}

// Takes over the caller's value, which is left moved-from. The local is a const lvalue, so the
// inner call selects the const reference overload and does not recurse into this one.
std::string toJson(response::Value&& value)
{
	const response::Value consumed(std::move(value));
	return toJson(consumed);
}

// Runs a request from text to text. A syntax error throws from the parser before any resolver is
// called. The get call blocks until the response is ready and rethrows an exception stored in the
// future; ast is a local, so it outlives that wait.
std::string run(const service::Request& request, std::string_view document, response::Value variables,
	std::string_view operationName)
{
	auto ast = peg::parseString(document);
	return toJson(request.resolve(nullptr, ast, operationName, std::move(variables)).get());
}

} // namespace fixture
} // namespace graphql
