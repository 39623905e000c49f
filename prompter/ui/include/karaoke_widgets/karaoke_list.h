#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QPropertyAnimation>
#include <QRectF>
#include <QTimer>

class KaraokeSettings;
class LiveSong;
class QScrollBar;

// A list of equal entries along one axis that scrolls by itself in time with the live song: the
// common half of the lyrics view (rows) and the chord strip (cells). Entry i lies at
// i × entrySize − offset along the axis. Every entry counts as built, so its rectangle is always
// known. The scroll bars are hidden; the wheel and touch drags scroll, a press and release without
// movement is a tap for the page around it.
class KaraokeList : public QAbstractScrollArea
{
    Q_OBJECT

public:
    KaraokeList(Qt::Orientation orientation, LiveSong &song, KaraokeSettings &settings, QWidget *parent = nullptr);
    ~KaraokeList() override;

    LiveSong &song() const { return m_song; }
    KaraokeSettings &settings() const { return m_settings; }

    QScrollBar *bar() const;
    int offset() const;
    int maxOffset() const;
    // Jumps (stopping a running animation) or animates with the ease-in-out curve.
    void jumpTo(int value);
    void animateTo(int value, int durationMs);
    // An animation runs or the user drags.
    bool isScrolling() const;
    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }
    int animationEnd() const { return m_animation.endValue().toInt(); }

    bool playing = false;
    bool pollPending() const { return m_poll.isActive(); }

    int entryCount() const { return m_entryCount; }
    double entrySize() const { return m_entrySize; }
    // The viewport and an entry, in window coordinates.
    QRectF listRect() const;
    QRectF entryRect(int index) const;
    // Indices whose entry meets the list (edges count), in index order.
    QList<int> visibleEntries() const;

    // One step of the scroll loop towards `target`; see landingOffset.
    void scrollLoop(int target, const QRectF &list, bool immediate);

signals:
    // A press and release without movement.
    void tapped();

protected:
    void setEntries(int count, double size);
    // The poll timer's half of a poll step: starts the 200 ms timer while playing, or cancels a
    // pending one ("Cancello Timer") once the song no longer plays.
    void pollTimerStep();
    // The poll step itself, run by the timer and, after a frame, with the immediate flag.
    virtual void pollStep(bool immediate) = 0;
    // Where the scroll loop lands once `entry` is reached: an offset relative to the present one.
    virtual double landingDelta(const QRectF &entry, const QRectF &list, bool immediate) const = 0;
    int animationMs = 500;
    // Registers the after-frame action: a queued poll with the immediate flag while playing and
    // no poll is pending.
    void afterFrame();
    void updateRange();

    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    double along(const QRectF &r, bool start) const;

private:
    Qt::Orientation m_orientation;
    LiveSong &m_song;
    KaraokeSettings &m_settings;
    QTimer m_poll;
    QPropertyAnimation m_animation;
    int m_entryCount = 0;
    double m_entrySize = 1;
    bool m_afterFrameQueued = false;
    QPoint m_pressAt;
    bool m_pressed = false;
    bool m_moved = false;
};
