// Hand-written recursive-descent parser for GraphQL executable documents
// (GraphQL specification, October 2021, Appendix B), with nesting and size bounds.
#include "Ast.h"

#include <charconv>
#include <cstring>

namespace graphql::peg {

// The position is both put in front of the text, as in "3:7: Syntax Error: ...", and kept as
// numbers so that callers need not parse the message.
parse_error::parse_error(std::size_t line, std::size_t column, const std::string& message)
	: std::runtime_error(std::to_string(line) + ":" + std::to_string(column) + ": " + message)
	, _line(line)
	, _column(column)
{
}

ast::ast(std::shared_ptr<detail::Document> document) noexcept
	: _document(std::move(document))
{
}

// The view points into the source string held by the document, so it must not outlive the last
// owner of that document. An ast without a document gives an empty view.
std::string_view ast::text() const noexcept
{
	return _document ? std::string_view { _document->source } : std::string_view {};
}

namespace {

using namespace detail;

enum class TokenKind : std::uint8_t
{
	End,
	Bang,
	Dollar,
	Amp,
	ParenL,
	ParenR,
	Spread,
	Colon,
	Equals,
	At,
	BracketL,
	BracketR,
	BraceL,
	Pipe,
	BraceR,
	Name,
	Int,
	Float,
	String,
	BlockString,
};

const char* tokenKindText(TokenKind kind)
{
	switch (kind)
	{
		case TokenKind::End:
			return "<EOF>";
		case TokenKind::Bang:
			return "\"!\"";
		case TokenKind::Dollar:
			return "\"$\"";
		case TokenKind::Amp:
			return "\"&\"";
		case TokenKind::ParenL:
			return "\"(\"";
		case TokenKind::ParenR:
			return "\")\"";
		case TokenKind::Spread:
			return "\"...\"";
		case TokenKind::Colon:
			return "\":\"";
		case TokenKind::Equals:
			return "\"=\"";
		case TokenKind::At:
			return "\"@\"";
		case TokenKind::BracketL:
			return "\"[\"";
		case TokenKind::BracketR:
			return "\"]\"";
		case TokenKind::BraceL:
			return "\"{\"";
		case TokenKind::Pipe:
			return "\"|\"";
		case TokenKind::BraceR:
			return "\"}\"";
		case TokenKind::Name:
			return "Name";
		case TokenKind::Int:
			return "Int";
		case TokenKind::Float:
			return "Float";
		case TokenKind::String:
			return "String";
		case TokenKind::BlockString:
			return "BlockString";
	}

	return "?";
}

// The parser's single token of lookahead. Its text is a view into the source and stays usable
// after the parser moves on, while decoded belongs to the token and is cleared by the next
// advance().
struct Token
{
	TokenKind kind = TokenKind::End;
	Position pos;
	// Name, number text, or raw string contents (between the quotes).
	std::string_view text;
	// Strings: whether escapes or block processing were applied (decoded holds the value).
	bool hasDecoded = false;
	std::string decoded;
};

constexpr bool isNameStart(char c) noexcept
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

constexpr bool isNameContinue(char c) noexcept
{
	return isNameStart(c) || (c >= '0' && c <= '9');
}

constexpr bool isDigit(char c) noexcept
{
	return c >= '0' && c <= '9';
}

// Picks the shortest encoding for the code point. For U+00E9 the two-byte branch gives 0xc0 | 3 =
// 0xc3 and 0x80 | 0x29 = 0xa9. There is no range check here: lexString() rejects surrogates and
// values above 0x10ffff before calling.
void appendUtf8(std::string& out, std::uint32_t cp)
{
	if (cp < 0x80)
	{
		out.push_back(static_cast<char>(cp));
	}
	else if (cp < 0x800)
	{
		out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
		out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
	}
	else if (cp < 0x10000)
	{
		out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
		out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
		out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
	}
	else
	{
		out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
		out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
		out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
		out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
	}
}

// Lexer and recursive-descent parser in one object. advance() reads the next token into _token,
// and the parse methods decide by looking at that token alone, so each one starts with its first
// token already loaded and returns with the token after its construct loaded. Errors leave by
// exception through fail(). An instance serves one parse, since nothing rewinds _offset.
class Parser
{
public:
	explicit Parser(Document& document)
		: _doc(document)
		, _src(document.source)
	{
	}

	// Takes the text separately from the document, for parsing a lone value whose text lives
	// elsewhere.
	Parser(Document& document, std::string_view source)
		: _doc(document)
		, _src(source)
	{
	}

	void parseDocument()
	{
		// Runs before the first token is read, so the lexer can copy bytes above 0x7f inside
		// strings and comments without checking them again.
		checkUtf8();
		advance();

		if (_token.kind == TokenKind::End)
		{
			fail(_token.pos, "Unexpected <EOF>, the document has no definitions.");
		}

		while (_token.kind != TokenKind::End)
		{
			parseDefinition();
		}

		// The index holds pointers to elements of fragments, so it is built only after the last
		// push_back; growth during parsing could move the elements. With duplicate names,
		// try_emplace keeps the first definition.
		for (const auto& fragment : _doc.fragments)
		{
			_doc.fragmentIndex.try_emplace(fragment.name, &fragment);
		}
	}

