#pragma once

// A WebSocket test client on the calling thread's event loop (Qt's client), and a raw one
// for frames Qt would never send.

#include "ServerTestSupport.h"

#include <QByteArray>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <memory>

class WsTestClient
{
public:
    explicit WsTestClient(int port, const QStringList &subprotocols = {QStringLiteral("graphql-ws")})
        : socket(std::make_unique<QWebSocket>())
    {
        // The handlers capture this, so the object has to stay at its address once built; tests
        // that hold many keep them behind unique_ptr.
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [this](const QString &text) { messages << text; });
        QObject::connect(socket.get(), &QWebSocket::connected, [this] { connected = true; });
        QObject::connect(socket.get(), &QWebSocket::disconnected, [this] { disconnected = true; });
        QWebSocketHandshakeOptions options;
        options.setSubprotocols(subprotocols);
        socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)), options);
    }

    // Stops on a disconnect too, so a refused handshake returns false without using up the time.
    bool waitConnected(int ms = 5000) { return waitUntil([this] { return connected || disconnected; }, ms) && connected; }
    // Counts messages since construction or the last messages.clear(), not since this call.
    bool waitMessages(int count, int ms = 5000) { return waitUntil([&] { return messages.size() >= count; }, ms); }
    bool waitDisconnected(int ms = 5000) { return waitUntil([this] { return disconnected; }, ms); }
    void send(const QString &text) { socket->sendTextMessage(text); socket->flush(); }
    void start(const QString &id, const QString &query)
    {
        // Nothing is escaped for JSON here, so the query must already be valid inside a JSON
        // string. Both markers are replaced in one pass, so a %1 within the query would survive.
        send(QStringLiteral(R"({"id":"%1","type":"start","payload":{"query":"%2"}})").arg(id, query));
    }

    std::unique_ptr<QWebSocket> socket;
    QStringList messages;
    bool connected = false;
    bool disconnected = false;
};

// Opens a "graphql-ws" connection by hand; sendFrame writes one frame as given (masked, as a
// client must, unless asked otherwise).
class RawWsClient
{
public:
    explicit RawWsClient(int port)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        if (!socket.waitForConnected(3000))
            return;
        socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                     "Sec-WebSocket-Protocol: graphql-ws\r\n\r\n");
        QByteArray reply;
        while (!reply.contains("\r\n\r\n") && socket.waitForReadyRead(3000))
            reply += socket.readAll();
        upgraded = reply.startsWith("HTTP/1.1 101");
        // The last read may run past the headers into the first frames; those bytes are kept, so
        // pending starts at a frame boundary.
        const int end = reply.indexOf("\r\n\r\n");
        if (end >= 0)
            pending = reply.mid(end + 4);
    }

    void sendFrame(const QByteArray &payload, quint8 opcode = 0x1, bool fin = true, bool mask = true)
    {
        QByteArray frame;
        frame.append(char((fin ? 0x80 : 0x00) | opcode));
        const char maskBit = mask ? char(0x80) : char(0);
        // Up to 125 the length sits in the second byte; 126 and 127 announce a 16-bit or 64-bit
        // big-endian length. A payload of 300 bytes gives 126, 0x01, 0x2c.
        if (payload.size() < 126) {
            frame.append(char(maskBit | payload.size()));
        } else if (payload.size() < 65536) {
            frame.append(char(maskBit | 126));
            frame.append(char(payload.size() >> 8));
            frame.append(char(payload.size() & 0xff));
        } else {
            frame.append(char(maskBit | 127));
            for (int i = 7; i >= 0; --i)
                frame.append(char((quint64(payload.size()) >> (8 * i)) & 0xff));
        }
        if (!mask) {
            frame.append(payload);
            socket.write(frame);
            socket.flush();
            return;
        }
        const char key[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(key, 4);
        QByteArray masked = payload;
        for (int i = 0; i < masked.size(); ++i)
            masked[i] = char(masked[i] ^ key[i % 4]);
        frame.append(masked);
        socket.write(frame);
        socket.flush();
    }

    // Reads until the server closes the connection or the time is up.
    bool closedWithin(int ms)
    {
        // Reads before testing the state, so bytes that came with the close still reach pending.
        // Only the first byte of pending is tested: a close frame behind other frames does not end
        // the wait, the TCP close does.
        return waitUntil([this] {
            if (socket.bytesAvailable() || socket.waitForReadyRead(5))
                pending += socket.readAll();
            // A close frame from the server (unmasked, opcode 8) counts as closed.
            return socket.state() != QAbstractSocket::ConnectedState
                || (!pending.isEmpty() && quint8(pending.at(0)) == 0x88);
        }, ms);
    }

    QTcpSocket socket;
    QByteArray pending;
    bool upgraded = false;
};
