/*
 * Builds the keys, knob, captions and pictures of the face from faceItems() and turns clicks,
 * drags and keyboard input into messages for the device. Button presses are sent at once, while
 * turns of the knob are counted in pendingSteps and sent together by a timer every 100 ms. Keys
 * come in through an event filter on the whole application, and a held arrow is repeated by
 * m_repeat, which runs whatever m_repeatStep holds. potMode decides whether the arrows act on the
 * levels or on the device's buttons and encoder. relayout() places everything and rebuilds the
 * layer when the edition has changed.
 */
#include "remote_controller/overlay_page.h"

#include "globals.h"
#include "logger.h"
#include "remote_controller/device_controller.h"
#include "theme_manager.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {
// The size of an icon or a one-colour picture that names none.
constexpr double kDefaultIcon = 36;

// Uses the picture as a mask: its transparency stays and its colours are replaced. The untinted
// source is loaded once and kept, also when loading fails; a missing picture or a side of 0 gives
// a null pixmap.
QPixmap tinted(const QString &asset, const QColor &color, int side)
{
    static QHash<QString, QImage> sources;
    auto it = sources.find(asset);
    if (it == sources.end())
        it = sources.insert(asset, QImage(assetPath(asset)));
    if (it->isNull() || side <= 0)
        return {};
    QImage image = it->scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    // SourceIn keeps the alpha already in the image and takes the colour from the fill, which is
    // why the image is first converted to a format with alpha.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    p.end();
    return QPixmap::fromImage(image);
}

// The content of a button, scaled down to fit its box: the icon or the one-colour picture in the
// LED colour, or the label in white.
void paintContent(QPainter &p, const QRectF &box, const UIItem &item, const QColor &led)
{
    const double fit = std::min(box.width(), box.height());
    // An item without a size gets 36, and no item gets more than its box: 36 in a box 30 high
    // becomes 30.
    const double side = std::min(item.iconSize > 0 ? item.iconSize : kDefaultIcon, fit);
    if (!item.icon.isEmpty()) {
        // A font's pixel size must be above 0, even when the box has shrunk to nothing.
        p.setFont(IconFont::font(std::max(1, int(side))));
        p.setPen(led);
        p.drawText(box, Qt::AlignCenter, IconFont::text(item.icon));
    } else if (item.image.isEmpty()) {
        if (item.label.isEmpty())
            return;
        QFont f = ThemeManager::font(ThemeManager::Text::mediumBody);
        f.setBold(true);
        int px = 18;
        // Tries 18 down to 7 and stops at the first size that fits. If none does, the loop ends
        // with px at 6, which is then used whether it fits or not.
        for (; px > 6; --px) {
            f.setPixelSize(px);
            if (QFontMetricsF(f).horizontalAdvance(item.label) <= box.width() && QFontMetricsF(f).height() <= box.height())
                break;
        }
        f.setPixelSize(px);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, item.label);
    } else {
        const QPixmap pix = tinted(item.image, led, int(side));
        p.drawPixmap(QPointF(box.center().x() - pix.width() / 2.0, box.center().y() - pix.height() / 2.0), pix);
    }
}

// The raised look of the face's keys: a drop shadow, a translucent white face, a black border.
void paintKey(QPainter &p, const QRectF &r, bool round, bool down)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    if (round)
        shape.addEllipse(r);
    else
        shape.addRoundedRect(r, 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110));
    // A pressed key has a shorter shadow and a fainter face, so it seems to sink.
    p.drawPath(shape.translated(0, down ? 1 : 2.5));
    p.setBrush(QColor(255, 255, 255, down ? 40 : 64));
    p.setPen(QPen(Qt::black, 2));
    p.drawPath(shape);
}

