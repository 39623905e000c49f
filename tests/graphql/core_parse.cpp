// Parser internals: tokens, strings, block strings, numbers, bounds and error positions; the
// measure of an operation.
#include "core_fixture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace graphql;

namespace {

// Tests the parser from three sides: which documents it accepts or refuses, what values it
// decodes, and how it measures an operation. Refusals go through parseErrorOf, which turns a
// parse_error into its message so that text and position are compared at once. Decoded values go
// through echo, which runs a query on the core fixture and compares the JSON that comes back. The
// measuring tests call peg::measureOperation directly on parsed documents, with no schema.
std::string parseErrorOf(std::string_view text)
{
	try
	{
		peg::parseString(text);
	}
	catch (const peg::parse_error& ex)
	{
		return ex.what();
	}

	return "no error";
}

// The value of the single argument "s" of the first field, through execution.
std::string echo(std::string_view argument)
{
	// A new service for each call, so no state carries over between checks. The argument text s:
	// "x" becomes the document { echo(s: "x") }.
	core::Service service;
	return service.run("{ echo(" + std::string(argument) + ") }");
}

} // namespace

TEST(CoreParse, AcceptsTheExecutableGrammar)
{
	// Besides the ordinary forms, these cover a leading byte order mark, commas treated as blanks,
	// comments ended by CRLF, a lone CR as a line break, and keywords used as field names.
	const char* documents[] = {
		"{ a }",
		"query { a }",
		"query Q($a: Int = 1, $b: [String!]! @dir) @dir(x: 1) { a(x: $a) @skip(if: true) }",
		"mutation M { a }",
		"subscription S { a }",
		"{ ...F ... on T { a } ... @include(if: true) { b } } fragment F on T { c }",
		"{ a: b(x: [1, 2.5, -3e4, \"s\", \"\"\"block\"\"\", true, false, null, ENUM, {k: $v}]) }",
		"\xef\xbb\xbf{ a }",
		"{ a, b,, c }",
		"# comment\n{ a # trailing\r\n b\r c }",
		"{ on fragment query mutation subscription true false null }",
		"{ a(x: \"\\u{1F600}\") }",
	};

	for (const auto* document : documents)
	{
		EXPECT_NO_THROW(peg::parseString(document)) << document;
	}
}

