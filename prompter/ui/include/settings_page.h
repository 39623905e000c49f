#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QList>
#include <QRgb>
#include <QWidget>

#include <functional>

class KaraokeSettings;
class QLabel;
class QPushButton;
class QSlider;

// One choice of a row of choices: a raised button with radius 8 and its label in the theme's dark
// primary colour, filled with the primary colour when selected and with that colour 0.2 darker in
// HSL lightness (not below 0) when not.
class ToggleButton : public QAbstractButton
{
    Q_OBJECT

public:
    ToggleButton(const QString &label, QWidget *parent = nullptr);
    bool selected = false;
    static QColor unselectedColor();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A round swatch of a colour dialog; the selected one is ringed.
class ColorSwatch : public QAbstractButton
{
    Q_OBJECT

public:
    ColorSwatch(QRgb color, QWidget *parent = nullptr);
    const QRgb color;
    bool marked = false;
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// "chooseColor": a scrollable grid of round swatches of one palette with the selected colour
// marked, and "chooseColorDone", which keeps the selection. Leaving it otherwise changes nothing.
class ColorDialog : public QDialog
{
    Q_OBJECT

public:
    ColorDialog(const QList<QRgb> &colors, QRgb selected, QWidget *parent = nullptr);
    QRgb selected() const { return m_selected; }
    const QList<ColorSwatch *> &swatches() const { return m_swatches; }
    QPushButton *doneButton() const { return m_done; }
    // A tap on a swatch.
    void changeColor(QRgb color);

private:
    QRgb m_selected;
    QList<ColorSwatch *> m_swatches;
    QPushButton *m_done;
};

// The settings drawer: timing corrections, text size and alignment, the three colours, chord names
// and chord mode, and the disconnect button. Every control writes into the display settings at
// once; they are saved when the page goes away.
class SettingsPage : public QWidget
{
    Q_OBJECT

public:
    enum class Color { text, highlight, background };
    static const QList<QRgb> &palette(Color which);

    SettingsPage(KaraokeSettings &settings, std::function<void()> quit, QWidget *parent = nullptr);
    ~SettingsPage() override;

    double textAdj = 0;
    double chordAdj = 0;
    QList<bool> textSizeRow{false, false, false};
    QList<bool> textAlignRow{false, false};
    QList<bool> chordNamesRow{false, false};
    QList<bool> chordModeRow{false, false, false, false};

    void _setTextAdj(int value);
    void _setChordAdj(int value);
    void _setTextSize(int index);
    void _setTextAlign(int index);
    void _setItalianChords(bool italian);
    void _setChordMode(int index);
    // Opens the dialog of one colour setting (not waited for).
    ColorDialog *openColorDialog(Color which);

    QSlider *textSlider() const { return m_textSlider; }
    QSlider *chordSlider() const { return m_chordSlider; }
    QLabel *textSliderLabel() const { return m_textLabel; }
    QLabel *chordSliderLabel() const { return m_chordLabel; }
    // The buttons of a row: 0 text size, 1 alignment, 2 chord names, 3 chord mode.
    QList<ToggleButton *> row(int which) const { return m_rows.value(which); }
    QAbstractButton *colorButton(Color which) const { return m_colorButtons.value(int(which)); }
    QPushButton *disconnectButton() const { return m_disconnect; }
    ColorDialog *colorDialog() const { return m_dialog; }

signals:
    // A setting changed that the views read at each drawing.
    void settingsChanged();

private:
    void refresh();
    QRgb colorOf(Color which) const;
    void setColor(Color which, QRgb color);

    KaraokeSettings &m_settings;
    std::function<void()> m_quit;
    QSlider *m_textSlider;
    QSlider *m_chordSlider;
    QLabel *m_textLabel;
    QLabel *m_chordLabel;
    QList<QList<ToggleButton *>> m_rows;
    QList<QAbstractButton *> m_colorButtons;
    QPushButton *m_disconnect;
    ColorDialog *m_dialog = nullptr;
};
