// The score viewer: pages turned by the playback position, the chooser and the preferred
// instrument, the viewer's states, and scores that cannot be shown.
#include "fake_device.h"
#include "globals.h"
#include "model/score_download.h"
#include "pdf_viewer.h"
#include "views_support.h"

#include <QJsonArray>
#include <QPushButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace views;

namespace {

// Page n of a written score is filled with entry n - 1, so a test can tell which page is on screen
// from one pixel. The colours differ from one another by far more than the tolerance of near(), so
// two pages cannot be confused.
const QList<QColor> kPageColors = {QColor(0xd0, 0x20, 0x20), QColor(0x20, 0xa0, 0x30), QColor(0x20, 0x40, 0xd0)};

// One solid colour per page, 200 x 300 points.
bool writeScore(const QString &path, const QList<QColor> &colors = kPageColors, QSizeF points = {200, 300})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPdfWriter pdf(path);
    // At 72 dots per inch one painter unit is one point, so the rectangle filled below, given in
    // points, covers the page exactly.
    pdf.setResolution(72);
    pdf.setPageSize(QPageSize(points, QPageSize::Point));
    // Without margins the colour reaches the page edge; the full-screen test samples two pixels
    // from the side.
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&pdf);
    // The painter is inactive when the writer could not open its file, for example in a folder
    // that could not be created.
    if (!p.isActive())
        return false;
    for (int i = 0; i < colors.size(); ++i) {
        // The writer already starts on a first page; asking for one at i == 0 would put a blank
        // page in front and shift every page number.
        if (i > 0)
            pdf.newPage();
        p.fillRect(QRectF(0, 0, points.width(), points.height()), colors.at(i));
    }
    // Ending the painter completes the PDF, so its result also covers failures at the end of
    // writing.
    return p.end();
}

// A hand-written PDF of these objects (numbered from 1, the catalogue first), with its cross
// reference table; `trailerExtra` goes into the trailer.
QByteArray handPdf(const QList<QByteArray> &objects, const QByteArray &trailerExtra = {})
{
    QByteArray out = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, because the table must point at the
        // "N 0 obj" line. The header is 9 bytes long, so object 1 is at offset 9.
        offsets << int(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const int xref = int(out.size());
    // The table has one entry more than there are objects: entry 0 is the head of the free list.
    // Each entry must be exactly 20 bytes, hence the padding to ten digits and the space before
    // the line break.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int o : offsets)
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " + trailerExtra + " >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// No pages at all; and one page behind a password that the empty one does not open.
QByteArray noPagesPdf()
{
    return handPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
}

QByteArray encryptedPdf()
{
    // Filler bytes for both password entries: /U is not derived from any password, so the check of
    // the empty one fails. The dictionary is object 4, which the trailer's /Encrypt names; the /ID
    // goes with it because the standard handler uses it to derive the key.
    const QByteArray key(32, 'k');
    return handPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>",
                    "<< /Filter /Standard /V 1 /R 2 /O <" + key.toHex() + "> /U <" + QByteArray(32, 'u').toHex()
                        + "> /P -4 >>"},
                   "/Encrypt 4 0 R /ID [<0123456789abcdef0123456789abcdef><0123456789abcdef0123456789abcdef>]");
}

// Compares each channel on its own with a difference of at most 11 and ignores alpha. For a red of
// 0xd0 (208), values from 197 to 219 pass.
bool near(QRgb a, QColor b)
{
    return std::abs(qRed(a) - b.red()) < 12 && std::abs(qGreen(a) - b.green()) < 12 && std::abs(qBlue(a) - b.blue()) < 12;
}