	void parseConst(ValueNode& value)
	{
		checkUtf8();
		advance();
		parseValue(value, true);

		// Exactly one value is allowed: "1 2" fails on the second number, while trailing spaces,
		// commas and comments are skipped by the lexer.
		if (_token.kind != TokenKind::End)
		{
			unexpected();
		}
	}

private:
	[[noreturn]] void fail(Position pos, const std::string& message) const
	{
		throw parse_error(pos.line, pos.column, "Syntax Error: " + message);
	}

	[[noreturn]] void unexpected() const
	{
		fail(_token.pos, "Unexpected " + describe(_token) + ".");
	}

	static std::string describe(const Token& token)
	{
		switch (token.kind)
		{
			case TokenKind::Name:
				return "Name \"" + std::string(token.text) + "\"";

			case TokenKind::Int:
			case TokenKind::Float:
				return std::string(tokenKindText(token.kind)) + " \"" + std::string(token.text)
					+ "\"";

			default:
				return tokenKindText(token.kind);
		}
	}

	// --- UTF-8 check of the whole text ---

	void checkUtf8() const
	{
		const auto* data = reinterpret_cast<const unsigned char*>(_src.data());
		const std::size_t size = _src.size();
		std::uint32_t line = 1;
		std::size_t lineStart = 0;

		for (std::size_t i = 0; i < size;)
		{
			const unsigned char c = data[i];

			if (c < 0x80)
			{
				// A CR directly followed by LF is not counted here, because the LF on the next
				// pass counts the pair once. A lone CR counts as a line end of its own. This
				// matches the line numbers of the lexer.
				if (c == '\n' || (c == '\r' && !(i + 1 < size && data[i + 1] == '\n')))
				{
					++line;
					lineStart = i + 1;
				}

				++i;
				continue;
			}

			std::size_t length = 0;
			std::uint32_t cp = 0;

			if ((c & 0xe0) == 0xc0)
			{
				length = 2;
				cp = c & 0x1f;
			}
			else if ((c & 0xf0) == 0xe0)
			{
				length = 3;
				cp = c & 0x0f;
			}
			else if ((c & 0xf8) == 0xf0)
			{
				length = 4;
				cp = c & 0x07;
			}

			// A length of 0 means the byte cannot start a sequence, such as a stray continuation
			// byte. The size test rejects a sequence cut off by the end of the text and keeps the
			// loop below inside the buffer.
			bool ok = length != 0 && i + length <= size;

			for (std::size_t j = 1; ok && j < length; ++j)
			{
				if ((data[i + j] & 0xc0) != 0x80)
				{
					ok = false;
				}
				else
				{
					cp = (cp << 6) | (data[i + j] & 0x3f);
				}
			}

			if (ok)
			{
				// Smallest code point that needs each length, indexed by length, to reject
				// overlong forms: the bytes c0 af decode to 0x2f, below the 0x80 required for two
				// bytes. Surrogates and values past 0x10ffff are refused as well.
				static constexpr std::uint32_t minimum[] = { 0, 0, 0x80, 0x800, 0x10000 };
				ok = cp >= minimum[length] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
			}

			if (!ok)
			{
				fail(Position { line, static_cast<std::uint32_t>(i - lineStart + 1) },
					"Invalid UTF-8 sequence.");
			}

			i += length;
		}
	}

	// --- Lexer ---

	Position here() const noexcept
	{
		// Columns start at 1 and count bytes, not characters: offset 12 on a line that starts at
		// offset 10 is column 3.
		return Position { _line, static_cast<std::uint32_t>(_offset - _lineStart + 1) };
	}

	// Expects the offset just after the whole line terminator; any other value would shift the
	// columns of the entire following line.
	void newLine(std::size_t nextOffset) noexcept
	{
		++_line;
		_lineStart = nextOffset;
	}

	void skipIgnored()
	{
		while (_offset < _src.size())
		{
			const char c = _src[_offset];

			switch (c)
			{
				case ' ':
				case '\t':
				case ',':
					++_offset;
					break;

				case '\n':
					++_offset;
					newLine(_offset);
					break;

				case '\r':
					++_offset;

					// CR LF is one line end, so the LF is consumed here before the line is
					// counted.
					if (_offset < _src.size() && _src[_offset] == '\n')
					{
						++_offset;
					}

					newLine(_offset);
					break;

				case '#':
					// Stops in front of the line terminator, which the next pass of the outer loop
					// then counts as a new line.
					while (_offset < _src.size() && _src[_offset] != '\n' && _src[_offset] != '\r')
					{
						++_offset;
					}
					break;

				case '\xef':
					// Byte order mark U+FEFF.
					if (_src.substr(_offset, 3) == "\xef\xbb\xbf")
					{
						_offset += 3;
						break;
					}
					// Other characters that begin with this byte are not ignorable; advance()
					// reports them.
					return;

				default:
					return;
			}
		}
	}

