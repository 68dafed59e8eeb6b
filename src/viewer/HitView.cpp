#include "viewer/HitView.h"

#include "search/ScanText.h"

#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/LawPaths.h"
#include "viewer/Pages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace HitView {
namespace {

QByteArray readAll(const QString &path)
{
    return FolderOps::ReadFileChecked(path);
}

// Everything written here is scratch, made again for the next hit: not waited for on the disk.
void writeAll(const QString &path, const QByteArray &bytes)
{
    FolderOps::WriteScratchFileChecked(path, bytes);
}

bool isPage(const QString &name)
{
    const QString ext = LawPaths::upperExtension(name);
    return ext == QLatin1String(".HTM") || ext == QLatin1String(".HTML");
}

} // namespace

QString TempFolder(const QString &appDir)
{
    QString dir = appDir;
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir + QStringLiteral("Temp");
}

Viewer::Target Resolve(const QString &appDir, const QString &document, const QStringList *words)
{
    if (words && !words->isEmpty() && !document.isEmpty() && QFileInfo(document).isFile() && isPage(document)
        && Viewer::IsInsideShownFolders(document)) {
        Viewer::Target t;
        t.show = Viewer::Target::Show::InPane;
        t.file = PrepareHitCopy(appDir, document, *words);
        return t;
    }
    // A scanned picture found by its recognised text shows that text below it, marked.
    if (words && !words->isEmpty() && !document.isEmpty() && ScanText::IsPicture(document) && ScanText::IsSettled(document)
        && Viewer::IsInsideShownFolders(document)) {
        const QString text = ScanText::TextFile(document);
        if (!text.isEmpty()) {
            Viewer::Target t;
            t.show = Viewer::Target::Show::InPane;
            t.file = Pages::MakeScanPage(document, text, words);
            return t;
        }
    }
    return Viewer::Resolve(document, words);
}

QString PrepareHitCopy(const QString &appDir, const QString &document, const QStringList &words)
{
    // Marked in the page's text, in the page's own encoding.
    const QByteArray page = Pages::MarkPage(readAll(document), words);

    const QString name = LawPaths::baseName(document) + QStringLiteral(".files");
    const QString companion = QFileInfo(document).absolutePath() + QLatin1Char('/') + name;
    const QString temp = TempFolder(appDir);

    // The scratch folder is never reached through a link; links inside it are removed, never followed.
    if (QFileInfo(temp).isSymLink())
        throw ZError(QStringLiteral("临时文件夹“%1”是一个符号链接，程序不通过链接写入文件。请删除这个链接后再试。").arg(temp));
    FolderOps::DeleteFolderTree(temp, false);
    QString error;
    if (!FolderOps::MakeFolderPath(temp, &error)) throw ZError(error);
    const QString copy = temp + QLatin1Char('/') + name;
    if (QFileInfo::exists(copy) || QFileInfo(copy).isSymLink()) FolderOps::DeleteFolderTree(copy, true);

    if (QFileInfo(companion).isDir()) {
        // What the copy could not take is not examined: the page is shown all the same.
        const FolderOps::CopyReport report = FolderOps::CopyFolderTree(companion, temp + QLatin1Char('/'), true);
        HighlightFolder((report.copiedTo.isEmpty() ? copy : report.copiedTo) + QLatin1Char('/'), words);
    }

    const QString marked = temp + QLatin1Char('/') + QLatin1String(kMarkedPageName);
    writeAll(marked, page);
    return marked;
}

void HighlightFolder(const QString &folder, const QStringList &words)
{
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink()) return;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                    QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        // A link may lead back into the library: its target is never rewritten.
        if (entry.isSymLink() || !entry.isFile() || !isPage(entry.fileName())) continue;
        HighlightFile(entry.absoluteFilePath(), &words);
    }
}

void HighlightFile(const QString &file, const QStringList *words)
{
    if (isPage(file)) writeAll(file, Pages::MarkPage(readAll(file), words ? *words : QStringList()));
    else writeAll(file, Pages::MarkFileLines(readAll(file), words ? *words : QStringList(), false));
}

} // namespace HitView
