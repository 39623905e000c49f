// Response values: the data model of variables, arguments and result documents.
//
// A Value is one of the kinds of response::Type. Maps keep their members in insertion
// order (the order of the selection for results). Text is UTF-8 in std::string.
//
// Typed access: set<T>, get<T> and release<T> with T one of MapType, ListType, StringType,
// BooleanType, IntType, FloatType, ScalarType. StringType serves both String and EnumValue.
// A mismatch throws std::logic_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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
	explicit Value(std::string&& value);
	explicit Value(const std::string& value);
	explicit Value(std::string_view value);
	explicit Value(BooleanType value);
	explicit Value(IntType value);
	explicit Value(FloatType value);

	Value(const Value& other);
	Value(Value&& other) noexcept;
	Value& operator=(const Value& rhs);
	Value& operator=(Value&& rhs) noexcept;
	~Value();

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
	struct ScalarBox
	{
		std::unique_ptr<Value> value;
	};

	using Data = std::variant<std::monostate, MapType, ListType, StringType, BooleanType, IntType,
		FloatType, ScalarBox>;

	[[noreturn]] static void typeError(const char* what);

	Type _type = Type::Null;
	bool _fromJson = false;
	Data _data;
};

template <>
void Value::set<MapType>(MapType value);
template <>
void Value::set<ListType>(ListType value);
template <>
void Value::set<StringType>(StringType value);
template <>
void Value::set<BooleanType>(BooleanType value);
template <>
void Value::set<IntType>(IntType value);
template <>
void Value::set<FloatType>(FloatType value);
template <>
void Value::set<ScalarType>(ScalarType value);

template <>
const MapType& Value::get<MapType>() const;
template <>
const ListType& Value::get<ListType>() const;
template <>
const StringType& Value::get<StringType>() const;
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

} // namespace graphql::response
