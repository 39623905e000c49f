/*
 * Switches the interface between Italian and English by swapping two catalogues, the program's own
 * and Qt's, held in one process-wide object.
 */
#include "Translator.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

Translator *Translator::instance()
{
    static Translator translator;
    return &translator;
}

void Translator::setLanguage(const QString &language)
{
    QString appCatalogue = QStringLiteral("app_en");
    QString qtCatalogue = QStringLiteral("qt_en");
    QString code = QStringLiteral("en");
    // A prefix test, so "it" and "it_IT" both give Italian; anything else, an empty string
    // included, gives English.
    if (language.startsWith(QLatin1String("it"))) {
        appCatalogue = QStringLiteral("app_it");
        qtCatalogue = QStringLiteral("qt_it");
        code = QStringLiteral("it");
    }
    m_language = code;
    qDebug() << "install translator:" << code << "requested:" << language;

    // Removed before loading, so if a catalogue fails to load, tr() falls back to the source texts
    // instead of the previous language. m_language holds the new code even then.
    QCoreApplication::removeTranslator(&m_appTranslator);
    QCoreApplication::removeTranslator(&m_qtTranslator);

    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                           + QStringLiteral("/translations"));
    if (m_appTranslator.load(appCatalogue, folder))
        QCoreApplication::installTranslator(&m_appTranslator);
    else
        qDebug() << "Unable to load traslation :" << appCatalogue;
    if (m_qtTranslator.load(qtCatalogue, folder))
        QCoreApplication::installTranslator(&m_qtTranslator);
    else
        qDebug() << "Unable to load framework translation :" << qtCatalogue;
}

QString Translator::language() const
{
    return m_language;
}
