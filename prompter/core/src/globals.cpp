/*
 * Gathers helpers shared across the application: device names and pictures looked up by serial
 * prefix, resource paths, translated texts, number formatting and a check for a desktop session
 * bus. The translation functions share one catalogue, which `load()` replaces and `text()` reads.
 * Until a load succeeds, lookups fall back to the key itself, so the interface still shows
 * something.
 */
#include "globals.h"

#include "logger.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

// QStandardPaths builds the cache folder from these two names, so they must be set before the
// first such path is asked for.
void setupApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("prompter"));
    QCoreApplication::setApplicationName(QStringLiteral("prompter"));
}

namespace {
struct DeviceEntry
{
    const char *prefix;
    const char *name;
    const char *picture;
};
// Tested in this order: "OXS" and "OXM" before "OX".
constexpr DeviceEntry kDevices[] = {
    {"Q5", "Quarlo", "resources/quarlo5-photo.png"},
    {"TK", "Tinsk", "resources/tinsk-photo.png"},
    {"OXS", "Orvex Stage16", "resources/orvexstage-photo.png"},
    {"OXM", "Orvex Mini", "resources/orvexmini-photo.png"},
    {"OX", "Orvex", "resources/orvex-photo.png"},
};
// The first matching prefix wins: a serial starting with "OXM" also starts with "OX", and only the
// table order gives it the longer match. Null means no match, and each caller then supplies its
// own default.
const DeviceEntry *deviceFor(const QString &serial)
{
    for (const auto &e : kDevices)
        if (serial.startsWith(QLatin1String(e.prefix)))
            return &e;
    return nullptr;
}
} // namespace

QString getDeviceName(const QString &serial)
{
    const DeviceEntry *e = deviceFor(serial);
    return e ? QString::fromLatin1(e->name) : QStringLiteral("device");
}

QString getDeviceImageFile(const QString &serial)
{
    const DeviceEntry *e = deviceFor(serial);
    return e ? QString::fromLatin1(e->picture) : QStringLiteral("resources/quarlo5-photo.png");
}

QString assetPath(const QString &name)
{
    return QStringLiteral(":/") + name;
}

namespace {
struct Catalogue
{
    QString language = QStringLiteral("en");
    QHash<QString, QString> texts;
    QSet<QString> reportedMissing;
};
Catalogue &catalogue()
{
    static Catalogue c;
    return c;
}
} // namespace

QString Translations::systemLanguage()
{
    const QStringList ui = QLocale::system().uiLanguages();
    const QString first = ui.isEmpty() ? QString() : ui.first();
    // Both separators are cut, so "it-IT" and "it_IT" give "it"; an empty list gives an empty code
    // and ends as "en".
    const QString code = first.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    return code == QLatin1String("it") ? QStringLiteral("it") : QStringLiteral("en");
}

QString Translations::load(const QString &folder, const QString &language)
{
    Catalogue &c = catalogue();
    // The old texts go before the file is opened, so after a failed load `text()` returns bare
    // keys, not texts of the previous language.
    c.language = language;
    c.texts.clear();
    c.reportedMissing.clear();
    QFile file(folder + QLatin1Char('/') + language + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read the translation catalogue %1: %2").arg(file.fileName(), file.errorString());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("The translation catalogue %1 is not valid JSON: %2 at offset %3")
            .arg(file.fileName(), error.errorString())
            .arg(error.offset);
    if (!doc.isObject())
        return QStringLiteral("The translation catalogue %1 is not a JSON object").arg(file.fileName());
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (it.value().isString())
            c.texts.insert(it.key(), it.value().toString());
    return {};
}

QString Translations::language()
{
    return catalogue().language;
}

QString Translations::text(const QString &key)
{
    Catalogue &c = catalogue();
    const auto it = c.texts.constFind(key);
    if (it != c.texts.constEnd())
        return *it;
    // Each missing key is printed once per load, which keeps a text redrawn often from flooding
    // the console.
    if (!c.reportedMissing.contains(key)) {
        c.reportedMissing.insert(key);
        consoleLine(QStringLiteral("Missing translation: ") + key);
    }
    return key;
}

QString Translations::text(const QString &key, const QString &arg)
{
    QString t = text(key);
    // Just the first "{}" is filled, and a text without one comes back unchanged, with `arg` left
    // out.
    const int at = t.indexOf(QStringLiteral("{}"));
    if (at >= 0)
        t.replace(at, 2, arg);
    return t;
}

QString formatDouble(double value)
{
    // Whole numbers keep one decimal: 3 gives "3.0", while 2.5 takes the shortest form that reads
    // back equal. From 1e15 up the exponent form is used.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

bool sessionBusAvailable()
{
    // An explicit bus address is enough; otherwise the socket is looked for at its usual place in
    // the runtime folder.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}
