/*
 * Builds the settings page and its colour chooser, and keeps both in step with a KaraokeSettings
 * object. A click or slider move goes to one of the _set methods, which writes the store at once;
 * refresh() then reads the store back and marks the matching buttons and colours, so the buttons
 * hold no state of their own. Colours take a longer path: the dialog keeps its own selection, and
 * the store changes when it is accepted. The constructor must fill the rows and colour buttons
 * before its closing refresh(), and the destructor saves.
 */
#include "settings_page.h"

#include "globals.h"
#include "model/karaoke_settings.h"
#include "theme_manager.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

namespace {
constexpr int kTextPx = 18;

// The explicit size overrides the one that comes with the role, so a change to ThemeManager's
// mediumBody size does not reach the text of this page.
QFont textFont(bool bold = false)
{
    QFont f = ThemeManager::font(ThemeManager::Text::mediumBody);
    f.setPixelSize(kTextPx);
    f.setBold(bold);
    return f;
}

QLabel *whiteLabel(const QString &text, Qt::Alignment align, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(textFont());
    label->setAlignment(align);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: white;"));
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

// A 30 px tall box with a white line across its middle.
class Divider : public QWidget
{
public:
    // With the fixed height of 30, paintEvent() puts the line at y = 15; the rest of the box is
    // spacing, so the layouts need no extra margins around it.
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(30); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() / 2, width(), 1), Qt::white);
    }
};

// A button filled with the colour it sets.
class ColorButton : public QAbstractButton
{
public:
    explicit ColorButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(40);
    }
    // Zero has no alpha, so the button shows no fill until refresh() gives it the stored colour.
    QRgb color = 0;
    QSize sizeHint() const override { return {120, 40}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 90), 1));
        p.setBrush(QColor::fromRgba(color));
        // Half a pixel of inset on each side puts the 1 px pen on pixel centres, which keeps the
        // outline sharp and inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

QPushButton *wideButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFont(textFont(true));
    b->setMinimumHeight(44);
    // The theme colours are written into the style sheet as text when the button is made; a button
    // that already exists does not follow a later change of them.
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; "
                                    "padding: 8px 16px; }")
                         .arg(ThemeManager::primary().name(), ThemeManager::primaryDark().name()));
    return b;
}
} // namespace

ToggleButton::ToggleButton(const QString &label, QWidget *parent) : QAbstractButton(parent)
{
    setText(label);
    setFont(textFont(true));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Derives the unselected face from the primary colour by taking 0.2 off its HSL lightness, with
// hue, saturation and alpha kept. A lightness of 0.5 becomes 0.3, and 0.1 stops at 0, because
// fromHslF() does not accept negative values.
QColor ToggleButton::unselectedColor()
{
    const QColor hsl = ThemeManager::primary().toHsl();
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), std::max(0.0, double(hsl.lightnessF()) - 0.2),
                            hsl.alphaF());
}

QSize ToggleButton::sizeHint() const
{
    // The 24 extra pixels leave 12 on either side of the text. In a narrower row the layout may
    // give less, and paintEvent() then shortens the label with an ellipsis.
    return {fontMetrics().horizontalAdvance(text()) + 24, 44};
}

void ToggleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The bottom inset is one pixel larger to leave room for the shadow: at a height of 44 the
    // face ends at 42 and the shadow, moved down by 1.5, at 43.5, still inside the widget.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -2);
    // A raised look: a soft shadow under the face.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRoundedRect(r.translated(0, 1.5), 8, 8);
    p.setBrush(selected ? ThemeManager::primary() : unselectedColor());
    p.drawRoundedRect(r, 8, 8);
    p.setPen(ThemeManager::primaryDark());
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, int(r.width()) - 8));
}

ColorSwatch::ColorSwatch(QRgb c, QWidget *parent) : QAbstractButton(parent), color(c)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(44, 44);
}

void ColorSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    p.setBrush(QColor::fromRgba(color));
    p.drawEllipse(r);
    if (!marked)
        return;
    // The selected colour: a ring around it and a check in a colour that stands out on it.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 3));
    // A 3 px pen drawn 1.5 px from the edge just fits the widget: the ring covers the outer 3 px,
    // and the disc, inset by 4, stays clear of it.
    p.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    // qGray() weighs the channels by brightness. The yellow 0xFFFFEB3B gives 214 and gets a black
    // check; the indigo 0xFF3F51B5 gives 90 and gets a white one.
    const QColor mark = qGray(color) > 150 ? QColor(Qt::black) : QColor(Qt::white);
    p.setPen(QPen(mark, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = r.center();
    p.drawPolyline(QList<QPointF>{c + QPointF(-8, 0), c + QPointF(-2, 6), c + QPointF(9, -6)});
}

// Lays out one swatch per colour and marks the one equal to `selected`. The comparison covers all
// 32 bits, alpha included, so a stored colour that is not in the list leaves every swatch
// unmarked, yet it stays the selection until another is clicked.
ColorDialog::ColorDialog(const QList<QRgb> &colors, QRgb selected, QWidget *parent)
    : QDialog(parent), m_selected(selected), m_done(wideButton(Translations::text(QStringLiteral("chooseColorDone")), this))
{
    setWindowTitle(Translations::text(QStringLiteral("chooseColor")));
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ThemeManager::primaryDark());
    setPalette(pal);
    auto *column = new QVBoxLayout(this);
    auto *title = whiteLabel(Translations::text(QStringLiteral("chooseColor")), Qt::AlignCenter, this);
    title->setFont(textFont(true));
    column->addWidget(title);

    auto *scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *grid = new QWidget(scroll);
    grid->setAutoFillBackground(true);
    grid->setPalette(pal);
    auto *cells = new QGridLayout(grid);
    constexpr int kColumns = 5;
    for (int i = 0; i < colors.size(); ++i) {
        auto *swatch = new ColorSwatch(colors.at(i), grid);
        swatch->marked = colors.at(i) == m_selected;
        // The colour is captured by value, since `colors` and `i` belong to the constructor and
        // the click comes after it has returned.
        connect(swatch, &QAbstractButton::clicked, this, [this, c = colors.at(i)] { changeColor(c); });
        // Fills row by row: with five columns, index 7 lands in row 1, column 2.
        cells->addWidget(swatch, i / kColumns, i % kColumns);
        m_swatches << swatch;
    }
    scroll->setWidget(grid);
    // Room for five columns and four rows at 52 px a cell, plus 24 px of width for the scroll bar
    // and margins. The text palette's 20 colours make exactly four rows; the other two have 21, so
    // their fifth row may need scrolling.
    scroll->setMinimumSize(kColumns * 52 + 24, 4 * 52);
    column->addWidget(scroll, 1);
    column->addWidget(m_done);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
}

// Moves the mark without closing the dialog or touching the settings. Only accepting passes the
// selection on, so a dialog dismissed with Escape leaves the stored colour as it was.
void ColorDialog::changeColor(QRgb color)
{
    m_selected = color;
    for (ColorSwatch *s : std::as_const(m_swatches)) {
        s->marked = s->color == color;
        s->update();
    }
}

