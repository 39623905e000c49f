#pragma once
// The extraction front: one tool per song file. It reads the file's kind and
// song information, hands the bytes to the MIDI normaliser or the MP3 text
// reader, copies the rows, syllables, chords, markers and bar/beat positions
// they fill, and writes the lyrics and chords documents (times in ms plus an
// offset).
//
// A tool serves exactly one extraction and keeps all of its working state
// (records, tables and context) to itself, so tools on different threads are
// independent. A caller answers the null document when `ready` is false.

#include "ExtractRecords.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <memory>

struct SONG_INFO;
struct ExtractContext;
struct ExtractHooks;

// The logging category "extract.tool" of the front.
const QLoggingCategory &_extlc();

// The collectors (text, chords, markers, SysEx analysis, key names, container
// unpacking) that a tool hands the normaliser; shared read-only.
const ExtractHooks &extractHooks();

struct GenericItem {
    QString text;     // a row's text or a chord's name
    qint64 time = 0;  // milliseconds
};

struct GenericSyl {
    qint32 position = 0; // the syllable's position in its row (127: end of row)
    qint64 time = 0;     // milliseconds
};

// Copies of the library's records, in table order.
struct ExtractResult {
    QList<TEXTLINE_EV> rows;
    QList<SYL_EV> syllables;
    QList<CHORD_EV> chords;
    QList<MARKER_EV> markers;
    QList<BARBEAT_EV> barsBeats;

    // An empty result.
    static ExtractResult fromJson();
};

// Bytes of the output buffer of the normalised sequence.
inline constexpr int EXTRACT_OUTPUT_BUFFER = 1572870;

class ExtractTool
{
public:
    // Reads and analyses the file at path; the outcome is `ready` and the log.
    explicit ExtractTool(const QString &path);
    // Analyses bytes already in memory as the kind type names (1 MIDI, 2 MP3);
    // any other type is logged and leaves the tool not ready.
    ExtractTool(const QByteArray &bytes, int type);
    ~ExtractTool();
    ExtractTool(const ExtractTool &) = delete;
    ExtractTool &operator=(const ExtractTool &) = delete;

    bool ready = false;

    // Content documents: {"data":[{"text","end_tick","syl":[{"charat","tick"}]}]}
    // and {"data":[{"chord","tick"}]}, every time plus offset (ms).
    QJsonObject getParsedJsonText(qint64 offset) const;
    QJsonObject getParsedJsonChords(qint64 offset) const;
    // Raw documents: {"text":[{"text","tick"}],"syl":[{"offset","row","tick"}]},
    // {"chord":[{"chord","tick"}]}, and both merged.
    QJsonObject getRawJsonText() const;
    QJsonObject getRawJsonChords() const;
    QJsonObject toJson() const;

    QList<GenericItem> getGenericText(qint64 offset) const;
    QList<GenericItem> getGenericChord(qint64 offset) const;
    QList<GenericSyl> getGenericSyl(int row, qint64 offset) const;

    void printStatistics() const;

    // For tools and tests: the path, the song information, the copied lists,
    // the normaliser's status of the last run (0 when it ended well or did not
    // run) and the length of the normalised sequence.
    const QString &path() const { return m_path; }
    const SONG_INFO &songInfo() const;
    const ExtractResult &result() const { return m_result; }
    int loadingError() const;
    quint32 normalisedLength() const;

private:
    struct Work;

    void _initStream();
    void _loadBuffer(const QByteArray &bytes);
    void _loadTextAndChords();
    void _clearTables();
    bool _readFile(QByteArray &bytes);
    void _cacheTimes();
    qint64 _ms(int32_t tick) const;
    int32_t _rawSylMs(int32_t tick, qint64 ms) const;
    QString _text(const char *bytes, int width) const;

    QString m_path;
    std::unique_ptr<Work> m_work;
    ExtractResult m_result;
    // Filled once the lists are final: times in ms, row texts, syllables by row.
    QList<qint64> m_rowMs, m_sylMs, m_chordMs;
    QList<QString> m_rowText, m_chordText;
    QList<QList<int>> m_rowSyls;
};
