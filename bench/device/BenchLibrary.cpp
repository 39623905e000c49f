/*
 * Fills a SQLite database with a repeatable song library and reads it back as two JSON documents,
 * one for projects and one for playlists and shows. Generation derives its rows from loop counters
 * and short tables and runs in one transaction. The readers run fixed queries whose column
 * positions and sort orders they depend on, so a query and its reading loop must change together.
 * Child rows are gathered in maps or followed with a second ordered cursor, so no query is
 * repeated per parent row.
 */
#include "BenchLibrary.h"

#include <sqlite3.h>

#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <unordered_map>

namespace BenchLibrary {

namespace {

// The index expressions further down use the lengths of these four tables as literal moduli (6,
// 10, 12 and 8), so adding or removing an entry means changing the modulus too.
const char *const kPalette[] = {"#e9702e", "#67ee53", "#c855c3", "#4bf3fc", "#2477f1", "#fa7175"};
const char *const kWords[] = {"river", "Neon", "LANTERN", "echo", "Velvet", "Harbor", "orbit", "Cinder", "SUMMIT", "drift"};
const char *const kSyllables[] = {"to", "mor", "row", "we", "sing", "out", "loud", "in", "the", "night", "a", "gain"};
const char *const kChords[] = {"C", "Am", "F", "G7", "Dm", "E", "Bb", "Cmaj7"};

// Owns one prepared statement and finalizes it at the end of its scope. Copying is disabled
// because two owners would finalize the same handle.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Runs a statement that returns no rows, such as an insert or update. The arguments are bound
    // to the placeholders from left to right, so their order must match the question marks in the
    // SQL.
    template<typename... Args>
    bool run(const Args &...args)
    {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so a
        // reused statement has to be reset first.
        sqlite3_reset(m_stmt);
        int i = 0;
        (bind(++i, args), ...);
        return sqlite3_step(m_stmt) == SQLITE_DONE;
    }
    // True while a row is ready to be read; any other result ends the caller's loop.
    bool step() { return sqlite3_step(m_stmt) == SQLITE_ROW; }
    sqlite3_stmt *get() const { return m_stmt; }

private:
    void bind(int i, int v) { sqlite3_bind_int(m_stmt, i, v); }
    void bind(int i, double v) { sqlite3_bind_double(m_stmt, i, v); }
    // SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary string built in the call to
    // run may be passed.
    void bind(int i, const std::string &v) { sqlite3_bind_text(m_stmt, i, v.data(), int(v.size()), SQLITE_TRANSIENT); }
    void bind(int i, const char *v) { sqlite3_bind_text(m_stmt, i, v, -1, SQLITE_TRANSIENT); }
    sqlite3_stmt *m_stmt = nullptr;
};

// Gives a JSON list of booleans with true at the listed channels: routing(6, {0, 1}) yields
// [true,true,false,false,false,false].
std::string routing(int channels, std::initializer_list<int> on)
{
    std::string out = "[";
    for (int i = 0; i < channels; ++i) {
        if (i)
            out += ',';
        out += std::find(on.begin(), on.end(), i) != on.end() ? "true" : "false";
    }
    return out + "]";
}

// A lyrics sheet as the library stores it: indented JSON, keys in Qt's order.
std::string lyricsSheet(int project)
{
    QJsonArray rows;
    int tick = 1000;
    for (int row = 0; row < 20; ++row) {
        QJsonArray syl;
        QString text;
        for (int s = 0; s < 6; ++s) {
            // The offset is taken before the syllable is appended, so it points at the syllable's
            // first character. With "to", "mor ", "row" the offsets are 0, 2 and 6.
            syl.append(QJsonObject{{"charat", text.size()}, {"tick", tick}});
            // A space follows every second syllable, so a row holds three words of two syllables.
            // The trim further down removes just the last space and leaves the offsets valid.
            text += QString::fromLatin1(kSyllables[(project + row * 6 + s) % 12]) + (s % 2 ? " " : "");
            tick += 250 + (s * 37 + row) % 90;
        }
        // After the inner loop, tick is the end of the last syllable. The next row starts 400
        // ticks later.
        rows.append(QJsonObject{{"end_tick", tick}, {"syl", syl}, {"text", text.trimmed()}});
        tick += 400;
    }
    return QJsonDocument(QJsonObject{{"data", rows}}).toJson(QJsonDocument::Indented).toStdString();
}

std::string chordSheet(int project)
{
    QJsonArray entries;
    for (int i = 0; i < 40; ++i)
        entries.append(QJsonObject{{"chord", QString::fromLatin1(kChords[(project + i) % 8])}, {"tick", 2000 * i + project}});
    return QJsonDocument(QJsonObject{{"data", entries}}).toJson(QJsonDocument::Indented).toStdString();
}

} // namespace

