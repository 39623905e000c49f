// GraphQL execution: objects with resolver maps, result and argument conversions, requests
// (resolve, subscribe, unsubscribe, deliver) and errors.
//
// ===================================================================================
// How generated (or hand-written) object classes plug in
// ===================================================================================
//
// Schema (SDL) of the example:
//
//   enum LinkType { STOP AUTOPLAY LOOP }
//   type Config { name: String  value: String }
//   type Item { id: ID!  link: LinkType  flags: [Boolean]  config: Config  children: [Item] }
//   type Query { item(id: ID!, depth: Int): Item }
//
// --- The enumeration (header, visible wherever the enum is converted) ---
//
//   namespace example {
//   enum class LinkType { STOP, AUTOPLAY, LOOP };
//   inline constexpr std::array<std::string_view, 3> s_namesLinkType { "STOP", "AUTOPLAY", "LOOP" };
//   } // namespace example
//
//   namespace graphql::service {
//   // Both specialisations MUST be declared before any use (in the header), otherwise the
//   // generic template is instantiated and its static_assert fires.
//   template <>
//   example::LinkType ModifiedArgument<example::LinkType>::convert(const response::Value& value);
//   template <>
//   std::future<ResolverResult> ModifiedResult<example::LinkType>::convert(
//       FieldResult<example::LinkType>&& result, ResolverParams&& params);
//   } // namespace graphql::service
//
// --- The enumeration (source) ---
//
//   namespace graphql::service {
//   template <>
//   example::LinkType ModifiedArgument<example::LinkType>::convert(const response::Value& value)
//   {
//       if (value.maybe_enum()) // EnumValue literal, or a String from the JSON variables
//       {
//           const auto& text = value.get<response::StringType>();
//           for (std::size_t i = 0; i < example::s_namesLinkType.size(); ++i)
//               if (text == example::s_namesLinkType[i])
//                   return static_cast<example::LinkType>(i);
//       }
//       throw schema_exception { { "not a valid LinkType value" } };
//   }
//
//   template <>
//   std::future<ResolverResult> ModifiedResult<example::LinkType>::convert(
//       FieldResult<example::LinkType>&& result, ResolverParams&& params)
//   {
//       // resolve(): converts at once when result holds a value, deferred when it holds a
//       // future; exceptions become field errors ("Field name: <name> unknown error: ...").
//       return resolve(std::move(result), std::move(params),
//           [](example::LinkType&& value, const ResolverParams&) {
//               response::Value out(response::Type::EnumValue);
//               out.set<response::StringType>(
//                   std::string { example::s_namesLinkType[static_cast<std::size_t>(value)] });
//               return out;
//           });
//   }
//   } // namespace graphql::service
//
// --- An object type ---
//
//   namespace example::object {
//   class Item : public graphql::service::Object
//   {
//   public:
//       Item()
//           : Object({ "Item" },
//               {
//                   { "id", [this](ResolverParams&& p) { return resolveId(std::move(p)); } },
//                   { "link", [this](ResolverParams&& p) { return resolveLink(std::move(p)); } },
//                   { "flags", [this](ResolverParams&& p) { return resolveFlags(std::move(p)); } },
//                   { "config", [this](ResolverParams&& p) { return resolveConfig(std::move(p)); } },
//                   { "children", [this](ResolverParams&& p) { return resolveChildren(std::move(p)); } },
//                   { "__typename", [this](ResolverParams&& p) { return resolve_typename(std::move(p)); } },
//               })
//       {
//       }
//
//       virtual FieldResult<response::IdType> getId(FieldParams&&) const
//       { throw std::runtime_error("Item::getId is not implemented"); }
//       virtual FieldResult<std::optional<LinkType>> getLink(FieldParams&&) const { ... }
//       virtual FieldResult<std::optional<std::vector<std::optional<bool>>>> getFlags(FieldParams&&) const { ... }
//       virtual FieldResult<std::shared_ptr<Config>> getConfig(FieldParams&&) const { ... }
//       virtual FieldResult<std::optional<std::vector<std::shared_ptr<Item>>>> getChildren(FieldParams&&) const { ... }
//
//   private:
//       std::future<ResolverResult> resolveId(ResolverParams&& params)
//       {
//           std::unique_lock lock(_resolverMutex);          // the Object's resolver mutex
//           auto directives = std::move(params.fieldDirectives);
//           auto result = getId(FieldParams(SelectionSetParams { params }, std::move(directives)));
//           lock.unlock();
//           // No modifier (ID!): converted at once.
//           return ModifiedResult<response::IdType>::convert(std::move(result), std::move(params));
//       }
//       std::future<ResolverResult> resolveLink(ResolverParams&& params)
//       {   ... same, then:
//           return ModifiedResult<LinkType>::convert<TypeModifier::Nullable>(std::move(result), std::move(params));
//       }
//       std::future<ResolverResult> resolveFlags(ResolverParams&& params)
//       {   ... same, then:
//           return ModifiedResult<bool>::convert<TypeModifier::Nullable, TypeModifier::List,
//               TypeModifier::Nullable>(std::move(result), std::move(params));
//       }
//       std::future<ResolverResult> resolveConfig(ResolverParams&& params)
//       {   ... same, then (an object type: FieldResult<std::shared_ptr<Config>>):
//           return ModifiedResult<Config>::convert<TypeModifier::Nullable>(std::move(result), std::move(params));
//       }
//       std::future<ResolverResult> resolveChildren(ResolverParams&& params)
//       {   ... same, then:
//           return ModifiedResult<Item>::convert<TypeModifier::Nullable, TypeModifier::List,
//               TypeModifier::Nullable>(std::move(result), std::move(params));
//       }
//       std::future<ResolverResult> resolve_typename(ResolverParams&& params)
//       {   // no lock, no getter; a non-null String converted at once
//           return ModifiedResult<std::string>::convert(std::string { "Item" }, std::move(params));
//       }
//   };
//   } // namespace example::object
//
// --- The same type with shared resolvers (what schema/generate.py writes) ---
//
// Each object of the class above builds its own map of std::function objects. A class may
// instead keep one Object::TypeResolvers for all its objects, a function-local static: its type
// names, its resolvers as plain functions that take the object they run on, a function that
// binds them to one object (what resolvers() answers, made on first use) and the conversion
// promise. Building such an object then allocates nothing for its resolvers:
//
//   const service::Object::TypeResolvers& Item::typeResolvers()   // private static
//   {
//       static const service::Object::TypeResolvers type {
//           { "Item"sv },
//           {
//               { "id"sv, [](const service::Object& self, ResolverParams&& p)
//                   { return static_cast<const Item&>(self).resolveId(std::move(p)); } },
//               ...
//           },
//           [](const service::Object& self) { return static_cast<const Item&>(self).boundResolvers(); },
//           true };   // every resolver returns its conversion (setResolversReturnConversions)
//       return type;
//   }
//   Item::Item() : Object(typeResolvers()) {}
//
// The executor finds a field's resolver with Object::findResolver, whichever way it was built.
//
// --- A root field with arguments (Query.item(id: ID!, depth: Int)) ---
//
//   std::future<ResolverResult> Query::resolveItem(ResolverParams&& params)
//   {
//       // 1. Arguments first, before the lock. require rewrites conversion errors to
//       //    "Invalid argument: id error: ..." and throws schema_exception.
//       auto argId = ModifiedArgument<response::IdType>::require("id", params.arguments);
//       //    An optional argument: absent or null gives std::nullopt.
//       auto argDepth = ModifiedArgument<int>::require<TypeModifier::Nullable>("depth", params.arguments);
//       //    A required list [ID]!: ModifiedArgument<response::IdType>::require<TypeModifier::List,
//       //    TypeModifier::Nullable>(...) gives std::vector<std::optional<IdType>>.
//       // 2. Lock, call the getter, unlock.
//       std::unique_lock lock(_resolverMutex);
//       auto directives = std::move(params.fieldDirectives);
//       auto result = getItem(FieldParams(SelectionSetParams { params }, std::move(directives)),
//           std::move(argId), std::move(argDepth));
//       lock.unlock();
//       // 3. Convert (deferred for Nullable/List).
//       return ModifiedResult<Item>::convert<TypeModifier::Nullable>(std::move(result), std::move(params));
//   }
//
// An input object type T gets `template <> T ModifiedArgument<T>::convert(const response::Value&)`
// (declared in the header like the enum's), which reads members with
// ModifiedArgument<M>::require<...>("member", value) and throws schema_exception
// { { "not an object" } } when value is not a Map.
//
// Rules the library relies on:
// - An Object is never copied or moved (its resolvers capture or receive it); a record's copy
//   constructor runs the type's default constructor, giving the copy its own map and mutex.
// - FieldParams/ResolverParams refer to execution state: they are valid during the resolver
//   call and its conversion only; a getter must not keep them.
// - The library never starts a thread: every future it makes is ready or std::launch::deferred,
//   collected on the thread that executes the request.
// - Generated classes call setResolversReturnConversions() in their constructor: every
//   resolver of theirs ends with `return ModifiedResult<...>::convert(..., std::move(params));`
//   handing on the very params object it received, so the executor may take the result without
//   a std::future per field (detail::DeferredSlot; convert then answers an empty future, which
//   the resolver just returns). Objects that don't call it (hand-written resolvers that wait on
//   or wrap what convert answers) always get ordinary futures.
// ===================================================================================
#pragma once

