#include "WsSubscriptions.h"

#include "HttpRoutes.h"
#include "ServerLog.h"
#include "WebServer.h"

#include <graphqlservice/GraphQLParse.h>

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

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
    for (auto it = m_keys.lower_bound({clientId, INT_MIN}); it != m_keys.end() && it->first.first == clientId; ++it)
        ++owned;

    graphql::service::SubscriptionKey key = 0;
    try {
        if (owned >= kMaxPerClient)
            throw std::runtime_error("too many subscriptions");
        graphql::service::SubscriptionParams params{
            nullptr, graphql::peg::parseString(query.toStdString()), operationName.toStdString(),
            WebServer::variablesGen(variables)};
        key = m_operations->subscribe(std::move(params),
                                      [this, clientId, id](std::future<graphql::response::Value> result) {
                                          send(clientId, id, std::move(result));
                                      });
    } catch (...) {
        qCWarning(_wsLc()) << "Error in subscription subscribe()";
        return;
    }
    m_keys[{clientId, id}] = key;
    if (!connection) {
        qCWarning(_wsLc()) << "WebSocketClient is null";
        return;
    }
    m_clients[clientId] = connection;
    connection->sendMessage(std::string(R"({"type":"connection_ack","payload":{}})"));
}

void WsSubscriptions::endSubscription(int clientId, int id)
{
    const auto it = m_keys.find({clientId, id});
    if (it == m_keys.end())
        return;
    m_operations->unsubscribe(it->second);
    m_keys.erase(it);
}

void WsSubscriptions::send(int clientId, int id, std::future<graphql::response::Value> result)
{
    QJsonObject message;
    message.insert(QLatin1String("id"), QString::number(id));
    message.insert(QLatin1String("payload"), WebServer::fromValueToJson(result.get()));
    message.insert(QLatin1String("type"), QLatin1String("data"));

    const auto it = m_clients.find(clientId);
    if (it == m_clients.end()) {
        qDebug() << "Skip websocket psd null";
        return;
    }
    it->second->sendMessage(QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString());
}

void WsSubscriptions::clientClosed(int clientId)
{
    auto it = m_keys.lower_bound({clientId, INT_MIN});
    while (it != m_keys.end() && it->first.first == clientId) {
        m_operations->unsubscribe(it->second);
        it = m_keys.erase(it);
    }
    m_clients.erase(clientId);
}

void WsSubscriptions::deliverPlayerState()
{
    if (!m_root->getTransfer_mode())
        return;
    try {
        m_operations->deliver("playerState");
    } catch (...) {
        qCWarning(_wsLc()) << "Error in subscription deliver()";
    }
}
