// The download routes on a real socket: ranges, streaming, confinement, missing files.

#include "files_fixture.h"

#include "audio_fixtures.h"
#include "raw_http.h"

#include "HttpRoutes.h"

#include "OProject.h"
#include "OTrack.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>

namespace {

// Sets up records together with the files the routes look for on disk. The helpers return the new
// id, which the tests encode into the request; a test for a missing or misplaced file alters the
// disk afterwards.
class FileDownloads : public FilesFixture
{
protected:
    // A track row and its audio file with the given bytes.
    quint32 addTrack(quint32 project, const QByteArray &bytes)
    {
        OProject record(project);
        OTrack track;
        track.setName(QStringLiteral("t"));
        // The row comes first because the path of the audio file is taken from the id it receives.
        // The project's folder is made next, then the bytes are written.
        const quint32 id = record.addTrackToProject(track);
        QDir().mkpath(data() + QStringLiteral("projects/%1").arg(project));
        EXPECT_TRUE(writeFile(OTrack(id).getPath(), bytes));
        return id;
    }
    quint32 addScore(const QByteArray &bytes)
    {
        EXPECT_TRUE(sqlExec(dbPath(), QStringLiteral("INSERT INTO scores(name) VALUES('s')")));
        // The highest id is the row just inserted, as long as nothing else inserts a score between
        // the two statements. The file's name is built from that id.
        const quint32 id = sqlColumn(dbPath(), QStringLiteral("SELECT max(id) FROM scores")).value(0).toUInt();
        EXPECT_TRUE(writeFile(data() + QStringLiteral("scores/%1.pdf").arg(id), bytes));
        return id;
    }
    // Adds the row alone. The caller writes the matching file, or leaves it out to see how the
    // route treats a record without one.
    quint32 addMedia(int type, const QString &extension)
    {
        EXPECT_TRUE(sqlExec(dbPath(), QStringLiteral("INSERT INTO media(name, type, length, extension, colorimetry) "
                                                     "VALUES('m%1', %2, 0, '%3', '')")
                                          .arg(rowCount("media"))
                                          .arg(type)
                                          .arg(extension)));
        return sqlColumn(dbPath(), QStringLiteral("SELECT max(id) FROM media")).value(0).toUInt();
    }

    // Since 7 is odd, i * 7 alone would repeat every 256 bytes; adding i / 251 shifts later
    // stretches. Byte 0 is 0, while byte 256 is 1792 + 1, which leaves 1, so data served from an
    // offset wrong by 256 is noticed. The sum must fit an int, which holds up to about 300 million
    // bytes.
    static QByteArray pattern(int size)
    {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + i / 251);
        return bytes;
    }
};

} // namespace

