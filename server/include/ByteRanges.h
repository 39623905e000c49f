#pragma once

#include <QtGlobal>

#include <httplib.h>

#include <string>
#include <vector>

// Byte ranges of a download, resolved against the size of the file served.
namespace ByteRanges {

// First and last byte, both inside the file.
struct Span
{
    qint64 first = 0;
    qint64 last = 0;
};

enum class Outcome {
    Whole,         // no range asked: the whole file, status 200
    Partial,       // the spans below, status 206
    Unsatisfiable, // no asked range lies in the file: status 416
};

struct Resolution
{
    Outcome outcome = Outcome::Whole;
    std::vector<Span> spans;
};

// Resolves the ranges the HTTP library parsed from a "Range" header (-1 for a position left
// out) against a file of `size` bytes: "-N" is the last N bytes (all of them when N reaches the
// size, none when N is 0), "a-" and an "a-b" that runs past the end stop at the last byte, a
// range that starts at or past the end is dropped, and every range on an empty file is.
// Ranges that remain keep their order.
Resolution resolve(const httplib::Ranges &ranges, qint64 size);

// A piece of a multipart/byteranges body: a text of its own, or bytes of the file.
struct Piece
{
    qint64 start = 0; // in the body
    qint64 size = 0;
    std::string text;
    qint64 fileOffset = -1; // -1: the text
};

// The multipart/byteranges body of several spans, in order: each part's boundary and headers,
// its bytes of the file, and the closing boundary.
std::vector<Piece> multipartPieces(const std::vector<Span> &spans, qint64 size, const std::string &contentType,
                                   const std::string &boundary);

// Hands the resolved spans to the library in place of the parsed ranges. The library applies
// the request's ranges to the answer after the handler has returned (Content-Range,
// Content-Length and the provider's offsets), without checking them against the provider's
// length; once resolved they describe exactly what the provider serves. Resolving is the one
// reason a handler changes its request.
void hand(const httplib::Request &request, const std::vector<Span> &spans);

} // namespace ByteRanges
