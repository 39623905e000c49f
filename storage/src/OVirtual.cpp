/*
 * Recognises a folder laid out as a virtual device and writes the small JSON file that describes
 * one.
 */
#include "OVirtual.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

OVirtual::OVirtual(int a, int b, QString folder, QObject *parent)
    : QObject(parent)
    , m_a(a)
    , m_b(b)
    , m_folder(folder)
    , m_dataFolder(folder + QStringLiteral("/orvex-data"))
{
}

bool OVirtual::isVirtualOrvex(QString &folder)
{
    const QString dataFolder = folder + QStringLiteral("/") + QStringLiteral("orvex-data");
    const QString descriptor = dataFolder + QStringLiteral("/") + QStringLiteral("orvex.json");
    // For "/tmp/x" this needs the directory /tmp/x/orvex-data and the file orvex.json in it. The
    // descriptor is not opened, so its content plays no part.
    return QFileInfo(dataFolder).isDir() && QFileInfo(descriptor).isFile();
}

bool OVirtual::writeJson(QString &filePath, QString model, int capacityGb)
{
    QFile file(filePath);
    // Truncating drops the old content at once, so a false return further down can leave the file
    // empty or partial.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QJsonObject obj;
    obj.insert(QStringLiteral("device"), model);
    obj.insert(QStringLiteral("memory"), capacityGb);
    const QByteArray text = QJsonDocument(obj).toJson(QJsonDocument::Indented);
    // A full or failing stick must not pass for a written descriptor.
    const bool written = file.write(text) == text.size() && file.flush();
    file.close();
    // Read after close(), so that an error raised by closing counts too.
    return written && file.error() == QFileDevice::NoError;
}
