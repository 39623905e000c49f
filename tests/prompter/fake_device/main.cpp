// fake-device: a stand-in playback device for trying the prompter without hardware.
#include "fake_device.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <cstdio>

namespace {
bool hostPort(const QString &text, QHostAddress *host, quint16 *port)
{
    // The last colon is the separator, so an IPv6 host keeps its own: "::1:40080" gives "::1" and
    // 40080.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    // The index is -1 without a colon and 0 without a host, and both are rejected. The range is
    // tested before the cast to quint16, where 65536 would wrap to 0. Port 0 itself passes and
    // asks for any free port.
    if (colon <= 0 || !ok || p > 65535 || !host->setAddress(text.left(colon)))
        return false;
    *port = quint16(p);
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    // It shows no window: draw off screen, also where no display exists.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks the platform plugin while this object is built, so the variable has to be in place
    // by now. A value set by the caller is kept.
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A stand-in playback device: the prompter's WebSocket protocol and an HTTP service for scores.\n"
        "Script lines (--script): {\"at_ms\":N, ...} runs N ms after a link opens, {\"on\":\"request-play\", ...}\n"
        "replaces the answer to that text; actions: \"send\" (a frame object or text), \"fragments\" (count),\n"
        "\"raw\" (Base64 bytes written as they are), \"binary\" (Base64 payload), \"close\" ({\"code\",\"reason\"}),\n"
        "\"drop\" (true)."));
    parser.addHelpOption();
    const QCommandLineOption ws(QStringLiteral("ws"), QStringLiteral("WebSocket service address."), QStringLiteral("host:port"),
                                QStringLiteral("127.0.0.1:40080"));
    const QCommandLineOption http(QStringLiteral("http"), QStringLiteral("HTTP service for the scores."), QStringLiteral("host:port"));
    const QCommandLineOption serve(QStringLiteral("serve"), QStringLiteral("Folder served over HTTP (its scores/*.pdf are listed)."),
                                   QStringLiteral("folder"));
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Device id reported."), QStringLiteral("serial"),
                                    QStringLiteral("OX0001"));
    const QCommandLineOption pin(QStringLiteral("pin"), QStringLiteral("Require this PIN."), QStringLiteral("pin"));
    const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Serve an invented song with chords and a score."));
    const QCommandLineOption play(QStringLiteral("play"), QStringLiteral("Start playing at once."));
    const QCommandLineOption syncEvery(QStringLiteral("sync-every"), QStringLiteral("Sync interval while playing."),
                                       QStringLiteral("ms"), QStringLiteral("5000"));
    const QCommandLineOption refuse(QStringLiteral("refuse-handshake"), QStringLiteral("Answer upgrades with this status."),
                                    QStringLiteral("status"));
    const QCommandLineOption script(QStringLiteral("script"), QStringLiteral("Actions, one JSON object a line."),
                                    QStringLiteral("file"));
    const QCommandLineOption logFile(QStringLiteral("log"), QStringLiteral("Event log, one JSON object a line."),
                                     QStringLiteral("file"));
    const QCommandLineOption noPanel(QStringLiteral("no-panel"), QStringLiteral("Send no display, LED or level data."));
    parser.addOptions({ws, http, serve, serial, pin, demo, play, syncEvery, refuse, script, logFile, noPanel});
    // Unknown options and --help end the program inside this call, so the code below sees a valid
    // command line.
    parser.process(app);

    FakeDeviceOptions o;
    // The default address parses, so this branch is reached only by a value given on the command
    // line.
    if (!hostPort(parser.value(ws), &o.wsHost, &o.wsPort)) {
        std::fprintf(stderr, "--ws needs host:port\n");
        return 1;
    }
    if (parser.isSet(http)) {
        // The port goes through a plain variable because the option is a std::optional: it stays
        // unset without --http, and that means no HTTP service. A given port 0 still sets it.
        quint16 p = 0;
        if (!hostPort(parser.value(http), &o.httpHost, &p)) {
            std::fprintf(stderr, "--http needs host:port\n");
            return 1;
        }
        o.httpPort = p;
    }
    o.servedFolder = parser.value(serve);
    o.serial = parser.value(serial);
    // Testing isSet() keeps "no PIN" apart from an empty one: --pin "" still makes the option hold
    // a value.
    if (parser.isSet(pin))
        o.pin = parser.value(pin);
    o.demo = parser.isSet(demo);
    o.play = parser.isSet(play);
    o.syncEveryMs = parser.value(syncEvery).toInt();
    // Without --refuse-handshake the value is empty and toInt() gives 0, the same as the struct's
    // default.
    o.refuseHandshake = parser.value(refuse).toInt();
    // The struct leaves panel data off by default; here it is on unless --no-panel is given.
    o.sendPanel = !parser.isSet(noPanel);
    o.logFile = parser.value(logFile);

    FakeDevice device(o);
    // The script is installed before start(), so it is in place when the first link opens. An
    // unreadable script is recognised by its error text, not by an empty list.
    if (parser.isSet(script)) {
        QString error;
        const auto actions = FakeDevice::readScript(parser.value(script), &error);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        device.setScript(actions);
    }
    QString error;
    if (!device.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // The ports are read back from the device, since a requested port 0 becomes a real number only
    // once it listens.
    std::printf("fake-device: WebSocket on %s:%u", qPrintable(o.wsHost.toString()), device.wsPort());
    if (device.httpPort())
        std::printf(", HTTP on %s:%u", qPrintable(o.httpHost.toString()), device.httpPort());
    std::printf("\n");
    // Standard output is block buffered when it goes to a pipe, and exec() does not return while
    // the device runs. Without the flush, a program waiting for this line to learn the port would
    // not get it.
    std::fflush(stdout);
    return app.exec();
}
