#pragma once

#include "QueryWrapper.h"

#include <type_traits>
#include <utility>

// The one lock of the library, process-wide. Readers that must see the library as a writer
// left it (the API's queries) hold it shared and run together; every writer of the library
// (the API's mutations, the file routes' library sections, a start-up that swaps the database
// file) holds it exclusive. A waiting writer holds back new readers, so a stream of readers
// never starves a writer.
//
// A thread that holds it may take it again: a read inside its own read or write, a write
// inside its own write, cost nothing. A write asked by a thread that holds only a read could
// never be granted; it throws std::logic_error instead of waiting forever.
//
// Never hold it across a call that waits for another thread which may take it itself (the
// blocking calls into the player and the network on the GUI thread): take it around the
// library's statements only. The player's own reads do not take it.
namespace LibraryLock {

class Read
{
public:
    Read();
    ~Read();
    Read(const Read &) = delete;
    Read &operator=(const Read &) = delete;

private:
    bool m_outermost = false;
};

class Write
{
public:
    Write();
    ~Write();
    Write(const Write &) = delete;
    Write &operator=(const Write &) = delete;

    // Lets go for a while (a long file operation between two library sections); relock()
    // takes it again. Only the outermost guard of the thread lets go; an inner one keeps it.
    void unlock();
    void relock();

private:
    bool m_outermost = false;
    bool m_locked = false;
};

// Lets go of whatever the calling thread holds for as long as it lives, and takes the same hold
// again when it ends: for a long file operation inside a write (a project's audio copied), so
// that reads are not held up by it. What the write read before may have changed meanwhile.
class Released
{
public:
    Released();
    ~Released();
    Released(const Released &) = delete;
    Released &operator=(const Released &) = delete;

private:
    int m_reads = 0;
    int m_writes = 0;
};

// What the calling thread holds now.
bool threadHoldsRead();
bool threadHoldsWrite();

namespace detail {
template<typename Fn>
decltype(auto) checked(Fn &&fn)
{
    const StatementFailures failures;
    if constexpr (std::is_void_v<std::invoke_result_t<Fn>>) {
        std::forward<Fn>(fn)();
        failures.throwIfAny();
    } else {
        decltype(auto) answer = std::forward<Fn>(fn)();
        failures.throwIfAny();
        return answer;
    }
}
} // namespace detail

// fn() under the shared lock; a statement that failed meanwhile on this thread turns the
// answer into a DatabaseError.
template<typename Fn>
decltype(auto) reading(Fn &&fn)
{
    const Read lock;
    return detail::checked(std::forward<Fn>(fn));
}

// fn() under the exclusive lock; a failed statement throws as above.
template<typename Fn>
decltype(auto) writing(Fn &&fn)
{
    const Write lock;
    return detail::checked(std::forward<Fn>(fn));
}

} // namespace LibraryLock
