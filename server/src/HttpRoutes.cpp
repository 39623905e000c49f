#include "HttpRoutes.h"

#include "FileRoutes.h"
#include "OriginCheck.h"

#include "ServerLog.h"
#include "ServerRoot.h"
#include "WebServer.h"

#include "OConfig.h"
#include "OSysStatus.h"

#include <graphqlservice/GraphQLOutline.h>
#include <graphqlservice/GraphQLParse.h>

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <unordered_map>

namespace HttpRoutes {

namespace {

// Set by a handler whose answer must end the connection: the request's body was not read,
// so the bytes that follow on the socket are not a next request.
thread_local bool t_closeAfterReply = false;

// POST routes whose whole body the library reads into memory before the handler runs.
bool isPlainPost(const std::string &path)
{
    static const std::set<std::string> plain = {"/", "/link", "/unlink", "/generate_click", "/generate_synch",
                                                "/restore_default"};
    return plain.count(path) != 0;
}

bool containsNoCase(const std::string &text, const char *word)
{
    return QString::fromStdString(text).contains(QLatin1String(word), Qt::CaseInsensitive);
}

void appendEscaped(std::string &out, const char *begin, std::size_t length)
{
    if (length != 1) {
        out.append(begin, length);
        return;
    }
    const unsigned char c = static_cast<unsigned char>(*begin);
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
        break;
    }
    if (c < 0x20) {
        static const char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xf];
        return;
    }
    out += static_cast<char>(c);
}

std::size_t utf8Length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xe)
        return 3;
    return 4;
}

QString summarizeOutline(const std::vector<graphql::peg::OperationOutline> &operations)
{
    QStringList parts;
    for (const auto &operation : operations) {
        QStringList fields;
        for (const auto &field : operation.fields)
            fields << QString::fromStdString(field);
        if (operation.fragments)
            fields << QStringLiteral("...");
        QStringList variables;
        for (const auto &variable : operation.variables)
            variables << QString::fromStdString(variable);
        QString part = QString::fromStdString(operation.type);
        if (!operation.name.empty())
            part += QLatin1Char(' ') + QString::fromStdString(operation.name);
        part += QStringLiteral(" fields [%1] variables [%2]")
                    .arg(fields.join(QLatin1String(", ")), variables.join(QLatin1String(", ")));
        parts << part;
    }
    return parts.join(QLatin1String("; "));
}

// While transfer mode is off only a query of the transfer mode itself is answered.
bool asksOnlyTransferMode(const std::vector<graphql::peg::OperationOutline> &operations)
{
    if (operations.size() != 1)
        return false;
    const auto &operation = operations.front();
    if (operation.type != "query" || operation.fragments || operation.fields.empty())
        return false;
    for (const auto &field : operation.fields)
        if (field != "transfer_mode" && field != "__typename")
            return false;
    return true;
}

bool originAllowed(const httplib::Request &req)
{
    const std::size_t origins = req.get_header_value_count("Origin");
    const std::string host = req.get_header_value("Host");
    for (std::size_t i = 0; i < origins; ++i)
        if (!OriginCheck::allowed(req.get_header_value("Origin", i), host))
            return false;
    return true;
}

void setText(httplib::Response &res, int status, const char *text)
{
    res.status = status;
    res.set_content(text, "text/plain");
}

const char *const kOk = R"({"status":"ok"})";

// A parsed document with what the log line and the transfer-mode gate read from it.
struct ParsedDocument
{
    graphql::peg::ast document;
    std::vector<graphql::peg::OperationOutline> operations;
    QString summary;
};

// Clients send the same few documents again and again: each worker thread keeps the last ones
// it parsed, so parsing, outlining and validation (which the library keeps on the document)
// happen once per text and thread. Per thread, so no lock is taken; small and bounded, and
// only short texts, so that a client sending ever new documents costs little memory.
constexpr std::size_t kCachedDocuments = 16;
constexpr std::size_t kMaxCachedText = 8 * 1024;
thread_local std::unordered_map<std::string, std::shared_ptr<const ParsedDocument>> t_documents;

// Throws the parser's error for a text that is no document.
std::shared_ptr<const ParsedDocument> parsedDocument(const std::string &query)
{
    if (const auto found = t_documents.find(query); found != t_documents.end())
        return found->second;
    auto parsed = std::make_shared<ParsedDocument>();
    parsed->document = graphql::peg::parseString(query);
    parsed->operations = graphql::peg::outline(parsed->document);
    parsed->summary = summarizeOutline(parsed->operations);
    if (query.size() <= kMaxCachedText) {
        if (t_documents.size() >= kCachedDocuments)
            t_documents.clear();
        t_documents.emplace(query, parsed);
    }
    return parsed;
}

} // namespace

