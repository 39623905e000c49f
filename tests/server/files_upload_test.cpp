// The track upload and the shared upload machinery on a real socket: storing, routing,
// replacing, refusing, truncated bodies, the space checks and parallel uploads.

#include "files_fixture.h"

#include "audio_fixtures.h"
#include "raw_http.h"

#include "FileRoutes.h"
#include "OConfig.h"
#include "OProject.h"
#include "OTrack.h"
#include "Specs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <thread>

namespace {

// An ffmpeg source for a metronome: a 1 kHz sine let through for 10 ms in every half second, which
// is 120 beats a minute. The first beat of every two seconds has amplitude 0.6 and the others
// 0.55, so each fourth beat is accented. The commas are escaped because ffmpeg would otherwise
// read them as separators between filters.
const char kClickSource[] =
    "aevalsrc=sin(2*PI*1000*t)*lt(mod(t\\,0.5)\\,0.01)*if(lt(mod(t\\,2)\\,0.5)\\,0.6\\,0.55):s=48000";

struct Part
{
    std::string name;
    std::string fileName; // empty: a text field
    QByteArray content;
};

// Builds the body by hand, so a test knows its exact bytes and boundary and can cut it, mislabel
// it or send it in chunks.
QByteArray multipart(const QByteArray &boundary, const std::vector<Part> &parts)
{
    QByteArray body;
    for (const Part &part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + QByteArray::fromStdString(part.name) + "\"";
        if (!part.fileName.empty())
            body += "; filename=\"" + QByteArray::fromStdString(part.fileName) + "\"\r\nContent-Type: application/octet-stream";
        // The empty line ends the part's headers. The line break after the content belongs to the
        // next delimiter and is not part of the file.
        body += "\r\n\r\n" + part.content + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

// Gives an empty array for a file that cannot be opened, so a track whose audio has vanished does
// not match a hash taken while it was there.
QByteArray md5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
}

// Gives each test a fresh project P to upload into, and helpers that send a track, read its id
// from the answer and look up what the database holds.
class TrackUpload : public FilesFixture
{
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        project = addProject(QStringLiteral("P"));
    }

    // Sends the audio together with the project id. The extra fields come after these and turn the
    // same call into a replacement (track_id) or set the name and output. The result is false when
    // no answer came.
    httplib::Result uploadTrack(const QByteArray &audio, const std::string &fileName,
                                std::vector<httplib::MultipartFormData> extra = {})
    {
        httplib::MultipartFormDataItems items{filePart("track_file", fileName, audio), field("project_id", b64(project))};
        items.insert(items.end(), extra.begin(), extra.end());
        return postForm("/upload", items);
    }

    // The track id of a successful answer.
    static quint32 trackOf(const httplib::Result &answer)
    {
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(answer->body)).object();
        // The id travels as the Base64 text of its decimal digits. An answer without a track_id,
        // such as an error, yields 0, which is why tests check for 0 before using the id. The
        // answer itself must exist, as it is dereferenced.
        return QByteArray::fromBase64(object.value(QStringLiteral("track_id")).toString().toLatin1()).toUInt();
    }

    // Joins the rows with the same sign the queries put between columns, so one string comparison
    // covers several values.
    QString column(const QString &sql) const { return sqlColumn(dbPath(), sql).join(QLatin1Char('|')); }

    quint32 project = 0;
};

} // namespace

