/*
 * Draws the remote control's panel and turns what the user does on it into messages. DevicePage
 * paints the metal, the face and the glass itself and stacks child widgets on them: the device's
 * picture, the button layer, the veil that asks for the PIN and the sliding drawer of levels.
 * Frames and levels arrive through the controller's notifiers and are applied to the widgets
 * without being sent back, while the user's own moves leave through the send function. The button
 * layer and the veil are made only after the first paint, so code that touches them checks that
 * they exist.
 */
#include "remote_controller/device_page.h"

#include "globals.h"
#include "logger.h"
#include "remote_controller/device_controller.h"
#include "remote_controller/display_painter.h"
#include "remote_controller/overlay_page.h"
#include "theme_manager.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// Each picture is loaded at its first use and kept, and a failed load is kept too, as a null
// pixmap. The reference points into the hash, so use it before the next call, which may insert and
// move the entries.
const QPixmap &tile(const char *name)
{
    static QHash<QString, QPixmap> tiles;
    const QString key = QLatin1String(name);
    auto it = tiles.find(key);
    if (it == tiles.end())
        it = tiles.insert(key, QPixmap(assetPath(key)));
    return *it;
}

// In the order of DeviceController::levelNames(): the drawer's constructor reads both lists with
// the same index.
const QStringList kLevelLabels = {QStringLiteral("BCK-TRACKS"), QStringLiteral("CLICK"), QStringLiteral("LINE IN"),
                                  QStringLiteral("VOLUME")};

QFont boldFont(int px)
{
    QFont f = ThemeManager::font(ThemeManager::Text::mediumBody);
    f.setBold(true);
    f.setPixelSize(px);
    return f;
}

// A caption drawn at pixelSize, which layoutSheet() sets to one value for all the captions. It has
// to draw with boldFont(), the font that layoutSheet() measures.
class SheetLabel : public QWidget
{
public:
    SheetLabel(const QString &text, QWidget *parent) : QWidget(parent), text(text)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString text;
    int pixelSize = 12;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(boldFont(pixelSize));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
    }
};

// The drawer's surface: the repeated plastic; it takes every press, so a drag inside it does
// nothing and does not close it.
class Sheet : public QWidget
{
public:
    explicit Sheet(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawTiledPixmap(rect(), tile("resources/plastic-tile.png"));
        // A pen of 2 centred on x = 1 covers the first two columns, so the edge is not cut by the
        // widget's border.
        p.setPen(QPen(QColor(0, 0, 0, 160), 2));
        p.drawLine(QPointF(1, 0), QPointF(1, height()));
    }
    // Left unaccepted, a press would travel up to LevelsDrawer, whose own handler closes the
    // drawer.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }
};

// Black at 25 % over the whole panel, a primary band across its middle; it takes every press.
class Veil : public QWidget
{
public:
    Veil(DevicePage &page) : QWidget(&page), m_page(page) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 64));
        // Asked from the page at each paint, so the painted band and the one tested in
        // mousePressEvent() are the same.
        const QRect band = m_page.veilBand();
        p.fillRect(band, ThemeManager::primary());
        QFont first = ThemeManager::font(ThemeManager::Text::mediumBody);
        first.setPixelSize(14);
        first.setBold(true);
        QFont second = first;
        second.setBold(false);
        second.setUnderline(true);
        p.setPen(Qt::black);
        p.setFont(first);
        // The first line sits at the bottom of the upper half and the second at the top of the
        // lower one, so the two meet at the band's middle.
        p.drawText(band.adjusted(4, 0, -4, -band.height() / 2), Qt::AlignHCenter | Qt::AlignBottom,
                   QStringLiteral("Remote Control Disabled"));
        p.setFont(second);
        p.drawText(band.adjusted(4, band.height() / 2, -4, 0), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("Click here to insert PIN"));
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        e->accept();
        // The veil covers the page from its top left corner, so its own coordinates are also the
        // page's, in which veilBand() is given.
        if (m_page.veilBand().contains(e->position().toPoint()))
            m_page._alertPin();
    }
    void mouseMoveEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }

private:
    DevicePage &m_page;
};

class HorizontalRule : public QWidget
{
public:
    explicit HorizontalRule(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() / 2, width(), 1), QColor(255, 255, 255, 120));
    }
};
} // namespace

// Slider, label and level name share an index from 0 to 3, and DevicePage relies on it when it
// maps a name to a slider.
LevelsDrawer::LevelsDrawer(QWidget *parent) : QWidget(parent), m_sheet(new Sheet(this)), m_slide(new QPropertyAnimation(m_sheet, "pos", this))
{
    setFocusPolicy(Qt::NoFocus);
    m_slide->setDuration(250);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    for (int i = 0; i < 4; ++i) {
        auto *s = new QSlider(Qt::Vertical, m_sheet);
        s->setFocusPolicy(Qt::NoFocus);
        s->setRange(0, 1023);
        s->setPageStep(64);
        s->setStyleSheet(ThemeManager::sliderStyle(Qt::Vertical));
        s->setObjectName(DeviceController::levelNames().at(i));
        sliders << s;
        m_labels << new SheetLabel(kLevelLabels.at(i), m_sheet);
    }
    // The fifth entry is no SheetLabel: layoutSheet() casts only the first four and places this
    // one by itself.
    m_labels << new HorizontalRule(m_sheet);
    disconnect = new QPushButton(QStringLiteral("Disconnect"), m_sheet);
    disconnect->setFocusPolicy(Qt::NoFocus);
    disconnect->setFont(boldFont(16));
    disconnect->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; "
                                             "padding: 8px; }")
                                  .arg(ThemeManager::primary().name(), ThemeManager::primaryDark().name()));
    // An explicit hide keeps the drawer closed when the page around it is shown.
    hide();
}

// Covers the whole parent, which must exist, so that a press beside the sheet lands on the drawer
// and closes it. The sheet is laid out before the slide starts, because its size depends on the
// panel's.
void LevelsDrawer::open()
{
    setGeometry(parentWidget()->rect());
    raise();
    show();
    layoutSheet();
    m_slide->stop();
    // On a panel 400 wide the sheet is 340 wide and slides from x = 400, just out of sight, to x =
    // 60.
    m_slide->setStartValue(QPoint(width(), 0));
    m_slide->setEndValue(QPoint(60, 0));
    m_slide->start();
}

// Hides at once, with no slide back. The animation is stopped first so that it does not go on
// moving a hidden sheet.
void LevelsDrawer::close()
{
    m_slide->stop();
    hide();
}

void LevelsDrawer::mousePressEvent(QMouseEvent *event)
{
    // A tap beside the drawer closes it.
    event->accept();
    close();
}

void LevelsDrawer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSheet();
}

// Two rows of two sliders, a rule between the rows and the button below. For a panel of 400 by
// 800, w is 340, a column 146 and a row 342: the rows start at 16 and 398, the second ends at 740,
// and there the button begins.
void LevelsDrawer::layoutSheet()
{
    // The panel's width less 60.
    const int w = std::max(0, width() - 60);
    const int h = height();
    m_sheet->resize(w, h);
    // While the sheet slides, the animation owns its position; a resize then changes only its
    // size.
    if (m_slide->state() != QAbstractAnimation::Running)
        m_sheet->move(60, 0);
    const int margin = 16;
    const int column = (w - 3 * margin) / 2;
    const int buttonH = 44;
    const int rowH = (h - 2 * margin - buttonH - 40) / 2;
    const int labelH = 28;
    const QSizeF labelBox(column, labelH);
    // One size for all four captions, at most 18, chosen so that the widest still fits its column.
    m_labelPx = groupPixelSize(kLevelLabels, labelBox, boldFont(12), 18);
    for (int i = 0; i < 4; ++i) {
        const int x = margin + (i % 2) * (column + margin);
        const int top = margin + (i / 2) * (rowH + 40);
        // In a very short panel the row can be lower than its label, and the bound keeps the
        // slider's height from going negative.
        sliders[i]->setGeometry(x + column / 2 - 20, top, 40, std::max(0, rowH - labelH));
        m_labels[i]->setGeometry(x, top + rowH - labelH, column, labelH);
        static_cast<SheetLabel *>(m_labels[i])->pixelSize = m_labelPx;
    }
    m_labels[4]->setGeometry(margin, margin + rowH, w - 2 * margin, 40);
    disconnect->setGeometry(margin, h - margin - buttonH, w - 2 * margin, buttonH);
}

