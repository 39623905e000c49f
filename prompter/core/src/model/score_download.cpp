/*
 * Downloads a score over HTTP into a local file. fetch starts the request, onReadyRead streams the
 * body into a QSaveFile, and onFinished commits or discards that file, sets m_lastProblem and
 * emits finished(). The reply, file and flags describe a single request, so the next fetch belongs
 * after finished().
 */
#include "model/score_download.h"

#include "logger.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

HttpScoreFetcher::HttpScoreFetcher(QObject *parent) : ScoreFetcher(parent), m_nam(new QNetworkAccessManager(this)) {}

HttpScoreFetcher::~HttpScoreFetcher()
{
    // Disconnecting comes first because abort() emits finished(), which would otherwise run
    // onFinished during destruction.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void HttpScoreFetcher::fetch(const QUrl &url, const QString &localPath)
{
    m_localPath = localPath;
    m_urlText = url.toString();
    m_statusChecked = false;
    m_writeFailed = false;
    m_file.reset();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(m_transferTimeoutMs);
    m_reply = m_nam->get(request);
    // Bounded buffering: the body goes to disk as it arrives.
    m_reply->setReadBufferSize(1 << 20);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpScoreFetcher::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpScoreFetcher::onFinished);
}

void HttpScoreFetcher::abort()
{
    if (m_reply)
        m_reply->abort(); // finished() follows, reporting the cancel
}

// The status is invalid when no HTTP response arrived, and that counts as not accepted. Needs a
// live m_reply.
bool HttpScoreFetcher::statusAccepted()
{
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() >= 200 && status.toInt() < 300;
}

void HttpScoreFetcher::onReadyRead()
{
    if (!m_statusChecked) {
        m_statusChecked = true;
        if (statusAccepted()) {
            // Opened at the first body bytes and only for a 2xx status, so an error page never
            // reaches the disk.
            m_file = std::make_unique<QSaveFile>(m_localPath);
            if (!m_file->open(QIODevice::WriteOnly))
                m_writeFailed = true;
        }
    }
    // Read even when nothing will be written: the read buffer is limited to 1 MiB, and a full one
    // would stall the transfer.
    const QByteArray chunk = m_reply->readAll();
    if (m_file && !m_writeFailed && m_file->write(chunk) != chunk.size())
        m_writeFailed = true;
}

void HttpScoreFetcher::onFinished()
{
    QNetworkReply *reply = m_reply;
    // Cleared before finished() is emitted, so a slot may start the next fetch. deleteLater is
    // used because the reply is still emitting its signal.
    m_reply = nullptr;
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool accepted = status.isValid() && status.toInt() >= 200 && status.toInt() < 300;
    m_lastProblem = ScoreProblem::none;
    if (reply->error() == QNetworkReply::NoError && accepted) {
        if (!m_file) { // an empty body brings no readyRead
            m_file = std::make_unique<QSaveFile>(m_localPath);
            m_writeFailed = !m_file->open(QIODevice::WriteOnly);
        }
        // commit() moves the temporary file onto the target path; until then a file already there
        // stays untouched.
        if (m_writeFailed || !m_file->commit()) {
            consoleAndLog(QStringLiteral("score %1 not written to %2").arg(m_urlText, m_localPath));
            m_lastProblem = ScoreProblem::damaged;
        }
    } else if (status.isValid() && !accepted) {
        // An error page is no score; a redirect to another origin ends here too.
        consoleAndLog(QStringLiteral("score %1 status %2").arg(m_urlText).arg(status.toInt()));
        m_lastProblem = ScoreProblem::notFound;
    } else {
        // A transfer that breaks off after a 2xx status also lands here, as reply->error() is then
        // set.
        consoleAndLog(QStringLiteral("score %1 failed: %2").arg(m_urlText, reply->errorString()));
        m_lastProblem = ScoreProblem::noAnswer;
    }
    if (m_file && m_file->isOpen())
        m_file->cancelWriting();
    m_file.reset(); // an uncommitted QSaveFile removes its temporary file
    emit finished();
}