// Lines and columns start at 1, and an error at the end of input points one past the last byte: "{
// a" has three bytes, so the position is 1:4.
TEST(CoreParse, RefusesWithPositions)
{
	EXPECT_EQ(parseErrorOf(""), "1:1: Syntax Error: Unexpected <EOF>, the document has no definitions.");
	// Comments and commas do not count as content. The second line holds two commas, so the end is
	// at 2:3.
	EXPECT_EQ(parseErrorOf(" # only a comment\n,,"),
		"2:3: Syntax Error: Unexpected <EOF>, the document has no definitions.");
	EXPECT_EQ(parseErrorOf("{ a"), "1:4: Syntax Error: Expected Name, found <EOF>.");
	EXPECT_EQ(parseErrorOf("{\n  a(x: )\n}"), "2:8: Syntax Error: Unexpected \")\".");
	EXPECT_EQ(parseErrorOf("query { }"), "1:9: Syntax Error: Expected Name, found \"}\".");
	EXPECT_EQ(parseErrorOf("{ a } b"), "1:7: Syntax Error: Unexpected Name \"b\".");
	EXPECT_EQ(parseErrorOf("fragment on on T { a }"), "1:10: Syntax Error: Unexpected Name \"on\".");
	// The column is that of the offending character and not the start of the number: 0 stands at 8
	// and the refused 1 at 9.
	EXPECT_EQ(parseErrorOf("{ a(x: 01) }"), "1:9: Syntax Error: Invalid number, unexpected digit after 0.");
	EXPECT_EQ(parseErrorOf("{ a(x: 1.) }"), "1:10: Syntax Error: Invalid number, expected digit.");
	EXPECT_EQ(parseErrorOf("{ a(x: 1x) }"), "1:9: Syntax Error: Invalid number, expected digit.");
	EXPECT_EQ(parseErrorOf("{ a(x: \"abc) }"), "1:15: Syntax Error: Unterminated string.");
	EXPECT_EQ(parseErrorOf("{ a(x: \"a\nb\") }"), "1:10: Syntax Error: Unterminated string.");
	EXPECT_EQ(parseErrorOf("{ a(x: \"\\q\") }"), "1:9: Syntax Error: Invalid character escape sequence.");
	// These three escapes name no valid character: a high surrogate without its partner, a low
	// surrogate alone, and a value above U+10FFFF.
	EXPECT_EQ(parseErrorOf("{ a(x: \"\\uD800\") }"), "1:9: Syntax Error: Invalid Unicode escape sequence.");
	EXPECT_EQ(parseErrorOf("{ a(x: \"\\uDC00\") }"), "1:9: Syntax Error: Invalid Unicode escape sequence.");
	EXPECT_EQ(parseErrorOf("{ a(x: \"\\u{110000}\") }"), "1:9: Syntax Error: Invalid Unicode escape sequence.");
	// A variable is fine as an argument value; the next check shows the same syntax refused in a
	// default value, which must be constant.
	EXPECT_EQ(parseErrorOf("{ a(x: $v) }") , "no error");
	EXPECT_EQ(parseErrorOf("query ($v: Int = $w) { a }"), "1:18: Syntax Error: Unexpected variable in a constant value.");
	EXPECT_EQ(parseErrorOf("{ a }\x01"), "1:6: Syntax Error: Invalid character: U+0001.");
	// Three kinds of bad UTF-8: a byte that never occurs in it, an overlong form of U+0000, and an
	// encoded surrogate.
	EXPECT_EQ(parseErrorOf("{ a(x: \"\xff\") }"), "1:9: Syntax Error: Invalid UTF-8 sequence.");
	EXPECT_EQ(parseErrorOf("{ a(x: \"\xc0\x80\") }"), "1:9: Syntax Error: Invalid UTF-8 sequence.");
	EXPECT_EQ(parseErrorOf("{ a(x: \"\xed\xa0\x80\") }"), "1:9: Syntax Error: Invalid UTF-8 sequence.");
	EXPECT_EQ(parseErrorOf("{ .. }"), "1:3: Syntax Error: Unexpected character: \".\".");
	EXPECT_EQ(parseErrorOf("type Query { a: Int }"),
		"1:1: Syntax Error: Unexpected Name \"type\": type system definitions are not supported in "
		"executable documents.");
}

TEST(CoreParse, ParseErrorIsARuntimeErrorWithLineAndColumn)
{
	try
	{
		// The third line has three blanks, a at column 4 and the bracket at 5, so the input ends
		// at column 6.
		peg::parseString("{\n\n   a(");
		FAIL();
	}
	catch (const std::runtime_error& ex)
	{
		// Caught as the base class to prove the inheritance, then cast back to reach the position.
		// The ASSERT stops the test before a null pointer would be used.
		const auto* error = dynamic_cast<const peg::parse_error*>(&ex);
		ASSERT_NE(error, nullptr);
		EXPECT_EQ(error->line(), 3u);
		EXPECT_EQ(error->column(), 6u);
	}
}

TEST(CoreParse, NestingAndSizeBounds)
{
	// Builds that many selection sets inside each other; depth 2 gives "{ a { a }}".
	auto nested = [](std::size_t depth) {
		std::string text;

		for (std::size_t i = 0; i < depth; ++i)
		{
			text += "{ a ";
		}

		for (std::size_t i = 0; i < depth; ++i)
		{
			text += "}";
		}

		return text;
	};

	// The limit itself is accepted and one more is refused, which fixes the exact boundary. The
	// much deeper inputs after it must end in a parse_error and not in an exhausted stack.
	EXPECT_NO_THROW(peg::parseString(nested(peg::kMaxNestingDepth)));
	EXPECT_THROW(peg::parseString(nested(peg::kMaxNestingDepth + 1)), peg::parse_error);
	EXPECT_THROW(peg::parseString(nested(100000)), peg::parse_error);

	// Lists, objects and list types nest through syntax of their own, so each needs its own check
	// that depth is bounded.
	const std::string lists = "{ a(x: " + std::string(100000, '[') + std::string(100000, ']') + ") }";
	EXPECT_THROW(peg::parseString(lists), peg::parse_error);

	const std::string objects = [] {
		std::string text = "{ a(x: ";
		for (int i = 0; i < 50000; ++i)
			text += "{k: ";
		text += "1";
		for (int i = 0; i < 50000; ++i)
			text += "}";
		return text + ") }";
	}();
	EXPECT_THROW(peg::parseString(objects), peg::parse_error);

	const std::string types = "query ($v: " + std::string(100000, '[') + "Int" + std::string(100000, ']') + ") { a }";
	EXPECT_THROW(peg::parseString(types), peg::parse_error);

	// The document is valid and flat, so its length, five bytes over the limit, is the reason for
	// refusal.
	const std::string big = "{ a }" + std::string(peg::kMaxDocumentSize, ' ');
	EXPECT_THROW(peg::parseString(big), peg::parse_error);
}

