/*
 * Keeps a row or column of equally sized entries scrollable, with the value of one hidden scroll
 * bar as the only record of position. Jumps, animations and the wheel all write that value, and
 * the entry geometry is worked out from it, so setEntries() has to give the count and size before
 * any position makes sense. While a song plays, polling is driven by a one-shot timer together
 * with afterFrame(), which derived views call after painting. Mouse presses that do not travel are
 * reported as taps.
 */
#include "karaoke_widgets/karaoke_list.h"

#include "after_frame.h"
#include "logger.h"

#include <QApplication>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QScrollBar>
#include <QScroller>
#include <QWheelEvent>

#include <cmath>

namespace {
constexpr int kPollMs = 200;

// Slow at both ends; the last point must be (1, 1) so that an animation finishes exactly on its
// end value.
QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}
} // namespace

KaraokeList::KaraokeList(Qt::Orientation orientation, LiveSong &song, KaraokeSettings &settings, QWidget *parent)
    : QAbstractScrollArea(parent), m_orientation(orientation), m_song(song), m_settings(settings)
{
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    // Hidden bars still keep range, value and steps, which the rest of the class relies on.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view paints every pixel of its viewport itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    // Each timeout ends the timer, so polling goes on only if pollTimerStep() or a later frame
    // arms it again.
    m_poll.setSingleShot(true);
    connect(&m_poll, &QTimer::timeout, this, [this] { pollStep(false); });
    // bar() depends on m_orientation, which the initializer list has already set. Animating its
    // "value" scrolls the view by the same path as setValue().
    m_animation.setTargetObject(bar());
    m_animation.setPropertyName("value");
    m_animation.setEasingCurve(easeInOut());
    QScroller::grabGesture(viewport(), QScroller::TouchGesture);
}

KaraokeList::~KaraokeList()
{
    // The animation writes to a scroll bar that the base class destroys later, so it is halted
    // first.
    m_animation.stop();
}

QScrollBar *KaraokeList::bar() const
{
    return m_orientation == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
}

int KaraokeList::offset() const
{
    return bar()->value();
}

int KaraokeList::maxOffset() const
{
    return bar()->maximum();
}

void KaraokeList::jumpTo(int value)
{
    m_animation.stop();
    bar()->setValue(value);
}

void KaraokeList::animateTo(int value, int durationMs)
{
    // A new animation replaces the running one rather than fighting it.
    m_animation.stop();
    m_animation.setDuration(durationMs);
    m_animation.setStartValue(bar()->value());
    // Clamped up front, so the easing runs its full course instead of pushing against the end of
    // the range.
    m_animation.setEndValue(std::clamp(value, 0, maxOffset()));
    m_animation.start();
}

bool KaraokeList::isScrolling() const
{
    if (isAnimating())
        return true;
    // scroller() would create a scroller where none exists; asking first keeps this a pure query.
    if (!QScroller::hasScroller(viewport()))
        return false;
    const QScroller::State s = QScroller::scroller(viewport())->state();
    return s == QScroller::Dragging || s == QScroller::Scrolling;
}

void KaraokeList::setEntries(int count, double size)
{
    m_entryCount = std::max(0, count);
    // The size is a divisor in visibleEntries(), so zero or a negative value becomes 1.
    m_entrySize = size > 0 ? size : 1;
    updateRange();
}

void KaraokeList::updateRange()
{
    const double viewLength = m_orientation == Qt::Vertical ? viewport()->height() : viewport()->width();
    // Ten entries of 120 in a view of 700 give 500. Rounding up keeps the last fraction of a pixel
    // reachable, and a list shorter than the view gets 0.
    const int maximum = std::max(0, int(std::ceil(m_entryCount * m_entrySize - viewLength)));
    bar()->setRange(0, maximum);
    bar()->setPageStep(int(viewLength));
    bar()->setSingleStep(std::max(1, int(m_entrySize / 2)));
}

double KaraokeList::along(const QRectF &r, bool start) const
{
    if (m_orientation == Qt::Vertical)
        return start ? r.top() : r.bottom();
    return start ? r.left() : r.right();
}

QRectF KaraokeList::listRect() const
{
    // Window coordinates, shared with entryRect(), so the two rectangles can be compared directly.
    const QPoint origin = viewport()->mapTo(window(), QPoint(0, 0));
    return QRectF(origin, QSizeF(viewport()->size()));
}

QRectF KaraokeList::entryRect(int index) const
{
    const QRectF list = listRect();
    // Negative for entries that begin before the view: index 2 of size 120 at offset 300 starts at
    // -60.
    const double start = index * m_entrySize - offset();
    if (m_orientation == Qt::Vertical)
        return QRectF(list.left(), list.top() + start, list.width(), m_entrySize);
    return QRectF(list.left() + start, list.top(), m_entrySize, list.height());
}

