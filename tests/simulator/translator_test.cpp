/*
 * Checks which catalogue a language code selects, by the language reported, the line logged and
 * the texts looked up. The tests work on the one Translator instance, whose language outlasts a
 * test, so each sets what it needs before looking anything up.
 */
#include "Translator.h"
#include "simulator_test_support.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

struct LanguageCase
{
    const char *requested;
    const char *chosen;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LanguageCase; without it a failing case would be printed as raw bytes.
void PrintTo(const LanguageCase &c, std::ostream *os)
{
    *os << testName(c.requested);
}

class TranslatorTest : public ::testing::TestWithParam<LanguageCase>
{
};

// A code selects Italian only when it begins with "it" (so "IT" is English); both
// catalogues load from the folder beside the program, the framework's included.
TEST_P(TranslatorTest, ChoosesAndInstallsTheCatalogues)
{
    ASSERT_TRUE(QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/translations/app_en.qm")));
    const LanguageCase c = GetParam();
    const QString requested = QString::fromUtf8(c.requested);
    const QString chosen = QString::fromUtf8(c.chosen);
    LogCapture log;

    Translator::instance()->setLanguage(requested);

    EXPECT_EQ(Translator::instance()->language(), chosen);
    EXPECT_TRUE(log.contains(QStringLiteral("install translator: \"%1\" requested: \"%2\"").arg(chosen, requested)))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Unable to load")));
    const bool italian = chosen == QLatin1String("it");
    // A lookup without a catalogue entry returns its source text, so "Annulla" alone would not
    // prove that Italian loaded. The two lookups complement each other: "Cancel" needs the English
    // catalogue, "&Sì" the Italian one.
    EXPECT_EQ(QCoreApplication::translate("NewDeviceWizard", "Annulla"),
              italian ? QStringLiteral("Annulla") : QStringLiteral("Cancel"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"),
              italian ? QStringLiteral("&Sì") : QStringLiteral("&Yes"));
}

INSTANTIATE_TEST_SUITE_P(Codes, TranslatorTest,
                         ::testing::Values(LanguageCase{"it", "it"}, LanguageCase{"IT", "en"},
                                           LanguageCase{"it_CH", "it"}, LanguageCase{"it_IT", "it"},
                                           LanguageCase{"en_US", "en"}, LanguageCase{"", "en"},
                                           LanguageCase{"C", "en"}, LanguageCase{"de_DE", "en"}),
                         [](const auto &info) { return testName(info.param.requested); });

// Switching back and forth replaces the installed catalogues rather than stacking them.
TEST(TranslatorSwitch, LaterLanguageWins)
{
    Translator::instance()->setLanguage(QStringLiteral("en"));
    Translator::instance()->setLanguage(QStringLiteral("it"));
    EXPECT_EQ(QCoreApplication::translate("NewDeviceWizard", "Avanti"), QStringLiteral("Avanti"));
    Translator::instance()->setLanguage(QStringLiteral("en"));
    // "Next" differs from the source text, so it can only come from a catalogue.
    EXPECT_EQ(QCoreApplication::translate("NewDeviceWizard", "Avanti"), QStringLiteral("Next"));
}

} // namespace
