#pragma once

#include "OGroup.h"
#include "OWavePoint.h"
#include "TrackObject.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

class QSqlQuery;

// One mono WAV track of a project: a row of `tracks` read with its group, its routing to the
// device's outputs, and the API object Track. A copyable value; a copy is a separate API object.
//
// The record does not hold its project: operations that need it ask the table for the row's
// `id_project` at that moment. Inserting a track and ordering a project's tracks belong to
// OProject.
//
// Routing lists hold one Boolean per channel. The output list has Specs::outputsCount elements
// and the extra-output list Specs::extrasCount, counted when the record is built; output device
// 1 widens an output list of 6 or fewer by two. They are stored as compact JSON arrays of
// booleans; reading a stored text never changes a list's length.
class OTrack : public graphql::orvex::object::Track
{
public:
    OTrack();
    explicit OTrack(unsigned int id);
    OTrack(const OTrack &other) = default;
    OTrack &operator=(const OTrack &other) = default;
    ~OTrack() override;

    // The project's tracks by `ord`, the tracks using an extra output after the others.
    static QList<OTrack> getAllTracks(quint32 projectId);
    // The tracks of the projects an SQL condition on `tracks.id_project` picks (":1" bound to
    // `value`), in one statement: by project id, each project's as getAllTracks orders them.
    static QHash<quint32, QList<OTrack>> getTracksOfProjects(const QString &projectCondition, const QVariant &value);

    // Writes the row by id (up to five tries); true when exactly one row changed.
    bool saveToDB();
    // Deletes the row and its files and closes the gap in the project's order; true when the
    // row went. Deleting the exportable (generated click) track drops the project's click info.
    bool deleteFromDB();
    // Gives the track to another project as its last track and moves its audio file there.
    // False, with the row unchanged, when the project is missing or the file cannot be moved.
    bool moveTo(quint32 projectId);

    // The row's `id_project` now; 0 when there is none.
    quint32 getProjectId() const;
    QString getPath() const;
    QString getJsonPath() const;
    QString getPathFromProjectId(int projectId, bool expansion = false) const;
    QString getJsonPathFromProjectId(int projectId) const;

    quint32 getId() const { return id; }
    void setId(quint32 value) { id = value; }
    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }
    QString getLast_modified() const { return last_modified; }
    void setLast_modified(const QString &value) { last_modified = value; }
    QString getStereoPos() const { return stereoPos; }
    void setStereoPos(const QString &value) { stereoPos = value; }
    quint32 getLength() const { return length; }
    void setLength(quint32 value) { length = value; }
    bool getAux() const { return aux; }
    void setAux(bool value) { aux = value; }
    bool getMute() const { return mute; }
    void setMute(bool value) { mute = value; }
    bool getSolo() const { return solo; }
    void setSolo(bool value) { solo = value; }
    bool isClickDetected() const { return clickDetected; }
    void setClickDetected(bool value) { clickDetected = value; }
    bool getExportable() const { return exportable; }
    void setExportable(bool value) { exportable = value; }
    quint32 getVolume() const { return volume; }
    // Held to 0..1990.
    void setVolume(int value);
    quint32 getIdStereo() const { return idStereo; }
    void setIdStereo(quint32 value) { idStereo = value; }
    int getOutput_device() const { return outputDevice; }
    // Device 1 widens an output list of 6 or fewer elements by two.
    void setOutput_device(int device);
    int getOrder() const { return order; }
    void setOrder(int value) { order = value; }
    OGroup getGroup() const { return group; }
    void setGroup(const OGroup &value) { group = value; }

    QList<bool> getOutput() const { return output; }
    void setOutput(const QList<bool> &value) { output = value; }
    QList<bool> getExtraOutput() const { return extraOutput; }
    void setExtraOutput(const QList<bool> &value) { extraOutput = value; }
    // Stored forms: "[true,false,...]".
    QString getOutputString() const;
    QString getExtraOutputString() const;
    // Reads a stored text: not an array leaves the list as it is; non-boolean elements read false.
    void setOutputString(const QString &text);
    void setExtraOutputString(const QString &text);
    // "NO", or the 1-based numbers of the selected channels joined by commas ("1,3").
    QString getOutputPrettyString() const;
    QString getExtraOutputPrettyString() const;
    // 1-based channel tests against the device model's counts.
    bool hasOutputChannel(quint8 channel) const;
    bool hasExtraOutputChannel(quint8 channel) const;
    // Whether any extra output is selected now.
    bool isExtra() const;
    // The order key: `ord`, plus 1000 when the track used an extra output when it was loaded.
    int getInternalAudioOrder() const;

    // ---- wave points and resampling (OTrackWave.cpp) ----
    // The wave-point file is written only after a whole analysis, by one rename, so a reader
    // never takes partial points for the track's.
    // Analyses the track's audio (20 s limit), stores the measured length and writes the
    // wave-point file; false when the audio is missing or the analysis did not complete.
    bool makeWavepoints();
    // Analyses an audio file (90 s limit) and writes its wave points to `jsonPath`; answers the
    // duration in seconds (the size estimate when the analysis did not complete) and whether it
    // is a click track. `completed` tells whether the analysis finished and the file was written.
    static QPair<quint32, bool> generateWavePoints(const QString &audioPath, const QString &jsonPath,
                                                   bool *completed = nullptr);
    // Writes the content and a line feed in place of the file's content.
    static bool saveWavePointsToFile(const QString &content, const QString &path);
    bool saveWavePointsToDb(const QString &content);
    // The wave-point file's content, made first when it is missing or empty and the audio exists.
    QString getWavePointsJson() const;
    QList<OWavePoint> getWavePoints() const;
    // Writes a copy of the audio at another rate and codec, with the stereo partner as the second
    // channel when `merge` is set; true only when ffmpeg produced the whole output.
    bool makeResampledTrack(const QString &outputPath, bool merge, int sampleRate, const QString &codec) const;

    graphql::service::FieldResult<graphql::response::IdType> getId(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::string>> getName(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::string>> getLast_modified(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<int>> getLength_sec(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<bool>> getAux(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::vector<std::optional<bool>>>> getOutput(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::vector<std::optional<bool>>>> getExtra_output(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<int>> getVolume(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::IdType>> getStereo_track_id(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::string>> getStereo_pos(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<bool>> getMute(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<bool>> getSolo(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::shared_ptr<graphql::orvex::object::Group>> getGroup(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::vector<std::shared_ptr<graphql::orvex::object::WavePoint>>>> getWavepoints(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<bool>> getExportable(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<int>> getOutput_device(graphql::service::FieldParams &&params) const override;

private:
    // Fills the record from a row of the track select (columns by position, the select's first
    // at `first`); a listed row has its volume held to range, a row loaded by id keeps the stored
    // value.
    static void fillFromRow(OTrack &track, const QSqlQuery &query, bool listed, int first = 0);

    quint32 id = 0;
    QString name;
    QString last_modified;
    QString stereoPos;
    quint32 length = 0;
    bool aux = true;
    bool mute = false;
    bool solo = false;
    bool clickDetected = false;
    bool exportable = false;
    quint32 volume = 1000;
    quint32 idStereo = 0;
    // isExtra() as it was when the record was loaded: the order key uses it.
    bool extraCached = false;
    int outputDevice = 0;
    int order = 0;
    QList<bool> output;
    QList<bool> extraOutput;
    OGroup group;
};

// True when a's order key is below b's.
bool tracksOrderCompare(const OTrack &a, const OTrack &b);

Q_DECLARE_METATYPE(OTrack)
