#include "PlayerMock.h"

#include "ClickGenerator.h"
#include "DbMngr.h"
#include "Locked.h"
#include "SongExtraction.h"

#include <QDebug>

#include <algorithm>
#include <limits>

using Status = OPlayerInterface::Status;

namespace {

constexpr qint64 FramesPerMs = audio::Engine::OutputRate / 1000;
constexpr auto PositionPeriod = std::chrono::milliseconds(500);
constexpr auto StepPeriod = std::chrono::milliseconds(1000);
constexpr auto EndPause = std::chrono::milliseconds(200);
constexpr auto StartPause = std::chrono::milliseconds(200);
constexpr qsizetype MaxPathLength = 260;

qint32 clampMs(qint64 ms)
{
    return qint32(std::clamp<qint64>(ms, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// Seconds of a record to the record's milliseconds.
qint32 secondsToMs(qint64 seconds)
{
    return clampMs(seconds * 1000);
}

} // namespace

PlayerMock::PlayerMock(audio::Engine &engine) : m_engine(engine)
{
    {
        Lock lock(playerDataMutex);
        playerData.current = m_element;
    }
    // Raised by the service on another thread, it reaches the player queued on its own.
    connect(this, &OPlayerInterface::oprojectChanged, this, &OPlayerInterface::notifyOProjectChanged);
    if (!m_engine.init())
        qDebug() << "Can't initialize device";
    qDebug() << "Audio device freq" << m_engine.outputRate();
}

PlayerMock::~PlayerMock()
{
    halt(false);
}

// ---- state and publication ----

Status PlayerMock::state() const
{
    return lockedCopy(playerDataMutex, m_state);
}

void PlayerMock::setState(Status state)
{
    lockedSet(playerDataMutex, m_state, state);
}

OPlayerInterface::Live PlayerMock::live() const
{
    return lockedCopy(playerDataMutex, m_live);
}

void PlayerMock::setLive(Live live)
{
    lockedSet(playerDataMutex, m_live, live);
}

void PlayerMock::_updated()
{
    Lock lock(playerDataMutex);
    publish(lock);
}

void PlayerMock::publish(Lock &lock)
{
    playerData.status = m_state;
    lock.unlock();
    emit updated();
    lock.lock();
}

void PlayerMock::waitUntil(Lock &lock, Clock::time_point deadline)
{
    m_wake.wait_until(lock, deadline, [this] { return m_halt; });
}

void PlayerMock::publishAndWait(Lock &lock, Clock::duration period)
{
    publish(lock);
    waitUntil(lock, Clock::now() + period);
}

void PlayerMock::timingLoop(Clock::duration period, const std::function<Pass(Lock &)> &pass)
{
    Lock lock(playerDataMutex);
    for (;;) {
        const Status state = m_state;
        if (state == Status::STOP || state == Status::EOS)
            return;
        if (state == Status::PAUSE) {
            publishAndWait(lock, period);
            continue;
        }
        const Pass next = pass(lock);
        if (next == Pass::End)
            break;
        if (next == Pass::Wait)
            publishAndWait(lock, period);
    }
    endOfPlayback(lock);
}

void PlayerMock::idleReset()
{
    m_project = OProject();
    m_scene = OScene();
    m_slot = OSlot();
    m_metronome = OMetronome();
    m_element = OPlayerElement();
    m_slotIndex = -1;
    playerData.current = m_element;
    playerData.duration = 0;
    playerData.progress = 0;
}

void PlayerMock::endOfPlayback(Lock &lock)
{
    m_state = Status::EOS;
    playerData.progress = 0;
    publish(lock);
    waitUntil(lock, Clock::now() + EndPause);
    // A stop during the pause has already ended the playback and published.
    if (m_state != Status::EOS)
        return;
    m_state = Status::STOP;
    idleReset();
    publish(lock);
}

bool PlayerMock::isPlaying()
{
    return state() == Status::PLAYING;
}

bool PlayerMock::isPaused()
{
    return state() == Status::PAUSE;
}

bool PlayerMock::isInTransition()
{
    return lockedCopy(playerDataMutex, m_transition);
}

OProject PlayerMock::getCurrentOProject()
{
    return lockedCopy(playerDataMutex, m_project);
}

OPlaylist PlayerMock::getCurrentOPlaylist()
{
    return OPlaylist();
}

OShow PlayerMock::getCurrentOShow()
{
    return OShow();
}

OScene PlayerMock::getCurrentOScene()
{
    return lockedCopy(playerDataMutex, m_scene);
}

OSlot PlayerMock::getCurrentOSlot()
{
    return lockedCopy(playerDataMutex, m_slot);
}

OMetronome PlayerMock::getCurrentOMetronome()
{
    return lockedCopy(playerDataMutex, m_metronome);
}

// ---- the timing thread and the mixer ----

void PlayerMock::joinTimingThread()
{
    if (m_timing.joinable())
        m_timing.join();
}

void PlayerMock::halt(bool logStop)
{
    {
        Lock lock(playerDataMutex);
        m_state = Status::STOP;
        m_transition = false;
        m_halt = true;
    }
    m_wake.notify_all();
    joinTimingThread();
    releaseMixer(logStop);
}

void PlayerMock::releaseMixer(bool logStop)
{
    audio::Handle mixer = 0;
    {
        Lock lock(playerDataMutex);
        mixer = std::exchange(m_mixer, 0);
        m_trackSources.clear();
    }
    if (!mixer)
        return;
    if (!m_engine.stop(mixer) && logStop)
        qDebug() << "Unable to stop playback: error" << int(m_engine.lastError());
    m_engine.free(mixer);
}

// Every path to STOP from here frees the mixer, so no sound outlives its playback, and a later
// pause or resume cannot reach an old project's mix.
void PlayerMock::stop()
{
    halt(true);
    Lock lock(playerDataMutex);
    idleReset();
    publish(lock);
}

// Only while a playback runs: a pause that arrives after the end leaves the player as it is.
void PlayerMock::pause()
{
    Lock lock(playerDataMutex);
    if (m_state != Status::PLAYING && m_state != Status::TRANSITION_WAIT)
        return;
    m_state = Status::PAUSE;
    if (m_mixer) {
        if (!m_engine.pause(m_mixer))
            qDebug() << "Unable to pause playback: error" << int(m_engine.lastError());
        // Where the mix stopped, rather than where the last pass saw it.
        const qint64 clock = m_engine.mixPosition(m_mixer);
        if (clock >= 0)
            playerData.progress = clampMs(clock / FramesPerMs);
    }
    publish(lock);
}

// A pause that fell in a scene's transition wait goes back to waiting.
void PlayerMock::play(qint32)
{
    Lock lock(playerDataMutex);
    if (m_state != Status::PAUSE)
        return;
    m_state = m_transition ? Status::TRANSITION_WAIT : Status::PLAYING;
    if (m_mixer && !m_engine.play(m_mixer))
        qDebug() << "Unable to start playback: error" << int(m_engine.lastError());
    publish(lock);
}

// ---- project playback ----

QHash<quint32, audio::Handle> PlayerMock::buildMix(OProject &project, audio::Handle mixer)
{
    QHash<quint32, audio::Handle> sources;
    const QList<OTrack> tracks = project.getAndLoadTracks();
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        // A stop waits for this thread: it need not wait for the files still to open.
        if (lockedCopy(playerDataMutex, m_halt))
            break;
        const OTrack &track = tracks.at(i);
        const QString path = dbMngr.sysDataDir() + QStringLiteral("projects") + QLatin1Char('/')
            + QStringLiteral("%1/%2.wav").arg(project.getId()).arg(track.getId());
        if (path.size() >= MaxPathLength) {
            qDebug() << "Unable to load file: path too long" << path;
            continue;
        }
        const audio::Handle source = m_engine.openFile(path);
        if (!source) {
            qDebug() << "Unable to create file stream: error" << int(m_engine.lastError()) << path;
            continue;
        }
        audio::SourceInfo info;
        m_engine.sourceInfo(source, &info);
        if (info.rate != audio::Engine::OutputRate) {
            qDebug() << "Unable to load file: wrong freq " << path;
            m_engine.free(source);
            continue;
        }
        if (!m_engine.addSource(mixer, source)) {
            qDebug() << "Unable to add track to mixer: error" << int(m_engine.lastError()) << path;
            m_engine.free(source);
            continue;
        }
        // A mono track goes where its stereo position says; anything else stays in the mix, silent.
        QList<float> matrix(2 * info.channels, 0.0f);
        if (info.channels == 1) {
            const QString position = track.getStereoPos();
            if (position == QLatin1String("L")) {
                matrix[0] = 1.0f;
            } else if (position == QLatin1String("R")) {
                matrix[1] = 1.0f;
            } else if (position.isEmpty()) {
                matrix[0] = 1.0f;
                matrix[1] = 1.0f;
            }
        } else {
            qDebug() << "Invalid number of channels (=" << info.channels << ") in file" << path;
        }
        if (!m_engine.setMatrix(source, matrix))
            qDebug() << "Unable to set matrix for track" << int(i) << ": error" << int(m_engine.lastError()) << path;
        sources.insert(track.getId(), source);
    }
    return sources;
}

// The stop and the new state take effect at once, so what is asked meanwhile sees the new
// playback (a stop queued behind this play finds it playing). The pause before the start and the
// building of the mix (the library's tracks, the files' headers) run on the timing thread, which
// publishes PLAYING when the mix starts and then runs the position loop.
void PlayerMock::play(OProject project, qint32 position)
{
    stop();
    Lock lock(playerDataMutex);
    m_project = project;
    m_scene = OScene();
    m_slot = OSlot();
    m_metronome = OMetronome();
    m_slotIndex = -1;
    m_element = OPlayerElement();
    m_element.project_id = project.getId();
    playerData.current = m_element;
    playerData.progress = std::max(0, position);
    playerData.duration = secondsToMs(project.getLength());
    m_state = Status::PLAYING;
    m_halt = false;
    m_timing = std::thread([this, project] { startProject(project); });
}

// On the timing thread. A stop or the destructor during the pause or the build ends it without
// a publication (the stop publishes). Commands that come meanwhile act on the state alone: a
// pause keeps the mix from starting, a seek moves where it starts.
void PlayerMock::startProject(OProject project)
{
    {
        Lock lock(playerDataMutex);
        waitUntil(lock, Clock::now() + StartPause);
        if (m_halt)
            return;
        // A start beyond the project's length stops the playback there.
        if (playerData.duration < playerData.progress) {
            m_state = Status::STOP;
            idleReset();
            publish(lock);
            return;
        }
    }

    const audio::Handle mixer = m_engine.createMixer(audio::Engine::OutputRate, audio::Engine::OutputChannels);
    if (!mixer) {
        qDebug() << "Unable to create mixer: error" << int(m_engine.lastError());
        Lock lock(playerDataMutex);
        if (m_halt)
            return;
        m_state = Status::STOP;
        idleReset();
        publish(lock);
        return;
    }
    const QHash<quint32, audio::Handle> sources = buildMix(project, mixer);

    // Held until the mix is the player's, so a level change raised meanwhile is applied after
    // these levels rather than lost.
    std::unique_lock levels(m_levels);
    applyLevels(project.getId(), sources);
    Lock lock(playerDataMutex);
    if (m_halt) {
        lock.unlock();
        m_engine.free(mixer);
        return;
    }
    // Positioned before the mixer starts, so that no block from 0 is heard first.
    placeMix(mixer, playerData.progress);
    m_mixer = mixer;
    m_trackSources = sources;
    levels.unlock();
    if (m_state == Status::PLAYING) {
        if (!m_engine.play(mixer))
            qDebug() << "Unable to start playback: error" << int(m_engine.lastError());
        publish(lock);
    }
    lock.unlock();
    positionLoop();
}

void PlayerMock::placeMix(audio::Handle mixer, qint32 position)
{
    const qint64 frame = qint64(position) * FramesPerMs;
    const QList<audio::Handle> sources = m_engine.sources(mixer);
    for (qsizetype i = 0; i < sources.size(); ++i)
        if (!m_engine.setSourcePosition(sources.at(i), frame))
            qDebug() << "Unable to seek track" << int(i) << ": error" << int(m_engine.lastError());
    m_engine.setMixPosition(mixer, frame);
}

// Before the mix has started, a seek only moves where it will start.
void PlayerMock::seekPosition(qint32 position)
{
    position = std::max(0, position);
    Lock lock(playerDataMutex);
    if (m_state != Status::PLAYING)
        return;
    if (playerData.duration < position) {
        lock.unlock();
        stop();
        return;
    }
    const audio::Handle mixer = m_mixer;
    if (mixer) {
        lock.unlock();
        // Paused while the sources and the clock move, so no block renders between the two.
        m_engine.pause(mixer);
        placeMix(mixer, position);
        m_engine.play(mixer);
        lock.lock();
    }
    playerData.progress = position;
    publish(lock);
}

// Progress is the mixer's clock: the frames rendered since play or the last seek. A source's
// position stops at its own end, so a short first track would never reach the project's end.
void PlayerMock::positionLoop()
{
    timingLoop(PositionPeriod, [this](Lock &) {
        const qint64 clock = m_mixer ? m_engine.mixPosition(m_mixer) : -1;
        if (clock >= 0)
            playerData.progress = clampMs(clock / FramesPerMs);
        return playerData.progress > playerData.duration ? Pass::End : Pass::Wait;
    });
}

// Levels apply whenever a mix of that project exists, playing or paused. Sources are found by
// track id: tracks that did not load, or were added since, have none.
void PlayerMock::notifyOProjectChanged(quint32 projectId)
{
    std::lock_guard levels(m_levels);
    QHash<quint32, audio::Handle> sources;
    {
        Lock lock(playerDataMutex);
        if (!m_mixer || (m_state != Status::PLAYING && m_state != Status::PAUSE) || m_project.getId() != projectId)
            return;
        sources = m_trackSources;
    }
    applyLevels(projectId, sources);
}

void PlayerMock::applyLevels(quint32 projectId, const QHash<quint32, audio::Handle> &sources)
{
    OProject project(projectId);
    const QList<OTrack> tracks = project.getAndLoadTracks();
    const bool solo = std::any_of(tracks.begin(), tracks.end(), [](const OTrack &track) { return track.getSolo(); });
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const OTrack &track = tracks.at(i);
        const auto source = sources.constFind(track.getId());
        if (source == sources.constEnd())
            continue;
        float level = float(track.getVolume()) / 1000.0f;
        if (solo ? !track.getSolo() : track.getMute())
            level = 0.0f;
        if (!m_engine.setVolume(*source, level))
            qDebug() << "Unable to set volume of track" << int(i) << ": error" << int(m_engine.lastError());
    }
    Lock lock(playerDataMutex);
    if (m_project.getId() == projectId)
        m_project = project;
}

// ---- seek ----

// A slot index selects a slot only while a scene plays; during a project the seek is a position
// seek. An index below -1 names nothing and is ignored.
void PlayerMock::seek(qint32 position, qint32 index)
{
    Lock lock(playerDataMutex);
    if (index < -1) {
        qDebug() << "Invalid slot index" << index;
        return;
    }
    if (m_scene.getId() == 0 || index == -1 || index == m_slotIndex) {
        lock.unlock();
        seekPosition(position);
        return;
    }
    m_slotIndex = index;
    if (index < m_scene.getSlotList().size()) {
        enterSlot(index, std::max(0, position));
        publish(lock);
        return;
    }
    m_slotIndex = -1;
    m_transition = false;
    endOfPlayback(lock);
}

// ---- scene playback ----

void PlayerMock::enterSlot(qint32 index, qint32 progress)
{
    m_slot = m_scene.getSlotList().at(index);
    m_element.id_scena = m_scene.getId();
    m_element.index_slot = index;
    const OProject project = m_slot.getProject();
    if (project.getId() != 0) {
        m_project = project;
        m_metronome = OMetronome();
        playerData.duration = secondsToMs(project.getLength());
    } else {
        m_project = OProject();
        m_metronome = m_slot.getMetronome();
        playerData.duration = secondsToMs(m_slot.getLength());
    }
    m_element.metronome = m_metronome;
    m_element.project_id = m_project.getId();
    playerData.current = m_element;
    playerData.progress = progress;
}

// The slot index must name a slot of the scene; anything else is ignored before the player
// stops what it plays.
void PlayerMock::play(OScene scene, qint32 index, qint32 position)
{
    if (index < 0 || index >= scene.getSlotList().size()) {
        qDebug() << "Invalid slot index" << index << "for scene" << scene.getId();
        return;
    }
    stop();
    Lock lock(playerDataMutex);
    m_scene = scene;
    m_slotIndex = index;
    m_transition = false;
    m_element = OPlayerElement();
    enterSlot(index, std::max(0, position));
    m_state = Status::PLAYING;
    m_halt = false;
    // The pause before the start is the timing thread's, as for a project.
    m_timing = std::thread([this] {
        Lock lock(playerDataMutex);
        waitUntil(lock, Clock::now() + StartPause);
        if (m_halt)
            return;
        if (m_state == Status::PLAYING)
            publish(lock);
        lock.unlock();
        stepLoop();
    });
}

void PlayerMock::stepLoop()
{
    timingLoop(StepPeriod, [this](Lock &lock) {
        playerData.progress = clampMs(qint64(playerData.progress) + 1000);
        if (playerData.progress <= playerData.duration)
            return Pass::Wait;
        const qsizetype slotCount = m_scene.getSlotList().size();
        if (m_transition) {
            // A wait has just ended: on to the next slot, published by the next pass.
            m_transition = false;
            ++m_slotIndex;
            if (m_slotIndex >= slotCount)
                return Pass::End;
            m_state = Status::PLAYING;
            enterSlot(m_slotIndex, 0);
            return Pass::Again;
        }
        if (m_slot.getTransition() == -1 || m_slotIndex >= slotCount - 1)
            return Pass::End;
        // The wait still shows the slot that ended: the record's element is not copied again.
        m_transition = true;
        m_state = Status::TRANSITION_WAIT;
        m_project = OProject();
        m_metronome = OMetronome();
        playerData.progress = 0;
        playerData.duration = secondsToMs(m_slot.getTransition());
        publish(lock);
        return Pass::Again;
    });
}

// ---- extraction and clicks ----

QJsonDocument PlayerMock::extractLyrics(qint32 projectId, QString path, qint64 offset)
{
    return extractSongContent(projectId, path, offset, SongContent::Lyrics);
}

QJsonDocument PlayerMock::extractChords(qint32 projectId, QString path, qint64 offset)
{
    return extractSongContent(projectId, path, offset, SongContent::Chords);
}

ClickTrackResult PlayerMock::generateClickTrack(QJsonDocument beats, QString outputPath, QString sound, qint32 precount,
                                                qint32 pulses, bool ignoreAccents)
{
    return click::generateClickTrack(beats, outputPath, sound, precount, pulses, ignoreAccents);
}

// ---- what the simulated device does not have ----

void PlayerMock::load(OProject, bool) {}
void PlayerMock::load(OPlaylist, qint32, bool) {}
void PlayerMock::load(OShow, qint32, bool) {}
void PlayerMock::load(OScene, qint32, bool) {}
void PlayerMock::load(QStringList, bool) {}
void PlayerMock::play(OPlaylist, qint32, qint32) {}
void PlayerMock::play(OShow, qint32, qint32) {}
void PlayerMock::play(QStringList) {}
void PlayerMock::playBackgroundVideo(OMedia, bool) {}
void PlayerMock::stopBackgroundVideo() {}
void PlayerMock::setNext(qint32) {}
void PlayerMock::directLoadNext(qint32) {}
void PlayerMock::directPlayNext(qint32) {}
void PlayerMock::updateLyrics(OProject &) {}
void PlayerMock::sendSync() {}
void PlayerMock::teleprompterConfigChanged() {}
void PlayerMock::triggerConfigChanged() {}
void PlayerMock::toggleLiveMode() {}
void PlayerMock::notifyOTracksChanged(QList<OTrack>) {}
void PlayerMock::updatePrompterLibrary() {}

bool PlayerMock::analyzeMedia(OMedia &)
{
    return false;
}
