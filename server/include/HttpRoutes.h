#pragma once

#include <QString>

#include <string>

class ServerRoot;
class WebServer;
namespace graphql::service {
class Request;
}
namespace httplib {
class Server;
struct Request;
struct Response;
}

// The HTTP side of the server: route table, error replies and the conventions every route
// handler follows.
namespace HttpRoutes {

// Plain POST bodies (read whole into memory) above this size are refused before reading.
constexpr std::size_t kMaxPlainBody = 16u * 1024u * 1024u;
// A GraphQL request (POST "/") above this size likewise: its text is copied several times
// while it is parsed and resolved.
constexpr std::size_t kMaxGraphQLBody = 8u * 1024u * 1024u;
// Error objects never exceed this many bytes.
constexpr std::size_t kMaxErrorBody = 1023;

// Configures a fresh server: the manager mount, the 27 routes, the body-size guard, the
// error and exception handlers.
void install(httplib::Server &server, WebServer &web);

// {"error": <status>, "message": "<escaped message>"}, within kMaxErrorBody bytes (the
// message is shortened on a UTF-8 boundary).
std::string errorBody(int status, const std::string &message);

// The transfer-mode gate: false (and a 403 "Unauthorized" answer) while transfer mode is off.
bool gate(const ServerRoot &root, httplib::Response &res);

// For a handler that leaves (part of) its request's body unread: the connection closes after
// the answer, since what follows on it is not a next request.
void closeAfterReply();

// Base64 text (lenient) of a decimal id; 0 when absent, not a number or out of range.
int decodeId(const std::string &base64);
int idParameter(const httplib::Request &req, const char *name);

// The "Location" of a GET under "/manager/"; empty when the target would hold CR or LF.
std::string managerRedirect(const std::string &path);

struct Answer
{
    int status = 200;
    std::string contentType;
    std::string body;
};

// POST "/": GraphQL over HTTP, without sockets.
Answer graphql(graphql::service::Request &operations, const ServerRoot &root,
               const std::string &body);

// What a log line may say about a request: operation type and name, top-level fields and
// variable names, never the query text or any value.
QString summarize(const std::string &query);

} // namespace HttpRoutes