// SetUp() does not create the viewer: each test calls makeViewer() itself, so it can put the song
// in place before the viewer exists or change it while the viewer is watching.
class PdfViewerTest : public ::testing::Test, public SongFixture
{
protected:
    void SetUp() override
    {
        // The tests compare whole English texts such as "Page 2 of 3", so the language is fixed
        // here.
        Translations::load(QStringLiteral(":/translations"), QStringLiteral("en"));
        // The fake device runs on this machine, and the "library" messages built in the tests
        // carry the same id as deviceId.
        song.deviceAddress = QStringLiteral("127.0.0.1");
        song.deviceId = QStringLiteral("OX1");
    }
    // A score file placed in the score folder as a download would leave it.
    QString scoreFile(const QString &name) const { return song.getScoresDirPath() + QLatin1Char('/') + name; }
    // Marks the scores as ready without any transfer. Files the viewer should find are written
    // first.
    void downloaded() { song.scoresReady.setValue(true); }
    PdfViewer &makeViewer()
    {
        // The window must be shown for the isVisible() checks to mean anything, and its fixed size
        // leaves a body much wider than a 200 x 300 page needs.
        viewer = std::make_unique<PdfViewer>(song, *settings);
        viewer->resize(800, 700);
        viewer->show();
        return *viewer;
    }
    QRgb bodyCentre() const
    {
        QWidget *b = viewer->body();
        return b->grab().toImage().pixel(b->width() / 2, b->height() / 2);
    }
    // Looks at every fourth pixel in both directions, so a patch of 4 x 4 or larger is certain to
    // be hit while a thinner mark can be missed. Use it for areas and text, not for single pixels.
    bool bodyHas(QColor c) const
    {
        const QImage image = viewer->body()->grab().toImage();
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                if (near(image.pixel(x, y), c))
                    return true;
        return false;
    }
    QString pageText() const { return viewer->pageLabel()->text(); }
    // Pages are rendered off the interface's thread: the picture follows shortly.
    bool shows(QColor c, int page = 0) const
    {
        // Page 0 means that any page will do. The body is grabbed last, only once the page number
        // fits and no rendering is under way, so a picture of the previous page is not taken for
        // the new one.
        return waitUntil([&] { return (page == 0 || viewer->shownPage == page) && !viewer->rendering() && near(bodyCentre(), c); });
    }

    // As a member of the derived class it is destroyed before the base fixtures, and so before the
    // song and settings it was constructed with.
    std::unique_ptr<PdfViewer> viewer;
};

TEST_F(PdfViewerTest, PagesFollowThePositionWhilePlaying)
{
    // The score comes from the fake device's HTTP service with a "library".
    QTemporaryDir served;
    ASSERT_TRUE(writeScore(served.path() + QStringLiteral("/scores/three.pdf")));
    FakeDeviceOptions o;
    o.httpPort = 0;
    o.servedFolder = served.path();
    FakeDevice device(o);
    ASSERT_TRUE(device.start());
    // Port 0 was asked for above, so the real port is known only after start(). The path begins
    // with that port and names no host.
    const QString path = QStringLiteral(":%1/scores/three.pdf").arg(device.httpPort());
    makeViewer();
    EXPECT_FALSE(viewer->ready);
    const QJsonObject library{
        {QStringLiteral("command"), QStringLiteral("library")},
        {QStringLiteral("data"),
         QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("id_device"), QStringLiteral("OX1")},
                                                           {QStringLiteral("pdf"), QJsonArray{QJsonObject{{QStringLiteral("url"), path}}}}}}}}};
    ASSERT_TRUE(song.libraryFromWs(wire(library)));
    ASSERT_TRUE(waitUntil([&] { return viewer->ready; }));

    SongParts p;
    p.status = 1;
    p.sheets = {sheet(path, QStringLiteral("Lead"), QStringLiteral("Piano"), 4, {page(0, 1), page(2000, 2), page(4000, 3)})};
    ASSERT_TRUE(play(p));
    // 2100 lies between the points at 2000 and 4000, which makes page 2 current.
    setPosition(2100);
    ASSERT_TRUE(waitUntil([&] { return viewer->shownPage == 2; }, 300));
    EXPECT_TRUE(shows(kPageColors[1], 2));
    EXPECT_EQ(pageText(), QStringLiteral("Page 2 of 3"));
    EXPECT_EQ(viewer->chooser()->currentText(), QStringLiteral("[Piano] Lead"));

    // Paused: the page stays, whatever the clock does.
    ASSERT_TRUE(sync(2, 2100));
    // The tick after the redraw cancels the pending one.
    ASSERT_TRUE(waitUntil([&] { return !viewer->timerPending(); }, 300));
    // 4100 is past the point of page 3, so a viewer that still followed the position would turn
    // the page during the wait.
    setPosition(4100);
    spin(500);
    EXPECT_EQ(viewer->shownPage, 2);
    EXPECT_FALSE(viewer->timerPending());
    // Playing again: the next tick turns the page.
    ASSERT_TRUE(sync(1, 4100));
    ASSERT_TRUE(waitUntil([&] { return viewer->shownPage == 3; }, 300));
    EXPECT_TRUE(shows(kPageColors[2], 3));
}

