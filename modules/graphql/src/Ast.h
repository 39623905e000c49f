// The typed AST of executable documents (private to the library).
#pragma once

#include "graphqlservice/GraphQLParse.h"
#include "graphqlservice/GraphQLService.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace graphql::peg::detail {

struct Position
{
	std::uint32_t line = 0;
	std::uint32_t column = 0;

	service::schema_location location() const noexcept { return { line, column }; }
};

struct ObjectField;

// kind decides which of the other members carry the value. The string_view members own nothing, so
// the text they point to must outlive the node.
struct ValueNode
{
	enum class Kind : std::uint8_t
	{
		Variable,
		Int,
		Float,
		String,
		Boolean,
		Null,
		Enum,
		List,
		Object,
	};

	Kind kind = Kind::Null;
	bool boolean = false;
	bool ownsString = false;
	bool blockString = false;
	Position pos;
	// Variable name (without '$'), enum name, raw number text, or the raw string contents when
	// the string has no escapes.
	std::string_view text;
	// The decoded string when it had escapes or was a block string.
	std::string decoded;
	// A vector may be declared with an element type that is still incomplete, which lets a value
	// nest further values. ObjectField holds a ValueNode directly and so has to be defined after
	// this struct.
	std::vector<ValueNode> list;
	std::vector<ObjectField> fields;

	// When ownsString is set, the view points into this node's own decoded member, so it must not
	// be used after the node is moved, changed or destroyed.
	std::string_view stringValue() const noexcept
	{
		return ownsString ? std::string_view { decoded } : text;
	}
};

struct ObjectField
{
	std::string_view name;
	Position pos;
	ValueNode value;
};

// List and NonNull must have ofType set, because the methods below dereference it unchecked. The
// unique_ptr makes the node movable but not copyable, and so too whatever holds one by value.
struct TypeNode
{
	enum class Kind : std::uint8_t
	{
		Named,
		List,
		NonNull,
	};

	Kind kind = Kind::Named;
	Position pos;
	std::string_view name;
	std::unique_ptr<TypeNode> ofType;

	// Each wrapper adds its mark around the inner text: a NonNull of a List of a NonNull Int gives
	// "Int", "Int!", "[Int!]" and finally "[Int!]!".
	std::string toString() const
	{
		switch (kind)
		{
			case Kind::Named:
				return std::string(name);

			case Kind::List:
				return "[" + ofType->toString() + "]";

			case Kind::NonNull:
				return ofType->toString() + "!";
		}

		return {};
	}

	// Strips every List and NonNull layer, so "[Int!]!" answers "Int".
	std::string_view namedType() const noexcept
	{
		const TypeNode* node = this;

		while (node->kind != Kind::Named)
		{
			node = node->ofType.get();
		}

		return node->name;
	}
};

struct Argument
{
	std::string_view name;
	Position pos;
	ValueNode value;
};

struct Directive
{
	std::string_view name;
	Position pos;
	std::vector<Argument> arguments;
};

// Declared ahead because the types are recursive: a selection can hold a field, whose selection
// set again holds selections.
struct Selection;

struct SelectionSet
{
	Position pos;
	std::vector<Selection> selections;
};

struct Field
{
	std::string_view alias;
	std::string_view name;
	Position pos;
	std::vector<Argument> arguments;
	std::vector<Directive> directives;
	// Empty selections: no selection set.
	SelectionSet selectionSet;

	// For "first: name" this is "first"; without an alias it is "name".
	std::string_view responseKey() const noexcept { return alias.empty() ? name : alias; }
	bool hasSelectionSet() const noexcept { return !selectionSet.selections.empty(); }
};

struct FragmentSpread
{
	std::string_view name;
	Position pos;
	Position namePos;
	std::vector<Directive> directives;
};

struct InlineFragment
{
	// Empty: no type condition.
	std::string_view typeCondition;
	Position pos;
	Position typePos;
	std::vector<Directive> directives;
	SelectionSet selectionSet;
};

struct Selection
{
	std::variant<Field, FragmentSpread, InlineFragment> node;
};

struct VariableDefinition
{
	std::string_view name;
	Position pos;
	Position namePos;
	TypeNode type;
	// No default and a default of null are different: the first is an empty optional, the second a
	// ValueNode of Kind::Null.
	std::optional<ValueNode> defaultValue;
	std::vector<Directive> directives;
};

enum class OperationType : std::uint8_t
{
	Query,
	Mutation,
	Subscription,
};

inline std::string_view operationTypeName(OperationType type) noexcept
{
	switch (type)
	{
		case OperationType::Query:
			return "query";

		case OperationType::Mutation:
			return "mutation";

		case OperationType::Subscription:
			return "subscription";
	}

	return {};
}

struct OperationDefinition
{
	OperationType operation = OperationType::Query;
	// Empty: anonymous.
	std::string_view name;
	Position pos;
	Position namePos;
	std::vector<VariableDefinition> variables;
	std::vector<Directive> directives;
	SelectionSet selectionSet;
};

struct FragmentDefinition
{
	std::string_view name;
	Position pos;
	Position namePos;
	std::string_view typeCondition;
	Position typePos;
	std::vector<Directive> directives;
	SelectionSet selectionSet;
};

// fragmentIndex points at elements of fragments, so growing or reordering that vector after
// indexing would leave the pointers stale. The mutex member makes a Document neither copyable nor
// movable.
struct Document
{
	std::string source;
	std::vector<OperationDefinition> operations;
	std::vector<FragmentDefinition> fragments;
	// Name -> the first fragment definition of that name.
	std::unordered_map<std::string_view, const FragmentDefinition*> fragmentIndex;

	const FragmentDefinition* findFragment(std::string_view name) const noexcept
	{
		const auto it = fragmentIndex.find(name);
		return it == fragmentIndex.end() ? nullptr : it->second;
	}

	// Validation cache: the result for one schema.
	mutable std::mutex validationMutex;
	// The cache members are mutable so that a result can be stored through a const Document.
	mutable const void* validatedSchema = nullptr;
	// A weak reference does not keep the schema alive, but its expiry can reveal that the raw
	// address above no longer belongs to the same object.
	mutable std::weak_ptr<const void> validatedSchemaOwner;
	mutable std::vector<service::schema_error> validationErrors;
};

// A constant value parsed from text (schema default values).
struct ParsedValue
{
	// A view in value that points into this string is valid only while this object lives.
	std::string source;
	ValueNode value;
};

// Parses a constant value literal; throws parse_error.
std::shared_ptr<const ParsedValue> parseConstValue(std::string_view text);

} // namespace graphql::peg::detail
