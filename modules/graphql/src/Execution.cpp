// Operation choice, variable coercion, field collection and execution; Request.
#include "Execution.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <unordered_map>

namespace graphql::service {

using namespace peg::detail;

namespace detail {
namespace {

// One shared instance for the whole process, handed out by reference, so a selection set without
// fragment directives costs no allocation.
const response::Value& emptyMap()
{
	static const response::Value empty(response::Type::Map);
	return empty;
}

// --- Values from literals ---

response::Value intOrFloat(std::string_view text)
{
	int value = 0;
	const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);

	if (ec == std::errc {} && end == text.data() + text.size())
	{
		return response::Value(value);
	}

	return response::Value(std::strtod(std::string(text).c_str(), nullptr));
}

// Answers false when the value is an absent variable (the caller leaves it out).
bool valueFromLiteral(const ValueNode& node, const response::Value& variables,
	response::Value& out)
{
	switch (node.kind)
	{
		case ValueNode::Kind::Variable:
		{
			const auto it = variables.find(node.text);

			if (it == variables.end())
			{
				// out is left untouched here. Leaving the value out differs from passing null:
				// argumentsValue can then still apply the schema's default for that argument.
				return false;
			}

			out = it->second;
			return true;
		}

		case ValueNode::Kind::Int:
			out = intOrFloat(node.text);
			return true;

		case ValueNode::Kind::Float:
			out = response::Value(std::strtod(std::string(node.text).c_str(), nullptr));
			return true;

		case ValueNode::Kind::String:
			out = response::Value(node.stringValue());
			return true;

		case ValueNode::Kind::Boolean:
			out = response::Value(node.boolean);
			return true;

		case ValueNode::Kind::Null:
			out = response::Value();
			return true;

		case ValueNode::Kind::Enum:
			out = response::Value(response::Type::EnumValue);
			out.set<response::StringType>(std::string(node.text));
			return true;

		case ValueNode::Kind::List:
		{
			response::ListType items;
			items.reserve(node.list.size());

			for (const auto& item : node.list)
			{
				response::Value value;

				if (!valueFromLiteral(item, variables, value))
				{
					// A list cannot leave a gap without shifting the later items, so an absent
					// variable becomes null: [1, $x, 3] without x gives [1, null, 3].
					value = response::Value();
				}

				items.push_back(std::move(value));
			}

			out = response::Value(response::Type::List);
			out.set<response::ListType>(std::move(items));
			return true;
		}

		case ValueNode::Kind::Object:
		{
			response::MapType members;
			members.reserve(node.fields.size());

			for (const auto& field : node.fields)
			{
				response::Value value;

				if (!valueFromLiteral(field.value, variables, value))
				{
					value = response::Value();
				}

				members.emplace_back(std::string(field.name), std::move(value));
			}

			out = response::Value(response::Type::Map);
			out.set<response::MapType>(std::move(members));
			return true;
		}
	}

	return false;
}

// Builds a Map from directive name to a Map of its arguments, so @include(if: $x) with x true
// becomes {"include": {"if": true}}. An argument whose variable is absent is left out, but the
// directive keeps its entry even when its argument map is empty.
response::Value directivesValue(const std::vector<peg::detail::Directive>& directives,
	const response::Value& variables)
{
	response::Value result(response::Type::Map);

	if (directives.empty())
	{
		return result;
	}

	response::MapType members;
	members.reserve(directives.size());

	for (const auto& directive : directives)
	{
		response::MapType arguments;

		for (const auto& argument : directive.arguments)
		{
			response::Value value;

			if (valueFromLiteral(argument.value, variables, value))
			{
				arguments.emplace_back(std::string(argument.name), std::move(value));
			}
		}

		response::Value argumentsValue(response::Type::Map);
		argumentsValue.set<response::MapType>(std::move(arguments));
		members.emplace_back(std::string(directive.name), std::move(argumentsValue));
	}

	result.set<response::MapType>(std::move(members));
	return result;
}

// @skip / @include.
bool shouldInclude(const std::vector<peg::detail::Directive>& directives,
	const response::Value& variables)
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
			if (argument.name != "if")
			{
				continue;
			}

			// Stays false for a literal that is neither a Boolean nor a variable, and for a
			// variable holding something other than a Boolean. False keeps a selection under skip
			// but drops it under include.
			bool condition = false;

