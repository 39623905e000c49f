/*
 * Implements the player interface with empty bodies and default return values, keeping no state at
 * all. A call therefore never influences a later one: after any load or play, isPlaying still
 * answers false and the getCurrent functions still return default-constructed records. A test that
 * needs such a link has to override both sides of it.
 */
#pragma once

// A player that does nothing: every operation of the interface answers a default. Tests derive
// from it and override the operations they look at.

#include "LibraryTypes.h"

// Overriding one overload of load or play in a derived class hides the others when called through
// that class; calls through OPlayerInterface still reach all of them.
class StubPlayer : public OPlayerInterface
{
public:
    QJsonDocument extractLyrics(qint32, QString, qint64) override { return {}; }
    QJsonDocument extractChords(qint32, QString, qint64) override { return {}; }
    // Together with isPaused this describes a player that is neither playing nor paused.
    bool isPlaying() override { return false; }
    bool isPaused() override { return false; }
    void load(OProject, bool) override {}
    void load(OPlaylist, qint32, bool) override {}
    void load(OShow, qint32, bool) override {}
    void load(OScene, qint32, bool) override {}
    void load(QStringList, bool) override {}
    void play(OProject, qint32) override {}
    void play(OPlaylist, qint32, qint32) override {}
    void play(OShow, qint32, qint32) override {}
    void play(OScene, qint32, qint32) override {}
    void play(QStringList) override {}
    void playBackgroundVideo(OMedia, bool) override {}
    void stopBackgroundVideo() override {}
    void seek(qint32, qint32) override {}
    void play(qint32) override {}
    void pause() override {}
    void stop() override {}
    void setNext(qint32) override {}
    void directLoadNext(qint32) override {}
    void directPlayNext(qint32) override {}
    // The project is passed by reference and left exactly as the caller had it.
    void updateLyrics(OProject &) override {}
    OProject getCurrentOProject() override { return {}; }
    OPlaylist getCurrentOPlaylist() override { return {}; }
    OShow getCurrentOShow() override { return {}; }
    OScene getCurrentOScene() override { return {}; }
    OSlot getCurrentOSlot() override { return {}; }
    OMetronome getCurrentOMetronome() override { return {}; }
    bool isInTransition() override { return false; }
    void sendSync() override {}
    void teleprompterConfigChanged() override {}
    void triggerConfigChanged() override {}
    ClickTrackResult generateClickTrack(QJsonDocument, QString, QString, qint32, qint32, bool) override { return {}; }
    void toggleLiveMode() override {}
    void notifyOProjectChanged(quint32) override {}
    void notifyOTracksChanged(QList<OTrack>) override {}
    void updatePrompterLibrary() override {}
    // Answers false and leaves the media record unmodified.
    bool analyzeMedia(OMedia &) override { return false; }
};
