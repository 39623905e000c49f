// The small shared services: device table, catalogues, log file, value notifiers, numbers.
#include "globals.h"
#include "logger.h"
#include "ordered_map.h"
#include "test_support.h"
#include "value_notifier.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Exercises small helpers that do not depend on each other, from the lookup of a device by its
// serial number to a map that keeps its order. The catalogue and the log are reached through
// static calls, so what one test loads or logs remains for later code in the same process. For
// that reason the translation tests load the catalogue they need before they look anything up.
// Files are written below a temporary directory or the test home.
TEST(DeviceTableTest, PrefixesInTableOrder)
{
    struct Row
    {
        const char *serial, *name, *picture;
    };
    // The longer prefixes must win over the plain "OX": OXS1 gives Orvex Stage16, not Orvex. Case
    // counts, so oxs1 falls through to the default, as do a lone Q and an empty serial. The
    // default shares its picture with Quarlo, so only the name tells those two apart.
    const Row rows[] = {
        {"Q5X", "Quarlo", "resources/quarlo5-photo.png"},
        {"TK1", "Tinsk", "resources/tinsk-photo.png"},
        {"OXS1", "Orvex Stage16", "resources/orvexstage-photo.png"},
        {"OXM1", "Orvex Mini", "resources/orvexmini-photo.png"},
        {"OXV1", "Orvex", "resources/orvex-photo.png"},
        {"OXR1", "Orvex", "resources/orvex-photo.png"},
        {"OX", "Orvex", "resources/orvex-photo.png"},
        {"oxs1", "device", "resources/quarlo5-photo.png"},
        {"Q", "device", "resources/quarlo5-photo.png"},
        {"", "device", "resources/quarlo5-photo.png"},
        {"00000000", "device", "resources/quarlo5-photo.png"},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(getDeviceName(QLatin1String(r.serial)), QLatin1String(r.name)) << r.serial;
        EXPECT_EQ(getDeviceImageFile(QLatin1String(r.serial)), QLatin1String(r.picture)) << r.serial;
        // Every picture named is in the resources.
        EXPECT_TRUE(QFile::exists(assetPath(QLatin1String(r.picture)))) << r.picture;
    }
}

