#pragma once

#include <QObject>
#include <QString>

#include <optional>

// Keeps the screen awake through the desktop's org.freedesktop.ScreenSaver service. It holds at
// most one inhibition cookie: enabling twice is one inhibition, disabling releases it. Without a
// session bus or the service it says so once on the console and does nothing else.
class WakeLock : public QObject
{
    Q_OBJECT

public:
    explicit WakeLock(QObject *parent = nullptr);
    ~WakeLock() override;

    void enable();
    void disable();
    // An inhibition is held or asked for.
    bool isEnabled() const { return m_wanted; }
    std::optional<uint> cookie() const { return m_cookie; }

signals:
    void changed();

private:
    void reportUnavailable(const QString &why);
    void release();

    bool m_wanted = false;
    bool m_pending = false;
    bool m_reported = false;
    std::optional<uint> m_cookie;
};
