/*
 * Holds the song a device is playing, fills it from the device's frames and downloads its scores.
 * "play-song" replaces the song, "sync" adjusts status and position, "stop-song" empties it and
 * "library" starts a download job. Views learn of changes through the notifiers, or through
 * `songReplaced()` when a change ran no status listener. Downloads run one at a time:
 * `fetchNext()` starts a fetch, `onFetchFinished()` goes on with the queue or with a newer list,
 * and `scoresReady` turns true when the queue is empty.
 */
#include "model/event.h"

#include "../json_read.h"
#include "logger.h"
#include "model/score_download.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

using namespace jsonread;

namespace {
bool commandIs(const QJsonObject &frame, const char *command)
{
    const QJsonValue c = frame.value(QLatin1String("command"));
    return c.isString() && c.toString() == QLatin1String(command);
}

// Reads one song part: an object holding at least `minKeys` keys, whose list under `key` replaces
// `out` element by element. A part too small is not read (false, `out` stays); an element that is
// not an object, or that `readOne` rejects, ends the part there, keeping what was read before.
template <typename T, typename ReadOne>
bool readPart(const QJsonValue &part, int minKeys, const char *key, QList<T> &out, ReadOne readOne)
{
    if (!part.isObject() || part.toObject().size() < minKeys)
        return false;
    // Cleared only once the part is known to be large enough. A part without a list under `key`
    // therefore empties `out` and still counts as read.
    out.clear();
    const QJsonValue list = part.toObject().value(QLatin1String(key));
    if (!list.isArray())
        return true;
    for (const QJsonValue &v : list.toArray()) {
        T item;
        // The item is appended only after it was read completely, so a half-read element never
        // gets into the list.
        if (!v.isObject() || !readOne(v.toObject(), item))
            return true;
        out.append(item);
    }
    return true;
}

// The frame's "data" decoded to a non-empty object, or nothing.
std::optional<QJsonObject> payloadObject(const QJsonObject &frame)
{
    // The "data" value is itself JSON written as a string, so it is decoded a second time here.
    const Payload p = decodeData(frame.value(QLatin1String("data")));
    if (!p.ok || p.empty || !p.doc.isObject())
        return std::nullopt;
    return p.doc.object();
}
} // namespace

// The return value tells whether a list was taken, `failed` whether it was malformed; a bad
// element sets both and keeps the syllables before it. An absent list, or one with fewer than two
// entries, is no failure and leaves `syllables` alone.
bool TextRow::sylFromJson(const QJsonValue &list, bool *failed)
{
    if (failed)
        *failed = false;
    if (isAbsent(list))
        return false;
    if (!list.isArray()) {
        if (failed)
            *failed = true;
        return false;
    }
    const QJsonArray array = list.toArray();
    if (array.size() < 2)
        return false;
    syllables.clear();
    for (const QJsonValue &v : array) {
        TextSyl syl;
        const QJsonObject o = v.toObject();
        if (!v.isObject() || !integer(o.value(QLatin1String("charat")), 0, syl.charat)
            || !number(o.value(QLatin1String("tick")), 0, syl.tick)) {
            if (failed)
                *failed = true;
            return true;
        }
        syllables.append(syl);
    }
    return true;
}

bool SongText::textRowFromJson(const QJsonValue &textJson)
{
    return readPart(textJson, 2, "rows", rows, [](const QJsonObject &o, TextRow &row) {
        if (!text(o.value(QLatin1String("text")), QString(), row.text)
            || !number(o.value(QLatin1String("end_tick")), 0, row.endTick))
            return false;
        // An empty row becomes a line break, so it still has a character to show.
        if (row.text.isEmpty())
            row.text = QStringLiteral("\n");
        bool failed = false;
        row.sylFromJson(o.value(QLatin1String("syl")), &failed);
        // A malformed syllable list rejects its row, and `readPart()` then stops there, keeping
        // the rows before it.
        return !failed;
    });
}

LiveSong::LiveSong(QObject *parent) : QObject(parent), m_clock(&systemClock())
{
    // Counts every run of the status listeners, for songReplaced().
    statusNotifier.addListener([this](int) { ++m_statusNotifications; });
    setScoreFetcher(std::make_unique<HttpScoreFetcher>());
}

LiveSong::~LiveSong() = default;

void LiveSong::setClock(const Clock *clock)
{
    m_clock = clock ? clock : &systemClock();
}

void LiveSong::setScoreFetcher(std::unique_ptr<ScoreFetcher> fetcher)
{
    m_fetcher = std::move(fetcher);
    // Queued, so the end of a fetch is handled from the event loop and not inside `fetch()` or
    // `abort()`. Otherwise `onFetchFinished()` could run before the function that started or
    // aborted the fetch has returned.
    connect(m_fetcher.get(), &ScoreFetcher::finished, this, &LiveSong::onFetchFinished, Qt::QueuedConnection);
}

