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
    switch (value.type()) {
    case Type::Map: {
        auto members = value.release<graphql::response::MapType>();
        writer.StartObject();
        for (auto &member : members) {
            writer.Key(member.first.data(), static_cast<rapidjson::SizeType>(member.first.size()));
            writeResponse(writer, std::move(member.second));
        }
        writer.EndObject();
        return;
    }
    case Type::List: {
        auto elements = value.release<graphql::response::ListType>();
        writer.StartArray();
        for (auto &element : elements)
            writeResponse(writer, std::move(element));
        writer.EndArray();
        return;
    }
    case Type::String:
    case Type::EnumValue: {
        const auto &text = value.get<graphql::response::StringType>();
        writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        return;
    }
    case Type::Boolean:
        writer.Bool(value.get<graphql::response::BooleanType>());
        return;
    case Type::Int:
        writer.Int(value.get<graphql::response::IntType>());
        return;
    case Type::Float: {
        // The writer refuses non-finite numbers and would leave a broken document.
        const double number = value.get<graphql::response::FloatType>();
        if (std::isfinite(number))
            writer.Double(number);
        else
            writer.Null();
        return;
    }
    case Type::Scalar:
        writeResponse(writer, value.release<graphql::response::ScalarType>());
        return;
    case Type::Null:
        break;
    }
    writer.Null();
}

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
        return std::isfinite(number) ? QJsonValue(number) : QJsonValue();
    }
    case Type::Null:
    case Type::Scalar:
        break;
    }
    return QJsonValue();
}
