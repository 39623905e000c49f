/*
 * Turns the stored prompter settings into one complete set of display values, all kept as text.
 * The theme decides where colours, font and alignment come from: their own settings for "custom",
 * otherwise a built-in preset. Fallbacks then fill what is still empty, and size and speed words
 * become numbers last, since presets give sizes as words. The table is read only at construction,
 * so later changes need a new object.
 */
#include "OConfigTelePrompter.h"

#include "OConfig.h"

#include <QStringList>

namespace {
// Rows are filled by position and every field is a plain string, so swapping on and off in a row
// would still compile.
struct Preset
{
    const char *theme;
    const char *back;
    const char *on;
    const char *off;
    const char *size;
    const char *family;
    const char *align;
};

// Typeface names as existing devices and displays know them.
const Preset kPresets[] = {
    {"standard", "#000000", "#4274ff", "#ffffff", "medium", "Coolvetiva", "center"},
    {"inverted", "#FFFFFF", "#000000", "#4274ff", "medium", "Coolvetiva", "center"},
    {"big", "#000000", "#faff14", "#ffffff", "large", "BorisBlackBloxx", "center"},
    {"small", "#000000", "#00ff71", "#ffffff", "small", "Rounds Black", "center"},
    {"left", "#000000", "#ffffff", "#ff1414", "medium", "ObelixPro", "left"},
};

// Runs a query on each call. A missing row comes back empty, so the fallbacks cover it.
QString setting(const char *name)
{
    return OConfig(QString::fromLatin1(name)).getValue();
}

void fallback(QString &member, const char *value)
{
    if (member.isEmpty())
        member = QString::fromLatin1(value);
}
} // namespace

OConfigTelePrompter::OConfigTelePrompter()
{
    const QString theme = setting("theme");
    // Read outside the theme choice, because presets hold no speed.
    m_scrollSpeed = setting("scroll_speed");

    if (theme == QLatin1String("custom")) {
        m_backColor = setting("back_color");
        m_onColor = setting("on_color");
        m_offColor = setting("off_color");
        m_fontFamily = setting("font_family");
        m_fontSize = setting("font_size");
        m_textAlign = setting("text_align");
    } else {
        // An unknown or empty theme matches no row and leaves the work to the fallbacks below.
        for (const Preset &p : kPresets) {
            if (theme == QLatin1String(p.theme)) {
                m_backColor = QString::fromLatin1(p.back);
                m_onColor = QString::fromLatin1(p.on);
                m_offColor = QString::fromLatin1(p.off);
                m_fontSize = QString::fromLatin1(p.size);
                m_fontFamily = QString::fromLatin1(p.family);
                m_textAlign = QString::fromLatin1(p.align);
                break;
            }
        }
    }

    fallback(m_backColor, "#000000");
    fallback(m_onColor, "#008dc8");
    fallback(m_offColor, "#ffffff");
    fallback(m_fontFamily, "Coolvetica");
    fallback(m_textAlign, "center");
    fallback(m_scrollSpeed, "100");
    // A stored "0" counts as unset and becomes "48".
    if (m_fontSize.isEmpty() || m_fontSize == QLatin1String("0"))
        m_fontSize = QStringLiteral("48");

    // Words match in any case and other text passes through: theme "big" gives "large" and then
    // "60", while a custom "72" stays "72".
    if (m_fontSize.compare(QLatin1String("small"), Qt::CaseInsensitive) == 0)
        m_fontSize = QStringLiteral("36");
    else if (m_fontSize.compare(QLatin1String("medium"), Qt::CaseInsensitive) == 0)
        m_fontSize = QStringLiteral("48");
    else if (m_fontSize.compare(QLatin1String("large"), Qt::CaseInsensitive) == 0)
        m_fontSize = QStringLiteral("60");

    if (m_scrollSpeed.compare(QLatin1String("slow"), Qt::CaseInsensitive) == 0)
        m_scrollSpeed = QStringLiteral("26");
    else if (m_scrollSpeed.compare(QLatin1String("medium"), Qt::CaseInsensitive) == 0)
        m_scrollSpeed = QStringLiteral("66");
    else if (m_scrollSpeed.compare(QLatin1String("fast"), Qt::CaseInsensitive) == 0)
        m_scrollSpeed = QStringLiteral("120");
}

// Numbers go out as strings, so a size is "48" and not 48.
QJsonObject OConfigTelePrompter::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("back_color"), m_backColor);
    o.insert(QStringLiteral("on_color"), m_onColor);
    o.insert(QStringLiteral("off_color"), m_offColor);
    o.insert(QStringLiteral("font_family"), m_fontFamily);
    o.insert(QStringLiteral("font_size"), m_fontSize);
    o.insert(QStringLiteral("text_align"), m_textAlign);
    o.insert(QStringLiteral("scroll_speed"), m_scrollSpeed);
    return o;
}

// Matches exact case. "theme" is listed although toJson omits it, because it changes the values
// toJson gives.
bool OConfigTelePrompter::hasConfig(QString name)
{
    static const QStringList names = {
        QStringLiteral("back_color"), QStringLiteral("on_color"),  QStringLiteral("off_color"),
        QStringLiteral("font_family"), QStringLiteral("font_size"), QStringLiteral("text_align"),
        QStringLiteral("theme"),      QStringLiteral("scroll_speed"),
    };
    return names.contains(name);
}
