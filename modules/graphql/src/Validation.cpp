// Validation of executable documents (GraphQL specification, October 2021, section 5), with
// graphql-core 3.2.8's messages minus their "Did you mean" suggestions. Interfaces and unions
// are not modelled: every composite type is an object type.
#include "Execution.h"

#include <charconv>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace graphql::service::detail {
namespace {

using namespace peg::detail;
using introspection::DirectiveLocation;
using introspection::TypeKind;
using schema::BaseType;
using schema::ObjectType;

// report() checks this limit before adding, so a result can hold 100 ordinary errors plus one
// closing notice, 101 entries in total.
constexpr std::size_t kMaxErrors = 100;
// Selection nesting through fragments: fields with selections, inline fragments and fragment
// spreads each count one level.
using peg::kMaxExpandedDepth;
// Field comparisons of the overlapping-fields rule.
constexpr std::size_t kMaxComparisons = 100000;

// Carries no data, because the error that explains the stop is already in _errors when this is
// thrown. run() catches it and returns what has been gathered so far.
struct Abort
{
};

// A type as a named type under wrappers ('N' non-null, 'L' list, outermost first).
struct TypeRef
{
	// Not owned: it points into the schema, so a TypeRef must not outlive the schema it was built
	// from. Null means the type could not be resolved, and the rules then skip their type checks.
	const BaseType* named = nullptr;
	// For example, [Int!]! is a non-null list of non-null Int and is stored as "NLN" with named
	// pointing at Int.
	std::string mods;

	bool known() const noexcept { return named != nullptr; }
	bool isNonNull() const noexcept { return !mods.empty() && mods.front() == 'N'; }
	bool isList() const noexcept { return !mods.empty() && mods.front() == 'L'; }

	// Requires at least one wrapper, since substr(1) on an empty string throws std::out_of_range.
	// Callers test isNonNull() or isList() first.
	TypeRef ofType() const { return TypeRef { named, mods.substr(1) }; }

	// Strips one outer 'N' and nothing deeper, so "NLN" becomes "LN": the list stays, and so does
	// the non-null marker of its items.
	TypeRef nullable() const { return isNonNull() ? ofType() : *this; }

	bool operator==(const TypeRef& rhs) const noexcept
	{
		return named == rhs.named && mods == rhs.mods;
	}

	std::string toString() const
	{
		// An unresolved type prints as an empty string, so callers that put it into a message
		// check known() beforehand.
		if (!named)
		{
			return {};
		}

		std::string prefix;
		std::string suffix;

		// Only lists open something before the name; non-null markers appear solely after it.
		for (const char mod : mods)
		{
			if (mod == 'L')
			{
				prefix.push_back('[');
			}
		}

		std::string result = prefix;
		result.append(named->name());

		// Wrappers are stored outermost first but close innermost first, hence the reverse walk.
		// For "NLN" over Int, "[Int" gains "!", then "]", then "!", giving [Int!]!.
		for (auto it = mods.rbegin(); it != mods.rend(); ++it)
		{
			result.push_back(*it == 'L' ? ']' : '!');
		}

		return result;
	}
};

// Unwraps the schema type layer by layer, recording one character per wrapper. If a weak reference
// has expired at some layer, the loop ends and the result is an unknown type without the wrappers
// seen so far.
TypeRef fromSchema(const std::weak_ptr<const BaseType>& weak)
{
	TypeRef ref;
	auto type = weak.lock();

	while (type)
	{
		if (type->kind() == TypeKind::LIST)
		{
			ref.mods.push_back('L');
			type = type->ofType().lock();
		}
		else if (type->kind() == TypeKind::NON_NULL)
		{
			ref.mods.push_back('N');
			type = type->ofType().lock();
		}
		else
		{
			// The shared pointer is released on return, so the raw pointer stays valid only while
			// the schema itself keeps the type alive.
			ref.named = type.get();
			return ref;
		}
	}

	return TypeRef {};
}

// Builds the same wrapper string from a type written in the document, so that variable types and
// schema types can be compared directly.
TypeRef fromAst(const schema::Schema& schema, const TypeNode& node)
{
	TypeRef ref;
	const TypeNode* current = &node;

	while (current->kind != TypeNode::Kind::Named)
	{
		ref.mods.push_back(current->kind == TypeNode::Kind::List ? 'L' : 'N');
		current = current->ofType.get();
	}

	ref.named = schema.findType(current->name);

	// Drops the wrappers collected so far when the name is not in the schema, so the result equals
	// a default TypeRef. checkKnownType reports the unknown name separately.
	if (!ref.named)
	{
		return TypeRef {};
	}

	return ref;
}

// Accepts null and answers false, so the named pointer of an unresolved type can be passed without
// a check.
bool isInputType(const BaseType* named) noexcept
{
	return named
		&& (named->kind() == TypeKind::SCALAR || named->kind() == TypeKind::ENUM
			|| named->kind() == TypeKind::INPUT_OBJECT);
}

// The kind test must come before the static_cast. Unknown and non-object types both become null,
// which makes the field checks below that point fall silent instead of reporting follow-up errors.
const ObjectType* asObject(const BaseType* type) noexcept
{
	return type && type->kind() == TypeKind::OBJECT ? static_cast<const ObjectType*>(type)
													: nullptr;
}

// is_type_sub_type_of for object-only schemas.
bool isSubType(const TypeRef& sub, const TypeRef& super)
{
	// Covers identical types, wrappers included. The steps below each peel off one wrapper, so
	// this is also where a successful recursion ends.
	if (sub == super)
	{
		return true;
	}

	// The expected type's non-null marker is handled first: a nullable type can't fill a non-null
	// position, whatever lies beneath it.
	if (super.isNonNull())
	{
		return sub.isNonNull() && isSubType(sub.ofType(), super.ofType());
	}

	// A stricter type fits a looser position: Int! at Int peels to Int at Int, which the equality
	// test accepts.
	if (sub.isNonNull())
	{
		return isSubType(sub.ofType(), super);
	}

	// Lists match only lists, with their items compared by the same rules. Int at [Int] is
	// therefore refused, although a literal 1 is accepted there by visitValue.
	if (super.isList())
	{
		return sub.isList() && isSubType(sub.ofType(), super.ofType());
	}

	// Two different named types are unrelated here, because object types have no subtypes in this
	// model.
	return false;
}

// Supplies the end of the "may not be used on ..." message. The results are string literals, so
// the returned pointer stays valid.
const char* locationName(DirectiveLocation location) noexcept
{
	switch (location)
	{
		case DirectiveLocation::QUERY:
			return "query";
		case DirectiveLocation::MUTATION:
			return "mutation";
		case DirectiveLocation::SUBSCRIPTION:
			return "subscription";
		case DirectiveLocation::FIELD:
			return "field";
		case DirectiveLocation::FRAGMENT_DEFINITION:
			return "fragment definition";
		case DirectiveLocation::FRAGMENT_SPREAD:
			return "fragment spread";
		case DirectiveLocation::INLINE_FRAGMENT:
			return "inline fragment";
		case DirectiveLocation::VARIABLE_DEFINITION:
			return "variable definition";
		default:
			return "unknown location";
	}
}

// Appends the text as a quoted literal with escapes, for showing a value inside an error message.
void printString(std::string& out, std::string_view text)
{
	static constexpr char hex[] = "0123456789ABCDEF";
	out.push_back('"');

	for (const char c : text)
	{
		// On platforms where char is signed, bytes from 0x80 up are negative. Without this
		// conversion they would pass the < 0x20 test and give a bad index into hex.
		const auto uc = static_cast<unsigned char>(c);

		switch (c)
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
				if (uc < 0x20 || uc == 0x7f)
				{
					out.append("\\u00");
					out.push_back(hex[uc >> 4]);
					out.push_back(hex[uc & 0xf]);
				}
				else
				{
					out.push_back(c);
				}
				break;
		}
	}

	out.push_back('"');
}

// Appends to one shared buffer and calls itself for list items and object fields, so a nested
// literal is built without temporary strings.
void printValue(std::string& out, const ValueNode& node)
{
	switch (node.kind)
	{
		case ValueNode::Kind::Variable:
			// The node's text holds the name without its dollar sign, which is why it is added
			// here and in the variable messages.
			out.push_back('$');
			out.append(node.text);
			break;

		case ValueNode::Kind::Int:
		case ValueNode::Kind::Float:
		case ValueNode::Kind::Enum:
			// Numbers are printed from the literal's own text, so no digits are changed by
			// converting them to a number and back.
			out.append(node.text);
			break;

		case ValueNode::Kind::String:
			if (node.blockString)
			{
				out.append("\"\"\"");

				for (std::size_t i = 0; i < node.stringValue().size(); ++i)
				{
					// A triple quote inside the content would end the literal early, so a
					// backslash goes before it: a"""b prints as a\"""b. Near the end substr
					// returns fewer than three characters and cannot match.
					if (node.stringValue().substr(i, 3) == "\"\"\"")
					{
						out.push_back('\\');
					}

					out.push_back(node.stringValue()[i]);
				}

				out.append("\"\"\"");
			}
			else
			{
				printString(out, node.stringValue());
			}
			break;

		case ValueNode::Kind::Boolean:
			out.append(node.boolean ? "true" : "false");
			break;

		case ValueNode::Kind::Null:
			out.append("null");
			break;

		case ValueNode::Kind::List:
		{
			out.push_back('[');
			bool first = true;

			for (const auto& item : node.list)
			{
				if (!first)
				{
					out.append(", ");
				}

				first = false;
				printValue(out, item);
			}

			out.push_back(']');
			break;
		}

		case ValueNode::Kind::Object:
		{
			out.push_back('{');
			bool first = true;

			for (const auto& field : node.fields)
			{
				if (!first)
				{
					out.append(", ");
				}

				first = false;
				out.append(field.name);
				out.append(": ");
				printValue(out, field.value);
			}

			out.push_back('}');
			break;
		}
	}
}

