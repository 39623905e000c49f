/*
 * Fills a project's chords and lyrics from what a player extracts from a file, and uses ffmpeg and
 * ffprobe through MediaTools to convert pictures, measure files and write sine tones. The methods
 * that write a file let the tool write to a staged path and move the result to its final name only
 * after success, so a failed run leaves the destination as it was. generateSyncFile chains several
 * of them: the longest duration found in a project's folder becomes the length of its tone.
 */
#include "DatamodelUtils.h"

#include "MediaTools.h"
#include "OPlayerInterface.h"
#include "OProject.h"
#include "UtilsLog.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

// Chords and lyrics are stored independently: when one fails the other is still tried, and what
// was stored is not taken back. True means that both were stored. Without a player the project is
// not touched.
bool DatamodelUtils::importMetadataFromMp3(OProject &project, OPlayerInterface *player, const QString &path,
                                           qint64 offsetMs)
{
    if (!player) {
        qCWarning(lcUtils) << "No player to read" << path;
        return false;
    }
    // Project id 0: the file itself is read, never the project's MIDI file.
    const QJsonDocument lyricsContent = player->extractLyrics(0, path, offsetMs);
    const QJsonDocument chordsContent = player->extractChords(0, path, offsetMs);

    OChords chords;
    chords.setName(QStringLiteral("Chords"));
    chords.setContent(chordsContent);
    const bool chordsStored = project.replaceChords(chords);
    if (!chordsStored)
        qCDebug(lcUtils) << QStringLiteral("Failed to add chords to project id %1").arg(project.getId());

    OLyrics lyrics;
    lyrics.setName(QStringLiteral("Lyrics"));
    lyrics.setContent(lyricsContent);
    const bool lyricsStored = project.replaceLyrics(lyrics);
    if (!lyricsStored)
        qCDebug(lcUtils) << QStringLiteral("Failed to add lyrics to project id %1").arg(project.getId());
    return chordsStored && lyricsStored;
}

bool DatamodelUtils::convertImage(const QString &inputPath, const QString &outputPath)
{
    MediaTools::StagedOutput output(outputPath);
    // The scale factor is the smallest of 1, 1920/width and 1080/height, so a picture is never
    // enlarged and its proportions stay. For 2000x3000 it is min(1, 0.96, 0.36) = 0.36, which
    // gives 720x1080; the -1 lets ffmpeg work out the height. The commas inside min are escaped
    // because a bare comma separates filters.
    const QStringList arguments{QStringLiteral("-y"),
                                QStringLiteral("-i"),
                                inputPath,
                                QStringLiteral("-filter_complex"),
                                QStringLiteral("scale=iw*min(1\\,min(1920/iw\\,1080/ih)):-1"),
                                output.path()};
    // commit runs only when the tool succeeded, and replaces a picture already at outputPath.
    const bool converted = MediaTools::runToolInto(QStringLiteral("ffmpeg"), arguments, output) && output.commit(true);
    qCDebug(lcUtils) << QStringLiteral("Converting image %1 to %2 with ffmpeg").arg(inputPath, outputPath);
    return converted;
}

// Tells whether a picture exceeds 1920x1080 in at least one direction, the same bounds
// convertImage shrinks to. Exactly 1920x1080 gives false, and so does a file that is missing or
// cannot be measured.
bool DatamodelUtils::resizableImage(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    // The csv options drop the section name and put an x between the fields, so the output reads
    // like "3840x2160" and a line break.
    const MediaTools::Result run = MediaTools::runTool(
        QStringLiteral("ffprobe"), {QStringLiteral("-select_streams"), QStringLiteral("v"),
                                    QStringLiteral("-show_entries"), QStringLiteral("stream=width,height"),
                                    QStringLiteral("-of"), QStringLiteral("csv=p=0:s=x"), path});
    if (!run.ok)
        return false;
    QString text = QString::fromUtf8(run.output);
    text.chop(1); // the line break
    // The whole text must be one size: output with several lines, as from a file with more than
    // one video stream, does not match and counts as not resizable.
    static const QRegularExpression size(QStringLiteral("^(\\d+)x(\\d+)$"));
    const QRegularExpressionMatch match = size.match(text);
    if (!match.hasMatch())
        return false;
    // A number beyond the int range reads as 0.
    return match.captured(1).toInt() > 1920 || match.captured(2).toInt() > 1080;
}

