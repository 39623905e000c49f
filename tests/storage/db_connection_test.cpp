#include "test_support.h"

#include "DbMngr.h"
#include "QueryWrapper.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QVariant>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(DbMngrFolders, NormalisesSeparatorsAndTrailingSlash)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/media/stick/orvex-data", "/media/stick/orvex-data/"},
        {"/media/stick/orvex-data/", "/media/stick/orvex-data/"},
        {"E:\\orvex-data", "E:/orvex-data/"},
        {"E:\\orvex-data\\", "E:/orvex-data/"},
        {"", "/"},
    };
    DbMngr m;
    EXPECT_EQ(m.sysDataDir(), "/mnt/data/");
    EXPECT_EQ(m.sysBootDir(), "/mnt/boot/");
    EXPECT_EQ(m.getDbFilePath(), "");
    for (const auto &[in, out] : cases) {
        m.setSysDataDir(QString::fromLatin1(in));
        m.setSysBootDir(QString::fromLatin1(in));
        EXPECT_EQ(m.sysDataDir(), QString::fromLatin1(out)) << in;
        EXPECT_EQ(m.sysBootDir(), QString::fromLatin1(out)) << in;
    }
}

TEST(Connections, StatementBeforeAnyStartupFailsAndLogsDbError)
{
    dbMngr.setDbFilePath(QString()); // as before the first start-up
    LogCapture log;
    {
        QueryWrapper q;
        EXPECT_FALSE(q.exec("SELECT 1"));
    }
    const QStringList errors = log.matching("DB ERROR");
    ASSERT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
    EXPECT_TRUE(errors.first().startsWith("default|debug|")) << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains("/mnt/data/conf/orvexdb")) << errors.first().toStdString();
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
}

TEST(Connections, NamesCountInLowerCaseHexAndAreRemovedAfterwards)
{
    QTemporaryDir tmp;
    dbMngr.setDbFilePath(tmp.filePath("lib.db"));
    const qint64 base = DatabaseWrapper::_COUNTER.load();
    for (qint64 i = 0; i < 18; ++i) {
        QueryWrapper q;
        EXPECT_EQ(q.connectionName(), QStringLiteral("Db-Conn-%1").arg(base + i, 0, 16));
        EXPECT_TRUE(QSqlDatabase::connectionNames().contains(q.connectionName()));
        EXPECT_TRUE(q.exec("SELECT 1"));
    }
    EXPECT_EQ(QStringLiteral("Db-Conn-%1").arg(qint64(26), 0, 16), "Db-Conn-1a");
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
    dbMngr.setDbFilePath(QString());
}

// A worker thread keeps one connection for its statements; threads never share one, and a
// thread's connection closes when the thread ends.
TEST_F(LibraryFixture, ManyThreadsEachKeepTheirOwnConnection)
{
    constexpr int kThreads = 8;
    constexpr int kStatements = 200;
    std::vector<std::vector<QString>> names(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &names, &failures] {
            for (int i = 0; i < kStatements; ++i) {
                QueryWrapper q;
                names[t].push_back(q.connectionName());
                q.prepare("SELECT value FROM config WHERE name = :1");
                q.bindValue(":1", "version");
                if (!q.exec() || !q.next() || q.value(0).toString() != "4.0.0")
                    ++failures[t];
            }
        });
    }
    for (auto &th : threads)
        th.join();
    std::set<QString> distinct;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
        EXPECT_EQ(std::set<QString>(names[t].begin(), names[t].end()).size(), 1u) << "thread " << t;
        distinct.insert(names[t].front());
    }
    EXPECT_EQ(distinct.size(), size_t(kThreads));
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
}

// A thread that keeps its connection may end while the process exits, after Qt's registry of
// connections is gone (a thread of Qt's pool ends its clean-up after QThread::wait()): the
// process still ends normally.
TEST(Connections, AThreadEndingDuringTheExitLeavesItsConnection)
{
    QTemporaryDir tmp;
    for (int run = 0; run < 3; ++run) {
        QProcess helper;
        helper.start(QStringLiteral(EXIT_HELPER), {tmp.filePath(QStringLiteral("lib.db"))});
        ASSERT_TRUE(helper.waitForFinished(30000));
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit) << helper.readAllStandardError().toStdString();
        EXPECT_EQ(helper.exitCode(), 0);
    }
}

