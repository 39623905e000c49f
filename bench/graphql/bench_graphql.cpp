// Throughput of the whole request path on the fixture schema: parse, validate and execute
// a nested list query of 100 items x 10 fields, as reference.mjs does with graphql-js.
// items_per_second is requests per second.
#include "fixture_schema.h"

#include "graphqlservice/GraphQLParse.h"

#include <benchmark/benchmark.h>

using namespace graphql;

namespace {

// Keep this text identical to reference.mjs.
constexpr std::string_view kDocument =
	R"({ items { id name flags link bpm __typename config { name value } children { id } } })";
constexpr int kItems = 100;

// A root whose items are made anew for each request, as records are read per request.
std::shared_ptr<fixture::Root> makeRoot()
{
	auto root = std::make_shared<fixture::Root>();
	root->makeItems = [] {
		std::vector<std::shared_ptr<fixture::object::Item>> items;
		items.reserve(kItems);
		for (int i = 0; i < kItems; ++i)
		{
			const auto text = std::to_string(i);
			items.push_back(std::make_shared<fixture::ItemRec>(text, "n" + text,
				std::make_shared<fixture::ConfigRec>("c" + text, "v" + text)));
		}
		return std::optional<std::vector<std::shared_ptr<fixture::object::Item>>>(std::move(items));
	};
	return root;
}

void checkAnswer(const response::Value& result)
{
	if (result["errors"].type() != response::Type::Null || result["data"]["items"].size() != kItems)
	{
		throw std::runtime_error("unexpected answer: " + fixture::toJson(result));
	}
}

void BM_ParseValidateExecute(benchmark::State& state)
{
	auto root = makeRoot();
	auto service = fixture::makeOperations(root);
	checkAnswer(service->resolve(nullptr, peg::parseString(kDocument), "", response::Value(response::Type::Map)).get());

	for (auto _ : state)
	{
		auto ast = peg::parseString(kDocument);
		auto result = service->resolve(nullptr, ast, "", response::Value(response::Type::Map)).get();
		benchmark::DoNotOptimize(result);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseValidateExecute)->Unit(benchmark::kMicrosecond);

// The parts, to see where the time goes.
void BM_Parse(benchmark::State& state)
{
	for (auto _ : state)
	{
		auto ast = peg::parseString(kDocument);
		benchmark::DoNotOptimize(ast);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMicrosecond);

void BM_ParseValidate(benchmark::State& state)
{
	auto service = fixture::makeOperations(makeRoot());
	for (auto _ : state)
	{
		auto ast = peg::parseString(kDocument);
		auto errors = service->validate(ast);
		benchmark::DoNotOptimize(errors);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseValidate)->Unit(benchmark::kMicrosecond);

void BM_ExecuteParsed(benchmark::State& state)
{
	auto service = fixture::makeOperations(makeRoot());
	const auto ast = peg::parseString(kDocument);
	checkAnswer(service->resolve(nullptr, ast, "", response::Value(response::Type::Map)).get());

	for (auto _ : state)
	{
		auto result = service->resolve(nullptr, ast, "", response::Value(response::Type::Map)).get();
		benchmark::DoNotOptimize(result);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExecuteParsed)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// What the records cost to make, apart from the library.
void BM_MakeItems(benchmark::State& state)
{
	auto root = makeRoot();
	for (auto _ : state)
	{
		auto items = root->makeItems();
		benchmark::DoNotOptimize(items);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeItems)->Unit(benchmark::kMicrosecond);

} // namespace
