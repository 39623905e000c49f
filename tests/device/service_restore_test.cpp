// Opening and closing a restore of the library.

#include "DeviceHarness.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <future>

namespace {

using ServiceRestore = DeviceTest;

// Both the wipe check and the no-network check loop over this list, so a folder added here is
// covered by each of them.
const QStringList kFolders{QStringLiteral("projects"), QStringLiteral("midi"), QStringLiteral("media"),
                           QStringLiteral("scores")};

// Creates the parent folders first, because QFile::open does not. WriteOnly truncates an existing
// file, and a short write counts as a failure.
bool write(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file gives an empty array rather than a 32-byte digest, so a file that vanishes
// between two calls shows up as a mismatch.
QByteArray sha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Checks the type before the value, because toBool() turns a missing or null field into false and
// a failed mutation would then pass for a plain "false" answer.
bool answer(const QJsonObject &result, const char *field)
{
    EXPECT_TRUE(result.value("data").toObject().value(QLatin1String(field)).isBool()) << compact(result).toStdString();
    return dataOf(result).value(QLatin1String(field)).toBool();
}

TEST_F(ServiceRestore, OpenAndClose)
{
    // With no restore open, a close answers false and is not counted.
    EXPECT_FALSE(answer(run(QStringLiteral("mutation { closeRestore }")), "closeRestore"));
    EXPECT_EQ(restoreCount(), 0);

    // One file at the top and one in a subfolder, so that emptying only the first level would fail
    // the check below.
    for (const QString &folder : kFolders) {
        ASSERT_TRUE(write(dataDir() + '/' + folder + QStringLiteral("/a.bin")));
        ASSERT_TRUE(write(dataDir() + '/' + folder + QStringLiteral("/sub/b.bin")));
    }
    ASSERT_TRUE(write(dataDir() + QStringLiteral("/orvex.json"), "{\"device\":\"Orvex\",\"memory\":8}"));
    // An existing config.ini is left as it is; one is written only when absent, so that there is
    // always a file to hash.
    if (!QFile::exists(dataDir() + QStringLiteral("/config.ini"))) {
        ASSERT_TRUE(write(dataDir() + QStringLiteral("/config.ini"), "[General]\n"));
    }
    // These lie outside the four folders. Their hashes have to be taken before the start so that
    // they can be compared after it.
    const QStringList kept{dbPath(), dataDir() + QStringLiteral("/config.ini"), dataDir() + QStringLiteral("/orvex.json")};
    QList<QByteArray> sums;
    for (const QString &path : kept)
        sums.append(sha256(path));

    EXPECT_TRUE(answer(run(QStringLiteral("mutation { startRestore }")), "startRestore"));
    // The mode is switched by work queued for the GUI thread, so the queue has to run before the
    // mode is read.
    m_gui.flush();
    EXPECT_TRUE(m_service->isRestoreMode());
    for (const QString &folder : kFolders) {
        const QDir dir(dataDir() + '/' + folder);
        EXPECT_TRUE(dir.exists()) << folder.toStdString();
        // Hidden and System entries count as leftovers too. Without NoDotAndDotDot no folder would
        // ever look empty.
        EXPECT_TRUE(dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) << folder.toStdString();
    }
    for (int i = 0; i < kept.size(); ++i)
        EXPECT_EQ(sha256(kept[i]), sums[i]) << kept[i].toStdString();

    EXPECT_TRUE(answer(run(QStringLiteral("mutation { closeRestore }")), "closeRestore"));
    EXPECT_EQ(restoreCount(), 1);
    // Read without a flush in between: the mode has to be off by the time the close has answered.
    EXPECT_FALSE(m_service->isRestoreMode());
    EXPECT_FALSE(answer(run(QStringLiteral("mutation { closeRestore }")), "closeRestore"));
    EXPECT_EQ(restoreCount(), 1);
    // Runs whatever is still queued, to show that nothing turns the mode back on after the close.
    m_gui.flush();
    EXPECT_FALSE(m_service->isRestoreMode());
}

// A switch-on still queued from a second start does not outlive the close.
TEST_F(ServiceRestore, CloseWinsOverAQueuedStart)
{
    EXPECT_TRUE(answer(run(QStringLiteral("mutation { startRestore }")), "startRestore"));
    // The first start has to take effect here, otherwise the close below would have no open
    // restore to end.
    m_gui.flush();
    EXPECT_TRUE(answer(run(QStringLiteral("mutation { startRestore }")), "startRestore"));
    // No flush comes before this close, so the switch from the second start may still be waiting
    // in the queue.
    EXPECT_TRUE(answer(run(QStringLiteral("mutation { closeRestore }")), "closeRestore"));
    m_gui.flush();
    EXPECT_FALSE(m_service->isRestoreMode());
    EXPECT_EQ(restoreCount(), 1);
}

// Until the GUI thread has run the queued switch, the restore is not open.
TEST_F(ServiceRestore, CloseBeforeTheSwitchTookEffect)
{
    std::promise<void> release;
    // A std::future can only be moved; the shared one can be copied into the posted lambda.
    std::shared_future<void> released = release.get_future().share();
    // Parks the GUI thread, so that the switch queued by startRestore stays behind this task until
    // the promise is set.
    m_gui.post([released] { released.wait(); });
    EXPECT_TRUE(answer(run(QStringLiteral("mutation { startRestore }")), "startRestore"));
    EXPECT_FALSE(answer(run(QStringLiteral("mutation { closeRestore }")), "closeRestore"));
    // Has to come before the flush, since the queue cannot move past the parked task until then.
    release.set_value();
    m_gui.flush();
    // The close that answered false did not cancel the queued switch: the mode still comes on, and
    // no restore is counted.
    EXPECT_TRUE(m_service->isRestoreMode());
    EXPECT_EQ(restoreCount(), 0);
}

TEST_F(ServiceRestore, WithoutANetworkNothingIsRemoved)
{
    for (const QString &folder : kFolders)
        ASSERT_TRUE(write(dataDir() + '/' + folder + QStringLiteral("/keep.bin")));
    dropNetwork();
    // The refusal has to come before any removal, which the files written above prove by still
    // being there.
    EXPECT_FALSE(answer(run(QStringLiteral("mutation { startRestore }")), "startRestore"));
    for (const QString &folder : kFolders)
        EXPECT_TRUE(QFile::exists(dataDir() + '/' + folder + QStringLiteral("/keep.bin"))) << folder.toStdString();
    EXPECT_FALSE(m_service->isRestoreMode());
    EXPECT_FALSE(answer(run(QStringLiteral("mutation { closeRestore }")), "closeRestore"));
}

TEST_F(ServiceRestore, TransferModeOff)
{
    ASSERT_TRUE(write(dataDir() + QStringLiteral("/midi/keep.mid")));
    m_service->setTransfer_mode(false);
    EXPECT_FALSE(answer(run(QStringLiteral("mutation { startRestore }")), "startRestore"));
    // A switch queued in spite of the refusal would show up only after this.
    m_gui.flush();
    EXPECT_FALSE(m_service->isRestoreMode());
    EXPECT_TRUE(QFile::exists(dataDir() + QStringLiteral("/midi/keep.mid")));
    EXPECT_FALSE(dataOf(run(QStringLiteral("{ transfer_mode }"))).value("transfer_mode").toBool());
}

// A folder that is a link to somewhere outside loses the link, never what it points at.
TEST_F(ServiceRestore, LinkedFolderKeepsItsTarget)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    ASSERT_TRUE(write(outside.path() + QStringLiteral("/precious.wav")));
    ASSERT_TRUE(write(outside.path() + QStringLiteral("/inner/precious2.wav")));
    const QString projects = dataDir() + QStringLiteral("/projects");
    // The real folder has to go first, because QFile::link does not replace an existing entry.
    ASSERT_TRUE(QDir(projects).removeRecursively());
    ASSERT_TRUE(QFile::link(outside.path(), projects));
    // A link inside a folder is removed as a link too.
    ASSERT_TRUE(QFile::link(outside.path(), dataDir() + QStringLiteral("/media/linked")));

    EXPECT_TRUE(answer(run(QStringLiteral("mutation { startRestore }")), "startRestore"));
    EXPECT_TRUE(QFile::exists(outside.path() + QStringLiteral("/precious.wav")));
    EXPECT_TRUE(QFile::exists(outside.path() + QStringLiteral("/inner/precious2.wav")));
    const QFileInfo info(projects);
    // isDir() follows links and would be true for the old link as well, so only both checks
    // together prove that a real folder took its place.
    EXPECT_FALSE(info.isSymLink());
    EXPECT_TRUE(info.isDir());
    EXPECT_TRUE(QDir(projects).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_TRUE(QDir(dataDir() + QStringLiteral("/media")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

// A database waiting to be restored that the next load could not use is refused before anything
// changes: the close answers the reason, restore mode stays on, and one that passes then closes.
TEST_F(ServiceRestore, CloseRefusesADatabaseTheLoadCouldNotUse)
{
    EXPECT_TRUE(answer(run(QStringLiteral("mutation { startRestore }")), "startRestore"));
    m_gui.flush();
    const QString waiting = dataDir() + QStringLiteral("/conf/orvexdb.restore");
    ASSERT_TRUE(write(waiting, "not a database"));
    // Hash of the database in use, to prove that the refused close did not touch it.
    const QByteArray live = sha256(dbPath());

    const QJsonObject refused = run(QStringLiteral("mutation { closeRestore }"));
    EXPECT_EQ(errorsOf(refused), QStringList{QStringLiteral("Field error name: closeRestore unknown error: "
                                                            "The database to restore is refused: it is not a SQLite database")})
        << compact(refused).toStdString();
    EXPECT_EQ(restoreCount(), 0);
    EXPECT_TRUE(m_service->isRestoreMode());
    EXPECT_EQ(sha256(dbPath()), live);

    // QFile::copy does not overwrite, so the bad file has to be removed before a copy of the live
    // database can take its place.
    ASSERT_TRUE(QFile::remove(waiting));
    ASSERT_TRUE(QFile::copy(dbPath(), waiting));
    EXPECT_TRUE(answer(run(QStringLiteral("mutation { closeRestore }")), "closeRestore"));
    // The refused close was not counted, so this is the first.
    EXPECT_EQ(restoreCount(), 1);
}

} // namespace
