/*
 * Shows one score of the current song and turns its pages with the playing position. A song change
 * runs _changeSongPlaying, which picks a score and calls loadPdf when its url is new; showPdfPage
 * then queues a render on a separate thread, and the image comes back to pageRendered.
 * m_generation marks the score a render belongs to, so late images are dropped, and
 * m_newestRequest lets the worker skip overtaken pages. A repaint during play starts the page
 * timer, which then restarts itself. PdfBody draws from the viewer's fields, so a change to them
 * must be followed by sync().
 */
#include "pdf_viewer.h"

#include "after_frame.h"
#include "globals.h"
#include "logger.h"
#include "model/event.h"
#include "model/karaoke_settings.h"
#include "theme_manager.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

// A spinner that runs its timer only while visible. A step of 12 degrees every 30 ms makes a full
// turn in 30 steps, or 900 ms.
BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(48, 48);
    m_spin.setInterval(30);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ThemeManager::primary(), 4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, counterclockwise, so the negative start turns
    // the three-quarter arc clockwise. The inset keeps the thick pen inside the widget.
    p.drawArc(QRectF(rect()).adjusted(4, 4, -4, -4), -m_angle * 16, 270 * 16);
}

void BusyIndicator::showEvent(QShowEvent *)
{
    m_spin.start();
}

void BusyIndicator::hideEvent(QHideEvent *)
{
    m_spin.stop();
}

PdfRenderWorker::PdfRenderWorker(std::shared_ptr<std::atomic<quint64>> newest) : m_newest(std::move(newest)) {}

// Runs on the render thread through queued calls. With requests 5, 6 and 7 waiting and the counter
// at 7, the first two return without a signal and 7 is drawn. A request that is not skipped emits
// rendered once, with a null image on failure.
void PdfRenderWorker::render(quint64 request, quint64 generation, const QString &path, int page, QSize size)
{
    // A newer request is queued behind this one: only that one is drawn.
    if (request < m_newest->load())
        return;
    // Made on the render thread, so that everything it owns lives there.
    if (!m_document)
        m_document = new QPdfDocument(this);
    // The generation is compared as well as the path, so a file replaced under the same path is
    // read again. Both are stored before the load, so a file that failed is not loaded again for
    // the same pair.
    if (generation != m_generation || path != m_path) {
        m_document->close();
        m_generation = generation;
        m_path = path;
        if (m_document->load(path) != QPdfDocument::Error::None) {
            emit rendered(generation, page, 0, QImage());
            return;
        }
    }
    const int count = m_document->pageCount();
    if (page < 1 || page > count || size.isEmpty()) {
        emit rendered(generation, page, count, QImage());
        return;
    }
    // Pages count from 1 in the viewer and from 0 in QPdfDocument.
    const QImage drawn = m_document->render(page - 1, size);
    if (drawn.isNull()) {
        emit rendered(generation, page, count, QImage());
        return;
    }
    // The renderer leaves the paper transparent.
    QImage onWhite(size, QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    QPainter p(&onWhite);
    p.drawImage(0, 0, drawn);
    p.end();
    emit rendered(generation, page, count, onWhite);
}

// The viewer's body: the busy indicator, the page on white, or the "no score" text; a tap asks
// for full screen.
class PdfBody : public QWidget
{
public:
    explicit PdfBody(PdfViewer &viewer)
        : QWidget(&viewer), m_viewer(viewer), m_busy(new BusyIndicator(this)), m_retry(new QPushButton(this))
    {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_retry->setFocusPolicy(Qt::NoFocus);
        QFont f = m_retry->font();
        f.setPixelSize(18);
        f.setBold(true);
        m_retry->setFont(f);
        m_retry->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; "
                                              "padding: 10px 24px; }")
                                   .arg(ThemeManager::primary().name(), ThemeManager::primaryDark().name()));
        m_retry->hide();
        QObject::connect(m_retry, &QPushButton::clicked, &viewer, &PdfViewer::retry);
    }

    QAbstractButton *retryButton() const { return m_retry; }

    // Where the message goes: the body's middle, or above the retry button when it shows.
    QRect messageRect() const
    {
        const QRect all = rect().adjusted(16, 0, -16, 0);
        if (!m_retry->isVisible())
            return all;
        return QRect(all.left(), 0, all.width(), m_retry->y() - 12);
    }

    // Brings the busy indicator and the retry button in line with the viewer's fields and asks for
    // a repaint. A resize runs it too, since both are centred by hand and not by a layout.
    void sync()
    {
        m_busy->setVisible(!m_viewer.ready);
        m_busy->move((width() - m_busy->width()) / 2, (height() - m_busy->height()) / 2);
        // Retry is offered only after a score failed to load: without scores problem is none, and
        // with a loaded score loadedUrl is set.
        const bool offer = m_viewer.ready && m_viewer.problem != ScoreProblem::none && m_viewer.loadedUrl.isEmpty();
        m_retry->setText(Translations::text(QStringLiteral("retry")));
        m_retry->adjustSize();
        m_retry->move((width() - m_retry->width()) / 2, height() / 2 + 16);
        m_retry->setVisible(offer);
        update();
    }

    // Where the page goes: the whole body stretched in full screen, else fitted.
    QRect pageRect() const
    {
        if (m_viewer.pageImage.isNull())
            return {};
        if (m_viewer.fullScreen())
            return rect();
        // An image of 600 by 800 in a body of 1200 by 400 becomes 300 by 400, placed at x 450 and
        // y 0.
        const QSize fitted = m_viewer.pageImage.size().scaled(size(), Qt::KeepAspectRatio);
        return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    }

