#include "simulator_test_support.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>

#include <cctype>

namespace {
class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "orvex-virtual-tests";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            m_app = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication *m_app = nullptr;
};

[[maybe_unused]] ::testing::Environment *const qtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
} // namespace

LogCapture *LogCapture::s_current = nullptr;

LogCapture::LogCapture()
{
    s_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

void LogCapture::handler(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    if (LogCapture *self = s_current) {
        QMutexLocker lock(&self->m_lock);
        self->m_lines.append(msg);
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
    return m_lines.filter(text);
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_lock);
    m_lines.clear();
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

std::string testName(const char *text)
{
    std::string name;
    for (const char *p = text; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name.empty() ? std::string("empty") : name;
}
