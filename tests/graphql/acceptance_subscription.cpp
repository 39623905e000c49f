// Subscriptions: registration without an initial result, deliveries in key order on the
// calling thread, resolution inside the callback's get(), unsubscribing (also from inside a
// callback), refused documents, and a callback that throws.
#include "fixture_schema.h"

#include "graphqlservice/GraphQLParse.h"

#include <gtest/gtest.h>

#include <thread>

using namespace graphql;
using namespace graphql::fixture;

namespace {

// Each test gets its own fixture object, so the getter counters start at 0 and the first key
// handed out is 1. Most tests register through subscribe(), fire events with service->deliver()
// and compare the JSON texts that the callbacks collected. The name in each "tickN" counts how
// often the getter ran on that root, which lets a test see which deliveries were really resolved.
class Subscriptions : public ::testing::Test
{
protected:
	std::shared_ptr<Root> root = std::make_shared<Root>();
	// Declared after root because its initializer reads root; members are initialized in
	// declaration order.
	std::shared_ptr<Operations> service = makeOperations(root);

	// Registers with an empty variables map. Tests that need variables build SubscriptionParams
	// themselves. An exception from the service passes straight through to the test.
	service::SubscriptionKey subscribe(std::string_view document, service::SubscriptionCallback callback,
		std::string operationName = {})
	{
		return service->subscribe(
			service::SubscriptionParams { nullptr, peg::parseString(document), std::move(operationName),
				response::Value(response::Type::Map) },
			std::move(callback));
	}

