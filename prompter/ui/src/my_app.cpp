/*
 * Reads the command line options and builds the prompter window. startPrompter loads fonts, theme
 * and texts before it makes a widget, shows the empty window, then fills it with either an error
 * label or MyApp, which holds the home page. Each widget is owned by the one around it through its
 * Qt parent, and the caller owns the window. Layouts without margins let the content fill it.
 */
#include "my_app.h"

#include "globals.h"
#include "home_page.h"
#include "logger.h"
#include "model/event.h"
#include "platform_details.h"
#include "remote_controller/pin_controller.h"
#include "theme_manager.h"
#include "wake_lock.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <QVBoxLayout>

std::optional<PrompterOptions> parseOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    const QCommandLineOption ip(QStringLiteral("ip"), QStringLiteral("Address of the device."), QStringLiteral("ip"),
                                QString());
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port of the device (40080 when empty)."),
                                  QStringLiteral("port"), QString());
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Serial number of the device."),
                                    QStringLiteral("serial"), QStringLiteral("00000000"));
    parser.addOption(ip);
    parser.addOption(port);
    parser.addOption(serial);
    // parse() only reports a failure, where process() would print a message and end the program,
    // so the caller decides what happens next. error may be null.
    if (!parser.parse(arguments)) {
        if (error)
            *error = parser.errorText();
        return std::nullopt;
    }
    PrompterOptions o;
    // An option that was not given yields its default: an empty ip and port, and 00000000 for the
    // serial.
    o.ip = parser.value(ip);
    o.port = parser.value(port);
    o.serial = parser.value(serial);
    return o;
}

MyApp::MyApp(const PrompterOptions &opts, LiveSong &song, PinController &pins, QWidget *parent)
    : QWidget(parent), options(opts), m_home(new MyHomePage(opts.ip, opts.port, opts.serial, song, pins, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_home);
}

QString MyApp::language() const
{
    return Translations::language();
}

PrompterWindow::PrompterWindow(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void PrompterWindow::setApp(MyApp *app)
{
    m_app = app;
    layout()->addWidget(app);
}

void PrompterWindow::showError(const QString &text)
{
    m_error = new QLabel(text, this);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    layout()->addWidget(m_error);
}

std::unique_ptr<PrompterWindow> startPrompter(const PrompterOptions &options, const QString &catalogueFolder,
                                              const QString &language, LiveSong *song, PinController *pins)
{
    loadAppFonts();
    // The cast gives null when there is no application or it is not a QApplication; the theme is
    // then not applied.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        ThemeManager::apply(*app);
    // The catalogue is in place before the first widget exists.
    const QString error =
        Translations::load(catalogueFolder, language.isEmpty() ? Translations::systemLanguage() : language);
    PlatformDetails::instance();

    auto window = std::make_unique<PrompterWindow>();
    window->setWindowTitle(QStringLiteral("Prompter"));
    window->setWindowState(Qt::WindowNoState);
    window->setMinimumSize(800, 600);
    window->show();
    window->raise();
    window->activateWindow();
    // A failed load still returns a window, with the error text in place of the pages, so a
    // non-null result does not mean success.
    if (!error.isEmpty()) {
        consoleLine(error);
        window->showError(error);
        return window;
    }
    window->setApp(new MyApp(options, song ? *song : eventSelectedLiveSong(),
                             pins ? *pins : PinController::instance(), window.get()));
    return window;
}
