#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Where the PIN list is kept: one text under one name in a protected store. Answers come later,
// through the callbacks, on the UI thread.
class SecretStore : public QObject
{
    Q_OBJECT

public:
    enum class ReadStatus { Found, NotFound, Failed };
    using ReadDone = std::function<void(ReadStatus, const QString &)>;
    using WriteDone = std::function<void(bool)>;

    using QObject::QObject;
    virtual void read(ReadDone done) = 0;
    virtual void write(const QString &text, WriteDone done) = 0;
};

// The desktop keychain (Secret Service through qtkeychain): service "prompter", key "pin_list".
// Never falls back to an unprotected file.
class QtKeychainStore : public SecretStore
{
    Q_OBJECT

public:
    explicit QtKeychainStore(QObject *parent = nullptr);
    void read(ReadDone done) override;
    void write(const QString &text, WriteDone done) override;
};

// No protected store on this system (no session bus): nothing is read, nothing is written.
class NoSecretStore : public SecretStore
{
    Q_OBJECT

public:
    using SecretStore::SecretStore;
    void read(ReadDone done) override;
    void write(const QString &text, WriteDone done) override;
};

// A store in memory, with settable delays and failures, for tests.
class MemorySecretStore : public SecretStore
{
    Q_OBJECT

public:
    using SecretStore::SecretStore;
    void read(ReadDone done) override;
    void write(const QString &text, WriteDone done) override;

    std::optional<QString> text;
    int readDelayMs = 0;
    int writeDelayMs = 0;
    bool failReads = false;
    bool failWrites = false;
    bool neverAnswerReads = false;
    int readCount = 0;
    int writeCount = 0;
};

// Counts the writes that reach another store (tests of the real keychain).
class CountingSecretStore : public SecretStore
{
    Q_OBJECT

public:
    explicit CountingSecretStore(SecretStore *inner, QObject *parent = nullptr);
    void read(ReadDone done) override { m_inner->read(std::move(done)); }
    void write(const QString &text, WriteDone done) override
    {
        ++writeCount;
        m_inner->write(text, std::move(done));
    }
    int writeCount = 0;

private:
    SecretStore *m_inner;
};
