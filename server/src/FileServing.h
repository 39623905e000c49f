#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <string>

class QTemporaryDir;
namespace httplib {
struct Request;
struct Response;
}

// Streams one file as a download: the path confined to the data folder (or to the request's
// own temporary folder), 64-bit sizes, ranges resolved against the file before the library
// applies them, a provider that reads at most 10 MiB per call straight into the sink, and a
// releaser that closes the file and removes the request's temporary folder.
namespace FileServing {

constexpr qint64 kChunk = 10 * 1024 * 1024;

struct Download
{
    QString path;
    std::string contentType;
    // "Accept-Ranges: bytes" on every answer (otherwise only on ranged ones).
    bool alwaysAcceptRanges = true;
    // The provider also logs "Sink" before each write.
    bool logSink = true;
    // The closing line of the handler.
    const char *finished = "Handler finished";
    // The route's own request numbers.
    std::atomic<quint64> *counter = nullptr;
    // The request's temporary folder, removed by the releaser (or when the answer carries no
    // provider, with the handler).
    std::shared_ptr<QTemporaryDir> tempDir;
};

// Serves the file, or answers 404 "No file found" when it cannot be opened or lies outside
// its folders, or 416 when no asked range lies in the file.
void serve(const httplib::Request &req, httplib::Response &res, Download download);

} // namespace FileServing
