/*
 * Holds one GraphQL response value as a tagged variant and writes a finished tree of such values
 * as JSON text. The tag in _type decides which member may be read: set, get and release check it
 * first and throw std::logic_error through typeError on a mismatch, while the lookups by name fall
 * back to shared empty objects instead. toJSON hands an empty string to appendJSON, which recurses
 * through maps, lists and boxed scalars and appends to that same buffer.
 */
#include "graphqlservice/GraphQLResponse.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace graphql::response {
namespace {

// Serves find, begin and end on values that are not a Map. They must take their iterators from one
// and the same container, because iterators of different containers may not be compared.
const MapType& emptyMap() noexcept
{
	static const MapType empty;
	return empty;
}

} // namespace

// One shared instance lets a failed lookup return a reference that stays valid after the call.
const Value& Value::nullValue() noexcept
{
	static const Value null;
	return null;
}

void Value::typeError(const char* what)
{
	throw std::logic_error(what);
}

// Ends the lifetime of the member that _type names but leaves _type as it was, so the caller has
// to build new contents before the value is used again.
void Value::destroyContents() noexcept
{
	switch (_type)
	{
		case Type::Map:
			_map.~MapType();
			break;

		case Type::List:
			_list.~ListType();
			break;

		case Type::Scalar:
			delete _scalar;
			break;

		default:
			break;
	}
}

Value::Value(const char* value)
	: _string(value)
	, _type(Type::String)
{
}

Value::Value(const std::string& value)
	: _string(value)
	, _type(Type::String)
{
}

Value::Value(std::string_view value)
	: _string(value)
	, _type(Type::String)
{
}

void Value::replaceWith(Value& rhs) noexcept
{
	// rhs may live inside this value: take it before this value's contents go.
	Value taken(std::move(rhs));
	destroy();
	_type = taken._type;
	_fromJson = taken._fromJson;
	moveFrom(taken);
}

// Switches on this value's own tag while reading the other's members, so _type must already equal
// other._type. Placement new expects storage without a live object; running it over old contents
// would leak them.
void Value::copyContents(const Value& other)
{
	switch (_type)
	{
		case Type::Map:
			new (&_map) MapType(other._map);
			break;

		case Type::List:
			new (&_list) ListType(other._list);
			break;

		case Type::Scalar:
			// A source without a box is copied as a boxed Null, so the copy ends up owning a box
			// either way.
			_scalar = new Value(other._scalar ? *other._scalar : Value {});
			break;

		default:
			break;
	}
}

Value& Value::operator=(const Value& rhs)
{
	if (this != &rhs)
	{
		// The copy is complete before anything here changes. If copying throws, the old value is
		// intact, and rhs may even be a child of this value.
		Value copy(rhs);
		*this = std::move(copy);
	}

	return *this;
}

// Tags have to match before contents are looked at, so Int 1 differs from Float 1.0 and a String
// differs from an EnumValue with the same text. The _fromJson flag plays no part.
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
			return _map == rhs._map;

		case Type::List:
			return _list == rhs._list;

		case Type::String:
		case Type::EnumValue:
			return _string == rhs._string;

		case Type::Boolean:
			return _boolean == rhs._boolean;

		case Type::Int:
			return _int == rhs._int;

		case Type::Float:
			return _float == rhs._float;

		case Type::Scalar:
			// A missing box counts as Null, so it equals a box that holds Null.
			return (_scalar ? *_scalar : nullValue()) == (rhs._scalar ? *rhs._scalar : nullValue());
	}

	return false;
}

// JSON has no enum syntax, so an enum arrives as a string. The mark set here is what lets
// maybe_enum accept such a String; values of other types pass through unchanged.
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
			_map.reserve(count);
			break;

		case Type::List:
			_list.reserve(count);
			break;

		default:
			typeError("Invalid call to Value::reserve for a value that is not a Map or List");
	}
}

// Keeps names unique by scanning the entries, and the first one wins. On a duplicate it returns
// false before either argument is moved from. Adding 4 distinct names costs 0+1+2+3 = 6
// comparisons.
bool Value::emplace_back(std::string&& name, Value&& value)
{
	if (_type != Type::Map)
	{
		typeError("Invalid call to Value::emplace_back for a value that is not a Map");
	}

	for (const auto& entry : _map)
	{
		if (entry.first == name)
		{
			return false;
		}
	}

	_map.emplace_back(std::move(name), std::move(value));
	return true;
}

MapType::const_iterator Value::find(std::string_view name) const noexcept
{
	if (_type != Type::Map)
	{
		return emptyMap().end();
	}

	for (auto it = _map.begin(); it != _map.end(); ++it)
	{
		if (it->first == name)
		{
			return it;
		}
	}

	return _map.end();
}

MapType::const_iterator Value::begin() const noexcept
{
	return _type == Type::Map ? _map.begin() : emptyMap().begin();
}

