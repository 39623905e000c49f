/*
 * Turns a song, given as a file or as bytes, into text rows, syllables and chords with times in
 * milliseconds, and offers them as lists or JSON. The constructors do all the work: they settle
 * the kind, link the records, run the MIDI normaliser or the MP3 reader over the bytes and, when
 * that succeeds, copy the tables into m_result. The syllable positions are then corrected and the
 * texts and times cached. The getters just read these caches, which run parallel to the lists in
 * m_result, so a list must not change without its cache. While ready is false the lists are empty.
 */
#include "ExtractTool.h"

#include "ExtractContext.h"
#include "ExtractHooks.h"
#include "MidiReader.h"
#include "MidiText.h"
#include "Normaliser.h"
#include "QkContainer.h"
#include "SongInfo.h"
#include "SysexAnalysis.h"
#include "TimeBase.h"
#include "Mp3Reader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <cstring>
#include <vector>

const QLoggingCategory &_extlc()
{
    // Built on first use, so logging also works from code that runs while other statics are still
    // being set up.
    static const QLoggingCategory category("extract.tool");
    return category;
}

const ExtractHooks &extractHooks()
{
    // Filled once by the lambda and shared by all tools. Contexts keep a pointer to it, which
    // stays valid because the object lives until the program ends.
    static const ExtractHooks hooks = [] {
        ExtractHooks h;
        h.textEvent = midiTextEvent;
        h.lyricEvent = midiLyricEvent;
        h.markerEvent = midiMarkerEvent;
        h.privateMarkerEvent = midiPrivateMarkerEvent;
        h.xfChordEvent = midiXfChordEvent;
        h.controller31 = midiController31;
        h.controller98 = midiController98;
        h.controller100 = midiController100;
        h.newBar = midiNewBar;
        h.endOfTrack = midiEndOfTrack;
        h.endOfRun = midiEndOfRun;
        h.analyseSxs = AnalyseSxs;
        h.keyString = getKeyString;
        h.prepareStreamQKx = prepareStreamQKx;
        return h;
    }();
    return hooks;
}

namespace {

// Bytes of the UTF-8 sequence a lead byte opens: 0xC3 gives 2, 0xE2 gives 3. A continuation byte
// would also give 2, but the caller passes rows already found to be valid UTF-8, where none stands
// at the start of a character.
int sequenceLength(uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    return 2;
}

// Syllable positions count visible bytes of their row; in a UTF-8 row a
// character may take several bytes. Turns such a count into visible characters.
int visibleBytesToChars(const char *row, int length, int position)
{
    const auto *p = reinterpret_cast<const uint8_t *>(row);
    int bytes = 0, chars = 0;
    for (int i = 0; i < length;) {
        // Cut to the bytes left, so the walk cannot pass the end of the row.
        const int n = std::min(sequenceLength(p[i]), length - i);
        // Blanks and control characters are not counted. In a row of the bytes C3 A8 20 61,
        // position 2 is reached after the first character and gives 1, and position 3 gives 2.
        if (p[i] >= 0x21) {
            if (bytes >= position)
                break;
            bytes += n;
            ++chars;
        }
        i += n;
    }
    // A position beyond the visible bytes keeps its excess: position 10 in a row of 3 visible
    // bytes and 2 characters gives 2 + 7 = 9.
    return position > bytes ? chars + (position - bytes) : chars;
}

} // namespace

// Everything one run needs. The records point at each other once _initStream has linked them, so a
// Work must not be copied or moved; the tool holds it on the heap.
struct ExtractTool::Work {
    SONG_INFO info{};
    s_StreamData stream;
    s_FileParams fileParams;
    s_SongTables tables;
    s_OutStream out;
    DBSTRUCT settings;
    // Written by the normaliser before it is read; not cleared beforehand.
    std::unique_ptr<uint8_t[]> output;
    ExtractContext ctx;
};

ExtractResult ExtractResult::fromJson()
{
    return {};
}

