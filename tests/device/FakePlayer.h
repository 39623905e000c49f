#pragma once

// A player for the tests and gqlrun: it records every call (method, arguments, thread), serves
// the state record a test sets, extracts lyrics and chords with the device's extraction helper,
// and does nothing else.

#include "LibraryTypes.h"

#include <QMutex>
#include <QStringList>
#include <QThread>

// One call that reached a device object: its method and the thread it ran on.
struct DeviceCall
{
    QString method;
    QStringList arguments;
    QThread *thread = nullptr;
};

// Records every call, on whatever thread it is made.
class CallLog
{
public:
    void add(const QString &method, const QStringList &arguments = {});
    QList<DeviceCall> calls() const;
    QStringList methods() const;
    int count(const QString &method) const;
    void clear();

private:
    mutable QMutex m_lock;
    QList<DeviceCall> m_calls;
};

class FakePlayer : public OPlayerInterface
{
public:
    FakePlayer();
    ~FakePlayer() override;

    CallLog log;

    // Replaces the state record under the interface's lock, as a player writes it.
    void setState(const OPlayerData &state);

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

private:
    Status status() const;
};
