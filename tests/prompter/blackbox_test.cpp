// The prompter as a program: options, the log file, and the link start against the fake device
// program, each run in a fresh temporary home.
#include "blackbox_support.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// No device is started here, so nothing of this test listens on the port and only the log file is
// checked.
TEST(BlackBoxTest, OptionsAndLogFile)
{
    BlackBoxHome home;
    const QString port = QString::number(freePort());
    {
        // The inner block ends this program before the second run starts in the same home.
        Program p;
        p.start(QStringLiteral(PROMPTER_EXE),
                {QStringLiteral("--ip"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), port, QStringLiteral("--serial"),
                 QStringLiteral("OXS1")},
                home.env());
        ASSERT_TRUE(p.waitStarted());
        ASSERT_TRUE(waitUntil([&] { return home.logLines().size() >= 4; }, 15000));
        EXPECT_EQ(home.logLines().mid(0, 4),
                  QStringList({QStringLiteral("127.0.0.1"), port, QStringLiteral("OXS1"),
                               QStringLiteral("Apro socket su 127.0.0.1 ws://127.0.0.1:%1?type=remote-control").arg(port)}));
    }
    {
        // A second run: only its own lines.
        Program p;
        // Gives the options in the "--name=value" form, where the first run used separate
        // arguments.
        p.start(QStringLiteral(PROMPTER_EXE),
                {QStringLiteral("--ip=127.0.0.1"), QStringLiteral("--port=") + port, QStringLiteral("--serial=TK2")}, home.env());
        ASSERT_TRUE(p.waitStarted());
        // The first run's log already has four lines, so a count would be met at once. Waiting for
        // TK2 in the third line proves that the new run wrote them. value() gives an empty string
        // while a line is missing.
        ASSERT_TRUE(waitUntil([&] { return home.logLines().value(3).startsWith(QStringLiteral("Apro")) && home.logLines().value(2) == QStringLiteral("TK2"); }, 15000));
        const QStringList lines = home.logLines();
        EXPECT_EQ(lines.mid(0, 3), QStringList({QStringLiteral("127.0.0.1"), port, QStringLiteral("TK2")}));
        EXPECT_FALSE(lines.contains(QStringLiteral("OXS1")));
    }
}

// Without options the address and port are logged as blank lines and the serial as eight zeros.
TEST(BlackBoxTest, NoOptionsNoLink)
{
    BlackBoxHome home;
    Program p;
    p.start(QStringLiteral(PROMPTER_EXE), {}, home.env());
    ASSERT_TRUE(p.waitStarted());
    ASSERT_TRUE(waitUntil([&] { return home.logLines().size() >= 3; }, 15000));
    // An absence can't be waited for, so the program gets five seconds in which a link attempt
    // would show up as a further log line.
    spin(5000);
    EXPECT_EQ(home.logLines(), QStringList({QString(), QString(), QStringLiteral("00000000")}));
    // Stopping first collects the remaining output, so the check below covers the whole run.
    p.stop();
    EXPECT_FALSE(p.out.contains("Apro socket su"));
}

TEST(BlackBoxTest, UnknownOptionOrMissingValueExitsWithOne)
{
    BlackBoxHome home;
    for (const QStringList &args : {QStringList{QStringLiteral("--bogus")}, QStringList{QStringLiteral("--ip")}}) {
        // A plain QProcess, because the program has to end by itself; Program would terminate it.
        QProcess p;
        p.setProcessEnvironment(home.env());
        p.start(QStringLiteral(PROMPTER_EXE), args);
        ASSERT_TRUE(p.waitForFinished(15000));
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1) << args.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(BlackBoxTest, LinkStartSeenByTheDevice)
{
    BlackBoxHome home;
    const QString port = QString::number(freePort());
    const QString log = home.path() + QStringLiteral("/dev.jsonl");
    Program fake;
    // The device must be listening before the prompter starts, or the first attempt could fail and
    // change the order of events.
    ASSERT_TRUE(startFake(fake, home,
                          {QStringLiteral("--ws"), QStringLiteral("127.0.0.1:") + port, QStringLiteral("--log"), log,
                           QStringLiteral("--no-panel")}));
    Program p;
    p.start(QStringLiteral(PROMPTER_EXE),
            {QStringLiteral("--ip"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), port, QStringLiteral("--serial"),
             QStringLiteral("TK1")},
            home.env());
    // The second text is the last of the five events compared below, so once it is logged the
    // earlier ones are there too.
    ASSERT_TRUE(waitUntil([&] { return ofType(readEvents(log), "recv_text").size() >= 2; }, 15000));
    QStringList types;
    // tcp_accept entries are left out, so the comparison does not depend on how many there are or
    // where they fall.
    for (const QJsonObject &e : readEvents(log))
        if (e.value(QLatin1String("event")).toString() != QLatin1String("tcp_accept"))
            types << e.value(QLatin1String("event")).toString();
    EXPECT_EQ(types.mid(0, 5), QStringList({"probe_closed", "request", "open", "recv_text", "recv_text"}));
    const QJsonObject request = ofType(readEvents(log), "request").first();
    EXPECT_EQ(request.value(QLatin1String("line")).toString(), QStringLiteral("GET /?type=remote-control HTTP/1.1"));
    // JSON keys are case-sensitive: this looks for the header name in lower case.
    EXPECT_FALSE(request.value(QLatin1String("headers")).toObject().contains(QLatin1String("sec-websocket-protocol")));
    const auto texts = ofType(readEvents(log), "recv_text");
    EXPECT_EQ(texts[0].value(QLatin1String("text")).toString(), QStringLiteral("request-play"));
    EXPECT_EQ(texts[1].value(QLatin1String("text")).toString(), QStringLiteral("request-sync"));
}

// The device closes the link by script, and the gap between that close and the next request is
// measured on the device's own log times.
TEST(BlackBoxTest, AClosedLinkIsTriedAgainAfterTenSeconds)
{
    BlackBoxHome home;
    const QString port = QString::number(freePort());
    const QString log = home.path() + QStringLiteral("/dev.jsonl");
    const QString script = home.path() + QStringLiteral("/close.jsonl");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"at_ms\":200,\"close\":{\"code\":1000,\"reason\":\"bye\"}}\n");
    // Closing flushes the script to disk before the device is started with it.
    f.close();
    Program fake;
    ASSERT_TRUE(startFake(fake, home,
                          {QStringLiteral("--ws"), QStringLiteral("127.0.0.1:") + port, QStringLiteral("--log"), log,
                           QStringLiteral("--script"), script, QStringLiteral("--no-panel")}));
    Program p;
    p.start(QStringLiteral(PROMPTER_EXE),
            {QStringLiteral("--ip"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), port, QStringLiteral("--serial"),
             QStringLiteral("TK1")},
            home.env());
    // Twenty seconds cover the start, the first link and the ten-second pause.
    ASSERT_TRUE(waitUntil([&] { return ofType(readEvents(log), "request").size() >= 2; }, 20000));
    const QList<QJsonObject> events = readEvents(log);
    // The first close is paired with the second request. With a close at 1200 and a request at
    // 11300 the gap is 10100, within the 1000 allowed either way.
    const qint64 closed = ofType(events, "close").first().value(QLatin1String("t")).toInteger();
    const qint64 again = ofType(events, "request").at(1).value(QLatin1String("t")).toInteger();
    EXPECT_NEAR(double(again - closed), 10000.0, 1000.0);
}

} // namespace
