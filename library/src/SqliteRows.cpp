/*
 * Steps through the rows of a prepared SQLite statement and reads its columns without a QVariant
 * for the common types. The constructor gets the statement from the wrapper's query, clears what
 * an earlier use left in it and binds the one parameter. next() moves to a row, and the column
 * readers apply to that row until the following call. A null statement pointer is the shared sign
 * that there is nothing more to read, after a failure as well as at the end.
 */
#include "SqliteRows.h"

#include <QByteArray>
#include <QSqlResult>

#include <sqlite3.h>

#include <cstring>

namespace {

sqlite3_stmt *statementOf(const QSqlQuery &query)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    // The handle is an untyped QVariant, so its type name is checked before its storage is read as
    // a statement pointer.
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt *const *>(handle.constData());
}

bool isAscii(const unsigned char *text, int size)
{
    // The OR of the bytes has its top bit set if one of them has, so a single test after the loop
    // is enough. Empty text counts as ASCII.
    unsigned char any = 0;
    for (int i = 0; i < size; ++i)
        any |= text[i];
    return any < 0x80;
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
        // The length is in bytes, not characters. SQLITE_TRANSIENT makes SQLite take its own copy,
        // which it needs because the string ends with this block.
        return sqlite3_bind_text16(s, at, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT)
            == SQLITE_OK;
    }
    }
}

} // namespace

SqliteRows::SqliteRows(const QString &sql, const QVariant &value)
{
    if (!m_query.prepareCached(sql))
        return;
    m_statement = statementOf(m_query);
    if (!m_statement) {
        StatementFailures::record(QStringLiteral("no statement handle"));
        return;
    }
    // Another wrapper may have left it anywhere; its bindings are replaced.
    sqlite3_reset(m_statement);
    // A reset leaves the bindings in place, so without this call a value from an earlier use could
    // remain.
    sqlite3_clear_bindings(m_statement);
    if (value.isValid()) {
        // Index 0 means that the statement has no parameter of this name, which is treated like a
        // failed bind.
        const int at = sqlite3_bind_parameter_index(m_statement, ":1");
        if (at == 0 || !bind(m_statement, at, value)) {
            StatementFailures::record(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement))));
            m_statement = nullptr;
        }
    }
}

SqliteRows::~SqliteRows()
{
    // Ends the read before the statement and its connection go back.
    if (m_statement)
        sqlite3_reset(m_statement);
}

bool SqliteRows::next()
{
    if (!m_statement)
        return false;
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE)
        StatementFailures::record(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement))));
    // Ends the read at once instead of waiting for the destructor. Clearing the pointer keeps a
    // further next() from running the statement again from its first row.
    sqlite3_reset(m_statement);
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
    // Text is converted by Qt's rules, not SQLite's: "12abc" gives 0 here, where SQLite would
    // answer 12.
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
    const unsigned char *utf8 = sqlite3_column_text(m_statement, column);
    // Asked after the text call, so that the size is that of the UTF-8 form.
    const int size = sqlite3_column_bytes(m_statement, column);
    // ASCII bytes are the same in Latin-1, so they can be widened one by one without decoding
    // UTF-8.
    if (isAscii(utf8, size))
        return QString::fromLatin1(reinterpret_cast<const char *>(utf8), size);
    // Other text as UTF-16 from SQLite itself, as the driver reads it.
    const auto *chars = static_cast<const QChar *>(sqlite3_column_text16(m_statement, column));
    // The UTF-16 call has to come first: it may convert the value and so change the byte count,
    // which is then divided by the size of a QChar.
    return QString(chars, qsizetype(sqlite3_column_bytes16(m_statement, column) / sizeof(QChar)));
}

QVariant SqliteRows::value(int column) const
{
    switch (type(column)) {
    case SQLITE_INTEGER: return QVariant(qint64(sqlite3_column_int64(m_statement, column)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(m_statement, column));
    case SQLITE_BLOB:
        // The byte array copies the blob, as SQLite's buffer lasts only until the next step or
        // reset.
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(m_statement, column)),
                                   sqlite3_column_bytes(m_statement, column)));
    case SQLITE_NULL: return QVariant(QMetaType::fromType<QString>());
    // Only text is left here, and text() reads that type itself, so the two methods cannot call
    // each other without end.
    default: return QVariant(text(column));
    }
}