			if (argument.value.kind == ValueNode::Kind::Boolean)
			{
				condition = argument.value.boolean;
			}
			else if (argument.value.kind == ValueNode::Kind::Variable)
			{
				const auto& value = variables[argument.value.text];
				condition = value.type() == response::Type::Boolean
					&& value.get<response::BooleanType>();
			}

			// The first directive that excludes the selection decides, so both must let it
			// through. With @skip(if: false) @include(if: false), skip passes, then include finds
			// !condition true and the selection is dropped.
			if (isSkip ? condition : !condition)
			{
				return false;
			}
		}
	}

	return true;
}

// --- Field collection ---

class FieldCollector
{
public:
	FieldCollector(const ExecutionContext& context, const Object& object,
		std::vector<FieldGroup>& groups)
		: _context(context)
		, _object(object)
		, _groups(groups)
	{
	}

	void collect(const SelectionSet& selectionSet)
	{
		for (const auto& selection : selectionSet.selections)
		{
			if (const auto* field = std::get_if<Field>(&selection.node))
			{
				if (!field->directives.empty()
					&& !shouldInclude(field->directives, _context.variables))
				{
					continue;
				}

				addField(*field);
			}
			else if (const auto* spread = std::get_if<FragmentSpread>(&selection.node))
			{
				if (!spread->directives.empty()
					&& !shouldInclude(spread->directives, _context.variables))
				{
					continue;
				}

				// A named fragment is expanded once per collector, which also ends the recursion
				// if fragments spread each other in a cycle. The directives are tested before
				// this, so a skipped spread does not mark the name, and a later spread of the same
				// fragment still counts.
				if (!_visited.emplace(spread->name).second)
				{
					continue;
				}

				const auto* fragment = _context.document.findFragment(spread->name);

				// An unknown fragment or one for another type adds nothing and is not an error
				// here; reporting it is left to validation, which the callers run first.
				if (!fragment || !_object.matchesType(fragment->typeCondition))
				{
					continue;
				}

				collect(fragment->selectionSet);
			}
			else
			{
				const auto& inlineFragment = std::get<InlineFragment>(selection.node);

				if (!inlineFragment.directives.empty()
					&& !shouldInclude(inlineFragment.directives, _context.variables))
				{
					continue;
				}

				if (!inlineFragment.typeCondition.empty()
					&& !_object.matchesType(inlineFragment.typeCondition))
				{
					continue;
				}

				collect(inlineFragment.selectionSet);
			}
		}
	}

private:
	void addField(const Field& field)
	{
		const auto key = field.responseKey();

		// Below 16 groups a linear scan finds the key without building a hash table. From 16 on
		// the index is used, so a selection with many distinct keys does not cost quadratic time.
		if (_groups.size() < 16)
		{
			for (auto& group : _groups)
			{
				if (group.responseKey == key)
				{
					group.more.push_back(&field);
					return;
				}
			}
		}
		else
		{
			// The index is filled once, when the first field arrives with 16 or more groups
			// present. It must cover the groups added by the scan above, or their keys would be
			// added a second time.
			if (_index.empty())
			{
				for (std::size_t i = 0; i < _groups.size(); ++i)
				{
					_index.emplace(_groups[i].responseKey, i);
				}
			}

			const auto it = _index.find(key);

			if (it != _index.end())
			{
				_groups[it->second].more.push_back(&field);
				return;
			}

			// Stores the position the new group is about to take, so this must run before
			// emplace_back. Positions are kept rather than pointers because growing the vector
			// moves the groups.
			_index.emplace(key, _groups.size());
		}

		auto& added = _groups.emplace_back();
		added.responseKey = key;
		added.first = &field;
	}

	const ExecutionContext& _context;
	const Object& _object;
	std::vector<FieldGroup>& _groups;
	internal::sorted_set<std::string_view> _visited;
	std::unordered_map<std::string_view, std::size_t> _index;
};

