#pragma once

#include <QObject>
#include <QVector>
#include <QWebSocket>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

// The subscribers, on a thread of their own: each records when each update reached it.
class Subscribers : public QObject
{
    Q_OBJECT

public:
    Subscribers(int count, int port, int updates);

    std::mutex lock;
    int acked = 0;
    // arrival[client][update] in steady-clock ns (0: not received); order[client]: updates in
    // the order they arrived.
    std::vector<std::vector<long long>> arrival;
    std::vector<std::vector<int>> order;

public slots:
    void open();
    void closeAll();

private:
    int m_count;
    int m_port;
    std::vector<std::unique_ptr<QWebSocket>> m_sockets;
};
