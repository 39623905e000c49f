// Throughput of the whole request path on the fixture schema: parse, validate and execute,
// as reference.mjs does with graphql-js, for two documents:
//   small  one item by a variable id, four scalar fields;
//   list   a nested list query of 100 items x 10 fields.
// items_per_second is requests per second of wall time (the reference times wall time too).
//
//   bench_graphql [benchmark flags]        the benchmarks
//   bench_graphql --answer=small|list      the document's answer as the server writes it,
//                                          for compare.sh to check against the reference's
#include "fixture_schema.h"

#include "graphqlservice/GraphQLParse.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>

using namespace graphql;

namespace {

// Keep these texts and the variables identical to reference.mjs.
constexpr std::string_view kSmallDocument = R"(query Q($id: ID!) { item(id: $id) { id name link bpm } })";
constexpr std::string_view kSmallId = "NDI=";
constexpr std::string_view kListDocument =
	R"({ items { id name flags link bpm __typename config { name value } children { id } } })";
constexpr int kItems = 100;

// Records as the device keeps them: their own fields, handed out by the getters.
class BenchConfig : public fixture::object::Config
{
public:
	BenchConfig(std::string name, std::string value)
		: _name(std::move(name))
		, _value(std::move(value))
	{
	}

	service::FieldResult<std::optional<std::string>> getName(service::FieldParams&&) const override
	{
		return _name;
	}

	service::FieldResult<std::optional<std::string>> getValue(service::FieldParams&&) const override
	{
		return _value;
	}

private:
	std::string _name;
	std::string _value;
};

class BenchItem : public fixture::object::Item
{
public:
	BenchItem(response::IdType id, std::shared_ptr<fixture::object::Config> config)
		: _id(std::move(id))
		, _name("n" + std::string(_id.begin(), _id.end()))
		, _config(std::move(config))
	{
	}

	service::FieldResult<response::IdType> getId(service::FieldParams&&) const override
	{
		return _id;
	}

	service::FieldResult<std::optional<std::string>> getName(service::FieldParams&&) const override
	{
		return _name;
	}

	service::FieldResult<std::optional<std::vector<std::optional<bool>>>> getFlags(service::FieldParams&&) const override
	{
		return std::vector<std::optional<bool>> { true, std::nullopt, false };
	}

	service::FieldResult<std::optional<fixture::LinkType>> getLink(service::FieldParams&&) const override
	{
		return fixture::LinkType::AUTOPLAY;
	}

	// Not a whole number: JSON writers differ on how they write those.
	service::FieldResult<std::optional<double>> getBpm(service::FieldParams&&) const override
	{
		return 120.5;
	}

	service::FieldResult<std::shared_ptr<fixture::object::Config>> getConfig(service::FieldParams&&) const override
	{
		return _config;
	}

	service::FieldResult<std::optional<std::vector<std::shared_ptr<fixture::object::Item>>>> getChildren(
		service::FieldParams&&) const override
	{
		return std::vector<std::shared_ptr<fixture::object::Item>> {};
	}

private:
	response::IdType _id;
	std::string _name;
	std::shared_ptr<fixture::object::Config> _config;
};

// A root whose records are made anew for each request, as records are read per request.
std::shared_ptr<fixture::Root> makeRoot()
{
	auto root = std::make_shared<fixture::Root>();
	root->makeItems = [] {
		std::vector<std::shared_ptr<fixture::object::Item>> items;
		items.reserve(kItems);
		for (int i = 0; i < kItems; ++i)
		{
			const auto text = std::to_string(i);
			items.push_back(std::make_shared<BenchItem>(fixture::bytes(text),
				std::make_shared<BenchConfig>("c" + text, "v" + text)));
		}
		return std::optional<std::vector<std::shared_ptr<fixture::object::Item>>>(std::move(items));
	};
	root->makeItem = [](const response::IdType& id) {
		return std::make_shared<BenchItem>(id, nullptr);
	};
	return root;
}

// The variables of a request, as the server builds them from its JSON body.
response::Value variables(bool small)
{
	response::Value result(response::Type::Map);

	if (small)
	{
		result.emplace_back("id", response::Value(kSmallId));
	}

	return result;
}

response::Value runOnce(const service::Request& service, std::string_view document, bool small)
{
	auto ast = peg::parseString(document);
	return service.resolve(nullptr, ast, "", variables(small)).get();
}

void checkAnswer(const response::Value& result, bool small)
{
	const bool good = result["errors"].type() == response::Type::Null
		&& (small ? result["data"]["item"]["name"].type() == response::Type::String
				  : result["data"]["items"].size() == kItems);

	if (!good)
	{
		throw std::runtime_error("unexpected answer: " + fixture::toJson(result));
	}
}

void parseValidateExecute(benchmark::State& state, std::string_view document, bool small)
{
	auto root = makeRoot();
	auto service = fixture::makeOperations(root);
	checkAnswer(runOnce(*service, document, small), small);

	for (auto _ : state)
	{
		auto result = runOnce(*service, document, small);
		benchmark::DoNotOptimize(result);
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_ParseValidateExecute(benchmark::State& state)
{
	parseValidateExecute(state, kListDocument, false);
}
BENCHMARK(BM_ParseValidateExecute)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SmallParseValidateExecute(benchmark::State& state)
{
	parseValidateExecute(state, kSmallDocument, true);
}
BENCHMARK(BM_SmallParseValidateExecute)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The parts, to see where the time goes.
void BM_Parse(benchmark::State& state)
{
	for (auto _ : state)
	{
		auto ast = peg::parseString(kListDocument);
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
		auto ast = peg::parseString(kListDocument);
		auto errors = service->validate(ast);
		benchmark::DoNotOptimize(errors);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseValidate)->Unit(benchmark::kMicrosecond);

void BM_ExecuteParsed(benchmark::State& state)
{
	auto service = fixture::makeOperations(makeRoot());
	const auto ast = peg::parseString(kListDocument);
	checkAnswer(service->resolve(nullptr, ast, "", variables(false)).get(), false);

	for (auto _ : state)
	{
		auto result = service->resolve(nullptr, ast, "", variables(false)).get();
		benchmark::DoNotOptimize(result);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExecuteParsed)->Unit(benchmark::kMicrosecond);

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

int main(int argc, char** argv)
{
	constexpr std::string_view answerFlag = "--answer=";

	if (argc == 2 && std::string_view(argv[1]).starts_with(answerFlag))
	{
		const std::string_view which = std::string_view(argv[1]).substr(answerFlag.size());

		if (which != "small" && which != "list")
		{
			std::cerr << "--answer takes small or list\n";
			return 2;
		}

		const bool small = which == "small";
		auto service = fixture::makeOperations(makeRoot());
		std::cout << fixture::toJson(runOnce(*service, small ? kSmallDocument : kListDocument, small)) << '\n';
		return 0;
	}

	benchmark::Initialize(&argc, argv);

	if (benchmark::ReportUnrecognizedArguments(argc, argv))
	{
		return 1;
	}

	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