// Inserts the whole library into a database whose tables must already exist, as nothing here
// creates them. Returns true only if every insert and the final commit succeeded.
bool generate(const QString &dbFile)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(dbFile.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // One transaction spans all inserts, so a failure can undo them together and SQLite does not
    // commit row by row.
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    {
        // The statements live in this inner block so that they are finalized before the
        // transaction ends and the connection is closed; sqlite3_close refuses a connection that
        // still has open statements.
        Statement folder(db, "INSERT INTO folders(name, color) VALUES(?, ?)");
        for (int i = 1; i <= 10; ++i)
            ok = folder.run("Folder " + std::to_string(i), kPalette[i % 6]) && ok;
        Statement media(db, "INSERT INTO media(type, name, length, extension, colorimetry) VALUES(?, ?, ?, 'mp4', 'bt709')");
        for (int i = 1; i <= 20; ++i)
            ok = media.run(i % 3, "Clip " + std::to_string(i), 30 + i) && ok;
        Statement group(db, "INSERT INTO groups(name, volume, volume_aux, color, \"default\") VALUES(?, 125, 125, ?, 0)");
        // The list starts with three fixed ids, so the four groups inserted next land at indexes 3
        // to 6. The track loop relies on that when it picks groups[3 + k % 4].
        std::vector<int> groups{1, 2, 14};
        for (const char *name : {"Drums", "Keys", "Vox", "FX"}) {
            ok = group.run(name, kPalette[groups.size() % 6]) && ok;
            groups.push_back(int(sqlite3_last_insert_rowid(db)));
        }

        Statement project(db, "INSERT INTO projects(name, midi_name, length, last_modified, id_media, loop_video, has_midi, "
                              "start_offset_millis, end_offset_millis, shared, folder_id) "
                              "VALUES(?, '', ?, '2024-05-01 10:00:00', ?, ?, 0, ?, ?, ?, ?)");
        Statement lyrics(db, "INSERT INTO lyrics(id_project, content, name) VALUES(?, ?, 'Lyrics')");
        Statement chords(db, "INSERT INTO chords(id_project, content, name) VALUES(?, ?, 'Chords')");
        Statement click(db, "INSERT INTO clickinfo(id_project, bpm, offset, sign, precount) VALUES(?, ?, ?, '4/4', '1 Battute')");
        Statement track(db, "INSERT INTO tracks(id_group, id_project, aux, name, length, output, volume, id_track_stereo, "
                            "stereo_position, mute, solo, last_modified, ord, click_detected, exportable, extra_output, output_device) "
                            "VALUES(?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, '2024-05-01 10:00:00', ?, ?, ?, '[]', ?)");
        Statement pairUp(db, "UPDATE tracks SET id_track_stereo = ? WHERE id = ?");
        for (int i = 0; i < 200; ++i) {
            // The numbers differ for all 200 projects, since 997 is prime and larger than the
            // project count: i = 0 gives 1000, i = 1 gives 1007 and i = 143 gives 1004.
            std::string name = std::string(kWords[i % 10]) + " " + std::to_string(1000 + i * 7 % 997);
            // Every third name is in upper case, so the case-insensitive order of the project
            // query differs from a plain byte order.
            if (i % 3 == 1)
                std::transform(name.begin(), name.end(), name.begin(), ::toupper);
            // Media and folders are referred to by number, 1 to 20 and 1 to 10. These match the
            // rows inserted above when those tables hand out ids from 1.
            ok = project.run(name, 180 + i % 120, 1 + i % 20, i % 2, (i % 4) * 100, (i % 5) * 50, int(i % 7 == 0), 1 + i % 10) && ok;
            // The id has to be read before the next insert on this connection, which would replace
            // it.
            const int id = int(sqlite3_last_insert_rowid(db));
            ok = lyrics.run(id, lyricsSheet(id)) && ok;
            ok = chords.run(id, chordSheet(id)) && ok;
            ok = click.run(id, 90 + i % 60, i * 10) && ok;
            // Holds the ids of the left and right track. Each must name the other, and both ids
            // are known only after both inserts, so the link is made by an update after the loop.
            int pair[2] = {0, 0};
            for (int k = 0; k < 12; ++k) {
                std::string trackName = "Track " + std::to_string(k + 1);
                std::string stereo;
                int groupId = groups[3 + k % 4];
                // By default a track plays on one channel, k % 6. The branches below replace this
                // for the click, the stereo pair, a track on two channels and the one on the
                // second device.
                std::string output = routing(6, {k % 6});
                int device = 0;
                if (k == 0) {
                    trackName = "Click";
                    groupId = 1;
                    output = routing(6, {2});
                } else if (k == 1 || k == 2) {
                    trackName = k == 1 ? "Keys L" : "Keys R";
                    stereo = k == 1 ? "L" : "R";
                    output = routing(6, {k - 1});
                } else if (k == 11) {
                    // The last track uses device 1 and a list of eight channels with the last two
                    // on. In libraryFloor, device 1 widens a list of up to six outputs by two, so
                    // with six outputs these entries are kept.
                    device = 1;
                    output = routing(8, {6, 7});
                } else if (k == 5) {
                    output = routing(6, {0, 1});
                }
                ok = track.run(groupId, id, k % 2, trackName, 60 + (i + k * 17) % 240, output, 500 + k * 100, stereo,
                               int(k % 5 == 4), int(k == 7), k + 1, int(k == 0), int(k == 0), device)
                    && ok;
                if (k == 1 || k == 2)
                    pair[k - 1] = int(sqlite3_last_insert_rowid(db));
            }
            // Each call sets the partner first and names the row second, following the order of
            // the placeholders in the update.
            ok = pairUp.run(pair[1], pair[0]) && pairUp.run(pair[0], pair[1]) && ok;
        }

        Statement playlist(db, "INSERT INTO playlists(name) VALUES(?)");
        Statement entry(db, "INSERT INTO projects_playlists(id_playlist, id_project, ord) VALUES(?, ?, ?)");
        for (int i = 0; i < 20; ++i) {
            ok = playlist.run("Set " + std::to_string(i + 1)) && ok;
            const int id = int(sqlite3_last_insert_rowid(db));
            for (int j = 0; j < 15; ++j)
                ok = entry.run(id, 1 + (i * 7 + j * 13) % 200, j + 1) && ok;
        }

        Statement show(db, "INSERT INTO shows(name) VALUES(?)");
        Statement scene(db, "INSERT INTO scene(name, id_media) VALUES(?, ?)");
        Statement link(db, "INSERT INTO scenes_shows(id_show, id_scene, ord, link_type, delay) VALUES(?, ?, ?, ?, ?)");
        Statement slot(db, "INSERT INTO slots(name, id_scene, ord, id_project, id_media, autoplay, metronome_bpm, length, "
                           "metronome_metr, transition_length, last_modified) "
                           "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '2024-05-01 10:00:00')");
        for (int i = 0; i < 10; ++i) {
            ok = show.run("Show " + std::to_string(i + 1)) && ok;
            const int showId = int(sqlite3_last_insert_rowid(db));
            for (int j = 0; j < 8; ++j) {
                ok = scene.run("Scene " + std::to_string(i * 8 + j + 1), j % 3 == 0 ? 1 + j : 0) && ok;
                const int sceneId = int(sqlite3_last_insert_rowid(db));
                // j % 3 goes through the three link types that setlistsFloor writes as STOP,
                // AUTOPLAY and LOOP.
                ok = link.run(showId, sceneId, j + 1, j % 3, j) && ok;
                for (int k = 0; k < 4; ++k) {
                    const bool metronome = k == 1;
                    // The second slot of each scene is a metronome and has project 0, which the
                    // slot reader takes as no project. The other three point at projects 1 to 200.
                    const int projectId = metronome ? 0 : 1 + (i * 31 + j * 7 + k) % 200;
                    // Slots two and four autoplay. The fourth has transition -1, which does not
                    // reach the scene's length because the last slot's transition is left out.
                    ok = slot.run("Slot " + std::to_string(k + 1), sceneId, k + 1, projectId, 0, k % 2,
                                  metronome ? 96.5 + j : 0.0, metronome ? 30 + j : 0, metronome ? "3/4" : "4/4", k == 3 ? -1 : k)
                        && ok;
                }
            }
        }
    }
    // Any failed insert turns the commit into a rollback. The trailing "&& ok" keeps the result
    // false even when the rollback itself succeeds.
    ok = sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    sqlite3_close(db);
    return ok;
}

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The left joins keep projects whose folder or media row does not exist; the columns of the absent
// row then read as NULL.
const char *const kProjectsSql =
    "SELECT p.id, p.name, p.last_modified, p.length, p.loop_video, p.has_midi, p.shared, p.start_offset_millis, "
    "p.end_offset_millis, f.id, f.name, f.color, m.id, m.name, m.type, m.length "
    "FROM projects p LEFT JOIN folders f ON f.id = p.folder_id LEFT JOIN media m ON m.id = p.id_media "
    "ORDER BY p.name COLLATE NOCASE ASC";