protected:
    void resizeEvent(QResizeEvent *) override { sync(); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const bool loaded = m_viewer.ready && !m_viewer.loadedUrl.isEmpty();
        if (loaded && m_viewer.pageImage.isNull()) {
            // The score is loaded, its first picture is on its way.
            p.fillRect(rect(), Qt::white);
        } else if (loaded) {
            p.fillRect(rect(), Qt::white);
            const QRect target = pageRect();
            // The page is scaled once per size and page.
            if (m_scaled.size() != target.size() || m_scaledKey != m_viewer.pageImage.cacheKey()) {
                m_scaled = QPixmap::fromImage(m_viewer.pageImage.scaled(target.size(), Qt::IgnoreAspectRatio,
                                                                        Qt::SmoothTransformation));
                // The key changes with the image, so a new page of the same size still replaces
                // the scaled copy.
                m_scaledKey = m_viewer.pageImage.cacheKey();
            }
            p.drawPixmap(target.topLeft(), m_scaled);
        } else {
            p.fillRect(rect(), ThemeManager::primaryDark());
            if (m_viewer.ready) {
                QFont f = font();
                f.setPixelSize(ThemeManager::pixelSize(ThemeManager::Text::largeBody));
                p.setFont(f);
                p.setPen(QColor::fromRgba(0xFFB5B5B5));
                const QRect box = messageRect();
                p.drawText(box, (m_retry->isVisible() ? Qt::AlignHCenter | Qt::AlignBottom : Qt::AlignCenter) | Qt::TextWordWrap,
                           m_viewer.message());
            }
            m_scaled = QPixmap();
        }
        p.end();
        // Without this call a song that starts to play would never get its first page tick, as
        // nothing else starts the timer.
        m_viewer.afterFrame();
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        m_pressAt = e->position().toPoint();
        m_pressed = e->button() == Qt::LeftButton;
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A press that moved as far as the drag distance is no tap. With a distance of 10, a move
        // of 3 across and 4 down counts as 7 and still is one.
        const bool tap = m_pressed && e->button() == Qt::LeftButton
                         && (e->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance();
        m_pressed = false;
        if (tap)
            emit m_viewer.fullScreenRequested();
    }

private:
    PdfViewer &m_viewer;
    BusyIndicator *m_busy;
    QPushButton *m_retry;
    QPixmap m_scaled;
    qint64 m_scaledKey = 0;
    QPoint m_pressAt;
    bool m_pressed = false;
};

