// The executor's fast path (DeferredSlot): resolvers that do not follow the generated pattern
// still work through their futures.
#include "core_fixture.h"

#include <gtest/gtest.h>

using namespace graphql;
using namespace graphql::service;

namespace {

std::future<ResolverResult> text(std::string value, ResolverParams&& params)
{
	return ModifiedResult<std::string>::convert<TypeModifier::Nullable>(
		std::optional<std::string> { std::move(value) }, std::move(params));
}

class Odd : public Object
{
public:
	explicit Odd(std::shared_ptr<Request>* nested = nullptr)
		: Object({ "Query" },
			{
				// Converts with a copy of the params: an ordinary future.
				{ "args", [](ResolverParams&& p) { ResolverParams copy(p); return text("copy", std::move(copy)); } },
				// Converts twice and answers the second.
				{ "slow",
					[](ResolverParams&& p) {
						ResolverParams copy(p);
						auto first = text("first", std::move(p));
						return text("second", std::move(copy));
					} },
				// Converts, then answers another future of its own.
				{ "echo",
					[](ResolverParams&& p) {
						ResolverParams copy(p);
						auto ignored = text("ignored", std::move(p));
						(void)ignored;
						return ModifiedResult<std::string>::convert(std::string { "own" }, std::move(copy));
					} },
				// Answers nothing.
				{ "boom", [](ResolverParams&&) { return std::future<ResolverResult> {}; } },
				// Runs a whole nested request on the same thread before converting.
				{ "missing",
					[nested](ResolverParams&& p) {
						std::string inner = "none";
						if (nested && *nested)
						{
							inner = response::toJSON((*nested)->resolve(nullptr, peg::parseString("{ nodes(first: 1) { label } }"), "", response::Value(response::Type::Map)).get());
						}
						return text(inner, std::move(p));
					} },
			})
	{
	}
};

} // namespace

TEST(CoreSlot, ResolversOutsideThePattern)
{
	core::Service inner;
	auto nested = inner.request;
	auto odd = std::make_shared<Odd>(&nested);
	Request request(TypeMap { { "query", odd } }, core::makeSchema());

	const auto result = response::toJSON(request.resolve(nullptr, peg::parseString("{ args slow echo boom missing }"), "", response::Value(response::Type::Map)).get());
	EXPECT_EQ(result,
		R"({"data":{"args":"copy","slow":"second","echo":"own","boom":null,"missing":"{\"data\":{\"nodes\":[{\"label\":\"n0\"}]}}"},)"
		R"("errors":[{"message":"Field error name: boom unknown error: the resolver answered no result","locations":[{"line":1,"column":18}],"path":["boom"]}]})");
}

TEST(CoreSlot, DirectCallsGetOrdinaryFutures)
{
	core::Service service;
	std::shared_ptr<RequestState> state;
	const response::Value empty(response::Type::Map);
	SelectionSetParams selection { state, empty, empty, empty, empty };
	auto resolver = service.query->resolvers().find("args")->second;
	auto future = resolver(ResolverParams(selection, "args", response::Value(response::Type::Map), response::Value(response::Type::Map)));
	ASSERT_TRUE(future.valid());
	EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::deferred);
	EXPECT_EQ(response::toJSON(future.get().data), R"("args")");
}

namespace {

// Promises that its resolvers answer their conversions, and breaks the promise with a throw.
class Promising : public Object
{
public:
	Promising()
		: Object({ "Query" },
			{
				{ "args",
					[](ResolverParams&& p) -> std::future<ResolverResult> {
						auto converted = text("converted", std::move(p));
						throw std::runtime_error("after the conversion");
					} },
				{ "slow", [](ResolverParams&& p) { return text("fine", std::move(p)); } },
			})
	{
		setResolversReturnConversions();
	}
};

} // namespace

TEST(CoreSlot, AResolverThatThrowsAfterConvertingAnswersNull)
{
	// The conversion goes into the answer at once; the exception that follows takes it back.
	auto root = std::make_shared<Promising>();
	Request request(TypeMap { { "query", root } }, core::makeSchema());

	const auto result = response::toJSON(
		request.resolve(nullptr, peg::parseString("{ args slow }"), "", response::Value(response::Type::Map)).get());
	EXPECT_EQ(result,
		R"({"data":{"args":null,"slow":"fine"},)"
		R"("errors":[{"message":"Field error name: args unknown error: after the conversion","locations":[{"line":1,"column":3}],"path":["args"]}]})");
}
