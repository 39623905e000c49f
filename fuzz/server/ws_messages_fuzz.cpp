// Input: records of [control][length][bytes]. Control bit 0: the part ends its message;
// bit 1: binary; bit 2: a player update follows; bit 3: the connection closes and a new one
// takes its place. Each part goes through the reassembly; each whole text message through
// the "graphql-ws" handler over the device API's schema.
#include "GQLWebSocketServer.h"
#include "ServerTestSupport.h"
#include "WsSubscriptions.h"

#include <QJsonDocument>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

void drain(GQLWebSocketConnection &connection)
{
    if (connection.queuedMessages() > GQLWebSocketConnection::kMaxQueuedMessages)
        std::abort();
    std::string message;
    while (connection.pop(message)) {
        QJsonParseError error;
        QJsonDocument::fromJson(QByteArray::fromStdString(message), &error);
        if (error.error != QJsonParseError::NoError)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QuietTestBackend state;
    WsSubscriptions subscriptions(state.backend.operations, state.root);
    int id = 1;
    auto connection = std::make_shared<GQLWebSocketConnection>(id);
    MessageAssembler assembler;

    std::size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t control = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const char *part = reinterpret_cast<const char *>(data + at + 2);
        at += 2 + length;
        const auto result = assembler.feed(part, length, control & 2, control & 1);
        if (result == MessageAssembler::Result::Message) {
            const std::string message = assembler.take();
            subscriptions.handleMessage(id, connection, QString::fromUtf8(message.data(), qsizetype(message.size())));
        }
        if (subscriptions.subscriptionCount() > WsSubscriptions::kMaxPerClient * std::size_t(id))
            std::abort();
        if (control & 4)
            subscriptions.deliverPlayerState();
        drain(*connection);
        if (control & 8) {
            connection->markClosed();
            subscriptions.clientClosed(id);
            connection = std::make_shared<GQLWebSocketConnection>(++id);
            assembler = MessageAssembler();
        }
    }
    subscriptions.deliverPlayerState();
    drain(*connection);
    return 0;
}
