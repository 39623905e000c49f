// The playback mutations against a test double of the player (on the stand-in GUI thread) and a
// system whose USB-audio mode the test sets: what each asks, what it queues and what it answers.

#include "DeviceHarness.h"

#include "LibraryTypes.h"

#include <QMutexLocker>

namespace {

// Answers what the test sets; the recording player logs every call with its arguments.
class PlayerDouble : public FakePlayer
{
public:
    // Replaces the whole state under one lock. The ids default to 0, so a case that leaves them
    // out also wipes the project and scene an earlier case had set.
    void set(bool playing, bool paused, bool inTransition, quint32 project = 0, quint32 scene = 0)
    {
        QMutexLocker lock(&m_lock);
        m_playing = playing;
        m_paused = paused;
        m_inTransition = inTransition;
        m_project = project;
        m_scene = scene;
    }

    bool isPlaying() override
    {
        log.add("isPlaying");
        QMutexLocker lock(&m_lock);
        return m_playing;
    }
    bool isPaused() override
    {
        log.add("isPaused");
        QMutexLocker lock(&m_lock);
        return m_paused;
    }
    bool isInTransition() override
    {
        log.add("isInTransition");
        QMutexLocker lock(&m_lock);
        return m_inTransition;
    }
    OProject getCurrentOProject() override
    {
        log.add("getCurrentOProject");
        QMutexLocker lock(&m_lock);
        // Id 0 means that nothing is current; the answer is then a default-constructed record
        // instead of one made from id 0. getCurrentOScene() follows the same rule.
        return m_project ? OProject(m_project) : OProject();
    }
    OScene getCurrentOScene() override
    {
        log.add("getCurrentOScene");
        QMutexLocker lock(&m_lock);
        return m_scene ? OScene(m_scene) : OScene();
    }

private:
    // Guards the five fields below: the test's thread writes them through set() while the
    // questions may be answered on another thread.
    QMutex m_lock;
    bool m_playing = false;
    bool m_paused = false;
    bool m_inTransition = false;
    quint32 m_project = 0;
    quint32 m_scene = 0;
};

class FakeSystem : public OSystemInterface
{
public:
    // Atomic, so a test can switch the mode without a lock, whichever thread asks for it.
    std::atomic<bool> usbAudio{false};
    OSysStatus getSystemStatus() override { return {}; }
    bool getUsbAudioIfMode() override { return usbAudio.load(); }
    void updateSystem(const QString &) override {}
    bool prepareLogs(const QString &) override { return false; }
};

class PlaybackMutations : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        registerLibraryMetaTypes();
        // m_player is overwritten next, so the player it holds has to go first.
        dropPlayer();
        // Created on the GUI thread because a QObject belongs to the thread that constructs it,
        // and calls queued to it run there. Both pointers name the same object; m_double only adds
        // access to set().
        m_gui.run([this] { m_player = m_double = new PlayerDouble; });
        m_service->setPlayer(m_player);
        m_service->setSystem(&m_fakeSystem);
        m_project7 = addTestProject("seven");
        m_project8 = addTestProject("eight");
        // Two slots make 0 and 1 the valid indexes, which the slot cases below rely on. The empty
        // scene has no valid index at all.
        OScene scene = OScene::addScene("two slots");
        scene.addSlot("a");
        scene.addSlot("b");
        m_scene = scene.getId();
        m_emptyScene = OScene::addScene("empty").getId();
    }
    // Resolves one mutation field and answers its value; the queued calls have run by then.
    QJsonValue mutate(const QString &field)
    {
        const QJsonObject answer = run(QStringLiteral("mutation { %1 }").arg(field));
        EXPECT_TRUE(errorsOf(answer).isEmpty()) << errorsOf(answer).join("; ");
        // The answer can arrive before a queued command has run; without the flush a test could
        // read the log too early.
        m_gui.flush();
        // Just one field is requested, so the first member of the data is its answer, whatever the
        // field is called.
        return dataOf(answer).begin().value();
    }
    // The commands the player received (its questions left out), with their arguments.
    QStringList commands() const
    {
        QStringList out;
        // Questions are recognised by their name prefix alone, so a command whose name starts with
        // "is" or "getCurrent" would be dropped here too. The rest become one string each: seek
        // with 1500 and -1 reads "seek 1500 -1".
        for (const DeviceCall &call : m_player->log.calls())
            if (!call.method.startsWith("is") && !call.method.startsWith("getCurrent"))
                out.append((QStringList{call.method} + call.arguments).join(' '));
        return out;
    }

    PlayerDouble *m_double = nullptr;
    FakeSystem m_fakeSystem;
    quint32 m_project7 = 0, m_project8 = 0, m_scene = 0, m_emptyScene = 0;
};

