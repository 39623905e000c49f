#include "graphqlservice/GraphQLResponse.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace graphql::response {
namespace {

const MapType& emptyMap() noexcept
{
	static const MapType empty;
	return empty;
}

const Value& nullValue() noexcept
{
	static const Value null;
	return null;
}

} // namespace

void Value::typeError(const char* what)
{
	throw std::logic_error(what);
}

Value::Value(Type type)
	: _type(type)
{
	switch (type)
	{
		case Type::Map:
			_data.emplace<MapType>();
			break;

		case Type::List:
			_data.emplace<ListType>();
			break;

		case Type::String:
		case Type::EnumValue:
			_data.emplace<StringType>();
			break;

		case Type::Boolean:
			_data.emplace<BooleanType>(false);
			break;

		case Type::Int:
			_data.emplace<IntType>(0);
			break;

		case Type::Float:
			_data.emplace<FloatType>(0.0);
			break;

		case Type::Scalar:
			_data.emplace<ScalarBox>(ScalarBox { std::make_unique<Value>() });
			break;

		case Type::Null:
			break;
	}
}

Value::Value(const char* value)
	: _type(Type::String)
	, _data(std::in_place_type<StringType>, value)
{
}

Value::Value(std::string&& value)
	: _type(Type::String)
	, _data(std::in_place_type<StringType>, std::move(value))
{
}

Value::Value(const std::string& value)
	: _type(Type::String)
	, _data(std::in_place_type<StringType>, value)
{
}

Value::Value(std::string_view value)
	: _type(Type::String)
	, _data(std::in_place_type<StringType>, value)
{
}

Value::Value(BooleanType value)
	: _type(Type::Boolean)
	, _data(std::in_place_type<BooleanType>, value)
{
}

Value::Value(IntType value)
	: _type(Type::Int)
	, _data(std::in_place_type<IntType>, value)
{
}

Value::Value(FloatType value)
	: _type(Type::Float)
	, _data(std::in_place_type<FloatType>, value)
{
}

Value::Value(const Value& other)
	: _type(other._type)
	, _fromJson(other._fromJson)
{
	if (other._type == Type::Scalar)
	{
		const auto& box = std::get<ScalarBox>(other._data);
		_data.emplace<ScalarBox>(
			ScalarBox { std::make_unique<Value>(box.value ? *box.value : Value {}) });
	}
	else
	{
		std::visit(
			[this](const auto& data) {
				using T = std::decay_t<decltype(data)>;

				if constexpr (!std::is_same_v<T, ScalarBox>)
				{
					_data.emplace<T>(data);
				}
			},
			other._data);
	}
}

// A moved-from Value keeps its kind with empty contents (an empty Map, List or String).
Value::Value(Value&& other) noexcept
	: _type(other._type)
	, _fromJson(other._fromJson)
	, _data(std::move(other._data))
{
}

Value& Value::operator=(const Value& rhs)
{
	if (this != &rhs)
	{
		Value copy(rhs);
		*this = std::move(copy);
	}

	return *this;
}

Value& Value::operator=(Value&& rhs) noexcept
{
	if (this != &rhs)
	{
		_type = rhs._type;
		_fromJson = rhs._fromJson;
		_data = std::move(rhs._data);
	}

	return *this;
}

Value::~Value() = default;

bool Value::operator==(const Value& rhs) const noexcept
{
	if (_type != rhs._type)
	{
		return false;
	}

	switch (_type)
	{
		case Type::Null:
			return true;

		case Type::Map:
			return std::get<MapType>(_data) == std::get<MapType>(rhs._data);

		case Type::List:
			return std::get<ListType>(_data) == std::get<ListType>(rhs._data);

		case Type::String:
		case Type::EnumValue:
			return std::get<StringType>(_data) == std::get<StringType>(rhs._data);

		case Type::Boolean:
			return std::get<BooleanType>(_data) == std::get<BooleanType>(rhs._data);

		case Type::Int:
			return std::get<IntType>(_data) == std::get<IntType>(rhs._data);

		case Type::Float:
			return std::get<FloatType>(_data) == std::get<FloatType>(rhs._data);

		case Type::Scalar:
		{
			const auto& l = std::get<ScalarBox>(_data).value;
			const auto& r = std::get<ScalarBox>(rhs._data).value;
			return (l ? *l : nullValue()) == (r ? *r : nullValue());
		}
	}

	return false;
}

Value& Value::from_json() noexcept
{
	if (_type == Type::String)
	{
		_fromJson = true;
	}

	return *this;
}

bool Value::maybe_enum() const noexcept
{
	return _type == Type::EnumValue || (_type == Type::String && _fromJson);
}