std::string print(const ValueNode& node)
{
	std::string out;
	printValue(out, node);
	return out;
}

// Compares literals without evaluating them, for deciding whether two fields were given the same
// arguments. Values of different kinds are unequal, so 1 and 1.0 differ.
bool sameValue(const ValueNode& a, const ValueNode& b)
{
	if (a.kind != b.kind)
	{
		return false;
	}

	switch (a.kind)
	{
		case ValueNode::Kind::Variable:
		case ValueNode::Kind::Int:
		case ValueNode::Kind::Float:
		case ValueNode::Kind::Enum:
			// Numbers are compared by their text, so 1.0 and 1.00 count as different values.
			return a.text == b.text;

		case ValueNode::Kind::String:
			// The content decides, not the notation: a block string and a quoted string with the
			// same content are equal.
			return a.stringValue() == b.stringValue();

		case ValueNode::Kind::Boolean:
			return a.boolean == b.boolean;

		case ValueNode::Kind::Null:
			return true;

		case ValueNode::Kind::List:
			// The sizes must agree before the loop, because it indexes both lists with the same
			// counter.
			if (a.list.size() != b.list.size())
			{
				return false;
			}

			for (std::size_t i = 0; i < a.list.size(); ++i)
			{
				if (!sameValue(a.list[i], b.list[i]))
				{
					return false;
				}
			}

			return true;

		case ValueNode::Kind::Object:
			if (a.fields.size() != b.fields.size())
			{
				return false;
			}

			for (std::size_t i = 0; i < a.fields.size(); ++i)
			{
				if (a.fields[i].name != b.fields[i].name
					|| !sameValue(a.fields[i].value, b.fields[i].value))
				{
					return false;
				}
			}

			return true;
	}

	return false;
}

// Matches arguments by name, so (a: 1, b: 2) equals (b: 2, a: 1). With unique names, equal counts
// make it enough to look up the arguments of a in b.
bool sameArguments(const Field& a, const Field& b)
{
	if (a.arguments.size() != b.arguments.size())
	{
		return false;
	}

	for (const auto& argA : a.arguments)
	{
		bool found = false;

		for (const auto& argB : b.arguments)
		{
			if (argA.name == argB.name)
			{
				if (!sameValue(argA.value, argB.value))
				{
					return false;
				}

				found = true;
				break;
			}
		}

		if (!found)
		{
			return false;
		}
	}

	return true;
}

// One place where a variable is used, with what that place expects. leaveOperation feeds the same
// list of usages to its three variable rules.
struct VariableUsage
{
	const ValueNode* node = nullptr;
	// The type expected at this position, not the variable's declared type. It stays unknown when
	// the argument, directive or input field is not in the schema.
	TypeRef type;
	// Set when the argument or input field has a schema default, which lets a nullable variable
	// stand in a non-null position (see allowedUsage).
	bool hasLocationDefault = false;
};

// A field reached while collecting a selection set for the overlapping-fields rule.
struct CollectedField
{
	// Null when the enclosing type could not be resolved, and for fields collected by the
	// subscription rule, which does not look at types.
	const ObjectType* parentType = nullptr;
	const Field* node = nullptr;
	const schema::Field* def = nullptr;
	// The fragment through which it was reached at the top level (empty: directly).
	std::string_view source;
};

using FieldMap = std::vector<std::pair<std::string_view, std::vector<CollectedField>>>;

struct Conflict
{
	std::string responseName;
	// A reason text, or sub-conflicts.
	std::string reason;
	// When this is not empty, reasonMessage ignores reason and builds the text from these entries
	// instead.
	std::vector<Conflict> subConflicts;
	// Positions on the first side of the conflict: the field itself, followed by the conflicting
	// fields nested under it. fields2 holds the same for the second side.
	std::vector<Position> fields1;
	std::vector<Position> fields2;
};

// Flattens the tree of conflicts into one sentence. A conflict whose only sub-conflict is 'n'
// yields: subfields 'n' conflict because 'name' and 'nickname' are different fields. Several
// sub-conflicts are joined with " and ".
std::string reasonMessage(const Conflict& conflict)
{
	if (conflict.subConflicts.empty())
	{
		return conflict.reason;
	}

	std::string text;

	for (const auto& sub : conflict.subConflicts)
	{
		if (!text.empty())
		{
			text.append(" and ");
		}

		text.append("subfields '").append(sub.responseName).append("' conflict because ");
		text.append(reasonMessage(sub));
	}

	return text;
}

// Walks one document against one schema and gathers errors in its members. An instance serves a
// single run(): the errors are moved out at the end, while the name sets and caches stay filled
// and would affect a second pass.
class Validator
{
public:
	Validator(const schema::Schema& schema, const Document& document)
		: _schema(schema)
		, _doc(document)
	{
		// Looked up once for __typename. If the schema has no String type this stays null, and
		// __typename then counts as a field of unknown type.
		_stringType = schema.findType("String");
	}

	std::vector<schema_error> run()
	{
		try
		{
			// Has to come first: the later rules recurse through selections and fragments and rely
			// on the nesting being bounded.
			checkExpandedDepth();
			visitDocument();
		}
		catch (const Abort&)
		{
		}

		return std::move(_errors);
	}

private:
	// --- Reporting ---

	void report(std::string message, std::initializer_list<Position> positions)
	{
		// Lets callers pass positions in braces; the vector overload does the work.
		report(std::move(message), std::vector<Position>(positions));
	}

	void report(std::string message, const std::vector<Position>& positions)
	{
		// The 101st call does not record its own message. It adds the notice in its place and
		// stops the whole validation.
		if (_errors.size() >= kMaxErrors)
		{
			_errors.push_back(
				{ "Too many validation errors, error limit reached. Validation aborted." });
			throw Abort {};
		}

		schema_error error { std::move(message) };

		if (!positions.empty())
		{
			// The first position becomes the main location and the rest are additional ones, so
			// callers pass the positions in the order they should be shown. Without positions the
			// error keeps its default location.
			error.location = positions.front().location();

			for (std::size_t i = 1; i < positions.size(); ++i)
			{
				error.additionalLocations.push_back(positions[i].location());
			}
		}

		_errors.push_back(std::move(error));
	}

	// --- Shared helpers ---

	const FragmentDefinition* fragment(std::string_view name) const noexcept
	{
		return _doc.findFragment(name);
	}

	// Fragment spreads of a selection set (not following spreads), graphql-core order.
	static std::vector<const FragmentSpread*> fragmentSpreads(const SelectionSet& root)
	{
		// Walks with an explicit stack, so spreads directly in a set come before nested ones, and
		// nested sets are taken last first. For { a { ...A } ...B b { ...C } } the result is B, C,
		// A. The order of the reported errors depends on this.
		std::vector<const FragmentSpread*> spreads;
		std::vector<const SelectionSet*> setsToVisit { &root };

		while (!setsToVisit.empty())
		{
			const auto* set = setsToVisit.back();
			setsToVisit.pop_back();

			for (const auto& selection : set->selections)
			{
				if (const auto* spread = std::get_if<FragmentSpread>(&selection.node))
				{
					spreads.push_back(spread);
				}
				else if (const auto* field = std::get_if<Field>(&selection.node))
				{
					if (field->hasSelectionSet())
					{
						setsToVisit.push_back(&field->selectionSet);
					}
				}
				else
				{
					setsToVisit.push_back(&std::get<InlineFragment>(selection.node).selectionSet);
				}
			}
		}

		return spreads;
	}

	// Lists the fragments reachable from a selection set, directly or through other fragments,
	// with one entry per name. A name without a definition is left out.
	std::vector<const FragmentDefinition*> recursivelyReferencedFragments(
		const SelectionSet& root) const
	{
		std::vector<const FragmentDefinition*> fragments;
		std::unordered_set<std::string_view> collected;
		std::vector<const SelectionSet*> nodesToVisit { &root };

		while (!nodesToVisit.empty())
		{
			const auto* node = nodesToVisit.back();
			nodesToVisit.pop_back();

			for (const auto* spread : fragmentSpreads(*node))
			{
				// The name is recorded before its fragment is followed, so fragments that spread
				// each other in a circle do not keep the loop running.
				if (collected.insert(spread->name).second)
				{
					if (const auto* definition = fragment(spread->name))
					{
						fragments.push_back(definition);
						nodesToVisit.push_back(&definition->selectionSet);
					}
				}
			}
		}

		return fragments;
	}

