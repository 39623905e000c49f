#pragma once

#include <QCoreApplication>
#include <QPixmap>
#include <QStyledItemDelegate>

// Paints the wizard's drive row: the drive icon, "name (root) type note", a usage bar and
// the free and total space.
class DiskItemDelegate : public QStyledItemDelegate
{
    Q_DECLARE_TR_FUNCTIONS(DiskItemDelegate)

public:
    // Item data of a drive row besides the display text (the volume's name).
    enum Role {
        RootPathRole = Qt::UserRole + 1,     // 257: root path
        AvailableMBRole = Qt::UserRole + 2,  // 258: available bytes / 1,000,000
        TotalMBRole = Qt::UserRole + 3,      // 259: total bytes / 1,000,000
        FileSystemRole = Qt::UserRole + 4,   // 260: file-system type
        NoteRole = Qt::UserRole + 5,         // 261: empty, or why the drive cannot be used
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The picture with every opaque pixel in the colour.
    static QPixmap colorizeImage(const QString &path, const QColor &color);

    // The row's title and capacity lines, as painted.
    static QString titleText(const QModelIndex &index);
    static QString capacityText(const QModelIndex &index);
};
