/*
 * Gives tests a temporary folder with a volume list they can rewrite, plus helpers that wait on
 * the event loop, query the HTTP port, take a port or read a widget's text. A folder from stick or
 * deviceStick is only a folder until the test passes its line to setVolumes. SetUp comes first, as
 * it creates the list and points the environment variable at it, and TearDown clears that variable
 * again.
 */
#include "shell_fixture.h"

#include "VirtualDevice.h"
#include "raw_http.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>

void ShellFixture::SetUp()
{
    ASSERT_TRUE(m_tmp.isValid());
    m_volumes = m_tmp.filePath(QStringLiteral("volumes"));
    ASSERT_TRUE(QDir().mkpath(m_tmp.filePath(QStringLiteral("sys"))));
    setVolumes({});
    // Read by each volume source when it is made: set before the page.
    qputenv("ORVEX_VIRTUAL_TEST_VOLUMES", m_volumes.toLocal8Bit());
}

void ShellFixture::TearDown()
{
    qunsetenv("ORVEX_VIRTUAL_TEST_VOLUMES");
}

QString ShellFixture::stick(const QString &name) const
{
    const QString root = m_tmp.filePath(name);
    // EXPECT, since ASSERT returns without a value and cannot be used in a function returning a
    // string; after a failure the path is still returned.
    EXPECT_TRUE(QDir().mkpath(root));
    return root;
}

QString ShellFixture::deviceStick(const QString &name, const QString &model, int memory,
                                  const QString &deviceName) const
{
    const QString root = stick(name);
    EXPECT_TRUE(VirtualDevice::createVirtualDevice(root, QStringLiteral("exfat"), model, memory, deviceName));
    return root;
}

void ShellFixture::setVolumes(const QStringList &lines) const
{
    QFile file(m_volumes);
    // Truncating makes each call replace the whole list: a stick left out of lines is gone from
    // it, and an empty list leaves just the sys line.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write((line(m_tmp.filePath(QStringLiteral("sys")), QStringLiteral("ext4")) + QLatin1Char('\n')).toUtf8());
    for (const QString &l : lines)
        file.write((l + QLatin1Char('\n')).toUtf8());
}

QString ShellFixture::line(const QString &root, const QString &type)
{
    return root + QLatin1Char('\t') + type;
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Tested before the deadline, so a condition that already holds gives true even with a timeout
    // of 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending; the pause keeps the loop from
        // spinning.
        QThread::msleep(5);
    }
    return true;
}

int httpStatus(const char *path)
{
    // Reads the head and the body its length names, then resets the connection: no side
    // keeps it in TIME_WAIT, so a later check can take the port at once.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), 58080);
    if (!socket.waitForConnected(3000))
        return 0;
    socket.write(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const qsizetype head = reply.indexOf("\r\n\r\n");
        if (head >= 0) {
            const QRegularExpressionMatch length = QRegularExpression(
                QStringLiteral("\r\nContent-Length: *(\\d+)"), QRegularExpression::CaseInsensitiveOption)
                .match(QString::fromLatin1(reply.left(head)));
            // The 4 is the blank line's "\r\n\r\n": with head at 40 and a length of 5, the reply
            // is complete at 49 bytes. Without a length, reading stops once the head is in.
            if (!length.hasMatch() || reply.size() >= head + 4 + length.captured(1).toLongLong())
                break;
        }
        // A false wait can be a mere timeout, so reading ends here only when the connection is
        // gone too.
        if (!socket.waitForReadyRead(100) && socket.state() != QAbstractSocket::ConnectedState)
            break;
        reply += socket.readAll();
    }
    socket.abort();
    return RawReply{reply, false}.status();
}

bool holdPort(QTcpServer &holder, quint16 port)
{
    QDeadlineTimer deadline(90000);
    while (!holder.listen(QHostAddress::Any, port)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(250);
    }
    return true;
}

QString childText(const QWidget *parent, const char *name)
{
    const QString objectName = QString::fromLatin1(name);
    if (auto *label = parent->findChild<QLabel *>(objectName))
        return label->text();
    if (auto *button = parent->findChild<QAbstractButton *>(objectName))
        return button->text();
    ADD_FAILURE() << "no child " << name;
    return {};
}
