#pragma once

#include <QList>
#include <QRectF>
#include <QString>

enum class UIItemType { decoration, rectButton, encoder, roundButton, iconButton };

// "UIItemType.rectButton" and the like, for the console.
QString toString(UIItemType type);

// One element of the device's face, in face units: the button area is 1400 units wide.
struct UIItem
{
    QString id; // the button id sent in key events; empty for elements that send nothing
    double x = 0, y = 0, width = 0, height = 0;
    UIItemType type = UIItemType::decoration;
    QString icon;        // a Material Design icon name, or empty
    QString label;       // may be empty
    double iconSize = 0; // 0: the default size
    QString image;       // a picture asset, or empty

    QRectF rect(double scale) const { return {x * scale, y * scale, width * scale, height * scale}; }
};

// The seventeen elements of every face, then the two of the edition: the record key and its lock
// key on a stage model ("OXS" serials), the live decoration and the lock key on any other.
QList<UIItem> faceItems(bool orvexStage);
