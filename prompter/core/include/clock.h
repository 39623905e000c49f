#pragma once

#include <QtGlobal>

// Time sources of the song position. The wall clock gives the time of a sync as the device
// protocol records it; the monotonic clock measures how long ago that was, so that a step of
// the wall clock (NTP) cannot move the lyrics. Tests inject both.
class Clock
{
public:
    virtual ~Clock() = default;
    // Wall-clock milliseconds since 1970-01-01 UTC, truncated.
    virtual qint64 nowMs() const = 0;
    // Milliseconds of a clock that never steps backwards.
    virtual qint64 monotonicMs() const = 0;
};

// The process's real clocks.
Clock &systemClock();

// A clock that moves only when told to.
class ManualClock : public Clock
{
public:
    qint64 nowMs() const override { return m_now; }
    qint64 monotonicMs() const override { return m_mono; }
    void set(qint64 wallMs, qint64 monotonicMs)
    {
        m_now = wallMs;
        m_mono = monotonicMs;
    }
    void advance(qint64 ms)
    {
        m_now += ms;
        m_mono += ms;
    }

private:
    qint64 m_now = 1'700'000'000'000;
    qint64 m_mono = 1'000;
};