// Returns seconds, with 0 standing for every failure, so a caller cannot tell an unreadable file
// from one without length.
double DatamodelUtils::getFileDuration(const QString &path)
{
    const MediaTools::Result run = MediaTools::runTool(
        QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                    QStringLiteral("format=duration"), QStringLiteral("-of"),
                                    QStringLiteral("default=noprint_wrappers=1:nokey=1"), path});
    if (!run.ok)
        return 0;
    bool ok = false;
    const double seconds = QString::fromUtf8(run.output).trimmed().toDouble(&ok);
    // A file without a known duration makes ffprobe print "N/A", which does not parse. "inf" and
    // "nan" do parse as doubles, hence the extra test.
    return ok && std::isfinite(seconds) ? seconds : 0;
}

// Starts ffprobe once for each file directly in the folder, one after the other, so the time taken
// grows with their number. Subfolders are not entered. Files that cannot be measured count as 0,
// and an empty or missing folder gives 0.
double DatamodelUtils::getProjectDuration(const QString &folder)
{
    double longest = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files))
        longest = std::max(longest, getFileDuration(file.filePath()));
    return longest;
}

// Bit depth and length are checked before a staging folder is made or ffmpeg is started. The
// length test is written as a negated "greater than" so that NaN, for which every comparison is
// false, is refused along with zero and negative values.
bool DatamodelUtils::createSineWaveFile(const QString &outputPath, double seconds, int frequency, int sampleRate,
                                        int bitDepth)
{
    QString codec;
    switch (bitDepth) {
    case 16:
        codec = QStringLiteral("pcm_s16le");
        break;
    case 24:
        codec = QStringLiteral("pcm_s24le");
        break;
    case 32:
        codec = QStringLiteral("pcm_s32le");
        break;
    default:
        qDebug() << "Unsupported bit depth:" << bitDepth;
        return false;
    }
    // ffmpeg's sine source takes a length of 0 as "without end": it would fill the volume until
    // its wait ran out.
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        qDebug() << "Failed to create sine wave file:" << outputPath;
        qDebug() << "Error:" << QStringLiteral("no length (%1 s)").arg(seconds);
        return false;
    }
    MediaTools::StagedOutput output(outputPath);
    // The length is written in fixed notation, so it never carries an exponent: 440 Hz for 12.5 s
    // at 48000 gives "sine=frequency=440:duration=12.500000:sample_rate=48000".
    const QStringList arguments{QStringLiteral("-f"),
                                QStringLiteral("lavfi"),
                                QStringLiteral("-i"),
                                QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=%3")
                                    .arg(frequency)
                                    .arg(seconds, 0, 'f', 6)
                                    .arg(sampleRate),
                                QStringLiteral("-c:a"),
                                codec,
                                output.path()};
    MediaTools::Result run;
    // An existing output is not replaced.
    if (!MediaTools::runToolInto(QStringLiteral("ffmpeg"), arguments, output, &run) || !output.commit(false)) {
        qDebug() << "Failed to create sine wave file:" << outputPath;
        qDebug() << "Error:" << QString::fromUtf8(run.errors);
        return false;
    }
    qDebug() << "Sine wave file created successfully:" << outputPath;
    return true;
}

// Writes a 24-bit tone at 48 kHz as the track's file: project 7 and track 3 give "7/3.wav" under
// projectsFolder. Returns false when no file in the project's folder has a length above 0, and
// also when the track's file already exists, because createSineWaveFile does not replace it.
bool DatamodelUtils::generateSyncFile(const QString &projectsFolder, int projectId, int frequency, int trackId)
{
    qDebug() << "Generating sync file for project:" << projectId << "track:" << trackId;
    const QString projectFolder = QStringLiteral("%1/%2").arg(projectsFolder).arg(projectId);
    const double seconds = getProjectDuration(projectFolder);
    return createSineWaveFile(QStringLiteral("%1/%2.wav").arg(projectFolder).arg(trackId), seconds, frequency, 48000,
                              24);
}
