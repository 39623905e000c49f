// Unique names of added folders, instruments and media items.

#include "OFolder.h"
#include "OInstrument.h"
#include "OMedia.h"
#include "UniqueName.h"
#include "test_support.h"

#include <functional>

namespace {

using AddFn = std::function<QString(const QString &)>;

// One table of cases serves three catalogues: add stores an item under the wanted name and returns
// the name it really got.
struct Kind
{
    const char *name;
    AddFn add;
};

const Kind kinds[] = {
    {"folders", [](const QString &n) { return OFolder::addFolder(n).getName(); }},
    {"instruments", [](const QString &n) { return OInstrument::addInstrument(n).getName(); }},
    {"media", [](const QString &n) { return OMedia::addMedia(n, 1, 10, QStringLiteral("mp4")).getName(); }},
};

// The lists run in parallel: stored[i] is the name given to added[i], so they need the same
// length.
struct NameCase
{
    QStringList added;   // names added in this order
    QStringList stored;  // names stored, in the same order
};

// Has to stay above nameCases, which reads it during static initialization; within a file that
// runs from top to bottom.
const QString bs = QStringLiteral("\\");

// The suffix is the number of clashes. A stored name clashes if it equals the new one, ASCII case
// aside, or is that name plus one or two characters in parentheses. So "Rock (x)" and "Rock (10)"
// turn a new "Rock" into "Rock (2)", while "Rock (100)" has three characters and doesn't count.
// Names with %1 or %2 check that user text isn't taken for a QString::arg placeholder.
const NameCase nameCases[] = {
    {{"Rock", "Rock", "Rock"}, {"Rock", "Rock (1)", "Rock (2)"}},
    {{"Rock", "rock"}, {"Rock", "rock (1)"}},
    {{"Rock (x)", "Rock (10)", "Rock"}, {"Rock (x)", "Rock (10)", "Rock (2)"}},
    {{"Rock (100)", "Rock"}, {"Rock (100)", "Rock"}},
    // The count can repeat a name that is already there.
    {{"Rock", "Rock", "Rock", "Rock"}, {"Rock", "Rock (1)", "Rock (2)", "Rock (3)"}},
    {{"Intro (1)", "Intro"}, {"Intro (1)", "Intro (1)"}},
    // The user's wildcards match only themselves.
    {{"AxB", "A_B"}, {"AxB", "A_B"}},
    {{"A_B", "A_B"}, {"A_B", "A_B (1)"}},
    {{"AB", "A_"}, {"AB", "A_"}},
    {{"50 songs", "500", "50%"}, {"50 songs", "500", "50%"}},
    {{"Jazz", "Blues", "%"}, {"Jazz", "Blues", "%"}},
    {{"%", "%"}, {"%", "% (1)"}},
    {{"A" + bs + "B", "A" + bs + "B", "AB"}, {"A" + bs + "B", "A" + bs + "B (1)", "AB"}},
    {{"Take %1", "Take %1"}, {"Take %1", "Take %1 (1)"}},
    {{"Song %2 (x)", "Song %2"}, {"Song %2 (x)", "Song %2 (1)"}},
    // Only ASCII letters fold.
    {{"\u00c9t\u00e9", "\u00e9t\u00e9"}, {"\u00c9t\u00e9", "\u00e9t\u00e9"}},
};

// The parameters are indexes: first into kinds, then into nameCases.
class UniqueNames : public LibraryFixture, public ::testing::WithParamInterface<std::tuple<int, int>>
{
};

TEST_P(UniqueNames, StoresTheCountedName)
{
    const Kind &kind = kinds[std::get<0>(GetParam())];
    const NameCase &c = nameCases[std::get<1>(GetParam())];
    QStringList stored;
    // The order of adding matters, as a name's suffix depends on what was stored before it.
    for (const QString &n : c.added)
        stored.append(kind.add(n));
    EXPECT_EQ(stored, c.stored) << kind.name;
}

// Pairs each kind with each case. Range leaves out its end value, so the sizes fit as they are and
// new table entries are picked up without a change here.
INSTANTIATE_TEST_SUITE_P(AllKinds, UniqueNames,
                         ::testing::Combine(::testing::Range(0, int(std::size(kinds))),
                                            ::testing::Range(0, int(std::size(nameCases)))),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>> &info) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // for example "folders_case0".
                             return std::string(kinds[std::get<0>(info.param)].name) + "_case"
                                 + std::to_string(std::get<1>(info.param));
                         });

TEST(UniqueNameEscape, EscapesOnlyLikeSpecials)
{
    // Without the C++ escapes, a%b_c\d(e) becomes a\%b\_c\\d(e). The backslash is doubled because
    // it is the escape character itself; parentheses mean nothing to LIKE.
    EXPECT_EQ(UniqueName::escapeLike(QStringLiteral("a%b_c\\d(e)")), QStringLiteral("a\\%b\\_c\\\\d(e)"));
    EXPECT_EQ(UniqueName::escapeLike(QString()), QString());
}

using UniqueProjectNames = LibraryFixture;

TEST_F(UniqueProjectNames, CountsWithinTheFolderOnly)
{
    ASSERT_TRUE(sqlExec(dbPath(), "INSERT INTO projects(name, folder_id) VALUES('Song', 1), ('Song (1)', 1), "
                                  "('song', 2), ('Song', 0)"));
    // Folder 1 holds "Song" and "Song (1)", two clashes, hence "(2)". The rows in folders 0 and 2
    // don't add to it.
    EXPECT_EQ(UniqueName::make(UniqueName::Table::Projects, QStringLiteral("Song"), 1), QStringLiteral("Song (2)"));
    EXPECT_EQ(UniqueName::make(UniqueName::Table::Projects, QStringLiteral("Song"), 2), QStringLiteral("Song (1)"));
    EXPECT_EQ(UniqueName::make(UniqueName::Table::Projects, QStringLiteral("Song"), 3), QStringLiteral("Song"));
    // Unescaped, the underscore would match the "o" of "Song" and bring a suffix.
    EXPECT_EQ(UniqueName::make(UniqueName::Table::Projects, QStringLiteral("S_ng"), 1), QStringLiteral("S_ng"));
}

TEST_F(UniqueProjectNames, FailedLookUpKeepsTheName)
{
    ASSERT_TRUE(sqlExec(dbPath(), "DROP TABLE folders"));
    // -1 keeps a failed query apart from a count of 0; make() treats both as no clash and returns
    // the name unchanged.
    EXPECT_EQ(UniqueName::countClashes(UniqueName::Table::Folders, QStringLiteral("Rock")), -1);
    EXPECT_EQ(UniqueName::make(UniqueName::Table::Folders, QStringLiteral("Rock")), QStringLiteral("Rock"));
}

} // namespace
