/*
 * Expands a printf-style message, puts time, base file name and line in front and streams the
 * result to the Qt message type for its level. No state is kept between calls.
 */
#include "ExtractLog.h"

#include <QDebug>
#include <QString>
#include <QtGlobal>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// The part after the last folder separator.
const char *baseName(const char *file)
{
    if (!file)
        return "";
    const char *base = file;
    for (const char *p = file; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}

} // namespace

uint64_t getTimeStampMilliSec()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

void logMsg(unsigned level, const char *file, int line, const char *format, ...)
{
    if (level > 4)
        return;

    // Fill the message with the arguments; a second pass only for long lines.
    char small[512];
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    // The first vsnprintf uses up ap, so the second pass for long lines needs its own copy.
    va_copy(ap2, ap);
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    QByteArray text;
    if (n < 0) {
        text = QByteArray();
    } else if (size_t(n) < sizeof small) {
        text = QByteArray(small, n);
    } else {
        // A length of 511 still fits the small buffer with its terminator; from 512 on, the exact
        // size is allocated.
        std::vector<char> big(size_t(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, ap2);
        text = QByteArray(big.data(), n);
    }
    va_end(ap2);

    // The message is appended rather than passed through arg, so a "%1" inside it stays as
    // written.
    const QString lineText = QString::number(getTimeStampMilliSec())
        + QStringLiteral("] %1: (%2) : ").arg(QString::fromUtf8(baseName(file))).arg(line)
        + QString::fromUtf8(text);

    switch (level) {
    case 0:
    case 1:
        qCritical().noquote() << lineText;
        break;
    case 2:
        qWarning().noquote() << lineText;
        break;
    case 3:
        qInfo().noquote() << lineText;
        break;
    default:
        qDebug().noquote() << lineText;
        break;
    }
}
