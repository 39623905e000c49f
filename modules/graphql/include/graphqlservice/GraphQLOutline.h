// The outline of a parsed document: what a transport may log or check about a request
// without looking at its literal values.
#pragma once

#include "graphqlservice/GraphQLParse.h"

#include <string>
#include <vector>

namespace graphql::peg {

struct OperationOutline
{
	// "query", "mutation" or "subscription".
	std::string type;
	// Empty for an anonymous operation.
	std::string name;
	// Names of the declared variables, in order, without "$".
	std::vector<std::string> variables;
	// Names (not aliases) of the fields directly in the operation's selection set, in order.
	std::vector<std::string> fields;
	// Whether that selection set also holds fragment spreads or inline fragments.
	bool fragments = false;
};

// One entry per operation of the document, in document order; empty for an invalid ast.
std::vector<OperationOutline> outline(const ast& query);

} // namespace graphql::peg