	void advance()
	{
		// The position is taken after the skipping, so it names the token's first byte rather than
		// the blank space or comment before it.
		skipIgnored();
		_token.pos = here();
		_token.hasDecoded = false;
		_token.decoded.clear();
		_token.text = {};

		if (_offset >= _src.size())
		{
			// The offset does not move at the end of the text, so further calls keep giving End
			// and loops that look for a closing token run into an error instead of reading past
			// the source.
			_token.kind = TokenKind::End;
			return;
		}

		const char c = _src[_offset];

		switch (c)
		{
			case '!':
				punct(TokenKind::Bang);
				return;
			case '$':
				punct(TokenKind::Dollar);
				return;
			case '&':
				punct(TokenKind::Amp);
				return;
			case '(':
				punct(TokenKind::ParenL);
				return;
			case ')':
				punct(TokenKind::ParenR);
				return;
			case ':':
				punct(TokenKind::Colon);
				return;
			case '=':
				punct(TokenKind::Equals);
				return;
			case '@':
				punct(TokenKind::At);
				return;
			case '[':
				punct(TokenKind::BracketL);
				return;
			case ']':
				punct(TokenKind::BracketR);
				return;
			case '{':
				punct(TokenKind::BraceL);
				return;
			case '|':
				punct(TokenKind::Pipe);
				return;
			case '}':
				punct(TokenKind::BraceR);
				return;

			case '.':
				// Only three dots in a row form a token; one or two are an error at the first dot.
				if (_src.substr(_offset, 3) == "...")
				{
					_token.kind = TokenKind::Spread;
					_offset += 3;
					return;
				}
				fail(here(), "Unexpected character: \".\".");

			case '"':
				// The three-quote test has to come first, since lexString() would read the first
				// two quotes as an empty string.
				if (_src.substr(_offset, 3) == "\"\"\"")
				{
					lexBlockString();
				}
				else
				{
					lexString();
				}
				return;

			default:
				break;
		}

		// Keywords get no token kind of their own. They arrive as Name, and the parse methods
		// compare the text where a keyword matters, so a field may be called "query" or
		// "fragment".
		if (isNameStart(c))
		{
			const auto start = _offset;

			while (_offset < _src.size() && isNameContinue(_src[_offset]))
			{
				++_offset;
			}

			_token.kind = TokenKind::Name;
			_token.text = _src.substr(start, _offset - start);
			return;
		}

		if (c == '-' || isDigit(c))
		{
			lexNumber();
			return;
		}

		const auto uc = static_cast<unsigned char>(c);

		// Control characters are shown by code point, for example U+0007, so that the message
		// stays printable.
		if (uc < 0x20 || uc == 0x7f)
		{
			char buffer[16];
			std::snprintf(buffer, sizeof(buffer), "U+%04X", static_cast<unsigned>(uc));
			fail(here(), std::string("Invalid character: ") + buffer + ".");
		}

		// This is only one byte of a longer sequence, so it is left out of the message, where it
		// would not be valid UTF-8 on its own.
		if (uc >= 0x80)
		{
			fail(here(), "Unexpected character.");
		}

		fail(here(), std::string("Unexpected character: \"") + c + "\".");
	}

	void punct(TokenKind kind) noexcept
	{
		_token.kind = kind;
		_token.text = _src.substr(_offset, 1);
		++_offset;
	}

	// Checks the form of the number and records its text without converting it, so range is no
	// concern here. A fraction or an exponent makes it a Float: "10" is an Int, while "1e1" and
	// "1.0" are Floats.
	void lexNumber()
	{
		const auto start = _offset;
		bool isFloat = false;

		if (_src[_offset] == '-')
		{
			++_offset;
		}

		if (_offset >= _src.size() || !isDigit(_src[_offset]))
		{
			fail(here(), "Invalid number, expected digit.");
		}

		// A leading zero must stand alone: "0", "-0" and "0.5" pass, "01" fails.
		if (_src[_offset] == '0')
		{
			++_offset;

			if (_offset < _src.size() && isDigit(_src[_offset]))
			{
				fail(here(), "Invalid number, unexpected digit after 0.");
			}
		}
		else
		{
			while (_offset < _src.size() && isDigit(_src[_offset]))
			{
				++_offset;
			}
		}

		if (_offset < _src.size() && _src[_offset] == '.')
		{
			isFloat = true;
			++_offset;

			if (_offset >= _src.size() || !isDigit(_src[_offset]))
			{
				fail(here(), "Invalid number, expected digit.");
			}

			while (_offset < _src.size() && isDigit(_src[_offset]))
			{
				++_offset;
			}
		}

		if (_offset < _src.size() && (_src[_offset] == 'e' || _src[_offset] == 'E'))
		{
			isFloat = true;
			++_offset;

			if (_offset < _src.size() && (_src[_offset] == '+' || _src[_offset] == '-'))
			{
				++_offset;
			}

			if (_offset >= _src.size() || !isDigit(_src[_offset]))
			{
				fail(here(), "Invalid number, expected digit.");
			}

			while (_offset < _src.size() && isDigit(_src[_offset]))
			{
				++_offset;
			}
		}

		// Without this test "12abc" would silently split into the number 12 and the name abc;
		// "1.5.2" is likewise refused at its second dot.
		if (_offset < _src.size() && (_src[_offset] == '.' || isNameStart(_src[_offset])))
		{
			fail(here(), "Invalid number, expected digit.");
		}

		_token.kind = isFloat ? TokenKind::Float : TokenKind::Int;
		_token.text = _src.substr(start, _offset - start);
	}

