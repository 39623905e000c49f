// Update, restore and the clean-up of upload leftovers on a real socket.

#include "files_fixture.h"

#include "DbMngr.h"
#include "OProject.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// These tests send updates, library files and whole databases to the server and check where they
// end up. An update replaces the stored one and is handed to the system, and library files go
// straight to their folders. A database only waits as conf/orvexdb.restore until
// DbMngr::initDbMngr runs, which the tests call themselves to play the next start. The restore
// routes need root->restore set first. The last test restarts the server to see what it clears
// away.
class Restore : public FilesFixture
{
protected:
    httplib::Result restoreFile(const std::string &name, const QByteArray &content)
    {
        return postForm("/restore_upload", {filePart("restore_file", name, content)});
    }
    QStringList column(const QString &sql) const { return sqlColumn(dbPath(), sql); }
};

// This JSON text arrives as a string inside the "message" of the outer error object, so it is
// compared as plain text. It answers names of a known kind whose ids do not fit.
const char kWrongName[] = R"({"error": "wrong filename", "message": "file not allowed"})";
// The answer for names or requests that match no kind of restorable file.
const char kNotAllowed[] = R"({"error": "file not allowed", "message": "file not allowed"})";

} // namespace

TEST_F(Restore, UpdateIsStoredWhole)
{
    // Three MiB of one letter and a different tail, so that a lost or misplaced end would be seen.
    const QByteArray update = QByteArray(3 * 1024 * 1024, 'u') + "end";
    auto answer = postForm("/update", {filePart("update_file", "x.UPD", update)});
    ASSERT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(answer->body, R"({"success":"update uploaded correctly, Now updating..."})");
    const QString stored = data() + QStringLiteral("orvex_update.upd");
    EXPECT_EQ(readAll(stored), update);
    // The system is given the path of the stored file, once the whole upload is in place.
    EXPECT_EQ(system.updates(), QStringList{stored});

    // A wrong extension, a form without the file field and a body that is not multipart all get
    // the same error.
    EXPECT_EQ(errorMessage(postForm("/update", {filePart("update_file", "x.zip", "zip")}), 500), "File error");
    EXPECT_EQ(errorMessage(postForm("/update", {field("other", "1")}), 500), "File error");
    EXPECT_EQ(errorMessage(client->Post("/update", "raw", "application/octet-stream"), 500), "File error");
    // A body cut short never replaces the stored update.
    const QByteArray body = "--B\r\nContent-Disposition: form-data; name=\"update_file\"; filename=\"y.upd\"\r\n\r\nshort";
    // The HTTP length is right, but the closing "--B--" is missing, so only the multipart reader
    // can tell that the file is cut short.
    auto cut = client->Post("/update", body.toStdString(), "multipart/form-data; boundary=B");
    EXPECT_EQ(errorMessage(cut, 400), "Upload incomplete");
    EXPECT_EQ(readAll(stored), update);
    // Still the one call from the accepted upload: none of the refused ones started an install.
    EXPECT_EQ(system.updates().size(), 1);
    EXPECT_TRUE(leftovers().isEmpty());

    root->setTransfer_mode(false);
    EXPECT_EQ(errorMessage(postForm("/update", {filePart("update_file", "x.upd", "u")}), 403), "Unauthorized");
}

