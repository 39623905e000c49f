#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// Organisation and application name "prompter": preferences in
// $XDG_CONFIG_HOME/prompter/prompter.conf, cache in $XDG_CACHE_HOME/prompter/prompter.
void setupApplicationIdentity();

// The device table: the serial's prefix names the model and its picture (case-sensitive,
// tested in table order).
QString getDeviceName(const QString &serial);
QString getDeviceImageFile(const QString &serial);

// Assets are named as relative files ("resources/orvex-photo.png"); they live in the
// application's resources under the same name.
QString assetPath(const QString &name);

// Translation catalogues: one JSON object per language, key to text, in a catalogue folder
// (":/translations" in the program). The language is chosen once, at start-up.
class Translations
{
public:
    // "it" for an Italian system language, "en" for any other.
    static QString systemLanguage();
    // Loads <folder>/<language>.json as the current catalogue. Returns the error text when it
    // cannot be read or is not a JSON object (the window then shows that text), else empty.
    static QString load(const QString &folder, const QString &language);
    static QString language();
    // The text of a key; a missing key gives the key itself and is reported once on the console.
    static QString text(const QString &key);
    // The same with the catalogue's one "{}" argument filled in.
    static QString text(const QString &key, const QString &arg);
};

// Doubles shown to users and written to logs: integral values with one decimal ("-50.0"),
// others in their shortest form ("12.5").
QString formatDouble(double value);

// The session D-Bus is reachable without starting anything: its address is in the environment
// or its socket lies in the runtime folder. Without it the keychain and the wake lock stay off
// (asking for the bus otherwise may launch a bus daemon).
bool sessionBusAvailable();