// Paints itself from its item and asks the overlay for the LED colour at each paint, so a change
// of LEDs needs no more than an update().
class FaceButton : public QAbstractButton
{
public:
    FaceButton(const UIItem &item, OverlayClass &overlay) : QAbstractButton(&overlay), m_item(item), m_overlay(overlay)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setObjectName(item.id);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The extra room at the bottom is for the shadow, which paintKey() draws up to 2.5 lower
        // than the key.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -3);
        // An icon button is the bare glyph, as high as the widget, with no key behind it.
        if (m_item.type == UIItemType::iconButton) {
            p.setFont(IconFont::font(std::max(1, height())));
            p.setPen(isDown() ? QColor(220, 220, 220) : QColor(Qt::white));
            p.drawText(rect(), Qt::AlignCenter, IconFont::text(m_item.icon));
            return;
        }
        // Everything but a rectButton is drawn round. Of a circle 100 wide the content gets a
        // square of 70, whose diagonal of about 99 stays inside.
        const bool round = m_item.type != UIItemType::rectButton;
        paintKey(p, r, round, isDown());
        if (m_item.type == UIItemType::encoder)
            return;
        // Inside a circle the content keeps to the inscribed square.
        const QRectF box = round ? r.adjusted(r.width() * 0.15, r.height() * 0.15, -r.width() * 0.15, -r.height() * 0.15) : r;
        paintContent(p, box, m_item, m_overlay.ledColor(m_item.id));
    }

    // A copy, so the button does not depend on the overlay's list, which build() replaces.
    const UIItem m_item;
    OverlayClass &m_overlay;
};

// The knob: a tap is "enter", a drag turns it.
class EncoderKnob : public FaceButton
{
public:
    using FaceButton::FaceButton;

protected:
    // The knob replaces the base class's mouse handling, so clicked() is not emitted for the mouse
    // and the release below sends "enter" itself.
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        // m_pressAt stays put to tell a drag from a tap, while m_last follows the pointer to give
        // each move's delta.
        m_pressAt = m_last = e->position();
        m_dragged = false;
        setDown(true);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!(e->buttons() & Qt::LeftButton))
            return;
        const QPointF at = e->position();
        const QPointF delta = at - m_last;
        m_last = at;
        // Once set it stays set until the next press, so a drag that returns to its start still
        // does not count as a tap.
        if ((at - m_pressAt).manhattanLength() >= QApplication::startDragDistance())
            m_dragged = true;
        // Half the width serves as the centre for both x and y, so the knob has to be square.
        m_overlay._panHandler(at, delta, width() / 2.0);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        setDown(false);
        // A release outside the knob or after a drag sends nothing.
        if (!m_dragged && rect().contains(e->position().toPoint()))
            m_overlay._onButtonPressed(QStringLiteral("enter"));
    }

private:
    QPointF m_pressAt, m_last;
    bool m_dragged = false;
};

class Decoration : public QWidget
{
public:
    Decoration(const QString &asset, QWidget *parent) : QWidget(parent), m_image(assetPath(asset))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Scaled down to fit, centred.
        const double s = std::min({1.0, double(width()) / m_image.width(), double(height()) / m_image.height()});
        const QSizeF size(m_image.width() * s, m_image.height() * s);
        p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), m_image);
    }

private:
    QImage m_image;
};

// The caption under a round button. relayout() sets pixelSize on all of them together and then
// asks for a repaint.
class GroupLabel : public QWidget
{
public:
    GroupLabel(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(text);
    }
    int pixelSize = 12;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QFont f = ThemeManager::font(ThemeManager::Text::mediumBody);
        f.setBold(true);
        f.setPixelSize(pixelSize);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, m_text);
    }

private:
    QString m_text;
};

const QStringList &levelNames()
{
    return DeviceController::levelNames();
}
} // namespace

// Goes down from the largest size and returns the first at which every text fits the box in width
// and height. If the widest text takes 104 at 17 px and 98 at 16 px, a box 100 wide gives 16. When
// nothing from 5 up fits, the result is 4, even if that is still too large.
int groupPixelSize(const QStringList &texts, const QSizeF &box, const QFont &base, int largest)
{
    QFont f = base;
    for (int px = largest; px > 4; --px) {
        f.setPixelSize(px);
        const QFontMetricsF m(f);
        bool fits = m.height() <= box.height();
        for (const QString &t : texts)
            fits = fits && m.horizontalAdvance(t) <= box.width();
        if (fits)
            return px;
    }
    return 4;
}