TEST_F(PdfViewerTest, PagePointsInStoredOrderAndClamped)
{
    ASSERT_TRUE(writeScore(scoreFile(QStringLiteral("a.pdf"))));
    downloaded();
    SongParts p;
    // The points are deliberately out of order: page 2 starts at 30000 and page 3, stored after
    // it, at 20000.
    p.sheets = {sheet(QStringLiteral("/a.pdf"), QStringLiteral("A"), QString(), 1, {page(0, 1), page(30000, 2), page(20000, 3)})};
    ASSERT_TRUE(play(p));
    makeViewer();
    // At 25000 the point at 30000 is still ahead and ends the search, so page 1 stays although the
    // later entry at 20000 has passed. At 35000 all have passed and the last stored one, page 3,
    // wins; sorting by time would give 3 and 2 instead. A position before the first point gives
    // page 1.
    setPosition(25000);
    EXPECT_EQ(viewer->_getCurrentPlayingPage(), 1);
    setPosition(35000);
    EXPECT_EQ(viewer->_getCurrentPlayingPage(), 3);
    setPosition(-5);
    EXPECT_EQ(viewer->_getCurrentPlayingPage(), 1);
    // Pairs of the page asked for and the page expected: below 1 becomes 1, above 3 becomes 3. The
    // final 2 shows that a valid number still works after the clamped ones.
    for (const auto &[asked, shown] : {std::pair{0, 1}, {-1, 1}, {99, 3}, {9999, 3}, {2, 2}}) {
        viewer->showPdfPage(asked);
        EXPECT_TRUE(shows(kPageColors[shown - 1], shown)) << asked;
    }
}

TEST_F(PdfViewerTest, ThePreferredInstrumentAndTheChooser)
{
    for (const char *name : {"one.pdf", "two.pdf", "three.pdf"})
        ASSERT_TRUE(writeScore(scoreFile(QLatin1String(name)), {kPageColors[QByteArray(name).startsWith("one") ? 0 : QByteArray(name).startsWith("two") ? 1 : 2]}));
    downloaded();
    // Only the third sheet has instrument 7, so index 2 must be selected instead of the first
    // sheet.
    settings->preferredInstr = 7;
    SongParts p;
    p.sheets = {sheet(QStringLiteral("/one.pdf"), QStringLiteral("Lead"), QStringLiteral("Piano"), 3, {page(0, 1)}),
                sheet(QStringLiteral("/two.pdf"), QStringLiteral("Bass part"), QString(), 3, {page(0, 1)}),
                sheet(QStringLiteral("/three.pdf"), QStringLiteral("Drums"), QStringLiteral("Kit"), 7, {page(0, 1)})};
    ASSERT_TRUE(play(p));
    makeViewer();
    EXPECT_EQ(viewer->selectedScore, 2);
    EXPECT_TRUE(shows(kPageColors[2]));
    const auto items = viewer->_dropdownItems();
    ASSERT_EQ(items.size(), 3);
    // The instrument name goes in brackets before the title; a sheet without one, like the second,
    // shows its title alone.
    EXPECT_EQ(items[0].first, QStringLiteral("[Piano] Lead"));
    EXPECT_EQ(items[1].first, QStringLiteral("Bass part"));
    EXPECT_EQ(viewer->chooser()->count(), 3);

    // Choosing the second: both share instrument 3, so the first of them is shown; the choice is
    // stored.
    emit viewer->chooser()->activated(1);
    EXPECT_EQ(viewer->selectedScore, 0);
    EXPECT_TRUE(shows(kPageColors[0]));
    EXPECT_EQ(settings->preferredInstr, 3);
    // Read through a separate QSettings on the file, so this checks what was stored and not just
    // the value in memory.
    EXPECT_EQ(QSettings(testHome() + QStringLiteral("/views.conf"), QSettings::NativeFormat).value("PreferredInstr").toInt(), 3);
    // None and indexes past the list are ignored.
    viewer->_onDropdownItemChanged(-1);
    // With three entries, 3 is the first index past the end.
    viewer->_onDropdownItemChanged(3);
    EXPECT_EQ(viewer->selectedScore, 0);
}

