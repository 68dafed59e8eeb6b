#include "app/Startup.h"

#include "app/Styled.h"
#include "viewer/ui/UiPageScheme.h"

#include <QApplication>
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
    // The document pane's text reaches screen readers only with the engine's accessibility on;
    // a value the user set stays.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    PageScheme::registerScheme();
}

void afterApplication(QApplication &app)
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *name : {"qtbase_zh_CN", "qt_zh_CN"}) {
        auto *t = new QTranslator(&app);
        if (t->load(QLatin1String(name), dir)) app.installTranslator(t);
        else delete t;
    }
    app.setFont(songFont());
    app.setStyleSheet(applicationStyleSheet());
}

} // namespace Startup
