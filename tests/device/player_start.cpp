// Starting a playback does not hold up the player's thread: the pause before the start and the
// building of a project's mix run on the timing thread. A track file that is a FIFO stalls the
// build (its open waits for a writer) until the test lets it go; meanwhile the player's thread
// answers the service's questions and takes its commands, and the start honours them. The
// fixtures are written and measured in process, so ThreadSanitizer can run these.

#include "PlayerHarness.h"

#include <QDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using PlayerStart = PlayerTest;

// Lets the stalled open of a FIFO through: opens its writing end once released (or after a
// long timeout, so that a player that blocks its own thread fails the test instead of hanging
// it), then closes it at once.
class FifoRelease
{
public:
    explicit FifoRelease(const QString &path)
        : m_thread([this, p = path.toStdString()] {
              std::unique_lock lock(m_lock);
              m_wake.wait_for(lock, std::chrono::seconds(20), [this] { return m_released; });
              lock.unlock();
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              while (std::chrono::steady_clock::now() < deadline) {
                  const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) {
                      ::close(fd);
                      return;
                  }
                  if (errno != ENXIO) // ENXIO: no reader waits yet
                      return;
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~FifoRelease()
    {
        release();
        m_thread.join();
    }
    void release()
    {
        {
            std::lock_guard lock(m_lock);
            m_released = true;
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_released = false;
    std::thread m_thread;
};

// Runs a blocking call of the player by name on another thread, as the service asks; the test's
// thread runs the event loop meanwhile. False when it was not answered within 10 s.
bool askFromWorker(PlayerTest *t, const std::function<bool()> &call)
{
    std::atomic<bool> done{false};
    bool invoked = false;
    std::thread worker([&] {
        invoked = call();
        done = true;
    });
    const bool answered = t->waitFor([&] { return done.load(); }, 10000);
    if (!answered)
        t->waitFor([&] { return done.load(); }, 60000);
    worker.join();
    return answered && invoked;
}

TEST_F(PlayerStart, ThePlayersThreadAnswersWhileTheMixIsBuiltAndTheStartHonoursItsCommands)
{
    const QThread *gui = QThread::currentThread();
    QList<quint32> ids;
    const quint32 project =
        makeProject("stalled", 20, {{.expr = QString()}, {.seconds = 20, .inProcessCoded = true}}, &ids);
    const QString fifo = OTrack(ids.at(0)).getPath();
    QDir().mkpath(QFileInfo(fifo).path());
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    FifoRelease fifoRelease(fifo);

    play(project, 1000);
    ASSERT_TRUE(waitForPublication(0, [](const Publication &p) { return p.data.status == Status::STOP; }, 10000));

    // The build waits at the FIFO; the player's thread answers as the new playback.
    bool playing = false;
    ASSERT_TRUE(askFromWorker(this, [&] {
        return QMetaObject::invokeMethod(m_player.get(), "isPlaying", Qt::BlockingQueuedConnection,
                                         Q_RETURN_ARG(bool, playing));
    }));
    EXPECT_TRUE(playing);
    OProject current;
    ASSERT_TRUE(askFromWorker(this, [&] {
        return QMetaObject::invokeMethod(m_player.get(), "getCurrentOProject", Qt::BlockingQueuedConnection,
                                         Q_RETURN_ARG(OProject, current));
    }));
    EXPECT_EQ(current.getId(), project);

    // A seek moves where the mix will start; a pause keeps it from starting.
    qsizetype from = publicationCount();
    seek(4000);
    pause();
    ASSERT_TRUE(waitForPublication(from, [](const Publication &p) { return p.data.status == Status::PAUSE; }, 10000));
    for (const Publication &p : publications().mid(from)) {
        EXPECT_EQ(p.thread, gui);
        EXPECT_EQ(p.data.progress, 4000);
    }
    EXPECT_EQ(m_log.matching(QStringLiteral("Unable to create file stream")).size(), 0);

    // Let the build through: the FIFO is refused as a track (it cannot be read at random), the
    // other track is in the mix, which stays paused while the position loop runs.
    fifoRelease.release();
    ASSERT_TRUE(waitFor([&] { return !m_log.matching(QStringLiteral("Unable to create file stream")).isEmpty(); },
                        30000));
    from = publicationCount();
    ASSERT_TRUE(waitForPublication(from, [&](const Publication &p) { return p.thread != gui; }, 3000));
    const Publication pass = publications().at(from);
    EXPECT_EQ(pass.data.status, Status::PAUSE);
    EXPECT_EQ(pass.data.progress, 4000);
    for (const Publication &p : publications())
        EXPECT_FALSE(p.data.status == Status::PLAYING && p.thread != gui) << "started while paused";
    const qint64 pausedFrame = outputFrame();

    // Resumed: the mix starts where the seek put it.
    from = publicationCount();
    resume();
    ASSERT_TRUE(waitForPublication(from, [](const Publication &p) { return p.data.status == Status::PLAYING; }, 3000));
    const Publication resumed = publications().at(from);
    pump(700);
    stop();
    pump(200);

    finishOutput();
    EXPECT_LT(toDb(peak(pausedFrame, resumed.frame - pausedFrame)), -90.0);
    // Second 4 of the position-coded track: 600 Hz.
    EXPECT_NEAR(crossingFrequency(resumed.frame + 4 * 480, 400 * 48, 0), 600, 20);
}

// A project's and a scene's PLAYING come from their timing thread, after the pause, while the
// player's own thread has already answered that it plays.
TEST_F(PlayerStart, TheStartIsPublishedByTheTimingThread)
{
    const QThread *gui = QThread::currentThread();
    const quint32 project = makeProject("tone", 3, {{.seconds = 3, .inProcessHz = 440}});
    const quint32 scene = makeScene("metronome", {{.length = 3}});

    m_player->play(OProject(project), 0);
    EXPECT_TRUE(m_player->isPlaying());
    EXPECT_EQ(m_player->getCurrentOProject().getId(), project);
    ASSERT_TRUE(waitForPublication(0, [](const Publication &p) { return p.data.status == Status::PLAYING; }, 5000));
    QList<Publication> pubs = publications();
    ASSERT_GE(pubs.size(), 2);
    EXPECT_EQ(pubs.at(0).data.status, Status::STOP);
    EXPECT_EQ(pubs.at(0).thread, gui);
    EXPECT_EQ(pubs.at(1).data.status, Status::PLAYING);
    EXPECT_NE(pubs.at(1).thread, gui);

    m_player->stop();
    const qsizetype from = publicationCount();
    m_player->play(OScene(scene), 0, 0);
    EXPECT_TRUE(m_player->isPlaying());
    EXPECT_EQ(m_player->getCurrentOScene().getId(), scene);
    ASSERT_TRUE(waitForPublication(from, [](const Publication &p) { return p.data.status == Status::PLAYING; }, 5000));
    pubs = publications().mid(from);
    ASSERT_GE(pubs.size(), 2);
    EXPECT_EQ(pubs.at(0).data.status, Status::STOP);
    EXPECT_EQ(pubs.at(1).data.status, Status::PLAYING);
    EXPECT_EQ(pubs.at(1).data.current.id_scena, scene);
    EXPECT_NE(pubs.at(1).thread, gui);
    m_player->stop();
}

} // namespace
