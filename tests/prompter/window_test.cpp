// The window and the start-up, under a fontconfig configuration that lists no font folder:
// everything drawn comes from the bundled fonts.
#include "chord_parser.h"
#include "globals.h"
#include "home_page.h"
#include "karaoke_widgets/chord_diagram.h"
#include "model/event.h"
#include "my_app.h"
#include "remote_controller/pin_controller.h"
#include "test_support.h"
#include "theme_manager.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <QGlyphRun>
#include <QTextLayout>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The secrets go to a store held in memory, and the file lies in the temporary home. The caller
// owns the controller and must keep it alive while a window or page uses it.
std::unique_ptr<PinController> memoryPins()
{
    return PinController::_internal(std::make_unique<MemorySecretStore>(), testHome() + QStringLiteral("/pins.conf"));
}

TEST(WindowTest, TitleAndMinimumSize)
{
    LiveSong song;
    auto pins = memoryPins();
    auto window = startPrompter({}, QStringLiteral(":/translations"), QStringLiteral("en"), &song, pins.get());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Prompter"));
    // Asks for less than the minimum on both axes; the window has to settle at 800 by 600 or more
    // once the events are processed.
    window->resize(500, 400);
    QApplication::processEvents();
    EXPECT_GE(window->width(), 800);
    EXPECT_GE(window->height(), 600);
    ASSERT_NE(window->app(), nullptr);
    EXPECT_EQ(window->app()->title, QStringLiteral("Prompter"));
    // No arguments were given, so this is the serial the options start with.
    EXPECT_EQ(window->app()->options.serial, QStringLiteral("00000000"));
    EXPECT_EQ(window->app()->supportedLanguages, QStringList({"en", "it"}));
    EXPECT_EQ(window->app()->language(), QStringLiteral("en"));
}

TEST(WindowTest, ABrokenCatalogueShowsOnlyTheError)
{
    QTemporaryDir dir;
    QFile f(dir.path() + QStringLiteral("/it.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text stops after the colon, so the file exists and can be read but does not parse as
    // JSON.
    f.write("{\"connecting\": ");
    f.close();
    LiveSong song;
    auto pins = memoryPins();
    auto window = startPrompter({}, dir.path(), QStringLiteral("it"), &song, pins.get());
    EXPECT_EQ(window->app(), nullptr);
    ASSERT_NE(window->errorLabel(), nullptr);
    EXPECT_TRUE(window->errorLabel()->text().contains(QStringLiteral("it.json")));
    // The search for children is recursive, so equality with this one-element list shows that no
    // other widget was built, not even a hidden one.
    EXPECT_EQ(window->findChildren<QWidget *>(), QList<QWidget *>({window->errorLabel()}));
}

TEST(WindowTest, TheLanguageFollowsTheSystemLanguageCode)
{
    // The two Italian entries differ only in territory and give the same text. German and the
    // plain C locale end up with the English text.
    const std::pair<const char *, const char *> cases[] = {
        {"it_IT.UTF-8", "Connessione in corso…"}, {"it_CH.UTF-8", "Connessione in corso…"},
        {"de_DE.UTF-8", "Connecting…"},           {"en_US.UTF-8", "Connecting…"},
        {"C", "Connecting…"},
    };
    for (const auto &[lang, text] : cases) {
        // The language comes from the environment of a process, so each case starts this same
        // program again with the flag that main handles before the test runner.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These take precedence over LANG. If one were inherited from the calling shell, the value
        // set below would have no effect.
        for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("LANG"), QLatin1String(lang));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe-language")});
        ASSERT_TRUE(child.waitForFinished(20000));
        EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), QString::fromUtf8(text)) << lang;
    }
}

