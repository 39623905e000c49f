#pragma once

// Shared by the shell's tests: a QApplication for the whole run (offscreen), captured log
// lines, and readable failure output for texts.

#include <QMutex>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// Collects the text of every Qt log line while alive.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    QStringList lines() const;
    // Lines containing the text.
    QStringList matching(const QString &text) const;
    bool contains(const QString &text) const { return !matching(text).isEmpty(); }
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg);
    static LogCapture *s_current;
    mutable QMutex m_lock;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// A readable test name from a text: letters and digits kept, anything else '_'.
std::string testName(const char *text);

// Runs the event loop until the condition holds or the time is up; answers the condition.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000);
