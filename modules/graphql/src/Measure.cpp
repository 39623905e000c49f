// measureOperation: field and alias counts of one operation, fragments expanded.
#include "Ast.h"

#include <limits>
#include <unordered_map>

namespace graphql::peg {

using namespace detail;

namespace {

// Ceiling for a count; once a sum reaches it, add() keeps it there instead of wrapping to a small
// number.
constexpr std::size_t kSaturated = std::numeric_limits<std::size_t>::max();

std::size_t add(std::size_t a, std::size_t b) noexcept
{
	// Comparing against kSaturated - b avoids the overflow it tests for: with b = 2, an a of
	// kSaturated - 1 exceeds kSaturated - 2 and saturates.
	return a > kSaturated - b ? kSaturated : a + b;
}

void add(OperationSize& total, const OperationSize& more) noexcept
{
	total.fields = add(total.fields, more.fields);
	total.aliases = add(total.aliases, more.aliases);
}

constexpr OperationSize kUnbounded { kSaturated, kSaturated };

class Measure
{
public:
	explicit Measure(const Document& document)
		: _document(document)
	{
	}

	// Fields with selections, inline fragments and spreads each nest one level, as the
	// validator counts them.
	OperationSize selectionSet(const SelectionSet& set, std::size_t depth)
	{
		// Each nested call, through fields, inline fragments or spreads, arrives with a larger
		// depth, so this test bounds the recursion; one level past the limit counts as unbounded.
		if (depth > kMaxExpandedDepth)
		{
			return kUnbounded;
		}

		OperationSize total;

		for (const auto& selection : set.selections)
		{
			if (const auto* field = std::get_if<Field>(&selection.node))
			{
				add(total, { 1, field->alias.empty() ? 0u : 1u });

				if (field->hasSelectionSet())
				{
					add(total, selectionSet(field->selectionSet, depth + 1));
				}
			}
			else if (const auto* spread = std::get_if<FragmentSpread>(&selection.node))
			{
				// A spread adds the fragment's full size each time it occurs: two spreads of a
				// three-field fragment add six fields.
				add(total, fragment(spread->name, depth + 1));
			}
			else
			{
				add(total, selectionSet(std::get<InlineFragment>(selection.node).selectionSet, depth + 1));
			}

			// Both counts are at their ceiling, so further selections cannot change the total.
			if (total == kUnbounded)
			{
				break;
			}
		}

		return total;
	}

private:
	struct Known
	{
		bool inProgress = true;
		OperationSize size;
	};

	OperationSize fragment(std::string_view name, std::size_t depth)
	{
		const auto* definition = _document.findFragment(name);

		if (!definition)
		{
			// Unknown fragments select nothing (validation refuses them).
			return {};
		}

		if (const auto it = _fragments.find(definition); it != _fragments.end())
		{
			// Still being walked: the fragment spreads itself.
			return it->second.inProgress ? kUnbounded : it->second.size;
		}

		// The entry goes in before the walk so that a spread of the same fragment inside its own
		// body, direct or through others, finds inProgress set and stops. Afterwards the stored
		// size serves later spreads without another walk.
		_fragments.emplace(definition, Known {});
		const auto size = selectionSet(definition->selectionSet, depth);
		// References to the map's elements stay valid while it grows.
		auto& known = _fragments.at(definition);
		known.inProgress = false;
		known.size = size;
		return size;
	}

	const Document& _document;
	std::unordered_map<const FragmentDefinition*, Known> _fragments;
};

} // namespace

std::optional<OperationSize> measureOperation(const ast& query, std::string_view operationName)
{
	if (!query.valid())
	{
		return std::nullopt;
	}

	const auto& document = *query.document();
	const OperationDefinition* operation = nullptr;

	// Without a name, a document with no operation or with several gives no result, because there
	// is no single operation to pick.
	if (operationName.empty())
	{
		if (document.operations.size() == 1)
		{
			operation = &document.operations.front();
		}
	}
	else
	{
		for (const auto& candidate : document.operations)
		{
			if (candidate.name == operationName)
			{
				operation = &candidate;
				break;
			}
		}
	}

	if (!operation)
	{
		return std::nullopt;
	}

	return Measure(document).selectionSet(operation->selectionSet, 0);
}

} // namespace graphql::peg
