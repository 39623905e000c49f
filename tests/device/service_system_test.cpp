// The simulated system: storage figures from the injected volume query, the defaults without a
// device, and one run on the real volume.

#include "DeviceHarness.h"

#include <sys/statvfs.h>

namespace {

using ServiceSystem = DeviceTest;

// Both storage figures, the version, the code and the audio flag come back in one answer, so each
// test reads a whole record from a single run.
constexpr char kStatus[] = "{ sysStatus { space_left total_space orvex_sw_version orvex_code usb_audio } }";

TEST_F(ServiceSystem, StorageFiguresFromCapacityAndVolume)
{
    struct Case
    {
        int memory;
        qint64 available;
        qint64 total;
        int left;
        int totalSpace;
    };
    // Bytes become units of 1000000, rounded down, and are capped at memory times 1000; the free
    // figure then loses 3600. With memory 8 and 5000000000 bytes free, min(8000, 5000) - 3600
    // gives 1400. Memory 0 caps both at 0, so left is -3600: the result may be negative. 2999999
    // bytes count as 2, and a volume answer of -1 counts as 0.
    const Case cases[] = {
        {8, 5'000'000'000LL, 7'900'000'000LL, 1400, 7900},
        {128, 64'000'000'000LL, 64'023'000'000LL, 60400, 64023},
        {0, 5'000'000'000LL, 7'900'000'000LL, -3600, 0},
        {0, -1, -1, -3600, 0},
        {8, 2'999'999, 2'999'999, -3598, 2},
        {8, -1, -1, -3600, 0},
    };
    for (const Case &c : cases) {
        m_system.setMemory(c.memory);
        // The case is captured by copy because the query stays in m_system after the loop variable
        // and the table are gone.
        m_system.setVolumeQuery([c](const QString &path) {
            EXPECT_FALSE(path.isEmpty());
            return SystemMock::VolumeSpace{c.available, c.total};
        });
        // The figures are checked on the object itself and again through the service, so a
        // mismatch shows which side changed them.
        const OSysStatus direct = m_system.getSystemStatus();
        EXPECT_EQ(direct.getStorage_left(), c.left) << c.memory << " " << c.available;
        EXPECT_EQ(direct.getTotal_storage(), c.totalSpace) << c.memory << " " << c.available;

        const QJsonObject status = dataOf(run(QLatin1String(kStatus))).value("sysStatus").toObject();
        EXPECT_EQ(status.value("space_left").toInt(), c.left);
        EXPECT_EQ(status.value("total_space").toInt(), c.totalSpace);
        EXPECT_EQ(status.value("orvex_sw_version").toString(), QStringLiteral("4.0.0"));
        EXPECT_EQ(status.value("orvex_code").toString(), QStringLiteral("OXRn_VIRTUAL"));
        EXPECT_FALSE(status.value("usb_audio").toBool());
    }
}

TEST_F(ServiceSystem, DefaultsWithoutADevice)
{
    // An empty root path stands for no device. Space left is then 0, not the -3600 that an empty
    // volume would give, because the default record is answered without any calculation.
    m_system.setRootPath(QString());
    const OSysStatus defaults;
    const QJsonObject status = dataOf(run(QLatin1String(kStatus))).value("sysStatus").toObject();
    EXPECT_EQ(status.value("space_left").toInt(), 0);
    EXPECT_EQ(status.value("total_space").toInt(), 0);
    EXPECT_EQ(status.value("orvex_sw_version").toString(), QStringLiteral("versione"));
    EXPECT_EQ(status.value("orvex_code").toString(), defaults.getHostname());
    EXPECT_FALSE(status.value("usb_audio").toBool());

    // Without a system at all, the default record too.
    m_service->setSystem(nullptr);
    const QJsonObject none = dataOf(run(QLatin1String(kStatus))).value("sysStatus").toObject();
    EXPECT_EQ(none.value("orvex_sw_version").toString(), QStringLiteral("versione"));
    EXPECT_EQ(none.value("space_left").toInt(), 0);
}

TEST_F(ServiceSystem, FixedAnswers)
{
    EXPECT_FALSE(m_system.getUsbAudioIfMode());
    EXPECT_TRUE(m_system.prepareLogs(QStringLiteral("/tmp/logs.zip")));
    // The path does not exist, and the checks below expect the root path, memory and host name to
    // hold the fixture's values afterwards.
    m_system.updateSystem(QStringLiteral("/nonexistent"));
    EXPECT_EQ(m_system.rootPath(), volumeOf(*this));
    EXPECT_EQ(m_system.memory(), 8);
    EXPECT_EQ(m_system.hostname(), QStringLiteral("OXRn_VIRTUAL"));
}

// The default volume query on the temporary volume itself.
TEST_F(ServiceSystem, RealVolume)
{
    m_system.setVolumeQuery(&SystemMock::storageOf);
    // This repeats the calculation independently, with 8000 as the cap for memory 8. It uses
    // EXPECT_EQ because a lambda that returns a value cannot contain ASSERT_EQ.
    const auto expected = [this] {
        struct statvfs fs {};
        EXPECT_EQ(statvfs(volumeOf(*this).toLocal8Bit().constData(), &fs), 0);
        const qint64 available = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        return int(std::min<qint64>(8000, available / 1000000)) - 3600;
    };
    // Other writers may move the free space between the readings: the answer lies within 1 MB
    // of what the volume reported just before or just after.
    const int before = expected();
    const int left = dataOf(run(QLatin1String(kStatus))).value("sysStatus").toObject().value("space_left").toInt();
    const int after = expected();
    EXPECT_GE(left, std::min(before, after) - 1);
    EXPECT_LE(left, std::max(before, after) + 1);
}

} // namespace
