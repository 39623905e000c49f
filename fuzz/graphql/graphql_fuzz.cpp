// libFuzzer target: parse, measure, validate and execute arbitrary documents against the
// fixture schema, and register and deliver them as subscriptions. The input is a document,
// optionally followed by a NUL byte and JSON variables.
//
// Parse errors and schema_exceptions are expected answers; a crash, a leak, undefined
// behaviour or any other exception escaping the library is a finding.
#include "fixture_schema.h"

#include "graphqlservice/GraphQLParse.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace graphql;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	// Keeps the schema alive across inputs; every input gets fresh roots.
	static const auto schema = fixture::GetSchema();

	const std::string_view input(reinterpret_cast<const char*>(data), size);
	const auto split = input.find('\0');
	const auto text = input.substr(0, split);

	response::Value variables(response::Type::Map);
	if (split != std::string_view::npos)
	{
		try
		{
			auto parsed = fixture::fromJson(input.substr(split + 1));
			if (parsed.type() == response::Type::Map)
			{
				variables = std::move(parsed);
			}
		}
		catch (const std::invalid_argument&)
		{
			// Not JSON: run without variables.
		}
	}

	peg::ast ast;
	try
	{
		ast = peg::parseString(text);
	}
	catch (const peg::parse_error&)
	{
		return 0;
	}

	auto root = std::make_shared<fixture::Root>();
	auto service = fixture::makeOperations(root);

	(void)service->validate(ast);
	(void)peg::measureOperation(ast);
	(void)peg::measureOperation(ast, "Q");

	// Without an operation name, and with "Q", which the seeds use beside other operations.
	for (std::string operationName : { std::string {}, std::string { "Q" } })
	{
		// Request and field errors come back inside the document.
		const auto answer =
			fixture::toJson(service->resolve(nullptr, ast, operationName, response::Value(variables)).get());
		(void)answer;

		try
		{
			const auto key = service->subscribe(
				service::SubscriptionParams { nullptr, ast, std::move(operationName), response::Value(variables) },
				[](std::future<response::Value> result) { (void)fixture::toJson(result.get()); });
			service->deliver("playerState");
			service->deliver("__typename");
			service->unsubscribe(key);
		}
		catch (const service::schema_exception&)
		{
			// Not a valid subscription.
		}
	}

	return 0;
}