MapType::const_iterator Value::end() const noexcept
{
	return _type == Type::Map ? _map.end() : emptyMap().end();
}

// A missing name, a member that holds Null and a value that is not a Map all give Null here; use
// find to tell them apart.
const Value& Value::operator[](std::string_view name) const noexcept
{
	const auto it = find(name);
	return it == end() ? nullValue() : it->second;
}

const Value& Value::operator[](std::size_t index) const
{
	if (_type != Type::List)
	{
		typeError("Invalid call to Value::operator[] for a value that is not a List");
	}

	// at checks the index and throws when it is past the end.
	return _list.at(index);
}

template <>
void Value::set<BooleanType>(BooleanType value)
{
	if (_type != Type::Boolean)
	{
		typeError("Invalid call to Value::set for BooleanType");
	}

	_boolean = value;
}

template <>
void Value::set<IntType>(IntType value)
{
	if (_type != Type::Int)
	{
		typeError("Invalid call to Value::set for IntType");
	}

	_int = value;
}

template <>
void Value::set<FloatType>(FloatType value)
{
	if (_type != Type::Float)
	{
		typeError("Invalid call to Value::set for FloatType");
	}

	_float = value;
}

template <>
void Value::set<ScalarType>(ScalarType value)
{
	if (_type != Type::Scalar)
	{
		typeError("Invalid call to Value::set for ScalarType");
	}

	// The new box is allocated before the old one is deleted, so a failed allocation leaves
	// _scalar usable.
	auto* boxed = new Value(std::move(value));
	delete _scalar;
	_scalar = boxed;
}

template <>
const BooleanType& Value::get<BooleanType>() const
{
	if (_type != Type::Boolean)
	{
		typeError("Invalid call to Value::get for BooleanType");
	}

	return _boolean;
}

template <>
const IntType& Value::get<IntType>() const
{
	if (_type != Type::Int)
	{
		typeError("Invalid call to Value::get for IntType");
	}

	return _int;
}

template <>
const FloatType& Value::get<FloatType>() const
{
	if (_type != Type::Float)
	{
		typeError("Invalid call to Value::get for FloatType");
	}

	return _float;
}

template <>
const ScalarType& Value::get<ScalarType>() const
{
	if (_type != Type::Scalar)
	{
		typeError("Invalid call to Value::get for ScalarType");
	}

	return _scalar ? *_scalar : nullValue();
}

template <>
MapType Value::release<MapType>()
{
	if (_type != Type::Map)
	{
		typeError("Invalid call to Value::release for MapType");
	}

	MapType result = std::move(_map);
	// A moved-from container has unspecified contents; clearing it leaves a Map that is known to
	// be empty and can be filled again.
	_map.clear();
	return result;
}

template <>
ListType Value::release<ListType>()
{
	if (_type != Type::List)
	{
		typeError("Invalid call to Value::release for ListType");
	}

	ListType result = std::move(_list);
	_list.clear();
	return result;
}

template <>
StringType Value::release<StringType>()
{
	if (_type != Type::String && _type != Type::EnumValue)
	{
		typeError("Invalid call to Value::release for StringType");
	}

	StringType result = std::move(_string);
	_string.clear();
	// Without this reset, text stored here later could pass as an enum although it never came from
	// JSON.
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

	Value result = _scalar ? std::move(*_scalar) : Value {};
	// The emptied value stays a Scalar and now boxes Null.
	auto* boxed = new Value();
	delete _scalar;
	_scalar = boxed;
	return result;
}

namespace {

// For a"b the loop stops at index 1, copies a, sets plain to 2 and writes the escaped quote; the
// append after the loop then copies b.
void appendString(std::string& out, std::string_view text)
{
	static constexpr char hex[] = "0123456789abcdef";
	out.push_back('"');

	// Runs of characters that need no escape are copied at once.
	std::size_t plain = 0;

	for (std::size_t i = 0; i < text.size(); ++i)
	{
		// Where char is signed, a UTF-8 byte such as 0xC3 would be negative and be taken for a
		// control character. As unsigned it passes through unescaped.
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
			// The longest 32-bit value, -2147483648, needs 11 characters.
			char buffer[16];
			const auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value.get<IntType>());
			out.append(buffer, ec == std::errc {} ? end - buffer : 0);
			break;
		}

		case Type::Float:
		{
			const double d = value.get<FloatType>();

			// JSON has no spelling for NaN or infinity.
			if (!std::isfinite(d))
			{
				out.append("null");
				break;
			}

			char buffer[64];
			const auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), d);
			std::string_view text(buffer, ec == std::errc {} ? end - buffer : 0);
			out.append(text);

			// to_chars writes 3.0 as 3, which a reader would take for an integer, so it becomes
			// 3.0 again. Text such as 1e+30 already shows that it is a float.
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
