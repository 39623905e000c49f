// Response values: the data model of variables, arguments and result documents.
//
// A Value is one of the kinds of response::Type. Maps keep their members in insertion
// order (the order of the selection for results). Text is UTF-8 in std::string.
//
// Typed access: set<T>, get<T> and release<T> with T one of MapType, ListType, StringType,
// BooleanType, IntType, FloatType, ScalarType. StringType serves both String and EnumValue.
// A mismatch throws std::logic_error.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace graphql::response {

enum class Type : std::uint8_t
{
	Map,
	List,
	String,
	Null,
	Boolean,
	Int,
	Float,
	EnumValue,
	Scalar,
};

class Value;

using MapType = std::vector<std::pair<std::string, Value>>;
using ListType = std::vector<Value>;
using StringType = std::string;
using BooleanType = bool;
using IntType = int;
using FloatType = double;
using ScalarType = Value;
// The GraphQL ID type: raw bytes. Results are sent as standard Base64 text, arguments arrive
// as Base64 text and are decoded to bytes.
using IdType = std::vector<unsigned char>;

class Value
{
public:
	Value(Type type = Type::Null);
	explicit Value(const char* value);
	explicit Value(std::string&& value) noexcept;
	explicit Value(const std::string& value);
	explicit Value(std::string_view value);
	explicit Value(BooleanType value) noexcept;
	explicit Value(IntType value) noexcept;
	explicit Value(FloatType value) noexcept;

	inline Value(const Value& other);
	[[gnu::always_inline]] inline Value(Value&& other) noexcept;
	Value& operator=(const Value& rhs);
	[[gnu::always_inline]] inline Value& operator=(Value&& rhs) noexcept;
	[[gnu::always_inline]] inline ~Value();

	bool operator==(const Value& rhs) const noexcept;

	Type type() const noexcept { return _type; }

	// Marks a String as having come from JSON variables (no effect on other kinds); answers
	// *this. Request::resolve and Request::subscribe mark every String in the variables.
	Value& from_json() noexcept;
	bool is_from_json() const noexcept { return _fromJson; }
	// True for an EnumValue and for a String marked from_json.
	bool maybe_enum() const noexcept;

	// Map and List.
	void reserve(std::size_t count);
	std::size_t size() const noexcept;

	// Map members. emplace_back answers false, without inserting, when the name is taken.
	bool emplace_back(std::string&& name, Value&& value);
	MapType::const_iterator find(std::string_view name) const noexcept;
	MapType::const_iterator begin() const noexcept;
	MapType::const_iterator end() const noexcept;
	// A static Null when the member is missing or this is not a Map.
	const Value& operator[](std::string_view name) const noexcept;

	// List members.
	void emplace_back(Value&& value);
	const Value& operator[](std::size_t index) const;

	template <typename ValueType>
	void set(ValueType value);

	template <typename ValueType>
	const ValueType& get() const;

	template <typename ValueType>
	ValueType release();

private:
	[[noreturn]] static void typeError(const char* what);
	static const Value& nullValue() noexcept;

	// Kinds whose storage must be destroyed.
	bool owns() const noexcept
	{
		return _type == Type::Map || _type == Type::List || _type == Type::String
			|| _type == Type::EnumValue || _type == Type::Scalar;
	}

	// Forced inline: each place that moves or destroys values then branches on the kinds it
	// sees, which it predicts well, where one shared copy would mispredict them all.
	[[gnu::always_inline]] inline void destroy() noexcept;
	void destroyContents() noexcept;
	// Move assignment over contents of this value's own.
	void replaceWith(Value& rhs) noexcept;
	// Copies filled containers and scalars; this value's kind is set, its storage not made.
	void copyContents(const Value& other);
	// Takes other's contents into this, whose storage is not yet constructed; other keeps its
	// kind with empty contents.
	[[gnu::always_inline]] inline void moveFrom(Value& other) noexcept;

