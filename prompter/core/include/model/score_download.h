#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// Why a score is not there to be shown: the device has no such file (an error status), the
// device did not answer (refused, unreachable, stalled), or what came is not a PDF or is a
// damaged one (told by the viewer when it opens the file).
enum class ScoreProblem { none, notFound, noAnswer, notPdf, damaged };

// Fetches one score file into a local path, then emits finished() (possibly from inside abort();
// the live song takes it queued).
class ScoreFetcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void fetch(const QUrl &url, const QString &localPath) = 0;
    // Ends the running fetch without keeping anything; finished() follows.
    virtual void abort() = 0;
    // How the last fetch ended, read when finished() comes.
    ScoreProblem lastProblem() const { return m_lastProblem; }

signals:
    void finished();

protected:
    ScoreProblem m_lastProblem = ScoreProblem::none;
};

// A plain HTTP GET, streamed into a QSaveFile beside the target and committed only for a
// complete 2xx answer. Redirects are followed within the same origin only.
class HttpScoreFetcher : public ScoreFetcher
{
    Q_OBJECT

public:
    explicit HttpScoreFetcher(QObject *parent = nullptr);
    ~HttpScoreFetcher() override;

    void fetch(const QUrl &url, const QString &localPath) override;
    void abort() override;
    // No byte for this long ends the transfer (10 s by default: the device is on the same
    // network, and the viewer waits for the download before it says what is missing).
    void setTransferTimeoutMs(int ms) { m_transferTimeoutMs = ms; }

private:
    void onReadyRead();
    void onFinished();
    bool statusAccepted();

    QNetworkAccessManager *m_nam;
    QNetworkReply *m_reply = nullptr;
    std::unique_ptr<QSaveFile> m_file;
    QString m_localPath;
    QString m_urlText;
    int m_transferTimeoutMs = 10000;
    bool m_statusChecked = false;
    bool m_writeFailed = false;
};
