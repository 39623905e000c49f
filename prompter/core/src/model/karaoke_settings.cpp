/*
 * Holds the karaoke display settings and moves them between memory and QSettings. _internal builds
 * an object and loads it at once, and karSettings hands out one shared instance made on first use.
 * On loading, a stored value passes a strict reader, and one that fails is reported while its
 * field keeps the value it had. saveSettings writes the whole set under the same keys, so a key or
 * format changed on one side must change on the other.
 */
#include "model/karaoke_settings.h"

#include "logger.h"

#include <QSettings>

#include <cmath>
#include <memory>

// The enumerator's number picks the name, so the table must follow the enumerators' order and v
// must lie in 0 to 2: a value of 1 gives "KarTextSize.medium".
QString toString(KarTextSize v)
{
    static const char *names[] = {"small", "medium", "large"};
    return QStringLiteral("KarTextSize.") + QLatin1String(names[int(v)]);
}

QString toString(KarTextAlign v)
{
    static const char *names[] = {"left", "center"};
    return QStringLiteral("KarTextAlign.") + QLatin1String(names[int(v)]);
}

QString toString(KarChordMode v)
{
    static const char *names[] = {"none", "text", "piano", "guitar"};
    return QStringLiteral("KarChordMode.") + QLatin1String(names[int(v)]);
}

