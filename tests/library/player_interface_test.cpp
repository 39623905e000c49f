// The player interface as the service reaches it: by name, from worker threads, through the
// meta-object system; and the state copy taken under the interface's mutex.

#include "library_test_support.h"

#include "StubPlayer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaMethod>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// A player that records what reaches it.
class TestPlayer : public StubPlayer
{
public:
    OProject currentProject;
    OScene currentScene;
    QStringList calls;
    // Stays null until one of the two record getters runs, so the test can tell which thread
    // served a blocking call.
    QThread *callThread = nullptr;

    bool isPaused() override { return true; }
    // Each override turns its arguments into one line of text, so a whole run of calls can be
    // compared as a list. Project 3 at position 1500 reads "project 3 1500".
    void play(OProject project, qint32 position) override { record(QStringLiteral("project %1 %2").arg(project.getId()).arg(position)); }
    void play(OScene scene, qint32 index, qint32 position) override
    {
        record(QStringLiteral("scene %1 %2 %3").arg(scene.getId()).arg(index).arg(position));
    }
    // The bool goes through arg() as a number, so a loop left at its default of false ends the
    // line with "0".
    void playBackgroundVideo(OMedia media, bool loop) override { record(QStringLiteral("video %1 %2").arg(media.getId()).arg(loop)); }
    void seek(qint32 position, qint32 index) override { record(QStringLiteral("seek %1 %2").arg(position).arg(index)); }
    // The overload without a record is logged as "resume", which keeps it apart from the project
    // and scene forms of play.
    void play(qint32 position) override { record(QStringLiteral("resume %1").arg(position)); }
    void pause() override { record(QStringLiteral("pause")); }
    void stop() override { record(QStringLiteral("stop")); }
    OProject getCurrentOProject() override
    {
        callThread = QThread::currentThread();
        return currentProject;
    }
    OScene getCurrentOScene() override
    {
        callThread = QThread::currentThread();
        return currentScene;
    }

private:
    // The thread check is an EXPECT, so a call on the wrong thread fails the test but is still
    // listed.
    void record(const QString &call)
    {
        EXPECT_EQ(QThread::currentThread(), thread()); // queued calls run on the player's thread
        calls.append(call);
    }
};

// The fixture owns the player on the test's own thread and lets tests call it from a second one
// through fromWorker. The calls are posted as events, so they run only while the test's thread
// processes its event loop.
class PlayerInterface : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // Types passed or looked up by name have to be known to the meta-type system first;
        // QMetaType::fromName in a later test finds a type only once it is registered.
        registerLibraryMetaTypes();
    }
    // Runs `work` on a worker thread while this (the player's) thread serves its event loop.
    static void fromWorker(const std::function<void()> &work)
    {
        // Written by the worker and polled here, so it has to be atomic; a plain bool would be a
        // data race.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        // Events must be served while the worker runs. A blocking queued call holds the worker
        // until this thread has handled it, so joining straight away would leave both threads
        // waiting for each other. The 10 ms limit lets `done` be looked at again even under a
        // steady flow of events.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A std::thread destroyed while still joinable ends the program, so the join is needed
        // even though the work is done.
        worker.join();
    }
    // Built with the fixture, so its thread() is the thread that runs the loop in fromWorker.
    TestPlayer player;
};

