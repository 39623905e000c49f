#pragma once

#include <QString>

class OPlayerInterface;
class OProject;

// The library's operations around the external media tools and the player: lyrics and chords of
// an uploaded MP3 file, picture conversion and size, audio durations, and rendered sine-wave sync
// tracks. Stateless; the tools are the ffmpeg and ffprobe beside the program (MediaTools). Logs in
// "utils".
class DatamodelUtils
{
public:
    DatamodelUtils() = default;

    // Asks the player for the lyrics and chords embedded in the file (times shifted by the
    // offset) and stores them as the project's sheets "Lyrics" and "Chords", in place of the
    // sheets of each kind it had, so importing again does not pile up copies. True when both
    // were stored.
    static bool importMetadataFromMp3(OProject &project, OPlayerInterface *player, const QString &path,
                                      qint64 offsetMs);
    // Scales a picture down to fit 1920 x 1080 (a smaller one keeps its size); the output format
    // follows the output's extension. True when ffmpeg wrote the whole output.
    static bool convertImage(const QString &inputPath, const QString &outputPath);
    // True when the picture is wider than 1920 or higher than 1080 pixels.
    static bool resizableImage(const QString &path);
    // Seconds of a media file; 0 when ffprobe gives no duration.
    static double getFileDuration(const QString &path);
    // The longest duration among the visible files of a folder; 0 when none has one.
    static double getProjectDuration(const QString &folder);
    // Renders a sine of that length into a new file; bit depth 16, 24 or 32. False for another
    // depth, a length that is not positive, an existing output or a failed run.
    static bool createSineWaveFile(const QString &outputPath, double seconds, int frequency, int sampleRate,
                                   int bitDepth);
    // Renders "<projects>/<project>/<track>.wav": a 48 kHz 24-bit sine as long as the longest file
    // already in the project's folder.
    static bool generateSyncFile(const QString &projectsFolder, int projectId, int frequency, int trackId);
};
