#pragma once

#include "OInstrument.h"
#include "OPdfSync.h"
#include "PdfObject.h"

#include <QJsonDocument>
#include <QList>
#include <QString>

// A PDF score: one row of `scores`, the file "scores/<id>.pdf" of the data folder, its
// page-turn points, and the API object Pdf. A new score starts with the point (0 ms, page 1).
class OPdf : public graphql::orvex::object::Pdf
{
public:
    OPdf();
    explicit OPdf(quint32 id);
    OPdf(const OPdf &other);
    OPdf &operator=(const OPdf &other);
    ~OPdf() override;

    // Inserts a score (no unique-name rule) with its starting point; the empty record on failure.
    static OPdf createPdf(QString name);
    // Every score by ascending id, with its instrument; sync lists are left empty.
    static QList<OPdf> getAllPdf();
    // A project's scores by ascending id, each with its instrument and its points.
    static QList<OPdf> getProjectPdfs(quint32 projectId);

    bool saveToDB();
    // Deletes the row, its points and its file; true when the row was deleted.
    bool deletePdf();

    // Adds a point to this score; false, and nothing stored, when the score has no row.
    bool addSync(int time, int page);
    // Removes a point of this score; true when exactly one row went.
    bool removeSync(quint32 syncId);
    // Changes a point of this score; true when exactly one row changed.
    bool modSync(quint32 syncId, int time, int page);
    // Removes every point and adds the starting point again.
    bool clearSync();

    // A new score with this one's name, instrument, file and points.
    OPdf copy();

    // {"id", "instrument", "instrumentId", "name", "pages": [{"page", "tick"}]}
    QJsonDocument getJsonContent() const;

    quint32 getId() const { return id; }
    void setId(quint32 value) { id = value; }
    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }
    OInstrument getInstrument() const { return instrument; }
    void setInstrument(OInstrument value) { instrument = value; }
    QList<OPdfSync> getSync() const { return sync; }
    void setSync(const QList<OPdfSync> &value) { sync = value; }

    graphql::service::FieldResult<graphql::response::IdType> getId(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::shared_ptr<graphql::orvex::object::Instrument>> getInstrument(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::StringType>> getName(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::vector<std::shared_ptr<graphql::orvex::object::PdfSync>>>> getSync(graphql::service::FieldParams &&params) const override;

private:
    // An empty score with a given instrument, without loading one.
    explicit OPdf(const OInstrument &instrument);
    // "<data folder>scores/<id>.pdf"
    static QString filePath(quint32 id);
    // Inserts the score row alone; the new id, or none when the insert failed.
    static std::optional<quint32> insertRow(const QString &name);
    void reloadSync();
    // The scores of "SELECT id, name, id_instr FROM scores <tail>" (":1" bound to `value`).
    static QList<OPdf> listScores(const QString &tail, const QVariant &value, bool withSync);

    quint32 id = 0;
    OInstrument instrument;
    QString name;
    QList<OPdfSync> sync;
};