// A thread that runs the test's steps one at a time, so it keeps its connection between them.
class Worker
{
public:
    Worker() : m_thread([this] { loop(); }) {}
    ~Worker()
    {
        run({});
        m_thread.join();
    }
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

// The folder names the current library holds, and the connection that read them.
std::pair<QStringList, QString> readFolders()
{
    QueryWrapper q;
    QStringList names;
    if (q.exec("SELECT name FROM folders ORDER BY id"))
        while (q.next())
            names.append(q.value(0).toString());
    return {names, q.connectionName()};
}

// A worker's kept connection follows the current library: another data folder started up, a
// restored database swapped in under the same path, a deleted database.
TEST_F(LibraryFixture, KeptConnectionFollowsTheCurrentLibrary)
{
    ASSERT_TRUE(sqlExec(dbPath(), "INSERT INTO folders(name) VALUES('A')"));
    Worker worker;
    std::pair<QStringList, QString> read;
    worker.run([&] { read = readFolders(); });
    EXPECT_EQ(read.first, QStringList{"A"});
    const QString first = read.second;
    worker.run([&] { read = readFolders(); });
    EXPECT_EQ(read.second, first);

    QTemporaryDir other;
    const QString otherData = other.path() + "/orvex-data";
    DbMngr::initDbMngr("4.0.0", otherData);
    ASSERT_TRUE(sqlExec(otherData + "/conf/orvexdb", "INSERT INTO folders(name) VALUES('B')"));
    worker.run([&] { read = readFolders(); });
    EXPECT_EQ(read.first, QStringList{"B"});
    EXPECT_NE(read.second, first);

    ASSERT_TRUE(QFile::copy(dbPath(), otherData + "/conf/orvexdb.restore"));
    DbMngr::initDbMngr("4.0.0", otherData);
    worker.run([&] { read = readFolders(); });
    EXPECT_EQ(read.first, QStringList{"A"});

    ASSERT_TRUE(DbMngr::removeDb());
    worker.run([&] { read = readFolders(); });
    EXPECT_TRUE(read.first.isEmpty());
}

// A wrapper made while another lives on the thread gets a connection of its own, and a
// connection left inside a transaction is not kept.
TEST_F(LibraryFixture, NestedWrappersAndOpenTransactions)
{
    Worker worker;
    worker.run([] {
        QString outerName;
        QString innerName;
        {
            QueryWrapper outer;
            QueryWrapper inner;
            outerName = outer.connectionName();
            innerName = inner.connectionName();
            EXPECT_NE(outerName, innerName);
            EXPECT_TRUE(QSqlDatabase::connectionNames().contains(outerName));
            EXPECT_TRUE(QSqlDatabase::connectionNames().contains(innerName));
        }
        QString kept;
        {
            QueryWrapper q;
            kept = q.connectionName();
            EXPECT_TRUE(kept == outerName || kept == innerName) << kept.toStdString();
            EXPECT_TRUE(q.exec("BEGIN IMMEDIATE"));
        }
        QueryWrapper after;
        EXPECT_NE(after.connectionName(), kept);
        EXPECT_FALSE(QSqlDatabase::connectionNames().contains(kept));
        // The abandoned transaction went with its connection.
        EXPECT_TRUE(after.exec("BEGIN IMMEDIATE"));
        EXPECT_TRUE(after.exec("ROLLBACK"));
    });
}

// Statements kept with a worker's connection are reset when their wrapper ends: one read only
// half-way holds no read lock, so another connection can write at once, and the next wrapper
// that prepares the same text reads the new rows.
TEST_F(LibraryFixture, KeptStatementsHoldNoLockAndSeeNewRows)
{
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("INSERT INTO folders(name) VALUES('f%1')").arg(i)));
    const auto firstFolder = [] {
        QueryWrapper q;
        EXPECT_TRUE(q.prepareCached("SELECT name FROM folders ORDER BY id"));
        return q.exec() && q.next() ? q.value(0).toString() : QString();
    };
    Worker worker;
    QString seen;
    worker.run([&] { seen = firstFolder(); });
    EXPECT_EQ(seen, "f0");

    QueryWrapper writer; // the main thread's own connection
    ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(writer.exec("UPDATE folders SET name = 'changed' WHERE name = 'f0'"));
    EXPECT_TRUE(writer.exec("COMMIT"));
    worker.run([&] { seen = firstFolder(); });
    EXPECT_EQ(seen, "changed");
}

TEST_F(LibraryFixture, RemoveDbDeletesOnlyAnExistingFile)
{
    EXPECT_TRUE(DbMngr::removeDb());
    EXPECT_FALSE(QFile::exists(dbPath()));
    EXPECT_FALSE(DbMngr::removeDb());
}

} // namespace
