// Projects that do not come from an upload: a multitrack recording, and a single audio file.

#include "OProject.h"

#include "DbMngr.h"
#include "LibraryFiles.h"
#include "MediaTools.h"
#include "OutputRouting.h"

#include <QDebug>
#include <QFile>

#include <map>

namespace {

// The largest 32-bit value, kept as the id of a project made from a bare audio file; isAudioFile()
// recognises such a project by this id alone.
constexpr quint32 audioFileId = 4294967295u;

// Input 3 of the recording "0_take" is "rec/0_take_3.wav" directly after the data directory's
// text, so sysDataDir() has to end with its own separator.
QString recordingPath(const QString &name, int input)
{
    return dbMngr.sysDataDir() + QStringLiteral("rec/%1_%2.wav").arg(name).arg(input);
}

void removeRecording(const QString &path)
{
    QFile::remove(path);
    qDebug() << QStringLiteral("Removed unused rec track %1").arg(path);
}

} // namespace

// Works in stages: check the name, name the project, prepare delayed copies, create the project,
// then add and link one track per kept input. Files of inputs outside the mask are deleted only
// after the project exists, so the early returns for a failed delay or project leave them on disk.
RecordingResult OProject::makeFromRecording(const QString &recordingName, QString projectName, qint32 trackLength,
                                            qint32 inputMask, qint32 delaySamples)
{
    RecordingResult result;
    // The name becomes part of file names in the recording folder, never a path of its own.
    if (recordingName.isEmpty() || recordingName.contains(QLatin1Char('/')) || recordingName.contains(QLatin1Char('\\'))) {
        qWarning() << "Not a recording name:" << recordingName;
        return result;
    }
    const int inputs = Specs::instance()->inputsCount();
    // Bit n-1 of the mask stands for input n: mask 5 (binary 101) keeps inputs 1 and 3. The limit
    // of 32 prevents a shift beyond the width of the value, and the unsigned cast lets a negative
    // mask select input 32.
    const auto kept = [inputMask](int input) { return input <= 32 && (quint32(inputMask) >> (input - 1)) & 1u; };

    if (inputMask == 0) {
        qDebug() << "Recording has empty mask (discard all)";
        for (int input = 1; input <= inputs; ++input)
            removeRecording(recordingPath(recordingName, input));
        return result;
    }

    const QList<bool> outputs = outputsNamedBy({QStringLiteral("left_out"), QStringLiteral("right_out")});

    // The number before the first underscore is the source project's id: "17_take" looks up
    // project 17 and appends " - " and its name. The prefix "0_" means no source, and the given
    // name stays as it is.
    if (!recordingName.startsWith(QStringLiteral("0_"))) {
        bool ok = false;
        const quint32 sourceId = recordingName.section(QLatin1Char('_'), 0, 0).toUInt(&ok, 10);
        const OProject source(ok ? sourceId : 0);
        projectName += QStringLiteral(" - ") + source.getName();
        result.sourceProjectId = source.getId();
        result.sourceTrackCount = source.getId() != 0 ? qint32(OTrack::getAllTracks(source.getId()).size()) : 0;
    }

    // The delayed recordings are made first, beside the originals; when one fails nothing is
    // made and every recording stays as it was.
    std::map<int, MediaTools::StagedOutput> delayed;
    if (delaySamples > 0) {
        for (int input = 1; input <= inputs; ++input) {
            if (!kept(input))
                continue;
            const QString path = recordingPath(recordingName, input);
            MediaTools::StagedOutput copy(path);
            if (!MediaTools::delayAudio(path, delaySamples, 48000, copy)) {
                qWarning() << "Could not delay recording" << path << "- no project made";
                return RecordingResult();
            }
            delayed.emplace(input, std::move(copy));
        }
    }

    OProject created = addProject(projectName, 0);
    if (created.id == 0)
        return RecordingResult();
    result.projectId = created.id;
    result.name = projectName;

    for (int input = 1; input <= inputs; ++input) {
        const QString path = recordingPath(recordingName, input);
        if (!kept(input)) {
            removeRecording(path);
            continue;
        }
        OTrack track;
        track.setOutput(outputs);
        track.setName(QStringLiteral("In %1").arg(input));
        // A negative length becomes 0 before the cast; -1 would otherwise turn into 4294967295.
        track.setLength(quint32(qMax(0, trackLength)));
        track.setExportable(true);
        const quint32 trackId = created.addTrackToProject(track);
        if (trackId == 0)
            continue;
        // The link is named after the track's row id, so the row has to be added first.
        const QString link = LibraryFiles::projectDir(created.id) + QStringLiteral("/%1.wav").arg(trackId);
        if (!QFile::link(path, link))
            qWarning() << "Could not link" << link << "to" << path;
        const auto copy = delayed.find(input);
        if (copy != delayed.end())
            copy->second.commit(true);
    }
    created.saveToDB();
    return result;
}

// Nothing is written to the database. The name is the part after the last slash:
// "/media/set/song.wav" gives "song.wav".
OProject OProject::fromAudioFile(const QString &path)
{
    OProject project;
    project.id = audioFileId;
    project.audioFile = path;
    project.name = path.section(QLatin1Char('/'), -1);
    return project;
}

bool OProject::isAudioFile() const
{
    return id == audioFileId;
}
