#pragma once

#include <QObject>
#include <QString>

// Recognises a volume that holds a virtual device and writes its "orvex.json".
class OVirtual : public QObject
{
public:
    OVirtual(int a, int b, QString folder, QObject *parent = nullptr);

    // True when "<folder>/orvex-data" is a directory holding a file "orvex.json".
    static bool isVirtualOrvex(QString &folder);
    // Writes {"device": model, "memory": capacityGb} in indented form; false when the
    // file cannot be opened for writing or the text does not reach it.
    static bool writeJson(QString &filePath, QString model, int capacityGb);

private:
    int m_a;
    int m_b;
    QString m_folder;
    QString m_dataFolder;
};
