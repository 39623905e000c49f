/*
 * Runs the GraphQL subscriptions of WebSocket clients. handleMessage() reads a JSON message and
 * passes "start" to start() and "stop" to endSubscription(). m_keys maps client and id to the key
 * in the operations object, and m_clients holds the connection that results go to.
 * deliverPlayerState() triggers the callbacks registered by start(), which lead to send(); during
 * that delivery m_payloads lets equal subscriptions share one resolved result.
 */
#include "WsSubscriptions.h"

#include "DocumentCost.h"
#include "HttpRoutes.h"
#include "ServerLog.h"
#include "WebServer.h"

#include <graphqlservice/GraphQLParse.h>

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <climits>

namespace {

// A refusal of our own, in the shape of the service's errors.
QJsonArray errorList(const QString &message)
{
    return QJsonArray{QJsonObject{{QStringLiteral("message"), message}}};
}

} // namespace

WsSubscriptions::WsSubscriptions(std::shared_ptr<graphql::service::Request> operations,
                                 std::shared_ptr<ServerRoot> root)
    : m_operations(std::move(operations))
    , m_root(std::move(root))
{
}

WsSubscriptions::~WsSubscriptions()
{
    // The callbacks hold this object: none may outlive it in the operations object.
    for (const auto &entry : m_keys)
        m_operations->unsubscribe(entry.second);
}

