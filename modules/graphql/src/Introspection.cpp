/*
 * Fills a schema with the five built-in GraphQL scalars and then with the four directives whose
 * arguments use them. The scalars go in first because the directive arguments are built from
 * LookupType results on the same schema.
 */
#include "graphqlservice/introspection/Introspection.h"

#include "graphqlservice/GraphQLSchema.h"

namespace graphql::introspection {

void AddTypesToSchema(const std::shared_ptr<schema::Schema>& schema)
{
	for (const auto name : { "Int", "Float", "String", "Boolean", "ID" })
	{
		schema->AddType(name, schema::ScalarType::Make(name, ""));
	}

	// Looked up only after the loop has added Boolean, then wrapped once and shared by skip and
	// include, so both take a required Boolean! argument named if.
	const auto booleanNonNull =
		schema->WrapType(TypeKind::NON_NULL, schema->LookupType("Boolean"));

	schema->AddDirective(schema::Directive::Make("skip",
		"",
		{ DirectiveLocation::FIELD,
			DirectiveLocation::FRAGMENT_SPREAD,
			DirectiveLocation::INLINE_FRAGMENT },
		{ schema::InputValue::Make("if", "", booleanNonNull, "") }));
	schema->AddDirective(schema::Directive::Make("include",
		"",
		{ DirectiveLocation::FIELD,
			DirectiveLocation::FRAGMENT_SPREAD,
			DirectiveLocation::INLINE_FRAGMENT },
		{ schema::InputValue::Make("if", "", booleanNonNull, "") }));
	// The reason argument stays nullable, and its default is written as GraphQL source, quotes
	// included.
	schema->AddDirective(schema::Directive::Make("deprecated",
		"",
		{ DirectiveLocation::FIELD_DEFINITION,
			DirectiveLocation::ARGUMENT_DEFINITION,
			DirectiveLocation::INPUT_FIELD_DEFINITION,
			DirectiveLocation::ENUM_VALUE },
		{ schema::InputValue::Make("reason",
			"",
			schema->LookupType("String"),
			R"gql("No longer supported")gql") }));
	schema->AddDirective(schema::Directive::Make("specifiedBy",
		"",
		{ DirectiveLocation::SCALAR },
		{ schema::InputValue::Make("url",
			"",
			schema->WrapType(TypeKind::NON_NULL, schema->LookupType("String")),
			"") }));
}

} // namespace graphql::introspection
