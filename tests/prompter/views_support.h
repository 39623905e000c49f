/*
 * Builds the JSON frames a device would send and plays them into a live song whose time stands
 * still until a test moves it. The small builders make the pieces, SongParts collects them, and
 * playSongFrame assembles one frame, which SongFixture passes through wire before the song reads
 * it. The pixel helpers then compare what a widget draws with an expected colour.
 */
#pragma once

// Helpers of the view tests: song frames built in memory, a song on a manual clock, pixel probes.

#include "model/event.h"
#include "model/karaoke_settings.h"
#include "test_support.h"
#include "theme_manager.h"

#include <QImage>
#include <QJsonArray>
#include <QWidget>

#include <memory>

namespace views {

// Goes out to text and back, so the song reads what a parser yields from the device's form, with
// "data" as text, and not the object the test built.
inline QJsonObject wire(const QJsonObject &frame)
{
    return QJsonDocument::fromJson(frameText(frame).toUtf8()).object();
}

inline QJsonObject syl(int charat, int tick)
{
    return QJsonObject{{QStringLiteral("charat"), charat}, {QStringLiteral("tick"), tick}};
}

inline QJsonObject row(const QString &text, int endTick, const QJsonArray &syllables = {})
{
    QJsonObject r{{QStringLiteral("text"), text}, {QStringLiteral("end_tick"), endTick}};
    // Without syllables the key is left out entirely; the row does not carry an empty array.
    if (!syllables.isEmpty())
        r.insert(QStringLiteral("syl"), syllables);
    return r;
}

inline QJsonObject chord(const QString &name, int tick)
{
    return QJsonObject{{QStringLiteral("chord"), name}, {QStringLiteral("tick"), tick}};
}

inline QJsonObject page(int tick, int number)
{
    return QJsonObject{{QStringLiteral("tick"), tick}, {QStringLiteral("page"), number}};
}

inline QJsonObject sheet(const QString &url, const QString &name, const QString &instrument, int instrumentId,
                         const QJsonArray &pages)
{
    return QJsonObject{{QStringLiteral("url"), url},         {QStringLiteral("name"), name},
                       {QStringLiteral("instrument"), instrument}, {QStringLiteral("instrumentId"), instrumentId},
                       {QStringLiteral("pages"), pages}};
}

struct SongParts
{
    QString title = QStringLiteral("Lanterns of Brass");
    QString artist = QStringLiteral("Oddly Named Band");
    int status = 0;
    int offset = 0;
    QJsonArray rows;
    QJsonArray chords;
    QJsonArray sheets;
    QString deviceId;
};

// Title, artist, status and offset are written in each frame, even when zero. Lyrics, chords,
// sheets and the device id appear only when set, so a default SongParts gives a song with no
// content keys.
inline QJsonObject playSongFrame(const SongParts &p)
{
    QJsonObject song{{QStringLiteral("status"), p.status}, {QStringLiteral("offset"), p.offset},
                     {QStringLiteral("title"), p.title},   {QStringLiteral("artist"), p.artist}};
    if (!p.rows.isEmpty())
        song.insert(QStringLiteral("text_json"),
                    QJsonObject{{QStringLiteral("rows"), p.rows}, {QStringLiteral("version"), 1}});
    if (!p.chords.isEmpty())
        song.insert(QStringLiteral("chords_json"), QJsonObject{{QStringLiteral("chords"), p.chords}});
    if (!p.sheets.isEmpty())
        song.insert(QStringLiteral("sheets_json"), QJsonObject{{QStringLiteral("sheets"), p.sheets}});
    QJsonObject data{{QStringLiteral("song"), song}};
    if (!p.deviceId.isEmpty())
        data.insert(QStringLiteral("id_device"), p.deviceId);
    return QJsonObject{{QStringLiteral("command"), QStringLiteral("play-song")}, {QStringLiteral("data"), data}};
}

inline QJsonObject syncFrame(int status, int offset)
{
    return QJsonObject{{QStringLiteral("command"), QStringLiteral("sync")},
                       {QStringLiteral("data"), QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("offset"), offset}}}};
}

// The live song on a clock that moves only when told; the display settings in a file of the
// test's home.
struct SongFixture
{
    SongFixture()
    {
        loadAppFonts();
        // The clock must be in place before the first frame is played, so that positions are
        // measured on it from the start.
        song.setClock(&clock);
        settings = KaraokeSettings::_internal(testHome() + QStringLiteral("/views.conf"));
    }
    bool play(const SongParts &p) { return song.fromWs(wire(playSongFrame(p))); }
    bool sync(int status, int offset) { return song.syncFromWs(wire(syncFrame(status, offset))); }
    // Moves the clock so that the song's position is `ms`.
    void setPosition(qint64 ms) { clock.advance(ms - song.positionMs()); }

    // Declared before `song`, so it is destroyed after the song that was given its address.
    ManualClock clock;
    LiveSong song;
    std::unique_ptr<KaraokeSettings> settings;
};

inline QRgb pixelAt(QWidget &w, QPointF p)
{
    // Grabbing renders the widget without needing it on a screen. The point is in widget
    // coordinates, must lie inside the widget, and is rounded: (10.6, 4.4) reads pixel (11, 4).
    const QImage image = w.grab().toImage();
    return image.pixel(p.toPoint());
}

inline QRgb rgb(QColor c)
{
    // Converts to the type that pixelAt returns, so the two can be compared directly.
    return c.rgba();
}

} // namespace views
