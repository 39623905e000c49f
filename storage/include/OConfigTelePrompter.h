#pragma once

#include <QJsonObject>
#include <QString>

// The look of the prompter display, resolved from the settings: a named theme gives
// a preset, "custom" takes the individual settings, empty values fall back.
class OConfigTelePrompter
{
public:
    OConfigTelePrompter();

    QJsonObject toJson() const;
    // True when the setting belongs to the prompter look (case-sensitive).
    static bool hasConfig(QString name);

private:
    QString m_backColor;
    QString m_onColor;
    QString m_offColor;
    QString m_fontSize = QStringLiteral("0");
    QString m_fontFamily;
    QString m_textAlign;
    QString m_scrollSpeed;
};