	// Reads exactly four hex digits starting at the given offset and does not move _offset; the
	// caller skips the escape. Errors point at escapePos, the backslash, and not at the bad digit.
	std::uint32_t readHex4(std::size_t at, Position escapePos) const
	{
		if (at + 4 > _src.size())
		{
			fail(escapePos, "Invalid Unicode escape sequence.");
		}

		std::uint32_t value = 0;

		for (std::size_t i = 0; i < 4; ++i)
		{
			const char h = _src[at + i];
			value <<= 4;

			if (h >= '0' && h <= '9')
			{
				value |= static_cast<std::uint32_t>(h - '0');
			}
			else if (h >= 'a' && h <= 'f')
			{
				value |= static_cast<std::uint32_t>(h - 'a' + 10);
			}
			else if (h >= 'A' && h <= 'F')
			{
				value |= static_cast<std::uint32_t>(h - 'A' + 10);
			}
			else
			{
				fail(escapePos, "Invalid Unicode escape sequence.");
			}
		}

		return value;
	}

	// Copies text in runs: bytes from chunkStart up to a backslash are appended in one piece, then
	// the escape's value, and chunkStart restarts behind the escape. For a\nb written with an
	// escape, decoded receives "a", a line feed and finally "b". A string without escapes never
	// touches decoded.
	void lexString()
	{
		++_offset; // opening quote
		const auto start = _offset;
		std::string decoded;
		bool escaped = false;
		std::size_t chunkStart = start;

		while (true)
		{
			if (_offset >= _src.size())
			{
				fail(here(), "Unterminated string.");
			}

			const char c = _src[_offset];

			if (c == '"')
			{
				break;
			}

			// An ordinary string must close on its own line; only block strings may span lines.
			if (c == '\n' || c == '\r')
			{
				fail(here(), "Unterminated string.");
			}

			const auto uc = static_cast<unsigned char>(c);

			if (uc < 0x20 && c != '\t')
			{
				fail(here(), "Invalid character within String.");
			}

			if (c != '\\')
			{
				++_offset;
				continue;
			}

			if (!escaped)
			{
				escaped = true;
			}

			decoded.append(_src.substr(chunkStart, _offset - chunkStart));
			const auto escapePos = here();

			// The backslash is the last byte of the text, so there is no escape character to read.
			if (_offset + 1 >= _src.size())
			{
				fail(escapePos, "Unterminated string.");
			}

			const char e = _src[_offset + 1];

			switch (e)
			{
				case '"':
					decoded.push_back('"');
					_offset += 2;
					break;
				case '\\':
					decoded.push_back('\\');
					_offset += 2;
					break;
				case '/':
					decoded.push_back('/');
					_offset += 2;
					break;
				case 'b':
					decoded.push_back('\b');
					_offset += 2;
					break;
				case 'f':
					decoded.push_back('\f');
					_offset += 2;
					break;
				case 'n':
					decoded.push_back('\n');
					_offset += 2;
					break;
				case 'r':
					decoded.push_back('\r');
					_offset += 2;
					break;
				case 't':
					decoded.push_back('\t');
					_offset += 2;
					break;

				case 'u':
				{
					std::uint32_t cp = 0;

					if (_offset + 2 < _src.size() && _src[_offset + 2] == '{')
					{
						// Variable-width \u{...}.
						std::size_t i = _offset + 3;
						std::size_t digits = 0;

						while (i < _src.size() && _src[i] != '}')
						{
							const char h = _src[i];
							std::uint32_t v = 0;

							if (h >= '0' && h <= '9')
							{
								v = static_cast<std::uint32_t>(h - '0');
							}
							else if (h >= 'a' && h <= 'f')
							{
								v = static_cast<std::uint32_t>(h - 'a' + 10);
							}
							else if (h >= 'A' && h <= 'F')
							{
								v = static_cast<std::uint32_t>(h - 'A' + 10);
							}
							else
							{
								fail(escapePos, "Invalid Unicode escape sequence.");
							}

							cp = (cp << 4) | v;
							++digits;

							// Testing after each digit keeps the shift from overflowing: cp is at
							// most 0x10ffff before it is shifted by four bits. The digit limit is
							// needed for leading zeros, which never raise cp.
							if (cp > 0x10ffff || digits > 8)
							{
								fail(escapePos, "Invalid Unicode escape sequence.");
							}

							++i;
						}

						// Catches a missing closing brace, empty braces and surrogates, which have
						// no meaning of their own in this form.
						if (i >= _src.size() || digits == 0 || (cp >= 0xd800 && cp <= 0xdfff))
						{
							fail(escapePos, "Invalid Unicode escape sequence.");
						}

						_offset = i + 1;
					}
					else
					{
						cp = readHex4(_offset + 2, escapePos);
						// Six bytes: the backslash, the u and four digits. A low surrogate escape
						// that follows is then read from the new offset.
						_offset += 6;

						if (cp >= 0xd800 && cp <= 0xdbff)
						{
							// A leading surrogate must be followed by \uDC00-\uDFFF.
							if (_offset + 6 <= _src.size() && _src[_offset] == '\\'
								&& _src[_offset + 1] == 'u')
							{
								const auto low = readHex4(_offset + 2, escapePos);

								if (low >= 0xdc00 && low <= 0xdfff)
								{
									cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
									_offset += 6;
								}
								else
								{
									fail(escapePos, "Invalid Unicode escape sequence.");
								}
							}
							else
							{
								fail(escapePos, "Invalid Unicode escape sequence.");
							}
						}
						else if (cp >= 0xdc00 && cp <= 0xdfff)
						{
							// A trailing surrogate with no leading one before it cannot form a
							// character.
							fail(escapePos, "Invalid Unicode escape sequence.");
						}
					}

					appendUtf8(decoded, cp);
					break;
				}

				default:
					fail(escapePos, "Invalid character escape sequence.");
			}

			chunkStart = _offset;
		}

		_token.kind = TokenKind::String;
		// Taken before the closing quote is skipped, so text holds the contents exactly as
		// written, escapes included.
		_token.text = _src.substr(start, _offset - start);

		// Adds the run after the last escape. When hasDecoded stays false, text already is the
		// string's value.
		if (escaped)
		{
			decoded.append(_src.substr(chunkStart, _offset - chunkStart));
			_token.hasDecoded = true;
			_token.decoded = std::move(decoded);
		}

		++_offset; // closing quote
	}

