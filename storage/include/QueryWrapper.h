#pragma once

#include <QObject>
#include <QSqlQuery>
#include <QString>

#include <atomic>

class QSqlDatabase;

// One SQLite connection of its own, opened on construction on the database file of
// dbMngr, closed and unregistered on destruction. Connection names are
// "Db-Conn-<n>" with n from a process-wide counter in lower-case hexadecimal.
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
};