OverlayClass::OverlayClass(DeviceController &controller, Send send, std::function<void()> openDrawer, PotMoved potMoved,
                           std::function<bool()> authorized, std::function<bool()> isOrvexStage, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_send(std::move(send)), m_openDrawer(std::move(openDrawer)),
      m_potMoved(std::move(potMoved)), m_authorized(std::move(authorized)), m_isOrvexStage(std::move(isOrvexStage))
{
    setFocusPolicy(Qt::NoFocus);
    leds = controller.ledsNotifier.value();
    // The handle is kept because the destructor needs it to remove the listener.
    m_ledListener = controller.ledsNotifier.addListener(this, [this](const OrderedMap<int> &map) { _refreshLeds(map); });
    m_report.setInterval(100);
    connect(&m_report, &QTimer::timeout, this, &OverlayClass::_handleTimeout);
    m_report.start();
    connect(&m_repeat, &QTimer::timeout, this, [this] {
        // cancelKeys() empties the function, and calling an empty one would throw.
        if (m_repeatStep)
            m_repeatStep();
    });
    // One handler for the whole application; it never consumes an event.
    qApp->installEventFilter(this);
    // Once the application is inactive the release of a held key may never arrive, and its repeat
    // would run on.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive)
            cancelKeys();
    });
    build();
}

// The event filter and the listener both point to this object and have to go with it. The
// application object and the controller must therefore outlive the overlay.
OverlayClass::~OverlayClass()
{
    qApp->removeEventFilter(this);
    m_controller.ledsNotifier.removeListener(m_ledListener);
    m_report.stop();
    m_repeat.stop();
}

// Also runs again on a layer already in use, so the old widgets are deleted and the maps emptied
// first. The edition it was built for is remembered, and relayout() compares against it.
void OverlayClass::build()
{
    qDeleteAll(m_elements);
    qDeleteAll(m_labels);
    m_elements.clear();
    m_labels.clear();
    m_builtForStage = m_isOrvexStage && m_isOrvexStage();
    items = faceItems(m_builtForStage);
    for (const UIItem &item : std::as_const(items)) {
        QWidget *w = nullptr;
        switch (item.type) {
        case UIItemType::decoration:
            w = new Decoration(item.image, this);
            break;
        case UIItemType::encoder:
            // The knob gets no clicked connection, as it calls the overlay from its own mouse
            // handlers.
            w = new EncoderKnob(item, *this);
            break;
        case UIItemType::iconButton: {
            auto *b = new FaceButton(item, *this);
            connect(b, &QAbstractButton::clicked, this, [this] {
                potMode = true;
                if (m_openDrawer)
                    m_openDrawer();
            });
            w = b;
            break;
        }
        case UIItemType::rectButton:
        case UIItemType::roundButton: {
            auto *b = new FaceButton(item, *this);
            // The id is captured by value: item is only a reference that ends with the loop.
            connect(b, &QAbstractButton::clicked, this, [this, id = item.id] { _onButtonPressed(id); });
            w = b;
            if (item.type == UIItemType::roundButton) {
                auto *label = new GroupLabel(item.label, this);
                // A layer rebuilt while shown (the device turned out to be another edition) shows
                // no child made after it unless told to.
                label->show();
                m_labels.insert(item.id, label);
            }
            break;
        }
        }
        // The id if there is one, else the picture, else the icon. The loop below and relayout()
        // look widgets up with the same rule, so a change has to be made in all three, and no two
        // items may share a key.
        const QString key = !item.id.isEmpty() ? item.id : !item.image.isEmpty() ? item.image : item.icon;
        m_elements.insert(key, w);
        w->show();
    }
    // Later elements are drawn over earlier ones.
    for (const UIItem &item : std::as_const(items)) {
        const QString key = !item.id.isEmpty() ? item.id : !item.image.isEmpty() ? item.image : item.icon;
        m_elements.value(key)->raise();
        if (QWidget *l = m_labels.value(item.id))
            l->raise();
    }
    // Until the first build is complete, relayout() must not start another.
    m_built = true;
    relayout();
}