TEST(FontTest, BundledFacesStandInForTheSystemsFonts)
{
    ASSERT_TRUE(loadAppFonts());
    const QFont mono = monoFont(54, true);
    const QFontInfo info(mono);
    EXPECT_TRUE(info.fixedPitch());
    EXPECT_EQ(info.family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_TRUE(info.bold());
    const QFontMetricsF m(mono);
    // Forty letters must be exactly as wide as forty times one letter. A rounding or kerning
    // difference per letter would add up and break column alignment.
    EXPECT_DOUBLE_EQ(m.horizontalAdvance(QString(40, QLatin1Char('O'))), 40 * m.horizontalAdvance(QLatin1Char('O')));
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(ThemeManager::font(ThemeManager::Text::largeTitle).pixelSize(), 26);

    // An icon missing from the font cannot be seen from its name alone, so each one is drawn in
    // white on black and its bright pixels are counted.
    for (const QString &name : IconFont::names()) {
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        p.setPen(Qt::white);
        p.setFont(IconFont::font(40));
        p.drawText(image.rect(), Qt::AlignCenter, IconFont::text(name));
        p.end();
        int lit = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                lit += qGray(image.pixel(x, y)) > 128;
        // Over 20 of the 48 × 48 = 2304 pixels must be brighter than mid grey, which an empty
        // drawing cannot reach.
        EXPECT_GT(lit, 20) << name.toStdString();
    }
}

TEST(FontTest, JapaneseAndChineseLyricsHaveGlyphs)
{
    // The font configuration lists no folder, as on a machine without CJK fonts of its own: the
    // installed CJK face is still found, for the lyrics' face and the application's.
    ASSERT_TRUE(loadAppFonts());
    const QString lines[] = {QStringLiteral("夜の海で歌う さくら"), QStringLiteral("月亮代表我的心"),
                             QStringLiteral("별이 빛나는 밤")};
    for (const QFont &font : {monoFont(54, true), monoFont(30), QApplication::font()}) {
        for (const QString &text : lines) {
            // A text layout resolves fallback fonts per run, so the glyph runs tell which face
            // really serves each part of the line.
            QTextLayout layout(text, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            int glyphs = 0;
            for (const QGlyphRun &run : layout.glyphRuns()) {
                for (const quint32 index : run.glyphIndexes()) {
                    // Glyph index 0 is the font's placeholder for a missing character.
                    EXPECT_NE(index, 0u) << text.toStdString() << " in " << run.rawFont().familyName().toStdString();
                    ++glyphs;
                }
            }
            // Blanks may yield no glyph, so two fewer than the text length are tolerated. The
            // first line has ten characters, one of them a blank, and needs at least eight glyphs.
            EXPECT_GE(glyphs, text.size() - 2) << text.toStdString();
        }
    }
    // Latin text keeps its own face.
    EXPECT_EQ(QFontInfo(monoFont(54, true)).family(), QStringLiteral("DejaVu Sans Mono"));
}

TEST(HomePageTest, ShowsTheLinkAndTheSong)
{
    Translations::load(QStringLiteral(":/translations"), QStringLiteral("en"));
    LiveSong song;
    auto pins = memoryPins();
    // Created before the page, so that lines written during its construction are recorded too.
    ConsoleCapture console;
    MyHomePage page(QString(), QString(), QStringLiteral("OXS1"), song, *pins);
    page.show();
    // The line appears only after the event loop has run for a while, hence the wait instead of a
    // direct check.
    ASSERT_TRUE(waitUntil([&] { return console.contains(QStringLiteral("Show Overlay")); }));
    EXPECT_TRUE(page.bodyTexts().contains(QStringLiteral("Connecting…")));
    EXPECT_TRUE(page.title()->text().contains(QStringLiteral("Orvex Stage16")));
    const QString text = frameText({{QStringLiteral("command"), QStringLiteral("play-song")},
                                    {QStringLiteral("data"), QJsonObject{{QStringLiteral("song"),
                                                                          QJsonObject{{QStringLiteral("status"), 0},
                                                                                      {QStringLiteral("title"), QStringLiteral("Paper Comets")}}}}}});
    // Hands the frame to the listener as text, as if it had come over the socket, so the test
    // needs no server.
    page.link().webSocketListener(text);
    EXPECT_TRUE(page.title()->text().contains(QStringLiteral("Paper Comets")));
}

// Writes every chord type on C, plus two with a bass or a raised root, as one sheet to look at.
TEST(ChordReviewSheet, AllSuffixesOnC)
{
    ASSERT_TRUE(loadAppFonts());
    const auto frame = ImageEditor::loadFrame();
    ASSERT_TRUE(frame.has_value());
    QStringList chords;
    for (const ChordText &t : chordSuffixTable())
        chords << QStringLiteral("C") + t.suffix;
    chords << QStringLiteral("C/E") << QStringLiteral("F#m7(b5)");
    // Cells as wide as the keyboard picture: the dots follow the picture's own width.
    const QSize cell(408 + 8, 162 + 30);
    const int columns = 5;
    // Rounds the number of rows up: eleven chords in five columns give (11 + 4) / 5 = 3 rows.
    QImage sheet(cell.width() * columns, cell.height() * int((chords.size() + columns - 1) / columns), QImage::Format_RGB32);
    sheet.fill(ThemeManager::primaryDark());
    QPainter p(&sheet);
    p.setFont(ThemeManager::font(ThemeManager::Text::mediumBody));
    for (int i = 0; i < chords.size(); ++i) {
        // Fills row by row. Index 7 lands in column 2 of row 1, at (832, 192) with cells of 416 by
        // 192.
        const QPoint at((i % columns) * cell.width(), (i / columns) * cell.height());
        ChordComposition c(chords[i]);
        c.parseChord(chords[i]);
        const bool named = c.normalizeChordText();
        // A chord that could not be named is labelled in red, so it stands out on the sheet as
        // well as failing below.
        p.setPen(named ? ThemeManager::primary() : Qt::red);
        p.drawText(QRect(at, QSize(cell.width(), 24)), Qt::AlignCenter, chords[i] + QStringLiteral(" → ") + c.normalizedText());
        p.save();
        // The picture is painted from the origin, so the origin moves to the cell, 26 pixels down
        // to clear the 24-pixel label. At 161.5 pixels high it ends at 187.5, inside the 192 of
        // the cell.
        p.translate(at + QPoint(0, 26));
        ImageEditor(frame, c, ThemeManager::primary()).paint(p, QSizeF(408, 408 * 19.0 / 48));
        p.restore();
        EXPECT_TRUE(named) << chords[i].toStdString();
    }
    p.end();
    // The name is relative, so the sheet lands in the working directory of the test run.
    EXPECT_TRUE(sheet.save(QStringLiteral("chord_review_sheet.png")));
}

} // namespace