// Both clocks are read at the same moment; `positionMs()` normally counts from the monotonic one,
// so a change of the system time does not make the song jump.
void LiveSong::markSync()
{
    lastSyncMs = m_clock->nowMs();
    m_monotonicAtSync = m_clock->monotonicMs();
}

qint64 LiveSong::positionMs() const
{
    if (m_monotonicAtSync < 0)
        return m_clock->nowMs() - lastSyncMs + offset;
    // With a sync at 5000, an offset of 1200 and a reading of 5300, the position is 300 + 1200 =
    // 1500 ms.
    return m_clock->monotonicMs() - m_monotonicAtSync + offset;
}

// Reads the fields in order and stops at the first one of a wrong type. A false result is not a
// rollback: fields read before that point keep their new values, and the status listeners are not
// given the new status.
bool LiveSong::fromWs(const QJsonObject &frame)
{
    if (!commandIs(frame, "play-song"))
        return false;
    const auto data = payloadObject(frame);
    if (!data)
        return false;
    // Comparing this count at the end shows whether any status change reached the listeners during
    // the frame.
    const int notificationsBefore = m_statusNotifications;
    // What the song was before this frame, to tell another song from the same one again.
    const QString titleBefore = title, artistBefore = artist;
    const QList<TextRow> rowsBefore = songText.rows;
    const QList<ChordEv> chordsBefore = chords;

    QString id;
    const QJsonValue outerId = data->value(QLatin1String("id_device"));
    if (!text(outerId, QString(), id))
        return false;
    if (!isAbsent(outerId))
        deviceId = id;
    const QJsonValue songValue = data->value(QLatin1String("song"));
    if (!songValue.isObject())
        return false;
    const QJsonObject song = songValue.toObject();
    const QJsonValue innerId = song.value(QLatin1String("id_device"));
    if (!text(innerId, QString(), id))
        return false;
    if (!isAbsent(innerId))
        deviceId = id;
    // These go into locals first: a frame with a malformed status or id returns before
    // `markSync()` and leaves the running position alone.
    int idEvent = -1, idPerformance = -1, newStatus = -1;
    if (!integer(song.value(QLatin1String("id_event")), -1, idEvent)
        || !integer(song.value(QLatin1String("id_performance")), -1, idPerformance)
        || !integer(song.value(QLatin1String("status")), -1, newStatus))
        return false;
    markSync();
    QString createdAt, updatedAt;
    if (!integer(song.value(QLatin1String("offset")), 0, offset)
        || !text(song.value(QLatin1String("created_at")), QString(), createdAt)
        || !text(song.value(QLatin1String("updated_at")), QString(), updatedAt)
        || !text(song.value(QLatin1String("title")), QString(), title)
        || !text(song.value(QLatin1String("artist")), QString(), artist))
        return false;

    consoleLine(QStringLiteral("status:%1 prev:%2").arg(newStatus).arg(statusNotifier.value()));
    // A restart of the playing song: the listeners see it stop, then play again.
    if (newStatus == 1 && statusNotifier.value() == 1)
        statusNotifier.setValue(0);
    // Must come before the parts are read, since it empties the very lists they fill.
    if (newStatus == -1)
        clearSong();

    const QJsonValue textJson = song.value(QLatin1String("text_json"));
    const QJsonValue chordsJson = song.value(QLatin1String("chords_json"));
    const QJsonValue sheetsJson = song.value(QLatin1String("sheets_json"));
    // A part of a wrong type ends the frame, but an absent one passes: `readPart()` refuses it
    // without touching the list, so a frame without "chords_json" keeps the chords already loaded.
    if (!isAbsent(textJson) && !textJson.isObject())
        return false;
    songText.textRowFromJson(textJson);
    if (!isAbsent(chordsJson) && !chordsJson.isObject())
        return false;
    chordsFromJson(chordsJson);
    if (!isAbsent(sheetsJson) && !sheetsJson.isObject())
        return false;
    pdfFromJson(sheetsJson);

    // Known before the status listeners run, so that they start another song from its top.
    if (title != titleBefore || artist != artistBefore || songText.rows != rowsBefore || chords != chordsBefore)
        ++m_songGeneration;
    // Set only after the texts, chords and scores are in place, because listeners may read the
    // whole song as soon as it changes.
    statusNotifier.setValue(newStatus);
    consoleLine(title + QLatin1Char(' ') + artist);
    // The same status again may run no listener; the views then need this signal to pick up the
    // new content.
    if (m_statusNotifications == notificationsBefore)
        emit songReplaced();
    return true;
}

