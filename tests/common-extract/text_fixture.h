#pragma once
// Helpers of the text and front tests: fixture paths and JSON comparison.
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

inline QString x2Fixture(const char *name)
{
    return QStringLiteral(X2_FIXTURES "/") + QString::fromUtf8(name);
}

inline QJsonObject jsonOf(const char *text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return doc.object();
}

inline std::string compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

inline QString x3Fixture(const char *name)
{
    return QStringLiteral(X3_FIXTURES_DIR "/") + QString::fromUtf8(name);
}

// Parsed JSON compared as values (key order is irrelevant).
#define EXPECT_JSON_EQ(actual, expectedText) EXPECT_EQ(compact(actual), compact(jsonOf(expectedText)))
