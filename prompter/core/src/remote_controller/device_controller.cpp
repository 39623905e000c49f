#include "remote_controller/device_controller.h"

#include "../json_read.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>

using namespace jsonread;

namespace {
// The common first steps of the three handlers: the right command, a "data" text holding a
// non-empty object, and that object's own "data" text (the payload).
std::optional<QString> commandPayload(const QJsonObject &frame, const char *command)
{
    const QJsonValue c = frame.value(QLatin1String("command"));
    if (!c.isString() || c.toString() != QLatin1String(command))
        return std::nullopt;
    const Payload p = decodeData(frame.value(QLatin1String("data")));
    if (!p.ok || p.empty || !p.doc.isObject())
        return std::nullopt;
    const QJsonValue inner = p.doc.object().value(QLatin1String("data"));
    if (!inner.isString())
        return std::nullopt;
    return inner.toString();
}

// The payload decoded as a JSON object (the LED and level commands).
std::optional<QJsonObject> payloadObject(const QJsonObject &frame, const char *command)
{
    const auto payload = commandPayload(frame, command);
    if (!payload)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString eventText(const char *event, const QString &id, const QString &value)
{
    // QJsonObject keeps its keys sorted: "event", "id", "value" is the wire order.
    QJsonObject o;
    o.insert(QStringLiteral("event"), QLatin1String(event));
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("value"), value);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
} // namespace

const QStringList &DeviceController::levelNames()
{
    static const QStringList names = {QStringLiteral("phones_backing"), QStringLiteral("phones_click"),
                                      QStringLiteral("phones_linein"), QStringLiteral("master_volume")};
    return names;
}

DeviceController::DeviceController()
{
    for (const QString &name : levelNames())
        pots.insert(name, 0.0);
}

bool DeviceController::parseMessage(const QJsonObject &frame)
{
    return _parseDisplayMessage(frame) || _parseLedMessage(frame) || _parsePotMessage(frame);
}

bool DeviceController::_parseDisplayMessage(const QJsonObject &frame)
{
    const auto payload = commandPayload(frame, "display");
    if (!payload)
        return false;
    // A character outside Latin-1 becomes "?", which is no Base64 either.
    const auto decoded = QByteArray::fromBase64Encoding(payload->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    displayNotifier.setValue(*decoded);
    return true;
}

bool DeviceController::_parseLedMessage(const QJsonObject &frame)
{
    const auto leds = payloadObject(frame, "led");
    if (!leds)
        return false;
    static const std::pair<const char *, const char *> members[] = {
        {"play", "play"},   {"lock", "lock"},   {"library", "library"}, {"playlists", "playlists"},
        {"shows", "shows"}, {"metro", "metronome"}, {"rec", "rec"},
    };
    OrderedMap<int> map;
    for (const auto &[key, member] : members)
        map.insert(QLatin1String(key), 0);
    for (const auto &[key, member] : members) {
        const QJsonValue v = leds->value(QLatin1String(member));
        int value = 0;
        if (isAbsent(v) || !integer(v, 0, value))
            return false;
        map.insert(QLatin1String(key), value);
    }
    ledsNotifier.setValue(map);
    return true;
}

bool DeviceController::_parsePotMessage(const QJsonObject &frame)
{
    const auto levels = payloadObject(frame, "pot");
    if (!levels)
        return false;
    // Each level is stored as it is read: a bad member keeps the ones before it.
    for (const QString &name : levelNames()) {
        const QJsonValue v = levels->value(name);
        if (!v.isDouble() || std::isnan(v.toDouble()))
            return false;
        // A control's position runs from 0 to 1023: an absurd one (1e308) is the nearest end.
        pots.insert(name, std::clamp(v.toDouble() / 1023.0, 0.0, 1.0));
    }
    potsNotifier.setValue(pots);
    return true;
}

QString DeviceController::buttonPressedMessage(const QString &buttonId)
{
    return eventText("key", buttonId, QStringLiteral("0"));
}

QString DeviceController::encoderChangedMessage(const QString &direction, int steps)
{
    return eventText("key", direction, QString::number(steps));
}

QString DeviceController::potChangedMessage(const QString &levelName, double level)
{
    // Halves away from zero: 0.5 gives 511.5, sent as "512".
    return eventText("pot", levelName, QString::number(std::llround(level * 1023.0)));
}
