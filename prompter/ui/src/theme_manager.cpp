/*
 * Provides the look shared by the widgets: text sizes, palette, slider style, and the text and
 * icon fonts. loadAppFonts() has to run first, once a QApplication exists, because it registers
 * the bundled fonts, sets the application font that ThemeManager::font() starts from, and records
 * the icon family that IconFont uses. Icons are then asked for by name, turned into a character by
 * a table and drawn with IconFont::font().
 */
#include "theme_manager.h"

#include "logger.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>

namespace {
// The CJK face of Debian's fonts-noto-cjk (one collection holds every variant's glyphs).
constexpr const char *kCjkFamily = "Noto Sans CJK JP";
} // namespace

int ThemeManager::pixelSize(Text role)
{
    switch (role) {
    case Text::largeTitle:
        return 26;
    case Text::mediumTitle:
        return 22;
    case Text::largeBody:
        return 24;
    case Text::mediumBody:
        return 18;
    case Text::largeLabel:
        return 20;
    }
    // Reached only by a value outside the enum; it falls back to the mediumBody size.
    return 18;
}

QFont ThemeManager::font(Text role)
{
    // Family and weight come from the application font, so only the pixel size differs between
    // roles. Before loadAppFonts() has run this is still the system's default font.
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize(role));
    return f;
}

QPalette ThemeManager::palette()
{
    QPalette p;
    p.setColor(QPalette::Window, primaryDark());
    p.setColor(QPalette::WindowText, primary());
    p.setColor(QPalette::Base, primaryDark());
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, primary());
    p.setColor(QPalette::ButtonText, primaryDark());
    p.setColor(QPalette::Highlight, primary());
    p.setColor(QPalette::HighlightedText, primaryDark());
    // Setting a role without a group covers all groups, disabled included. These two lines must
    // therefore come after the general ones, or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled());
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled());
    return p;
}

QString ThemeManager::sliderStyle(Qt::Orientation orientation)
{
    const bool vertical = orientation == Qt::Vertical;
    // One template serves both directions: %1 names the direction, %2 the groove's thickness and
    // %4 the handle's shape. The negative margins let the handle reach beyond the 6 px groove: 8
    // px on both sides of a horizontal one, 11 px on a vertical one.
    return QStringLiteral("QSlider::groove:%1 { background: rgba(255,255,255,90); border-radius: 3px; %2: 6px; }"
                          "QSlider::handle:%1 { background: %3; border: 1px solid #111; border-radius: 4px; %4 }"
                          "QSlider::sub-page:%1 { background: %5; border-radius: 3px; }"
                          "QSlider::add-page:%1 { background: %5; border-radius: 3px; }")
        .arg(vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal"),
             vertical ? QStringLiteral("width") : QStringLiteral("height"), primary().name(),
             vertical ? QStringLiteral("height: 18px; margin: 0 -11px;") : QStringLiteral("width: 18px; margin: -8px 0;"),
             vertical ? QStringLiteral("rgba(255,255,255,60)") : QStringLiteral("rgba(255,255,255,90)"));
}

void ThemeManager::apply(QApplication &app)
{
    app.setPalette(palette());
}

namespace {
// Written by loadAppFonts() and read by IconFont::family(). As a static inside a function it is
// built on first use, whatever the order of initialisation elsewhere.
QString &iconFamily()
{
    static QString family;
    return family;
}
} // namespace

