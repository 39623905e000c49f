#pragma once

// Small helpers for the records' statements, shared by the storage and library records.

#include "QueryWrapper.h"

#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <optional>

namespace SqlUtil {

// The placeholder ":n" (n from 1), made once.
inline QString placeholder(qsizetype n)
{
    static const QList<QString> names = [] {
        QList<QString> made;
        for (int i = 1; i <= 32; ++i)
            made.append(QStringLiteral(":%1").arg(i));
        return made;
    }();
    return n <= names.size() ? names.at(n - 1) : QStringLiteral(":%1").arg(n);
}

// Prepares `sql`, binds the values to ":1", ":2", ... in order and runs it.
inline bool run(QueryWrapper &query, const QString &sql, std::initializer_list<QVariant> values = {})
{
    if (!query.prepareCached(sql))
        return false;
    qsizetype n = 1;
    for (const QVariant &v : values)
        query.bindValue(placeholder(n++), v);
    return query.exec();
}

// Runs `sql` with ":1" bound to `value`, or unbound when `value` is invalid (a statement
// without the parameter).
inline bool runWith(QueryWrapper &query, const QString &sql, const QVariant &value)
{
    if (!query.prepareCached(sql))
        return false;
    if (value.isValid())
        query.bindValue(QStringLiteral(":1"), value);
    return query.exec();
}

// Runs `sql` and answers true when it changed exactly one row.
inline bool changesOne(const QString &sql, std::initializer_list<QVariant> values)
{
    QueryWrapper query;
    return run(query, sql, values) && query.numRowsAffected() == 1;
}

// The row id an INSERT produced, when it produced one.
inline std::optional<quint32> insertedId(const QueryWrapper &query)
{
    const QVariant v = query.lastInsertId();
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    bool ok = false;
    const uint id = v.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

// The row id of an INSERT that added exactly one row. An INSERT ... SELECT that found nothing
// to insert adds no row, and then no id is answered even if the connection inserted before.
inline std::optional<quint32> addedRowId(const QueryWrapper &query)
{
    if (query.numRowsAffected() != 1)
        return std::nullopt;
    return insertedId(query);
}

// Column values of the current row by name; NULL gives an empty text or 0.
inline QString text(const QSqlQuery &query, const QString &column)
{
    const QVariant v = query.record().value(column);
    return v.isNull() ? QString() : v.toString();
}

inline quint32 uint32(const QSqlQuery &query, const QString &column)
{
    return query.record().value(column).toUInt();
}

inline bool flag(const QSqlQuery &query, const QString &column)
{
    return query.record().value(column).toLongLong() != 0;
}

// Reading many rows: a column's position in the statement's rows, looked up by name once before
// the first row. (Read by name on a row, QSqlQuery::record() copies every value of the row.)
inline int position(const QSqlQuery &query, const QString &column)
{
    return query.record().indexOf(column);
}

// Column values of the current row by position; NULL gives an empty text or 0.
inline QString text(const QSqlQuery &query, int column)
{
    const QVariant v = query.value(column);
    return v.isNull() ? QString() : v.toString();
}

inline quint32 uint32(const QSqlQuery &query, int column)
{
    return query.value(column).toUInt();
}

inline bool flag(const QSqlQuery &query, int column)
{
    return query.value(column).toLongLong() != 0;
}

// A write transaction on the wrapper's connection, rolled back unless committed.
class WriteTransaction
{
public:
    explicit WriteTransaction(QueryWrapper &query)
        : m_query(query), m_open(query.exec(QStringLiteral("BEGIN IMMEDIATE")))
    {
    }
    ~WriteTransaction()
    {
        if (m_open)
            m_query.exec(QStringLiteral("ROLLBACK"));
    }
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    bool isOpen() const { return m_open; }
    bool commit()
    {
        if (!m_open)
            return false;
        m_open = false;
        if (m_query.exec(QStringLiteral("COMMIT")))
            return true;
        m_query.exec(QStringLiteral("ROLLBACK"));
        return false;
    }

private:
    QueryWrapper &m_query;
    bool m_open;
};

} // namespace SqlUtil
