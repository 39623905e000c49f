// The views against their physical floor, frame by frame in one run, printed as JSON:
//   lyrics  the lyrics page (200 rows, 40 piano chords, 1920 x 1080, playing) rendered 600 times
//           while the song clock moves 16.7 ms a frame, against a bare QPainter drawing of the
//           same visible rows and cells from prepared glyphs, pictures and texts;
//   strip   the chord strip alone, 1920 wide, piano mode, the same way;
//   sync    200 "sync" frames from the fake device to a stopped 200-row song: from the frame's
//           arrival to the end of the lyrics view's next paint (a), and to the paint that shows the
//           current row where it comes to rest (b), against a bare WebSocket client repainting a
//           bare widget of the same rows on the same frames (a);
//   pages   page turns of two 20-page scores (vector pages; pages of a 2480 x 3508 picture): from
//           the tick that finds a new page to the end of the paint showing it, against rendering
//           the same page at the same size plus one scaled paint of it.
// Usage: bench_views <lyrics|strip|sync|pages> [frames [folder for the last frames' pictures]]
#include "chord_parser.h"
#include "fake_device.h"
#include "globals.h"
#include "karaoke_widgets/chord_diagram.h"
#include "karaoke_widgets/karaoke_chords.h"
#include "karaoke_widgets/karaoke_text.h"
#include "logger.h"
#include "lyrics_page.h"
#include "model/event.h"
#include "model/karaoke_settings.h"
#include "pdf_viewer.h"
#include "theme_manager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QStaticText>
#include <QTemporaryDir>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Started once in main(), before a bench runs; readings have a meaning only as differences between
// two nowMs() calls.
QElapsedTimer g_clock;
double nowMs()
{
    return g_clock.nsecsElapsed() / 1e6;
}

struct Stats
{
    QList<double> ms;
    QJsonObject json() const
    {
        QList<double> s = ms;
        std::sort(s.begin(), s.end());
        // Nearest rank: the index is q times the last index, rounded. For 600 samples p50 reads
        // index 300 (299.5 + 0.5) and p99 index 593 (593.01 + 0.5, cut). No samples give 0.
        auto at = [&](double q) { return s.isEmpty() ? 0.0 : s.at(std::min<qsizetype>(s.size() - 1, qsizetype(q * (s.size() - 1) + 0.5))); };
        return QJsonObject{{QStringLiteral("n"), int(s.size())}, {QStringLiteral("p50"), at(0.5)},
                           {QStringLiteral("p99"), at(0.99)}, {QStringLiteral("max"), s.isEmpty() ? 0.0 : s.last()}};
    }
};

void print(const QJsonObject &o)
{
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
}

// Invented words.
const char *const kSyllables[] = {"ta", "lo", "mi", "ven", "sa", "ri", "no", "del", "fe", "lun", "ca", "po", "ser", "di"};
const char *const kChords[] = {"C", "Am7", "F", "G7", "Dm", "Em7", "C/E", "Bb", "Fmaj7", "Dsus4"};

