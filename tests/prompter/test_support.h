#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>

// Readable failure messages for Qt strings.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}
QT_END_NAMESPACE

// Runs the tests with HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME in a fresh temporary folder and
// the application object that `makeApp` creates (a QCoreApplication when none is given).
int prompterTestMain(int argc, char **argv,
                     std::function<std::unique_ptr<QCoreApplication>(int &, char **)> makeApp = {});

// The temporary home of this test run.
QString testHome();

// Records the console lines while it lives.
class ConsoleCapture
{
public:
    ConsoleCapture();
    ~ConsoleCapture();
    QStringList lines() const { return *m_lines; }
    bool contains(const QString &line) const { return m_lines->contains(line); }
    int count(const QString &line) const { return int(m_lines->count(line)); }
    int indexOf(const QString &line, int from = 0) const { return int(m_lines->indexOf(line, from)); }
    void clear() { m_lines->clear(); }

private:
    std::shared_ptr<QStringList> m_lines;
};

// Runs the event loop until `done` holds or the time is up; answers `done`.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);
// Runs the event loop for this long.
void spin(int ms);

// A frame object as JSON text, with its "data" turned into JSON text as the device sends it.
QString frameText(const QJsonObject &frame);
