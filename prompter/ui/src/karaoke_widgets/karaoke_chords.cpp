/*
 * Shows a song's chords as a horizontal strip of cells, as names or with a piano diagram, lights
 * the current one and keeps it in view. relayout takes over the song's chord list and sets cell
 * width and strip height; _startScrollChords compares the song position with the ticks, moves the
 * highlight and scrolls ahead; paintEvent draws the cells in sight from a cache filled on demand.
 * Jumps back in time go through followBackwards. The cached list shares its data with the song's,
 * and several methods test that sharing before they use an index.
 */
#include "karaoke_widgets/karaoke_chords.h"

#include "karaoke_widgets/chord_diagram.h"
#include "logger.h"
#include "model/event.h"
#include "theme_manager.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

// Translates the root and, after a slash, the bass, and keeps the rest. "F#m/C" becomes "Fa#m/Do"
// and "am" becomes "Lam"; a text that does not start with A to G, or whose first slash is its last
// character, comes back unchanged.
QString italianChordName(const QString &text)
{
    if (text.isEmpty())
        return text;
    static const char *const names[] = {"La", "Si", "Do", "Re", "Mi", "Fa", "Sol"};
    auto italian = [](QChar letter) -> QString {
        if (letter < QLatin1Char('A') || letter > QLatin1Char('G'))
            return {};
        return QLatin1String(names[letter.unicode() - 'A']);
    };
    const QString root = italian(text.at(0).toUpper());
    if (root.isEmpty())
        return text;
    const int slash = int(text.indexOf(QLatin1Char('/')));
    if (slash < 0)
        return root + text.mid(1);
    if (slash == text.size() - 1)
        return text;
    // The bass letter is converted only when it is a capital.
    const QString bass = italian(text.at(slash + 1));
    // Taking slash characters from the second on includes the slash itself: in "F#m/C" it is at 3
    // and the part is "#m/".
    const QString head = root + text.mid(1, slash);
    return bass.isEmpty() ? head + text.mid(slash + 1) : head + bass + text.mid(slash + 2);
}

KaraokeTextChord::KaraokeTextChord(const QString &text, const QSizeF &space)
{
    QFont font;
    bool fits = false;
    // Tries sizes from the largest down and keeps the first at which width and height both fit. A
    // loop that finds none ends one below kSmallest, which is why the size is set again
    // afterwards.
    for (m_pixelSize = kLargest; m_pixelSize >= kSmallest; --m_pixelSize) {
        font = monoFont(m_pixelSize, true);
        const QFontMetricsF metrics(font);
        if (metrics.horizontalAdvance(text) <= space.width() && metrics.height() <= space.height()) {
            fits = true;
            break;
        }
    }
    if (!fits) {
        m_pixelSize = kSmallest;
        font = monoFont(m_pixelSize, true);
    }
    m_shown = fits ? text : QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, space.width()));
    m_static.setText(m_shown);
    m_static.setTextFormat(Qt::PlainText);
    m_static.setPerformanceHint(QStaticText::AggressiveCaching);
    // Laid out here for this font; paint sets the same one, as another would force a new layout.
    m_static.prepare(QTransform(), font);
    m_font = font;
}

void KaraokeTextChord::paint(QPainter &painter, const QRectF &space, const QColor &color) const
{
    const QSizeF size = m_static.size();
    painter.setFont(m_font);
    painter.setPen(color);
    painter.drawStaticText(QPointF(space.center().x() - size.width() / 2, space.center().y() - size.height() / 2),
                           m_static);
}

void KaraokePianoChord::paint(QPainter &painter, const QRectF &box, const std::optional<QImage> &frame,
                              const QPixmap &scaledFrame, const ChordComposition &chord)
{
    // Until the keyboard picture is loaded the diagram is empty.
    if (!frame || frame->isNull())
        return;
    painter.drawPixmap(box.topLeft(), scaledFrame);
    painter.save();
    painter.translate(box.topLeft());
    ImageEditor(frame, chord, ThemeManager::primary()).paintDots(painter, box.size());
    painter.restore();
}

