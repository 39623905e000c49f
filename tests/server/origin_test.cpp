// Requests that browsers send for pages of other sites are refused on both ports; requests
// without an Origin, from the device's own pages or from loopback pages are served.
#include "OriginCheck.h"
#include "ServerTestSupport.h"
#include "raw_connection.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// Compared with whole response bodies, so both ports must send exactly this text, spacing
// included.
const char *const kRefusal = R"({"error": 403, "message": "Cross-origin request refused"})";

// One Origin header value and whether a request carrying it may pass. The same list is run against
// the HTTP routes and the WebSocket upgrade.
struct OriginCase
{
    const char *origin; // nullptr: no Origin header
    bool allowed;
};

// The device is addressed as 192.168.1.20 on the port under test ("PORT" in the origin).
const std::vector<OriginCase> kOrigins = {
    {nullptr, true},
    {"http://192.168.1.20:PORT", true},
    {"HTTP://192.168.1.20:PORT", true},
    {"http://localhost:3000", true},
    {"http://127.0.0.1", true},
    {"https://127.8.9.10:8443", true},
    {"http://[::1]:9000", true},
    {"null", false},
    {"http://evil.example", false},
    {"http://192.168.1.20:8080", false},
    {"https://192.168.1.20:PORT", false},
    {"http://192.168.1.21:PORT", false},
    {"http://127.0.0.1.evil.example", false},
    {"http://localhost.evil.example", false},
};

std::string originFor(const char *origin, int port)
{
    std::string text = origin;
    const std::size_t at = text.find("PORT");
    if (at != std::string::npos)
        text.replace(at, 4, std::to_string(port));
    return text;
}

// Builds the Host line and, if the case has one, the Origin line. The socket itself connects to
// loopback, so the device address exists only in this Host header. Each line ends with CRLF but
// the closing blank line is left to the caller, who adds more headers.
std::string headers(const OriginCase &c, int port)
{
    std::string text = "Host: 192.168.1.20:" + std::to_string(port) + "\r\n";
    if (c.origin)
        text += "Origin: " + originFor(c.origin, port) + "\r\n";
    return text;
}

using OriginTest = ServerFixture;

} // namespace

TEST(OriginCheckRule, OwnAndLoopbackOriginsOnly)
{
    struct Case { const char *origin; const char *host; bool allowed; };
    const Case cases[] = {
        {"http://device.local:58080", "device.local:58080", true},
        {"http://Device.Local:58080", "device.local:58080", true},
        {"http://device.local", "device.local:80", true},
        {"http://device.local:80", "device.local", true},
        {"http://[fe80::1]:58080", "[FE80::1]:58080", true},
        {"http://localhost", "", true},
        {"https://localhost:1", "device.local:58080", true},
        {"http://127.255.255.254:5", "", true},
        {"http://device.local:58080", "", false},
        {"http://device.local:58080/", "device.local:58080", false},
        {"http://device.local:058080", "device.local:58080", false},
        {"http://device.local:0", "device.local:0", false},
        {"ws://device.local:58080", "device.local:58080", false},
        {"file://", "device.local:58080", false},
        {"http://128.0.0.1", "", false},
        {"http://127.0.0.256", "", false},
        {"http://127.1", "", false},
        {"http://[::2]", "", false},
        {"http://user@device.local:58080", "device.local:58080", false},
        {"null", "device.local:58080", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OriginCheck::allowed(c.origin, c.host), c.allowed) << c.origin << " / " << c.host;
}

TEST_F(OriginTest, EveryRouteAndTheWebSocketUpgradeRefuseForeignOrigins)
{
    ASSERT_TRUE(startServer());
    // A text/plain body, as a page may send without asking: the kind that wiped the library.
    const std::vector<std::string> routes = {"/",           "/upload",        "/upload_media",   "/upload_mp3_txt",
                                             "/upload_midi", "/upload_pdf",    "/restore_upload", "/restore_default"};
    // Each origin makes eight POSTs, one per route, and one WebSocket upgrade, with the port in
    // its headers matching the port it connects to.
    for (const OriginCase &c : kOrigins) {
        const std::string label = c.origin ? c.origin : "(none)";
        for (const std::string &route : routes) {
            // Only the root route gets a real GraphQL mutation, which leaves a call to count at
            // the end. The other routes get a short body that is not a valid upload form.
            const std::string body = route == "/" ? R"({"query":"mutation { stop }"})" : "orvexdb";
            // A fresh connection for each request keeps one answer, or a close after a refusal,
            // from affecting the next.
            RawConnection connection(httpPort);
            ASSERT_TRUE(connection.send("POST " + route + " HTTP/1.1\r\n" + headers(c, httpPort)
                                        + "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size())
                                        + "\r\n\r\n" + body));
            RawAnswer answer;
            ASSERT_TRUE(connection.readAnswer(answer)) << label << " " << route;
            if (c.allowed) {
                // An allowed request may still fail for other reasons, such as its body, so only
                // the cross-origin refusal is ruled out here and the status is left open.
                EXPECT_NE(answer.body, kRefusal) << label << " " << route;
            } else {
                EXPECT_EQ(answer.status, 403) << label << " " << route;
                EXPECT_EQ(answer.header("content-type"), "text/json");
                EXPECT_EQ(answer.body, kRefusal) << label << " " << route;
            }
        }

        RawConnection upgrade(wsPort);
        ASSERT_TRUE(upgrade.send("GET / HTTP/1.1\r\n" + headers(c, wsPort)
                                 + "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                   "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: graphql-ws\r\n\r\n"));
        RawAnswer answer;
        ASSERT_TRUE(upgrade.readAnswer(answer)) << label;
        // Status 101 means the upgrade was accepted. A refused one gets the same body as on the
        // HTTP port, and the connection is then closed.
        if (c.allowed) {
            EXPECT_EQ(answer.status, 101) << label;
        } else {
            EXPECT_EQ(answer.status, 403) << label;
            EXPECT_EQ(answer.body, kRefusal) << label;
            EXPECT_TRUE(upgrade.waitClosed());
        }
    }
    // Only the requests that were let through reached the device.
    const auto allowed = std::count_if(kOrigins.begin(), kOrigins.end(), [](const OriginCase &c) { return c.allowed; });
    // Seven of the fourteen origins are allowed and each sends one mutation to the root route, so
    // seven calls are expected. A refused request that still ran its mutation would raise the
    // number, even if its answer was a correct 403.
    EXPECT_EQ(root->calls().size(), allowed);
}