	// Collects the raw contents, with the escaped triple quote as the only escape, and leaves
	// indentation and blank lines to blockStringValue(). Line ends are counted on the way, because
	// tokens after the string need correct positions.
	void lexBlockString()
	{
		_offset += 3;
		const auto start = _offset;
		std::string raw;
		std::size_t chunkStart = start;

		while (true)
		{
			if (_offset >= _src.size())
			{
				fail(here(), "Unterminated string.");
			}

			const char c = _src[_offset];

			if (c == '"' && _src.substr(_offset, 3) == "\"\"\"")
			{
				break;
			}

			// Four source bytes become three quotes. If the backslash were passed over as an
			// ordinary character, the quotes behind it would end the string.
			if (c == '\\' && _src.substr(_offset, 4) == "\\\"\"\"")
			{
				raw.append(_src.substr(chunkStart, _offset - chunkStart));
				raw.append("\"\"\"");
				_offset += 4;
				chunkStart = _offset;
				continue;
			}

			const auto uc = static_cast<unsigned char>(c);

			if (uc < 0x20 && c != '\t' && c != '\n' && c != '\r')
			{
				fail(here(), "Invalid character within String.");
			}

			if (c == '\n')
			{
				++_offset;
				newLine(_offset);
				continue;
			}

			if (c == '\r')
			{
				++_offset;

				if (_offset < _src.size() && _src[_offset] == '\n')
				{
					++_offset;
				}

				newLine(_offset);
				continue;
			}

			++_offset;
		}

		raw.append(_src.substr(chunkStart, _offset - chunkStart));
		_offset += 3;

		_token.kind = TokenKind::BlockString;
		// _offset is already past the closing quotes, so three is subtracted to leave them out.
		_token.text = _src.substr(start, _offset - 3 - start);
		_token.hasDecoded = true;
		_token.decoded = blockStringValue(raw);
	}

	// GraphQL spec, BlockStringValue(rawValue).
	static std::string blockStringValue(std::string_view raw)
	{
		// Splits the text into lines, strips the shared indentation and drops blank lines at both
		// ends. Given an empty first line, then "    a", "      b" and a last line of two spaces,
		// the shared indent is 4 and the result is "a", a line feed and "  b".
		std::vector<std::string_view> lines;
		std::size_t lineStart = 0;

		for (std::size_t i = 0; i < raw.size(); ++i)
		{
			if (raw[i] == '\n' || raw[i] == '\r')
			{
				lines.push_back(raw.substr(lineStart, i - lineStart));

				if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
				{
					++i;
				}

				lineStart = i + 1;
			}
		}

		// The rest is added even when empty, so there is at least one line.
		lines.push_back(raw.substr(lineStart));

		auto leadingWhitespace = [](std::string_view line) {
			std::size_t n = 0;

			while (n < line.size() && (line[n] == ' ' || line[n] == '\t'))
			{
				++n;
			}

			return n;
		};

		std::optional<std::size_t> commonIndent;

		// Starts at 1 because the first line follows the opening quotes directly, so its
		// indentation says nothing about the others.
		for (std::size_t i = 1; i < lines.size(); ++i)
		{
			const auto indent = leadingWhitespace(lines[i]);

			// Lines of pure whitespace do not count; a short one would otherwise lower the indent
			// for the whole text.
			if (indent < lines[i].size() && (!commonIndent || indent < *commonIndent))
			{
				commonIndent = indent;
			}
		}

		if (commonIndent)
		{
			for (std::size_t i = 1; i < lines.size(); ++i)
			{
				// The min is needed for blank lines shorter than the indent, where substr would
				// throw for a start past the end.
				lines[i] = lines[i].substr(std::min(*commonIndent, lines[i].size()));
			}
		}

		std::size_t first = 0;
		std::size_t last = lines.size();

		// If all lines are blank, first reaches last, the second loop does nothing and the result
		// is empty.
		while (first < last && leadingWhitespace(lines[first]) == lines[first].size())
		{
			++first;
		}

		while (last > first && leadingWhitespace(lines[last - 1]) == lines[last - 1].size())
		{
			--last;
		}

		std::string result;

		for (std::size_t i = first; i < last; ++i)
		{
			if (i != first)
			{
				// Lines are joined with a single line feed whatever terminator the source used.
				result.push_back('\n');
			}

			result.append(lines[i]);
		}

		return result;
	}

