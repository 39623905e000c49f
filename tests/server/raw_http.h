#pragma once

// A plain TCP exchange for what an HTTP client library would not send (unnormalised paths,
// a Content-Length without its body, chunked bodies): writes the bytes and reads until the
// server closes or the time is up.

#include <QByteArray>
#include <QElapsedTimer>
#include <QTcpSocket>

struct RawReply
{
    QByteArray bytes;
    bool closedByServer = false;
    int status() const
    {
        const int space = bytes.indexOf(' ');
        return space < 0 ? 0 : bytes.mid(space + 1, 3).toInt();
    }
    QByteArray body() const
    {
        const int end = bytes.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : bytes.mid(end + 4);
    }
};

inline RawReply rawExchange(int port, const QByteArray &request, int timeoutMs = 8000)
{
    RawReply reply;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(3000))
        return reply;
    socket.write(request);
    socket.waitForBytesWritten(3000);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (socket.state() != QAbstractSocket::ConnectedState) {
            reply.closedByServer = true;
            break;
        }
        if (socket.waitForReadyRead(100))
            reply.bytes += socket.readAll();
    }
    reply.bytes += socket.readAll();
    return reply;
}
