#pragma once

#include "ordered_map.h"
#include "value_notifier.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The remote-control half of the device protocol: the device's display picture, LEDs and four
// levels come in as "display", "led" and "pot"; key, encoder and level events go out.
class DeviceController
{
public:
    DeviceController();

    // Level name to 0..1, always these four, in this order.
    OrderedMap<double> pots;
    // The display picture's encoded bytes; every "display" notifies.
    ValueNotifier<QByteArray> displayNotifier{QByteArray(), Notify::Always};
    // "play", "lock", "library", "playlists", "shows", "metro", "rec": 1 lit, other dark.
    ValueNotifier<OrderedMap<int>> ledsNotifier{OrderedMap<int>(), Notify::Always};
    // The levels after each "pot" (empty before the first).
    ValueNotifier<OrderedMap<double>> potsNotifier{OrderedMap<double>(), Notify::Always};

    // Applies a "display", "led" or "pot" frame; false for any other frame or a failed one.
    bool parseMessage(const QJsonObject &frame);
    bool _parseDisplayMessage(const QJsonObject &frame);
    bool _parseLedMessage(const QJsonObject &frame);
    bool _parsePotMessage(const QJsonObject &frame);

    static QString buttonPressedMessage(const QString &buttonId);
    static QString encoderChangedMessage(const QString &direction, int steps);
    static QString potChangedMessage(const QString &levelName, double level);

    static const QStringList &levelNames();
};