PdfViewer::PdfViewer(LiveSong &song, KaraokeSettings &settings, QWidget *parent)
    : QWidget(parent), m_song(song), m_settings(settings),
      m_newestRequest(std::make_shared<std::atomic<quint64>>(0)), m_worker(new PdfRenderWorker(m_newestRequest)),
      m_titleBar(new QWidget(this)),
      m_chooser(new QComboBox(m_titleBar)), m_pageLabel(new QLabel(m_titleBar)), m_body(new PdfBody(*this))
{
    setFocusPolicy(Qt::NoFocus);
    ready = song.scoresReady.value();

    m_titleBar->setAutoFillBackground(true);
    QPalette bar = m_titleBar->palette();
    bar.setColor(QPalette::Window, ThemeManager::primaryDark());
    m_titleBar->setPalette(bar);
    m_titleBar->setFocusPolicy(Qt::NoFocus);

    m_chooser->setFocusPolicy(Qt::NoFocus);
    QFont chooserFont = m_chooser->font();
    chooserFont.setPixelSize(16);
    m_chooser->setFont(chooserFont);
    m_chooser->view()->setFont(chooserFont);
    m_chooser->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_chooser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_chooser->setStyleSheet(QStringLiteral("QComboBox { color: %1; background: %2; border: none; padding: 6px; }"
                                            "QComboBox QAbstractItemView { color: %1; background: %2; "
                                            "selection-color: %2; selection-background-color: %1; }")
                                 .arg(ThemeManager::primary().name(), ThemeManager::primaryDark().name()));
    // Only the user's choice counts: filling the list programmatically changes nothing.
    connect(m_chooser, &QComboBox::activated, this, [this](int row) {
        _onDropdownItemChanged(m_chooser->itemData(row).isValid() ? m_chooser->itemData(row).toInt() : -1);
    });

    QFont labelFont = m_pageLabel->font();
    labelFont.setPixelSize(18);
    m_pageLabel->setFont(labelFont);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    m_pageLabel->setStyleSheet(QStringLiteral("color: grey;"));
    m_pageLabel->setContentsMargins(10, 0, 10, 0);

    auto *titleRow = new QHBoxLayout(m_titleBar);
    titleRow->setContentsMargins(8, 4, 0, 4);
    titleRow->addWidget(m_chooser, 1);
    titleRow->addWidget(m_pageLabel, 0);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_titleBar);
    column->addWidget(m_body, 1);

    // Qt refuses to move an object that has a parent, so the worker is made without one and is
    // deleted when its thread finishes.
    m_worker->moveToThread(&m_renderThread);
    connect(&m_renderThread, &QThread::finished, m_worker, &QObject::deleteLater);
    // The worker lives on another thread, so this connection is queued and pageRendered runs on
    // the viewer's thread.
    connect(m_worker, &PdfRenderWorker::rendered, this, &PdfViewer::pageRendered);
    m_renderThread.setObjectName(QStringLiteral("score pages"));
    m_renderThread.start();

    m_scrollTimer.setSingleShot(true);
    m_scrollTimer.setInterval(200);
    connect(&m_scrollTimer, &QTimer::timeout, this, &PdfViewer::_startScrollPdf);

    song.statusNotifier.addListener(this, [this](int) { _changeSongPlaying(); });
    song.scoresReady.addListener(this, [this](bool) { _updatePdfView(); });
    // A new song with the same status notifies nobody through the status.
    connect(&song, &LiveSong::songReplaced, this, &PdfViewer::_changeSongPlaying);
    _changeSongPlaying();
}

PdfViewer::~PdfViewer()
{
    m_scrollTimer.stop();
    // A render still running finishes on its own thread; its result goes nowhere.
    m_newestRequest->store(std::numeric_limits<quint64>::max());
    // Destroying a QThread that still runs ends the program, so the destructor blocks until the
    // thread is done.
    m_renderThread.quit();
    m_renderThread.wait();
    m_document.close();
}

QWidget *PdfViewer::body() const
{
    return m_body;
}

void PdfViewer::setFullScreen(bool on)
{
    m_fullScreen = on;
    m_titleBar->setVisible(!on);
    m_body->update();
}