	// --- Parser helpers ---

	bool peek(TokenKind kind) const noexcept { return _token.kind == kind; }

	bool peekKeyword(std::string_view keyword) const noexcept
	{
		return _token.kind == TokenKind::Name && _token.text == keyword;
	}

	void expect(TokenKind kind)
	{
		if (_token.kind != kind)
		{
			fail(_token.pos,
				std::string("Expected ") + tokenKindText(kind) + ", found " + describe(_token)
					+ ".");
		}

		advance();
	}

	bool skip(TokenKind kind)
	{
		if (_token.kind == kind)
		{
			advance();
			return true;
		}

		return false;
	}

	std::string_view expectName()
	{
		if (_token.kind != TokenKind::Name)
		{
			fail(_token.pos, "Expected Name, found " + describe(_token) + ".");
		}

		// Saved before advance(), which overwrites the token.
		const auto name = _token.text;
		advance();
		return name;
	}

	void expectKeyword(std::string_view keyword)
	{
		if (!peekKeyword(keyword))
		{
			fail(_token.pos,
				"Expected \"" + std::string(keyword) + "\", found " + describe(_token) + ".");
		}

		advance();
	}

	// Counts one nesting level for the lifetime of a scope, and the destructor gives it back on
	// every way out. Selection sets, list types, list values and object values share the one
	// counter, so their combined nesting is limited, and with it the recursion of the parser.
	struct DepthGuard
	{
		DepthGuard(Parser& parser, Position pos)
			: _parser(parser)
		{
			// Counts first and compares afterwards: exactly kMaxNestingDepth levels pass, and the
			// next one fails at the token that opens it.
			if (++_parser._depth > kMaxNestingDepth)
			{
				_parser.fail(pos,
					"Document nested too deeply (more than " + std::to_string(kMaxNestingDepth)
						+ " levels).");
			}
		}

		~DepthGuard() { --_parser._depth; }

		Parser& _parser;
	};

	// --- Grammar ---

	void parseDefinition()
	{
		// A document part that starts with a brace is shorthand for a query without name,
		// variables or directives.
		if (peek(TokenKind::BraceL))
		{
			OperationDefinition operation;
			operation.pos = _token.pos;
			operation.operation = OperationType::Query;
			parseSelectionSet(operation.selectionSet);
			_doc.operations.push_back(std::move(operation));
			return;
		}

		if (peek(TokenKind::Name))
		{
			const auto keyword = _token.text;

			if (keyword == "query" || keyword == "mutation" || keyword == "subscription")
			{
				parseOperationDefinition();
				return;
			}

			if (keyword == "fragment")
			{
				parseFragmentDefinition();
				return;
			}

			// These words begin valid GraphQL of another sort, so they get a clearer message than
			// the generic one below.
			if (keyword == "schema" || keyword == "scalar" || keyword == "type"
				|| keyword == "interface" || keyword == "union" || keyword == "enum"
				|| keyword == "input" || keyword == "directive" || keyword == "extend")
			{
				fail(_token.pos,
					"Unexpected Name \"" + std::string(keyword)
						+ "\": type system definitions are not supported in executable "
						  "documents.");
			}
		}

		unexpected();
	}

	// Called with the operation keyword still as the current token; anything other than query or
	// mutation is taken as subscription because parseDefinition() admits only these three.
	void parseOperationDefinition()
	{
		OperationDefinition operation;
		operation.pos = _token.pos;

		if (_token.text == "query")
		{
			operation.operation = OperationType::Query;
		}
		else if (_token.text == "mutation")
		{
			operation.operation = OperationType::Mutation;
		}
		else
		{
			operation.operation = OperationType::Subscription;
		}

		advance();

		if (peek(TokenKind::Name))
		{
			operation.namePos = _token.pos;
			operation.name = expectName();
		}

		if (peek(TokenKind::ParenL))
		{
			parseVariableDefinitions(operation.variables);
		}

		parseDirectives(operation.directives, true);
		parseSelectionSet(operation.selectionSet);
		_doc.operations.push_back(std::move(operation));
	}

