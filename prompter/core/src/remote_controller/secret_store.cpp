/*
 * Keeps one text entry in a secret store and hands results back through callbacks. The
 * keychain-backed store starts one job per call and answers when the job finishes. One substitute
 * answers that nothing works; another holds the text in memory, with delays and failures that can
 * be set. A store that answers does so from the event loop after the call has returned, with
 * itself as context, so destroying it drops answers still due.
 */
#include "remote_controller/secret_store.h"

#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {
const QString kService = QStringLiteral("prompter");
const QString kKey = QStringLiteral("pin_list");
} // namespace

QtKeychainStore::QtKeychainStore(QObject *parent) : SecretStore(parent) {}

// A keychain job must outlive its answer (the Secret Service calls back into it), so jobs have no
// parent and delete themselves when finished; an answer for a store that is gone goes nowhere.
void QtKeychainStore::read(ReadDone done)
{
    auto *job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(kKey);
    job->setAutoDelete(true);
    connect(job, &QKeychain::Job::finished, this, [job, done = std::move(done)] {
        // A missing entry is reported apart from a failure, so a caller can tell a first run from
        // an unreadable keychain.
        if (job->error() == QKeychain::NoError)
            done(ReadStatus::Found, job->textData());
        else if (job->error() == QKeychain::EntryNotFound)
            done(ReadStatus::NotFound, QString());
        else
            done(ReadStatus::Failed, QString());
    });
    job->start();
}

void QtKeychainStore::write(const QString &text, WriteDone done)
{
    auto *job = new QKeychain::WritePasswordJob(kService);
    job->setKey(kKey);
    job->setAutoDelete(true);
    job->setTextData(text);
    connect(job, &QKeychain::Job::finished, this,
            [job, done = std::move(done)] { done(job->error() == QKeychain::NoError); });
    job->start();
}

void NoSecretStore::read(ReadDone done)
{
    QTimer::singleShot(0, this, [done = std::move(done)] { done(ReadStatus::Failed, QString()); });
}

void NoSecretStore::write(const QString &, WriteDone done)
{
    QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
}

void MemorySecretStore::read(ReadDone done)
{
    ++readCount;
    // The read is counted, but its callback is dropped without ever being called.
    if (neverAnswerReads)
        return;
    // The flags and the text are looked at when the timer fires, so a write that lands during the
    // delay is seen.
    QTimer::singleShot(readDelayMs, this, [this, done = std::move(done)] {
        if (failReads)
            done(ReadStatus::Failed, QString());
        else if (text)
            done(ReadStatus::Found, *text);
        else
            done(ReadStatus::NotFound, QString());
    });
}

void MemorySecretStore::write(const QString &value, WriteDone done)
{
    ++writeCount;
    QTimer::singleShot(writeDelayMs, this, [this, value, done = std::move(done)] {
        if (!failWrites)
            text = value;
        done(!failWrites);
    });
}

CountingSecretStore::CountingSecretStore(SecretStore *inner, QObject *parent) : SecretStore(parent), m_inner(inner)
{
    // The wrapper takes ownership: `inner` must not be null and is destroyed with it.
    m_inner->setParent(this);
}
