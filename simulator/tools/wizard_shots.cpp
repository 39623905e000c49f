// Grabs the new-device wizard's pages (the failure's too), with a drive row, in Italian and in English, for
// scripts/screenshots.sh. Nothing is created: the pages are shown, not run.
//
// Usage: orvex_simulator_wizard_shots <output folder>

#include "NewDeviceWizard.h"
#include "Translator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QStackedWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    // Made-up values for the drive row; no such stick is looked up here.
    Volume stick;
    stick.rootPath = QStringLiteral("/media/musician/STICK");
    stick.fileSystemType = QStringLiteral("ExFAT");
    stick.name = QStringLiteral("STICK");
    stick.device = "/dev/sdb1";
    stick.bytesAvailable = 59000000000LL;
    stick.bytesTotal = 63000000000LL;

    NewDeviceWizard::DeviceCalls calls;
    // Answers false whatever it is given, so that even a page that did call it would create
    // nothing.
    calls.create = [](const QString &, const QString &, const QString &, int, const QString &) { return false; };
    NewDeviceWizard wizard(nullptr, calls);
    // Object names here and below must match the wizard's own: findChild returns null for an
    // unknown one.
    auto *pages = wizard.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    int written = 0;
    for (const char *language : {"it", "en"}) {
        // Set before show(), so that the wizard opens in this language.
        Translator::instance()->setLanguage(QString::fromLatin1(language));
        wizard.show(stick);
        wizard.findChild<QAbstractButton *>(QStringLiteral("orvexstage128Button"))->click();
        for (const char *page : {"pageModel", "pageSummary", "pageWaiting", "pageFailed"}) {
            // The summary is reached through the Next button, so that the wizard's own handling of
            // that step runs; the other pages are just brought to the front.
            if (qstrcmp(page, "pageSummary") == 0)
                wizard.findChild<QAbstractButton *>(QStringLiteral("nextButton"))->click();
            pages->setCurrentWidget(pages->findChild<QWidget *>(QString::fromLatin1(page)));
            // Lets pending layout and paint events run before the page is grabbed.
            QApplication::processEvents();
            const QString file = out + QStringLiteral("/wizard-%1-%2.png").arg(QString::fromLatin1(page), QString::fromLatin1(language));
            written += wizard.grab().save(file) ? 1 : 0;
        }
        wizard.hide();
    }
    // Two languages times four pages make 8; one picture missing fails the run.
    return written == 8 ? 0 : 1;
}