	void parseVariableDefinitions(std::vector<VariableDefinition>& variables)
	{
		expect(TokenKind::ParenL);

		// The body runs before the closing test, so an empty "()" fails for want of a "$". Commas
		// need no handling, as the lexer skips them.
		do
		{
			VariableDefinition variable;
			variable.pos = _token.pos;
			expect(TokenKind::Dollar);
			variable.namePos = _token.pos;
			variable.name = expectName();
			expect(TokenKind::Colon);
			parseType(variable.type);

			if (skip(TokenKind::Equals))
			{
				variable.defaultValue.emplace();
				// A default value is constant: a variable inside it is an error.
				parseValue(*variable.defaultValue, true);
			}

			parseDirectives(variable.directives, true);
			variables.push_back(std::move(variable));
		} while (!skip(TokenKind::ParenR));
	}

	void parseType(TypeNode& type)
	{
		type.pos = _token.pos;

		if (peek(TokenKind::BracketL))
		{
			// The guard lives until the closing bracket is read, so nested lists add up.
			DepthGuard guard(*this, _token.pos);
			advance();
			type.kind = TypeNode::Kind::List;
			type.ofType = std::make_unique<TypeNode>();
			parseType(*type.ofType);
			expect(TokenKind::BracketR);
		}
		else
		{
			type.kind = TypeNode::Kind::Named;
			type.name = expectName();
		}

		// The "!" comes after the type it applies to, so the node built so far is moved into a new
		// inner node and type becomes its wrapper. "[Int!]!" ends up as NonNull of List of NonNull
		// of Int. Only one "!" is taken, so a second one fails in the caller.
		if (peek(TokenKind::Bang))
		{
			advance();
			auto inner = std::make_unique<TypeNode>(std::move(type));
			// Resets the moved-from node, so no leftover name or child remains in the wrapper.
			type = TypeNode {};
			type.kind = TypeNode::Kind::NonNull;
			type.pos = inner->pos;
			type.ofType = std::move(inner);
		}
	}

	void parseDirectives(std::vector<Directive>& directives, bool isConst)
	{
		// Directives are optional: with no "@" the vector is left as it was. Repeated names are
		// all kept, in source order.
		while (peek(TokenKind::At))
		{
			Directive directive;
			directive.pos = _token.pos;
			advance();
			directive.name = expectName();

			if (peek(TokenKind::ParenL))
			{
				parseArguments(directive.arguments, isConst);
			}

			directives.push_back(std::move(directive));
		}
	}

	void parseArguments(std::vector<Argument>& arguments, bool isConst)
	{
		expect(TokenKind::ParenL);

		// At least one argument is required once the parenthesis is open, so a field without
		// arguments has to leave it out.
		do
		{
			Argument argument;
			argument.pos = _token.pos;
			argument.name = expectName();
			expect(TokenKind::Colon);
			parseValue(argument.value, isConst);
			arguments.push_back(std::move(argument));
		} while (!skip(TokenKind::ParenR));
	}

	void parseSelectionSet(SelectionSet& selectionSet)
	{
		DepthGuard guard(*this, _token.pos);
		selectionSet.pos = _token.pos;
		expect(TokenKind::BraceL);

		// An empty "{}" is an error, because parseSelection() finds "}" where it expects a name. A
		// set that is never closed fails the same way at the end of the text.
		do
		{
			selectionSet.selections.push_back(parseSelection());
		} while (!skip(TokenKind::BraceR));
	}

	Selection parseSelection()
	{
		if (peek(TokenKind::Spread))
		{
			const auto pos = _token.pos;
			advance();

			// After the dots, a name other than "on" is a spread. "on" starts an inline fragment
			// with a type condition, and a directive or a brace starts one without.
			if (peek(TokenKind::Name) && _token.text != "on")
			{
				FragmentSpread spread;
				spread.pos = pos;
				spread.namePos = _token.pos;
				spread.name = expectName();
				parseDirectives(spread.directives, false);
				return Selection { std::move(spread) };
			}

			InlineFragment fragment;
			fragment.pos = pos;

			if (peekKeyword("on"))
			{
				advance();
				fragment.typePos = _token.pos;
				fragment.typeCondition = expectName();
			}

			parseDirectives(fragment.directives, false);
			parseSelectionSet(fragment.selectionSet);
			return Selection { std::move(fragment) };
		}

		Field field;
		field.pos = _token.pos;
		// Whether this is an alias is known only once the next token is seen: "small: picture"
		// stores small as alias and picture as name. Without a colon the alias stays empty, which
		// measureOperation relies on when counting aliases.
		const auto nameOrAlias = expectName();

		if (skip(TokenKind::Colon))
		{
			field.alias = nameOrAlias;
			field.name = expectName();
		}
		else
		{
			field.name = nameOrAlias;
		}

		if (peek(TokenKind::ParenL))
		{
			parseArguments(field.arguments, false);
		}

		parseDirectives(field.directives, false);

		if (peek(TokenKind::BraceL))
		{
			parseSelectionSet(field.selectionSet);
		}

		return Selection { std::move(field) };
	}

