#pragma once

#include <functional>

// SIGINT and SIGTERM end the program the way "Quit" does. The handler itself only writes the
// signal's number into a pipe; the GUI thread reads it there and runs the stop. A second
// signal while that stop runs (or a GUI thread that never reads the pipe) ends the process
// at once with 128 + the signal's number.
namespace StopSignals {

// Installs the handlers; onSignal then runs on the calling (GUI) thread, at most once, with
// the number of the first signal. False when the pipe or a handler could not be set up.
bool install(std::function<void(int signal)> onSignal);

// "SIGINT" or "SIGTERM".
const char *name(int signal);

} // namespace StopSignals