// An update is held to the free storage as every upload is, by its declared size and by what
// arrives, and the data folder never keeps more than the one update last accepted.
TEST_F(Restore, UpdateIsCheckedForSpaceAndKeptOnce)
{
    const QString stored = data() + QStringLiteral("orvex_update.upd");
    auto updateFiles = [&] {
        // Both the final name and the temporary ones are matched, so a list with the single stored
        // update also proves that no partial copy is left.
        QStringList found = QDir(data()).entryList({QStringLiteral("*.upd"), QStringLiteral("uploading*")}, QDir::Files);
        found += leftovers();
        return found;
    };
    ASSERT_EQ(postForm("/update", {filePart("update_file", "a.upd", "first")})->status, 200);
    ASSERT_EQ(postForm("/update", {filePart("update_file", "b.upd", "second")})->status, 200);
    EXPECT_EQ(readAll(stored), "second");
    EXPECT_EQ(updateFiles(), QStringList{QStringLiteral("orvex_update.upd")});

    // Declared larger than the free storage less 450 MB: refused before a byte is read.
    system.storageLeft = 452; // room for 2 MiB
    LogCapture log;
    // The client sends a Content-Length here, so the server can work out the result before it
    // reads the file.
    auto declared = postForm("/update", {filePart("update_file", "c.upd", QByteArray(3 * 1024 * 1024, 'c'))});
    EXPECT_EQ(errorMessage(declared, 412), "Not enough memory left on device");
    // The log counts in whole MiB: 452 - 3 = 449, which is less than the 450 that must stay free.
    EXPECT_TRUE(log.contains(QStringLiteral("Upload failed, space 452, file 3, final left 449")));

    // No declared length: what arrives is held to the same allowance.
    const QByteArray big = "--B\r\nContent-Disposition: form-data; name=\"update_file\"; filename=\"d.upd\"\r\n\r\n"
        + QByteArray(3 * 1024 * 1024, 'd') + "\r\n--B--\r\n";
    auto sent = std::make_shared<QByteArray>(big);
    // This form of Post takes no length and sends the body in chunks, so the server learns the
    // size only as the data arrives.
    auto chunked = client->Post(
        "/update",
        [sent](std::size_t offset, httplib::DataSink &sink) {
            // The offset counts the bytes already sent. Once it reaches the end, done() closes the
            // chunked body; without it the request would not finish.
            if (offset >= std::size_t(sent->size())) {
                sink.done();
                return true;
            }
            // At most 64 KiB go out per call, and the last piece is whatever remains.
            return sink.write(sent->constData() + offset, std::min<std::size_t>(65536, sent->size() - offset));
        },
        "multipart/form-data; boundary=B");
    EXPECT_EQ(errorMessage(chunked, 412), "Not enough memory left on device");
    EXPECT_TRUE(waitUntil([&] { return leftovers().isEmpty(); }));
    // The refused body had begun to arrive, yet the update accepted earlier must be untouched.
    EXPECT_EQ(readAll(stored), "second");
    EXPECT_EQ(updateFiles(), QStringList{QStringLiteral("orvex_update.upd")});
    // Two accepted uploads so far, hence two calls; neither refusal added one.
    EXPECT_EQ(system.updates().size(), 2);

    // Within the allowance it is taken.
    auto fits = postForm("/update", {filePart("update_file", "e.upd", QByteArray(1024 * 1024, 'e'))});
    // 452 - 1 = 451 stays above the 450 to be kept free.
    EXPECT_EQ(fits->status, 200) << fits->body;
    EXPECT_EQ(readAll(stored), QByteArray(1024 * 1024, 'e'));
    EXPECT_EQ(updateFiles(), QStringList{QStringLiteral("orvex_update.upd")});
}

TEST_F(Restore, FilesGoToTheirPlacesAndTheDatabaseWaits)
{
    // Restore mode is still off here, and both restore routes must refuse.
    EXPECT_EQ(errorMessage(restoreFile("orvexdb", "x"), 403), "Unauthorized");
    EXPECT_EQ(errorMessage(client->Post("/restore_default", "", "text/plain"), 403), "Unauthorized");
    root->restore = true;
    root->setTransfer_mode(false); // restore mode alone opens these routes

    const quint32 before = addProject(QStringLiteral("Before"));
    ASSERT_NE(before, 0u);
    // The library to restore: a copy of the seed with one project.
    QTemporaryDir other;
    const QString restored = other.filePath(QStringLiteral("orvexdb"));
    ASSERT_TRUE(extractSeed(restored));
    // The id 7 is the one used in the file names below, so the restored project and its files
    // belong together.
    ASSERT_TRUE(sqlExec(restored, QStringLiteral("INSERT INTO projects(id, name) VALUES(7, 'Restored')")));
    const QByteArray database = readAll(restored);

    // These are not real media. The bytes only have to come back unchanged, as such files are
    // stored without a look at their content.
    const QByteArray wav = "RIFF wav", json = R"({"wavepoints":[]})", mid = "MThd", pdf = "%PDF", mp4 = "mp4";
    // The names carry base64 ids: "Nw==" is 7, "OA==" 8, "Mw==" 3 and "NA==" 4. A track's .wav or
    // .json has two, project and track, and goes to projects/7/8; the other files have one, and
    // the extension picks the folder.
    const std::pair<std::string, QByteArray> files[] = {
        {"Nw==_OA==.wav", wav}, {"Nw==_OA==.json", json}, {"Nw==.mid", mid}, {"Mw==.PDF", pdf}, {"NA==.mp4", mp4}};
    for (const auto &[name, content] : files) {
        auto answer = restoreFile(name, content);
        EXPECT_EQ(answer->status, 200) << name;
        EXPECT_EQ(answer->body, R"({"success":"restore file completed"})");
    }
    LogCapture log;
    EXPECT_EQ(restoreFile("orvexdb", database)->status, 200);
    EXPECT_TRUE(log.contains(QStringLiteral("Restore databse status: true")));
    EXPECT_EQ(readAll(data() + QStringLiteral("projects/7/8.wav")), wav);
    EXPECT_EQ(readAll(data() + QStringLiteral("projects/7/8.json")), json);
    EXPECT_EQ(readAll(data() + QStringLiteral("midi/7.mid")), mid);
    // Sent as .PDF and stored as .pdf.
    EXPECT_EQ(readAll(data() + QStringLiteral("scores/3.pdf")), pdf);
    EXPECT_EQ(readAll(data() + QStringLiteral("media/4.mp4")), mp4);
    // The live database stays until the next load.
    EXPECT_EQ(readAll(data() + QStringLiteral("conf/orvexdb.restore")), database);
    // The database sent above holds "Restored", so seeing only "Before" shows that the live one
    // was not touched.
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM projects")), QStringList{"Before"});

    // Sent again, the later file wins.
    EXPECT_EQ(restoreFile("Nw==_OA==.wav", "second")->status, 200);
    EXPECT_EQ(readAll(data() + QStringLiteral("projects/7/8.wav")), "second");
    ASSERT_TRUE(sqlExec(restored, QStringLiteral("INSERT INTO projects(id, name) VALUES(9, 'Second')")));
    const QByteArray secondDatabase = readAll(restored);
    EXPECT_EQ(restoreFile("orvexdb", secondDatabase)->status, 200);
    // A database that is already waiting is replaced by the later one, not kept beside it.
    EXPECT_EQ(readAll(data() + QStringLiteral("conf/orvexdb.restore")), secondDatabase);
    EXPECT_TRUE(leftovers().isEmpty());

    // The next load puts it in place, writable.
    DbMngr::initDbMngr(QStringLiteral("4.0.0"), dataDir());
    // "Before" is gone: the waiting database replaces the live one and is not merged with it.
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM projects ORDER BY id")), (QStringList{"Restored", "Second"}));
    // A successful insert is the proof that the restored file can be written.
    EXPECT_TRUE(sqlExec(dbPath(), QStringLiteral("INSERT INTO projects(name) VALUES('Writable')")));
}

