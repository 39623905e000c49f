// Rows read straight from SQLite answer every column as the Qt driver does: the records read
// through them must not change a value whatever the stored type.

#include "library_test_support.h"

#include "SqliteRows.h"

#include <QSqlQuery>

namespace {

using SqliteRowsTest = LibraryTest;

TEST_F(SqliteRowsTest, ValuesReadAsTheDriverAnswersThem)
{
    ASSERT_TRUE(exec("CREATE TABLE odd(v)"));
    ASSERT_TRUE(exec("INSERT INTO odd(rowid, v) VALUES (1, 42), (2, -7), (3, 5000000000), (4, 2.75), (5, -0.5), "
                     "(6, '17'), (7, '3.5'), (8, 'abc'), (9, '12abc'), (10, NULL), (11, ''), (12, 'Grüße 🎸'), "
                     "(13, x'414243'), (14, ' 8 '), (15, 'tab\tand\nline')"));
    const QString sql = QStringLiteral("SELECT v, rowid FROM odd WHERE rowid >= :1 ORDER BY rowid");

    QueryWrapper driver;
    ASSERT_TRUE(driver.prepare(sql));
    driver.bindValue(QStringLiteral(":1"), 1);
    ASSERT_TRUE(driver.exec());
    SqliteRows rows(sql, 1u);
    int count = 0;
    while (driver.next()) {
        ASSERT_TRUE(rows.next());
        ++count;
        const QVariant v = driver.value(0);
        SCOPED_TRACE(v.toString().toStdString());
        EXPECT_EQ(rows.toUInt(1), driver.value(1).toUInt());
        EXPECT_EQ(rows.isNull(0), v.isNull());
        EXPECT_EQ(rows.toUInt(0), v.toUInt());
        EXPECT_EQ(rows.toInt(0), v.toInt());
        EXPECT_EQ(rows.toLongLong(0), v.toLongLong());
        EXPECT_EQ(rows.toFloat(0), v.toFloat());
        const QString text = rows.text(0);
        EXPECT_EQ(text, v.isNull() ? QString() : v.toString());
        EXPECT_EQ(text.isNull(), v.isNull());
        EXPECT_EQ(rows.value(0), v);
    }
    EXPECT_EQ(count, 15);
    EXPECT_FALSE(rows.next());
}

TEST_F(SqliteRowsTest, ParametersAndFailures)
{
    ASSERT_TRUE(exec("CREATE TABLE named(id INTEGER PRIMARY KEY, name TEXT)"));
    ASSERT_TRUE(exec("INSERT INTO named VALUES (1, 'one'), (2, 'two')"));

    // A text parameter, as the list statements bind their JSON arrays of ids.
    SqliteRows listed(QStringLiteral("SELECT name FROM named WHERE id IN (SELECT value FROM json_each(:1)) ORDER BY id"),
                      QStringLiteral("[2,1]"));
    ASSERT_TRUE(listed.next());
    EXPECT_EQ(listed.text(0), QStringLiteral("one"));
    ASSERT_TRUE(listed.next());
    EXPECT_EQ(listed.text(0), QStringLiteral("two"));
    EXPECT_FALSE(listed.next());

    // Without a value the statement runs unbound; bad statements just give no row.
    SqliteRows all(QStringLiteral("SELECT count(*) FROM named"), QVariant());
    ASSERT_TRUE(all.next());
    EXPECT_EQ(all.toInt(0), 2);
    {
        LogCapture log;
        SqliteRows broken(QStringLiteral("SELECT nothing FROM nowhere"), QVariant());
        EXPECT_FALSE(broken.next());
    }
    SqliteRows noParameter(QStringLiteral("SELECT name FROM named"), 1u);
    EXPECT_FALSE(noParameter.next());

    // The statement is kept with the connection: read again, it starts from the first row, with
    // the new value.
    for (const quint32 id : {1u, 2u, 1u}) {
        SqliteRows one(QStringLiteral("SELECT name FROM named WHERE id = :1"), id);
        ASSERT_TRUE(one.next());
        EXPECT_EQ(one.text(0), id == 1 ? QStringLiteral("one") : QStringLiteral("two"));
    }
}

TEST_F(SqliteRowsTest, AnUnfinishedReadLeavesNoLockBehind)
{
    ASSERT_TRUE(exec("CREATE TABLE named(id INTEGER PRIMARY KEY, name TEXT)"));
    ASSERT_TRUE(exec("INSERT INTO named VALUES (1, 'one'), (2, 'two')"));
    {
        SqliteRows first(QStringLiteral("SELECT name FROM named ORDER BY id"), QVariant());
        ASSERT_TRUE(first.next());
    }
    // Another connection writes at once.
    EXPECT_TRUE(exec("INSERT INTO named VALUES (3, 'three')"));
    SqliteRows again(QStringLiteral("SELECT count(*) FROM named"), QVariant());
    ASSERT_TRUE(again.next());
    EXPECT_EQ(again.toInt(0), 3);
}

} // namespace