// Merges the arguments written in the query with the schema defaults for this type and field.
// Written arguments come first and win. With a default of first: 10, the field items(first: 5)
// gets 5, while items and items(first: $n) with n absent both get 10.
response::Value argumentsValue(const ExecutionContext& context, const Object& object,
	const Field& field)
{
	response::Value result(response::Type::Map);

	const response::Value* defaults = nullptr;

	if (context.argumentDefaults)
	{
		const auto it = context.argumentDefaults->map.find({ object.typeName(), field.name });

		if (it != context.argumentDefaults->map.end())
		{
			defaults = &it->second;
		}
	}

	if (field.arguments.empty() && !defaults)
	{
		return result;
	}

	response::MapType members;
	members.reserve(field.arguments.size() + (defaults ? defaults->size() : 0));

	for (const auto& argument : field.arguments)
	{
		response::Value value;

		if (valueFromLiteral(argument.value, context.variables, value))
		{
			members.emplace_back(std::string(argument.name), std::move(value));
		}
	}

	if (defaults)
	{
		for (const auto& [name, value] : *defaults)
		{
			bool present = false;

			// Compares names only, so an explicit null counts as present and is not replaced by
			// the default. The scan is linear, over what is normally a handful of arguments.
			for (const auto& member : members)
			{
				if (member.first == name)
				{
					present = true;
					break;
				}
			}

			if (!present)
			{
				members.emplace_back(name, value);
			}
		}
	}

	result.set<response::MapType>(std::move(members));
	return result;
}

void appendErrors(std::vector<schema_error>& target, std::vector<schema_error>&& source)
{
	if (source.empty())
	{
		return;
	}

	// Takes over the whole buffer when there is nothing to keep, so errors from one nested level
	// move up without being moved one by one.
	if (target.empty())
	{
		target = std::move(source);
		return;
	}

	target.insert(target.end(),
		std::make_move_iterator(source.begin()),
		std::make_move_iterator(source.end()));
}

// Turns the exception being handled into field errors. Call it only from inside a catch block: it
// rethrows the current exception to find its type, and a bare throw with none active ends the
// program.
void fieldException(std::vector<schema_error>& errors, std::string_view responseKey,
	schema_location location, const field_path* path)
{
	try
	{
		throw;
	}
	catch (const schema_exception& ex)
	{
		for (const auto& item : ex.getStructuredErrors())
		{
			auto copy = item;

			if (copy.location.line == 0)
			{
				copy.location = location;
			}

			if (copy.path.empty())
			{
				copy.path = buildErrorPath(path);
			}

			errors.push_back(std::move(copy));
		}
	}
	catch (const std::exception& ex)
	{
		errors.push_back({ "Field error name: " + std::string(responseKey)
				+ " unknown error: " + ex.what(),
			location,
			buildErrorPath(path) });
	}
	catch (...)
	{
		errors.push_back({ "Field error name: " + std::string(responseKey)
				+ " unknown error: unknown exception",
			location,
			buildErrorPath(path) });
	}
}

} // namespace

namespace {

// The resolver of the group's field on object: for a type with shared resolvers, looked up once
// per request and kept in the group.
Object::FieldResolver groupResolver(const FieldGroup& group, const Object& object)
{
	const auto* const type = object.sharedResolvers();

	if (!type)
	{
		return object.findResolver(group.first->name);
	}

	// The lookup is repeated only when the object's type differs from the one last seen by this
	// group. A list of 100 objects of one type therefore needs one lookup. A missing field is
	// remembered too, as a null resolver.
	if (group.resolverType != type)
	{
		const auto it = type->resolvers.find(group.first->name);
		group.resolver = it == type->resolvers.end() ? nullptr : it->second;
		group.resolverType = type;
	}

	return group.resolver ? Object::FieldResolver { object, group.resolver } : Object::FieldResolver {};
}

} // namespace