void Value::reserve(std::size_t count)
{
	switch (_type)
	{
		case Type::Map:
			std::get<MapType>(_data).reserve(count);
			break;

		case Type::List:
			std::get<ListType>(_data).reserve(count);
			break;

		default:
			typeError("Invalid call to Value::reserve for a value that is not a Map or List");
	}
}

std::size_t Value::size() const noexcept
{
	switch (_type)
	{
		case Type::Map:
			return std::get<MapType>(_data).size();

		case Type::List:
			return std::get<ListType>(_data).size();

		default:
			return 0;
	}
}

bool Value::emplace_back(std::string&& name, Value&& value)
{
	if (_type != Type::Map)
	{
		typeError("Invalid call to Value::emplace_back for a value that is not a Map");
	}

	auto& map = std::get<MapType>(_data);

	for (const auto& entry : map)
	{
		if (entry.first == name)
		{
			return false;
		}
	}

	map.emplace_back(std::move(name), std::move(value));
	return true;
}

MapType::const_iterator Value::find(std::string_view name) const noexcept
{
	if (_type != Type::Map)
	{
		return emptyMap().end();
	}

	const auto& map = std::get<MapType>(_data);

	for (auto it = map.begin(); it != map.end(); ++it)
	{
		if (it->first == name)
		{
			return it;
		}
	}

	return map.end();
}

MapType::const_iterator Value::begin() const noexcept
{
	return _type == Type::Map ? std::get<MapType>(_data).begin() : emptyMap().begin();
}

MapType::const_iterator Value::end() const noexcept
{
	return _type == Type::Map ? std::get<MapType>(_data).end() : emptyMap().end();
}

const Value& Value::operator[](std::string_view name) const noexcept
{
	const auto it = find(name);
	return it == end() ? nullValue() : it->second;
}

void Value::emplace_back(Value&& value)
{
	if (_type != Type::List)
	{
		typeError("Invalid call to Value::emplace_back for a value that is not a List");
	}

	std::get<ListType>(_data).emplace_back(std::move(value));
}

const Value& Value::operator[](std::size_t index) const
{
	if (_type != Type::List)
	{
		typeError("Invalid call to Value::operator[] for a value that is not a List");
	}

	return std::get<ListType>(_data).at(index);
}

template <>
void Value::set<MapType>(MapType value)
{
	if (_type != Type::Map)
	{
		typeError("Invalid call to Value::set for MapType");
	}

	_data.emplace<MapType>(std::move(value));
}

template <>
void Value::set<ListType>(ListType value)
{
	if (_type != Type::List)
	{
		typeError("Invalid call to Value::set for ListType");
	}

	_data.emplace<ListType>(std::move(value));
}

template <>
void Value::set<StringType>(StringType value)
{
	if (_type != Type::String && _type != Type::EnumValue)
	{
		typeError("Invalid call to Value::set for StringType");
	}

	_data.emplace<StringType>(std::move(value));
}

template <>
void Value::set<BooleanType>(BooleanType value)
{
	if (_type != Type::Boolean)
	{
		typeError("Invalid call to Value::set for BooleanType");
	}

	_data.emplace<BooleanType>(value);
}

template <>
void Value::set<IntType>(IntType value)
{
	if (_type != Type::Int)
	{
		typeError("Invalid call to Value::set for IntType");
	}

	_data.emplace<IntType>(value);
}

template <>
void Value::set<FloatType>(FloatType value)
{
	if (_type != Type::Float)
	{
		typeError("Invalid call to Value::set for FloatType");
	}

	_data.emplace<FloatType>(value);
}

template <>
void Value::set<ScalarType>(ScalarType value)
{
	if (_type != Type::Scalar)
	{
		typeError("Invalid call to Value::set for ScalarType");
	}

	_data.emplace<ScalarBox>(ScalarBox { std::make_unique<Value>(std::move(value)) });
}

template <>
const MapType& Value::get<MapType>() const
{
	if (_type != Type::Map)
	{
		typeError("Invalid call to Value::get for MapType");
	}

	return std::get<MapType>(_data);
}

template <>
const ListType& Value::get<ListType>() const
{
	if (_type != Type::List)
	{
		typeError("Invalid call to Value::get for ListType");
	}

	return std::get<ListType>(_data);
}

template <>
const StringType& Value::get<StringType>() const
{
	if (_type != Type::String && _type != Type::EnumValue)
	{
		typeError("Invalid call to Value::get for StringType");
	}

	return std::get<StringType>(_data);
}

template <>
const BooleanType& Value::get<BooleanType>() const
{
	if (_type != Type::Boolean)
	{
		typeError("Invalid call to Value::get for BooleanType");
	}

	return std::get<BooleanType>(_data);
}

template <>
const IntType& Value::get<IntType>() const
{
	if (_type != Type::Int)
	{
		typeError("Invalid call to Value::get for IntType");
	}

	return std::get<IntType>(_data);
}

