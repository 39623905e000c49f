// The generated click track: a rendered click file becomes a track of the project, and the other
// tracks are delayed against it.

#include "OProject.h"

#include "LibraryFiles.h"
#include "MediaTools.h"
#include "OrderedList.h"
#include "OutputRouting.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <vector>

bool OProject::addGeneratedClick(const QString &clickFile, qint64 delaySamples, qint32 sampleRate)
{
    const auto consume = qScopeGuard([&clickFile] { QFile::remove(clickFile); });
    if (delaySamples > 0 && sampleRate <= 0) {
        qWarning() << "Cannot delay by" << delaySamples << "samples at a rate of" << sampleRate;
        return false;
    }

    OTrack click;
    click.setName(QStringLiteral("Click (Auto)"));
    click.setOutput(outputsNamedBy({QStringLiteral("click_out")}));
    click.setGroup(OGroup(1));
    click.setLength(length);
    click.setExportable(true);
    const quint32 clickId = addTrackToProject(click);
    if (clickId == 0)
        return false;
    click.setId(clickId);
    const QString clickPath = click.getPathFromProjectId(int(id));
    const auto dropClick = [&] {
        OrderedList::removeRow(OrderedList::List::ProjectTracks, clickId);
        LibraryFiles::removeFile(clickPath);
        LibraryFiles::removeFile(click.getJsonPathFromProjectId(int(id)));
        tracks.removeIf([clickId](const OTrack &t) { return t.getId() == clickId; });
    };
    if (!QFile::copy(clickFile, clickPath)) {
        qWarning() << "Could not copy the click" << clickFile << "to" << clickPath;
        dropClick();
        return false;
    }
    click.makeWavepoints();
    if (delaySamples <= 0)
        return true;

    // Every other track is delayed into a copy beside it first; the originals are replaced only
    // once every copy is whole, so a failure leaves every track's audio as it was.
    struct Delayed
    {
        OTrack track;
        MediaTools::StagedOutput copy;
    };
    std::vector<Delayed> delayed;
    for (const OTrack &track : OTrack::getAllTracks(id)) {
        if (track.getId() == clickId)
            continue;
        const QString path = track.getPathFromProjectId(int(id));
        if (!QFileInfo::exists(path))
            continue; // nothing to delay
        MediaTools::StagedOutput copy(path);
        if (!MediaTools::delayAudio(path, delaySamples, sampleRate, copy)) {
            qWarning() << "Could not delay track" << track.getId() << "- the click is not added";
            dropClick();
            return false;
        }
        delayed.push_back(Delayed{track, std::move(copy)});
    }

    qDebug() << "Extend is:" << delaySamples;
    length += quint32(delaySamples / sampleRate);
    saveToDB();
    for (OTrack track : OTrack::getAllTracks(id)) {
        track.setLength(length);
        track.saveToDB();
    }
    bool replaced = true;
    for (Delayed &d : delayed) {
        if (!d.copy.commit(true)) {
            replaced = false;
            continue;
        }
        d.track.makeWavepoints();
    }
    return replaced;
}