	const schema::Field* fieldDef(const ObjectType* parentType, std::string_view name) const
	{
		// Lets the walkers pass the null parent of an unresolved type without testing it
		// themselves.
		if (!parentType)
		{
			return nullptr;
		}

		return parentType->findField(name);
	}

	// The type of a field; __typename is String!.
	TypeRef fieldType(const ObjectType* parentType, const Field& field) const
	{
		if (!parentType)
		{
			return {};
		}

		// This field is not looked up in the schema, so it is answered before findField. The "N"
		// wrapper makes it print as String!.
		if (field.name == "__typename")
		{
			return TypeRef { _stringType, "N" };
		}

		if (const auto* def = parentType->findField(field.name))
		{
			return fromSchema(def->type());
		}

		return {};
	}

	bool isKnownField(const ObjectType* parentType, const Field& field) const
	{
		// False both for a missing field and for an unknown parent. visitField tells the two apart
		// by testing parentType itself before it reports.
		return parentType && (field.name == "__typename" || parentType->findField(field.name));
	}

	// Returns null when the schema has no root type for the operation. The selection is then still
	// walked, but without field checks.
	const ObjectType* rootType(OperationType operation) const
	{
		switch (operation)
		{
			case OperationType::Query:
				return _schema.queryType().get();
			case OperationType::Mutation:
				return _schema.mutationType().get();
			case OperationType::Subscription:
				return _schema.subscriptionType().get();
		}

		return nullptr;
	}

	// --- Expanded depth (guards every recursion through fragments) ---

	void checkExpandedDepth()
	{
		// Measures the operations first; fragments reached from them leave their depth in
		// _fragmentDepths for later lookups.
		for (const auto& operation : _doc.operations)
		{
			if (setDepth(operation.selectionSet, 0) > kMaxExpandedDepth)
			{
				tooDeep(operation.pos);
			}
		}

		// Fragments are measured on their own as well, because visitDocument also walks those that
		// no operation uses.
		for (const auto& definition : _doc.fragments)
		{
			if (setDepth(definition.selectionSet, 0) > kMaxExpandedDepth)
			{
				tooDeep(definition.pos);
			}
		}
	}

	// Adds its error directly rather than through report(). As the depth check runs before the
	// other rules, this is then the only error returned.
	[[noreturn]] void tooDeep(Position pos)
	{
		_errors.push_back({ "Document nested too deeply through fragments (more than "
				+ std::to_string(kMaxExpandedDepth) + " levels).",
			pos.location() });
		throw Abort {};
	}

	// Returns the number of levels below the set, while current counts the levels already above
	// it. A set with plain leaf fields returns 0.
	std::size_t setDepth(const SelectionSet& set, std::size_t current)
	{
		// Stops the descent itself, so the recursion cannot go far beyond the limit before the
		// result is known.
		if (current > kMaxExpandedDepth)
		{
			tooDeep(set.pos);
		}

		std::size_t deepest = 0;

		for (const auto& selection : set.selections)
		{
			std::size_t depth = 0;

			if (const auto* field = std::get_if<Field>(&selection.node))
			{
				// A field without a selection adds no level, so its depth remains 0.
				if (field->hasSelectionSet())
				{
					depth = 1 + setDepth(field->selectionSet, current + 1);
				}
			}
			else if (const auto* spread = std::get_if<FragmentSpread>(&selection.node))
			{
				depth = 1 + fragmentDepth(spread->name, current + 1, spread->pos);
			}
			else
			{
				depth = 1
					+ setDepth(std::get<InlineFragment>(selection.node).selectionSet, current + 1);
			}

			deepest = std::max(deepest, depth);

			// Needed besides the check at the top, because a remembered fragment depth is returned
			// without descending. A set at level 5 that spreads a fragment of remembered depth
			// kMaxExpandedDepth is caught only by this sum.
			if (current + deepest > kMaxExpandedDepth)
			{
				tooDeep(set.pos);
			}
		}

		return deepest;
	}

	// Remembers the depth per fragment name. Without that, a chain of 20 fragments that each
	// spread the next one twice would visit the last one 2^19 = 524288 times.
	std::size_t fragmentDepth(std::string_view name, std::size_t current, Position pos)
	{
		const auto it = _fragmentDepths.find(name);

		if (it != _fragmentDepths.end())
		{
			// In progress (a cycle, reported by its own rule) counts as 0.
			return it->second.value_or(0);
		}

		const auto* definition = fragment(name);

		// An undefined fragment adds nothing here; visitFragmentSpread reports it.
		if (!definition)
		{
			return 0;
		}

		if (current > kMaxExpandedDepth)
		{
			tooDeep(pos);
		}

		// The empty entry marks the fragment as in progress. It must be there before the descent,
		// or a fragment that spreads itself would recurse up to the limit and be reported as too
		// deep instead of as a cycle.
		_fragmentDepths.emplace(name, std::nullopt);
		const auto depth = setDepth(definition->selectionSet, current);
		// The entry is looked up again because the recursive call may have inserted others, and a
		// rehash invalidates iterators.
		_fragmentDepths[name] = depth;
		return depth;
	}

	// --- Document ---

	void visitDocument()
	{
		// Definitions in document order.
		std::vector<std::pair<Position, const void*>> order;
		std::vector<bool> isOperation;

		// Exactly one of the two pointers is set, and visitDocument uses that to tell the kinds
		// apart.
		struct Def
		{
			Position pos;
			const OperationDefinition* operation;
			const FragmentDefinition* fragment;
		};

		std::vector<Def> definitions;
		definitions.reserve(_doc.operations.size() + _doc.fragments.size());

		for (const auto& operation : _doc.operations)
		{
			definitions.push_back({ operation.pos, &operation, nullptr });
		}

		for (const auto& definition : _doc.fragments)
		{
			definitions.push_back({ definition.pos, nullptr, &definition });
		}

		// Operations and fragments come from two separate lists, so they are merged by line and
		// then column. The errors then follow the order of the text.
		std::stable_sort(definitions.begin(), definitions.end(), [](const Def& a, const Def& b) {
			return a.pos.line != b.pos.line ? a.pos.line < b.pos.line : a.pos.column < b.pos.column;
		});

		for (const auto& definition : definitions)
		{
			if (definition.operation)
			{
				visitOperation(*definition.operation);
			}
			else
			{
				visitFragmentDefinition(*definition.fragment);
			}
		}

		// NoUnusedFragments.
		std::unordered_set<std::string_view> used;

		// Only operations are starting points, so a fragment spread solely by an unused fragment
		// is reported as unused too.
		for (const auto& operation : _doc.operations)
		{
			for (const auto* definition : recursivelyReferencedFragments(operation.selectionSet))
			{
				used.insert(definition->name);
			}
		}

		// Runs over the sorted list after the visits, so these errors come last and in document
		// order. The test is by name, so two fragments sharing a used name both count as used.
		for (const auto& definition : definitions)
		{
			if (definition.fragment && !used.contains(definition.fragment->name))
			{
				report("Fragment '" + std::string(definition.fragment->name) + "' is never used.",
					{ definition.fragment->pos });
			}
		}
	}

	// --- Operations ---

	void visitOperation(const OperationDefinition& operation)
	{
		// UniqueOperationNames.
		if (!operation.name.empty())
		{
			// emplace keeps the first position, so a third operation of the same name is also
			// paired with the first one.
			const auto [it, inserted] = _operationNames.emplace(operation.name, operation.namePos);

			if (!inserted)
			{
				report("There can be only one operation named '" + std::string(operation.name)
						+ "'.",
					{ it->second, operation.namePos });
			}
		}

		// LoneAnonymousOperation.
		if (operation.name.empty() && _doc.operations.size() > 1)
		{
			// Reported once per anonymous operation, so two anonymous operations give two errors.
			report("This anonymous operation must be the only defined operation.",
				{ operation.pos });
		}

		const auto* root = rootType(operation.operation);

		// SingleFieldSubscriptions.
		if (operation.operation == OperationType::Subscription && root)
		{
			checkSingleField(operation, root);
		}

		// UniqueVariableNames.
		{
			// Local to one operation, so different operations may declare the same variable name.
			std::unordered_map<std::string_view, Position> seen;

			for (const auto& variable : operation.variables)
			{
				const auto [it, inserted] = seen.emplace(variable.name, variable.namePos);

				if (!inserted)
				{
					report("There can be only one variable named '$" + std::string(variable.name)
							+ "'.",
						{ it->second, variable.namePos });
				}
			}
		}

		checkUniqueDirectives(operation.directives);

		for (const auto& variable : operation.variables)
		{
			visitVariableDefinition(variable);
		}

		const auto location = operation.operation == OperationType::Query
			? DirectiveLocation::QUERY
			: operation.operation == OperationType::Mutation ? DirectiveLocation::MUTATION
															 : DirectiveLocation::SUBSCRIPTION;
		visitDirectives(operation.directives, location);
		// When root is null the selection is still walked, so unknown fragments, misplaced
		// directives and duplicate arguments are still found.
		visitSelectionSet(operation.selectionSet, root);

		// Comes after the selection, so the variable errors of an operation follow the errors of
		// its body.
		leaveOperation(operation);
	}