// Resolves the groups one after another and builds the data Map in the same order. A field is
// finished, including its nested objects, before the next one starts, so top level mutations run
// in sequence. A failing field becomes null with its errors recorded, and its siblings still run.
// parentPath is null for the operation's root.
ResolverResult executeFields(const ExecutionContext& context, const Object& object,
	const std::vector<FieldGroup>& groups, const field_path* parentPath)
{
	ResolverResult result { response::Value(response::Type::Map) };
	response::MapType data;
	data.reserve(groups.size());

	const auto& empty = emptyMap();
	const SelectionSetParams selectionSetParams { context.state,
		context.operationDirectives,
		empty,
		empty,
		empty,
		parentPath,
		std::launch::deferred };
	const bool returnsConversions = object.resolversReturnConversions();

	object.beginSelectionSet(selectionSetParams);

	for (const auto& group : groups)
	{
		const Field& field = *group.first;
		const auto location = field.pos.location();
		// Lives on the stack and links to the parent's entry, so nested levels can point at it
		// without copying. This holds because the field's future is drained before the iteration
		// ends.
		field_path path { parentPath, group.responseKey };

		const auto resolver = groupResolver(group, object);

		if (!resolver)
		{
			// The key is still answered, with null, so the data keeps one entry for each group.
			data.emplace_back(std::string(group.responseKey), response::Value());
			result.errors.push_back({ "Unknown field name: " + std::string(field.name),
				location,
				buildErrorPath(&path) });
			continue;
		}

		// The field's place in the answer, filled by the conversion where it can.
		auto& value = data.emplace_back(std::piecewise_construct,
							  std::forward_as_tuple(group.responseKey),
							  std::forward_as_tuple())
						  .second;
		// Remembers where this field's errors begin. The slot can add errors straight to
		// result.errors, and both the future branch and the catch below cut back to this count so
		// that a discarded answer leaves no errors behind.
		const auto errorCount = result.errors.size();

		try
		{
			ResolverParams resolverParams(ExecutorField {},
				selectionSetParams,
				field.name,
				location,
				&context,
				&group);
			resolverParams.errorPath = &path;

			// Also needed when the query writes no arguments, as long as the schema has defaults,
			// since they may apply to this field.
			if (!field.arguments.empty() || context.argumentDefaults)
			{
				resolverParams.arguments = argumentsValue(context, object, field);
			}

			if (!field.directives.empty())
			{
				resolverParams.fieldDirectives = directivesValue(field.directives, context.variables);
			}

			// The resolver answers through the slot when its object promised to return the
			// conversion of these very params (see DeferredSlot), else through its future.
			DeferredSlot slot(returnsConversions ? &resolverParams : nullptr, &value, &result.errors);
			resolverParams.deferredSlot = &slot;
			slot.arm();
			// The params are moved into the resolver, so the code after this call reads only the
			// future and the slot.
			auto future = resolver(std::move(resolverParams));
			slot.disarm();

			// There are three ways to answer, tried in order: a valid future, a result held by the
			// slot, or a value the slot has already delivered in place, which needs no further
			// work. If none applies, the logic_error is caught below and reported as an error of
			// this field.
			if (future.valid())
			{
				// The future answers, whatever the slot got.
				auto fieldResult = future.get();
				result.errors.resize(errorCount);
				value = std::move(fieldResult.data);
				appendErrors(result.errors, std::move(fieldResult.errors));
			}
			else if (slot.hasResult())
			{
				auto fieldResult = slot.take();
				value = std::move(fieldResult.data);
				appendErrors(result.errors, std::move(fieldResult.errors));
			}
			else if (!slot.delivered())
			{
				throw std::logic_error("the resolver answered no result");
			}
		}
		catch (...)
		{
			// Overwrites whatever was partly written before the failure. Had there been 2 errors
			// before this field and 3 after, the count goes back to 2 before the exception itself
			// is recorded.
			value = response::Value();
			result.errors.resize(errorCount);
			fieldException(result.errors, group.responseKey, location, &path);
		}
	}

	// Reached even when fields failed, since the loop catches whatever a resolver throws.
	object.endSelectionSet(selectionSetParams);

	result.data.set<response::MapType>(std::move(data));
	return result;
}