TEST_F(PlayerInterface, CurrentRecordsArriveByNameFromAWorker)
{
    OProject project = newProject(QStringLiteral("Paused"));
    OScene scene = OScene::addScene(QStringLiteral("Scene"));
    scene.addSlot(QStringLiteral("a"));
    // Read back by id, so the player holds its own record and not the test's object.
    player.currentProject = OProject(project.getId());
    player.currentScene = OScene(scene.getId());

    OProject gotProject;
    OScene gotScene;
    bool paused = false;
    bool calledProject = false;
    bool calledScene = false;
    // A blocking queued call returns only after the method has run and its result is stored, so
    // the locals captured by reference are filled when fromWorker returns. Called from the
    // player's own thread, the same connection type would deadlock.
    fromWorker([&] {
        calledProject = QMetaObject::invokeMethod(&player, "getCurrentOProject", Qt::BlockingQueuedConnection,
                                                  Q_RETURN_ARG(OProject, gotProject));
        calledScene = QMetaObject::invokeMethod(&player, "getCurrentOScene", Qt::BlockingQueuedConnection,
                                                Q_RETURN_ARG(OScene, gotScene));
        QMetaObject::invokeMethod(&player, "isPaused", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, paused));
    });
    EXPECT_TRUE(calledProject);
    EXPECT_TRUE(calledScene);
    EXPECT_TRUE(paused);
    // Both getters write callThread, so this checks the later call, the one for the scene.
    EXPECT_EQ(player.callThread, player.thread());
    EXPECT_EQ(gotProject.getId(), project.getId());
    EXPECT_EQ(gotProject.getName(), QStringLiteral("Paused"));
    EXPECT_EQ(gotScene.getId(), scene.getId());
    EXPECT_EQ(gotScene.getSlotList().size(), 1);

    // The answer is a copy: changing it leaves the player's record alone.
    gotProject.setName(QStringLiteral("changed"));
    EXPECT_EQ(player.currentProject.getName(), QStringLiteral("Paused"));
}

TEST_F(PlayerInterface, QueuedCallsByNameFillTheirDefaults)
{
    // The records are never stored. Only their ids reach the log, and three different ids make a
    // mix-up between the overloads visible.
    OScene scene;
    scene.setId(7);
    OProject project;
    project.setId(3);
    OMedia media;
    media.setId(5);
    fromWorker([&] {
        // moc lists a method once for each default argument that may be left out, so a call by
        // name with fewer arguments finds a shorter signature. With the scene alone, index and
        // position both become 0, giving "scene 7 0 0".
        EXPECT_TRUE(QMetaObject::invokeMethod(&player, "play", Qt::QueuedConnection, Q_ARG(OScene, scene)));
        EXPECT_TRUE(QMetaObject::invokeMethod(&player, "play", Qt::QueuedConnection, Q_ARG(OScene, scene), Q_ARG(qint32, 2)));
        EXPECT_TRUE(QMetaObject::invokeMethod(&player, "play", Qt::QueuedConnection, Q_ARG(OProject, project),
                                              Q_ARG(qint32, 1500)));
        // Without arguments the name finds play(), the short form of play(int), which is logged as
        // "resume 0".
        EXPECT_TRUE(QMetaObject::invokeMethod(&player, "play", Qt::QueuedConnection));
        EXPECT_TRUE(QMetaObject::invokeMethod(&player, "seek", Qt::QueuedConnection, Q_ARG(qint32, 900)));
        EXPECT_TRUE(QMetaObject::invokeMethod(&player, "playBackgroundVideo", Qt::QueuedConnection, Q_ARG(OMedia, media)));
        // A pointer to the interface's member still dispatches virtually, so the override in
        // TestPlayer is what runs.
        EXPECT_TRUE(QMetaObject::invokeMethod(&player, &OPlayerInterface::pause, Qt::QueuedConnection));
        EXPECT_TRUE(QMetaObject::invokeMethod(&player, &OPlayerInterface::stop, Qt::QueuedConnection));
    });
    // The worker only posts these calls and may finish before they are delivered; this pass
    // handles whatever is still waiting. Events posted to one object with equal priority arrive in
    // the order of posting, which is why the list can be compared in order.
    QCoreApplication::processEvents();
    EXPECT_EQ(player.calls, (QStringList{"scene 7 0 0", "scene 7 2 0", "project 3 1500", "resume 0", "seek 900 -1",
                                         "video 5 0", "pause", "stop"}));
}

