#pragma once

#include <QString>

// Paths of the library's files under the data folder (DbMngr::sysDataDir), built from numeric
// ids only, and their removal.
//
// The data folder sits on a removable volume whose file system may hold symbolic links: a
// link found where a track, MIDI file or project folder belongs is removed itself, and the
// file it points to goes with it only when that file lies inside the data folder.
namespace LibraryFiles {

// "<data>projects/<pid>" (no trailing separator); with `expansion` "<data>expansion/projects/<pid>".
QString projectDir(quint32 projectId, bool expansion = false);
// "<data>midi/<pid>.mid"; with `expansion` "<data>expansion/midi/<pid>.mid".
QString midiPath(quint32 projectId, bool expansion = false);
// "<data>scores/<sid>.pdf"
QString scorePath(quint32 scoreId);

// True when the canonical form of `path` lies strictly inside the data folder.
bool isInsideDataDir(const QString &path);

// Removes a file. A symbolic link is removed itself; the regular file it points to is removed
// first when it lies inside the data folder. Answers whether `path` is gone.
bool removeFile(const QString &path);

// Removes a project folder with everything in it, handling links to files as removeFile does.
// A folder that is itself a link, or that resolves outside the data folder, loses only the link.
void removeProjectDir(quint32 projectId);

// Bytes of the regular files directly in a folder (links and subfolders left out).
qint64 folderBytes(const QString &dir);

} // namespace LibraryFiles
