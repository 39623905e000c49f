#pragma once

#include <QHash>
#include <QObject>
#include <QSqlQuery>
#include <QString>

#include <atomic>
#include <stdexcept>

class QSqlDatabase;

// A statement of the library that could not run: the database's own text (such as "database is
// locked"). Never a row that is simply not there.
class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const QString &reason);
};

// Watches the statements of the library that fail on the calling thread while it lives. A
// failed statement must not read as "no rows" or "nothing changed": whoever answers a request
// looks here and answers an error instead.
class StatementFailures
{
public:
    StatementFailures();
    bool any() const;
    // The database's text of the first failure since this watch began (what made the others
    // fail); empty without one.
    QString reason() const;
    // Throws DatabaseError when a statement failed since this watch began.
    void throwIfAny() const;

    // Counts a failure of the calling thread (and logs it once).
    static void record(const QString &reason);

private:
    quint64 m_start = 0;
};

// One SQLite connection of its own while it lives, on the database file of dbMngr. Each thread
// but the application's main thread keeps one connection between its statements: a wrapper takes
// it while the database file it opened is still the current one (the start-up, a restore swap or
// a removal makes a new one current; DbMngr::databaseGeneration counts them), and gives it back
// unless another is kept already or a transaction is open on it; otherwise it is closed and
// unregistered. Kept connections close when their thread ends. Connection names are
// "Db-Conn-<n>" with n from a process-wide counter in lower-case hexadecimal, unique among the
// connections in use; a wrapper made while another lives on the thread gets a connection of its
// own. A kept connection keeps the statements prepared on it too (QueryWrapper::prepareCached),
// so that a thread does not parse the same statement text again.
class DatabaseWrapper : public QObject
{
public:
    DatabaseWrapper();
    ~DatabaseWrapper() override;

    DatabaseWrapper(const DatabaseWrapper &) = delete;
    DatabaseWrapper &operator=(const DatabaseWrapper &) = delete;

    QSqlDatabase *database() const { return m_db; }
    QString connectionName() const { return m_connectionName; }

    static std::atomic<qint64> _COUNTER;

protected:
    QSqlDatabase *m_db = nullptr;
    QString m_connectionName;
    // Statements prepared on the connection, by their text; kept with it.
    QHash<QString, QSqlQuery> m_statements;
    // Whether the connection may be kept for the thread's next statement.
    bool mayBeKept() const;

private:
    // The database file the connection opened (by its generation), to keep it for the thread's
    // next statement; 0 when it did not open.
    quint64 m_generation = 0;
};

// The object every statement of the library builds on the stack: a connection of
// its own plus the statement running on it. A prepare, run or step that fails is counted by
// StatementFailures. Usage:
//   QueryWrapper q;
//   q.prepare("SELECT ... WHERE id = :1");
//   q.bindValue(":1", id);
//   if (q.exec() && q.next()) ...
class QueryWrapper : public DatabaseWrapper, public QSqlQuery
{
public:
    QueryWrapper();
    ~QueryWrapper() override;

    // prepare(), taking the statement already prepared for the same text on a kept connection
    // when there is one (the caller binds every value again, as after prepare).
    bool prepareCached(const QString &sql);

    // As QSqlQuery's, with a failure counted.
    bool prepare(const QString &sql);
    bool exec(const QString &sql);
    bool exec();
    // False at the end of the rows; a failed step is counted.
    bool next();

private:
    bool counted(bool ok);
    // Drops the kept statement this wrapper used from the connection's statements when it
    // carried a large row or large bound values.
    void releaseLargeStatement();

    // The text of the kept statement in use, empty when it is not a kept one.
    QString m_keptText;
    // Whether a row it read was large.
    bool m_largeRow = false;
};
