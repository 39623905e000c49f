/*
 * Covers the settings that are added to a library and the prompter look built from them.
 * Constructing OConfigDefaultSet writes the missing rows and leaves the object as the list of
 * names it added. OConfigTelePrompter then turns the theme and the look settings into seven JSON
 * texts, so rows have to be stored before it is constructed.
 */
#include "test_support.h"

#include "DbMngr.h"
#include "OConfig.h"
#include "OConfigDefaultSet.h"
#include "OConfigTelePrompter.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <array>
#include <vector>

namespace {

using DefaultSettings = LibraryFixture;

// Loads by name first, which also works for a name without a row, then inserts or updates. A
// failed assertion here leaves only this helper; the calling test goes on.
void store(const QString &name, const QString &value)
{
    OConfig c(name);
    c.setValue(value);
    ASSERT_TRUE(c.setConfig()) << name.toStdString();
}

TEST_F(DefaultSettings, FreshLibraryGetsTheMissingDefaultsOnce)
{
    const OConfigDefaultSet added;
    // The comparison includes the order in which the names are added.
    const QList<QString> expected = {
        "click_vol",  "click_sound", "countdown",    "pedal_stop",  "head_mono",        "headphones",
        "midi_clock", "orvex_name",  "linked",       "spare",       "out_level",        "prompter_hdmi",
        "theme",      "back_color",  "off_color",    "on_color",    "font_size",        "font_family",
        "text_align", "scroll_speed", "midi_stop",   "remote_pin",  "background_media", "force_fan",
        "midi_in",    "hdmi1_mode",  "hdmi2_mode"};
    EXPECT_EQ(QList<QString>(added), expected);
    // 13 rows were there before and 27 names are added, which makes 40.
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT count(*) FROM config"), QStringList{"40"});
    // Existing rows keep their values.
    EXPECT_EQ(OConfig("hotspot_autostart").getValue(), "0");
    EXPECT_EQ(OConfig("countdown").getValue(), "countdown");
    EXPECT_EQ(OConfig("orvex_name").getValue(), "Orvex");
    // Three of the 40 rows are not editable.
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT count(*) FROM config WHERE editable = 1"), QStringList{"37"});

    // A second run finds every name present, so it must add nothing and leave the count at 40.
    const OConfigDefaultSet again;
    EXPECT_TRUE(again.isEmpty());
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT count(*) FROM config"), QStringList{"40"});
}

TEST_F(DefaultSettings, NamesCompareCaseSensitively)
{
    // A row named 'Theme' does not stand in for 'theme', so the default is still added beside it.
    ASSERT_TRUE(sqlExec(dbPath(), "INSERT INTO config(name, value) VALUES('Theme', 'big')"));
    const OConfigDefaultSet added;
    EXPECT_TRUE(added.contains("theme"));
    EXPECT_EQ(OConfig("theme").getValue(), "standard");
}

TEST(PrompterLook, FromThemeSettingsAndFallbacks)
{
    struct Case
    {
        const char *label;
        bool defaults; // apply the default table first
        // Stored in this order after the default table, so they replace its values.
        std::vector<std::pair<const char *, const char *>> settings;
        // back, on, off, family, size, align, speed
        std::array<const char *, 7> look;
    };
    // The size and speed words ignore case: LARGE gives 60, FAST 120, Medium 66 and slow 26. The
    // theme name does not: "Custom" ignores the stored size 52 and gives the same fallback look as
    // a missing theme row, with size 48 and speed 100. A custom size of 0 also falls back to 48.
    const Case cases[] = {
        {"default table", true, {}, {"#000000", "#4274ff", "#ffffff", "Coolvetiva", "48", "center", "60"}},
        {"big", true, {{"theme", "big"}}, {"#000000", "#faff14", "#ffffff", "BorisBlackBloxx", "60", "center", "60"}},
        {"small", true, {{"theme", "small"}}, {"#000000", "#00ff71", "#ffffff", "Rounds Black", "36", "center", "60"}},
        {"inverted", true, {{"theme", "inverted"}}, {"#FFFFFF", "#000000", "#4274ff", "Coolvetiva", "48", "center", "60"}},
        {"left", true, {{"theme", "left"}}, {"#000000", "#ffffff", "#ff1414", "ObelixPro", "48", "left", "60"}},
        {"custom without rows", false, {{"theme", "custom"}},
         {"#000000", "#008dc8", "#ffffff", "Coolvetica", "48", "center", "100"}},
        {"custom with rows", false,
         {{"theme", "custom"}, {"back_color", "#101010"}, {"on_color", "#202020"}, {"off_color", "#303030"},
          {"font_family", "Mono"}, {"font_size", "LARGE"}, {"text_align", "right"}, {"scroll_speed", "FAST"}},
         {"#101010", "#202020", "#303030", "Mono", "60", "right", "120"}},
        {"custom size 0, slow", false, {{"theme", "custom"}, {"font_size", "0"}, {"scroll_speed", "slow"}},
         {"#000000", "#008dc8", "#ffffff", "Coolvetica", "48", "center", "26"}},
        {"custom size 52, Medium", false, {{"theme", "custom"}, {"font_size", "52"}, {"scroll_speed", "Medium"}},
         {"#000000", "#008dc8", "#ffffff", "Coolvetica", "52", "center", "66"}},
        {"Custom in capitals", false, {{"theme", "Custom"}, {"font_size", "52"}},
         {"#000000", "#008dc8", "#ffffff", "Coolvetica", "48", "center", "100"}},
        {"no theme row", false, {}, {"#000000", "#008dc8", "#ffffff", "Coolvetica", "48", "center", "100"}},
    };
    for (const Case &c : cases) {
        QTemporaryDir tmp; // a fresh library for each case
        // Initialising again points the settings at the new folder, so rows of one case cannot
        // reach the next.
        DbMngr::initDbMngr("4.0.0", tmp.path() + "/orvex-data");
        // The temporary is dropped at once; its constructor has already written the rows.
        if (c.defaults)
            OConfigDefaultSet();
        for (const auto &[name, value] : c.settings)
            store(name, value);
        const OConfigTelePrompter look;
        const QJsonObject json = look.toJson();
        // The seven keys checked below are the whole object, so the theme name itself is not part
        // of it.
        EXPECT_EQ(json.size(), 7) << c.label;
        EXPECT_EQ(json.value("back_color").toString(), c.look[0]) << c.label;
        EXPECT_EQ(json.value("on_color").toString(), c.look[1]) << c.label;
        EXPECT_EQ(json.value("off_color").toString(), c.look[2]) << c.label;
        EXPECT_EQ(json.value("font_family").toString(), c.look[3]) << c.label;
        // Sizes and speeds must be JSON texts, since toString() on a JSON number gives an empty
        // text.
        EXPECT_EQ(json.value("font_size").toString(), c.look[4]) << c.label;
        EXPECT_EQ(json.value("text_align").toString(), c.look[5]) << c.label;
        EXPECT_EQ(json.value("scroll_speed").toString(), c.look[6]) << c.label;
    }
}

TEST(PrompterLook, HasConfigNamesTheEightSettings)
{
    // The theme counts as a prompter setting here, although toJson() leaves it out.
    for (const char *name : {"back_color", "on_color", "off_color", "font_family", "font_size", "text_align",
                             "theme", "scroll_speed"})
        EXPECT_TRUE(OConfigTelePrompter::hasConfig(name)) << name;
    for (const char *name : {"remote_pin", "Theme", "", "theme "})
        EXPECT_FALSE(OConfigTelePrompter::hasConfig(name)) << name;
}

} // namespace
