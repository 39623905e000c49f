#pragma once

#include "clock.h"
#include "model/score_download.h"
#include "value_notifier.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ScoreFetcher;

// One timed syllable: from `tick` on, the row's text before `charat` (UTF-16 index) is lit.
struct TextSyl
{
    int charat = 0;
    int tick = 0;
    bool operator==(const TextSyl &o) const { return charat == o.charat && tick == o.tick; }
};

struct TextRow
{
    QString text;
    int endTick = 0;
    QList<TextSyl> syllables;

    // A list of fewer than two syllables is not read (the row keeps none). A wrongly typed
    // element ends the reading; `failed` then tells the caller to stop its part too.
    bool sylFromJson(const QJsonValue &list, bool *failed = nullptr);
    TextRow clone() const { return *this; }
    bool operator==(const TextRow &o) const
    {
        return text == o.text && endTick == o.endTick && syllables == o.syllables;
    }
};

struct SongText
{
    QList<TextRow> rows;
    // Needs an object with "rows" and at least one more key; otherwise the rows stay.
    bool textRowFromJson(const QJsonValue &textJson);
};

struct ChordEv
{
    QString chord;
    int tick = 0;
    bool operator==(const ChordEv &o) const { return chord == o.chord && tick == o.tick; }
};

struct PageEv
{
    int page = 0;
    int tick = 0;
};

struct MusicScore
{
    QString url; // "http://" + device address + the device's path
    QString name;
    QString instrument;
    int instrumentId = -1;
    QList<PageEv> pages;
};

// The song the device plays or has loaded: lyrics, chords, scores, status and timing. The link
// fills it from the device's frames; the views read it and follow its notifiers. It also
// downloads the device's score files on "library".
class LiveSong : public QObject
{
    Q_OBJECT

public:
    explicit LiveSong(QObject *parent = nullptr);
    ~LiveSong() override;

    SongText songText;
    // -1 no song, 1 playing, any other value >= 0 loaded and not playing.
    ValueNotifier<int> statusNotifier{-1};
    ValueNotifier<int> offsetNotifier{-1};
    ValueNotifier<bool> scoresReady{false};
    qint64 lastSyncMs = -1; // wall clock at the last "play-song"/"sync"
    int offset = -1;        // device position at lastSyncMs
    QString title;
    QString artist;
    QList<ChordEv> chords;
    QList<MusicScore> scores;
    QString deviceAddress;
    std::optional<QString> deviceId;

    int status() const { return statusNotifier.value(); }
    // Grows with each "play-song" that brings another song: a title, artist, rows or chords
    // other than those held before it. The views start such a song from its top.
    int songGeneration() const { return m_songGeneration; }
    bool isPlaying() const { return status() == 1; }
    // Playback position in ms: now − lastSyncMs + offset, measured on the monotonic clock.
    qint64 positionMs() const;

    bool fromWs(const QJsonObject &frame);
    bool syncFromWs(const QJsonObject &frame);
    bool removeFromWs(const QJsonObject &frame);
    bool libraryFromWs(const QJsonObject &frame);
    void clear();

    bool chordsFromJson(const QJsonValue &chordsJson);
    bool pdfFromJson(const QJsonValue &sheetsJson);

    // Fetches the listed URLs, one at a time, into the score folder (emptied first). A new list
    // aborts the running download, waits for the abort, then starts.
    void downloadScores(const QStringList &urls);
    bool isDownloading() const;
    // Fetches one listed score again, into the folder as it is (nothing else is deleted); not
    // while a download runs. scoresReady is false until it ends.
    void retryScore(const QString &url);
    // How the fetch of this URL ended in the last download: none when it was stored (or never
    // tried).
    ScoreProblem scoreProblem(const QString &url) const { return m_problems.value(url, ScoreProblem::none); }
    // <cache>/<deviceId>/scores, created when missing; empty when the device id is unusable.
    QString getScoresDirPath() const;
    // The score folder + "/" + the URL's last segment; empty when unusable.
    QString getScoreLocalPathFromURI(const QString &url) const;

    void setClock(const Clock *clock);
    const Clock &clock() const { return *m_clock; }
    // Replaces how score files are fetched (tests, fuzzing). Not while a download runs.
    void setScoreFetcher(std::unique_ptr<ScoreFetcher> fetcher);
    ScoreFetcher &scoreFetcher() const { return *m_fetcher; }

signals:
    // A "play-song" was applied, or the song was cleared, but the status listeners did not run
    // (same status as before): views that follow the song through the status must reload it.
    void songReplaced();
    // The download of the last "library" has finished (scoresReady is true).
    void scoresDownloaded();

private:
    void markSync();
    void clearSong();
    void startNextJob();
    void fetchNext();
    void onFetchFinished();

    const Clock *m_clock;
    qint64 m_monotonicAtSync = -1;
    int m_statusNotifications = 0;
    int m_songGeneration = 0;

    std::unique_ptr<ScoreFetcher> m_fetcher;
    bool m_fetchRunning = false;
    std::optional<QStringList> m_nextJob;
    QStringList m_queue;
    QString m_fetching;
    QHash<QString, ScoreProblem> m_problems;
};

// The program's one live song.
LiveSong &eventSelectedLiveSong();