TEST_F(PdfViewerTest, StatesBeforeAndWithoutScores)
{
    makeViewer();
    // Before any "library": only the busy indicator.
    EXPECT_FALSE(viewer->ready);
    const QImage waiting = viewer->body()->grab().toImage();
    EXPECT_EQ(waiting.pixel(5, 5), ThemeManager::primaryDark().rgba());
    // Counts matching pixels one by one, without the steps of bodyHas(), since the indicator may
    // cover only a small area.
    int primary = 0;
    for (int y = 0; y < waiting.height(); ++y)
        for (int x = 0; x < waiting.width(); ++x)
            primary += near(waiting.pixel(x, y), ThemeManager::primary());
    EXPECT_GT(primary, 20);
    // This grey appears in the body when there is no score to show; it must not appear while the
    // answer is still unknown.
    EXPECT_FALSE(bodyHas(QColor(0xb5, 0xb5, 0xb5)));

    downloaded();
    SongParts p;
    ASSERT_TRUE(play(p));
    EXPECT_TRUE(viewer->ready);
    EXPECT_TRUE(bodyHas(QColor(0xb5, 0xb5, 0xb5)));
    EXPECT_EQ(viewer->chooser()->count(), 1);
    // With no scores the chooser is not left empty: it holds one entry of ten spaces.
    EXPECT_EQ(viewer->chooser()->itemText(0), QString(10, QLatin1Char(' ')));
    EXPECT_EQ(pageText(), QStringLiteral("Page 0 of 0"));
}

