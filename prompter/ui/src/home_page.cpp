/*
 * Builds the prompter's main page: a title bar, a stack of four bodies (connecting, connected,
 * lyrics, scores), a bottom bar, an optional remote panel at the right and a drawer that slides
 * over all of it. Changes come in from the link, the song's notifiers and the user; the handlers
 * store them in a few flags, and rebuild derives what is visible from those flags in one pass. The
 * constructor has to create the widgets before it starts the link and calls rebuild, since rebuild
 * touches them all. An application-wide event filter catches the first drawing, the window's
 * closing and the back keys.
 */
#include "my_home_page.h"

#include "globals.h"
#include "home_page.h"
#include "karaoke_widgets/karaoke_chords.h"
#include "karaoke_widgets/karaoke_text.h"
#include "keyboard_help.h"
#include "logger.h"
#include "lyrics_page.h"
#include "model/event.h"
#include "model/karaoke_settings.h"
#include "pdf_viewer.h"
#include "remote_controller/device_page.h"
#include "settings_page.h"
#include "theme_manager.h"
#include "wake_lock.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {
constexpr QRgb kGreyText = 0xFFB5B5B5;
constexpr QRgb kViewBackground = 0xFF444444;

// The size is set in pixels through the font and the colour through a style sheet, where name()
// writes #RRGGBB and so drops the alpha: 0xFFB5B5B5 becomes #b5b5b5.
QLabel *viewLabel(int px, QWidget *parent, QRgb color = kGreyText)
{
    auto *l = new QLabel(parent);
    QFont f = l->font();
    f.setPixelSize(px);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(color).name()));
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

QToolButton *iconButton(const QString &icon, const QColor &color, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setFocusPolicy(Qt::NoFocus);
    b->setText(IconFont::text(icon));
    b->setFont(IconFont::font(28));
    b->setAutoRaise(true);
    b->setFixedSize(48, 48);
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }").arg(color.name()));
    return b;
}

// A plain child widget shows its parent's background unless autoFillBackground is set, so the
// palette colour alone would have no effect.
QWidget *filled(QRgb color, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor::fromRgba(color));
    w->setPalette(p);
    w->setFocusPolicy(Qt::NoFocus);
    return w;
}

// The items of a view, stacked and centred.
void stackCentred(QWidget *view, const QList<QWidget *> &items)
{
    auto *column = new QVBoxLayout(view);
    column->addStretch(1);
    // Labels take the whole width and centre their (wrapping) text; buttons keep their own size.
    for (QWidget *w : items)
        column->addWidget(w, 0, qobject_cast<QLabel *>(w) ? Qt::Alignment() : Qt::AlignHCenter);
    column->addStretch(1);
}

// The device picture, faded as the connecting view shows it.
QPixmap devicePicture(const QString &serial, double opacity)
{
    const QImage source(assetPath(getDeviceImageFile(serial)));
    if (source.isNull())
        return {};
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // The opacity is applied while drawing onto a transparent copy, so the view's ground shows
    // through; 0.3 leaves 30 percent of the picture. The painter has to end before the image is
    // converted.
    QPainter p(&out);
    p.setOpacity(opacity);
    p.drawImage(0, 0, source);
    p.end();
    return QPixmap::fromImage(out);
}

// An item of the bottom bar: an icon over its label, primary when current.
class BarItem : public QAbstractButton
{
public:
    BarItem(const QString &icon, const QString &label, QWidget *parent) : QAbstractButton(parent), m_icon(icon)
    {
        setText(label);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // 60 px hold the two bands paintEvent draws: the icon from 4 to 34 and the label from 36
        // to 56.
        setFixedHeight(60);
    }
    // A plain field: whoever sets it must call update() too, as rebuild does.
    bool current = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor color = current ? ThemeManager::primary() : QColor::fromRgba(kGreyText);
        p.setPen(color);
        p.setFont(IconFont::font(26));
        p.drawText(QRect(0, 4, width(), 30), Qt::AlignCenter, IconFont::text(m_icon));
        QFont f = font();
        f.setPixelSize(13);
        p.setFont(f);
        p.drawText(QRect(0, 36, width(), 20), Qt::AlignCenter, text());
    }

private:
    QString m_icon;
};

