#pragma once

#include <QObject>

#include <functional>

// Runs `action` once from the event loop, however often it is asked for before then: the views'
// "after the coming frame" actions. `queued` is the caller's flag for the pending run.
inline void queueOnce(QObject *context, bool &queued, std::function<void()> action)
{
    if (queued)
        return;
    queued = true;
    QMetaObject::invokeMethod(
        context,
        [&queued, action = std::move(action)] {
            queued = false;
            action();
        },
        Qt::QueuedConnection);
}