// The lists are function statics, built on the first call and kept until the program ends, which
// is what makes returning a reference valid. `background` is the fall-through answer, so every
// path returns a list.
const QList<QRgb> &SettingsPage::palette(Color which)
{
    static const QList<QRgb> text = {
        0xFFFFFFFF, 0xFFE91E63, 0xFF9C27B0, 0xFF673AB7, 0xFF3F51B5, 0xFF2196F3, 0xFF03A9F4, 0xFF00BCD4, 0xFF009688, 0xFF4CAF50,
        0xFF8BC34A, 0xFFCDDC39, 0xFFFFEB3B, 0xFFFFC107, 0xFFFF9800, 0xFFFF5722, 0xFF795548, 0xFF9E9E9E, 0xFF607D8B, 0xFF000000};
    static const QList<QRgb> highlight = {
        0xFFFFE800, 0xFFF44336, 0xFFE91E63, 0xFF9C27B0, 0xFF673AB7, 0xFF3F51B5, 0xFF2196F3, 0xFF03A9F4, 0xFF00BCD4,
        0xFF009688, 0xFF4CAF50, 0xFF8BC34A, 0xFFB2FF59, 0xFFCDDC39, 0xFFFFEB3B, 0xFFFFC107, 0xFFFF9800, 0xFFFF5722,
        0xFF795548, 0xFF9E9E9E, 0xFF607D8B};
    static const QList<QRgb> background = {
        0xFFFF5252, 0xFFF44336, 0xFFE91E63, 0xFF9C27B0, 0xFF673AB7, 0xFF3F51B5, 0xFF2196F3, 0xFF03A9F4, 0xFF00BCD4,
        0xFF009688, 0xFF4CAF50, 0xFF8BC34A, 0xFFCDDC39, 0xFFFFEB3B, 0xFFFFC107, 0xFFFF9800, 0xFFFF5722, 0xFF795548,
        0xFF9E9E9E, 0xFF607D8B, 0xFF000000};
    switch (which) {
    case Color::text:
        return text;
    case Color::highlight:
        return highlight;
    case Color::background:
        break;
    }
    return background;
}

