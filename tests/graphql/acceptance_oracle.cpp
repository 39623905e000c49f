// Compares our validator with graphql-core (Python) over a corpus of valid and invalid
// documents: the same documents must be refused, with the same messages (graphql-core's
// wording without its "Did you mean" tails) at the same locations. Skipped where python3 or
// graphql-core is not installed.
#include "fixture_schema.h"

#include "graphqlservice/GraphQLParse.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>

using namespace graphql;
using namespace graphql::fixture;

namespace {

// Introspection fields, which graphql-core always has and our schema has not, and
// `subscription { __typename }`, which we allow on purpose, are left out of the corpus.
const std::vector<std::string_view> kCorpus = {
	// Accepted.
	R"({ me })",
	R"({ __typename me you })",
	R"(query Q { item(id: "MQ==") { id name flags link bpm config { name value } children { id } } })",
	R"(query ($id: ID!) { item(id: $id) { name } })",
	R"(query ($id: ID = "MQ==") { item(id: $id) { name } })",
	R"({ item(id: 5) { id } })",
	R"({ count(input: {ids: ["MQ==", null, 5]}) })",
	R"({ count(input: {ids: "MQ=="}) })",
	R"({ count(input: {}) })",
	R"({ count })",
	R"(mutation { seek(millis: 5) addItem(name: "x", folder_id: null) { id } })",
	R"(mutation ($m: Int!, $s: Int) { seek(millis: $m, slot_index: $s) })",
	R"(mutation ($m: Int! = 5) { seek(millis: $m) })",
	R"(subscription { playerState { name } })",
	R"(subscription S { playerState { ...F } } fragment F on Item { id })",
	R"(query { item(id: "MQ==") { ...F ... on Item { name } ... { bpm } } } fragment F on Item { id name })",
	R"({ a: item(id: "MQ==") { name } b: item(id: "Mg==") { name } })",
	R"({ me @skip(if: true) you @include(if: false) })",
	R"(query ($s: Boolean!) { me @skip(if: $s) })",
	R"(query ($s: Boolean = true) { me @skip(if: $s) })",
	R"({ item(id: "MQ==") { name name } })",
	R"({ item(id: "MQ==") { name } item(id: "MQ==") { id } })",
	R"(query ($l: [ID]) { count(input: {ids: $l}) })",
	R"(query ($l: [ID!]!) { count(input: {ids: $l}) })",
	R"(query ($i: IdArray) { count(input: $i) })",
	R"(query ($i: IdArray = {ids: ["MQ=="]}) { count(input: $i) })",
	R"(query A { me } query B { you })",
	R"({ item(id: """MQ==""") { name } })",
	R"({ item(id: "MQ==") { ... @skip(if: true) { name } } })",
	R"(query ($b: Boolean!) { item(id: "MQ==") { ...F @include(if: $b) } } fragment F on Item { name })",
	R"(query ($x: ID!) { ...Q } fragment Q on Query { item(id: $x) { id } })",
	R"({ items { children { children { id } } } })",
	R"({ item(id: "MQ==") { ...A } } fragment A on Item { ...B } fragment B on Item { id })",
	R"({ a: item(id: "MQ==") { name } a: item(id: "MQ==") { name } })",
	R"(mutation { __typename })",
	// Refused.
	R"({ nope })",
	R"({ item(id: "MQ==") { config { id } } })",
	R"({ item(id: "MQ==") })",
	R"({ me { x } })",
	R"({ items })",
	R"({ items { flags { x } } })",
	R"({ item(id: "MQ==") { children } })",
	R"(mutation { addItem(name: "a") })",
	R"(mutation { seek })",
	R"(mutation { seek(millis: null) })",
	R"(mutation { seek(millis: "x") })",
	R"(mutation { seek(millis: 2147483648) })",
	R"(mutation { seek(millis: 1.5) })",
	R"(mutation { addItem(name: 5) { id } })",
	R"(mutation { addItem(name: LOOP) { id } })",
	R"({ me(x: 1) })",
	R"({ me(x: 1, x: 2) })",
	R"({ item(id: 1.5) { id } })",
	R"({ item(id: true) { id } })",
	R"({ item(id: "MQ==", id: "Mg==") { id } })",
	R"({ count(input: 5) })",
	R"({ count(input: {nope: 1}) })",
	R"({ count(input: {ids: [], ids: []}) })",
	R"({ count(input: {ids: [1.5]}) })",
	R"({ count(input: {ids: {ids: 1}}) })",
	R"({ me @foo })",
	R"(query @skip(if: true) { me })",
	R"({ me @skip(if: true) @skip(if: false) })",
	R"({ me @include })",
	R"({ me @skip(if: "yes") })",
	R"({ me @skip(if: true, unless: false) })",
	R"(query Q { me } query Q { you })",
	R"({ me } query B { you })",
	R"({ me } { you })",
	R"(subscription { playerState { name } p2: playerState { name } })",
	R"(subscription { ...F } fragment F on Subscription { playerState { id } p: playerState { id } })",
	R"(mutation ($a: Int!, $a: Int!) { seek(millis: $a) })",
	R"(query ($v: Item) { me })",
	R"(query ($v: Nope) { me })",
	R"({ item(id: $y) { id } })",
	R"(query ($x: Int) { me })",
	R"(query ($id: String) { item(id: $id) { name } })",
	R"(query ($id: ID) { item(id: $id) { name } })",
	R"(query ($s: Boolean) { me @skip(if: $s) })",
	R"(query ($x: [[ID!]!]) { count(input: {ids: $x}) })",
	R"(query ($l: LinkType = FOO) { me })",
	R"(query ($m: Int = "x") { me })",
	R"(query ($i: IdArray = {nope: 1}) { count(input: $i) })",
	R"(query { ...Q } fragment Q on Query { item(id: $x) { id } })",
	R"(fragment F on Item { id } fragment F on Item { name } { item(id: "MQ==") { ...F } })",
	R"({ item(id: "MQ==") { ...H } })",
	R"({ me } fragment G on Item { id })",
	R"({ item(id: "MQ==") { ...F } } fragment F on Item { ...F })",
	R"({ item(id: "MQ==") { ...A } } fragment A on Item { ...B } fragment B on Item { ...A })",
	R"({ item(id: "MQ==") { ...F } } fragment F on Nope { id })",
	R"({ me ...F } fragment F on String { length })",
	R"({ item(id: "MQ==") { ... on Config { name } } })",
	R"({ item(id: "MQ==") { ...C } } fragment C on Config { name })",
	R"({ item(id: "MQ==") { ... on Nope { id } } })",
	R"({ item(id: "MQ==") { name } item(id: "Mg==") { id } })",
	R"({ a: me a: you })",
	R"({ item(id: "MQ==") { a: name a: bpm } })",
	R"({ item(id: "MQ==") { config { name } } item(id: "MQ==") { config { name: value } } })",
	R"({ a: item(id: "MQ==") { name } ...F } fragment F on Query { a: item(id: "Mg==") { name } })",
	R"(query ($a: ID!) { x: item(id: $a) { id } x: item(id: "MQ==") { id } })",
	R"(mutation { seek(millis: 1) m: seek(millis: 2, slot_index: 3) addItem(name: "a", nope: 1) { id } })",
	R"(subscription S { playerState { id } me })",
	// Variables, defaults and coercion in positions.
	R"(query ($l: [ID] = "MQ==") { count(input: {ids: $l}) })",
	R"(query ($b: Boolean = null) { me @skip(if: $b) })",
	R"(query ($x: String) { count(input: {ids: [$x]}) })",
	R"(query ($x: ID) { count(input: {ids: [$x]}) })",
	R"(query ($x: ID!) { count(input: {ids: [$x, null]}) })",
	R"(query ($i: IdArray!) { count(input: $i) })",
	R"(query ($i: [IdArray]) { count(input: $i) })",
	R"(query ($m: Int) { seek: me })",
	R"(mutation ($m: Int = 3) { seek(millis: $m) })",
	R"(mutation ($m: Float!) { seek(millis: $m) })",
	R"(query ($v: Boolean!) { ...A } fragment A on Query { me @include(if: $v) } query B { ...A })",
	R"(query A($v: Boolean!) { ...F } query B { me } fragment F on Query { me @skip(if: $v) })",
	R"(query ($a: ID!, $b: ID!) { item(id: $a) { id } })",
	R"(query ($i: IdArray = {ids: [1.5]}) { count(input: $i) })",
	R"(query ($i: IdArray = {ids: $other}) { count(input: $i) })",
	R"(query ($l: LinkType) { me })",
	R"(query ($l: [LinkType!] = [STOP, LOOP]) { me @skip(if: false) })",
	R"(query ($l: Config) { me })",
	// Values of the wrong shape.
	R"({ count(input: {ids: [[1]]}) })",
	R"({ count(input: [{ids: []}]) })",
	R"({ count(input: {ids: null}) })",
	R"({ count(input: null) })",
	R"({ item(id: STOP) { id } })",
	R"({ item(id: -5) { id } })",
	R"({ item(id: 99999999999) { id } })",
	R"(mutation { seek(millis: -2147483648) })",
	R"(mutation { seek(millis: -2147483649) })",
	R"(mutation { seek(millis: 1e3) })",
	R"(mutation { seek(millis: true) })",
	R"(mutation { seek(millis: [1]) })",
	R"(mutation { addItem(name: """block""", folder_id: 5) { id } })",
	R"(mutation { addItem(name: null) { id } })",
	R"(mutation { addItem(name: ["a"]) { id } })",
	// Field merging through fragments and nesting.
	R"({ ...A ...B } fragment A on Query { x: me } fragment B on Query { x: you })",
	R"({ ...A ...B } fragment A on Query { x: me } fragment B on Query { x: me })",
	R"({ item(id: "MQ==") { ... on Item { n: name } n: bpm } })",
	R"({ items { name } items { name: bpm } })",
	R"({ items { config { name } } items { config { name } } })",
	R"({ a: item(id: "MQ==") { id } ... { a: item(id: "MQ==") { name } } })",
	R"(query ($x: ID!) { item(id: $x) { id } item(id: $x) { name } })",
	R"(query ($x: ID!, $y: ID!) { item(id: $x) { id } item(id: $y) { name } })",
	R"({ me @skip(if: true) me @include(if: false) })",
	// Directives in other places.
	R"(query ($v: Int @skip(if: true)) { me })",
	R"(fragment F on Query @skip(if: true) { me } { ...F })",
	R"({ ...F @skip(if: true) } fragment F on Query { me })",
	R"(mutation @include(if: true) { seek(millis: 1) })",
	R"({ me @deprecated })",
	R"({ me @skip(if: true) @include(if: true) @skip(if: false) })",
	// Fragments and spreads.
	R"({ ... on Query { me } ... on Mutation { seek(millis: 1) } })",
	R"(subscription { ... on Subscription { playerState { id } } })",
	R"({ items { ... on Item { ...I } } } fragment I on Item { config { ...C } } fragment C on Config { name })",
	R"({ ...A } fragment A on Query { ...B } fragment B on Query { ...C } fragment C on Query { ...A })",
	R"({ ...A } fragment A on Query { ...B ...B } fragment B on Query { me })",
	R"({ item(id: "MQ==") { ...F } } fragment F on Item { ...G } fragment G on Config { name })",
	R"({ me } fragment F on Item { ...G } fragment G on Item { id })",
	R"({ item(id: "MQ==") { ... on Item { ... on Item { ... on Config { name } } } } })",
	R"({ item(id: "MQ==") { ...on LinkType { x } } })",
	R"({ item(id: "MQ==") { ... on IdArray { ids } } })",
	// Names.
	R"(query Q { me } mutation Q { seek(millis: 1) })",
	R"(query Q { me } fragment Q on Query { me })",
	R"(subscription S { playerState { id } } subscription S { playerState { name } })",
	R"({ __typename @skip(if: true) })",
	R"({ item(id: "MQ==") { __typename(x: 1) } })",
	R"({ item(id: "MQ==") { __typename { x } } })",
	R"({ items { __schema } })",
	// Syntax errors (both sides refuse at parse time).
	R"({ me(id: ) })",
	R"(query { })",
};

// Builds the oracle's input, one JSON object with the schema text under "sdl" and the corpus under
// "documents". The documents keep the corpus order, because the test later pairs answers with
// documents by index alone.
std::string corpusRequest()
{
	rapidjson::StringBuffer buffer;
	rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
	writer.StartObject();
	writer.Key("sdl");
	// The length is passed explicitly because a string view need not end in a null character. The
	// JSON writer also escapes the quotes and line breaks in the text.
	writer.String(kSdl.data(), static_cast<rapidjson::SizeType>(kSdl.size()));
	writer.Key("documents");
	writer.StartArray();
	for (auto document : kCorpus)
	{
		writer.String(document.data(), static_cast<rapidjson::SizeType>(document.size()));
	}
	writer.EndArray();
	writer.EndObject();
	// GetString points into the local buffer; the conversion to std::string copies the text before
	// the buffer is destroyed.
	return buffer.GetString();
}

// Runs the oracle script; answers its stdout, or nullopt (with why) when it cannot run.
std::optional<std::string> runOracle(std::string& why)
{
	const auto dir = std::filesystem::temp_directory_path();
	// popen gives a pipe in one direction, here for reading the answer, so the request travels
	// through a file redirected to the script's stdin. The process id in the name keeps test
	// processes that run at the same time from overwriting each other's request.
	const auto input = dir / ("graphql_oracle_" + std::to_string(::getpid()) + ".json");
	{
		// The inner block closes the stream, which flushes it. Without that the script could read
		// a file that is still incomplete.
		std::ofstream out(input);
		out << corpusRequest();
	}

	// The script path and the temporary file are ours; quote them for the shell anyway.
	const std::string command =
		"python3 '" + std::string(GRAPHQL_ORACLE_SCRIPT) + "' < '" + input.string() + "' 2>/dev/null";
	// A null result means that the pipe or the shell could not be set up. A missing python3 does
	// not show here: the shell starts, fails to find the command and exits with 127, which is
	// handled after pclose.
	FILE* pipe = ::popen(command.c_str(), "r");
	if (!pipe)
	{
		std::filesystem::remove(input);
		why = "cannot start python3";
		return std::nullopt;
	}

	std::string output;
	char chunk[4096];
	// Reads until fread returns 0. Appending exactly n bytes handles a short last chunk: an answer
	// of 10000 bytes arrives as 4096, 4096 and 1808. The pipe is drained before pclose, since a
	// script with much output would otherwise block on a full pipe or fail while writing.
	for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
	{
		output.append(chunk, n);
	}
	// pclose waits for the command to end, so the input file is removed after the script has
	// finished with it. The returned value is a wait status, not an exit code, and needs the W
	// macros below.
	const int status = ::pclose(pipe);
	std::filesystem::remove(input);

	// WEXITSTATUS has a meaning only after a normal exit, hence the order of the two tests. A
	// command ended by a signal takes this branch too and gets the code -1 below.
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
	{
		const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
		// Codes 3, 4 and 127 stand for a missing or unsuitable installation and lead to a skipped
		// test. With another code, for example 1 after an uncaught Python exception, the failure
		// is recorded first; ADD_FAILURE does not return, so the function still goes on to give a
		// reason and nullopt.
		if (code != 3 && code != 4 && code != 127)
		{
			// graphql-core is there but the script failed: that is a fault, not an absence.
			ADD_FAILURE() << "the graphql-core oracle failed with status " << code;
		}
		why = code == 3 ? "graphql-core is not installed"
			: code == 4 ? "graphql-core is not a 3.2 release"
						: "python3 is not installed or the oracle failed";
		return std::nullopt;
	}
	return output;
}

// The common form to which both validators' answers are reduced before they are compared. It has
// three states: syntax set with no errors, errors filled, or neither, which means that the
// document was accepted. The set drops repeated texts and the order in which errors were reported,
// so neither counts as a difference.
struct Verdict
{
	// Set when the document did not parse. No message is kept for that case, so errors stays empty
	// and must not be read as acceptance without looking at this flag.
	bool syntax = false;
	// Unique "message @ L:C L:C" texts.
	std::set<std::string> errors;
};

// Gives the text for failure messages. The syntax flag is tested first, because a syntax verdict
// has an empty error set and would otherwise be described as accepted.
std::string describe(const Verdict& v)
{
	if (v.syntax)
	{
		return "syntax error";
	}
	if (v.errors.empty())
	{
		return "accepted";
	}
	std::string text;
	for (const auto& e : v.errors)
	{
		text += "\n    " + e;
	}
	return text;
}

// Judges one document in up to three steps: parse, validate, and for a refused document also
// resolve, to get the errors in response form. A parse error ends the work at once, since there is
// no tree to validate.
Verdict ours(const service::Request& request, std::string_view document)
{
	Verdict verdict;
	peg::ast ast;
	try
	{
		ast = peg::parseString(document);
	}
	catch (const peg::parse_error&)
	{
		verdict.syntax = true;
		return verdict;
	}

	// An accepted document returns here and is not resolved. The test relies on this when it
	// expects that no getter has run after the whole corpus.
	if (request.validate(ast).empty())
	{
		return verdict;
	}

	// The error objects as a client sees them (every location of each error).
	const auto result = request.resolve(nullptr, ast, "", response::Value(response::Type::Map)).get();
	// The texts come from the finished response, so the comparison covers the message and location
	// fields as they are sent, not just the validator's internal list.
	for (const auto& error : result["errors"].get<response::ListType>())
	{
		std::string text = error["message"].get<response::StringType>() + " @";
		// An error without a list of locations keeps the bare " @" ending. theirs() builds the
		// same ending from an empty array, so the two texts still match.
		if (error["locations"].type() == response::Type::List)
		{
			for (const auto& location : error["locations"].get<response::ListType>())
			{
				text += " " + std::to_string(location["line"].get<response::IntType>()) + ":"
					+ std::to_string(location["column"].get<response::IntType>());
			}
		}
		verdict.errors.insert(text);
	}
	return verdict;
}

// Turns one answer of the script into a Verdict. The text has to be put together exactly as in
// ours(), because the test compares whole strings; a change to the format in one function needs
// the same change in the other.
Verdict theirs(const rapidjson::Value& entry)
{
	Verdict verdict;
	// The presence of the member decides, whatever its value. An entry without it must carry an
	// "errors" array, which is empty for an accepted document.
	if (entry.HasMember("syntax"))
	{
		verdict.syntax = true;
		return verdict;
	}
	for (const auto& error : entry["errors"].GetArray())
	{
		std::string text = std::string(error["message"].GetString()) + " @";
		for (const auto& location : error["locations"].GetArray())
		{
			// Each location is a pair of line and column, so [[1,3],[1,14]] becomes " 1:3 1:14".
			text += " " + std::to_string(location[0].GetInt()) + ":" + std::to_string(location[1].GetInt());
		}
		verdict.errors.insert(text);
	}
	return verdict;
}

TEST(GraphQLCoreOracle, SameDecisionsMessagesAndLocations)
{
	std::string why;
	const auto output = runOracle(why);
	// The reason was filled in by runOracle. If the script itself broke, a failure is already
	// recorded and this skip does not hide it.
	if (!output)
	{
		GTEST_SKIP() << "graphql-core comparison skipped: " << why;
	}

	rapidjson::Document answers;
	answers.Parse(output->c_str());
	// The raw output is printed on failure, since stray text from the script is easiest to
	// recognise there.
	ASSERT_FALSE(answers.HasParseError()) << *output;
	ASSERT_TRUE(answers.IsArray());
	// Answers are matched by position, so a missing or extra one would compare unrelated documents
	// or index past the end of the array. The fatal assertion stops the test before the loop.
	ASSERT_EQ(answers.Size(), kCorpus.size());

	// One root serves the whole corpus, so its getterCalls adds up over all documents and a single
	// check after the loop is enough.
	auto root = std::make_shared<Root>();
	auto service = makeOperations(root);

	for (std::size_t i = 0; i < kCorpus.size(); ++i)
	{
		const auto document = kCorpus[i];
		const auto mine = ours(*service, document);
		const auto reference = theirs(answers[static_cast<rapidjson::SizeType>(i)]);
		// A document counts as refused whether it failed in the parser or in validation. The two
		// sides may therefore refuse at different stages and still agree here.
		const bool refusedByUs = mine.syntax || !mine.errors.empty();
		const bool refusedByThem = reference.syntax || !reference.errors.empty();

		// This check is not fatal, so one run reports each differing document with both verdicts
		// instead of stopping at the first.
		EXPECT_EQ(refusedByUs, refusedByThem)
			<< document << "\n  ours:   " << describe(mine) << "\n  theirs: " << describe(reference);

		// Texts are compared when both sides parsed the document and both refused it. A syntax
		// verdict holds no texts to compare, and a difference in the decision itself was reported
		// just above.
		if (!mine.syntax && !reference.syntax && refusedByUs && refusedByThem)
		{
			EXPECT_EQ(mine.errors, reference.errors)
				<< document << "\n  ours:   " << describe(mine) << "\n  theirs: " << describe(reference);
		}
	}

	// Accepted documents were merely validated, and refused ones must be turned away before
	// execution. A count above 0 means that resolve ran a getter for a document that validation
	// had refused.
	EXPECT_EQ(root->getterCalls, 0);
}

} // namespace
