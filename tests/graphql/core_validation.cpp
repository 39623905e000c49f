// Validation rules: a corpus compared with graphql-core 3.2.8 (messages without "Did you
// mean" tails, and locations), skipped where graphql-core is absent; plus the library's own
// bounds.
#include "core_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace graphql;

namespace {

// Documents exercising every rule, valid and invalid.
const std::vector<std::string> kCorpus = {
	// valid
	"{ args }",
	"query Q($id: ID!, $f: Filter = {min: 1}) { node(id: $id) { id kids { label } } nodes(filter: $f) { id } }",
	"{ ...F } fragment F on Query { args ... on Query { slow } }",
	"query ($b: Boolean = true) { args @include(if: $b) }",
	"query ($l: [Int]) { echo(l: $l) }",
	"query ($i: Int) { echo(l: [$i, 2]) }",
	"{ echo(s: \"x\", f: 1, b: true, i: -5, id: 4, l: [1, 2], e: RED) }",
	"{ echo(l: 1) }",
	"{ nodes(filter: {tags: \"a\", color: GREEN}) { color } }",
	"subscription { tick { id } }",
	"subscription S { ...T } fragment T on Subscription { tick { id } }",
	"{ a: args a: args }",
	"{ node(id: 1) { id } node(id: 1) { label } }",
	"query ($n: Int = 3) { nodes(first: $n) { id } }",
	"query ($v: Int = 1) { touchless: echo(i: $v) }",
	"{ __typename node(id: \"x\") { __typename } }",
	"mutation { touch(n: 1) }",
	"query ($f: Int) { nodes(first: $f) { id } }",
	// operations
	"query A { args } query A { slow }",
	"{ args } { slow }",
	"{ args } query B { slow }",
	"subscription { tick { id } other }",
	"subscription S { tick { id } ...O } fragment O on Subscription { other }",
	"subscription { a: other b: other }",
	// fields
	"{ nope }",
	"{ node(id: 1) { nope } }",
	"{ node(id: 1) }",
	"{ nodes }",
	"{ args { x } }",
	"{ __typename { x } }",
	"{ node(id: 1) { kids } }",
	"{ node(id: 1) { ints { x } } }",
	// arguments
	"{ args(x: 1) }",
	"{ echo(s: \"a\", s: \"b\") }",
	"{ node { id } }",
	"{ node(id: null) { id } }",
	"mutation { touch }",
	"{ args @skip }",
	"{ args @skip(if: true, x: 1) }",
	// values
	"{ echo(i: \"x\") }",
	"{ echo(i: 2147483648) }",
	"{ echo(i: -2147483649) }",
	"{ echo(i: 1.5) }",
	"{ echo(f: \"x\") }",
	"{ echo(f: true) }",
	"{ echo(s: 5) }",
	"{ echo(s: RED) }",
	"{ echo(b: 1) }",
	"{ echo(b: \"true\") }",
	"{ echo(id: 1.5) }",
	"{ echo(id: true) }",
	"{ echo(e: BLUE) }",
	"{ echo(e: \"RED\") }",
	"{ echo(e: 1) }",
	"{ echo(l: [1, \"x\", 2.5]) }",
	"{ echo(l: [[1]]) }",
	"{ echo(s: [\"a\"]) }",
	"{ echo(s: {a: 1}) }",
	"{ nodes(filter: 5) { id } }",
	"{ nodes(filter: [1]) { id } }",
	"{ nodes(filter: {nope: 1}) { id } }",
	"{ nodes(filter: {min: 1, min: 2}) { id } }",
	"{ nodes(filter: {min: \"x\", tags: [1]}) { id } }",
	"{ nodes(filter: {color: \"RED\"}) { id } }",
	"{ echo(s: \"\"\"block\"\"\", i: \"\"\"1\"\"\") }",
	"{ echo(s: \"esc\\n\\\"\") echo2: echo(i: \"esc\\n\\\"\\u0001\") }",
	// directives
	"{ args @nope }",
	"query @skip(if: true) { args }",
	"mutation @include(if: true) { touch(n: 1) }",
	"subscription @skip(if: true) { other }",
	"{ ...F } fragment F on Query @skip(if: true) { args }",
	"query ($v: Int @skip(if: true)) { echo(i: $v) }",
	"{ args @skip(if: true) @skip(if: false) }",
	"{ args @include(if: \"yes\") }",
	"{ args @include(if: null) }",
	// variables
	"query ($a: Int, $a: Int) { echo(i: $a) }",
	"query ($v: Node) { args }",
	"query ($v: Nope) { args }",
	"query ($v: [Filter!]!) { args }",
	"{ echo(i: $x) }",
	"query Q { echo(i: $x) }",
	"query ($x: Int) { args }",
	"query Q($x: Int) { args }",
	"query ($s: String) { node(id: $s) { id } }",
	"query ($s: ID) { node(id: $s) { id } }",
	"query ($s: ID = \"MQ==\") { node(id: $s) { id } }",
	"query ($s: ID = null) { node(id: $s) { id } }",
	"query ($i: Int) { echo(l: $i) }",
	"query ($l: [Int!]) { echo(l: $l) }",
	"query ($l: [[Int]]) { echo(l: $l) }",
	"query ($b: Boolean) { args @skip(if: $b) }",
	"query ($i: Int = \"x\") { echo(i: $i) }",
	"query ($f: Filter = {nope: 1}) { nodes(filter: $f) { id } }",
	"query Q { ...F } fragment F on Query { echo(i: $undefined) }",
	"query Q($used: Int) { ...F } fragment F on Query { echo(i: $used) }",
	"query ($b: Boolean) { ...F } fragment F on Query { args @include(if: $b) }",
	"query ($c: Color) { nodes(filter: {color: $c}) { id } }",
	"query ($c: String) { nodes(filter: {color: $c}) { id } }",
	// fragments
	"{ ...F } fragment F on Query { args } fragment F on Query { slow }",
	"{ ...Nope }",
	"{ args } fragment G on Query { args }",
	"{ ...F } fragment F on Query { ...F }",
	"{ ...A } fragment A on Query { ...B } fragment B on Query { ...C } fragment C on Query { ...A }",
	"{ ...A } fragment A on Query { node(id: 1) { ...B } } fragment B on Node { kids { ...B } }",
	"{ ...F } fragment F on Nope { args }",
	"{ ... on Nope { args } }",
	"{ ...F } fragment F on String { args }",
	"{ ... on Color { args } }",
	"{ node(id: 1) { ... on Query { args } } }",
	"{ node(id: 1) { ...F } } fragment F on Query { args }",
	"{ ... { args } ... @skip(if: false) { slow } }",
	// overlapping fields
	"{ node(id: 1) { id } node(id: 2) { id } }",
	"{ a: args a: slow }",
	"{ echo(i: 1) echo(i: 2) }",
	"{ echo(i: 1) echo }",
	"{ echo(l: [1, 2]) echo(l: [1, 2]) }",
	"{ echo(s: \"a\") echo(s: \"b\") }",
	"{ node(id: 1) { x: id } node(id: 1) { x: label } }",
	"{ node(id: 1) { x: id y: label } node(id: 1) { x: label y: id } }",
	"{ node(id: 1) { kids { a: id } } node(id: 1) { kids { a: label } } }",
	"{ x: node(id: 1) { id } x: nodes { id } }",
	"{ x: args x: node(id: 1) { id } }",
	"{ node(id: 1) { c: color } node(id: 1) { c: label } }",
	"{ node(id: 1) { i: ints } node(id: 1) { i: kids { id } } }",
	"{ ...F args: slow } fragment F on Query { args }",
	"{ ...F ...G } fragment F on Query { x: args } fragment G on Query { x: slow }",
	"{ node(id: 1) { ...F } node(id: 1) { ...G } } fragment F on Node { a: id } fragment G on Node { a: label }",
};

std::string jsonString(std::string_view text)
{
	std::string out = "\"";
	for (const char c : text)
	{
		// Where char is signed, a byte such as 0xC3 is negative and would pass the test for
		// control characters below without this cast.
		const auto uc = static_cast<unsigned char>(c);
		if (c == '"' || c == '\\')
		{
			out.push_back('\\');
			out.push_back(c);
		}
		else if (uc < 0x20)
		{
			// The escape takes six characters and the terminator one, so eight bytes are enough.
			char buffer[8];
			std::snprintf(buffer, sizeof(buffer), "\\u%04x", uc);
			out.append(buffer);
		}
		else
		{
			out.push_back(c);
		}
	}
	return out + "\"";
}

// One line per document: the sorted errors as "message @ L:C L:C | ...".
std::string ourLine(const std::vector<service::schema_error>& errors)
{
	std::vector<std::string> items;
	for (const auto& error : errors)
	{
		std::string item = error.message;
		item.append(" @");
		auto add = [&item](const service::schema_location& where) {
			item.append(" ").append(std::to_string(where.line)).append(":").append(std::to_string(where.column));
		};
		if (error.location.line > 0)
		{
			add(error.location);
			for (const auto& more : error.additionalLocations)
				add(more);
		}
		items.push_back(item);
	}
	// The two validators may find errors in different orders, so both sides sort their items.
	// Locations within one item keep their order and are compared as reported.
	std::sort(items.begin(), items.end());
	// Every item is followed by the separator, even the last, and a valid document gives an empty
	// line. The script's join does the same.
	std::string line;
	for (const auto& item : items)
		line.append(item).append(" | ");
	return line;
}

// The shell command fails both when python3 is missing and when the import fails, so either case
// skips the comparison.
bool haveGraphqlCore()
{
	return std::system("python3 -c 'import graphql' >/dev/null 2>&1") == 0;
}

} // namespace