ExtractTool::ExtractTool(const QString &path)
    : m_path(path), m_work(std::make_unique<Work>())
{
    ready = false;
    if (!QFileInfo(path).isFile()) {
        qCWarning(_extlc()) << QStringLiteral("File %1 does not exists").arg(path);
        return;
    }
    if (!GetSongInfoFromFile(m_work->info, path)) {
        qCWarning(_extlc()) << QStringLiteral("Cannot get info from file %1").arg(path);
        return;
    }
    if (m_work->info.type == 0) {
        qCWarning(_extlc()) << QStringLiteral("File %1 format unknown").arg(path);
        return;
    }
    // Has to precede _loadBuffer, which writes through the linked records and calls the hooks. The
    // song information read above is kept, as only its address is passed on.
    _initStream();

    QByteArray bytes;
    if (!_readFile(bytes))
        return;
    _loadBuffer(bytes);

    // Set ahead of the switch, whose default branch takes it back for kinds that are not read,
    // such as video. An audio file ends up ready with empty lists.
    ready = true;
    switch (m_work->info.type & KIND_BASE_MASK) {
    case KIND_MIDI:
        qCDebug(_extlc()) << QStringLiteral("File %1 format = MID").arg(path);
        break;
    case KIND_MP3:
        qCDebug(_extlc()) << QStringLiteral("File %1 format = MP3").arg(path);
        break;
    case KIND_AUDIO:
        qCDebug(_extlc()) << QStringLiteral("File %1 format = AUD").arg(path);
        break;
    default:
        ready = false;
    }
    // A song the normaliser refused is not "ready with no text".
    if (ready && (m_work->info.type & KIND_BASE_MASK) == KIND_MIDI && m_work->stream.resultLength == 0) {
        qCWarning(_extlc())
            << QStringLiteral("File %1 could not be normalised (status %2)").arg(path).arg(m_work->ctx._decodeEndWork);
        _clearTables();
        ready = false;
    }
    if (ready)
        _loadTextAndChords();
}

// Takes the kind from the caller instead of from a file, so beyond the type the song information
// stays zero and m_path stays empty. Audio is refused here, unlike in the file constructor.
ExtractTool::ExtractTool(const QByteArray &bytes, int type)
    : m_work(std::make_unique<Work>())
{
    ready = false;
    m_work->info.type = uint32_t(type);
    _initStream();
    const int base = type & KIND_BASE_MASK;
    if (base != KIND_MIDI && base != KIND_MP3) {
        qCDebug(_extlc()) << QStringLiteral("Unhandled extract type %1").arg(type);
        return;
    }
    // Checked before loading, since this path does not go through _readFile and its size limit.
    if (base == KIND_MIDI && bytes.size() > MAX_MIDI_INPUT_BYTES) {
        qCWarning(_extlc()) << QStringLiteral("MIDI data of %1 bytes is too large").arg(bytes.size());
        return;
    }
    _loadBuffer(bytes);
    // MP3 data counts as ready even when no text was found in it; a MIDI song also needs a
    // non-zero normalised length.
    ready = !bytes.isEmpty() && (base == KIND_MP3 || m_work->stream.resultLength != 0);
    if (!ready && base == KIND_MIDI) {
        qCWarning(_extlc())
            << QStringLiteral("MIDI data could not be normalised (status %1)").arg(m_work->ctx._decodeEndWork);
        _clearTables();
    }
    if (ready)
        _loadTextAndChords();
}

ExtractTool::~ExtractTool() = default;

const SONG_INFO &ExtractTool::songInfo() const { return m_work->info; }

int ExtractTool::loadingError() const
{
    const int32_t status = m_work->ctx._decodeEndWork;
    // Failures are negative statuses and are answered as positive codes: -3 gives 3, while 0 and
    // positive statuses give 0.
    return status < 0 ? -status : 0;
}

quint32 ExtractTool::normalisedLength() const { return m_work->stream.resultLength; }

