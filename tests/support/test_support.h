#pragma once

// Shared by the tests that work on a library: a Qt application object for the whole
// test run, captured log lines and a prepared library in a temporary folder.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Readable test failure output for texts.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// Collects every Qt log line ("<category>|<level>|<message>") while alive.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    QStringList lines() const;
    // Lines containing the text, in order.
    QStringList matching(const QString &text) const;
    bool contains(const QString &text) const { return !matching(text).isEmpty(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg);
    static LogCapture *s_current;
    mutable QMutex m_lock;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// A temporary volume with a prepared library at <tmp>/orvex-data, version 4.0.0.
class LibraryFixture : public ::testing::Test
{
protected:
    void SetUp() override;

    QString dataDir() const { return m_tmp.path() + QStringLiteral("/orvex-data"); }
    QString dbPath() const { return dataDir() + QStringLiteral("/conf/orvexdb"); }

    QTemporaryDir m_tmp;
};

// Runs one statement on a fresh connection to a database file; returns the first
// column of every row (as text).
QStringList sqlColumn(const QString &dbFile, const QString &sql);
// Runs a statement that returns nothing; true on success.
bool sqlExec(const QString &dbFile, const QString &sql);
// Copies the seed resource to a file.
bool extractSeed(const QString &target);
