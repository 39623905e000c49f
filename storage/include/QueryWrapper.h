#pragma once

#include <QHash>
#include <QObject>
#include <QSqlQuery>
#include <QString>

#include <atomic>

class QSqlDatabase;

// One SQLite connection of its own while it lives, on the database file of dbMngr. Each thread
// but the application's main thread keeps one connection between its statements: a wrapper takes it when it is still open on the
// current database file (the same path and the same file: a deleted or swapped file is not), and
// gives it back unless another is kept already or a transaction is open on it; otherwise it is
// closed and unregistered. Kept connections close when their thread ends. Connection names are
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
    // The file the connection opened, to keep it for the thread's next statement.
    QString m_path;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};

// The object every statement of the library builds on the stack: a connection of
// its own plus the statement running on it. Usage:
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
};
