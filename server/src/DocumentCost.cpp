/*
 * Counts the fields a GraphQL operation selects once its fragments are spread out, without
 * expanding them, so a short document that unfolds into a huge one is measured cheaply. Tokens
 * cuts up the text, Reader parses it in one pass into a Unit for each operation and fragment, and
 * cost() adds up the chosen operation from those. read() has to finish before cost(), since a
 * fragment may be defined after the operation that spreads it. Names are views into the document
 * text, which must outlive the Reader. Totals stop at kTooMany, which also stands for a document
 * that cannot be parsed.
 */
#include "DocumentCost.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace DocumentCost {

namespace {

// A quarter of the range leaves room to add two capped totals without wrapping round: their sum is
// at most half the maximum.
constexpr std::uint64_t kTooMany = std::numeric_limits<std::uint64_t>::max() / 4;

std::uint64_t add(std::uint64_t a, std::uint64_t b)
{
    return a + b >= kTooMany ? kTooMany : a + b;
}

std::uint64_t multiply(std::uint64_t a, std::uint64_t b)
{
    if (a == 0 || b == 0)
        return 0;
    // Dividing first finds an overflow before it happens; b is not zero here.
    return a >= kTooMany / b ? kTooMany : a * b;
}

// The lexical tokens of an executable document; ignored tokens (blanks, commas, comments,
// the byte order mark) are skipped, a string is one token.
class Tokens
{
public:
    // The first token is read at once, so current() is valid from the start; an empty token means
    // the end of the text.
    explicit Tokens(std::string_view text) : m_text(text) { advance(); }

    std::string_view current() const { return m_token; }
    bool atEnd() const { return m_token.empty(); }
    bool is(std::string_view token) const { return m_token == token; }
    bool isName() const
    {
        return !m_token.empty() && (m_token[0] == '_' || std::isalpha(static_cast<unsigned char>(m_token[0])));
    }

    void advance()
    {
        skipIgnored();
        const std::size_t start = m_at;
        if (m_at >= m_text.size()) {
            m_token = std::string_view();
            return;
        }
        const char c = m_text[m_at];
        if (m_text.compare(m_at, 3, "...") == 0) {
            m_at += 3;
        } else if (m_text.compare(m_at, 3, "\"\"\"") == 0) {
            // Tested before the single quote, which would take the opening for an empty string and
            // a stray quote. A backslash before three quotes is stepped over with them, so it does
            // not close the string.
            m_at += 3;
            while (m_at < m_text.size() && m_text.compare(m_at, 3, "\"\"\"") != 0)
                m_at += m_text.compare(m_at, 4, "\\\"\"\"") == 0 ? 4 : 1;
            m_at = std::min(m_text.size(), m_at + 3);
        } else if (c == '"') {
            ++m_at;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. That step can pass the end of the text, hence the min() below. A line break
            // ends an unclosed string.
            while (m_at < m_text.size() && m_text[m_at] != '"' && m_text[m_at] != '\n')
                m_at += m_text[m_at] == '\\' ? 2 : 1;
            m_at = std::min(m_text.size(), m_at + 1);
        } else if (c == '_' || c == '-' || std::isalnum(static_cast<unsigned char>(c))) {
            // Names and numbers.
            ++m_at;
            while (m_at < m_text.size()) {
                const char d = m_text[m_at];
                if (d != '_' && d != '.' && d != '+' && d != '-' && !std::isalnum(static_cast<unsigned char>(d)))
                    break;
                // Dots and signs continue numbers only: "-1.5e+3" is one token, while "name...on"
                // stops before the dots.
                if ((d == '.' || d == '+' || d == '-') && !(c == '-' || std::isdigit(static_cast<unsigned char>(c))))
                    break;
                ++m_at;
            }
        } else {
            ++m_at;
        }
        m_token = m_text.substr(start, m_at - start);
    }

private:
    void skipIgnored()
    {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
                ++m_at;
            } else if (c == '#') {
                while (m_at < m_text.size() && m_text[m_at] != '\n' && m_text[m_at] != '\r')
                    ++m_at;
            } else if (m_text.compare(m_at, 3, "\xEF\xBB\xBF") == 0) {
                m_at += 3;
            } else {
                break;
            }
        }
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::string_view m_token;
};

// An operation's or a fragment's own fields, and the fragments it spreads (each spread once
// per occurrence).
struct Unit
{
    std::uint64_t fields = 0;
    std::vector<std::string_view> spreads;
};

// A parser with one token of lookahead: a method that succeeds leaves the reader on the token
// after what it read, where the next one starts.
class Reader
{
public:
    explicit Reader(std::string_view text) : m_tokens(text) {}

