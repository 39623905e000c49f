// Built-in types of a schema and the introspection enumerations.
//
// Introspection queries (__schema, __type) are not supported: a Schema made with
// noIntrospection = false behaves the same as one made with true, except that
// supportsIntrospection() answers what it was given. __typename works on every object type.
#pragma once

#include <memory>

namespace graphql::schema {

class Schema;

} // namespace graphql::schema

namespace graphql::introspection {

enum class TypeKind
{
	SCALAR,
	OBJECT,
	INTERFACE,
	UNION,
	ENUM,
	INPUT_OBJECT,
	LIST,
	NON_NULL,
};

enum class DirectiveLocation
{
	QUERY,
	MUTATION,
	SUBSCRIPTION,
	FIELD,
	FRAGMENT_DEFINITION,
	FRAGMENT_SPREAD,
	INLINE_FRAGMENT,
	VARIABLE_DEFINITION,
	SCHEMA,
	SCALAR,
	OBJECT,
	FIELD_DEFINITION,
	ARGUMENT_DEFINITION,
	INTERFACE,
	UNION,
	ENUM,
	ENUM_VALUE,
	INPUT_OBJECT,
	INPUT_FIELD_DEFINITION,
};

// Adds the scalars Int, Float, String, Boolean and ID, and the directives @skip and @include
// (if: Boolean!; FIELD, FRAGMENT_SPREAD, INLINE_FRAGMENT), @deprecated (reason: String;
// FIELD_DEFINITION, ARGUMENT_DEFINITION, INPUT_FIELD_DEFINITION, ENUM_VALUE) and
// @specifiedBy (url: String!; SCALAR). Call it once, before the project's own types.
void AddTypesToSchema(const std::shared_ptr<schema::Schema>& schema);

} // namespace graphql::introspection