void OverlayClass::relayout()
{
    // build() ends with its own call of relayout(), which then finds the edition matching, so
    // nothing is left to do here.
    if (m_built && m_isOrvexStage && m_isOrvexStage() != m_builtForStage) {
        build();
        return;
    }
    const double s = scale();
    QStringList roundTexts;
    QSizeF labelBox;
    for (const UIItem &item : std::as_const(items)) {
        const QString key = !item.id.isEmpty() ? item.id : !item.image.isEmpty() ? item.image : item.icon;
        QWidget *w = m_elements.value(key);
        const QRectF r = item.rect(s);
        w->setGeometry(r.toRect());
        if (QWidget *l = m_labels.value(item.id)) {
            // The caption starts 5 below its button and reaches 7 past it on each side: a button
            // 50 wide has a caption box 64 wide.
            const QRectF box(r.left() - 7, r.bottom() + 5, r.width() + 14, r.height());
            l->setGeometry(box.toRect());
            roundTexts << item.label;
            labelBox = box.size();
        }
    }
    QFont base = ThemeManager::font(ThemeManager::Text::mediumBody);
    base.setBold(true);
    // All captions share one size, measured in the box of the last round button, so the fit holds
    // for the others as long as their boxes are no smaller.
    m_roundLabelPx = groupPixelSize(roundTexts, QSizeF(labelBox.width(), std::max(0.0, labelBox.height())), base, 18);
    for (QWidget *l : std::as_const(m_labels)) {
        static_cast<GroupLabel *>(l)->pixelSize = m_roundLabelPx;
        l->update();
    }
}

void OverlayClass::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Only the value 1 counts as lit. Any other value, or an id the device has not reported, gives
// white.
QColor OverlayClass::ledColor(const QString &id) const
{
    if (leds.contains(id) && leds.value(id) == 1)
        return id == QLatin1String("rec") ? ledRed() : ledBlue();
    return Qt::white;
}

// The map is stored before the updates, because the buttons read it through ledColor() when they
// repaint.
void OverlayClass::_refreshLeds(const OrderedMap<int> &map)
{
    leds = map;
    for (QWidget *w : std::as_const(m_elements))
        w->update();
    emit ledsChanged();
}

// The common way out for clicks, taps on the knob and keys.
void OverlayClass::_onButtonPressed(const QString &id)
{
    consoleAndLog(QStringLiteral("Button pressed: ") + id);
    if (m_send)
        m_send(DeviceController::buttonPressedMessage(id));
}

void OverlayClass::_onEncoderChanged(const QString &direction, int steps)
{
    consoleAndLog(QStringLiteral("Encoder changed: ") + direction);
    if (m_send)
        m_send(DeviceController::encoderChangedMessage(direction, steps));
}

// Sends the steps gathered since the last tick as one message with a direction and a positive
// count: -3 goes out as "ccw" with 3. At 0 nothing is sent.
void OverlayClass::_handleTimeout()
{
    if (pendingSteps > 0)
        _onEncoderChanged(QStringLiteral("cw"), pendingSteps);
    else if (pendingSteps < 0)
        _onEncoderChanged(QStringLiteral("ccw"), -pendingSteps);
    pendingSteps = 0;
}

