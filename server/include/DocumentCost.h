#pragma once

#include <cstdint>
#include <string_view>

// What one execution of a GraphQL document's operation selects, read from its text (which the
// GraphQL parser has already accepted).
namespace DocumentCost {

// The fields the operation named `operationName` (or the document's only operation, when the
// name is empty) selects: every field selection counts, an alias as a field of its own, and a
// fragment counts as often as it is spread (nested spreads multiply). 0 when there is no such
// operation; a fragment that spreads itself, or a text this reading does not follow, counts as
// too many fields to run.
std::uint64_t fields(std::string_view document, std::string_view operationName);

} // namespace DocumentCost
