/*
 * Maps one text frame to a command: showing needs the exact text, while switching the language
 * needs only the prefix.
 */
#include "IpcCommands.h"

#include <QStringList>

namespace IpcCommands {

Command parse(const QString &message)
{
    static const QString show = QStringLiteral("ipc-orvex-virtual-show");
    static const QString setLanguage = QStringLiteral("ipc-orvex-virtual-set-lang");
    Command command;
    if (message == show) {
        command.kind = Command::Kind::Show;
    } else if (message.startsWith(setLanguage)) {
        const QStringList parts = message.split(QLatin1Char(':'));
        // Without a colon the kind stays None; "…-set-lang:it:x" gives "it".
        if (parts.size() >= 2) {
            command.kind = Command::Kind::SetLanguage;
            command.language = parts.at(1);
        }
    }
    return command;
}

} // namespace IpcCommands
