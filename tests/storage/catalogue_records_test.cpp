// Folders, groups and instruments on a library made from the seed database.

#include "OFolder.h"
#include "OGroup.h"
#include "OInstrument.h"
#include "OPdf.h"
#include "test_support.h"

namespace {

using CatalogueRecords = LibraryFixture;

// The colour is derived from the id: 1 % 6 = 1 gives the first value here and 2 % 6 = 2 the
// second. Folders and instruments use the same palette, so folder 2 in the listing test has the
// colour of instrument 2 here.
TEST_F(CatalogueRecords, FirstFolderAndInstrumentTakeTheirIdsAndPaletteColours)
{
    const OFolder folder = OFolder::addFolder(QStringLiteral("Live"));
    EXPECT_EQ(folder.getId(), 1u);
    EXPECT_EQ(folder.getColor(), QStringLiteral("#67ee53"));
    EXPECT_EQ(OFolder(1).getColor(), QStringLiteral("#67ee53")); // stored, not only returned

    const OInstrument instrument = OInstrument::addInstrument(QStringLiteral("Piano"));
    EXPECT_EQ(instrument.getId(), 2u);
    EXPECT_EQ(instrument.getColor(), QStringLiteral("#c855c3"));
    EXPECT_FALSE(instrument.getDef());
    EXPECT_TRUE(OInstrument(1).getDef());
    EXPECT_EQ(OInstrument(1).getName(), QStringLiteral("Generic"));

    // The colour follows the id modulo 6, whatever the table.
    ASSERT_TRUE(sqlExec(dbPath(), "UPDATE sqlite_sequence SET seq = 11 WHERE name = 'folders'"));
    // SQLite hands out one more than the stored counter, so this folder gets id 12 without ten
    // others being added first, and 12 % 6 = 0 picks another palette entry.
    EXPECT_EQ(OFolder::addFolder(QStringLiteral("Twelve")).getColor(), QStringLiteral("#e9702e"));
}

TEST_F(CatalogueRecords, FolderLoadSaveDeleteAnswerByRowCount)
{
    OFolder folder = OFolder::addFolder(QStringLiteral("Set A"));
    ASSERT_EQ(folder.getId(), 1u);
    ASSERT_TRUE(sqlExec(dbPath(), "INSERT INTO projects(name, folder_id) VALUES('Song', 1)"));

    folder.setName(QStringLiteral("Set B"));
    EXPECT_TRUE(folder.saveToDB());
    EXPECT_TRUE(folder.saveToDB()); // same values: one row still matches
    EXPECT_EQ(OFolder(1).getName(), QStringLiteral("Set B"));

    EXPECT_TRUE(folder.deleteFromDB());
    EXPECT_FALSE(folder.deleteFromDB());
    // Deleting a folder leaves its projects' folder_id as it was, so code reading a project must
    // not assume that the folder still exists.
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT folder_id FROM projects"), QStringList{"1"});

    // Three ways to have no row: 0 was not handed out, 1 was deleted above and 99 was never added.
    // Each loads as an empty object with id 0, which then matches nothing to save or delete.
    for (quint32 id : {0u, 1u, 99u}) {
        OFolder missing(id);
        EXPECT_EQ(missing.getId(), 0u);
        EXPECT_TRUE(missing.getName().isEmpty());
        EXPECT_TRUE(missing.getColor().isEmpty());
        EXPECT_FALSE(missing.saveToDB());
        EXPECT_FALSE(missing.deleteFromDB());
    }
}

TEST_F(CatalogueRecords, ListsFoldersInTableOrder)
{
    OFolder::addFolder(QStringLiteral("A"));
    OFolder::addFolder(QStringLiteral("B"));
    const QList<OFolder> all = OFolder::getAllFolders();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].getName(), QStringLiteral("A"));
    EXPECT_EQ(all[1].getId(), 2u);
    EXPECT_EQ(all[1].getColor(), QStringLiteral("#c855c3"));
}

TEST_F(CatalogueRecords, GroupsRepeatNamesAndAlwaysServeVolumeOne)
{
    const OGroup first = OGroup::addGroup(QStringLiteral("Drums"));
    const OGroup second = OGroup::addGroup(QStringLiteral("Drums"));
    // The seed counter is 13 and the upgrade adds "service" as 14.
    EXPECT_EQ(first.getId(), 15u);
    EXPECT_EQ(first.getColor(), QStringLiteral("#4bf3fc"));
    EXPECT_EQ(second.getId(), 16u);
    EXPECT_EQ(second.getName(), QStringLiteral("Drums"));
    EXPECT_EQ(second.getColor(), QStringLiteral("#2477f1"));
    EXPECT_FALSE(first.getDef());
    EXPECT_FALSE(first.getDisable());

    const QList<OGroup> all = OGroup::getAllGroups();
    ASSERT_GE(all.size(), 5);
    for (const OGroup &g : all) {
        EXPECT_EQ(g.getVol(), 1u);
        EXPECT_EQ(g.getVol_aux(), 1u);
    }
    EXPECT_TRUE(all[0].getDef());
    EXPECT_EQ(all[0].getName(), QStringLiteral("click"));
    EXPECT_EQ(OGroup(1).getVol(), 1u); // the row holds 125

    // Row 15 is the first group added above. Its volume is still NULL after the add and after a
    // save with 800 set, so neither call stores it. IFNULL turns the NULL into a word that cannot
    // be mistaken for an empty text.
    OGroup assembled(15);
    assembled.setVol(800);
    assembled.setVol_aux(300);
    EXPECT_TRUE(assembled.saveToDB());
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT IFNULL(volume, 'null') FROM groups WHERE id = 15"), QStringList{"null"});
}

