#include "InstanceGuard.h"
#include "simulator_test_support.h"

#include <QCoreApplication>
#include <QProcess>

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

// A killed holder leaves its segment behind: the next start removes it, says so, and runs.
// A holder that ended normally took its segment along: nothing to remove.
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
                         ::testing::Values(EndCase{"crash", true}, EndCase{"exit", false}),
                         [](const auto &info) { return testName(info.param.mode); });

} // namespace
