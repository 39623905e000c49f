// Status records and the player's state record.

#include "ONetStatus.h"
#include "OPlayerDataExt.h"
#include "OSysStatus.h"
#include "Specs.h"

#include <gtest/gtest.h>

namespace {

using Status = OPlayerInterface::Status;
using graphql::orvex::PlayerStatus;

// Playing covers four internal values, 3, 6, 7 and 8, while 4 and 5 alone give PAUSE and EOS. The
// other values tried, including -1 and INT32_MIN, fall back to STOP.
TEST(PlayerStatusMapping, FourWireValuesFromEveryInternalState)
{
    const std::pair<int, PlayerStatus> table[] = {
        {-1, PlayerStatus::STOP}, {0, PlayerStatus::STOP},  {1, PlayerStatus::STOP},  {2, PlayerStatus::STOP},
        {3, PlayerStatus::PLAY},  {4, PlayerStatus::PAUSE}, {5, PlayerStatus::EOS},   {6, PlayerStatus::PLAY},
        {7, PlayerStatus::PLAY},  {8, PlayerStatus::PLAY},  {9, PlayerStatus::STOP},  {10, PlayerStatus::STOP},
        {11, PlayerStatus::STOP}, {12, PlayerStatus::STOP}, {INT32_MIN, PlayerStatus::STOP},
    };
    for (const auto &[value, wire] : table)
        EXPECT_EQ(OPlayerDataExt::wireStatus(static_cast<Status>(value)), wire) << value;
}

class SpecsCounts : public ::testing::Test
{
protected:
    // The counts live in one shared Specs object, so they outlast a test. Googletest runs TearDown
    // even after a failed ASSERT, which keeps 16 and 12 from reaching later tests that expect 6
    // and 0.
    void TearDown() override
    {
        Specs::instance()->setOutputsCount(6);
        Specs::instance()->setInputsCount(0);
    }
};

TEST_F(SpecsCounts, LevelListsFollowTheModelWhenTheRecordIsMade)
{
    const OPlayerInterface::OPlayerData before;
    EXPECT_EQ(before.output_levels.size(), 6);
    EXPECT_EQ(before.input_levels.size(), 0);

    Specs::instance()->setOutputsCount(16);
    Specs::instance()->setInputsCount(12);
    // The lists take their length from Specs at construction, so the counts must be set before the
    // record is made. Here that gives 16 and 12 zeros.
    const OPlayerInterface::OPlayerData stage;
    EXPECT_EQ(stage.output_levels, QList<qint32>(16, 0));
    EXPECT_EQ(stage.input_levels, QList<qint32>(12, 0));
    EXPECT_EQ(OPlayerDataExt().output_levels.size(), 16);
    EXPECT_EQ(before.output_levels.size(), 6); // made earlier, not resized
}

TEST(PlayerData, DefaultsAndIndependentCopies)
{
    OPlayerInterface::OPlayerData data;
    EXPECT_EQ(data.status, Status::STOP);
    EXPECT_EQ(data.current.project_id, 0u);
    EXPECT_EQ(data.current.index_slot, -1);
    EXPECT_EQ(data.current.transition, -1);
    EXPECT_EQ(data.next.id_scena, 0u);
    EXPECT_EQ(data.spare_number2, -1);

    data.status = Status::PLAYING;
    data.current.project_id = 7;
    data.current.metronome.setMetrica(QStringLiteral("3/4"));
    data.progress = 500;
    // The copy is taken between two rounds of changes, so it must keep 500, project 7 and 3/4
    // while the original moves on to 1000, 8 and 6/8. The metronome is checked as well because it
    // is a nested object, where a shared pointer would let the later change through.
    const OPlayerInterface::OPlayerData copy = data;
    data.progress = 1000;
    data.current.project_id = 8;
    data.current.metronome.setMetrica(QStringLiteral("6/8"));
    // Indexing an empty QList is not allowed, and the number of outputs comes from Specs, so the
    // write is guarded. The later value(0) needs no guard, since it returns 0 when there is no
    // such element.
    if (!data.output_levels.isEmpty())
        data.output_levels[0] = 99;
    EXPECT_EQ(copy.progress, 500);
    EXPECT_EQ(copy.current.project_id, 7u);
    EXPECT_EQ(copy.current.metronome.getMetrica(), QStringLiteral("3/4"));
    EXPECT_EQ(copy.output_levels.value(0), 0);

    const OPlayerDataExt ext(copy);
    EXPECT_EQ(ext.current.project_id, 7u);
    EXPECT_EQ(ext.status, Status::PLAYING);
}

TEST(StatusRecords, DefaultsAndAccessors)
{
    const OSysStatus sys;
    EXPECT_EQ(sys.getSw_version(), QStringLiteral("versione"));
    EXPECT_EQ(sys.getHostname(), QStringLiteral("OXSn234567890"));
    EXPECT_EQ(sys.getStorage_left(), 0);
    EXPECT_EQ(sys.getTotal_storage(), 0);
    EXPECT_FALSE(sys.getUsb_audio());

    ONetStatus status;
    // The second network has a null name and a positive power, to show that setNetlist and
    // getNetlist pass entries on as given.
    const QList<ONet> nets{ONet(QStringLiteral("home"), true, -40), ONet(QString(), false, 12)};
    status.setNetlist(nets);
    const QList<ONet> back = status.getNetlist();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].getSsid(), QStringLiteral("home"));
    EXPECT_TRUE(back[0].getKnown());
    EXPECT_EQ(back[0].getPower(), -40);
    EXPECT_EQ(back[1].getPower(), 12);

    const ONetStatus copy = status;
    // Emptying the original must leave the earlier copy with its two networks.
    status.setNetlist({});
    EXPECT_EQ(copy.getNetlist().size(), 2);
}

} // namespace