TEST_F(FileDownloads, RangeTableOnPdfAndTrack)
{
    const QByteArray file = pattern(1000);
    const quint32 project = addProject(QStringLiteral("P"));
    // Both routes serve the same 1000 bytes, so one table of ranges fits both. The order matters
    // below, where index 0 is the pdf and index 1 the track.
    const std::string targets[] = {"/pdf?pdf_id=" + b64(addScore(file)),
                                   "/trackfile?track_id=" + b64(addTrack(project, file))};
    struct Case
    {
        const char *range;
        int status;
        qint64 first, last; // the body's bytes; -1 for none
        const char *contentRange;
    };
    // Offsets run from 0 to 999. "-100" means the last 100 bytes, so it starts at 1000 - 100 =
    // 900, and an end past the file is clipped to 999. "1000-" starts after the last byte and "-0"
    // asks for no bytes, so both get 416 with the size alone.
    const Case cases[] = {
        {"bytes=100-", 206, 100, 999, "bytes 100-999/1000"},
        {"bytes=-100", 206, 900, 999, "bytes 900-999/1000"},
        {"bytes=0-0", 206, 0, 0, "bytes 0-0/1000"},
        {"bytes=999-", 206, 999, 999, "bytes 999-999/1000"},
        {"bytes=500-99999", 206, 500, 999, "bytes 500-999/1000"},
        {"bytes=1000-", 416, -1, -1, "bytes */1000"},
        {"bytes=-0", 416, -1, -1, "bytes */1000"},
    };
    for (const std::string &target : targets) {
        for (const Case &c : cases) {
            auto answer = client->Get(target.c_str(), {{"Range", c.range}});
            ASSERT_TRUE(answer) << target << " " << c.range;
            EXPECT_EQ(answer->status, c.status) << target << " " << c.range;
            // Exactly one Content-Range is required, since both the route and the HTTP library
            // could set it and a client would then see two.
            EXPECT_EQ(answer->get_header_value_count("Content-Range"), 1u) << target << " " << c.range;
            EXPECT_EQ(answer->get_header_value("Content-Range"), c.contentRange) << target << " " << c.range;
            EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-store");
            if (c.first >= 0) {
                // Both ends of a range are included, hence the + 1: 100 to 999 is 900 bytes, and
                // "0-0" is one byte.
                EXPECT_EQ(QByteArray::fromStdString(answer->body), file.mid(c.first, c.last - c.first + 1))
                    << target << " " << c.range;
                EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(c.last - c.first + 1));
                EXPECT_EQ(answer->get_header_value("Accept-Ranges"), "bytes");
            } else {
                EXPECT_EQ(answer->body, R"({"error": 416, "message": ""})");
            }
        }
        // Malformed ranges never reach the route.
        for (const char *bad : {"bytes=5-2", "bytes=x"})
            EXPECT_EQ(client->Get(target.c_str(), {{"Range", bad}})->status, 416) << bad;

        // Two ranges: one multipart answer with both parts.
        auto two = client->Get(target.c_str(), {{"Range", "bytes=0-1,5-6"}});
        ASSERT_TRUE(two);
        EXPECT_EQ(two->status, 206);
        const QByteArray body = QByteArray::fromStdString(two->body);
        EXPECT_TRUE(QByteArray::fromStdString(two->get_header_value("Content-Type")).startsWith("multipart/byteranges"));
        // Each part carries its own Content-Range, then a blank line, then its bytes. Matching
        // them as one piece proves that the bytes belong to that range.
        EXPECT_TRUE(body.contains("Content-Range: bytes 0-1/1000\r\n\r\n" + file.mid(0, 2))) << body.toStdString();
        EXPECT_TRUE(body.contains("Content-Range: bytes 5-6/1000\r\n\r\n" + file.mid(5, 2)));
        // The length covers the whole multipart body with its boundaries and part headers, not
        // just the four bytes asked for.
        EXPECT_EQ(two->get_header_value("Content-Length"), std::to_string(body.size()));

        // No range: the whole file, no Content-Range.
        auto whole = client->Get(target.c_str());
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->status, 200);
        EXPECT_FALSE(whole->has_header("Content-Range"));
        EXPECT_EQ(QByteArray::fromStdString(whole->body), file);
    }
    // "/trackfile" names the file and announces ranges only on ranged answers; "/pdf" always.
    auto track = client->Get(targets[1].c_str());
    // The download is named after the track's id. The highest id is the right one because this
    // test adds a single track.
    EXPECT_EQ(track->get_header_value("Content-Disposition"), "attachment; filename=\"" +
              std::to_string(sqlColumn(dbPath(), QStringLiteral("SELECT max(id) FROM tracks")).value(0).toInt()) + ".wav\"");
    EXPECT_EQ(track->get_header_value("Content-Type"), "audio/wave");
    EXPECT_FALSE(track->has_header("Accept-Ranges"));
    auto pdf = client->Get(targets[0].c_str());
    EXPECT_EQ(pdf->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_EQ(pdf->get_header_value("Content-Type"), "application/pdf");
}