template <>
const FloatType& Value::get<FloatType>() const
{
	if (_type != Type::Float)
	{
		typeError("Invalid call to Value::get for FloatType");
	}

	return std::get<FloatType>(_data);
}

template <>
const ScalarType& Value::get<ScalarType>() const
{
	if (_type != Type::Scalar)
	{
		typeError("Invalid call to Value::get for ScalarType");
	}

	const auto& box = std::get<ScalarBox>(_data);
	return box.value ? *box.value : nullValue();
}

template <>
MapType Value::release<MapType>()
{
	if (_type != Type::Map)
	{
		typeError("Invalid call to Value::release for MapType");
	}

	MapType result = std::move(std::get<MapType>(_data));
	std::get<MapType>(_data).clear();
	return result;
}

template <>
ListType Value::release<ListType>()
{
	if (_type != Type::List)
	{
		typeError("Invalid call to Value::release for ListType");
	}

	ListType result = std::move(std::get<ListType>(_data));
	std::get<ListType>(_data).clear();
	return result;
}

template <>
StringType Value::release<StringType>()
{
	if (_type != Type::String && _type != Type::EnumValue)
	{
		typeError("Invalid call to Value::release for StringType");
	}

	StringType result = std::move(std::get<StringType>(_data));
	std::get<StringType>(_data).clear();
	_fromJson = false;
	return result;
}

template <>
ScalarType Value::release<ScalarType>()
{
	if (_type != Type::Scalar)
	{
		typeError("Invalid call to Value::release for ScalarType");
	}

	auto& box = std::get<ScalarBox>(_data);
	Value result = box.value ? std::move(*box.value) : Value {};
	box.value = std::make_unique<Value>();
	return result;
}

namespace {

void appendString(std::string& out, std::string_view text)
{
	static constexpr char hex[] = "0123456789abcdef";
	out.push_back('"');

	// Runs of characters that need no escape are copied at once.
	std::size_t plain = 0;

	for (std::size_t i = 0; i < text.size(); ++i)
	{
		const auto uc = static_cast<unsigned char>(text[i]);

		if (uc >= 0x20 && uc != '"' && uc != '\\')
		{
			continue;
		}

		out.append(text.data() + plain, i - plain);
		plain = i + 1;

		switch (uc)
		{
			case '"':
				out.append("\\\"");
				break;

			case '\\':
				out.append("\\\\");
				break;

			case '\b':
				out.append("\\b");
				break;

			case '\f':
				out.append("\\f");
				break;

			case '\n':
				out.append("\\n");
				break;

			case '\r':
				out.append("\\r");
				break;

			case '\t':
				out.append("\\t");
				break;

			default:
				out.append("\\u00");
				out.push_back(hex[uc >> 4]);
				out.push_back(hex[uc & 0xf]);
				break;
		}
	}

	out.append(text.data() + plain, text.size() - plain);
	out.push_back('"');
}

void appendJSON(std::string& out, const Value& value)
{
	switch (value.type())
	{
		case Type::Map:
		{
			out.push_back('{');
			bool first = true;

			for (const auto& [name, member] : value.get<MapType>())
			{
				if (!first)
				{
					out.push_back(',');
				}

				first = false;
				appendString(out, name);
				out.push_back(':');
				appendJSON(out, member);
			}

			out.push_back('}');
			break;
		}

		case Type::List:
		{
			out.push_back('[');
			bool first = true;

			for (const auto& item : value.get<ListType>())
			{
				if (!first)
				{
					out.push_back(',');
				}

				first = false;
				appendJSON(out, item);
			}

			out.push_back(']');
			break;
		}

		case Type::String:
		case Type::EnumValue:
			appendString(out, value.get<StringType>());
			break;

		case Type::Boolean:
			out.append(value.get<BooleanType>() ? "true" : "false");
			break;

		case Type::Int:
		{
			char buffer[16];
			const auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value.get<IntType>());
			out.append(buffer, ec == std::errc {} ? end - buffer : 0);
			break;
		}

		case Type::Float:
		{
			const double d = value.get<FloatType>();

			if (!std::isfinite(d))
			{
				out.append("null");
				break;
			}

			char buffer[64];
			const auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), d);
			std::string_view text(buffer, ec == std::errc {} ? end - buffer : 0);
			out.append(text);

			if (text.find_first_of(".eE") == std::string_view::npos)
			{
				out.append(".0");
			}
			break;
		}

		case Type::Scalar:
			appendJSON(out, value.get<ScalarType>());
			break;

		case Type::Null:
			out.append("null");
			break;
	}
}

} // namespace

std::string toJSON(const Value& value)
{
	std::string out;
	appendJSON(out, value);
	return out;
}

} // namespace graphql::response
