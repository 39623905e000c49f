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
#include <optional>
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

// How much one operation of a document asks for, counted on the document alone: its field
// selections (__typename included) at every level, those of inline fragments and those of the
// fragments it spreads, each spread counting its fragment's fields again; and how many of them
// carry an alias. @skip, @include and type conditions are not weighed, so the counts bound what
// one execution of the selection resolves per object. Counts saturate at SIZE_MAX, which is also
// the measure of an operation that reaches a fragment spreading itself, or that nests through
// fragments deeper than kMaxExpandedDepth levels (both refused by validation).
struct OperationSize
{
	std::size_t fields = 0;
	std::size_t aliases = 0;

	bool operator==(const OperationSize&) const = default;
};

inline constexpr std::size_t kMaxExpandedDepth = 256;

// The size of the operation named operationName, or of the document's only operation when the
// name is empty; std::nullopt when the document has no such operation (or several and no name).
// Each fragment is walked once: the time is linear in the document's size.
std::optional<OperationSize> measureOperation(const ast& query, std::string_view operationName = {});

} // namespace graphql::peg