// Sorting by project first is required: libraryFloor closes a project's track array as soon as the
// project id changes.
const char *const kTracksSql =
    "SELECT t.id_project, t.id, t.name, t.length, t.aux, t.output, t.extra_output, t.volume, t.id_track_stereo, "
    "t.stereo_position, t.mute, t.solo, t.exportable, t.output_device, g.id, g.name, g.color "
    "FROM tracks t LEFT JOIN groups g ON g.id = t.id_group ORDER BY t.id_project, t.ord";
const char *const kLyricsSql = "SELECT id_project, name, content FROM lyrics ORDER BY id";
const char *const kChordsSql = "SELECT id_project, name, content FROM chords ORDER BY id";
const char *const kClickSql = "SELECT id_project, bpm, sign, precount, offset FROM clickinfo ORDER BY id";

const char *const kPlaylistsSql = "SELECT id, name FROM playlists ORDER BY id";
// The playlist id must sort the same way as in kPlaylistsSql, because setlistsFloor moves through
// both results side by side. kPlacesSql and kShowsSql are tied in the same way.
const char *const kEntriesSql =
    "SELECT e.id_playlist, p.id, p.name, p.length FROM projects_playlists e "
    "LEFT JOIN projects p ON p.id = e.id_project ORDER BY e.id_playlist, e.ord";