TEST_F(CatalogueRecords, GroupRenameKeepsDisableAndBuiltInsCanBeDeleted)
{
    ASSERT_TRUE(sqlExec(dbPath(), "UPDATE groups SET disable = 1 WHERE id = 2"));
    OGroup guide(2);
    EXPECT_TRUE(guide.getDisable());
    guide.setName(QStringLiteral("voice"));
    EXPECT_TRUE(guide.saveToDB());
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT name || '|' || disable FROM groups WHERE id = 2"), QStringList{"voice|1"});

    // Each OGroup(1) is a fresh load: the first finds the row and deletes it, the second comes
    // back with id 0, and the third has nothing left to delete.
    EXPECT_TRUE(OGroup(1).deleteFromDB());
    EXPECT_EQ(OGroup(1).getId(), 0u);
    EXPECT_FALSE(OGroup(1).deleteFromDB());
}

TEST_F(CatalogueRecords, DeletingAnInstrumentHandsItsScoresToGeneric)
{
    const OInstrument violin = OInstrument::addInstrument(QStringLiteral("Violin"));
    const OInstrument cello = OInstrument::addInstrument(QStringLiteral("Cello"));
    // The first arg fills both %1 places and the second fills %2. Generic holds id 1, so violin is
    // 2 and cello 3, and the scores start as 2, 2, 3.
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("INSERT INTO scores(name, id_instr) VALUES('a', %1), ('b', %1), ('c', %2)")
                                      .arg(violin.getId())
                                      .arg(cello.getId())));

    OInstrument generic(1);
    EXPECT_FALSE(generic.deleteFromDB());
    EXPECT_EQ(OInstrument(1).getName(), QStringLiteral("Generic"));

    OInstrument missing(77);
    // Sets the id again whatever the load left in the object, so the refusal is about an id that
    // has no row.
    missing.setId(77);
    EXPECT_FALSE(missing.deleteFromDB());

    OInstrument toDelete(violin.getId());
    EXPECT_TRUE(toDelete.deleteFromDB());
    EXPECT_FALSE(toDelete.deleteFromDB());
    // The column goes from 2, 2, 3 to 1, 1, 3: only the deleted instrument's scores move to
    // Generic.
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT id_instr FROM scores ORDER BY id"),
              (QStringList{"1", "1", QString::number(cello.getId())}));
    EXPECT_EQ(OPdf(1).getInstrument().getName(), QStringLiteral("Generic"));
    EXPECT_EQ(OPdf(2).getInstrument().getName(), QStringLiteral("Generic"));

    // Renaming Generic is allowed.
    generic.setName(QStringLiteral("Any"));
    EXPECT_TRUE(generic.saveToDB());
}

TEST_F(CatalogueRecords, InstrumentWhoseScoresCannotBeHandedOnStays)
{
    const OInstrument viola = OInstrument::addInstrument(QStringLiteral("Viola"));
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("INSERT INTO scores(name, id_instr) VALUES('a', %1)").arg(viola.getId())));
    // SQLite runs a trigger once for each affected row, so the score inserted above is needed for
    // it to fire. ABORT makes the update fail, and the delete must then fail too, leaving both the
    // instrument and its score's link in place.
    ASSERT_TRUE(sqlExec(dbPath(), "CREATE TRIGGER refuse BEFORE UPDATE OF id_instr ON scores "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    OInstrument toDelete(viola.getId());
    EXPECT_FALSE(toDelete.deleteFromDB());
    EXPECT_EQ(OInstrument(viola.getId()).getName(), QStringLiteral("Viola"));
    EXPECT_EQ(OPdf(1).getInstrument().getName(), QStringLiteral("Viola"));

    ASSERT_TRUE(sqlExec(dbPath(), "DROP TRIGGER refuse"));
    // The same object succeeds once the trigger is gone, so a failed delete can be retried without
    // loading the instrument again.
    EXPECT_TRUE(toDelete.deleteFromDB());
    EXPECT_EQ(OPdf(1).getInstrument().getName(), QStringLiteral("Generic"));
}

} // namespace
