#pragma once

#include <QString>

// What OProject::makeFromRecording made: the new project (id 0 and no name when none was made)
// and the project the recording was taken from (id 0 and no tracks when none).
struct RecordingResult
{
    quint32 projectId = 0;
    quint32 sourceProjectId = 0;
    qint32 sourceTrackCount = 0;
    QString name;
};