void ExtractTool::_initStream()
{
    Work &w = *m_work;
    if (!w.output)
        w.output = std::make_unique_for_overwrite<uint8_t[]>(EXTRACT_OUTPUT_BUFFER);
    // Clears and links the records on each call, while the output buffer is allocated once and
    // reused.
    initStreamRecords(w.stream, &w.info, w.fileParams, w.tables, w.out, w.settings, w.output.get(),
                      EXTRACT_OUTPUT_BUFFER);
    w.ctx.hooks = &extractHooks();
    m_result = ExtractResult{};
}

// False makes the constructor stop with ready still false. True with empty bytes means there was
// nothing to read, and _loadBuffer then does nothing.
bool ExtractTool::_readFile(QByteArray &bytes)
{
    QFile file(m_path);
    const uint32_t type = m_work->info.type;
    const uint32_t base = type & KIND_BASE_MASK;
    if (base == KIND_AUDIO)
        return file.exists(); // audio content carries no text: nothing to read
    if (base != KIND_MIDI && base != KIND_MP3)
        return true; // not read; the kind leaves the tool not ready
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (base == KIND_MIDI) {
        // The size is tested before readAll so that an oversized file is never brought into
        // memory.
        if (file.size() > MAX_MIDI_INPUT_BYTES) {
            qCWarning(_extlc())
                << QStringLiteral("File %1 is too large for a MIDI song (%2 bytes)").arg(m_path).arg(file.size());
            return false;
        }
        bytes = file.readAll();
        return true;
    }
    // Head and tail; a file under 1.5 MiB carries its tail twice (kept as is).
    bytes = mp3ReadBuffer(file, (type & KIND_X) != 0);
    return true;
}

// Runs the reader that fits the kind. Bars and markers of a MIDI song are copied to m_result here;
// rows, syllables and chords stay in the tables until _loadTextAndChords.
void ExtractTool::_loadBuffer(const QByteArray &bytes)
{
    Work &w = *m_work;
    const uint32_t base = w.info.type & KIND_BASE_MASK;
    if (bytes.isEmpty() || base == KIND_AUDIO)
        return;
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    if (base == KIND_MP3) {
        mp3_text_find_type(w.ctx, w.stream, data, int32_t(bytes.size()), 0);
        return;
    }
    if (base != KIND_MIDI)
        return; // only MIDI kinds go to the normaliser
    // A precount of 0 bars asks for none.
    const int32_t length = NormalizeMidiSequence(w.ctx, w.stream, data, int32_t(bytes.size()), 0, 4);
    // The length is stored unsigned, so a negative answer has to become 0, the value the
    // constructors take as failure.
    w.stream.resultLength = uint32_t(std::max(length, 0));
    if (length <= 0)
        return;
    // The count is held to the size of the table before it is used as a loop limit.
    const int bars = std::clamp(w.ctx._cntBarPos, 0, MAX_BARBEAT_EV);
    for (int i = 0; i < bars; ++i)
        m_result.barsBeats.append(w.ctx._BarPositions[i]);
    const int markers = std::clamp<int>(w.tables.markerCount, 0, MAX_MARKER_SLOTS);
    for (int i = 0; i < markers; ++i)
        m_result.markers.append(w.tables.markers[i]);
}

// Sets the counts to 0 and leaves the entries in place, which is enough because readers go by the
// counts. It drops what a refused song had already collected.
void ExtractTool::_clearTables()
{
    Work &w = *m_work;
    w.tables.textLineCount = 0;
    w.tables.sylCount = 0;
    w.tables.chordCount = 0;
    w.tables.markerCount = 0;
    w.ctx._cntBarPos = 0;
    m_result = ExtractResult{};
}

QString ExtractTool::_text(const char *bytes, int width) const
{
    // strnlen stops at width, so a field filled to its last byte needs no terminator.
    return decodeChars(bytes, int(strnlen(bytes, size_t(width))));
}