const char *const kShowsSql = "SELECT id, name FROM shows ORDER BY id";
const char *const kPlacesSql =
    "SELECT ss.id_show, s.id, s.name, ss.link_type, ss.delay FROM scenes_shows ss "
    "LEFT JOIN scene s ON s.id = ss.id_scene ORDER BY ss.id_show, ss.ord";
// Sorting by scene keeps a scene's slots together. Within it, ord decides which slot is last, with
// the id settling ties, and that affects the scene's length.
const char *const kSlotsSql =
    "SELECT sl.id_scene, sl.id, sl.name, sl.metronome_metr, sl.metronome_bpm, sl.length, sl.autoplay, "
    "sl.transition_length, m.id, p.id, p.name, p.length FROM slots sl "
    "LEFT JOIN projects p ON p.id = sl.id_project LEFT JOIN media m ON m.id = sl.id_media "
    "ORDER BY sl.id_scene, sl.ord, sl.id";

// NULL reads as an empty view. The view points into SQLite's own memory and is valid only until
// the statement steps again or is finalized, so text that must live longer has to be copied. The
// byte count is asked for after the text, so that it refers to the UTF-8 form.
std::string_view text(sqlite3_stmt *s, int col)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s, col));
    return p ? std::string_view(p, std::size_t(sqlite3_column_bytes(s, col))) : std::string_view();
}

void writeText(Writer &w, std::string_view value)
{
    w.String(value.data(), rapidjson::SizeType(value.size()));
}

// Row ids travel as the Base64 text of their decimal digits.
void writeId(Writer &w, sqlite3_int64 id)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Negative ids are written as 0, and a NULL column also reads as 0, so a row absent from a
    // join gets the id "MA==".
    const std::string digits = std::to_string(id < 0 ? 0 : id);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, digits.size() - i);
        // Up to three digits are packed into 24 bits and split into four groups of six, with '='
        // for the groups that have no digit. The id 12 has the bytes 0x31 0x32 and becomes "MTI=".
        unsigned v = unsigned(static_cast<unsigned char>(digits[i])) << 16;
        if (n > 1)
            v |= unsigned(static_cast<unsigned char>(digits[i + 1])) << 8;
        if (n > 2)
            v |= unsigned(static_cast<unsigned char>(digits[i + 2]));
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += n > 1 ? alphabet[(v >> 6) & 63] : '=';
        out += n > 2 ? alphabet[v & 63] : '=';
    }
    writeText(w, out);
}

