#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class DevicePage;
class HomePageLink;
class KaraokeSettings;
class KeyboardHelp;
class LiveSong;
class LyricsPage;
class PdfViewer;
class PinController;
class QAbstractButton;

class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class QStackedWidget;
class SettingsPage;
class TitleText;
class WakeLock;

// The title: up to two lines, the last one elided.
class TitleText : public QWidget
{
    Q_OBJECT

public:
    explicit TitleText(QWidget *parent = nullptr);
    void setText(const QString &text, const QFont &font);
    QString text() const { return m_text; }
    // The lines as drawn at the present width.
    QStringList shownLines() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QFont m_font;
};

// The only page of the window. It owns the device link and decides what the window shows: the
// title bar with the song or the device, the body (connecting, connected, lyrics or scores), the
// bottom bar of Orvex devices, the remote panel beside the body, and the drawer at the right
// edge with the settings or the keyboard shortcuts. A tap on a song page toggles full screen.
class MyHomePage : public QWidget
{
    Q_OBJECT

public:
    MyHomePage(const QString &ip, const QString &port, const QString &serial, LiveSong &song, PinController &pins,
               QWidget *parent = nullptr, KaraokeSettings *settings = nullptr);
    ~MyHomePage() override;

    static constexpr int kPanelWidth = 400;

    HomePageLink &link() const { return *m_link; }
    WakeLock &wakeLock() const { return *m_wakeLock; }
    KaraokeSettings &settings() const { return m_settings; }

    bool fullScreen = false;
    bool userFullScreen = false;
    int selectedPage = 0;
    int drawerPage = 0;
    QString songTitle;
    QString songArtist;
    bool remotePanelOpen = false;
    bool _isSongLoaded() const { return !songTitle.isEmpty() || !songArtist.isEmpty(); }

    // Opens the remote panel and restarts the link.
    void _showOverlay();
    // Keeps the screen awake and redraws.
    void _closeOverlay();
    void _changeSongPlaying();
    void _switchFullScreen();
    void _onItemTapped(int index);
    // Saves the display settings, then ends the program with status 0.
    void quitAction();

    void openDrawer(int page);
    void closeDrawer();
    bool drawerOpen() const;
    // The drawer's width: the whole width for the keyboard shortcuts; for the settings the width
    // / 2.3 above 1000, / 1.8 above 600, else the whole width.
    static double drawerWidth(double width, int page);

    QWidget *titleBar() const { return m_titleBar; }
    TitleText *title() const { return m_title; }
    QAbstractButton *warningIcon() const { return m_warning; }
    QAbstractButton *settingsButton() const { return m_settingsButton; }
    QAbstractButton *keyboardButton() const { return m_keyboardButton; }
    QWidget *bottomBar() const { return m_bottomBar; }
    QList<QAbstractButton *> bottomItems() const { return m_bottomItems; }
    QStackedWidget *body() const { return m_body; }
    QWidget *connectingView() const { return m_connecting; }
    QWidget *connectedView() const { return m_connected; }
    QAbstractButton *findDeviceButton() const { return m_findDevice; }
    LyricsPage *lyricsPage() const { return m_lyrics; }
    PdfViewer *pdfViewer() const { return m_pdf; }
    DevicePage *devicePanel() const { return m_panel; }
    QWidget *drawerSheet() const { return m_sheet; }
    SettingsPage *settingsPage() const;
    KeyboardHelp *keyboardHelp() const;
    QDialog *unavailableDialog() const { return m_unavailable; }
    // The texts of the body's current view, top to bottom.
    QStringList bodyTexts() const;

signals:
    void redrawn();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void firstFrameDrawn();
    void buildTitleBar();
    void buildBodies();
    void buildBottomBar();
    void placeDrawer();

    LiveSong &m_song;
    KaraokeSettings &m_settings;
    WakeLock *m_wakeLock;
    HomePageLink *m_link;
    bool m_firstFrame = true;
    bool m_drawerOpen = false;
    int m_statusListener = 0;

    QHBoxLayout *m_row = nullptr;
    QWidget *m_main = nullptr;
    QWidget *m_titleBar = nullptr;
    QAbstractButton *m_warning = nullptr;
    TitleText *m_title = nullptr;
    QAbstractButton *m_settingsButton = nullptr;
    QAbstractButton *m_keyboardButton = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_connecting = nullptr;
    QLabel *m_lostText = nullptr;
    QLabel *m_stateText = nullptr;
    QLabel *m_connectingPicture = nullptr;
    QLabel *m_connectingSerial = nullptr;
    QAbstractButton *m_findDevice = nullptr;
    QWidget *m_connected = nullptr;
    QLabel *m_connectedText = nullptr;
    QLabel *m_connectedPicture = nullptr;
    QLabel *m_connectedSerial = nullptr;
    QString m_pictureFor;
    LyricsPage *m_lyrics = nullptr;
    PdfViewer *m_pdf = nullptr;
    QWidget *m_bottomBar = nullptr;
    QList<QAbstractButton *> m_bottomItems;
    DevicePage *m_panel = nullptr;
    QWidget *m_scrim = nullptr;
    QWidget *m_sheet = nullptr;
    QPointer<QWidget> m_drawerContent;
    QPropertyAnimation *m_slide = nullptr;
    QPointer<QDialog> m_unavailable;
    QPointer<QWidget> m_watchedWindow;
};
