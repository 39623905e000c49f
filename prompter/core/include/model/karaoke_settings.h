#pragma once

#include "value_notifier.h"

#include <QRgb>
#include <QString>

#include <memory>
#include <optional>

enum class KarTextSize { small = 0, medium = 1, large = 2 };
enum class KarTextAlign { left = 0, center = 1 };
enum class KarChordMode { none = 0, text = 1, piano = 2, guitar = 3 };

// "KarTextSize.large" and the like, for the console.
QString toString(KarTextSize v);
QString toString(KarTextAlign v);
QString toString(KarChordMode v);

// The display preferences: lyrics size, alignment and colours, chord display, timing
// corrections and the preferred score instrument. Stored in the preferences file under ten
// keys; a stored value that cannot be used leaves only its own field at the default.
class KaraokeSettings
{
public:
    // Defaults, then the stored values of `settingsFile` (empty: the program's preferences).
    static std::unique_ptr<KaraokeSettings> _internal(const QString &settingsFile = {});

    ValueNotifier<KarTextSize> textSizeNotifier{KarTextSize::large};
    KarTextAlign textAlign = KarTextAlign::center;
    ValueNotifier<KarChordMode> chordModeeNotifier{KarChordMode::text};
    double textAdjMs = 0.0;
    double chordsAdjMs = 0.0;
    bool italianChords = false;
    QRgb textHighColor = 0xFFFFE800;
    QRgb textColor = 0xFFFFFFFF;
    QRgb bgColor = 0xFF000000;
    int preferredInstr = 0;

    KarTextSize textSize() const { return textSizeNotifier.value(); }
    void setTextSize(KarTextSize v) { textSizeNotifier.setValue(v); }
    KarChordMode chordMode() const { return chordModeeNotifier.value(); }
    void setChordMode(KarChordMode v) { chordModeeNotifier.setValue(v); }

    // Writes all ten keys, in order, and syncs the file.
    void saveSettings();

    // "(0x" + eight lower-case hex digits + ")".
    static QString colorText(QRgb color);
    // The stored colour form: the hex digits after the first "(0x", up to a ")" or a second
    // "(0x"; all of them must be hex digits; a longer value gives its low 32 bits.
    static std::optional<QRgb> parseColor(const QString &text);

private:
    explicit KaraokeSettings(const QString &settingsFile);
    void _loadSettings();

    QString m_settingsFile;
};

// The program's one display-settings object.
KaraokeSettings &karSettings();