TEST_F(PlaybackMutations, UsbAudioModeRefusesAllButPause)
{
    m_fakeSystem.usbAudio = true;
    // A playing player with a current project and scene would accept stop and seek, so a refusal
    // can only come from the USB-audio mode.
    m_double->set(true, false, true, m_project7, m_scene);
    for (const QString &field : {QStringLiteral("play(project_id:\"%1\")").arg(wireId(m_project7)),
                                 QStringLiteral("playScena(scena_id:\"%1\")").arg(wireId(m_scene)),
                                 QStringLiteral("stop"), QStringLiteral("seek(millis:100)")}) {
        EXPECT_EQ(mutate(field), QJsonValue(false)) << field;
        EXPECT_TRUE(m_player->log.calls().isEmpty()) << field << m_player->log.methods().join(",");
    }
    EXPECT_EQ(mutate("pause"), QJsonValue(true));
    // The loop left the log empty, so these are all the calls that pause made: one question, then
    // the command.
    EXPECT_EQ(m_player->log.methods(), QStringList({"isPlaying", "pause"}));
}

// A request resumes only if the player is paused and its current project is the requested one;
// otherwise the project starts at the given position. Resuming is the one-argument "play 0", which
// drops the request's millis: project 7 paused and asked for at 5000 queues "play 0", while the
// same request without the pause queues "play", its id and 5000.
TEST_F(PlaybackMutations, PlayResumesThePausedProjectAndRestartsAnother)
{
    struct Case
    {
        bool paused;
        quint32 current;
        quint32 requested;
        // The tail of the argument list with its leading comma, pasted in after the id. Left
        // empty, the request has no millis and the player gets 0.
        QString millis;
        QString queued;
    };
    // The log holds arguments as text, so the expected ids are plain decimals, while the request
    // itself uses wireId().
    const QString p7 = QString::number(m_project7), p8 = QString::number(m_project8);
    const Case cases[] = {
        {true, m_project7, m_project7, ", millis:5000", "play 0"},
        {true, m_project7, m_project8, ", millis:5000", "play " + p8 + " 5000"},
        {false, m_project7, m_project7, ", millis:5000", "play " + p7 + " 5000"},
        {false, 0, m_project8, "", "play " + p8 + " 0"},
        {false, 0, m_project8, ", millis:-20", "play " + p8 + " -20"},
    };
    for (const Case &c : cases) {
        // The log keeps growing across calls, so each case starts it afresh; otherwise the
        // comparisons would see the previous case's calls.
        m_player->log.clear();
        m_double->set(false, c.paused, false, c.current);
        const QString field = QStringLiteral("play(project_id:\"%1\"%2)").arg(wireId(c.requested), c.millis);
        EXPECT_EQ(mutate(field), QJsonValue(true)) << field;
        // Both questions come first and in this order in each case, even when the player is not
        // paused and the second could not change the outcome.
        EXPECT_EQ(m_player->log.methods().mid(0, 2), QStringList({"isPaused", "getCurrentOProject"})) << field;
        EXPECT_EQ(commands(), QStringList{c.queued}) << field;
    }
    // No such project: refused before the player is asked.
    m_player->log.clear();
    EXPECT_EQ(mutate(QStringLiteral("play(project_id:\"%1\")").arg(wireId(999))), QJsonValue(false));
    EXPECT_TRUE(m_player->log.calls().isEmpty());
}

