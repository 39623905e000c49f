#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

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

signals:
    void finished();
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
    // No byte for this long ends the transfer (30 s by default).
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
    int m_transferTimeoutMs = 30000;
    bool m_statusChecked = false;
    bool m_writeFailed = false;
};
