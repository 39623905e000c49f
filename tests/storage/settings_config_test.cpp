/*
 * Exercises how OConfig stores, loads, lists and logs settings, each library test on its own
 * temporary database. A store goes to the config table by name, and for two names also to
 * config.ini, so the tests read the table through a separate connection and the file through QFile
 * or QSettings. The label test at the end works on an object in memory only.
 */
#include "test_support.h"

#include "DbMngr.h"
#include "OConfig.h"

#include <QFile>
#include <QSettings>

#include <barrier>
#include <thread>

namespace {

using SettingsStore = LibraryFixture;

QString iniPath()
{
    return dbMngr.sysDataDir() + "config.ini";
}

TEST_F(SettingsStore, StoreInsertsANewNameAndUpdatesAnExistingOne)
{
    OConfig fresh;
    fresh.setName("click_light");
    fresh.setValue("true");
    ASSERT_TRUE(fresh.setConfig());
    // The library starts with 13 settings, so an inserted row must get a higher id, and
    // setConfig() writes that id back into the object.
    EXPECT_GT(fresh.getId(), 13);
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT id || ':' || value || ':' || editable FROM config WHERE name = "
                                  "'click_light'"),
              QStringList{QStringLiteral("%1:true:1").arg(fresh.getId())});

    OConfig update;
    update.setName("brightness");
    update.setValue("7");
    EXPECT_TRUE(update.setConfig());
    // Storing over an existing name does not fill in the id; only loading by name does, as the 7
    // below shows.
    EXPECT_EQ(update.getId(), 0);
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT value FROM config WHERE name = 'brightness'"), QStringList{"7"});
    EXPECT_TRUE(update.setConfig()); // same value again: one row still matches

    const OConfig loaded("brightness");
    EXPECT_EQ(loaded.getValue(), "7");
    EXPECT_EQ(loaded.getId(), 7);
    // An unknown name still gives a usable object: it keeps the name, with an empty value and id
    // 0.
    const OConfig missing = OConfig::getByName("no_such_setting");
    EXPECT_EQ(missing.getName(), "no_such_setting");
    EXPECT_TRUE(missing.getValue().isEmpty());
    EXPECT_EQ(missing.getId(), 0);

    const QList<OConfig> all = OConfig::getAllConfig();
    EXPECT_EQ(all.size(), 14);
    // Listed settings carry no row id, so they have to be told apart by name.
    for (const OConfig &c : all)
        EXPECT_EQ(c.getId(), 0);
    EXPECT_EQ(all.first().getName(), "hotspot_password");
}

