// The schema and object registries as generated code builds them: key orders of the sorted
// containers, the schema's lifetime through GetSchema's weak pointer, and failures while a
// schema is built.
#include "fixture_schema.h"

#include "graphqlservice/introspection/Introspection.h"

#include <gtest/gtest.h>

using namespace graphql;
using namespace graphql::fixture;

namespace {

template <typename Map>
std::vector<std::string> keys(const Map& map)
{
	std::vector<std::string> out;
	for (const auto& entry : map)
	{
		// The key is converted to std::string explicitly, so the helper accepts maps keyed by
		// string views and its result does not depend on the map's lifetime.
		out.emplace_back(entry.first);
	}
	return out;
}

using Names = std::vector<std::string>;

TEST(SortedContainers, ShorterFirstThenByteOrderWhateverTheInputOrder)
{
	const internal::sorted_map<std::string_view, int> slot {
		{ "transition_len", 0 }, { "autoplay", 0 }, { "metronome", 0 }, { "__typename", 0 }, { "project", 0 },
		{ "length", 0 }, { "media", 0 }, { "type", 0 }, { "name", 0 }, { "id", 0 },
	};
	EXPECT_EQ(keys(slot),
		(Names { "id", "name", "type", "media", "length", "project", "autoplay", "metronome", "__typename",
			"transition_len" }));

	// Length decides first: "play" has 4 characters and "addPdfSync" 10, so it comes first
	// although 'p' sorts after 'a'. The next pair are both 10 long, and there '_' precedes 'a' in
	// byte order.
	EXPECT_TRUE(internal::shorter_or_less {}("play", "addPdfSync"));
	EXPECT_TRUE(internal::shorter_or_less {}("__typename", "addPdfSync"));
	EXPECT_FALSE(internal::shorter_or_less {}("seek", "play"));
}

TEST(SortedContainers, DuplicateKeysAreRefused)
{
	using Map = internal::sorted_map<std::string_view, int>;
	// The values differ, so the key alone makes a duplicate. The extra parentheses keep the macro
	// from splitting the braced list at its commas.
	EXPECT_THROW((Map { { "a", 1 }, { "a", 2 } }), std::invalid_argument);
	EXPECT_THROW((internal::sorted_set<std::string_view> { "Query", "Query" }), std::invalid_argument);
}

TEST(ObjectRegistries, ResolverMapsAndOperationTypesInLibraryOrder)
{
	auto root = std::make_shared<Root>();
	auto service = makeOperations(root);

	EXPECT_EQ(keys(object::Config().resolvers()), (Names { "name", "value", "__typename" }));
	EXPECT_EQ(keys(object::Item().resolvers()),
		(Names { "id", "bpm", "link", "name", "flags", "config", "children", "__typename" }));
	// The cast selects one base, since Root is a Query, a Mutation and a Subscription at once and
	// each has its own resolvers.
	EXPECT_EQ(keys(static_cast<const object::Query&>(*root).resolvers()),
		(Names { "me", "you", "bare", "item", "count", "items", "__typename" }));
	// "__typename" comes first here because it has 10 characters and "playerState" has 11.
	EXPECT_EQ(keys(static_cast<const object::Subscription&>(*root).resolvers()), (Names { "__typename", "playerState" }));
	EXPECT_EQ(keys(service->operationTypes()), (Names { "query", "mutation", "subscription" }));

	// Three Object bases of one allocation, each with its own type name.
	EXPECT_EQ(service->operationTypes().find("query")->second->typeName(), "Query");
	EXPECT_EQ(service->operationTypes().find("mutation")->second->typeName(), "Mutation");
	EXPECT_EQ(service->operationTypes().find("subscription")->second->typeName(), "Subscription");
	EXPECT_TRUE(service->operationTypes().find("query")->second->matchesType("Query"));
	EXPECT_FALSE(service->operationTypes().find("query")->second->matchesType("Mutation"));
}

TEST(SchemaLifetime, ReleasedWithTheLastRequestAndBuiltAgain)
{
	// A weak pointer watches the schema without prolonging its life; a shared one would make the
	// expiry check below fail.
	std::weak_ptr<schema::Schema> first;
	{
		auto service = makeOperations(std::make_shared<Root>());
		first = service->schema();
		auto second = makeOperations(std::make_shared<Root>());
		// While one service holds the schema, a second one gets the same object instead of
		// building another.
		EXPECT_EQ(second->schema(), service->schema());
		EXPECT_FALSE(first.expired());
	}
	// Types that refer to each other (Item.children is [Item]) must not keep it alive.
	EXPECT_TRUE(first.expired());

	// With the earlier schema gone, this has to build a new one, and the query shows that the
	// rebuilt schema works.
	auto again = makeOperations(std::make_shared<Root>());
	EXPECT_FALSE(again->schema()->supportsIntrospection());
	EXPECT_EQ(run(*again, R"({ me })"), R"({"data":{"me":"hi"}})");
}

TEST(SchemaBuilding, BuiltInsAndWrappers)
{
	auto schema = std::make_shared<schema::Schema>(true);
	introspection::AddTypesToSchema(schema);

	for (std::string_view name : { "Int", "Float", "String", "Boolean", "ID" })
	{
		EXPECT_EQ(schema->LookupType(name)->kind(), introspection::TypeKind::SCALAR) << name;
	}
	EXPECT_NE(schema->findDirective("skip"), nullptr);
	EXPECT_NE(schema->findDirective("include"), nullptr);

	const auto list = schema->WrapType(introspection::TypeKind::LIST, schema->LookupType("ID"));
	const auto nonNullList = schema->WrapType(introspection::TypeKind::NON_NULL, list);
	// Wrapping the same type again must return the existing wrapper; the comparison is by pointer,
	// not by content.
	EXPECT_EQ(schema->WrapType(introspection::TypeKind::LIST, schema->LookupType("ID")), list);
	// The wrappers print from the outside in: NON_NULL around LIST around ID gives "[ID]!".
	// namedType, checked next, strips both layers.
	EXPECT_EQ(nonNullList->typeString(), "[ID]!");
	EXPECT_EQ(nonNullList->namedType(), schema->LookupType("ID").get());
}

TEST(SchemaBuilding, UnknownTypeThrowsAndThePartlyBuiltSchemaIsReleased)
{
	// Declared outside the try block, so it is still there after unwinding has destroyed the local
	// schema pointer.
	std::weak_ptr<schema::Schema> weak;
	try
	{
		auto schema = std::make_shared<schema::Schema>(true);
		weak = schema;
		introspection::AddTypesToSchema(schema);
		auto typeItem = schema::ObjectType::Make("Item", "");
		// Item is registered before its fields are made, so the lookup of "Item" for its own
		// children field succeeds. "Folder" is not registered, and its lookup throws while the
		// argument list is being built, before AddFields is entered.
		schema->AddType("Item", typeItem);
		typeItem->AddFields({
			schema::Field::Make("children", "", std::nullopt,
				schema->WrapType(introspection::TypeKind::LIST, schema->LookupType("Item"))),
			schema::Field::Make("folder", "", std::nullopt, schema->LookupType("Folder")),
		});
		FAIL() << "LookupType of an unknown name did not throw";
	}
	catch (const std::runtime_error& ex)
	{
		EXPECT_STREQ(ex.what(), "Type not found: Folder");
	}
	// The Item type and its list wrapper existed when the exception was thrown; neither may hold a
	// strong reference back to the schema.
	EXPECT_TRUE(weak.expired());
}

TEST(SchemaBuilding, DuplicatesAreRefused)
{
	auto schema = std::make_shared<schema::Schema>(true);
	introspection::AddTypesToSchema(schema);
	schema->AddType("Item", schema::ObjectType::Make("Item", ""));
	// The second object is a different one with the same name, so it is the name that must be
	// unique within a schema.
	EXPECT_THROW(schema->AddType("Item", schema::ObjectType::Make("Item", "")), std::invalid_argument);

	auto type = schema::ObjectType::Make("Other", "");
	// Here the clash is between field names within one type, which was not added to the schema
	// itself.
	EXPECT_THROW(type->AddFields({
					 schema::Field::Make("a", "", std::nullopt, schema->LookupType("Int")),
					 schema::Field::Make("a", "", std::nullopt, schema->LookupType("Int")),
				 }),
		std::invalid_argument);
}

} // namespace
