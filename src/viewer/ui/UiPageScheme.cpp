#include "viewer/ui/UiPageScheme.h"

#include "storage/Encoding.h"
#include "viewer/ViewerService.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace PageScheme {
namespace {

bool isHtml(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("html") || suffix == QLatin1String("htm");
}

class Handler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QString path = job->requestUrl().path(QUrl::FullyDecoded);
        // Only files of the library and of the program's own page folders; never a folder listing.
        if (!Viewer::MayShow(path)) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        auto *file = new QFile(path, job);
        if (!QFileInfo(path).isFile() || !file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        QByteArray type;
        if (isHtml(path)) {
            // A page that names no character set is GBK, unless it is plainly UTF-8.
            const QByteArray head = file->peek(64 * 1024);
            if (declaresCharset(head.left(4096))) type = "text/html";
            else if (Encoding::ForShowing(head, true) == Encoding::Kind::Utf8) type = "text/html;charset=UTF-8";
            else type = "text/html;charset=GBK";
        }
        else type = QMimeDatabase().mimeTypeForFile(path).name().toLatin1();
        job->reply(type, file);
    }
};

} // namespace

void registerScheme()
{
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void install(QWebEngineProfile *profile)
{
    if (!profile || profile->urlSchemeHandler(kScheme)) return;
    profile->installUrlSchemeHandler(kScheme, new Handler(profile));
}

bool declaresCharset(const QByteArray &head)
{
    return head.toLower().contains("charset");
}

QUrl urlFor(const QString &path)
{
    // Every page comes through the scheme: a page shown from a file: address could load none of
    // its pictures, since file: pages may not read other local files.
    if (!isHtml(path)) return QUrl::fromLocalFile(path);
    QUrl url;
    url.setScheme(QLatin1String(kScheme));
    url.setPath(QFileInfo(path).absoluteFilePath());
    return url;
}

} // namespace PageScheme
