// The schema model: named types (scalars, objects, enums, input objects), wrapped types
// (LIST, NON_NULL), fields, input values (arguments and input fields) and directives.
//
// Registration pattern (the order matters only in that a type must be added before it is
// looked up):
//
//   auto schema = std::make_shared<schema::Schema>(true);   // noIntrospection
//   introspection::AddTypesToSchema(schema);                 // Int, Float, String, Boolean, ID
//   auto linkType = schema::EnumType::Make("LinkType", "");
//   schema->AddType("LinkType", linkType);
//   auto idArray = schema::InputObjectType::Make("IdArray", "");
//   schema->AddType("IdArray", idArray);
//   auto query = schema::ObjectType::Make("Query", "");
//   schema->AddType("Query", query);
//   ...
//   linkType->AddEnumValues({ { "STOP", "", std::nullopt }, { "AUTOPLAY", "", std::nullopt } });
//   idArray->AddInputValues({ schema::InputValue::Make("ids", "",
//       schema->WrapType(introspection::TypeKind::LIST, schema->LookupType("ID")), "") });
//   query->AddFields({
//       schema::Field::Make("me", "", std::nullopt, schema->LookupType("String")),
//       schema::Field::Make("item", "", std::nullopt, schema->LookupType("Item"),
//           { schema::InputValue::Make("id", "",
//               schema->WrapType(introspection::TypeKind::NON_NULL, schema->LookupType("ID")),
//               "") }),
//   });
//   schema->AddQueryType(query);
//
// The schema owns every named type (AddType) and every wrapped type (WrapType caches each
// wrapper), so fields and input values refer to their types by weak_ptr and a type whose
// field is a list of itself does not leak. Build the schema on one thread; once built it is
// only read and any thread may use it.
//
// Interfaces and unions are not modelled: every composite type is an object type.
#pragma once

