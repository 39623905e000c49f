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
    if (!parser.parse(arguments)) {
        if (error)
            *error = parser.errorText();
        return std::nullopt;
    }
    PrompterOptions o;
    o.ip = parser.value(ip);
    o.port = parser.value(port);
    o.serial = parser.value(serial);
    return o;
}

MyHomePage::MyHomePage(const QString &ip, const QString &port, const QString &serial, LiveSong &song,
                       PinController &pins, QWidget *parent)
    : QWidget(parent), m_song(song), m_wakeLock(new WakeLock(this)), m_link(new HomePageLink(song, pins, m_wakeLock, this)),
      m_body(new QLabel(this))
{
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    m_body->setAlignment(Qt::AlignCenter);
    m_body->setWordWrap(true);
    m_body->setFont(ThemeManager::font(ThemeManager::Text::largeTitle));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_body);

    connect(m_link, &HomePageLink::redraw, this, &MyHomePage::rebuild);
    m_statusListener = m_song.statusNotifier.addListener(this, [this](int) { _changeSongPlaying(); });
    // A new song with the same status notifies nobody through the status.
    connect(&m_song, &LiveSong::songReplaced, this, &MyHomePage::_changeSongPlaying);
    m_link->startPage(ip, port, serial);
    rebuild();
}

MyHomePage::~MyHomePage()
{
    m_song.statusNotifier.removeListener(m_statusListener);
}

void MyHomePage::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (m_firstFrame) {
        m_firstFrame = false;
        QTimer::singleShot(0, this, &MyHomePage::_showOverlay);
    }
}

void MyHomePage::_showOverlay()
{
    consoleLine(QStringLiteral("Show Overlay"));
    m_link->restartLink();
}

void MyHomePage::_closeOverlay()
{
    m_wakeLock->enable();
    rebuild();
}

void MyHomePage::_changeSongPlaying()
{
    songTitle = m_song.title;
    songArtist = m_song.artist;
    rebuild();
}

void MyHomePage::rebuild()
{
    const HomePageLink &l = *m_link;
    QStringList lines;
    if (l.connected) {
        lines << Translations::text(QStringLiteral("connected"));
    } else {
        if (l.connectionLost)
            lines << Translations::text(QStringLiteral("connectionLost"));
        lines << Translations::text(l.connectionLost ? QStringLiteral("reconnecting") : QStringLiteral("connecting"));
    }
    if (!songTitle.isEmpty() || !songArtist.isEmpty())
        lines << (songArtist.isEmpty() ? songTitle : songTitle + QStringLiteral(" - ") + songArtist);
    else
        lines << Translations::text(QStringLiteral("noSong")) + getDeviceName(l.serial);
    lines << l.serial;
    m_body->setText(lines.join(QLatin1Char('\n')));
    update();
    emit redrawn();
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
    if (!error.isEmpty()) {
        consoleLine(error);
        window->showError(error);
        return window;
    }
    window->setApp(new MyApp(options, song ? *song : eventSelectedLiveSong(),
                             pins ? *pins : PinController::instance(), window.get()));
    return window;
}