	// A callback that records each delivered document, tagged.
	service::SubscriptionCallback recorder(std::vector<std::string>& out, std::string tag)
	{
		// The vector is captured by reference and must outlive each delivery, while the tag is
		// copied. The callback's get() does the resolving, so a recorder always triggers the
		// getter.
		return [&out, tag](std::future<response::Value> result) { out.push_back(tag + toJson(result.get())); };
	}
};

TEST_F(Subscriptions, SubscribeGivesNoInitialResult)
{
	std::vector<std::string> seen;
	const auto key = subscribe(R"(subscription { playerState { name } })", recorder(seen, ""));

	EXPECT_EQ(key, 1u);
	EXPECT_TRUE(seen.empty());
	// Registering must not touch the resolver; only a delivery may.
	EXPECT_EQ(root->playerStateCalls, 0);
	EXPECT_EQ(service->subscriptionCount(), 1u);
}

TEST_F(Subscriptions, DeliverResolvesEachSubscriptionInKeyOrder)
{
	std::vector<std::string> seen;
	const auto first = subscribe(R"(subscription { playerState { name } })", recorder(seen, "a"));
	// The alias "ps" changes the response key only. The event is still matched on the field name
	// playerState.
	const auto second = subscribe(R"(subscription S { ps: playerState { id name } })", recorder(seen, "b"), "S");

	EXPECT_EQ(first, 1u);
	EXPECT_EQ(second, 2u);

	service->deliver("playerState");
	// No subscription selects "other", so this adds nothing to seen.
	service->deliver("other");

	// Each subscription is resolved separately: key 1 sees tick1, then key 2 sees tick2.
	EXPECT_EQ(seen,
		(std::vector<std::string> {
			R"(a{"data":{"playerState":{"name":"tick1"}}})",
			R"(b{"data":{"ps":{"id":"Mg==","name":"tick2"}}})",
		}));

	service->unsubscribe(first);
	seen.clear();
	service->deliver("playerState");

	// Only key 2 is left, and the getter's counter goes on from 2 to 3.
	EXPECT_EQ(seen, (std::vector<std::string> { R"(b{"data":{"ps":{"id":"Mw==","name":"tick3"}}})" }));

	// Keys are not reused.
	EXPECT_EQ(subscribe(R"(subscription { playerState { name } })", recorder(seen, "c")), 3u);
}

TEST_F(Subscriptions, ResolutionRunsInsideTheCallbacksGet)
{
	// Starts at -1 so that a callback that never ran can't pass for one that saw zero calls.
	int callsBeforeGet = -1;
	std::thread::id resolvedOn;
	std::string json;
	subscribe(R"(subscription { playerState { name } })", [&](std::future<response::Value> result) {
		// Read before get(), while the result is still unresolved.
		callsBeforeGet = root->playerStateCalls;
		json = toJson(result.get());
		resolvedOn = root->lastGetterThread;
	});

	// Delivering from a second thread tells "the thread that delivers" apart from "the thread of
	// the test".
	std::thread deliverer([&] { service->deliver("playerState"); });
	// The id has to be taken before join(); a joined std::thread reports the empty id.
	const auto delivererId = deliverer.get_id();
	deliverer.join();

	EXPECT_EQ(callsBeforeGet, 0);
	EXPECT_EQ(json, R"({"data":{"playerState":{"name":"tick1"}}})");
	EXPECT_EQ(resolvedOn, delivererId);
}

TEST_F(Subscriptions, UnsubscribeFromInsideTheCallback)
{
	std::vector<std::string> seen;
	service::SubscriptionKey key = 0;
	// The lambda captures key by reference, and key is assigned when subscribe returns. That is
	// early enough, since the callback first runs in a later deliver.
	key = subscribe(R"(subscription { playerState { name } })", [&](std::future<response::Value> result) {
		seen.push_back(toJson(result.get()));
		service->unsubscribe(key);
	});

	service->deliver("playerState");
	// The subscription is gone by now, so seen stays at one entry.
	service->deliver("playerState");

	EXPECT_EQ(seen.size(), 1u);
	EXPECT_EQ(service->subscriptionCount(), 0u);
}

TEST_F(Subscriptions, SubscribeFromInsideTheCallbackIsNotReachedByThatDelivery)
{
	std::vector<std::string> seen;
	subscribe(R"(subscription { playerState { name } })", [&](std::future<response::Value> result) {
		seen.push_back(toJson(result.get()));
		// Registers once only. The first delivery leaves one entry; the second adds one from this
		// callback and one from the new recorder, which makes three.
		if (seen.size() == 1)
		{
			subscribe(R"(subscription { playerState { id } })", recorder(seen, "new"));
		}
	});

	service->deliver("playerState");
	EXPECT_EQ(seen.size(), 1u);

	service->deliver("playerState");
	EXPECT_EQ(seen.size(), 3u);
}

TEST_F(Subscriptions, RefusedDocumentsThrowSchemaException)
{
	// In order: a query, a mutation, an unknown field, two root fields, an object without
	// subfields, and a required variable that the empty map does not supply.
	for (std::string_view document : {
			 R"({ me })",
			 R"(mutation { seek(millis: 1) })",
			 R"(subscription { nope })",
			 R"(subscription { playerState { name } p2: playerState { name } })",
			 R"(subscription { playerState })",
			 R"(subscription ($v: Boolean!) { playerState { name @skip(if: $v) } })",
		 })
	{
		// The flag makes a subscribe that throws nothing fail as well. The schema_exception
		// handler comes first because handlers are tried in order.
		bool threwSchemaException = false;
		try
		{
			subscribe(document, [](std::future<response::Value>) {});
		}
		catch (const service::schema_exception& ex)
		{
			threwSchemaException = true;
			EXPECT_FALSE(ex.getStructuredErrors().empty()) << document;
		}
		catch (const std::exception& ex)
		{
			ADD_FAILURE() << document << " threw something else: " << ex.what();
		}
		EXPECT_TRUE(threwSchemaException) << document;
	}

	// A refused document must leave no registration behind.
	EXPECT_EQ(service->subscriptionCount(), 0u);
}

TEST_F(Subscriptions, QueryHandedToSubscribeNamesTheOperationType)
{
	try
	{
		subscribe(R"({ me })", [](std::future<response::Value>) {});
		FAIL() << "no exception";
	}
	catch (const service::schema_exception& ex)
	{
		EXPECT_STREQ(ex.what(), "Expected a subscription operation, found 'query'.");
	}
}

TEST_F(Subscriptions, OperationChosenByName)
{
	constexpr std::string_view document = R"(query Q { me } subscription S { playerState { name } })";
	std::vector<std::string> seen;

	// Refused in turn for giving no name among two operations, for naming the query, and for
	// naming an operation that does not exist.
	EXPECT_THROW(subscribe(document, recorder(seen, "")), service::schema_exception);
	EXPECT_THROW(subscribe(document, recorder(seen, ""), "Q"), service::schema_exception);
	EXPECT_THROW(subscribe(document, recorder(seen, ""), "Nope"), service::schema_exception);
	// Key 1 shows that the three refused attempts used up no key.
	EXPECT_EQ(subscribe(document, recorder(seen, ""), "S"), 1u);

	service->deliver("playerState");
	EXPECT_EQ(seen, (std::vector<std::string> { R"({"data":{"playerState":{"name":"tick1"}}})" }));
	EXPECT_EQ(run(*service, document, fromJson("{}"), "Q"), R"({"data":{"me":"hi"}})");
}

TEST_F(Subscriptions, ResolveRefusesSubscriptionOperations)
{
	EXPECT_EQ(run(*service, R"(subscription { playerState { name } })"),
		R"({"errors":[{"message":"Subscription operations must be registered with subscribe."}]})");
	EXPECT_EQ(root->playerStateCalls, 0);
}

TEST_F(Subscriptions, DefaultGetterGivesFieldError)
{
	// The plain base object keeps the default getter, which throws. Root still serves as query and
	// mutation object.
	auto bare = std::make_shared<object::Subscription>();
	auto other = std::make_shared<Operations>(root, root, bare);
	std::vector<std::string> seen;
	other->subscribe(service::SubscriptionParams { nullptr, peg::parseString(R"(subscription { playerState { name } })"), {},
						 response::Value(response::Type::Map) },
		recorder(seen, ""));

	other->deliver("playerState");

	// The failure stays inside the field: data holds a null, and get() returns normally. Column 16
	// is where playerState starts.
	EXPECT_EQ(seen,
		(std::vector<std::string> {
			R"({"data":{"playerState":null},"errors":[{"message":"Field error name: playerState unknown error: Subscription::getPlayerState is not implemented","locations":[{"line":1,"column":16}],"path":["playerState"]}]})",
		}));
}

TEST_F(Subscriptions, TypenameOnTheSubscriptionRoot)
{
	std::vector<std::string> seen;
	subscribe(R"(subscription { __typename })", recorder(seen, ""));

	// Events are matched by root field name, so this one passes the __typename subscription by.
	service->deliver("playerState");
	EXPECT_TRUE(seen.empty());

	service->deliver("__typename");
	EXPECT_EQ(seen, (std::vector<std::string> { R"({"data":{"__typename":"Subscription"}})" }));
}

TEST_F(Subscriptions, DeliverOnAGivenObject)
{
	auto another = std::make_shared<Root>();
	std::vector<std::string> seen;
	subscribe(R"(subscription { playerState { name } })", recorder(seen, ""));

	service->deliver("playerState", std::static_pointer_cast<object::Subscription>(another));

	EXPECT_EQ(seen, (std::vector<std::string> { R"({"data":{"playerState":{"name":"tick1"}}})" }));
	// Either root would answer tick1 on its first call, so only the counters show which object was
	// used.
	EXPECT_EQ(another->playerStateCalls, 1);
	EXPECT_EQ(root->playerStateCalls, 0);
}

TEST_F(Subscriptions, SubscriptionVariablesAreKept)
{
	std::vector<std::string> seen;
	// Bypasses the helper, which would pass no variables. deliver takes none either, so the id can
	// only be left out if the values were kept from registration.
	service->subscribe(
		service::SubscriptionParams { nullptr,
			peg::parseString(R"(subscription ($skip: Boolean!) { playerState { id @skip(if: $skip) name } })"), {},
			fromJson(R"({"skip":true})") },
		recorder(seen, ""));

	service->deliver("playerState");

	EXPECT_EQ(seen, (std::vector<std::string> { R"({"data":{"playerState":{"name":"tick1"}}})" }));
}

TEST_F(Subscriptions, RootFieldThroughAFragment)
{
	std::vector<std::string> seen;
	subscribe(R"(subscription { ...F } fragment F on Subscription { ... on Subscription { playerState { name } } })",
		recorder(seen, ""));

	service->deliver("playerState");

	EXPECT_EQ(seen, (std::vector<std::string> { R"({"data":{"playerState":{"name":"tick1"}}})" }));
}

TEST_F(Subscriptions, SkippedRootFieldLeavesNothingToSubscribe)
{
	// The directive is evaluated while registering: with $s true no root field remains, and the
	// document is refused.
	EXPECT_THROW(service->subscribe(
					 service::SubscriptionParams { nullptr,
						 peg::parseString(R"(subscription ($s: Boolean!) { playerState @skip(if: $s) { name } })"), {},
						 fromJson(R"({"s":true})") },
					 [](std::future<response::Value>) {}),
		service::schema_exception);
	EXPECT_EQ(service->subscriptionCount(), 0u);
}

TEST_F(Subscriptions, ThrowingCallbackDoesNotStarveTheOthers)
{
	std::vector<std::string> seen;
	// This callback throws without calling get(), so its selection is never resolved. That is why
	// the recorder below sees tick1 and not tick2.
	subscribe(R"(subscription { playerState { name } })",
		[](std::future<response::Value>) { throw std::runtime_error("first broken client"); });
	subscribe(R"(subscription { playerState { name } })", recorder(seen, "ok"));
	subscribe(R"(subscription { playerState { name } })",
		[](std::future<response::Value>) { throw std::logic_error("second broken client"); });

	try
	{
		service->deliver("playerState");
		FAIL() << "deliver swallowed the callback's exception";
	}
	catch (const std::runtime_error& ex)
	{
		// The exception of the lowest key wins. A std::logic_error from the third callback would
		// not match this handler.
		EXPECT_STREQ(ex.what(), "first broken client");
	}

	EXPECT_EQ(seen, (std::vector<std::string> { R"(ok{"data":{"playerState":{"name":"tick1"}}})" }));
}

} // namespace
