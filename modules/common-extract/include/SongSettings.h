#pragma once
// Song settings record: preparation, the maker's settings messages of a MIDI
// file, a container header, and small helpers.

#include "ExtractRecords.h"

#include <cstdint>

void initDBSTRUCT(DBSTRUCT &settings);
bool loadSongSettings_MID(const uint8_t *data, int32_t length, DBSTRUCT &settings);
// header: the container header (1024 bytes; the second half is used for "_QK5").
bool loadSongSettings_QKx(const uint8_t *header, DBSTRUCT &settings);
int16_t soloRecal(DBSTRUCT &settings);
bool searchParamEvent(const uint8_t *data, int32_t length, int16_t &start, int16_t &size);
int findBarInfoGenEdit(int part, PARTSET_EV &out, const s_SongTables &tables);
