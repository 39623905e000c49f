// Standard Base64 (RFC 4648 alphabet, '=' padding) for the GraphQL ID type.
#pragma once

#include "graphqlservice/GraphQLResponse.h"

#include <optional>
#include <string>
#include <string_view>

namespace graphql::internal {

std::string toBase64(const response::IdType& bytes);

// Rejects a length that is not a multiple of 4, a character outside the alphabet and '='
// anywhere but the last one or two places. Non-zero trailing bits are tolerated.
// "" gives empty bytes.
std::optional<response::IdType> fromBase64(std::string_view text);

} // namespace graphql::internal
