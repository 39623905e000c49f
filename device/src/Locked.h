#pragma once

#include <QMutex>

#include <utility>

// For fields one thread sets while others read them: a copy taken, or a value stored, under the
// field's mutex.
template <typename T>
T lockedCopy(QMutex &mutex, const T &field)
{
    QMutexLocker lock(&mutex);
    return field;
}

template <typename T, typename V>
void lockedSet(QMutex &mutex, T &field, V &&value)
{
    QMutexLocker lock(&mutex);
    field = std::forward<V>(value);
}