// With two slots, indexes 0 and 1 pass and 2, 99 and -1 are refused; the empty scene refuses even
// the default index 0. When the paused scene is the requested one, the call becomes "play 0" and
// the requested slot 1 is ignored.
TEST_F(PlaybackMutations, PlaySceneChecksTheSlotIndexAndResumesThePausedScene)
{
    struct Case
    {
        quint32 scene;
        QString args;
        bool paused;
        bool answer;
        QStringList queued;
    };
    const QString s = QString::number(m_scene);
    const Case cases[] = {
        {m_scene, "", false, true, {"play " + s + " 0 0"}},
        {m_scene, ", slot_index:1, millis:700", false, true, {"play " + s + " 1 700"}},
        {m_scene, ", slot_index:1", true, true, {"play 0"}},
        {m_scene, ", slot_index:2", false, false, {}},
        {m_scene, ", slot_index:99", false, false, {}},
        {m_scene, ", slot_index:-1", false, false, {}},
        {m_emptyScene, "", false, false, {}},
        {999, "", false, false, {}},
    };
    for (const Case &c : cases) {
        m_player->log.clear();
        // The current scene is m_scene in all cases, so for a valid request only the paused flag
        // decides between resuming and starting.
        m_double->set(false, c.paused, false, 0, m_scene);
        const QString field = QStringLiteral("playScena(scena_id:\"%1\"%2)").arg(wireId(c.scene), c.args);
        EXPECT_EQ(mutate(field), QJsonValue(c.answer)) << field;
        EXPECT_EQ(commands(), c.queued) << field;
        // commands() hides questions, so the whole log is checked here: a refused request must not
        // even ask the player for its state.
        if (!c.answer) {
            EXPECT_TRUE(m_player->log.calls().isEmpty()) << field;
        }
    }
}

// Stop is accepted when any of the three states holds, pause only while playing. Seek needs a
// playing player and a slot index of -1 or more; a request without an index passes -1 on.
TEST_F(PlaybackMutations, StopPauseAndSeekAskWhetherThePlayerPlays)
{
    struct Case
    {
        bool playing, paused, inTransition;
        QString field;
        bool answer;
        QStringList queued;
    };
    // The row with slot_index:-5 has to stay last, because the check after the loop reads the log
    // which that row leaves behind.
    const Case cases[] = {
        {true, false, false, "stop", true, {"stop"}},
        {false, true, false, "stop", true, {"stop"}},
        {false, false, true, "stop", true, {"stop"}},
        {false, false, false, "stop", false, {}},
        {true, false, false, "pause", true, {"pause"}},
        {false, true, false, "pause", false, {}},
        {false, false, true, "pause", false, {}},
        {true, false, false, "seek(millis:1500)", true, {"seek 1500 -1"}},
        {true, false, false, "seek(millis:0, slot_index:2)", true, {"seek 0 2"}},
        {false, true, false, "seek(millis:1500)", false, {}},
        {true, false, false, "seek(millis:0, slot_index:-5)", false, {}},
    };
    for (const Case &c : cases) {
        m_player->log.clear();
        m_double->set(c.playing, c.paused, c.inTransition);
        EXPECT_EQ(mutate(c.field), QJsonValue(c.answer)) << c.field;
        EXPECT_EQ(commands(), c.queued) << c.field;
    }
    // An index below -1 is refused without asking.
    EXPECT_TRUE(m_player->log.calls().isEmpty());
}

// Without a player (no device loaded) nothing can be queued.
TEST_F(PlaybackMutations, WithoutAPlayerNothingIsQueued)
{
    // Only the service loses the player. m_player still points at the double, so its empty log
    // shows that no call went through an old pointer.
    m_service->setPlayer(nullptr);
    for (const QString &field : {QStringLiteral("play(project_id:\"%1\")").arg(wireId(m_project7)),
                                 QStringLiteral("playScena(scena_id:\"%1\")").arg(wireId(m_scene)),
                                 QStringLiteral("stop"), QStringLiteral("pause"), QStringLiteral("seek(millis:1)")})
        EXPECT_EQ(mutate(field), QJsonValue(false)) << field;
    EXPECT_TRUE(m_player->log.calls().isEmpty());
}

} // namespace