TEST_F(PlayerInterface, TheMetaObjectListsSignalsThenInvokables)
{
    const QMetaObject *meta = &OPlayerInterface::staticMetaObject;
    QStringList methods;
    // Starting at methodOffset skips the methods inherited from QObject, leaving those the
    // interface declares.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        methods.append(QString::fromLatin1(meta->method(i).methodSignature()));
    // The comparison is exact and ordered: adding, removing, renaming or moving a signal or
    // invokable changes this list. Default arguments show up as extra entries, such as the three
    // forms of play for OPlaylist.
    EXPECT_EQ(methods,
              (QStringList{"loadRequest()", "playRequest()", "stopRequest()", "hardStopRequest()", "unloadRequest()",
                           "terminateRequest()", "endOfStream()", "metronomeRequest()", "recordRequest()",
                           "oprojectChanged(uint)", "otrackChanged(QList<OTrack>)", "newStreamStarted()",
                           "configChanged()", "updated()", "liveModeChanged(OPlayerInterface::Live)",
                           "editModeChanged(OPlayerInterface::Edit)", "error(QString)", "isPlaying()", "isPaused()",
                           "play(OProject,int)", "play(OPlaylist,int,int)", "play(OPlaylist,int)",
                           "play(OPlaylist)", "play(OShow,int,int)", "play(OShow,int)", "play(OShow)",
                           "play(OScene,int,int)", "play(OScene,int)", "play(OScene)", "play(QStringList)",
                           "playBackgroundVideo(OMedia,bool)", "playBackgroundVideo(OMedia)", "stopBackgroundVideo()",
                           "seek(int,int)", "seek(int)", "play(int)", "play()", "pause()", "stop()",
                           "updateLyrics(OProject&)", "getCurrentOProject()", "getCurrentOPlaylist()",
                           "getCurrentOShow()", "getCurrentOScene()", "getCurrentOSlot()", "getCurrentOMetronome()",
                           "isInTransition()", "sendSync()", "teleprompterConfigChanged()", "triggerConfigChanged()",
                           "getPlayerData()"}));
    // indexOfEnumerator gives -1 for an enum the meta-object does not know.
    for (const char *name : {"Status", "Live", "Edit", "BgVideoStatus"})
        EXPECT_GE(meta->indexOfEnumerator(name), 0) << name;
    EXPECT_EQ(QMetaType::fromName("OPlayerInterface::OPlayerData"), QMetaType::fromType<OPlayerInterface::OPlayerData>());
    EXPECT_EQ(QMetaType::fromName("QList<ONet>"), QMetaType::fromType<QList<ONet>>());
}

TEST_F(PlayerInterface, TheStateCopyIsTakenUnderTheInterfacesMutex)
{
    // A writer that keeps duration and progress equal while it holds the mutex: every copy
    // taken by getPlayerData, directly or by name, sees them equal.
    player.playerData.spare_text = QStringLiteral("0");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (qint32 i = 0; !stop; ++i) {
            QMutexLocker lock(&player.playerDataMutex);
            player.playerData.duration = i;
            // Writing the text between the two numbers widens the gap that an unlocked copy would
            // expose: during the pass for 5, duration is 5 while progress is still 4.
            player.playerData.spare_text = QString::number(i);
            player.playerData.progress = i;
        }
    });
    bool consistent = true;
    for (int i = 0; i < 2000; ++i) {
        const OPlayerInterface::OPlayerData copy = player.getPlayerData();
        // Once false, the flag stays false, so a single torn copy among the 2000 is enough to fail
        // the test at the end.
        consistent = consistent && copy.duration == copy.progress && copy.spare_text == QString::number(copy.progress);
    }
    OPlayerInterface::OPlayerData byName;
    // This copy is made on the player's thread from inside the event loop, while the writer is
    // still running.
    fromWorker([&] {
        EXPECT_TRUE(QMetaObject::invokeMethod(&player, "getPlayerData", Qt::BlockingQueuedConnection,
                                              Q_RETURN_ARG(OPlayerInterface::OPlayerData, byName)));
    });
    // The writer loops until it sees this flag, so it must be set before the join.
    stop = true;
    writer.join();
    EXPECT_TRUE(consistent);
    EXPECT_EQ(byName.duration, byName.progress);
}

} // namespace