#include "graphqlservice/introspection/Introspection.h"

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace graphql::schema {

class Schema;
class Field;
class InputValue;

class BaseType : public std::enable_shared_from_this<BaseType>
{
public:
	virtual ~BaseType() = default;

	introspection::TypeKind kind() const noexcept { return _kind; }
	// Empty for LIST and NON_NULL.
	std::string_view name() const noexcept { return _name; }
	std::string_view description() const noexcept { return _description; }

	// The wrapped type of LIST and NON_NULL; empty for named types.
	virtual std::weak_ptr<const BaseType> ofType() const noexcept { return {}; }

	bool isInputType() const noexcept;
	bool isOutputType() const noexcept;
	bool isLeafType() const noexcept;
	bool isCompositeType() const noexcept;

	// The named type under LIST and NON_NULL wrappers (nullptr when a wrapper expired).
	const BaseType* namedType() const noexcept;

	// GraphQL notation: "ID", "[ID]!" ...
	std::string typeString() const;

protected:
	BaseType(introspection::TypeKind kind, std::string_view name, std::string_view description);

private:
	introspection::TypeKind _kind;
	std::string _name;
	std::string _description;
};

class ScalarType : public BaseType
{
	struct init;

public:
	explicit ScalarType(init&& params);

	static std::shared_ptr<ScalarType> Make(std::string_view name, std::string_view description,
		std::string_view specifiedByURL = {});

	std::string_view specifiedByURL() const noexcept { return _specifiedByURL; }

private:
	std::string _specifiedByURL;
};

class ObjectType : public BaseType
{
	struct init;

public:
	explicit ObjectType(init&& params);

	static std::shared_ptr<ObjectType> Make(std::string_view name, std::string_view description);

	// Appends the fields in the given order; a name given twice throws std::invalid_argument.
	void AddFields(std::initializer_list<std::shared_ptr<const Field>> fields);
	void AddFields(std::span<const std::shared_ptr<const Field>> fields);

	const std::vector<std::shared_ptr<const Field>>& fields() const noexcept { return _fields; }
	// nullptr when the type has no such field.
	const Field* findField(std::string_view name) const noexcept;

private:
	std::vector<std::shared_ptr<const Field>> _fields;
	std::unordered_map<std::string_view, const Field*> _fieldIndex;
};

struct EnumValueType
{
	std::string_view value;
	std::string_view description;
	std::optional<std::string_view> deprecationReason;
};

class EnumType : public BaseType
{
	struct init;

public:
	explicit EnumType(init&& params);

	static std::shared_ptr<EnumType> Make(std::string_view name, std::string_view description);

	void AddEnumValues(std::initializer_list<EnumValueType> values);
	void AddEnumValues(std::span<const EnumValueType> values);

	struct EnumValue
	{
		std::string value;
		std::string description;
		std::optional<std::string> deprecationReason;
	};

	const std::vector<EnumValue>& enumValues() const noexcept { return _values; }
	bool hasValue(std::string_view name) const noexcept;

private:
	std::vector<EnumValue> _values;
};

class InputObjectType : public BaseType
{
	struct init;

public:
	explicit InputObjectType(init&& params);

	static std::shared_ptr<InputObjectType> Make(std::string_view name,
		std::string_view description);

	void AddInputValues(std::initializer_list<std::shared_ptr<const InputValue>> values);
	void AddInputValues(std::span<const std::shared_ptr<const InputValue>> values);

	const std::vector<std::shared_ptr<const InputValue>>& inputValues() const noexcept
	{
		return _values;
	}
	const InputValue* findInputValue(std::string_view name) const noexcept;

private:
	std::vector<std::shared_ptr<const InputValue>> _values;
};

class WrapperType : public BaseType
{
	struct init;

public:
	explicit WrapperType(init&& params);

	// kind is LIST or NON_NULL. Prefer Schema::WrapType, which keeps the wrapper alive.
	static std::shared_ptr<WrapperType> Make(introspection::TypeKind kind,
		std::weak_ptr<const BaseType> ofType);

	std::weak_ptr<const BaseType> ofType() const noexcept override { return _ofType; }

private:
	std::weak_ptr<const BaseType> _ofType;
};

class InputValue : public std::enable_shared_from_this<InputValue>
{
	struct init;

public:
	explicit InputValue(init&& params);

	// defaultValue is GraphQL literal text ("" for none), e.g. "5", "\"x\"", "[1, 2]".
	static std::shared_ptr<InputValue> Make(std::string_view name, std::string_view description,
		std::weak_ptr<const BaseType> type, std::string_view defaultValue);

	std::string_view name() const noexcept { return _name; }
	std::string_view description() const noexcept { return _description; }
	std::weak_ptr<const BaseType> type() const noexcept { return _type; }
	std::string_view defaultValue() const noexcept { return _defaultValue; }

private:
	std::string _name;
	std::string _description;
	std::weak_ptr<const BaseType> _type;
	std::string _defaultValue;
};

class Field : public std::enable_shared_from_this<Field>
{
	struct init;

public:
	explicit Field(init&& params);

	static std::shared_ptr<Field> Make(std::string_view name, std::string_view description,
		std::optional<std::string_view> deprecationReason, std::weak_ptr<const BaseType> type,
		std::initializer_list<std::shared_ptr<const InputValue>> args = {});
	static std::shared_ptr<Field> Make(std::string_view name, std::string_view description,
		std::optional<std::string_view> deprecationReason, std::weak_ptr<const BaseType> type,
		std::span<const std::shared_ptr<const InputValue>> args);

	std::string_view name() const noexcept { return _name; }
	std::string_view description() const noexcept { return _description; }
	std::optional<std::string_view> deprecationReason() const noexcept;
	std::weak_ptr<const BaseType> type() const noexcept { return _type; }
	const std::vector<std::shared_ptr<const InputValue>>& args() const noexcept { return _args; }
	const InputValue* findArg(std::string_view name) const noexcept;

private:
	std::string _name;
	std::string _description;
	std::optional<std::string> _deprecationReason;
	std::weak_ptr<const BaseType> _type;
	std::vector<std::shared_ptr<const InputValue>> _args;
};

class Directive : public std::enable_shared_from_this<Directive>
{
	struct init;

public:
	explicit Directive(init&& params);

	static std::shared_ptr<Directive> Make(std::string_view name, std::string_view description,
		std::vector<introspection::DirectiveLocation>&& locations,
		std::initializer_list<std::shared_ptr<const InputValue>> args = {},
		bool isRepeatable = false);

	std::string_view name() const noexcept { return _name; }
	std::string_view description() const noexcept { return _description; }
	const std::vector<introspection::DirectiveLocation>& locations() const noexcept
	{
		return _locations;
	}
	const std::vector<std::shared_ptr<const InputValue>>& args() const noexcept { return _args; }
	const InputValue* findArg(std::string_view name) const noexcept;
	bool isRepeatable() const noexcept { return _isRepeatable; }

private:
	std::string _name;
	std::string _description;
	std::vector<introspection::DirectiveLocation> _locations;
	std::vector<std::shared_ptr<const InputValue>> _args;
	bool _isRepeatable;
};

class Schema : public std::enable_shared_from_this<Schema>
{
public:
	// Introspection queries are not supported whatever the flag (see Introspection.h); the flag
	// is kept for signature compatibility and answered by supportsIntrospection().
	explicit Schema(bool noIntrospection = false, std::string_view description = "");

	bool supportsIntrospection() const noexcept { return !_noIntrospection; }
	std::string_view description() const noexcept { return _description; }

	// Adds a named type; a name given twice throws std::invalid_argument.
	void AddType(std::string_view name, std::shared_ptr<BaseType> type);
	// Throws std::runtime_error "Type not found: X" for an unknown name.
	const std::shared_ptr<const BaseType>& LookupType(std::string_view name) const;
	// nullptr for an unknown name.
	const BaseType* findType(std::string_view name) const noexcept;
	// kind is LIST or NON_NULL; the schema keeps each wrapper (one per kind and inner type).
	// Not thread-safe: call it while the schema is being built.
	std::shared_ptr<const BaseType> WrapType(introspection::TypeKind kind,
		std::shared_ptr<const BaseType> ofType);

	void AddQueryType(std::shared_ptr<ObjectType> query);
	void AddMutationType(std::shared_ptr<ObjectType> mutation);
	void AddSubscriptionType(std::shared_ptr<ObjectType> subscription);
	void AddDirective(std::shared_ptr<Directive> directive);

	// Named types in the order they were added.
	const std::vector<std::pair<std::string, std::shared_ptr<const BaseType>>>& types()
		const noexcept
	{
		return _types;
	}
	const std::shared_ptr<const ObjectType>& queryType() const noexcept { return _query; }
	const std::shared_ptr<const ObjectType>& mutationType() const noexcept { return _mutation; }
	const std::shared_ptr<const ObjectType>& subscriptionType() const noexcept
	{
		return _subscription;
	}
	const std::vector<std::shared_ptr<const Directive>>& directives() const noexcept
	{
		return _directives;
	}
	const Directive* findDirective(std::string_view name) const noexcept;

private:
	bool _noIntrospection;
	std::string _description;
	std::vector<std::pair<std::string, std::shared_ptr<const BaseType>>> _types;
	std::map<std::string, std::size_t, std::less<>> _typeIndex;
	std::map<std::pair<const BaseType*, int>, std::shared_ptr<const BaseType>> _wrappers;
	std::vector<std::shared_ptr<const BaseType>> _keepAlive;
	std::shared_ptr<const ObjectType> _query;
	std::shared_ptr<const ObjectType> _mutation;
	std::shared_ptr<const ObjectType> _subscription;
	std::vector<std::shared_ptr<const Directive>> _directives;
};

} // namespace graphql::schema
