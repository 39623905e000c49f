// Documents that validation refuses: the answer is an errors-only document, with the
// message and locations of each error, and no resolver runs.
#include "fixture_schema.h"

#include "graphqlservice/GraphQLParse.h"

#include <gtest/gtest.h>

using namespace graphql;
using namespace graphql::fixture;

namespace {

// One row of the table that drives the Refused tests. The document goes through run, validate and
// resolve; message and locations are then compared as exact text, so wording, order and spacing
// all count. The string_views point at literals, which live as long as the program.
struct RefusedCase
{
	// Becomes the last part of the test's name, so it must be unique in the table and hold only
	// letters, digits and underscores.
	const char* name;
	std::string_view document;
	std::string_view message;
	std::string_view locations; // JSON array of the error's locations
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
	*os << c.name;
}

class Refused : public ::testing::TestWithParam<RefusedCase>
{
};

// A new rule is covered by adding a row. Lines and columns count from 1: in "{ nope }" the brace
// is column 1 and the field column 3. Where two places clash, both are listed in document order:
// in DuplicateArgument the first id starts at column 8 and the second at 20. Each document must
// break one rule only, because the test demands exactly one error in the answer.
const RefusedCase kRefusedCases[] = {
	{ "UnknownField", R"({ nope })", "Cannot query field 'nope' on type 'Query'.", R"([{"line":1,"column":3}])" },
	{ "NoSchemaField", R"({ __schema { types { name } } })", "Cannot query field '__schema' on type 'Query'.",
		R"([{"line":1,"column":3}])" },
	{ "NoTypeField", R"({ __type(name: "Item") { name } })", "Cannot query field '__type' on type 'Query'.",
		R"([{"line":1,"column":3}])" },
	{ "UnknownNestedField", R"({ item(id: "MQ==") { config { id } } })", "Cannot query field 'id' on type 'Config'.",
		R"([{"line":1,"column":31}])" },
	{ "ObjectWithoutSubselection", R"({ item(id: "MQ==") })",
		"Field 'item' of type 'Item' must have a selection of subfields.", R"([{"line":1,"column":3}])" },
	{ "ListOfObjectsWithoutSubselection", R"({ items })",
		"Field 'items' of type '[Item]' must have a selection of subfields.", R"([{"line":1,"column":3}])" },
	{ "LeafWithSubselection", R"({ me { x } })",
		"Field 'me' must not have a selection since type 'String' has no subfields.", R"([{"line":1,"column":6}])" },
	{ "MissingRequiredArgument", R"(mutation { seek })",
		"Field 'seek' argument 'millis' of type 'Int!' is required, but it was not provided.",
		R"([{"line":1,"column":12}])" },
	{ "NullForNonNullArgument", R"(mutation { seek(millis: null) })", "Expected value of type 'Int!', found null.",
		R"([{"line":1,"column":25}])" },
	{ "StringForInt", R"(mutation { seek(millis: "x") })", R"(Int cannot represent non-integer value: "x")",
		R"([{"line":1,"column":25}])" },
	{ "IntOutOfRange", R"(mutation { seek(millis: 2147483648) })",
		"Int cannot represent non 32-bit signed integer value: 2147483648", R"([{"line":1,"column":25}])" },
	{ "IntForString", R"(mutation { addItem(name: 5) { id } })", "String cannot represent a non string value: 5",
		R"([{"line":1,"column":26}])" },
	{ "UnknownArgument", R"({ me(x: 1) })", "Unknown argument 'x' on field 'Query.me'.", R"([{"line":1,"column":6}])" },
	{ "FloatForId", R"({ item(id: 1.5) { id } })", "ID cannot represent a non-string and non-integer value: 1.5",
		R"([{"line":1,"column":12}])" },
	{ "DuplicateArgument", R"({ item(id: "MQ==", id: "Mg==") { id } })", "There can be only one argument named 'id'.",
		R"([{"line":1,"column":8},{"line":1,"column":20}])" },
	{ "InputNotAnObject", R"({ count(input: 5) })", "Expected value of type 'IdArray', found 5.",
		R"([{"line":1,"column":16}])" },
	{ "UnknownInputField", R"({ count(input: {nope: 1}) })", "Field 'nope' is not defined by type 'IdArray'.",
		R"([{"line":1,"column":17}])" },
	{ "DuplicateInputField", R"({ count(input: {ids: [], ids: []}) })", "There can be only one input field named 'ids'.",
		R"([{"line":1,"column":17},{"line":1,"column":26}])" },
	{ "UnknownDirective", R"({ me @foo })", "Unknown directive '@foo'.", R"([{"line":1,"column":6}])" },
	{ "MisplacedDirective", R"(query @skip(if: true) { me })", "Directive '@skip' may not be used on query.",
		R"([{"line":1,"column":7}])" },
	{ "RepeatedDirective", R"({ me @skip(if: true) @skip(if: false) })",
		"The directive '@skip' can only be used once at this location.",
		R"([{"line":1,"column":6},{"line":1,"column":22}])" },
	{ "DirectiveWithoutIf", R"({ me @include })",
		"Directive '@include' argument 'if' of type 'Boolean!' is required, but it was not provided.",
		R"([{"line":1,"column":6}])" },
	{ "DuplicateOperationName", R"(query Q { me } query Q { you })", "There can be only one operation named 'Q'.",
		R"([{"line":1,"column":7},{"line":1,"column":22}])" },
	{ "AnonymousNotAlone", R"({ me } query B { you })", "This anonymous operation must be the only defined operation.",
		R"([{"line":1,"column":1}])" },
	{ "SubscriptionTwoRootFields", R"(subscription { playerState { name } p2: playerState { name } })",
		"Anonymous Subscription must select only one top level field.", R"([{"line":1,"column":37}])" },
	{ "DuplicateVariable", R"(mutation ($a: Int!, $a: Int!) { seek(millis: $a) })",
		"There can be only one variable named '$a'.", R"([{"line":1,"column":12},{"line":1,"column":22}])" },
	{ "UndefinedVariable", R"({ item(id: $y) { id } })", "Variable '$y' is not defined.",
		R"([{"line":1,"column":12},{"line":1,"column":1}])" },
	{ "UnusedVariable", R"(query ($x: Int) { me })", "Variable '$x' is never used.", R"([{"line":1,"column":8}])" },
	{ "VariableTypeMismatch", R"(query ($id: String) { item(id: $id) { name } })",
		"Variable '$id' of type 'String' used in position expecting type 'ID!'.",
		R"([{"line":1,"column":8},{"line":1,"column":32}])" },
	{ "NullableVariableInNonNullPlace", R"(query ($s: Boolean) { me @skip(if: $s) })",
		"Variable '$s' of type 'Boolean' used in position expecting type 'Boolean!'.",
		R"([{"line":1,"column":8},{"line":1,"column":36}])" },
	{ "DuplicateFragment", R"(fragment F on Item { id } fragment F on Item { name } { item(id: "MQ==") { ...F } })",
		"There can be only one fragment named 'F'.", R"([{"line":1,"column":10},{"line":1,"column":36}])" },
	{ "UnknownFragment", R"({ item(id: "MQ==") { ...H } })", "Unknown fragment 'H'.", R"([{"line":1,"column":25}])" },
	{ "UnusedFragment", R"({ me } fragment G on Item { id })", "Fragment 'G' is never used.", R"([{"line":1,"column":8}])" },
	{ "FragmentCycle", R"({ item(id: "MQ==") { ...F } } fragment F on Item { ...F })",
		"Cannot spread fragment 'F' within itself.", R"([{"line":1,"column":52}])" },
	{ "FragmentCycleVia", R"({ item(id: "MQ==") { ...A } } fragment A on Item { ...B } fragment B on Item { ...A })",
		"Cannot spread fragment 'A' within itself via 'B'.", R"([{"line":1,"column":52},{"line":1,"column":80}])" },
	{ "FragmentOnUnknownType", R"({ item(id: "MQ==") { ...F } } fragment F on Nope { id })", "Unknown type 'Nope'.",
		R"([{"line":1,"column":45}])" },
	{ "FragmentOnScalar", R"({ me ...F } fragment F on String { length })",
		"Fragment 'F' cannot condition on non composite type 'String'.", R"([{"line":1,"column":27}])" },
	{ "ImpossibleInlineFragment", R"({ item(id: "MQ==") { ... on Config { name } } })",
		"Fragment cannot be spread here as objects of type 'Item' can never be of type 'Config'.",
		R"([{"line":1,"column":22}])" },
	{ "ConflictingArguments", R"({ item(id: "MQ==") { name } item(id: "Mg==") { id } })",
		"Fields 'item' conflict because they have differing arguments. Use different aliases on the fields to fetch both if this was intentional.",
		R"([{"line":1,"column":3},{"line":1,"column":29}])" },
	{ "ConflictingFields", R"({ a: me a: you })",
		"Fields 'a' conflict because 'me' and 'you' are different fields. Use different aliases on the fields to fetch both if this was intentional.",
		R"([{"line":1,"column":3},{"line":1,"column":9}])" },
};

TEST_P(Refused, AnswersErrorsOnly)
{
	const auto& c = GetParam();
	// A new root for each case, so the call counters checked below start at zero.
	auto root = std::make_shared<Root>();
	auto service = makeOperations(root);
	// The answer as JSON text, from the whole path of parsing, validating and resolving.
	auto actual = run(*service, c.document);
	auto doc = peg::parseString(c.document);
	// The same document through validate alone, which gives the structured errors without running
	// anything.
	auto structured = service->validate(doc);

	// ASSERT rather than EXPECT: front() on an empty list would be undefined behaviour, so the
	// test has to stop here.
	ASSERT_FALSE(structured.empty()) << c.document;
	EXPECT_EQ(structured.front().message, c.message) << c.document;
	// rfind with position 0 can match only at the very start, which makes this a "starts with"
	// check.
	EXPECT_EQ(actual.rfind(R"({"errors":[)", 0), 0u) << actual;
	// A refused request has no data member at all, not even a null one.
	EXPECT_EQ(actual.find(R"("data")"), std::string::npos) << actual;
	// Both counters stay at zero, for queries and for the seek mutation: validation comes before
	// the first resolver.
	EXPECT_EQ(root->getterCalls, 0);
	EXPECT_EQ(root->seekCalls, 0);

	// The first error carries the expected message and locations.
	const auto value = service->resolve(nullptr, doc, "", response::Value(response::Type::Map)).get();
	// One mistake gives one error. A rule that also reported follow-up errors for the same mistake
	// would fail here.
	EXPECT_EQ(value["errors"].size(), 1u) << toJson(value);
	const auto& first = value["errors"][0];
	EXPECT_EQ(first["message"].get<response::StringType>(), c.message);
	// Compared as serialized text, so the order of the locations matters too.
	EXPECT_EQ(toJson(first["locations"]), c.locations) << c.document;
	// A request error has no path.
	EXPECT_EQ(first.size(), 2u) << toJson(first);
}

// Runs AnswersErrorsOnly once per row. The lambda names each test after its row, as in
// Fixture/Refused.AnswersErrorsOnly/UnknownField, so a single case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Fixture, Refused, ::testing::ValuesIn(kRefusedCases),
	[](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The full answer for the cases whose whole document is fixed.
TEST(RefusedDocument, WholeAnswer)
{
	auto root = std::make_shared<Root>();
	auto service = makeOperations(root);

	// Compares the full text, which also fixes the member order (message before locations) and
	// rules out further members.
	EXPECT_EQ(run(*service, R"({ nope })"),
		R"({"errors":[{"message":"Cannot query field 'nope' on type 'Query'.","locations":[{"line":1,"column":3}]}]})");
	// The two item fields share a response key but differ in their id argument, so they can't be
	// merged. Columns 3 and 29 are the starts of the two fields.
	EXPECT_EQ(run(*service, R"({ item(id: "MQ==") { name } item(id: "Mg==") { id } })"),
		R"({"errors":[{"message":"Fields 'item' conflict because they have differing arguments. Use different aliases on the fields to fetch both if this was intentional.","locations":[{"line":1,"column":3},{"line":1,"column":29}]}]})");
	// Covers both runs above, as they share this root.
	EXPECT_EQ(root->getterCalls, 0);
}

// Accepted documents that exercise the same rules from the valid side.
TEST(AcceptedDocument, ValidatesClean)
{
	auto root = std::make_shared<Root>();
	auto service = makeOperations(root);

	// Each document comes close to a refused one. A nullable variable may fill a non-null place
	// when it has a non-null default, as with $id and $s. An integer literal passes as an ID. The
	// same field may appear twice when its arguments are equal. __typename alone is enough for a
	// subscription, and several operations are fine when all are named.
	for (std::string_view document : {
			 R"({ __typename me you })",
			 R"(query ($id: ID = "MQ==") { item(id: $id) { name } })",
			 R"({ item(id: 5) { id } })",
			 R"({ count(input: {ids: ["MQ==", null, 5]}) })",
			 R"({ count(input: {}) })",
			 R"(mutation ($m: Int! = 5) { seek(millis: $m) })",
			 R"(query ($s: Boolean = true) { me @skip(if: $s) })",
			 R"({ item(id: "MQ==") { name name } })",
			 R"({ item(id: "MQ==") { name } item(id: "MQ==") { id } })",
			 R"(query ($x: ID!) { ...Q } fragment Q on Query { item(id: $x) { id } })",
			 R"(subscription S { playerState { ...F } } fragment F on Item { id })",
			 R"(subscription { __typename })",
			 R"(query A { me } query B { you })",
		 })
	{
		auto doc = peg::parseString(document);
		// Only validates; no document is executed, so variables without values, such as $x, do no
		// harm here.
		const auto errors = service->validate(doc);
		EXPECT_TRUE(errors.empty()) << document << " -> " << (errors.empty() ? "" : errors.front().message);
	}
}

} // namespace

namespace {

// Documents well under the size bound whose naive expansion is exponential or quadratic: the
// request must still finish (data or an errors document), not exhaust time or memory.
std::string fragmentBomb(int levels)
{
	// Each fragment spreads the next one twice, so naive expansion doubles per level. With levels
	// = 2, F0 spreads F1 twice, each F1 spreads F2 twice, and "me" is reached 4 times.
	std::string text = "{ ...F0 } ";
	for (int i = 0; i < levels; ++i)
	{
		text += "fragment F" + std::to_string(i) + " on Query { ...F" + std::to_string(i + 1) + " ...F"
			+ std::to_string(i + 1) + " } ";
	}
	// Closes the chain with the fragment that the last round refers to. With levels = 0 the loop
	// adds nothing and F0 itself holds "me".
	return text + "fragment F" + std::to_string(levels) + " on Query { me }";
}

// The same doubling, but through object fields: each level selects children twice under one
// response key. The executor has to merge those two selections at every depth, and the result
// nests one list deeper per level.
std::string nestedFragmentBomb(int levels)
{
	std::string text = "{ items { ...G0 } } ";
	for (int i = 0; i < levels; ++i)
	{
		const auto next = std::to_string(i + 1);
		text += "fragment G" + std::to_string(i) + " on Item { children { ...G" + next + " } children { ...G" + next
			+ " } } ";
	}
	// The last fragment selects a leaf, which ends the nesting.
	return text + "fragment G" + std::to_string(levels) + " on Item { id }";
}

// Builds count root fields in one selection set. With sameKey they are all aliased "x" and must
// merge into one; without it they are a0, a1 and so on, and none of them merge. Comparing 3000
// fields pairwise would take 3000 * 2999 / 2 = 4,498,500 steps.
std::string manyFields(int count, bool sameKey)
{
	std::string text = "{ ";
	for (int i = 0; i < count; ++i)
	{
		text += (sameKey ? std::string("x") : "a" + std::to_string(i)) + R"(: item(id: "MQ==") { name } )";
	}
	return text + "}";
}

TEST(HostileDocuments, FinishWithDataOrErrors)
{
	auto root = std::make_shared<Root>();
	auto service = makeOperations(root);

	// There are 2^30 paths to "me", over a thousand million, yet the answer holds it once because
	// repeated spreads merge.
	EXPECT_EQ(run(*service, fragmentBomb(30)), R"({"data":{"me":"hi"}})");

	const auto nested = run(*service, nestedFragmentBomb(25));
	// Either outcome is accepted; what counts is that the call returns. The failure text is cut to
	// 200 characters because the answer can be huge.
	EXPECT_TRUE(nested.starts_with(R"({"data":)") || nested.starts_with(R"({"errors":)")) << nested.substr(0, 200);

	const auto aliases = run(*service, manyFields(3000, false));
	// Checking the start is enough to see that the aliases come out in document order.
	EXPECT_TRUE(aliases.starts_with(R"({"data":{"a0":{"name":"n1"},"a1":)")) << aliases.substr(0, 200);

	// All 3000 fields have the same key, name and arguments, so a single entry remains.
	EXPECT_EQ(run(*service, manyFields(3000, true)), R"({"data":{"x":{"name":"n1"}}})");
}

} // namespace
