#pragma once

// The benchmark's library and its physical floor.

#include <QString>

#include <string>
#include <vector>

struct sqlite3;

namespace BenchLibrary {

// Fills a freshly started library with bulk inserts on one sqlite3 connection: 10 folders,
// 20 media items, 200 projects (mixed-case names, media, folder, a ~15 KB indented "Lyrics"
// sheet, a "Chords" sheet, click information), 12 tracks each (varied routing and groups, one
// click track, a stereo pair), 20 playlists of 15 entries, 10 shows of 8 scenes of 4 slots.
bool generate(const QString &dbFile);

// The statements the floor runs, in order (also timed with the sqlite3 shell by compare.sh).
std::vector<std::string> librarySql();
std::vector<std::string> setlistsSql();


// The same answers as the API's, read with those statements on an open connection and written
// with RapidJSON: {"data":{...}}.
std::string libraryFloor(sqlite3 *db, int outputs, int extras);
std::string setlistsFloor(sqlite3 *db);


} // namespace BenchLibrary
