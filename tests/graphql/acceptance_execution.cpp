// Execution of queries and mutations on the fixture schema: result shapes, field errors,
// ID encoding, fragments and merging, directives, variables, argument conversion and
// the choice of operation.
#include "fixture_schema.h"

#include "graphqlservice/GraphQLParse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace graphql;
using namespace graphql::fixture;

namespace {

struct ExecCase
{
	// Used as the test's name suffix, so it must be unique in the table and made of letters,
	// digits or underscores, as GoogleTest requires.
	const char* name;
	std::string_view document;
	std::string_view variables; // JSON object text
	std::string_view operationName;
	std::string_view expected;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// ExecCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ExecCase& c, std::ostream* os)
{
	*os << c.name;
}

class Execution : public ::testing::TestWithParam<ExecCase>
{
};

// Three error forms recur. A throwing getter gives "Field error name:", a refused argument gives
// "Invalid argument:", and both leave null at the field, with a path. An error of the request
// itself, such as a missing variable, has neither data nor path. Columns count from 1 and point at
// the alias if there is one: in "{ x: you me }" the x is at 3. Editing a document shifts them.
// List indexes in paths count null items too, so the second config error in items has index 2.
const ExecCase kExecCases[] = {
	{ "Scalar", R"({ me })", "{}", "", R"({"data":{"me":"hi"}})" },
	{ "SelectionOrderAliasAndRootTypename", R"({ __typename b: me me })", "{}", "",
		R"({"data":{"__typename":"Query","b":"hi","me":"hi"}})" },
	{ "ThrowingGetterUsesAlias", R"({ x: you me })", "{}", "",
		R"({"data":{"x":null,"me":"hi"},"errors":[{"message":"Field error name: x unknown error: Query::getYou is not implemented","locations":[{"line":1,"column":3}],"path":["x"]}]})" },
	{ "ThrowingGetterWithoutAlias", R"({ me you })", "{}", "",
		R"({"data":{"me":"hi","you":null},"errors":[{"message":"Field error name: you unknown error: Query::getYou is not implemented","locations":[{"line":1,"column":6}],"path":["you"]}]})" },
	{ "IdArgumentAndResult", R"({ item(id: "MTI=") { id name __typename } })", "{}", "",
		R"({"data":{"item":{"id":"MTI=","name":"n12","__typename":"Item"}}})" },
	{ "EmptyIdRoundTrip", R"({ item(id: "") { id name } })", "{}", "",
		R"({"data":{"item":{"id":"","name":"n"}}})" },
	{ "ListWithNullItem", R"({ items { name } })", "{}", "",
		R"({"data":{"items":[{"name":"n1"},null,{"name":"n2"}]}})" },
	{ "ScalarListEnumFloatEmptyList", R"({ item(id: "MQ==") { flags link bpm children { id } } })", "{}", "",
		R"({"data":{"item":{"flags":[true,null,false],"link":"AUTOPLAY","bpm":120.0,"children":[]}}})" },
	{ "NestedFieldErrors", R"({ item(id: "MQ==") { config { name value } } })", "{}", "",
		R"({"data":{"item":{"config":{"name":null,"value":null}}},"errors":[{"message":"Field error name: name unknown error: Config::getName is not implemented","locations":[{"line":1,"column":31}],"path":["item","config","name"]},{"message":"Field error name: value unknown error: Config::getValue is not implemented","locations":[{"line":1,"column":36}],"path":["item","config","value"]}]})" },
	{ "ErrorPathHasListIndex", R"({ items { config { value } } })", "{}", "",
		R"({"data":{"items":[{"config":{"value":null}},null,{"config":{"value":null}}]},"errors":[{"message":"Field error name: value unknown error: Config::getValue is not implemented","locations":[{"line":1,"column":20}],"path":["items",0,"config","value"]},{"message":"Field error name: value unknown error: Config::getValue is not implemented","locations":[{"line":1,"column":20}],"path":["items",2,"config","value"]}]})" },
	{ "FragmentsMergeIntoFirstPosition",
		R"(query { item(id: "MQ==") { ...F ... on Item { name } } } fragment F on Item { id name })", "{}", "",
		R"({"data":{"item":{"id":"MQ==","name":"n1"}}})" },
	{ "InlineFragmentWithoutCondition", R"({ item(id: "MQ==") { ... { bpm } name ... @skip(if: true) { id } } })", "{}", "",
		R"({"data":{"item":{"bpm":120.0,"name":"n1"}}})" },
	{ "AliasesOfOneField", R"({ a: item(id: "MQ==") { name } b: item(id: "Mg==") { name } })", "{}", "",
		R"({"data":{"a":{"name":"n1"},"b":{"name":"n2"}}})" },
	{ "SameKeySubSelectionsConcatenate", R"({ item(id: "MQ==") { id } item(id: "MQ==") { name } })", "{}", "",
		R"({"data":{"item":{"id":"MQ==","name":"n1"}}})" },
	{ "SkipTrueIncludeFalse", R"(query ($s: Boolean!) { me @skip(if: $s) you @include(if: false) __typename })",
		R"({"s":true})", "", R"({"data":{"__typename":"Query"}})" },
	{ "SkipFalse", R"(query ($s: Boolean!) { me @skip(if: $s) you @include(if: false) __typename })",
		R"({"s":false})", "", R"({"data":{"me":"hi","__typename":"Query"}})" },
	{ "SkipOnFragmentSpread", R"(query ($b: Boolean!) { item(id: "MQ==") { id ...F @include(if: $b) } } fragment F on Item { name })",
		R"({"b":false})", "", R"({"data":{"item":{"id":"MQ=="}}})" },
	{ "IdVariable", R"(query ($id: ID!) { item(id: $id) { name } })", R"({"id":"Nw=="})", "",
		R"({"data":{"item":{"name":"n7"}}})" },
	{ "MissingNonNullVariable", R"(query ($id: ID!) { item(id: $id) { name } })", "{}", "",
		R"({"errors":[{"message":"Variable '$id' of required type 'ID!' was not provided.","locations":[{"line":1,"column":8}]}]})" },
	{ "NullNonNullVariable", R"(query ($id: ID!) { item(id: $id) { name } })", R"({"id":null})", "",
		R"({"errors":[{"message":"Variable '$id' of non-null type 'ID!' must not be null.","locations":[{"line":1,"column":8}]}]})" },
	{ "VariableDefault", R"(query ($id: ID = "OA==") { item(id: $id) { name } })", "{}", "",
		R"({"data":{"item":{"name":"n8"}}})" },
	{ "VariableOverridesDefault", R"(query ($id: ID = "OA==") { item(id: $id) { name } })", R"({"id":"OQ=="})", "",
		R"({"data":{"item":{"name":"n9"}}})" },
	{ "BadBase64Argument", R"({ item(id: "!!") { name } })", "{}", "",
		R"({"data":{"item":null},"errors":[{"message":"Invalid argument: id error: not a valid Base64 ID","locations":[{"line":1,"column":3}],"path":["item"]}]})" },
	{ "InputMemberWrongKindDoubleWrap", R"(query ($in: IdArray) { count(input: $in) })", R"({"in":{"ids":["MQ==",5]}})", "",
		R"({"data":{"count":null},"errors":[{"message":"Invalid argument: input error: Invalid argument: ids error: not a string","locations":[{"line":1,"column":24}],"path":["count"]}]})" },
	{ "InputListWithNull", R"(query ($in: IdArray) { count(input: $in) })", R"({"in":{"ids":["MQ==",null]}})", "",
		R"({"data":{"count":2}})" },
	{ "SingleValueBecomesListOfOne", R"({ count(input: {ids: "MQ=="}) })", "{}", "", R"({"data":{"count":1}})" },
	{ "EmptyInputListLiteral", R"({ count(input: {ids: []}) })", "{}", "", R"({"data":{"count":0}})" },
	{ "AbsentInputFailsInGetter", R"({ count })", "{}", "",
		R"({"data":{"count":null},"errors":[{"message":"Field error name: count unknown error: bad optional access","locations":[{"line":1,"column":3}],"path":["count"]}]})" },
	{ "InputNotAnObjectFromVariables", R"(query ($in: IdArray) { count(input: $in) })", R"({"in":5})", "",
		R"({"data":{"count":null},"errors":[{"message":"Invalid argument: input error: not an object","locations":[{"line":1,"column":24}],"path":["count"]}]})" },
	{ "MutationOptionalNull", R"(mutation { seek(millis: 5, slot_index: null) })", "{}", "", R"({"data":{"seek":true}})" },
	{ "MutationOptionalAbsent", R"(mutation { seek(millis: 5) })", "{}", "", R"({"data":{"seek":true}})" },
	{ "MutationApplyThrowsStdText", R"(mutation { addItem(name: "a") { id } })", "{}", "",
		R"({"data":{"addItem":null},"errors":[{"message":"Field error name: addItem unknown error: bad optional access","locations":[{"line":1,"column":12}],"path":["addItem"]}]})" },
	{ "MutationWithObjectResult", R"(mutation { addItem(name: "a", folder_id: "NA==") { id name } })", "{}", "",
		R"({"data":{"addItem":{"id":"NA==","name":"a"}}})" },
	{ "MutationTypename", R"(mutation { __typename })", "{}", "", R"({"data":{"__typename":"Mutation"}})" },
	{ "IntVariableWrongKindReachesConversion", R"(mutation ($m: Int!) { seek(millis: $m) })", R"({"m":"x"})", "",
		R"({"data":{"seek":null},"errors":[{"message":"Invalid argument: millis error: not an integer","locations":[{"line":1,"column":23}],"path":["seek"]}]})" },
	{ "AbsentVariableInListIsNull", R"(query ($a: ID) { count(input: {ids: [$a, "MQ=="]}) })", "{}", "",
		R"({"data":{"count":2}})" },
	{ "AbsentVariableAsInputMemberIsNull", R"(query ($i: [ID]) { count(input: {ids: $i}) })", "{}", "",
		R"({"data":{"count":null},"errors":[{"message":"Field error name: count unknown error: bad optional access","locations":[{"line":1,"column":20}],"path":["count"]}]})" },
	{ "NonNullVariableDefault", R"(mutation ($m: Int! = 5) { seek(millis: $m) })", "{}", "", R"({"data":{"seek":true}})" },
	{ "ExplicitNullForNonNullVariableWithDefault", R"(mutation ($m: Int! = 5) { seek(millis: $m) })", R"({"m":null})", "",
		R"({"errors":[{"message":"Variable '$m' of non-null type 'Int!' must not be null.","locations":[{"line":1,"column":11}]}]})" },
	{ "TypenameOnListItems", R"({ items { __typename } })", "{}", "",
		R"({"data":{"items":[{"__typename":"Item"},null,{"__typename":"Item"}]}})" },
	{ "NoNullPropagation", R"({ bare { id __typename } })", "{}", "",
		R"({"data":{"bare":{"id":null,"__typename":"Item"}},"errors":[{"message":"Field error name: id unknown error: Item::getId is not implemented","locations":[{"line":1,"column":10}],"path":["bare","id"]}]})" },
	{ "SeveralOperationsWithoutName", R"(query A { me } query B { you })", "{}", "",
		R"({"errors":[{"message":"Must provide operation name if query contains multiple operations."}]})" },
	{ "OperationByName", R"(query A { me } query B { you })", "{}", "A", R"({"data":{"me":"hi"}})" },
	{ "UnknownOperationName", R"(query A { me } query B { you })", "{}", "C",
		R"({"errors":[{"message":"Unknown operation named 'C'."}]})" },
};

TEST_P(Execution, AnswersExpectedDocument)
{
	const auto& c = GetParam();
	// Each case gets a new root, so counters and stored items can't carry over from one row to the
	// next.
	auto root = std::make_shared<Root>();
	auto service = makeOperations(root);

	EXPECT_EQ(run(*service, c.document, fromJson(c.variables), c.operationName), c.expected) << c.document;
}

// The generator replaces GoogleTest's numeric suffixes with the row names, so one case can be
// selected by name and inserting a row does not rename the others.
INSTANTIATE_TEST_SUITE_P(Fixture, Execution, ::testing::ValuesIn(kExecCases),
	[](const ::testing::TestParamInfo<ExecCase>& info) { return std::string(info.param.name); });

class ExecutionProbe : public ::testing::Test
{
protected:
	// Must be declared before service, whose initializer passes this pointer on. The tests keep it
	// to swap the make functions and to read the counters after a run.
	std::shared_ptr<Root> root = std::make_shared<Root>();
	std::shared_ptr<Operations> service = makeOperations(root);
};

TEST_F(ExecutionProbe, IdArgumentArrivesAsDecodedBytes)
{
	run(*service, R"({ item(id: "MTI=") { id } })");

	// An ASSERT, because the next line indexes the vector and must not run when nothing was
	// recorded.
	ASSERT_EQ(root->itemArgs.size(), 1u);
	// The getter receives the two decoded bytes "12", not the four characters "MTI=" that stand in
	// the document.
	EXPECT_EQ(root->itemArgs[0], bytes("12"));
}

TEST_F(ExecutionProbe, IdResultIsBase64OfTheBytes)
{
	// The last ID holds a zero byte in the middle, which shows that the length is kept and the
	// bytes are not treated as a C string. ff 00 fe splits into 63, 48, 3 and 62, which gives
	// "/wD+".
	root->makeItems = [] {
		return std::vector<std::shared_ptr<object::Item>> { std::make_shared<ItemRec>("0"),
			std::make_shared<ItemRec>("1"), std::make_shared<ItemRec>("123"), std::make_shared<ItemRec>(""),
			std::make_shared<ItemRec>(response::IdType { 0xff, 0x00, 0xfe }) };
	};

	EXPECT_EQ(run(*service, R"({ items { id } })"),
		R"({"data":{"items":[{"id":"MA=="},{"id":"MQ=="},{"id":"MTIz"},{"id":""},{"id":"/wD+"}]}})");
}

TEST_F(ExecutionProbe, NullAndEmptyListsDiffer)
{
	// The return type is spelled out because the lambda has to yield an empty optional. That means
	// null, while the vector of size zero below means an empty list.
	root->makeItems = [] { return std::optional<std::vector<std::shared_ptr<object::Item>>> {}; };
	EXPECT_EQ(run(*service, R"({ items { id } })"), R"({"data":{"items":null}})");

	// The function can be replaced between runs on the same service, since the root uses the
	// current one for each call.
	root->makeItems = [] { return std::vector<std::shared_ptr<object::Item>> {}; };
	EXPECT_EQ(run(*service, R"({ items { id } })"), R"({"data":{"items":[]}})");
}

TEST_F(ExecutionProbe, MergedFieldResolvesOnce)
{
	// The item is shared with the lambda, so the test can read nameCalls from the very object the
	// query used.
	auto item = std::make_shared<ItemRec>("1");
	root->makeItem = [item](const response::IdType&) { return item; };

	run(*service, R"(query { item(id: "MQ==") { ...F ... on Item { name } } } fragment F on Item { id name })");

	EXPECT_EQ(root->itemCalls, 1);
	// name is selected twice, through fragment F and through the inline fragment. Both selections
	// have the same response key, so they merge before the getter is called.
	EXPECT_EQ(item->nameCalls, 1);
}

TEST_F(ExecutionProbe, EachAliasCallsTheResolver)
{
	// Both aliases get this one item whatever ID they ask for. That is why b also answers "n1",
	// and why one counter sees all the name calls.
	auto item = std::make_shared<ItemRec>("1");
	root->makeItem = [item](const response::IdType&) { return item; };

	EXPECT_EQ(run(*service, R"({ a: item(id: "MQ==") { name } b: item(id: "Mg==") { name n: name } })"),
		R"({"data":{"a":{"name":"n1"},"b":{"name":"n1","n":"n1"}}})");
	EXPECT_EQ(root->itemCalls, 2);
	// One call comes from a, and two from b, where name and its alias n are separate response
	// keys. Merging goes by key, not by field.
	EXPECT_EQ(item->nameCalls, 3);
}

TEST_F(ExecutionProbe, SkippedFieldsAreNotResolved)
{
	run(*service, R"(query ($s: Boolean!) { me @skip(if: $s) you @include(if: false) __typename })",
		fromJson(R"({"s":true})"));

	// me and you are both dropped by their directives before resolving, and __typename is answered
	// without a getter, so the count stays at zero.
	EXPECT_EQ(root->getterCalls, 0);
}

TEST_F(ExecutionProbe, RequestErrorsCallNoGetter)
{
	// The four requests fail in different ways: a missing variable, a null variable, two
	// operations without a name, and an unknown name. The answers are checked in the table; here
	// only the absence of getter calls matters.
	run(*service, R"(query ($id: ID!) { item(id: $id) { name } })");
	run(*service, R"(query ($id: ID!) { item(id: $id) { name } })", fromJson(R"({"id":null})"));
	run(*service, R"(query A { me } query B { you })");
	run(*service, R"(query A { me } query B { you })", fromJson("{}"), "C");

	EXPECT_EQ(root->getterCalls, 0);
}

TEST_F(ExecutionProbe, RejectedArgumentSkipsGetterAndLock)
{
	// Another thread holds the Query mutex: a resolver that locked before converting its
	// argument would wait for it.
	std::promise<void> locked;
	std::promise<void> release;
	std::thread holder([&] {
		// The lock is taken before the promise is set, so the test can't start its query until the
		// mutex is really held.
		std::unique_lock lock(root->queryMutex());
		locked.set_value();
		release.get_future().wait();
	});
	locked.get_future().wait();

	// The query runs on its own thread so that a blocked resolver leaves this one free to time out
	// and let the mutex go.
	auto answer = std::async(std::launch::async, [&] { return run(*service, R"({ item(id: "!!") { name } })"); });
	// The time limit matters only on failure; a resolver that converts its argument first finishes
	// without waiting for the mutex.
	const bool finished = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
	// Releasing and joining must come before the first ASSERT. Returning early would destroy a
	// joinable std::thread, which terminates the program, and the destructor of answer would wait
	// for a query that is still blocked.
	release.set_value();
	holder.join();

	ASSERT_TRUE(finished) << "the resolver waited for its mutex before converting the argument";
	const auto json = answer.get();
	EXPECT_EQ(root->itemCalls, 0);
	// Only the start of the answer is compared, up to the point where the conversion's own message
	// begins.
	EXPECT_NE(json.find(R"({"data":{"item":null},"errors":[{"message":"Invalid argument: id error: )"), std::string::npos) << json;
}

TEST_F(ExecutionProbe, MutationAppliesReceiveConvertedArguments)
{
	run(*service, R"(mutation { seek(millis: 5, slot_index: null) })");
	run(*service, R"(mutation { seek(millis: 5) })");
	run(*service, R"(mutation ($s: Int) { seek(millis: 6, slot_index: $s) })", fromJson(R"({"s":3})"));
	// The variable is declared but not given, so slot_index arrives as an empty optional, just
	// like the literal null and the omitted argument in the first two runs.
	run(*service, R"(mutation ($s: Int) { seek(millis: 7, slot_index: $s) })");

	// Comparing the whole list checks the values, the number of calls and their order at once.
	const std::vector<std::pair<int, std::optional<int>>> expected { { 5, std::nullopt }, { 5, std::nullopt },
		{ 6, 3 }, { 7, std::nullopt } };
	EXPECT_EQ(root->seeks, expected);
}

TEST_F(ExecutionProbe, RejectedArgumentsNeverReachTheApply)
{
	// Variables are not checked against the declared type Int! beyond null or missing. "x" and 1.5
	// therefore both get as far as the argument conversion, which refuses them before seek is
	// called.
	run(*service, R"(mutation ($m: Int!) { seek(millis: $m) })", fromJson(R"({"m":"x"})"));
	run(*service, R"(mutation ($m: Int!) { seek(millis: $m) })", fromJson(R"({"m":1.5})"));

	EXPECT_EQ(root->seekCalls, 0);
}

// By the time the argument is converted the prefix is gone and the value is an enum value, so the
// expected name is "LOOP" and not "output.LOOP".
TEST_F(ExecutionProbe, EnumVariableTextReadsAsString)
{
	// The server turns "output.X" variables into EnumValue "X"; a String! argument must
	// still read it as text.
	EXPECT_EQ(run(*service, R"(mutation ($n: String!) { addItem(name: $n, folder_id: "MQ==") { name } })",
				  fromJson(R"({"n":"output.LOOP"})")),
		R"({"data":{"addItem":{"name":"LOOP"}}})");
}

TEST_F(ExecutionProbe, ListVariableInsideInputObject)
{
	// The list variable is placed whole into the input object, and its null item is kept, so three
	// entries are counted.
	EXPECT_EQ(run(*service, R"(query ($i: [ID]) { count(input: {ids: $i}) })", fromJson(R"({"i":["MQ==","Mg==",null]})")),
		R"({"data":{"count":3}})");
}

TEST_F(ExecutionProbe, MutationFieldsRunInDocumentOrder)
{
	// The aliases b, a, c and the values 2, 1, 3 are deliberately out of order: running or
	// answering the fields in sorted order would change the JSON or the recorded list.
	EXPECT_EQ(run(*service, R"(mutation { b: seek(millis: 2) a: seek(millis: 1, slot_index: 7) c: seek(millis: 3) })"),
		R"({"data":{"b":true,"a":true,"c":true}})");

	const std::vector<std::pair<int, std::optional<int>>> expected { { 2, std::nullopt }, { 1, 7 }, { 3, std::nullopt } };
	EXPECT_EQ(root->seeks, expected);
}

// A getter sees the field's own directives, as a Map of name -> arguments.
class DirectiveEcho : public ItemRec
{
public:
	DirectiveEcho()
		: ItemRec("1")
	{
	}

	service::FieldResult<std::optional<std::string>> getName(service::FieldParams&& params) const override
	{
		// The directives are returned as JSON text inside a string field. The response encodes
		// that string again, which is why the expected document has escaped quotes.
		return toJson(params.fieldDirectives);
	}
};

TEST_F(ExecutionProbe, FieldDirectivesReachTheGetter)
{
	root->makeItem = [](const response::IdType&) { return std::make_shared<DirectiveEcho>(); };

	// The getter sees the value of $t, already replaced by true, and not the variable. A directive
	// that lets the field through, such as skip with false, is still listed.
	EXPECT_EQ(run(*service, R"(query ($t: Boolean!) { item(id: "MQ==") { name @include(if: $t) @skip(if: false) } })",
				  fromJson(R"({"t":true})")),
		R"({"data":{"item":{"name":"{\"include\":{\"if\":true},\"skip\":{\"if\":false}}"}}})");
}

// Resolution is deferred: nothing runs before get(), and it runs on the thread calling it.
TEST_F(ExecutionProbe, ResolveRunsOnTheThreadThatCollects)
{
	auto doc = peg::parseString(R"({ me item(id: "MQ==") { name } })");
	// The document is a local that outlives the collecting thread, because resolving takes place
	// only in get(), after this call has returned.
	auto future = service->resolve(nullptr, doc, "", response::Value(response::Type::Map));

	// Has to be read before the thread starts; afterwards the getters may already have run.
	EXPECT_EQ(root->getterCalls, 0);

	std::string json;
	std::thread::id collector;
	std::thread thread([&] {
		// The results are written through references without a lock. The join below makes them
		// visible to this thread, so they must not be read before it.
		collector = std::this_thread::get_id();
		json = toJson(future.get());
	});
	thread.join();

	EXPECT_EQ(json, R"({"data":{"me":"hi","item":{"name":"n1"}}})");
	// me and item are the two calls counted on the root. The call for name belongs to the item,
	// which has a counter of its own.
	EXPECT_EQ(root->getterCalls, 2);
	EXPECT_EQ(root->lastGetterThread, collector);
}

TEST_F(ExecutionProbe, ParsedDocumentIsReusable)
{
	// Parsed once and resolved twice. The second pass must give "n2", which would fail if
	// resolving stored the first variable values in the document.
	auto doc = peg::parseString(R"(query ($id: ID!) { item(id: $id) { name } })");

	for (const auto& [vars, expected] : std::vector<std::pair<std::string, std::string>> {
			 { R"({"id":"MQ=="})", R"({"data":{"item":{"name":"n1"}}})" },
			 { R"({"id":"Mg=="})", R"({"data":{"item":{"name":"n2"}}})" },
		 })
	{
		// Each future is collected before the next resolve, so the document is reused in turn and
		// not by two requests at the same time.
		EXPECT_EQ(toJson(service->resolve(nullptr, doc, "", fromJson(vars)).get()), expected);
	}
}

} // namespace