// Takes one pixel per point and scales the page down when its longest side exceeds kLongestSide;
// smaller pages are not enlarged. The negated tests also reject NaN. A side that rounds to 0, such
// as 0.3, is raised to 1 so that the size is not empty.
QSize PdfViewer::renderSize(const QSizeF &points)
{
    if (!(points.width() > 0) || !(points.height() > 0))
        return {};
    QSizeF size = points;
    const double longest = std::max(size.width(), size.height());
    if (longest > kLongestSide)
        size *= kLongestSide / longest;
    return QSize(std::max(1, int(std::lround(size.width()))), std::max(1, int(std::lround(size.height()))));
}

// Gives the page for the playing position, or 1 without a valid score or before the first point.
// With points at 0, 5000 and 9000 for pages 1, 2 and 3, position 5000 gives page 2, as a point
// counts from its own tick on. The points must be in rising order.
int PdfViewer::_getCurrentPlayingPage() const
{
    if (selectedScore < 0 || selectedScore >= m_song.scores.size())
        return 1;
    const qint64 position = m_song.positionMs();
    int page = 1;
    // In stored order: the walk stops at the first point still ahead.
    for (const PageEv &point : m_song.scores.at(selectedScore).pages) {
        if (position < point.tick)
            break;
        page = point.page;
    }
    return page;
}

// Empties the viewer when the song has no scores, otherwise picks one and loads it if its url
// differs from loadedUrl. A negative status leaves the loaded score alone, but title and body are
// still refreshed. loadedUrl is empty after a failed load, so the next call tries again.
void PdfViewer::_changeSongPlaying()
{
    playing = m_song.status() == 1;
    if (m_song.scores.isEmpty()) {
        m_document.close();
        m_pageSizes.clear();
        ++m_generation;
        pageImage = QImage();
        shownPage = 0;
        pageCount = 0;
        selectedScore = 0;
        loadedUrl.clear();
        problem = ScoreProblem::none;
    } else if (m_song.status() >= 0) {
        for (int i = 0; i < m_song.scores.size(); ++i) {
            const int id = m_song.scores.at(i).instrumentId;
            // An id of 0 or less never matches, so an unset preference picks nothing and the
            // earlier selection stays.
            if (id > 0 && id == m_settings.preferredInstr) {
                selectedScore = i;
                break;
            }
        }
        // A choice carried over from a song with more scores.
        if (selectedScore < 0 || selectedScore >= m_song.scores.size())
            selectedScore = 0;
        const QString url = m_song.scores.at(selectedScore).url;
        if (url != loadedUrl)
            loadPdf(url);
    }
    refreshTitle();
    m_body->sync();
}

// Ends either with the score loaded or with loadedUrl empty and problem set. The document opened
// here serves for the page count and sizes; the worker opens the file again on its own thread to
// draw it.
void PdfViewer::loadPdf(const QString &url)
{
    m_document.close();
    m_pageSizes.clear();
    ++m_generation;
    m_waitingFor = 0;
    pageImage = QImage();
    shownPage = 0;
    pageCount = 0;
    problem = ScoreProblem::none;
    const QString path = m_song.getScoreLocalPathFromURI(url);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        consoleLine(QStringLiteral("Load pdf from local file"));
        if (m_document.load(path) == QPdfDocument::Error::None && m_document.pageCount() > 0) {
            // The sizes are read now: while the worker renders, the renderer is busy for everyone.
            for (int i = 0; i < m_document.pageCount(); ++i)
                m_pageSizes << m_document.pagePointSize(i);
            m_documentPath = path;
            pageCount = int(m_pageSizes.size());
            loadedUrl = url;
            // currentPage is the page last asked for by position; shownPage follows when its
            // picture arrives.
            currentPage = _getCurrentPlayingPage();
            showPdfPage(currentPage);
            refreshTitle();
            m_body->sync();
            return;
        }
        consoleLine(QStringLiteral("The score cannot be shown: ") + path);
        m_document.close();
        // A PDF begins with its signature; a file that does not is something else (an error
        // page, another kind of file), one that does but does not open is damaged.
        QFile file(path);
        const bool signed_ = file.open(QIODevice::ReadOnly) && file.read(5) == "%PDF-";
        problem = signed_ ? ScoreProblem::damaged : ScoreProblem::notPdf;
    } else {
        problem = m_song.scoreProblem(url);
        // Not fetched for another reason: the device's list does not have it.
        if (problem == ScoreProblem::none)
            problem = ScoreProblem::notFound;
    }
    // Nothing of the previous score stays under a song it does not belong to; the next song
    // change or download tries again.
    loadedUrl.clear();
    refreshTitle();
    m_body->sync();
}

