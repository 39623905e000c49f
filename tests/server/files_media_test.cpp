// The media, MP3-text, MIDI and PDF uploads on a real socket.

#include "files_fixture.h"

#include "audio_fixtures.h"

#include "OProject.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <thread>

namespace {

// Each test posts multipart forms to a running server and then checks three things against each
// other: the exact answer body, the rows read straight from the database, and the files in the
// data folder. SetUp adds one project, whose id the MP3, MIDI and PDF tests send base64-encoded,
// as the routes expect. Calls that reach the device are read from the player's log. Accepted
// uploads come first in each test and refusals after them, so that the refusals can be checked
// against a known state.
class MediaUploads : public FilesFixture
{
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        project = addProject(QStringLiteral("P"));
    }
    static QByteArray generated(const char *kind, const char *name)
    {
        // SERVER_FILE_FIXTURES has to be a string literal, because it is joined with the pattern
        // behind it at compile time. Callers check that the bytes are not empty before they use
        // them.
        return readAll(QStringLiteral(SERVER_FILE_FIXTURES "/%1/%2").arg(QLatin1String(kind), QLatin1String(name)));
    }
    QStringList column(const QString &sql) const { return sqlColumn(dbPath(), sql); }
    // Files of the data folder with this extension.
    QStringList filesEndingIn(const QString &suffix) const
    {
        QStringList found;
        QDirIterator it(dataDir(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The comparison is case-sensitive, so a file stored as ".MP3" would not be found by a
            // search for ".mp3".
            if (path.endsWith(suffix))
                found << path;
        }
        return found;
    }
    // Ids travel as the base64 of their decimal text: "MQ==" decodes to "1" and gives 1. A missing
    // key or text that is no number gives 0. The answer must hold a response, as it is read
    // unchecked.
    static quint32 idOf(const httplib::Result &answer, const char *key)
    {
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(answer->body)).object();
        return QByteArray::fromBase64(object.value(QLatin1String(key)).toString().toLatin1()).toUInt();
    }

    quint32 project = 0;
};

} // namespace

