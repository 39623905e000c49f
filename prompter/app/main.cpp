/*
 * Turns the command line into options, then runs the prompter's event loop or exits with status 1.
 */
#include "globals.h"
#include "my_app.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    setupApplicationIdentity();
    QString error;
    // QApplication has already removed the options Qt handles itself, such as -platform.
    const auto options = parseOptions(app.arguments(), &error);
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const auto window = startPrompter(*options);
    return app.exec();
}