// 200 rows of 30 to 45 characters with 6 syllables each, a row every 2 s; 40 chords.
QJsonObject songFrame(int status)
{
    QJsonArray rows, chords;
    // A fixed seed gives the same rows on each run. The product wraps at 32 bits, and next() takes
    // the upper half because the low bits of such a generator repeat after a few steps.
    quint32 seed = 3;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % quint32(n));
    };
    for (int r = 0; r < 200; ++r) {
        const int want = 30 + next(16);
        QString text;
        while (text.size() < want)
            text += QLatin1String(kSyllables[next(14)]) + (next(3) == 0 ? QStringLiteral(" ") : QString());
        // The loop stops at or past the wanted length, so the text is cut back to it; the trim
        // takes one more character off when the cut falls just after a space.
        text = text.left(want).trimmed();
        QJsonArray syl;
        // The six syllables split the row evenly by character: a text of 40 gives ends 6, 13, 20,
        // 26, 33 and 40, so the last one reaches the end of the row. Their ticks are 0 to 1500
        // past the row's start, before its end at 1900.
        for (int s = 0; s < 6; ++s)
            syl.append(QJsonObject{{QStringLiteral("charat"), int(text.size()) * (s + 1) / 6},
                                   {QStringLiteral("tick"), r * 2000 + s * 300}});
        rows.append(QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("end_tick"), r * 2000 + 1900}, {QStringLiteral("syl"), syl}});
    }
    for (int c = 0; c < 40; ++c)
        chords.append(QJsonObject{{QStringLiteral("chord"), QLatin1String(kChords[c % 10])}, {QStringLiteral("tick"), c * 10000}});
    const QJsonObject song{{QStringLiteral("status"), status},
                           {QStringLiteral("offset"), 0},
                           {QStringLiteral("title"), QStringLiteral("Bench Song")},
                           {QStringLiteral("text_json"), QJsonObject{{QStringLiteral("rows"), rows}, {QStringLiteral("version"), 1}}},
                           {QStringLiteral("chords_json"), QJsonObject{{QStringLiteral("chords"), chords}}}};
    return FakeDevice::normalizeFrame(QJsonObject{{QStringLiteral("command"), QStringLiteral("play-song")},
                                                  {QStringLiteral("data"), QJsonObject{{QStringLiteral("song"), song}}}});
}

// ---- The floor: the same rows and cells from prepared glyphs, pictures and texts ----

struct FloorRows
{
    // Owned through plain pointers and deleted by the destructor, so the struct must not be
    // copied.
    QList<RowLayout *> rows;
    QFont font;
    ~FloorRows() { qDeleteAll(rows); }
    void prepare(const QList<TextRow> &displayed, const QFont &f)
    {
        // Only the font and the number of rows are compared. Other texts in the same number would
        // keep the old layouts, so one cache serves one song.
        if (f == font && rows.size() == displayed.size())
            return;
        qDeleteAll(rows);
        rows.clear();
        font = f;
        for (const TextRow &r : displayed)
            rows << new RowLayout(r.text, f);
    }
};

// Takes the offset, position and current row from the view itself, so both drawings show the same
// moment. The cache must have been prepared for view.displayedRows, because texts and layouts are
// looked up by the same index.
void floorText(QPainter &p, const KaraokeTextWidget &view, FloorRows &cache, const KaraokeSettings &s, const QRect &area)
{
    p.fillRect(area, QColor::fromRgba(s.bgColor));
    const QList<TextRow> &rows = view.displayedRows;
    const double line = cache.rows.isEmpty() ? 0 : cache.rows.first()->height;
    // Row i starts at i * 56 + 28 and is one line high; rows above the area are left out. At
    // offset 1000 with a line of 40 the first index is 932 / 56 = 16, at most one row early since
    // the division is cut. An empty song gives last = -1 and draws nothing.
    const int first = std::max(0, int((view.offset() - 28 - line) / 56));
    const int last = std::min(int(rows.size()) - 1, int((view.offset() + area.height()) / 56));
    const double position = view.positionMs();
    const QColor normal = QColor::fromRgba(s.textColor), high = QColor::fromRgba(s.textHighColor);
    for (int i = first; i <= last; ++i) {
        const RowLayout &l = *cache.rows.at(i);
        const QPointF origin(area.left() + 16 + (view.pageWidth() - l.width - 33) / 2, area.top() + i * 56.0 - view.offset() + 28);
        p.setPen(normal);
        for (const QGlyphRun &run : l.runs)
            p.drawGlyphRun(origin, run);
        // The lit part is drawn a second time over the normal text, clipped to the x position
        // after the last lit character, so a boundary inside a glyph run needs no split. save()
        // and restore() keep the clip off the next row.
        const int lit = RowPainter::litCharacters(rows.at(i), i, view.currentRow, position, l.length);
        if (lit > 0) {
            p.save();
            p.setClipRect(QRectF(origin, QSizeF(l.xOf(lit), l.height)));
            p.setPen(high);
            for (const QGlyphRun &run : l.runs)
                p.drawGlyphRun(origin, run);
            p.restore();
        }
    }
}