std::string errorBody(int status, const std::string &message)
{
    // Invalid UTF-8 becomes U+FFFD, so the object is always valid JSON text.
    const std::string text = QString::fromUtf8(message.data(), qsizetype(message.size())).toUtf8().toStdString();
    std::string out = "{\"error\": " + std::to_string(status) + ", \"message\": \"";
    static const std::string tail = "\"}";
    const std::size_t limit = kMaxErrorBody - tail.size();
    std::string piece;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = std::min(utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
        piece.clear();
        appendEscaped(piece, text.data() + i, length);
        if (out.size() + piece.size() > limit)
            break;
        out += piece;
        i += length;
    }
    out += tail;
    return out;
}

bool gate(const ServerRoot &root, httplib::Response &res)
{
    if (root.getTransfer_mode())
        return true;
    setText(res, 403, "Unauthorized");
    return false;
}

void closeAfterReply()
{
    t_closeAfterReply = true;
}

int decodeId(const std::string &base64)
{
    // Qt's default Base64 decoding skips characters outside the alphabet. The decoded text is
    // read whole: an optional minus and digits only (Qt's own conversion stops at a NUL byte).
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(base64));
    const qsizetype first = bytes.startsWith('-') ? 1 : 0;
    if (bytes.size() == first
        || std::any_of(bytes.cbegin() + first, bytes.cend(), [](char c) { return c < '0' || c > '9'; }))
        return 0;
    bool ok = false;
    const int id = bytes.toInt(&ok, 10);
    return ok ? id : 0;
}

int idParameter(const httplib::Request &req, const char *name)
{
    return decodeId(req.has_param(name) ? req.get_param_value(name) : std::string());
}

std::string managerRedirect(const std::string &path)
{
    static const std::string manager = "/manager/";
    static const std::string data = "/manager-data/";
    std::string target = data;
    if (path.rfind("/manager/static/", 0) == 0) {
        target = data + path.substr(manager.size());
    } else if (path.rfind(manager, 0) == 0 && path.size() >= 3
               && path.compare(path.size() - 3, 3, "png") == 0) {
        const std::size_t statics = path.rfind("/static");
        // A picture outside "static" is served from the web files directly; sending it
        // back under "/manager/" would redirect again with a longer path each time.
        target = statics == std::string::npos ? data + path.substr(manager.size())
                                              : "/manager" + path.substr(statics);
    }
    if (target.find_first_of("\r\n") != std::string::npos)
        return std::string();
    return target;
}

QString summarize(const std::string &query)
{
    try {
        return summarizeOutline(graphql::peg::outline(graphql::peg::parseString(query)));
    } catch (...) {
        return QStringLiteral("unparsed document (%1 bytes)").arg(query.size());
    }
}

