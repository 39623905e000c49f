#pragma once

#include <QJsonDocument>
#include <QString>

enum class SongContent { Lyrics, Chords };

// The lyrics or chords of a song as song-content JSON, every time plus `offset` ms. A project
// (id not 0) that has a MIDI file is read from that file; otherwise the file at `path`. The null
// document when the file could not be loaded. Safe on any thread: each call has its own tool.
QJsonDocument extractSongContent(qint32 projectId, const QString &path, qint64 offset, SongContent kind);
