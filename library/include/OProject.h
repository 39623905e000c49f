#pragma once

#include "OChords.h"
#include "OFolder.h"
#include "OLyrics.h"
#include "OMedia.h"
#include "OPdf.h"
#include "OTrack.h"
#include "ProjectObject.h"
#include "RecordingResult.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>
#include <vector>

class SqliteRows;

// One song of the library: a row of `projects`, a folder "projects/<id>/" holding its tracks'
// audio and wave-point files, a MIDI file "midi/<id>.mid", and the rows of other tables that
// name it (tracks, lyrics, chords, scores, click information, playlist entries and slots).
// At once the API object Project.
//
// A copyable value: the four lists are shared between copies until one side changes them, and
// a copy is a separate API object. A record is a snapshot; its lists start empty and are filled
// on first use, an empty list counting as not loaded. Id 0 means "no such project".
//
// The implementation is split by concern: OProject.cpp (the record), OProjectTracks.cpp (track
// list), OProjectDelete.cpp (deletion), OProjectSheets.cpp (lyrics and chords),
// OProjectScores.cpp (scores), OProjectCopy.cpp (copy, merge and size), OProjectLength.cpp
// (length repair), OProjectClick.cpp (generated click), OProjectRecording.cpp (recordings).
class OProject : public graphql::orvex::object::Project
{
public:
    OProject();
    // Loads the row with its media item and folder; id 0 when there is none.
    explicit OProject(quint32 id);
    OProject(const OProject &other) = default;
    OProject &operator=(const OProject &other) = default;
    ~OProject() override;

    // ---- record ----
    // Every project by name (ASCII case folded), with media item and folder.
    static QList<OProject> getAllProjects();
    static QList<OProject> getAllSharedProjects();
    // The projects showing that media item, with their folder but without the item; empty for 0.
    static QList<OProject> getProjectsOfMedia(quint32 mediaId);
    // Creates a project named uniquely within the folder and its project folder on disk;
    // answers it loaded, or an empty project.
    static OProject addProject(QString name, quint32 folderId);

    // Writes every column; true when exactly one row changed. False for id 0.
    bool saveToDB();

    // "<data>midi/<id>.mid" (with `expansion`, under "expansion/").
    QString getMidiPath(bool expansion = false) const;
    // Keeps has_midi in step with the MIDI file: clearing a set flag removes the file; setting it
    // succeeds only when the file exists. Nothing is saved.
    bool setHas_midi(bool wanted);