KaraokeChordsWidget::KaraokeChordsWidget(LiveSong &song, KaraokeSettings &settings, QWidget *parent)
    : KaraokeList(Qt::Horizontal, song, settings, parent), chordMode(settings.chordMode())
{
    animationMs = 300;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(0);
    song.statusNotifier.addListener(this, [this](int) { _changeSongPlaying(); });
    song.offsetNotifier.addListener(this, [this](int) { _changeSyncOffset(); });
    settings.chordModeeNotifier.addListener(this, [this](KarChordMode) { _chordsParamsChanged(); });
    connect(&song, &LiveSong::songReplaced, this, &KaraokeChordsWidget::_changeSongPlaying);
    initChordsImages();
}

void KaraokeChordsWidget::initChordsImages()
{
    // Loaded after the first events, like an asset load: until then cells show their text only.
    QTimer::singleShot(0, this, [this] {
        framePicture = ImageEditor::loadFrame();
        m_scaledFrame = QPixmap();
        viewport()->update();
    });
}

void KaraokeChordsWidget::setPageWidth(double width)
{
    if (width == m_pageWidth)
        return;
    m_pageWidth = width;
    relayout();
}

// Four cells across in a landscape window, three otherwise, a square one included: a width of 1280
// gives 320, one of 800 gives 267.
double KaraokeChordsWidget::cellWidthFor(const QSize &window, double width)
{
    return window.width() > window.height() ? width / 4 : width / 3;
}

// Zero, which hides the strip, without chords and in the modes that draw no cells. In a landscape
// window 800 high the text takes 64; with the piano and cells 320 wide, 320 * 19 / 48 = 127 is
// added, about 191 in all.
double KaraokeChordsWidget::stripHeightFor(KarChordMode mode, const QSize &window, double cellWidth, int chordCount)
{
    if (chordCount == 0)
        return 0;
    const double h = window.height();
    const bool landscape = window.width() > window.height();
    switch (mode) {
    case KarChordMode::text:
        return landscape ? std::max(h * 0.08, 50.0) : std::min(h * 0.1, 60.0);
    case KarChordMode::piano:
        return (landscape ? std::max(h * 0.08, 50.0) : std::min(h * 0.06, 60.0)) + cellWidth * 19 / 48;
    case KarChordMode::none:
    case KarChordMode::guitar:
        break;
    }
    return 0;
}

// Takes the song's list anew and drops what was derived from the old one. The copy shares its data
// until the song's list changes, so isSharedWith is a cheap test for that.
void KaraokeChordsWidget::forgetChords()
{
    m_chords = song().chords;
    m_cells.clear();
    m_tickMax.clear();
    m_tickMax.reserve(m_chords.size());
    // A binary search needs values that never fall, even if the ticks do: 100, 400, 300, 500 are
    // stored as 100, 400, 400, 500.
    double running = -std::numeric_limits<double>::infinity();
    for (const ChordEv &c : std::as_const(m_chords)) {
        running = std::max(running, double(c.tick));
        m_tickMax << running;
    }
}

void KaraokeChordsWidget::relayout()
{
    // A new generation or different chords count as another song; a fresh list with equal chords
    // does not, and the strip then keeps its place.
    bool another = song().songGeneration() != m_generation;
    m_generation = song().songGeneration();
    if (!m_chords.isSharedWith(song().chords)) {
        another = another || m_chords != song().chords;
        forgetChords();
    }
    const QSize windowSize = window()->size();
    const double width = cellWidthFor(windowSize, m_pageWidth);
    if (width != cellWidth)
        m_cells.clear();
    cellWidth = width;
    m_stripHeight = stripHeightFor(chordMode, windowSize, cellWidth, int(m_chords.size()));
    const int height = int(std::lround(m_stripHeight));
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
    setEntries(int(m_chords.size()), cellWidth);
    if (another) {
        // Another song's chords: the strip starts at its first cell.
        m_lastFound = -1;
        // While playing, no chord is lit until one is reached; at rest the first one is.
        currentChord = playing ? -1 : 0;
        jumpTo(0);
    }
    viewport()->update();
}

// A positive correction makes the chords come later: with 200, a chord at tick 5000 is due when
// the song is at 5200.
double KaraokeChordsWidget::positionMs() const
{
    return double(song().positionMs()) - settings().chordsAdjMs;
}

