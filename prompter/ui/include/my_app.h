#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class HomePageLink;
class LiveSong;
class PinController;
class WakeLock;

// The three command-line options, unconverted.
struct PrompterOptions
{
    QString ip;
    QString port;
    QString serial = QStringLiteral("00000000");
};

// "--ip", "--port" and "--serial", each with a value ("--name value" or "--name=value"). An
// unknown option or a missing value gives nothing and the parser's error text.
std::optional<PrompterOptions> parseOptions(const QStringList &arguments, QString *error);

// The home page (for now a plain view of the link state and the song title). It owns the device
// link and starts it after its first frame.
class MyHomePage : public QWidget
{
    Q_OBJECT

public:
    MyHomePage(const QString &ip, const QString &port, const QString &serial, LiveSong &song, PinController &pins,
               QWidget *parent = nullptr);
    ~MyHomePage() override;

    HomePageLink &link() const { return *m_link; }
    WakeLock &wakeLock() const { return *m_wakeLock; }
    QString songTitle;
    QString songArtist;
    QString bodyText() const { return m_body->text(); }

    // Opens the remote panel and restarts the link.
    void _showOverlay();
    // Keeps the screen awake and redraws.
    void _closeOverlay();
    void _changeSongPlaying();

signals:
    void redrawn();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    LiveSong &m_song;
    WakeLock *m_wakeLock;
    HomePageLink *m_link;
    QLabel *m_body;
    bool m_firstFrame = true;
    int m_statusListener = 0;
};

// The root of the user interface: the three option texts, the title, the theme, the languages
// and the home page.
class MyApp : public QWidget
{
    Q_OBJECT

public:
    MyApp(const PrompterOptions &options, LiveSong &song, PinController &pins, QWidget *parent = nullptr);

    const PrompterOptions options;
    const QString title = QStringLiteral("Prompter");
    const QStringList supportedLanguages = {QStringLiteral("en"), QStringLiteral("it")};
    QString language() const;
    MyHomePage &homePage() const { return *m_home; }

private:
    MyHomePage *m_home;
};

// The window: the application, or the text of an error that keeps it from starting.
class PrompterWindow : public QWidget
{
    Q_OBJECT

public:
    explicit PrompterWindow(QWidget *parent = nullptr);
    void setApp(MyApp *app);
    void showError(const QString &text);
    MyApp *app() const { return m_app; }
    QLabel *errorLabel() const { return m_error; }

private:
    MyApp *m_app = nullptr;
    QLabel *m_error = nullptr;
};

// The start-up after the options: fonts, language and catalogue, platform details, then the
// window (out of full screen, maximised and minimised, at least 800 x 600, shown and focused)
// with the application inside. The live song and PIN store default to the program's own.
std::unique_ptr<PrompterWindow> startPrompter(const PrompterOptions &options,
                                              const QString &catalogueFolder = QStringLiteral(":/translations"),
                                              const QString &language = QString(), LiveSong *song = nullptr,
                                              PinController *pins = nullptr);