TEST(CoreParse, StringValues)
{
	// The expected text is escaped twice: echo returns JSON text, and that text is then a string
	// inside the response JSON.
	EXPECT_EQ(echo(R"(s: "plain")"), R"({"data":{"echo":"{\"s\":\"plain\"}"}})");
	EXPECT_EQ(echo(R"(s: "q\"b\\s\/n\nt\tu\u00e9\uD83D\uDE00")"),
		"{\"data\":{\"echo\":\"{\\\"s\\\":\\\"q\\\\\\\"b\\\\\\\\s/n\\\\nt\\\\tu\xc3\xa9\xf0\x9f\x98\x80\\\"}\"}}");
	EXPECT_EQ(echo("s: \"\\u{41}\\u{1F600}\""),
		"{\"data\":{\"echo\":\"{\\\"s\\\":\\\"A\xf0\x9f\x98\x80\\\"}\"}}");
}

TEST(CoreParse, BlockStrings)
{
	// Common indentation and blank first/last lines removed; \""" kept as """.
	EXPECT_EQ(echo("s: \"\"\"\n    hello\n      world\n    \\\"\"\" \n\n  \"\"\""),
		R"({"data":{"echo":"{\"s\":\"hello\\n  world\\n\\\"\\\"\\\" \"}"}})");
	// Text on the opening line keeps its leading blanks, because that line takes no part in
	// removing the common indentation.
	EXPECT_EQ(echo("s: \"\"\"  one line  \"\"\""), R"({"data":{"echo":"{\"s\":\"  one line  \"}"}})");
	// CRLF and a lone CR both become \n. The two later lines share an indentation of two blanks,
	// which is removed.
	EXPECT_EQ(echo("s: \"\"\"a\r\n  b\r  c\"\"\""), R"({"data":{"echo":"{\"s\":\"a\\nb\\nc\"}"}})");
	EXPECT_EQ(echo("s: \"\"\"\"\"\""), R"({"data":{"echo":"{\"s\":\"\"}"}})");
}

TEST(CoreParse, Numbers)
{
	EXPECT_EQ(echo("i: -0"), R"({"data":{"echo":"{\"i\":0}"}})");
	EXPECT_EQ(echo("i: 2147483647"), R"({"data":{"echo":"{\"i\":2147483647}"}})");
	// A Float prints with a decimal part even when it is whole, which tells it apart from an Int
	// in the output.
	EXPECT_EQ(echo("f: 1.5e3"), R"({"data":{"echo":"{\"f\":1500.0}"}})");
	EXPECT_EQ(echo("f: -0.25E-2"), R"({"data":{"echo":"{\"f\":-0.0025}"}})");
	// An Int literal in a Float position stays an Int value; the Float reader widens it.
	EXPECT_EQ(echo("f: 3"), R"({"data":{"echo":"{\"f\":3}"}})");
}

TEST(CoreParse, ColumnsCountBytes)
{
	core::Service service;
	// Query has no field nope, so the response carries an error whose location can be checked.
	const auto result = service.run("{ echo(s: \"\xc3\xa9\xc3\xa9\") nope }");
	// Two 2-byte characters: "nope" starts at byte column 19 (code point column 17).
	EXPECT_NE(result.find(R"("locations":[{"line":1,"column":19}])"), std::string::npos) << result;
}

