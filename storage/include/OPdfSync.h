#pragma once

#include "PdfSyncObject.h"

#include <QList>

// One page-turn point of a score: from `time` (ms) on, page `page` is shown. One row of
// `pdfsync` and the API object PdfSync.
class OPdfSync : public graphql::orvex::object::PdfSync
{
public:
    OPdfSync();
    explicit OPdfSync(quint32 id);
    OPdfSync(const OPdfSync &other);
    OPdfSync &operator=(const OPdfSync &other);
    ~OPdfSync() override;

    // The points of a score, by ascending time.
    static QList<OPdfSync> getPdfSyncFromDb(int pdfId);

    bool saveToDb();
    bool deleteFromDb();

    quint32 getId() const { return id; }
    void setId(quint32 value) { id = value; }
    quint32 getTime() const { return time; }
    void setTime(quint32 value) { time = value; }
    quint32 getPage() const { return page; }
    void setPage(quint32 value) { page = value; }

    graphql::service::FieldResult<graphql::response::IdType> getId(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::IntType>> getTime(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::IntType>> getPage(graphql::service::FieldParams &&params) const override;

private:
    quint32 id = 0;
    quint32 time = 0;
    quint32 page = 0;
};