TEST_F(MediaUploads, PicturesAreConvertedVideosKept)
{
    const QString jpg = fixture(QStringLiteral("photo.jpg"));
    // One frame of 4000x3000 is drawn, larger than the stored picture may be, so that the scaling
    // below has something to do.
    ASSERT_TRUE(AudioFixtures::ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                       QStringLiteral("testsrc=size=4000x3000:rate=1"), QStringLiteral("-frames:v"),
                                       QStringLiteral("1"), jpg}));
    auto first = postForm("/upload_media", {filePart("media_file", "photo.JPG", readAll(jpg))});
    ASSERT_EQ(first->status, 200) << first->body;
    const quint32 picture = idOf(first, "media_id");
    // No media_length was sent, and the duration is then answered as "0".
    EXPECT_EQ(first->body, R"({"success":"file upload correctly","media_id":")" + b64(picture) + R"(", "duration":"0"})");
    const QString png = data() + QStringLiteral("media/%1.png").arg(picture);
    // The height is brought down to 1080 and the ratio kept: 3000 * 0.36 = 1080 and 4000 * 0.36 =
    // 1440.
    EXPECT_EQ(AudioFixtures::probe(png, QStringLiteral("width")), "1440");
    EXPECT_EQ(AudioFixtures::probe(png, QStringLiteral("height")), "1080");
    // A length that is no number does not refuse the upload.
    auto second = postForm("/upload_media", {filePart("media_file", "again.jpeg", readAll(jpg)), field("media_length", "abc")});
    ASSERT_EQ(second->status, 200);
    // Neither picture came with a media_name, so both get the default one, and the second a
    // counter to keep the names apart.
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM media ORDER BY id")), (QStringList{"New Image", "New Image (1)"}));
    // Type 2 marks a picture and, further down, type 1 a video. The extension is that of the
    // converted file, not of the one sent.
    EXPECT_EQ(column(QStringLiteral("SELECT type || ' ' || extension || ' ' || length FROM media WHERE id = %1").arg(picture)),
              QStringList{"2 png 0"});

    const QString mov = fixture(QStringLiteral("clip.mov"));
    ASSERT_TRUE(AudioFixtures::ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                       QStringLiteral("testsrc=size=64x48:rate=10"), QStringLiteral("-t"),
                                       QStringLiteral("1"), mov}));
    // The clip lasts one second but is declared as 42: the answer must repeat the field, which
    // shows that the duration is not measured from the file.
    auto video = postForm("/upload_media", {filePart("media_file", "clip.MOV", readAll(mov)), field("media_name", "Clip"),
                                            field("media_length", "42")});
    ASSERT_EQ(video->status, 200) << video->body;
    const quint32 clip = idOf(video, "media_id");
    EXPECT_TRUE(video->body.find(R"(, "duration":"42"})") != std::string::npos);
    // A video is kept byte for byte; only its extension is put in lower case.
    EXPECT_EQ(readAll(data() + QStringLiteral("media/%1.mov").arg(clip)), readAll(mov));
    EXPECT_EQ(column(QStringLiteral("SELECT name || ' ' || type FROM media WHERE id = %1").arg(clip)), QStringList{"Clip 1"});
    // One analysis for each accepted upload: two pictures and one video.
    EXPECT_EQ(player.log.count(QStringLiteral("analyzeMedia")), 3);

    // Refusals leave neither a row nor a file.
    const int rows = rowCount("media");
    // The names are kept as well as the row count, since a swapped file would leave the number of
    // files unchanged.
    const QStringList before = QDir(data() + QStringLiteral("media")).entryList(QDir::Files);
    EXPECT_EQ(errorMessage(postForm("/upload_media", {filePart("media_file", "notes.txt", "text")}), 500), "File type not allowed");
    // The name passes the type check here, so the refusal comes from the conversion, after the
    // bytes have arrived.
    EXPECT_EQ(errorMessage(postForm("/upload_media", {filePart("media_file", "broken.jpg", "not a picture")}), 500),
              "Error converting image");
    EXPECT_EQ(errorMessage(postForm("/upload_media", {field("media_name", "x")}), 500), "File type not allowed");
    // A body that is not multipart has no file part at all and gets the same refusal as a form
    // without a file.
    EXPECT_EQ(errorMessage(client->Post("/upload_media", "a=b", "application/x-www-form-urlencoded"), 500),
              "File type not allowed");
    EXPECT_EQ(rowCount("media"), rows);
    EXPECT_EQ(QDir(data() + QStringLiteral("media")).entryList(QDir::Files), before);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(MediaUploads, Mp3LyricsAndChordsAreImportedAndTheFileGoes)
{
    const QByteArray mp3 = generated("mp3", "timed.mp3");
    ASSERT_FALSE(mp3.isEmpty());
    auto answer = postForm("/upload_mp3_txt", {filePart("mp3_file", "song.MP3", mp3), field("project_id", b64(project)),
                                               field("offset", "1000")});
    ASSERT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(answer->body, R"({"success":"lyrics an chords uploaded correctly","project_id":")" + b64(project) + "\"}");
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM lyrics WHERE id_project = %1").arg(project)), QStringList{"Lyrics"});
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM chords WHERE id_project = %1").arg(project)), QStringList{"Chords"});
    // value(0) gives an empty string when there is no row, so a missing row fails the check
    // instead of reading past the list.
    EXPECT_TRUE(column(QStringLiteral("SELECT content FROM lyrics WHERE id_project = %1").arg(project)).value(0).contains(
        QStringLiteral("Hello world")));
    EXPECT_TRUE(filesEndingIn(QStringLiteral(".mp3")).isEmpty());
    // The player was asked about the file itself, with the offset.
    const QList<DeviceCall> calls = player.log.calls();
    // This has to stop the test on failure, because at(0) below needs an entry.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.at(0).arguments.value(0), "0");
    EXPECT_EQ(calls.at(0).arguments.value(2), "1000");

    EXPECT_EQ(errorMessage(postForm("/upload_mp3_txt", {filePart("mp3_file", "song.txt", mp3)}), 500), "File type not allowed");
    EXPECT_EQ(errorMessage(postForm("/upload_mp3_txt", {filePart("mp3_file", "song.mp3", mp3)}), 500), "No project_id provided");
    // The .syl name gets past the type check, as the refusal is about project 77, which was never
    // added.
    EXPECT_EQ(errorMessage(postForm("/upload_mp3_txt", {filePart("mp3_file", "song.syl", mp3), field("project_id", b64(77))}), 500),
              "No project with this id");
    EXPECT_TRUE(filesEndingIn(QStringLiteral(".mp3")).isEmpty());
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(MediaUploads, MidiIsStoredAndItsLyricsAnswered)
{
    const QByteArray hello = generated("midi", "k_hello_f0.mid");
    ASSERT_FALSE(hello.isEmpty());
    system.storageLeft = 0; // never refused for lack of space
    auto answer = postForm("/upload_midi", {filePart("midi_file", "dir/Hello.song.mid", hello), field("project_id", b64(project))});
    ASSERT_EQ(answer->status, 200) << answer->body;
    // In this raw string the two backslashes stay as they are. Decoded from JSON, the lyrics
    // therefore hold a backslash followed by "n", not a line break.
    EXPECT_EQ(answer->body, R"({"chords":"","lyrics":"Hello \\nworld\\n","project_id":")" + b64(project)
                                + R"(","success":"midi upload correctly"})");
    EXPECT_EQ(readAll(data() + QStringLiteral("midi/%1.mid").arg(project)), hello);
    // The name is cut from the file name: the folder and everything from the first dot go, so
    // "dir/Hello.song.mid" becomes "Hello".
    EXPECT_EQ(column(QStringLiteral("SELECT has_midi || ' ' || midi_name FROM projects WHERE id = %1").arg(project)),
              QStringList{"1 Hello"});

    // A second file replaces the first and its name.
    const QByteArray other = generated("midi", "k_hello_f1.mid");
    // A midi_name field wins over the file name, which would have given "b". The .MIDI file still
    // lands under the project's .mid name.
    auto replaced = postForm("/upload_midi", {filePart("midi_file", "b.MIDI", other), field("project_id", b64(project)),
                                              field("midi_name", "Second")});
    ASSERT_EQ(replaced->status, 200) << replaced->body;
    EXPECT_EQ(readAll(data() + QStringLiteral("midi/%1.mid").arg(project)), other);
    EXPECT_EQ(column(QStringLiteral("SELECT midi_name FROM projects WHERE id = %1").arg(project)), QStringList{"Second"});

    // Parallel uploads for four projects answer as one at a time.
    quint32 projects[4];
    std::string alone[4];
    // The answers given one at a time are the yardstick for the parallel round, which sends the
    // same file to the same projects.
    for (int i = 0; i < 4; ++i) {
        projects[i] = addProject(QStringLiteral("M%1").arg(i));
        alone[i] = postForm("/upload_midi", {filePart("midi_file", "h.mid", hello), field("project_id", b64(projects[i]))})->body;
    }
    // Each thread writes only its own element, so no lock is needed as long as the strings are
    // read after the joins.
    std::string together[4];
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // Every thread has its own client, so that the requests run side by side instead of
            // sharing one connection.
            httplib::Client own("127.0.0.1", httpPort);
            own.set_read_timeout(60, 0);
            // A request without a reply leaves its string empty, which shows up as a difference in
            // the comparison after the joins.
            if (auto reply = own.Post("/upload_midi", httplib::MultipartFormDataItems{filePart("midi_file", "h.mid", hello),
                                                                                       field("project_id", b64(projects[i]))}))
                together[i] = reply->body;
        });
    for (std::thread &thread : threads)
        thread.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(together[i], alone[i]) << i;

    EXPECT_EQ(errorMessage(postForm("/upload_midi", {filePart("midi_file", "a.kar", hello)}), 500), "File type not allowed");
    EXPECT_EQ(errorMessage(postForm("/upload_midi", {filePart("midi_file", "a.mid", hello), field("project_id", b64(99))}), 500),
              "No project with this id");
    // One byte over 16 MiB, 16777217 in all, which is answered with 413 and not with the 500 of
    // the other refusals.
    const QByteArray huge(16 * 1024 * 1024 + 1, 'm');
    EXPECT_EQ(errorMessage(postForm("/upload_midi", {filePart("midi_file", "a.mid", huge), field("project_id", b64(project))}), 413),
              "File too large");
    // Refused uploads named this project too, and its stored file must still be the second one.
    EXPECT_EQ(readAll(data() + QStringLiteral("midi/%1.mid").arg(project)), other);
    EXPECT_TRUE(waitUntil([&] { return leftovers().isEmpty(); }));
}

