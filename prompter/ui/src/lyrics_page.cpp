/*
 * Stacks the lyrics over the chords on a background taken from the settings, and turns a tap into
 * a request for full screen. The two lists report taps through their own signal, while a press and
 * release that reach the page itself are matched here. A resize hands the page width to both
 * lists.
 */
#include "lyrics_page.h"

#include "karaoke_widgets/karaoke_chords.h"
#include "karaoke_widgets/karaoke_text.h"
#include "model/karaoke_settings.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

LyricsPage::LyricsPage(LiveSong &song, KaraokeSettings &settings, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_text(new KaraokeTextWidget(song, settings, this)),
      m_chords(new KaraokeChordsWidget(song, settings, this))
{
    setFocusPolicy(Qt::NoFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_text, 1);
    column->addWidget(m_chords, 0);
    connect(m_text, &KaraokeList::tapped, this, &LyricsPage::fullScreenRequested);
    connect(m_chords, &KaraokeList::tapped, this, &LyricsPage::fullScreenRequested);
}

void LyricsPage::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor::fromRgba(m_settings.bgColor));
}

void LyricsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_text->setPageWidth(width());
    m_chords->setPageWidth(width());
}

void LyricsPage::mousePressEvent(QMouseEvent *event)
{
    // Another button clears the flag, so a release counts only after a left press.
    m_pressed = event->button() == Qt::LeftButton;
}

void LyricsPage::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit fullScreenRequested();
    m_pressed = false;
}
