#pragma once

#include "my_home_page.h"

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
