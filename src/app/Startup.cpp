#include "app/Startup.h"

#include "widgets/Styled.h"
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
#include <QSocketNotifier>
#include <QTranslator>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <malloc.h>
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

int terminationPipe[2] = {-1, -1};

// Only what is safe in a signal handler: one byte to the event loop, which does the rest.
void onTermination(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(terminationPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void quitOnTermination(QApplication &app)
{
    if (terminationPipe[0] >= 0) return;
    if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) return; // the signals keep their default
    auto *notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char buffer[16];
        while (::read(terminationPipe[0], buffer, sizeof buffer) > 0) {
        }
        // Every event loop ends, a dialog's too; the code that opened it goes on to its end, and
        // the window's destruction after the main loop closes the catalogue and the run marker.
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

void beforeApplication()
{
    // Large blocks (a whole library's rows for the content index, the list of a million IDs) come
    // straight from the system and go straight back when freed, instead of staying in the heap;
    // the default threshold rises after the first such block is freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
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
