#include "viewer/ui/UiPageScheme.h"

#include "storage/Encoding.h"
#include "viewer/ViewerService.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace PageScheme {
namespace {

// Kinds the browser engine decodes itself.
const QStringList &engineFormats()
{
    static const QStringList formats = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("webp"),
                                        QStringLiteral("ico"), QStringLiteral("svg")};
    return formats;
}

// A picture the engine cannot decode (a TIFF scan, for one) read by Qt and handed on as PNG; an
// empty array when it is no such picture or cannot be read.
QByteArray convertedPicture(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix.isEmpty() || engineFormats().contains(suffix) || !Viewer::IsPicture(QLatin1Char('.') + suffix.toUpper()))
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return png;
}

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
        const QByteArray converted = convertedPicture(path);
        if (!converted.isEmpty()) {
            file->close();
            auto *buffer = new QBuffer(job);
            buffer->setData(converted);
            buffer->open(QIODevice::ReadOnly);
            job->reply("image/png", buffer);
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

QStringList pictureFormats()
{
    QStringList formats = engineFormats();
    for (const QByteArray &f : QImageReader::supportedImageFormats()) {
        const QString suffix = QString::fromLatin1(f).toLower();
        // A PDF or a page is never shown as a picture, whatever plugin reads it.
        if (suffix == QLatin1String("pdf") || suffix == QLatin1String("html") || suffix == QLatin1String("htm")) continue;
        if (!formats.contains(suffix)) formats << suffix;
    }
    return formats;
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
