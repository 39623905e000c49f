#pragma once

// What the API reads of every project of one list (OProject::apiList): tracks, sheets and click
// information, read for the whole list, one statement per kind, when the first project asks.

#include "OClickInfo.h"
#include "OProject.h"

#include <mutex>

namespace ProjectListDetail {

// Rows of one kind for every project of the list, read once.
template<typename Rows>
class Once
{
public:
    template<typename Read>
    const Rows &get(Read read)
    {
        std::call_once(m_read, [this, &read] { m_rows = read(); });
        return m_rows;
    }

private:
    std::once_flag m_read;
    Rows m_rows;
};

} // namespace ProjectListDetail

class OProject::ListRows
{
public:
    explicit ListRows(const QList<OProject> &projects)
    {
        // The list's project ids as a JSON array, bound to the statements' one parameter.
        m_ids = QStringLiteral("[");
        for (const OProject &project : projects) {
            if (m_ids.size() > 1)
                m_ids += QLatin1Char(',');
            m_ids += QString::number(project.id);
        }
        m_ids += QLatin1Char(']');
    }

    QList<OTrack> tracks(quint32 project)
    {
        return m_tracks.get([this] { return OTrack::getTracksOfProjects(condition(QStringLiteral("tracks.id_project")), m_ids); })
            .value(project);
    }
    QList<OLyrics> lyrics(quint32 project)
    {
        return m_lyrics.get([this] { return lyricsOfProjects(condition(QStringLiteral("id_project")), m_ids); }).value(project);
    }
    QList<OChords> chords(quint32 project)
    {
        return m_chords.get([this] { return chordsOfProjects(condition(QStringLiteral("id_project")), m_ids); }).value(project);
    }
    // The project's newest click information; every field empty without one.
    OClickInfo clickInfo(quint32 project)
    {
        return m_clicks.get([this] { return OClickInfo::newestOfProjects(condition(QStringLiteral("id_project")), m_ids); })
            .value(project);
    }

private:
    static QString condition(const QString &column)
    {
        return column + QStringLiteral(" IN (SELECT value FROM json_each(:1))");
    }

    QString m_ids;
    ProjectListDetail::Once<QHash<quint32, QList<OTrack>>> m_tracks;
    ProjectListDetail::Once<QHash<quint32, QList<OLyrics>>> m_lyrics;
    ProjectListDetail::Once<QHash<quint32, QList<OChords>>> m_chords;
    ProjectListDetail::Once<QHash<quint32, OClickInfo>> m_clicks;
};
