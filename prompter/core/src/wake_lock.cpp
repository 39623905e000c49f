#include "wake_lock.h"

#include "globals.h"
#include "logger.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
} // namespace

WakeLock::WakeLock(QObject *parent) : QObject(parent) {}

WakeLock::~WakeLock()
{
    release();
}

void WakeLock::reportUnavailable(const QString &why)
{
    if (m_reported)
        return;
    m_reported = true;
    consoleLine(QStringLiteral("Wake lock unavailable: ") + why);
}

void WakeLock::enable()
{
    if (m_wanted)
        return;
    m_wanted = true;
    emit changed();
    if (m_cookie || m_pending)
        return;
    if (!sessionBusAvailable()) {
        reportUnavailable(QStringLiteral("no session bus"));
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        reportUnavailable(QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("prompter") << QStringLiteral("Showing lyrics on stage");
    // Never start a service for this: a desktop without a screen saver needs no inhibition.
    call.setAutoStartService(false);
    m_pending = true;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        m_pending = false;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            reportUnavailable(reply.error().message());
            return;
        }
        m_cookie = reply.value();
        // Disabled while the answer was on its way.
        if (!m_wanted)
            release();
    });
}

void WakeLock::disable()
{
    if (!m_wanted)
        return;
    m_wanted = false;
    emit changed();
    release();
}

void WakeLock::release()
{
    if (!m_cookie)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << *m_cookie;
    call.setAutoStartService(false);
    m_cookie.reset();
    QDBusConnection::sessionBus().asyncCall(call);
}