	void checkSingleField(const OperationDefinition& operation, const ObjectType* root)
	{
		FieldMap fields;
		std::unordered_set<std::string_view> visited;
		collectForSubscription(operation.selectionSet, fields, visited);
		(void)root;

		// Entries are grouped by response key, so { a a } makes one entry and passes.
		if (fields.size() > 1)
		{
			std::vector<Position> extra;

			// The first key is the accepted one, and the positions of the other keys are reported
			// together. For { a b b } both b fields are listed.
			for (std::size_t i = 1; i < fields.size(); ++i)
			{
				for (const auto& field : fields[i].second)
				{
					extra.push_back(field.node->pos);
				}
			}

			report(operation.name.empty()
					? std::string("Anonymous Subscription must select only one top level field.")
					: "Subscription '" + std::string(operation.name)
						+ "' must select only one top level field.",
				extra);
		}
	}

	// Collects fields (honouring literal @skip/@include) for the subscription rule.
	void collectForSubscription(const SelectionSet& set, FieldMap& fields,
		std::unordered_set<std::string_view>& visited)
	{
		static const response::Value noVariables(response::Type::Map);

		for (const auto& selection : set.selections)
		{
			if (const auto* field = std::get_if<Field>(&selection.node))
			{
				if (!literalInclude(field->directives))
				{
					continue;
				}

				// The subscription rule needs only the response key and the position, so type,
				// definition and source stay empty.
				addToMap(fields, CollectedField { nullptr, field, nullptr, {} });
			}
			else if (const auto* spread = std::get_if<FragmentSpread>(&selection.node))
			{
				// The order of the tests matters: a spread excluded by its directives must not
				// mark the fragment as visited, or a later included spread of the same fragment
				// would be ignored.
				if (!literalInclude(spread->directives) || !visited.insert(spread->name).second)
				{
					continue;
				}

				if (const auto* definition = fragment(spread->name))
				{
					collectForSubscription(definition->selectionSet, fields, visited);
				}
			}
			else
			{
				const auto& inlineFragment = std::get<InlineFragment>(selection.node);

				if (!literalInclude(inlineFragment.directives))
				{
					continue;
				}

				collectForSubscription(inlineFragment.selectionSet, fields, visited);
			}
		}
	}

	// Only Boolean literals can exclude a selection. With @include(if: $x) the value is not known
	// during validation, so the selection counts as included.
	static bool literalInclude(const std::vector<Directive>& directives)
	{
		for (const auto& directive : directives)
		{
			const bool isSkip = directive.name == "skip";

			if (!isSkip && directive.name != "include")
			{
				continue;
			}

			for (const auto& argument : directive.arguments)
			{
				if (argument.name == "if" && argument.value.kind == ValueNode::Kind::Boolean)
				{
					// @skip(if: true) and @include(if: false) both exclude. One excluding
					// directive is enough, whatever the others say.
					if (isSkip ? argument.value.boolean : !argument.value.boolean)
					{
						return false;
					}
				}
			}
		}

		return true;
	}

	void visitVariableDefinition(const VariableDefinition& variable)
	{
		const auto type = fromAst(_schema, variable.type);

		// VariablesAreInputTypes.
		if (type.known() && !isInputType(type.named))
		{
			report("Variable '$" + std::string(variable.name) + "' cannot be non-input type '"
					+ variable.type.toString() + "'.",
				{ variable.type.pos });
		}

		checkUniqueDirectives(variable.directives);
		checkKnownType(variable.type);

		if (variable.defaultValue)
		{
			// A variable of unknown or non-input type gets an unknown expected type for its
			// default, so that one mistake does not lead to further errors about the value.
			visitValue(*variable.defaultValue,
				isInputType(type.named) ? type : TypeRef {},
				true);
		}

		visitDirectives(variable.directives, DirectiveLocation::VARIABLE_DEFINITION);
	}

	// Reports the position of the innermost name: for [Foo!] the error points at Foo, not at the
	// bracket.
	void checkKnownType(const TypeNode& node)
	{
		const TypeNode* current = &node;

		while (current->kind != TypeNode::Kind::Named)
		{
			current = current->ofType.get();
		}

		if (!_schema.findType(current->name))
		{
			report("Unknown type '" + std::string(current->name) + "'.", { current->pos });
		}
	}

	// Applies three rules to one list of usages, which includes those in the fragments the
	// operation reaches. A fragment shared by two operations is therefore judged against the
	// variables of each.
	void leaveOperation(const OperationDefinition& operation)
	{
		const auto usages = variableUsages(operation);
		const std::string operationName(operation.name);

		std::unordered_map<std::string_view, const VariableDefinition*> defined;

		for (const auto& variable : operation.variables)
		{
			// try_emplace keeps the first of two equally named variables, so the position rule
			// below uses that one. The duplicate itself has been reported already.
			defined.try_emplace(variable.name, &variable);
		}

		// NoUndefinedVariables.
		for (const auto& usage : usages)
		{
			// Checked per usage, so a variable used twice without a definition gives two errors
			// with different positions.
			if (!defined.contains(usage.node->text))
			{
				report(operation.name.empty()
						? "Variable '$" + std::string(usage.node->text) + "' is not defined."
						: "Variable '$" + std::string(usage.node->text)
							+ "' is not defined by operation '" + operationName + "'.",
					{ usage.node->pos, operation.pos });
			}
		}

		// NoUnusedVariables.
		std::unordered_set<std::string_view> used;

		for (const auto& usage : usages)
		{
			used.insert(usage.node->text);
		}

		for (const auto& variable : operation.variables)
		{
			if (!used.contains(variable.name))
			{
				report(operation.name.empty()
						? "Variable '$" + std::string(variable.name) + "' is never used."
						: "Variable '$" + std::string(variable.name)
							+ "' is never used in operation '" + operationName + "'.",
					{ variable.pos });
			}
		}

		// VariablesInAllowedPosition.
		for (const auto& usage : usages)
		{
			const auto it = defined.find(usage.node->text);

			// Undefined variables were reported above. A position of unknown type has nothing to
			// compare with; the argument, field or directive behind it is reported by the visiting
			// methods.
			if (it == defined.end() || !usage.type.known())
			{
				continue;
			}

			const auto& definition = *it->second;
			const auto varType = fromAst(_schema, definition.type);

			// The unknown type name has already been reported by checkKnownType.
			if (!varType.known())
			{
				continue;
			}

			if (!allowedUsage(varType, definition, usage))
			{
				report("Variable '$" + std::string(usage.node->text) + "' of type '"
						+ varType.toString() + "' used in position expecting type '"
						+ usage.type.toString() + "'.",
					{ definition.pos, usage.node->pos });
			}
		}
	}

	static bool allowedUsage(const TypeRef& varType, const VariableDefinition& definition,
		const VariableUsage& usage)
	{
		// The one case where a nullable variable may fill a non-null position: a default on either
		// side covers a variable that was not provided.
		if (usage.type.isNonNull() && !varType.isNonNull())
		{
			// A default of null does not count, because it would still put null into the position.
			const bool hasNonNullDefault = definition.defaultValue
				&& definition.defaultValue->kind != ValueNode::Kind::Null;

			if (!hasNonNullDefault && !usage.hasLocationDefault)
			{
				return false;
			}

			// Compares against the position without its non-null marker. $n: Int = 5 at Int!
			// becomes Int against Int and is allowed; without both defaults the test above has
			// already refused it.
			return isSubType(varType, usage.type.ofType());
		}

		return isSubType(varType, usage.type);
	}

	// --- Variable usages (operation plus recursively referenced fragments) ---

	std::vector<VariableUsage> variableUsages(const OperationDefinition& operation)
	{
		std::vector<VariableUsage> usages;
		// Covers the operation's own selections. collectUsages does not follow spreads, so the
		// fragments are added by the loop below.
		collectUsages(operation.selectionSet, rootType(operation.operation), usages);

		for (const auto* definition : recursivelyReferencedFragments(operation.selectionSet))
		{
			// The usages of a fragment depend on its own type condition and not on where it is
			// spread, so they are computed once and reused for other operations.
			const auto it = _fragmentUsages.find(definition);

			if (it == _fragmentUsages.end())
			{
				std::vector<VariableUsage> fragmentUsages;
				collectUsages(definition->selectionSet,
					asObject(_schema.findType(definition->typeCondition)),
					fragmentUsages);
				collectDirectiveUsages(definition->directives, fragmentUsages);
				// The copy has to happen before the move in the next statement empties
				// fragmentUsages.
				usages.insert(usages.end(), fragmentUsages.begin(), fragmentUsages.end());
				_fragmentUsages.emplace(definition, std::move(fragmentUsages));
			}
			else
			{
				usages.insert(usages.end(), it->second.begin(), it->second.end());
			}
		}

		// Usages in the operation's own directives and variable defaults are not usages of
		// the selection, except directive arguments.
		collectDirectiveUsages(operation.directives, usages);
		return usages;
	}