// Turns a move into a direction by the quarter of the knob it happens in. With half = 50, a move
// of 12 downwards at (80, 50) is right of the centre, so vertical is +12, horizontal is 0 and one
// clockwise step is counted.
void OverlayClass::_panHandler(const QPointF &position, const QPointF &delta, double half)
{
    const bool upper = position.y() <= half;
    const bool left = position.x() <= half;
    const double dx = delta.x(), dy = delta.y();
    // Positive is clockwise about the knob's centre.
    const double vertical = std::abs(dy) * (((!left && dy > 0) || (left && dy <= 0)) ? 1 : -1);
    const double horizontal = std::abs(dx) * (((upper && dx > 0) || (!upper && dx <= 0)) ? 1 : -1);
    // Distance adds up over several moves, and a step is counted once it reaches 10: three moves
    // of 4 give one step at 12, and the remaining 2 are dropped. The direction is that of the last
    // move alone, and one move gives at most one step.
    dragDistance += std::hypot(dx, dy);
    if (dragDistance < 10)
        return;
    dragDistance = 0;
    const double sum = vertical + horizontal;
    // A change of direction discards the steps not yet sent: after +3, one step back gives -1 and
    // not 2.
    if (sum > 0)
        pendingSteps = pendingSteps < 0 ? 1 : pendingSteps + 1;
    else if (sum < 0)
        pendingSteps = pendingSteps > 0 ? -1 : pendingSteps - 1;
}

// Gives each key the name that _onKeyPress() compares with. Enter and 0 on the keypad get names of
// their own, which have no action there.
QString OverlayClass::keyLabel(const QKeyEvent &event)
{
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    switch (event.key()) {
    case Qt::Key_Backspace:
        return QStringLiteral("backspace");
    case Qt::Key_Return:
        return QStringLiteral("enter");
    case Qt::Key_Enter:
        return QStringLiteral("numpad enter");
    case Qt::Key_Space:
        return QStringLiteral(" ");
    case Qt::Key_0:
        return keypad ? QStringLiteral("numpad 0") : QStringLiteral("0");
    case Qt::Key_Up:
        return QStringLiteral("arrow up");
    case Qt::Key_Down:
        return QStringLiteral("arrow down");
    case Qt::Key_Left:
        return QStringLiteral("arrow left");
    case Qt::Key_Right:
        return QStringLiteral("arrow right");
    case Qt::Key_Tab:
        return QStringLiteral("tab");
    default:
        break;
    }
    if (event.key() >= Qt::Key_F1 && event.key() <= Qt::Key_F35)
        return QStringLiteral("f%1").arg(event.key() - Qt::Key_F1 + 1);
    // The key code is the same with and without Shift, so the result is a small letter either way.
    if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
        return QString(QChar(event.key() - Qt::Key_A + 'a'));
    // May be empty for a key that types nothing, and then matches no action.
    return event.text().toLower();
}

void OverlayClass::_onKeyPress(QKeyEvent *event, bool down)
{
    const QString label = keyLabel(*event);
    // A released arrow always stops its repeat, so that no step outlives the key.
    if (!down) {
        // Handled before the authorization check, so a repeat also ends if the authorization was
        // lost while the key was down. Releasing any arrow stops it, since there is only one
        // repeat.
        if (label.startsWith(QLatin1String("arrow")))
            m_repeat.stop();
        return;
    }
    // Without an authorization function the keys always work.
    if (m_authorized && !m_authorized())
        return;
    // Keys that stand for exactly one button; those that depend on potMode or change it are
    // handled in the branches below.
    static const QHash<QString, QString> presses = {
        {QStringLiteral("enter"), QStringLiteral("enter")},    {QStringLiteral(" "), QStringLiteral("play")},
        {QStringLiteral("0"), QStringLiteral("stop")},         {QStringLiteral("f1"), QStringLiteral("f1")},
        {QStringLiteral("f2"), QStringLiteral("f2")},          {QStringLiteral("f3"), QStringLiteral("f3")},
        {QStringLiteral("f5"), QStringLiteral("library")},     {QStringLiteral("f6"), QStringLiteral("playlists")},
        {QStringLiteral("f7"), QStringLiteral("shows")},       {QStringLiteral("f8"), QStringLiteral("metro")},
        {QStringLiteral("l"), QStringLiteral("lock")},         {QStringLiteral("s"), QStringLiteral("options")},
    };
    if (const auto it = presses.constFind(label); it != presses.constEnd()) {
        _onButtonPressed(*it);
    } else if (label == QLatin1String("backspace")) {
        _onButtonPressed(QStringLiteral("esc"));
        // Leaves the level mode, so the arrows act on the buttons and the encoder again.
        potMode = false;
    } else if (label == QLatin1String("arrow up") || label == QLatin1String("arrow down")) {
        const bool up = label == QLatin1String("arrow up");
        if (potMode)
            _onPotMovedKeyboard(up ? QStringLiteral("add") : QStringLiteral("sub"), levelNames());
        else
            _onButtonPressed(up ? QStringLiteral("up") : QStringLiteral("down"));
    } else if (label == QLatin1String("p")) {
        potMode = true;
        if (m_openDrawer)
            m_openDrawer();
    } else if (label == QLatin1String("tab")) {
        if (potMode)
            selectedLevel = (selectedLevel + 1) % int(levelNames().size());
    } else if (label == QLatin1String("arrow left") || label == QLatin1String("arrow right")) {
        if (!potMode)
            _onEncoderChangeKeyboard(label == QLatin1String("arrow left") ? QStringLiteral("sub") : QStringLiteral("add"));
    }
}