// The dark veil behind the drawer; a tap on it (press and release beside the sheet) closes the
// drawer. It closes on the release, so that no half of the gesture reaches the page below.
class Scrim : public QWidget
{
public:
    Scrim(std::function<void()> tapped, QWidget *parent) : QWidget(parent), m_tapped(std::move(tapped)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 128));
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        e->accept();
        // A press with another button clears the flag, so its release cannot count as a tap.
        m_pressed = e->button() == Qt::LeftButton;
    }
    // Qt reports the second press of a fast pair as a double click; it has to arm the flag as
    // well, or that tap would be lost.
    void mouseDoubleClickEvent(QMouseEvent *e) override { mousePressEvent(e); }
    void mouseMoveEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        e->accept();
        const bool tap = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
        // Cleared before the callback, which hides this widget through closeDrawer.
        m_pressed = false;
        if (tap && m_tapped)
            m_tapped();
    }

private:
    std::function<void()> m_tapped;
    bool m_pressed = false;
};

// The drawer's sheet: a press on a blank spot of it (a section title, a gap) stays in the drawer
// instead of reaching the scrim behind it.
class DrawerSheet : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // An ignored mouse event goes on to the parent, which is the scrim; accepting all four kinds
    // stops that.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }
};
} // namespace

TitleText::TitleText(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// rebuild passes the title in each time it runs, so equal values return early and cost no layout.
// A new font changes sizeHint, which the layout learns through updateGeometry.
void TitleText::setText(const QString &text, const QFont &font)
{
    if (text == m_text && font == m_font)
        return;
    m_text = text;
    m_font = font;
    updateGeometry();
    update();
}

QSize TitleText::sizeHint() const
{
    // Room for two lines whatever the text, so a title that wraps does not change the bar's
    // height.
    return {200, int(QFontMetricsF(m_font).height() * 2) + 8};
}

// Breaks the text into at most two lines for the present width. paintEvent draws exactly these, so
// the result is what the user sees.
QStringList TitleText::shownLines() const
{
    QStringList lines;
    QTextLayout layout(m_text, m_font);
    QTextOption option(Qt::AlignLeft | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const double w = std::max(1, width());
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(w);
        lines << m_text.mid(line.textStart(), line.textLength()).trimmed();
        // Example: with 60 characters, a first line of 25 and a second of 24, the second ends at
        // 49, below 60, so it is replaced by everything from 25 on, cut to the width.
        if (i == 1 && line.textStart() + line.textLength() < m_text.size()) {
            // More than two lines: the second one ends in an ellipsis.
            lines.last() = QFontMetricsF(m_font).elidedText(m_text.mid(line.textStart()), Qt::ElideRight, w);
        }
    }
    layout.endLayout();
    return lines;
}

void TitleText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(m_font);
    p.setPen(ThemeManager::primary());
    const QStringList lines = shownLines();
    const double lineHeight = QFontMetricsF(m_font).height();
    // Centres the block vertically: in a height of 56 with lines of 24, one line starts at 16 and
    // two start at 4.
    double y = (height() - lineHeight * lines.size()) / 2;
    for (const QString &line : lines) {
        p.drawText(QRectF(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

// Without a settings object the page works on the one from karSettings().
MyHomePage::MyHomePage(const QString &ip, const QString &port, const QString &serial, LiveSong &song, PinController &pins,
                       QWidget *parent, KaraokeSettings *settings)
    : QWidget(parent), m_song(song), m_settings(settings ? *settings : karSettings()), m_wakeLock(new WakeLock(this)),
      m_link(new HomePageLink(song, pins, m_wakeLock, this))
{
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ThemeManager::primaryDark());
    setPalette(pal);

    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_main = new QWidget(this);
    m_main->setFocusPolicy(Qt::NoFocus);
    auto *column = new QVBoxLayout(m_main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The stretch of 1 gives this column the width the remote panel leaves; rebuild adds the panel
    // to the same row with a fixed width.
    m_row->addWidget(m_main, 1);
    buildTitleBar();
    column->addWidget(m_titleBar);
    buildBodies();
    column->addWidget(m_body, 1);
    buildBottomBar();
    column->addWidget(m_bottomBar);

    // The drawer: a scrim over the whole page and a sheet at its right edge.
    m_scrim = new Scrim([this] { closeDrawer(); }, this);
    m_scrim->hide();
    // A child of the scrim, so hiding the scrim hides the sheet and its content with it.
    m_sheet = new DrawerSheet(m_scrim);
    m_sheet->setFocusPolicy(Qt::NoFocus);
    m_sheet->setAutoFillBackground(true);
    QPalette sheetPalette = m_sheet->palette();
    sheetPalette.setColor(QPalette::Window, ThemeManager::primaryDark());
    m_sheet->setPalette(sheetPalette);
    m_slide = new QPropertyAnimation(m_sheet, "pos", this);
    m_slide->setDuration(250);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);

    connect(m_link, &HomePageLink::redraw, this, &MyHomePage::rebuild);
    // The handle is kept because the destructor has to take this listener out again.
    m_statusListener = m_song.statusNotifier.addListener(this, [this](int) { _changeSongPlaying(); });
    // A new song with the same status notifies nobody through the status.
    connect(&m_song, &LiveSong::songReplaced, this, &MyHomePage::_changeSongPlaying);
    // Whatever ends the program, the display settings are written first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_settings.saveSettings(); });
    // Installed on the application, since the events it looks for are delivered to child views and
    // to windows, not to this page.
    qApp->installEventFilter(this);
    // Comes after the connections, so a redraw signalled during the start is not missed; the
    // rebuild after it shows the first state in any case.
    m_link->startPage(ip, port, serial);
    rebuild();
}

MyHomePage::~MyHomePage()
{
    // The filter goes first, so events raised while the content is deleted do not run eventFilter
    // on a page being torn down.
    qApp->removeEventFilter(this);
    m_song.statusNotifier.removeListener(m_statusListener);
    // A settings page still open writes its changes now.
    delete m_drawerContent.data();
}

void MyHomePage::buildTitleBar()
{
    m_titleBar = filled(ThemeManager::primaryDark().rgba(), m_main);
    auto *row = new QHBoxLayout(m_titleBar);
    row->setContentsMargins(8, 4, 8, 4);
    m_warning = iconButton(QStringLiteral("warning"), QColor(Qt::red), m_titleBar);
    m_title = new TitleText(m_titleBar);
    m_settingsButton = iconButton(QStringLiteral("settings"), ThemeManager::primary(), m_titleBar);
    m_keyboardButton = iconButton(QStringLiteral("keyboard"), ThemeManager::primary(), m_titleBar);
    row->addWidget(m_warning);
    row->addWidget(m_title, 1);
    row->addWidget(m_settingsButton);
    row->addWidget(m_keyboardButton);
    // Page 0 is the settings and page 1 the keyboard help; openDrawer and drawerWidth rely on the
    // same numbers.
    connect(m_settingsButton, &QAbstractButton::clicked, this, [this] { openDrawer(0); });
    connect(m_keyboardButton, &QAbstractButton::clicked, this, [this] { openDrawer(1); });
}

// Makes the four bodies once. rebuild later picks one and fills in texts and pictures, so the
// labels stay empty here.
void MyHomePage::buildBodies()
{
    m_body = new QStackedWidget(m_main);
    m_body->setFocusPolicy(Qt::NoFocus);

    m_connecting = filled(kViewBackground, m_body);
    m_lostText = viewLabel(24, m_connecting);
    m_stateText = viewLabel(24, m_connecting);
    m_connectingPicture = viewLabel(16, m_connecting);
    m_connectingSerial = viewLabel(16, m_connecting);
    auto *find = new QPushButton(m_connecting);
    find->setFocusPolicy(Qt::NoFocus);
    QFont findFont = find->font();
    findFont.setPixelSize(18);
    findFont.setBold(true);
    find->setFont(findFont);
    find->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; "
                                       "padding: 10px 24px; }")
                            .arg(ThemeManager::primary().name(), ThemeManager::primaryDark().name()));
    // The same slot that runs after the first frame: it asks for the panel and restarts the link.
    connect(find, &QPushButton::clicked, this, &MyHomePage::_showOverlay);
    m_findDevice = find;
    stackCentred(m_connecting, {m_lostText, m_stateText, m_connectingPicture, m_connectingSerial, find});

    m_connected = filled(kViewBackground, m_body);
    m_connectedText = viewLabel(30, m_connected);
    m_connectedPicture = viewLabel(16, m_connected);
    m_connectedSerial = viewLabel(16, m_connected);
    stackCentred(m_connected, {m_connectedText, m_connectedPicture, m_connectedSerial});

    m_lyrics = new LyricsPage(m_song, m_settings, m_body);
    m_pdf = new PdfViewer(m_song, m_settings, m_body);
    // Both views share one toggle, so full screen carries over from the lyrics to the scores.
    connect(m_lyrics, &LyricsPage::fullScreenRequested, this, &MyHomePage::_switchFullScreen);
    connect(m_pdf, &PdfViewer::fullScreenRequested, this, &MyHomePage::_switchFullScreen);
    for (QWidget *w : {m_connecting, m_connected, static_cast<QWidget *>(m_lyrics), static_cast<QWidget *>(m_pdf)})
        m_body->addWidget(w);
}

void MyHomePage::buildBottomBar()
{
    m_bottomBar = filled(ThemeManager::primaryDark().rgba(), m_main);
    auto *row = new QHBoxLayout(m_bottomBar);
    row->setContentsMargins(0, 0, 0, 0);
    // The position in this table is the index that _onItemTapped receives and rebuild compares
    // with selectedPage, so the order cannot change alone.
    const std::pair<const char *, const char *> items[] = {
        {"mic", "Lyrics"}, {"music_note", "Scores"}, {"settings_remote", "Remote"}};
    for (int i = 0; i < 3; ++i) {
        auto *b = new BarItem(QLatin1String(items[i].first), QLatin1String(items[i].second), m_bottomBar);
        connect(b, &QAbstractButton::clicked, this, [this, i] { _onItemTapped(i); });
        row->addWidget(b);
        m_bottomItems << b;
    }
}

void MyHomePage::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    firstFrameDrawn();
}

