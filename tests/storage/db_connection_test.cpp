#include "test_support.h"

#include "DbMngr.h"
#include "QueryWrapper.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QVariant>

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

TEST_F(LibraryFixture, ManyThreadsEachStatementItsOwnConnection)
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
        distinct.insert(names[t].begin(), names[t].end());
    }
    EXPECT_EQ(distinct.size(), size_t(kThreads * kStatements));
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
}

TEST_F(LibraryFixture, RemoveDbDeletesOnlyAnExistingFile)
{
    EXPECT_TRUE(DbMngr::removeDb());
    EXPECT_FALSE(QFile::exists(dbPath()));
    EXPECT_FALSE(DbMngr::removeDb());
}

} // namespace