// Queues a render and returns at once, so the old picture stays until pageRendered replaces it.
// Page 12 of a document with 8 pages asks for page 8.
void PdfViewer::showPdfPage(int page)
{
    if (m_pageSizes.isEmpty())
        return;
    // Page points outside the document are brought into it.
    const int number = std::clamp(page, 1, int(m_pageSizes.size()));
    const QSize size = renderSize(m_pageSizes.at(number - 1));
    if (size.isEmpty())
        return;
    // fetch_add returns the value before the addition, hence the 1. The counter rises before the
    // call is queued, so renders already waiting see that they are overtaken.
    const quint64 request = m_newestRequest->fetch_add(1) + 1;
    m_waitingFor = request;
    // The arguments are copied into the queued call, so later changes to the viewer do not reach
    // it. The method is looked up by name at run time: its name and argument types must match the
    // worker's declaration.
    QMetaObject::invokeMethod(m_worker, "render", Qt::QueuedConnection, Q_ARG(quint64, request),
                              Q_ARG(quint64, m_generation), Q_ARG(QString, m_documentPath), Q_ARG(int, number),
                              Q_ARG(QSize, size));
}

// A failed render is only logged while a page is on screen, and that page stays. With nothing on
// screen the whole score is dropped as damaged.
void PdfViewer::pageRendered(quint64 generation, int page, int count, const QImage &image)
{
    // A render of an earlier score changes nothing.
    if (generation != m_generation)
        return;
    m_waitingFor = 0;
    if (image.isNull()) {
        consoleLine(QStringLiteral("The score page cannot be shown: %1").arg(page));
        // The document opened but its pages do not draw: as damaged as one that does not open.
        if (pageImage.isNull()) {
            m_document.close();
            m_pageSizes.clear();
            // Raised so that other renders of this score still under way change nothing when they
            // arrive.
            ++m_generation;
            loadedUrl.clear();
            shownPage = 0;
            pageCount = 0;
            problem = ScoreProblem::damaged;
            refreshTitle();
            m_body->sync();
        }
        return;
    }
    pageImage = image;
    shownPage = page;
    pageCount = count;
    refreshTitle();
    m_body->sync();
}

// Cancels the pending tick once the song has stopped, or starts the next one while it plays, then
// follows the position to its page. m_timerPending stays true between ticks, until a stop or a
// choice in the list clears it, which tells afterFrame that a cancel is still due.
void PdfViewer::_startScrollPdf()
{
    if (!playing && m_timerPending) {
        consoleLine(QStringLiteral("timer cancel"));
        m_scrollTimer.stop();
        m_timerPending = false;
    }
    if (playing && !m_scrollTimer.isActive()) {
        m_scrollTimer.start();
        m_timerPending = true;
    }
    const int page = _getCurrentPlayingPage();
    // Compared with currentPage and not shownPage, so a page still being rendered is not asked for
    // again at each tick.
    if (page != currentPage) {
        currentPage = page;
        showPdfPage(page);
    }
}

void PdfViewer::afterFrame()
{
    // The tick runs after a redraw while the song plays and no tick is pending, and once more
    // after it stops, to cancel the pending one.
    auto due = [this] { return playing ? !m_scrollTimer.isActive() : m_timerPending; };
    if (!due())
        return;
    // The state may change between the paint and the queued call, so due() is asked again when it
    // runs.
    queueOnce(this, m_afterFrameQueued, [this, due] {
        if (due())
            _startScrollPdf();
    });
}