struct FloorCells
{
    QPixmap keyboard;
    // Both tables are keyed by the chord's index in the song, so the cells belong to one song; the
    // keyboard picture is shared by the cells of one size.
    QHash<int, QStaticText> texts;
    QHash<int, QList<int>> keys;
    std::optional<QImage> frame = ImageEditor::loadFrame();
};

void floorStrip(QPainter &p, const KaraokeChordsWidget &strip, const LiveSong &song, FloorCells &cells, const QRect &area)
{
    p.fillRect(area, ThemeManager::primaryDark());
    const double cw = strip.cellWidth;
    const int n = int(song.chords.size());
    const int first = std::max(0, int(strip.offset() / cw));
    const int last = std::min(n - 1, int((strip.offset() + area.width()) / cw));
    for (int i = first; i <= last; ++i) {
        const QRectF fill(area.left() + i * cw - strip.offset() + 5, area.top() + 10, cw - 10, area.height() - 20);
        p.fillRect(fill, i == strip.currentChord ? ThemeManager::primary() : ThemeManager::primaryLight());
        const QSizeF box(fill.width(), fill.width() * 19 / 48);
        // The cells share one width, so the costly smooth scaling runs for the first cell and
        // again only when that size changes.
        if (cells.keyboard.size() != box.toSize())
            cells.keyboard = QPixmap::fromImage(cells.frame->scaled(box.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        p.drawPixmap(fill.topLeft(), cells.keyboard);
        // A chord is parsed and its text laid out when its cell first comes into view; that one
        // time falls inside the floor's timed frame.
        if (!cells.keys.contains(i)) {
            ChordComposition c(song.chords.at(i).chord);
            c.parseChord(song.chords.at(i).chord);
            cells.keys.insert(i, PianoChordHelper::chordKeys(c));
            QStaticText t(song.chords.at(i).chord);
            t.prepare(QTransform(), monoFont(30, true));
            cells.texts.insert(i, t);
        }
        const double r = (cells.frame->width() / 17.0 + 2) / 2;
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int key : cells.keys.value(i)) {
            if (key < 0 || key > 28)
                continue;
            const QPointF at = fill.topLeft() + PianoChordHelper::getChordOffset(key, box);
            p.setBrush(Qt::black);
            // A black disc under one that is 1 smaller in radius leaves a black rim without a pen.
            p.drawEllipse(at, r, r);
            p.setBrush(ThemeManager::primary());
            p.drawEllipse(at, r - 1, r - 1);
        }
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setFont(monoFont(30, true));
        p.setPen(i == strip.currentChord ? ThemeManager::primaryDark() : ThemeManager::primary());
        const QStaticText &t = cells.texts[i];
        p.drawStaticText(QPointF(fill.center().x() - t.size().width() / 2, fill.top() + box.height()
                                     + (fill.height() - box.height() - t.size().height()) / 2), t);
    }
}

// The state the benches share. Members are destroyed in reverse order, so the clock outlives the
// song that was given its address, and the temporary folder outlives the settings whose file lies
// in it.
struct Fixture
{
    QTemporaryDir home;
    ManualClock clock;
    LiveSong song;
    std::unique_ptr<KaraokeSettings> settings;
    Fixture()
    {
        song.setClock(&clock);
        settings = KaraokeSettings::_internal(home.path() + QStringLiteral("/bench.conf"));
        settings->setChordMode(KarChordMode::piano);
    }
};

// Frames of the lyrics page or the strip, ours and the floor's in turns.
void frames(bool stripOnly, int count, const QString &dump)
{
    Fixture f;
    f.song.fromWs(songFrame(1));
    QWidget window;
    window.resize(1920, 1080);
    LyricsPage page(f.song, *f.settings, &window);
    page.setGeometry(0, 0, 1920, 1080);
    window.show();
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    // Runs the events of showing, laying out and first painting the page for 300 ms, so they do
    // not land in the first samples.
    while (QDateTime::currentMSecsSinceEpoch() - start < 300)
        QCoreApplication::processEvents();
    KaraokeTextWidget &text = *page.textView();
    KaraokeChordsWidget &strip = *page.chordsView();
    QWidget &target = stripOnly ? static_cast<QWidget &>(strip) : static_cast<QWidget &>(page);
    QImage ours(target.size(), QImage::Format_ARGB32_Premultiplied);
    QImage floor(target.size(), QImage::Format_ARGB32_Premultiplied);
    FloorRows rows;
    FloorCells cells;
    Stats o, fl;
    double song = 0;
    for (int i = 0; i < count; ++i) {
        // The clock takes whole milliseconds. Advancing by the difference of two cut totals gives
        // steps of 16, 17, 17 and so on and keeps the sum right; cutting each step to 16 would
        // lose 0.7 ms a frame, about 420 ms over 600 frames.
        const double before = song;
        song += 16.7;
        f.clock.advance(qint64(song) - qint64(before));
        QCoreApplication::processEvents();
        // Outside both timers: the floor is meant to start from prepared layouts.
        rows.prepare(text.displayedRows, text.currentFont);
        auto runOurs = [&] {
            const double t0 = nowMs();
            target.render(&ours);
            o.ms << nowMs() - t0;
        };
        auto runFloor = [&] {
            const double t0 = nowMs();
            QPainter p(&floor);
            if (!stripOnly)
                floorText(p, text, rows, *f.settings, QRect(0, 0, 1920, text.height()));
            // On the page the strip lies directly below the text; alone it fills the whole
            // picture.
            floorStrip(p, strip, f.song, cells, stripOnly ? floor.rect() : QRect(0, text.height(), 1920, strip.height()));
            p.end();
            fl.ms << nowMs() - t0;
        };
        // The order alternates so that neither side always runs second, with the caches the other
        // has warmed.
        if (i % 2) {
            runOurs();
            runFloor();
        } else {
            runFloor();
            runOurs();
        }
    }
    // The last frame of both, to compare by eye.
    if (!dump.isEmpty()) {
        ours.save(dump + QStringLiteral("/ours.png"));
        floor.save(dump + QStringLiteral("/floor.png"));
    }
    print({{QStringLiteral("bench"), stripOnly ? QStringLiteral("strip") : QStringLiteral("lyrics")},
           {QStringLiteral("ours"), o.json()},
           {QStringLiteral("floor"), fl.json()},
           {QStringLiteral("rows_on_screen"), int(text.getVisibleText().size())},
           {QStringLiteral("strip_height"), strip.height()}});
}

// ---- Sync to repaint ----

// Runs `after` once the event has been delivered to the receiver it was meant for.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    std::function<void(QObject *, QEvent *)> after;
    bool notify(QObject *receiver, QEvent *event) override
    {
        const bool r = QApplication::notify(receiver, event);
        // Called after the base class has returned, so a time taken in the hook includes the whole
        // paint handler.
        if (after && event->type() == QEvent::Paint)
            after(receiver, event);
        return r;
    }
};

