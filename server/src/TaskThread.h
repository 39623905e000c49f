/*
 * Runs posted functions on one owned thread. Callers append to a queue under m_lock and signal
 * m_changed; run() takes the front task and executes it with the lock released. The destructor
 * sets m_end and joins, and the tasks still queued run first.
 */
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread that runs posted tasks one after the other, in the order they were posted.
class TaskThread
{
public:
    TaskThread()
        : m_thread([this] { run(); })
    {
    }

    ~TaskThread()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_end = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    TaskThread(const TaskThread &) = delete;
    TaskThread &operator=(const TaskThread &) = delete;

    // Any thread.
    void post(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_tasks.push_back(std::move(task));
        }
        m_changed.notify_all();
    }

    // Returns once every task posted before has run (not from the thread itself).
    void sync()
    {
        std::mutex lock;
        std::condition_variable ran;
        bool done = false;
        // On the thread itself this task could not start until sync() returned, which would wait
        // forever.
        post([&] {
            std::lock_guard<std::mutex> guard(lock);
            done = true;
            ran.notify_all();
        });
        std::unique_lock<std::mutex> waiting(lock);
        ran.wait(waiting, [&] { return done; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_changed.wait(lock, [this] { return m_end || !m_tasks.empty(); });
            // Reached with an empty queue only when m_end is set.
            if (m_tasks.empty())
                return;
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Unlocked so that a task may itself call post().
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    bool m_end = false;
    // Declared last, so the lock and queue exist before run() starts.
    std::thread m_thread;
};
