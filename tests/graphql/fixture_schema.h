// A small schema and its service classes, written the way generated code is written
// against the GraphQL service library, for the acceptance tests, the fuzzer and the
// benchmark:
//
//   enum LinkType { STOP AUTOPLAY LOOP }
//   type Config { name: String  value: String }
//   type Item { id: ID!  name: String  flags: [Boolean]  link: LinkType  bpm: Float
//               config: Config  children: [Item] }
//   input IdArray { ids: [ID] }
//   type Query { me: String  you: String  item(id: ID!): Item  items: [Item]  bare: Item
//                count(input: IdArray): Int }
//   type Mutation { seek(millis: Int!, slot_index: Int): Boolean
//                   addItem(name: String!, folder_id: ID): Item }
//   type Subscription { playerState: Item }
//
// Config and Item share their resolvers per type, as schema/generate.py writes them; the roots
// build a resolver map per object, so both ways of the library are exercised.
#pragma once

#include "graphqlservice/GraphQLResponse.h"
#include "graphqlservice/GraphQLSchema.h"
#include "graphqlservice/GraphQLService.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace graphql::fixture {

// The schema above as SDL, for the graphql-core comparison and the JS reference.
extern const std::string_view kSdl;

enum class LinkType : int32_t { STOP, AUTOPLAY, LOOP };
extern const std::array<std::string_view, 3> s_namesLinkType;

struct IdArray
{
	std::optional<std::vector<std::optional<response::IdType>>> ids;
};

namespace object {

class Config : public service::Object
{
public:
	Config();
	~Config() override;

	virtual service::FieldResult<std::optional<std::string>> getName(service::FieldParams&& params) const;
	virtual service::FieldResult<std::optional<std::string>> getValue(service::FieldParams&& params) const;

private:
	// The type names and resolvers every object of the type shares, as generated classes keep them.
	static const service::Object::TypeResolvers& typeResolvers();
	service::Object::ResolverMap boundResolvers() const;

	std::future<service::ResolverResult> resolveName(service::ResolverParams&& params) const;
	std::future<service::ResolverResult> resolveValue(service::ResolverParams&& params) const;
	std::future<service::ResolverResult> resolve_typename(service::ResolverParams&& params) const;
};

class Item : public service::Object
{
public:
	Item();
	~Item() override;

	virtual service::FieldResult<response::IdType> getId(service::FieldParams&& params) const;
	virtual service::FieldResult<std::optional<std::string>> getName(service::FieldParams&& params) const;
	virtual service::FieldResult<std::optional<std::vector<std::optional<bool>>>> getFlags(service::FieldParams&& params) const;
	virtual service::FieldResult<std::optional<LinkType>> getLink(service::FieldParams&& params) const;
	virtual service::FieldResult<std::optional<double>> getBpm(service::FieldParams&& params) const;
	virtual service::FieldResult<std::shared_ptr<Config>> getConfig(service::FieldParams&& params) const;
	virtual service::FieldResult<std::optional<std::vector<std::shared_ptr<Item>>>> getChildren(service::FieldParams&& params) const;

private:
	// The type names and resolvers every object of the type shares, as generated classes keep them.
	static const service::Object::TypeResolvers& typeResolvers();
	service::Object::ResolverMap boundResolvers() const;

	std::future<service::ResolverResult> resolveId(service::ResolverParams&& params) const;
	std::future<service::ResolverResult> resolveName(service::ResolverParams&& params) const;
	std::future<service::ResolverResult> resolveFlags(service::ResolverParams&& params) const;
	std::future<service::ResolverResult> resolveLink(service::ResolverParams&& params) const;
	std::future<service::ResolverResult> resolveBpm(service::ResolverParams&& params) const;
	std::future<service::ResolverResult> resolveConfig(service::ResolverParams&& params) const;
	std::future<service::ResolverResult> resolveChildren(service::ResolverParams&& params) const;
	std::future<service::ResolverResult> resolve_typename(service::ResolverParams&& params) const;
};

class Query : public service::Object
{
public:
	Query();
	~Query() override;

