// The text frames of the IPC socket, read as the main window reads them, and a language command
// carried out by the translator.
//
// Input: the frame's text (UTF-8).
// Invariants: "show" only for its exact text; a language command only for a text that begins with
// its name and holds a ":", its code free of ":"; the translator then speaks Italian exactly for a
// code beginning with "it", English otherwise.

#include "IpcCommands.h"
#include "Translator.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString message = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const IpcCommands::Command command = IpcCommands::parse(message);
    const bool show = message == QLatin1String("ipc-orvex-virtual-show");
    const bool language = message.startsWith(QLatin1String("ipc-orvex-virtual-set-lang")) && message.contains(QLatin1Char(':'));
    using Kind = IpcCommands::Command::Kind;
    check((command.kind == Kind::Show) == show, "show only for its exact text");
    check((command.kind == Kind::SetLanguage) == language, "a language command only for its name and a code");
    if (command.kind != Kind::SetLanguage)
        return 0;
    check(!command.language.contains(QLatin1Char(':')), "the code holds no colon");
    Translator::instance()->setLanguage(command.language);
    const QString expected = command.language.startsWith(QLatin1String("it")) ? QStringLiteral("it") : QStringLiteral("en");
    check(Translator::instance()->language() == expected, "Italian exactly for a code beginning with it");
    return 0;
}
