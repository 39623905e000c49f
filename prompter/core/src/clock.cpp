/*
 * Supplies one process-wide clock with wall time for timestamps and a monotonic reading for
 * intervals, counted from the clock's first use.
 */
#include "clock.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace {
class SystemClock : public Clock
{
public:
    SystemClock() { m_timer.start(); }
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    qint64 monotonicMs() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};
} // namespace

Clock &systemClock()
{
    static SystemClock clock;
    return clock;
}