void MyHomePage::firstFrameDrawn()
{
    // Reached from paintEvent and from eventFilter, whichever sees a drawing first; the flag lets
    // one call through.
    if (!m_firstFrame)
        return;
    m_firstFrame = false;
    // Queued for the event loop, because opening the panel changes the layout and that must not
    // happen inside a paint event.
    QTimer::singleShot(0, this, &MyHomePage::_showOverlay);
}

void MyHomePage::_showOverlay()
{
    consoleLine(QStringLiteral("Show Overlay"));
    // Just a request: the panel is created by the next rebuild that finds this flag set.
    remotePanelOpen = true;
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
    // Full screen ends with the song and comes back, as the user left it, with the next one.
    fullScreen = _isSongLoaded() ? userFullScreen : false;
    rebuild();
}

// Both flags change together: fullScreen is what is shown now, userFullScreen what to return to.
// Switched on during one song, the first drops to false when the song ends and is true again for
// the next.
void MyHomePage::_switchFullScreen()
{
    fullScreen = !fullScreen;
    userFullScreen = fullScreen;
    rebuild();
}

void MyHomePage::_onItemTapped(int index)
{
    // Lyrics and scores select a body; the third item works on the remote panel instead and leaves
    // selectedPage alone.
    if (index == 0 || index == 1) {
        selectedPage = index;
        rebuild();
        return;
    }
    // The panel can be toggled once remote data has arrived; until then the tap brings up the
    // notice below.
    if (m_link->remoteDataReceived) {
        remotePanelOpen = !remotePanelOpen;
        rebuild();
        return;
    }
    auto *dialog = new QDialog(this);
    m_unavailable = dialog;
    // open() returns at once, so nothing here is left to delete the dialog; it deletes itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(Translations::text(QStringLiteral("remoteCtrlUnavailableTitle")));
    dialog->setStyleSheet(QStringLiteral("QDialog { background: #B5B5B5; } QLabel { color: #2B2B2B; }"));
    auto *column = new QVBoxLayout(dialog);
    auto *title = new QLabel(Translations::text(QStringLiteral("remoteCtrlUnavailableTitle")), dialog);
    QFont bold = title->font();
    bold.setPixelSize(20);
    bold.setBold(true);
    title->setFont(bold);
    auto *message = new QLabel(Translations::text(QStringLiteral("remoteCtrlUnavailableMessage")), dialog);
    message->setWordWrap(true);
    message->setMaximumWidth(420);
    auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    column->addWidget(title);
    column->addWidget(message);
    column->addWidget(ok, 0, Qt::AlignRight);
    // Frames keep arriving while it is open.
    dialog->open();
}

