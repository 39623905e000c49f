#pragma once

#include "ClickTrackResult.h"
#include "OPlayerElement.h"

#include <QJsonDocument>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

// The records the player takes and answers belong to the library above this folder: they are
// only named here. The meta-object code of this class is compiled where they are complete (the
// library), which also defines the class's own members.
class OMedia;
class OPlaylist;
class OProject;
class OScene;
class OShow;
class OSlot;
class OTrack;

// The abstract player. The implementation lives on the GUI thread; the service reaches it from
// HTTP worker threads by name through the meta-object system (blocking queued calls for the
// state queries and current records, queued calls for the commands), and calls the extraction,
// click-generation and library operations directly. Every type that travels by value in a call
// by name must be registered by name before the first such call (the library's
// registerLibraryMetaTypes does it).
class OPlayerInterface : public QObject
{
    Q_OBJECT

public:
    enum class Status : qint32 {
        STOP = 0,
        LOADED = 1,
        PRE_PLAY = 2,
        PLAYING = 3,
        PAUSE = 4,
        EOS = 5,
        TRANSITION_WAIT = 6,
        TRANSITION_DO = 7,
        TRANSITION_STOP = 8,
        METRONOME_PRELOAD = 9,
        METRONOME = 10,
        RECORDING = 11,
    };
    Q_ENUM(Status)
    enum class Live : qint32 { OFF = 0, ON = 1 };
    Q_ENUM(Live)
    enum class Edit : qint32 { OFF = 0, ON = 1 };
    Q_ENUM(Edit)
    enum class BgVideoStatus : qint32 { STOP = 0, LOADED = 1, PLAYING = 2, WAIT = 3 };
    Q_ENUM(BgVideoStatus)

    // The player's state. A plain value: texts and lists are implicitly shared, so a copy is
    // cheap to take while the player holds its lock, and never changes when the player does.
    struct OPlayerData
    {
        // Level lists sized by the device model's output and input counts at this moment.
        OPlayerData();
        OPlayerData(const OPlayerData &) = default;
        OPlayerData &operator=(const OPlayerData &) = default;

        Status status = Status::STOP;
        OPlayerElement current;
        OPlayerElement next;
        // Length of what is being played and the position in it, in ms.
        qint32 duration = 0;
        qint32 progress = 0;
        qint32 spare_number = 0;
        bool spare_flag = false;
        QString spare_text;
        qint64 spare_value = 0;
        QList<qint32> output_levels;
        QList<qint32> input_levels;
        bool spare_flag2 = false;
        qint32 spare_number2 = -1;
    };

    OPlayerInterface();
    ~OPlayerInterface() override;

    // The player's state, kept current by the implementation. Read without a call by the
    // delivery of the player-state subscription while the player's timing threads write it.
    OPlayerData playerData;
    // Guards playerData: the implementation holds it around every write of the state (and
    // emits `updated` after releasing it); getPlayerData holds it while it copies.
    mutable QMutex playerDataMutex;

signals:
    void loadRequest();
    void playRequest();
    void stopRequest();
    void hardStopRequest();
    void unloadRequest();
    void terminateRequest();
    void endOfStream();
    void metronomeRequest();
    void recordRequest();
    void oprojectChanged(quint32 projectId);
    void otrackChanged(const QList<OTrack> &tracks);
    void newStreamStarted();
    void configChanged();
    // After every change of playerData and every position step of a playback.
    void updated();
    void liveModeChanged(OPlayerInterface::Live mode);
    void editModeChanged(OPlayerInterface::Edit mode);
    void error(const QString &message);

public:
    // Lyrics (or chords) of a song as song-content JSON, or an empty document. The project's
    // MIDI file is read when the project has one; otherwise the file at `path`.
    virtual QJsonDocument extractLyrics(qint32 projectId, QString path, qint64 offset) = 0;
    virtual QJsonDocument extractChords(qint32 projectId, QString path, qint64 offset) = 0;
    Q_INVOKABLE virtual bool isPlaying() = 0;
    Q_INVOKABLE virtual bool isPaused() = 0;
    virtual void load(OProject project, bool play) = 0;
    virtual void load(OPlaylist playlist, qint32 index, bool play) = 0;
    virtual void load(OShow show, qint32 index, bool play) = 0;
    virtual void load(OScene scene, qint32 index, bool play) = 0;
    virtual void load(QStringList files, bool play) = 0;
    Q_INVOKABLE virtual void play(OProject project, qint32 position) = 0;
    Q_INVOKABLE virtual void play(OPlaylist playlist, qint32 index = 0, qint32 position = 0) = 0;
    Q_INVOKABLE virtual void play(OShow show, qint32 index = 0, qint32 position = 0) = 0;
    Q_INVOKABLE virtual void play(OScene scene, qint32 index = 0, qint32 position = 0) = 0;
    Q_INVOKABLE virtual void play(QStringList files) = 0;
    Q_INVOKABLE virtual void playBackgroundVideo(OMedia media, bool loop = false) = 0;
    Q_INVOKABLE virtual void stopBackgroundVideo() = 0;
    Q_INVOKABLE virtual void seek(qint32 position, qint32 index = -1) = 0;
    // Resumes a paused playback.
    Q_INVOKABLE virtual void play(qint32 position = 0) = 0;
    Q_INVOKABLE virtual void pause() = 0;
    Q_INVOKABLE virtual void stop() = 0;
    virtual void setNext(qint32 index) = 0;
    virtual void directLoadNext(qint32 index) = 0;
    virtual void directPlayNext(qint32 index) = 0;
    Q_INVOKABLE virtual void updateLyrics(OProject &project) = 0;
    // The records the player holds now, as copies; default records (id 0) when it holds none.
    Q_INVOKABLE virtual OProject getCurrentOProject() = 0;
    Q_INVOKABLE virtual OPlaylist getCurrentOPlaylist() = 0;
    Q_INVOKABLE virtual OShow getCurrentOShow() = 0;
    Q_INVOKABLE virtual OScene getCurrentOScene() = 0;
    Q_INVOKABLE virtual OSlot getCurrentOSlot() = 0;
    Q_INVOKABLE virtual OMetronome getCurrentOMetronome() = 0;
    Q_INVOKABLE virtual bool isInTransition() = 0;
    Q_INVOKABLE virtual void sendSync() = 0;
    Q_INVOKABLE virtual void teleprompterConfigChanged() = 0;
    Q_INVOKABLE virtual void triggerConfigChanged() = 0;
    virtual ClickTrackResult generateClickTrack(QJsonDocument beats, QString outputPath, QString sound,
                                                qint32 precount, qint32 pulses, bool ignoreAccents) = 0;
    virtual void toggleLiveMode() = 0;
    virtual void notifyOProjectChanged(quint32 projectId) = 0;
    virtual void notifyOTracksChanged(QList<OTrack> tracks) = 0;
    virtual void updatePrompterLibrary() = 0;
    virtual bool analyzeMedia(OMedia &media) = 0;

    // A copy of playerData taken under playerDataMutex.
    Q_INVOKABLE OPlayerInterface::OPlayerData getPlayerData() const;
};

Q_DECLARE_METATYPE(OPlayerInterface::OPlayerData)