// A sheet's content as the API answers it: compact, or empty when it is not JSON.
void writeContent(Writer &w, std::string_view stored)
{
    // The sheet is parsed straight into a separate writer, which drops the indentation without
    // building a document. Output left by a failed parse stays in this buffer and never reaches w.
    // On success the compact JSON goes out as one escaped string, not as nested JSON.
    rapidjson::StringBuffer buffer;
    Writer compact(buffer);
    rapidjson::Reader reader;
    // The parser reads up to a terminating zero, which a string view does not promise.
    const std::string copy(stored);
    rapidjson::StringStream stream(copy.c_str());
    if (stored.empty() || !reader.Parse(stream, compact))
        writeText(w, {});
    else
        w.String(buffer.GetString(), rapidjson::SizeType(buffer.GetSize()));
}

// A routing list read into a list of `channels` entries: stored values fill the front, the rest
// stay false, and anything that is not true reads false.
void writeRouting(Writer &w, std::string_view stored, int channels)
{
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // size.
    std::vector<bool> values(std::size_t(std::max(channels, 0)), false);
    rapidjson::Document doc;
    const std::string copy(stored);
    if (!doc.Parse(copy.c_str()).HasParseError() && doc.IsArray())
        for (rapidjson::SizeType i = 0; i < doc.Size() && i < values.size(); ++i)
            values[i] = doc[i].IsBool() && doc[i].GetBool();
    w.StartArray();
    for (const bool v : values)
        w.Bool(v);
    w.EndArray();
}

struct Sheet
{
    std::string name;
    std::string content;
};

// The default values are what a project without a clickinfo row gets: bpm 0, offset 0 and empty
// texts.
struct Click
{
    int bpm = 0;
    std::string sign;
    std::string precount;
    int offset = 0;
};

} // namespace

// Returns the very constants libraryFloor runs. The order of the list is not the order of
// execution: there the project query comes last.
std::vector<std::string> librarySql()
{
    return {kProjectsSql, kTracksSql, kLyricsSql, kChordsSql, kClickSql};
}