// The controller is held by reference and must outlive the page. Only the display and the drawer
// are made here; the button layer and the veil wait for the first painted frame.
DevicePage::DevicePage(std::function<void(const QString &)> send, std::function<void(const QString &)> pinAction,
                       std::function<void()> quit, DeviceController &controller, std::function<bool()> authorized,
                       std::function<bool()> isOrvexStage, QWidget *parent)
    : QWidget(parent), m_send(std::move(send)), m_pinAction(std::move(pinAction)), m_quit(std::move(quit)),
      m_controller(controller), m_authorized(std::move(authorized)), m_isOrvexStage(std::move(isOrvexStage)),
      m_display(new DisplayPainter(this)), m_drawer(new LevelsDrawer(this))
{
    setFocusPolicy(Qt::NoFocus);
    // Holds because paintEvent() first fills the whole page with metal; Qt then need not clear it
    // beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
    controller.displayNotifier.addListener(this, [this](const QByteArray &) { _refreshDisplay(); });
    // Sets all four sliders from the levels already known; a name the device has not reported
    // counts as 0.
    const auto &levels = controller.potsNotifier.value();
    for (int i = 0; i < 4; ++i)
        setSliderLevel(i, levels.value(DeviceController::levelNames().at(i), 0.0));
    controller.potsNotifier.addListener(this, [this](const OrderedMap<double> &) { _refreshPots(); });
    for (int i = 0; i < 4; ++i) {
        QSlider *s = m_drawer->sliders.at(i);
        // Only the user's moves are sent: levels set from the device must not echo back.
        connect(s, &QAbstractSlider::actionTriggered, this, [this, s, i](int) {
            _onPotMoved(DeviceController::levelNames().at(i), s->sliderPosition() / 1023.0);
        });
    }
    connect(m_drawer->disconnect, &QPushButton::clicked, this, [this] {
        if (m_quit)
            m_quit();
    });
}

// The dialog is a child of the page, and left to the base class it would be deleted only after the
// page's own members are gone.
DevicePage::~DevicePage()
{
    if (m_pinDialog)
        delete m_pinDialog.data();
}

// Tries the full height first and falls back to the full width if the face would be too wide. Were
// the ratio 0.5, a page of 416 by 616 would leave 400 by 600 and give a face of 300 by 600,
// centred.
QRectF DevicePage::faceRect() const
{
    // As large as fits, with room around it for its shadow.
    const QRectF room = QRectF(rect()).adjusted(8, 8, -8, -8);
    double h = room.height();
    double w = h * kFaceRatio;
    if (w > room.width()) {
        w = room.width();
        h = w / kFaceRatio;
    }
    return QRectF(room.center() - QPointF(w / 2, h / 2), QSizeF(w, h));
}

// The upper quarter of the face inside its margin; buttonRect() takes the other three quarters and
// starts where this ends. An inner height of 400 splits into 100 and 300.
QRectF DevicePage::displayRect() const
{
    const QRectF inner = faceRect().adjusted(kFaceMargin, kFaceMargin, -kFaceMargin, -kFaceMargin);
    return QRectF(inner.topLeft(), QSizeF(inner.width(), inner.height() / 4));
}

QRectF DevicePage::buttonRect() const
{
    const QRectF inner = faceRect().adjusted(kFaceMargin, kFaceMargin, -kFaceMargin, -kFaceMargin);
    return QRectF(inner.left(), inner.top() + inner.height() / 4, inner.width(), inner.height() * 3 / 4);
}