// Gives the index of the last chord passed, or -1 before the first, plus 0.5 when the next is at
// most 300 ms away. With ticks 1000, 2000 and 3000, position 1500 gives 0 and 1800 gives 0.5; 2000
// itself still gives 0.5, as a chord is passed once the position is beyond its tick.
double KaraokeChordsWidget::_getCurrentplayingRowChord() const
{
    const int n = int(m_chords.size());
    if (n == 0)
        return 0;
    const double p = positionMs();
    // The first chord whose tick is at least P, found on the running maximum of the ticks.
    const int i = int(std::lower_bound(m_tickMax.begin(), m_tickMax.end(), p) - m_tickMax.begin());
    const int current = i < n ? i - 1 : n - 1;
    if (i < n && p + 300 >= m_chords.at(i).tick)
        return current + 0.5;
    return current;
}

void KaraokeChordsWidget::_changeSongPlaying()
{
    playing = song().status() == 1;
    if (!playing)
        currentChord = 0;
    relayout();
    followBackwards(playing);
}

void KaraokeChordsWidget::_changeSyncOffset()
{
    // A zero offset while not playing is a rewind; other changes matter here when they lead
    // backwards.
    if (playing || song().offset != 0) {
        followBackwards(playing);
        return;
    }
    consoleLine(QStringLiteral("song chords stop and rewind"));
    currentChord = -1;
    jumpTo(0);
}

void KaraokeChordsWidget::_chordsParamsChanged()
{
    chordMode = settings().chordMode();
    m_cells.clear();
    relayout();
}

// One polling step. A replaced list is taken over before an index is computed, and a step back
// ends the call, since followBackwards has then placed strip and highlight.
void KaraokeChordsWidget::_startScrollChords(bool immediate)
{
    pollTimerStep();
    if (!m_chords.isSharedWith(song().chords))
        relayout();
    if (followBackwards(true))
        return;
    double v = _getCurrentplayingRowChord();
    const int found = int(std::trunc(v));
    m_lastFound = found;
    // A chord out of sight (a seek ahead, a link opened mid-song) is brought into view at once.
    if (found > 0 && found < m_chords.size() && !isScrolling() && !getVisibleChords().contains(found))
        revealChord(found);
    if (v == 0)
        return;
    // A half step means the next chord is near: at 3.5 the strip starts towards cell 4 while 3
    // stays lit. The 300 ms of notice equal animationMs, and a scroll under way is not started
    // again by the next poll.
    if (v != std::floor(v)) {
        v = std::trunc(v);
        if (!isScrolling())
            _jumpToChord(int(v) + 1, immediate);
    }
    currentChord = int(v);
    viewport()->update();
}

void KaraokeChordsWidget::_jumpToChord(int target, bool immediate)
{
    jumpTarget = target;
    const QList<int> visible = getVisibleChords();
    // Near the end the strip goes to its last offset: with 20 cells and 4 in sight, from target 18
    // on.
    if (target >= entryCount() - visible.size() / 2.0) {
        if (immediate)
            jumpTo(maxOffset());
        else
            animateTo(maxOffset(), animationMs);
        return;
    }
    scrollLoop(target, listRect(), immediate);
}

// Returns true when the position has fallen behind the chord found last and the strip was moved
// there; light says whether the highlight moves too. Without chords, with a negative status or
// before a first sync nothing is done.
bool KaraokeChordsWidget::followBackwards(bool light)
{
    if (m_chords.isEmpty() || song().status() < 0 || song().lastSyncMs < 0)
        return false;
    const int found = int(std::trunc(_getCurrentplayingRowChord()));
    if (found >= m_lastFound)
        return false;
    // Back before the chord found last (a seek, the song again from its start): the strip shows
    // the chord at the position at once instead of the cells it had come to.
    m_lastFound = found;
    if (light)
        currentChord = found;
    revealChord(found);
    viewport()->update();
    return true;
}

// Puts the chord at the left edge at once, where it also rests after a normal scroll to the next
// one; hence chord + 1 in the test for the end. A chord of -1 counts as 0.
void KaraokeChordsWidget::revealChord(int chord)
{
    const QList<int> visible = getVisibleChords();
    if (chord + 1 >= entryCount() - visible.size() / 2.0)
        jumpTo(maxOffset());
    else
        jumpTo(std::clamp(int(std::lround(std::max(0, chord) * cellWidth)), 0, maxOffset()));
}

double KaraokeChordsWidget::landingDelta(const QRectF &entry, const QRectF &, bool) const
{
    // The target cell comes to rest one cell from the window's left edge.
    return entry.left() - cellWidth;
}