// Executes the selection below a field on the object it answered, using the context and group that
// executeFields put into the params. Without them there is no selection to run, and the result is
// an empty Map.
ResolverResult resolveObject(const Object& object, const ResolverParams& params)
{
	if (!params.executionContext || !params.fieldGroup)
	{
		return ResolverResult { response::Value(response::Type::Map) };
	}

	const auto& context = *params.executionContext;
	const auto& group = *params.fieldGroup;
	auto collect = [&context, &object, &group](std::vector<FieldGroup>& groups) {
		groups.reserve(group.first->selectionSet.selections.size());
		FieldCollector collector(context, object, groups);

		// All fields merged under one key contribute their sub-selections, so a { x } a { y }
		// yields x and y on the same object. They share one collector so that equal keys merge and
		// a fragment is expanded once across them.
		group.forEach([&collector](const Field& field) {
			collector.collect(field.selectionSet);
		});
	};

	// An object with several type names, or none, gets its fields collected anew on each call; the
	// caches below are keyed by a single type name.
	if (object.typeNames().size() != 1)
	{
		std::vector<FieldGroup> groups;
		collect(groups);
		return executeFields(context, object, groups, params.errorPath);
	}

	const auto typeName = object.typeName();

	// Every object a field answers is usually of one type: its selection is kept in the group.
	if (!group.children)
	{
		group.children = std::make_unique<std::vector<FieldGroup>>();
		group.childType = typeName;
		collect(*group.children);
	}

	// Type names are the literals of the type's class: the same text is usually the same pointer.
	if ((group.childType.data() == typeName.data() && group.childType.size() == typeName.size())
		|| group.childType == typeName)
	{
		return executeFields(context, object, *group.children, params.errorPath);
	}

	// Takes the types after the first. For a list answering A, B, A, B, A's fields sit in
	// group.children and B's are collected here once, for the second item. Nested calls may insert
	// into this map while cached is in use, which is fine because std::map does not move its
	// entries.
	auto& cached = context.collected[ExecutionContext::CollectedKey { &group, typeName }];

	if (!cached)
	{
		cached = std::make_unique<std::vector<FieldGroup>>();
		collect(*cached);
	}

	return executeFields(context, object, *cached, params.errorPath);
}

namespace {

// Holds either an operation or errors, never both. The pointer refers into the document, which
// must outlive it.
struct OperationChoice
{
	const OperationDefinition* operation = nullptr;
	std::vector<schema_error> errors;
};

// An empty name is accepted only when the document holds exactly one operation. A name that is
// given must match even if there is just one operation to choose from.
OperationChoice chooseOperation(const Document& document, std::string_view operationName)
{
	OperationChoice choice;

	if (operationName.empty())
	{
		if (document.operations.size() == 1)
		{
			choice.operation = &document.operations.front();
		}
		else if (document.operations.empty())
		{
			choice.errors.push_back({ "Must provide an operation." });
		}
		else
		{
			choice.errors.push_back(
				{ "Must provide operation name if query contains multiple operations." });
		}

		return choice;
	}

	for (const auto& operation : document.operations)
	{
		if (operation.name == operationName)
		{
			choice.operation = &operation;
			return choice;
		}
	}

	choice.errors.push_back({ "Unknown operation named '" + std::string(operationName) + "'." });
	return choice;
}

// Calls from_json on each string at any depth, leaving other scalars alone. Lists and maps are
// taken out of the value, changed and put back, so their items are moved rather than copied.
void markFromJson(response::Value& value)
{
	switch (value.type())
	{
		case response::Type::String:
			value.from_json();
			break;

		case response::Type::List:
		{
			auto items = value.release<response::ListType>();

			for (auto& item : items)
			{
				markFromJson(item);
			}

			value.set<response::ListType>(std::move(items));
			break;
		}

		case response::Type::Map:
		{
			auto members = value.release<response::MapType>();

			for (auto& member : members)
			{
				markFromJson(member.second);
			}

			value.set<response::MapType>(std::move(members));
			break;
		}

		default:
			break;
	}
}

// Fills coerced with the declared variables only; extra entries in provided are ignored. Every
// definition is checked before returning, so several problems are reported together. Callers must
// not execute when errors are returned, although coerced is set even then.
std::vector<schema_error> coerceVariables(const OperationDefinition& operation,
	const response::Value& provided, response::Value& coerced)
{
	std::vector<schema_error> errors;
	response::MapType members;
	members.reserve(operation.variables.size());
	static const response::Value noVariables(response::Type::Map);

	for (const auto& definition : operation.variables)
	{
		const auto it = provided.find(definition.name);
		const bool nonNull = definition.type.kind == TypeNode::Kind::NonNull;

		if (it == provided.end())
		{
			// A default also satisfies a non-null type: $n: Int! = 5 without a value gives 5. A
			// nullable variable with neither value nor default stays out of the map, which is what
			// lets valueFromLiteral report it as absent.
			if (definition.defaultValue)
			{
				response::Value value;
				valueFromLiteral(*definition.defaultValue, noVariables, value);
				members.emplace_back(std::string(definition.name), std::move(value));
			}
			else if (nonNull)
			{
				errors.push_back({ "Variable '$" + std::string(definition.name)
						+ "' of required type '" + definition.type.toString()
						+ "' was not provided.",
					definition.pos.location() });
			}

			continue;
		}

		// An explicit null is refused even if the definition has a default, because defaults stand
		// in only for missing values.
		if (nonNull && it->second.type() == response::Type::Null)
		{
			errors.push_back({ "Variable '$" + std::string(definition.name)
					+ "' of non-null type '" + definition.type.toString()
					+ "' must not be null.",
				definition.pos.location() });
			continue;
		}

		// Values are not type-checked here: wrong kinds surface when arguments are read.
		members.emplace_back(std::string(definition.name), it->second);
	}

	coerced = response::Value(response::Type::Map);
	coerced.set<response::MapType>(std::move(members));
	return errors;
}

// The answer for a request that never started executing: it has "errors" but no "data" key, unlike
// resultDocument, which includes "data" even when fields failed.
response::Value errorDocument(const std::vector<schema_error>& errors)
{
	response::MapType members;
	members.emplace_back("errors", buildErrorValues(errors));
	response::Value document(response::Type::Map);
	document.set<response::MapType>(std::move(members));
	return document;
}

response::Value resultDocument(ResolverResult&& result)
{
	response::MapType members;
	members.reserve(2);
	members.emplace_back("data", std::move(result.data));

	if (!result.errors.empty())
	{
		members.emplace_back("errors", buildErrorValues(result.errors));
	}

	response::Value document(response::Type::Map);
	document.set<response::MapType>(std::move(members));
	return document;
}

} // namespace
} // namespace detail

