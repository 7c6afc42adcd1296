#pragma once

#include <QString>

class QCoreApplication;

// Qt's own texts — the standard dialogs (file chooser, colour and font pickers), the standard
// buttons of message boxes, the context menu of text fields — in the application's language,
// Chinese, from the catalogues Qt installs (Debian: qt6-translations-l10n). Without them a
// teacher meets "Look in", "File name" and "Cancel" in an otherwise Chinese application.
class QtTranslations
{
public:
    // Installs the catalogue on `app` (once per application object). False, logged, when no
    // catalogue could be read: Qt's texts then stay English.
    static bool install(QCoreApplication *app);
    // Where the catalogues are looked for (Qt's translations folder).
    static QString folder();
};