// Reads the tables that hang on a project first, into maps keyed by project id, then goes once
// through the projects in name order and joins the parts. outputs and extras set the lengths of
// each track's two routing lists.
std::string libraryFloor(sqlite3 *db, int outputs, int extras)
{
    // Tracks, written once per project into their own buffer, and the sheets by project.
    std::unordered_map<sqlite3_int64, std::string> tracks;
    {
        Statement s(db, kTracksSql);
        rapidjson::StringBuffer buffer;
        Writer w(buffer);
        // -1 means that no array has been opened yet, so the first flush does nothing, and an
        // empty table leaves the map empty.
        sqlite3_int64 current = -1;
        const auto flush = [&] {
            if (current < 0)
                return;
            w.EndArray();
            tracks.emplace(current, std::string(buffer.GetString(), buffer.GetSize()));
            buffer.Clear();
            // A writer accepts one complete root value. It must be reset along with the buffer
            // before the next project's array can start.
            w.Reset(buffer);
        };
        while (s.step()) {
            sqlite3_stmt *r = s.get();
            const sqlite3_int64 project = sqlite3_column_int64(r, 0);
            if (project != current) {
                flush();
                current = project;
                w.StartArray();
            }
            const int device = sqlite3_column_int(r, 13);
            w.StartObject();
            w.Key("id"), writeId(w, sqlite3_column_int64(r, 1));
            w.Key("name"), writeText(w, text(r, 2));
            w.Key("length_sec"), w.Int(sqlite3_column_int(r, 3));
            w.Key("aux"), w.Bool(sqlite3_column_int64(r, 4) != 0);
            // Device 1 gets two more channels when there are at most six outputs: 6 becomes 8,
            // while 8 stays 8.
            w.Key("output"), writeRouting(w, text(r, 5), outputs + (device == 1 && outputs <= 6 ? 2 : 0));
            w.Key("extra_output"), writeRouting(w, text(r, 6), extras);
            w.Key("volume"), w.Int(std::clamp(sqlite3_column_int(r, 7), 0, 1990));
            w.Key("stereo_track_id"), writeId(w, sqlite3_column_int64(r, 8));
            w.Key("stereo_pos"), writeText(w, text(r, 9));
            w.Key("mute"), w.Bool(sqlite3_column_int64(r, 10) != 0);
            w.Key("solo"), w.Bool(sqlite3_column_int64(r, 11) != 0);
            w.Key("exportable"), w.Bool(sqlite3_column_int64(r, 12) != 0);
            w.Key("output_device"), w.Int(device);
            w.Key("group");
            w.StartObject();
            w.Key("id"), writeId(w, sqlite3_column_int64(r, 14));
            w.Key("name"), writeText(w, text(r, 15));
            w.Key("color"), writeText(w, text(r, 16));
            w.EndObject();
            w.EndObject();
        }
        // No change of id follows the last project, so its array is closed here.
        flush();
    }
    const auto sheets = [db](const char *sql) {
        std::unordered_map<sqlite3_int64, std::vector<Sheet>> out;
        Statement s(db, sql);
        while (s.step())
            out[sqlite3_column_int64(s.get(), 0)].push_back({std::string(text(s.get(), 1)), std::string(text(s.get(), 2))});
        return out;
    };
    const auto lyrics = sheets(kLyricsSql);
    const auto chords = sheets(kChordsSql);
    std::unordered_map<sqlite3_int64, Click> clicks;
    {
        Statement s(db, kClickSql);
        while (s.step()) {
            sqlite3_stmt *r = s.get();
            // Assignment lets a later row replace an earlier one, so the clickinfo row with the
            // highest id counts when a project has several.
            clicks[sqlite3_column_int64(r, 0)] = {sqlite3_column_int(r, 1), std::string(text(r, 2)), std::string(text(r, 3)),
                                                  sqlite3_column_int(r, 4)};
        }
    }

    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("data");
    w.StartObject();
    w.Key("projects");
    w.StartArray();
    Statement s(db, kProjectsSql);
    const std::vector<Sheet> none;
    while (s.step()) {
        sqlite3_stmt *r = s.get();
        const sqlite3_int64 id = sqlite3_column_int64(r, 0);
        w.StartObject();
        w.Key("id"), writeId(w, id);
        w.Key("name"), writeText(w, text(r, 1));
        w.Key("last_modified"), writeText(w, text(r, 2));
        w.Key("length_sec"), w.Int(sqlite3_column_int(r, 3));
        // Here and for shared only the value 1 counts as true, while the track flags above accept
        // any non-zero value.
        w.Key("loop_video"), w.Bool(sqlite3_column_int64(r, 4) == 1);
        w.Key("has_midi"), w.Bool(false);
        w.Key("shared"), w.Bool(sqlite3_column_int64(r, 6) == 1);
        w.Key("start_offset_millis"), w.Int(sqlite3_column_int(r, 7));
        w.Key("end_offset_millis"), w.Int(sqlite3_column_int(r, 8));
        w.Key("folder");
        w.StartObject();
        w.Key("id"), writeId(w, sqlite3_column_int64(r, 9));
        w.Key("name"), writeText(w, text(r, 10));
        w.Key("color"), writeText(w, text(r, 11));
        w.EndObject();
        w.Key("media");
        // A missing media row gives null, whereas the folder is written as an object in either
        // case, with id 0 if there is none.
        if (sqlite3_column_type(r, 12) == SQLITE_NULL) {
            w.Null();
        } else {
            w.StartObject();
            w.Key("id"), writeId(w, sqlite3_column_int64(r, 12));
            w.Key("name"), writeText(w, text(r, 13));
            w.Key("format"), w.Int(sqlite3_column_int(r, 14));
            w.Key("length_sec"), w.Int(sqlite3_column_int(r, 15));
            w.EndObject();
        }
        const auto click = clicks.find(id);
        const Click info = click == clicks.end() ? Click{} : click->second;
        w.Key("click_info");
        w.StartObject();
        w.Key("bpm"), w.Int(info.bpm);
        w.Key("sign"), writeText(w, info.sign);
        w.Key("precount"), writeText(w, info.precount);
        w.Key("offset"), w.Int(info.offset);
        w.EndObject();
        for (const auto &[key, table] : {std::pair{"lyrics", &lyrics}, std::pair{"chords", &chords}}) {
            w.Key(key);
            w.StartArray();
            const auto found = table->find(id);
            // Both sides of the condition are const vectors that outlive the loop, so it runs over
            // a reference and copies no sheets.
            for (const Sheet &sheet : found == table->end() ? none : found->second) {
                w.StartObject();
                w.Key("name"), writeText(w, sheet.name);
                w.Key("content"), writeContent(w, sheet.content);
                w.EndObject();
            }
            w.EndArray();
        }
        w.Key("tracks");
        const auto list = tracks.find(id);
        if (list == tracks.end()) {
            w.StartArray();
            w.EndArray();
        } else {
            // The array is finished JSON, so it goes in unescaped. The writer is told its type
            // only to keep track of commas and nesting.
            w.RawValue(list->second.data(), list->second.size(), rapidjson::kArrayType);
        }
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Lists the five queries behind setlistsFloor. The slot query stands last here but runs between
// the playlists and the shows.
std::vector<std::string> setlistsSql()
{
    return {kPlaylistsSql, kEntriesSql, kShowsSql, kPlacesSql, kSlotsSql};
}

namespace {

// Ready-made result for one scene, looked up by scene id, so a scene placed in several shows is
// built once and inserted each time.
struct SceneSlots
{
    std::string json; // the slots array
    int length = 0;   // the scene's length in seconds
};

// Each scene's slots as the API answers them, with the scene's length: every slot's length (a
// project slot lasts as long as its project) plus the transitions of autoplay slots not last.
std::unordered_map<sqlite3_int64, SceneSlots> sceneSlots(sqlite3 *db)
{
    std::unordered_map<sqlite3_int64, SceneSlots> out;
    Statement s(db, kSlotsSql);
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    sqlite3_int64 current = -1;
    int length = 0;
    int pendingTransition = 0;
    const auto flush = [&] {
        if (current < 0)
            return;
        w.EndArray();
        out[current] = {std::string(buffer.GetString(), buffer.GetSize()), length};
        buffer.Clear();
        w.Reset(buffer);
    };
    while (s.step()) {
        sqlite3_stmt *r = s.get();
        const sqlite3_int64 scene = sqlite3_column_int64(r, 0);
        // A new scene starts again at zero. The transition pending from the previous scene's last
        // slot is not added, and the current row overwrites it further down.
        if (scene != current) {
            flush();
            current = scene;
            length = 0;
            w.StartArray();
        } else {
            // The slot before this one was not the last: its transition counts.
            length += pendingTransition;
        }
        const sqlite3_int64 project = sqlite3_column_int64(r, 9);
        // The detour through float rounds the tempo to single precision: 96.5 stays exact, while
        // 120.1 comes out near 120.0999985.
        const double bpm = double(float(sqlite3_column_double(r, 4)));
        const bool autoplay = sqlite3_column_int64(r, 6) != 0;
        const int transition = sqlite3_column_int(r, 7);
        // The project id comes from the joined row, so a slot whose project does not exist reads 0
        // and falls back to its own length. The type is chosen by the same test first, then by a
        // positive tempo, then by an existing media row.
        const int slotLength = project != 0 ? sqlite3_column_int(r, 11) : sqlite3_column_int(r, 5);
        const char *type = project != 0 ? "PROJECT" : bpm > 0 ? "METRONOME" : sqlite3_column_int64(r, 8) != 0 ? "MEDIA" : "BLANK";
        length += slotLength;
        // Held back until another slot of the same scene appears. With projects numbered from 1,
        // the first generated scene has lengths 180, 30, 182 and 183 and one counted transition of
        // 1, which makes 576 seconds.
        pendingTransition = autoplay ? transition : 0;
        w.StartObject();
        w.Key("id"), writeId(w, sqlite3_column_int64(r, 1));
        w.Key("type"), w.String(type);
        w.Key("name"), writeText(w, text(r, 2));
        w.Key("length"), w.Int(slotLength);
        w.Key("autoplay"), w.Bool(autoplay);
        w.Key("transition_len"), w.Int(transition);
        w.Key("metronome");
        w.StartObject();
        w.Key("bpm"), w.Double(bpm);
        w.Key("metrica"), writeText(w, text(r, 3));
        w.EndObject();
        w.Key("project");
        w.StartObject();
        w.Key("id"), writeId(w, project);
        w.Key("name"), writeText(w, text(r, 10));
        w.Key("length_sec"), w.Int(sqlite3_column_int(r, 11));
        w.EndObject();
        w.EndObject();
    }
    flush();
    return out;
}

} // namespace

// Writes playlists and shows, each by moving two sorted cursors forward together: the outer one
// gives the parents, the inner one their children.
std::string setlistsFloor(sqlite3 *db)
{
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("data");
    w.StartObject();

    w.Key("playlists");
    w.StartArray();
    {
        Statement lists(db, kPlaylistsSql);
        Statement entries(db, kEntriesSql);
        // The inner cursor is placed on its first row in advance. From then on, more tells whether
        // a row is waiting, and that row is kept when the next playlist begins.
        bool more = entries.step();
        while (lists.step()) {
            const sqlite3_int64 id = sqlite3_column_int64(lists.get(), 0);
            w.StartObject();
            w.Key("id"), writeId(w, id);
            w.Key("name"), writeText(w, text(lists.get(), 1));
            w.Key("projects");
            w.StartArray();
            // Entries with a smaller id belong to no listed playlist and are skipped. The first
            // larger id stops the loop and stays for a later playlist, so a playlist without
            // entries gets an empty array.
            for (; more && sqlite3_column_int64(entries.get(), 0) <= id; more = entries.step()) {
                if (sqlite3_column_int64(entries.get(), 0) != id)
                    continue;
                w.StartObject();
                w.Key("id"), writeId(w, sqlite3_column_int64(entries.get(), 1));
                w.Key("name"), writeText(w, text(entries.get(), 2));
                w.Key("length_sec"), w.Int(sqlite3_column_int(entries.get(), 3));
                w.EndObject();
            }
            w.EndArray();
            w.EndObject();
        }
    }
    w.EndArray();

    // All scenes are prepared before the shows because each show needs their lengths. A scene
    // without slots uses the fallback: an empty array and length 0.
    const auto sceneLists = sceneSlots(db);
    const SceneSlots none{"[]", 0};
    w.Key("shows");
    w.StartArray();
    {
        Statement shows(db, kShowsSql);
        Statement places(db, kPlacesSql);
        bool more = places.step();
        rapidjson::StringBuffer scenesBuffer;
        while (shows.step()) {
            const sqlite3_int64 id = sqlite3_column_int64(shows.get(), 0);
            // The show's length is the sum of its scenes', so the scenes are written first.
            scenesBuffer.Clear();
            // Each show needs a new writer, as the previous one has already completed its root
            // array. The buffer is only cleared, which lets its memory be used again.
            Writer sw(scenesBuffer);
            int showLength = 0;
            sw.StartArray();
            for (; more && sqlite3_column_int64(places.get(), 0) <= id; more = places.step()) {
                sqlite3_stmt *r = places.get();
                if (sqlite3_column_int64(r, 0) != id)
                    continue;
                const sqlite3_int64 scene = sqlite3_column_int64(r, 1);
                const auto found = sceneLists.find(scene);
                const SceneSlots &list = found == sceneLists.end() ? none : found->second;
                const int link = sqlite3_column_int(r, 3);
                // Only scene lengths add up to the show's length; the delay is written out but not
                // counted.
                showLength += list.length;
                sw.StartObject();
                sw.Key("id"), writeId(sw, scene);
                sw.Key("name"), writeText(sw, text(r, 2));
                // Any link type other than 1 or 2 reads as STOP.
                sw.Key("link_type"), sw.String(link == 1 ? "AUTOPLAY" : link == 2 ? "LOOP" : "STOP");
                sw.Key("delay"), sw.Int(sqlite3_column_int(r, 4));
                sw.Key("length"), sw.Int(list.length);
                sw.Key("slots"), sw.RawValue(list.json.data(), list.json.size(), rapidjson::kArrayType);
                sw.EndObject();
            }
            sw.EndArray();
            w.StartObject();
            w.Key("id"), writeId(w, id);
            w.Key("name"), writeText(w, text(shows.get(), 1));
            w.Key("length"), w.Int(showLength);
            w.Key("scenes"), w.RawValue(scenesBuffer.GetString(), scenesBuffer.GetSize(), rapidjson::kArrayType);
            w.EndObject();
        }
    }
    w.EndArray();

    w.EndObject();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace BenchLibrary