TEST_F(PdfViewerTest, AScoreThatCannotBeShownLeavesNothingOfThePreviousOne)
{
    ASSERT_TRUE(writeScore(scoreFile(QStringLiteral("a.pdf")), {kPageColors[0]}));
    downloaded();
    SongParts a;
    a.title = QStringLiteral("A");
    a.sheets = {sheet(QStringLiteral("/a.pdf"), QStringLiteral("A"), QString(), 1, {page(0, 1)})};
    SongParts b;
    b.title = QStringLiteral("B");
    b.sheets = {sheet(QStringLiteral("/b.pdf"), QStringLiteral("B"), QString(), 2, {page(0, 1)})};
    makeViewer();

    // "missing" and "truncated" have no bytes of their own: the loop recognises them by name and
    // writes no file for the first and a third of a good PDF for the second. "empty" does create a
    // file, of zero length.
    const std::pair<const char *, QByteArray> broken[] = {
        {"missing", QByteArray()},
        {"empty", QByteArray("")},
        {"html", QByteArray("<html><body>error 404</body></html>\n")},
        {"truncated", QByteArray()},
        {"no pages", noPagesPdf()},
        {"encrypted", encryptedPdf()},
    };
    QByteArray good;
    {
        // Kept outside the score folder so that the viewer does not meet it, and in another colour
        // than A's page, so that the last check can tell B from A.
        ASSERT_TRUE(writeScore(testHome() + QStringLiteral("/whole.pdf"), {kPageColors[1]}));
        QFile f(testHome() + QStringLiteral("/whole.pdf"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        good = f.readAll();
    }
    for (const auto &[what, bytes] : broken) {
        // A is shown again before each broken B; without its colour on screen first, finding none
        // of it afterwards would prove nothing.
        ASSERT_TRUE(play(a));
        ASSERT_TRUE(shows(kPageColors[0], 1)) << what;
        QFile::remove(scoreFile(QStringLiteral("b.pdf")));
        // The file object ends with this block, which flushes and closes the file before B is
        // played.
        if (QByteArray(what) != "missing") {
            QFile f(scoreFile(QStringLiteral("b.pdf")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(what) == "truncated" ? good.left(good.size() / 3) : bytes);
        }
        ASSERT_TRUE(play(b));
        // There is no waiting here: the old page must be gone as soon as play() returns, not after
        // a later redraw.
        EXPECT_FALSE(bodyHas(kPageColors[0])) << what;
        EXPECT_TRUE(bodyHas(QColor(0xb5, 0xb5, 0xb5))) << what;
        EXPECT_EQ(viewer->loadedUrl, QString()) << what;
        EXPECT_EQ(pageText(), QStringLiteral("Page 0 of 0")) << what;
    }
    // B's file arrives with the next download: it loads.
    QFile f(scoreFile(QStringLiteral("b.pdf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(good);
    // Closed explicitly, since f lives to the end of the test and buffered bytes might otherwise
    // not be on disk when the viewer loads it.
    f.close();
    // The flag was set at the start of the test; clearing it first makes the next call a change
    // from false to true, as with a new download.
    song.scoresReady.setValue(false);
    downloaded();
    EXPECT_TRUE(shows(kPageColors[1], 1));
}

TEST_F(PdfViewerTest, AScoreThatFailsSaysWhyAndOffersToTryAgain)
{
    // The device's HTTP service serves the score; each case spoils it one way, then mends it.
    QTemporaryDir served;
    FakeDeviceOptions o;
    o.httpPort = 0;
    o.servedFolder = served.path();
    FakeDevice device(o);
    ASSERT_TRUE(device.start());
    auto *fetcher = qobject_cast<HttpScoreFetcher *>(&song.scoreFetcher());
    ASSERT_NE(fetcher, nullptr);
    // A short limit lets the stalled case fail well within the 5000 allowed for the wait below.
    fetcher->setTransferTimeoutMs(400);
    const QString served_ = served.path() + QStringLiteral("/scores/lead.pdf");
    ASSERT_TRUE(writeScore(testHome() + QStringLiteral("/good.pdf"), {kPageColors[2]}));
    QByteArray good;
    {
        QFile f(testHome() + QStringLiteral("/good.pdf"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        good = f.readAll();
    }
    QDir().mkpath(served.path() + QStringLiteral("/scores"));
    // Replaces the served file and reports whether all bytes were accepted; the file is closed on
    // return, so the next request reads the new contents.
    auto serve = [&](const QByteArray &bytes) {
        QFile f(served_);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const QString path = QStringLiteral(":%1/scores/lead.pdf").arg(device.httpPort());
    // Announces the same url again on each call, which starts a new round for the case being
    // tested.
    auto library = [&] {
        const QString text =
            frameText({{QStringLiteral("command"), QStringLiteral("library")},
                       {QStringLiteral("data"), QJsonObject{{QStringLiteral("data"),
                                                             QJsonObject{{QStringLiteral("id_device"), QStringLiteral("OX1")},
                                                                         {QStringLiteral("pdf"), QJsonArray{QJsonObject{{QStringLiteral("url"), path}}}}}}}}});
        return song.libraryFromWs(QJsonDocument::fromJson(text.toUtf8()).object());
    };
    SongParts p;
    p.sheets = {sheet(path, QStringLiteral("Lead"), QString(), 1, {page(0, 1)})};
    ASSERT_TRUE(play(p));
    makeViewer();

    struct Case
    {
        const char *name;
        std::function<void()> spoil;
        QString says;
    };
    // The first two cases leave the file good and spoil the HTTP answer; the other two answer
    // normally with bad contents. The truncated file still begins as a PDF, so it is reported as
    // damaged and not as something other than a PDF.
    const Case cases[] = {
        {"an error status", [&] { HttpRule r; r.status = 404; device.setHttpRule(QStringLiteral("/scores/lead.pdf"), r); },
         QStringLiteral("The score could not be loaded: not found on the device")},
        {"no answer", [&] { HttpRule r; r.stallAfterHeaders = true; device.setHttpRule(QStringLiteral("/scores/lead.pdf"), r); },
         QStringLiteral("The score could not be loaded: no answer from the device")},
        {"an error page", [&] { serve("<html><body>Internal error</body></html>\n"); },
         QStringLiteral("The score could not be loaded: not a PDF")},
        {"a truncated PDF", [&] { serve(good.left(good.size() / 3)); },
         QStringLiteral("The score could not be loaded: damaged")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a working device and a good file, so that only its own spoil()
        // can cause the message.
        device.setHttpRule(QStringLiteral("/scores/lead.pdf"), {});
        ASSERT_TRUE(serve(good));
        c.spoil();
        ASSERT_TRUE(library());
        ASSERT_TRUE(waitUntil([&] { return viewer->ready; }, 5000));
        EXPECT_EQ(viewer->message(), c.says);
        EXPECT_TRUE(viewer->retryButton()->isVisible());
        EXPECT_TRUE(bodyHas(QColor(0xb5, 0xb5, 0xb5)));
        // Mended on the device: trying again shows the page, and the message goes.
        device.setHttpRule(QStringLiteral("/scores/lead.pdf"), {});
        ASSERT_TRUE(serve(good));
        // No new "library" is sent after the mending: the button alone has to bring the score
        // back.
        viewer->retryButton()->click();
        ASSERT_TRUE(shows(kPageColors[2], 1));
        EXPECT_EQ(viewer->message(), QString());
        EXPECT_FALSE(viewer->retryButton()->isVisible());
    }
    // A song without scores still says so, with nothing to try again.
    song.clear();
    ASSERT_TRUE(play(SongParts{}));
    EXPECT_EQ(viewer->message(), QStringLiteral("No score for this song"));
    EXPECT_FALSE(viewer->retryButton()->isVisible());
}

TEST_F(PdfViewerTest, HugeAndEmptyPages)
{
    // The longer side is limited to 4096 and the shape is kept: 10000 x 5000 is scaled by 0.4096
    // to 4096 x 2048. Smaller pages keep their size, and a page with a zero side gives an empty
    // size.
    EXPECT_EQ(PdfViewer::renderSize({20000, 20000}), QSize(4096, 4096));
    EXPECT_EQ(PdfViewer::renderSize({595, 842}), QSize(595, 842));
    EXPECT_EQ(PdfViewer::renderSize({10000, 5000}), QSize(4096, 2048));
    EXPECT_TRUE(PdfViewer::renderSize({0, 100}).isEmpty());
    ASSERT_TRUE(writeScore(scoreFile(QStringLiteral("big.pdf")), {kPageColors[2]}, {20000, 20000}));
    downloaded();
    SongParts p;
    // The two sheets have different instruments, so choosing index 1 really selects the second;
    // with a shared instrument the first would be shown again.
    p.sheets = {sheet(QStringLiteral("/big.pdf"), QStringLiteral("Big"), QString(), 1, {page(0, 1)}),
                sheet(QString(), QStringLiteral("No url"), QString(), 2, {page(0, 1)})};
    ASSERT_TRUE(play(p));
    makeViewer();
    ASSERT_TRUE(shows(kPageColors[2], 1));
    EXPECT_LE(std::max(viewer->pageImage.width(), viewer->pageImage.height()), 4096);
    // A score without a url: nothing to show.
    viewer->_onDropdownItemChanged(1);
    // The big score was on screen just before, so these also check that its url and page number
    // are cleared.
    EXPECT_EQ(viewer->loadedUrl, QString());
    EXPECT_EQ(viewer->shownPage, 0);
}

TEST_F(PdfViewerTest, FullScreenStretchesThePage)
{
    ASSERT_TRUE(writeScore(scoreFile(QStringLiteral("a.pdf")), {kPageColors[0]}));
    downloaded();
    SongParts p;
    p.sheets = {sheet(QStringLiteral("/a.pdf"), QStringLiteral("A"), QString(), 1, {page(0, 1)})};
    ASSERT_TRUE(play(p));
    makeViewer();
    ASSERT_TRUE(shows(kPageColors[0], 1));
    // Fitted: white beside the page of a tall score in a wide body.
    QImage fitted = viewer->body()->grab().toImage();
    // A 2:3 page in a body at most 700 high is at most about 467 wide, which leaves over 160
    // pixels free on each side of the 800. Column 2 is therefore well outside the page.
    EXPECT_EQ(fitted.pixel(2, fitted.height() / 2), 0xFFFFFFFF);
    viewer->setFullScreen(true);
    EXPECT_FALSE(viewer->titleBar()->isVisible());
    const QImage stretched = viewer->body()->grab().toImage();
    // The same column now has the page's colour, so the page fills the width and its proportions
    // are given up. The grab follows at once, without waiting for a new rendering.
    EXPECT_TRUE(near(stretched.pixel(2, stretched.height() / 2), kPageColors[0]));
}

} // namespace
