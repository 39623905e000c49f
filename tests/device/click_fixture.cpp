/*
 * Builds beat documents for the click tests and measures the audio files that come out of a
 * render. Text from beats() goes through json() into the generator. samples() then loads the
 * written file as floats, and onsets() and peakDb() work on those by index, so an onset can serve
 * directly as the start of a peak window.
 */
#include "click_fixture.h"

#include "WavReader.h"

#include <QFile>
#include <QProcess>

#include <cmath>

namespace clicktest {

QJsonDocument json(const QByteArray& text)
{
    return QJsonDocument::fromJson(text);
}

QByteArray beats(double first, double step, int count, int perBar, const QByteArray& extra)
{
    QByteArray out = "{\"beats\":[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += "{\"time\":" + QByteArray::number(first + i * step, 'f', 4);
        if (perBar > 0)
            out += ",\"beat\":" + QByteArray::number(i % perBar + 1);
        out += '}';
    }
    // The extra text lands inside the object after the list, so it must bring its own leading
    // comma.
    out += ']' + extra + '}';
    return out;
}

std::vector<float> samples(const QString& path)
{
    audio::WavReader reader(std::make_unique<QFile>(path));
    if (!reader.open()) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    std::vector<float> x(size_t(reader.frames() * reader.channels()));
    reader.read(x.data(), reader.frames());
    return x;
}

std::vector<qint64> onsets(const std::vector<float>& x)
{
    constexpr qint64 Quiet = 456; // 9.5 ms at 48 kHz
    std::vector<qint64> out;
    // Starting with a full quiet run makes sound at index 0 count as an onset. Later, zero
    // crossings inside a click give runs far below 456 and add none.
    qint64 quietRun = Quiet;
    for (qint64 i = 0; i < qint64(x.size()); ++i) {
        if (std::fabs(x[size_t(i)]) >= 0.001f) {
            if (quietRun >= Quiet)
                out.push_back(i);
            quietRun = 0;
        } else {
            ++quietRun;
        }
    }
    return out;
}

double peakDb(const std::vector<float>& x, qint64 from, qint64 count)
{
    double m = 0;
    for (qint64 i = from; i < std::min<qint64>(from + count, qint64(x.size())); ++i)
        m = std::max(m, std::fabs(double(x[size_t(i)])));
    // The floor keeps the logarithm finite: pure silence or an empty window gives -240 dB.
    return 20.0 * std::log10(std::max(m, 1e-12));
}

Probe ffprobe(const QString& path)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                        "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", path});
    p.waitForFinished(30000);
    const QStringList f = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(',');
    Probe r;
    // Empty output splits into one field, so a failed probe returns the defaults.
    if (f.size() == 3)
        r = {f[0], f[1].toInt(), f[2].toInt()};
    return r;
}

} // namespace clicktest
