#include "InstanceGuard.h"
#include "simulator_test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSharedMemory>

#include <sys/shm.h>
#include <sys/stat.h>

namespace {

const QString kStaleLine = QStringLiteral("An earlier run left its single-instance guard behind");

QString uniqueKey(const char *name)
{
    return QStringLiteral("orvex-guard-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(name));
}

// Starts a holder of the key and waits until it holds the guard.
void startHolder(QProcess &holder, const QString &key, const char *mode)
{
    holder.start(QStringLiteral(GUARD_HOLDER), {key, QString::fromLatin1(mode)});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("held"));
}

void endHolder(QProcess &holder)
{
    holder.write("go\n");
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
}

TEST(InstanceGuard, FreshKeyIsAcquired)
{
    LogCapture log;
    InstanceGuard guard(uniqueKey("fresh"));
    EXPECT_EQ(guard.acquire(), InstanceGuard::Acquired);
    EXPECT_FALSE(log.contains(kStaleLine));
    // The same process holds it now: a second guard is refused.
    InstanceGuard second(uniqueKey("fresh"));
    EXPECT_EQ(second.acquire(), InstanceGuard::AlreadyRunning);
}

// A live holder refuses the start; the refused guard's probe and attach leave the holder's
// segment in place, so a third start is refused too.
TEST(InstanceGuard, LiveInstanceRefusesTheStart)
{
    const QString key = uniqueKey("live");
    QProcess holder;
    startHolder(holder, key, "exit");
    {
        LogCapture log;
        InstanceGuard guard(key);
        EXPECT_EQ(guard.acquire(), InstanceGuard::AlreadyRunning);
        EXPECT_TRUE(log.contains(QStringLiteral("\"Application already running\"")));
        EXPECT_FALSE(log.contains(kStaleLine));
    }
    {
        InstanceGuard again(key);
        EXPECT_EQ(again.acquire(), InstanceGuard::AlreadyRunning);
    }
    endHolder(holder);
    EXPECT_EQ(holder.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(holder.exitCode(), 0);
}

struct stat statOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        info.st_ino = 0;
    return info;
}

// Removes a segment nobody holds, given the key file it was made from (as ftok keys it).
void removeUnheldSegment(const struct stat &keyFile)
{
    const key_t key = key_t((keyFile.st_ino & 0xffff) | ((keyFile.st_dev & 0xff) << 16) | (key_t('Q') << 24));
    const int id = ::shmget(key, 0, 0);
    struct shmid_ds info {};
    if (id != -1 && ::shmctl(id, IPC_STAT, &info) == 0 && info.shm_nattch == 0)
        ::shmctl(id, IPC_RMID, nullptr);
}

// A killed run whose key file was removed with its temporary folder: the next start makes
// the key file anew, and on file systems that hand out a freed inode again the new file
// keys the same segment. That orphan is cleared, not taken for a running instance.
TEST(InstanceGuard, OrphanSegmentBehindANewKeyFileIsCleared)
{
    const QString key = uniqueKey("orphan");
    const QString keyFile = QSharedMemory(key).nativeKey();
    QProcess holder;
    startHolder(holder, key, "crash");
    endHolder(holder);
    const struct stat orphan = statOf(keyFile);
    ASSERT_NE(orphan.st_ino, ino_t(0));
    ASSERT_TRUE(QFile::remove(keyFile));

    LogCapture log;
    InstanceGuard guard(key);
    const InstanceGuard::Result result = guard.acquire();
    if (statOf(keyFile).st_ino != orphan.st_ino && result == InstanceGuard::Acquired && !log.contains(kStaleLine)) {
        removeUnheldSegment(orphan);
        GTEST_SKIP() << "the new key file got another inode: no orphan met";
    }
    EXPECT_EQ(result, InstanceGuard::Acquired) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(kStaleLine));
    EXPECT_FALSE(log.contains(QStringLiteral("\"Application already running\"")));
}

struct EndCase
{
    const char *mode;
    bool staleLine;
};

void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << testName(c.mode);
}

class GuardAfterHolderEnds : public ::testing::TestWithParam<EndCase>
{
};

// A killed holder leaves its segment behind: the next start removes it, says so, and runs,
// also while the segment still counts an attachment of the ended run for a moment (a
// process the system is still taking down). A holder that ended normally took its segment
// along: nothing to remove.
TEST_P(GuardAfterHolderEnds, NextStartRuns)
{
    const EndCase c = GetParam();
    const QString key = uniqueKey(c.mode);
    QProcess holder;
    startHolder(holder, key, c.mode);
    endHolder(holder);

    LogCapture log;
    InstanceGuard guard(key);
    EXPECT_EQ(guard.acquire(), InstanceGuard::Acquired);
    EXPECT_EQ(log.contains(kStaleLine), c.staleLine) << log.lines().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ends, GuardAfterHolderEnds,
                         ::testing::Values(EndCase{"crash", true}, EndCase{"crash-lingering", true},
                                           EndCase{"exit", false}),
                         [](const auto &info) { return testName(info.param.mode); });

} // namespace
