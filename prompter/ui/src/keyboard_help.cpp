/*
 * Draws a page with a title bar and a picture of the keyboard shortcuts, scaled to the room below
 * the bar. The constructor loads the picture once and makes the close button, whose click runs the
 * callback given by the caller. A resize moves the button, and each paint works out the picture's
 * place from the current size.
 */
#include "keyboard_help.h"

#include "globals.h"
#include "theme_manager.h"

#include <QPainter>
#include <QToolButton>

KeyboardHelp::KeyboardHelp(std::function<void()> close, QWidget *parent)
    : QWidget(parent), m_picture(assetPath(QStringLiteral("resources/keyboard.png")))
{
    setFocusPolicy(Qt::NoFocus);
    // Qt erases no background with this set, so paintEvent has to fill the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *button = new QToolButton(this);
    button->setAutoRaise(true);
    m_close = button;
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setText(IconFont::text(QStringLiteral("close")));
    m_close->setFont(IconFont::font(28));
    m_close->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(ThemeManager::primary().name()));
    connect(m_close, &QAbstractButton::clicked, this, [close] {
        if (close)
            close();
    });
}

QRect KeyboardHelp::pictureRect() const
{
    if (m_picture.isNull())
        return {};
    // The margin is 2 percent of the width: at 1000 it is 20, which leaves 960 across.
    const int margin = int(width() * 0.02);
    const QRect room(margin, kTitleHeight + margin, width() - 2 * margin, height() - kTitleHeight - 2 * margin);
    const QSize fitted = m_picture.size().scaled(room.size(), Qt::KeepAspectRatio);
    return QRect(room.center() - QPoint(fitted.width() / 2, fitted.height() / 2), fitted);
}

void KeyboardHelp::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_close->setGeometry(width() - kTitleHeight, 0, kTitleHeight, kTitleHeight);
}

void KeyboardHelp::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ThemeManager::primaryDark());
    p.setPen(ThemeManager::primary());
    p.setFont(ThemeManager::font(ThemeManager::Text::mediumTitle));
    p.drawText(QRect(16, 0, width() - kTitleHeight - 16, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Keyboard Shortcuts"));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(pictureRect(), m_picture);
}