// ---------------------------------------------------------------------------------
// Request
// ---------------------------------------------------------------------------------

namespace {


// Argument defaults of the schema's object fields, parsed once.
std::shared_ptr<const detail::ArgumentDefaults> collectArgumentDefaults(
	const schema::Schema& schema)
{
	// The map is keyed by string views of type and field names rather than copies, so the named
	// text must stay alive as long as the map does.
	auto defaults = std::make_shared<detail::ArgumentDefaults>();
	static const response::Value noVariables(response::Type::Map);

	for (const auto& [name, type] : schema.types())
	{
		// Lookups use the type name of the object being executed, so entries for other kinds of
		// type would not be found.
		if (type->kind() != introspection::TypeKind::OBJECT)
		{
			continue;
		}

		const auto& objectType = static_cast<const schema::ObjectType&>(*type);

		for (const auto& field : objectType.fields())
		{
			response::MapType members;

			for (const auto& arg : field->args())
			{
				if (arg->defaultValue().empty())
				{
					continue;
				}

				const auto parsed = peg::detail::parseConstValue(arg->defaultValue());
				response::Value value;
				detail::valueFromLiteral(parsed->value, noVariables, value);
				members.emplace_back(std::string(arg->name()), std::move(value));
			}

			if (!members.empty())
			{
				response::Value map(response::Type::Map);
				map.set<response::MapType>(std::move(members));
				defaults->map.emplace(std::make_pair(objectType.name(), field->name()),
					std::move(map));
			}
		}
	}

	// A null result lets executeFields skip building arguments for fields that have none written.
	if (defaults->map.empty())
	{
		return nullptr;
	}

	return defaults;
}

} // namespace

// The defaults are read from the member _schema, since the parameter has been moved from. Members
// are initialised in the order of their declaration, so _schema must be declared before
// _argumentDefaults.
Request::Request(TypeMap&& operationTypes, std::shared_ptr<schema::Schema> schema)
	: _operations(std::move(operationTypes))
	, _schema(std::move(schema))
	, _argumentDefaults(_schema ? collectArgumentDefaults(*_schema) : nullptr)
{
}

Request::~Request() = default;

