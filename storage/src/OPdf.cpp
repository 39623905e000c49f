/*
 * Manages scores: a row in the scores table, a PDF file named after the row's id, an instrument,
 * and the sync points that pair a time with a page. Name and instrument change in memory and are
 * written by saveToDB, whereas sync points are written to the database at once and then read back
 * into the sync list. Creating or clearing a score leaves it with a starting point at time 0, page
 * 1. Queries are kept in short blocks, so that they end before other objects run their own.
 */
#include "OPdf.h"

#include "ApiValues.h"
#include "DbMngr.h"
#include "LibraryLock.h"
#include "SqlUtil.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

using namespace graphql;

// Even an empty score has an instrument, the fallback row 1, and looks it up in the database.
OPdf::OPdf() : instrument(1) {}

// Takes over an instrument that is already loaded, which lets listScores avoid a lookup for each
// score.
OPdf::OPdf(const OInstrument &scoreInstrument) : instrument(scoreInstrument) {}

// For a missing score the id stays at its initial value and the instrument is the fallback. The
// row is read first, because it names the instrument to load.
OPdf::OPdf(quint32 rowId)
{
    bool found = false;
    quint32 instrumentId = 1;
    {
        QueryWrapper query;
        if (SqlUtil::run(query, QStringLiteral("SELECT * FROM scores WHERE id = :1"), {rowId}) && query.next()) {
            found = true;
            instrumentId = SqlUtil::uint32(query, QStringLiteral("id_instr"));
            name = SqlUtil::text(query, QStringLiteral("name"));
        }
    }
    instrument = OInstrument(instrumentId);
    if (found) {
        id = rowId;
        sync = OPdfSync::getPdfSyncFromDb(static_cast<int>(rowId));
    }
}

OPdf::OPdf(const OPdf &other)
    : Pdf(), id(other.id), instrument(other.instrument), name(other.name), sync(other.sync)
{
}

OPdf &OPdf::operator=(const OPdf &other)
{
    id = other.id;
    instrument = other.instrument;
    name = other.name;
    sync = other.sync;
    return *this;
}

OPdf::~OPdf() = default;

// Score 12 is kept as "scores/12.pdf" under the data directory.
QString OPdf::filePath(quint32 scoreId)
{
    return dbMngr.sysDataDir() + QStringLiteral("scores/") + QString::number(scoreId) + QStringLiteral(".pdf");
}

std::optional<quint32> OPdf::insertRow(const QString &scoreName)
{
    QueryWrapper query;
    const bool ran = SqlUtil::run(query, QStringLiteral("INSERT INTO scores (name) VALUES(:1)"), {scoreName});
    const std::optional<quint32> newId = ran ? SqlUtil::insertedId(query) : std::nullopt;
    qDebug().noquote() << QStringLiteral("Create pdf result %1, id %2")
                              .arg(ran ? QStringLiteral("OK") : QStringLiteral("FAIL"))
                              .arg(newId.value_or(0));
    return newId;
}

OPdf OPdf::createPdf(QString scoreName)
{
    const std::optional<quint32> newId = insertRow(scoreName);
    if (!newId)
        return OPdf();
    // The score must be loaded before addSync, which stores the point under the object's id. Only
    // the database part is made here; the PDF file is not.
    OPdf score(*newId);
    score.addSync(0, 1);
    qDebug().noquote() << QStringLiteral("Expect id %1 get %2 %3").arg(*newId).arg(score.id).arg(score.id);
    return score;
}

// The tail becomes part of the SQL text, so it must be a fixed clause; anything variable belongs
// in value.
QList<OPdf> OPdf::listScores(const QString &tail, const QVariant &value, bool withSync)
{
    // Rows are collected first, so the query has ended by the time loading instruments and sync
    // points starts new ones.
    struct Row
    {
        quint32 id;
        QString name;
        quint32 instrumentId;
    };
    QList<Row> rows;
    {
        QueryWrapper query;
        if (!SqlUtil::runWith(query, QStringLiteral("SELECT id, name, id_instr FROM scores ") + tail, value))
            return {};
        // Positions 0 and 2 rely on the column order of the SELECT above.
        while (query.next())
            rows.append({query.value(0).toUInt(), SqlUtil::text(query, QStringLiteral("name")), query.value(2).toUInt()});
    }
    // Scores mostly share a few instruments: load each once.
    QHash<quint32, OInstrument> instruments;
    QList<OPdf> list;
    list.reserve(rows.size());
    for (const Row &row : rows) {
        // Twenty scores that share three instruments cause three instrument loads.
        auto known = instruments.constFind(row.instrumentId);
        if (known == instruments.cend())
            known = instruments.insert(row.instrumentId, OInstrument(row.instrumentId));
        OPdf score(known.value());
        score.id = row.id;
        score.name = row.name;
        if (withSync)
            score.reloadSync();
        list.append(score);
    }
    return list;
}

// The sync lists stay empty here, which saves a query per score; reloadSync fills one when it is
// needed.
QList<OPdf> OPdf::getAllPdf()
{
    return listScores(QStringLiteral("ORDER BY id ASC"), QVariant(), false);
}

QList<OPdf> OPdf::getProjectPdfs(quint32 projectId)
{
    return listScores(QStringLiteral("WHERE id_project = :1 ORDER BY id ASC"), projectId, true);
}

bool OPdf::saveToDB()
{
    qDebug() << instrument.getId();
    qDebug() << instrument.getName();
    // Sync points are not part of this write, as the methods below store them directly.
    return SqlUtil::changesOne(QStringLiteral("UPDATE scores SET name = :1, id_instr = :3 WHERE id = :2"),
                               {name, id, instrument.getId()});
}