// Writes the schema and corpus as JSON, lets a Python script validate them with graphql-core,
// reads back one line per document and compares it with the line ourLine makes from this library's
// errors. Both sides must use the same text format, so a change to ourLine needs the same change
// in the script.
TEST(CoreValidation, MatchesGraphqlCore)
{
	if (!haveGraphqlCore())
	{
		GTEST_SKIP() << "graphql-core is not installed";
	}

	// The process id keeps test processes running at the same time from overwriting each other's
	// files.
	const std::string base = ::testing::TempDir() + "core_validation_" + std::to_string(::getpid());
	{
		// The block closes the stream, which flushes the file before Python opens it.
		std::ofstream input(base + ".json");
		// graphql-core builds its schema from this SDL, so it must describe the same types as the
		// fixture's service, or the errors differ for reasons unrelated to the rules.
		input << "{\"sdl\":" << jsonString(core::kSdl) << ",\"docs\":[";
		for (std::size_t i = 0; i < kCorpus.size(); ++i)
			input << (i ? "," : "") << jsonString(kCorpus[i]);
		input << "]}";
	}
	{
		std::ofstream script(base + ".py");
		// The script removes suggestion tails and leaves out errors about introspection fields at
		// the top of a subscription, which this library permits. It sorts after that editing, so
		// both sides sort the same text.
		script << R"PY(
import json, re, sys
from graphql import build_schema, parse, validate
data = json.load(open(sys.argv[1]))
schema = build_schema(data["sdl"])
out = []
for doc in data["docs"]:
    items = []
    for e in validate(schema, parse(doc)):
        message = re.sub(r" Did you mean .*\?$", "", e.message)
        if "introspection top level field" in message:
            continue
        item = message + " @"
        for l in (e.locations or []):
            item += " %d:%d" % (l.line, l.column)
        items.append(item)
    items.sort()
    out.append("".join(i + " | " for i in items))
json.dump(out, open(sys.argv[2], "w"))
)PY";
	}

	// The arguments are the input and then the output path. A failed script stops the test here,
	// before a missing or partial result is read.
	ASSERT_EQ(std::system(("python3 " + base + ".py " + base + ".json " + base + ".out").c_str()), 0);

	std::ifstream output(base + ".out");
	std::stringstream text;
	text << output.rdbuf();
	// Minimal JSON list-of-strings reader.
	std::vector<std::string> expected;
	const auto all = text.str();
	for (std::size_t i = 0; i < all.size(); ++i)
	{
		// Brackets, commas and spaces between the strings are skipped; only an opening quote
		// starts a value.
		if (all[i] != '"')
			continue;
		std::string value;
		// The first ++i steps over the opening quote. The loop stops on the closing quote, and the
		// outer loop then moves past it.
		for (++i; i < all.size() && all[i] != '"'; ++i)
		{
			if (all[i] == '\\' && i + 1 < all.size())
			{
				// An escape is consumed as a pair, so a doubled backslash followed by u0001 gives
				// one backslash and the plain text u0001.
				++i;
				if (all[i] == 'u')
				{
					// i stands on the u, so the digits begin at i + 1. Adding 4 leaves i on the
					// last digit, and the loop's own ++i goes on to the next character.
					value.push_back(static_cast<char>(std::stoi(all.substr(i + 1, 4), nullptr, 16)));
					i += 4;
					continue;
				}
				value.push_back(all[i] == 'n' ? '\n' : all[i]);
				continue;
			}
			value.push_back(all[i]);
		}
		expected.push_back(value);
	}
	// Results are matched to documents by index alone, so a different count would pair them
	// wrongly or read past the end.
	ASSERT_EQ(expected.size(), kCorpus.size());

	// One service validates the whole corpus, so anything left over from one document would show
	// in the result of a later one.
	core::Service service;
	for (std::size_t i = 0; i < kCorpus.size(); ++i)
	{
		const auto ours = ourLine(service.request->validate(peg::parseString(kCorpus[i])));
		// The document is printed on a mismatch, since the error lines alone don't identify it.
		EXPECT_EQ(ours, expected[i]) << kCorpus[i];
	}
}

