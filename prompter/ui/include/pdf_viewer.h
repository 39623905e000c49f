#pragma once

#include <QImage>
#include <QList>
#include <QPair>
#include <QPdfDocument>
#include <QPixmap>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "model/score_download.h"

#include <atomic>
#include <memory>

class KaraokeSettings;
class LiveSong;
class QAbstractButton;
class QComboBox;
class QLabel;
class PdfBody;

// A spinning arc in the theme's primary colour.
class BusyIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit BusyIndicator(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_spin;
    int m_angle = 0;
};

// Renders pages on a thread of its own, with a document of its own, so that a page full of
// pictures never holds up the user interface. Only the newest request is worked on; older ones
// still queued are dropped.
class PdfRenderWorker : public QObject
{
    Q_OBJECT

public:
    explicit PdfRenderWorker(std::shared_ptr<std::atomic<quint64>> newest);

public slots:
    void render(quint64 request, quint64 generation, const QString &path, int page, QSize size);

signals:
    // The page on white, or a null picture when it could not be rendered.
    void rendered(quint64 generation, int page, int pageCount, QImage image);

private:
    std::shared_ptr<std::atomic<quint64>> m_newest;
    QPdfDocument *m_document = nullptr;
    QString m_path;
    quint64 m_generation = 0;
};

// The "Scores" page: one page of one score of the live song, rendered from the PDF the score
// download left in the cache, turned to the page that the score's page points give for the
// playback position (checked five times a second while the song plays). The chooser in the title
// bar picks the score and remembers its instrument as the preferred one.
class PdfViewer : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kLongestSide = 4096;

    PdfViewer(LiveSong &song, KaraokeSettings &settings, QWidget *parent = nullptr);
    ~PdfViewer() override;

    // The home page's full screen: no title bar, the page stretched over the body.
    void setFullScreen(bool on);
    bool fullScreen() const { return m_fullScreen; }

    bool playing = false;
    int currentPage = 0;
    QString loadedUrl;
    int shownPage = 0;
    int pageCount = 0;
    int selectedScore = 0;
    QImage pageImage;
    bool ready = false;
    // Why the selected score is not shown (none while it is, or while the song has no scores).
    ScoreProblem problem = ScoreProblem::none;
    // The text the body shows: "no score", or that the score could not be loaded and why; empty
    // while a page (or the busy indicator) is shown.
    QString message() const;
    // Fetches the selected score again; offered with a score that could not be loaded.
    void retry();
    QAbstractButton *retryButton() const;

    int _getCurrentPlayingPage() const;
    void _changeSongPlaying();
    void loadPdf(const QString &url);
    void showPdfPage(int page);
    void _startScrollPdf();
    void _updatePdfView();
    void _onDropdownItemChanged(int index);
    // Label and value of each chooser entry.
    QList<QPair<QString, int>> _dropdownItems() const;

    // Points taken as pixels, the long side at most 4096, proportions kept.
    static QSize renderSize(const QSizeF &points);
    // A page render is on its way.
    bool rendering() const { return m_waitingFor > 0; }

    QComboBox *chooser() const { return m_chooser; }
    QLabel *pageLabel() const { return m_pageLabel; }
    QWidget *titleBar() const { return m_titleBar; }
    QWidget *body() const;
    bool timerPending() const { return m_timerPending; }

signals:
    void fullScreenRequested();

private:
    friend class PdfBody;
    void refreshTitle();
    void afterFrame();
    void pageRendered(quint64 generation, int page, int pageCount, const QImage &image);

    LiveSong &m_song;
    KaraokeSettings &m_settings;
    // The loaded score as the interface reads it (number and sizes of the pages); the worker
    // renders from a document of its own.
    QPdfDocument m_document;
    QString m_documentPath;
    QList<QSizeF> m_pageSizes;
    quint64 m_generation = 0;
    quint64 m_waitingFor = 0;
    std::shared_ptr<std::atomic<quint64>> m_newestRequest;
    QThread m_renderThread;
    PdfRenderWorker *m_worker;
    QTimer m_scrollTimer;
    bool m_timerPending = false;
    bool m_afterFrameQueued = false;
    bool m_fullScreen = false;
    QWidget *m_titleBar;
    QComboBox *m_chooser;
    QLabel *m_pageLabel;
    PdfBody *m_body;
};
