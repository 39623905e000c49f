#pragma once

#include <QMutex>
#include <QSqlQueryModel>
#include <QString>

#include <atomic>

class QSqlDatabase;

// The process-wide database manager: knows the data folder that roots every data
// path, the boot folder and the library database file that every per-statement
// connection opens. The start-up (initDbMngr) sets them; any thread reads them.
class DbMngr : public QSqlQueryModel
{
public:
    explicit DbMngr(QObject *parent = nullptr);

    // Deletes "<data folder>conf/orvexdb" with its write-ahead log; true when it existed and was
    // deleted.
    static bool removeDb();

    // Which database file is current: counts every change of the path and every file removed,
    // swapped or seeded in its place. A connection opened under another count is never used
    // again (a device switched or restored under a running server is never written through a
    // connection to the file it replaced).
    quint64 databaseGeneration() const { return m_generation.load(std::memory_order_acquire); }

    // A complete copy of the library database as one file (its write-ahead log folded in, in
    // rollback-journal mode), taken consistently while the library runs. False (and no file)
    // when it cannot be made.
    static bool copyDatabase(const QString &target);

    // How long a statement waits for another connection's write before it fails (ms).
    static constexpr int kBusyTimeoutMs = 15000;

    // Copies of the current values; safe against a concurrent start-up.
    QString sysDataDir() const;
    QString sysBootDir() const;
    QString getDbFilePath() const;

    // Folders are normalised: "\" becomes "/" and a trailing "/" is added.
    void setSysDataDir(QString dir);
    void setSysBootDir(QString dir);
    // Sets the path unchanged; a new generation begins.
    void setDbFilePath(const QString &path);
    // The current file was replaced or removed under the same path.
    void newGeneration() { m_generation.fetch_add(1, std::memory_order_acq_rel); }

    // Prepares the library database of a data folder and upgrades it to a version.
    static void initDbMngr(QString version, QString dataDir);
    // "a.b.c" -> a*1000000 + b*1000 + c (clamped to the int range); fewer parts -> 0.
    static int versionToInt(QString version);
    // Runs every schema step above the given stored version number on the start-up
    // connection. Answers false when a statement failed for a reason other than the
    // expected ones (column/table already there, conditional insert finding its row).
    static bool updateDbVersione(int storedVersion, int targetVersion);
    // The number of the newest schema step: no database newer than it can be read.
    static int newestSchemaVersion();
    // Number of projects, counted on the start-up connection; -1 on failure.
    static int getNumProj();

    // Handle of the start-up connection "dbHd"; set only while initDbMngr runs.
    static QSqlDatabase *dbHd;

    static QString normalizeDir(QString dir);

private:
    mutable QMutex m_lock;
    std::atomic<quint64> m_generation{1};
    QString m_dbFilePath;
    QString m_sysDataDir;
    QString m_sysBootDir;
};

// The one database manager of the process.
extern DbMngr dbMngr;
