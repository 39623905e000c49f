#pragma once

#include "GQLWebSocketServer.h"
#include "ServerRoot.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

// The GraphQL side of the WebSocket transport: reads each "graphql-ws" message, registers and
// ends subscriptions, and turns every subscription result into a "data" message for its
// connection. Connections are reached by client id only, so a delivery never touches a closed
// connection. One thread at a time calls it (the server's subscription thread), never the GUI
// thread: a delivery's cost is bounded, but it is not the player's control to wait for it.
class WsSubscriptions
{
public:
    // More "start"s on one connection are refused like an invalid one.
    static constexpr std::size_t kMaxPerClient = 16;
    // A subscription document selecting more fields than this (aliases and spread fragments
    // counted as often as they occur) is refused.
    static constexpr std::uint64_t kMaxFields = 100;

    WsSubscriptions(std::shared_ptr<graphql::service::Request> operations,
                    std::shared_ptr<ServerRoot> root);
    ~WsSubscriptions();

    WsSubscriptions(const WsSubscriptions &) = delete;
    WsSubscriptions &operator=(const WsSubscriptions &) = delete;

    void handleMessage(int clientId, const GQLWebSocketConnectionPtr &connection,
                       const QString &text);
    // The connection closed: its subscriptions end.
    void clientClosed(int clientId);
    // Resolves every "playerState" subscription, each distinct document once, and sends each
    // subscription its data message.
    void deliverPlayerState();

    // Any thread.
    std::size_t subscriptionCount() const { return m_count.load(); }

    // " 07" -> 7; a JSON number, a non-number or an absent id -> 0.
    static int startId(const QJsonValue &id);

private:
    void start(int clientId, const GQLWebSocketConnectionPtr &connection, int id,
               const QString &query, const QString &operationName, const QJsonObject &variables);
    void refuse(const GQLWebSocketConnectionPtr &connection, int id, const QJsonValue &errors);
    void send(int clientId, int id, const std::string &document,
              std::future<graphql::response::Value> result);
    void endSubscription(int clientId, int id);

    std::shared_ptr<graphql::service::Request> m_operations;
    std::shared_ptr<ServerRoot> m_root;
    std::map<std::pair<int, int>, graphql::service::SubscriptionKey> m_keys;
    std::map<int, GQLWebSocketConnectionPtr> m_clients;
    std::atomic<std::size_t> m_count{0};
    // During one delivery: the payload text of each document already resolved.
    std::unordered_map<std::string, std::string> m_payloads;
    bool m_delivering = false;
};
