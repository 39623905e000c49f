#include "LibraryLock.h"

#include <pthread.h>

#include <stdexcept>

namespace LibraryLock {

namespace {

// glibc's default read-write lock lets new readers in while a writer waits; this kind makes
// them wait behind it. It is not recursive: a thread's own re-entries are counted below and
// never reach it.
class WriterPreferringLock
{
public:
    WriterPreferringLock()
    {
        pthread_rwlockattr_t attr;
        pthread_rwlockattr_init(&attr);
        pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&m_lock, &attr);
        pthread_rwlockattr_destroy(&attr);
    }
    // Never destroyed: threads may still take it while the process exits.
    WriterPreferringLock(const WriterPreferringLock &) = delete;
    WriterPreferringLock &operator=(const WriterPreferringLock &) = delete;

    void lockShared() { pthread_rwlock_rdlock(&m_lock); }
    void lockExclusive() { pthread_rwlock_wrlock(&m_lock); }
    void unlock() { pthread_rwlock_unlock(&m_lock); }

private:
    pthread_rwlock_t m_lock;
};

WriterPreferringLock &theLock()
{
    static WriterPreferringLock *const lock = new WriterPreferringLock;
    return *lock;
}

// What this thread holds: the kind and how many guards of it are alive.
struct Held
{
    int reads = 0;
    int writes = 0;
};
thread_local Held t_held;

} // namespace

bool threadHoldsRead()
{
    return t_held.reads > 0 || t_held.writes > 0;
}

bool threadHoldsWrite()
{
    return t_held.writes > 0;
}

Read::Read()
{
    m_outermost = t_held.reads == 0 && t_held.writes == 0;
    if (m_outermost)
        theLock().lockShared();
    ++t_held.reads;
}

Read::~Read()
{
    --t_held.reads;
    if (m_outermost)
        theLock().unlock();
}

Write::Write()
{
    if (t_held.writes == 0 && t_held.reads > 0)
        throw std::logic_error("The library cannot be written while this thread only reads it");
    m_outermost = t_held.writes == 0;
    relock();
}

Write::~Write()
{
    unlock();
}

void Write::unlock()
{
    if (!m_locked)
        return;
    m_locked = false;
    --t_held.writes;
    if (m_outermost)
        theLock().unlock();
}

void Write::relock()
{
    if (m_locked)
        return;
    if (m_outermost)
        theLock().lockExclusive();
    ++t_held.writes;
    m_locked = true;
}

Released::Released()
    : m_reads(t_held.reads)
    , m_writes(t_held.writes)
{
    if (m_reads == 0 && m_writes == 0)
        return;
    t_held = Held{};
    theLock().unlock();
}

Released::~Released()
{
    if (m_reads == 0 && m_writes == 0)
        return;
    if (m_writes > 0)
        theLock().lockExclusive();
    else
        theLock().lockShared();
    t_held = Held{m_reads, m_writes};
}

} // namespace LibraryLock