void MyHomePage::quitAction()
{
    // What the user changed is written before the program ends.
    m_settings.saveSettings();
    // exit asks the event loop to end and returns; aboutToQuit follows, and its handler saves once
    // more.
    QCoreApplication::exit(0);
}

// The help takes the full width, and so do the settings up to 600. Both limits are exclusive: 600
// gives 600, 1000 gives 1000 / 1.8 = 556, and 1200 gives 1200 / 2.3 = 522.
double MyHomePage::drawerWidth(double width, int page)
{
    if (page == 1)
        return width;
    if (width > 1000)
        return width / 2.3;
    if (width > 600)
        return width / 1.8;
    return width;
}

// The cast gives null when the drawer holds the keyboard help, so the result also tells which page
// is open; keyboardHelp is its counterpart.
SettingsPage *MyHomePage::settingsPage() const
{
    return qobject_cast<SettingsPage *>(m_drawerContent.data());
}

KeyboardHelp *MyHomePage::keyboardHelp() const
{
    return qobject_cast<KeyboardHelp *>(m_drawerContent.data());
}

bool MyHomePage::drawerOpen() const
{
    return m_drawerOpen;
}

// Replaces what is open: the old content is closed, and its settings are saved, before the new
// content is made. A page other than 0 means the keyboard help.
void MyHomePage::openDrawer(int page)
{
    if (drawerOpen())
        closeDrawer();
    // Set before placeDrawer, which reads it to choose the width.
    drawerPage = page;
    QWidget *content = nullptr;
    if (page == 0) {
        auto *settings = new SettingsPage(m_settings, [this] { quitAction(); }, m_sheet);
        // The views read the settings as they draw, so repainting is enough. The text and chord
        // views draw on their viewports, which need an update of their own.
        connect(settings, &SettingsPage::settingsChanged, this, [this] {
            m_lyrics->update();
            m_lyrics->textView()->viewport()->update();
            m_lyrics->chordsView()->viewport()->update();
        });
        content = settings;
    } else {
        content = new KeyboardHelp([this] { closeDrawer(); }, m_sheet);
    }
    m_drawerContent = content;
    m_drawerOpen = true;
    m_scrim->setGeometry(rect());
    m_scrim->show();
    m_scrim->raise();
    placeDrawer();
    content->show();
    m_slide->stop();
    // placeDrawer has just put the sheet where it comes to rest, so that position is the end
    // value, and the start lies just past the right edge. In a page 1200 wide the settings sheet
    // is 522 wide and slides from x = 1200 to 678.
    m_slide->setStartValue(QPoint(width(), 0));
    m_slide->setEndValue(m_sheet->pos());
    m_slide->start();
}

