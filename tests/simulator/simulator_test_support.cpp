#include "simulator_test_support.h"

#include <QApplication>

#include <cctype>

// The windows need a QApplication; made here, before the test environments run, it is
// the one application object of the run (the shared support's environment then makes none).
int main(int argc, char **argv)
{
    // Headless always, also when the build lists the tests.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

std::string testName(const char *text)
{
    std::string name;
    for (const char *p = text; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name.empty() ? std::string("empty") : name;
}
