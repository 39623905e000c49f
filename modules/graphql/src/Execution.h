// Private execution and validation entry points.
#pragma once

#include "Ast.h"

#include "graphqlservice/GraphQLService.h"

#include <map>

namespace graphql::service::detail {

using peg::detail::Document;
using peg::detail::Field;
using peg::detail::OperationDefinition;
using peg::detail::SelectionSet;
using peg::detail::ValueNode;

// Validates an executable document against the schema (graphql-core 3.2.8 wording without
// "Did you mean" suggestions).
std::vector<schema_error> validateDocument(const schema::Schema& schema, const Document& document);

// The field nodes merged under one response key, in document order.
struct FieldGroup
{
	std::string_view responseKey;
	const Field* first = nullptr;
	std::vector<const Field*> more;

	// What one request learns once and uses for every object the group is resolved on (the
	// items of a list): the resolver found in a type's shared resolvers, and the sub-selection
	// collected for one object type. A request runs on one thread.
	mutable const Object::TypeResolvers* resolverType = nullptr;
	mutable Object::TypeResolver resolver = nullptr;
	mutable std::string_view childType;
	mutable std::unique_ptr<std::vector<FieldGroup>> children;

	template <typename F>
	void forEach(F&& f) const
	{
		f(*first);

		for (const auto* field : more)
		{
			f(*field);
		}
	}
};

// Schema argument defaults: (type name, field name) -> Map of argument -> value.
struct ArgumentDefaults
{
	std::map<std::pair<std::string_view, std::string_view>, response::Value> map;
};

struct ExecutionContext
{
	const Document& document;
	const std::shared_ptr<RequestState>& state;
	// Coerced variables: a Map.
	const response::Value& variables;
	response::Value operationDirectives;
	// nullptr when the schema has no argument defaults.
	const ArgumentDefaults* argumentDefaults = nullptr;

	// Fields collected under a field group for an object type, shared by every object that
	// the field answers (the items of a list).
	struct CollectedKey
	{
		const FieldGroup* group;
		std::string_view typeName;

		bool operator<(const CollectedKey& rhs) const noexcept
		{
			return group != rhs.group ? std::less<const FieldGroup*> {}(group, rhs.group)
									  : typeName < rhs.typeName;
		}
	};

	mutable std::map<CollectedKey, std::unique_ptr<std::vector<FieldGroup>>> collected {};
};

struct SubscriptionData
{
	SubscriptionKey key = 0;
	std::string fieldName;
	peg::ast query;
	const OperationDefinition* operation = nullptr;
	std::shared_ptr<RequestState> state;
	response::Value variables;
	SubscriptionCallback callback;
};

} // namespace graphql::service::detail