std::vector<schema_error> Request::validate(const peg::ast& query) const
{
	if (!query.valid())
	{
		return { { "Empty document." } };
	}

	if (!_schema)
	{
		return { { "No schema." } };
	}

	const auto& document = *query.document();
	// The cached result lives in the document, which several requests may validate at once. The
	// lock covers the check, the validation and the copying of the returned errors.
	std::lock_guard lock(document.validationMutex);

	// The address alone is not enough: a new schema could be allocated where a destroyed one used
	// to be. The expired owner reveals that case and forces a new validation. Only the latest
	// schema is remembered, so alternating between two schemas validates each time.
	if (document.validatedSchema == _schema.get() && !document.validatedSchemaOwner.expired())
	{
		return document.validationErrors;
	}

	document.validationErrors = detail::validateDocument(*_schema, document);
	document.validatedSchema = _schema.get();
	document.validatedSchemaOwner = std::shared_ptr<const void>(_schema, _schema.get());
	return document.validationErrors;
}

namespace {

response::Value executeOperation(const detail::ArgumentDefaults* defaults,
	const std::shared_ptr<RequestState>& state, const Document& document,
	const OperationDefinition& operation, const response::Value& variables,
	const std::shared_ptr<Object>& root)
{
	// Covers both an operation type missing from the map and one registered with a null object.
	if (!root)
	{
		return detail::errorDocument({ { "Schema is not configured to execute "
			+ std::string(operationTypeName(operation.operation)) + " operation." } });
	}

	// The context keeps references to the document, state and variables, so it must not outlive
	// this call. That holds because executeFields completes before the function returns.
	detail::ExecutionContext context { document,
		state,
		variables,
		detail::directivesValue(operation.directives, variables),
		defaults };

	std::vector<detail::FieldGroup> groups;
	groups.reserve(operation.selectionSet.selections.size());
	detail::FieldCollector collector(context, *root, groups);
	collector.collect(operation.selectionSet);

	return detail::resultDocument(detail::executeFields(context, *root, groups, nullptr));
}

} // namespace

// Nothing runs until the caller waits on the future, and then it runs on the caller's thread. The
// Request is captured by raw pointer and must outlive the future, while the query, state, name and
// variables are owned by the task. Problems with the document, operation or variables come back as
// an error document instead of an exception.
std::future<response::Value> Request::resolve(const std::shared_ptr<RequestState>& state,
	const peg::ast& query, std::string_view operationName, response::Value&& variables) const
{
	return std::async(std::launch::deferred,
		[this,
			state,
			query,
			operationName = std::string(operationName),
			variables = std::move(variables)]() mutable -> response::Value {
			if (auto errors = validate(query); !errors.empty())
			{
				return detail::errorDocument(errors);
			}

			const auto& document = *query.document();
			auto choice = detail::chooseOperation(document, operationName);

			if (!choice.operation)
			{
				return detail::errorDocument(choice.errors);
			}

			const auto& operation = *choice.operation;

			if (operation.operation == OperationType::Subscription)
			{
				return detail::errorDocument(
					{ { "Subscription operations must be registered with subscribe." } });
			}

			// Must come before coercion, which copies the provided values into the map the
			// resolvers see. Defaults written in the query are built from literals and are not
			// marked.
			detail::markFromJson(variables);

			response::Value coerced;

			if (auto errors = detail::coerceVariables(operation, variables, coerced);
				!errors.empty())
			{
				return detail::errorDocument(errors);
			}

			const auto it = _operations.find(operationTypeName(operation.operation));
			const std::shared_ptr<Object> root =
				it == _operations.end() ? nullptr : it->second;

			return executeOperation(_argumentDefaults.get(), state, document, operation, coerced, root);
		});
}