// Adds a step to pendingSteps every 100 ms until the arrow is released. Sending is left to
// _handleTimeout(), as for a drag on the knob.
void OverlayClass::_onEncoderChangeKeyboard(const QString &direction)
{
    if (potMode)
        return;
    m_repeat.stop();
    const int step = direction == QLatin1String("sub") ? -1 : 1;
    m_repeatStep = [this, step] { pendingSteps += step; };
    m_repeat.start(100);
}

// Starts moving the selected level by 0.01 every 50 ms. Nothing starts outside potMode or before
// the device has reported that level.
void OverlayClass::_onPotMovedKeyboard(const QString &direction, const QStringList &names)
{
    const QString name = names.value(selectedLevel);
    const OrderedMap<double> &levels = m_controller.pots;
    if (!potMode || !levels.contains(name))
        return;
    // Stopped before the step is replaced, as both kinds of repeat share the one timer and
    // function.
    m_repeat.stop();
    m_lastValue = levels.value(name);
    const bool add = direction == QLatin1String("add");
    m_repeatStep = [this, name, add] {
        // Each step starts from the level as the device last reported it.
        const double reported = m_controller.pots.value(name);
        // The last value sent decides whether the end is reached, and the reported one is what
        // gets stepped. With 0.50 sent and 0.48 reported, adding gives 0.49; with 0.995 sent it
        // goes straight to 1.
        double next;
        if (add)
            next = m_lastValue + 0.01 > 1 ? 1 : reported + 0.01;
        else
            next = m_lastValue - 0.01 < 0 ? 0 : reported - 0.01;
        // A reported level near either end could otherwise step past it.
        next = std::clamp(next, 0.0, 1.0);
        m_lastValue = next;
        if (m_potMoved)
            m_potMoved(name, next);
    };
    m_repeat.start(50);
}

// Ends a repeat when the release of its key can no longer be counted on, and drops the step as
// well.
void OverlayClass::cancelKeys()
{
    m_repeat.stop();
    m_repeatStep = nullptr;
}

// Watches without consuming: the result is false throughout, so text fields and other widgets
// still get their keys.
bool OverlayClass::eventFilter(QObject *watched, QEvent *event)
{
    // Every key event reaches the window first and its widgets after: only the window's copy counts.
    if (!watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        // The system's own repeats are skipped. m_repeat sets the pace, and a repeated release
        // would stop it while the key is still down.
        if (!key->isAutoRepeat())
            _onKeyPress(key, event->type() == QEvent::KeyPress);
        break;
    }
    // From here on the release of a held key may go to another window.
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
        cancelKeys();
        break;
    default:
        break;
    }
    return false;
}
