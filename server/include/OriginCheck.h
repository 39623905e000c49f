#pragma once

#include <string_view>

// Browsers send some requests to other sites without asking first (a form, a text/plain POST,
// a WebSocket upgrade): the servers refuse every request whose Origin header names a web
// origin other than the device's own or a loopback one.
namespace OriginCheck {

// `origin`: an Origin header's value; `host`: the request's Host header (empty when absent).
// Allowed: the device's own origin (scheme "http" with the host and port the request
// addressed) and loopback origins (http or https, "localhost", 127.0.0.0/8 or [::1], any
// port). Refused: any other origin, the opaque origin "null" and anything that is no origin.
bool allowed(std::string_view origin, std::string_view host);

} // namespace OriginCheck
