#pragma once

// Fixtures of the library tests: a prepared library in a temporary folder (the storage tests'
// LibraryFixture), the device model set per test, and small helpers for rows and files.

#include "LibraryQuery.h"
#include "OProject.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class LibraryTest : public LibraryFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Output, input and extra-output counts of the device model.
    static void setModel(int outputs, int inputs, int extras);

    // Runs a statement on its own connection; the first column of every row as text.
    QStringList column(const QString &sql) const { return sqlColumn(dbPath(), sql); }
    // The single value a statement answers (empty when none).
    QString value(const QString &sql) const { return column(sql).value(0); }
    bool exec(const QString &sql) const { return sqlExec(dbPath(), sql); }

    QString data(const QString &relative) const { return dataDir() + QLatin1Char('/') + relative; }

    // A new project (failing the test when it cannot be made).
    OProject newProject(const QString &name, quint32 folder = 0);
    // Adds a track named `name` of `length` seconds with an audio and a wave-point file whose
    // contents name the track; answers its id.
    quint32 addTrack(OProject &project, const QString &name, quint32 length = 0);
    // Track names of a project, in `ord` order, joined by ","; and their places.
    QString trackNames(quint32 projectId) const;
    QString trackPlaces(quint32 projectId) const;
};

// Writes a file of `bytes` bytes (making its folder); true on success.
bool writeBytes(const QString &path, qint64 bytes);
// Writes a text file (making its folder); true on success.
bool writeText(const QString &path, const QByteArray &content);
QByteArray readAll(const QString &path);

// The API's form of an identifier: Base64 of its decimal digits.
QString wireId(quint64 rowId);

inline std::string pretty(const QJsonObject &object)
{
    return QJsonDocument(object).toJson().toStdString();
}
