/*
 * Encodes a byte id as Base64 text with '=' padding and decodes such text back to bytes. Both
 * directions share one alphabet: the decode table is computed from it at compile time, so the two
 * cannot drift apart. Decoding answers nullopt for malformed text, while empty text gives an empty
 * id.
 */
#include "graphqlservice/internal/Base64.h"

#include <array>

namespace graphql::internal {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeDecodeTable()
{
	std::array<std::int8_t, 256> table {};

	for (auto& entry : table)
	{
		// Marks a byte outside the alphabet: real entries are 0 to 63, so a negative one means an
		// invalid character. '=' stays at -1 too, which is why fromBase64 handles it before the
		// lookup.
		entry = -1;
	}

	for (int i = 0; i < 64; ++i)
	{
		table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
	}

	return table;
}

constexpr auto kDecode = makeDecodeTable();

} // namespace

std::string toBase64(const response::IdType& bytes)
{
	// Sized once and written in place: short ids stay in the string's own buffer.
	std::string out((bytes.size() + 2) / 3 * 4, '=');
	char* const text = out.data();
	std::size_t o = 0;
	std::size_t i = 0;

	for (; i + 3 <= bytes.size(); i += 3)
	{
		const unsigned v = (unsigned { bytes[i] } << 16) | (unsigned { bytes[i + 1] } << 8)
			| unsigned { bytes[i + 2] };
		text[o++] = kAlphabet[(v >> 18) & 0x3f];
		text[o++] = kAlphabet[(v >> 12) & 0x3f];
		text[o++] = kAlphabet[(v >> 6) & 0x3f];
		text[o++] = kAlphabet[v & 0x3f];
	}

	const auto rest = bytes.size() - i;

	// One byte left: 0x4D makes v 0x4D0000, whose top two groups of six bits are 19 and 16, giving
	// "TQ". The last two places keep the '=' that the string was filled with.
	if (rest == 1)
	{
		const unsigned v = unsigned { bytes[i] } << 16;
		text[o++] = kAlphabet[(v >> 18) & 0x3f];
		text[o++] = kAlphabet[(v >> 12) & 0x3f];
	}
	else if (rest == 2)
	{
		const unsigned v = (unsigned { bytes[i] } << 16) | (unsigned { bytes[i + 1] } << 8);
		text[o++] = kAlphabet[(v >> 18) & 0x3f];
		text[o++] = kAlphabet[(v >> 12) & 0x3f];
		text[o++] = kAlphabet[(v >> 6) & 0x3f];
	}

	return out;
}

std::optional<response::IdType> fromBase64(std::string_view text)
{
	if (text.size() % 4 != 0)
	{
		return std::nullopt;
	}

	response::IdType out;
	out.reserve(text.size() / 4 * 3);

	for (std::size_t i = 0; i < text.size(); i += 4)
	{
		const bool last = i + 4 == text.size();
		int values[4];
		int padding = 0;

		for (int j = 0; j < 4; ++j)
		{
			const char c = text[i + j];

			if (c == '=')
			{
				// Only in the last one or two places of the last quantum.
				if (!last || j < 2)
				{
					return std::nullopt;
				}

				++padding;
				values[j] = 0;
				continue;
			}

			if (padding > 0)
			{
				return std::nullopt; // a character after '='
			}

			const auto v = kDecode[static_cast<unsigned char>(c)];

			if (v < 0)
			{
				return std::nullopt;
			}

			values[j] = v;
		}

		const unsigned v = (static_cast<unsigned>(values[0]) << 18)
			| (static_cast<unsigned>(values[1]) << 12) | (static_cast<unsigned>(values[2]) << 6)
			| static_cast<unsigned>(values[3]);
		out.push_back(static_cast<unsigned char>((v >> 16) & 0xff));

		// "TQ==" gives the values 19, 16, 0, 0 and padding 2, so v is 0x4D0000 and only the byte
		// 0x4D is kept. With one '=' two bytes are kept.
		if (padding < 2)
		{
			out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
		}

		if (padding < 1)
		{
			out.push_back(static_cast<unsigned char>(v & 0xff));
		}
	}

	return out;
}

} // namespace graphql::internal