// Does its work once; later calls return the first result without another attempt. The result is
// false when a bundled font fails to load, but the rest are still tried. A missing CJK font is
// only logged and does not change it.
bool loadAppFonts()
{
    static bool loaded = false;
    static bool ok = true;
    if (loaded)
        return ok;
    loaded = true;
    static const char *files[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                                  "DejaVuSansMono-Bold.ttf", "MaterialIcons-Regular.ttf"};
    for (const char *file : files) {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + QLatin1String(file));
        if (id < 0) {
            consoleLine(QStringLiteral("Font not loaded: ") + QLatin1String(file));
            ok = false;
            continue;
        }
        if (QLatin1String(file).startsWith(QLatin1String("MaterialIcons")))
            iconFamily() = QFontDatabase::applicationFontFamilies(id).value(0);
    }
    // Any monospaced face may stand for "AurulentSansMono": the bundled DejaVu Sans Mono does,
    // with its files unchanged.
    QFont::insertSubstitutions(QStringLiteral("AurulentSansMono"),
                               {QStringLiteral("DejaVu Sans Mono"), QLatin1String(kCjkFamily)});
    QFont::insertSubstitution(QStringLiteral("DejaVu Sans"), QLatin1String(kCjkFamily));
    // Japanese, Chinese and Korean: DejaVu has none of their glyphs. Debian's fonts-noto-cjk
    // (installed with the program) has them; it is taken from its place even when the font
    // configuration does not list it, and never bundled (it is some 40 MB).
    static const char *cjkFiles[] = {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                                     "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"};
    if (!QFontDatabase::families().contains(QLatin1String(kCjkFamily))) {
        for (const char *file : cjkFiles)
            if (QFileInfo::exists(QLatin1String(file)) && QFontDatabase::addApplicationFont(QLatin1String(file)) < 0)
                consoleLine(QStringLiteral("Font not loaded: ") + QLatin1String(file));
    }
    // Asked again because the loop above may have just added the family. A file that does not
    // exist passes silently there, so this is the line that reports it.
    if (!QFontDatabase::families().contains(QLatin1String(kCjkFamily)))
        consoleLine(QStringLiteral("No font for Japanese, Chinese and Korean text: install fonts-noto-cjk"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    return ok;
}

// The family asked for is reached through the substitution set in loadAppFonts(); the style hint
// still steers Qt to a fixed-width face if neither that family nor its substitutes are found.
QFont monoFont(int pixelSize, bool bold)
{
    QFont f(QStringLiteral("AurulentSansMono"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setStyleHint(QFont::Monospace);
    return f;
}

QString IconFont::family()
{
    return iconFamily().isEmpty() ? QStringLiteral("Material Icons") : iconFamily();
}

namespace {
struct Icon
{
    const char *name;
    char32_t codepoint;
};
// Every codepoint is present in the packaged font. The sharp variants are not packaged; the
// plain ones stand in for them.
constexpr Icon kIcons[] = {
    {"arrow_drop_up", 0xe5c7},  {"arrow_drop_down", 0xe5c5}, {"stop", 0xe047},           {"stop_sharp", 0xe047},
    {"play_arrow", 0xe037},     {"play_arrow_sharp", 0xe037}, {"circle", 0xef4a},        {"tune", 0xe429},
    {"mic", 0xe029},            {"music_note", 0xe405},       {"settings_remote", 0xe8c7}, {"settings", 0xe8b8},
    {"keyboard", 0xe312},       {"close", 0xe5cd},            {"warning", 0xe002},
};
} // namespace

// Returns 0 for an unknown name, which text() turns into an empty string, so a misspelt icon shows
// nothing. The match is exact and case-sensitive.
char32_t IconFont::codepoint(const QString &name)
{
    for (const Icon &icon : kIcons)
        if (name == QLatin1String(icon.name))
            return icon.codepoint;
    return 0;
}

QString IconFont::text(const QString &name)
{
    const char32_t cp = codepoint(name);
    // The length of 1 is needed because `cp` is a single value with no terminating zero after it.
    return cp ? QString::fromUcs4(&cp, 1) : QString();
}

QFont IconFont::font(int pixelSize)
{
    QFont f(family());
    f.setPixelSize(pixelSize);
    // Without merging, Qt does not borrow a missing glyph from another font, so an icon is never
    // replaced by an unrelated character.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

QStringList IconFont::names()
{
    QStringList out;
    for (const Icon &icon : kIcons)
        out << QLatin1String(icon.name);
    return out;
}