// Gives an empty text while scores are on their way or one is loaded. A problem becomes a reason
// set into the scoreNotLoaded sentence. A new ScoreProblem value needs a case here, or reason
// stays null.
QString PdfViewer::message() const
{
    if (!ready || !loadedUrl.isEmpty())
        return {};
    const char *reason = nullptr;
    switch (problem) {
    case ScoreProblem::none:
        return Translations::text(QStringLiteral("noMusicScore"));
    case ScoreProblem::notFound:
        reason = "scoreNotFound";
        break;
    case ScoreProblem::noAnswer:
        reason = "scoreNoAnswer";
        break;
    case ScoreProblem::notPdf:
        reason = "scoreNotPdf";
        break;
    case ScoreProblem::damaged:
        reason = "scoreDamaged";
        break;
    }
    return Translations::text(QStringLiteral("scoreNotLoaded"), Translations::text(QLatin1String(reason)));
}

QAbstractButton *PdfViewer::retryButton() const
{
    return m_body->retryButton();
}

void PdfViewer::retry()
{
    if (selectedScore < 0 || selectedScore >= m_song.scores.size())
        return;
    const QString url = m_song.scores.at(selectedScore).url;
    m_song.retryScore(url);
    // The download's end loads it (scoresReady); until then the busy indicator shows.
    ready = m_song.scoresReady.value();
    m_body->sync();
}

void PdfViewer::_updatePdfView()
{
    // A finished download may have replaced the file of the score on screen: it is read again.
    if (m_song.scoresReady.value())
        loadedUrl.clear();
    // With loadedUrl cleared the url counts as new and the file is loaded again; while a download
    // runs the loaded score is kept.
    _changeSongPlaying();
    ready = m_song.scoresReady.value();
    m_body->sync();
}

void PdfViewer::_onDropdownItemChanged(int index)
{
    if (index < 0 || index >= m_song.scores.size())
        return;
    // The old score's tick is dropped; the repaint after the change starts a new one if the song
    // plays.
    m_scrollTimer.stop();
    m_timerPending = false;
    // The choice is saved by instrument and not by row, so it carries over to another song with
    // that instrument.
    m_settings.preferredInstr = m_song.scores.at(index).instrumentId;
    m_settings.saveSettings();
    // Set here as well, because _changeSongPlaying does not find a score through an id of 0.
    selectedScore = index;
    _changeSongPlaying();
}

// Pairs each label with its index in scores, so instrument Piano and name Part 1 read "[Piano]
// Part 1". Without scores there is one blank entry with the value 0, which _onDropdownItemChanged
// rejects as out of range.
QList<QPair<QString, int>> PdfViewer::_dropdownItems() const
{
    QList<QPair<QString, int>> items;
    if (m_song.scores.isEmpty()) {
        items.append({QString(10, QLatin1Char(' ')), 0});
        return items;
    }
    for (int i = 0; i < m_song.scores.size(); ++i) {
        const MusicScore &s = m_song.scores.at(i);
        items.append({s.instrument.isEmpty() ? s.name : QLatin1Char('[') + s.instrument + QStringLiteral("] ") + s.name, i});
    }
    return items;
}

// Runs at each page turn, so the list is rebuilt only when a label or value differs.
void PdfViewer::refreshTitle()
{
    const auto items = _dropdownItems();
    bool same = m_chooser->count() == items.size();
    for (int i = 0; same && i < items.size(); ++i)
        same = m_chooser->itemText(i) == items.at(i).first && m_chooser->itemData(i).toInt() == items.at(i).second;
    if (!same) {
        m_chooser->clear();
        for (const auto &[label, value] : items)
            m_chooser->addItem(label, value);
    }
    m_chooser->setCurrentIndex(m_song.scores.isEmpty() ? 0 : selectedScore);
    // Uses shownPage, so the label matches the picture on screen and not a page still being
    // rendered.
    m_pageLabel->setText(Translations::text(QStringLiteral("page")) + QLatin1Char(' ') + QString::number(shownPage)
                         + QLatin1Char(' ') + Translations::text(QStringLiteral("of")) + QLatin1Char(' ')
                         + QString::number(pageCount));
}