    bool read()
    {
        while (!m_tokens.atEnd()) {
            if (m_tokens.is("{")) {
                m_operations.emplace_back(std::string_view(), Unit());
                if (!selectionSet(m_operations.back().second))
                    return false;
            } else if (m_tokens.is("query") || m_tokens.is("mutation") || m_tokens.is("subscription")) {
                m_tokens.advance();
                std::string_view name;
                if (m_tokens.isName()) {
                    name = m_tokens.current();
                    m_tokens.advance();
                }
                if (m_tokens.is("("))
                    skipParentheses();
                directives();
                m_operations.emplace_back(name, Unit());
                if (!selectionSet(m_operations.back().second))
                    return false;
            } else if (m_tokens.is("fragment")) {
                m_tokens.advance();
                const std::string_view name = m_tokens.current();
                m_tokens.advance(); // the name
                m_tokens.advance(); // "on"
                m_tokens.advance(); // the type
                directives();
                Unit unit;
                if (!selectionSet(unit))
                    return false;
                // emplace keeps the first of two fragments with the same name.
                m_fragments.emplace(name, std::move(unit));
            } else {
                return false;
            }
        }
        return true;
    }

    std::uint64_t cost(std::string_view operationName)
    {
        const Unit *operation = nullptr;
        for (const auto &[name, unit] : m_operations) {
            // Without a name the document must hold exactly one operation. When none is chosen the
            // cost is 0.
            if (operationName.empty() ? m_operations.size() == 1 : name == operationName) {
                operation = &unit;
                break;
            }
        }
        return operation ? cost(*operation) : 0;
    }

private:
    std::uint64_t cost(const Unit &unit)
    {
        std::uint64_t total = unit.fields;
        std::unordered_map<std::string_view, std::uint64_t> counts;
        // Repeated spreads are tallied and multiplied: 2 own fields and three spreads of a 5-field
        // fragment cost 2 + 3 * 5 = 17.
        for (std::string_view spread : unit.spreads)
            ++counts[spread];
        for (const auto &[name, times] : counts)
            total = add(total, multiply(fragmentCost(name), times));
        return total;
    }

    std::uint64_t fragmentCost(std::string_view name)
    {
        // Each fragment is added up once, so a chain where every fragment spreads the next one
        // twice takes work in step with its length, though the total doubles at each link.
        if (const auto known = m_costs.find(name); known != m_costs.end())
            return known->second;
        const auto fragment = m_fragments.find(name);
        if (fragment == m_fragments.end())
            return 0;
        m_costs[name] = kTooMany; // a spread of itself, however deep, never ends
        const std::uint64_t total = cost(fragment->second);
        m_costs[name] = total;
        return total;
    }

    bool selectionSet(Unit &unit)
    {
        if (!m_tokens.is("{"))
            return false;
        m_tokens.advance();
        while (!m_tokens.is("}")) {
            // The end check stops an unclosed brace from looping for ever.
            if (m_tokens.atEnd() || !selection(unit))
                return false;
        }
        m_tokens.advance();
        return true;
    }

    bool selection(Unit &unit)
    {
        if (m_tokens.is("...")) {
            m_tokens.advance();
            // A name other than "on" is a fragment spread; "... on T {", "... @include(if: $x) {"
            // and a bare "... {" are inline fragments.
            if (m_tokens.isName() && !m_tokens.is("on")) {
                unit.spreads.push_back(m_tokens.current());
                m_tokens.advance();
                directives();
                return true;
            }
            if (m_tokens.is("on")) {
                m_tokens.advance();
                m_tokens.advance(); // the type
            }
            directives();
            return selectionSet(unit); // an inline fragment's fields are its parent's
        }
        if (!m_tokens.isName())
            return false;
        m_tokens.advance();
        if (m_tokens.is(":")) {
            m_tokens.advance();
            m_tokens.advance(); // the field behind the alias
        }
        // An aliased field counts once, and a parent counts besides its children: "{ a: x { b c }
        // }" is 3.
        unit.fields = add(unit.fields, 1);
        if (m_tokens.is("("))
            skipParentheses();
        directives();
        if (m_tokens.is("{"))
            return selectionSet(unit);
        return true;
    }

    void directives()
    {
        while (m_tokens.is("@")) {
            m_tokens.advance();
            m_tokens.advance(); // the name
            if (m_tokens.is("("))
                skipParentheses();
        }
    }

    // Braces inside arguments, as in "(input: {a: 1})", are passed over here and not taken for a
    // selection set. A parenthesis within a string is part of the string's token and leaves the
    // depth alone.
    void skipParentheses()
    {
        int depth = 0;
        do {
            if (m_tokens.is("("))
                ++depth;
            else if (m_tokens.is(")"))
                --depth;
            m_tokens.advance();
        } while (depth > 0 && !m_tokens.atEnd());
    }

    Tokens m_tokens;
    std::vector<std::pair<std::string_view, Unit>> m_operations;
    std::unordered_map<std::string_view, Unit> m_fragments;
    std::unordered_map<std::string_view, std::uint64_t> m_costs;
};

} // namespace

std::uint64_t fields(std::string_view document, std::string_view operationName)
{
    Reader reader(document);
    // What cannot be read here is not let through.
    if (!reader.read())
        return kTooMany;
    return reader.cost(operationName);
}

} // namespace DocumentCost