QList<int> KaraokeList::visibleEntries() const
{
    QList<int> out;
    const QRectF list = listRect();
    const double length = along(list, false) - along(list, true);
    if (m_entryCount == 0 || length <= 0)
        return out;
    // The entries whose span meets [offset, offset + length], both edges included.
    const int first = std::max(0, int(std::floor(offset() / m_entrySize)) - 1);
    // With size 120, offset 240 and length 600 the candidates are 1 to 7: entry 1 ends on the near
    // edge and entry 7 begins on the far one. The loop drops candidates that do not touch the
    // view.
    const int last = std::min(m_entryCount - 1, int(std::floor((offset() + length) / m_entrySize)));
    for (int i = first; i <= last; ++i) {
        const QRectF e = entryRect(i);
        if (along(e, true) <= along(list, false) && along(e, false) >= along(list, true))
            out << i;
    }
    return out;
}

void KaraokeList::scrollLoop(int target, const QRectF &list, bool immediate)
{
    const QList<int> visible = visibleEntries();
    // Nothing visible (no height): no direction to take.
    if (visible.isEmpty() || target < 0 || target >= m_entryCount)
        return;
    const bool forward = visible.first() < target;
    const QRectF entry = entryRect(target);
    const bool reached = forward ? along(entry, false) >= along(list, true) : along(entry, true) <= along(list, false);
    if (reached) {
        // The move is worked out from where the list is now: a move still running would carry it
        // elsewhere before this one starts.
        m_animation.stop();
        // A distance, not a position; the timer adds it to the offset found when it fires. For
        // KaraokeTextWidget, an entry top at 660 and a list centre at 300 give 460 when animated,
        // leaving the row 100 above the centre.
        const double delta = landingDelta(entry, list, immediate);
        QTimer::singleShot(immediate ? 10 : 100, this, [this, delta, immediate] {
            const int to = int(std::lround(offset() + delta));
            if (immediate)
                jumpTo(to);
            else
                animateTo(to, animationMs);
        });
        return;
    }
    const double half = (along(list, false) - along(list, true)) / 2;
    jumpTo(std::clamp(int(std::lround(offset() + (forward ? half : -half))), 0, maxOffset()));
    QTimer::singleShot(10, this, [this, target, list] { scrollLoop(target, list, false); });
}

void KaraokeList::pollTimerStep()
{
    // Playing with the timer pending changes nothing, so repeated calls never postpone the next
    // poll.
    if (playing || !m_poll.isActive()) {
        if (playing && !m_poll.isActive())
            m_poll.start(kPollMs);
    } else {
        consoleLine(QStringLiteral("Cancello Timer"));
        m_poll.stop();
    }
}

void KaraokeList::afterFrame()
{
    queueOnce(this, m_afterFrameQueued, [this] {
        // A pending poll blocks another one, so frequent repaints do not speed up polling.
        if (playing && !m_poll.isActive() && isVisible())
            pollStep(true);
    });
}

void KaraokeList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The range depends on the viewport length; if the maximum shrinks, the bar pulls its value in
    // too.
    updateRange();
}

void KaraokeList::scrollContentsBy(int dx, int dy)
{
    // Moves what is on screen and repaints only the band that comes into view.
    viewport()->scroll(dx, dy);
}

void KaraokeList::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // The axis with the larger movement wins, so a vertical wheel also drives a horizontal list.
    const int steps = (std::abs(delta.y()) >= std::abs(delta.x()) ? delta.y() : delta.x());
    if (steps == 0)
        return;
    // A running animation would overwrite the wheel's value at its next tick.
    m_animation.stop();
    // One notch is 120 units and moves one entry. Multiplying before dividing keeps partial
    // notches: 30 units at size 100 move 25 pixels.
    bar()->setValue(bar()->value() - steps * int(m_entrySize) / 120);
    event->accept();
}

void KaraokeList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_moved = false;
    m_pressAt = event->position().toPoint();
    event->accept();
}

void KaraokeList::mouseMoveEvent(QMouseEvent *event)
{
    // Once set, m_moved stays set until the next press, so dragging away and back is not a tap.
    if (m_pressed && (event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance())
        m_moved = true;
    event->accept();
}

void KaraokeList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // m_pressed is also needed: a release with no press seen here must not count.
    const bool tap = m_pressed && !m_moved;
    m_pressed = false;
    event->accept();
    if (tap)
        emit tapped();
}

void KaraokeList::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // Showing the view is a build: also a view without height polls.
    afterFrame();
}

void KaraokeList::hideEvent(QHideEvent *event)
{
    // Out of sight nothing polls; showing the view again starts from the song's state.
    m_poll.stop();
    // The list stays where the animation had got to.
    m_animation.stop();
    QAbstractScrollArea::hideEvent(event);
}
