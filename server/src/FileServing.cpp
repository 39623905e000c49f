#include "FileServing.h"

#include "ByteRanges.h"
#include "FileRouteSupport.h"

#include <httplib.h>

#include <QDebug>
#include <QFile>
#include <QTemporaryDir>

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
};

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
    if (ranges.outcome == ByteRanges::Outcome::Partial)
        ByteRanges::hand(req, ranges.spans);

    if (download.alwaysAcceptRanges || ranges.outcome == ByteRanges::Outcome::Partial)
        res.set_header("Accept-Ranges", "bytes");

    if (size <= 0) {
        res.set_content("", download.contentType.c_str());
    } else {
        stream->buffer.reset(new char[std::size_t(std::min(size, kChunk))]);
        auto provider = [stream](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
            qDebug().noquote() << QStringLiteral("Content provider offset: %1 length: %2 for reqId %3")
                                      .arg(offset)
                                      .arg(length)
                                      .arg(stream->number);
            if (!sink.is_writable())
                return false;
            const qint64 want = std::min<qint64>(qint64(length), kChunk);
            if (!stream->file.seek(qint64(offset)))
                return false;
            const qint64 got = stream->file.read(stream->buffer.get(), want);
            if (got <= 0)
                return false; // the file ended early or cannot be read: the answer fails
            if (stream->logSink)
                qDebug() << "Sink";
            if (!sink.write(stream->buffer.get(), std::size_t(got)))
                return false;
            if (got == qint64(length))
                qDebug() << "Sink done!";
            qDebug().noquote() << QStringLiteral("Estratti %1 byte").arg(got);
            return true;
        };
        auto releaser = [stream](bool) {
            stream->file.close();
            stream->buffer.reset();
            stream->tempDir.reset();
        };
        res.set_content_provider(std::size_t(size), download.contentType.c_str(), std::move(provider),
                                 std::move(releaser));
    }
    qDebug() << download.finished;
}

} // namespace FileServing
