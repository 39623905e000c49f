#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <optional>

// The device's display as it last sent it: scaled down to fit the display area (never enlarged),
// proportions kept, centred; nothing before the first picture.
class DisplayPainter : public QWidget
{
    Q_OBJECT

public:
    explicit DisplayPainter(QWidget *parent = nullptr);
    void setPicture(const std::optional<QImage> &picture);
    const std::optional<QImage> &picture() const { return m_picture; }
    // Where a picture of this size goes in the area.
    static QRectF targetRect(const QSize &picture, const QRectF &area);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QImage> m_picture;
};
