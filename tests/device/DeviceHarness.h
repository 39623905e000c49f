#pragma once

// The device service under test: a temporary volume with a prepared library, a thread with an
// event loop standing in for the GUI thread (the network lives there), a SystemMock on the
// volume reporting 100 GB available of 128 GB, MockOrvex with a counting restore callback and
// the operations object. The test thread stands in for an HTTP worker.

#include "FakePlayer.h"
#include "MockOrvex.h"
#include "NetworkMock.h"
#include "SystemMock.h"
#include "test_support.h"

#include "OrvexSchema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>

// Texts in test failure messages.
inline std::ostream &operator<<(std::ostream &os, const QString &text)
{
    return os << text.toStdString();
}

// A thread running an event loop, standing in for the GUI thread.
class GuiThread
{
public:
    GuiThread();
    ~GuiThread();

    QThread *thread() const { return m_thread; }
    // Runs fn there and waits for it.
    void run(const std::function<void()> &fn);
    // Queues fn there.
    void post(std::function<void()> fn);
    // Waits until everything queued to the thread so far has run.
    void flush() { run([] {}); }

private:
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr;
};

// NetworkMock that records its calls; connectTo may be held by a test.
class RecordingNetwork : public NetworkMock
{
public:
    CallLog log;
    // Runs inside connectTo before it answers.
    std::function<void()> onConnect;

    QList<ONet> getWifiNetworks() override;
    ONetStatus getNetworkStatus() override;
    bool setPassword(const QString &ssid, const QString &password) override;
    bool connectTo(const QString &ssid) override;
};

enum class Model { Orvex, Stage16, Mini };

class DeviceTest : public LibraryFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Resolves a document on the calling thread, as an HTTP worker does; the parsed answer.
    QJsonObject run(const QString &document, const QString &variablesJson = QString());
    // Registers a subscription, delivers its root field once on the calling thread (as the
    // server's GUI thread does) and answers what the delivery resolved.
    QJsonObject deliver(const QString &document, const QString &field);
    // The model's channel counts (Orvex 6/0/0, Stage16 16/12/8, Mini 8/0/0).
    static void setModel(Model model);

    // Removes the network (the player) from the service and destroys it on its thread.
    void dropNetwork();
    void dropPlayer();
    // The owner's order: the service lets go of the object (detach) before it is destroyed.
    template<typename T, typename Detach>
    void dropOnGui(T *&object, Detach detach)
    {
        if (!object)
            return;
        detach();
        T *dropped = std::exchange(object, nullptr);
        m_gui.run([dropped] { delete dropped; });
    }

    static QString volumeOf(const DeviceTest &test) { return test.m_tmp.path(); }
    static int restoreCount() { return s_restoreCount.load(); }

    GuiThread m_gui;
    RecordingNetwork *m_network = nullptr;
    FakePlayer *m_player = nullptr;
    SystemMock m_system;
    std::shared_ptr<MockOrvex> m_service;
    std::shared_ptr<graphql::orvex::Operations> m_operations;

private:
    static void countRestore() { ++s_restoreCount; }
    static std::atomic<int> s_restoreCount;
};

// Library content for the tests.
struct TrackSpec
{
    QString name = QStringLiteral("T");
    quint32 length = 10;
    int outputDevice = 0;
    QString stereoPos;
    bool clickDetected = false;
    quint32 group = 0;
    // Audio and wave-point files beside the row.
    bool files = true;
};
quint32 addTestProject(const QString &name, quint32 folderId = 0);
// Appends a track to a project; 0 when it could not.
quint32 addTestTrack(quint32 projectId, const TrackSpec &spec = {});
bool writeFile(const QString &path, const QByteArray &bytes = "x");

// Base64 of a row id's decimal digits, as identifiers travel.
QString wireId(qint64 rowId);
// The data object of an answer.
QJsonObject dataOf(const QJsonObject &answer);
// The messages of an answer's errors, in order.
QStringList errorsOf(const QJsonObject &answer);
// The ids of a list of records, decoded.
QList<qint64> idsOf(const QJsonValue &list);
QString compact(const QJsonValue &value);
