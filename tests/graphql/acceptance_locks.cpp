// Resolver mutexes under concurrent requests: one apply at a time per object, separate
// mutexes per Object base, and a record's copy with a mutex of its own. Blocked getters wait
// on promises, never on sleeps; a bounded wait only guards against a hung test.
#include "fixture_schema.h"

#include "graphqlservice/GraphQLParse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace graphql;
using namespace graphql::fixture;
using namespace std::chrono_literals;

namespace {

constexpr auto kHungAfter = 30s;

// A getter that announces it runs, then waits to be released.
struct Gate
{
	// A promise can be set once, so a Gate serves a single getter call; a second call through the
	// same hook would throw std::future_error from set_value.
	std::promise<void> entered;
	std::promise<void> release;
	// Members are initialised in declaration order, so release has to stand above released, whose
	// initialiser takes the future from it.
	std::shared_future<void> released = release.get_future().share();

	// The returned function holds a bare pointer to this Gate, so the Gate must outlive each
	// request that can still run the hook.
	std::function<void()> hook()
	{
		return [this] {
			entered.set_value();
			released.wait();
		};
	}
};

TEST(Locks, AppliesOfOneObjectNeverOverlap)
{
	auto root = std::make_shared<Root>();
	auto service = makeOperations(root);
	// Yielding during a seek invites another thread to run at that moment, so a missing lock would
	// be likely to show up in seekMaxInFlight.
	root->onSeek = [] { std::this_thread::yield(); };

	constexpr int kThreads = 8;
	constexpr int kRequests = 200;
	std::vector<std::thread> threads;
	std::atomic<int> wrong { 0 };

	for (int t = 0; t < kThreads; ++t)
	{
		threads.emplace_back([&] {
			auto doc = peg::parseString(R"(mutation { seek(millis: 1) })");
			for (int i = 0; i < kRequests; ++i)
			{
				const auto json = toJson(service->resolve(nullptr, doc, "", response::Value(response::Type::Map)).get());
				if (json != R"({"data":{"seek":true}})")
				{
					// Mismatches are counted in an atomic and checked once after the joins, so a
					// broken run gives one failure instead of up to 1600.
					++wrong;
				}
			}
		});
	}
	for (auto& thread : threads)
	{
		thread.join();
	}

	EXPECT_EQ(wrong, 0);
	// 8 threads times 200 requests make 1600 seeks. A lost update of the counter or of the seeks
	// container would leave fewer.
	EXPECT_EQ(root->seekCalls, kThreads * kRequests);
	EXPECT_EQ(root->seekMaxInFlight, 1);
	EXPECT_EQ(root->seeks.size(), static_cast<std::size_t>(kThreads * kRequests));
}

TEST(Locks, BlockedQueryGetterBlocksNeitherMutationNorDelivery)
{
	auto root = std::make_shared<Root>();
	auto service = makeOperations(root);
	Gate gate;
	root->onMe = gate.hook();

	auto query = std::async(std::launch::async, [&] { return run(*service, R"({ me })"); });
	// Once this future is ready the getter is inside its call and holds whatever lock the resolver
	// took, so the work started below really meets a blocked query.
	ASSERT_EQ(gate.entered.get_future().wait_for(kHungAfter), std::future_status::ready);

	// This vector has no lock of its own: the task below fills it through deliver, and the test
	// reads it after others.get(), which orders the two accesses.
	std::vector<std::string> delivered;
	service->subscribe(service::SubscriptionParams { nullptr, peg::parseString(R"(subscription { playerState { name } })"),
						   {}, response::Value(response::Type::Map) },
		[&](std::future<response::Value> result) { delivered.push_back(toJson(result.get())); });

	// Mutation and delivery share one task, so a single bounded wait covers both, and the
	// mutation's answer comes back after the delivery has returned.
	auto others = std::async(std::launch::async, [&] {
		auto json = run(*service, R"(mutation { seek(millis: 2) })");
		service->deliver("playerState");
		return json;
	});
	// The outcome is stored and asserted later. An assertion here would leave the test with the
	// getter still waiting, and the destructor of a std::async future blocks until its task ends.
	const bool othersFinished = others.wait_for(kHungAfter) == std::future_status::ready;

	gate.release.set_value();
	EXPECT_EQ(query.get(), R"({"data":{"me":"hi"}})");
	ASSERT_TRUE(othersFinished) << "a mutation or delivery waited for the Query base's mutex";
	EXPECT_EQ(others.get(), R"({"data":{"seek":true}})");
	EXPECT_EQ(delivered, (std::vector<std::string> { R"({"data":{"playerState":{"name":"tick1"}}})" }));
}

TEST(Locks, CopyOfARecordHasItsOwnMutex)
{
	auto original = std::make_shared<ItemRec>("1");
	auto copy = std::make_shared<ItemRec>(*original);
	Gate gate;
	// The hook goes on after the copy was made, so the copy's getName does not pass through the
	// gate.
	original->onGetName = gate.hook();

	auto root = std::make_shared<Root>();
	root->makeItem = [&](const response::IdType& id) -> std::shared_ptr<object::Item> {
		// The request for "MQ==" carries the id equal to bytes("1") and reaches the gated
		// original; "Mg==" falls through to the copy.
		return id == bytes("1") ? original : copy;
	};
	auto service = makeOperations(root);

	auto onOriginal = std::async(std::launch::async, [&] { return run(*service, R"({ item(id: "MQ==") { name } })"); });
	ASSERT_EQ(gate.entered.get_future().wait_for(kHungAfter), std::future_status::ready);

	auto onCopy = std::async(std::launch::async, [&] { return run(*service, R"({ item(id: "Mg==") { name id } })"); });
	const bool copyFinished = onCopy.wait_for(kHungAfter) == std::future_status::ready;

	gate.release.set_value();
	EXPECT_EQ(onOriginal.get(), R"({"data":{"item":{"name":"n1"}}})");
	ASSERT_TRUE(copyFinished) << "the copy waited for the original's mutex";
	// The copy answers from its own data (copied from the original).
	EXPECT_EQ(onCopy.get(), R"({"data":{"item":{"name":"n1","id":"MQ=="}}})");
}

TEST(Locks, OneParsedDocumentUsedByManyThreadsAtOnce)
{
	// Its validation result is cached in the document: the first uses race to fill it.
	auto root = std::make_shared<Root>();
	auto service = makeOperations(root);
	const auto valid = peg::parseString(R"(query ($id: ID!) { item(id: $id) { name } })");
	const auto invalid = peg::parseString(R"({ item(id: "MQ==") { nope } })");

	constexpr int kThreads = 8;
	std::promise<void> start;
	// The threads wait on one shared future so that they start nearly together, which makes their
	// first validations likely to collide.
	std::shared_future<void> started = start.get_future().share();
	std::atomic<int> wrong { 0 };
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t)
	{
		// t is captured by value because the loop goes on changing it while the threads run; the
		// other captures outlive the joins.
		threads.emplace_back([&, t] {
			started.wait();
			for (int i = 0; i < 50; ++i)
			{
				static const std::pair<const char*, const char*> kIds[] = {
					{ "MA==", "n0" }, { "MQ==", "n1" }, { "Mg==", "n2" }, { "Mw==", "n3" } };
				// Neighbouring threads ask for different ids at the same step: thread 3 starts at
				// index 3 ("Mw==", "n3") and wraps to index 0 at i = 1. Variables or results mixed
				// up between requests on the shared document would give a wrong name.
				const auto& [encoded, name] = kIds[(t + i) % 4];
				const auto json = toJson(service->resolve(nullptr, valid, "",
					fromJson(std::string(R"({"id":")") + encoded + R"("})")).get());
				if (json != std::string(R"({"data":{"item":{"name":")") + name + R"("}}})")
				{
					++wrong;
				}
				// The unknown field gives exactly one error on each use. A cache filled twice or
				// read half-filled could answer with another count.
				if (service->validate(invalid).size() != 1)
				{
					++wrong;
				}
			}
		});
	}
	start.set_value();
	for (auto& thread : threads)
	{
		thread.join();
	}

	EXPECT_EQ(wrong, 0);
}

TEST(Locks, ConcurrentQueriesAndDeliveriesStayConsistent)
{
	auto root = std::make_shared<Root>();
	auto service = makeOperations(root);
	std::atomic<int> delivered { 0 };
	service->subscribe(service::SubscriptionParams { nullptr, peg::parseString(R"(subscription { playerState { name } })"),
						   {}, response::Value(response::Type::Map) },
		[&](std::future<response::Value> result) {
			// The number after "tick" is left out of the comparison, as it differs from one
			// delivery to the next.
			if (toJson(result.get()).starts_with(R"({"data":{"playerState":{"name":"tick)"))
			{
				++delivered;
			}
		});

	std::atomic<int> wrong { 0 };
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
	{
		threads.emplace_back([&] {
			for (int i = 0; i < 100; ++i)
			{
				if (run(*service, R"({ items { id name flags } })")
					!= R"({"data":{"items":[{"id":"MQ==","name":"n1","flags":[true,null,false]},null,{"id":"Mg==","name":"n2","flags":[true,null,false]}]}})")
				{
					++wrong;
				}
			}
		});
	}
	std::thread deliverer([&] {
		for (int i = 0; i < 100; ++i)
		{
			service->deliver("playerState");
		}
	});
	std::thread subscriber([&] {
		for (int i = 0; i < 100; ++i)
		{
			// Adding and removing a subscription while another thread delivers exercises changes
			// to the subscription registry during its use. Each round removes its own key, so the
			// counting subscription above stays registered throughout.
			auto key = service->subscribe(
				service::SubscriptionParams { nullptr, peg::parseString(R"(subscription { playerState { id } })"), {},
					response::Value(response::Type::Map) },
				[](std::future<response::Value> result) { result.get(); });
			service->unsubscribe(key);
		}
	});
	for (auto& thread : threads)
	{
		thread.join();
	}
	deliverer.join();
	subscriber.join();

	EXPECT_EQ(wrong, 0);
	// 100 deliver calls to one lasting subscription make 100, however many short-lived ones come
	// and go meanwhile; their results are not counted.
	EXPECT_EQ(delivered, 100);
}

} // namespace