// Checks everything up front and registers only at the end, so a throw on the way leaves no entry
// behind. Failures are thrown as schema_exception, whereas resolve puts them in the answered
// document.
SubscriptionKey Request::subscribe(SubscriptionParams&& params, SubscriptionCallback&& callback)
{
	if (auto errors = validate(params.query); !errors.empty())
	{
		throw schema_exception(std::move(errors));
	}

	const auto& document = *params.query.document();
	auto choice = detail::chooseOperation(document, params.operationName);

	if (!choice.operation)
	{
		throw schema_exception(std::move(choice.errors));
	}

	const auto& operation = *choice.operation;

	if (operation.operation != OperationType::Subscription)
	{
		throw schema_exception { { "Expected a subscription operation, found '"
			+ std::string(operationTypeName(operation.operation)) + "'." } };
	}

	detail::markFromJson(params.variables);

	auto data = std::make_shared<detail::SubscriptionData>();

	if (auto errors = detail::coerceVariables(operation, params.variables, data->variables);
		!errors.empty())
	{
		throw schema_exception(std::move(errors));
	}

	const auto it = _operations.find("subscription");

	if (it == _operations.end() || !it->second)
	{
		throw schema_exception { { "Schema is not configured to execute subscription operation." } };
	}

	// This context serves only to collect the top level field and no resolver runs with it, so it
	// gets no directives and no argument defaults.
	detail::ExecutionContext context { document,
		params.state,
		data->variables,
		response::Value(response::Type::Map),
		nullptr };
	std::vector<detail::FieldGroup> groups;
	detail::FieldCollector collector(context, *it->second, groups);
	collector.collect(operation.selectionSet);

	// Counts response keys after merging and after skip and include, so selecting the same field
	// twice under one key still counts as one.
	if (groups.size() != 1)
	{
		throw schema_exception { { "Subscriptions must select exactly one top level field." } };
	}

	// Stores the field's name, not its alias, since deliver compares against it: a: messageAdded
	// is registered as "messageAdded", although the answer uses the key "a".
	data->fieldName = std::string(groups.front().first->name);
	data->query = params.query;
	// Points into the document reached through the query, so the copy in data->query has to refer
	// to that same document and keep it alive for later deliveries.
	data->operation = &operation;
	data->state = std::move(params.state);
	data->callback = std::move(callback);

	std::lock_guard lock(_subscriptionMutex);
	data->key = _nextKey++;
	const auto key = data->key;
	_subscriptions.emplace(key, std::move(data));
	return key;
}

void Request::unsubscribe(SubscriptionKey key)
{
	std::shared_ptr<const detail::SubscriptionData> removed;

	{
		std::lock_guard lock(_subscriptionMutex);
		const auto it = _subscriptions.find(key);

		if (it == _subscriptions.end())
		{
			return;
		}

		// Moved out before erasing so that the entry's destruction, which may run destructors of
		// objects held by the callback, waits until the lock is released. A deliver already
		// holding this entry keeps it alive beyond that.
		removed = std::move(it->second);
		_subscriptions.erase(it);
	}

	// removed is released here, outside the lock.
}

// Runs the callbacks of the subscriptions to one field. The matches are copied under the lock and
// called without it, so a callback may subscribe or unsubscribe. A subscription removed after the
// copy still gets this delivery.
void Request::deliver(const SubscriptionName& name,
	const std::shared_ptr<Object>& subscriptionObject) const
{
	std::vector<std::shared_ptr<const detail::SubscriptionData>> targets;

	{
		std::lock_guard lock(_subscriptionMutex);

		for (const auto& [key, data] : _subscriptions)
		{
			if (data->fieldName == name)
			{
				targets.push_back(data);
			}
		}
	}

	// An object passed by the caller takes precedence over the registered one. If both are null,
	// executeOperation answers an error document to each subscriber.
	std::shared_ptr<Object> root = subscriptionObject;

	if (!root)
	{
		const auto it = _operations.find("subscription");

		if (it != _operations.end())
		{
			root = it->second;
		}
	}

	std::exception_ptr firstError;

	for (const auto& target : targets)
	{
		// Deferred, so the operation is executed only if the callback waits on the future, and on
		// that thread. The task owns the subscription and the root but holds the Request by raw
		// pointer, so a callback that stores the future must not use it after the Request is gone.
		auto future = std::async(std::launch::deferred, [this, target, root]() {
			return executeOperation(_argumentDefaults.get(),
				target->state,
				*target->query.document(),
				*target->operation,
				target->variables,
				root);
		});

		try
		{
			target->callback(std::move(future));
		}
		catch (...)
		{
			// A throwing callback does not keep the others from being called. The first exception
			// is rethrown after the loop and later ones are dropped.
			if (!firstError)
			{
				firstError = std::current_exception();
			}
		}
	}

	if (firstError)
	{
		std::rethrow_exception(firstError);
	}
}

std::size_t Request::subscriptionCount() const
{
	std::lock_guard lock(_subscriptionMutex);
	return _subscriptions.size();
}

} // namespace graphql::service