// A database sent for the restore is checked before it may wait for the next load: one the
// start-up could not use is refused with the reason, and the one that waited and the live
// library stay as they were.
TEST_F(Restore, ADatabaseIsCheckedBeforeItWaits)
{
    root->restore = true;
    addProject(QStringLiteral("Live"));
    QTemporaryDir other;
    // Returns the bytes of a seed library changed by one statement. It uses EXPECT because the
    // ASSERT macros return without a value, which a lambda that returns bytes does not allow.
    auto library = [&](const QString &name, const QString &sql) {
        const QString path = other.filePath(name);
        EXPECT_TRUE(extractSeed(path));
        EXPECT_TRUE(sqlExec(path, sql)) << sql.toStdString();
        return readAll(path);
    };
    const QByteArray good = library(QStringLiteral("good"), QStringLiteral("INSERT INTO projects(name) VALUES('Good')"));
    // A good database has to wait first, so that the refusals below have something they could
    // wrongly replace.
    ASSERT_EQ(restoreFile("orvexdb", good)->status, 200);
    const QString waiting = data() + QStringLiteral("conf/orvexdb.restore");

    const QString notes = other.filePath(QStringLiteral("notes"));
    // This makes a sound SQLite file that is no library, for the case of the missing table.
    ASSERT_TRUE(sqlExec(notes, QStringLiteral("CREATE TABLE notes(text)")));
    // Each case gets one check further than the one before: no SQLite header, a header followed by
    // garbage, a sound file without the tables, and a library of a newer version. The explicit
    // length 16 keeps the zero byte that ends the SQLite header; 16 + 4080 makes 4096 bytes.
    const std::pair<QByteArray, const char *> refused[] = {
        {"not a database at all", "it is not a SQLite database"},
        {QByteArray("SQLite format 3\0", 16) + QByteArray(4080, 'x'), "it fails the integrity check"},
        {readAll(notes), "the library's table config is missing"},
        {library(QStringLiteral("newer"), QStringLiteral("UPDATE config SET value = '9.0.0' WHERE name = 'version'")),
         "its version 9.0.0 is newer than this device reads"},
    };
    for (const auto &[bytes, reason] : refused) {
        EXPECT_EQ(errorMessage(restoreFile("orvexdb", bytes), 500), QStringLiteral("Database refused: %1").arg(QLatin1String(reason)));
        // After each refusal the earlier database still waits, byte for byte.
        EXPECT_EQ(readAll(waiting), good) << reason;
        EXPECT_EQ(column(QStringLiteral("SELECT name FROM projects")), QStringList{"Live"}) << reason;
        EXPECT_TRUE(leftovers().isEmpty()) << reason;
    }
}

