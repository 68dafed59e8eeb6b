#include "app/Startup.h"

#include "app/Styled.h"
#include "viewer/ViewerService.h"
#include "viewer/ui/UiPageScheme.h"

#include <QApplication>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <unistd.h>

namespace Startup {

void beforeApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The browser engine's sandbox cannot run for root; switch it off for root only.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    PageScheme::registerScheme();
}

void afterApplication(QApplication &app)
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Qt's own controls speak Chinese too: the standard buttons, the file and print dialogs, the
    // browser pane's menu (Debian's qt6-translations-l10n).
    for (const char *name : {"qtbase_zh_CN", "qtwebengine_zh_CN"}) {
        auto *t = new QTranslator(&app);
        if (t->load(QLatin1String(name), dir)) app.installTranslator(t);
        else delete t;
    }
    // Pictures show in the pane in every kind the engine or Qt's image readers read.
    Viewer::SetPictureFormats(PageScheme::pictureFormats());
    app.setFont(songFont());
    app.setStyleSheet(applicationStyleSheet());
}

} // namespace Startup
