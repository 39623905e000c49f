/*
 * Decides whether a request may pass, from its origin text and the host text it is compared with.
 * An origin counts only with the scheme http or https and an authority that parses. Loopback hosts
 * then pass on any port; other hosts pass only over http, when host and port equal those of the
 * host text. Both texts go through parseAuthority, which lowers the host and fills in the default
 * port, so plain equality is enough.
 */
#include "OriginCheck.h"

#include <cctype>
#include <optional>
#include <string>

namespace OriginCheck {

namespace {

struct Authority
{
    std::string host; // lower case; an IPv6 address keeps its brackets
    unsigned port = 0;
};

std::string lower(std::string_view text)
{
    // The cast in the loop matters: std::tolower is undefined for a negative char value.
    std::string out(text);
    for (char &c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "host", "host:port", "[v6]" or "[v6]:port"; nothing else.
std::optional<Authority> parseAuthority(std::string_view text, unsigned defaultPort)
{
    Authority authority;
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // A closing bracket at position 1 is the empty "[]".
        if (close == std::string_view::npos || close < 2)
            return std::nullopt;
        for (char c : text.substr(1, close - 1))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return std::nullopt;
        authority.host = lower(text.substr(0, close + 1));
        rest = text.substr(close + 1);
    } else {
        const std::size_t colon = text.find(':');
        authority.host = lower(text.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
        if (authority.host.empty())
            return std::nullopt;
        for (char c : authority.host)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
                return std::nullopt;
    }
    if (rest.empty()) {
        authority.port = defaultPort;
        return authority;
    }
    // The rest still holds its colon, so six characters mean five digits: the sum below reaches
    // 99999 at most and cannot overflow.
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6)
        return std::nullopt;
    unsigned port = 0;
    for (char c : rest.substr(1)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + unsigned(c - '0');
    }
    if (port == 0 || port > 65535)
        return std::nullopt;
    authority.port = port;
    return authority;
}

bool isLoopbackIPv4(const std::string &host)
{
    // Four decimal parts of at most three digits, each below 256, the first 127.
    unsigned parts[4] = {};
    int count = 0;
    std::size_t digits = 0;
    for (char c : host) {
        if (c == '.') {
            // An empty part, as in "127..1", ends here, and a fourth dot ends the scan before
            // count could index past parts[3].
            if (digits == 0 || ++count > 3)
                return false;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 3)
                return false;
            parts[count] = parts[count] * 10 + unsigned(c - '0');
            if (parts[count] > 255)
                return false;
        } else {
            return false;
        }
    }
    return count == 3 && digits > 0 && parts[0] == 127;
}

bool isLoopback(const std::string &host)
{
    return host == "localhost" || host == "[::1]" || isLoopbackIPv4(host);
}

} // namespace

bool allowed(std::string_view origin, std::string_view host)
{
    const std::size_t separator = origin.find("://");
    if (separator == std::string_view::npos)
        return false; // "null" among others
    const std::string scheme = lower(origin.substr(0, separator));
    if (scheme != "http" && scheme != "https")
        return false;
    const auto from = parseAuthority(origin.substr(separator + 3), scheme == "http" ? 80 : 443);
    if (!from)
        return false;
    // The host text plays no part for a loopback origin, which may be https as well.
    if (isLoopback(from->host))
        return true;
    if (scheme != "http" || host.empty())
        return false;
    const auto to = parseAuthority(host, 80);
    return to && to->host == from->host && to->port == from->port;
}

} // namespace OriginCheck
