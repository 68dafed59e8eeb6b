#include "app/Startup.h"

#include "app/Styled.h"
#include "storage/AppFolder.h"
#include "viewer/ViewerService.h"
#include "viewer/ui/UiPageScheme.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <unistd.h>

namespace Startup {
namespace {

// The program's icon from the desktop's icon theme, else from the icon folder beside the
// supplied database (an installation's or the build tree's).
QIcon programIcon()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("zelvora"));
    if (!icon.isNull()) return icon;
    const QString hicolor = QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                                            AppFolder::DataFolderFromProgram() + QStringLiteral("/../icons/hicolor"));
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString png = hicolor + QStringLiteral("/%1x%1/apps/zelvora.png").arg(size);
        if (QFileInfo(png).isFile()) icon.addFile(png, QSize(size, size));
    }
    return icon;
}

} // namespace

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
    app.setWindowIcon(programIcon());
    app.setFont(songFont());
    app.setStyleSheet(applicationStyleSheet());
}

} // namespace Startup
