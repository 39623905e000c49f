/*
 * Shows the latest picture centred in the widget, shrunk if it is too large but never enlarged.
 */
#include "remote_controller/display_painter.h"

#include <QPainter>

DisplayPainter::DisplayPainter(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DisplayPainter::setPicture(const std::optional<QImage> &picture)
{
    m_picture = picture;
    update();
}

QRectF DisplayPainter::targetRect(const QSize &picture, const QRectF &area)
{
    if (picture.isEmpty() || area.isEmpty())
        return {};
    // The 1.0 keeps a small picture at its own size. One of 400 by 100 in an area of 200 by 100
    // gives 0.5 and is drawn 200 by 50.
    const double scale = std::min({1.0, area.width() / picture.width(), area.height() / picture.height()});
    const QSizeF size(picture.width() * scale, picture.height() * scale);
    return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void DisplayPainter::paintEvent(QPaintEvent *)
{
    if (!m_picture || m_picture->isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(targetRect(m_picture->size(), QRectF(rect())), *m_picture);
}