// The floor's widget: the same rows, from prepared glyphs, repainted on every frame.
class BareRows : public QWidget
{
public:
    // Keeps references to the view and the settings, so it must be destroyed before them. In
    // syncToRepaint() the page and the fixture are declared first and therefore go last.
    BareRows(const KaraokeTextWidget &view, const KaraokeSettings &s) : m_view(view), m_settings(s) {}
    FloorRows rows;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        rows.prepare(m_view.displayedRows, m_view.currentFont);
        floorText(p, m_view, rows, m_settings, rect());
    }

private:
    const KaraokeTextWidget &m_view;
    const KaraokeSettings &m_settings;
};

// Starts and stops the song by turns with sync frames sent to two sockets. The socket handlers
// note when a frame arrived, the application's paint hook closes the open measurements, and the
// loop at the end sets what to expect before each frame.
void syncToRepaint(TimedApplication &app)
{
    Fixture f;
    FakeDevice device(FakeDeviceOptions{});
    device.start();
    // The prompter's link: the live song fed by the frames the socket receives.
    QWebSocket link;
    QWebSocket bare;
    for (QWebSocket *s : {&link, &bare})
        s->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/?type=remote-control").arg(device.wsPort())));
    // Both sockets must be connected before the first frame goes out, or one side would miss it.
    while (device.openCount() < 2)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    f.song.fromWs(songFrame(0));
    QWidget window;
    window.resize(1920, 1080);
    LyricsPage page(f.song, *f.settings, &window);
    page.setGeometry(0, 0, 1920, 1080);
    window.show();
    BareRows bareWidget(*page.textView(), *f.settings);
    bareWidget.resize(1920, page.textView()->height());
    bareWidget.show();
    for (int i = 0; i < 30; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    KaraokeTextWidget &view = *page.textView();
    // -1 means that nothing is being waited for: no frame has arrived, or no row is expected to
    // come to rest.
    double linkAt = -1, bareAt = -1;
    int expectRow = -1, expectOffset = -1;
    Stats a, b, floorA;
    // Qt announces the last piece of a message before the whole message, so linkAt is set before
    // the handler below decodes and applies it; that work counts in the lyrics view's time.
    QObject::connect(&link, &QWebSocket::textFrameReceived, [&](const QString &, bool last) {
        if (last)
            linkAt = nowMs();
    });
    QObject::connect(&link, &QWebSocket::textMessageReceived, [&](const QString &text) {
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        f.song.syncFromWs(frame);
    });
    QObject::connect(&bare, &QWebSocket::textMessageReceived, [&](const QString &) {
        bareAt = nowMs();
        bareWidget.update();
    });
    bool firstPaintSeen = false;
    app.after = [&](QObject *receiver, QEvent *) {
        const double t = nowMs();
        if (receiver == view.viewport() && linkAt >= 0) {
            // linkAt stays set for the rest of the round, so this flag keeps the later paints of a
            // moving list out of a.
            if (!firstPaintSeen) {
                a.ms << t - linkAt;
                firstPaintSeen = true;
            }
            // The offset is compared exactly, so a paint while the list still moves does not
            // count. Clearing expectRow takes one sample per start; a stop frame has -1 from the
            // outset and gives none.
            if (expectRow >= 0 && view.currentRow == expectRow && view.offset() == expectOffset) {
                b.ms << t - linkAt;
                expectRow = -1;
            }
        }
        if (receiver == &bareWidget && bareAt >= 0) {
            floorA.ms << t - bareAt;
            bareAt = -1;
        }
    };
    quint32 seed = 9;
    for (int i = 0; i < 200; ++i) {
        const bool play = i % 2 == 0;
        seed = seed * 1103515245u + 12345u;
        const int row = 20 + int((seed >> 16) % 160u);
        const int offset = row * 2000 + 100;
        // Where the row comes to rest after an immediate jump: its top at the list's centre.
        const int listHeight = view.viewport()->height();
        expectRow = play ? row : -1;
        // For row 100 and a list 800 high this is 5600 - 400 = 5200. The clamp covers rows too
        // near either end to be centred.
        expectOffset = std::clamp(int(std::lround(row * 56 - listHeight / 2.0)), 0, view.maxOffset());
        if (row >= view.entryCount() - view.getVisibleText().size() / 2.0)
            expectOffset = view.maxOffset();
        // Cleared before the frame is sent, so paints left over from the round before are not
        // taken for answers to this one.
        firstPaintSeen = false;
        linkAt = -1;
        f.clock.set(f.clock.nowMs(), f.clock.monotonicMs());
        device.sendFrame(QJsonObject{{QStringLiteral("command"), QStringLiteral("sync")},
                                     {QStringLiteral("data"), QJsonObject{{QStringLiteral("status"), play ? 1 : 0},
                                                                          {QStringLiteral("offset"), offset}}}});
        // Each round lasts the full 150 ms, even when its paints are done. A start that has not
        // come to rest by then gives no sample, so an n below 100 in ours_row_at_rest tells how
        // many were missed.
        const double until = nowMs() + 150;
        while (nowMs() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The hook refers to locals of this function, and the application outlives them.
    app.after = nullptr;
    // Every frame that starts the song moves the list: each should have come to rest.
    print({{QStringLiteral("bench"), QStringLiteral("sync")},
           {QStringLiteral("plays"), 100},
           {QStringLiteral("ours_next_paint"), a.json()},
           {QStringLiteral("ours_row_at_rest"), b.json()},
           {QStringLiteral("floor_next_paint"), floorA.json()}});
}

// ---- Page turns ----

bool writeScore(const QString &path, bool pictures)
{
    QPdfWriter pdf(path);
    // At 72 dots per inch one painter unit is one point, so the A4 page measures 595 by 842 units.
    pdf.setResolution(72);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&pdf);
    QImage picture;
    if (pictures) {
        picture = QImage(2480, 3508, QImage::Format_RGB32);
        QPainter ip(&picture);
        for (int y = 0; y < picture.height(); y += 16)
            ip.fillRect(0, y, picture.width(), 16, QColor::fromHsv((y / 16) % 360, 60, 235));
        // The remainders keep the 60 x 40 blocks inside the picture: at most 2399 + 60 across and
        // 3399 + 40 down.
        for (int k = 0; k < 300; ++k)
            ip.fillRect((k * 97) % 2400, (k * 131) % 3400, 60, 40, Qt::black);
    }
    for (int page = 0; page < 20; ++page) {
        if (page > 0)
            pdf.newPage();
        if (pictures) {
            p.drawImage(QRectF(0, 0, 595, 842), picture);
        } else {
            for (int staff = 0; staff < 10; ++staff) {
                const int top = 60 + staff * 75;
                for (int line = 0; line < 5; ++line)
                    p.drawLine(40, top + line * 7, 555, top + line * 7);
                p.setBrush(Qt::black);
                // The heights run in nine steps from 0 to 28, the height of the five lines; the
                // page number in the sum shifts the pattern from page to page.
                for (int n = 0; n < 24; ++n)
                    p.drawEllipse(QPointF(60 + n * 20, top + ((n * 5 + staff + page) % 9) * 3.5), 3.5, 2.6);
            }
        }
    }
    return p.end();
}

void pageTurns()
{
    Fixture f;
    // Set before the score folder is asked for, so that the scores are written under the temporary
    // home and not into the user's cache.
    qputenv("XDG_CACHE_HOME", f.home.path().toUtf8());
    f.song.deviceAddress = QStringLiteral("127.0.0.1");
    f.song.deviceId = QStringLiteral("BENCH");
    const QString dir = f.song.getScoresDirPath();
    QJsonObject results{{QStringLiteral("bench"), QStringLiteral("pages")}};
    for (const bool pictures : {false, true}) {
        const QString name = pictures ? QStringLiteral("pictures.pdf") : QStringLiteral("vector.pdf");
        writeScore(dir + QLatin1Char('/') + name, pictures);
        QJsonArray points;
        for (int i = 0; i < 20; ++i)
            points.append(QJsonObject{{QStringLiteral("tick"), i * 2000}, {QStringLiteral("page"), i + 1}});
        const QJsonObject song{{QStringLiteral("status"), 0}, {QStringLiteral("offset"), 0}, {QStringLiteral("title"), name},
                               {QStringLiteral("sheets_json"),
                                QJsonObject{{QStringLiteral("sheets"),
                                             QJsonArray{QJsonObject{{QStringLiteral("url"), QLatin1Char('/') + name},
                                                                    {QStringLiteral("name"), name},
                                                                    {QStringLiteral("pages"), points}}}}}}};
        f.song.fromWs(FakeDevice::normalizeFrame(QJsonObject{{QStringLiteral("command"), QStringLiteral("play-song")},
                                                             {QStringLiteral("data"), QJsonObject{{QStringLiteral("song"), song}}}}));
        // The files were written into the folder directly, so they are marked as ready by hand.
        f.song.scoresReady.setValue(true);
        PdfViewer viewer(f.song, *f.settings);
        viewer.resize(1200, 900);
        viewer.show();
        QCoreApplication::processEvents();
        QPdfDocument floorDoc;
        floorDoc.load(dir + QLatin1Char('/') + name);
        QImage floorTarget(viewer.body()->size(), QImage::Format_ARGB32_Premultiplied);
        Stats o, fl;
        for (int round = 0; round < 3; ++round) {
            for (int page = 2; page <= 20; ++page) {
                // The tick that finds the next page, then the paint that shows it; the floor draws
                // the same page. The two take turns at going first.
                f.clock.advance(2000);
                auto runOurs = [&] {
                    const double t0 = nowMs();
                    // Called directly instead of waiting for the viewer's poll, whose interval is
                    // reported apart in the results.
                    viewer._startScrollPdf();
                    // The page is drawn on the render thread; the interface sleeps meanwhile, as it
                    // would in its event loop (a loop that spins would slow the render down).
                    while (viewer.shownPage != page)
                        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                    // repaint() paints before it returns, where update() would only queue it, so
                    // the time covers the finished paint.
                    viewer.body()->repaint();
                    o.ms << nowMs() - t0;
                };
                auto runFloor = [&] {
                    const double t1 = nowMs();
                    const QSize size = PdfViewer::renderSize(floorDoc.pagePointSize(page - 1));
                    const QImage rendered = floorDoc.render(page - 1, size);
                    QPainter p(&floorTarget);
                    p.setRenderHint(QPainter::SmoothPixmapTransform);
                    p.drawImage(QRectF(QPointF(0, 0), size.scaled(floorTarget.size(), Qt::KeepAspectRatio)), rendered);
                    p.end();
                    fl.ms << nowMs() - t1;
                };
                if (page % 2) {
                    runOurs();
                    runFloor();
                } else {
                    runFloor();
                    runOurs();
                }
                QCoreApplication::processEvents();
            }
            // Undoes the 19 advances, so the next round and the next score start at page 1. The
            // way back is waited for but not timed.
            f.clock.advance(-19 * 2000);
            viewer._startScrollPdf();
            while (viewer.shownPage != 1)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        results.insert(pictures ? QStringLiteral("picture_pages") : QStringLiteral("vector_pages"),
                       QJsonObject{{QStringLiteral("ours"), o.json()}, {QStringLiteral("floor"), fl.json()}});
    }
    // The poll itself adds up to one interval before the turn is found.
    results.insert(QStringLiteral("poll_interval_ms"), 200);
    print(results);
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the application is constructed, which picks the platform; a value from
    // the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    setupApplicationIdentity();
    setConsoleQuiet(true);
    loadAppFonts();
    g_clock.start();
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("lyrics");
    // Used by lyrics and strip alone. atoi() gives 0 for a text that is no number, and the result
    // then reports no samples.
    const int count = argc > 2 ? std::atoi(argv[2]) : 600;
    if (mode == QLatin1String("lyrics") || mode == QLatin1String("strip"))
        frames(mode == QLatin1String("strip"), count, argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    else if (mode == QLatin1String("sync"))
        syncToRepaint(app);
    else if (mode == QLatin1String("pages"))
        pageTurns();
    else {
        std::fprintf(stderr, "usage: %s <lyrics|strip|sync|pages> [frames]\n", argv[0]);
        return 2;
    }
    return 0;
}
