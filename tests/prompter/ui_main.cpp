#include "globals.h"
#include "my_app.h"
#include "test_support.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // A child run that reports the language the program would choose, by one translated key.
    if (argc > 1 && std::strcmp(argv[1], "--probe-language") == 0) {
        QCoreApplication app(argc, argv);
        Translations::load(QStringLiteral(":/translations"), Translations::systemLanguage());
        std::printf("%s\n", qPrintable(Translations::text(QStringLiteral("connecting"))));
        return 0;
    }
    return prompterTestMain(argc, argv, [](int &c, char **v) { return std::make_unique<QApplication>(c, v); });
}