void MyHomePage::closeDrawer()
{
    if (!drawerOpen())
        return;
    // A slide still running would go on moving the sheet.
    m_slide->stop();
    m_scrim->hide();
    m_drawerOpen = false;
    // The settings page writes the settings as it goes.
    delete m_drawerContent.data();
    rebuild();
}

void MyHomePage::placeDrawer()
{
    m_scrim->setGeometry(rect());
    // Rounded once and used for both position and width, so the sheet's right edge meets the
    // page's exactly.
    const int w = int(std::lround(drawerWidth(width(), drawerPage)));
    m_sheet->setGeometry(width() - w, 0, w, height());
    if (m_drawerContent)
        m_drawerContent->setGeometry(m_sheet->rect());
}

void MyHomePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (drawerOpen())
        placeDrawer();
}

// Sees the events of the whole application, not just the page's. Returning true swallows an event,
// false lets it go on.
bool MyHomePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Close)
        m_settings.saveSettings();
    // The page itself is covered by its views: the first drawing of any of them is its first frame.
    if (m_firstFrame && event->type() == QEvent::Paint && watched->isWidgetType()
        && (watched == this || isAncestorOf(static_cast<QWidget *>(watched))))
        firstFrameDrawn();
    // Qt delivers a key or mouse press first to the QWindow and then to the widgets; looking at
    // the window stage alone handles it once, before a view can take it.
    if (!watched->isWindowType())
        return false;
    // The system's back action closes the drawer and never leaves the page; so does Escape in the
    // page's own window (a dialog's Escape stays the dialog's).
    if (event->type() == QEvent::KeyPress && drawerOpen()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Back || (key == Qt::Key_Escape && watched == window()->windowHandle())) {
            closeDrawer();
            return true;
        }
    }
    // The back button of a mouse counts as the back action, in whichever window of the program it
    // is pressed.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::BackButton
        && drawerOpen()) {
        closeDrawer();
        return true;
    }
    return false;
}

// isVisibleTo asks about the body alone, so this works while the page itself is hidden. A label
// that holds a picture has no text and drops out.
QStringList MyHomePage::bodyTexts() const
{
    QStringList out;
    for (QLabel *l : m_body->currentWidget()->findChildren<QLabel *>())
        if (l->isVisibleTo(m_body->currentWidget()) && !l->text().isEmpty())
            out << l->text();
    return out;
}

