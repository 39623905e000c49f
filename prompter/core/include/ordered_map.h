#pragma once

#include <QList>
#include <QString>

#include <utility>

// A small map that keeps its keys in insertion order (the device's LED and level tables are
// read and shown in a fixed order).
template <typename V>
class OrderedMap
{
public:
    using Entry = std::pair<QString, V>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries) : m_entries(entries) {}

    bool contains(const QString &key) const { return find(key) >= 0; }
    V value(const QString &key, const V &fallback = V{}) const
    {
        const int i = find(key);
        return i < 0 ? fallback : m_entries.at(i).second;
    }
    // Overwrites an existing key in place, or appends a new one.
    void insert(const QString &key, const V &v)
    {
        const int i = find(key);
        if (i < 0)
            m_entries.append({key, v});
        else
            m_entries[i].second = v;
    }
    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    QStringList keys() const
    {
        QStringList out;
        for (const auto &e : m_entries)
            out << e.first;
        return out;
    }
    typename QList<Entry>::const_iterator begin() const { return m_entries.begin(); }
    typename QList<Entry>::const_iterator end() const { return m_entries.end(); }
    bool operator==(const OrderedMap &other) const { return m_entries == other.m_entries; }

private:
    int find(const QString &key) const
    {
        for (int i = 0; i < m_entries.size(); ++i)
            if (m_entries.at(i).first == key)
                return i;
        return -1;
    }
    QList<Entry> m_entries;
};
