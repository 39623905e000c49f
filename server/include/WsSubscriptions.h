#pragma once

#include "GQLWebSocketServer.h"
#include "ServerRoot.h"

#include <QString>

#include <map>
#include <memory>
#include <utility>

// The GraphQL side of the WebSocket transport, on the GUI thread: reads each "graphql-ws"
// message, registers and ends subscriptions, and turns every subscription result into a
// "data" message for its connection. Connections are reached by client id only, so a
// delivery never touches a closed connection.
class WsSubscriptions
{
public:
    // More "start"s on one connection fail like an invalid one.
    static constexpr std::size_t kMaxPerClient = 100;

    WsSubscriptions(std::shared_ptr<graphql::service::Request> operations,
                    std::shared_ptr<ServerRoot> root);
    ~WsSubscriptions();

    WsSubscriptions(const WsSubscriptions &) = delete;
    WsSubscriptions &operator=(const WsSubscriptions &) = delete;

    void handleMessage(int clientId, const GQLWebSocketConnectionPtr &connection,
                       const QString &text);
    // The connection closed: its subscriptions end.
    void clientClosed(int clientId);
    // Resolves every "playerState" subscription and sends each its data message.
    void deliverPlayerState();

    std::size_t subscriptionCount() const { return m_keys.size(); }
    std::size_t clientCount() const { return m_clients.size(); }

    // " 07" -> 7; a JSON number, a non-number or an absent id -> 0.
    static int startId(const QJsonValue &id);

private:
    void start(int clientId, const GQLWebSocketConnectionPtr &connection, int id,
               const QString &query, const QString &operationName, const QJsonObject &variables);
    void send(int clientId, int id, std::future<graphql::response::Value> result);
    void endSubscription(int clientId, int id);

    std::shared_ptr<graphql::service::Request> m_operations;
    std::shared_ptr<ServerRoot> m_root;
    std::map<std::pair<int, int>, graphql::service::SubscriptionKey> m_keys;
    std::map<int, GQLWebSocketConnectionPtr> m_clients;
};
