/*
 * Extracts a song's lyrics or chords as JSON, opening the source file anew on each call.
 */
#include "SongExtraction.h"

#include "ExtractTool.h"
#include "OProject.h"

QJsonDocument extractSongContent(qint32 projectId, const QString &path, qint64 offset, SongContent kind)
{
    QString file = path;
    // A non-zero id only overrides the given path when that project has MIDI.
    if (projectId != 0) {
        const OProject project(static_cast<quint32>(projectId));
        if (project.getHas_midi())
            file = project.getMidiPath(false);
    }
    const ExtractTool tool(file);
    if (!tool.ready)
        return QJsonDocument();
    return QJsonDocument(kind == SongContent::Lyrics ? tool.getParsedJsonText(offset) : tool.getParsedJsonChords(offset));
}
