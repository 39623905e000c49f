#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

// The one application theme: colours by role and the text sizes (logical pixels, black).
class ThemeManager
{
public:
    static QColor primary() { return QColor::fromRgba(0xFFFFE800); }
    static QColor primaryLight() { return QColor::fromRgba(0xFF666666); }
    static QColor primaryDark() { return QColor::fromRgba(0xFF2B2B2B); }
    static QColor splash() { return QColor::fromRgba(0xFFFFE800); }
    static QColor disabled() { return QColor::fromRgba(0xFF666666); }
    static QColor secondary() { return QColor::fromRgba(0x88E6D200); }

    enum class Text { largeTitle, mediumTitle, largeBody, mediumBody, largeLabel };
    static int pixelSize(Text role);
    // The application font at that role's size (pixel sizes: a point would be 1.33 px larger).
    static QFont font(Text role);
    static QPalette palette();
    // Sliders in the theme: a light groove and a primary handle.
    static QString sliderStyle(Qt::Orientation orientation);
    static void apply(QApplication &app);
};

// The bundled typefaces: DejaVu Sans as the application font, DejaVu Sans Mono under the family
// name "AurulentSansMono", and the Material Icons font. Loaded once, before any widget.
bool loadAppFonts();
QFont monoFont(int pixelSize, bool bold = false);

// Material Design icons by name, drawn with the bundled icon font.
class IconFont
{
public:
    static QString family();
    // The icon's codepoint, 0 for an unknown name.
    static char32_t codepoint(const QString &name);
    static QString text(const QString &name);
    static QFont font(int pixelSize);
    static QStringList names();
};