// Brings the widgets in line with the link, the song and the flags, and may be called repeatedly:
// an unchanged title or picture is left alone, and the panel is made or deleted when its flag and
// its presence differ.
void MyHomePage::rebuild()
{
    // A page put into another window later has another top-level widget, so it is compared at each
    // rebuild rather than fixed in the constructor.
    if (window() != m_watchedWindow.data()) {
        m_watchedWindow = window();
        // Closing the window with the drawer open keeps the settings too.
        m_watchedWindow->installEventFilter(this);
    }
    const HomePageLink &l = *m_link;
    const bool loaded = _isSongLoaded();

    m_titleBar->setVisible(!fullScreen);
    m_warning->setVisible(l.connectionLost);
    // A song shows as "title - artist", or as the title alone when the artist is empty. With no
    // song the page's own font carries the message and the device name.
    if (loaded)
        m_title->setText(songArtist.isEmpty() ? songTitle : songTitle + QStringLiteral(" - ") + songArtist, monoFont(20));
    else {
        QFont f = font();
        f.setPixelSize(20);
        m_title->setText(Translations::text(QStringLiteral("noSong")) + getDeviceName(l.serial), f);
    }

    // The picture is read and faded when the serial changes, not at each rebuild; m_pictureFor
    // remembers which one is loaded.
    if (m_pictureFor != l.serial) {
        m_pictureFor = l.serial;
        m_connectingPicture->setPixmap(devicePicture(l.serial, 0.3));
        m_connectedPicture->setPixmap(devicePicture(l.serial, 1.0));
    }
    // No connection shows the connecting body, which says "reconnecting" and offers its button
    // after a loss; a connection without a song shows the connected body. With both, the choice
    // waits until selectedPage is settled below.
    if (!l.connected) {
        m_lostText->setVisible(l.connectionLost);
        m_lostText->setText(Translations::text(QStringLiteral("connectionLost")));
        m_stateText->setText(Translations::text(l.connectionLost ? QStringLiteral("reconnecting") : QStringLiteral("connecting")));
        m_connectingSerial->setText(l.serial);
        m_findDevice->setText(Translations::text(QStringLiteral("findDevice")));
        m_findDevice->setVisible(l.connectionLost);
        m_body->setCurrentWidget(m_connecting);
    } else if (!loaded) {
        m_connectedText->setText(Translations::text(QStringLiteral("connected")));
        m_connectedSerial->setText(l.serial);
        m_body->setCurrentWidget(m_connected);
    }

    const bool orvex = l._isOrvex();
    // Other models get no bottom bar to leave the scores with, so they go back to the lyrics. This
    // has to come before selectedPage is used; in full screen the page stays as it is.
    if (!orvex && !fullScreen)
        selectedPage = 0;
    if (l.connected && loaded)
        m_body->setCurrentWidget(selectedPage == 1 ? static_cast<QWidget *>(m_pdf) : static_cast<QWidget *>(m_lyrics));
    m_pdf->setFullScreen(fullScreen);
    m_bottomBar->setVisible(orvex && !fullScreen);
    for (int i = 0; i < m_bottomItems.size(); ++i) {
        static_cast<BarItem *>(m_bottomItems.at(i))->current = i == selectedPage;
        m_bottomItems.at(i)->update();
    }

    // Panel and flag are brought together here; the other methods just set remotePanelOpen.
    if (remotePanelOpen && !m_panel) {
        // Authorisation and model are passed as functions because both can change after the panel
        // is made, and it can then ask for the present value.
        m_panel = new DevicePage([this](const QString &text) { m_link->onSendMessage(text); },
                                 [this](const QString &pin) { m_link->_pinSocketConnection(pin); },
                                 [this] { quitAction(); }, m_link->deviceController, [this] { return m_link->authorized; },
                                 [this] { return m_link->_isOrvexStage(); }, this);
        m_panel->setFixedWidth(kPanelWidth);
        m_row->addWidget(m_panel);
        // A new child lies above its siblings, so the panel would cover the open drawer.
        if (drawerOpen())
            m_scrim->raise();
    } else if (!remotePanelOpen && m_panel) {
        delete m_panel;
        m_panel = nullptr;
    }
    if (m_panel)
        m_panel->refresh();
    update();
    // Comes last, so listeners find the page in its new state.
    emit redrawn();
}
