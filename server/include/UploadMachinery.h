#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class WebServer;
namespace httplib {
class ContentReader;
struct Request;
struct Response;
}

// The one upload machinery of the streamed POST routes: gate, declared size against the free
// storage, a temporary file named with the server's upload counter, the multipart body read
// part by part (the file part to the temporary file, the route's text fields kept, everything
// else dropped), caps while reading, and the final move into place. Nothing it made is left
// behind unless the route moves it into place.
namespace UploadMachinery {

// A text field above this is refused (413 "Field too large").
constexpr std::size_t kFieldCap = 64 * 1024;
// A refused request whose body is at most this long is read and dropped, so the client gets
// its answer on a connection that stays usable; a longer one is not read and the connection
// is closed after the answer.
constexpr qint64 kDrainLimit = 16 * 1024 * 1024;

struct Config
{
    Config() = default;
    Config(QString folder_, std::string fileField_, std::vector<std::string> textFields_ = {})
        : folder(std::move(folder_)), fileField(std::move(fileField_)), textFields(std::move(textFields_))
    {
    }

    enum class Gate { Transfer, Restore };
    Gate gate = Gate::Transfer;
    // The declared size is checked against the free storage, and so are the bytes received.
    bool spaceCheck = true;
    // The temporary file's folder, ending in "/"; made (one level) when missing.
    QString folder;
    std::string fileField;
    std::vector<std::string> textFields;
    // A file part above this many bytes is refused (413 "File too large"); -1: no cap.
    qint64 fileCap = -1;
    // A body that is not multipart/form-data is refused (500 "Invalud upload method") instead
    // of being read and dropped.
    bool multipartOnly = false;
};

// The reader side of one body: what each part header and content chunk does, without any I/O
// but the file writer it is given.
class PartCollector
{
public:
    enum class Stop { None, FieldTooLarge, FileTooLarge, OverAllowance, WriteFailed };

    // `byteLimit`: the body's content may not exceed it (-1: no limit).
    PartCollector(const Config &config, qint64 byteLimit, std::function<bool(const char *, std::size_t)> fileWriter);

    // A part begins; false stops the reading.
    bool header(const std::string &name, const std::string &fileName);
    // A chunk of the current part's content; false stops the reading (see stop()).
    bool content(const char *data, std::size_t length);

    Stop stop() const { return m_stop; }
    // The client file name of the (last) file part, and its extension after the last dot in
    // lower case; empty without a file part or a dot.
    const std::string &fileName() const { return m_fileName; }
    QString extension() const;
    bool sawFilePart() const { return m_sawFile; }
    qint64 fileBytes() const { return m_fileBytes; }
    qint64 bodyBytes() const { return m_bodyBytes; }
    // A text field as received (UTF-8), empty when absent.
    QString field(const std::string &name) const;

private:
    const Config &m_config;
    qint64 m_byteLimit;
    std::function<bool(const char *, std::size_t)> m_writer;
    std::string m_current;
    std::string m_fileName;
    bool m_sawFile = false;
    qint64 m_fileBytes = 0;
    qint64 m_bodyBytes = 0;
    std::map<std::string, std::string> m_fields;
    Stop m_stop = Stop::None;
};

// A multipart/form-data body split into parts as its bytes arrive: the preamble skipped, each
// part's header block (at most kHeaderCap bytes) read for the name and file name of its
// Content-Disposition, its content handed on in pieces, the closing delimiter required.
class MultipartParser
{
public:
    static constexpr std::size_t kHeaderCap = 8192;
    using Header = std::function<bool(const std::string &name, const std::string &fileName)>;
    using Content = std::function<bool(const char *data, std::size_t length)>;

    MultipartParser(const std::string &boundary, Header header, Content content);

    // False once the body is malformed or a callback asked to stop; later calls do nothing.
    bool feed(const char *data, std::size_t length);
    // The closing delimiter has arrived.
    bool finished() const { return m_state == State::Done; }

    // The boundary of a Content-Type value ("boundary=" up to the next ";", quotes removed);
    // empty when there is none.
    static std::string boundaryOf(const std::string &contentType);

private:
    enum class State { Preamble, Headers, Body, AfterDelimiter, Done, Failed };
    bool step(bool &progress);
    bool parseHeaders(std::size_t end);

    std::string m_first;     // "--" boundary CRLF
    std::string m_delimiter; // CRLF "--" boundary
    Header m_header;
    Content m_content;
    std::string m_buffer;
    State m_state = State::Preamble;
};

// The extension of a client file name: after the last dot, lower-cased; empty without a dot.
QString extensionOf(const std::string &fileName);

// A refusal: the status and the route's text.
struct Refusal
{
    int status = 0;
    QString text;
};

// What a request gets from its headers alone, before a byte of its body is read: 403
// "Unauthorized" with its gate closed, 412 "Not enough memory left on device" when the declared
// size exceeds the free storage less 450 MB (logged); nothing when it may send its body.
// `free`, when given, receives the free storage that was compared.
std::optional<Refusal> admit(WebServer &web, const Config &config, const httplib::Request &req,
                             qint64 *free = nullptr);

// One upload in a route handler. receive() runs the shared steps; the route then reads the
// fields and moves the file into place with commit(). The temporary file is removed when the
// object goes, unless it was committed.
class Upload
{
public:
    Upload(WebServer &web, Config config);
    ~Upload();
    Upload(const Upload &) = delete;
    Upload &operator=(const Upload &) = delete;

    // True when the body has arrived whole and the route goes on; otherwise the answer is set.
    bool receive(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader);

    const PartCollector &parts() const { return *m_parts; }
    bool wasMultipart() const { return m_multipart; }
    // The temporary file holding the file part.
    QString tempPath() const { return m_tempPath; }
    // Moves the temporary file to `target` (replacing it); afterwards nothing is removed.
    bool commit(const QString &target);

private:
    WebServer &m_web;
    Config m_config;
    std::unique_ptr<PartCollector> m_parts;
    QString m_tempPath;
    bool m_multipart = false;
    bool m_committed = false;
};

// Deletes the upload leftovers ("uploading*.tmp", "uploading*.tmp.png", "uploading*.mp3")
// directly in the data folder and in its "projects", "media", "midi" and "scores".
void removeLeftovers();

} // namespace UploadMachinery