// `settings` must outlive the page, because the destructor still saves through it. `quit` may be
// empty; the disconnect button then does nothing.
SettingsPage::SettingsPage(KaraokeSettings &settings, std::function<void()> quit, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_quit(std::move(quit))
{
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    // Qualified because SettingsPage::palette(Color) hides the widget's own palette() inside this
    // class.
    QPalette pal = QWidget::palette();
    pal.setColor(QPalette::Window, ThemeManager::primaryDark());
    setPalette(pal);

    // Opening: the sliders and the rows start from the store.
    textAdj = settings.textAdjMs;
    chordAdj = settings.chordsAdjMs;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *title = whiteLabel(Translations::text(QStringLiteral("settings")), Qt::AlignCenter, this);
    title->setFont(ThemeManager::font(ThemeManager::Text::mediumTitle));
    // This replaces the sheet set by whiteLabel() as a whole, so the white gives way to the
    // primary colour.
    title->setStyleSheet(QStringLiteral("color: %1; padding: 14px;").arg(ThemeManager::primary().name()));
    outer->addWidget(title);

    auto *scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: %1; width: 8px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: #777; border-radius: 4px; min-height: 40px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(ThemeManager::primaryDark().name()));
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(true);
    content->setPalette(pal);
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(12, 0, 12, 30);
    list->setSpacing(8);

    // Makes a slider with its caption and hands the caption back through `label`, which the setter
    // `set` writes to later. The slider counts in steps of 50 ms, so -10 to 10 means -500 to 500
    // ms.
    auto slider = [&](double value, QLabel *&label, const char *key, void (SettingsPage::*set)(int)) {
        auto *s = new QSlider(Qt::Horizontal, content);
        s->setFocusPolicy(Qt::NoFocus);
        s->setRange(-10, 10);
        s->setTickPosition(QSlider::NoTicks);
        s->setStyleSheet(ThemeManager::sliderStyle(Qt::Horizontal));
        s->setPageStep(1);
        // Set before valueChanged is connected, so that opening the page never alters the store. A
        // stored 120 puts the handle at step 2 while the caption still says 120; a stored 700
        // would be step 14 and is held at 10. The store takes the rounded value only once the
        // slider moves.
        s->setValue(int(std::lround(value / 50)));
        label = whiteLabel(Translations::text(QLatin1String(key), formatDouble(value)), Qt::AlignCenter, content);
        connect(s, &QSlider::valueChanged, this, [this, set](int v) { (this->*set)(v); });
        list->addWidget(s);
        list->addWidget(label);
        return s;
    };
    auto divider = [&] { list->addWidget(new Divider(content)); };
    // Adds a title and a row of buttons, where the position of a key is the index passed to `act`.
    // Each call appends a row to m_rows, and refresh() pairs those rows with its flag lists by
    // position, so the order of the calls below is fixed.
    auto choices = [&](const char *titleKey, const QList<const char *> &keys, const std::function<void(int)> &act) {
        list->addWidget(whiteLabel(Translations::text(QLatin1String(titleKey)), Qt::AlignCenter, content));
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        QList<ToggleButton *> buttons;
        for (int i = 0; i < keys.size(); ++i) {
            auto *b = new ToggleButton(Translations::text(QLatin1String(keys.at(i))), content);
            // `act` and `i` are copied into the connection, since both are gone by the time of a
            // click.
            connect(b, &QAbstractButton::clicked, this, [act, i] { act(i); });
            row->addWidget(b);
            buttons << b;
        }
        list->addLayout(row);
        m_rows << buttons;
    };

    m_textSlider = slider(textAdj, m_textLabel, "moveTextMs", &SettingsPage::_setTextAdj);
    divider();
    m_chordSlider = slider(chordAdj, m_chordLabel, "moveChordsMs", &SettingsPage::_setChordAdj);
    divider();
    choices("textSize", {"textSizeSmall", "textSizeMedium", "textSizeBig"}, [this](int i) { _setTextSize(i); });
    divider();
    choices("textAlignment", {"textAlignmentLeft", "textAlignmentCentered"}, [this](int i) { _setTextAlign(i); });
    divider();

    list->addWidget(whiteLabel(Translations::text(QStringLiteral("textColor")), Qt::AlignCenter, content));
    // The order must follow the values of Color: refresh() turns a button's position in
    // m_colorButtons back into a Color by a cast.
    const std::pair<const char *, Color> colorRows[] = {
        {"textColorNormal", Color::text}, {"textColorHighlight", Color::highlight}, {"textColorBackground", Color::background}};
    for (const auto &[key, which] : colorRows) {
        auto *row = new QHBoxLayout;
        row->addWidget(whiteLabel(Translations::text(QLatin1String(key)), Qt::AlignLeft | Qt::AlignVCenter, content), 1);
        auto *button = new ColorButton(content);
        connect(button, &QAbstractButton::clicked, this, [this, w = which] { openColorDialog(w); });
        row->addWidget(button, 2);
        list->addLayout(row);
        m_colorButtons << button;
    }
    divider();
    choices("chordsStyle", {"chordsStyleInternational", "chordsStyleItalian"},
            [this](int i) { _setItalianChords(i == 1); });
    divider();
    // The fourth mode (guitar) has no button.
    choices("chordsMode", {"chordsModeOff", "chordsModeText", "chordsModePiano"}, [this](int i) { _setChordMode(i); });
    divider();
    m_disconnect = wideButton(Translations::text(QStringLiteral("disconnect")), content);
    connect(m_disconnect, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, hence the test.
        if (m_quit)
            m_quit();
    });
    list->addWidget(m_disconnect);
    list->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    refresh();
}

SettingsPage::~SettingsPage()
{
    // The drawer closes: what changed is written.
    m_settings.saveSettings();
}

// Brings the choice rows and colour buttons in line with the store; the sliders and their captions
// are left to their own setters. Each flag list is rewritten whole, so at most one entry is true.
// In guitar mode the index is past the three chord buttons, and none of them is lit.
void SettingsPage::refresh()
{
    auto select = [](QList<bool> &flags, int index) {
        for (int i = 0; i < flags.size(); ++i)
            flags[i] = i == index;
    };
    select(textSizeRow, int(m_settings.textSize()));
    select(textAlignRow, int(m_settings.textAlign));
    select(chordNamesRow, m_settings.italianChords ? 1 : 0);
    select(chordModeRow, int(m_settings.chordMode()));
    // Same order as the choices() calls in the constructor: size, alignment, chord names, chord
    // mode. Each list needs at least as many flags as its row has buttons, since at(i) is read for
    // every button.
    const QList<bool> *flags[] = {&textSizeRow, &textAlignRow, &chordNamesRow, &chordModeRow};
    for (int r = 0; r < m_rows.size(); ++r) {
        for (int i = 0; i < m_rows.at(r).size(); ++i) {
            m_rows.at(r).at(i)->selected = flags[r]->at(i);
            m_rows.at(r).at(i)->update();
        }
    }
    for (int c = 0; c < m_colorButtons.size(); ++c) {
        static_cast<ColorButton *>(m_colorButtons.at(c))->color = colorOf(Color(c));
        m_colorButtons.at(c)->update();
    }
}