	// A tagged union rather than std::variant: the moves and destructions that building answers
	// is made of compile to a few inline instructions.
	union
	{
		MapType _map;
		ListType _list;
		StringType _string;
		BooleanType _boolean;
		IntType _int;
		FloatType _float;
		// Owned; null in a moved-from Scalar, which reads as Null.
		Value* _scalar;
	};
	Type _type = Type::Null;
	bool _fromJson = false;
};

inline Value::Value(Type type)
	: _type(type)
{
	switch (type)
	{
		case Type::Map:
			new (&_map) MapType();
			break;

		case Type::List:
			new (&_list) ListType();
			break;

		case Type::String:
		case Type::EnumValue:
			new (&_string) StringType();
			break;

		case Type::Boolean:
			_boolean = false;
			break;

		case Type::Int:
			_int = 0;
			break;

		case Type::Float:
			_float = 0.0;
			break;

		case Type::Scalar:
			_scalar = new Value();
			break;

		case Type::Null:
			break;
	}
}

inline Value::Value(std::string&& value) noexcept
	: _string(std::move(value))
	, _type(Type::String)
{
}

inline Value::Value(BooleanType value) noexcept
	: _boolean(value)
	, _type(Type::Boolean)
{
}

inline Value::Value(IntType value) noexcept
	: _int(value)
	, _type(Type::Int)
{
}

inline Value::Value(FloatType value) noexcept
	: _float(value)
	, _type(Type::Float)
{
}

// Inline for numbers, texts and empty containers; filled ones go out of line.
inline Value::Value(const Value& other)
	: _type(other._type)
	, _fromJson(other._fromJson)
{
	switch (_type)
	{
		case Type::Map:
			if (other._map.empty())
			{
				new (&_map) MapType();
				return;
			}
			break;

		case Type::List:
			if (other._list.empty())
			{
				new (&_list) ListType();
				return;
			}
			break;

		case Type::String:
		case Type::EnumValue:
			new (&_string) StringType(other._string);
			return;

		case Type::Boolean:
			_boolean = other._boolean;
			return;

		case Type::Int:
			_int = other._int;
			return;

		case Type::Float:
			_float = other._float;
			return;

		case Type::Null:
			return;

		case Type::Scalar:
			break;
	}

	copyContents(other);
}

// A moved-from Value keeps its kind with empty contents (an empty Map, List or String).
Value::Value(Value&& other) noexcept
	: _type(other._type)
	, _fromJson(other._fromJson)
{
	moveFrom(other);
}

Value& Value::operator=(Value&& rhs) noexcept
{
	if (this == &rhs)
	{
		return *this;
	}

	if (owns())
	{
		replaceWith(rhs);
		return *this;
	}

	_type = rhs._type;
	_fromJson = rhs._fromJson;
	moveFrom(rhs);
	return *this;
}

Value::~Value()
{
	destroy();
}

// Inline for what most values are (numbers, texts, empty or moved-from containers); filled
// containers and scalars go out of line.
void Value::destroy() noexcept
{
	switch (_type)
	{
		case Type::Map:
			if (_map.capacity() != 0)
			{
				destroyContents();
			}
			break;

		case Type::List:
			if (_list.capacity() != 0)
			{
				destroyContents();
			}
			break;

		case Type::String:
		case Type::EnumValue:
			_string.~StringType();
			break;

		case Type::Scalar:
			destroyContents();
			break;

		default:
			break;
	}
}

void Value::moveFrom(Value& other) noexcept
{
	switch (_type)
	{
		case Type::Map:
			new (&_map) MapType(std::move(other._map));
			break;

		case Type::List:
			new (&_list) ListType(std::move(other._list));
			break;

		case Type::String:
		case Type::EnumValue:
			new (&_string) StringType(std::move(other._string));
			break;

		case Type::Boolean:
			_boolean = other._boolean;
			break;

		case Type::Int:
			_int = other._int;
			break;

		case Type::Float:
			_float = other._float;
			break;

		case Type::Scalar:
			_scalar = other._scalar;
			other._scalar = nullptr;
			break;

		case Type::Null:
			break;
	}
}

inline std::size_t Value::size() const noexcept
{
	switch (_type)
	{
		case Type::Map:
			return _map.size();

		case Type::List:
			return _list.size();

		default:
			return 0;
	}
}