bool LiveSong::chordsFromJson(const QJsonValue &chordsJson)
{
    return readPart(chordsJson, 1, "chords", chords, [](const QJsonObject &o, ChordEv &ev) {
        return number(o.value(QLatin1String("tick")), 0, ev.tick)
               && text(o.value(QLatin1String("chord")), QString(), ev.chord);
    });
}

bool LiveSong::pdfFromJson(const QJsonValue &sheetsJson)
{
    return readPart(sheetsJson, 1, "sheets", scores, [this](const QJsonObject &o, MusicScore &score) {
        QString path;
        int id = -1;
        if (!text(o.value(QLatin1String("url")), QString(), path)
            || !text(o.value(QLatin1String("name")), QString(), score.name)
            || !text(o.value(QLatin1String("instrument")), QString(), score.instrument)
            || !integer(o.value(QLatin1String("instrumentId")), -1, score.instrumentId)
            || !integer(o.value(QLatin1String("id")), -1, id))
            return false;
        score.url = QStringLiteral("http://") + deviceAddress + path;
        // "pages" is required: a score without it ends the reading.
        const QJsonValue pages = o.value(QLatin1String("pages"));
        // A malformed page rejects its whole score, and with it the scores that follow; those read
        // earlier stay.
        if (!pages.isArray())
            return false;
        for (const QJsonValue &p : pages.toArray()) {
            PageEv page;
            const QJsonObject po = p.toObject();
            if (!p.isObject() || !number(po.value(QLatin1String("tick")), 0, page.tick)
                || !integer(po.value(QLatin1String("page")), 0, page.page))
                return false;
            score.pages.append(page);
        }
        return true;
    });
}

// Status and sync time are applied before the offset is checked. A malformed offset thus returns
// false with both already updated, while an absent one counts as 0.
bool LiveSong::syncFromWs(const QJsonObject &frame)
{
    if (!commandIs(frame, "sync"))
        return false;
    const auto data = payloadObject(frame);
    if (!data)
        return false;
    int newStatus = -1;
    if (!integer(data->value(QLatin1String("status")), -1, newStatus))
        return false;
    statusNotifier.setValue(newStatus);
    markSync();
    if (!integer(data->value(QLatin1String("offset")), 0, offset))
        return false;
    offsetNotifier.setValue(offset);
    return true;
}

bool LiveSong::removeFromWs(const QJsonObject &frame)
{
    if (!commandIs(frame, "stop-song"))
        return false;
    clear();
    return true;
}

// Unlike `clearSong()`, this always reaches the views, through the status listeners or through
// `songReplaced()`. `fromWs()` calls `clearSong()` instead, because it makes the same check itself
// at its end.
void LiveSong::clear()
{
    const int notificationsBefore = m_statusNotifications;
    clearSong();
    // Already without a song (status -1): the views still hold the title and the rows.
    if (m_statusNotifications == notificationsBefore)
        emit songReplaced();
}

void LiveSong::clearSong()
{
    songText.rows.clear();
    chords.clear();
    scores.clear();
    lastSyncMs = -1;
    // A negative value marks that no sync has happened, and `positionMs()` tests for it.
    m_monotonicAtSync = -1;
    offset = -1;
    title.clear();
    artist.clear();
    // Last, so that listeners woken by it find the song already empty.
    statusNotifier.setValue(-1);
}

// The payload holds a further "data" object with the device id and the score list. All URLs are
// collected before the download starts, so one malformed entry leaves the running download and the
// stored files untouched.
bool LiveSong::libraryFromWs(const QJsonObject &frame)
{
    if (!commandIs(frame, "library"))
        return false;
    const auto data = payloadObject(frame);
    if (!data)
        return false;
    const QJsonValue innerValue = data->value(QLatin1String("data"));
    if (!innerValue.isObject())
        return false;
    const QJsonObject inner = innerValue.toObject();
    const QJsonValue idValue = inner.value(QLatin1String("id_device"));
    QString id;
    if (!text(idValue, QString(), id))
        return false;
    // Here an absent id clears `deviceId`, whereas `fromWs()` keeps the old one.
    deviceId = isAbsent(idValue) ? std::nullopt : std::optional<QString>(id);
    const QJsonValue pdf = inner.value(QLatin1String("pdf"));
    if (!pdf.isArray())
        return false;
    QStringList urls;
    for (const QJsonValue &v : pdf.toArray()) {
        QString path;
        if (!v.isObject() || !text(v.toObject().value(QLatin1String("url")), QString(), path))
            return false;
        urls << QStringLiteral("http://") + deviceAddress + path;
    }
    downloadScores(urls);
    return true;
}