	// Records variables at whatever depth they occur in a literal, together with the type expected
	// there.
	void collectValueUsages(const ValueNode& value, const TypeRef& type, bool hasDefault,
		std::vector<VariableUsage>& usages)
	{
		switch (value.kind)
		{
			case ValueNode::Kind::Variable:
				usages.push_back({ &value, type, hasDefault });
				break;

			case ValueNode::Kind::List:
			{
				const auto listType = type.nullable();
				// For [Int!]! the outer marker goes first, then the list, which leaves Int! for
				// the items. When the expected type is not a list, the items are held against that
				// type itself.
				const auto itemType = listType.isList() ? listType.ofType() : listType;

				for (const auto& item : value.list)
				{
					// List items have no default of their own, so the flag does not carry over
					// from the argument.
					collectValueUsages(item, itemType, false, usages);
				}

				break;
			}

			case ValueNode::Kind::Object:
			{
				// The kind test is what permits the cast. Without an input type the fields are
				// still walked, so variables inside them count as used.
				const auto* inputType = type.known() && type.named->kind() == TypeKind::INPUT_OBJECT
					? static_cast<const schema::InputObjectType*>(type.named)
					: nullptr;

				for (const auto& field : value.fields)
				{
					collectInputUsages(field.value,
						inputType ? inputType->findInputValue(field.name) : nullptr,
						usages);
				}

				break;
			}

			default:
				break;
		}
	}

	// The value given for the input def (null: not in the schema, so of unknown type).
	void collectInputUsages(const ValueNode& value, const schema::InputValue* def,
		std::vector<VariableUsage>& usages)
	{
		// An empty defaultValue() is treated as having no default, as in forMissingRequired.
		collectValueUsages(value,
			def ? fromSchema(def->type()) : TypeRef {},
			def && !def->defaultValue().empty(),
			usages);
	}

	void collectDirectiveUsages(const std::vector<Directive>& directives,
		std::vector<VariableUsage>& usages)
	{
		for (const auto& directive : directives)
		{
			// For an unknown directive the arguments are still walked with an unknown type, so
			// their variables are not reported as unused as well.
			const auto* def = _schema.findDirective(directive.name);

			for (const auto& argument : directive.arguments)
			{
				collectInputUsages(argument.value,
					def ? def->findArg(argument.name) : nullptr,
					usages);
			}
		}
	}

	void collectUsages(const SelectionSet& set, const ObjectType* parentType,
		std::vector<VariableUsage>& usages)
	{
		for (const auto& selection : set.selections)
		{
			if (const auto* field = std::get_if<Field>(&selection.node))
			{
				const auto* def = field->name == "__typename" ? nullptr
															  : fieldDef(parentType, field->name);

				for (const auto& argument : field->arguments)
				{
					collectInputUsages(argument.value,
						def ? def->findArg(argument.name) : nullptr,
						usages);
				}

				collectDirectiveUsages(field->directives, usages);

				if (field->hasSelectionSet())
				{
					// The selection under an unknown field is walked with a null parent: its
					// variables still count as used, only without a type to check them against.
					collectUsages(field->selectionSet,
						def ? asObject(fromSchema(def->type()).named) : nullptr,
						usages);
				}
			}
			else if (const auto* spread = std::get_if<FragmentSpread>(&selection.node))
			{
				// Only the directives of the spread are read. Following the fragment here would
				// count its usages twice, since variableUsages adds them.
				collectDirectiveUsages(spread->directives, usages);
			}
			else
			{
				const auto& inlineFragment = std::get<InlineFragment>(selection.node);
				collectDirectiveUsages(inlineFragment.directives, usages);
				// An inline fragment without a type condition keeps the type of the surrounding
				// selection.
				const auto* type = inlineFragment.typeCondition.empty()
					? parentType
					: asObject(_schema.findType(inlineFragment.typeCondition));
				collectUsages(inlineFragment.selectionSet, type, usages);
			}
		}
	}

	// --- Fragments ---

	void visitFragmentDefinition(const FragmentDefinition& definition)
	{
		const auto* type = _schema.findType(definition.typeCondition);

		// FragmentsOnCompositeTypes.
		if (type && !type->isCompositeType())
		{
			report("Fragment '" + std::string(definition.name)
					+ "' cannot condition on non composite type '"
					+ std::string(definition.typeCondition) + "'.",
				{ definition.typePos });
		}

		// UniqueFragmentNames.
		{
			const auto [it, inserted] = _fragmentNames.emplace(definition.name, definition.namePos);

			if (!inserted)
			{
				report("There can be only one fragment named '" + std::string(definition.name)
						+ "'.",
					{ it->second, definition.namePos });
			}
		}

		// NoFragmentCycles.
		detectCycles(definition);

		checkUniqueDirectives(definition.directives);

		// KnownTypeNames.
		if (!type)
		{
			report("Unknown type '" + std::string(definition.typeCondition) + "'.",
				{ definition.typePos });
		}

		visitDirectives(definition.directives, DirectiveLocation::FRAGMENT_DEFINITION);
		// For an unknown or non-object type the parent is null, so the fields inside are not
		// reported again as missing.
		visitSelectionSet(definition.selectionSet, asObject(type));
	}

	// Depth-first search with an explicit stack. Along the current path it keeps the spreads
	// followed and the fragments still open; a spread that names an open fragment closes a cycle.
	void detectCycles(const FragmentDefinition& start)
	{
		// The set is shared by the searches from all definitions, so a fragment is expanded once
		// and the same cycle is not reported again from another starting point.
		if (!_cycleVisited.insert(start.name).second)
		{
			return;
		}

		struct Frame
		{
			// The fragment being expanded, its spreads, and the index of the next spread to
			// follow, so that the search can resume here after a nested fragment is finished.
			const FragmentDefinition* definition;
			std::vector<const FragmentSpread*> spreads;
			std::size_t next = 0;
		};

		std::vector<Frame> stack;
		// The spreads leading from the start fragment to the current one. At the top of the loop
		// it holds one entry fewer than the stack, since the start was not entered by a spread.
		std::vector<const FragmentSpread*> spreadPath;
		// Gives, for each open fragment, the index in spreadPath of the spread that leaves it. A
		// cycle back to that fragment consists of the path from this index on.
		std::unordered_map<std::string_view, std::size_t> indexByName;

		auto spreads = fragmentSpreads(start.selectionSet);

		if (spreads.empty())
		{
			return;
		}

		indexByName[start.name] = 0;
		stack.push_back({ &start, std::move(spreads) });

		while (!stack.empty())
		{
			// This reference becomes invalid when a frame is pushed below, so the spread is taken
			// and next is advanced before that.
			auto& top = stack.back();

			if (top.next == top.spreads.size())
			{
				// The fragment is no longer on the path. Left in the map, it would make a later
				// sideways spread of it look like a cycle.
				indexByName.erase(top.definition->name);
				stack.pop_back();

				// Removes the spread that led into the finished fragment; the start fragment has
				// none.
				if (!stack.empty())
				{
					spreadPath.pop_back();
				}

				continue;
			}

			const auto* spread = top.spreads[top.next++];
			spreadPath.push_back(spread);

			const auto cycle = indexByName.find(spread->name);

			if (cycle == indexByName.end())
			{
				const auto* definition = fragment(spread->name);

				// A fragment that was expanded earlier is not entered again, as the cycles through
				// it have been looked for already.
				if (definition && _cycleVisited.insert(definition->name).second)
				{
					auto childSpreads = fragmentSpreads(definition->selectionSet);

					if (!childSpreads.empty())
					{
						// The spread leading into the fragment is already on the path, so its size
						// is the index that the fragment's own next spread will get.
						indexByName[definition->name] = spreadPath.size();
						stack.push_back({ definition, std::move(childSpreads) });
						continue;
					}
				}

				// Nothing was entered, so the spread leaves the path at once.
				spreadPath.pop_back();
				continue;
			}

			std::vector<Position> locations;
			std::string via;

			// With A spreading B and B spreading A, the path from A is [B, A]. Both positions are
			// listed, but the last spread is left out of the names, giving: Cannot spread fragment
			// 'A' within itself via 'B'. A fragment that spreads itself has no "via" part.
			for (std::size_t i = cycle->second; i < spreadPath.size(); ++i)
			{
				locations.push_back(spreadPath[i]->pos);

				if (i + 1 < spreadPath.size())
				{
					if (!via.empty())
					{
						via.append(", ");
					}

					via.append("'").append(spreadPath[i]->name).append("'");
				}
			}

			report("Cannot spread fragment '" + std::string(spread->name) + "' within itself"
					+ (via.empty() ? std::string(".") : " via " + via + "."),
				locations);
			spreadPath.pop_back();
		}
	}

