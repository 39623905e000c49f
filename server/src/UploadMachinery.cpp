/*
 * Streams an HTTP upload into a temporary file and moves it to its target only when commit() is
 * called. receive() first asks admit() about mode and free space, then reads the body in pieces:
 * MultipartParser splits form data into parts, PartCollector sorts the bytes into the file and the
 * known text fields and enforces the limits, and TempWriter puts the file on disk. A callback that
 * returns false stops the reading, and the reason kept in PartCollector picks the HTTP answer.
 * Without a successful commit() the Upload's destructor deletes the temporary file.
 */
#include "UploadMachinery.h"

#include "FileRouteSupport.h"
#include "HttpRoutes.h"
#include "ServerLog.h"
#include "ServerRoot.h"
#include "WebServer.h"

#include "DbMngr.h"
#include "OSystemInterface.h"

#include <httplib.h>

#include <QDir>
#include <QFile>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace UploadMachinery {

namespace {

using FileRouteSupport::setText;

constexpr qint64 kMiB = 1024 * 1024;

// The temporary file: created new (never through a link left at its name), written in large
// blocks, every write and the close checked.
class TempWriter
{
public:
    ~TempWriter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool open(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        ::unlink(name.constData());
        // O_EXCL makes the open fail if anything, a link included, has taken the name since the
        // unlink above.
        m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            qCWarning(_wsvrLc()).noquote()
                << QStringLiteral("Cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        m_buffer.reserve(kBuffer);
        return true;
    }

    bool write(const char *data, std::size_t length)
    {
        // The buffer is emptied before it would overflow: with 1,000,000 bytes held, a piece of
        // 100,000 would pass 1,048,576, so the held bytes are written first and the piece starts a
        // new buffer.
        if (m_buffer.size() + length > kBuffer && !flush())
            return false;
        // A piece this large goes straight to the file. The buffer is empty here, since even one
        // held byte would have forced the flush above, so the byte order is kept.
        if (length >= kBuffer)
            return writeAll(data, length);
        m_buffer.append(data, length);
        return true;
    }

    // Flushes and closes; true when every byte reached the file.
    bool finish()
    {
        if (m_fd < 0)
            return false;
        // After an earlier write error the remaining buffer is not written, but the descriptor is
        // still closed below.
        bool ok = !m_failed && flush();
        // close() stands first in the expression so that it runs even when the flush failed; its
        // own error counts too, because some file systems report a failed write only then.
        ok = ::close(m_fd) == 0 && ok;
        // Keeps the destructor from closing a descriptor number that another thread may have been
        // given since.
        m_fd = -1;
        return ok;
    }

private:
    static constexpr std::size_t kBuffer = 1024 * 1024;

    bool flush()
    {
        const bool ok = writeAll(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
        return ok;
    }

    // Repeats ::write() until all bytes are taken, as one call may accept only part of them. The
    // first real error sets m_failed, and from then on every call returns false without touching
    // the file.
    bool writeAll(const char *data, std::size_t length)
    {
        while (length > 0 && !m_failed) {
            const ssize_t n = ::write(m_fd, data, length);
            // A signal interrupted the call before any byte was written, so the same bytes are
            // tried again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                qCWarning(_wsvrLc()).noquote()
                    << QStringLiteral("Upload write failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
                m_failed = true;
                break;
            }
            data += n;
            length -= std::size_t(n);
        }
        return !m_failed;
    }

    int m_fd = -1;
    bool m_failed = false;
    std::string m_buffer;
};

// Gives the Content-Length in bytes, or -1 when it is missing or not purely digits. At most 19
// digits are let through, which always fit the unsigned 64 bits of stoull, so it cannot throw
// here.
qint64 declaredLength(const httplib::Request &req)
{
    const std::string text = req.get_header_value("Content-Length");
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return qint64(std::stoull(text));
}

// A refused body is read and dropped when it is short and of known length, so the answer
// reaches the client on a connection that stays usable; otherwise it is left unread and the
// connection closes after the answer.
void dropBody(const httplib::Request &req, const httplib::ContentReader &reader)
{
    const qint64 length = declaredLength(req);
    // A chunked body has no length known in advance, so a Content-Length sent beside it is not
    // relied on.
    const bool chunked = !req.get_header_value("Transfer-Encoding").empty();
    bool read = false;
    if (!chunked && length >= 0 && length <= kDrainLimit) {
        auto drop = [](const char *, std::size_t) { return true; };
        // The library splits form data into parts itself and then needs a callback for part
        // headers as well as one for content.
        read = req.is_multipart_form_data()
            ? reader([](const httplib::MultipartFormData &) { return true; }, drop)
            : reader(drop);
    }
    if (!read)
        HttpRoutes::closeAfterReply();
}

// Logs one space decision. Both numbers are whole MiB; free 1000 and size 200 give "final left
// 800", and the last number is negative when the file is larger than the free space.
void spaceLine(bool ok, qint64 free, qint64 size)
{
    const QString line = QStringLiteral("%1, space %2, file %3, final left %4")
                             .arg(ok ? QStringLiteral("Upload ok") : QStringLiteral("Upload failed"))
                             .arg(free)
                             .arg(size)
                             .arg(free - size);
    qCWarning(_wsvrLc()).noquote() << line;
}

} // namespace

PartCollector::PartCollector(const Config &config, qint64 byteLimit,
                             std::function<bool(const char *, std::size_t)> fileWriter)
    : m_config(config)
    , m_byteLimit(byteLimit)
    , m_writer(std::move(fileWriter))
{
}

// Starts a part: the content() calls that follow belong to this name until the next header().
// Parts with unknown names are accepted too, and their bytes are dropped later.
bool PartCollector::header(const std::string &name, const std::string &fileName)
{
    m_current = name;
    if (name == m_config.fileField) {
        m_fileName = fileName;
        m_sawFile = true;
    }
    return true;
}

bool PartCollector::content(const char *data, std::size_t length)
{
    // Counts file, text and unknown parts alike, so padding a request with unused fields does not
    // get round the limit. A negative limit means none, and a body of exactly the limit still
    // passes.
    m_bodyBytes += qint64(length);
    if (m_byteLimit >= 0 && m_bodyBytes > m_byteLimit) {
        m_stop = Stop::OverAllowance;
        return false;
    }
    if (m_current == m_config.fileField) {
        // Counted before writing, so the piece that crosses the cap never reaches the writer.
        m_fileBytes += qint64(length);
        if (m_config.fileCap >= 0 && m_fileBytes > m_config.fileCap) {
            m_stop = Stop::FileTooLarge;
            return false;
        }
        if (length > 0 && !m_writer(data, length)) {
            m_stop = Stop::WriteFailed;
            return false;
        }
        return true;
    }
    if (length == 0)
        return true;
    for (const std::string &name : m_config.textFields) {
        if (name != m_current)
            continue;
        // A value may arrive in several pieces, which are joined here; the cap applies to the
        // joined length, not to each piece.
        std::string &text = m_fields[name];
        if (text.size() + length > kFieldCap) {
            m_stop = Stop::FieldTooLarge;
            return false;
        }
        text.append(data, length);
        break;
    }
    return true;
}

QString PartCollector::extension() const
{
    return extensionOf(m_fileName);
}

// Returns a null string for a field that never brought any bytes, so an absent and an empty field
// look the same to the caller.
QString PartCollector::field(const std::string &name) const
{
    const auto it = m_fields.find(name);
    return it == m_fields.end() ? QString() : QString::fromUtf8(it->second.data(), qsizetype(it->second.size()));
}

// The first delimiter may stand at the very start of the body, so it has no leading line break.
// The later ones include it, because that break belongs to the delimiter and not to the content.
// Boundary X gives "--X\r\n" and "\r\n--X".
MultipartParser::MultipartParser(const std::string &boundary, Header header, Content content)
    : m_first("--" + boundary + "\r\n")
    , m_delimiter("\r\n--" + boundary)
    , m_header(std::move(header))
    , m_content(std::move(content))
{
}

std::string MultipartParser::boundaryOf(const std::string &contentType)
{
    const std::size_t at = contentType.find("boundary=");
    if (at == std::string::npos)
        return std::string();
    // 9 is the length of "boundary=". The value runs to the next semicolon or the end, and
    // surrounding quotes are removed: boundary="ab"; gives ab.
    const std::size_t begin = at + 9;
    const std::size_t end = contentType.find(';', begin);
    std::string boundary = contentType.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    return boundary;
}

// Takes the body in pieces cut anywhere. Each step() handles one state and reports progress when
// it moved to another, so one piece can complete several parts; without progress the rest waits in
// m_buffer for the next call. A failure is final.
bool MultipartParser::feed(const char *data, std::size_t length)
{
    if (m_state == State::Failed)
        return false;
    if (m_state == State::Done)
        return true; // the epilogue
    m_buffer.append(data, length);
    bool progress = true;
    while (progress) {
        progress = false;
        if (!step(progress)) {
            m_state = State::Failed;
            m_buffer.clear();
            return false;
        }
    }
    return true;
}

namespace {

std::size_t find(const std::string &text, const std::string &pattern, std::size_t from = 0)
{
    if (from >= text.size())
        return std::string::npos;
    const void *at = ::memmem(text.data() + from, text.size() - from, pattern.data(), pattern.size());
    return at ? std::size_t(static_cast<const char *>(at) - text.data()) : std::string::npos;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool startsWithNoCase(const std::string &text, std::size_t at, const char *prefix)
{
    for (std::size_t i = 0; prefix[i]; ++i)
        if (at + i >= text.size() || std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i])
            return false;
    return true;
}

// The quoted value of a parameter (name="...") in a header line, from `from` on.
bool quotedParameter(const std::string &line, const char *key, std::string &value)
{
    for (std::size_t at = line.find(';'); at != std::string::npos; at = line.find(';', at + 1)) {
        std::size_t p = at + 1;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
            ++p;
        // The key must directly follow a semicolon and blanks, so "name=" does not match inside
        // "filename=". In form-data; name="a"; filename="b.mid" the first semicolon yields a, and
        // the second one yields b.mid.
        if (!startsWithNoCase(line, p, key))
            continue;
        p += std::strlen(key);
        if (p >= line.size() || line[p] != '"')
            continue;
        const std::size_t close = line.find('"', p + 1);
        if (close == std::string::npos)
            return false;
        value = line.substr(p + 1, close - p - 1);
        return true;
    }
    return false;
}

} // namespace

// Reads the header lines in the first `end` bytes of the buffer and reports the part. Without a
// usable Content-Disposition line both names stay empty, and m_header is still called, so the
// collector does not go on with the previous part's name.
bool MultipartParser::parseHeaders(std::size_t end)
{
    std::string name;
    std::string fileName;
    for (std::size_t at = 0; at < end;) {
        // The last line's break begins exactly at `end`, outside the counted range; a break found
        // further on belongs to the content and is cut back to `end`.
        std::size_t eol = find(m_buffer, "\r\n", at);
        if (eol == std::string::npos || eol > end)
            eol = end;
        const std::string line = m_buffer.substr(at, eol - at);
        if (startsWithNoCase(line, 0, "content-disposition:")) {
            // 20 is the length of "content-disposition:".
            std::size_t p = 20;
            while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
                ++p;
            // Only a form field has a name; "filename*=" alone gives no file name.
            if (startsWithNoCase(line, p, "form-data;")) {
                quotedParameter(line, "name=", name);
                quotedParameter(line, "filename=", fileName);
            }
        }
        at = eol + 2;
    }
    return m_header(name, fileName);
}

bool MultipartParser::step(bool &progress)
{
    switch (m_state) {
    case State::Preamble: {
        const std::size_t at = find(m_buffer, m_first);
        if (at == std::string::npos) {
            // Only what may still begin the first delimiter is kept.
            if (m_buffer.size() >= m_first.size())
                m_buffer.erase(0, m_buffer.size() - m_first.size() + 1);
            return true;
        }
        // The delimiter's line break goes with it, so the buffer now begins with the first header
        // line or with the empty line.
        m_buffer.erase(0, at + m_first.size());
        m_state = State::Headers;
        progress = true;
        return true;
    }
    case State::Headers: {
        std::size_t end = 0;
        std::size_t skip = 2;
        // A part without headers begins with its empty line.
        if (m_buffer.compare(0, 2, "\r\n") != 0) {
            end = find(m_buffer, "\r\n\r\n");
            skip = 4;
            // The headers are still incomplete: wait for more, but only up to the cap, so that a
            // part which never ends its headers cannot grow the buffer without bound.
            if (end == std::string::npos)
                return m_buffer.size() <= kHeaderCap;
        }
        if (end > kHeaderCap || !parseHeaders(end))
            return false;
        // Removes the headers and the empty line: "A: b\r\n\r\n" has end 4 and skip 4, so 8 bytes
        // go. For a part without headers end is 0 and only the 2 bytes of the empty line go.
        m_buffer.erase(0, end + skip);
        m_state = State::Body;
        progress = true;
        return true;
    }
    case State::Body: {
        const std::size_t at = find(m_buffer, m_delimiter);
        if (at == std::string::npos) {
            // Everything but what may still begin the delimiter is content.
            if (m_buffer.size() >= m_delimiter.size()) {
                // With the 5-byte delimiter "\r\n--X" and 100 bytes held, 96 are passed on and 4
                // stay, since a delimiter cut between two pieces can have at most 4 of its bytes
                // here. This also keeps the buffer small for large files.
                const std::size_t ready = m_buffer.size() - m_delimiter.size() + 1;
                if (!m_content(m_buffer.data(), ready))
                    return false;
                m_buffer.erase(0, ready);
            }
            return true;
        }
        // An empty part makes no content call at all.
        if (at > 0 && !m_content(m_buffer.data(), at))
            return false;
        m_buffer.erase(0, at + m_delimiter.size());
        m_state = State::AfterDelimiter;
        progress = true;
        return true;
    }
    // The two bytes after a delimiter decide: a line break opens another part, "--" ends the body,
    // and anything else fails it. One byte alone is not enough, so it waits.
    case State::AfterDelimiter:
        if (m_buffer.size() < 2)
            return true;
        if (m_buffer.compare(0, 2, "\r\n") == 0) {
            m_buffer.erase(0, 2);
            m_state = State::Headers;
        } else if (m_buffer.compare(0, 2, "--") == 0) {
            m_buffer.clear();
            m_state = State::Done;
        } else {
            return false;
        }
        progress = true;
        return true;
    case State::Done:
        m_buffer.clear();
        return true;
    case State::Failed:
        break;
    }
    return false;
}

// Gives the lower-case text after the last dot: "Song.MID" gives mid and "a.tar.gz" gives gz.
// Without a dot the result is a null string.
QString extensionOf(const std::string &fileName)
{
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return QString();
    return QString::fromUtf8(fileName.data() + dot + 1, qsizetype(fileName.size() - dot - 1)).toLower();
}

Upload::Upload(WebServer &web, Config config)
    : m_web(web)
    , m_config(std::move(config))
{
}

// A non-empty m_tempPath means this object created the file; receive() clears it on the paths
// where nothing was created, so no other file is deleted here.
Upload::~Upload()
{
    if (!m_committed && !m_tempPath.isEmpty())
        QFile::remove(m_tempPath);
}

// Returns nothing when the upload may go on. It runs before the client sends its body, for
// "Expect: 100-continue", and again in receive(), as not every client asks first and the mode or
// space may have changed. `free` is written only when the space check is reached.
std::optional<Refusal> admit(WebServer &web, const Config &config, const httplib::Request &req, qint64 *free)
{
    const ServerRoot &root = web.root();
    const bool open = config.gate == Config::Gate::Transfer ? root.getTransfer_mode() : root.isRestoreMode();
    if (!open)
        return Refusal{403, QStringLiteral("Unauthorized")};
    if (!config.spaceCheck)
        return std::nullopt;
    // Whole MiB, rounded down; an unknown length counts as 0 and is then held to the limit while
    // the body arrives.
    const qint64 declared = std::max<qint64>(declaredLength(req), 0) >> 20;
    // Stays 0 if the callback is not run, and the check below then refuses the upload.
    qint64 left = 0;
    root.withSystem([&left](OSystemInterface &system) { left = system.getSystemStatus().getStorage_left(); });
    if (free)
        *free = left;
    // 450 MiB must remain: with 1000 left, a declared 550 passes and 551 is refused. With less
    // than 450 left, even an unknown length is refused.
    if (declared > left - 450) {
        spaceLine(false, left, declared);
        return Refusal{412, QStringLiteral("Not enough memory left on device")};
    }
    return std::nullopt;
}

// Returns true when the whole file is on disk under its temporary name, with `res` left for the
// caller to fill. On false the answer is already set and the caller must not commit.
bool Upload::receive(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader)
{
    // The answer is set after the body was dropped: a body the library fails to read (empty,
    // malformed) would otherwise turn the refusal into its own 400.
    auto refuseUnread = [&](int status, const QString &text) {
        dropBody(req, reader);
        setText(res, status, text);
        return false;
    };

    qint64 free = 0;
    if (const std::optional<Refusal> refusal = admit(m_web, m_config, req, &free))
        return refuseUnread(refusal->status, refusal->text);

    qint64 byteLimit = -1;
    if (m_config.spaceCheck) {
        const qint64 allowance = free - 450;
        spaceLine(true, free, std::max<qint64>(declaredLength(req), 0) >> 20);
        // The same allowance, in the same whole MiB, for what actually arrives: a missing or
        // understated length does not get more.
        byteLimit = (allowance + 1) * kMiB - 1;
    }

    m_tempPath = m_config.folder + QStringLiteral("uploading_%1.tmp").arg(m_web.nextUpload());
    m_multipart = req.is_multipart_form_data();
    if (m_config.multipartOnly && !m_multipart) {
        // No file was created yet, so the destructor has nothing to remove.
        m_tempPath.clear();
        return refuseUnread(500, QStringLiteral("Invalud upload method"));
    }
    TempWriter writer;
    if (!FileRouteSupport::ensureConfinedDir(m_config.folder) || !writer.open(m_tempPath)) {
        m_tempPath.clear();
        return refuseUnread(500, QStringLiteral("Error uploading file"));
    }

    // m_parts outlives this call so that the fields can be read afterwards, but its callback
    // refers to the local writer: content() must not be called once receive() has returned.
    m_parts = std::make_unique<PartCollector>(m_config, byteLimit,
                                              [&writer](const char *data, std::size_t length) {
                                                  return writer.write(data, length);
                                              });
    PartCollector &parts = *m_parts;
    auto content = [&parts](const char *data, std::size_t length) { return parts.content(data, length); };
    bool read = false;
    if (!m_multipart) {
        read = reader(content);
    } else {
        const std::string contentType = req.get_header_value("Content-Type");
        const std::string boundary = MultipartParser::boundaryOf(contentType);
        // Without a boundary the body cannot be split; it is left unread and answered below as
        // incomplete.
        if (!boundary.empty()) {
            MultipartParser parser(
                boundary, [&parts](const std::string &name, const std::string &fileName) { return parts.header(name, fileName); },
                content);
            // The body is read raw and split here: the library's multipart reader spends most of
            // a large upload looking for the boundary byte by byte. The library picks its reader
            // by the request's Content-Type, so the request (the server's own mutable value)
            // names plain bytes while it is read.
            auto &headers = const_cast<httplib::Request &>(req).headers;
            // The entry exists, because m_multipart was derived from this header.
            const auto type = headers.find("Content-Type");
            type->second = "application/octet-stream";
            read = reader([&parser](const char *data, std::size_t length) { return parser.feed(data, length); })
                && parser.finished();
            // Put back so that later code sees the request as it was sent.
            type->second = contentType;
        }
    }
    // Done before the outcome is examined, so the file is closed on every path. The last buffered
    // bytes are written only here, so a full disk may first show now, after a complete read.
    const bool written = writer.finish();

    if (!read) {
        // Whatever is left of the body is not read: the connection cannot serve another request.
        HttpRoutes::closeAfterReply();
        // Indexed by the numeric value of Stop, so the order must follow the enum.
        static const char *const reasons[] = {"the body ended early or is malformed", "a field is too large",
                                              "the file is too large", "over the free storage", "a write failed"};
        qCWarning(_wsvrLc()).noquote() << QStringLiteral("Upload stopped after %1 bytes: %2")
                                              .arg(parts.bodyBytes())
                                              .arg(QLatin1String(reasons[int(parts.stop())]));
        switch (parts.stop()) {
        case PartCollector::Stop::FieldTooLarge:
            setText(res, 413, QStringLiteral("Field too large"));
            break;
        case PartCollector::Stop::FileTooLarge:
            setText(res, 413, QStringLiteral("File too large"));
            break;
        case PartCollector::Stop::OverAllowance:
            spaceLine(false, free, parts.bodyBytes() >> 20);
            setText(res, 412, QStringLiteral("Not enough memory left on device"));
            break;
        case PartCollector::Stop::WriteFailed:
            setText(res, 500, QStringLiteral("Error uploading file"));
            break;
        // No limit was hit: the connection ended early, the parser rejected the body or the
        // boundary was missing.
        case PartCollector::Stop::None:
            setText(res, 400, QStringLiteral("Upload incomplete"));
            break;
        }
        return false;
    }
    if (!written) {
        setText(res, 500, QStringLiteral("Error uploading file"));
        return false;
    }
    return true;
}

// Works once per upload. If the move fails, m_committed stays false and the destructor still
// removes the temporary file.
bool Upload::commit(const QString &target)
{
    if (m_tempPath.isEmpty() || m_committed)
        return false;
    m_committed = FileRouteSupport::moveIntoPlace(m_tempPath, target);
    return m_committed;
}

// Deletes by name pattern alone and cannot tell a leftover from a running upload's file, so it
// must run only while no upload is active, as in WebServer::start().
void removeLeftovers()
{
    const QString data = dbMngr.sysDataDir();
    const QStringList folders{data,
                              data + QStringLiteral("projects/"),
                              data + QStringLiteral("media/"),
                              data + QStringLiteral("midi/"),
                              data + QStringLiteral("scores/")};
    const QStringList patterns{QStringLiteral("uploading*.tmp"), QStringLiteral("uploading*.tmp.png"),
                               QStringLiteral("uploading*.mp3")};
    for (const QString &folder : folders) {
        // Links are removed themselves, never followed.
        const QFileInfoList files =
            QDir(folder).entryInfoList(patterns, QDir::Files | QDir::System | QDir::Hidden, QDir::Unsorted);
        for (const QFileInfo &file : files) {
            const bool removed = QFile::remove(file.absoluteFilePath());
            qCDebug(_wsvrLc()).noquote() << QStringLiteral("Remove tmp file %1 -> %2")
                                                .arg(file.absoluteFilePath(),
                                                     removed ? QStringLiteral("true") : QStringLiteral("false"));
        }
    }
}

} // namespace UploadMachinery
