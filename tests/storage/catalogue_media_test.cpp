// Media items: the row, the project links and the file in "media".

#include "DbMngr.h"
#include "OMedia.h"
#include "test_support.h"

#include <QDir>
#include <QFile>

namespace {

// Tests here check rows through SQL and files on disk side by side, since a delete has to treat
// both.
class MediaRecords : public LibraryFixture
{
protected:
    QString mediaFile(const QString &name) const { return dataDir() + QStringLiteral("/media/") + name; }
    // A failed ASSERT returns from this helper only, so the calling test records the failure and
    // carries on.
    void touch(const QString &path) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write("x");
    }
};

TEST_F(MediaRecords, DeleteRemovesExactlyItsFileAndUnlinksProjects)
{
    ASSERT_TRUE(sqlExec(dbPath(), "INSERT INTO media(id, name, type, length, extension) VALUES(7, 'clip', 1, 12, 'mov'), "
                                  "(8, 'other', 2, 0, 'png')"));
    ASSERT_TRUE(sqlExec(dbPath(), "INSERT INTO projects(id, name, id_media) VALUES(1, 'a', 7), (2, 'b', 7), (3, 'c', 8)"));
    // The extra files are near misses for 7.mov: the same id with another extension, and ids that
    // begin or end with 7. A delete by prefix or wildcard would take one of them.
    for (const char *name : {"7.mov", "7.mp4", "70.mov", "17.mov", "8.png"})
        touch(mediaFile(QString::fromLatin1(name)));

    OMedia media(7);
    ASSERT_EQ(media.getId(), 7u);
    EXPECT_EQ(media.getPath(), dbMngr.sysDataDir() + QStringLiteral("media/7.mov"));
    // getMedia takes a project id, not a media id: project 1 links to item 7, and no media row 1
    // exists.
    EXPECT_EQ(OMedia::getMedia(1).getId(), 7u);

    EXPECT_TRUE(media.deleteFromDB());
    EXPECT_FALSE(QFile::exists(mediaFile("7.mov")));
    for (const char *name : {"7.mp4", "70.mov", "17.mov", "8.png"})
        EXPECT_TRUE(QFile::exists(mediaFile(QString::fromLatin1(name)))) << name;
    // Projects 1 and 2 both pointed at item 7 and drop to 0, which stands for no media; project 3
    // keeps its link to 8.
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT id_media FROM projects ORDER BY id"), (QStringList{"0", "0", "8"}));
    EXPECT_EQ(OMedia::getMedia(1).getId(), 0u);

    // A second delete finds no row and touches nothing.
    touch(mediaFile("7.mov"));
    // File and link are put back by hand, so a delete that ignored the missing row would show in
    // both.
    ASSERT_TRUE(sqlExec(dbPath(), "UPDATE projects SET id_media = 7 WHERE id = 1"));
    EXPECT_FALSE(media.deleteFromDB());
    EXPECT_TRUE(QFile::exists(mediaFile("7.mov")));
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT id_media FROM projects WHERE id = 1"), QStringList{"7"});
}

TEST_F(MediaRecords, ExtensionCannotReachOutsideTheMediaFolder)
{
    // The three ".." steps climb from 3.x to media, then to the data folder, then to its parent.
    ASSERT_TRUE(sqlExec(dbPath(), "INSERT INTO media(id, name, type, length, extension) VALUES(3, 'x', 1, 0, 'x/../../../victim')"));
    // With this folder present, "media/3.x/../../../victim" would resolve to a file outside.
    ASSERT_TRUE(QDir().mkpath(mediaFile("3.x")));
    touch(m_tmp.path() + QStringLiteral("/victim"));

    OMedia media(3);
    EXPECT_TRUE(media.getPath().isEmpty());
    // An item without a usable path can still be deleted: the row goes and no file is touched.
    EXPECT_TRUE(media.deleteFromDB());
    EXPECT_TRUE(QFile::exists(m_tmp.path() + QStringLiteral("/victim")));

    // A backslash is refused like a slash.
    media.setExtension(QStringLiteral("a\\b"));
    EXPECT_TRUE(media.getPath().isEmpty());
}

TEST_F(MediaRecords, AddLoadSaveAndList)
{
    EXPECT_TRUE(OMedia::getAllMedia().isEmpty());
    OMedia added = OMedia::addMedia(QStringLiteral("Intro"), 1, 42, QStringLiteral("mp4"));
    ASSERT_EQ(added.getId(), 1u);
    EXPECT_EQ(added.getType(), 1u);
    EXPECT_EQ(added.getLength(), 42u);
    EXPECT_EQ(added.getExtension(), QStringLiteral("mp4"));
    EXPECT_TRUE(added.getColorimetry().isEmpty());

    added.setLength(50);
    added.setColorimetry(QStringLiteral("bt709"));
    // The new values are checked through getAllMedia, because the fields of "added" would hold
    // them even if nothing had been written.
    EXPECT_TRUE(added.saveToDB());
    const QList<OMedia> all = OMedia::getAllMedia();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].getLength(), 50u);
    EXPECT_EQ(all[0].getColorimetry(), QStringLiteral("bt709"));

    OMedia missing(9);
    // An id without a row loads as an item with id 0. Saving it then reports false and doesn't
    // insert a row.
    EXPECT_EQ(missing.getId(), 0u);
    EXPECT_EQ(missing.getType(), 0u);
    EXPECT_FALSE(missing.saveToDB());
    EXPECT_FALSE(missing.deleteFromDB());
    EXPECT_EQ(OMedia::getMedia(12345).getId(), 0u);
}

} // namespace
