#include "viewer/HitView.h"

#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/LawPaths.h"
#include "storage/TextCodec.h"
#include "viewer/Pages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace HitView {
namespace {

QList<QByteArray> gbkWords(const QStringList &words)
{
    QList<QByteArray> out;
    out.reserve(words.size());
    for (const QString &w : words) out.append(Gbk::fromUnicode(w));
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ZError(QStringLiteral("无法读取文件“%1”：%2").arg(QDir::toNativeSeparators(path), f.errorString()));
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw ZError(QStringLiteral("无法读取文件“%1”：%2").arg(QDir::toNativeSeparators(path), f.errorString()));
    return bytes;
}

// The file's lines (ended by CR, LF or CR LF; a final ending adds no line), each marked, written
// out again with CR LF after every line.
QByteArray markedLines(const QByteArray &bytes, const QList<QByteArray> *words)
{
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16 + 64);
    const qsizetype n = bytes.size();
    qsizetype start = 0;
    auto putLine = [&](qsizetype end) {
        const QByteArray line = bytes.mid(start, end - start);
        out.append(words ? Pages::MarkWords(line, *words) : line);
        out.append("\r\n", 2);
    };
    qsizetype i = 0;
    while (i < n) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            putLine(i);
            i += (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < n) putLine(n);
    return out;
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw ZError(QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(path), f.errorString()));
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
    if (words && !words->isEmpty() && !document.isEmpty() && QFileInfo(document).isFile() && isPage(document)) {
        Viewer::Target t;
        t.show = Viewer::Target::Show::InPane;
        t.file = PrepareHitCopy(appDir, document, *words);
        return t;
    }
    return Viewer::Resolve(document, words);
}

QString PrepareHitCopy(const QString &appDir, const QString &document, const QStringList &words)
{
    const QList<QByteArray> marks = gbkWords(words);
    const QByteArray page = markedLines(readAll(document), &marks);

    const QString name = LawPaths::baseName(document) + QStringLiteral(".files");
    const QString companion = QFileInfo(document).absolutePath() + QLatin1Char('/') + name;
    const QString temp = TempFolder(appDir);

    // Links inside the scratch folder are removed, never followed.
    FolderOps::DeleteFolderTree(temp, false);
    if (!QFileInfo::exists(temp)) QDir().mkpath(temp);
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
    const QByteArray bytes = readAll(file);
    if (words) {
        const QList<QByteArray> marks = gbkWords(*words);
        writeAll(file, markedLines(bytes, &marks));
    } else {
        writeAll(file, markedLines(bytes, nullptr));
    }
}

} // namespace HitView
