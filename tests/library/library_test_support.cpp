/*
 * Brings a test library to a known state, fills it through the record classes and reads it back
 * with plain SQL. Set-up and tear-down both put the device model back to 6 outputs, because its
 * counts live in the shared Specs instance, which outlasts a test. Tracks are added through their
 * project and then given an audio and a wave-point file in its folder. Names and places are read
 * from the database file, not from loaded records.
 */
#include "library_test_support.h"

#include "LibraryFiles.h"
#include "Specs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void LibraryTest::SetUp()
{
    setModel(6, 0, 0);
    LibraryFixture::SetUp();
}

void LibraryTest::TearDown()
{
    setModel(6, 0, 0);
    LibraryFixture::TearDown();
}

void LibraryTest::setModel(int outputs, int inputs, int extras)
{
    Specs::instance()->setOutputsCount(outputs);
    Specs::instance()->setInputsCount(inputs);
    Specs::instance()->setExtrasCount(extras);
}

OProject LibraryTest::newProject(const QString &name, quint32 folder)
{
    OProject project = OProject::addProject(name, folder);
    EXPECT_NE(project.getId(), 0u) << name.toStdString();
    return project;
}

quint32 LibraryTest::addTrack(OProject &project, const QString &name, quint32 length)
{
    OTrack track;
    track.setName(name);
    track.setLength(length);
    const quint32 id = project.addTrackToProject(track);
    EXPECT_NE(id, 0u) << name.toStdString();
    // Without an id there is no file name to build; the expectation above has already failed the
    // test, and the caller gets 0.
    if (id != 0) {
        const QString base = LibraryFiles::projectDir(project.getId()) + QLatin1Char('/') + QString::number(id);
        EXPECT_TRUE(writeText(base + QStringLiteral(".wav"), "RIFF " + name.toUtf8()));
        EXPECT_TRUE(writeText(base + QStringLiteral(".json"), "{\"wavepoints\":[],\"track\":\"" + name.toUtf8() + "\"}\n"));
    }
    return id;
}

QString LibraryTest::trackNames(quint32 projectId) const
{
    // Tracks with an equal `ord` fall back to their id, so the joined text stays predictable.
    return column(QStringLiteral("SELECT name FROM tracks WHERE id_project = %1 ORDER BY ord, id").arg(projectId))
        .join(QLatin1Char(','));
}

QString LibraryTest::trackPlaces(quint32 projectId) const
{
    return column(QStringLiteral("SELECT ord FROM tracks WHERE id_project = %1 ORDER BY ord, id").arg(projectId))
        .join(QLatin1Char(','));
}

bool writeBytes(const QString &path, qint64 bytes)
{
    return writeText(path, QByteArray(bytes, 'x'));
}

bool writeText(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString wireId(quint64 rowId)
{
    // The digits are encoded, not the number's bytes: row 5 becomes "5" and then "NQ==".
    return QString::fromLatin1(QByteArray::number(rowId).toBase64());
}
