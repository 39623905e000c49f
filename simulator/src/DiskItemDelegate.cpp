/*
 * Paints one row of a volume list: a tinted drive icon, a title line, a bar showing the used share
 * and a capacity line. paint() reads the figures from the index's roles, so the delegate keeps no
 * copy of a volume, and it takes both texts from titleText() and capacityText(). Every position
 * derives from the row's rectangle, with the height that sizeHint() asks for.
 */
#include "DiskItemDelegate.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int kMargin = 10;
constexpr int kBarHeight = 10;
}

QString DiskItemDelegate::titleText(const QModelIndex &index)
{
    // The four values go in through one arg() call, so a volume name containing "%2" is not taken
    // for a placeholder.
    return QStringLiteral("%1 (%2) %3 %4")
        .arg(index.data(Qt::DisplayRole).toString(), index.data(RootPathRole).toString(),
             index.data(FileSystemRole).toString(), index.data(NoteRole).toString());
}

QString DiskItemDelegate::capacityText(const QModelIndex &index)
{
    // The roles carry megabytes, with 1000 to the gigabyte: 15500 shows as "15.5".
    const double availableGB = index.data(AvailableMBRole).toLongLong() / 1000.0;
    const double totalGB = index.data(TotalMBRole).toLongLong() / 1000.0;
    return tr("%1 GB disponibili su %2 GB")
        .arg(QString::number(availableGB, 'f', 1), QString::number(totalGB, 'f', 1));
}

QPixmap DiskItemDelegate::colorizeImage(const QString &path, const QColor &color)
{
    QImage image(path);
    // Painting needs a format with an alpha channel, which a palette image lacks. SourceIn then
    // keeps each pixel's alpha and replaces its colour. An image that fails to load stays null,
    // and paint() skips it.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    return QPixmap::fromImage(image);
}

void DiskItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const bool enabled = option.state & QStyle::State_Enabled;
    QColor background(QStringLiteral("#282828"));
    if (selected)
        background = QColor(QStringLiteral("#00a8f1"));
    else if (enabled)
        background = QColor(QStringLiteral("#777777"));
    QColor ink(QStringLiteral("#111111"));
    QColor bar(QStringLiteral("#ffe65b"));
    // Selection wins over the disabled look, so a selected row keeps dark ink on blue even when
    // disabled.
    if (!selected && !enabled)
        ink = bar = QColor(QStringLiteral("#777777"));

    const QRect row = option.rect;
    painter->save();
    painter->fillRect(row, background);

    // Icon: a square of 0.7 x (height - 3), vertically centred inside the left margin.
    const int side = int(0.7 * (row.height() - 3));
    // In a row 75 high the side is int(0.7 * 72) = 50 and the icon starts 12 below the top.
    const QRect iconRect(row.left() + kMargin, row.top() + (row.height() - side) / 2, side, side);
    const QPixmap icon = colorizeImage(QStringLiteral(":/images/usbdrive_icon.png"), ink);
    if (!icon.isNull()) {
        const QPixmap scaled = icon.scaled(iconRect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter->drawPixmap(iconRect.left() + (side - scaled.width()) / 2,
                            iconRect.top() + (side - scaled.height()) / 2, scaled);
    }

    const int left = iconRect.right() + 1 + kMargin;
    const int width = row.right() + 1 - kMargin - left;
    const int half = row.height() / 2;

    // Title in the upper half.
    QFont titleFont = option.font;
    titleFont.setPixelSize(18);
    painter->setFont(titleFont);
    painter->setPen(ink);
    painter->drawText(QRect(left, row.top(), width, half), Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap,
                      titleText(index));

    // Usage bar: the used share filled from the left, inside a one-pixel outline.
    const QRect barRect(left, row.top() + half + 3, width, kBarHeight);
    const qint64 availableMB = index.data(AvailableMBRole).toLongLong();
    const qint64 totalMB = index.data(TotalMBRole).toLongLong();
    if (totalMB > 0) {
        // With 8000 of 32000 MB available, used is 0.75 and a bar 200 wide fills 150. A total of 0
        // skips this division and leaves the bare outline.
        const double used = 1.0 - double(availableMB) / double(totalMB);
        const int fill = int(std::lround(barRect.width() * used));
        if (fill >= 1)
            painter->fillRect(QRect(barRect.left(), barRect.top(), qMin(fill, barRect.width()), barRect.height()), bar);
    }
    painter->setPen(QPen(ink, 1));
    painter->setBrush(Qt::NoBrush);
    // A one-pixel pen draws one pixel past the rectangle's width and height, hence the shrink.
    painter->drawRect(barRect.adjusted(0, 0, -1, -1));

    // Capacity line under the bar, in the view's own font.
    painter->setFont(option.font);
    painter->drawText(QRect(left, barRect.bottom() + 3, width, row.bottom() - barRect.bottom() - 2),
                      Qt::AlignLeft | Qt::AlignTop, capacityText(index));
    painter->restore();
}

QSize DiskItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(200, 75);
}