	virtual service::FieldResult<std::optional<std::string>> getMe(service::FieldParams&& params) const;
	virtual service::FieldResult<std::optional<std::string>> getYou(service::FieldParams&& params) const;
	virtual service::FieldResult<std::shared_ptr<Item>> getItem(service::FieldParams&& params, response::IdType&& idArg) const;
	virtual service::FieldResult<std::optional<std::vector<std::shared_ptr<Item>>>> getItems(service::FieldParams&& params) const;
	virtual service::FieldResult<std::shared_ptr<Item>> getBare(service::FieldParams&& params) const;
	virtual service::FieldResult<std::optional<int>> getCount(service::FieldParams&& params, std::optional<IdArray>&& inputArg) const;

private:
	std::future<service::ResolverResult> resolveMe(service::ResolverParams&& params);
	std::future<service::ResolverResult> resolveYou(service::ResolverParams&& params);
	std::future<service::ResolverResult> resolveItem(service::ResolverParams&& params);
	std::future<service::ResolverResult> resolveItems(service::ResolverParams&& params);
	std::future<service::ResolverResult> resolveBare(service::ResolverParams&& params);
	std::future<service::ResolverResult> resolveCount(service::ResolverParams&& params);
	std::future<service::ResolverResult> resolve_typename(service::ResolverParams&& params);
};

class Mutation : public service::Object
{
public:
	Mutation();
	~Mutation() override;

	virtual service::FieldResult<std::optional<bool>> applySeek(service::FieldParams&& params, int&& millisArg, std::optional<int>&& slot_indexArg) const;
	virtual service::FieldResult<std::shared_ptr<Item>> applyAddItem(service::FieldParams&& params, std::string&& nameArg, std::optional<response::IdType>&& folder_idArg) const;

private:
	std::future<service::ResolverResult> resolveSeek(service::ResolverParams&& params);
	std::future<service::ResolverResult> resolveAddItem(service::ResolverParams&& params);
	std::future<service::ResolverResult> resolve_typename(service::ResolverParams&& params);
};

class Subscription : public service::Object
{
public:
	Subscription();
	~Subscription() override;

	virtual service::FieldResult<std::shared_ptr<Item>> getPlayerState(service::FieldParams&& params) const;

private:
	std::future<service::ResolverResult> resolvePlayerState(service::ResolverParams&& params);
	std::future<service::ResolverResult> resolve_typename(service::ResolverParams&& params);
};

} // namespace object

void AddConfigDetails(std::shared_ptr<schema::ObjectType> typeConfig, const std::shared_ptr<schema::Schema>& schema);
void AddItemDetails(std::shared_ptr<schema::ObjectType> typeItem, const std::shared_ptr<schema::Schema>& schema);
void AddQueryDetails(std::shared_ptr<schema::ObjectType> typeQuery, const std::shared_ptr<schema::Schema>& schema);
void AddMutationDetails(std::shared_ptr<schema::ObjectType> typeMutation, const std::shared_ptr<schema::Schema>& schema);
void AddSubscriptionDetails(std::shared_ptr<schema::ObjectType> typeSubscription, const std::shared_ptr<schema::Schema>& schema);

// Registers every type above in a schema that already holds the built-in scalars.
void AddTypesToSchema(const std::shared_ptr<schema::Schema>& schema);

// The schema with introspection off, shared while some request holds it.
std::shared_ptr<schema::Schema> GetSchema();

class Operations : public service::Request
{
public:
	Operations(std::shared_ptr<object::Query> query, std::shared_ptr<object::Mutation> mutation,
		std::shared_ptr<object::Subscription> subscription);
	~Operations() override;

private:
	std::shared_ptr<object::Query> _query;
	std::shared_ptr<object::Mutation> _mutation;
	std::shared_ptr<object::Subscription> _subscription;
};

// --- Records and the root used by the tests -------------------------------------------

// A Config that answers both fields.
class ConfigRec : public object::Config
{
public:
	ConfigRec(std::string name, std::string value);
	ConfigRec(const ConfigRec& other);

	service::FieldResult<std::optional<std::string>> getName(service::FieldParams&& params) const override;
	service::FieldResult<std::optional<std::string>> getValue(service::FieldParams&& params) const override;

private:
	std::string _name;
	std::string _value;
};

// An Item answering every field: id = the given bytes, name = "n" + the bytes (unless
// given), flags {true, null, false}, link AUTOPLAY, bpm 120.0, config a bare Config
// (unless given), children [].
class ItemRec : public object::Item
{
public:
	explicit ItemRec(std::string_view idText, std::optional<std::string> name = std::nullopt,
		std::shared_ptr<object::Config> config = {});
	explicit ItemRec(response::IdType id, std::optional<std::string> name = std::nullopt);
	// A copy runs the base's constructor: its own resolver map and its own mutex.
	ItemRec(const ItemRec& other);

