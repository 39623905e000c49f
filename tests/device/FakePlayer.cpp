/*
 * Gives tests a player that plays nothing: each player call appends its name and some of its
 * arguments to one shared log, then returns at once. The yes/no playback queries answer from the
 * state record that a test writes through setState, while lyrics and chords come from the
 * extraction helper run on the given path. Commands never touch that record, so after play()
 * isPlaying() still reports whatever status was last set. The log and the state record have
 * separate locks, so calls may arrive on one thread while the test reads on another.
 */
#include "FakePlayer.h"

#include "SongExtraction.h"

#include <QMutexLocker>

// The thread is captured here, in the caller's own context, so a test can tell a call queued to
// another thread from one made directly.
void CallLog::add(const QString &method, const QStringList &arguments)
{
    QMutexLocker lock(&m_lock);
    m_calls.append({method, arguments, QThread::currentThread()});
}

QList<DeviceCall> CallLog::calls() const
{
    // The copy to return is made before the lock is released, so callers can walk it while other
    // threads keep appending.
    QMutexLocker lock(&m_lock);
    return m_calls;
}

// Takes no lock of its own because calls() does; m_lock is not recursive, so holding it here as
// well would deadlock.
QStringList CallLog::methods() const
{
    QStringList out;
    for (const DeviceCall &call : calls())
        out.append(call.method);
    return out;
}

// Overloads share one name in the log: a load of a project and a load of files together make
// count("load") 2. Tell them apart by their arguments.
int CallLog::count(const QString &method) const
{
    return int(methods().count(method));
}

void CallLog::clear()
{
    QMutexLocker lock(&m_lock);
    m_calls.clear();
}

// With this as the context object, the slot runs on the thread the player lives in, so a change
// signalled from another thread is logged only once that thread's event loop runs.
FakePlayer::FakePlayer()
{
    // As a player does: a changed project's settings are applied through its own slot.
    connect(this, &OPlayerInterface::oprojectChanged, this, [this](quint32 id) { notifyOProjectChanged(id); });
}

FakePlayer::~FakePlayer() = default;

// Replaces the whole record and emits nothing; a test that needs listeners told must emit the
// signal itself.
void FakePlayer::setState(const OPlayerData &state)
{
    QMutexLocker lock(&playerDataMutex);
    playerData = state;
}

// Reads the record without logging, so isPlaying(), isPaused() and isInTransition() leave one
// entry each.
OPlayerInterface::Status FakePlayer::status() const
{
    return getPlayerData().status;
}

QJsonDocument FakePlayer::extractLyrics(qint32 projectId, QString path, qint64 offset)
{
    // Logged before the extraction, so the call is on record whatever the helper returns.
    log.add(QStringLiteral("extractLyrics"), {QString::number(projectId), path, QString::number(offset)});
    return extractSongContent(projectId, path, offset, SongContent::Lyrics);
}

QJsonDocument FakePlayer::extractChords(qint32 projectId, QString path, qint64 offset)
{
    log.add(QStringLiteral("extractChords"), {QString::number(projectId), path, QString::number(offset)});
    return extractSongContent(projectId, path, offset, SongContent::Chords);
}

bool FakePlayer::isPlaying()
{
    log.add(QStringLiteral("isPlaying"));
    return status() == Status::PLAYING;
}

bool FakePlayer::isPaused()
{
    log.add(QStringLiteral("isPaused"));
    return status() == Status::PAUSE;
}

// Only the id is logged. The play flag, and the index in the list overloads below, are dropped and
// cannot be checked through the log.
void FakePlayer::load(OProject project, bool)
{
    log.add(QStringLiteral("load"), {QString::number(project.getId())});
}

void FakePlayer::load(OPlaylist playlist, qint32, bool)
{
    log.add(QStringLiteral("load"), {QString::number(playlist.getId())});
}

void FakePlayer::load(OShow show, qint32, bool)
{
    log.add(QStringLiteral("load"), {QString::number(show.getId())});
}

void FakePlayer::load(OScene scene, qint32, bool)
{
    log.add(QStringLiteral("load"), {QString::number(scene.getId())});
}

// The file names themselves become the arguments, one per file; an empty list leaves an entry
// without arguments.
void FakePlayer::load(QStringList files, bool)
{
    log.add(QStringLiteral("load"), files);
}

// Numbers are stored as decimal text in parameter order: project 7 at 1500 is logged as "7",
// "1500". The playlist, show and scene overloads log three values, the position-only one a single
// value.
void FakePlayer::play(OProject project, qint32 position)
{
    log.add(QStringLiteral("play"), {QString::number(project.getId()), QString::number(position)});
}