TEST_F(FileDownloads, EmptyFileAndLargeFile)
{
    const quint32 project = addProject(QStringLiteral("P"));
    const quint32 empty = addTrack(project, QByteArray());
    auto ranged = client->Get(("/trackfile?track_id=" + b64(empty)).c_str(), {{"Range", "bytes=0-"}});
    ASSERT_TRUE(ranged);
    // An empty file has no byte 0, so even "bytes=0-" cannot be satisfied. The same file without a
    // range is an ordinary 200 with an empty body.
    EXPECT_EQ(ranged->status, 416);
    auto whole = client->Get(("/trackfile?track_id=" + b64(empty)).c_str());
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, "");

    // 25 MB: several provider calls, each at most 10 MiB, the whole file arrives.
    const QByteArray big = pattern(25 * 1000 * 1000);
    const quint32 large = addTrack(project, big);
    LogCapture log;
    auto answer = client->Get(("/trackfile?track_id=" + b64(large)).c_str());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 25 MB of bytes twice.
    EXPECT_TRUE(QByteArray::fromStdString(answer->body) == big);
    // 25000000 bytes are two full pieces of 10485760 and a rest of 4028480, which makes three
    // provider calls, two of them with the full size.
    EXPECT_EQ(log.matching(QStringLiteral("Content provider offset:")).size(), 3);
    EXPECT_EQ(log.matching(QStringLiteral("Estratti 10485760 byte")).size(), 2);
    // Request headers are not logged; the range is.
    auto tail = client->Get(("/trackfile?track_id=" + b64(large)).c_str(),
                            {{"Range", "bytes=-10"}, {"X-Secret", "hunter2"}});
    EXPECT_EQ(tail->status, 206);
    EXPECT_EQ(QByteArray::fromStdString(tail->body), big.right(10));
    EXPECT_FALSE(log.contains(QStringLiteral("hunter2")));
    // In the parsed range -1 stands for a start that was not given, so "-1-10" is the suffix form:
    // the last 10 bytes.
    EXPECT_TRUE(log.contains(QStringLiteral("Parsed range: -1-10")));
}

TEST_F(FileDownloads, FilesBeyondFourGigabytes)
{
    // A sparse file of 5 GiB with a marker at its end.
    const quint32 project = addProject(QStringLiteral("P"));
    const quint32 track = addTrack(project, QByteArray());
    QFile file(OTrack(track).getPath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The LL suffix makes the product 64-bit; 5368709120 does not fit an int.
    const qint64 size = 5LL * 1024 * 1024 * 1024;
    // Growing the file by resize writes no data, so on a file system with sparse files the 5 GiB
    // take up almost no space.
    ASSERT_TRUE(file.resize(size));
    ASSERT_TRUE(file.seek(size - 6));
    ASSERT_EQ(file.write("marker"), 6);
    file.close();
    // HEAD gives the announced length without sending 5 GiB over the socket.
    auto head = client->Head(("/trackfile?track_id=" + b64(track)).c_str());
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(size));
    // The start is 5368709120 - 6, the first byte of the marker. An offset cut to 32 bits would
    // become 1073741818, inside the empty stretch, and the answer would not be "marker".
    auto tail = client->Get(("/trackfile?track_id=" + b64(track)).c_str(), {{"Range", "bytes=5368709114-"}});
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->status, 206);
    EXPECT_EQ(tail->body, "marker");
    EXPECT_EQ(tail->get_header_value("Content-Range"), "bytes 5368709114-5368709119/5368709120");
}

