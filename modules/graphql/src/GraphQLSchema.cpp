/*
 * Builds a GraphQL type system in memory and answers lookups by name on it. Types, fields, input
 * values and directives come from static Make functions, and a type is created empty and filled by
 * its Add methods afterwards, which lets types refer to each other in cycles. Such references are
 * passed as weak_ptr, so a cycle does not keep itself alive, but something must own the target:
 * Schema does that for registered types and for the wrappers it makes. The Add methods reject null
 * and duplicate entries by throwing std::invalid_argument.
 */
#include "graphqlservice/GraphQLSchema.h"

#include <stdexcept>

namespace graphql::schema {

using introspection::TypeKind;

namespace {

// Scans in list order and returns a borrowed pointer, which stays valid only while some
// shared_ptr, such as the one in the list, still owns the value.
const InputValue* findByName(
	const std::vector<std::shared_ptr<const InputValue>>& values, std::string_view name) noexcept
{
	for (const auto& value : values)
	{
		if (value->name() == name)
		{
			return value.get();
		}
	}

	return nullptr;
}

} // namespace

BaseType::BaseType(TypeKind kind, std::string_view name, std::string_view description)
	: _kind(kind)
	, _name(name)
	, _description(description)
{
}

// Judges the type inside the wrappers, so [Int!]! is an input type because Int is. If a wrapped
// type has expired, the answer is false here and in isOutputType.
bool BaseType::isInputType() const noexcept
{
	const auto* named = namedType();

	if (!named)
	{
		return false;
	}

	switch (named->kind())
	{
		case TypeKind::SCALAR:
		case TypeKind::ENUM:
		case TypeKind::INPUT_OBJECT:
			return true;

		default:
			return false;
	}
}

// SCALAR and ENUM count as both input and output. INPUT_OBJECT is the one named kind refused here.
bool BaseType::isOutputType() const noexcept
{
	const auto* named = namedType();

	if (!named)
	{
		return false;
	}

	switch (named->kind())
	{
		case TypeKind::SCALAR:
		case TypeKind::ENUM:
		case TypeKind::OBJECT:
		case TypeKind::INTERFACE:
		case TypeKind::UNION:
			return true;

		default:
			return false;
	}
}

// Looks at this type's own kind without unwrapping, unlike isInputType, so Int! is not a leaf.
// Call namedType first when wrappers may be present; the same goes for isCompositeType.
bool BaseType::isLeafType() const noexcept
{
	return _kind == TypeKind::SCALAR || _kind == TypeKind::ENUM;
}

bool BaseType::isCompositeType() const noexcept
{
	return _kind == TypeKind::OBJECT || _kind == TypeKind::INTERFACE || _kind == TypeKind::UNION;
}

// Peels wrappers until a named type is left. For [Int!]! it steps from NON_NULL to LIST to
// NON_NULL to Int, three rounds. The result is null when an inner type has expired.
const BaseType* BaseType::namedType() const noexcept
{
	const BaseType* type = this;
	// Wrappers are owned by the schema (or by the caller who made them), so the raw pointer
	// stays valid while the schema lives.
	std::shared_ptr<const BaseType> hold;

	while (type && (type->kind() == TypeKind::LIST || type->kind() == TypeKind::NON_NULL))
	{
		// lock runs before the assignment drops the previous hold, so the wrapper being read stays
		// alive during the step.
		hold = type->ofType().lock();
		type = hold.get();
	}

	return type;
}

// Builds the text from the inside out: Int gives Int, then Int!, then [Int!], then [Int!]!. An
// expired inner type adds nothing, so a LIST around it prints as [].
std::string BaseType::typeString() const
{
	switch (_kind)
	{
		case TypeKind::LIST:
		{
			const auto inner = ofType().lock();
			return "[" + (inner ? inner->typeString() : std::string {}) + "]";
		}

		case TypeKind::NON_NULL:
		{
			const auto inner = ofType().lock();
			return (inner ? inner->typeString() : std::string {}) + "!";
		}

		default:
			return _name;
	}
}

// std::make_shared needs a constructor it can reach. As init is defined in this source file only,
// code elsewhere cannot build the argument and has to go through Make. The other init structs
// below work the same way.
struct ScalarType::init
{
	std::string_view name;
	std::string_view description;
	std::string_view specifiedByURL;
};

ScalarType::ScalarType(init&& params)
	: BaseType(TypeKind::SCALAR, params.name, params.description)
	, _specifiedByURL(params.specifiedByURL)
{
}

std::shared_ptr<ScalarType> ScalarType::Make(std::string_view name,
	std::string_view description, std::string_view specifiedByURL)
{
	return std::make_shared<ScalarType>(init { name, description, specifiedByURL });
}

struct ObjectType::init
{
	std::string_view name;
	std::string_view description;
};

ObjectType::ObjectType(init&& params)
	: BaseType(TypeKind::OBJECT, params.name, params.description)
{
}

std::shared_ptr<ObjectType> ObjectType::Make(std::string_view name, std::string_view description)
{
	return std::make_shared<ObjectType>(init { name, description });
}

// The array behind the list lives until the calling expression ends, so the span is valid for the
// whole call.
void ObjectType::AddFields(std::initializer_list<std::shared_ptr<const Field>> fields)
{
	AddFields(std::span<const std::shared_ptr<const Field>>(fields.begin(), fields.size()));
}

// May be called repeatedly; names must be unique across all calls. Nothing is rolled back on a
// throw: with fields a, b, a the first two stay added.
void ObjectType::AddFields(std::span<const std::shared_ptr<const Field>> fields)
{
	// With the space reserved up front, push_back below need not allocate after the index insert,
	// so the index and the vector stay in step.
	_fields.reserve(_fields.size() + fields.size());

	for (const auto& field : fields)
	{
		if (!field)
		{
			throw std::invalid_argument("ObjectType::AddFields: null field");
		}

		// The index holds a bare pointer; the shared_ptr pushed into _fields is what keeps the
		// field alive.
		if (!_fieldIndex.emplace(field->name(), field.get()).second)
		{
			throw std::invalid_argument(
				"ObjectType::AddFields: duplicate field " + std::string(field->name()));
		}

		_fields.push_back(field);
	}
}

const Field* ObjectType::findField(std::string_view name) const noexcept
{
	const auto it = _fieldIndex.find(name);
	return it == _fieldIndex.end() ? nullptr : it->second;
}

struct EnumType::init
{
	std::string_view name;
	std::string_view description;
};

EnumType::EnumType(init&& params)
	: BaseType(TypeKind::ENUM, params.name, params.description)
{
}

std::shared_ptr<EnumType> EnumType::Make(std::string_view name, std::string_view description)
{
	return std::make_shared<EnumType>(init { name, description });
}

void EnumType::AddEnumValues(std::initializer_list<EnumValueType> values)
{
	AddEnumValues(std::span<const EnumValueType>(values.begin(), values.size()));
}

// hasValue sees the values stored earlier in this same call, so a duplicate inside one batch is
// caught as well. Values stored before the throw remain.
void EnumType::AddEnumValues(std::span<const EnumValueType> values)
{
	_values.reserve(_values.size() + values.size());

	for (const auto& value : values)
	{
		if (hasValue(value.value))
		{
			throw std::invalid_argument(
				"EnumType::AddEnumValues: duplicate value " + std::string(value.value));
		}

		// The texts are copied into owned strings, so the caller's views need not outlive the
		// call.
		_values.push_back({ std::string(value.value),
			std::string(value.description),
			value.deprecationReason ? std::make_optional(std::string(*value.deprecationReason))
									: std::nullopt });
	}
}

bool EnumType::hasValue(std::string_view name) const noexcept
{
	for (const auto& value : _values)
	{
		if (value.value == name)
		{
			return true;
		}
	}

	return false;
}

struct InputObjectType::init
{
	std::string_view name;
	std::string_view description;
};

InputObjectType::InputObjectType(init&& params)
	: BaseType(TypeKind::INPUT_OBJECT, params.name, params.description)
{
}

std::shared_ptr<InputObjectType> InputObjectType::Make(std::string_view name,
	std::string_view description)
{
	return std::make_shared<InputObjectType>(init { name, description });
}

void InputObjectType::AddInputValues(std::initializer_list<std::shared_ptr<const InputValue>> values)
{
	AddInputValues(std::span<const std::shared_ptr<const InputValue>>(values.begin(), values.size()));
}

// Follows the rules of AddFields but finds duplicates by scanning _values, which already includes
// the earlier entries of this batch.
void InputObjectType::AddInputValues(std::span<const std::shared_ptr<const InputValue>> values)
{
	_values.reserve(_values.size() + values.size());

	for (const auto& value : values)
	{
		if (!value)
		{
			throw std::invalid_argument("InputObjectType::AddInputValues: null value");
		}

		if (findInputValue(value->name()))
		{
			throw std::invalid_argument("InputObjectType::AddInputValues: duplicate value "
				+ std::string(value->name()));
		}

		_values.push_back(value);
	}
}

const InputValue* InputObjectType::findInputValue(std::string_view name) const noexcept
{
	return findByName(_values, name);
}

struct WrapperType::init
{
	TypeKind kind;
	std::weak_ptr<const BaseType> ofType;
};

// A wrapper has no name of its own; typeString derives its text from the inner type.
WrapperType::WrapperType(init&& params)
	: BaseType(params.kind, {}, {})
	, _ofType(std::move(params.ofType))
{
}

// Only these two kinds are unwrapped by namedType and typeString. The wrapper does not own its
// inner type, so whoever calls this directly must keep that type alive; Schema::WrapType does so
// for the wrappers it creates.
std::shared_ptr<WrapperType> WrapperType::Make(TypeKind kind, std::weak_ptr<const BaseType> ofType)
{
	if (kind != TypeKind::LIST && kind != TypeKind::NON_NULL)
	{
		throw std::invalid_argument("WrapperType::Make: kind must be LIST or NON_NULL");
	}

	return std::make_shared<WrapperType>(init { kind, std::move(ofType) });
}

struct InputValue::init
{
	std::string_view name;
	std::string_view description;
	std::weak_ptr<const BaseType> type;
	std::string_view defaultValue;
};

InputValue::InputValue(init&& params)
	: _name(params.name)
	, _description(params.description)
	, _type(std::move(params.type))
	, _defaultValue(params.defaultValue)
{
}

std::shared_ptr<InputValue> InputValue::Make(std::string_view name, std::string_view description,
	std::weak_ptr<const BaseType> type, std::string_view defaultValue)
{
	return std::make_shared<InputValue>(init { name, description, std::move(type), defaultValue });
}

struct Field::init
{
	std::string_view name;
	std::string_view description;
	std::optional<std::string_view> deprecationReason;
	std::weak_ptr<const BaseType> type;
	// Borrowed from the caller; the constructor copies the pointers into _args before Make
	// returns.
	std::span<const std::shared_ptr<const InputValue>> args;
};

Field::Field(init&& params)
	: _name(params.name)
	, _description(params.description)
	, _deprecationReason(params.deprecationReason
			  ? std::make_optional(std::string(*params.deprecationReason))
			  : std::nullopt)
	, _type(std::move(params.type))
	, _args(params.args.begin(), params.args.end())
{
	// Each argument is checked for null before its name is read, then compared with the ones
	// before it, which have already passed. For a, b, a the throw comes at i = 2, j = 0. Throwing
	// in the constructor means that no Field comes into being.
	for (std::size_t i = 0; i < _args.size(); ++i)
	{
		if (!_args[i])
		{
			throw std::invalid_argument("Field::Make: null argument");
		}

		for (std::size_t j = 0; j < i; ++j)
		{
			if (_args[j]->name() == _args[i]->name())
			{
				throw std::invalid_argument(
					"Field::Make: duplicate argument " + std::string(_args[i]->name()));
			}
		}
	}
}

std::shared_ptr<Field> Field::Make(std::string_view name, std::string_view description,
	std::optional<std::string_view> deprecationReason, std::weak_ptr<const BaseType> type,
	std::initializer_list<std::shared_ptr<const InputValue>> args)
{
	return Make(name,
		description,
		deprecationReason,
		std::move(type),
		std::span<const std::shared_ptr<const InputValue>>(args.begin(), args.size()));
}

std::shared_ptr<Field> Field::Make(std::string_view name, std::string_view description,
	std::optional<std::string_view> deprecationReason, std::weak_ptr<const BaseType> type,
	std::span<const std::shared_ptr<const InputValue>> args)
{
	return std::make_shared<Field>(
		init { name, description, deprecationReason, std::move(type), args });
}

// The view borrows from this field's string. An empty reason is still a reason and comes back as
// an empty view, not as nullopt.
std::optional<std::string_view> Field::deprecationReason() const noexcept
{
	if (_deprecationReason)
	{
		return std::string_view { *_deprecationReason };
	}

	return std::nullopt;
}

const InputValue* Field::findArg(std::string_view name) const noexcept
{
	return findByName(_args, name);
}

struct Directive::init
{
	std::string_view name;
	std::string_view description;
	std::vector<introspection::DirectiveLocation> locations;
	std::initializer_list<std::shared_ptr<const InputValue>> args;
	bool isRepeatable;
};

Directive::Directive(init&& params)
	: _name(params.name)
	, _description(params.description)
	, _locations(std::move(params.locations))
	, _args(params.args)
	, _isRepeatable(params.isRepeatable)
{
}

std::shared_ptr<Directive> Directive::Make(std::string_view name, std::string_view description,
	std::vector<introspection::DirectiveLocation>&& locations,
	std::initializer_list<std::shared_ptr<const InputValue>> args, bool isRepeatable)
{
	return std::make_shared<Directive>(
		init { name, description, std::move(locations), args, isRepeatable });
}

const InputValue* Directive::findArg(std::string_view name) const noexcept
{
	return findByName(_args, name);
}

Schema::Schema(bool noIntrospection, std::string_view description)
	: _noIntrospection(noIntrospection)
	, _description(description)
{
}

// Files the type under the name passed in, without comparing it to the type's own name.
void Schema::AddType(std::string_view name, std::shared_ptr<BaseType> type)
{
	if (!type)
	{
		throw std::invalid_argument("Schema::AddType: null type " + std::string(name));
	}

	if (_typeIndex.find(name) != _typeIndex.end())
	{
		throw std::invalid_argument("Schema::AddType: duplicate type " + std::string(name));
	}

	// The index stores a position, which stays right when _types grows. The size is read before
	// the append, so the third type gets position 2.
	_typeIndex.emplace(std::string(name), _types.size());
	_types.emplace_back(std::string(name), std::move(type));
}

// The reference points into _types, so copy the shared_ptr if it is needed after another AddType.
// An unknown name throws here, whereas findType returns null.
const std::shared_ptr<const BaseType>& Schema::LookupType(std::string_view name) const
{
	const auto it = _typeIndex.find(name);

	if (it == _typeIndex.end())
	{
		throw std::runtime_error("Type not found: " + std::string(name));
	}

	return _types[it->second].second;
}

const BaseType* Schema::findType(std::string_view name) const noexcept
{
	const auto it = _typeIndex.find(name);
	return it == _typeIndex.end() ? nullptr : _types[it->second].second.get();
}

// Returns the same wrapper for the same inner type and kind, so equal wrappers of one schema can
// be compared by pointer. [Int!]! takes three calls: NON_NULL of Int, LIST of that, NON_NULL of
// that.
std::shared_ptr<const BaseType> Schema::WrapType(TypeKind kind,
	std::shared_ptr<const BaseType> ofType)
{
	if (!ofType)
	{
		throw std::invalid_argument("Schema::WrapType: null type");
	}

	if (kind != TypeKind::LIST && kind != TypeKind::NON_NULL)
	{
		throw std::invalid_argument("Schema::WrapType: kind must be LIST or NON_NULL");
	}

	// GraphQL has no doubled non-null such as Int!!.
	if (kind == TypeKind::NON_NULL && ofType->kind() == TypeKind::NON_NULL)
	{
		throw std::invalid_argument("Schema::WrapType: NON_NULL of NON_NULL");
	}

	// An address is a unique key only while its type lives. _keepAlive ensures that; otherwise a
	// new type at a reused address would be given the old wrapper.
	const auto key = std::make_pair(ofType.get(), static_cast<int>(kind));
	auto it = _wrappers.find(key);

	if (it == _wrappers.end())
	{
		// The wrapper keeps its inner type by weak_ptr; the schema keeps every wrapper, and
		// the inner type too (it may be a wrapper made outside the schema).
		auto wrapper = WrapperType::Make(kind, ofType);
		it = _wrappers.emplace(key, std::move(wrapper)).first;
		_keepAlive.push_back(std::move(ofType));
	}

	return it->second;
}

// Only records the root. It does not enter the type in _types, so LookupType finds it by name only
// if AddType is called too. A later call replaces the root; the mutation and subscription setters
// behave alike.
void Schema::AddQueryType(std::shared_ptr<ObjectType> query)
{
	_query = std::move(query);
}

void Schema::AddMutationType(std::shared_ptr<ObjectType> mutation)
{
	_mutation = std::move(mutation);
}

void Schema::AddSubscriptionType(std::shared_ptr<ObjectType> subscription)
{
	_subscription = std::move(subscription);
}

void Schema::AddDirective(std::shared_ptr<Directive> directive)
{
	// Must come first, since the duplicate check reads the directive's name.
	if (!directive)
	{
		throw std::invalid_argument("Schema::AddDirective: null directive");
	}

	if (findDirective(directive->name()))
	{
		throw std::invalid_argument(
			"Schema::AddDirective: duplicate directive " + std::string(directive->name()));
	}

	_directives.push_back(std::move(directive));
}

const Directive* Schema::findDirective(std::string_view name) const noexcept
{
	for (const auto& directive : _directives)
	{
		if (directive->name() == name)
		{
			return directive.get();
		}
	}

	return nullptr;
}

} // namespace graphql::schema
