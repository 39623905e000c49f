// Input: five bytes of file size (up to 2^40), then a "Range" header value. The header goes
// through the HTTP library's parser and our resolution; every served byte must lie in the file
// and the multipart body's pieces must add up to its length.

#include "ByteRanges.h"

#include <httplib.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    qint64 fileSize = 0;
    for (int i = 0; i < 5; ++i)
        fileSize = (fileSize << 8) | data[i];
    const std::string header(reinterpret_cast<const char *>(data + 5), size - 5);

    httplib::Ranges parsed;
    if (!httplib::detail::parse_range_header(header, parsed))
        return 0;
    const ByteRanges::Resolution resolution = ByteRanges::resolve(parsed, fileSize);
    if (parsed.empty() != (resolution.outcome == ByteRanges::Outcome::Whole))
        std::abort();
    if ((resolution.outcome == ByteRanges::Outcome::Partial) == resolution.spans.empty())
        std::abort();
    if (resolution.spans.size() > parsed.size())
        std::abort();
    qint64 served = 0;
    for (const ByteRanges::Span &span : resolution.spans) {
        if (span.first < 0 || span.first > span.last || span.last >= fileSize)
            std::abort();
        served += span.last - span.first + 1;
    }
    if (resolution.spans.size() < 2)
        return 0;

    const std::vector<ByteRanges::Piece> pieces =
        ByteRanges::multipartPieces(resolution.spans, fileSize, "application/pdf", "BOUNDARY");
    qint64 at = 0;
    qint64 fileBytes = 0;
    for (const ByteRanges::Piece &piece : pieces) {
        if (piece.start != at || piece.size < 0)
            std::abort();
        if (piece.fileOffset < 0) {
            if (qint64(piece.text.size()) != piece.size)
                std::abort();
        } else {
            if (piece.fileOffset + piece.size > fileSize)
                std::abort();
            fileBytes += piece.size;
        }
        at += piece.size;
    }
    if (fileBytes != served)
        std::abort();

    // What the library is handed describes the same bytes.
    httplib::Request request;
    ByteRanges::hand(request, resolution.spans);
    if (request.ranges.size() != resolution.spans.size())
        std::abort();
    return 0;
}
