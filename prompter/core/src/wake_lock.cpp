/*
 * Asks the desktop's screen saver service over the session bus to stay off while the lock is
 * wanted. The wish and the granted cookie are kept apart because the answer arrives later:
 * enabling sends the request, and the reply either stores the cookie or gives it back if the wish
 * has gone. Disabling and destruction both end in the same release step.
 */
#include "wake_lock.h"

#include "globals.h"
#include "logger.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

void unInhibit(uint cookie)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << cookie;
    // The answer is not waited for, and a service that is not running is not started just to be
    // told this.
    call.setAutoStartService(false);
    QDBusConnection::sessionBus().asyncCall(call);
}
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
    // The signal reports the wish, before it is known whether the desktop grants it.
    emit changed();
    // Enable, disable and enable again before the answer arrives sends one request: the pending
    // answer then finds the lock wanted and keeps its cookie.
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
    // The answer may come after this lock is gone: then its inhibition is released at once.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QPointer<WakeLock> self(this);
    // Connected without a context object on purpose: with the lock as context, the handler would
    // not run after its destruction and the granted cookie could not be returned.
    connect(watcher, &QDBusPendingCallWatcher::finished, [self](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (!self) {
            if (!reply.isError())
                unInhibit(reply.value());
            return;
        }
        self->m_pending = false;
        if (reply.isError()) {
            self->reportUnavailable(reply.error().message());
            return;
        }
        self->m_cookie = reply.value();
        // Disabled while the answer was on its way.
        if (!self->m_wanted)
            self->release();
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
    // Tests whether a cookie is held, not its value, so a cookie of 0 is released too.
    if (!m_cookie)
        return;
    unInhibit(*m_cookie);
    m_cookie.reset();
}
