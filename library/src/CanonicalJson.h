#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace CanonicalJson {

// The compact text Qt writes for a JSON text (QJsonDocument::fromJson, then toJson(Compact)),
// made without parsing, for a text already in the form Qt writes: a top-level object or array;
// object keys in ASCII, without escapes, each greater than the one before (Qt's order, no
// duplicates); numbers as integers of up to 18 digits, not "-0"; strings without control
// characters or escapes other than \" \\ \b \f \n \r \t, in valid UTF-8; at most 64 levels. The
// compact text is then the text without its white space. Any other text: nullopt (Qt decides).
std::optional<std::string> compact(std::string_view text);

} // namespace CanonicalJson