// This is the deliberate difference from graphql-core that the comparison script filters out, so
// it is pinned down separately here.
TEST(CoreValidation, SubscriptionTypenameIsAllowed)
{
	core::Service service;
	EXPECT_TRUE(service.request->validate(peg::parseString("subscription { __typename }")).empty());
}

TEST(CoreValidation, DeepFragmentChainsAreRefused)
{
	// Each fragment spreads the next, from F0 to F3000. The chain has no cycle, and every fragment
	// is defined and used, so its depth is the only thing to report.
	std::string document = "{ ...F0 }";
	for (int i = 0; i < 3000; ++i)
		document += " fragment F" + std::to_string(i) + " on Query { ...F" + std::to_string(i + 1) + " }";
	document += " fragment F3000 on Query { args }";

	core::Service service;
	const auto errors = service.request->validate(peg::parseString(document));
	// Exactly one error is expected, and the check also guards the access to errors[0].
	ASSERT_EQ(errors.size(), 1u);
	// rfind with position 0 tests for a prefix, which leaves the rest of the message free.
	EXPECT_EQ(errors[0].message.rfind("Document nested too deeply through fragments", 0), 0u);
}

TEST(CoreValidation, ExponentialOverlapIsBounded)
{
	// Each fragment doubles the fields to compare.
	std::string document = "{ ...F20 } fragment F0 on Node { id }";
	// F1 spreads F0 twice, F2 reaches it four times, and F20 reaches it 2^20 = 1048576 times,
	// although the document grows by only one fragment per step. F20 alone is on Query, because
	// the operation spreads it at the root.
	for (int i = 1; i <= 20; ++i)
	{
		document += " fragment F" + std::to_string(i) + " on " + (i == 20 ? "Query" : "Node")
			+ " { a: node(id: 1) { ...F" + std::to_string(i - 1) + " } b: node(id: 1) { ...F"
			+ std::to_string(i - 1) + " } }";
	}

	core::Service service;
	// steady_clock is not affected by changes to the system time. The measured span includes
	// parsing as well as validation.
	const auto start = std::chrono::steady_clock::now();
	const auto errors = service.request->validate(peg::parseString(document));
	// Only the time is checked, with a wide limit for slow machines; which errors come back is
	// left open.
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
	(void)errors;
}

TEST(CoreValidation, ErrorLimit)
{
	std::string document = "{";
	// The names differ, nope0 to nope149, so each is an unknown field of its own and no two share
	// a response key.
	for (int i = 0; i < 150; ++i)
		document += " nope" + std::to_string(i);
	document += " }";

	core::Service service;
	const auto errors = service.request->validate(peg::parseString(document));
	// The 150 unknown fields would give 150 errors; the list stops at 100 and the notice makes
	// 101.
	ASSERT_EQ(errors.size(), 101u);
	// The notice comes last, after the errors that were kept.
	EXPECT_EQ(errors.back().message, "Too many validation errors, error limit reached. Validation aborted.");
}
