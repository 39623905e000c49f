#pragma once

// Audio, picture and tool fixtures of the wave and media tests, generated with the system's
// ffmpeg into the test's temporary folders.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace AudioFixtures {

// Runs the system's ffmpeg quietly with "-y" and these arguments; true on success.
bool ffmpeg(const QStringList &arguments);
// Writes a file from a lavfi source description: `codec` and extra output options as given.
bool render(const QString &path, const QString &source, double seconds, const QStringList &output);
// A sine of 440 Hz.
bool sine(const QString &path, double seconds, int sampleRate, const QString &codec);
// Silence.
bool silence(const QString &path, double seconds, int sampleRate, const QString &codec);

// The stream values ffprobe reports for a file ("channels", "sample_rate", "codec_name", "width",
// "height", "duration"); empty when absent.
QString probe(const QString &path, const QString &entry);
double duration(const QString &path);

// Hex MD5 of a file's bytes (of its target for a link); empty when it cannot be read.
QByteArray md5(const QString &path);

} // namespace AudioFixtures
