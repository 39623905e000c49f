#include "SqliteRows.h"

#include <QByteArray>
#include <QDebug>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <cstring>

namespace {

sqlite3 *handleOf(const QSqlDatabase *db)
{
    if (!db || !db->isOpen() || !db->driver())
        return nullptr;
    const QVariant handle = db->driver()->handle();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

bool bind(sqlite3_stmt *s, int at, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return sqlite3_bind_int64(s, at, value.toLongLong()) == SQLITE_OK;
    case QMetaType::Double:
        return sqlite3_bind_double(s, at, value.toDouble()) == SQLITE_OK;
    default: {
        if (value.isNull())
            return sqlite3_bind_null(s, at) == SQLITE_OK;
        const QString text = value.toString();
        return sqlite3_bind_text16(s, at, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT)
            == SQLITE_OK;
    }
    }
}

} // namespace

SqliteRows::SqliteRows(const QString &sql, const QVariant &value)
{
    sqlite3 *db = handleOf(m_connection.database());
    if (!db)
        return;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_statement, nullptr) != SQLITE_OK) {
        qDebug().noquote() << "SQL error:" << sqlite3_errmsg(db) << sql;
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        return;
    }
    if (value.isValid()) {
        const int at = sqlite3_bind_parameter_index(m_statement, ":1");
        if (at == 0 || !bind(m_statement, at, value)) {
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
        }
    }
}

SqliteRows::~SqliteRows()
{
    // Before the connection goes back.
    sqlite3_finalize(m_statement);
}

bool SqliteRows::next()
{
    if (!m_statement)
        return false;
    if (sqlite3_step(m_statement) == SQLITE_ROW)
        return true;
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
    return false;
}

int SqliteRows::type(int column) const
{
    return sqlite3_column_type(m_statement, column);
}

bool SqliteRows::isNull(int column) const
{
    return type(column) == SQLITE_NULL;
}

// Integers and NULL (read as 0) directly; anything else through the driver's QVariant.
qint64 SqliteRows::toLongLong(int column) const
{
    const int t = type(column);
    if (t == SQLITE_INTEGER || t == SQLITE_NULL)
        return sqlite3_column_int64(m_statement, column);
    return value(column).toLongLong();
}

quint32 SqliteRows::toUInt(int column) const
{
    const int t = type(column);
    if (t == SQLITE_INTEGER || t == SQLITE_NULL)
        return quint32(sqlite3_column_int64(m_statement, column));
    return value(column).toUInt();
}

int SqliteRows::toInt(int column) const
{
    const int t = type(column);
    if (t == SQLITE_INTEGER || t == SQLITE_NULL)
        return int(sqlite3_column_int64(m_statement, column));
    return value(column).toInt();
}

float SqliteRows::toFloat(int column) const
{
    if (type(column) == SQLITE_FLOAT)
        return float(sqlite3_column_double(m_statement, column));
    return value(column).toFloat();
}

QString SqliteRows::text(int column) const
{
    const int t = type(column);
    if (t == SQLITE_NULL)
        return QString();
    if (t != SQLITE_TEXT)
        return value(column).toString();
    // UTF-16 from SQLite itself, as the driver reads text.
    const auto *chars = static_cast<const QChar *>(sqlite3_column_text16(m_statement, column));
    return QString(chars, qsizetype(sqlite3_column_bytes16(m_statement, column) / sizeof(QChar)));
}

QVariant SqliteRows::value(int column) const
{
    switch (type(column)) {
    case SQLITE_INTEGER: return QVariant(qint64(sqlite3_column_int64(m_statement, column)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(m_statement, column));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(m_statement, column)),
                                   sqlite3_column_bytes(m_statement, column)));
    case SQLITE_NULL: return QVariant(QMetaType::fromType<QString>());
    default: return QVariant(text(column));
    }
}