	service::FieldResult<response::IdType> getId(service::FieldParams&& params) const override;
	service::FieldResult<std::optional<std::string>> getName(service::FieldParams&& params) const override;
	service::FieldResult<std::optional<std::vector<std::optional<bool>>>> getFlags(service::FieldParams&& params) const override;
	service::FieldResult<std::optional<LinkType>> getLink(service::FieldParams&& params) const override;
	service::FieldResult<std::optional<double>> getBpm(service::FieldParams&& params) const override;
	service::FieldResult<std::shared_ptr<object::Config>> getConfig(service::FieldParams&& params) const override;
	service::FieldResult<std::optional<std::vector<std::shared_ptr<object::Item>>>> getChildren(service::FieldParams&& params) const override;

	// Test probes: how often getName ran, and a hook that runs inside getName (while
	// the resolver holds this object's mutex). Neither is copied.
	mutable std::atomic<int> nameCalls { 0 };
	std::function<void()> onGetName;

private:
	response::IdType _id;
	std::string _name;
	std::shared_ptr<object::Config> _config;
};

response::IdType bytes(std::string_view text);

// The root of all three operation types.
class Root : public object::Query, public object::Mutation, public object::Subscription
{
public:
	Root();

	service::FieldResult<std::optional<std::string>> getMe(service::FieldParams&& params) const override;
	service::FieldResult<std::shared_ptr<object::Item>> getItem(service::FieldParams&& params, response::IdType&& idArg) const override;
	service::FieldResult<std::optional<std::vector<std::shared_ptr<object::Item>>>> getItems(service::FieldParams&& params) const override;
	service::FieldResult<std::shared_ptr<object::Item>> getBare(service::FieldParams&& params) const override;
	service::FieldResult<std::optional<int>> getCount(service::FieldParams&& params, std::optional<IdArray>&& inputArg) const override;
	service::FieldResult<std::optional<bool>> applySeek(service::FieldParams&& params, int&& millisArg, std::optional<int>&& slot_indexArg) const override;
	service::FieldResult<std::shared_ptr<object::Item>> applyAddItem(service::FieldParams&& params, std::string&& nameArg, std::optional<response::IdType>&& folder_idArg) const override;
	service::FieldResult<std::shared_ptr<object::Item>> getPlayerState(service::FieldParams&& params) const override;

	// Probes, read by the tests. Getters run under their base's mutex, so the plain
	// members are only written by one getter at a time.
	mutable std::atomic<int> getterCalls { 0 };
	mutable std::atomic<int> itemCalls { 0 };
	mutable std::atomic<int> playerStateCalls { 0 };
	mutable std::atomic<int> seekInFlight { 0 };
	mutable std::atomic<int> seekMaxInFlight { 0 };
	mutable std::atomic<int> seekCalls { 0 };
	mutable std::vector<std::pair<int, std::optional<int>>> seeks;
	mutable std::thread::id lastGetterThread;
	mutable std::vector<response::IdType> itemArgs;

	// Each base's resolver mutex, for the lock checks.
	std::shared_mutex& queryMutex() const { return object::Query::_resolverMutex; }
	std::shared_mutex& mutationMutex() const { return object::Mutation::_resolverMutex; }
	std::shared_mutex& subscriptionMutex() const { return object::Subscription::_resolverMutex; }

	// Optional hooks, run inside the getter.
	std::function<void()> onMe;
	std::function<void()> onSeek;
	std::function<std::shared_ptr<object::Item>(const response::IdType&)> makeItem;
	std::function<std::optional<std::vector<std::shared_ptr<object::Item>>>()> makeItems;
};

std::shared_ptr<Operations> makeOperations(const std::shared_ptr<Root>& root);

// Writes a response value as compact JSON, the way the HTTP server writes its answers
// (members in the value's order, Scalar as its inner value).
std::string toJson(response::Value&& value);
std::string toJson(const response::Value& value);

// Builds request variables from JSON text the way the HTTP server does: a string
// beginning "output." becomes an EnumValue without every "output.", a whole number
// within 32 bits an Int, any other number a Float.
response::Value fromJson(std::string_view json);

// Parses and resolves a document on the calling thread and answers its JSON.
std::string run(const service::Request& request, std::string_view document,
	response::Value variables = response::Value(response::Type::Map), std::string_view operationName = {});

} // namespace graphql::fixture

namespace graphql::service {

template <>
fixture::LinkType ModifiedArgument<fixture::LinkType>::convert(const response::Value& value);
template <>
std::future<ResolverResult> ModifiedResult<fixture::LinkType>::convert(
	FieldResult<fixture::LinkType>&& result, ResolverParams&& params);
template <>
fixture::IdArray ModifiedArgument<fixture::IdArray>::convert(const response::Value& value);

} // namespace graphql::service
