/*
 * Converts JSON into the GraphQL library's value tree. variables() turns an object into a map and
 * passes each member to value(), which calls back for nested objects and itself for array
 * elements, so recursion follows the nesting of the input. No state is kept between calls.
 */
#include "ApiJson.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace ApiJson {

using graphql::response::Type;
using graphql::response::Value;

Value variables(const QJsonObject &object)
{
    Value map(Type::Map);
    map.reserve(static_cast<std::size_t>(object.size()));
    for (auto it = object.begin(); it != object.end(); ++it)
        map.emplace_back(it.key().toStdString(), value(it.value()));
    return map;
}

Value value(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::String: {
        QString text = json.toString();
        // JSON has no enum type, so the prefix marks one: "output.MAIN" becomes the enum value
        // MAIN, while "MAIN" stays a string.
        if (text.startsWith(QLatin1String("output."))) {
            text.remove(QLatin1String("output."));
            Value enumValue(Type::EnumValue);
            enumValue.set<graphql::response::StringType>(text.toStdString());
            return enumValue;
        }
        return Value(text.toStdString());
    }
    case QJsonValue::Array: {
        const QJsonArray array = json.toArray();
        Value list(Type::List);
        list.reserve(static_cast<std::size_t>(array.size()));
        for (const QJsonValue &element : array)
            list.emplace_back(value(element));
        return list;
    }
    case QJsonValue::Object:
        return variables(json.toObject());
    case QJsonValue::Bool:
        return Value(json.toBool());
    case QJsonValue::Double: {
        const double number = json.toDouble();
        // JSON has one number type: 3.0 becomes the integer 3, while 2.5 and 3000000000 become
        // floats. The range test must precede the cast, which is undefined for a double outside
        // the integer's range.
        if (std::trunc(number) == number && number >= std::numeric_limits<qint32>::min()
            && number <= std::numeric_limits<qint32>::max())
            return Value(static_cast<graphql::response::IntType>(number));
        return Value(static_cast<graphql::response::FloatType>(number));
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return Value();
}

} // namespace ApiJson
