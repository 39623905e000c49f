// A track's wave points: the analysis of its audio, the wave-point file, the API field, and the
// resampled copy for downloads.

#include "OTrack.h"

#include "LibraryLock.h"
#include "MediaTools.h"
#include "SqlUtil.h"
#include "WaveParser.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTimer>

#include <limits>

using namespace graphql;

namespace {

Q_LOGGING_CATEGORY(lcTrackWave, "OWavePoint.track")

struct Analysis
{
    quint32 duration = 0;
    bool click = false;
    bool complete = false;
    QString json;
};

// Runs a parser on the calling thread until it finishes or the limit passes.
Analysis analyse(const QString &audioPath, int limitMs, bool timerFirst)
{
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setInterval(limitMs);
    WaveParser parser;
    QObject::connect(&parser, &WaveParser::finish, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (timerFirst)
        limit.start();
    parser.setSource(audioPath);
    if (!timerFirst)
        limit.start();
    // A file that cannot be read ends the parser inside setSource, before the loop could see it.
    if (!parser.hasEnded())
        loop.exec();
    if (!parser.hasEnded())
        qCWarning(lcTrackWave) << "Analysis of" << audioPath << "stopped at its limit of" << limitMs / 1000 << "s";
    return Analysis{parser.getDuration(), parser.isClick, parser.isComplete(), parser.getJson()};
}

} // namespace

bool OTrack::makeWavepoints()
{
    const int projectId = int(getProjectId());
    const QString audio = getPathFromProjectId(projectId);
    if (!QFileInfo::exists(audio)) {
        qCWarning(lcTrackWave) << "No audio file" << audio << "for track" << id;
        return false;
    }
    const Analysis result = analyse(audio, 20000, false);
    length = result.duration;
    {
        // The analysis ran without the library lock: the row is read again inside it, so that a
        // change made meanwhile is kept and only the length is the analysis's own.
        const LibraryLock::Write library;
        OTrack current(id);
        if (current.id != 0) {
            current.length = length;
            current.saveToDB();
            *this = current;
        }
    }
    return result.complete && saveWavePointsToFile(result.json, getJsonPathFromProjectId(projectId));
}

QPair<quint32, bool> OTrack::generateWavePoints(const QString &audioPath, const QString &jsonPath, bool *completed)
{
    if (completed)
        *completed = false;
    if (!QFileInfo::exists(audioPath)) {
        qCWarning(lcTrackWave) << "No audio file" << audioPath;
        return {0, false};
    }
    const Analysis result = analyse(audioPath, 90000, true);
    const bool written = result.complete && saveWavePointsToFile(result.json, jsonPath);
    if (completed)
        *completed = written;
    return {result.duration, result.click};
}

bool OTrack::saveWavePointsToFile(const QString &content, const QString &path)
{
    // Written under a temporary name and renamed: a reader sees the old file or the whole new one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content.toUtf8());
    file.write("\n", 1);
    return file.commit();
}

bool OTrack::saveWavePointsToDb(const QString &content)
{
    return SqlUtil::changesOne(QStringLiteral("UPDATE tracks SET wave_points = :1 WHERE id = :2"), {content, id});
}

QString OTrack::getWavePointsJson() const
{
    const int projectId = int(getProjectId());
    const QString jsonPath = getJsonPathFromProjectId(projectId);
    const QFileInfo info(jsonPath);
    if (!info.exists() || info.size() == 0) {
        if (info.exists())
            QFile::remove(jsonPath);
        const QString audio = getPathFromProjectId(projectId);
        if (QFileInfo::exists(audio))
            generateWavePoints(audio, jsonPath);
    }
    QFile file(jsonPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QList<OWavePoint> OTrack::getWavePoints() const
{
    QList<OWavePoint> list;
    const QString audio = getPath();
    if (!QFileInfo::exists(audio)) {
        qWarning().noquote() << QStringLiteral("File %1 does not exists!").arg(audio);
        return list;
    }
    const QString content = getWavePointsJson();
    if (content.isEmpty())
        return list;
    const QJsonArray array =
        QJsonDocument::fromJson(content.toUtf8()).object().value(QStringLiteral("wavepoints")).toArray();
    for (const QJsonValue &element : array) {
        const QJsonObject point = element.toObject();
        // toInteger answers 0 for a time that is missing, not a number or not whole.
        const qint64 time = point.value(QStringLiteral("t")).toInteger();
        list.append(OWavePoint(time >= 0 && time <= std::numeric_limits<quint32>::max() ? quint32(time) : 0,
                               point.value(QStringLiteral("p")).toDouble(),
                               point.value(QStringLiteral("n")).toDouble()));
    }
    return list;
}

bool OTrack::makeResampledTrack(const QString &outputPath, bool merge, int sampleRate, const QString &codec) const
{
    QStringList arguments{QStringLiteral("-y"), QStringLiteral("-i"), getPathFromProjectId(int(getProjectId()))};
    if (merge && idStereo != 0) {
        const OTrack partner(idStereo);
        arguments << QStringLiteral("-i") << partner.getPathFromProjectId(int(partner.getProjectId()))
                  << QStringLiteral("-strict") << QStringLiteral("-2") << QStringLiteral("-filter_complex")
                  << QStringLiteral("[0:a][1:a]amerge") << QStringLiteral("-ac") << QStringLiteral("2");
    }
    // Written beside the output and renamed over it: a download never gets a partial copy, and a
    // link lying at the output path is replaced rather than written through.
    MediaTools::StagedOutput output(outputPath);
    arguments << QStringLiteral("-ar") << QString::number(sampleRate) << QStringLiteral("-c:a") << codec
              << output.path();
    return MediaTools::runToolInto(QStringLiteral("ffmpeg"), arguments, output) && output.commit(true);
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::WavePoint>>>>
OTrack::getWavepoints(service::FieldParams &&) const
{
    std::vector<std::shared_ptr<orvex::object::WavePoint>> out;
    for (const OWavePoint &point : getWavePoints())
        out.push_back(std::make_shared<OWavePoint>(point));
    return std::make_optional(std::move(out));
}