TEST_F(TrackUpload, StoresAudioWavePointsRoutingAndLength)
{
    const QByteArray audio = tone(fixture(QStringLiteral("tone.wav")), 3.0);
    auto answer = uploadTrack(audio, "tone.wav");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/json");
    const quint32 track = trackOf(answer);
    ASSERT_NE(track, 0u);
    // Compared as a whole, so the order of the keys, the space before "duration" and the duration
    // being a string are all part of what clients get.
    EXPECT_EQ(answer->body, R"({"success":"file upload correctly","track_id":")" + b64(track) + R"(", "duration":"3"})");
    const QString stored = data() + QStringLiteral("projects/%1/%2.wav").arg(project).arg(track);
    EXPECT_EQ(readAll(stored), audio);
    EXPECT_TRUE(readAll(data() + QStringLiteral("projects/%1/%2.json").arg(project).arg(track)).contains("wavepoints"));
    // The length is in whole seconds, the first output is the default, and the name is the file
    // name without its extension.
    EXPECT_EQ(column(QStringLiteral("SELECT length || '|' || output || '|' || name FROM tracks WHERE id=%1").arg(track)),
              QStringLiteral("3|[true,false,false,false,false,false]|tone"));
    // The project takes over the length of its longest track: 3 here, and 30 after the click track
    // below.
    EXPECT_EQ(OProject(project).getLength(), 3u);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    auto points = client->Get(("/waveform?track_id=" + b64(track)).c_str());
    EXPECT_EQ(points->get_header_value("Content-Type"), "application/json");
    // The wave points are served byte for byte as stored beside the audio.
    EXPECT_EQ(QByteArray::fromStdString(points->body), readAll(OTrack(track).getJsonPath()));

    // A client file name is a name only: its base name, at most 255 characters.
    const std::string longName = "../../" + std::string(1000, 'n') + ".x.wav";
    const quint32 named = trackOf(uploadTrack(audio, longName));
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM tracks WHERE id=%1").arg(named)), QString(255, QLatin1Char('n')));
    EXPECT_EQ(readAll(OTrack(named).getPath()), audio);
    // Without audio no wave points can be made: an empty object.
    ASSERT_TRUE(QFile::remove(OTrack(named).getPath()));
    ASSERT_TRUE(QFile::remove(OTrack(named).getJsonPath()));
    EXPECT_EQ(client->Get(("/waveform?track_id=" + b64(named)).c_str())->body, "{}");

    // A right channel by its name, an asked output beyond the list, a detected click.
    const quint32 right = trackOf(uploadTrack(audio, "guitar_R.wav"));
    EXPECT_EQ(column(QStringLiteral("SELECT output FROM tracks WHERE id=%1").arg(right)),
              QStringLiteral("[false,true,false,false,false,false]"));
    const quint32 lower = trackOf(uploadTrack(audio, "guitar_r.wav"));
    EXPECT_EQ(column(QStringLiteral("SELECT output FROM tracks WHERE id=%1").arg(lower)),
              QStringLiteral("[true,false,false,false,false,false]"));
    // Output 99 is held to the sixth and last flag, and a given track_name takes the place of the
    // file name.
    const quint32 last = trackOf(uploadTrack(audio, "x.wav", {field("track_output", "99"), field("track_name", "Named")}));
    EXPECT_EQ(column(QStringLiteral("SELECT output || '|' || name FROM tracks WHERE id=%1").arg(last)),
              QStringLiteral("[false,false,false,false,false,true]|Named"));
    // Thirty seconds of the click pattern in mono 24-bit PCM. The source itself sets the 48 kHz
    // the upload requires.
    ASSERT_TRUE(AudioFixtures::render(fixture(QStringLiteral("click.wav")), QString::fromLatin1(kClickSource), 30,
                                      {QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("pcm_s24le")}));
    // Sent under a right-channel name on purpose: the detected click must win over the name, so
    // the third output is set and not the second.
    auto clickAnswer = uploadTrack(readAll(fixture(QStringLiteral("click.wav"))), "guitar_R.wav");
    ASSERT_EQ(clickAnswer->status, 200);
    const quint32 click = trackOf(clickAnswer);
    EXPECT_EQ(column(QStringLiteral("SELECT output || '|' || id_group || '|' || click_detected || '|' || length FROM tracks WHERE id=%1").arg(click)),
              QStringLiteral("[false,false,true,false,false,false]|1|1|30"));
    EXPECT_EQ(OProject(project).getLength(), 30u);

    // Extra outputs, only for exactly "true"; the standard list keeps its flags.
    const quint32 extra = trackOf(uploadTrack(audio, "e.wav", {field("extra_track", "true"), field("track_output", "2")}));
    EXPECT_EQ(column(QStringLiteral("SELECT output || '|' || extra_output FROM tracks WHERE id=%1").arg(extra)),
              QStringLiteral("[false,false,false,false,false,false]|[false,true,false,false,false,false]"));
    // The value is compared with its case, so "True" makes an ordinary track on the first output.
    const quint32 notExtra = trackOf(uploadTrack(audio, "e.wav", {field("extra_track", "True")}));
    EXPECT_EQ(column(QStringLiteral("SELECT output FROM tracks WHERE id=%1").arg(notExtra)),
              QStringLiteral("[true,false,false,false,false,false]"));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(TrackUpload, ReplacesOnlyWithAWholeFileAndRefusesWithoutChanges)
{
    const QByteArray three = tone(fixture(QStringLiteral("three.wav")), 3.0);
    // Differs from the first file in both length and pitch, so the audio, the wave points and the
    // stored length all have to change on replacement.
    const QByteArray five = tone(fixture(QStringLiteral("five.wav")), 5.0, 660);
    const quint32 track = trackOf(uploadTrack(three, "Vox.wav"));
    ASSERT_NE(track, 0u);
    const QString audioPath = OTrack(track).getPath();
    const QString jsonPath = OTrack(track).getJsonPath();
    const QByteArray oldPoints = readAll(jsonPath);

    // Naming an existing track makes the upload replace its audio. The id and the name "Vox" stay,
    // although the new file is called other.wav.
    auto replaced = uploadTrack(five, "other.wav", {field("track_id", b64(track))});
    ASSERT_EQ(replaced->status, 200) << replaced->body;
    EXPECT_EQ(trackOf(replaced), track);
    EXPECT_EQ(readAll(audioPath), five);
    EXPECT_NE(readAll(jsonPath), oldPoints);
    EXPECT_EQ(column(QStringLiteral("SELECT name || '|' || length FROM tracks WHERE id=%1").arg(track)), QStringLiteral("Vox|5"));
    EXPECT_EQ(OProject(project).getLength(), 5u);

    const quint32 other = addProject(QStringLiteral("Other"));
    // A real track, but of another project. Its id must not open it to an upload that names this
    // project.
    const quint32 foreign = [&] {
        OTrack t;
        return OProject(other).addTrackToProject(t);
    }();
    // Taken after the replacement and after the foreign track was added, so every refusal below is
    // measured against this state.
    const QByteArray before = md5(audioPath);
    const int rows = rowCount("tracks");
    struct Case
    {
        const char *what;
        httplib::MultipartFormDataItems items;
        const char *message;
    };
    // Most rows name the existing track, so a refusal that came too late would show in its audio.
    // A track id does not stand in for the project id, "LTU=" decodes to -5, and an empty file
    // part counts the same as none.
    const std::vector<Case> cases = {
        {"no project", {filePart("track_file", "a.wav", five), field("track_id", b64(track))}, "No project_id provided"},
        {"unknown project", {filePart("track_file", "a.wav", five), field("project_id", b64(999))}, "No project with this id"},
        {"project -5", {filePart("track_file", "a.wav", five), field("project_id", "LTU=")}, "No project with this id"},
        {"foreign track",
         {filePart("track_file", "a.wav", five), field("project_id", b64(project)), field("track_id", b64(foreign))},
         "No track with this id"},
        {"no file part", {field("project_id", b64(project)), field("track_id", b64(track))}, "No file sent"},
        {"empty file part",
         {filePart("track_file", "a.wav", QByteArray()), field("project_id", b64(project)), field("track_id", b64(track))},
         "No file sent"},
        {"new without file", {field("project_id", b64(project))}, "No file sent"},
        {"not audio",
         {filePart("track_file", "a.wav", "not audio at all"), field("project_id", b64(project)), field("track_id", b64(track))},
         "Track must be a mono 48 kHz WAV file (got a file that is not WAV)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(errorMessage(postForm("/upload", c.items), 500), QLatin1String(c.message)) << c.what;
        EXPECT_EQ(md5(audioPath), before) << c.what;
        EXPECT_EQ(rowCount("tracks"), rows) << c.what;
        EXPECT_TRUE(leftovers().isEmpty()) << c.what;
    }
    // A form that is not multipart is turned away with a message of its own, before the fields
    // matter.
    auto urlEncoded = client->Post("/upload", "project_id=" + b64(project), "application/x-www-form-urlencoded");
    EXPECT_EQ(errorMessage(urlEncoded, 500), "Invalud upload method");
    EXPECT_EQ(rowCount("tracks"), rows);
    EXPECT_TRUE(leftovers().isEmpty());
    // The connection of a refused request still serves the next one.
    EXPECT_EQ(client->Get("/hi")->status, 200);

    // Without transfer mode a well-formed upload is answered with 403, and the mode is switched
    // back on straight after.
    root->setTransfer_mode(false);
    EXPECT_EQ(errorMessage(uploadTrack(five, "a.wav"), 403), "Unauthorized");
    root->setTransfer_mode(true);
    EXPECT_EQ(md5(audioPath), before);
}

// Only a file the player plays is taken as a track: a mono WAV at 48 kHz in a sample format its
// reader takes. Anything else is refused with what it is and what is needed, and neither a new
// track nor the audio of an existing one comes of it.
TEST_F(TrackUpload, OnlyFilesThePlayerPlaysAreTaken)
{
    // The audio that every refused replacement must leave in place.
    const QByteArray kept = tone(fixture(QStringLiteral("kept.wav")), 2.0);
    const quint32 track = trackOf(uploadTrack(kept, "Kept.wav"));
    ASSERT_NE(track, 0u);
    const QString audioPath = OTrack(track).getPath();

    // Renders one second with ffmpeg and returns the bytes. EXPECT is used because gtest's ASSERT
    // macros return without a value, which a lambda that returns a byte array cannot do.
    auto render = [&](const char *name, const QString &source, const QStringList &output) {
        const QString path = fixture(QString::fromLatin1(name));
        EXPECT_TRUE(AudioFixtures::render(path, source, 1.0, output)) << name;
        return readAll(path);
    };
    const QString sine48 = QStringLiteral("sine=frequency=440:sample_rate=48000");
    const QString sine44 = QStringLiteral("sine=frequency=440:sample_rate=44100");
    // The output options for a channel count and codec; mono unless a case asks for more.
    auto codec = [](const char *name, int channels = 1) {
        return QStringList{QStringLiteral("-ac"), QString::number(channels), QStringLiteral("-c:a"), QString::fromLatin1(name)};
    };
    // The RIFF and WAVE marks at the start survive the cut, so this is refused as a WAV that
    // cannot be read and not as a file that is no WAV.
    const QByteArray header = kept.left(30); // cut inside the format chunk
    QByteArray shortData = kept;
    shortData.chop(kept.size() / 2); // the header promises more than arrives: the player reads what is there

    struct Case
    {
        const char *what;
        QByteArray file;
        const char *refusal; // nullptr: taken
    };
    // The refusal names what was found, so the rows vary one property at a time and then two
    // together. A-law sits in a proper WAV file at the right rate and is refused for its sample
    // format alone. The last four rows must be taken.
    const std::vector<Case> cases = {
        {"stereo", render("stereo.wav", sine48, codec("pcm_s24le", 2)),
         "Track must be a mono 48 kHz WAV file (got 2 channels, 48000 Hz)"},
        {"44.1 kHz", render("cd.wav", sine44, codec("pcm_s16le")),
         "Track must be a mono 48 kHz WAV file (got 1 channel, 44100 Hz)"},
        {"stereo 44.1 kHz", render("cd2.wav", sine44, codec("pcm_s16le", 2)),
         "Track must be a mono 48 kHz WAV file (got 2 channels, 44100 Hz)"},
        {"mp3", render("song.mp3", sine48, codec("libmp3lame")),
         "Track must be a mono 48 kHz WAV file (got a file that is not WAV)"},
        {"a-law", render("alaw.wav", sine48, codec("pcm_alaw")),
         "Track must be a mono 48 kHz WAV file (got a WAV file whose header or sample format the player cannot read; "
         "it reads 8, 16, 24 and 32-bit PCM and 32 and 64-bit float)"},
        {"header cut short", header,
         "Track must be a mono 48 kHz WAV file (got a WAV file whose header or sample format the player cannot read; "
         "it reads 8, 16, 24 and 32-bit PCM and 32 and 64-bit float)"},
        {"data cut short", shortData, nullptr},
        {"16-bit", render("s16.wav", sine48, codec("pcm_s16le")), nullptr},
        {"8-bit", render("u8.wav", sine48, codec("pcm_u8")), nullptr},
        {"32-bit float", render("f32.wav", sine48, codec("pcm_f32le")), nullptr},
    };
    // 64-bit float is taken too; checked without the upload, whose wave analysis decodes it through
    // the system's ffmpeg, which keeps a few bytes of every such decode to the end of the process.
    render("f64.wav", sine48, codec("pcm_f64le"));
    // An empty string means that nothing is wrong with the file.
    EXPECT_EQ(FileRoutes::trackFileProblem(fixture(QStringLiteral("f64.wav"))), QString());
    for (const Case &c : cases) {
        // Read anew for each case, because the files that are taken add a track and change the
        // project.
        const int rows = rowCount("tracks");
        // The modification time is included so that a refused upload cannot pass if it merely
        // touched the project.
        const QString projectRow = column(QStringLiteral("SELECT length || '|' || last_modified FROM projects WHERE id=%1").arg(project));
        const QByteArray before = md5(audioPath);
        // Each file is sent as a new track first and then as a replacement, since a refusal must
        // hold on both ways in.
        for (const bool replace : {false, true}) {
            std::vector<httplib::MultipartFormData> extra;
            if (replace)
                extra.push_back(field("track_id", b64(track)));
            auto answer = uploadTrack(c.file, "t.wav", extra);
            if (c.refusal) {
                EXPECT_EQ(errorMessage(answer, 500), QLatin1String(c.refusal)) << c.what;
                EXPECT_EQ(rowCount("tracks"), rows) << c.what;
                EXPECT_EQ(md5(audioPath), before) << c.what;
                EXPECT_EQ(column(QStringLiteral("SELECT length || '|' || last_modified FROM projects WHERE id=%1").arg(project)),
                          projectRow) << c.what;
                EXPECT_TRUE(leftovers().isEmpty()) << c.what;
            } else {
                EXPECT_EQ(answer->status, 200) << c.what << " " << answer->body;
            }
        }
        if (!c.refusal) {
            // The second round replaced the track's audio, so the first recording is put back
            // before the next case.
            ASSERT_EQ(uploadTrack(kept, "t.wav", {field("track_id", b64(track))})->status, 200);
        }
    }
}

TEST_F(TrackUpload, TruncatedOrMalformedBodiesChangeNothing)
{
    const QByteArray three = tone(fixture(QStringLiteral("three.wav")), 3.0);
    const quint32 track = trackOf(uploadTrack(three, "Vox.wav"));
    const QString audioPath = OTrack(track).getPath();
    const QByteArray before = md5(audioPath);
    const int rows = rowCount("tracks");
    const QByteArray five = tone(fixture(QStringLiteral("five.wav")), 5.0, 660);
    // The text fields come first and the long file last, so a cut at half the body falls inside
    // the file, after the ids have arrived.
    const QByteArray body = multipart("XyZ", {{"project_id", "", QByteArray::fromStdString(b64(project))},
                                              {"track_id", "", QByteArray::fromStdString(b64(track))},
                                              {"track_file", "five.wav", five}});
    // Declares the full length, so after half of it the server still expects more.
    const QByteArray head = "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                            "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";

    // The client goes away halfway through the file.
    LogCapture log;
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(httpPort));
        ASSERT_TRUE(socket.waitForConnected(3000));
        socket.write(head + body.left(body.size() / 2));
        ASSERT_TRUE(socket.waitForBytesWritten(3000));
        // No answer is expected. The pause gives the server time to take in the first half before
        // the connection is dropped.
        socket.waitForReadyRead(300);
        socket.abort();
    }
    // The server notices the lost connection in its own time. Waiting for its log line and the
    // clean-up keeps the checks below from passing before it has acted.
    EXPECT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("Upload stopped after")) && leftovers().isEmpty(); }));
    EXPECT_EQ(md5(audioPath), before);
    EXPECT_EQ(rowCount("tracks"), rows);

    // A body without its final boundary, a boundary that does not match, none at all.
    QByteArray unterminated = body;
    // Removes "--XyZ--" and its line break, 2 + 3 + 2 + 2 = 9 bytes.
    unterminated.chop(9);
    // Each request states the length it really sends, so HTTP sees a complete body and the fault
    // lies in the multipart form alone.
    const QByteArray malformed[] = {
        "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: "
            + QByteArray::number(unterminated.size()) + "\r\n\r\n" + unterminated,
        "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=Other\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body,
        "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body,
    };
    for (const QByteArray &request : malformed) {
        // Sent as raw bytes because the HTTP client would write a matching boundary by itself.
        const RawReply reply = rawExchange(httpPort, request, 3000);
        EXPECT_EQ(reply.status(), 400) << reply.bytes.left(200).toStdString();
        EXPECT_EQ(reply.body(), R"({"error": 400, "message": "Upload incomplete"})");
        EXPECT_EQ(md5(audioPath), before);
        EXPECT_EQ(rowCount("tracks"), rows);
        EXPECT_TRUE(waitUntil([&] { return leftovers().isEmpty(); }));
    }
}

