#pragma once

#include <QString>

// The commands the companion manager sends over the IPC socket, read from one text frame.
namespace IpcCommands {

struct Command
{
    enum class Kind { None, Show, SetLanguage };
    Kind kind = Kind::None;
    // For SetLanguage: the text after the first ":" up to the next one (empty when there is
    // none; the translator then picks English).
    QString language;
};

// "ipc-orvex-virtual-show" shows the window; "ipc-orvex-virtual-set-lang" followed by ":" and a
// code switches the language; anything else is no command.
Command parse(const QString &message);

} // namespace IpcCommands