	// --- Selections ---

	void visitSelectionSet(const SelectionSet& set, const ObjectType* parentType)
	{
		// Runs for the sets at every level, which is why the comparison can leave pairs inside one
		// nested set to the visit of that set.
		checkOverlapping(set, parentType);

		for (const auto& selection : set.selections)
		{
			if (const auto* field = std::get_if<Field>(&selection.node))
			{
				visitField(*field, parentType);
			}
			else if (const auto* spread = std::get_if<FragmentSpread>(&selection.node))
			{
				// The fragment's body is not visited from here; visitDocument walks it once as a
				// definition.
				visitFragmentSpread(*spread, parentType);
			}
			else
			{
				visitInlineFragment(std::get<InlineFragment>(selection.node), parentType);
			}
		}
	}

	void visitField(const Field& field, const ObjectType* parentType)
	{
		const bool known = isKnownField(parentType, field);
		const auto type = known ? fieldType(parentType, field) : TypeRef {};
		// __typename is known but has no schema definition, so known without def identifies it in
		// the argument check below.
		const auto* def = known && field.name != "__typename" ? parentType->findField(field.name)
															  : nullptr;

		// ScalarLeafs.
		if (type.known())
		{
			// Leaf types must not have a selection and the remaining types need one. The first
			// error points at the selection, the second at the field.
			if (type.named->isLeafType())
			{
				if (field.hasSelectionSet())
				{
					report("Field '" + std::string(field.name)
							+ "' must not have a selection since type '" + type.toString()
							+ "' has no subfields.",
						{ field.selectionSet.pos });
				}
			}
			else if (!field.hasSelectionSet())
			{
				report("Field '" + std::string(field.name) + "' of type '" + type.toString()
						+ "' must have a selection of subfields.",
					{ field.pos });
			}
		}

		// FieldsOnCorrectType.
		if (parentType && !known)
		{
			// Silent when the parent type is unknown, since the cause is reported where that type
			// is named.
			report("Cannot query field '" + std::string(field.name) + "' on type '"
					+ std::string(parentType->name()) + "'.",
				{ field.pos });
		}

		checkUniqueDirectives(field.directives);
		checkUniqueArguments(field.arguments);

		for (const auto& argument : field.arguments)
		{
			const schema::InputValue* argDef = def ? def->findArg(argument.name) : nullptr;

			// KnownArgumentNames (__typename takes none).
			if ((def && !argDef) || (known && !def))
			{
				// Both alternatives imply that the field is known and therefore that parentType is
				// not null, which the message relies on.
				report("Unknown argument '" + std::string(argument.name) + "' on field '"
						+ std::string(parentType->name()) + "." + std::string(field.name) + "'.",
					{ argument.pos });
			}

			visitValue(argument.value, argDef ? fromSchema(argDef->type()) : TypeRef {}, true);
		}

		visitDirectives(field.directives, DirectiveLocation::FIELD);

		if (field.hasSelectionSet())
		{
			visitSelectionSet(field.selectionSet, asObject(type.named));
		}

		// ProvidedRequiredArguments.
		if (def)
		{
			// Comes after the nested selection, so a missing argument is listed behind the errors
			// found inside the field.
			forMissingRequired(def->args(),
				field.arguments,
				[&](const schema::InputValue& arg, const TypeRef& argType) {
					report("Field '" + std::string(field.name) + "' argument '"
							+ std::string(arg.name()) + "' of type '" + argType.toString()
							+ "' is required, but it was not provided.",
						{ field.pos });
				});
		}
	}

	// Calls missing(def, type) for each required input (non-null, no default) of defs that
	// no entry of given (arguments or object fields) names.
	template <typename Given, typename Missing>
	static void forMissingRequired(
		const std::vector<std::shared_ptr<const schema::InputValue>>& defs,
		const std::vector<Given>& given, Missing&& missing)
	{
		for (const auto& def : defs)
		{
			const auto type = fromSchema(def->type());

			// An input that is nullable or has a default may be left out.
			if (!type.isNonNull() || !def->defaultValue().empty())
			{
				continue;
			}

			bool provided = false;

			for (const auto& entry : given)
			{
				// Only the name counts. An argument given as null is provided in this sense, and
				// visitValue reports the null.
				if (entry.name == def->name())
				{
					provided = true;
					break;
				}
			}

			if (!provided)
			{
				missing(*def, type);
			}
		}
	}

	void visitFragmentSpread(const FragmentSpread& spread, const ObjectType* parentType)
	{
		const auto* definition = fragment(spread.name);

		// KnownFragmentNames.
		if (!definition)
		{
			report("Unknown fragment '" + std::string(spread.name) + "'.", { spread.namePos });
		}

		// PossibleFragmentSpreads.
		if (definition && parentType)
		{
			// Null when the condition names an unknown or non-object type; those are reported with
			// the fragment definition.
			const auto* fragmentType = asObject(_schema.findType(definition->typeCondition));

			// Types are compared by address, as both pointers come from the same schema. With
			// object types only, a fragment fits no type but its own.
			if (fragmentType && fragmentType != parentType)
			{
				report("Fragment '" + std::string(spread.name)
						+ "' cannot be spread here as objects of type '"
						+ std::string(parentType->name()) + "' can never be of type '"
						+ std::string(fragmentType->name()) + "'.",
					{ spread.pos });
			}
		}

		checkUniqueDirectives(spread.directives);
		visitDirectives(spread.directives, DirectiveLocation::FRAGMENT_SPREAD);
	}

	void visitInlineFragment(const InlineFragment& inlineFragment, const ObjectType* parentType)
	{
		// Without a type condition the inline fragment continues with the parent's type, which may
		// be null.
		const BaseType* type = parentType;

		if (!inlineFragment.typeCondition.empty())
		{
			type = _schema.findType(inlineFragment.typeCondition);

			// FragmentsOnCompositeTypes.
			if (type && !type->isCompositeType())
			{
				report("Fragment cannot condition on non composite type '"
						+ std::string(inlineFragment.typeCondition) + "'.",
					{ inlineFragment.typePos });
			}

			// PossibleFragmentSpreads.
			if (type && parentType && asObject(type) && type != parentType)
			{
				report("Fragment cannot be spread here as objects of type '"
						+ std::string(parentType->name()) + "' can never be of type '"
						+ std::string(type->name()) + "'.",
					{ inlineFragment.pos });
			}
		}

		checkUniqueDirectives(inlineFragment.directives);

		// KnownTypeNames.
		if (!inlineFragment.typeCondition.empty() && !type)
		{
			report("Unknown type '" + std::string(inlineFragment.typeCondition) + "'.",
				{ inlineFragment.typePos });
		}

		visitDirectives(inlineFragment.directives, DirectiveLocation::INLINE_FRAGMENT);
		// For an unknown or non-object condition this passes null, so the contents are walked
		// without field checks.
		visitSelectionSet(inlineFragment.selectionSet, asObject(type));
	}

	// --- Directives and arguments ---

	void checkUniqueDirectives(const std::vector<Directive>& directives)
	{
		if (directives.size() < 2)
		{
			return;
		}

		std::unordered_map<std::string_view, Position> seen;

		for (const auto& directive : directives)
		{
			const auto* def = _schema.findDirective(directive.name);

			// Unknown directives are reported by visitDirectives, and repeatable ones may occur
			// several times.
			if (!def || def->isRepeatable())
			{
				continue;
			}

			const auto [it, inserted] = seen.emplace(directive.name, directive.pos);

			if (!inserted)
			{
				report("The directive '@" + std::string(directive.name)
						+ "' can only be used once at this location.",
					{ it->second, directive.pos });
			}
		}
	}

	void checkUniqueArguments(const std::vector<Argument>& arguments)
	{
		if (arguments.size() < 2)
		{
			return;
		}

		// Groups the positions so that a name gives one error: (a: 1, a: 2, a: 3) is reported once
		// with three locations. A vector keeps the names in order of first appearance.
		std::vector<std::pair<std::string_view, std::vector<Position>>> groups;

		for (const auto& argument : arguments)
		{
			auto it = std::find_if(groups.begin(), groups.end(), [&argument](const auto& group) {
				return group.first == argument.name;
			});

			if (it == groups.end())
			{
				groups.push_back({ argument.name, { argument.pos } });
			}
			else
			{
				it->second.push_back(argument.pos);
			}
		}

		for (const auto& [name, positions] : groups)
		{
			if (positions.size() > 1)
			{
				report("There can be only one argument named '" + std::string(name) + "'.",
					positions);
			}
		}
	}

