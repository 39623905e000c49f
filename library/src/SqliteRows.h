#pragma once

// Reading many rows straight from SQLite: the Qt driver turns every column of every row into a
// QVariant before the record reads it. The statement is the one the wrapper prepares (and keeps
// with its connection); only the stepping bypasses the driver. Values read as the driver would
// answer them (QSqlQuery::value(i).toX()).

#include "QueryWrapper.h"

#include <QString>
#include <QVariant>

struct sqlite3_stmt;

class SqliteRows
{
public:
    // Prepares `sql` and binds ":1" to `value` when it is valid (a statement without the
    // parameter otherwise). On failure there is no row, and the failure is counted
    // (StatementFailures).
    SqliteRows(const QString &sql, const QVariant &value);
    ~SqliteRows();
    SqliteRows(const SqliteRows &) = delete;
    SqliteRows &operator=(const SqliteRows &) = delete;

    // The next row; false at the end and on an error (counted).
    bool next();

    bool isNull(int column) const;
    quint32 toUInt(int column) const;
    qint64 toLongLong(int column) const;
    int toInt(int column) const;
    float toFloat(int column) const;
    // NULL reads as an empty (null) text.
    QString text(int column) const;
    // The column as the driver answers it.
    QVariant value(int column) const;

private:
    int type(int column) const;

    QueryWrapper m_query;
    sqlite3_stmt *m_statement = nullptr;
};