// Takes a slider step, not milliseconds: step 3 stores 150 and step -10 stores -500. The caption
// is rewritten here because refresh() does not touch it.
void SettingsPage::_setTextAdj(int value)
{
    textAdj = value * 50.0;
    m_settings.textAdjMs = textAdj;
    m_textLabel->setText(Translations::text(QStringLiteral("moveTextMs"), formatDouble(textAdj)));
    emit settingsChanged();
}

void SettingsPage::_setChordAdj(int value)
{
    chordAdj = value * 50.0;
    m_settings.chordsAdjMs = chordAdj;
    m_chordLabel->setText(Translations::text(QStringLiteral("moveChordsMs"), formatDouble(chordAdj)));
    emit settingsChanged();
}

void SettingsPage::_setTextSize(int index)
{
    // The clamp keeps the cast within the three sizes: an index of 5 becomes 2 and -1 becomes 0.
    m_settings.setTextSize(KarTextSize(std::clamp(index, 0, 2)));
    refresh();
}

void SettingsPage::_setTextAlign(int index)
{
    m_settings.textAlign = KarTextAlign(std::clamp(index, 0, 1));
    refresh();
    emit settingsChanged();
}

void SettingsPage::_setItalianChords(bool italian)
{
    m_settings.italianChords = italian;
    refresh();
    emit settingsChanged();
}

void SettingsPage::_setChordMode(int index)
{
    // The upper limit is 3, not 2, so that a caller can still choose the mode that has no button.
    m_settings.setChordMode(KarChordMode(std::clamp(index, 0, 3)));
    refresh();
}

QRgb SettingsPage::colorOf(Color which) const
{
    switch (which) {
    case Color::text:
        return m_settings.textColor;
    case Color::highlight:
        return m_settings.textHighColor;
    case Color::background:
        break;
    }
    return m_settings.bgColor;
}

// Writes the store and nothing else; the caller has to refresh the buttons and emit
// settingsChanged, as openColorDialog() does.
void SettingsPage::setColor(Color which, QRgb color)
{
    switch (which) {
    case Color::text:
        m_settings.textColor = color;
        break;
    case Color::highlight:
        m_settings.textHighColor = color;
        break;
    case Color::background:
        m_settings.bgColor = color;
        break;
    }
}

ColorDialog *SettingsPage::openColorDialog(Color which)
{
    // Replaces a dialog that is still open. deleteLater() waits for the event loop, so the old
    // dialog is destroyed after m_dialog already points to the new one.
    if (m_dialog)
        m_dialog->deleteLater();
    m_dialog = new ColorDialog(palette(which), colorOf(which), this);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    ColorDialog *dialog = m_dialog;
    // Captures the dialog itself, not m_dialog, so the colour comes from the dialog that was
    // accepted, and `which` still names the colour it was opened for.
    connect(dialog, &QDialog::accepted, this, [this, dialog, which] {
        setColor(which, dialog->selected());
        refresh();
        emit settingsChanged();
    });
    connect(dialog, &QObject::destroyed, this, [this, dialog] {
        // The comparison matters when one dialog has replaced another: the late end of the old one
        // must not clear the pointer to the new one. The address is only compared, since the
        // dialog's own part is already gone.
        if (m_dialog == dialog)
            m_dialog = nullptr;
    });
    // Frames keep arriving: the dialog never blocks the event loop.
    dialog->open();
    return dialog;
}
