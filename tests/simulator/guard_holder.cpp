// Holds a single-instance guard for the guard tests.
// Usage: simulator_guard_holder <key> exit|crash|crash-lingering
//   prints "held" once the guard is acquired, then waits for a line on standard input;
//   "exit" then ends normally (the guard goes with it), "crash" kills the process;
//   "crash-lingering" first forks a child that keeps the inherited attachment for a second,
//   as a process the system is still taking down would, then kills itself.

#include "InstanceGuard.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    InstanceGuard guard(QString::fromLocal8Bit(argv[1]));
    if (guard.acquire() != InstanceGuard::Acquired)
        return 3;
    std::printf("held\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 4;
    if (std::strcmp(argv[2], "crash-lingering") == 0 && ::fork() == 0) {
        ::sleep(1);
        ::_exit(0);
    }
    if (std::strncmp(argv[2], "crash", 5) == 0)
        std::raise(SIGKILL);
    return 0;
}
