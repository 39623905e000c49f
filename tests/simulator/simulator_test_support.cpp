#include "simulator_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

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

void answerNextMessageBox(QMessageBox::StandardButton button, BoxSeen *seen)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, button, seen] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible())
                continue;
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->shown = true;
            timer->stop();
            timer->deleteLater();
            box->button(button)->click();
            return;
        }
    });
    timer->start();
}

void whenReady(const std::function<bool()> &condition, const std::function<void()> &action)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, condition, action] {
        if (!condition())
            return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}