Answer graphql(graphql::service::Request &operations, const ServerRoot &root,
               const std::string &body)
{
    try {
        const QJsonObject request =
            QJsonDocument::fromJson(QByteArray::fromRawData(body.data(), qsizetype(body.size()))).object();
        const QJsonObject variables = request.value(QLatin1String("variables")).toObject();
        const std::string query = request.value(QLatin1String("query")).toString().toStdString();
        const QString operationName = request.value(QLatin1String("operationName")).toString();

        // Parsed once: the log line, the gate and the resolution all use it.
        std::shared_ptr<const ParsedDocument> parsed;
        std::exception_ptr parseError;
        try {
            parsed = parsedDocument(query);
        } catch (...) {
            parseError = std::current_exception();
            parsed = std::make_shared<ParsedDocument>();
        }
        const auto &operations_ = parsed->operations;

        // Never the body: variables and inline arguments may carry passwords and PINs. The
        // printf form (the same text as the stream form, two spaces included): a stream-style
        // message builds a text stream for every request.
        qCDebug(_wsvrLc(), "request:  %s",
                qUtf8Printable(parseError ? QStringLiteral("unparsed document (%1 bytes)").arg(query.size())
                                          : parsed->summary));

        if (!root.getTransfer_mode()
            && !(operationName == QLatin1String("transfer_mode") && !parseError
                 && asksOnlyTransferMode(operations_)))
            return {403, "text/plain", "Unauthorized"};

        if (parseError)
            std::rethrow_exception(parseError);

        // A single operation runs whatever its name; of several, the request names one.
        const std::string name = operations_.size() > 1 ? operationName.toStdString() : std::string();
        auto result = operations.resolve(nullptr, parsed->document, name, WebServer::variablesGen(variables)).get();

        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        WebServer::writeResponse(writer, std::move(result));
        return {200, "application/json", std::string(buffer.GetString(), buffer.GetSize())};
    } catch (const graphql::peg::parse_error &e) {
        // The parser's message may quote the document (and a secret in it): position only.
        qCWarning(_wsvrLc()).noquote()
            << QStringLiteral("Server error (std::runtime_error) %1:%2: Syntax Error").arg(e.line()).arg(e.column());
    } catch (const std::invalid_argument &e) {
        qCWarning(_wsvrLc()).noquote() << QStringLiteral("Server error (std::invalid_argument) %1").arg(QString::fromUtf8(e.what()));
    } catch (const graphql::service::schema_exception &e) {
        qCWarning(_wsvrLc()).noquote() << QStringLiteral("Server error (service::schema_exception) %1").arg(QString::fromUtf8(e.what()));
    } catch (const std::runtime_error &e) {
        qCWarning(_wsvrLc()).noquote() << QStringLiteral("Server error (std::runtime_error) %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        qCWarning(_wsvrLc()) << "Server error - not specified ...";
    }
    return {500, "text/plain", "Generic server error"};
}

void install(httplib::Server &server, WebServer &web)
{
    const QString www = QCoreApplication::applicationDirPath() + QStringLiteral("/var/www/");
    qCDebug(_wsvrLc()) << www;
    if (QDir(www).exists())
        server.set_mount_point("/manager-data/", www.toStdString());

    using httplib::Request;
    using httplib::Response;

    // 1-3: the companion manager's pages.
    server.Get("/manager", [](const Request &, Response &res) { res.set_redirect("/manager-data/"); });
    server.Get("/manager/", [](const Request &, Response &res) { res.set_redirect("/manager-data/"); });
    server.Get("/manager/(.+)", [](const Request &req, Response &res) {
        const std::string target = managerRedirect(req.path);
        res.status = 302;
        if (!target.empty())
            res.set_header("Location", target);
    });
    // 4-7: greeting, device record, transfer mode.
    server.Get("/hi", [](const Request &, Response &res) {
        res.set_content("Hi, I'm a Orvex and I'm connected.", "text/plain");
    });
    server.Get("/virtual", [&web](const Request &, Response &res) {
        res.set_content(web.getVirtualJson().toUtf8().toStdString(), "application/json");
    });
    server.Get("/transfer_mode", [&web](const Request &, Response &res) {
        if (web.root().getTransfer_mode()) {
            res.set_content("true", "text/plain");
        } else {
            emit web.requestTransferEnable();
            res.set_content("false", "text/plain");
        }
    });
    server.Get("/exit_transfer_mode", [&web](const Request &, Response &res) {
        if (web.root().getTransfer_mode()) {
            emit web.requestTransferDisable();
            res.set_content("false", "text/plain");
        } else {
            res.set_content("true", "text/plain");
        }
    });
    // 8-9: the link to a manager, from multipart fields only.
    server.Post("/link", [](const Request &req, Response &res) {
        OConfig linked = OConfig::getByName(QStringLiteral("linked"));
        const QString host = OSysStatus().getHostname();
        const bool hostStage = host.size() >= 3 && host.at(2) == QLatin1Char('S');
        QString id;
        if (!req.has_file("id")) {
            setText(res, 500, "No id sent");
        } else {
            id = QString::fromStdString(req.get_file_value("id").content);
            const bool idStage = id.size() >= 3 && id.at(2) == QLatin1Char('S');
            if (idStage != hostStage) {
                setText(res, 500, "incompatible devices");
            } else {
                linked.setValue(id.left(14));
                linked.setConfig();
                res.set_content(kOk, "application/json");
            }
        }
        qCDebug(_wsvrLc()).noquote() << "link: " + id;
    });
    server.Post("/unlink", [](const Request &req, Response &res) {
        OConfig linked = OConfig::getByName(QStringLiteral("linked"));
        // An empty text, not a null one: the setting is stored empty, not as NULL.
        const QString id = req.has_file("id") ? QString::fromStdString(req.get_file_value("id").content)
                                              : QString::fromLatin1("", 0);
        linked.setValue(id.left(14));
        linked.setConfig();
        qCDebug(_wsvrLc()) << "unlink";
        res.set_content(kOk, "application/json");
    });
    // 10: GraphQL queries and mutations.
    server.Post("/", [&web](const Request &req, Response &res) {
        const Answer answer = graphql(*web.operations(), web.root(), req.body);
        res.status = answer.status;
        res.set_content(answer.body, answer.contentType.c_str());
    });
    // 11-27: the file API.
    server.Post("/upload", FileRoutes::upload(web));
    server.Get("/waveform", FileRoutes::waveform(web));
    server.Get("/trackfile", FileRoutes::trackFile(web));
    server.Post("/generate_click", FileRoutes::generateClick(web));
    server.Post("/generate_synch", FileRoutes::generateSync(web));
    server.Post("/upload_media", FileRoutes::uploadMedia(web));
    server.Get("/mediafile", FileRoutes::mediaFile(web));
    server.Post("/upload_mp3_txt", FileRoutes::uploadMp3Text(web));
    server.Post("/upload_midi", FileRoutes::uploadMidi(web));
    server.Get("/midifile", FileRoutes::midiFile(web));
    server.Post("/upload_pdf", FileRoutes::uploadPdf(web));
    server.Get("/pdf", FileRoutes::pdfFile(web));
    server.Get("/database", FileRoutes::database(web));
    server.Post("/update", FileRoutes::update(web));
    server.Post("/restore_upload", FileRoutes::restoreUpload(web));
    server.Post("/restore_default", FileRoutes::restoreDefault(web));
    server.Get("/downloadlogs", FileRoutes::downloadLogs(web));

    // Plain bodies are read whole: refuse the oversized and the unbounded before reading.
    server.set_pre_routing_handler([](const Request &req, Response &res) {
        t_closeAfterReply = false;
        // Pages of other sites reach this port through the browsers of the device's users.
        if (!originAllowed(req)) {
            setText(res, 403, "Cross-origin request refused");
            t_closeAfterReply = true; // its body, if any, is not read
            return httplib::Server::HandlerResponse::Handled;
        }
        if (FileRoutes::refuseCutPath(req, res))
            return httplib::Server::HandlerResponse::Handled;
        // A request with neither a length nor chunks has no body (RFC 9112, 6.3); the library
        // would wait for the connection to close instead. The request is the server's own
        // mutable value; only the handlers see it const.
        if (req.method == "POST" && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
            const_cast<Request &>(req).set_header("Content-Length", "0");
        if (req.method != "POST" || !isPlainPost(req.path))
            return httplib::Server::HandlerResponse::Unhandled;
        if (containsNoCase(req.get_header_value("Transfer-Encoding"), "chunked")) {
            setText(res, 411, "Length Required");
        } else {
            const std::string length = req.get_header_value("Content-Length");
            const unsigned long long size = length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
            if (size <= (req.path == "/" ? kMaxGraphQLBody : kMaxPlainBody))
                return httplib::Server::HandlerResponse::Unhandled;
            setText(res, 413, "Payload Too Large");
        }
        t_closeAfterReply = true;
        return httplib::Server::HandlerResponse::Handled;
    });
    // The answer of such a request is written through a provider that fails after the last
    // byte: the library then closes the connection instead of reading the body as a request.
    server.set_post_routing_handler([](const Request &, Response &res) {
        if (!t_closeAfterReply)
            return;
        t_closeAfterReply = false;
        res.headers.erase("Keep-Alive");
        res.headers.erase("Connection");
        res.set_header("Connection", "close");
        if (res.body.empty())
            return;
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        const std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        res.set_content_provider(body->size(), type.c_str(),
                                 [body](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                                     sink.write(body->data() + offset, length);
                                     return false;
                                 });
    });

    server.set_expect_100_continue_handler(FileRoutes::expectContinue(web));
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const Request &, Response &res) {
        res.set_content(errorBody(res.status, res.body), "text/json");
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const Request &, Response &res, std::exception_ptr error) {
        res.status = 500;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            qCWarning(_wsvrLc()) << e.what();
            // The error handler wraps it once, with the exception's text as the message.
            res.set_content(e.what(), "text/plain");
        } catch (...) {
            res.set_content("", "text/plain");
        }
    });
}

} // namespace HttpRoutes
