// Sorted containers used for type names, resolver maps and operation-type maps.
//
// Both containers are sorted vectors ordered by shorter_or_less: shorter texts first,
// texts of equal length in byte order. The initializer-list constructors sort whatever
// order they are given and refuse duplicate keys (std::invalid_argument).
//
// Keys of type std::string_view must refer to storage that outlives the container
// (string literals in generated code).
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace graphql::internal {

// Shorter texts first; texts of equal length in byte order (unsigned bytes).
struct shorter_or_less
{
	using is_transparent = void;

	// Nothing is allocated or thrown here, so the noexcept lookups below can call it freely. "b"
	// comes before "aa" because 1 < 2, although 'b' is the greater byte.
	static constexpr bool less(std::string_view lhs, std::string_view rhs) noexcept
	{
		// Settling unequal lengths first also keeps the loop below in range: once it runs, every
		// index valid for lhs is valid for rhs.
		if (lhs.size() != rhs.size())
		{
			return lhs.size() < rhs.size();
		}

		for (std::size_t i = 0; i < lhs.size(); ++i)
		{
			// Plain char may be signed. Without the casts a UTF-8 byte such as 0xC3 could compare
			// as negative and sort before 'a', so the order would depend on the platform.
			const auto l = static_cast<unsigned char>(lhs[i]);
			const auto r = static_cast<unsigned char>(rhs[i]);

			if (l != r)
			{
				return l < r;
			}
		}

		// Equal texts are not less than each other. Binary search needs this strictness, and the
		// containers detect equality by finding that neither side is less.
		return false;
	}

	constexpr bool operator()(std::string_view lhs, std::string_view rhs) const noexcept
	{
		return less(lhs, rhs);
	}
};

namespace detail {

// Sorts data by less and throws std::invalid_argument(duplicate) when two entries are
// equivalent. Insertion sort: no allocation, and these containers are small and often given
// in order.
template <class T, class Less>
void sortUnique(std::vector<T>& data, const Less& less, const char* duplicate)
{
	// Before each round the entries in front of i are already sorted. With zero or one entry the
	// loop never runs.
	for (std::size_t i = 1; i < data.size(); ++i)
	{
		if (!less(data[i], data[i - 1]))
		{
			continue;
		}

		// The entry is lifted out so that larger ones can shift right into the gap. For "ccc",
		// "a", "bb": "a" passes "ccc", giving "a", "ccc", "bb"; then "bb" passes "ccc" but stops
		// at "a", giving "a", "bb", "ccc".
		T moving = std::move(data[i]);
		std::size_t j = i;

		// The check above has already shown that the first shift is needed, so the test comes
		// after the body. There, j > 0 must be checked first, or data[j - 1] would read before the
		// start.
		do
		{
			data[j] = std::move(data[j - 1]);
			--j;
		} while (j > 0 && less(moving, data[j - 1]));

		data[j] = std::move(moving);
	}

	// Sorting has put equivalent entries side by side, so comparing neighbours once finds any
	// duplicate.
	const auto dup = std::adjacent_find(data.begin(), data.end(), [&less](const T& l, const T& r) {
		return !less(l, r) && !less(r, l);
	});

	if (dup != data.end())
	{
		throw std::invalid_argument(duplicate);
	}
}

} // namespace detail

// Between calls _data is strictly ascending by _compare, and every lookup relies on that through
// binary search. The mutable iterators expose the key of each pair; changing it in place would
// break the order. As with any vector, insertion and erasure invalidate iterators and references.
template <class K, class V, class Compare = shorter_or_less>
class sorted_map
{
public:
	using key_type = K;
	using mapped_type = V;
	using value_type = std::pair<K, V>;
	using container_type = std::vector<value_type>;
	using iterator = typename container_type::iterator;
	using const_iterator = typename container_type::const_iterator;
	using size_type = std::size_t;

	sorted_map() = default;

	sorted_map(std::initializer_list<value_type> init)
		: _data { init }
	{
		sortAndCheck();
	}

	explicit sorted_map(container_type&& data)
		: _data { std::move(data) }
	{
		sortAndCheck();
	}

	sorted_map(const sorted_map&) = default;
	sorted_map(sorted_map&&) noexcept = default;
	sorted_map& operator=(const sorted_map&) = default;
	sorted_map& operator=(sorted_map&&) noexcept = default;

	iterator begin() noexcept { return _data.begin(); }
	iterator end() noexcept { return _data.end(); }
	const_iterator begin() const noexcept { return _data.begin(); }
	const_iterator end() const noexcept { return _data.end(); }
	const_iterator cbegin() const noexcept { return _data.cbegin(); }
	const_iterator cend() const noexcept { return _data.cend(); }

	bool empty() const noexcept { return _data.empty(); }
	size_type size() const noexcept { return _data.size(); }
	void reserve(size_type n) { _data.reserve(n); }
	void clear() noexcept { _data.clear(); }

	// The key is compared as given and not converted to K, so a string literal can be looked up
	// without building a std::string.
	template <class KeyArg>
	const_iterator find(const KeyArg& key) const noexcept
	{
		const auto it = lower(key);
		// lower() yields the first entry that is not less than key, so it is a match exactly when
		// key is not less than it either. With "id" and "name", looking up "kind" lands on "name";
		// "kind" is less than "name", so the result is end().
		return (it != _data.end() && !_compare(key, it->first)) ? const_iterator { it } : _data.end();
	}

	template <class KeyArg>
	iterator find(const KeyArg& key) noexcept
	{
		auto it = lower(key);
		return (it != _data.end() && !_compare(key, it->first)) ? it : _data.end();
	}

	template <class KeyArg>
	bool contains(const KeyArg& key) const noexcept
	{
		return find(key) != _data.end();
	}

	template <class KeyArg>
	size_type count(const KeyArg& key) const noexcept
	{
		return contains(key) ? 1 : 0;
	}

	// Throws std::out_of_range when the key is missing.
	template <class KeyArg>
	const V& at(const KeyArg& key) const
	{
		const auto it = find(key);

		if (it == _data.end())
		{
			throw std::out_of_range("sorted_map::at: key not found");
		}

		return it->second;
	}

	// Inserts when the key is missing; answers the entry and whether it was inserted.
	template <class KeyArg, class... Args>
	std::pair<iterator, bool> try_emplace(KeyArg&& key, Args&&... args)
	{
		// The lookup must come before key is forwarded, since forwarding may move from it. When
		// the entry exists, neither key nor args are consumed.
		auto it = lower(key);

		if (it != _data.end() && !_compare(key, it->first))
		{
			return { it, false };
		}

		// Inserting at the lower bound keeps the vector sorted without another sort, at the cost
		// of shifting the later entries. V is built from args alone; with no args it is
		// value-initialized, which operator[] relies on.
		it = _data.emplace(it,
			std::piecewise_construct,
			std::forward_as_tuple(K(std::forward<KeyArg>(key))),
			std::forward_as_tuple(std::forward<Args>(args)...));
		return { it, true };
	}

	// The first argument is always the key and the rest construct the value. An existing entry is
	// left as it is.
	template <class KeyArg, class... Args>
	std::pair<iterator, bool> emplace(KeyArg&& key, Args&&... args)
	{
		return try_emplace(std::forward<KeyArg>(key), std::forward<Args>(args)...);
	}

	// A missing key is inserted with a value-initialized V, so use find() or at() for a pure
	// lookup. The reference lasts only until the vector next reallocates or shifts the entry.
	template <class KeyArg>
	V& operator[](KeyArg&& key)
	{
		return try_emplace(std::forward<KeyArg>(key)).first->second;
	}

	template <class KeyArg>
	size_type erase(const KeyArg& key) noexcept
	{
		const auto it = find(key);

		if (it == _data.end())
		{
			return 0;
		}

		// Removing an entry leaves the others in order, so no new sort is needed.
		_data.erase(it);
		return 1;
	}

	iterator erase(const_iterator it) { return _data.erase(it); }

	bool operator==(const sorted_map& rhs) const = default;

private:
	template <class KeyArg>
	const_iterator lower(const KeyArg& key) const noexcept
	{
		// std::lower_bound passes the entry first and the key second, which is why the lambda
		// takes two different types. The result is end() when every entry is less than key.
		return std::lower_bound(_data.begin(),
			_data.end(),
			key,
			[this](const value_type& entry, const KeyArg& k) noexcept {
				return _compare(entry.first, k);
			});
	}

	template <class KeyArg>
	iterator lower(const KeyArg& key) noexcept
	{
		return std::lower_bound(_data.begin(),
			_data.end(),
			key,
			[this](const value_type& entry, const KeyArg& k) noexcept {
				return _compare(entry.first, k);
			});
	}

	void sortAndCheck()
	{
		detail::sortUnique(
			_data,
			[this](const value_type& l, const value_type& r) {
				return _compare(l.first, r.first);
			},
			"sorted_map: duplicate key");
	}

	container_type _data;
	[[no_unique_address]] Compare _compare {};
};

// Both iterator types are const, so an element cannot be changed in place and the sorted,
// duplicate-free order holds.
template <class K, class Compare = shorter_or_less>
class sorted_set
{
public:
	using key_type = K;
	using value_type = K;
	using container_type = std::vector<K>;
	using iterator = typename container_type::const_iterator;
	using const_iterator = typename container_type::const_iterator;
	using size_type = std::size_t;

	sorted_set() = default;

	sorted_set(std::initializer_list<K> init)
		: _data { init }
	{
		sortAndCheck();
	}

	explicit sorted_set(container_type&& data)
		: _data { std::move(data) }
	{
		sortAndCheck();
	}

	sorted_set(const sorted_set&) = default;
	sorted_set(sorted_set&&) noexcept = default;
	sorted_set& operator=(const sorted_set&) = default;
	sorted_set& operator=(sorted_set&&) noexcept = default;

	const_iterator begin() const noexcept { return _data.begin(); }
	const_iterator end() const noexcept { return _data.end(); }

	bool empty() const noexcept { return _data.empty(); }
	size_type size() const noexcept { return _data.size(); }

	template <class KeyArg>
	const_iterator find(const KeyArg& key) const noexcept
	{
		const auto it = std::lower_bound(_data.begin(), _data.end(), key, _compare);
		return (it != _data.end() && !_compare(key, *it)) ? it : _data.end();
	}

	template <class KeyArg>
	bool contains(const KeyArg& key) const noexcept
	{
		return find(key) != _data.end();
	}

	template <class KeyArg>
	size_type count(const KeyArg& key) const noexcept
	{
		return contains(key) ? 1 : 0;
	}

	template <class KeyArg>
	std::pair<const_iterator, bool> emplace(KeyArg&& key)
	{
		// This position serves both the duplicate test and the insertion, and K is constructed
		// from key only when no equivalent element is present.
		auto it = std::lower_bound(_data.begin(), _data.end(), key, _compare);

		if (it != _data.end() && !_compare(key, *it))
		{
			return { it, false };
		}

		return { _data.emplace(it, std::forward<KeyArg>(key)), true };
	}

	bool operator==(const sorted_set& rhs) const = default;

private:
	void sortAndCheck() { detail::sortUnique(_data, _compare, "sorted_set: duplicate key"); }

	container_type _data;
	[[no_unique_address]] Compare _compare {};
};

} // namespace graphql::internal
