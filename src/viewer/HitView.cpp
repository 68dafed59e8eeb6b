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

// How wide a character stands on the page, as the searchable copy lays it out: figures and
// Latin letters half as wide as a Chinese character.
double widthOf(QChar c) { return c.unicode() < 0x2000 ? 0.5 : 1.0; }
bool wide(QChar c) { return c.unicode() >= 0x2E80 || (c.unicode() >= 0x2000 && c.unicode() < 0x2070); }

// The pages (at most a few) whose recognised lines hold a word, drawn, with the words' boxes;
// empty when no recognised line holds one (the hit is in the PDF's own text).
QString scanHitPage(const QString &document, const QStringList &words)
{
    constexpr int kMostPages = 5;
    constexpr int kDpi = 100;
    QList<Pages::ScanHitPicture> shown;
    for (const ScanText::Page &page : ScanText::Lines(document)) {
        if (shown.size() >= kMostPages) break;
        // The page's lines as one run, so that a phrase broken at a line's end is found whole.
        QString run;
        std::vector<std::pair<int, int>> at; // for each character of the run: its line, its place in it
        for (int l = 0; l < int(page.lines.size()); ++l) {
            const QString &text = page.lines[size_t(l)].text;
            for (int k = 0; k < text.size(); ++k) at.push_back({l, k});
            run += text;
        }
        Pages::ScanHitPicture p;
        for (const QString &word : words) {
            if (word.trimmed().isEmpty()) continue;
            for (qsizetype from = run.indexOf(word, 0, Qt::CaseInsensitive); from >= 0;
                 from = run.indexOf(word, from + word.size(), Qt::CaseInsensitive)) {
                // One box on each line the occurrence touches.
                qsizetype i = from;
                const qsizetype end = from + word.size();
                while (i < end) {
                    const int line = at[size_t(i)].first;
                    qsizetype j = i;
                    while (j < end && at[size_t(j)].first == line) ++j;
                    const ScanText::Line &l = page.lines[size_t(line)];
                    double before = 0, inside = 0, all = 0;
                    for (int k = 0; k < l.text.size(); ++k) {
                        const double w = widthOf(l.text.at(k));
                        if (k < at[size_t(i)].second) before += w;
                        else if (k <= at[size_t(j - 1)].second) inside += w;
                        all += w;
                    }
                    if (all > 0) {
                        const double span = l.right - l.left;
                        p.marks.push_back({l.left + span * before / all, l.top, l.left + span * (before + inside) / all, l.bottom});
                    }
                    i = j;
                }
            }
        }
        if (p.marks.isEmpty()) continue;
        p.number = page.number;
        p.dpi = kDpi;
        p.width = page.width;
        p.height = page.height;
        // The text below as the paragraphs run: a full line of Chinese goes on in the next one.
        double widest = 0;
        for (const ScanText::Line &l : page.lines) widest = qMax(widest, l.right - l.left);
        for (size_t l = 0; l < page.lines.size(); ++l) {
            const ScanText::Line &line = page.lines[l];
            const bool runsOn = !p.lines.isEmpty() && l > 0 && wide(page.lines[l - 1].text.back()) && wide(line.text.front())
                                && page.lines[l - 1].right - page.lines[l - 1].left >= 0.8 * widest;
            if (runsOn) p.lines.last() += line.text;
            else p.lines << line.text;
        }
        // Beside the generated page, replaced at every hit.
        p.picture = Pages::PageFolder() + QStringLiteral("/KVZ_SCAN_%1.png").arg(shown.size() + 1);
        QString error;
        if (!FolderOps::MakeFolderPath(Pages::PageFolder(), &error) || !ScanText::RenderPage(document, page.number, kDpi, p.picture))
            return QString(); // the PDF itself is shown then
        shown << p;
    }
    return shown.isEmpty() ? QString() : Pages::MakeScanHitPage(shown, words);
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
    // A scanned PDF found by its recognised text shows the pages with the words framed on them.
    if (words && !words->isEmpty() && !document.isEmpty() && LawPaths::upperExtension(document) == QLatin1String(".PDF")
        && QFileInfo(document).isFile() && Viewer::IsInsideShownFolders(document) && ScanText::IsSettled(document)) {
        const QString page = scanHitPage(document, *words);
        if (!page.isEmpty()) {
            Viewer::Target t;
            t.show = Viewer::Target::Show::InPane;
            t.file = page;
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
