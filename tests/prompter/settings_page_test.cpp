// The settings page: the timing sliders, the rows of choices, the colour dialogs and saving.
#include "globals.h"
#include "lyrics_page.h"
#include "settings_page.h"
#include "views_support.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace views;

namespace {

// Clicks through the settings page as a user would and checks the settings object, the labels and
// the pixels drawn. Values a test wants to see at the start are set before makePage(), since the
// page takes them up when it is built. A change reaches the settings object right away, except
// that a colour waits for its dialog's done button. The last test finds the values in the
// preferences file once the page has been destroyed.
class SettingsPageTest : public ::testing::Test, public SongFixture
{
protected:
    // The labels are compared with English text, so this catalogue must be loaded before a page is
    // built.
    void SetUp() override { Translations::load(QStringLiteral(":/translations"), QStringLiteral("en")); }
    SettingsPage &makePage()
    {
        // Quitting only raises a counter here, so the test process goes on.
        page = std::make_unique<SettingsPage>(*settings, [this] { ++quits; });
        page->resize(520, 900);
        page->show();
        return *page;
    }
    static QString conf() { return testHome() + QStringLiteral("/views.conf"); }

    // Destroyed before the SongFixture base, as members of a derived class are. The page saves as
    // it goes, so what the base holds must still be there.
    std::unique_ptr<SettingsPage> page;
    int quits = 0;
};

TEST_F(SettingsPageTest, TimingSlidersInStepsOfFifty)
{
    settings->textAdjMs = 100;
    makePage();
    // 100 ms at 50 ms a step puts the slider at 2.
    EXPECT_EQ(page->textSlider()->value(), 2);
    EXPECT_EQ(page->textSliderLabel()->text(), QStringLiteral("Lyrics timing: 100.0 ms"));
    // The lowest position is -10, and -10 times 50 gives -500 ms.
    page->textSlider()->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(settings->textAdjMs, -500);
    EXPECT_EQ(page->textSliderLabel()->text(), QStringLiteral("Lyrics timing: -500.0 ms"));
    // One step down from 0 is -50 ms, and the text timing is left alone.
    page->chordSlider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(settings->chordsAdjMs, -50);
    EXPECT_EQ(page->chordSliderLabel()->text(), QStringLiteral("Chords timing: -50.0 ms"));
    EXPECT_EQ(page->textSlider()->minimum(), -10);
    EXPECT_EQ(page->textSlider()->maximum(), 10);
    EXPECT_EQ(page->textSlider()->tickPosition(), QSlider::NoTicks);
}

TEST_F(SettingsPageTest, RowsOfChoices)
{
    // Set before the page is built, to start from a mode that the row does not offer.
    settings->setChordMode(KarChordMode::guitar);
    int sizeCalls = 0;
    settings->textSizeNotifier.addListener([&](KarTextSize) { ++sizeCalls; });
    makePage();
    // Guitar has no button: none of the row is selected.
    for (ToggleButton *b : page->row(3))
        EXPECT_FALSE(b->selected);
    EXPECT_EQ(page->row(3).size(), 3);
    page->row(3).at(1)->click();
    EXPECT_EQ(settings->chordMode(), KarChordMode::text);
    EXPECT_TRUE(page->row(3).at(1)->selected);
    // Four flags against three buttons, so an index into the flags is not always a valid button
    // index.
    EXPECT_EQ(page->chordModeRow, QList<bool>({false, true, false, false}));

    // Already large: no listener runs.
    EXPECT_TRUE(page->row(0).at(2)->selected);
    page->row(0).at(2)->click();
    EXPECT_EQ(sizeCalls, 0);
    page->row(0).at(0)->click();
    EXPECT_EQ(sizeCalls, 1);
    EXPECT_EQ(settings->textSize(), KarTextSize::small);

    page->row(1).at(0)->click();
    EXPECT_EQ(settings->textAlign, KarTextAlign::left);
    page->row(2).at(1)->click();
    EXPECT_TRUE(settings->italianChords);
    EXPECT_EQ(page->chordNamesRow, QList<bool>({false, true}));

    // The fills: primary when selected, 0.2 darker in lightness when not.
    const QImage on = page->row(2).at(1)->grab().toImage();
    const QImage off = page->row(2).at(0)->grab().toImage();
    const QPoint probe(10, 6);
    EXPECT_EQ(QColor(on.pixel(probe)), ThemeManager::primary());
    // Hue and saturation stay, only the lightness drops. The 0.3 checked below means that the
    // primary colour has a lightness near 0.5.
    const QColor expected = QColor::fromHslF(ThemeManager::primary().hslHueF(), ThemeManager::primary().hslSaturationF(),
                                             ThemeManager::primary().lightnessF() - 0.2);
    EXPECT_EQ(QColor(off.pixel(probe)).rgb(), expected.rgb());
    // Needs a tolerance because a pixel holds each channel in eight bits.
    EXPECT_NEAR(QColor(off.pixel(probe)).lightnessF(), 0.3, 0.01);
}

TEST_F(SettingsPageTest, ColourDialogsKeepOnlyWhatIsDone)
{
    const QRgb green = 0xFF4CAF50;
    makePage();
    // Done without a tap: unchanged.
    ColorDialog *d = page->openColorDialog(SettingsPage::Color::highlight);
    EXPECT_EQ(d->swatches().size(), SettingsPage::palette(SettingsPage::Color::highlight).size());
    // The swatch of the current colour adds 1 and any other marked one adds 100. A sum of 1
    // therefore proves a single, correct mark; a second wrong mark would give 101 and no mark 0.
    int marked = 0;
    for (ColorSwatch *s : d->swatches())
        marked += s->marked ? (s->color == 0xFFFFE800 ? 1 : 100) : 0;
    EXPECT_EQ(marked, 1);
    d->doneButton()->click();
    EXPECT_EQ(settings->textHighColor, 0xFFFFE800u);

    // Green tapped in the background dialog, left without done; then the text dialog's done.
    d = page->openColorDialog(SettingsPage::Color::background);
    // If the palette had no green, nothing would be clicked and the check after the loop would
    // fail.
    for (ColorSwatch *s : d->swatches())
        if (s->color == green)
            s->click();
    EXPECT_EQ(d->selected(), green);
    // Leaves without done, so the green held by the dialog must not reach the setting.
    d->reject();
    EXPECT_EQ(settings->bgColor, 0xFF000000u);
    d = page->openColorDialog(SettingsPage::Color::text);
    // Each dialog starts from its own setting; the green picked in the one before does not carry
    // over.
    EXPECT_EQ(d->selected(), 0xFFFFFFFFu);
    d->doneButton()->click();
    EXPECT_EQ(settings->textColor, 0xFFFFFFFFu);

    // Green and done: the setting, the colour button and the lyrics behind follow.
    SongParts p;
    p.rows = {row(QStringLiteral("uno"), 1000)};
    ASSERT_TRUE(play(p));
    LyricsPage lyrics(song, *settings);
    lyrics.resize(600, 400);
    lyrics.show();
    // The lyrics page repaints because of this signal. The empty qOverload picks the update()
    // without arguments from its overloads.
    QObject::connect(page.get(), &SettingsPage::settingsChanged, &lyrics, qOverload<>(&QWidget::update));
    d = page->openColorDialog(SettingsPage::Color::background);
    for (ColorSwatch *s : d->swatches())
        if (s->color == green)
            s->click();
    d->doneButton()->click();
    EXPECT_EQ(settings->bgColor, green);
    const QImage button = page->colorButton(SettingsPage::Color::background)->grab().toImage();
    EXPECT_EQ(button.pixel(button.width() / 2, button.height() / 2), green);
    const QImage shown = lyrics.grab().toImage();
    // Three pixels in from the top right corner, to meet the background rather than the lyrics.
    EXPECT_EQ(shown.pixel(shown.width() - 3, 3), green);
}

TEST_F(SettingsPageTest, DisconnectQuitsAndClosingSaves)
{
    // Pages of earlier tests save when they are destroyed and can leave this file behind; the
    // check below needs it gone.
    QFile::remove(conf());
    makePage();
    EXPECT_FALSE(QSettings(conf(), QSettings::NativeFormat).contains(QStringLiteral("TextSize")));
    page->row(1).at(0)->click();
    page->disconnectButton()->click();
    EXPECT_EQ(quits, 1);
    // Destroying the page is what saves, so it has to happen before the file is opened below.
    page.reset();
    QSettings stored(conf(), QSettings::NativeFormat);
    // All ten keys are expected although only the alignment was touched: a save writes the full
    // set.
    const QStringList keys = {"TextSize",    "TextAlign",   "TextHighColor", "TextColor",     "BgColor",
                              "ChordMode",   "TextAdjMs",   "ChordsAdjMs",   "ItalianChords", "PreferredInstr"};
    for (const QString &key : keys)
        EXPECT_TRUE(stored.contains(key)) << key.toStdString();
    // Left alignment is stored as 0.
    EXPECT_EQ(stored.value(QStringLiteral("TextAlign")).toInt(), 0);
}

} // namespace
