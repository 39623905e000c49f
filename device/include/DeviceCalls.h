#pragma once

#include "ONetworkInterface.h"
#include "OPlayerInterface.h"
#include "OSystemInterface.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QtDebug>

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <shared_mutex>
#include <utility>

// How the device service reaches the device objects. The player and the network live on the GUI
// thread while the service runs on HTTP workers; the system is a plain interface called on
// the caller's thread. One shared mutex guards the three pointers:
// - a posted call is made while holding it, so a setter that clears a pointer waits until the
//   post is done, and nothing is posted to an object after it has been cleared;
// - a blocking call posts a functor carrying a promise and waits on the future after releasing
//   it (the GUI thread's setter would otherwise deadlock against the waiting worker). When the
//   receiver is destroyed before the functor runs, Qt discards the functor with its promise and
//   the worker wakes with the default answer;
// - a direct call runs on the caller's thread while holding it, so the object cannot be
//   released in the middle of one.
// Without an object, blocking and direct calls answer the default and posted calls are dropped.
// The owner clears a pointer before releasing its object; the QPointer is a second guard.
class DeviceCalls
{
public:
    void setPlayer(OPlayerInterface *player);
    OPlayerInterface *player() const;
    void setNetwork(ONetworkInterface *network);
    ONetworkInterface *network() const;
    void setSystem(OSystemInterface *system);
    OSystemInterface *system() const;

    // The calls below name their receiver, OPlayerInterface or ONetworkInterface.

    // fn(object) runs later on the object's thread.
    template<typename Object, typename Fn>
    void post(Fn fn) const
    {
        std::shared_lock lock(m_lock);
        Object *object = target<Object>().data();
        if (!object)
            return;
        // The object is the functor's context: Qt drops the functor when the object goes first.
        QMetaObject::invokeMethod(
            object, [object, fn = std::move(fn)]() mutable { fn(object); }, Qt::QueuedConnection);
    }

    // fn(object) runs on the object's thread; its answer, or R{} when it cannot run.
    template<typename R, typename Object, typename Fn>
    R ask(const char *what, Fn fn) const
    {
        std::future<R> answer;
        {
            std::shared_lock lock(m_lock);
            Object *object = target<Object>().data();
            if (!object)
                return R{};
            if (object->thread() == QThread::currentThread()) {
                qWarning().noquote() << QStringLiteral("Blocking call %1 on its receiver's own thread: answered by default")
                                            .arg(QLatin1String(what));
                return R{};
            }
            auto promise = std::make_shared<std::promise<R>>();
            answer = promise->get_future();
            QMetaObject::invokeMethod(
                object,
                [object, promise, fn = std::move(fn)]() mutable {
                    try {
                        promise->set_value(fn(object));
                    } catch (...) {
                        promise->set_exception(std::current_exception());
                    }
                },
                Qt::QueuedConnection);
        }
        if (m_postedHook)
            m_postedHook();
        try {
            return answer.get();
        } catch (const std::future_error &) {
            // The receiver went away before the call ran.
            return R{};
        }
    }

    // fn(object) on the calling thread (extraction, lyrics, the state copy, the restore flag);
    // def without the object.
    template<typename R, typename Object, typename Fn>
    R with(Fn fn, R def = R{}) const
    {
        std::shared_lock lock(m_lock);
        Object *object = target<Object>().data();
        return object ? fn(object) : std::move(def);
    }

    // fn(system) on the calling thread; def without a system.
    template<typename R, typename Fn>
    R withSystem(Fn fn, R def = R{}) const
    {
        std::shared_lock lock(m_lock);
        return m_system ? fn(m_system) : std::move(def);
    }

    // Test seam: runs on the calling thread each time a blocking call has been posted, before it
    // waits for the answer.
    void setPostedHook(std::function<void()> hook) { m_postedHook = std::move(hook); }

private:
    template<typename Object>
    const QPointer<Object> &target() const
    {
        if constexpr (std::is_same_v<Object, OPlayerInterface>)
            return m_player;
        else
            return m_network;
    }

    mutable std::shared_mutex m_lock;
    QPointer<OPlayerInterface> m_player;
    QPointer<ONetworkInterface> m_network;
    OSystemInterface *m_system = nullptr;
    std::function<void()> m_postedHook;
};
