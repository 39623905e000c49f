// The generated click track: a rendered click file becomes a track of the project, and the other
// tracks are delayed against it.

#include "OProject.h"

#include "LibraryFiles.h"
#include "LibraryLock.h"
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

    // The library is locked around its reads and writes only, never across a copy, a delay or
    // an analysis; what a write changes is read again inside its lock, so that a change made
    // meanwhile through another request is kept.
    const StatementFailures failures;
    OTrack click;
    quint32 clickId = 0;
    {
        const LibraryLock::Write library;
        const OProject current(id);
        if (current.getId() == 0)
            return false;
        click.setName(QStringLiteral("Click (Auto)"));
        click.setOutput(outputsNamedBy({QStringLiteral("click_out")}));
        click.setGroup(OGroup(1));
        click.setLength(current.length);
        click.setExportable(true);
        clickId = addTrackToProject(click);
    }
    if (clickId == 0 || failures.any())
        return false;
    click.setId(clickId);
    const QString clickPath = click.getPathFromProjectId(int(id));
    const auto dropClick = [&] {
        const LibraryLock::Write library;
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
        return !failures.any();

    // Every other track is delayed into a copy beside it first; the originals are replaced only
    // once every copy is whole, so a failure leaves every track's audio as it was.
    struct Delayed
    {
        quint32 trackId = 0;
        MediaTools::StagedOutput copy;
    };
    std::vector<Delayed> delayed;
    const QList<OTrack> current = LibraryLock::reading([this] { return OTrack::getAllTracks(id); });
    for (const OTrack &track : current) {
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
        delayed.push_back(Delayed{track.getId(), std::move(copy)});
    }

    qDebug() << "Extend is:" << delaySamples;
    bool replaced = true;
    {
        const LibraryLock::Write library;
        OProject fresh(id);
        if (fresh.getId() == 0) {
            // Deleted meanwhile: its folder went with it.
            return false;
        }
        fresh.length += quint32(delaySamples / sampleRate);
        fresh.saveToDB();
        length = fresh.length;
        for (OTrack track : OTrack::getAllTracks(id)) {
            track.setLength(length);
            track.saveToDB();
        }
        for (Delayed &d : delayed) {
            if (!d.copy.commit(true)) {
                replaced = false;
                d.trackId = 0;
            }
        }
    }
    // Measured again from the delayed audio, outside the lock.
    for (const Delayed &d : delayed) {
        if (d.trackId == 0)
            continue;
        OTrack track = LibraryLock::reading([&d] { return OTrack(d.trackId); });
        track.makeWavepoints();
    }
    return replaced && !failures.any();
}