TEST(TranslationsTest, LookupArgumentsAndMissingKeys)
{
    QTemporaryDir dir;
    QFile f(dir.path() + QStringLiteral("/en.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"connecting":"Connecting","moveTextMs":"Text: {} ms"})");
    // Closed first so that the buffered text is on disk when the catalogue is loaded.
    f.close();
    // load() answers with an empty string on success and with some text on failure.
    ASSERT_TRUE(Translations::load(dir.path(), QStringLiteral("en")).isEmpty());
    EXPECT_EQ(Translations::text(QStringLiteral("connecting")), QStringLiteral("Connecting"));
    // The number is turned into text first and then takes the place of {}, which gives "-50.0" and
    // not "-50".
    EXPECT_EQ(Translations::text(QStringLiteral("moveTextMs"), formatDouble(-50)), QStringLiteral("Text: -50.0 ms"));
    // Starts before the first missing lookup, because only that one prints.
    ConsoleCapture console;
    EXPECT_EQ(Translations::text(QStringLiteral("nope")), QStringLiteral("nope"));
    EXPECT_EQ(Translations::text(QStringLiteral("nope")), QStringLiteral("nope"));
    // Two lookups and one line: a missing key is reported once, and the key itself serves as the
    // text each time.
    EXPECT_EQ(console.lines(), QStringList({QStringLiteral("Missing translation: nope")}));

    // The shipped catalogues hold the same keys.
    ASSERT_TRUE(Translations::load(QStringLiteral(":/translations"), QStringLiteral("it")).isEmpty());
    EXPECT_EQ(Translations::text(QStringLiteral("connecting")), QStringLiteral("Connessione in corso…"));
    QStringList keys[2];
    for (int i = 0; i < 2; ++i) {
        QFile c(QStringLiteral(":/translations/%1.json").arg(i ? QStringLiteral("it") : QStringLiteral("en")));
        ASSERT_TRUE(c.open(QIODevice::ReadOnly));
        // The keys of a QJsonObject come out sorted, so the order of the entries in the two files
        // does not matter.
        keys[i] = QJsonDocument::fromJson(c.readAll()).object().keys();
    }
    EXPECT_EQ(keys[0], keys[1]);
    // Two catalogues that failed to parse would both have no keys and compare equal; the count
    // rules that out. It has to change whenever a key is added or removed.
    EXPECT_EQ(keys[0].size(), 41);
}

TEST(TranslationsTest, UnusableCatalogues)
{
    QTemporaryDir dir;
    // One text is cut off in the middle, the other is valid JSON but an array where an object is
    // needed.
    const std::pair<const char *, const char *> files[] = {{"it", "{\"a\": "}, {"en", "[1]"}};
    for (const auto &[lang, text] : files) {
        // Closed at the end of each turn, so both files are complete before the loads below.
        QFile f(dir.path() + QLatin1Char('/') + QLatin1String(lang) + QStringLiteral(".json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    EXPECT_FALSE(Translations::load(dir.path(), QStringLiteral("it")).isEmpty());
    EXPECT_FALSE(Translations::load(dir.path(), QStringLiteral("en")).isEmpty());
    EXPECT_FALSE(Translations::load(dir.path() + QStringLiteral("/missing"), QStringLiteral("en")).isEmpty());
}

TEST(LoggerTest, TheFirstLineOfARunEmptiesTheFile)
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(docs, testHome() + QStringLiteral("/Documents"));
    // Opening a QFile for writing does not create missing folders.
    QDir().mkpath(docs);
    QFile old(docs + QStringLiteral("/app_logs.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Only the first log call of the process clears this text. Anything that logged earlier in the
    // same process would make the final comparison fail.
    old.write("an earlier run\n");
    old.close();
    Logger::log(QStringLiteral("10.0.0.1"));
    Logger::log(QStringLiteral("ünïcode"));
    QFile f(Logger::filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared as bytes, so the accented letters must have been written in UTF-8. The second line
    // is there because only the first call empties the file.
    EXPECT_EQ(f.readAll(), QStringLiteral("10.0.0.1\nünïcode\n").toUtf8());
}

TEST(ValueNotifierTest, OrderChangesAndRemoval)
{
    // Setting 0 again changes nothing and calls nobody; 2 reaches a and then b, in the order they
    // were added; 3 reaches b alone after the removal.
    ValueNotifier<int> n(0);
    QStringList calls;
    const int first = n.addListener([&](int v) { calls << QStringLiteral("a%1").arg(v); });
    n.addListener([&](int v) { calls << QStringLiteral("b%1").arg(v); });
    n.setValue(0);
    n.setValue(2);
    n.removeListener(first);
    n.setValue(3);
    EXPECT_EQ(calls, QStringList({"a2", "b2", "b3"}));

    // In this mode equal values are announced as well, so setting "x" twice counts twice.
    ValueNotifier<QByteArray> always(QByteArray(), Notify::Always);
    int count = 0;
    {
        // The listener is tied to this object's lifetime and goes when the block ends.
        QObject context;
        always.addListener(&context, [&](const QByteArray &) { ++count; });
        always.setValue("x");
        always.setValue("x");
    }
    always.setValue("y"); // the context is gone, and its listener with it
    EXPECT_EQ(count, 2);
    // The entry itself is gone, not merely passed over when values are announced.
    EXPECT_EQ(always.listenerCount(), 0);
}

TEST(FormatDoubleTest, IntegralValuesKeepOneDecimal)
{
    EXPECT_EQ(formatDouble(-50), QStringLiteral("-50.0"));
    EXPECT_EQ(formatDouble(0), QStringLiteral("0.0"));
    EXPECT_EQ(formatDouble(12.5), QStringLiteral("12.5"));
    EXPECT_EQ(formatDouble(0.1), QStringLiteral("0.1"));
    // Sixteen digits are enough to read back the same double, while 0.1 above shows no trailing
    // rounding digits.
    EXPECT_EQ(formatDouble(1.0 / 3), QStringLiteral("0.3333333333333333"));
}

TEST(OrderedMapTest, KeepsInsertionOrder)
{
    OrderedMap<int> m{{QStringLiteral("z"), 1}, {QStringLiteral("a"), 2}};
    // An existing key takes the new value 5 but keeps its place, so z is still first.
    m.insert(QStringLiteral("z"), 5);
    m.insert(QStringLiteral("m"), 3);
    EXPECT_EQ(m.keys(), QStringList({"z", "a", "m"}));
    EXPECT_EQ(m.value(QStringLiteral("z")), 5);
    // The second argument is what an absent key returns.
    EXPECT_EQ(m.value(QStringLiteral("q"), -1), -1);
}

} // namespace
