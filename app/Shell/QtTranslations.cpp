#include "Shell/QtTranslations.h"

#include "Shell/AppLogging.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QString QtTranslations::folder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool QtTranslations::install(QCoreApplication *app)
{
    if (!app)
        return false;
    // One translator per application object, found again by its name.
    if (app->findChild<QTranslator *>(QStringLiteral("qtTranslations")))
        return true;
    auto *translator = new QTranslator(app);
    translator->setObjectName(QStringLiteral("qtTranslations"));
    // "qt_zh_CN" gathers the catalogues of Qt's modules (qtbase holds the dialogs' texts).
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    if (!translator->load(chinese, QStringLiteral("qt"), QStringLiteral("_"), folder())) {
        qCWarning(lcApp).noquote() << "Qt's Chinese texts not found in" << folder() << "- its dialogs stay English";
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