TEST_F(FileDownloads, RefusalsAndMissingFiles)
{
    struct Case
    {
        std::string target;
        int status;
        const char *message;
    };
    const quint32 project = addProject(QStringLiteral("P"));
    const quint32 noFile = addMedia(2, QStringLiteral("png"));
    const quint32 score = addScore("x");
    // The score keeps its row and loses its file, which separates "No file found" from "No pdf
    // found".
    QFile::remove(data() + QStringLiteral("scores/%1.pdf").arg(score));
    // "OTk5" is 999, an id without a record, and "LTU=" is -5. An absent or unusable id and an
    // unknown record both give 500, with different messages; a record whose file is missing gives
    // 404.
    const Case cases[] = {
        {"/waveform", 500, "No track provided"},
        {"/waveform?track_id=OTk5", 500, "No track found"},
        {"/trackfile?track_id=abc", 500, "No track provided"},
        {"/trackfile?track_id=LTU=", 500, "No track provided"},
        {"/trackfile?track_id=OTk5", 500, "No track found"},
        {"/mediafile", 500, "No media id provided"},
        {"/mediafile?media_id=OTk5", 500, "No media found"},
        {"/mediafile?media_id=" + b64(noFile), 404, "No file found"},
        {"/midifile", 500, "No project id provided"},
        {"/midifile?project_id=OTk5", 500, "No project found"},
        {"/midifile?project_id=" + b64(project), 404, "No midi found"},
        {"/pdf", 500, "No pdf id provided"},
        {"/pdf?pdf_id=OTk5", 500, "No pdf found"},
        {"/pdf?pdf_id=" + b64(score), 404, "No file found"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(errorMessage(client->Get(c.target.c_str()), c.status), QLatin1String(c.message)) << c.target;

    // With transfer mode off the refusal must come before the parameters are read: "/waveform"
    // without an id answers 403 here and 500 above.
    root->setTransfer_mode(false);
    for (const char *target : {"/waveform", "/trackfile", "/mediafile", "/midifile", "/pdf", "/database", "/downloadlogs"})
        EXPECT_EQ(errorMessage(client->Get(target), 403), "Unauthorized") << target;
    // Transfer mode goes back on first, or the database request below would be refused with 403
    // and never reach the missing file.
    root->setTransfer_mode(true);

    ASSERT_TRUE(QFile::rename(dbPath(), dbPath() + QStringLiteral(".away")));
    EXPECT_EQ(errorMessage(client->Get("/database"), 404), "No database found");
    ASSERT_TRUE(QFile::rename(dbPath() + QStringLiteral(".away"), dbPath()));
}

TEST_F(FileDownloads, MediaMidiAndDatabase)
{
    // The upper-case extension checks that the type is found whatever the case. The picture has
    // the extension "jpg" and is still announced as image/png.
    const quint32 mov = addMedia(1, QStringLiteral("MOV"));
    const quint32 mp4 = addMedia(1, QStringLiteral("mp4"));
    const quint32 png = addMedia(2, QStringLiteral("jpg"));
    for (const quint32 id : {mov, mp4, png}) {
        const OMedia media(id);
        // The name uses the extension as the record returns it, so the file lies where a path
        // built from the record would point.
        ASSERT_TRUE(writeFile(data() + QStringLiteral("media/%1.%2").arg(id).arg(media.getExtension()), "media"));
    }
    EXPECT_EQ(client->Get(("/mediafile?media_id=" + b64(mov)).c_str())->get_header_value("Content-Type"), "video/quicktime");
    EXPECT_EQ(client->Get(("/mediafile?media_id=" + b64(mp4)).c_str())->get_header_value("Content-Type"), "video/mp4");
    auto picture = client->Get(("/mediafile?media_id=" + b64(png)).c_str());
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(picture->body, "media");
    EXPECT_FALSE(picture->has_header("Content-Range"));

    const quint32 project = addProject(QStringLiteral("P"));
    ASSERT_TRUE(writeFile(data() + QStringLiteral("midi/%1.mid").arg(project), "MThd"));
    auto midi = client->Get(("/midifile?project_id=" + b64(project)).c_str());
    EXPECT_EQ(midi->status, 200);
    EXPECT_EQ(midi->body, "MThd");
    EXPECT_EQ(midi->get_header_value("Content-Type"), "audio/midi");

    auto db = client->Get("/database");
    ASSERT_TRUE(db);
    EXPECT_EQ(db->status, 200);
    EXPECT_EQ(db->get_header_value("Content-Type"), "application/octet-stream");
    // The answer is saved and opened as a database of its own. The integrity check shows that the
    // copy is complete, and the project's name shows that a row added moments ago is in it.
    QTemporaryDir out;
    const QString copy = out.filePath(QStringLiteral("dl.db"));
    ASSERT_TRUE(writeFile(copy, QByteArray::fromStdString(db->body)));
    EXPECT_EQ(sqlColumn(copy, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
    EXPECT_EQ(sqlColumn(copy, QStringLiteral("SELECT name FROM projects")), QStringList{QStringLiteral("P")});
}

TEST_F(FileDownloads, LogsOnlyFromTheRequestsOwnFolder)
{
    // Planted where a fixed archive name would be: never served.
    QTemporaryDir tmp;
    // The server runs in this process and shares its environment, so the old value is kept to be
    // put back at the end for later tests.
    const QByteArray previous = qgetenv("TMPDIR");
    // Qt takes its temporary folder from TMPDIR on Unix, so folders made for a request land in a
    // place this test can list.
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    ASSERT_TRUE(writeFile(tmp.filePath(QStringLiteral("logs.zip")), "planted"));
    ASSERT_TRUE(writeFile(QStringLiteral("/tmp/logs.zip.files-test"), "planted"));

    // No archive has been written yet, so the route must report an error rather than fall back on
    // the planted file. The path it asked for still has to lie in the temporary folder.
    EXPECT_EQ(errorMessage(client->Get("/downloadlogs"), 500), "Internal error - cannot create logs");
    EXPECT_TRUE(system.lastLogsPath().startsWith(tmp.path() + QLatin1Char('/')));

    system.writeLogs = true;
    auto logs = client->Get("/downloadlogs");
    ASSERT_TRUE(logs);
    EXPECT_EQ(logs->status, 200);
    EXPECT_EQ(logs->get_header_value("Content-Type"), "application/zip");
    // A ZIP archive begins with the letters "PK", which the planted text does not.
    EXPECT_TRUE(QByteArray::fromStdString(logs->body).startsWith("PK"));
    // The request's folder went with the answer.
    EXPECT_TRUE(waitUntil([&] {
        return QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) == QStringList{QStringLiteral("logs.zip")};
    }));
    // This file lies outside the temporary folder and is not removed along with it.
    QFile::remove(QStringLiteral("/tmp/logs.zip.files-test"));
    // qgetenv returns an empty array for a variable that is not set, so an empty value is put back
    // by unsetting it.
    if (previous.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous);
}

TEST_F(FileDownloads, PathsStayInTheDataFolder)
{
    QTemporaryDir outside;
    const QString secret = outside.filePath(QStringLiteral("outside.txt"));
    ASSERT_TRUE(writeFile(secret, "secret"));

    // A media file that is a link out of the data folder.
    const quint32 linked = addMedia(2, QStringLiteral("png"));
    // The link's own path is inside the media folder and only its target lies outside, so the
    // route has to judge the resolved path, not the text of the name.
    ASSERT_TRUE(QFile::link(secret, data() + QStringLiteral("media/%1.png").arg(linked)));
    EXPECT_EQ(errorMessage(client->Get(("/mediafile?media_id=" + b64(linked)).c_str()), 404), "No file found");

    // An extension from the database that climbs out through a folder that exists.
    const quint32 crafted = addMedia(2, QStringLiteral("png/../../../outside.txt"));
    // The folder must exist, because the system resolves ".." step by step and would otherwise
    // fail at the missing name before leaving the data folder.
    ASSERT_TRUE(QDir().mkpath(data() + QStringLiteral("media/%1.png").arg(crafted)));
    // With a real file at the end of the path, the 404 below comes from the confinement and not
    // from a file that is absent.
    ASSERT_TRUE(writeFile(m_tmp.filePath(QStringLiteral("outside.txt")), "secret"));
    auto answer = client->Get(("/mediafile?media_id=" + b64(crafted)).c_str());
    EXPECT_EQ(errorMessage(answer, 404), "No file found");
    EXPECT_EQ(answer->body.find("secret"), std::string::npos);

    // A recording linked inside the data folder is served.
    const quint32 project = addProject(QStringLiteral("P"));
    const quint32 track = addTrack(project, "placeholder");
    ASSERT_TRUE(QDir().mkpath(data() + QStringLiteral("rec")));
    ASSERT_TRUE(writeFile(data() + QStringLiteral("rec/x.wav"), "recorded"));
    // QFile::link does not replace an existing file, so the placeholder has to go before the link
    // can take its name.
    ASSERT_TRUE(QFile::remove(OTrack(track).getPath()));
    ASSERT_TRUE(QFile::link(data() + QStringLiteral("rec/x.wav"), OTrack(track).getPath()));
    auto recording = client->Get(("/trackfile?track_id=" + b64(track)).c_str());
    EXPECT_EQ(recording->status, 200);
    EXPECT_EQ(recording->body, "recorded");

    // A project folder that is a link out of the data folder.
    const quint32 other = addProject(QStringLiteral("Q"));
    const quint32 away = addTrack(other, "x");
    // The real folder is removed so that a link can stand in its place. Here a folder in the
    // middle of the path leads outside, not the file itself.
    QDir(data() + QStringLiteral("projects/%1").arg(other)).removeRecursively();
    // Named as the track expects, so the file can be reached through the link and only the check
    // on its real location can refuse it.
    ASSERT_TRUE(writeFile(outside.filePath(QStringLiteral("%1.wav").arg(away)), "secret"));
    ASSERT_TRUE(QFile::link(outside.path(), data() + QStringLiteral("projects/%1").arg(other)));
    EXPECT_EQ(errorMessage(client->Get(("/trackfile?track_id=" + b64(away)).c_str()), 404), "No file found");
}

TEST_F(FileDownloads, ResampledCopiesAreTheRequestsOwn)
{
    QTemporaryDir out;
    QTemporaryDir tmp;
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    const quint32 project = addProject(QStringLiteral("P"));
    const quint32 left = addTrack(project, QByteArray());
    const quint32 right = addTrack(project, QByteArray());
    // Replaces the empty files with two seconds of sound, at a different pitch for each side.
    ASSERT_FALSE(tone(OTrack(left).getPath(), 2.0, 440).isEmpty());
    ASSERT_FALSE(tone(OTrack(right).getPath(), 2.0, 660).isEmpty());
    // Makes the right track the stereo partner of the left one. A request for the left track alone
    // then has to yield the two channels checked below.
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("UPDATE tracks SET id_track_stereo = %1 WHERE id = %2").arg(right).arg(left)));

    QByteArray bodies[2];
    // Two requests for the same track overlap, each over its own client. If they shared one
    // temporary file, one could overwrite or remove it while the other was still reading.
    std::thread first([&] {
        httplib::Client other("127.0.0.1", httpPort);
        other.set_read_timeout(120, 0);
        auto answer = other.Get(("/trackfile?resample=1&track_id=" + b64(left)).c_str());
        // On failure the body stays empty and the checks on the main thread report it, so the
        // thread needs no assertions of its own.
        if (answer && answer->status == 200)
            bodies[0] = QByteArray::fromStdString(answer->body);
    });
    auto second = client->Get(("/trackfile?resample=true&track_id=" + b64(left)).c_str());
    // The join comes before the assertions: a failed ASSERT leaves the function, and destroying a
    // thread that was not joined ends the program. It also makes the thread's write to bodies[0]
    // visible here.
    first.join();
    ASSERT_TRUE(second);
    ASSERT_EQ(second->status, 200);
    bodies[1] = QByteArray::fromStdString(second->body);
    for (int i = 0; i < 2; ++i) {
        const QString path = out.filePath(QStringLiteral("r%1.wav").arg(i));
        ASSERT_TRUE(writeFile(path, bodies[i]));
        EXPECT_EQ(AudioFixtures::probe(path, QStringLiteral("sample_rate")), "44100");
        EXPECT_EQ(AudioFixtures::probe(path, QStringLiteral("codec_name")), "pcm_s16le");
        EXPECT_EQ(AudioFixtures::probe(path, QStringLiteral("channels")), "2");
        // The tolerance leaves room for a slightly different length after resampling.
        EXPECT_NEAR(AudioFixtures::duration(path), 2.0, 0.05);
    }
    // The temporary copies may go shortly after the answers arrive, so the folder is watched until
    // it is empty.
    EXPECT_TRUE(waitUntil([&] { return QDir(tmp.path()).isEmpty(); }))
        << QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    // "0", "false" and an empty value serve the stored file.
    for (const char *off : {"0", "false", "FALSE", ""}) {
        auto plain = client->Get(("/trackfile?resample=" + std::string(off) + "&track_id=" + b64(left)).c_str());
        // The bytes must equal the stored file exactly, which shows that no conversion ran.
        // "FALSE" counts as off just like "false".
        EXPECT_EQ(QByteArray::fromStdString(plain->body), readAll(OTrack(left).getPath())) << off;
    }
    if (previous.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous);
}

// An identifier is the whole decoded text: a NUL byte, a blank or a sign makes it name nothing,
// on every route that reads one, even when its digits name a record that exists.
TEST_F(FileDownloads, IdentifiersAreReadWhole)
{
    const quint32 project = addProject(QStringLiteral("P"));
    const quint32 track = addTrack(project, pattern(100));
    const quint32 media = addMedia(2, QStringLiteral("png"));
    ASSERT_TRUE(writeFile(data() + QStringLiteral("media/%1.png").arg(media), "png"));
    const quint32 score = addScore("pdf");
    ASSERT_TRUE(writeFile(OProject(project).getMidiPath(), "MThd"));
    // Base64 can contain "+", "/" and "=", which have a meaning of their own in a query, so the
    // text is percent-encoded as well. The extra bytes go in before the base64 step and so become
    // part of the decoded identifier.
    auto encoded = [](quint32 id, const QByteArray &tail, const QByteArray &head = QByteArray()) {
        return (head + QByteArray::number(id) + tail).toBase64().toPercentEncoding().toStdString();
    };
    struct Route
    {
        std::string path;
        quint32 id;
        const char *missing;
    };
    const Route routes[] = {
        {"/waveform?track_id=", track, "No track provided"},
        {"/trackfile?track_id=", track, "No track provided"},
        {"/mediafile?media_id=", media, "No media id provided"},
        {"/midifile?project_id=", project, "No project id provided"},
        {"/pdf?pdf_id=", score, "No pdf id provided"},
    };
    for (const Route &route : routes) {
        const std::string whole = route.path + encoded(route.id, "");
        auto served = client->Get(whole.c_str());
        ASSERT_TRUE(served) << whole;
        // The plain number is served first, proving that record and file exist; the refusals below
        // are then due to the added byte alone.
        EXPECT_EQ(served->status, 200) << whole;
        // The NUL cases give their length explicitly, since a plain C string would end at the
        // first NUL. The last case puts a full-width digit one in front, a digit outside ASCII
        // that must not be read as a number.
        for (const std::string &id : {encoded(route.id, QByteArray("\0", 1)), encoded(route.id, QByteArray("\0.txt", 5)),
                                      encoded(route.id, " "), encoded(route.id, "", " "), encoded(route.id, "", "+"),
                                      encoded(route.id, "x"), encoded(route.id, "", "\xef\xbc\x91")}) {
            const std::string target = route.path + id;
            EXPECT_EQ(errorMessage(client->Get(target.c_str()), 500), QLatin1String(route.missing)) << target;
        }
    }
    // Leading zeros are accepted, so "007" is 7. A minus sign is read too and gives -5; the routes
    // refuse that value themselves. A blank at either place, or a sign without digits, gives 0.
    for (const auto &[text, id] : std::vector<std::pair<QByteArray, int>>{
             {QByteArray("1\0", 2), 0}, {"12", 12}, {"007", 7}, {"-5", -5}, {"- 5", 0}, {"", 0}, {"-", 0}, {" 1", 0}})
        EXPECT_EQ(HttpRoutes::decodeId(text.toBase64().toStdString()), id) << text.toStdString();
}

// A web file asked for under a name cut by a NUL byte is not served (the library would read the
// name up to that byte only); the file itself still is.
TEST(FileWebFiles, NamesCutByANulByteAreRefused)
{
    QCoreApplication *app = QCoreApplication::instance();
    ASSERT_TRUE(app);
    const QString www = QCoreApplication::applicationDirPath() + QStringLiteral("/var/www");
    ASSERT_TRUE(QDir().mkpath(www));
    // The process id keeps the name apart from that of another run of these tests using the same
    // folder.
    const QString name = QStringLiteral("files-test-%1.html").arg(QCoreApplication::applicationPid());
    {
        // The inner scope closes the file, and with it writes out its buffer, before the server is
        // asked for the page.
        QFile page(www + QLatin1Char('/') + name);
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html>page</html>");
    }
    auto root = std::make_shared<TestRoot>();
    WebServer server(makeBackend(root));
    const int port = freePort();
    ASSERT_TRUE(server.start(port, freePort()));
    const QByteArray path = "/manager-data/" + name.toLatin1();
    // The request is written out by hand so that the path reaches the server exactly as spelled.
    // The full name is asked for first, to show that the page can be served at all.
    const RawReply whole = rawExchange(port, "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(whole.status(), 200);
    EXPECT_EQ(whole.body(), "<html>page</html>");
    // The NUL stands after the name, before a further ending and in front of the name. "/hi%00"
    // shows that the refusal also covers a path outside the web files.
    for (const QByteArray &cut : QList<QByteArray>{path + "%00.txt", path + "%00", "/manager-data/%00" + name.toLatin1(),
                                                   "/hi%00"}) {
        const RawReply reply = rawExchange(port, "GET " + cut + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(reply.status(), 400) << cut.toStdString();
        EXPECT_EQ(reply.body(), R"({"error": 400, "message": "Invalid path"})") << cut.toStdString();
    }
    EXPECT_TRUE(stopAndWait(server));
    // The page lies beside the test program rather than in a temporary folder, so it is deleted by
    // hand once the server has stopped.
    QFile::remove(www + QLatin1Char('/') + name);
}