TEST(CoreParse, MeasureCountsFieldsAndAliasesThroughFragments)
{
	struct Case
	{
		const char* document;
		const char* operationName;
		std::size_t fields;
		std::size_t aliases;
	};

	// In the first case a, b, c and __typename make 4 fields. In the second, x, y and z are the 3
	// aliases, and b brings the fields to 4.
	const Case cases[] = {
		{ "{ a b { c __typename } }", "", 4, 0 },
		{ "{ x: a y: a b { z: c } }", "", 4, 3 },
		// Each spread counts its fragment again; fragments within fragments too.
		{ "{ ...F ...F } fragment F on T { a b }", "", 4, 0 },
		{ "{ ...A } fragment A on T { ...B ...B } fragment B on T { c d: e }", "", 4, 2 },
		// Directives and type conditions are not weighed.
		{ "{ ... on T { a } ... @include(if: false) { b } c @skip(if: true) }", "", 3, 0 },
		// An unknown fragment selects nothing.
		{ "{ a ...Missing }", "", 1, 0 },
		{ "query A { a } query B { a b: c { d } }", "B", 3, 1 },
		{ "subscription S { playerState { id name } }", "S", 3, 0 },
	};

	for (const auto& item : cases)
	{
		const auto size = peg::measureOperation(peg::parseString(item.document), item.operationName);
		// Stops before the empty optional would be dereferenced, and prints the document that
		// failed.
		ASSERT_TRUE(size.has_value()) << item.document;
		EXPECT_EQ(*size, (peg::OperationSize { item.fields, item.aliases })) << item.document;
	}
}

TEST(CoreParse, MeasureNeedsTheOperationResolveWouldRun)
{
	const auto two = peg::parseString("query A { a } query B { b }");
	// With two operations and no name the choice is ambiguous, so there is no size; an unknown
	// name and an empty document also give none.
	EXPECT_FALSE(peg::measureOperation(two).has_value());
	EXPECT_FALSE(peg::measureOperation(two, "C").has_value());
	EXPECT_TRUE(peg::measureOperation(two, "A").has_value());
	EXPECT_FALSE(peg::measureOperation(peg::ast {}).has_value());
}

TEST(CoreParse, MeasureSaturatesWhatWouldNeverEnd)
{
	// The largest size_t stands for a count that cannot be given, in both fields and aliases.
	constexpr auto kMax = std::numeric_limits<std::size_t>::max();
	const peg::OperationSize unbounded { kMax, kMax };

	// A fragment spreading itself, directly or through another.
	EXPECT_EQ(peg::measureOperation(peg::parseString("{ ...A } fragment A on T { a ...A }")), unbounded);
	EXPECT_EQ(peg::measureOperation(peg::parseString("{ ...A } fragment A on T { ...B } fragment B on T { x: a ...A }")),
		unbounded);

	// Seventy fragments, each spreading the next twice: 2^70 fields, counted once per fragment.
	std::string doubling = "{ ...F0 }";
	for (int i = 0; i < 70; ++i)
	{
		doubling += " fragment F" + std::to_string(i) + " on T { ...F" + std::to_string(i + 1) + " ...F"
			+ std::to_string(i + 1) + " }";
	}
	// F70 has two fields and one alias and is reached 2^70 times, so both counts go beyond a
	// 64-bit size_t.
	doubling += " fragment F70 on T { a b: c }";
	EXPECT_EQ(peg::measureOperation(peg::parseString(doubling)), unbounded);

	// A chain of spreads deeper than the validator allows ends the walk instead of the stack.
	std::string chain = "{ ...F0 }";
	for (int i = 0; i < 20000; ++i)
	{
		chain += " fragment F" + std::to_string(i) + " on T { a ...F" + std::to_string(i + 1) + " }";
	}
	// The last spread names a fragment that is not defined and adds nothing, so a full walk would
	// count 20000 fields. The maximum shows that the walk was cut short.
	EXPECT_EQ(peg::measureOperation(peg::parseString(chain)).value().fields, kMax);

	std::string allowed = "{ ...F0 }";
	for (int i = 0; i < 200; ++i)
	{
		allowed += " fragment F" + std::to_string(i) + " on T { a ...F" + std::to_string(i + 1) + " }";
	}
	// 200 nested spreads are still walked to the end: one field from each fragment, and none from
	// the undefined F200.
	EXPECT_EQ(peg::measureOperation(peg::parseString(allowed)), (peg::OperationSize { 200, 0 }));
}
