#include "QueryWrapper.h"

#include "DbMngr.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <QThread>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

std::atomic<qint64> DatabaseWrapper::_COUNTER{0};

namespace {

void closeConnection(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// True unless the connection is known to be outside a transaction.
bool inTransaction(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0)
        return true;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    return !connection || sqlite3_get_autocommit(connection) == 0;
}

// Failed statements of each thread, counted, with the reasons of the latest few: a watch answers
// the first failure it saw, the cause of what failed after it.
thread_local quint64 t_failures = 0;
constexpr quint64 kReasonsKept = 8;
thread_local QString t_reasons[kReasonsKept];

// The connection a thread keeps between its statements: one, open on a file, outside any
// transaction, used by no wrapper. Closed when the thread ends.
struct IdleConnection
{
    QString name;
    quint64 generation = 0;
    // Statements prepared on it, by their text (QueryWrapper::prepareCached).
    QHash<QString, QSqlQuery> statements;
    // The connection itself: taken again without a look-up in Qt's registry of connections,
    // whose one lock every thread would otherwise take for every statement.
    QSqlDatabase handle;
};

constexpr qsizetype kStatementsPerConnection = 64;

// Threads end at any time, also while the process exits: a thread of Qt's pool runs its
// thread-local clean-up after QThread::wait() has let the waiter go on, so the main thread may
// be destroying Qt's registry of connections meanwhile. From the exit on, a thread leaves its
// kept connection to the end of the process.
struct ExitGate
{
    std::mutex mutex;
    bool exiting = false;
    // The connections left at the exit, with their statements, kept reachable.
    std::vector<IdleConnection *> leftovers;
};

// Made, and its exit handler registered, after the first connection was added: the handler
// then runs before Qt's registry of connections is destroyed. Never destroyed itself, since
// thread clean-ups may run after the static objects are gone.
ExitGate &exitGate()
{
    static ExitGate *const gate = [] {
        auto *made = new ExitGate;
        std::atexit([] {
            ExitGate &g = exitGate();
            std::lock_guard<std::mutex> lock(g.mutex);
            g.exiting = true;
        });
        return made;
    }();
    return *gate;
}

struct ThreadCache
{
    std::optional<IdleConnection> idle;

    void drop()
    {
        if (!idle)
            return;
        ExitGate &gate = exitGate();
        std::lock_guard<std::mutex> lock(gate.mutex);
        if (gate.exiting) {
            // The statements refer to the connection's driver, which may be gone: never freed.
            gate.leftovers.push_back(new IdleConnection(std::move(*idle)));
        } else {
            idle->statements.clear();
            idle->handle = QSqlDatabase();
            closeConnection(idle->name);
        }
        idle.reset();
    }
    ~ThreadCache() { drop(); }
};

thread_local ThreadCache t_cache;

// The application's main (GUI) thread keeps nothing: it runs few statements, and a connection
// kept there would hold the database file open on the device's volume for the whole run.
bool keepsConnections()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() != app->thread();
}

} // namespace

DatabaseWrapper::DatabaseWrapper()
{
    // The generation first: a path read after it is at least as new (DbMngr sets the path, then
    // counts), so a connection is never kept under a newer generation than the file it opened.
    const quint64 generation = dbMngr.databaseGeneration();
    if (t_cache.idle) {
        // Taken only while its file is still the current one; otherwise it goes.
        if (t_cache.idle->generation == generation) {
            m_connectionName = t_cache.idle->name;
            m_generation = generation;
            m_statements = std::move(t_cache.idle->statements);
            m_db = new QSqlDatabase(t_cache.idle->handle);
            t_cache.idle.reset();
            if (m_db->isOpen())
                return;
            m_statements.clear();
            delete m_db;
            closeConnection(m_connectionName);
            m_generation = 0;
        } else {
            t_cache.drop();
        }
    }
    const QString path = dbMngr.getDbFilePath();

    const qint64 n = _COUNTER.fetch_add(1);
    m_connectionName = QStringLiteral("Db-Conn-%1").arg(n, 0, 16);

    m_db = new QSqlDatabase(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName));
    exitGate();
    m_db->setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1;").arg(DbMngr::kBusyTimeoutMs));
    m_db->setDatabaseName(path);

    // An empty name would make the driver open a private temporary database, and a
    // statement run before any start-up would then "succeed" against nothing.
    const bool opened = !path.isEmpty() && m_db->open();
    if (!opened) {
        const QString confDir = dbMngr.sysDataDir() + QStringLiteral("conf") + QStringLiteral("/");
        qDebug() << "DB ERROR" << confDir + QStringLiteral("orvexdb") << "orvexdb" << confDir;
        return;
    }
    m_generation = generation;
}

DatabaseWrapper::~DatabaseWrapper()
{
    // A statement left half-read would hold the file's read lock while the connection waits.
    for (QSqlQuery &statement : m_statements)
        statement.finish();
    const bool keep = m_generation != 0 && !t_cache.idle && keepsConnections() && m_db->isOpen()
        && !inTransaction(*m_db);
    if (keep)
        t_cache.idle = IdleConnection{m_connectionName, m_generation, std::move(m_statements), *m_db};
    delete m_db;
    m_db = nullptr;
    if (!keep) {
        m_statements.clear();
        closeConnection(m_connectionName);
    }
}

