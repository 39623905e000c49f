// The library database under concurrent use: the write-ahead log (readers never wait for a
// writer), a restore swapped in while other threads keep connections to the file it replaces,
// a complete copy while the log holds rows, and the library lock.

#include "test_support.h"

#include "DbMngr.h"
#include "LibraryLock.h"
#include "OFolder.h"
#include "QueryWrapper.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A connection of the test's own, open across the test's steps.
class Connection
{
public:
    explicit Connection(const QString &path) : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        m_open = db.open();
    }
    ~Connection()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_open; }
    bool exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        return q.exec(sql);
    }

private:
    QString m_name;
    bool m_open = false;
};

// A thread that runs the test's steps one at a time and keeps its library connection between
// them, until it is destroyed.
class Worker
{
public:
    Worker() : m_thread([this] { loop(); }) {}
    ~Worker() { stop(); }
    void run(std::function<void()> step)
    {
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        {
            std::lock_guard lock(m_lock);
            m_step = std::move(step);
            m_done = &done;
            m_ready.notify_one();
        }
        finished.wait();
    }
    // Ends the thread: its kept connection closes.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        run({});
        m_thread.join();
    }

private:
    void loop()
    {
        for (;;) {
            std::unique_lock lock(m_lock);
            m_ready.wait(lock, [this] { return m_done != nullptr; });
            const std::function<void()> step = std::move(m_step);
            std::promise<void> *done = std::exchange(m_done, nullptr);
            lock.unlock();
            if (step)
                step();
            done->set_value();
            if (!step)
                return;
        }
    }

    std::mutex m_lock;
    std::condition_variable m_ready;
    std::function<void()> m_step;
    std::promise<void> *m_done = nullptr;
    std::thread m_thread;
};

QStringList folderNames()
{
    QStringList names;
    for (const OFolder &folder : OFolder::getAllFolders())
        names.append(folder.getName());
    return names;
}

// Folder names read on a worker, with whether any statement failed meanwhile.
std::pair<QStringList, bool> readOn(Worker &worker)
{
    std::pair<QStringList, bool> read;
    worker.run([&read] {
        const StatementFailures failures;
        read.first = folderNames();
        read.second = failures.any();
    });
    return read;
}

using WriteAheadLog = LibraryFixture;

// A writer's open transaction, even an exclusive one, never makes a reader wait or fail: the
// reader sees the rows as they were before it.
TEST_F(WriteAheadLog, ReadersNeverWaitForAWriter)
{
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("PRAGMA journal_mode")), QStringList{"wal"});
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("INSERT INTO folders(name) VALUES('A')")));

    Connection writer(dbPath());
    ASSERT_TRUE(writer.isOpen());
    ASSERT_TRUE(writer.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    ASSERT_TRUE(writer.exec(QStringLiteral("INSERT INTO folders(name) VALUES('B')")));

    Worker reader;
    EXPECT_EQ(readOn(reader), std::make_pair(QStringList{"A"}, false));
    ASSERT_TRUE(writer.exec(QStringLiteral("COMMIT")));
    EXPECT_EQ(readOn(reader), std::make_pair(QStringList({"A", "B"}), false));
}

// A restore put in place at the start-up while workers still keep connections to the file it
// replaces, whose log holds rows the file does not: the restored library starts with no log of
// the old one, the workers read the restored library next, and when an old connection finally
// closes, the rows that only the new library's log holds stay.
TEST_F(WriteAheadLog, ARestoreSwappedInUnderKeptConnections)
{
    ASSERT_TRUE(OFolder::addFolder(QStringLiteral("kept")).getId() != 0);
    Worker stale;
    EXPECT_EQ(readOn(stale), std::make_pair(QStringList{"kept"}, false));

    const QString conf = dataDir() + QStringLiteral("/conf/");
    ASSERT_TRUE(DbMngr::copyDatabase(conf + QStringLiteral("orvexdb.restore")));
    // Only in the log: the stale worker's connection keeps it from being folded into the file.
    ASSERT_TRUE(OFolder::addFolder(QStringLiteral("not restored")).getId() != 0);
    ASSERT_GT(QFile(conf + QStringLiteral("orvexdb-wal")).size(), 0);
    DbMngr::initDbMngr(QStringLiteral("4.0.0"), dataDir());
    EXPECT_FALSE(QFile::exists(conf + QStringLiteral("orvexdb.restore")));
    EXPECT_FALSE(QFile::exists(conf + QStringLiteral("orvexdb.old")));

    // A second worker writes the restored library; its connection stays open, so the row stays
    // in the log.
    Worker current;
    current.run([] { ASSERT_TRUE(OFolder::addFolder(QStringLiteral("after")).getId() != 0); });
    ASSERT_GT(QFile(conf + QStringLiteral("orvexdb-wal")).size(), 0);
    EXPECT_EQ(readOn(stale), std::make_pair(QStringList({"kept", "after"}), false));

    // A second stale connection, closed at its thread's end this time.
    Worker old;
    EXPECT_EQ(readOn(old).first, QStringList({"kept", "after"}));
    ASSERT_TRUE(DbMngr::copyDatabase(conf + QStringLiteral("orvexdb.restore")));
    DbMngr::initDbMngr(QStringLiteral("4.0.0"), dataDir());
    current.run([] { ASSERT_TRUE(OFolder::addFolder(QStringLiteral("last")).getId() != 0); });
    old.stop();

    EXPECT_EQ(folderNames(), QStringList({"kept", "after", "last"}));
    EXPECT_EQ(readOn(current), std::make_pair(QStringList({"kept", "after", "last"}), false));
}