namespace {
std::unique_ptr<QSettings> openSettings(const QString &file)
{
    // An empty file name selects the application's default store, which QSettings finds by the
    // organization and application names set for the process.
    if (file.isEmpty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(file, QSettings::NativeFormat);
}

// Each reader answers nothing for a value it cannot use; that key then keeps its default.
std::optional<int> readIndex(const QSettings &s, const char *key, int count)
{
    bool ok = false;
    // Going through text treats a number and its INI text form alike. count is exclusive, so 3
    // admits 0, 1 and 2.
    const int v = s.value(QLatin1String(key)).toString().toInt(&ok);
    if (!ok || v < 0 || v >= count)
        return std::nullopt;
    return v;
}

std::optional<int> readInt(const QSettings &s, const char *key)
{
    bool ok = false;
    const int v = s.value(QLatin1String(key)).toString().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

std::optional<double> readDouble(const QSettings &s, const char *key)
{
    bool ok = false;
    const double v = s.value(QLatin1String(key)).toString().toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// Takes just the two words a bool turns into as text; "1" or "True" gives nullopt.
std::optional<bool> readBool(const QSettings &s, const char *key)
{
    const QString v = s.value(QLatin1String(key)).toString();
    if (v == QLatin1String("true"))
        return true;
    if (v == QLatin1String("false"))
        return false;
    return std::nullopt;
}

void reportUnusable(const char *key)
{
    consoleLine(QStringLiteral("Stored setting %1 is unusable, keeping its default").arg(QLatin1String(key)));
}
} // namespace

KaraokeSettings::KaraokeSettings(const QString &settingsFile) : m_settingsFile(settingsFile) {}

std::unique_ptr<KaraokeSettings> KaraokeSettings::_internal(const QString &settingsFile)
{
    std::unique_ptr<KaraokeSettings> settings(new KaraokeSettings(settingsFile));
    settings->_loadSettings();
    return settings;
}

// Pads to eight hex digits, a form parseColor reads back to the same value: 0x0000ff00 becomes
// "(0x0000ff00)".
QString KaraokeSettings::colorText(QRgb color)
{
    return QStringLiteral("(0x%1)").arg(quint32(color), 8, 16, QLatin1Char('0'));
}

// Finds the first "(0x" and takes what follows up to the next "(0x", the closing bracket or the
// end of the text. "Color(0xff112233)" leaves "ff112233"; the nine digits "1ff112233" give the
// same colour, since the leading one is dropped.
std::optional<QRgb> KaraokeSettings::parseColor(const QString &text)
{
    const QString marker = QStringLiteral("(0x");
    const int start = text.indexOf(marker);
    if (start < 0)
        return std::nullopt;
    QString part = text.mid(start + marker.size());
    const int second = part.indexOf(marker);
    if (second >= 0)
        part.truncate(second);
    const int close = part.indexOf(QLatin1Char(')'));
    if (close >= 0)
        part.truncate(close);
    if (part.isEmpty())
        return std::nullopt;
    // toUInt alone would let through spaces around the digits or another 0x prefix.
    for (const QChar c : part)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return std::nullopt;
    // The low 32 bits are the last eight digits.
    bool ok = false;
    const quint32 v = part.right(8).toUInt(&ok, 16);
    return ok ? std::optional<QRgb>(v) : std::nullopt;
}

void KaraokeSettings::_loadSettings()
{
    const auto s = openSettings(m_settingsFile);
    // Asking for presence first keeps a missing key silent, while a key that is there but
    // unreadable gets reported.
    auto present = [&](const char *key) { return s->contains(QLatin1String(key)); };

    if (present("TextSize")) {
        if (const auto v = readIndex(*s, "TextSize", 3))
            setTextSize(KarTextSize(*v));
        else
            reportUnusable("TextSize");
    }
    if (present("TextAlign")) {
        if (const auto v = readIndex(*s, "TextAlign", 2))
            textAlign = KarTextAlign(*v);
        else
            reportUnusable("TextAlign");
    }
    const std::pair<const char *, QRgb *> colors[] = {
        {"TextHighColor", &textHighColor}, {"TextColor", &textColor}, {"BgColor", &bgColor}};
    for (const auto &[key, field] : colors) {
        if (!present(key))
            continue;
        if (const auto v = parseColor(s->value(QLatin1String(key)).toString()))
            *field = *v;
        else
            reportUnusable(key);
    }
    if (present("ChordMode")) {
        if (const auto v = readIndex(*s, "ChordMode", 4))
            setChordMode(KarChordMode(*v));
        else
            reportUnusable("ChordMode");
    }
    const std::pair<const char *, double *> doubles[] = {{"TextAdjMs", &textAdjMs}, {"ChordsAdjMs", &chordsAdjMs}};
    for (const auto &[key, field] : doubles) {
        if (!present(key))
            continue;
        if (const auto v = readDouble(*s, key))
            *field = *v;
        else
            reportUnusable(key);
    }
    if (present("ItalianChords")) {
        if (const auto v = readBool(*s, "ItalianChords"))
            italianChords = *v;
        else
            reportUnusable("ItalianChords");
    }
    if (present("PreferredInstr")) {
        if (const auto v = readInt(*s, "PreferredInstr"))
            preferredInstr = *v;
        else
            reportUnusable("PreferredInstr");
    }
}

void KaraokeSettings::saveSettings()
{
    const auto s = openSettings(m_settingsFile);
    // Enumerators are stored as numbers, so renumbering them would change the meaning of settings
    // already saved.
    s->setValue(QStringLiteral("TextSize"), int(textSize()));
    s->setValue(QStringLiteral("TextAlign"), int(textAlign));
    s->setValue(QStringLiteral("TextHighColor"), colorText(textHighColor));
    s->setValue(QStringLiteral("TextColor"), colorText(textColor));
    s->setValue(QStringLiteral("BgColor"), colorText(bgColor));
    s->setValue(QStringLiteral("ChordMode"), int(chordMode()));
    s->setValue(QStringLiteral("TextAdjMs"), textAdjMs);
    s->setValue(QStringLiteral("ChordsAdjMs"), chordsAdjMs);
    s->setValue(QStringLiteral("ItalianChords"), italianChords);
    s->setValue(QStringLiteral("PreferredInstr"), preferredInstr);
    s->sync();
}

KaraokeSettings &karSettings()
{
    // release() leaves the object to the static pointer, so the reference stays valid even while
    // other statics are destroyed at exit.
    static KaraokeSettings *settings = KaraokeSettings::_internal().release(); // never destroyed
    return *settings;
}