void FakePlayer::play(OPlaylist playlist, qint32 index, qint32 position)
{
    log.add(QStringLiteral("play"), {QString::number(playlist.getId()), QString::number(index), QString::number(position)});
}

void FakePlayer::play(OShow show, qint32 index, qint32 position)
{
    log.add(QStringLiteral("play"), {QString::number(show.getId()), QString::number(index), QString::number(position)});
}

void FakePlayer::play(OScene scene, qint32 index, qint32 position)
{
    log.add(QStringLiteral("play"), {QString::number(scene.getId()), QString::number(index), QString::number(position)});
}

void FakePlayer::play(QStringList files)
{
    log.add(QStringLiteral("play"), files);
}

void FakePlayer::playBackgroundVideo(OMedia media, bool)
{
    log.add(QStringLiteral("playBackgroundVideo"), {QString::number(media.getId())});
}

void FakePlayer::stopBackgroundVideo()
{
    log.add(QStringLiteral("stopBackgroundVideo"));
}

void FakePlayer::seek(qint32 position, qint32 index)
{
    log.add(QStringLiteral("seek"), {QString::number(position), QString::number(index)});
}

void FakePlayer::play(qint32 position)
{
    log.add(QStringLiteral("play"), {QString::number(position)});
}

void FakePlayer::pause()
{
    log.add(QStringLiteral("pause"));
}

void FakePlayer::stop()
{
    log.add(QStringLiteral("stop"));
}

void FakePlayer::setNext(qint32 index)
{
    log.add(QStringLiteral("setNext"), {QString::number(index)});
}

void FakePlayer::directLoadNext(qint32 index)
{
    log.add(QStringLiteral("directLoadNext"), {QString::number(index)});
}

void FakePlayer::directPlayNext(qint32 index)
{
    log.add(QStringLiteral("directPlayNext"), {QString::number(index)});
}

void FakePlayer::updateLyrics(OProject &project)
{
    log.add(QStringLiteral("updateLyrics"), {QString::number(project.getId())});
}

// This getter and the ones below return default-constructed objects, whatever setState stored.
OProject FakePlayer::getCurrentOProject()
{
    log.add(QStringLiteral("getCurrentOProject"));
    return OProject();
}

OPlaylist FakePlayer::getCurrentOPlaylist()
{
    log.add(QStringLiteral("getCurrentOPlaylist"));
    return OPlaylist();
}

OShow FakePlayer::getCurrentOShow()
{
    log.add(QStringLiteral("getCurrentOShow"));
    return OShow();
}

OScene FakePlayer::getCurrentOScene()
{
    log.add(QStringLiteral("getCurrentOScene"));
    return OScene();
}

OSlot FakePlayer::getCurrentOSlot()
{
    log.add(QStringLiteral("getCurrentOSlot"));
    return OSlot();
}

OMetronome FakePlayer::getCurrentOMetronome()
{
    log.add(QStringLiteral("getCurrentOMetronome"));
    return OMetronome();
}

bool FakePlayer::isInTransition()
{
    log.add(QStringLiteral("isInTransition"));
    return status() == Status::TRANSITION_WAIT;
}

void FakePlayer::sendSync()
{
    log.add(QStringLiteral("sendSync"));
}

void FakePlayer::teleprompterConfigChanged()
{
    log.add(QStringLiteral("teleprompterConfigChanged"));
}

void FakePlayer::triggerConfigChanged()
{
    log.add(QStringLiteral("triggerConfigChanged"));
}

// Writes no file and logs only the output path; apart from the message, the result keeps its
// type's defaults.
ClickTrackResult FakePlayer::generateClickTrack(QJsonDocument, QString outputPath, QString, qint32, qint32, bool)
{
    log.add(QStringLiteral("generateClickTrack"), {outputPath});
    ClickTrackResult result;
    result.message = QStringLiteral("the test player makes no click tracks");
    return result;
}

void FakePlayer::toggleLiveMode()
{
    log.add(QStringLiteral("toggleLiveMode"));
}

// Logged under the signal's name, not the method's, so tests must look for "oprojectChanged"; a
// direct call and an emitted signal leave the same entry.
void FakePlayer::notifyOProjectChanged(quint32 projectId)
{
    log.add(QStringLiteral("oprojectChanged"), {QString::number(projectId)});
}

void FakePlayer::notifyOTracksChanged(QList<OTrack> tracks)
{
    // Records how many tracks came, not which ones.
    log.add(QStringLiteral("notifyOTracksChanged"), {QString::number(tracks.size())});
}

void FakePlayer::updatePrompterLibrary()
{
    log.add(QStringLiteral("updatePrompterLibrary"));
}

bool FakePlayer::analyzeMedia(OMedia &media)
{
    log.add(QStringLiteral("analyzeMedia"), {QString::number(media.getId())});
    return false;
}