    quint32 getId() const { return id; }
    void setId(quint32 value) { id = value; }
    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }
    QString getLast_modified() const { return last_modified; }
    void setLast_modified(const QString &value) { last_modified = value; }
    quint32 getLength() const { return length; }
    void setLength(quint32 value) { length = value; }
    bool getLoop_video() const { return loop_video; }
    void setLoop_video(bool value) { loop_video = value; }
    bool getHas_midi() const { return has_midi; }
    QString getMidi_name() const { return midi_name; }
    void setMidi_name(const QString &value) { midi_name = value; }
    quint32 getStart_offset_millis() const { return start_offset_millis; }
    void setStart_offset_millis(quint32 value) { start_offset_millis = value; }
    quint32 getEnd_offset_millis() const { return end_offset_millis; }
    void setEnd_offset_millis(quint32 value) { end_offset_millis = value; }
    bool getShared() const { return shared; }
    void setShared(bool value) { shared = value; }
    OMedia getMedia() const { return media; }
    void setMedia(const OMedia &value) { media = value; }
    OFolder getFolder() const { return folder; }
    void setFolder(const OFolder &value) { folder = value; }
    int getOutput_device() const { return output_device; }
    void setOutput_device(int value) { output_device = value; }
    QString getAudioFile() const { return audioFile; }
    void setAudioFile(const QString &value) { audioFile = value; }

    // ---- track list ----
    // The loaded list itself, loaded first when empty.
    QList<OTrack> &getAndLoadTracks();
    // The tracks read now; the loaded list is left alone.
    QList<OTrack> getTracks() const;
    void setTracks(const QList<OTrack> &value) { tracks = value; }
    bool hasTrack(quint32 trackId) const;
    // Inserts the track as the project's last one; answers its new id (set on the value, which
    // is appended to the loaded list), or 0 when the project does not exist or the insert failed.
    quint32 addTrackToProject(OTrack track);
    // Moves the track at place `from` to place `to` (1-based `ord` values) and answers the
    // reloaded list; places 0, beyond the list or equal change nothing.
    QList<OTrack> changeTracksOrder(quint32 from, quint32 to);
    // The loaded tracks whose output device is output_device.
    QList<OTrack> getTracksToPlay() const;
    // Takes the longest loaded track as the length and saves when it changed.
    void updateLength();
    // As updateLength; then tracks of 14913 s or more are measured again from their audio and the
    // length becomes the longest track below that. False when no track is that long.
    bool fixLength();

    // ---- deletion ----
    // Deletes the row and everything that hangs on the project; true when the row went.
    bool deleteFromDB();

    // ---- lyrics and chords (sheets listed by id: "the first" is the oldest) ----
    QList<OLyrics> getLyrics(bool reload = false);
    QList<OChords> getChords(bool reload = false);
    QList<OLyrics> getLyricsFromDb() const;
    QList<OChords> getChordsFromDb() const;
    // Store a sheet for this project; false when the project does not exist or nothing was stored.
    bool addLyrics(OLyrics lyrics);
    bool addChords(OChords chords);
    // Store a sheet in place of every sheet of that kind the project has, in one transaction.
    bool replaceLyrics(OLyrics lyrics);
    bool replaceChords(OChords chords);
    // Delete the sheet at that 0-based place of the loaded list.
    void deleteLyrics(int position);
    void deleteChords(int position);
    // Times the untimed rows of the first loaded lyrics sheet; answers its number of rows.
    int replaceLyricsTimestamps(int unused = 0);

    // ---- scores ----
    QList<OPdf> getScores() const;
    QList<OPdf> getScores(bool reload);
    void setScores(const QList<OPdf> &value) { scores = value; }
    // Attaches an existing score whose file exists; true when its row now names this project.
    bool addScore(OPdf score);
    // Deletes the score at that 0-based place of the loaded list: row, sync points and file.
    void deleteScore(int position);

    // ---- copy, merge and size ----
    // A full copy in a folder with new rows and files; the caller saves the copy's row.
    OProject copy(quint32 folderId);
    // Moves every track of `other` here and then deletes it; false when together they hold more
    // than 16 tracks or a track cannot be moved (the other project then stays).
    bool mergeTracksFrom(OProject &other);
    // Decimal megabytes of the project folder, MIDI file, scores and (with the flag) media file.
    quint32 getSizeMB(bool withMedia);
    // Decimal megabytes of the regular files directly in a folder.
    quint32 getFolderSizeMB(const QString &path) const;

    // ---- generated click and recordings (OProjectClick.cpp, OProjectRecording.cpp) ----
    // Adds the rendered click file (consumed) as the track "Click (Auto)" and, for a positive
    // delay, delays every other track by that many samples and lengthens the project. False, with
    // every track's audio as it was, when any step fails.
    bool addGeneratedClick(const QString &clickFile, qint64 delaySamples, qint32 sampleRate);
    // A new project from the recording "<data>rec/<name>_<input>.wav" of each input in the mask
    // (bit i for input i + 1), whose tracks link to the recordings; the other inputs' recordings
    // are removed. A positive delay is applied to the kept recordings first; when that fails
    // nothing is made and no recording changes.
    static RecordingResult makeFromRecording(const QString &recordingName, QString projectName, qint32 trackLength,
                                             qint32 inputMask, qint32 delaySamples);
    // A project value that stands for one audio file (never stored).
    static OProject fromAudioFile(const QString &path);
    bool isAudioFile() const;

    // ---- API ----
    graphql::service::FieldResult<graphql::response::IdType> getId(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::string>> getName(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::string>> getLast_modified(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<int>> getLength_sec(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::vector<std::shared_ptr<graphql::orvex::object::Track>>>> getTracks(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<bool>> getLoop_video(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::shared_ptr<graphql::orvex::object::Media>> getMedia(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<bool>> getHas_midi(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::vector<std::shared_ptr<graphql::orvex::object::MetaInfo>>>> getLyrics(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::vector<std::shared_ptr<graphql::orvex::object::MetaInfo>>>> getChords(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::string>> getMidi_name(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::vector<std::shared_ptr<graphql::orvex::object::Pdf>>>> getScores(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::shared_ptr<graphql::orvex::object::ClickInfo>> getClick_info(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<int>> getStart_offset_millis(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<int>> getEnd_offset_millis(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<bool>> getShared(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::shared_ptr<graphql::orvex::object::Folder>> getFolder(graphql::service::FieldParams &&params) const override;

    // ---- API lists ----
    // The projects as the API objects of one answer. The tracks, sheets and click information
    // the API asks of one of them are read for all of them when the first asks, one statement
    // per kind, and each takes its own.
    static std::vector<std::shared_ptr<graphql::orvex::object::Project>> apiList(const QList<OProject> &projects);

    // ---- for records that read their projects within their own statement ----
    // How a project read from a row is completed: by id the stored has_midi stands; a listed
    // project checks it against the MIDI file, with or without its media item.
    enum class Load { ById, Listed, ListedWithoutMedia };
    // The project's columns in a select where the projects table is named `alias`, and the
    // joins that bring its folder and media item along (appended after the projects table).
    static QString joinedColumns(const QString &alias);
    static QString joinedTables(const QString &alias);
    static constexpr int joinedColumnCount = 19;
    // Fills an empty project from the joined columns starting at `first`; left empty when the
    // row's project is missing (its id column is NULL).
    void fillFromRow(const SqliteRows &row, int first, Load load);

private:
    // What the API reads of every project of one list (OProjectListRows.h).
    class ListRows;

    // The project select with a WHERE/ORDER tail.
    static QString selectText(const QString &tail);
    // Runs a statement of selectText (":1" bound to `value`), one record per row.
    static QList<OProject> select(const QString &sql, const QVariant &value, Load load);
    // The sheets of the projects an SQL condition on `id_project` picks (":1" bound to `value`),
    // in one statement: by project id, each project's by id.
    static QHash<quint32, QList<OLyrics>> lyricsOfProjects(const QString &projectCondition, const QVariant &value);
    static QHash<quint32, QList<OChords>> chordsOfProjects(const QString &projectCondition, const QVariant &value);

    quint32 id = 0;
    QString name;
    QString last_modified;
    QList<OTrack> tracks;
    QList<OLyrics> lyrics;
    QList<OChords> chords;
    OMedia media;
    QString audioFile;
    bool loop_video = false;
    quint32 length = 0;
    bool has_midi = false;
    QString midi_name;
    QList<OPdf> scores;
    quint32 start_offset_millis = 0;
    quint32 end_offset_millis = 0;
    bool shared = false;
    int output_device = 0;
    OFolder folder;
    // Set on the API objects of a list (apiList); shared by their copies.
    std::shared_ptr<ListRows> listRows;
};

Q_DECLARE_METATYPE(OProject)
