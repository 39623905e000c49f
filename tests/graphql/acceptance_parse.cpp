// The parser as the HTTP and WebSocket handlers meet it: syntax errors are runtime_errors,
// escapes and block strings decode, ignored tokens are ignored, and hostile nesting or size
// is refused without exhausting the stack.
#include "fixture_schema.h"

#include "graphqlservice/GraphQLParse.h"

#include <gtest/gtest.h>

using namespace graphql;
using namespace graphql::fixture;

namespace {

class ParseRefused : public ::testing::TestWithParam<std::string>
{
};

// Parses the text twice: the first call checks the exact exception type, the second catches it
// through its std::runtime_error base and inspects the message. A leading digit from 1 to 9 rules
// out a line number of 0.
TEST_P(ParseRefused, ThrowsParseErrorAsRuntimeError)
{
	const auto& text = GetParam();

	EXPECT_THROW(peg::parseString(text), peg::parse_error) << text;
	try
	{
		peg::parseString(text);
	}
	catch (const std::runtime_error& ex)
	{
		// "L:C: message" with 1-based positions.
		const std::string what = ex.what();
		EXPECT_NE(what.find(':'), std::string::npos) << what;
		EXPECT_GE(what.front(), '1');
		EXPECT_LE(what.front(), '9');
	}
}

// The parameters are std::string because the last case has a null character inside its 7 bytes; as
// a C string it would end after "{ me }" and be a valid document.
INSTANTIATE_TEST_SUITE_P(Fixture, ParseRefused,
	::testing::Values(std::string {}, std::string { " \t\n, # only a comment" }, std::string { "{ me" },
		std::string { "{ me(id: ) }" }, std::string { "query { }" }, std::string { "{ me } }" },
		std::string { "{ item(id: \"unterminated) { id } }" }, std::string { "{ item(id: \"\\x\") { id } }" },
		std::string { "{ item(id: \"\\uD800\") { id } }" }, std::string { "{ me(a: 1.) }" },
		std::string { "{ me(a: 01) }" }, std::string { "{ me(a: 1a) }" }, std::string { "query Q($v) { me }" },
		std::string { "type Foo { a: Int }" }, std::string { "{ me @ }" }, std::string { "fragment on on Item { id }" },
		std::string { "{ ...on }" }, std::string("{ me }\0", 7)));

TEST(ParseRefused, ErrorCarriesLineAndColumn)
{
	try
	{
		peg::parseString("{\n  me(id: )\n}");
		FAIL() << "no parse error";
	}
	catch (const peg::parse_error& ex)
	{
		EXPECT_EQ(ex.line(), 2u);
		EXPECT_GT(ex.column(), 1u);
		// rfind with position 0 can match at the start alone, so this tests that the message
		// begins with "2:", the line of the empty argument value.
		EXPECT_EQ(std::string(ex.what()).rfind("2:", 0), 0u) << ex.what();
	}
}

struct ParsedCase
{
	// Becomes the suffix of the test's name, so it must be unique in the table and consist of
	// letters, digits and underscores.
	const char* name;
	std::string_view document;
	std::string_view expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ParsedCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ParsedCase& c, std::ostream* os)
{
	*os << c.name;
}

class ParseAccepted : public ::testing::TestWithParam<ParsedCase>
{
};

const ParsedCase kParsedCases[] = {
	{ "UnicodeEscapes", R"({ item(id: "\u004D\u0051==") { name } })", R"({"data":{"item":{"name":"n1"}}})" },
	{ "BlockString", R"({ item(id: """MQ==""") { name } })", R"({"data":{"item":{"name":"n1"}}})" },
	{ "BlockStringIndentation", "{ item(id: \"\"\"\n    MQ==\n  \"\"\") { name } }",
		R"({"data":{"item":{"name":"n1"}}})" },
	{ "CommaAndComment", "{ me, # c\n you }",
		R"({"data":{"me":"hi","you":null},"errors":[{"message":"Field error name: you unknown error: Query::getYou is not implemented","locations":[{"line":2,"column":2}],"path":["you"]}]})" },
	{ "ByteOrderMarkAndCrLf", "\xEF\xBB\xBF{\r\n me\r\n}", R"({"data":{"me":"hi"}})" },
	{ "EscapedStringArgument", R"(mutation { addItem(name: "a\"b\\c\u00e9\n", folder_id: "MQ==") { name } })",
		R"({"data":{"addItem":{"name":"a\"b\\cé\n"}}})" },
	{ "SurrogatePair", R"(mutation { addItem(name: "\uD83D\uDE00", folder_id: "MQ==") { name } })",
		R"({"data":{"addItem":{"name":"😀"}}})" },
	{ "NegativeInt", R"(mutation { seek(millis: -5) })", R"({"data":{"seek":true}})" },
	{ "ShorthandWithAliasAndDirectivesOnOneLine", R"(query{a:me@include(if:true)})", R"({"data":{"a":"hi"}})" },
};

TEST_P(ParseAccepted, AnswersExpectedDocument)
{
	const auto& c = GetParam();
	auto root = std::make_shared<Root>();
	auto service = makeOperations(root);

	EXPECT_EQ(run(*service, c.document), c.expected) << c.document;
}

INSTANTIATE_TEST_SUITE_P(Fixture, ParseAccepted, ::testing::ValuesIn(kParsedCases),
	[](const ::testing::TestParamInfo<ParsedCase>& info) { return std::string(info.param.name); });

// Builds a document with exactly depth opening braces. depth must be at least 2, as the outermost
// and innermost pairs are there regardless.
std::string nestedSelections(std::size_t depth)
{
	// { item(id: "MQ==") { children { children { ... { id } } } } }
	std::string text = R"({ item(id: "MQ==") )";
	// For depth 4 the loop runs twice: 1 outer brace, 2 for children and 1 around id make 4,
	// matching the closing braces appended below. Writing i + 1 < depth avoids an unsigned wrap of
	// depth - 1 at 0.
	for (std::size_t i = 1; i + 1 < depth; ++i)
	{
		text += "{ children ";
	}
	text += "{ id ";
	text.append(depth, '}');
	return text;
}

// Depth 3 puts [[[]]] in place of the ids value. The text need not fit the schema, since the tests
// pass it to the parser alone.
std::string nestedListValue(std::size_t depth)
{
	return R"({ count(input: {ids: )" + std::string(depth, '[') + std::string(depth, ']') + "}) }";
}

// Depth 2 gives {ids: {ids: null}}, so the nesting grows through object values instead of lists.
std::string nestedObjectValue(std::size_t depth)
{
	std::string text = "{ count(input: ";
	for (std::size_t i = 0; i < depth; ++i)
	{
		text += "{ids: ";
	}
	text += "null";
	text.append(depth, '}');
	return text + ") }";
}

TEST(ParseBounds, ModerateNestingParses)
{
	EXPECT_NO_THROW(peg::parseString(nestedSelections(40)));
	EXPECT_NO_THROW(peg::parseString(nestedListValue(40)));
	EXPECT_NO_THROW(peg::parseString(nestedObjectValue(40)));

	auto root = std::make_shared<Root>();
	auto service = makeOperations(root);
	const auto json = run(*service, nestedSelections(40));
	// The first children list is already empty, so the levels below it are parsed and validated
	// but have nothing to resolve.
	EXPECT_EQ(json.rfind(R"({"data":{"item":{"children":[]}}})", 0), 0u) << json;
}

TEST(ParseBounds, DeepNestingThrowsWithoutCrash)
{
	// The second depth is large enough that a parser recursing once per level without a limit
	// would risk exhausting the stack.
	for (std::size_t depth : { std::size_t { 200 }, std::size_t { 100000 } })
	{
		EXPECT_THROW(peg::parseString(nestedSelections(depth)), peg::parse_error) << depth;
		EXPECT_THROW(peg::parseString(nestedListValue(depth)), peg::parse_error) << depth;
		EXPECT_THROW(peg::parseString(nestedObjectValue(depth)), peg::parse_error) << depth;
		// These braces are never closed, so the text is an error at any depth; what matters is
		// that it ends in parse_error and not in a crash.
		EXPECT_THROW(peg::parseString(std::string(depth, '{')), peg::parse_error) << depth;
		EXPECT_THROW(peg::parseString("query ($v: " + std::string(depth, '[') + "ID" + std::string(depth, ']')
						 + ") { me }"),
			peg::parse_error)
			<< depth;
	}
}

TEST(ParseBounds, OversizedDocumentThrows)
{
	// Valid text padded with ignored tokens beyond the bound.
	std::string text = "{ me ";
	// The padding alone reaches the bound, and the 6 other characters take the text past it.
	text.append(peg::kMaxDocumentSize, ' ');
	text += "}";

	EXPECT_THROW(peg::parseString(text), peg::parse_error);

	// A long but bounded document is fine.
	std::string fine = "{ me ";
	fine.append(peg::kMaxDocumentSize / 2, ' ');
	fine += "}";
	EXPECT_NO_THROW(peg::parseString(fine));
}

} // namespace