bool DatabaseWrapper::mayBeKept() const
{
    return m_generation != 0 && keepsConnections();
}

QueryWrapper::QueryWrapper()
    : DatabaseWrapper()
    , QSqlQuery(*m_db)
{
    // Rows are read once, front to back: none is kept in a cache of the result.
    setForwardOnly(true);
}

// The statement (the QSqlQuery base) is finalised, or left with the statements kept on the
// connection, before the connection is kept or closed.
namespace {

// A kept statement holds its last row (the driver's copy of the values) and its bound values
// until it runs again, on every thread that keeps it: one that carried more than this is not
// kept, so that a large value read or written once is given back.
constexpr qsizetype kKeptPayloadBytes = 256 * 1024;

qsizetype payloadBytes(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().size() * qsizetype(sizeof(QChar));
    case QMetaType::QByteArray:
        return value.toByteArray().size();
    default:
        return 0;
    }
}

} // namespace

QueryWrapper::~QueryWrapper()
{
    releaseLargeStatement();
}

void QueryWrapper::releaseLargeStatement()
{
    if (m_keptText.isEmpty())
        return;
    bool large = m_largeRow;
    if (!large) {
        qsizetype bound = 0;
        const QVariantList values = boundValues();
        for (const QVariant &value : values)
            bound += payloadBytes(value);
        large = bound > kKeptPayloadBytes;
    }
    if (large)
        m_statements.remove(m_keptText);
    m_keptText.clear();
    m_largeRow = false;
}

bool QueryWrapper::prepareCached(const QString &sql)
{
    if (!mayBeKept())
        return prepare(sql);
    releaseLargeStatement();
    // The statement this wrapper ran before stays with the connection: reset it now.
    finish();
    const auto found = m_statements.constFind(sql);
    if (found != m_statements.cend()) {
        // Sharing the prepared statement with the connection's cache is the point of the copy.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        static_cast<QSqlQuery &>(*this) = found.value();
        QT_WARNING_POP
        m_keptText = sql;
        return true;
    }
    if (!prepare(sql))
        return false;
    if (m_statements.size() < kStatementsPerConnection) {
        m_statements.insert(sql, *this);
        m_keptText = sql;
    }
    return true;
}

bool QueryWrapper::counted(bool ok)
{
    if (!ok) {
        const QSqlError error = lastError();
        StatementFailures::record(error.databaseText().isEmpty() ? error.text() : error.databaseText());
    }
    return ok;
}

bool QueryWrapper::prepare(const QString &sql)
{
    releaseLargeStatement();
    return counted(QSqlQuery::prepare(sql));
}

bool QueryWrapper::exec(const QString &sql)
{
    return counted(QSqlQuery::exec(sql));
}

bool QueryWrapper::exec()
{
    return counted(QSqlQuery::exec());
}

bool QueryWrapper::next()
{
    if (QSqlQuery::next()) {
        if (!m_keptText.isEmpty() && !m_largeRow) {
            const QVariant handle = result()->handle();
            if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0) {
                if (sqlite3_stmt *statement = *static_cast<sqlite3_stmt *const *>(handle.constData())) {
                    qsizetype bytes = 0;
                    const int columns = sqlite3_data_count(statement);
                    for (int i = 0; i < columns; ++i) {
                        const int type = sqlite3_column_type(statement, i);
                        if (type == SQLITE_TEXT || type == SQLITE_BLOB)
                            bytes += sqlite3_column_bytes(statement, i);
                    }
                    m_largeRow = bytes > kKeptPayloadBytes;
                }
            }
        }
        return true;
    }
    // The end of the rows leaves no error; a step that failed does.
    if (isActive() && lastError().isValid())
        counted(false);
    return false;
}

DatabaseError::DatabaseError(const QString &reason)
    : std::runtime_error(QStringLiteral("Library database error: %1").arg(reason).toStdString())
{
}

StatementFailures::StatementFailures()
    : m_start(t_failures)
{
}

bool StatementFailures::any() const
{
    return t_failures != m_start;
}

QString StatementFailures::reason() const
{
    if (!any())
        return QString();
    // The first failure since the watch began, or the oldest one still kept.
    const quint64 first = std::max(m_start + 1, t_failures > kReasonsKept ? t_failures - kReasonsKept + 1 : 1);
    return t_reasons[first % kReasonsKept];
}

void StatementFailures::throwIfAny() const
{
    if (any())
        throw DatabaseError(reason());
}

void StatementFailures::record(const QString &reason)
{
    ++t_failures;
    QString &kept = t_reasons[t_failures % kReasonsKept];
    kept = reason.isEmpty() ? QStringLiteral("statement failed") : reason;
    qWarning().noquote() << QStringLiteral("Library statement failed: %1").arg(kept);
}
