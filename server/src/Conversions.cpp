/*
 * Carries values between Qt's JSON types and the GraphQL library's response values: variables go
 * in through ApiJson, and answers come out either as text through a writer or as a QJsonValue
 * tree.
 */
#include "WebServer.h"

#include "ApiJson.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

using graphql::response::Type;
using graphql::response::Value;

graphql::response::Value WebServer::variablesGen(const QJsonObject &variables)
{
    return ApiJson::variables(variables);
}

graphql::response::Value WebServer::valueGen(const QJsonValue &value)
{
    return ApiJson::value(value);
}

void WebServer::writeResponse(rapidjson::Writer<rapidjson::StringBuffer> &writer, Value &&value)
{
    // Read in place: the answer is written without taking it apart.
    graphql::response::writeJSON(writer, value);
}

// Works on its own copy, because release() moves the members out of a map or list at each level of
// the recursion. Lists keep their order, but QJsonObject sorts its keys, so the order of a map's
// members is lost.
QJsonValue WebServer::fromValueToJson(Value value)
{
    switch (value.type()) {
    case Type::Map: {
        auto members = value.release<graphql::response::MapType>();
        QJsonObject object;
        for (auto &member : members)
            object.insert(QString::fromStdString(member.first),
                          fromValueToJson(std::move(member.second)));
        return object;
    }
    case Type::List: {
        auto elements = value.release<graphql::response::ListType>();
        QJsonArray array;
        for (auto &element : elements)
            array.append(fromValueToJson(std::move(element)));
        return array;
    }
    case Type::String:
    case Type::EnumValue:
        return QString::fromStdString(value.get<graphql::response::StringType>());
    case Type::Boolean:
        return value.get<graphql::response::BooleanType>();
    case Type::Int:
        return value.get<graphql::response::IntType>();
    case Type::Float: {
        const double number = value.get<graphql::response::FloatType>();
        // JSON has no notation for NaN or infinity, so they become null.
        return std::isfinite(number) ? QJsonValue(number) : QJsonValue();
    }
    case Type::Null:
    // A custom scalar has no conversion here and comes out as null, like Null itself.
    case Type::Scalar:
        break;
    }
    return QJsonValue();
}
