#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

// Typed reads of the device's JSON. A key that is absent or null gives the default; a value of
// another type fails, and the caller ends the part it was reading.
//  - "number": any JSON number, rounded half away from zero, that fits 32 bits;
//  - "integer": a JSON number with an integral value that fits 32 bits (1 and 1.0 alike);
//  - "text": a JSON string.
namespace jsonread {

inline bool isAbsent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

inline bool fits32(double d)
{
    return std::isfinite(d) && d > double(std::numeric_limits<int32_t>::min()) - 1.0
           && d < double(std::numeric_limits<int32_t>::max()) + 1.0;
}

inline bool number(const QJsonValue &v, int fallback, int &out)
{
    if (isAbsent(v)) {
        out = fallback;
        return true;
    }
    if (!v.isDouble() || !fits32(v.toDouble()))
        return false;
    const long long r = std::llround(v.toDouble());
    if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
        return false;
    out = int(r);
    return true;
}

inline bool integer(const QJsonValue &v, int fallback, int &out)
{
    if (isAbsent(v)) {
        out = fallback;
        return true;
    }
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!fits32(d) || std::trunc(d) != d)
        return false;
    out = int(d);
    return true;
}

inline bool text(const QJsonValue &v, const QString &fallback, QString &out)
{
    if (isAbsent(v)) {
        out = fallback;
        return true;
    }
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

// The payload of a frame's "data": a JSON text holding an object or a list. Fails when "data"
// is not a text or does not decode; `empty` tells a decoded value without elements. (A payload
// that is a bare scalar or text has no elements for the readers either way.)
struct Payload
{
    bool ok = false;
    bool empty = true;
    QJsonDocument doc;
};

inline Payload decodeData(const QJsonValue &data)
{
    Payload p;
    if (!data.isString())
        return p;
    QJsonParseError error{};
    p.doc = QJsonDocument::fromJson(data.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return p;
    p.ok = true;
    p.empty = p.doc.isObject() ? p.doc.object().isEmpty() : p.doc.array().isEmpty();
    return p;
}

} // namespace jsonread