// The copy of the library is complete while rows are still only in the log, and is one file that
// reads alone.
TEST_F(WriteAheadLog, TheCopyHoldsWhatOnlyTheLogHolds)
{
    Worker writer;
    writer.run([] { ASSERT_TRUE(OFolder::addFolder(QStringLiteral("in the log")).getId() != 0); });

    // The scenario: the database file alone lacks the row.
    const QString plain = m_tmp.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(QFile::copy(dbPath(), plain));
    ASSERT_TRUE(sqlColumn(plain, QStringLiteral("SELECT name FROM folders")).isEmpty());

    const QString copy = m_tmp.filePath(QStringLiteral("copy"));
    ASSERT_TRUE(DbMngr::copyDatabase(copy));
    EXPECT_EQ(sqlColumn(copy, QStringLiteral("SELECT name FROM folders")), QStringList{"in the log"});
    EXPECT_EQ(sqlColumn(copy, QStringLiteral("PRAGMA journal_mode")), QStringList{"delete"});
    EXPECT_FALSE(QFile::exists(copy + QStringLiteral("-wal")));
}

// A thread takes the lock again freely inside its own write; a write asked inside its own read
// is refused at once instead of waiting forever.
TEST(LibraryLockTest, ReentryAndTheRefusedUpgrade)
{
    {
        const LibraryLock::Write outer;
        const LibraryLock::Read read;
        const LibraryLock::Write inner;
        EXPECT_TRUE(LibraryLock::threadHoldsWrite());
    }
    EXPECT_FALSE(LibraryLock::threadHoldsRead());
    {
        const LibraryLock::Read outer;
        const LibraryLock::Read inner;
        EXPECT_THROW(LibraryLock::Write refused, std::logic_error);
        EXPECT_TRUE(LibraryLock::threadHoldsRead());
        EXPECT_FALSE(LibraryLock::threadHoldsWrite());
    }
    // Nothing stayed held: another thread writes at once.
    std::async(std::launch::async, [] { const LibraryLock::Write other; }).get();

    // Let go inside a write (a long file copy): other threads read and write meanwhile, and the
    // thread holds what it held afterwards.
    {
        const LibraryLock::Write outer;
        const LibraryLock::Read inner;
        {
            const LibraryLock::Released released;
            EXPECT_FALSE(LibraryLock::threadHoldsRead());
            std::async(std::launch::async, [] { const LibraryLock::Write other; }).get();
        }
        EXPECT_TRUE(LibraryLock::threadHoldsWrite());
        EXPECT_TRUE(LibraryLock::threadHoldsRead());
    }
    EXPECT_FALSE(LibraryLock::threadHoldsRead());

    // A write let go for a while lets another thread write meanwhile.
    LibraryLock::Write paused;
    paused.unlock();
    EXPECT_FALSE(LibraryLock::threadHoldsWrite());
    std::async(std::launch::async, [] { const LibraryLock::Write other; }).get();
    paused.relock();
    EXPECT_TRUE(LibraryLock::threadHoldsWrite());
}

// Writers exclude readers and one another: a pair written under the write lock is never seen
// half-written under the read lock.
TEST(LibraryLockTest, ReadersNeverSeeAHalfDoneWrite)
{
    struct Pair
    {
        long first = 0;
        long second = 0;
    } pair;
    std::atomic<int> torn{0};
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&pair] {
            for (int i = 0; i < kRounds; ++i) {
                const LibraryLock::Write lock;
                ++pair.first;
                std::this_thread::yield();
                ++pair.second;
            }
        });
    for (int r = 0; r < 4; ++r)
        threads.emplace_back([&pair, &torn] {
            for (int i = 0; i < kRounds; ++i) {
                const LibraryLock::Read lock;
                const long first = pair.first;
                std::this_thread::yield();
                if (pair.second != first)
                    ++torn;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(pair.first, 2 * kRounds);
    EXPECT_EQ(pair.second, 2 * kRounds);
}

} // namespace