	void parseFragmentDefinition()
	{
		FragmentDefinition fragment;
		fragment.pos = _token.pos;
		advance(); // "fragment"

		// "on" cannot name a fragment, since a spread of it would read as an inline fragment.
		if (peekKeyword("on"))
		{
			unexpected();
		}

		fragment.namePos = _token.pos;
		fragment.name = expectName();
		expectKeyword("on");
		fragment.typePos = _token.pos;
		fragment.typeCondition = expectName();
		parseDirectives(fragment.directives, false);
		parseSelectionSet(fragment.selectionSet);
		_doc.fragments.push_back(std::move(fragment));
	}

	// Fills value from the current token and steps past it. With isConst set, variables are
	// refused, and the flag is passed down so that this also holds inside lists and objects.
	void parseValue(ValueNode& value, bool isConst)
	{
		value.pos = _token.pos;

		switch (_token.kind)
		{
			case TokenKind::BracketL:
			{
				DepthGuard guard(*this, _token.pos);
				advance();
				value.kind = ValueNode::Kind::List;

				// Testing for the bracket first allows an empty list. At the end of the text the
				// nested call fails, so the loop cannot run on.
				while (!skip(TokenKind::BracketR))
				{
					// The element is created first and parsed in place; the nested call grows only
					// the element's own containers, so the reference to back() stays valid.
					value.list.emplace_back();
					parseValue(value.list.back(), isConst);
				}

				return;
			}

			case TokenKind::BraceL:
			{
				DepthGuard guard(*this, _token.pos);
				advance();
				value.kind = ValueNode::Kind::Object;

				while (!skip(TokenKind::BraceR))
				{
					ObjectField field;
					field.pos = _token.pos;
					field.name = expectName();
					expect(TokenKind::Colon);
					parseValue(field.value, isConst);
					// Fields keep their source order, and duplicate names are not rejected here.
					value.fields.push_back(std::move(field));
				}

				return;
			}

			case TokenKind::Int:
				value.kind = ValueNode::Kind::Int;
				value.text = _token.text;
				advance();
				return;

			case TokenKind::Float:
				value.kind = ValueNode::Kind::Float;
				value.text = _token.text;
				advance();
				return;

			case TokenKind::String:
			case TokenKind::BlockString:
				value.kind = ValueNode::Kind::String;
				value.text = _token.text;
				value.blockString = _token.kind == TokenKind::BlockString;

				if (_token.hasDecoded)
				{
					value.ownsString = true;
					// Has to happen before advance(), which clears the token's decoded text.
					value.decoded = std::move(_token.decoded);
				}

				advance();
				return;

			case TokenKind::Name:
				// These three words are never enum values; any other name is.
				if (_token.text == "true" || _token.text == "false")
				{
					value.kind = ValueNode::Kind::Boolean;
					value.boolean = _token.text == "true";
				}
				else if (_token.text == "null")
				{
					value.kind = ValueNode::Kind::Null;
				}
				else
				{
					value.kind = ValueNode::Kind::Enum;
					value.text = _token.text;
				}

				advance();
				return;

			case TokenKind::Dollar:
				if (!isConst)
				{
					// The "$" and the name are separate tokens, and only the name is stored,
					// without the "$".
					advance();
					value.kind = ValueNode::Kind::Variable;
					value.text = expectName();
					return;
				}

				fail(_token.pos, "Unexpected variable in a constant value.");

			default:
				unexpected();
		}
	}

	Document& _doc;
	std::string_view _src;
	// Next unread byte. It is already past _token, so errors about the current token must use
	// _token.pos and not here().
	std::size_t _offset = 0;
	std::uint32_t _line = 1;
	std::size_t _lineStart = 0;
	std::size_t _depth = 0;
	Token _token;
};

} // namespace

namespace detail {

std::shared_ptr<const ParsedValue> parseConstValue(std::string_view text)
{
	// The text is copied into the result before parsing, because the parser's tokens are views
	// into its source. Parsing the caller's text directly would tie the value to the caller's
	// buffer. The scratch document only satisfies the constructor, as parseConst() adds nothing to
	// it.
	auto parsed = std::make_shared<ParsedValue>();
	parsed->source.assign(text.data(), text.size());

	Document scratch;
	Parser parser(scratch, parsed->source);
	parser.parseConst(parsed->value);
	return parsed;
}

} // namespace detail

ast parseString(std::string_view text)
{
	// Checked before the copy, so an oversized text costs neither memory nor parsing time. The
	// limit is in bytes, and a text of exactly that size is accepted.
	if (text.size() > kMaxDocumentSize)
	{
		throw parse_error(1,
			1,
			"Syntax Error: Document too large (more than " + std::to_string(kMaxDocumentSize)
				+ " bytes).");
	}

	auto document = std::make_shared<detail::Document>();
	// The document owns its own copy, made before the parser takes its view, and the source must
	// not change after that.
	document->source.assign(text.data(), text.size());

	Parser parser(*document);
	parser.parseDocument();

	// Reached only when the whole text parsed; on a syntax error the exception leaves and the
	// partial document is freed.
	return ast { std::move(document) };
}

} // namespace graphql::peg