TEST_F(SettingsStore, OnlyTheTwoMirroredKeysReachConfigIni)
{
    struct Case
    {
        const char *name;
        bool mirrored;
    };
    // Names must match exactly: another case or a trailing space is stored in the table but not
    // mirrored.
    const Case cases[] = {{"linked", true}, {"orvex_name", true}, {"Linked", false}, {"orvex_name ", false}};
    for (const Case &c : cases) {
        // Without this, a file left by the previous case would make the existence check
        // meaningless.
        QFile::remove(iniPath());
        OConfig s;
        s.setName(QString::fromLatin1(c.name));
        s.setValue("Stage left");
        ASSERT_TRUE(s.setConfig()) << c.name;
        EXPECT_EQ(s.isIniConfig(), c.mirrored) << c.name;
        EXPECT_EQ(QFile::exists(iniPath()), c.mirrored) << c.name;
        if (c.mirrored) {
            QFile f(iniPath());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // Looks at the raw bytes, so the spelling of the key and the unquoted value are
            // checked too.
            EXPECT_TRUE(f.readAll().contains(QByteArray(c.name) + "=Stage left")) << c.name;
        }
    }
    // Later stores rewrite their key and keep the others.
    OConfig name("orvex_name");
    name.setValue("Stage left");
    ASSERT_TRUE(name.setConfig());
    OConfig linked("linked");
    linked.setValue("abc");
    ASSERT_TRUE(linked.setConfig());
    QSettings ini(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(ini.value("linked").toString(), "abc");
    EXPECT_EQ(ini.value("orvex_name").toString(), "Stage left");
}

TEST_F(SettingsStore, FailedStoreLeavesConfigIniAlone)
{
    OConfig linked;
    linked.setName("linked");
    linked.setValue("first");
    ASSERT_TRUE(linked.setConfig());
    // With the table gone the next store must fail, and the mirror must still hold the value that
    // was last stored successfully.
    ASSERT_TRUE(sqlExec(dbPath(), "DROP TABLE config"));
    linked.setValue("second");
    EXPECT_FALSE(linked.setConfig());
    QSettings ini(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(ini.value("linked").toString(), "first");
}

TEST_F(SettingsStore, DuplicatedRowsAreAllUpdatedAndReportSuccess)
{
    ASSERT_TRUE(sqlExec(dbPath(), "INSERT INTO config(name, value) VALUES('linked', 'a'), ('linked', 'b')"));
    // Loading takes the value of the first row, while the store matches by name and so changes
    // both.
    OConfig linked("linked");
    EXPECT_EQ(linked.getValue(), "a");
    linked.setValue("c");
    EXPECT_TRUE(linked.setConfig());
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT value FROM config WHERE name = 'linked'"), (QStringList{"c", "c"}));
    EXPECT_EQ(QSettings(iniPath(), QSettings::IniFormat).value("linked").toString(), "c");
}

TEST_F(SettingsStore, ConcurrentFirstStoresOfOneNameLeaveOneRow)
{
    constexpr int kRounds = 25;
    // Both threads meet here before every store, so they compete for a name that has no row yet.
    // Each must arrive exactly kRounds times, or the other would wait forever.
    std::barrier sync(2);
    bool results[2][kRounds] = {};
    auto worker = [&](int t) {
        for (int r = 0; r < kRounds; ++r) {
            OConfig c;
            c.setName(QStringLiteral("race_%1").arg(r));
            c.setValue(QString::number(t));
            sync.arrive_and_wait();
            // Each thread writes its own half of the array, and it is read only after both joins,
            // so no lock is needed.
            results[t][r] = c.setConfig();
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    for (int r = 0; r < kRounds; ++r) {
        EXPECT_TRUE(results[0][r]) << r;
        EXPECT_TRUE(results[1][r]) << r;
        // Which thread's value remains is left open; only the single row matters.
        EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM config WHERE name = 'race_%1'").arg(r)),
                  QStringList{"1"})
            << r;
    }
}

TEST_F(SettingsStore, DumpListsEverySettingWithSecretsMasked)
{
    OConfig pin;
    pin.setName("remote_pin");
    pin.setValue("4711");
    ASSERT_TRUE(pin.setConfig());
    LogCapture log;
    OConfig::dump();
    const QStringList lines = log.matching("Dump config");
    EXPECT_EQ(lines.size(), 14);
    for (const QString &l : lines)
        EXPECT_TRUE(l.startsWith("oconfig|debug|")) << l.toStdString();
    EXPECT_TRUE(log.contains("Dump config left_out: 1"));
    EXPECT_TRUE(log.contains("Dump config hotspot_password: "));
    EXPECT_TRUE(log.contains("Dump config remote_pin: "));
    // The checks above match part of a line and would pass with a value after the colon, so the
    // masking is proved by these absent texts.
    EXPECT_FALSE(log.contains("58301927"));
    EXPECT_FALSE(log.contains("4711"));
}

TEST(SettingValues, LabelsFollowTheAllowedValues)
{
    OConfig c;
    EXPECT_EQ(c.getType(), "string");
    c.setAllowedValues({"0", "1"});
    EXPECT_EQ(c.getValueLabels(), (QList<QString>{"0", "1"}));
    c.setValueLabels({"off", "on"});
    EXPECT_EQ(c.getValueLabels(), (QList<QString>{"off", "on"}));
    // One or three labels do not fit two allowed values, so the labels fall back to the values
    // themselves.
    for (const QList<QString> &wrong : {QList<QString>{"off"}, QList<QString>{"off", "on", "auto"}}) {
        c.setValueLabels(wrong);
        EXPECT_EQ(c.getValueLabels(), c.getAllowedValues());
    }
}

} // namespace
