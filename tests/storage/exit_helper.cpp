// A worker thread that keeps its library connection ends only after the process has begun to
// exit and Qt's registry of connections is gone, as a thread of Qt's pool can.
// Usage: storage_exit_helper <database file>; exits 0 when that end is safe.

#include "DbMngr.h"
#include "QueryWrapper.h"

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace {
std::mutex g_mutex;
std::condition_variable g_released;
bool g_release = false;
std::thread *g_worker = nullptr;
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    // Registered before the first connection is made, so it runs after the statics that
    // connection brought are destroyed: the worker ends there.
    std::atexit([] {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_release = true;
        }
        g_released.notify_all();
        g_worker->join();
    });
    dbMngr.setDbFilePath(QString::fromLocal8Bit(argv[1]));
    std::promise<bool> ran;
    g_worker = new std::thread([&ran] {
        {
            QueryWrapper q;
            ran.set_value(q.exec(QStringLiteral("SELECT 1")));
        }
        std::unique_lock<std::mutex> lock(g_mutex);
        g_released.wait(lock, [] { return g_release; });
    });
    return ran.get_future().get() ? 0 : 3;
}