TEST_F(TrackUpload, SpaceIsCheckedOnTheDeclaredAndTheReceivedSize)
{
    // Too little storage: every upload but MIDI is refused before its body is read.
    system.storageLeft = 400;
    LogCapture log;
    const QByteArray small = "0123456789";
    const std::pair<const char *, httplib::MultipartFormDataItems> refused[] = {
        {"/upload", {filePart("track_file", "a.wav", small), field("project_id", b64(project))}},
        {"/upload_media", {filePart("media_file", "a.mp4", small)}},
        {"/upload_mp3_txt", {filePart("mp3_file", "a.mp3", small), field("project_id", b64(project))}},
        {"/upload_pdf", {filePart("pdf_file", "a.pdf", small), field("project_id", b64(project))}},
    };
    for (const auto &[route, items] : refused) {
        auto answer = postForm(route, items);
        EXPECT_EQ(answer->body, R"({"error": 412, "message": "Not enough memory left on device"})") << route;
        EXPECT_EQ(answer->status, 412);
    }
    // One line for each of the four routes. The few bytes sent are less than one MiB and count as
    // 0, so 400 stays 400.
    EXPECT_EQ(log.matching(QStringLiteral("Upload failed, space 400, file 0, final left 400")).size(), 4);
    EXPECT_TRUE(leftovers().isEmpty());
    // At the same 400 free, the MIDI upload goes through.
    auto midi = postForm("/upload_midi", {filePart("midi_file", "a.mid", "MThd"), field("project_id", b64(project))});
    EXPECT_EQ(midi->status, 200) << midi->body;

    // A chunked body has no declared length; what arrives is held to the same allowance.
    system.storageLeft = 452; // 2 MiB
    auto chunked = [&](int bytes) {
        const QByteArray body = multipart("B0", {{"media_file", "big.mp4", QByteArray(bytes, 'v')}});
        // Shared with the callback, so the bytes live as long as the callback that sends them.
        auto sent = std::make_shared<QByteArray>(body);
        // This form of Post takes a callback and no length, which makes the client use chunked
        // encoding.
        return client->Post(
            "/upload_media",
            [sent](std::size_t offset, httplib::DataSink &sink) {
                if (offset >= std::size_t(sent->size())) {
                    // Marks the end of the chunked body; without it the request would not be
                    // finished.
                    sink.done();
                    return true;
                }
                // Sends at most 64 KiB at a time, and the rest in the last call.
                const std::size_t n = std::min<std::size_t>(65536, sent->size() - offset);
                return sink.write(sent->constData() + offset, n);
            },
            "multipart/form-data; boundary=B0");
    };
    const int mediaRows = rowCount("media");
    auto over = chunked(3 * 1024 * 1024);
    // The client must get a proper answer even though the upload is refused while it is still
    // sending.
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 412);
    EXPECT_EQ(rowCount("media"), mediaRows);
    EXPECT_TRUE(waitUntil([&] { return leftovers().isEmpty(); }));
    // The 1 MiB file fits into the 2 MiB and adds exactly one media row.
    auto under = chunked(1024 * 1024);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->status, 200) << under->body;
    EXPECT_EQ(rowCount("media"), mediaRows + 1);

    // The declared size in whole MiB against the free storage less 450.
    struct Edge
    {
        int free;
        qint64 length;
        const char *line;
    };
    // 551 MiB are 577765376 bytes. One byte less counts as 550 and leaves 1000 - 550 = 450, which
    // is accepted; the full 551 leaves 449, which is refused. The last two rows show the same edge
    // with a length of zero.
    const Edge edges[] = {
        {1000, 577765375, "Upload ok, space 1000, file 550, final left 450"},
        {1000, 577765376, "Upload failed, space 1000, file 551, final left 449"},
        {449, 0, "Upload failed, space 449, file 0, final left 449"},
        {450, 0, "Upload ok, space 450, file 0, final left 450"},
    };
    for (const Edge &edge : edges) {
        system.storageLeft = edge.free;
        // Sends the headers without a body: the decision is read from the log, since it rests on
        // the declared length alone.
        rawExchange(httpPort,
                    "POST /upload_media HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B0\r\n"
                    "Content-Length: " + QByteArray::number(edge.length) + "\r\n\r\n",
                    500);
        EXPECT_TRUE(waitUntil([&] { return log.contains(QString::fromLatin1(edge.line)); })) << edge.line;
    }
    EXPECT_TRUE(waitUntil([&] { return leftovers().isEmpty(); }));
}