	// Applies the directive rules for one location. With an unknown directive the argument values
	// are still walked, but against an unknown type.
	void visitDirectives(const std::vector<Directive>& directives, DirectiveLocation location)
	{
		for (const auto& directive : directives)
		{
			const auto* def = _schema.findDirective(directive.name);

			// KnownDirectives.
			if (!def)
			{
				report("Unknown directive '@" + std::string(directive.name) + "'.",
					{ directive.pos });
			}
			else if (std::find(def->locations().begin(), def->locations().end(), location)
				== def->locations().end())
			{
				report("Directive '@" + std::string(directive.name) + "' may not be used on "
						+ locationName(location) + ".",
					{ directive.pos });
			}

			// KnownArgumentNames (directives).
			if (def)
			{
				for (const auto& argument : directive.arguments)
				{
					if (!def->findArg(argument.name))
					{
						report("Unknown argument '" + std::string(argument.name)
								+ "' on directive '@" + std::string(directive.name) + "'.",
							{ argument.pos });
					}
				}
			}

			checkUniqueArguments(directive.arguments);

			for (const auto& argument : directive.arguments)
			{
				const auto* argDef = def ? def->findArg(argument.name) : nullptr;
				visitValue(argument.value, argDef ? fromSchema(argDef->type()) : TypeRef {}, true);
			}

			// ProvidedRequiredArguments (directives).
			if (def)
			{
				forMissingRequired(def->args(),
					directive.arguments,
					[&](const schema::InputValue& arg, const TypeRef& argType) {
						report("Directive '@" + std::string(directive.name) + "' argument '"
								+ std::string(arg.name()) + "' of type '" + argType.toString()
								+ "' is required, but it was not provided.",
							{ directive.pos });
					});
			}
		}
	}

	// --- Values (ValuesOfCorrectType, UniqueInputFieldNames) ---

	// expected: the input type at this position (unknown: no checks). checkTypes: false inside
	// a subtree that ValuesOfCorrectType skipped.
	void visitValue(const ValueNode& value, const TypeRef& expected, bool checkTypes)
	{
		switch (value.kind)
		{
			case ValueNode::Kind::Variable:
				// Variables have no value to check here; leaveOperation compares their declared
				// type with the position.
				return;

			case ValueNode::Kind::List:
			{
				const auto listType = expected.nullable();
				const auto itemType = listType.isList() ? listType.ofType() : listType;
				bool checkItems = checkTypes;

				// A list literal where no list is expected is reported once as a whole: [1] at Int
				// gives "Int cannot represent non-integer value: [1]". The items are then walked
				// with type checks off, which still finds duplicate input fields.
				if (checkTypes && expected.known() && !listType.isList())
				{
					isValidValueNode(value, itemType);
					checkItems = false;
				}
				else if (checkTypes && !expected.known())
				{
					checkItems = true;
				}

				for (const auto& item : value.list)
				{
					visitValue(item, expected.known() ? itemType : TypeRef {}, checkItems);
				}

				return;
			}

			case ValueNode::Kind::Object:
			{
				const auto* inputType = expected.known()
						&& expected.named->kind() == TypeKind::INPUT_OBJECT
					? static_cast<const schema::InputObjectType*>(expected.named)
					: nullptr;
				bool checkFields = checkTypes;

				if (checkTypes && expected.known())
				{
					if (!inputType)
					{
						// An object literal at a leaf type is reported as a whole, or accepted if
						// that type is a custom scalar. The type checks of its fields are off in
						// both cases.
						isValidValueNode(value, expected);
						checkFields = false;
					}
					else
					{
						forMissingRequired(inputType->inputValues(),
							value.fields,
							[&](const schema::InputValue& def, const TypeRef& defType) {
								report("Field '" + std::string(inputType->name()) + "."
										+ std::string(def.name()) + "' of required type '"
										+ defType.toString() + "' was not provided.",
									{ value.pos });
							});
					}
				}

				std::unordered_map<std::string_view, Position> seen;

				for (const auto& field : value.fields)
				{
					// Stays unknown for a field the input type does not define, so the value of
					// that field gives no further errors.
					TypeRef fieldType;

					if (inputType)
					{
						const auto* def = inputType->findInputValue(field.name);

						if (def)
						{
							fieldType = fromSchema(def->type());
						}
						else if (checkFields)
						{
							report("Field '" + std::string(field.name)
									+ "' is not defined by type '"
									+ std::string(inputType->name()) + "'.",
								{ field.pos });
						}
					}

					// UniqueInputFieldNames.
					const auto [it, inserted] = seen.emplace(field.name, field.pos);

					if (!inserted)
					{
						report("There can be only one input field named '"
								+ std::string(field.name) + "'.",
							{ it->second, field.pos });
					}

					// Runs for duplicate and undefined fields too, so duplicate names nested
					// deeper are still found.
					visitValue(field.value, fieldType, checkFields);
				}

				return;
			}

			case ValueNode::Kind::Null:
				// Only the outermost marker decides: null is accepted at [Int!] and refused at
				// [Int!]!.
				if (checkTypes && expected.known() && expected.isNonNull())
				{
					report("Expected value of type '" + expected.toString() + "', found null.",
						{ value.pos });
				}

				return;

			default:
				if (checkTypes)
				{
					isValidValueNode(value, expected);
				}

				return;
		}
	}

	// Checks a literal against the named type and ignores list wrappers, so a single 1 is accepted
	// at [Int]. The wrappers matter only for the text of the message.
	void isValidValueNode(const ValueNode& value, const TypeRef& locationType)
	{
		if (!locationType.known())
		{
			return;
		}

		const auto* named = locationType.named;

		// Reached for example by a plain literal at an input object type: 5 at PointInput! gives
		// "Expected value of type 'PointInput!', found 5."
		if (!named->isLeafType())
		{
			report("Expected value of type '" + locationType.toString() + "', found "
					+ print(value) + ".",
				{ value.pos });
			return;
		}

		if (named->kind() == TypeKind::ENUM)
		{
			const auto& enumType = static_cast<const schema::EnumType&>(*named);

			// Enum values are bare names, so the quoted string "RED" is refused even when RED is a
			// value of the enum.
			if (value.kind != ValueNode::Kind::Enum)
			{
				report("Enum '" + std::string(named->name()) + "' cannot represent non-enum value: "
						+ print(value) + ".",
					{ value.pos });
			}
			else if (!enumType.hasValue(value.text))
			{
				report("Value '" + std::string(value.text) + "' does not exist in '"
						+ std::string(named->name()) + "' enum.",
					{ value.pos });
			}

			return;
		}

		const auto name = named->name();

		if (name == "Int")
		{
			if (value.kind != ValueNode::Kind::Int)
			{
				report("Int cannot represent non-integer value: " + print(value), { value.pos });
			}
			else
			{
				int parsed = 0;
				const auto [end, ec] =
					std::from_chars(value.text.data(), value.text.data() + value.text.size(), parsed);

				// from_chars reports overflow through ec, so with a 32-bit int 2147483647 passes
				// and 2147483648 does not. The end check makes sure the whole text was read.
				if (ec != std::errc {} || end != value.text.data() + value.text.size())
				{
					report("Int cannot represent non 32-bit signed integer value: "
							+ std::string(value.text),
						{ value.pos });
				}
			}
		}
		else if (name == "Float")
		{
			// An integer literal is a valid Float, so 1 is accepted as well as 1.0.
			if (value.kind != ValueNode::Kind::Int && value.kind != ValueNode::Kind::Float)
			{
				report("Float cannot represent non numeric value: " + print(value), { value.pos });
			}
		}
		else if (name == "String")
		{
			if (value.kind != ValueNode::Kind::String)
			{
				report("String cannot represent a non string value: " + print(value),
					{ value.pos });
			}
		}
		else if (name == "Boolean")
		{
			if (value.kind != ValueNode::Kind::Boolean)
			{
				report("Boolean cannot represent a non boolean value: " + print(value),
					{ value.pos });
			}
		}
		else if (name == "ID")
		{
			if (value.kind != ValueNode::Kind::String && value.kind != ValueNode::Kind::Int)
			{
				report("ID cannot represent a non-string and non-integer value: " + print(value),
					{ value.pos });
			}
		}
		// Custom scalars accept any literal.
	}

	// --- OverlappingFieldsCanBeMerged ---

	static void addToMap(FieldMap& map, CollectedField&& field)
	{
		// Groups by response key with a linear search, so keys stay in order of first appearance
		// and conflicts are reported in that order.
		const auto key = field.node->responseKey();

		for (auto& entry : map)
		{
			if (entry.first == key)
			{
				entry.second.push_back(std::move(field));
				return;
			}
		}

		map.push_back({ key, { std::move(field) } });
	}