// Viewport coordinates, so the scroll offset is taken off. cellFill leaves 5 more on each side,
// which makes 10 between neighbours.
QRectF KaraokeChordsWidget::cellRect(int index) const
{
    return QRectF(index * cellWidth - offset(), 5, cellWidth, viewport()->height() - 10);
}

QRectF KaraokeChordsWidget::cellFill(int index) const
{
    return cellRect(index).adjusted(5, 5, -5, -5);
}

// Parses a chord when it is first asked for and keeps the result; a text that cannot be normalised
// is shown as it came. The index must be valid, and the reference ends when m_cells is cleared.
KaraokeChordsWidget::Cell &KaraokeChordsWidget::cell(int index)
{
    auto it = m_cells.find(index);
    if (it == m_cells.end()) {
        Cell c;
        const QString raw = m_chords.at(index).chord;
        c.chord = ChordComposition(raw);
        c.chord.parseChord(raw);
        c.normalized = c.chord.normalizeChordText() ? c.chord.normalizedText() : raw;
        c.shown = c.normalized;
        it = m_cells.insert(index, c);
    }
    // Italian names are a plain setting, read at each drawing.
    const bool italian = settings().italianChords;
    // Dropping the laid-out text makes paintCell lay it out again with the other names.
    if (it->text && it->italian != italian)
        it->text.reset();
    it->italian = italian;
    it->shown = italian ? italianChordName(it->normalized) : it->normalized;
    return *it;
}

QString KaraokeChordsWidget::cellText(int index)
{
    if (!m_chords.isSharedWith(song().chords))
        forgetChords();
    if (index < 0 || index >= m_chords.size())
        return {};
    return cell(index).shown;
}

void KaraokeChordsWidget::paintCell(QPainter &painter, int index)
{
    Cell &c = cell(index);
    const QRectF fill = cellFill(index);
    const bool current = index == currentChord;
    painter.fillRect(fill, current ? ThemeManager::primary() : ThemeManager::primaryLight());
    QRectF textSpace = fill;
    if (chordMode == KarChordMode::piano) {
        QRectF box(fill.topLeft(), KaraokePianoChord::boxSize(fill.width()));
        box.setHeight(std::min(box.height(), fill.height()));
        // The cells are all of one size, so one scaled picture serves them and is redone when that
        // size changes.
        if (framePicture && m_scaledFrame.size() != box.size().toSize())
            m_scaledFrame = QPixmap::fromImage(
                framePicture->scaled(box.size().toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        KaraokePianoChord::paint(painter, box, framePicture, m_scaledFrame, c.chord);
        textSpace.setTop(box.bottom());
    }
    if (!c.text || c.space != textSpace.size()) {
        c.text.emplace(c.shown, textSpace.size());
        c.space = textSpace.size();
    }
    c.text->paint(painter, textSpace, current ? ThemeManager::primaryDark() : ThemeManager::primary());
}

void KaraokeChordsWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.fillRect(area, ThemeManager::primaryDark());
    // The list may have been replaced since the last relayout; taking it over here keeps the
    // indexes below within it.
    if (!m_chords.isSharedWith(song().chords))
        forgetChords();
    const int n = int(m_chords.size());
    if (n > 0 && cellWidth > 0 && (chordMode == KarChordMode::text || chordMode == KarChordMode::piano)) {
        // Draws the cells the area touches: at offset 400 with cells 320 wide, an area from 0 to
        // 1279 needs cells 1 to 5. right() is the last pixel inside, hence the 1 added.
        const int first = std::max(0, int(std::floor((offset() + area.left()) / cellWidth)));
        const int last = std::min(n - 1, int(std::floor((offset() + area.right() + 1.0) / cellWidth)));
        for (int i = first; i <= last; ++i)
            paintCell(painter, i);
    }
    painter.end();
    afterFrame();
}

void KaraokeChordsWidget::showEvent(QShowEvent *event)
{
    KaraokeList::showEvent(event);
    QWidget *w = window();
    // The strip may be shown in another window than last time, so the filter moves with it;
    // destroyed clears the pointer before it could be used again.
    if (w != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = w;
        m_watchedWindow->installEventFilter(this);
        connect(m_watchedWindow, &QObject::destroyed, this, [this] { m_watchedWindow = nullptr; });
    }
    _changeSongPlaying();
}

bool KaraokeChordsWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The cell width and the strip's height follow the window's shape.
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        relayout();
    return KaraokeList::eventFilter(watched, event);
}
