#include "QueryWrapper.h"

#include "DbMngr.h"

#include <QDebug>
#include <QSqlDatabase>

std::atomic<qint64> DatabaseWrapper::_COUNTER{0};

DatabaseWrapper::DatabaseWrapper()
{
    const QString path = dbMngr.getDbFilePath();
    const qint64 n = _COUNTER.fetch_add(1);
    m_connectionName = QStringLiteral("Db-Conn-%1").arg(n, 0, 16);

    m_db = new QSqlDatabase(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName));
    m_db->setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=100;"));
    m_db->setDatabaseName(path);

    // An empty name would make the driver open a private temporary database, and a
    // statement run before any start-up would then "succeed" against nothing.
    const bool opened = !path.isEmpty() && m_db->open();
    if (!opened) {
        const QString confDir = dbMngr.sysDataDir() + QStringLiteral("conf") + QStringLiteral("/");
        qDebug() << "DB ERROR" << confDir + QStringLiteral("orvexdb") << "orvexdb" << confDir;
    }
}

DatabaseWrapper::~DatabaseWrapper()
{
    if (m_db->isOpen())
        m_db->close();
    delete m_db;
    m_db = nullptr;
    QSqlDatabase::removeDatabase(m_connectionName);
}

QueryWrapper::QueryWrapper()
    : DatabaseWrapper()
    , QSqlQuery(*m_db)
{
}

QueryWrapper::~QueryWrapper()
{
    // Close first so the statement is finalised before the connection goes away.
    m_db->close();
}