inline void Value::emplace_back(Value&& value)
{
	if (_type != Type::List)
	{
		typeError("Invalid call to Value::emplace_back for a value that is not a List");
	}

	_list.emplace_back(std::move(value));
}

template <>
inline void Value::set<MapType>(MapType value)
{
	if (_type != Type::Map)
	{
		typeError("Invalid call to Value::set for MapType");
	}

	_map = std::move(value);
}

template <>
inline void Value::set<ListType>(ListType value)
{
	if (_type != Type::List)
	{
		typeError("Invalid call to Value::set for ListType");
	}

	_list = std::move(value);
}

template <>
inline void Value::set<StringType>(StringType value)
{
	if (_type != Type::String && _type != Type::EnumValue)
	{
		typeError("Invalid call to Value::set for StringType");
	}

	_string = std::move(value);
}

template <>
void Value::set<BooleanType>(BooleanType value);
template <>
void Value::set<IntType>(IntType value);
template <>
void Value::set<FloatType>(FloatType value);
template <>
void Value::set<ScalarType>(ScalarType value);

template <>
inline const MapType& Value::get<MapType>() const
{
	if (_type != Type::Map)
	{
		typeError("Invalid call to Value::get for MapType");
	}

	return _map;
}

template <>
inline const ListType& Value::get<ListType>() const
{
	if (_type != Type::List)
	{
		typeError("Invalid call to Value::get for ListType");
	}

	return _list;
}

template <>
inline const StringType& Value::get<StringType>() const
{
	if (_type != Type::String && _type != Type::EnumValue)
	{
		typeError("Invalid call to Value::get for StringType");
	}

	return _string;
}

template <>
const BooleanType& Value::get<BooleanType>() const;
template <>
const IntType& Value::get<IntType>() const;
template <>
const FloatType& Value::get<FloatType>() const;
template <>
const ScalarType& Value::get<ScalarType>() const;

template <>
MapType Value::release<MapType>();
template <>
ListType Value::release<ListType>();
template <>
StringType Value::release<StringType>();
template <>
ScalarType Value::release<ScalarType>();

// Compact JSON text of a value (member order kept; EnumValue as a string; Scalar as its
// inner value; a Float with an integral value is written with ".0"). For tests and logs.
std::string toJSON(const Value& value);

// Writes a value through a JSON writer with the event interface of RapidJSON's Writer
// (StartObject, Key, EndObject, StartArray, EndArray, String, Bool, Int, Double, Null; texts as
// pointer and length): member order kept, EnumValue as a string, Scalar as its inner value, a
// Float that is not finite as null. The value is read where it is, nothing copied or moved, so
// an answer goes straight into the writer's output; the writer decides how numbers and texts
// are spelled. The library itself depends on no JSON library.
template <typename Writer>
void writeJSON(Writer& writer, const Value& value)
{
	switch (value.type())
	{
		case Type::Map:
			writer.StartObject();

			for (const auto& [name, member] : value.get<MapType>())
			{
				writer.Key(name.data(), static_cast<unsigned>(name.size()));
				writeJSON(writer, member);
			}

			writer.EndObject();
			return;

		case Type::List:
			writer.StartArray();

			for (const auto& item : value.get<ListType>())
			{
				writeJSON(writer, item);
			}

			writer.EndArray();
			return;

		case Type::String:
		case Type::EnumValue:
		{
			const auto& text = value.get<StringType>();
			writer.String(text.data(), static_cast<unsigned>(text.size()));
			return;
		}

		case Type::Boolean:
			writer.Bool(value.get<BooleanType>());
			return;

		case Type::Int:
			writer.Int(value.get<IntType>());
			return;

		case Type::Float:
		{
			const double number = value.get<FloatType>();

			// inf and NaN have no JSON spelling.
			if (std::isfinite(number))
			{
				writer.Double(number);
			}
			else
			{
				writer.Null();
			}
			return;
		}

		case Type::Scalar:
			writeJSON(writer, value.get<ScalarType>());
			return;

		case Type::Null:
			break;
	}

	writer.Null();
}

} // namespace graphql::response
