// The PIN store over an in-memory store: updates, lookups, damaged lists, the move of an old
// list out of the preferences, and a store that does not answer.
#include "remote_controller/pin_controller.h"
#include "test_support.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs PinController against an in-memory secret store and a preferences file in a temporary
// directory, so that a test sees both the answers given and the text saved. make() gives the store
// away and keeps a plain pointer to look into it; pinFor() and update() wait for the callbacks and
// turn them into return values. Tests that need a slow, failing or silent store build it
// themselves and set its flags before the controller exists, because loading starts without a
// further call.
class PinStoreTest : public ::testing::Test
{
protected:
    // The controller and the tests open this same path, which lets a test plant an old list before
    // the start and inspect the file afterwards.
    QString settingsFile() const { return dir.path() + QStringLiteral("/prompter.conf"); }

    // Without an argument the store holds no text at all, which is not the same as holding a
    // damaged one. Each call points store at the newest controller's memory.
    std::unique_ptr<PinController> make(std::optional<QString> stored = std::nullopt)
    {
        auto memory = std::make_unique<MemorySecretStore>();
        memory->text = std::move(stored);
        // Taken before the move, which leaves memory null.
        store = memory.get();
        return PinController::_internal(std::move(memory), settingsFile());
    }

    std::optional<QString> pinFor(PinController &c, const QString &ip)
    {
        // The outer optional says whether the callback ran, the inner one is its answer. With a
        // single optional, an answer of no PIN would look like no answer and the wait would run
        // out.
        std::optional<std::optional<QString>> answer;
        c.getCurrentPin(ip, [&](std::optional<QString> p) { answer = p; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        // A lookup that never answered also ends as none here, but the expectation above has then
        // already failed the test.
        return answer.value_or(std::nullopt);
    }

    // False stands both for nothing to save and for a failed save; the tests tell them apart
    // through writeCount or a later lookup.
    bool update(PinController &c, const QString &ip, const std::optional<QString> &pin)
    {
        std::optional<bool> result;
        c.updateRemotePin({ip, pin}, [&](bool ok) { result = ok; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }

    // The fixture is built anew for each test, so no list carries over from one to the next.
    QTemporaryDir dir;
    // Not owned: the controller holds the object, so this must not be used after the controller is
    // gone. It stays null in tests that do not look inside the store.
    MemorySecretStore *store = nullptr;
};

TEST_F(PinStoreTest, UpdatesAndLookups)
{
    auto c = make();
    EXPECT_EQ(pinFor(*c, QStringLiteral("10.0.0.1")), std::nullopt);
    EXPECT_TRUE(update(*c, QStringLiteral("10.0.0.1"), QStringLiteral("1111")));
    // Compares the whole text, which fixes the stored form: compact JSON, with ip before pin.
    EXPECT_EQ(*store->text, QStringLiteral("[{\"ip\":\"10.0.0.1\",\"pin\":\"1111\"}]"));
    EXPECT_EQ(store->writeCount, 1);

    // The same PIN again: nothing to save.
    EXPECT_FALSE(update(*c, QStringLiteral("10.0.0.1"), QStringLiteral("1111")));
    // Still 1, so the false above came from skipping the write and not from a write that failed.
    EXPECT_EQ(store->writeCount, 1);

    // Addresses compare as text; a new PIN replaces the old one in place; none is a PIN value.
    EXPECT_TRUE(update(*c, QStringLiteral("10.0.0.01"), std::nullopt));
    EXPECT_TRUE(update(*c, QStringLiteral("10.0.0.1"), QStringLiteral("2222")));
    EXPECT_EQ(*store->text,
              QStringLiteral("[{\"ip\":\"10.0.0.1\",\"pin\":\"2222\"},{\"ip\":\"10.0.0.01\",\"pin\":null}]"));
    EXPECT_EQ(pinFor(*c, QStringLiteral("10.0.0.1")), QStringLiteral("2222"));
    EXPECT_EQ(pinFor(*c, QStringLiteral("10.0.0.01")), std::nullopt);
    // The same call returned true when the address was new: an entry without a PIN differs from no
    // entry, even though a lookup answers none for both.
    EXPECT_FALSE(update(*c, QStringLiteral("10.0.0.01"), std::nullopt));

    // A failed save answers false; the list in memory keeps the change.
    store->failWrites = true;
    EXPECT_FALSE(update(*c, QStringLiteral("10.0.0.9"), QStringLiteral("9")));
    EXPECT_EQ(pinFor(*c, QStringLiteral("10.0.0.9")), QStringLiteral("9"));
}

TEST_F(PinStoreTest, DamagedStoredLists)
{
    struct Case
    {
        const char *stored;
        QList<PinEntry> expected;
    };
    // The first text is not JSON and the second is an object instead of an array, so both give an
    // empty list. Of the five elements in the third, 3 is no object, the ip 5 is no string and the
    // last has no ip, so they are dropped; "a" stays but loses its numeric PIN, and "b" stays
    // whole.
    const Case cases[] = {
        {"not json", {}},
        {"{\"ip\":\"1\"}", {}},
        {"[3,{\"ip\":5,\"pin\":\"x\"},{\"ip\":\"a\",\"pin\":7},{\"ip\":\"b\",\"pin\":\"8\"},{\"pin\":\"9\"}]",
         {{QStringLiteral("a"), std::nullopt}, {QStringLiteral("b"), QStringLiteral("8")}}},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.stored);
        auto c = make(QString::fromLatin1(cs.stored));
        // pinList() has no callback to wait for, so the load must have ended before it is read.
        ASSERT_TRUE(waitUntil([&] { return c->isLoaded(); }));
        EXPECT_EQ(c->pinList(), cs.expected);
    }
    // The next save replaces a damaged text.
    auto c = make(QStringLiteral("not json"));
    EXPECT_TRUE(update(*c, QStringLiteral("h"), QStringLiteral("1")));
    EXPECT_EQ(*store->text, QStringLiteral("[{\"ip\":\"h\",\"pin\":\"1\"}]"));
}

TEST_F(PinStoreTest, AnOldListInThePreferencesMovesAtOnce)
{
    {
        // The block ends the QSettings object, which writes its pending changes to the file before
        // the controller reads it.
        QSettings s(settingsFile(), QSettings::NativeFormat);
        s.setValue(QStringLiteral("pin_list"), QStringLiteral("[{\"ip\":\"10.1.1.1\",\"pin\":\"5555\"}]"));
        // An unrelated setting, there to show that the move takes out pin_list alone.
        s.setValue(QStringLiteral("TextSize"), 1);
    }
    auto c = make();
    ASSERT_TRUE(waitUntil([&] { return store->text.has_value(); }));
    EXPECT_EQ(*store->text, QStringLiteral("[{\"ip\":\"10.1.1.1\",\"pin\":\"5555\"}]"));
    // Waited for separately, since the key may go only once the store has taken the list.
    ASSERT_TRUE(waitUntil([&] { return !QSettings(settingsFile(), QSettings::NativeFormat).contains(QStringLiteral("pin_list")); }));
    EXPECT_TRUE(QSettings(settingsFile(), QSettings::NativeFormat).contains(QStringLiteral("TextSize")));
    EXPECT_EQ(pinFor(*c, QStringLiteral("10.1.1.1")), QStringLiteral("5555"));
}

TEST_F(PinStoreTest, AnOldListStaysWhenItCannotMove)
{
    {
        QSettings s(settingsFile(), QSettings::NativeFormat);
        s.setValue(QStringLiteral("pin_list"), QStringLiteral("[{\"ip\":\"10.1.1.1\",\"pin\":\"5555\"}]"));
    }
    // A store that cannot be written keeps the preference; one that cannot be read is never
    // written over.
    for (const bool failReads : {false, true}) {
        auto memory = std::make_unique<MemorySecretStore>();
        // One fault per pass: first the writes fail, then the reads. The second pass uses the same
        // file, so it also depends on the first having left the key there.
        memory->failWrites = !failReads;
        memory->failReads = failReads;
        store = memory.get();
        auto c = PinController::_internal(std::move(memory), settingsFile());
        EXPECT_EQ(pinFor(*c, QStringLiteral("10.1.1.1")), QStringLiteral("5555"));
        // A write that must not happen gives nothing to wait for, so the events simply run for a
        // while.
        spin(50);
        // A refused write is counted too: 1 means the move was tried once, 0 that it was not tried
        // after the failed read.
        EXPECT_EQ(store->writeCount, failReads ? 0 : 1);
        EXPECT_TRUE(QSettings(settingsFile(), QSettings::NativeFormat).contains(QStringLiteral("pin_list")));
    }
}

TEST_F(PinStoreTest, ASilentStoreAnswersNoneAfterTheTimeout)
{
    auto memory = std::make_unique<MemorySecretStore>();
    memory->neverAnswerReads = true;
    auto c = PinController::_internal(std::move(memory), settingsFile());
    // Set before the lookup, and far below the 2000 allowed in the wait further down.
    c->setLookupTimeoutMs(100);
    std::optional<std::optional<QString>> answer;
    c->getCurrentPin(QStringLiteral("x"), [&](std::optional<QString> p) { answer = p; });
    // The callback has not run inside getCurrentPin() itself.
    EXPECT_FALSE(answer.has_value());
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 2000));
    EXPECT_EQ(*answer, std::nullopt);
}

TEST_F(PinStoreTest, NoStoreReadsNothingAndSavesNothing)
{
    auto c = PinController::_internal(std::make_unique<NoSecretStore>(), settingsFile());
    EXPECT_EQ(pinFor(*c, QStringLiteral("x")), std::nullopt);
    EXPECT_FALSE(update(*c, QStringLiteral("x"), QStringLiteral("1")));
    EXPECT_EQ(pinFor(*c, QStringLiteral("x")), QStringLiteral("1"));
    // Without a store the PIN lives in memory only; it must not end up in the preferences file
    // instead.
    EXPECT_FALSE(QFile::exists(settingsFile()));
}

TEST_F(PinStoreTest, OperationsWaitForTheLoad)
{
    auto memory = std::make_unique<MemorySecretStore>();
    // Keeps the load open long enough for the update below to be requested in the middle of it.
    memory->readDelayMs = 100;
    memory->text = QStringLiteral("[{\"ip\":\"a\",\"pin\":\"1\"}]");
    store = memory.get();
    auto c = PinController::_internal(std::move(memory), settingsFile());
    std::optional<bool> updated;
    c->updateRemotePin({QStringLiteral("b"), QStringLiteral("2")}, [&](bool ok) { updated = ok; });
    EXPECT_FALSE(updated.has_value());
    ASSERT_TRUE(waitUntil([&] { return updated.has_value(); }));
    // Had the update run on the still empty list, the save would have wiped out "a".
    EXPECT_EQ(*store->text, QStringLiteral("[{\"ip\":\"a\",\"pin\":\"1\"},{\"ip\":\"b\",\"pin\":\"2\"}]"));
}

} // namespace
