/*
 * Runs the logging class against real files and checks what is left on disk afterwards. The
 * fixture first points the application-data folder into a temporary one, so each test must build
 * its LogUtils after that. Two tests prepare the folder and let the LogUtils constructor act on
 * it; the third installs the message handler, floods it from many threads and reads the resulting
 * file back line by line.
 */
#include "LogUtils.h"
#include "simulator_test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <thread>
#include <vector>

namespace {

// Points the application-data folder into a temporary folder for one test.
class LogFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_DATA_HOME", m_home.path().toLocal8Bit());
        m_logs = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/logs");
        // Constructing LogUtils deletes old files, so the path must lie inside the temporary
        // folder before a test body runs; a fatal failure in SetUp keeps the body from starting.
        ASSERT_TRUE(m_logs.startsWith(m_home.path()));
    }

    QTemporaryDir m_home;
    QString m_logs;
};

void touch(const QString &path, const QDateTime &modified)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old log\n");
    // The buffered text has to reach the file before its time is set: a write going out later, at
    // close, would renew the modification time.
    ASSERT_TRUE(f.flush());
    ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Trimming keeps the newest 100 files whatever their names (hidden ones too) and leaves
// folders and symbolic links alone.
TEST_F(LogFolderTest, StartupTrimsToTheNewestHundredFiles)
{
    ASSERT_TRUE(QDir().mkpath(m_logs));
    QTemporaryDir outside;
    const QString outsideFile = outside.filePath(QStringLiteral("keep.txt"));
    touch(outsideFile, QDateTime::currentDateTime());

    // Each file is one minute newer than the one before, so the order by age has no ties, and the
    // newest is still about 30 days old.
    const QDateTime base = QDateTime::currentDateTime().addDays(-30);
    QStringList names;
    for (int i = 0; i < 150; ++i) {
        QString name = QStringLiteral("2020-01-01_00-00-%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        if (i == 10)
            name = QStringLiteral(".hidden");     // among the oldest: goes
        if (i == 49)
            name = QStringLiteral("notes.md");    // the 50th oldest: goes
        if (i == 50)
            name = QStringLiteral("readme");      // the oldest that stays
        names.append(name);
        touch(m_logs + QLatin1Char('/') + name, base.addSecs(i * 60));
    }
    ASSERT_TRUE(QDir(m_logs).mkdir(QStringLiteral("subfolder")));
    // The target lies outside the log folder, so a trim that followed the link would show up as a
    // lost outsideFile.
    ASSERT_TRUE(QFile::link(outsideFile, m_logs + QStringLiteral("/link.txt")));

    LogUtils logs;

    QDir dir(m_logs);
    // Without the Hidden flag a surviving dot file would go uncounted; NoSymLinks keeps link.txt
    // out of the 100.
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    EXPECT_EQ(files.size(), 100);
    // Of 150 files 100 stay, so indexes 0 to 49 go and 50 to 149 remain.
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(files.contains(names.at(i)), i >= 50) << names.at(i).toStdString();
    EXPECT_TRUE(QFileInfo(m_logs + QStringLiteral("/subfolder")).isDir());
    EXPECT_TRUE(QFileInfo(m_logs + QStringLiteral("/link.txt")).isSymLink());
    EXPECT_TRUE(QFile::exists(outsideFile));

    // The run's own file is named after the start time and made only by the first message.
    const QString path = logs.getLogFilePath();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1/\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.txt$")
                                       .arg(QRegularExpression::escape(m_logs)))
                    .match(path)
                    .hasMatch())
        << path.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(LogFolderTest, MissingFolderIsCreatedAndFewFilesStay)
{
    LogUtils first;
    EXPECT_TRUE(QFileInfo(m_logs).isDir());
    touch(m_logs + QStringLiteral("/a.txt"), QDateTime::currentDateTime().addSecs(-5));
    LogUtils second;
    EXPECT_TRUE(QFile::exists(m_logs + QStringLiteral("/a.txt")));
}

// Many threads log through the installed handler at once: every line reaches the file
// exactly once, whole, in the program's line format.
TEST_F(LogFolderTest, ConcurrentLinesStayWhole)
{
    // Qt lets this variable override a pattern set in code, so an inherited value could change the
    // line format matched below.
    qunsetenv("QT_MESSAGE_PATTERN");
    ASSERT_TRUE(LogUtils::initLogging());
    EXPECT_FALSE(LogUtils::initLogging());

    constexpr int kThreads = 16;
    constexpr int kLines = 10000;
    const QString filler(64, QLatin1Char('x'));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied because the loop goes on changing it; filler can be shared,
        // as it outlives the joined threads.
        threads.emplace_back([t, &filler] {
            for (int n = 0; n < kLines; ++n)
                qDebug().noquote() << QStringLiteral("t%1 n%2").arg(t).arg(n) << filler;
        });
    }
    for (auto &th : threads)
        th.join();

    const QStringList files = QDir(m_logs).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(m_logs + QLatin1Char('/') + files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    ASSERT_TRUE(content.endsWith('\n'));
    // The last newline is cut first, or split would add an empty element that counts as malformed.
    const QList<QByteArray> lines = content.chopped(1).split('\n');

    const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d > t(\\d+) n(\\d+) x{64}$"));
    QSet<qint64> seen;
    int malformed = 0;
    for (const QByteArray &raw : lines) {
        const auto m = shape.match(QString::fromLocal8Bit(raw));
        if (!m.hasMatch()) {
            ++malformed;
            continue;
        }
        // Line numbers stay below kLines, so each pair gets its own key: t3 n42 gives 3 * 10000 +
        // 42 = 30042.
        const qint64 key = m.captured(1).toLongLong() * kLines + m.captured(2).toLongLong();
        EXPECT_FALSE(seen.contains(key)) << raw.toStdString();
        seen.insert(key);
    }
    EXPECT_EQ(malformed, 0);
    // With no malformed line, 160000 lines and 160000 distinct keys together rule out both losses
    // and repeats.
    EXPECT_EQ(lines.size(), kThreads * kLines);
    EXPECT_EQ(seen.size(), kThreads * kLines);
}

} // namespace
