#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// One value and the listeners that follow it. Setting a value calls every listener
// synchronously, in the order they were added, before the setter returns. A notifier made
// with Notify::OnChange calls nobody when the new value equals the held one; one made with
// Notify::Always calls its listeners on every set (for values that are new objects each time).
enum class Notify { OnChange, Always };

template <typename T>
class ValueNotifier
{
public:
    using Listener = std::function<void(const T &)>;

    explicit ValueNotifier(T initial = T{}, Notify mode = Notify::OnChange)
        : m_value(std::move(initial)), m_mode(mode), m_guard(std::make_unique<QObject>())
    {
    }
    ValueNotifier(const ValueNotifier &) = delete;
    ValueNotifier &operator=(const ValueNotifier &) = delete;

    const T &value() const { return m_value; }

    void setValue(T v)
    {
        if (m_mode == Notify::OnChange && v == m_value)
            return;
        m_value = std::move(v);
        notify();
    }

    // Returns an id for removeListener.
    int addListener(Listener fn)
    {
        const int id = ++m_lastId;
        m_listeners.push_back({id, std::make_shared<Listener>(std::move(fn))});
        return id;
    }

    // The listener goes away by itself when `context` is destroyed.
    int addListener(QObject *context, Listener fn)
    {
        const int id = addListener(std::move(fn));
        QObject::connect(context, &QObject::destroyed, m_guard.get(), [this, id] { removeListener(id); });
        return id;
    }

    void removeListener(int id)
    {
        for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
            if (it->first == id) {
                m_listeners.erase(it);
                return;
            }
        }
    }

    int listenerCount() const { return int(m_listeners.size()); }

private:
    void notify()
    {
        // A listener may add or remove listeners: walk a copy, skipping removed ones.
        const auto snapshot = m_listeners;
        for (const auto &entry : snapshot) {
            bool stillThere = false;
            for (const auto &current : m_listeners)
                stillThere = stillThere || current.first == entry.first;
            if (stillThere)
                (*entry.second)(m_value);
        }
    }

    T m_value;
    Notify m_mode;
    int m_lastId = 0;
    std::vector<std::pair<int, std::shared_ptr<Listener>>> m_listeners;
    std::unique_ptr<QObject> m_guard;
};