	// Flattens a selection set, including its fragments, into fields grouped by response key.
	// Selections under those fields are not entered; findConflict collects them when it needs
	// them.
	void collectFieldMap(const SelectionSet& set, const ObjectType* parentType, FieldMap& map,
		std::unordered_set<std::string_view>& visited, std::string_view source)
	{
		for (const auto& selection : set.selections)
		{
			if (const auto* field = std::get_if<Field>(&selection.node))
			{
				const auto* def = field->name == "__typename" ? nullptr
															  : fieldDef(parentType, field->name);
				addToMap(map, CollectedField { parentType, field, def, source });
			}
			else if (const auto* spread = std::get_if<FragmentSpread>(&selection.node))
			{
				// A fragment is entered once per map, which also ends the recursion when fragments
				// spread each other in a circle.
				if (!visited.insert(spread->name).second)
				{
					continue;
				}

				if (const auto* definition = fragment(spread->name))
				{
					// The outermost fragment stays the source: if the set spreads A and A spreads
					// B, the fields of B carry A as well. checkOverlapping can then leave pairs
					// inside A to the visit of A.
					collectFieldMap(definition->selectionSet,
						asObject(_schema.findType(definition->typeCondition)),
						map,
						visited,
						source.empty() ? spread->name : source);
				}
			}
			else
			{
				const auto& inlineFragment = std::get<InlineFragment>(selection.node);
				const auto* type = inlineFragment.typeCondition.empty()
					? parentType
					: asObject(_schema.findType(inlineFragment.typeCondition));
				collectFieldMap(inlineFragment.selectionSet, type, map, visited, source);
			}
		}
	}

	void checkOverlapping(const SelectionSet& set, const ObjectType* parentType)
	{
		FieldMap map;
		std::unordered_set<std::string_view> visited;
		collectFieldMap(set, parentType, map, visited, {});

		for (const auto& [key, fields] : map)
		{
			if (fields.size() < 2)
			{
				continue;
			}

			// Up to 32 fields, all pairs are considered, at most 32 * 31 / 2 = 496. Larger groups
			// are compared with their first field alone, so 1000 fields need 999 comparisons
			// instead of 499500.
			const bool pairwise = fields.size() <= 32;

			for (std::size_t i = 0; i < fields.size(); ++i)
			{
				for (std::size_t j = i + 1; j < fields.size(); ++j)
				{
					if (!pairwise && i > 0)
					{
						break;
					}

					// Pairs inside one fragment are checked with the fragment itself.
					if (!fields[i].source.empty() && fields[i].source == fields[j].source)
					{
						continue;
					}

					// graphql-core compares the set's own fields first, then fragments in
					// spread order.
					const bool swap = !fields[i].source.empty() && fields[j].source.empty();
					const auto& first = swap ? fields[j] : fields[i];
					const auto& second = swap ? fields[i] : fields[j];

					if (auto conflict = findConflict(false, key, first, second, 0))
					{
						// The positions of the first side come before those of the second, which
						// decides the main location of the error.
						std::vector<Position> locations = conflict->fields1;
						locations.insert(locations.end(),
							conflict->fields2.begin(),
							conflict->fields2.end());
						report("Fields '" + conflict->responseName + "' conflict because "
								+ reasonMessage(*conflict)
								+ ". Use different aliases on the fields to fetch both if this "
								  "was intentional.",
							locations);
					}
				}
			}
		}
	}

	std::optional<Conflict> findConflict(bool parentFieldsAreMutuallyExclusive,
		std::string_view responseName, const CollectedField& f1, const CollectedField& f2,
		std::size_t depth)
	{
		// Counts over the whole document, nested comparisons included, and not per selection set.
		// Going over the limit adds a final error and ends the validation.
		if (++_comparisons > kMaxComparisons)
		{
			_errors.push_back({ "Document too complex to validate." });
			throw Abort {};
		}

		// Deeper than any acyclic document can go: a fragment cycle, reported by its own rule.
		if (depth > kMaxExpandedDepth)
		{
			return std::nullopt;
		}

		// An object can't have two different types, so fields under different known parents are
		// never both returned. Once that holds, it holds for the nested fields too, so the flag is
		// passed down.
		const bool mutuallyExclusive = parentFieldsAreMutuallyExclusive
			|| (f1.parentType != f2.parentType && f1.parentType && f2.parentType);

		const auto& node1 = *f1.node;
		const auto& node2 = *f2.node;

		// Mutually exclusive fields may have different names or arguments under one key; their
		// result types are still compared below.
		if (!mutuallyExclusive)
		{
			if (node1.name != node2.name)
			{
				return Conflict { std::string(responseName),
					"'" + std::string(node1.name) + "' and '" + std::string(node2.name)
						+ "' are different fields",
					{},
					{ node1.pos },
					{ node2.pos } };
			}

			if (!sameArguments(node1, node2))
			{
				return Conflict { std::string(responseName),
					"they have differing arguments",
					{},
					{ node1.pos },
					{ node2.pos } };
			}
		}

		const auto type1 = f1.parentType && isKnownField(f1.parentType, node1)
			? fieldType(f1.parentType, node1)
			: TypeRef {};
		const auto type2 = f2.parentType && isKnownField(f2.parentType, node2)
			? fieldType(f2.parentType, node2)
			: TypeRef {};

		if (type1.known() && type2.known() && typesConflict(type1, type2))
		{
			return Conflict { std::string(responseName),
				"they return conflicting types '" + type1.toString() + "' and '" + type2.toString()
					+ "'",
				{},
				{ node1.pos },
				{ node2.pos } };
		}

		// When one side has no selection there are no subfields to compare.
		if (node1.hasSelectionSet() && node2.hasSelectionSet())
		{
			FieldMap map1;
			FieldMap map2;
			// Each side has its own visited set, so a fragment spread on both sides contributes
			// its fields to both maps.
			std::unordered_set<std::string_view> visited1;
			std::unordered_set<std::string_view> visited2;
			collectFieldMap(node1.selectionSet, asObject(type1.named), map1, visited1, {});
			collectFieldMap(node2.selectionSet, asObject(type2.named), map2, visited2, {});

			std::vector<Conflict> subConflicts;

			for (const auto& [key, fields1] : map1)
			{
				const auto it = std::find_if(map2.begin(), map2.end(), [key = key](const auto& entry) {
					return entry.first == key;
				});

				if (it == map2.end())
				{
					continue;
				}

				// Compares fields across the two sides only. Pairs within one side are checked
				// when that selection set is visited itself.
				for (const auto& field1 : fields1)
				{
					for (const auto& field2 : it->second)
					{
						if (auto conflict =
								findConflict(mutuallyExclusive, key, field1, field2, depth + 1))
						{
							subConflicts.push_back(std::move(*conflict));
						}
					}
				}
			}

			if (!subConflicts.empty())
			{
				// Starts with the two fields and then appends the nested positions, so the error
				// names the outer fields first and then the causes below them.
				Conflict conflict { std::string(responseName), {}, {}, { node1.pos }, { node2.pos } };

				for (const auto& sub : subConflicts)
				{
					conflict.fields1.insert(conflict.fields1.end(),
						sub.fields1.begin(),
						sub.fields1.end());
					conflict.fields2.insert(conflict.fields2.end(),
						sub.fields2.begin(),
						sub.fields2.end());
				}

				// Moved only after the loop above has copied the positions out of the
				// sub-conflicts.
				conflict.subConflicts = std::move(subConflicts);
				return conflict;
			}
		}

		return std::nullopt;
	}

	// Both types must be known, since the named pointers are dereferenced at the end. Wrappers
	// have to match exactly, so Int and Int! conflict, as do Int and [Int].
	static bool typesConflict(const TypeRef& t1, const TypeRef& t2)
	{
		if (t1.isList())
		{
			return !t2.isList() || typesConflict(t1.ofType(), t2.ofType());
		}

		if (t2.isList())
		{
			return true;
		}

		if (t1.isNonNull())
		{
			return !t2.isNonNull() || typesConflict(t1.ofType(), t2.ofType());
		}

		if (t2.isNonNull())
		{
			return true;
		}

		// A leaf type conflicts with whatever is not the same type, because one response key can't
		// hold both.
		if (t1.named->isLeafType() || t2.named->isLeafType())
		{
			return t1.named != t2.named;
		}

		// Two object types do not conflict by themselves; findConflict compares their subfields
		// instead.
		return false;
	}

	// Schema and document are borrowed. The string_view keys and node pointers in the members
	// below refer to them, so both must outlive the validator.
	const schema::Schema& _schema;
	const Document& _doc;
	const BaseType* _stringType = nullptr;
	std::vector<schema_error> _errors;
	std::unordered_map<std::string_view, Position> _operationNames;
	std::unordered_map<std::string_view, Position> _fragmentNames;
	std::unordered_set<std::string_view> _cycleVisited;
	// Depth below each fragment by name. An empty optional marks a fragment that is still being
	// measured.
	std::unordered_map<std::string_view, std::optional<std::size_t>> _fragmentDepths;
	// Keyed by address, which works because the document is not changed during validation.
	std::unordered_map<const FragmentDefinition*, std::vector<VariableUsage>> _fragmentUsages;
	std::size_t _comparisons = 0;
};

} // namespace

std::vector<schema_error> validateDocument(const schema::Schema& schema, const Document& document)
{
	// Builds a new Validator per call, so no names, caches or comparison counts carry over between
	// documents. An empty result means that no rule reported an error.
	return Validator(schema, document).run();
}

} // namespace graphql::service::detail
