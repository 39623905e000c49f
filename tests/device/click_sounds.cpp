// The six click sounds, by name in any case; an unknown name falls back to KELVARA.
#include "click_fixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <set>

using namespace clicktest;

namespace {
// A Qt message handler is a plain function without a context argument, so the captured lines need
// a variable at file level.
QStringList g_log;
void capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_log << text;
}

QByteArray md5(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
}
} // namespace

TEST(ClickSounds, EachNameRendersItsOwnSound)
{
    QTemporaryDir dir;
    const QByteArray doc = beats(0.0, 0.5, 4, 4);
    // A set drops duplicates: six entries at the end mean that no two names gave identical files.
    std::set<QByteArray> hashes;
    for (const char* name : {"brite", "Clock", "COW", "kelVARA", "sinus", "Std"}) {
        SCOPED_TRACE(name);
        const QString path = dir.path() + "/" + name + ".wav";
        const ClickTrackResult r = click::generateClickTrack(json(doc), path, name, 1, 0, false);
        ASSERT_TRUE(r.success) << r.message.toStdString();
        hashes.insert(md5(path));
        // Each is short, loud at its onset and under -1 dBFS, accented or not.
        const QString upper = QString(name).toUpper();
        bool known = false;
        const click::Sound s = click::soundByName(upper, &known);
        EXPECT_TRUE(known);
        for (bool accent : {false, true}) {
            const QVector<float> v = click::sound(s, accent);
            EXPECT_LE(v.size(), 2400);
            // Ending on exactly zero avoids a step into the silence that follows a click.
            EXPECT_EQ(v.last(), 0.0f);
            float top = 0;
            for (float a : v)
                top = std::max(top, std::fabs(a));
            // -1 dBFS is 10^(-1/20), about 0.891 of full scale.
            EXPECT_LT(top, 0.891f);
            EXPECT_GT(top, 0.3f);
        }
    }
    EXPECT_EQ(hashes.size(), 6u);

    // An unknown name renders as KELVARA and says so.
    const QString unknown = dir.path() + "/xyz.wav";
    g_log.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    const ClickTrackResult r = click::generateClickTrack(json(doc), unknown, "xyz", 1, 0, false);
    // The handler goes back before the assertion, which leaves the function on failure and would
    // otherwise keep the capture installed for later tests.
    qInstallMessageHandler(previous);
    ASSERT_TRUE(r.success);
    // The file compared against was written by the loop above, so its name must keep that spelling
    // on a case-sensitive file system.
    EXPECT_EQ(md5(unknown), md5(dir.path() + "/kelVARA.wav"));
    EXPECT_TRUE(g_log.contains("Unknown click sound \"xyz\"")) << g_log.join('|').toStdString();
}
