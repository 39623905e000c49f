/*
 * Gives the test programs a throwaway home, a Qt application object and helpers for waiting,
 * capturing and framing. The runner stores the temporary path in a function-local string and
 * points the environment there before it creates the application, so code that looks up its
 * folders from then on finds the temporary ones. A capture installs the console sink and its
 * destructor clears it, so captures must not overlap.
 */
#include "test_support.h"

#include "fake_device.h"
#include "globals.h"
#include "logger.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {
QString &home()
{
    static QString h;
    return h;
}
} // namespace

QString testHome()
{
    return home();
}

int prompterTestMain(int argc, char **argv, std::function<std::unique_ptr<QCoreApplication>(int &, char **)> makeApp)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs neither a home nor an application, so it returns before either
    // exists.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    home() = dir.path();
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (dir.path() + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/.local/share")).toUtf8());
    std::unique_ptr<QCoreApplication> app =
        makeApp ? makeApp(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    setupApplicationIdentity();
    const int rc = RUN_ALL_TESTS();
    app.reset();
    return rc;
}

ConsoleCapture::ConsoleCapture() : m_lines(std::make_shared<QStringList>())
{
    // The sink shares ownership of the list, so it never holds a pointer to this object.
    auto lines = m_lines;
    setConsoleSink([lines](const QString &line) { lines->append(line); });
}

ConsoleCapture::~ConsoleCapture()
{
    setConsoleSink({});
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

void spin(int ms)
{
    QTest::qWait(ms);
}

QString frameText(const QJsonObject &frame)
{
    return QString::fromUtf8(QJsonDocument(FakeDevice::normalizeFrame(frame)).toJson(QJsonDocument::Compact));
}
