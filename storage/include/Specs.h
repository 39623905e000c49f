#pragma once

#include <QObject>

#include <atomic>

// Channel counts of the loaded device model (outputs, inputs, extra outputs).
// Written when a device loads, read from any thread.
class Specs : public QObject
{
public:
    explicit Specs(QObject *parent = nullptr);

    static Specs *instance();

    int outputsCount() const { return m_outputs.load(std::memory_order_relaxed); }
    int inputsCount() const { return m_inputs.load(std::memory_order_relaxed); }
    int extrasCount() const { return m_extras.load(std::memory_order_relaxed); }

    void setOutputsCount(int n) { m_outputs.store(n, std::memory_order_relaxed); }
    void setInputsCount(int n) { m_inputs.store(n, std::memory_order_relaxed); }
    void setExtrasCount(int n) { m_extras.store(n, std::memory_order_relaxed); }

private:
    std::atomic<int> m_outputs{6};
    std::atomic<int> m_inputs{0};
    std::atomic<int> m_extras{0};
};
