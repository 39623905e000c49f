// Test-only command-line tool: shows what the extraction library makes of a file.
//
//   extract_cli [--offset MS] [--parsed] [--raw] [--info] [--status] FILE
//       (no option: everything)
//   extract_cli --merge IN.mid OUT.mid     format-1/2 file merged into one track
//   extract_cli --unpack IN.qk3 OUT.mid    container unpacked to its MIDI stream
#include "ExtractContext.h"
#include "ExtractTool.h"
#include "MidiReader.h"
#include "QkContainer.h"
#include "SongInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Runs one of three jobs chosen by the arguments: merging a MIDI file, unpacking a container, or
// printing what an extraction yields. The first two read the whole input into memory, convert it
// into a buffer of bounded size and write only the bytes the converter reports. The third builds
// one ExtractTool and prints the requested sections from it. The exit code is 0 on success, 1 when
// the job fails and 2 for wrong arguments.
int usage()
{
    std::fprintf(stderr,
                 "usage: extract_cli [--offset MS] [--parsed] [--raw] [--info] [--status] FILE\n"
                 "       extract_cli --merge IN.mid OUT.mid\n"
                 "       extract_cli --unpack IN.qk3 OUT.mid\n");
    return 2;
}

void print(const char *title, const QByteArray &text)
{
    std::printf("== %s\n%s\n", title, text.constData());
}

// An empty file is a success with no bytes, so callers must test ok rather than the length. A file
// above the size limit counts as unreadable.
QByteArray readFile(const QString &path, bool &ok)
{
    QFile f(path);
    ok = f.open(QIODevice::ReadOnly) && f.size() <= MAX_MIDI_INPUT_BYTES;
    return ok ? f.readAll() : QByteArray();
}

// A short write counts as a failure, and an existing file is replaced.
bool writeFile(const QString &path, const uint8_t *data, qint64 length)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(reinterpret_cast<const char *>(data), length) == length;
}

int merge(const QString &in, const QString &out)
{
    bool ok = false;
    const QByteArray bytes = readFile(in, ok);
    // 22 bytes are the 14-byte MIDI file header plus the 8-byte header of one track; anything
    // shorter cannot hold a track.
    if (!ok || bytes.size() < 22) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(in));
        return 1;
    }
    auto ctx = std::make_unique<ExtractContext>();
    // Allows twice the input, up to the fixed limit: a 1000-byte file gets 2000 bytes. The product
    // is formed in 64 bits before it is clamped.
    const uint32_t capacity = uint32_t(std::min<qint64>(2 * qint64(bytes.size()), CONVERT_OUT_BUFFER_SIZE));
    std::vector<uint8_t> output(capacity + 4);
    const uint32_t length = convertiMidi1(*ctx, reinterpret_cast<const uint8_t *>(bytes.constData()),
                                          output.data(), uint32_t(bytes.size()), capacity);
    // A reported length of 0 or one beyond the capacity is a failure, and no file is written.
    if (length == 0 || length > capacity) {
        std::fprintf(stderr, "merge failed\n");
        return 1;
    }
    // The merged track's length is left for the normaliser; fill it for a standalone file.
    const uint32_t track = length - 22;
    // Bytes 18 to 21 hold the track length, most significant byte first, without the 22 header
    // bytes. A result of 1022 bytes stores 1000 as 00 00 03 E8.
    output[18] = uint8_t(track >> 24);
    output[19] = uint8_t(track >> 16);
    output[20] = uint8_t(track >> 8);
    output[21] = uint8_t(track);
    return writeFile(out, output.data(), length) ? 0 : 1;
}

int unpack(const QString &in, const QString &out)
{
    bool ok = false;
    const QByteArray bytes = readFile(in, ok);
    uint8_t subKind = 0;
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    const int kind = ok ? getFileType(data, size_t(bytes.size()), subKind) : 0;
    std::vector<uint8_t> header(QK_HEADER_BUFFER), output(CONVERT_OUT_BUFFER_SIZE);
    uint32_t size = 0;
    // The kind is tested first, so the unpacker runs only for QK3 to QK5. It fills the header and
    // the stream separately, and only the stream is written out.
    if (kind < FILETYPE_QK3 || kind > FILETYPE_QK5
        || !unpackQkContainer(data, size_t(bytes.size()), kind, header.data(), output.data(), output.size(), size)) {
        std::fprintf(stderr, "not an accepted container: %s\n", qPrintable(in));
        return 1;
    }
    return writeFile(out, output.data(), size) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // With any other number of arguments, --merge and --unpack reach the option loop, which does
    // not know them and shows the usage.
    if (args.size() == 3 && args[0] == "--merge")
        return merge(args[1], args[2]);
    if (args.size() == 3 && args[0] == "--unpack")
        return unpack(args[1], args[2]);

    qint64 offset = 0;
    bool parsed = false, raw = false, info = false, status = false;
    QString path;
    for (int i = 0; i < args.size(); ++i) {
        // Takes the next argument whatever it looks like, so -250 works as a value; text that is
        // no number becomes 0. As the last argument, --offset falls through to the usage, as does
        // a second path.
        if (args[i] == "--offset" && i + 1 < args.size())
            offset = args[++i].toLongLong();
        else if (args[i] == "--parsed")
            parsed = true;
        else if (args[i] == "--raw")
            raw = true;
        else if (args[i] == "--info")
            info = true;
        else if (args[i] == "--status")
            status = true;
        else if (path.isEmpty() && !args[i].startsWith("--"))
            path = args[i];
        else
            return usage();
    }
    if (path.isEmpty())
        return usage();
    if (!parsed && !raw && !info && !status)
        parsed = raw = info = status = true;

    ExtractTool tool(path);
    // Status and song info are printed even for a tool that is not ready, so a failed load can
    // still be examined. The error code appears with its sign reversed. The casts to qint64 match
    // %lld, because variadic arguments are not converted to the format's type.
    if (status)
        std::printf("== status\nready %d normaliser status %d normalised bytes %u rows %lld syllables %lld "
                    "chords %lld markers %lld bars/beats %lld\n",
                    tool.ready ? 1 : 0, -tool.loadingError(), tool.normalisedLength(),
                    qint64(tool.result().rows.size()), qint64(tool.result().syllables.size()),
                    qint64(tool.result().chords.size()), qint64(tool.result().markers.size()),
                    qint64(tool.result().barsBeats.size()));
    if (info) {
        const SONG_INFO &si = tool.songInfo();
        std::printf("== song info\ntitle \"%s\"\nartist \"%s\"\ngenre \"%s\"\ncomposer \"%s\"\nbpm %d\nkey \"%s\"\n"
                    "length %d\nmarkers %d\ntype 0x%X (%s)\n",
                    si.title, si.artist, si.genre, si.composer, si.bpm, si.key, si.length, si.markerFlag, si.type,
                    qPrintable(mapFrmFullTypeToFrmDesc.value(si.type, QStringLiteral("?"))));
    }
    // A caller answers the null document for a tool that is not ready.
    if (parsed) {
        print("lyrics", tool.ready ? QJsonDocument(tool.getParsedJsonText(offset)).toJson() : "null");
        print("chords", tool.ready ? QJsonDocument(tool.getParsedJsonChords(offset)).toJson() : "null");
    }
    if (raw)
        print("raw", tool.ready ? QJsonDocument(tool.toJson()).toJson() : "null");
    // A failed extraction still prints its sections, so scripts must look at the exit code.
    return tool.ready ? 0 : 1;
}