TEST_F(MediaUploads, PdfIsStoredAndAttached)
{
    // Just enough to look like a PDF; the test compares the stored bytes and needs no page to
    // show.
    const QByteArray pdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
    auto answer = postForm("/upload_pdf", {filePart("pdf_file", "Score.final.PDF", pdf), field("project_id", b64(project))});
    ASSERT_EQ(answer->status, 200) << answer->body;
    const quint32 score = idOf(answer, "pdf_id");
    EXPECT_EQ(answer->body, R"({"success":"pdf upload correctly","project_id":")" + b64(project) + R"(","pdf_id":")"
                                + b64(score) + "\"}");
    EXPECT_EQ(readAll(data() + QStringLiteral("scores/%1.pdf").arg(score)), pdf);
    // As with MIDI, the name ends at the first dot: "Score.final.PDF" is listed as "Score".
    EXPECT_EQ(column(QStringLiteral("SELECT name || ' ' || id_project FROM scores WHERE id = %1").arg(score)),
              QStringList{QStringLiteral("Score %1").arg(project)});
    // A new score starts with one sync entry, page 1 at time 0.
    EXPECT_EQ(column(QStringLiteral("SELECT time || '|' || page FROM pdfsync WHERE id_pdf = %1").arg(score)), QStringList{"0|1"});
    EXPECT_EQ(player.log.count(QStringLiteral("updatePrompterLibrary")), 1);

    const int rows = rowCount("scores");
    EXPECT_EQ(errorMessage(postForm("/upload_pdf", {filePart("pdf_file", "a.pdf", pdf), field("project_id", b64(99))}), 500),
              "No project with this id");
    EXPECT_EQ(errorMessage(postForm("/upload_pdf", {filePart("pdf_file", "a.doc", pdf)}), 500), "File type not allowed");
    EXPECT_EQ(rowCount("scores"), rows);
    // One file is left, that of the accepted upload, so neither refusal stored anything under
    // another id.
    EXPECT_EQ(QDir(data() + QStringLiteral("scores")).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(leftovers().isEmpty());
}
