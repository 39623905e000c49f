// Refused uploads answer their own refusal, whatever the body the client sends or holds back.
// Raw requests, so that the exact status and the absence of "100 Continue" are seen.

#include "files_fixture.h"

#include "raw_http.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using UploadRefusals = FilesFixture;

// Hand-written HTTP requests go to every route in the table below, each with several kinds of
// body, while the server is set to refuse them. The status, the message and the closed connection
// must be the same whatever the body. request() builds the bytes from a Route and a Body, and
// rawExchange() sends them and collects the reply. The last test covers the opposite case, a
// client that is let in and told to go on.
struct Route
{
    const char *path;
    const char *fileField;
    const char *fileName;
    // Tells whether low storage refuses this route; the space round skips those with false.
    bool spaceCheck;
};

// The streamed routes, and "/update", which is checked for space like them.
const Route kRoutes[] = {
    {"/upload", "track_file", "a.wav", true},
    {"/upload_media", "media_file", "a.mp4", true},
    {"/upload_pdf", "pdf_file", "a.pdf", true},
    {"/upload_mp3_txt", "mp3_file", "a.mp3", true},
    {"/upload_midi", "midi_file", "a.mid", false},
    {"/restore_upload", "restore_file", "orvexdb", false},
    {"/update", "update_file", "a.upd", true},
};

// A new kind also needs a case in request() and name(), and a place in the list the test loops
// over.
enum class Body { Complete, Empty, Malformed, ExpectWithoutBody };

QByteArray request(const Route &route, Body kind)
{
    // The boundary B0 must match the "--B0" separators written in the bodies.
    const QByteArray head = QByteArray("POST ") + route.path
        + " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B0\r\n";
    QByteArray body;
    switch (kind) {
    case Body::Complete:
        // The project_id part comes before the file, and "MQ==" is the base64 of "1".
        body = QByteArray("--B0\r\nContent-Disposition: form-data; name=\"project_id\"\r\n\r\nMQ==\r\n"
                          "--B0\r\nContent-Disposition: form-data; name=\"")
            + route.fileField + "\"; filename=\"" + route.fileName + "\"\r\n\r\n" + QByteArray(4000, 'x')
            + "\r\n--B0--\r\n";
        break;
    case Body::Empty:
        break;
    case Body::Malformed:
        body = "this is no multipart body at all";
        break;
    // This kind returns early: it announces 2000000 bytes that never follow, and sends no
    // "Connection: close", so the server has to end the connection by itself.
    case Body::ExpectWithoutBody:
        // A length, and no byte of the body until "100 Continue" comes.
        return head + "Content-Length: 2000000\r\nExpect: 100-continue\r\n\r\n";
    }
    return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

const char *name(Body kind)
{
    switch (kind) {
    case Body::Complete: return "complete body";
    case Body::Empty: return "empty body";
    case Body::Malformed: return "malformed multipart";
    case Body::ExpectWithoutBody: return "Expect: 100-continue without a body";
    }
    // Needed for the compiler only, as each Body value returns above.
    return "";
}

} // namespace

TEST_F(UploadRefusals, EveryBodyGetsTheRefusalsOwnStatus)
{
    struct Refusal
    {
        int status;
        const char *message;
    };
    const Refusal gate{403, "Unauthorized"};
    const Refusal space{412, "Not enough memory left on device"};
    for (const Refusal &refusal : {gate, space}) {
        const bool gated = refusal.status == 403;
        // For the gate both modes are off. For the space round both are on, so that a request gets
        // past the gate and can fail on storage alone.
        root->setTransfer_mode(!gated);
        root->restore = !gated;
        // 100 is below the 450 MB that must stay free, while 100000 is ample, so the gate's 403
        // cannot be mistaken for a space refusal.
        system.storageLeft = gated ? 100000 : 100;
        for (const Route &route : kRoutes) {
            // The routes that take their files whatever their size have no space refusal.
            if (!gated && !route.spaceCheck)
                continue;
            for (const Body kind : {Body::Complete, Body::Empty, Body::Malformed, Body::ExpectWithoutBody}) {
                const std::string what = std::string(route.path) + ", " + name(kind) + ", " + refusal.message;
                const RawReply reply = rawExchange(httpPort, request(route, kind));
                EXPECT_TRUE(reply.closedByServer) << what;
                EXPECT_EQ(reply.status(), refusal.status) << what << "\n" << reply.bytes.toStdString();
                // Telling a refused client to continue would make it send its whole body for
                // nothing.
                EXPECT_FALSE(reply.bytes.contains("100 Continue")) << what;
                const QJsonObject error = QJsonDocument::fromJson(reply.body()).object();
                EXPECT_EQ(error.value(QStringLiteral("error")).toInt(), refusal.status) << what;
                EXPECT_EQ(error.value(QStringLiteral("message")).toString(), QLatin1String(refusal.message)) << what;
            }
        }
    }
    // Removal may finish a little after the reply, so the condition is waited for.
    EXPECT_TRUE(waitUntil([&] { return leftovers().isEmpty(); }));
    EXPECT_FALSE(QFile::exists(data() + QStringLiteral("orvex_update.upd")));
    EXPECT_FALSE(QFile::exists(data() + QStringLiteral("conf/orvexdb.restore")));
}

// An admitted client that asked for "100 Continue" gets it and is then served.
TEST_F(UploadRefusals, AnAdmittedClientIsToldToContinue)
{
    const QByteArray body = "--B0\r\nContent-Disposition: form-data; name=\"update_file\"; filename=\"u.upd\"\r\n\r\n"
                            "update\r\n--B0--\r\n";
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(httpPort));
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("POST /update HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B0\r\n"
                 "Content-Length: " + QByteArray::number(body.size()) + "\r\nExpect: 100-continue\r\n"
                 "Connection: close\r\n\r\n");
    QByteArray received;
    // The interim reply ends at the first blank line; without one the loop gives up after ten
    // quiet seconds.
    while (!received.contains("\r\n\r\n") && socket.waitForReadyRead(10000))
        received += socket.readAll();
    EXPECT_TRUE(received.startsWith("HTTP/1.1 100 Continue\r\n")) << received.toStdString();
    // The body goes out only now, so the server must have answered on the headers alone.
    socket.write(body);
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        received += socket.readAll();
    // Picks up bytes that were still buffered when the server closed the connection and ended the
    // loop.
    received += socket.readAll();
    EXPECT_TRUE(received.contains("HTTP/1.1 200 OK")) << received.toStdString();
    EXPECT_EQ(readAll(data() + QStringLiteral("orvex_update.upd")), "update");
}
