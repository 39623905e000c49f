#pragma once
// The library logs through Qt's message handler; fuzzing millions of broken
// inputs must not flood the output.

#include <QtGlobal>

inline void fuzzSilenceQt()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}
