#pragma once

#include <QObject>
#include <QString>
#include <QTranslator>

// Installs the application and framework catalogues ("app_it"/"app_en", "qt_it"/"qt_en")
// from the "translations" folder beside the program. A code beginning with "it" selects
// Italian, any other code English.
class Translator : public QObject
{
public:
    static Translator *instance();

    void setLanguage(const QString &language);
    // "en" or "it"; empty before the first setLanguage.
    QString language() const;

private:
    Translator() = default;

    QTranslator m_appTranslator;
    QTranslator m_qtTranslator;
    QString m_language;
};
