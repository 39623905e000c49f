/*
 * Moves resolver results, arguments and errors between C++ values and response values, and finds
 * the resolver for a field of an object. Scalar results pass through convertScalar, which converts
 * a ready value at once and packs a pending one into a task; an exception in that task becomes
 * error entries with the field's location and path. Arguments travel the other way, and a value of
 * the wrong type throws schema_exception. An Object reads its resolvers either from its own map or
 * from a TypeResolvers table that it refers to by pointer.
 */
#include "Execution.h"

#include "graphqlservice/internal/Base64.h"

#include <charconv>
#include <cstdlib>
#include <limits>

namespace graphql::service {

using namespace peg::detail;

// ---------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------

response::Value buildErrorValue(const schema_error& error)
{
	// Holds message, locations and path at most; the last two are left out when there is nothing
	// to report.
	response::MapType members;
	members.reserve(3);
	members.emplace_back("message", response::Value(error.message));

	if (error.location.line > 0)
	{
		response::Value locations(response::Type::List);
		locations.reserve(1 + error.additionalLocations.size());

		auto addLocation = [&locations](const schema_location& where) {
			response::MapType location;
			location.reserve(2);
			location.emplace_back("line", response::Value(static_cast<int>(where.line)));
			location.emplace_back("column", response::Value(static_cast<int>(where.column)));
			response::Value locationValue(response::Type::Map);
			locationValue.set<response::MapType>(std::move(location));
			locations.emplace_back(std::move(locationValue));
		};

		addLocation(error.location);

		for (const auto& where : error.additionalLocations)
		{
			addLocation(where);
		}

		members.emplace_back("locations", std::move(locations));
	}

	// Keys become strings and list indexes become Ints, so a path through hero, friends and index
	// 2 reads ["hero", "friends", 2].
	if (!error.path.empty())
	{
		response::ListType path;
		path.reserve(error.path.size());

		for (const auto& segment : error.path)
		{
			if (const auto* key = std::get_if<std::string>(&segment))
			{
				path.emplace_back(*key);
			}
			else
			{
				path.emplace_back(static_cast<int>(std::get<std::size_t>(segment)));
			}
		}

		response::Value pathValue(response::Type::List);
		pathValue.set<response::ListType>(std::move(path));
		members.emplace_back("path", std::move(pathValue));
	}

	response::Value result(response::Type::Map);
	result.set<response::MapType>(std::move(members));
	return result;
}

// Keeps the order of the errors. No errors give an empty List, not Null.
response::Value buildErrorValues(const std::vector<schema_error>& errors)
{
	response::ListType list;
	list.reserve(errors.size());

	for (const auto& error : errors)
	{
		list.push_back(buildErrorValue(error));
	}

	response::Value result(response::Type::List);
	result.set<response::ListType>(std::move(list));
	return result;
}

namespace {

// Joins a and b as "a; b". The fallback text keeps what() from being empty when there are no
// errors at all.
std::string joinMessages(const std::vector<schema_error>& errors)
{
	if (errors.empty())
	{
		return "Unknown schema error";
	}

	std::string text;

	for (const auto& error : errors)
	{
		if (!text.empty())
		{
			text.append("; ");
		}

		text.append(error.message);
	}

	return text;
}

std::vector<schema_error> toStructured(std::vector<std::string>&& messages)
{
	std::vector<schema_error> errors;
	errors.reserve(messages.size());

	for (auto& message : messages)
	{
		errors.push_back({ std::move(message) });
	}

	return errors;
}

} // namespace

// Errors made from plain messages carry no location or path yet; conversionError fills those in
// when the exception leaves a field's conversion task.
schema_exception::schema_exception(std::vector<std::string>&& messages)
	: schema_exception(toStructured(std::move(messages)), 0)
{
}

// _what has to be built from _errors, as the parameter has been moved from by then. This relies on
// _errors being declared before _what in the class.
schema_exception::schema_exception(std::vector<schema_error>&& structuredErrors, int)
	: _errors(std::move(structuredErrors))
	, _what(joinMessages(_errors))
{
}

const char* schema_exception::what() const noexcept
{
	return _what.c_str();
}

response::Value schema_exception::getErrors() const
{
	return buildErrorValues(_errors);
}

// The chain runs from the innermost segment outwards, so the first pass counts and the second
// fills from the back. For 2, friends, hero the count is 3 and the slots are written as 2, 1, 0,
// giving hero, friends, 2. Keys are copied into owned strings because the segments hold only
// views. A null path gives an empty result.
error_path buildErrorPath(const field_path* path)
{
	std::size_t count = 0;

	for (const auto* segment = path; segment; segment = segment->parent)
	{
		++count;
	}

	error_path result(count);

	for (const auto* segment = path; segment; segment = segment->parent)
	{
		--count;

		if (const auto* key = std::get_if<std::string_view>(&segment->segment))
		{
			result[count] = std::string(*key);
		}
		else
		{
			result[count] = std::get<std::size_t>(segment->segment);
		}
	}

	return result;
}

// ---------------------------------------------------------------------------------
// Result conversion
// ---------------------------------------------------------------------------------

namespace detail {

// IDs go out as Base64 text; the IdType argument conversion below decodes them again.
response::Value toResponseValue(response::IdType&& value)
{
	return response::Value(internal::toBase64(value));
}

// Rethrows to sort the exception by type. Errors from a schema_exception keep the location and
// path they have and get the field's only where those are absent; other exceptions become one
// message with the field name. The errorPath chain is walked here, so it must still be alive when
// a deferred task fails.
ResolverResult conversionError(std::exception_ptr error, const ResolverParams& params)
{
	ResolverResult result;

	try
	{
		std::rethrow_exception(error);
	}
	catch (const schema_exception& ex)
	{
		for (const auto& item : ex.getStructuredErrors())
		{
			auto copy = item;

			if (copy.location.line == 0)
			{
				copy.location = params.location;
			}

			if (copy.path.empty())
			{
				copy.path = buildErrorPath(params.errorPath);
			}

			result.errors.push_back(std::move(copy));
		}
	}
	catch (const std::exception& ex)
	{
		result.errors.push_back({ "Field name: " + std::string(params.fieldName)
				+ " unknown error: " + ex.what(),
			params.location,
			buildErrorPath(params.errorPath) });
	}
	catch (...)
	{
		result.errors.push_back(
			{ "Field name: " + std::string(params.fieldName) + " unknown error: unknown exception",
				params.location,
				buildErrorPath(params.errorPath) });
	}

	return result;
}

// The value is set before the future is handed out, so get on it does not block. The shared state
// outlives the local promise.
std::future<ResolverResult> readyResult(ResolverResult&& result)
{
	std::promise<ResolverResult> promise;
	promise.set_value(std::move(result));
	return promise.get_future();
}

} // namespace detail

namespace {

// A ready value goes straight into the claimed slot, or into a finished future if there is none; a
// pending one becomes a task. When the slot is filled directly the returned future is empty, so
// the caller must read the slot and not call get.
template <typename T>
std::future<ResolverResult> convertScalar(FieldResult<T>&& result, ResolverParams&& params)
{
	// Has to happen before params is moved into the task below.
	auto* const slot = detail::DeferredSlot::claim(params);

	if (!result.is_future())
	{
		if (slot)
		{
			// The lambda borrows result, so emplaceValue has to run it before this function
			// returns.
			slot->emplaceValue([&result]() { return detail::toResponseValue(std::move(result.value())); });
			return {};
		}

		return detail::readyResult(ResolverResult { detail::toResponseValue(result.get()) });
	}

	// Owns both result and params because it may run after this call has returned. Exceptions,
	// including one rethrown by get, are turned into a normal result with errors.
	auto task = [result = std::move(result), params = std::move(params)]() mutable {
		try
		{
			return ResolverResult { detail::toResponseValue(result.get()) };
		}
		catch (...)
		{
			return detail::conversionError(std::current_exception(), params);
		}
	};

	return detail::deferredOrSlot(slot, std::move(task));
}

} // namespace

// This and the following specialisations differ only in the toResponseValue chosen for their type.
template <>
std::future<ResolverResult> ModifiedResult<std::string>::convert(
	FieldResult<std::string>&& result, ResolverParams&& params)
{
	return convertScalar(std::move(result), std::move(params));
}

template <>
std::future<ResolverResult> ModifiedResult<int>::convert(FieldResult<int>&& result,
	ResolverParams&& params)
{
	return convertScalar(std::move(result), std::move(params));
}

template <>
std::future<ResolverResult> ModifiedResult<double>::convert(FieldResult<double>&& result,
	ResolverParams&& params)
{
	return convertScalar(std::move(result), std::move(params));
}

template <>
std::future<ResolverResult> ModifiedResult<bool>::convert(FieldResult<bool>&& result,
	ResolverParams&& params)
{
	return convertScalar(std::move(result), std::move(params));
}

template <>
std::future<ResolverResult> ModifiedResult<response::IdType>::convert(
	FieldResult<response::IdType>&& result, ResolverParams&& params)
{
	return convertScalar(std::move(result), std::move(params));
}

template <>
std::future<ResolverResult> ModifiedResult<response::Value>::convert(
	FieldResult<response::Value>&& result, ResolverParams&& params)
{
	return convertScalar(std::move(result), std::move(params));
}

// ---------------------------------------------------------------------------------
// Argument conversion
// ---------------------------------------------------------------------------------

template <>
std::string ModifiedArgument<std::string>::convert(const response::Value& value)
{
	// Both types keep their text in the same string member, so enum names are accepted here. The
	// IdType conversion takes String only.
	if (value.type() != response::Type::String && value.type() != response::Type::EnumValue)
	{
		throw schema_exception { { "not a string" } };
	}

	return value.get<response::StringType>();
}

template <>
int ModifiedArgument<int>::convert(const response::Value& value)
{
	if (value.type() != response::Type::Int)
	{
		throw schema_exception { { "not an integer" } };
	}

	return value.get<response::IntType>();
}

template <>
double ModifiedArgument<double>::convert(const response::Value& value)
{
	// Widens an Int, so 3 arrives as 3.0; a double holds every 32-bit integer exactly. The reverse
	// is refused: the int conversion rejects a Float 3.0.
	if (value.type() == response::Type::Int)
	{
		return static_cast<double>(value.get<response::IntType>());
	}

	if (value.type() != response::Type::Float)
	{
		throw schema_exception { { "not a float" } };
	}

	return value.get<response::FloatType>();
}

template <>
bool ModifiedArgument<bool>::convert(const response::Value& value)
{
	if (value.type() != response::Type::Boolean)
	{
		throw schema_exception { { "not a boolean" } };
	}

	return value.get<response::BooleanType>();
}

template <>
response::IdType ModifiedArgument<response::IdType>::convert(const response::Value& value)
{
	if (value.type() != response::Type::String)
	{
		throw schema_exception { { "not a string" } };
	}

	auto bytes = internal::fromBase64(value.get<response::StringType>());

	if (!bytes)
	{
		throw schema_exception { { "not a valid Base64 ID" } };
	}

	return std::move(*bytes);
}

template <>
response::Value ModifiedArgument<response::Value>::convert(const response::Value& value)
{
	return value;
}

// ---------------------------------------------------------------------------------
// Object
// ---------------------------------------------------------------------------------

Object::Object(TypeNames&& typeNames, ResolverMap&& resolvers)
	: _typeNames(std::move(typeNames))
	, _resolvers(std::move(resolvers))
{
}

// Keeps only the address, so the table must outlive this object. A non-null _type is also what
// switches resolvers and findResolver over to the table.
Object::Object(const TypeResolvers& type) noexcept
	: _type(&type)
{
}

// Frees the map that resolvers() may have published; if it never ran, the pointer is null and
// delete does nothing.
Object::~Object()
{
	delete _bound.load(std::memory_order_acquire);
}

// Builds the bound map on first use and may be called from several threads. The returned reference
// stays valid as long as the object does.
const Object::ResolverMap& Object::resolvers() const
{
	if (!_type)
	{
		return _resolvers;
	}

	// Pairs with the exchange below: a thread that sees the pointer also sees the finished map.
	if (const auto* bound = _bound.load(std::memory_order_acquire))
	{
		return *bound;
	}

	auto made = std::make_unique<ResolverMap>(_type->bind ? _type->bind(*this) : ResolverMap {});
	ResolverMap* expected = nullptr;

	// On success ownership passes to _bound, hence the release. On failure expected receives the
	// winner's pointer, and the map built here is freed by its unique_ptr.
	if (_bound.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel))
	{
		return *made.release();
	}

	// Another thread made it first.
	return *expected;
}

// Looks in the table directly and pairs the entry with this object, so a single lookup does not
// build the whole map. An empty FieldResolver means the field is unknown.
Object::FieldResolver Object::findResolver(std::string_view fieldName) const noexcept
{
	if (_type)
	{
		const auto it = _type->resolvers.find(fieldName);
		return it == _type->resolvers.end() ? FieldResolver {} : FieldResolver { *this, it->second };
	}

	const auto it = _resolvers.find(fieldName);
	return it == _resolvers.end() ? FieldResolver {} : FieldResolver { it->second };
}

void Object::beginSelectionSet(const SelectionSetParams&) const
{
}

void Object::endSelectionSet(const SelectionSetParams&) const
{
}

bool Object::matchesType(std::string_view typeName) const noexcept
{
	return typeNames().contains(typeName);
}

// With several names the result is whichever one the container puts first.
std::string_view Object::typeName() const noexcept
{
	const auto& names = typeNames();
	return names.empty() ? std::string_view {} : *names.begin();
}

} // namespace graphql::service
