#include "viewer/ViewerService.h"

#include "storage/LawPaths.h"
#include "viewer/Pages.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

namespace Viewer {
namespace {

QMutex g_formatsLock;
QStringList g_formats = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("bmp"), QStringLiteral("gif"),
                         QStringLiteral("png"), QStringLiteral("webp")};

} // namespace

void SetPictureFormats(const QStringList &suffixes)
{
    QStringList out;
    for (const QString &s : suffixes) {
        const QString suffix = s.trimmed().toLower();
        // A suffix names a kind of file, never a path: nothing with a dot, separator or wildcard.
        if (suffix.isEmpty() || suffix.contains(QRegularExpression(QStringLiteral("[^a-z0-9]")))) continue;
        if (!out.contains(suffix)) out << suffix;
    }
    QMutexLocker lock(&g_formatsLock);
    g_formats = out;
}

QStringList PictureFormats()
{
    QMutexLocker lock(&g_formatsLock);
    return g_formats;
}

bool IsPicture(const QString &upperExtension)
{
    if (upperExtension.size() < 2 || !upperExtension.startsWith(QLatin1Char('.'))) return false;
    return PictureFormats().contains(upperExtension.mid(1).toLower());
}

QString PicturePatterns()
{
    // The kinds that scans and photos come in, in this order; rarer ones stay under "all files".
    static const char *const common[] = {"jpg", "jpeg", "bmp", "tif", "tiff", "png", "gif", "webp"};
    const QStringList formats = PictureFormats();
    QStringList patterns;
    for (const char *c : common)
        if (formats.contains(QLatin1String(c)) || QLatin1String(c) == QLatin1String("tif"))
            patterns << QStringLiteral("*.") + QLatin1String(c);
    return patterns.join(QLatin1Char(';'));
}

namespace {
QMutex g_shownLock;
QStringList g_shown; // as set; resolved at each use, since a folder may be made later

QString resolvedFolder(const QString &folder)
{
    const QString c = QFileInfo(folder).canonicalFilePath();
    if (c.isEmpty()) return QString();
    return c.endsWith(QLatin1Char('/')) ? c : c + QLatin1Char('/');
}
} // namespace

void SetShownFolders(const QStringList &folders)
{
    const QMutexLocker locker(&g_shownLock);
    g_shown = folders;
}

bool IsInsideShownFolders(const QString &path)
{
    {
        const QMutexLocker locker(&g_shownLock);
        if (g_shown.isEmpty()) return true; // no library known yet: nothing to hold it to
    }
    return MayShow(path);
}

bool MayShow(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0))) return false;
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || !QFileInfo(real).isFile()) return false;
    QStringList folders;
    {
        const QMutexLocker locker(&g_shownLock);
        folders = g_shown;
    }
    folders << Pages::PageFolder();
    for (const QString &folder : folders) {
        const QString r = resolvedFolder(folder);
        // The file-system root is never a shown folder, whatever a setting says.
        if (!r.isEmpty() && r != QLatin1String("/") && real.startsWith(r)) return true;
    }
    return false;
}

Target Resolve(const QString &document, const QStringList *words)
{
    Target t;
    if (document.isEmpty() || !QFileInfo(document).isFile()) return t;
    // A link planted in the library that leads out of it shows nothing: its target is no document.
    if (!IsInsideShownFolders(document)) return t;
    const QString ext = LawPaths::upperExtension(document);
    if (ext == QLatin1String(".HTML") || ext == QLatin1String(".HTM")) {
        t.show = Target::Show::InPane;
        t.file = document;
    } else if (ext == QLatin1String(".TXT") || ext == QLatin1String(".INI")) {
        t.show = Target::Show::InPane;
        t.file = Pages::MakeTextPage(document, words);
    } else if (ext == QLatin1String(".PDF")) {
        // The pane's own PDF viewer shows it; it needs no script of the document.
        t.show = Target::Show::InPane;
        t.file = document;
    } else if (IsPicture(ext)) {
        t.show = Target::Show::InPane;
        t.file = Pages::MakeImagePage(document);
    } else {
        t.show = Target::Show::Desktop;
        t.file = document;
    }
    return t;
}

} // namespace Viewer