// Copies the tables into m_result, then adjusts the copies. The order matters: byte positions
// become character positions before the blanks are added, and the times are cached last, when the
// lists are final.
void ExtractTool::_loadTextAndChords()
{
    Work &w = *m_work;
    m_result.rows.clear();
    m_result.syllables.clear();
    m_result.chords.clear();

    const int rows = std::clamp<int>(w.tables.textLineCount, 0, MAX_TEXT_ROWS);
    const int syls = std::clamp<int>(w.tables.sylCount, 0, MAX_SYLS);
    qCDebug(_extlc()) << QStringLiteral("Found %1 text lines").arg(rows);
    for (int i = 0; i < rows; ++i) {
        TEXTLINE_EV row = w.tables.textLines[i];
        // Ends the copy even when the row fills its whole field; the last byte is given up for
        // that.
        row.text[TEXTLINE_CHARS - 1] = '\0';
        m_result.rows.append(row);
    }
    for (int i = 0; i < syls; ++i)
        m_result.syllables.append(w.tables.syls[i]);

    m_rowSyls.clear();
    m_rowSyls.resize(m_result.rows.size());
    for (int i = 0; i < m_result.syllables.size(); ++i) {
        const int row = m_result.syllables[i].row;
        // A syllable naming a row that does not exist joins no row's list, yet stays in
        // m_result.syllables and so in the raw document.
        if (row >= 0 && row < m_rowSyls.size())
            m_rowSyls[row].append(i);
    }

    // Positions count bytes; a UTF-8 row needs them as characters.
    QList<QString> texts;
    for (int r = 0; r < m_result.rows.size(); ++r) {
        const TEXTLINE_EV &row = m_result.rows[r];
        const int n = int(strnlen(row.text, TEXTLINE_CHARS));
        texts.append(_text(row.text, TEXTLINE_CHARS));
        const auto *bytes = reinterpret_cast<const uint8_t *>(row.text);
        if (std::all_of(bytes, bytes + n, [](uint8_t c) { return c < 0x80; })
            || utf8ValidPrefix(bytes, n) != n)
            continue; // ASCII, or Latin-1 decoded byte for byte
        for (int i : m_rowSyls[r]) {
            SYL_EV &s = m_result.syllables[i];
            // Values from SYL_END_OF_ROW up are not character counts and stay unchanged.
            if (s.pos < SYL_END_OF_ROW)
                s.pos = uint8_t(visibleBytesToChars(row.text, n, s.pos));
        }
    }
    m_rowText = texts;

    // Positions count visible characters; when syllables are many (more than
    // two per row) they are moved past the blanks to index the row's text.
    if (rows > 0 && syls > 2 * rows) {
        // Index of the first syllable that may belong to the current row, so that each row does
        // not search from the start.
        int scanStart = 0;
        for (int r = 0; r < rows; ++r) {
            const QString &text = texts[r];
            const int n = int(text.size());
            int stop = scanStart;
            for (int i = 0; i < n; ++i) {
                if (text[i] != QChar(' '))
                    continue;
                int j = scanStart;
                for (; j < syls; ++j) {
                    SYL_EV &s = m_result.syllables[j];
                    // Relies on syllables being in row order: the first one of a later row ends
                    // the scan. A negative row turns into a huge unsigned number (-1 gives
                    // 4294967295) and ends it too.
                    if (uint32_t(int32_t(s.row)) > uint32_t(r))
                        break;
                    // Syllables of an earlier row without blanks are still ahead here, because
                    // such a row does not move scanStart.
                    if (s.row != r)
                        continue;
                    // Each blank before the position moves it on by one, and later blanks see the
                    // moved value: in "a b c" position 3 becomes 4 at the blank at 1 and 5 at the
                    // blank at 3. A position at or past the text length stays, so the shift cannot
                    // leave the row.
                    if (i < s.pos && s.pos < n)
                        s.pos = uint8_t(s.pos + 1);
                }
                stop = j;
            }
            // The next row starts where the scan for this row's last blank ended.
            scanStart = stop;
        }
    }

    const int chords = std::clamp<int>(w.tables.chordCount, 0, MAX_CHORDS);
    qCDebug(_extlc()) << QStringLiteral("Found %1 chords").arg(chords);
    for (int i = 0; i < chords; ++i) {
        CHORD_EV c = w.tables.chords[i];
        c.name[CHORD_NAME_CHARS - 1] = '\0';
        m_result.chords.append(c);
    }
    _cacheTimes();
}