#include "graphqlservice/GraphQLParse.h"
#include "graphqlservice/GraphQLResponse.h"
#include "graphqlservice/GraphQLSchema.h"
#include "graphqlservice/internal/SortedMap.h"

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace graphql::service {

// ---------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------

// 1-based; line 0 means "no location".
struct schema_location
{
	std::size_t line = 0;
	std::size_t column = 1;

	bool operator==(const schema_location&) const = default;
};

using path_segment = std::variant<std::string, std::size_t>;
using error_path = std::vector<path_segment>;

struct schema_error
{
	std::string message;
	schema_location location {};
	error_path path {};
	// Further locations after location (validation errors that point at several places).
	std::vector<schema_location> additionalLocations {};
};

// {"message": ..., "locations": [{"line": L, "column": C}, ...]?, "path": [...]?}
response::Value buildErrorValue(const schema_error& error);
// A List of the above.
response::Value buildErrorValues(const std::vector<schema_error>& errors);

// Errors of a schema operation: argument conversion, validation, subscription registration.
// Deliberately NOT derived from std::runtime_error (callers catch it separately).
class schema_exception : public std::exception
{
public:
	// throw schema_exception { { "message" } } or { { "first", "second" } }.
	explicit schema_exception(std::vector<std::string>&& messages);

	// Structured errors (a std::vector<schema_error>, not a braced list).
	template <typename Errors>
		requires std::is_same_v<std::remove_cvref_t<Errors>, std::vector<schema_error>>
	explicit schema_exception(Errors&& structuredErrors)
		: schema_exception(std::vector<schema_error>(std::forward<Errors>(structuredErrors)), 0)
	{
	}

	schema_exception() = delete;

	// The messages joined by "; ", or "Unknown schema error" when there are none.
	const char* what() const noexcept override;

	const std::vector<schema_error>& getStructuredErrors() const& noexcept { return _errors; }
	std::vector<schema_error> getStructuredErrors() && noexcept { return std::move(_errors); }
	// A List of error objects (buildErrorValues).
	response::Value getErrors() const;

private:
	schema_exception(std::vector<schema_error>&& structuredErrors, int);

	std::vector<schema_error> _errors;
	std::string _what;
};

// ---------------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------------

// The path of a field during execution: a linked list from the innermost segment outwards,
// living on the executor's stack. buildErrorPath turns it into a response path.
struct field_path
{
	const field_path* parent = nullptr;
	std::variant<std::string_view, std::size_t> segment;
};

error_path buildErrorPath(const field_path* path);

// Per-request state handed through to the getters (the server passes none).
struct RequestState : std::enable_shared_from_this<RequestState>
{
	virtual ~RequestState() = default;
};

namespace detail {

struct ExecutionContext;
struct FieldGroup;
class DeferredSlot;
struct SubscriptionData;
struct ArgumentDefaults;

// Marks the executor's own ResolverParams constructor.
struct ExecutorField
{
};

} // namespace detail

// The selection-set part of the resolver parameters. Directives are Maps of
// directive name -> Map of arguments. Cheap to copy (references into execution state).
struct SelectionSetParams
{
	const std::shared_ptr<RequestState>& state;
	const response::Value& operationDirectives;
	const response::Value& fragmentDefinitionDirectives;
	const response::Value& fragmentSpreadDirectives;
	const response::Value& inlineFragmentDirectives;
	// The field's path (innermost segment first); nullptr at the root.
	const field_path* errorPath = nullptr;
	// Always std::launch::deferred: the library never starts a thread.
	std::launch launch = std::launch::deferred;
};

// What a getter receives.
struct FieldParams : SelectionSetParams
{
	explicit FieldParams(SelectionSetParams&& selectionSetParams, response::Value&& directives) noexcept
		: SelectionSetParams(std::move(selectionSetParams))
		, fieldDirectives(std::move(directives))
	{
	}

	// Map of the field's directives, e.g. {"include":{"if":true}}.
	response::Value fieldDirectives;
};

// What a resolver receives (by rvalue reference) and hands on to ModifiedResult::convert.
struct ResolverParams : SelectionSetParams
{
	// For the executor, and for unit tests of conversions (context and field may be null:
	// an object converted with such params resolves an empty selection).
	explicit ResolverParams(const SelectionSetParams& selectionSetParams,
		std::string_view fieldNameArg, response::Value&& argumentsArg,
		response::Value&& fieldDirectivesArg, schema_location locationArg = {},
		const detail::ExecutionContext* context = nullptr,
		const detail::FieldGroup* field = nullptr) noexcept
		: SelectionSetParams(selectionSetParams)
		, fieldName(fieldNameArg)
		, arguments(std::move(argumentsArg))
		, fieldDirectives(std::move(fieldDirectivesArg))
		, location(locationArg)
		, executionContext(context)
		, fieldGroup(field)
	{
	}

	// The executor's: the argument and directive maps made empty in place, filled afterwards
	// when the field has any.
	explicit ResolverParams(detail::ExecutorField, const SelectionSetParams& selectionSetParams,
		std::string_view fieldNameArg, schema_location locationArg,
		const detail::ExecutionContext* context, const detail::FieldGroup* field) noexcept
		: SelectionSetParams(selectionSetParams)
		, fieldName(fieldNameArg)
		, arguments(response::Type::Map)
		, fieldDirectives(response::Type::Map)
		, location(locationArg)
		, executionContext(context)
		, fieldGroup(field)
	{
	}

	// The field's name (not the alias).
	std::string_view fieldName;
	// Map of argument name -> value (variables substituted; absent arguments left out).
	response::Value arguments;
	// Map of the field's directives; resolvers move it into FieldParams.
	response::Value fieldDirectives;

	// The field's position in the document.
	schema_location getLocation() const noexcept { return location; }
	// The field's response path.
	error_path getErrorPath() const { return buildErrorPath(errorPath); }

	// Internal execution state.
	schema_location location;
	const detail::ExecutionContext* executionContext = nullptr;
	const detail::FieldGroup* fieldGroup = nullptr;
	// The executor's slot for the conversion of these very params (see detail::DeferredSlot).
	detail::DeferredSlot* deferredSlot = nullptr;
};

// The field's value with its errors.
struct ResolverResult
{
	response::Value data;
	std::vector<schema_error> errors {};
};

// What a getter answers: the value itself, or a future that delivers it later.
template <typename T>
class FieldResult
{
public:
	using value_type = T;

	FieldResult()
		requires std::is_default_constructible_v<T>
		: _value(std::in_place_index<0>)
	{
	}

	template <typename U>
		requires(!std::is_same_v<std::remove_cvref_t<U>, FieldResult>
			&& !std::is_same_v<std::remove_cvref_t<U>, std::future<T>>
			&& std::is_constructible_v<T, U &&>)
	FieldResult(U&& value)
		: _value(std::in_place_index<0>, std::forward<U>(value))
	{
	}

	FieldResult(std::future<T>&& future) noexcept
		: _value(std::in_place_index<1>, std::move(future))
	{
	}

	FieldResult(FieldResult&&) noexcept = default;
	FieldResult& operator=(FieldResult&&) noexcept = default;
	FieldResult(const FieldResult&) = delete;
	FieldResult& operator=(const FieldResult&) = delete;

	bool is_future() const noexcept { return _value.index() == 1; }

	// The value itself, when the result holds one (!is_future()): the conversions read it in
	// place rather than move it out.
	T& value() noexcept { return *std::get_if<0>(&_value); }

	// Moves the value out, waiting for the future if there is one (may throw what it throws).
	T get()
	{
		if (_value.index() == 1)
		{
			return std::get<1>(_value).get();
		}

		return std::move(std::get<0>(_value));
	}

private:
	std::variant<T, std::future<T>> _value;
};

enum class TypeModifier
{
	None,
	Nullable,
	List,
};

// ---------------------------------------------------------------------------------
// Object
// ---------------------------------------------------------------------------------

class Object
{
public:
	// The type names the object answers to (its own type's name).
	using TypeNames = internal::sorted_set<std::string_view>;
	using Resolver = std::function<std::future<ResolverResult>(ResolverParams&&)>;
	// Field name -> resolver; "__typename" included. Keys are string literals.
	using ResolverMap = internal::sorted_map<std::string_view, Resolver>;

	// A resolver of a type, shared by every object of the type: it runs on the object it is
	// given (the Object subobject of the type's class).
	using TypeResolver = std::future<ResolverResult> (*)(const Object& self, ResolverParams&& params);

	// What the objects of one type share (generated classes keep one per class, a function-local
	// static): building such an object allocates nothing for its type names and resolvers.
	struct TypeResolvers
	{
		TypeNames typeNames;
		// Field name -> resolver; "__typename" included. Keys are string literals.
		internal::sorted_map<std::string_view, TypeResolver> resolvers;
		// The map resolvers() answers for one object: the same resolvers bound to that object.
		ResolverMap (*bind)(const Object& self) = nullptr;
		// The promise of setResolversReturnConversions, made for every object of the type.
		bool returnsConversions = false;
	};

	explicit Object(TypeNames&& typeNames, ResolverMap&& resolvers);
	// An object of a type with shared resolvers; `type` outlives the object.
	explicit Object(const TypeResolvers& type) noexcept;

	// Virtual operations, in slot order: destructor, beginSelectionSet, endSelectionSet.
	virtual ~Object();
	// Called before and after the object's selection set is executed; no-ops.
	virtual void beginSelectionSet(const SelectionSetParams& params) const;
	virtual void endSelectionSet(const SelectionSetParams& params) const;

	Object(const Object&) = delete;
	Object(Object&&) = delete;
	Object& operator=(const Object&) = delete;
	Object& operator=(Object&&) = delete;

	bool matchesType(std::string_view typeName) const noexcept;
	const TypeNames& typeNames() const noexcept { return _type ? _type->typeNames : _typeNames; }
	// The object's own map, its resolvers bound to it. An object of a type with shared resolvers
	// makes it on first use (safe from several threads at once); the executor does not need it.
	const ResolverMap& resolvers() const;
	// The first (for generated classes: the only) type name.
	std::string_view typeName() const noexcept;

	// The resolver of a field, run on this object; false when the object has none for the name.
	class FieldResolver
	{
	public:
		FieldResolver() noexcept = default;
		FieldResolver(const Object& self, TypeResolver shared) noexcept
			: _self(&self)
			, _shared(shared)
		{
		}
		explicit FieldResolver(const Resolver& bound) noexcept
			: _bound(&bound)
		{
		}

		explicit operator bool() const noexcept { return _shared || (_bound && *_bound); }

		std::future<ResolverResult> operator()(ResolverParams&& params) const
		{
			return _shared ? _shared(*_self, std::move(params)) : (*_bound)(std::move(params));
		}

	private:
		const Object* _self = nullptr;
		TypeResolver _shared = nullptr;
		const Resolver* _bound = nullptr;
	};

	FieldResolver findResolver(std::string_view fieldName) const noexcept;
	// The resolvers the object's type shares, or nullptr for an object with a map of its own.
	// The executor keeps what it found in them per field of the document.
	const TypeResolvers* sharedResolvers() const noexcept { return _type; }

	// True when every resolver returns what ModifiedResult::convert answered, untouched.
	bool resolversReturnConversions() const noexcept
	{
		return _returnsConversions || (_type && _type->returnsConversions);
	}

protected:
	// Promise made by generated classes (see the rules at the top of this file).
	void setResolversReturnConversions() noexcept { _returnsConversions = true; }

	// The resolver mutex: a non-recursive mutex of this Object subobject. Generated resolvers
	// lock it around the getter call only (never around a conversion), so nested objects never
	// wait for their parent; the query root's resolvers take it shared (queries run together),
	// all others exclusive. A getter must not take it again.
	mutable std::shared_mutex _resolverMutex;

private:
	const TypeResolvers* _type = nullptr;
	TypeNames _typeNames;
	ResolverMap _resolvers;
	// The bound map of an object with shared resolvers, once made.
	mutable std::atomic<ResolverMap*> _bound { nullptr };
	bool _returnsConversions = false;
};

// ---------------------------------------------------------------------------------
// Result conversion
// ---------------------------------------------------------------------------------

template <typename Type>
inline constexpr bool isObjectType = std::is_base_of_v<Object, Type>;

template <typename Type>
inline constexpr bool isLibraryScalar = std::is_same_v<Type, std::string>
	|| std::is_same_v<Type, int> || std::is_same_v<Type, double> || std::is_same_v<Type, bool>
	|| std::is_same_v<Type, response::IdType> || std::is_same_v<Type, response::Value>;

// The getter's value type for a base type with modifiers (outermost first):
// an object type T is std::shared_ptr<T> (Nullable over it keeps the shared_ptr), other types
// are T; Nullable adds std::optional, List adds std::vector.
template <typename Type, TypeModifier... Modifiers>
struct ModifiedResultType;

template <typename Type>
struct ModifiedResultType<Type>
{
	using type = std::conditional_t<isObjectType<Type>, std::shared_ptr<Type>, Type>;
};

template <typename Type, TypeModifier... Other>
struct ModifiedResultType<Type, TypeModifier::None, Other...> : ModifiedResultType<Type, Other...>
{
};

template <typename Type, TypeModifier... Other>
struct ModifiedResultType<Type, TypeModifier::Nullable, Other...>
{
	using type = std::conditional_t<isObjectType<Type> && sizeof...(Other) == 0,
		std::shared_ptr<Type>, std::optional<typename ModifiedResultType<Type, Other...>::type>>;
};

template <typename Type, TypeModifier... Other>
struct ModifiedResultType<Type, TypeModifier::List, Other...>
{
	using type = std::vector<typename ModifiedResultType<Type, Other...>::type>;
};

namespace detail {

inline response::Value toResponseValue(std::string&& value)
{
	return response::Value(std::move(value));
}

inline response::Value toResponseValue(int value)
{
	return response::Value(value);
}

inline response::Value toResponseValue(double value)
{
	return response::Value(value);
}

inline response::Value toResponseValue(bool value)
{
	return response::Value(value);
}

response::Value toResponseValue(response::IdType&& value);

inline response::Value toResponseValue(response::Value&& value)
{
	return std::move(value);
}

// Executes the field's (merged) sub-selection on the object.
ResolverResult resolveObject(const Object& object, const ResolverParams& params);

// A failed conversion: a schema_exception's messages (with the field's location and path
// where they have none), or "Field name: <name> unknown error: <what>"; the data is null.
ResolverResult conversionError(std::exception_ptr error, const ResolverParams& params);

std::future<ResolverResult> readyResult(ResolverResult&& result);

// The executor's fast path. While the executor calls a resolver it arms a slot for the
// ResolverParams object it hands over (ResolverParams::deferredSlot); when the resolver passes
// that same object on to ModifiedResult::convert (the generated pattern), the conversion is
// stored in the slot (its result, or its deferred task) and convert answers an empty
// std::future, which the resolver returns. The executor then takes the result from the slot,
// running a deferred task after the resolver has returned, on the same thread: the same timing
// as a deferred future, without the cost of a std::future per field. The claimed params object
// is the executor's and lives until the executor has taken the result, so a task may refer to
// it rather than keep a copy. Any other caller of convert (a copy of the params, or a call after
// the resolver returned) gets an ordinary future.
//
// The executor may name where a finished conversion goes (its place in the answer and the
// error list): a result at hand is then written there at once instead of being kept.
class DeferredSlot
{
public:
	explicit DeferredSlot(const ResolverParams* owner, response::Value* value = nullptr,
		std::vector<schema_error>* errors = nullptr) noexcept
		: _owner(owner)
		, _value(value)
		, _errors(errors)
	{
	}

	~DeferredSlot()
	{
		clear();
		dropReady();
	}

	DeferredSlot(const DeferredSlot&) = delete;
	DeferredSlot& operator=(const DeferredSlot&) = delete;

	// Claims the slot when params is the object it was armed for (once, while armed).
	static DeferredSlot* claim(const ResolverParams& params) noexcept
	{
		auto* const slot = params.deferredSlot;

		if (!slot || !slot->_armed || slot->_claimed || slot->_owner != &params)
		{
			return nullptr;
		}

		slot->_claimed = true;
		return slot;
	}

	// Arms the slot for its owner, which must point to it (ResolverParams::deferredSlot).
	void arm() noexcept { _armed = _owner != nullptr; }
	// After the resolver returned: no later call may claim it.
	void disarm() noexcept { _armed = false; }

	bool claimed() const noexcept { return _claimed; }

	void setResult(ResolverResult&& result)
	{
		if (_value)
		{
			*_value = std::move(result.data);

			if (!result.errors.empty())
			{
				_errors->insert(_errors->end(),
					std::make_move_iterator(result.errors.begin()),
					std::make_move_iterator(result.errors.end()));
			}

			_delivered = true;
			return;
		}

		storeReady(std::move(result));
	}

	// The value make() answers, converted without errors, made in its place.
	template <typename Make>
	[[gnu::always_inline]] void emplaceValue(Make&& make)
	{
		if (_value)
		{
			// The executor names a place that holds Null, nothing to destroy; a failing make
			// leaves it so.
			try
			{
				new (_value) response::Value(make());
			}
			catch (...)
			{
				new (_value) response::Value();
				throw;
			}

			_delivered = true;
			return;
		}

		dropReady();
		new (_readyStorage) ResolverResult { make() };
		_hasReady = true;
	}

	// A value converted without errors.
	[[gnu::always_inline]] void setValue(response::Value&& value)
	{
		if (_value)
		{
			*_value = std::move(value);
			_delivered = true;
			return;
		}

		storeReady(ResolverResult { std::move(value) });
	}

	// The result went where the executor named.
	bool delivered() const noexcept { return _delivered; }

	template <typename Task>
	void setTask(Task&& task)
	{
		emplaceTask([&task]() -> std::decay_t<Task> { return std::forward<Task>(task); });
	}

	// The task that make() answers, made in its place.
	template <typename Make>
	void emplaceTask(Make&& make)
	{
		using T = std::invoke_result_t<Make&>;

		if constexpr (sizeof(T) <= sizeof(_storage) && alignof(T) <= alignof(std::max_align_t))
		{
			_task = new (_storage) T(make());
			_inline = true;
		}
		else
		{
			_task = new T(make());
			_inline = false;
		}

		_invoke = [](void* task) -> ResolverResult {
			return (*static_cast<T*>(task))();
		};
		_destroy = [](void* task, bool isInline) {
			if (isInline)
			{
				static_cast<T*>(task)->~T();
			}
			else
			{
				delete static_cast<T*>(task);
			}
		};
	}

	// The stored result, running the deferred task if there is one.
	ResolverResult take()
	{
		if (_task)
		{
			auto result = _invoke(_task);
			clear();
			return result;
		}

		auto& ready = *std::launder(reinterpret_cast<ResolverResult*>(_readyStorage));
		ResolverResult result = std::move(ready);
		ready.~ResolverResult();
		_hasReady = false;
		return result;
	}

	bool hasResult() const noexcept { return _task != nullptr || _hasReady; }

private:
	// The result is made only when one is kept: most fields never need it.
	void storeReady(ResolverResult&& result)
	{
		dropReady();
		new (_readyStorage) ResolverResult(std::move(result));
		_hasReady = true;
	}

	void dropReady() noexcept
	{
		if (_hasReady)
		{
			std::launder(reinterpret_cast<ResolverResult*>(_readyStorage))->~ResolverResult();
			_hasReady = false;
		}
	}

	void clear() noexcept
	{
		if (_task)
		{
			_destroy(_task, _inline);
			_task = nullptr;
		}
	}

	const ResolverParams* _owner;
	response::Value* _value;
	std::vector<schema_error>* _errors;
	bool _armed = false;
	bool _claimed = false;
	bool _delivered = false;
	bool _hasReady = false;
	bool _inline = false;
	alignas(ResolverResult) unsigned char _readyStorage[sizeof(ResolverResult)];
	void* _task = nullptr;
	ResolverResult (*_invoke)(void*) = nullptr;
	void (*_destroy)(void*, bool) = nullptr;
	alignas(std::max_align_t) unsigned char _storage[448];
};

// A finished conversion: into the claimed slot (the caller answers an empty future), or as a
// ready future.
inline std::future<ResolverResult> readyOrSlot(DeferredSlot* slot, ResolverResult&& converted)
{
	if (slot)
	{
		slot->setResult(std::move(converted));
		return {};
	}

	return readyResult(std::move(converted));
}

// A conversion to run later: into the claimed slot (the caller answers an empty future), or
// as a deferred future.
template <typename Task>
std::future<ResolverResult> deferredOrSlot(DeferredSlot* slot, Task&& task)
{
	if (slot)
	{
		slot->setTask(std::forward<Task>(task));
		return {};
	}

	return std::async(std::launch::deferred, std::forward<Task>(task));
}

} // namespace detail

template <typename Type>
class ModifiedResult
{
public:
	using base_type = typename ModifiedResultType<Type>::type;

	template <TypeModifier... Modifiers>
	using type = typename ModifiedResultType<Type, Modifiers...>::type;

	// Turns a value of the base type into a response value (enumerations).
	using ResolverCallback = std::function<response::Value(base_type&&, const ResolverParams&)>;

	// No modifier (e.g. ID!, __typename): converted at once when result holds a value,
	// deferred when it holds a future. Defined by the library for std::string, int, double,
	// bool, response::IdType, response::Value and every class derived from Object;
	// specialised by generated code for each enumeration (see the top of this file).
	static std::future<ResolverResult> convert(FieldResult<base_type>&& result,
		ResolverParams&& params);

	// With modifiers, outermost first, e.g. <Nullable> or <Nullable, List, Nullable>.
	// Nullable and List are converted deferred (std::launch::deferred): when the executor
	// collects the future, after the resolver returned and released its lock. In the executor's
	// slot a library scalar's value at hand is converted at once, which runs no code of the
	// caller's: the answer is the same.
	template <TypeModifier Modifier, TypeModifier... Other>
	static std::future<ResolverResult> convert(FieldResult<type<Modifier, Other...>>&& result,
		ResolverParams&& params)
	{
		if constexpr (Modifier == TypeModifier::None)
		{
			if constexpr (sizeof...(Other) == 0)
			{
				return convert(std::move(result), std::move(params));
			}
			else
			{
				return convert<Other...>(std::move(result), std::move(params));
			}
		}
		else
		{
			auto* const slot = detail::DeferredSlot::claim(params);

			if constexpr (isLibraryScalar<Type>)
			{
				// Converting a library scalar runs no code of the caller's and takes no lock, so
				// a value at hand is converted now rather than after the resolver returns: the
				// same answer without a deferred task.
				if (slot && !result.is_future())
				{
					try
					{
						slot->emplaceValue([&result]() {
							return plainValue<Modifier, Other...>(std::move(result.value()));
						});
					}
					catch (...)
					{
						slot->setResult(detail::conversionError(std::current_exception(), params));
					}

					return {};
				}
			}

			if (slot)
			{
				// The claimed params are the executor's own, alive until it has run the task:
				// the task refers to them instead of taking a copy.
				slot->emplaceTask([&result, &params]() {
					return [result = std::move(result), owner = &params]() mutable {
						try
						{
							return convertValue<Modifier, Other...>(result.get(), *owner);
						}
						catch (...)
						{
							return detail::conversionError(std::current_exception(), *owner);
						}
					};
				});
				return {};
			}

			return std::async(std::launch::deferred,
				[result = std::move(result), params = std::move(params)]() mutable {
					try
					{
						return convertValue<Modifier, Other...>(result.get(), params);
					}
					catch (...)
					{
						return detail::conversionError(std::current_exception(), params);
					}
				});
		}
	}

	// The helper of the enumeration specialisations: converts with resolver at once when
	// result holds a value, deferred when it holds a future. A schema_exception adds its
	// messages to the errors; any other exception adds
	// "Field name: <field name> unknown error: <what()>" with the field's location and path;
	// in both cases the field is null.
	static std::future<ResolverResult> resolve(FieldResult<base_type>&& result,
		ResolverParams&& params, ResolverCallback&& resolver)
	{
		return resolveWith(std::move(result), std::move(params), std::move(resolver));
	}

	// The same with the converter called directly (a lambda, as generated code passes).
	template <typename Resolver>
		requires(!std::is_same_v<std::remove_cvref_t<Resolver>, ResolverCallback>
			&& std::is_invocable_r_v<response::Value, Resolver&, base_type&&, const ResolverParams&>)
	static std::future<ResolverResult> resolve(FieldResult<base_type>&& result,
		ResolverParams&& params, Resolver&& resolver)
	{
		return resolveWith(std::move(result), std::move(params), std::forward<Resolver>(resolver));
	}

private:
	template <typename Resolver>
	static std::future<ResolverResult> resolveWith(FieldResult<base_type>&& result,
		ResolverParams&& params, Resolver&& resolver)
	{
		auto* const slot = detail::DeferredSlot::claim(params);

		if (!result.is_future())
		{
			if (slot)
			{
				try
				{
					slot->emplaceValue([&resolver, &result, &params]() {
						return resolver(std::move(result.value()), params);
					});
				}
				catch (...)
				{
					slot->setResult(detail::conversionError(std::current_exception(), params));
				}

				return {};
			}

			ResolverResult converted;

			try
			{
				converted = ResolverResult { resolver(result.get(), params) };
			}
			catch (...)
			{
				converted = detail::conversionError(std::current_exception(), params);
			}

			return detail::readyResult(std::move(converted));
		}

		auto task = [result = std::move(result),
						params = std::move(params),
						resolver = std::forward<Resolver>(resolver)]() mutable {
			try
			{
				return ResolverResult { resolver(result.get(), params) };
			}
			catch (...)
			{
				return detail::conversionError(std::current_exception(), params);
			}
		};

		return detail::deferredOrSlot(slot, std::move(task));
	}

public:

	// Synchronous conversion of a value with modifiers (used inside deferred conversions).
	template <TypeModifier... Modifiers>
	static ResolverResult convertValue(type<Modifiers...>&& value, ResolverParams& params)
	{
		if constexpr (sizeof...(Modifiers) == 0)
		{
			return convertBase(std::move(value), params);
		}
		else
		{
			return convertModified<Modifiers...>(std::move(value), params);
		}
	}

private:
	// A library scalar with modifiers as a value: what convertValue answers, which for these
	// types never carries errors, without the result around it.
	template <TypeModifier... Modifiers>
	static response::Value plainValue(type<Modifiers...>&& value)
		requires isLibraryScalar<Type>
	{
		if constexpr (sizeof...(Modifiers) == 0)
		{
			return detail::toResponseValue(std::move(value));
		}
		else
		{
			return plainModified<Modifiers...>(std::move(value));
		}
	}

	template <TypeModifier Modifier, TypeModifier... Other>
	static response::Value plainModified(type<Modifier, Other...>&& value)
		requires isLibraryScalar<Type>
	{
		if constexpr (Modifier == TypeModifier::None)
		{
			return plainValue<Other...>(std::move(value));
		}
		else if constexpr (Modifier == TypeModifier::Nullable)
		{
			if (!value)
			{
				return {};
			}

			return plainValue<Other...>(std::move(*value));
		}
		else
		{
			response::Value list(response::Type::List);
			list.reserve(value.size());

			for (auto&& item : value)
			{
				list.emplace_back(plainValue<Other...>(std::move(item)));
			}

			return list;
		}
	}

	template <TypeModifier Modifier, TypeModifier... Other>
	static ResolverResult convertModified(type<Modifier, Other...>&& value,
		ResolverParams& params)
	{
		if constexpr (Modifier == TypeModifier::None)
		{
			return convertValue<Other...>(std::move(value), params);
		}
		else if constexpr (Modifier == TypeModifier::Nullable)
		{
			if (!value)
			{
				return {};
			}

			if constexpr (isObjectType<Type> && sizeof...(Other) == 0)
			{
				return convertBase(std::move(value), params);
			}
			else
			{
				return convertValue<Other...>(std::move(*value), params);
			}
		}
		else
		{
			ResolverResult result { response::Value(response::Type::List) };
			response::ListType items;

			if (!value.empty())
			{
				items.reserve(value.size());
			}

			const auto* const parentPath = params.errorPath;
			field_path itemPath { parentPath, std::size_t { 0 } };
			std::size_t index = 0;

			// The item's path lives here: whatever leaves, params point to the list's again.
			struct RestorePath
			{
				ResolverParams& params;
				const field_path* path;

				~RestorePath() { params.errorPath = path; }
			} restore { params, parentPath };

			for (auto& item : value)
			{
				itemPath.segment = index++;
				params.errorPath = &itemPath;

				auto itemResult = convertValue<Other...>(std::move(item), params);

				items.push_back(std::move(itemResult.data));

				if (!itemResult.errors.empty())
				{
					if (result.errors.empty())
					{
						result.errors = std::move(itemResult.errors);
					}
					else
					{
						result.errors.insert(result.errors.end(),
							std::make_move_iterator(itemResult.errors.begin()),
							std::make_move_iterator(itemResult.errors.end()));
					}
				}
			}

			result.data.set<response::ListType>(std::move(items));
			return result;
		}
	}

	static ResolverResult convertBase(base_type&& value, ResolverParams& params)
	{
		if constexpr (isLibraryScalar<Type>)
		{
			return ResolverResult { detail::toResponseValue(std::move(value)) };
		}
		else if constexpr (isObjectType<Type>)
		{
			if (!value)
			{
				return {};
			}

			// value keeps the object alive while its selection is resolved.
			return detail::resolveObject(*value, params);
		}
		else
		{
			try
			{
				// The specialisation (an enumeration's) answers through the slot when it
				// uses resolve(); otherwise through its future.
				ResolverResult converted;
				ResolverParams copy(params);
				detail::DeferredSlot slot(&copy, &converted.data, &converted.errors);
				copy.deferredSlot = &slot;
				slot.arm();
				auto future = convert(FieldResult<base_type>(std::move(value)), std::move(copy));
				slot.disarm();

				if (future.valid())
				{
					return future.get();
				}

				if (slot.hasResult())
				{
					return slot.take();
				}

				if (!slot.delivered())
				{
					throw std::logic_error("the conversion answered no result");
				}

				return converted;
			}
			catch (...)
			{
				return detail::conversionError(std::current_exception(), params);
			}
		}
	}
};

// The generic definition serves every class derived from Object; other types need a
// specialisation declared before use (the library's scalars below; enumerations in the
// generated code).
template <typename Type>
std::future<ResolverResult> ModifiedResult<Type>::convert(FieldResult<base_type>&& result,
	ResolverParams&& params)
{
	static_assert(isObjectType<Type>,
		"ModifiedResult<T>::convert(FieldResult<T>&&, ResolverParams&&) must be specialised "
		"for this type (enumerations: declare the specialisation in the generated header)");

	auto* const slot = detail::DeferredSlot::claim(params);

	if (!result.is_future())
	{
		ResolverResult converted;

		try
		{
			auto value = result.get();
			converted = convertBase(std::move(value), params);
		}
		catch (...)
		{
			converted = detail::conversionError(std::current_exception(), params);
		}

		return detail::readyOrSlot(slot, std::move(converted));
	}

	auto task = [result = std::move(result), params = std::move(params)]() mutable {
		try
		{
			return convertBase(result.get(), params);
		}
		catch (...)
		{
			return detail::conversionError(std::current_exception(), params);
		}
	};

	return detail::deferredOrSlot(slot, std::move(task));
}

template <>
std::future<ResolverResult> ModifiedResult<std::string>::convert(
	FieldResult<std::string>&& result, ResolverParams&& params);
template <>
std::future<ResolverResult> ModifiedResult<int>::convert(FieldResult<int>&& result,
	ResolverParams&& params);
template <>
std::future<ResolverResult> ModifiedResult<double>::convert(FieldResult<double>&& result,
	ResolverParams&& params);
template <>
std::future<ResolverResult> ModifiedResult<bool>::convert(FieldResult<bool>&& result,
	ResolverParams&& params);
template <>
std::future<ResolverResult> ModifiedResult<response::IdType>::convert(
	FieldResult<response::IdType>&& result, ResolverParams&& params);
template <>
std::future<ResolverResult> ModifiedResult<response::Value>::convert(
	FieldResult<response::Value>&& result, ResolverParams&& params);

// ---------------------------------------------------------------------------------
// Argument conversion
// ---------------------------------------------------------------------------------

// The argument's C++ type: Nullable adds std::optional, List adds std::vector.
template <typename Type, TypeModifier... Modifiers>
struct ModifiedArgumentType;

template <typename Type>
struct ModifiedArgumentType<Type>
{
	using type = Type;
};

template <typename Type, TypeModifier... Other>
struct ModifiedArgumentType<Type, TypeModifier::None, Other...>
	: ModifiedArgumentType<Type, Other...>
{
};

template <typename Type, TypeModifier... Other>
struct ModifiedArgumentType<Type, TypeModifier::Nullable, Other...>
{
	using type = std::optional<typename ModifiedArgumentType<Type, Other...>::type>;
};

template <typename Type, TypeModifier... Other>
struct ModifiedArgumentType<Type, TypeModifier::List, Other...>
{
	using type = std::vector<typename ModifiedArgumentType<Type, Other...>::type>;
};

template <typename Type>
struct ModifiedArgument
{
	template <TypeModifier... Modifiers>
	using type = typename ModifiedArgumentType<Type, Modifiers...>::type;

	// One value of the base type; throws schema_exception. The library defines it for
	// std::string ("not a string"; accepts String and EnumValue), int ("not an integer"),
	// double ("not a float"; Int widened), bool ("not a boolean"), response::IdType
	// ("not a string", "not a valid Base64 ID") and response::Value (a copy). Generated code
	// specialises it for enumerations and input objects (declare before use).
	static Type convert(const response::Value& value);

	// Looks name up in a Map (a field's arguments or an input object's members; absent reads
	// as null) and converts it with the modifiers, outermost first:
	// - Nullable: null gives std::nullopt;
	// - List: element by element; a single non-list value becomes a list of one; null gives
	//   the error "not a list".
	// Every error is rewritten to "Invalid argument: <name> error: <message>" and thrown again
	// as a schema_exception.
	template <TypeModifier... Modifiers>
	static type<Modifiers...> require(std::string_view name, const response::Value& arguments)
	{
		try
		{
			return convertModified<Modifiers...>(arguments[name]);
		}
		catch (schema_exception& ex)
		{
			auto errors = std::move(ex).getStructuredErrors();

			for (auto& error : errors)
			{
				error.message = rewrite(name, error.message);
			}

			throw schema_exception(std::move(errors));
		}
	}

	// Non-throwing lookup: { value, true } on success, { {}, false } when absent or invalid.
	template <TypeModifier... Modifiers>
	static std::pair<type<Modifiers...>, bool> find(std::string_view name,
		const response::Value& arguments) noexcept
	{
		try
		{
			if (arguments.find(name) == arguments.end())
			{
				return { type<Modifiers...> {}, false };
			}

			return { require<Modifiers...>(name, arguments), true };
		}
		catch (...)
		{
			return { type<Modifiers...> {}, false };
		}
	}

	// Converts one value with modifiers (no name, no rewriting).
	template <TypeModifier... Modifiers>
	static type<Modifiers...> convertModified(const response::Value& value)
	{
		if constexpr (sizeof...(Modifiers) == 0)
		{
			return convert(value);
		}
		else
		{
			return convertHead<Modifiers...>(value);
		}
	}

private:
	static std::string rewrite(std::string_view name, const std::string& message)
	{
		std::string text;
		text.reserve(30 + name.size() + message.size());
		text.append("Invalid argument: ").append(name).append(" error: ").append(message);
		return text;
	}

	template <TypeModifier Modifier, TypeModifier... Other>
	static type<Modifier, Other...> convertHead(const response::Value& value)
	{
		if constexpr (Modifier == TypeModifier::None)
		{
			return convertModified<Other...>(value);
		}
		else if constexpr (Modifier == TypeModifier::Nullable)
		{
			if (value.type() == response::Type::Null)
			{
				return std::nullopt;
			}

			return type<Modifier, Other...> { convertModified<Other...>(value) };
		}
		else
		{
			type<Modifier, Other...> result;

			if (value.type() == response::Type::List)
			{
				const auto& items = value.get<response::ListType>();
				result.reserve(items.size());

				for (const auto& item : items)
				{
					result.push_back(convertModified<Other...>(item));
				}
			}
			else if (value.type() == response::Type::Null)
			{
				throw schema_exception(std::vector<std::string> { "not a list" });
			}
			else
			{
				result.push_back(convertModified<Other...>(value));
			}

			return result;
		}
	}
};

template <>
std::string ModifiedArgument<std::string>::convert(const response::Value& value);
template <>
int ModifiedArgument<int>::convert(const response::Value& value);
template <>
double ModifiedArgument<double>::convert(const response::Value& value);
template <>
bool ModifiedArgument<bool>::convert(const response::Value& value);
template <>
response::IdType ModifiedArgument<response::IdType>::convert(const response::Value& value);
template <>
response::Value ModifiedArgument<response::Value>::convert(const response::Value& value);

// ---------------------------------------------------------------------------------
// Request
// ---------------------------------------------------------------------------------

// Operation type ("query", "mutation", "subscription") -> root object.
using TypeMap = internal::sorted_map<std::string_view, std::shared_ptr<Object>>;

using SubscriptionKey = std::size_t;
using SubscriptionName = std::string;
using SubscriptionCallback = std::function<void(std::future<response::Value>)>;

struct SubscriptionParams
{
	std::shared_ptr<RequestState> state;
	peg::ast query;
	std::string operationName;
	response::Value variables;
};

// Executes documents against a schema and root objects. Read-only after construction except
// for the subscription registry, which has its own mutex: resolve, subscribe, unsubscribe and
// deliver may be called from any threads at once. No lock is held while a resolver or a
// subscription callback runs.
class Request
{
public:
	explicit Request(TypeMap&& operationTypes, std::shared_ptr<schema::Schema> schema);
	virtual ~Request();

	Request(const Request&) = delete;
	Request(Request&&) = delete;
	Request& operator=(const Request&) = delete;
	Request& operator=(Request&&) = delete;

	// Validates the document against the schema (cached in the document per schema).
	std::vector<schema_error> validate(const peg::ast& query) const;

	// Answers a deferred future: nothing runs until get(), which validates, picks the operation
	// (by name; without a name the single one), checks the variables and executes on the
	// calling thread. The result is {"data": ...} plus "errors" when there are field errors,
	// or {"errors": [...]} alone for request errors (validation, operation choice, variables,
	// a subscription operation). Every String in variables is marked from_json.
	std::future<response::Value> resolve(const std::shared_ptr<RequestState>& state,
		const peg::ast& query, std::string_view operationName,
		response::Value&& variables) const;

	// Registers a subscription with exactly one root field; no initial result. Throws
	// schema_exception when the document does not validate, the operation is missing or not a
	// subscription, or the variables are refused. Keys start at 1 and are never reused.
	SubscriptionKey subscribe(SubscriptionParams&& params, SubscriptionCallback&& callback);
	// Ends a subscription (unknown keys are ignored). Safe from inside a callback.
	void unsubscribe(SubscriptionKey key);
	// For every subscription whose root field is name, in key order, on the calling thread:
	// calls its callback with a deferred future that executes the subscription's selection on
	// subscriptionObject (or, when empty, the "subscription" root). A subscription added
	// during a delivery is not reached by it. A callback that throws does not stop the others;
	// the first exception is rethrown at the end.
	void deliver(const SubscriptionName& name,
		const std::shared_ptr<Object>& subscriptionObject = {}) const;

	std::size_t subscriptionCount() const;
	const std::shared_ptr<schema::Schema>& schema() const noexcept { return _schema; }
	const TypeMap& operationTypes() const noexcept { return _operations; }

private:
	TypeMap _operations;
	std::shared_ptr<schema::Schema> _schema;
	std::shared_ptr<const detail::ArgumentDefaults> _argumentDefaults;

	mutable std::mutex _subscriptionMutex;
	std::map<SubscriptionKey, std::shared_ptr<const detail::SubscriptionData>> _subscriptions;
	SubscriptionKey _nextKey = 1;
};

} // namespace graphql::service
