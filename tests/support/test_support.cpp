/*
 * Implements the log capture, the library fixture and the SQL helpers of the storage tests. A
 * capture installs itself as Qt's message handler, and lines from any thread are appended to it
 * until it is destroyed. The SQL helpers open a connection of their own for each call, apart from
 * those of the code under test.
 */
#include "test_support.h"

#include "DbMngr.h"
#include "qt_application.h"

#include <QFile>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

// Keep one capture alive at a time: the destructor clears this pointer and does not hand it back
// to an outer capture.
LogCapture *LogCapture::s_current = nullptr;

namespace {
// Server threads log at any time: a line being captured holds this, so the capture it goes to
// cannot end under it.
QBasicMutex s_currentLock;
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&s_currentLock);
    s_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&s_currentLock);
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    // Indexed by QtMsgType, in which info comes last, after fatal.
    static const char *levels[] = {"debug", "warning", "critical", "fatal", "info"};
    const QString line = QStringLiteral("%1|%2|%3")
                             .arg(QString::fromLatin1(ctx.category ? ctx.category : ""),
                                  QString::fromLatin1(levels[int(type)]), msg);
    // Taken before m_lock; the readers take m_lock alone, so the two cannot deadlock. Nothing may
    // log while they are held, as neither is recursive.
    QMutexLocker current(&s_currentLock);
    if (LogCapture *self = s_current) {
        QMutexLocker lock(&self->m_lock);
        self->m_lines.append(line);
    }
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_lock);
    return m_lines;
}

QStringList LogCapture::matching(const QString &text) const
{
    QMutexLocker lock(&m_lock);
    QStringList out;
    for (const QString &l : m_lines)
        if (l.contains(text))
            out.append(l);
    return out;
}

void LibraryFixture::SetUp()
{
    ASSERT_TRUE(m_tmp.isValid());
    DbMngr::initDbMngr(QStringLiteral("4.0.0"), dataDir());
    ASSERT_TRUE(QFile::exists(dbPath()));
}

namespace {
// Qt keeps connections by name for the whole process, hence the unique name. The inner block ends
// the handle before removeDatabase(), which needs the connection out of use. If opening fails, the
// result stays an empty list or false.
template<typename F>
auto withConnection(const QString &dbFile, F &&f)
{
    const QString name = QStringLiteral("test-") + QUuid::createUuid().toString();
    decltype(f(std::declval<QSqlDatabase &>())) result{};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbFile);
        if (db.open()) {
            result = f(db);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}
} // namespace

QStringList sqlColumn(const QString &dbFile, const QString &sql)
{
    return withConnection(dbFile, [&](QSqlDatabase &db) {
        QStringList out;
        QSqlQuery q(db);
        // A failed statement gives an empty list, just like one without rows.
        if (q.exec(sql))
            while (q.next())
                out.append(q.value(0).toString());
        return out;
    });
}

bool sqlExec(const QString &dbFile, const QString &sql)
{
    return withConnection(dbFile, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        return q.exec(sql);
    });
}

bool extractSeed(const QString &target)
{
    // QFile::copy() does not overwrite, so an old target has to go first.
    QFile::remove(target);
    if (!QFile::copy(QStringLiteral(":/datamodel/orvexdb.db"), target))
        return false;
    // A file copied from a resource is read-only, and SQLite could not write to it.
    return QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}