void ExtractTool::_cacheTimes()
{
    // The lists no longer change: every document reads the times computed here.
    // Rows share their ticks with syllables, chords often too.
    QHash<int32_t, qint64> known;
    // Looks a tick up before converting it, since a MIDI conversion walks the song's tempo map bar
    // by bar.
    auto ms = [&](int32_t tick) {
        auto it = known.constFind(tick);
        if (it != known.constEnd())
            return it.value();
        const qint64 v = _ms(tick);
        known.insert(tick, v);
        return v;
    };
    m_rowMs.clear();
    m_sylMs.clear();
    m_chordMs.clear();
    m_chordText.clear();
    for (const TEXTLINE_EV &row : m_result.rows)
        m_rowMs.append(ms(row.tick));
    for (const SYL_EV &s : m_result.syllables)
        m_sylMs.append(ms(s.tick));
    for (const CHORD_EV &c : m_result.chords) {
        m_chordMs.append(ms(c.tick));
        m_chordText.append(_text(c.name, CHORD_NAME_CHARS));
    }
}

// A MIDI tick goes through the tempo map of the last run, so the context must still hold that
// song. In an MP3 song ticks are hundredths of a second: 250 gives 2500 ms.
qint64 ExtractTool::_ms(int32_t tick) const
{
    const Work &w = *m_work;
    if ((w.info.type & KIND_BASE_MASK) == KIND_MIDI)
        return tempoTrascorsoDaiTick(w.ctx, tick, w.stream);
    return qint64(tick) * 10;
}

int32_t ExtractTool::_rawSylMs(int32_t tick, qint64 ms) const
{
    if ((m_work->info.type & KIND_BASE_MASK) == KIND_MIDI)
        return int32_t(ms);
    // Multiplying unsigned makes the overflow wrap instead of being undefined: tick 300000000
    // gives 3000000000, which reads as -1294967296. The cached 64-bit time does not wrap.
    return int32_t(uint32_t(tick) * 10u); // 32-bit, as the raw document has it
}

QList<GenericItem> ExtractTool::getGenericText(qint64 offset) const
{
    QList<GenericItem> out;
    out.reserve(m_result.rows.size());
    // The offset is in milliseconds and is simply added; a negative one can give times below zero.
    for (int i = 0; i < m_result.rows.size(); ++i)
        out.append({m_rowText[i], m_rowMs[i] + offset});
    return out;
}

QList<GenericItem> ExtractTool::getGenericChord(qint64 offset) const
{
    QList<GenericItem> out;
    out.reserve(m_result.chords.size());
    for (int i = 0; i < m_result.chords.size(); ++i)
        out.append({m_chordText[i], m_chordMs[i] + offset});
    return out;
}

QList<GenericSyl> ExtractTool::getGenericSyl(int row, qint64 offset) const
{
    QList<GenericSyl> out;
    // An unknown row answers an empty list, the same as a row without syllables.
    if (row < 0 || row >= m_rowSyls.size())
        return out;
    for (int i : m_rowSyls[row])
        out.append({qint32(m_result.syllables[i].pos), m_sylMs[i] + offset});
    return out;
}

namespace {

// Objects of one shape are copied from a template and their values set: far
// cheaper than building every object from its keys.
const QString kData = QStringLiteral("data");
const QString kText = QStringLiteral("text");
const QString kEndTick = QStringLiteral("end_tick");
const QString kSyl = QStringLiteral("syl");
const QString kCharat = QStringLiteral("charat");
const QString kTick = QStringLiteral("tick");
const QString kChord = QStringLiteral("chord");
const QString kOffset = QStringLiteral("offset");
const QString kRow = QStringLiteral("row");

} // namespace

