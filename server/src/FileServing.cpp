#include "FileServing.h"

#include "ByteRanges.h"
#include "FileRouteSupport.h"

#include <httplib.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>

namespace FileServing {

namespace {

// What the provider and the releaser share once the handler has returned.
struct Stream
{
    QFile file;
    quint64 number = 0;
    bool logSink = true;
    std::unique_ptr<char[]> buffer;
    std::shared_ptr<QTemporaryDir> tempDir;
    // Empty: the answer is the file itself (the library places a single range).
    std::vector<ByteRanges::Piece> segments;

    // Writes at most min(length, one chunk) bytes of the answer from `offset`; false when the
    // file ends early or cannot be read, or the sink fails.
    bool provide(qint64 offset, qint64 length, httplib::DataSink &sink);
};

bool Stream::provide(qint64 offset, qint64 length, httplib::DataSink &sink)
{
    qint64 fileOffset = offset;
    qint64 want = std::min(length, kChunk);
    if (!segments.empty()) {
        auto it = std::upper_bound(segments.begin(), segments.end(), offset,
                                   [](qint64 value, const ByteRanges::Piece &segment) { return value < segment.start; });
        if (it == segments.begin())
            return false;
        const ByteRanges::Piece &segment = *(it - 1);
        const qint64 within = offset - segment.start;
        want = std::min(want, segment.size - within);
        if (want <= 0)
            return false;
        if (segment.fileOffset < 0)
            return sink.write(segment.text.data() + within, std::size_t(want));
        fileOffset = segment.fileOffset + within;
    }
    if (!file.seek(fileOffset))
        return false;
    const qint64 got = file.read(buffer.get(), want);
    if (got <= 0)
        return false;
    if (logSink)
        qDebug() << "Sink";
    if (!sink.write(buffer.get(), std::size_t(got)))
        return false;
    if (got == length)
        qDebug() << "Sink done!";
    qDebug().noquote() << QStringLiteral("Estratti %1 byte").arg(got);
    return true;
}

} // namespace

void serve(const httplib::Request &req, httplib::Response &res, Download download)
{
    using FileRouteSupport::setText;

    const QString tempRoot = download.tempDir ? download.tempDir->path() : QString();
    const QString canonical = FileRouteSupport::readablePath(download.path, tempRoot);

    auto stream = std::make_shared<Stream>();
    stream->logSink = download.logSink;
    stream->tempDir = std::move(download.tempDir);

    // Only the range value is logged: other headers may carry what is not the log's business.
    qint64 total = 0;
    for (const httplib::Range &range : req.ranges) {
        qDebug().noquote() << QStringLiteral("Parsed range: %1-%2").arg(range.first).arg(range.second);
        if (range.first >= 0 && range.second >= range.first)
            total += range.second - range.first + 1;
    }
    if (!req.ranges.empty())
        qDebug() << "Total range" << total;

    stream->number = download.counter ? download.counter->fetch_add(1) + 1 : 0;
    if (!canonical.isEmpty()) {
        stream->file.setFileName(canonical);
        if (!stream->file.open(QIODevice::ReadOnly) || !QFileInfo(canonical).isFile()) {
            qDebug() << "Open file error" << stream->file.errorString();
            stream->file.close();
        }
    }
    if (!stream->file.isOpen()) {
        setText(res, 404, QStringLiteral("No file found"));
        return;
    }

    const qint64 size = stream->file.size();
    const ByteRanges::Resolution ranges = ByteRanges::resolve(req.ranges, size);
    if (ranges.outcome == ByteRanges::Outcome::Unsatisfiable) {
        // Nothing of the file: the error body is not to be cut to the asked ranges either.
        ByteRanges::hand(req, {});
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        res.set_content("", "text/plain");
        return;
    }
    const bool partial = ranges.outcome == ByteRanges::Outcome::Partial;
    if (download.alwaysAcceptRanges || partial)
        res.set_header("Accept-Ranges", "bytes");

    if (size <= 0) {
        res.set_content("", download.contentType.c_str());
        qDebug() << download.finished;
        return;
    }
    qint64 length = size;
    std::string contentType = download.contentType;
    if (partial && ranges.spans.size() == 1) {
        // The library writes one range itself: Content-Range, Content-Length and the offsets.
        ByteRanges::hand(req, ranges.spans);
    } else if (partial) {
        // Several ranges are sent as one multipart answer made here, since the library would
        // give each part a wrong total; the library then sends it as a plain 206 body.
        ByteRanges::hand(req, {});
        const std::string boundary = QUuid::createUuid().toString(QUuid::Id128).toStdString();
        stream->segments = ByteRanges::multipartPieces(ranges.spans, size, download.contentType, boundary);
        length = stream->segments.back().start + stream->segments.back().size;
        contentType = "multipart/byteranges; boundary=" + boundary;
        res.status = 206;
    }
    stream->buffer.reset(new char[std::size_t(std::min(size, kChunk))]);
    auto provider = [stream](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
        qDebug().noquote() << QStringLiteral("Content provider offset: %1 length: %2 for reqId %3")
                                  .arg(offset)
                                  .arg(length)
                                  .arg(stream->number);
        return sink.is_writable() && stream->provide(qint64(offset), qint64(length), sink);
    };
    auto releaser = [stream](bool) {
        stream->file.close();
        stream->buffer.reset();
        stream->tempDir.reset();
    };
    res.set_content_provider(std::size_t(length), contentType, std::move(provider), std::move(releaser));
    qDebug() << download.finished;
}

} // namespace FileServing
