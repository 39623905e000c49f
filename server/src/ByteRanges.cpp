/*
 * Turns the byte ranges a client asked for into spans of a file, and lays out the multipart body
 * that carries several of them. resolve() fits the ranges to the file size, multipartPieces()
 * plans the body without reading the file, and hand() writes spans back into the request in place
 * of its own ranges. Spans include both their first and their last byte.
 */
#include "ByteRanges.h"

namespace ByteRanges {

Resolution resolve(const httplib::Ranges &ranges, qint64 size)
{
    Resolution resolution;
    if (ranges.empty())
        return resolution;
    for (const httplib::Range &range : ranges) {
        const qint64 first = range.first;
        const qint64 last = range.second;
        // An empty file has no byte to give, so any range on it ends as Unsatisfiable.
        if (size <= 0)
            break;
        if (first < 0 && last < 0)
            continue; // "bytes=-": no position at all
        if (first < 0) {
            if (last == 0)
                continue;
            // With a negative first, last is a count from the end: of 1000 bytes, "bytes=-200"
            // gives 800-999 and "bytes=-5000" the whole file.
            resolution.spans.push_back({last >= size ? 0 : size - last, size - 1});
            continue;
        }
        if (first >= size || (last >= 0 && last < first))
            continue;
        // An open or overlong end stops at the last byte: "900-" and "900-5000" both give 900-999
        // of 1000.
        resolution.spans.push_back({first, last < 0 || last >= size ? size - 1 : last});
    }
    resolution.outcome = resolution.spans.empty() ? Outcome::Unsatisfiable : Outcome::Partial;
    return resolution;
}

std::vector<Piece> multipartPieces(const std::vector<Span> &spans, qint64 size, const std::string &contentType,
                                   const std::string &boundary)
{
    std::vector<Piece> pieces;
    qint64 at = 0;
    auto text = [&](std::string value) {
        // The length is taken before the move empties the string. The -1 marks a piece made of
        // this text, where a file piece holds its offset in the file.
        const qint64 length = qint64(value.size());
        pieces.push_back({at, length, std::move(value), -1});
        at += length;
    };
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Span &span = spans[i];
        text((i == 0 ? "--" : "\r\n--") + boundary + "\r\nContent-Type: " + contentType + "\r\nContent-Range: bytes "
             + std::to_string(span.first) + "-" + std::to_string(span.last) + "/" + std::to_string(size) + "\r\n\r\n");
        const qint64 length = span.last - span.first + 1;
        pieces.push_back({at, length, std::string(), span.first});
        at += length;
    }
    text("\r\n--" + boundary + "--\r\n");
    return pieces;
}

void hand(const httplib::Request &request, const std::vector<Span> &spans)
{
    // The server object owns the request as a mutable value; handlers only see it const.
    auto &ranges = const_cast<httplib::Request &>(request).ranges;
    ranges.clear();
    for (const Span &span : spans)
        ranges.emplace_back(static_cast<ssize_t>(span.first), static_cast<ssize_t>(span.last));
}

} // namespace ByteRanges