// The id becomes a folder name, so one that could lead to another folder, such as "..", or one
// with a slash, is refused. An empty result means there is no usable folder; otherwise the folder
// exists on return.
QString LiveSong::getScoresDirPath() const
{
    if (!deviceId)
        return {};
    const QString id = *deviceId;
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || id.contains(QLatin1Char('/'))
        || id.contains(QLatin1Char('\\')) || id.contains(QChar(0)))
        return {};
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1Char('/') + id
                        + QStringLiteral("/scores");
    if (!QDir().mkpath(dir))
        return {};
    return dir;
}

// The last path segment becomes the file name: a URL ending in "/scores/a.pdf" or "/scores/a.pdf/"
// gives "a.pdf" in the device's folder. The result is empty when no usable name or folder is
// found.
QString LiveSong::getScoreLocalPathFromURI(const QString &url) const
{
    if (url.isEmpty())
        return {};
    QString rest = url;
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    const QString segment = rest.mid(rest.lastIndexOf(QLatin1Char('/')) + 1);
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")
        || segment.contains(QChar(0)))
        return {};
    const QString dir = getScoresDirPath();
    if (dir.isEmpty())
        return {};
    return dir + QLatin1Char('/') + segment;
}

void LiveSong::downloadScores(const QStringList &urls)
{
    scoresReady.setValue(false);
    // Only the newest list is kept, replacing one still waiting. An empty list is a job too, one
    // that just clears the folder, which is why the member is optional and not merely tested for
    // emptiness.
    m_nextJob = urls;
    // A running download is aborted first; its end starts the new list.
    if (m_fetchRunning)
        m_fetcher->abort();
    else
        startNextJob();
}

bool LiveSong::isDownloading() const
{
    // While the last score is being fetched the queue is already empty, so the running flag has to
    // be asked as well.
    return m_fetchRunning || m_nextJob.has_value() || !m_queue.isEmpty();
}

// Fetches one score again when nothing else is running. It bypasses `startNextJob()`, so the other
// files and their recorded problems stay.
void LiveSong::retryScore(const QString &url)
{
    if (isDownloading())
        return;
    scoresReady.setValue(false);
    m_problems.remove(url);
    m_queue = QStringList{url};
    fetchNext();
}

// Needs a waiting list in `m_nextJob`. The old files are removed before the first fetch, while no
// download is writing to the folder.
void LiveSong::startNextJob()
{
    m_queue = *m_nextJob;
    m_nextJob.reset();
    m_problems.clear();
    const QString dir = getScoresDirPath();
    if (!dir.isEmpty()) {
        // Files and links only: a link is removed, never followed, and subfolders stay.
        const QFileInfoList entries =
            QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &e : entries)
            if (e.isSymLink() || e.isFile())
                QFile::remove(e.filePath());
    }
    fetchNext();
}

// Skips unusable URLs until one fetch has started, then returns. With nothing left it reports
// completion, also when scores were skipped or failed, so ready means finished and not that each
// file exists.
void LiveSong::fetchNext()
{
    while (!m_queue.isEmpty()) {
        const QString urlText = m_queue.takeFirst();
        const QString local = getScoreLocalPathFromURI(urlText);
        if (local.isEmpty()) {
            consoleAndLog(QStringLiteral("score skipped, no usable file name: ") + urlText);
            continue;
        }
        // The device's path is appended to its address as text: only a URL that still names
        // that host may be fetched (the port may differ).
        const QUrl url(urlText, QUrl::StrictMode);
        // The address goes through QUrl too, so both hosts are compared in the same normalized
        // form. A path "@other/a.pdf" would turn the device address into a user name and "other"
        // into the host; the comparison skips such a URL.
        QUrl device;
        device.setHost(deviceAddress);
        if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty()
            || url.host() != device.host()) {
            consoleAndLog(QStringLiteral("score skipped, not on the device: ") + urlText);
            continue;
        }
        m_fetchRunning = true;
        m_fetching = urlText;
        m_fetcher->fetch(url, local);
        return;
    }
    consoleLine(QStringLiteral("scores download completed"));
    scoresReady.setValue(true);
    emit scoresDownloaded();
}

void LiveSong::onFetchFinished()
{
    m_fetchRunning = false;
    // A fetch cut short by a newer list tells nothing about that list.
    if (!m_nextJob && m_fetcher->lastProblem() != ScoreProblem::none)
        m_problems.insert(m_fetching, m_fetcher->lastProblem());
    m_fetching.clear();
    if (m_nextJob)
        startNextJob();
    else
        fetchNext();
}

LiveSong &eventSelectedLiveSong()
{
    static LiveSong *song = new LiveSong; // lives for the whole run
    return *song;
}