bool OPdf::deletePdf()
{
    QueryWrapper query;
    // Sync points and the file are removed only after exactly one score row has gone, so a call
    // for an unknown id touches neither.
    if (!SqlUtil::run(query, QStringLiteral("DELETE FROM scores WHERE id = :1"), {id}) || query.numRowsAffected() != 1)
        return false;
    SqlUtil::run(query, QStringLiteral("DELETE FROM pdfsync WHERE id_pdf = :1"), {id});
    QFile::remove(filePath(id));
    return true;
}

void OPdf::reloadSync()
{
    sync = OPdfSync::getPdfSyncFromDb(static_cast<int>(id));
}

bool OPdf::addSync(int time, int page)
{
    bool added = false;
    {
        // The point is stored only when the score has a row, so a missing score gets no orphans.
        QueryWrapper query;
        // With no matching score the SELECT gives no rows and the statement still succeeds, so the
        // affected count has to be checked as well.
        added = SqlUtil::run(query,
                             QStringLiteral("INSERT INTO pdfsync (time, page, id_pdf) "
                                            "SELECT :1, :2, id FROM scores WHERE id = :3"),
                             {time, page, id})
            && query.numRowsAffected() == 1 && SqlUtil::insertedId(query).has_value();
    }
    if (added)
        reloadSync();
    return added;
}

bool OPdf::removeSync(quint32 syncId)
{
    // Matching on id_pdf too means a point that belongs to another score is not removed.
    if (!SqlUtil::changesOne(QStringLiteral("DELETE FROM pdfsync WHERE id = :1 AND id_pdf = :2"), {syncId, id}))
        return false;
    reloadSync();
    return true;
}

bool OPdf::modSync(quint32 syncId, int time, int page)
{
    const bool changed = SqlUtil::changesOne(
        QStringLiteral("UPDATE pdfsync set time = :3, page = :4 WHERE id = :1 AND id_pdf = :2"),
        {syncId, id, time, page});
    // Reloads even when nothing changed. The list is sorted by time, so a changed time may also
    // move the point.
    reloadSync();
    return changed;
}

bool OPdf::clearSync()
{
    // Stays at -1 if the statement fails, which sets a failure apart from a score that had no
    // points. Zero removed rows still lead to a new starting point.
    int removed = -1;
    {
        QueryWrapper query;
        if (SqlUtil::run(query, QStringLiteral("DELETE FROM pdfsync WHERE id_pdf = :1"), {id}))
            removed = query.numRowsAffected();
    }
    if (removed < 0)
        return false;
    addSync(0, 1);
    return true;
}

OPdf OPdf::copy()
{
    OPdf created = createPdf(name);
    // An id of 0 marks a score that could not be created.
    if (created.id == 0)
        return OPdf();
    {
        // A score may take a while to copy: the library is let go meanwhile.
        const LibraryLock::Released released;
        QFile::copy(filePath(id), filePath(created.id));
    }
    created.instrument = instrument;
    // With no points to take over, the copy keeps its starting point.
    if (!sync.isEmpty()) {
        // The copy takes exactly this score's points, in place of the starting point that
        // createPdf gave it, so copies of copies do not pile up duplicates.
        QueryWrapper query;
        SqlUtil::WriteTransaction txn(query);
        bool ok = txn.isOpen()
            && SqlUtil::run(query, QStringLiteral("DELETE FROM pdfsync WHERE id_pdf = :1"), {created.id});
        // The first failing statement ends the loop and prevents the commit, so a partial set of
        // points is not committed.
        for (const OPdfSync &point : std::as_const(sync)) {
            if (!ok)
                break;
            ok = SqlUtil::run(query, QStringLiteral("INSERT INTO pdfsync (time, page, id_pdf) VALUES(:1, :2, :3)"),
                              {point.getTime(), point.getPage(), created.id});
        }
        if (ok)
            txn.commit();
    }
    // The new row does not have the instrument yet, since createPdf inserts only the name.
    // Reloading then brings the list in line with what the database holds.
    created.saveToDB();
    created.reloadSync();
    return created;
}

// Pages follow the order of the sync list. A point at time 30 on page 2 becomes an entry with page
// 2 and tick 30.
QJsonDocument OPdf::getJsonContent() const
{
    QJsonArray pages;
    for (const OPdfSync &point : sync)
        pages.append(QJsonObject{{QStringLiteral("page"), static_cast<qint64>(point.getPage())},
                                 {QStringLiteral("tick"), static_cast<qint64>(point.getTime())}});
    return QJsonDocument(QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("id"), static_cast<qint64>(id)},
        {QStringLiteral("instrument"), instrument.getName()},
        {QStringLiteral("instrumentId"), static_cast<qint64>(instrument.getId())},
        {QStringLiteral("pages"), pages},
    });
}

service::FieldResult<response::IdType> OPdf::getId(service::FieldParams &&) const
{
    return ApiValues::id(id);
}

service::FieldResult<std::shared_ptr<orvex::object::Instrument>> OPdf::getInstrument(service::FieldParams &&) const
{
    // The API gets a copy, so it does not depend on how long this score lives.
    return std::shared_ptr<orvex::object::Instrument>(std::make_shared<OInstrument>(instrument));
}

service::FieldResult<std::optional<response::StringType>> OPdf::getName(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(name));
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::PdfSync>>>>
OPdf::getSync(service::FieldParams &&) const
{
    std::vector<std::shared_ptr<orvex::object::PdfSync>> points;
    points.reserve(static_cast<size_t>(sync.size()));
    for (const OPdfSync &point : sync)
        points.push_back(std::make_shared<OPdfSync>(point));
    return std::make_optional(std::move(points));
}