// Takes only JSON strings: "7" and " 7 " give 7, while the number 7, "abc" or a value too large
// for int give 0. handleMessage() goes on with 0 as the id.
int WsSubscriptions::startId(const QJsonValue &id)
{
    if (!id.isString())
        return 0;
    bool ok = false;
    const int value = id.toString().trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

void WsSubscriptions::handleMessage(int clientId, const GQLWebSocketConnectionPtr &connection,
                                    const QString &text)
{
    if (!m_root->getTransfer_mode())
        return;

    // Text that is not a JSON object gives an empty one; its type is then empty and nothing is
    // started or stopped.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = message.value(QLatin1String("type")).toString();
    const int id = startId(message.value(QLatin1String("id")));
    const QJsonObject payload = message.value(QLatin1String("payload")).toObject();
    const QString query = payload.value(QLatin1String("query")).toString();

    // The log names the message, never its query text or values (they may hold secrets).
    QString summary = QStringLiteral("type %1 id %2").arg(type.isEmpty() ? QStringLiteral("-") : type).arg(id);
    if (type == QLatin1String("start"))
        summary += QLatin1Char(' ') + HttpRoutes::summarize(query.toStdString());
    qCDebug(_wsLc()).noquote() << QStringLiteral("WS Req: %1").arg(summary);

    if (type == QLatin1String("stop")) {
        endSubscription(clientId, id);
    } else if (type == QLatin1String("start")) {
        // Standard clients of this protocol put the operation name inside the payload.
        QJsonValue name = message.value(QLatin1String("operationName"));
        if (!name.isString())
            name = payload.value(QLatin1String("operationName"));
        start(clientId, connection, id, query, name.toString(),
              payload.value(QLatin1String("variables")).toObject());
    }
    // "connection_init" and any other type: nothing is answered.
}

void WsSubscriptions::start(int clientId, const GQLWebSocketConnectionPtr &connection, int id,
                            const QString &query, const QString &operationName,
                            const QJsonObject &variables)
{
    // A repeated id replaces the subscription it named.
    endSubscription(clientId, id);

    std::size_t owned = 0;
    // Keys are sorted by client, then id, so INT_MIN finds the client's first entry and the walk
    // stops at the next client. The replaced id is already gone, so a client at its limit can
    // still restart one of its ids.
    for (auto it = m_keys.lower_bound({clientId, INT_MIN}); it != m_keys.end() && it->first.first == clientId; ++it)
        ++owned;

    const std::string text = query.toStdString();
    const std::string name = operationName.toStdString();
    // Results are resolved once per distinct document, operation and variables.
    std::string document = text;
    // The separator keeps the parts apart: without it "ab" with "c" and "a" with "bc" would give
    // the same key.
    document += '\x1f';
    document += name;
    document += '\x1f';
    // QJsonObject keeps its members sorted by name, so the order in which the client wrote the
    // variables makes no difference.
    document += QJsonDocument(variables).toJson(QJsonDocument::Compact).toStdString();

    // 0 stands for failure: it stays when a limit is passed or something throws, and the check
    // below relies on it.
    graphql::service::SubscriptionKey key = 0;
    QJsonValue errors;
    try {
        if (owned >= kMaxPerClient) {
            errors = errorList(QStringLiteral("Too many subscriptions on this connection (at most %1)").arg(kMaxPerClient));
        } else {
            // A syntax error throws here and is answered through the handlers below.
            graphql::peg::ast parsed = graphql::peg::parseString(text);
            const std::uint64_t fields = DocumentCost::fields(text, name);
            // Exactly kMaxFields is still accepted.
            if (fields > kMaxFields) {
                errors = errorList(QStringLiteral("The subscription selects too many fields (at most %1)").arg(kMaxFields));
            } else {
                graphql::service::SubscriptionParams params{nullptr, std::move(parsed), name,
                                                            WebServer::variablesGen(variables)};
                // The callback keeps the client's number, not the connection; send() looks that up
                // when a result comes. It also holds this object, hence the unsubscribing in the
                // destructor.
                key = m_operations->subscribe(
                    std::move(params),
                    [this, clientId, id, document = std::move(document)](std::future<graphql::response::Value> result) {
                        send(clientId, id, document, std::move(result));
                    });
            }
        }
    } catch (const graphql::service::schema_exception &e) {
        // Must come before the std::exception handler, which would catch this type too and lose
        // its list of errors.
        errors = WebServer::fromValueToJson(e.getErrors());
    } catch (const std::exception &e) {
        errors = errorList(QString::fromUtf8(e.what()));
    } catch (...) {
        errors = errorList(QStringLiteral("Unknown error"));
    }
    if (key == 0) {
        qCWarning(_wsLc()) << "Error in subscription subscribe()";
        refuse(connection, id, errors);
        return;
    }
    // Stored before the connection is checked, so that endSubscription() or clientClosed() can
    // still end a subscription without one.
    m_keys[{clientId, id}] = key;
    // m_count follows the size of m_keys and is set again after every change of the map.
    m_count = m_keys.size();
    if (!connection) {
        qCWarning(_wsLc()) << "WebSocketClient is null";
        return;
    }
    m_clients[clientId] = connection;
    connection->sendMessage(std::string(R"({"type":"connection_ack","payload":{}})"));
}

void WsSubscriptions::refuse(const GQLWebSocketConnectionPtr &connection, int id, const QJsonValue &errors)
{
    // The protocol's "error" for that id: the client rejects the subscription instead of
    // waiting for data that never comes.
    if (!connection)
        return;
    QJsonObject message;
    message.insert(QLatin1String("id"), QString::number(id));
    // errors is still null if subscribe() gave 0 without throwing; the client then gets a list
    // with a general message.
    message.insert(QLatin1String("payload"), errors.isArray() ? errors : QJsonValue(errorList(QStringLiteral("Unknown error"))));
    message.insert(QLatin1String("type"), QLatin1String("error"));
    connection->sendMessage(QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString());
}

// An unknown id changes nothing, so start() can call this for new ids too.
void WsSubscriptions::endSubscription(int clientId, int id)
{
    const auto it = m_keys.find({clientId, id});
    if (it == m_keys.end())
        return;
    m_operations->unsubscribe(it->second);
    m_keys.erase(it);
    m_count = m_keys.size();
}

void WsSubscriptions::send(int clientId, int id, const std::string &document,
                           std::future<graphql::response::Value> result)
{
    const auto client = m_clients.find(clientId);
    if (client == m_clients.end()) {
        qDebug() << "Skip websocket psd null";
        return;
    }
    // The result is resolved (result.get()) only for the first subscription of its document.
    auto resolve = [&result] {
        // A future gives its result only once, so each call of send() may run resolve() at most
        // once.
        const QJsonObject payload = WebServer::fromValueToJson(result.get()).toObject();
        return QJsonDocument(payload).toJson(QJsonDocument::Compact).toStdString();
    };
    std::string single;
    const std::string *payload = &single;
    // Within one delivery the first subscription of a document fills the cache and the others
    // reuse its text. Outside a delivery each result is resolved on its own.
    if (m_delivering) {
        auto cached = m_payloads.find(document);
        if (cached == m_payloads.end())
            cached = m_payloads.emplace(document, resolve()).first;
        // Points into the cache to spare a copy; m_payloads is not changed again before the
        // message is built.
        payload = &cached->second;
    } else {
        single = resolve();
    }
    // {"id":..,"payload":..,"type":"data"}: the members in name order, as a JSON object of the
    // whole message would write them.
    std::string message = R"({"id":")" + std::to_string(id) + R"(","payload":)";
    // The payload is JSON text already and goes in without quotes: id 3 with {"data":{}} gives
    // {"id":"3","payload":{"data":{}},"type":"data"}.
    message += *payload;
    message += R"(,"type":"data"})";
    client->second->sendMessage(std::move(message));
}

// Ends all of the client's subscriptions before dropping its connection. erase() returns the next
// entry, so the walk goes on with a valid iterator.
void WsSubscriptions::clientClosed(int clientId)
{
    auto it = m_keys.lower_bound({clientId, INT_MIN});
    while (it != m_keys.end() && it->first.first == clientId) {
        m_operations->unsubscribe(it->second);
        it = m_keys.erase(it);
    }
    m_count = m_keys.size();
    m_clients.erase(clientId);
}

void WsSubscriptions::deliverPlayerState()
{
    if (!m_root->getTransfer_mode())
        return;
    // The flag and the cache last for one delivery. Both are reset below even after an exception,
    // so that no later delivery sends a payload resolved for an earlier one.
    m_delivering = true;
    try {
        m_operations->deliver("playerState");
    } catch (...) {
        qCWarning(_wsLc()) << "Error in subscription deliver()";
    }
    m_delivering = false;
    m_payloads.clear();
}
