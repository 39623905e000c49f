// Parsing GraphQL executable documents (GraphQL specification, October 2021, Appendix B).
//
// parseString accepts operations (including the "{ ... }" shorthand), fragments, variables,
// directives, block strings and the rest of the executable grammar. Type-system definitions
// are refused as syntax errors.
//
// Bounds, because the text comes from the network: a document longer than kMaxDocumentSize
// bytes, or nested (selection sets, list and object values, list types) deeper than
// kMaxNestingDepth levels, is refused with a parse_error; the parser never overflows the
// stack.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace graphql::peg {

inline constexpr std::size_t kMaxNestingDepth = 128;
inline constexpr std::size_t kMaxDocumentSize = 1024 * 1024;

// A syntax error. what() is "L:C: message" with 1-based line and column (columns count bytes).
class parse_error : public std::runtime_error
{
public:
	parse_error(std::size_t line, std::size_t column, const std::string& message);

	std::size_t line() const noexcept { return _line; }
	std::size_t column() const noexcept { return _column; }

private:
	std::size_t _line;
	std::size_t _column;
};

namespace detail {

struct Document;

} // namespace detail

// A parsed document: a cheap-to-copy handle to the immutable typed AST (which owns a copy of
// the source text). Copies share the document and its validation cache; any thread may use it.
class ast
{
public:
	ast() = default;
	explicit ast(std::shared_ptr<detail::Document> document) noexcept;

	bool valid() const noexcept { return static_cast<bool>(_document); }
	explicit operator bool() const noexcept { return valid(); }

	// The source text.
	std::string_view text() const noexcept;

	// For the library's validator and executor.
	const std::shared_ptr<detail::Document>& document() const noexcept { return _document; }

private:
	std::shared_ptr<detail::Document> _document;
};

// Parses UTF-8 text into a document; throws parse_error (a std::runtime_error). An empty
// text, or one holding only ignored tokens, is refused.
ast parseString(std::string_view text);

} // namespace graphql::peg