// Fifty pixels high across the middle: on a page 800 high it starts at y = 375.
QRect DevicePage::veilBand() const
{
    return QRect(0, height() / 2 - 25, width(), 50);
}

// The overlay and the veil may not exist yet. A closed drawer is left out, since open() gives it
// its geometry.
void DevicePage::placeChildren()
{
    m_display->setGeometry(displayRect().adjusted(6, 6, -6, -6).toRect());
    if (m_overlay)
        m_overlay->setGeometry(buttonRect().toRect());
    if (m_veil)
        m_veil->setGeometry(rect());
    if (m_drawer->isVisible())
        m_drawer->setGeometry(rect());
}

void DevicePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void DevicePage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawTiledPixmap(rect(), tile("resources/metal-tile.png"));
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face = faceRect();
    // A soft shadow: a few widening translucent outlines under the face.
    p.setPen(Qt::NoPen);
    // The six shapes are filled and overlap, so the shadow is darkest next to the face and fades
    // outwards. The shift of 3 makes it fall downwards.
    for (int i = 6; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 22));
        p.drawRoundedRect(face.adjusted(-i, -i + 3, i, i + 3), 18 + i, 18 + i);
    }
    QPainterPath shape;
    shape.addRoundedRect(face, 18, 18);
    p.save();
    // The clip rounds the corners of the plastic. It is lifted again before the border is drawn,
    // which would otherwise lose its outer half.
    p.setClipPath(shape);
    p.drawTiledPixmap(face, tile("resources/plastic-tile.png"), face.topLeft());
    p.restore();
    p.setPen(QPen(QColor(0, 0, 0, 200), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    // The display's glass.
    p.setPen(QPen(QColor(0, 0, 0), 2));
    p.setBrush(QColor(8, 12, 16));
    p.drawRoundedRect(displayRect().adjusted(2, 2, -2, -2), 6, 6);
    p.end();
    if (m_firstFrame) {
        m_firstFrame = false;
        // Queued, so that the child widgets are not made in the middle of a paint event.
        QMetaObject::invokeMethod(this, &DevicePage::_backgroundFrameRendered, Qt::QueuedConnection);
    }
}

void DevicePage::_backgroundFrameRendered()
{
    consoleLine(QStringLiteral("background rendered"));
    // With the page as context, the timer is dropped if the page goes away first.
    QTimer::singleShot(10, this, [this] {
        // Has to be set before refresh(), which keeps the veil hidden until then.
        backgroundRendered = true;
        // The button layer needs the laid-out button area.
        m_overlay = new OverlayClass(
            m_controller, m_send, [this] { _openEndDrawer(); },
            [this](const QString &name, double level) { _onPotMoved(name, level); }, m_authorized, m_isOrvexStage, this);
        m_veil = new Veil(*this);
        placeChildren();
        m_overlay->show();
        m_drawer->raise();
        refresh();
        _refreshDisplay();
    });
}

// Brings the buttons and the veil in line with the present edition and authorization. Without an
// authorization function the veil stays hidden. The order of the raises matters: the veil covers
// the buttons, and the drawer lies over the veil.
void DevicePage::refresh()
{
    if (m_overlay)
        m_overlay->relayout();
    if (m_veil) {
        m_veil->setVisible(backgroundRendered && m_authorized && !m_authorized());
        m_veil->raise();
        m_drawer->raise();
    }
    update();
}

void DevicePage::_refreshDisplay()
{
    // Bytes that are no picture (also the empty ones before the first "display") change nothing.
    QImage decoded;
    // Decoding goes into a local image, so a failed one leaves the last good picture on show.
    if (!decoded.loadFromData(m_controller.displayNotifier.value()))
        return;
    picture = decoded;
    m_display->setPicture(picture);
}

// Takes an index from 0 to 3. The exact level is kept in sliderLevels, since the slider can only
// round it: 0.5 becomes 511.5 and so position 512.
void DevicePage::setSliderLevel(int index, double level)
{
    // A level is 0..1: one outside is the nearest end, and one that is no number moves nothing.
    if (std::isnan(level))
        return;
    level = std::clamp(level, 0.0, 1.0);
    sliderLevels[index] = level;
    QSlider *s = m_drawer->sliders.at(index);
    const QSignalBlocker quiet(s);
    s->setValue(int(std::lround(level * 1023)));
}

// Moves only the sliders whose reported level differs from the stored one, so the echo of a level
// just sent changes nothing.
void DevicePage::_refreshPots()
{
    const auto &levels = m_controller.potsNotifier.value();
    for (int i = 0; i < 4; ++i) {
        const double v = levels.value(DeviceController::levelNames().at(i), 0.0);
        if (v != sliderLevels[i])
            setSliderLevel(i, v);
    }
}

// Serves both the sliders and the overlay's keyboard steps, which is why it also sets the slider.
// A name that is not in levelNames() is still sent but moves none.
void DevicePage::_onPotMoved(const QString &name, double level)
{
    consoleAndLog(QStringLiteral("Pot ") + name + QStringLiteral(" moved: ") + formatDouble(level));
    if (m_send)
        m_send(DeviceController::potChangedMessage(name, level));
    const int index = int(DeviceController::levelNames().indexOf(name));
    if (index >= 0)
        setSliderLevel(index, level);
}

void DevicePage::_openEndDrawer()
{
    m_drawer->open();
}

// The dialog is made at the first call and reused after that, as closing only hides it. open()
// returns at once, and the PIN arrives later through submitPin().
void DevicePage::_alertPin()
{
    if (m_pinDialog) {
        m_pinDialog->open();
        return;
    }
    auto *dialog = new QDialog(this);
    m_pinDialog = dialog;
    dialog->setWindowTitle(QStringLiteral("PIN Controllo Remoto"));
    dialog->setStyleSheet(QStringLiteral("QDialog { background: #303030; }"));
    auto *column = new QVBoxLayout(dialog);
    // Ties the dialog to the size its layout wants, so the user cannot resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);
    auto *title = new QLabel(QStringLiteral("PIN Controllo Remoto"), dialog);
    title->setFont(boldFont(20));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeManager::primary().name()));
    column->addWidget(title);
    m_pinField = new QLineEdit(dialog);
    m_pinField->setFixedWidth(200);
    m_pinField->setEchoMode(QLineEdit::Password);
    m_pinField->setAlignment(Qt::AlignCenter);
    // 8226 is the Unicode bullet, shown for each typed character.
    m_pinField->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    column->addWidget(m_pinField, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    auto *note = new QLabel(
        QStringLiteral("You can find or change the remote pin inside the configurations of Orvex Manager"), dialog);
    QFont italic = ThemeManager::font(ThemeManager::Text::mediumBody);
    italic.setPixelSize(16);
    italic.setItalic(true);
    note->setFont(italic);
    note->setWordWrap(true);
    note->setMaximumWidth(350);
    note->setStyleSheet(QStringLiteral("color: grey;"));
    column->addWidget(note);
    auto *connectButton = new QPushButton(QStringLiteral("Connect"), dialog);
    // As an automatic default the button would also be clicked by Return in the field, and
    // submitPin() would run twice, the second time with an empty field.
    connectButton->setAutoDefault(false);
    column->addWidget(connectButton, 0, Qt::AlignRight);
    connect(connectButton, &QPushButton::clicked, this, &DevicePage::submitPin);
    connect(m_pinField, &QLineEdit::returnPressed, this, &DevicePage::submitPin);
    // Frames keep arriving while it is open.
    dialog->open();
    m_pinField->setFocus();
}

// The text is taken before the field is cleared, so a reopened dialog starts empty. The dialog is
// closed before the action runs, and an empty PIN is passed on like any other.
void DevicePage::submitPin()
{
    const QString pin = m_pinField->text();
    m_pinField->clear();
    if (m_pinDialog)
        m_pinDialog->close();
    if (m_pinAction)
        m_pinAction(pin);
}