TEST_F(Restore, RefusedNamesAndTheDefaultDatabase)
{
    root->restore = true;
    // A .wav needs two ids, project and track, and "MQ==" gives only one.
    auto wrong = restoreFile("MQ==.wav", "x");
    ASSERT_EQ(wrong->status, 500);
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(wrong->body)).object();
    EXPECT_EQ(object.value(QStringLiteral("error")).toInt(), 500);
    EXPECT_EQ(object.value(QStringLiteral("message")).toString(), QLatin1String(kWrongName));
    // Three ids are too many for a .wav, and "Li4=" decodes to "..", which is no id and would
    // otherwise point to the folder above.
    for (const char *name : {"MQ==_Mg==_Mw==.wav", "Li4=.mid"})
        EXPECT_EQ(errorMessage(restoreFile(name, "x"), 500), QLatin1String(kWrongName)) << name;
    // The database name must match exactly, in lower case and without a path. The others fail on a
    // slash in the extension, an extension of twelve letters, and no extension at all.
    for (const char *name : {"ORVEXDB", "../orvexdb", "Nw==.a/b", "NA==.ABCDEFGHIJKL", "notes"})
        EXPECT_EQ(errorMessage(restoreFile(name, "x"), 500), QLatin1String(kNotAllowed)) << name;
    // The name is right here but the form field is not, so the file is not accepted.
    EXPECT_EQ(errorMessage(postForm("/restore_upload", {filePart("other", "orvexdb", "x")}), 500), QLatin1String(kNotAllowed));
    EXPECT_EQ(errorMessage(client->Post("/restore_upload", "orvexdb", "application/octet-stream"), 500), QLatin1String(kNotAllowed));
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_FALSE(QFile::exists(data() + QStringLiteral("conf/orvexdb.restore")));

    addProject(QStringLiteral("Old"));
    // Asked twice, because the second call finds a database already waiting and must succeed all
    // the same.
    for (int i = 0; i < 2; ++i) {
        auto answer = client->Post("/restore_default", "", "text/plain");
        ASSERT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, R"({"success":"restore default completed"})");
    }
    QTemporaryDir seed;
    ASSERT_TRUE(extractSeed(seed.filePath(QStringLiteral("seed"))));
    // What waits is the seed itself, byte for byte, while the live library below still has its
    // project.
    EXPECT_EQ(readAll(data() + QStringLiteral("conf/orvexdb.restore")), readAll(seed.filePath(QStringLiteral("seed"))));
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM projects")), QStringList{"Old"});
    EXPECT_TRUE(leftovers().isEmpty());
    DbMngr::initDbMngr(QStringLiteral("4.0.0"), dataDir());
    // The seed has no projects, so an empty list shows that the default database is now the live
    // one.
    EXPECT_TRUE(column(QStringLiteral("SELECT name FROM projects")).isEmpty());
    EXPECT_TRUE(sqlExec(dbPath(), QStringLiteral("INSERT INTO projects(name) VALUES('Writable')")));
}

TEST_F(Restore, LeftoversGoWhenTheServerStarts)
{
    QTemporaryDir outside;
    // This file lies outside the data folder and is reached only through the link made below.
    const QString target = outside.filePath(QStringLiteral("keep.tmp"));
    ASSERT_TRUE(writeFile(target, "keep"));
    // Leftovers are known by the "uploading_" prefix, in the data folder itself and in its
    // subfolders, with further extensions such as .tmp.png and .mp3.
    const QStringList planted{data() + QStringLiteral("uploading_9.tmp"), data() + QStringLiteral("midi/uploading_9.tmp"),
                              data() + QStringLiteral("scores/uploading_2.tmp"),
                              data() + QStringLiteral("media/uploading_3.tmp.png"),
                              data() + QStringLiteral("uploading_5.mp3")};
    for (const QString &path : planted)
        ASSERT_TRUE(writeFile(path, "left"));
    // The link has a leftover's name. The clean-up has to remove the link and leave the file it
    // points to.
    ASSERT_TRUE(QFile::link(target, data() + QStringLiteral("projects/uploading_4.tmp")));
    // Close to a leftover's name but without the prefix, so it must survive.
    ASSERT_TRUE(writeFile(data() + QStringLiteral("media/uploaded.tmp"), "other"));

    LogCapture log;
    // The clean-up belongs to the start, so the running server has to stop before it can be seen
    // at work.
    ASSERT_TRUE(stopAndWait(*server));
    // A port of its own: the one just freed may already serve another test.
    httpPort = freePort();
    ASSERT_TRUE(server->start(httpPort, freePort()));
    // The old client still points to the former port and has to be replaced.
    client = std::make_unique<httplib::Client>("127.0.0.1", httpPort);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    EXPECT_EQ(readAll(target), "keep");
    EXPECT_TRUE(QFile::exists(data() + QStringLiteral("media/uploaded.tmp")));
    EXPECT_TRUE(log.contains(QStringLiteral("Remove tmp file %1 -> true").arg(data() + QStringLiteral("midi/uploading_9.tmp"))));
    // Five planted files and the link make six removals; a seventh would mean that something else
    // was deleted.
    EXPECT_EQ(log.matching(QStringLiteral("Remove tmp file")).size(), 6);
}
