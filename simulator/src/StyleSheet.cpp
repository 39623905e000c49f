/*
 * Reads the whole sheet at once, each byte becoming one character.
 */
#include "StyleSheet.h"

#include <QFile>

QString readStyleSheet(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll());
}