// Nests the syllables inside their rows, so those without an existing row are left out. The offset
// is added to row and syllable times alike.
QJsonObject ExtractTool::getParsedJsonText(qint64 offset) const
{
    const QJsonObject sylShape{{kCharat, 0}, {kTick, 0}};
    const QJsonObject rowShape{{kText, QString()}, {kEndTick, 0}, {kSyl, QJsonArray()}};
    QJsonArray data;
    for (int r = 0; r < m_result.rows.size(); ++r) {
        QJsonArray syl;
        for (int i : m_rowSyls[r]) {
            // The copy shares the template's data until the first write, so the template itself
            // stays unchanged.
            QJsonObject o = sylShape;
            o[kCharat] = int(m_result.syllables[i].pos);
            o[kTick] = m_sylMs[i] + offset;
            syl.append(o);
        }
        QJsonObject row = rowShape;
        row[kText] = m_rowText[r];
        // Despite the key, this value is the row's time in milliseconds, as are the "tick" values.
        row[kEndTick] = m_rowMs[r] + offset;
        row[kSyl] = syl;
        data.append(row);
    }
    return QJsonObject{{kData, data}};
}

QJsonObject ExtractTool::getParsedJsonChords(qint64 offset) const
{
    const QJsonObject shape{{kChord, QString()}, {kTick, 0}};
    QJsonArray data;
    for (int i = 0; i < m_result.chords.size(); ++i) {
        QJsonObject o = shape;
        o[kChord] = m_chordText[i];
        o[kTick] = m_chordMs[i] + offset;
        data.append(o);
    }
    return QJsonObject{{kData, data}};
}

// Unlike the parsed form, it lists the syllables flat, each with its row number, and applies no
// offset.
QJsonObject ExtractTool::getRawJsonText() const
{
    const QJsonObject rowShape{{kText, QString()}, {kTick, 0}};
    QJsonArray text;
    for (int i = 0; i < m_result.rows.size(); ++i) {
        QJsonObject o = rowShape;
        o[kText] = m_rowText[i];
        o[kTick] = m_rowMs[i];
        text.append(o);
    }
    const QJsonObject sylShape{{kOffset, 0}, {kRow, 0}, {kTick, 0}};
    QJsonArray syl;
    for (int i = 0; i < m_result.syllables.size(); ++i) {
        const SYL_EV &s = m_result.syllables[i];
        QJsonObject o = sylShape;
        o[kOffset] = int(s.pos);
        o[kRow] = int(s.row);
        // MP3 times are worked out again from the tick to get the 32-bit value, so for huge ticks
        // they differ from the parsed document.
        o[kTick] = _rawSylMs(s.tick, m_sylMs[i]);
        syl.append(o);
    }
    return QJsonObject{{kText, text}, {kSyl, syl}};
}

QJsonObject ExtractTool::getRawJsonChords() const
{
    const QJsonObject shape{{kChord, QString()}, {kTick, 0}};
    QJsonArray chord;
    for (int i = 0; i < m_result.chords.size(); ++i) {
        QJsonObject o = shape;
        o[kChord] = m_chordText[i];
        o[kTick] = m_chordMs[i];
        chord.append(o);
    }
    return QJsonObject{{kChord, chord}};
}

// Joins the two raw documents at the top level. Their keys "text", "syl" and "chord" differ, so no
// insert replaces another.
QJsonObject ExtractTool::toJson() const
{
    QJsonObject out = getRawJsonText();
    const QJsonObject chords = getRawJsonChords();
    for (auto it = chords.begin(); it != chords.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

void ExtractTool::printStatistics() const
{
    // The path is empty for a tool built from bytes.
    qCDebug(_extlc()) << QStringLiteral("File analyzed %1").arg(m_path);
    qCDebug(_extlc())
        << QStringLiteral("Found %1 Text events (%2 Syl)").arg(m_result.rows.size()).arg(m_result.syllables.size());
    qCDebug(_extlc()) << QStringLiteral("Found %1 Chords events").arg(m_result.chords.size());
}
