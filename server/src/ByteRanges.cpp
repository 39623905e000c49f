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
        if (size <= 0)
            break;
        if (first < 0 && last < 0)
            continue; // "bytes=-": no position at all
        if (first < 0) {
            if (last == 0)
                continue;
            resolution.spans.push_back({last >= size ? 0 : size - last, size - 1});
            continue;
        }
        if (first >= size || (last >= 0 && last < first))
            continue;
        resolution.spans.push_back({first, last < 0 || last >= size ? size - 1 : last});
    }
    resolution.outcome = resolution.spans.empty() ? Outcome::Unsatisfiable : Outcome::Partial;
    return resolution;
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