TEST_F(TrackUpload, ParallelUploadsKeepTheirOwnFiles)
{
    constexpr int count = 20;
    std::vector<QByteArray> audio(count);
    // Lengths run from 1.0 to 2.9 seconds and pitches from 300 to 680 Hz, so no two files are
    // alike and a mix-up shows in the bytes.
    for (int i = 0; i < count; ++i)
        audio[i] = tone(fixture(QStringLiteral("t%1.wav").arg(i)), 1.0 + 0.1 * i, 300 + 20 * i);
    std::vector<std::thread> threads;
    // Sized before the threads start. Each thread writes its own element and the vectors never
    // grow, so no lock is needed.
    std::vector<int> statuses(count, 0);
    std::vector<quint32> ids(count, 0);
    for (int i = 0; i < count; ++i) {
        // The index is captured by value because the loop moves on while the thread runs.
        threads.emplace_back([&, i] {
            // A client of its own for each thread, since requests through a shared one would wait
            // for each other.
            httplib::Client own("127.0.0.1", httpPort);
            // Twenty uploads compete for the server, so a single answer may take long.
            own.set_read_timeout(120, 0);
            auto answer = own.Post("/upload", httplib::MultipartFormDataItems{
                                                  filePart("track_file", "t" + std::to_string(i) + ".wav", audio[i]),
                                                  field("project_id", b64(project))});
            if (answer) {
                statuses[i] = answer->status;
                // Recorded as a failure without ending the thread, so the others are still
                // collected and joined.
                if (answer->status != 200)
                    ADD_FAILURE() << answer->body;
                ids[i] = answer->status == 200 ? trackOf(answer) : 0;
            }
        });
    }
    // The results may be read only after all threads have ended.
    for (std::thread &thread : threads)
        thread.join();
    QSet<quint32> distinct;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(statuses[i], 200) << i;
        // A repeated id would shrink the set, and the size check below would notice.
        distinct.insert(ids[i]);
        EXPECT_EQ(readAll(OTrack(ids[i]).getPath()), audio[i]) << i;
    }
    EXPECT_EQ(distinct.size(), count);
    EXPECT_TRUE(leftovers().isEmpty());
    // The longest file has 2.9 seconds, stored as 2 whole seconds.
    EXPECT_EQ(OProject(project).getLength(), 2u);
}

TEST_F(TrackUpload, ProjectsFolderLinkedOutIsRefused)
{
    QTemporaryDir elsewhere;
    const QString projects = data() + QStringLiteral("projects");
    // The real folder has to go first, because a link cannot be created under a name that is
    // taken.
    ASSERT_TRUE(QDir(projects).removeRecursively());
    // Puts a link named projects in the data folder that points to a folder outside it.
    ASSERT_TRUE(QFile::link(elsewhere.path(), projects));
    const int rows = rowCount("tracks");
    EXPECT_EQ(errorMessage(uploadTrack(tone(fixture(QStringLiteral("a.wav")), 1.0), "a.wav"), 500), "Error uploading file");
    // Nothing may have been written through the link, not even a temporary file.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    EXPECT_EQ(rowCount("tracks"), rows);
}
