#pragma once

#include "AudioEngine.h"
#include "LibraryTypes.h"

#include <QHash>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The simulated player. A project plays its track files through the audio engine: one 48 kHz
// stereo mixer per playback, each mono track routed by its stereo position at its level. A
// scene steps through its slots without sound. A timing thread per playback (a 500 ms position
// loop for a project, a 1000 ms step loop for a scene) keeps the state record current and
// publishes it with `updated`.
//
// Threads and the player lock. The player lives on the GUI thread: every command, the blocking
// questions and notifyOProjectChanged run there, and none of them sleeps, reads the library or
// opens a track: a play sets the new state at once and leaves the 200 ms pause before the start,
// and for a project the building of its mix, to the timing thread, which publishes PLAYING when
// it starts. The timing thread and any caller of getPlayerData share the state with it under the
// interface's playerDataMutex, which guards every member below (`state`, the current records,
// slot index, transition flag, element, mixer and the record). The lock is never held while
// waiting for the timing thread, while sleeping, or while `updated` is emitted: a publication
// copies `state` into the record, releases the lock, then emits. The waits end early only for
// stop and the destructor.
class PlayerMock : public OPlayerInterface
{
    Q_OBJECT
    Q_PROPERTY(OPlayerInterface::Status state READ state WRITE setState)
    Q_PROPERTY(OPlayerInterface::Live live READ live WRITE setLive)

public:
    // The engine is the process-wide one unless a test hands in its own. Construction starts
    // the engine's output (a second player finds it running).
    explicit PlayerMock(audio::Engine &engine = audio::Engine::instance());
    // Ends a running playback as stop does and frees the mixer, without publishing.
    ~PlayerMock() override;

    Status state() const;
    void setState(Status state);
    Live live() const;
    void setLive(Live live);

    QJsonDocument extractLyrics(qint32 projectId, QString path, qint64 offset) override;
    QJsonDocument extractChords(qint32 projectId, QString path, qint64 offset) override;
    bool isPlaying() override;
    bool isPaused() override;
    void load(OProject project, bool play) override;
    void load(OPlaylist playlist, qint32 index, bool play) override;
    void load(OShow show, qint32 index, bool play) override;
    void load(OScene scene, qint32 index, bool play) override;
    void load(QStringList files, bool play) override;
    void play(OProject project, qint32 position) override;
    void play(OPlaylist playlist, qint32 index, qint32 position) override;
    void play(OShow show, qint32 index, qint32 position) override;
    void play(OScene scene, qint32 index, qint32 position) override;
    void play(QStringList files) override;
    void playBackgroundVideo(OMedia media, bool loop) override;
    void stopBackgroundVideo() override;
    void seek(qint32 position, qint32 index) override;
    void play(qint32 position) override;
    void pause() override;
    void stop() override;
    void setNext(qint32 index) override;
    void directLoadNext(qint32 index) override;
    void directPlayNext(qint32 index) override;
    void updateLyrics(OProject &project) override;
    OProject getCurrentOProject() override;
    OPlaylist getCurrentOPlaylist() override;
    OShow getCurrentOShow() override;
    OScene getCurrentOScene() override;
    OSlot getCurrentOSlot() override;
    OMetronome getCurrentOMetronome() override;
    bool isInTransition() override;
    void sendSync() override;
    void teleprompterConfigChanged() override;
    void triggerConfigChanged() override;
    ClickTrackResult generateClickTrack(QJsonDocument beats, QString outputPath, QString sound, qint32 precount,
                                        qint32 pulses, bool ignoreAccents) override;
    void toggleLiveMode() override;
    void notifyOProjectChanged(quint32 projectId) override;
    void notifyOTracksChanged(QList<OTrack> tracks) override;
    void updatePrompterLibrary() override;
    bool analyzeMedia(OMedia &media) override;

    // Copies `state` into the record and emits `updated`.
    void _updated();

private:
    using Lock = std::unique_lock<QMutex>;
    using Clock = std::chrono::steady_clock;

    // Copies `state` into the record, emits `updated` without the lock, takes it again.
    void publish(Lock &lock);
    // Waits until the deadline, or less when stop or the destructor ends the loop.
    void waitUntil(Lock &lock, Clock::time_point deadline);
    // Publishes, then waits one period of a timing loop.
    void publishAndWait(Lock &lock, Clock::duration period);
    // What a pass of a timing loop asks for next: publish and wait a period, another pass at
    // once, or the end of the playback.
    enum class Pass { Wait, Again, End };
    // The timing thread's loop under the lock: returns at stop, publishes and waits while
    // paused, otherwise runs passes until one ends the playback.
    void timingLoop(Clock::duration period, const std::function<Pass(Lock &)> &pass);
    void idleReset();
    void enterSlot(qint32 index, qint32 progress);
    // The end of a playback: EOS with progress 0, published, then STOP idle 200 ms later,
    // unless a stop came first.
    void endOfPlayback(Lock &lock);
    // Ends and forgets the timing thread (state must already say STOP).
    void joinTimingThread();
    // Marks the playback stopped, ends the timing thread and frees the mixer (for stop and the
    // destructor; neither publishes here).
    void halt(bool logStop);
    // Stops and frees the project's mixer.
    void releaseMixer(bool logStop);
    // The timing thread of a project: the pause, the mix, its start, then the position loop.
    void startProject(OProject project);
    QHash<quint32, audio::Handle> buildMix(OProject &project, audio::Handle mixer);
    // Sets the mix's sources and clock to the position.
    void placeMix(audio::Handle mixer, qint32 position);
    // Reads the project's track levels from the library and sets them on their sources.
    void applyLevels(quint32 projectId, const QHash<quint32, audio::Handle> &sources);
    // Position seek of the project or scene that plays, published at once.
    void seekPosition(qint32 position);
    void positionLoop();
    void stepLoop();

    audio::Engine &m_engine;

    // Guarded by playerDataMutex.
    Status m_state = Status::STOP;
    Live m_live = Live::OFF;
    OProject m_project;
    OScene m_scene;
    OSlot m_slot;
    OMetronome m_metronome;
    qint32 m_slotIndex = -1;
    bool m_transition = false;
    OPlayerElement m_element;
    audio::Handle m_mixer = 0;
    // Which source plays which track, built with the mix: tracks that did not load are absent.
    QHash<quint32, audio::Handle> m_trackSources;
    // Set by stop and the destructor: the loop's waits end.
    bool m_halt = false;

    // Only the GUI thread starts and joins it.
    std::thread m_timing;
    std::condition_variable_any m_wake;
    // Serialises setting the levels (a change raised while a project starts, and the start's
    // own); taken before playerDataMutex.
    std::mutex m_levels;
};
