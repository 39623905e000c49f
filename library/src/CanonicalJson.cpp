/*
 * Strips the white space from a JSON text in one forward pass, or gives up with nullopt at the
 * first thing outside the accepted form. compact runs a Compactor once; run hands the top-level
 * object or array to value, which recurses through object and array, and accepted tokens are
 * appended to m_out as m_at moves past them. A false from a nested step travels straight up to
 * run, so a partly filled m_out is not returned.
 */
#include "CanonicalJson.h"

namespace CanonicalJson {

namespace {

// Counts nested containers, with the top-level one at depth 1: 64 levels pass and the 65th is
// refused. This also bounds the recursion, so a long row of opening brackets cannot exhaust the
// stack.
constexpr int kMaxDepth = 64;

// Good for one run: m_at is not set back, and run moves m_out away.
class Compactor
{
public:
    // Bytes are only dropped, never added, so the input size is enough room for the whole output.
    explicit Compactor(std::string_view text) : m_in(text) { m_out.reserve(text.size()); }

    std::optional<std::string> run()
    {
        space();
        if (m_at >= m_in.size() || (m_in[m_at] != '{' && m_in[m_at] != '['))
            return std::nullopt;
        if (!value(0))
            return std::nullopt;
        // Only white space may follow the top-level value: "{} x" is refused here.
        space();
        if (m_at != m_in.size())
            return std::nullopt;
        return std::move(m_out);
    }

private:
    bool more() const { return m_at < m_in.size(); }
    // Has no bounds check, so more() must have been true since m_at last moved.
    char peek() const { return m_in[m_at]; }

    void space()
    {
        while (more() && (peek() == ' ' || peek() == '\n' || peek() == '\r' || peek() == '\t'))
            ++m_at;
    }

    bool take(char c)
    {
        if (!more() || peek() != c)
            return false;
        m_out += c;
        ++m_at;
        return true;
    }

    // Near the end of the text substr returns a shorter view, which then compares unequal. The
    // byte after the word is not looked at: "truex" passes here and is refused by the caller,
    // which next expects a comma, a closing bracket or brace.
    bool word(std::string_view w)
    {
        if (m_in.substr(m_at, w.size()) != w)
            return false;
        m_out += w;
        m_at += w.size();
        return true;
    }

    bool value(int depth)
    {
        if (!more())
            return false;
        switch (peek()) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(depth + 1);
        case '"':
            return string(false, nullptr);
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            // Any other byte lands here too; number refuses it because it finds no digits.
            return number();
        }
    }

    bool object(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        take('{');
        space();
        if (take('}'))
            return true;
        std::string_view previous;
        for (bool first = true;; first = false) {
            std::string_view key;
            // The strict order also rules out duplicates: after "b", both "a" and a second "b" are
            // refused. The first key has nothing to be compared with, so an empty key may stand
            // there. A comma before the closing brace fails as well, since a quote must follow it.
            if (!string(true, &key) || (!first && key <= previous))
                return false;
            // A view into the input, not into m_out, so it stays valid while the output grows.
            previous = key;
            space();
            if (!take(':'))
                return false;
            space();
            if (!value(depth))
                return false;
            space();
            if (take('}'))
                return true;
            if (!take(','))
                return false;
            space();
        }
    }

    bool array(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        take('[');
        space();
        if (take(']'))
            return true;
        for (;;) {
            if (!value(depth))
                return false;
            space();
            if (take(']'))
                return true;
            if (!take(','))
                return false;
            space();
        }
    }

    // A key is plain ASCII: compared byte by byte it sorts as Qt sorts keys.
    bool string(bool key, std::string_view *text)
    {
        if (!take('"'))
            return false;
        const std::size_t start = m_at;
        while (more()) {
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                if (text)
                    *text = m_in.substr(start, m_at - start);
                // The content goes out unchanged, escapes included; take has already written the
                // opening quote.
                m_out.append(m_in.substr(start, m_at - start));
                m_out += '"';
                ++m_at;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (key || m_at + 1 >= m_in.size())
                    return false;
                const char e = m_in[m_at + 1];
                if (e != '"' && e != '\\' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
                    return false;
                // Both bytes are skipped together so that an escaped quote does not end the
                // string.
                m_at += 2;
            } else if (c < 0x80) {
                ++m_at;
            } else if (key || !utf8Sequence()) {
                return false;
            }
        }
        return false;
    }

    // One well-formed UTF-8 sequence of two to four bytes (no overlong forms, no surrogates,
    // nothing above U+10FFFF).
    bool utf8Sequence()
    {
        const auto byte = [this](std::size_t k) { return static_cast<unsigned char>(m_in[m_at + k]); };
        const unsigned char lead = byte(0);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // Checked before the later bytes are read, since a sequence may be cut off by the end of
        // the text.
        if (m_at + length > m_in.size())
            return false;
        // Only the second byte has a range that depends on the lead byte. ED A0 80, which would be
        // the surrogate U+D800, fails because A0 is above 9F.
        if (byte(1) < low || byte(1) > high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if (byte(k) < 0x80 || byte(k) > 0xBF)
                return false;
        m_at += length;
        return true;
    }

    // -?(0|[1-9][0-9]*) with at most 18 digits (a 64-bit integer Qt writes back as it reads it),
    // not "-0", and no fraction or exponent.
    bool number()
    {
        const std::size_t start = m_at;
        if (peek() == '-')
            ++m_at;
        const std::size_t digits = m_at;
        while (more() && peek() >= '0' && peek() <= '9')
            ++m_at;
        const std::size_t count = m_at - digits;
        // "0" passes; "07" fails on its count of 2, and "-0" because its digits do not begin at
        // start. The count of 0 is tested first: for a lone "-" at the end, m_in[digits] would lie
        // past the text.
        if (count == 0 || count > 18 || (m_in[digits] == '0' && (count > 1 || digits != start)))
            return false;
        if (more() && (peek() == '.' || peek() == 'e' || peek() == 'E'))
            return false;
        m_out.append(m_in.substr(start, m_at - start));
        return true;
    }

    std::string_view m_in;
    std::size_t m_at = 0;
    std::string m_out;
};

} // namespace

std::optional<std::string> compact(std::string_view text)
{
    return Compactor(text).run();
}

} // namespace CanonicalJson
