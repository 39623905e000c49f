// A database sent for a restore: any bytes through the restore check, and each file the check
// passes through the next load, which swaps it in for the device's library. Invariants: the load
// always leaves a library in place with nothing set aside or still waiting, and a restore that
// did not load gave way to the previous library whole.
//
// Input: the bytes of the file sent.

#include "DbMngr.h"
#include "RestoreDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

QString g_folder;
QString g_previous; // the library the restore replaces, with its one project "Previous"

// Work on a memory file system when there is one; libFuzzer may leave without running
// destructors, so the folder is named by the process and those of ended processes go first.
QString workFolder()
{
    const QDir shm(QStringLiteral("/dev/shm"));
    if (!shm.exists())
        return QDir::current().absoluteFilePath(QStringLiteral("restore-fuzz"));
    for (const QString &name : shm.entryList({QStringLiteral("restore-fuzz-*")}, QDir::Dirs)) {
        const qint64 pid = name.section(QLatin1Char('-'), 2).toLongLong();
        if (pid > 0 && !QDir(QStringLiteral("/proc/%1").arg(pid)).exists())
            QDir(shm.filePath(name)).removeRecursively();
    }
    return shm.filePath(QStringLiteral("restore-fuzz-%1").arg(QCoreApplication::applicationPid()));
}

bool hasPreviousProject(const QString &database)
{
    sqlite3 *db = nullptr;
    bool found = false;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM projects WHERE name = 'Previous'", -1, &statement, nullptr)
            == SQLITE_OK) {
            found = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 1;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return found;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    g_folder = workFolder();
    QDir(g_folder).removeRecursively();
    QDir().mkpath(g_folder);
    const QString base = g_folder + QStringLiteral("/base/orvex-data");
    QDir().mkpath(base);
    DbMngr::initDbMngr(QStringLiteral("4.0.0"), base);
    g_previous = g_folder + QStringLiteral("/previous.db");
    QFile::copy(base + QStringLiteral("/conf/orvexdb"), g_previous);
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(g_previous).constData(), &db);
    sqlite3_exec(db, "INSERT INTO projects(name) VALUES('Previous')", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    check(hasPreviousProject(g_previous), "the previous library is made");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString candidate = g_folder + QStringLiteral("/candidate");
    {
        QFile file(candidate);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the candidate is written");
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    if (!RestoreDatabase::problem(candidate).isEmpty())
        return 0;

    // The next load of a device whose restore sent this file.
    const QString run = g_folder + QStringLiteral("/run/orvex-data");
    QDir(g_folder + QStringLiteral("/run")).removeRecursively();
    QDir().mkpath(run + QStringLiteral("/conf"));
    const QString database = run + QStringLiteral("/conf/orvexdb");
    check(QFile::copy(g_previous, database), "the previous library is in place");
    check(QFile::copy(candidate, database + QStringLiteral(".restore")), "the restore waits");
    DbMngr::initDbMngr(QStringLiteral("4.0.0"), run);

    check(QFile::exists(database), "a library is in place");
    check(!QFile::exists(database + QStringLiteral(".old")), "nothing is left aside");
    check(!QFile::exists(database + QStringLiteral(".restore")), "nothing still waits");
    if (QFile::exists(run + QStringLiteral("/conf/orvexdb.failed")))
        check(hasPreviousProject(database), "a restore that did not load gave way to the previous library");
    return 0;
}
