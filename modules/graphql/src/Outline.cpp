/*
 * Copies the type, name, variable names and top-level field names of each operation out of a
 * parsed query into separate result entries. An invalid query gives an empty list.
 */
#include "graphqlservice/GraphQLOutline.h"

#include "Ast.h"

namespace graphql::peg {

std::vector<OperationOutline> outline(const ast& query)
{
	std::vector<OperationOutline> result;

	if (!query.valid())
	{
		return result;
	}

	const auto& document = *query.document();

	result.reserve(document.operations.size());

	for (const auto& operation : document.operations)
	{
		OperationOutline entry;

		entry.type = std::string(detail::operationTypeName(operation.operation));
		entry.name = std::string(operation.name);

		for (const auto& variable : operation.variables)
		{
			entry.variables.emplace_back(variable.name);
		}

		for (const auto& selection : operation.selectionSet.selections)
		{
			// Real field names are taken, not aliases, and fragments are only flagged, not
			// expanded.
			if (const auto* field = std::get_if<detail::Field>(&selection.node))
			{
				entry.fields.emplace_back(field->name);
			}
			else
			{
				entry.fragments = true;
			}
		}

		result.push_back(std::move(entry));
	}

	return result;
}

} // namespace graphql::peg
