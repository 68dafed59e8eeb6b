#include "library/LibraryCheck.h"

#include "categories/CategoryService.h"
#include "library/DocumentService.h"
#include "library/RecycleBin.h"
#include "library/ScanLayer.h"
#include "search/ContentIndex.h"
#include "search/PdfText.h"
#include "search/ScanText.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/Journal.h"
#include "storage/LawPaths.h"
#include "viewer/Pages.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <functional>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Lower-cases ASCII letters only, so "通知A.HTML" and "通知a.html" compare equal while "É" and "é"
// stay different. Both sides of a name comparison must go through it.
QString fold(const QString &s)
{
    QString out = s;
    for (QChar &c : out)
        if (c.unicode() < 128) c = c.toLower();
    return out;
}

// The form in which category folders are looked up: trimmed, separators converted, then folded.
// Keys are for comparing; paths to open are built from the unfolded names.
QString folderKey(const QString &stored)
{
    return fold(LawPaths::toNative(stored.trimmed()));
}

bool isPage(const QString &name)
{
    const QString ext = LawPaths::upperExtension(name);
    return ext == QLatin1String(".HTML") || ext == QLatin1String(".HTM");
}

// The program's own entries in a category folder: no documents and no categories.
bool isOwnEntry(const QString &name)
{
    return FolderOps::IsScratchName(name) || Journal::IsIntentName(name) || name == LibraryRecovery::HoldFileName()
           || name.compare(QLatin1String(Pages::kGeneratedPageName), Qt::CaseInsensitive) == 0;
}

// One category row, keyed by its ObjID in Check. A parentId of "0" means it lies directly below
// the top.
struct TypeRow {
    QString parentId, name;
};

} // namespace

namespace LibraryRecovery {

namespace {
int sweepFolder(const QString &folder, bool recursive, int minAgeSeconds, const QSet<QString> &named,
                const QSet<QString> &orphaned);

// Paths as the walk sees them: the folder part resolved, the entry itself not.
QSet<QString> asWalked(const QSet<QString> &paths)
{
    QSet<QString> out;
    for (const QString &path : paths) {
        if (!path.startsWith(QLatin1Char('/'))) continue; // a field that names no path
        const QFileInfo info(path);
        const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
        out.insert(parent.isEmpty() ? path : parent + QLatin1Char('/') + info.fileName());
    }
    return out;
}

int g_holdFd = -1;
} // namespace

QString HoldFileName()
{
    return QStringLiteral(".zvrunning");
}

void HoldLibrary(const QString &lawDir)
{
    ReleaseLibrary();
    const QByteArray path = QFile::encodeName(QDir(lawDir).filePath(HoldFileName()));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return; // a read-only library: nothing of it is swept by others' starts either
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    g_holdFd = fd;
}

void ReleaseLibrary()
{
    if (g_holdFd >= 0) ::close(g_holdFd);
    g_holdFd = -1;
}

bool OthersOnLibrary(const QString &lawDir)
{
    const QByteArray path = QFile::encodeName(QDir(lawDir).filePath(HoldFileName()));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false; // no program has held this library yet
    // This program's own hold is taken after its sweep; any hold now is another program's.
    const bool others = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return others;
}

int Sweep(const QString &folder, bool recursive, int minAgeSeconds, const QSet<QString> &orphaned)
{
    return sweepFolder(folder, recursive, minAgeSeconds, asWalked(Journal::NamedPaths(folder)), asWalked(orphaned));
}

namespace {
int sweepFolder(const QString &folder, bool recursive, int minAgeSeconds, const QSet<QString> &named,
                const QSet<QString> &orphaned)
{
    if (!FolderOps::IsRealFolder(folder)) return 0;
    int swept = 0;
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-minAgeSeconds);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &e : entries) {
        if (FolderOps::IsScratchName(e.fileName())) {
            if (named.contains(e.absoluteFilePath())) continue;
            // The link itself, never its target.
            if (e.lastModified().toUTC() > before && !e.isSymLink() && !orphaned.contains(e.absoluteFilePath())) continue;
            if (e.isDir() && !e.isSymLink()) FolderOps::DeleteFolderTree(e.absoluteFilePath(), true);
            else QFile::remove(e.absoluteFilePath());
            if (!FolderOps::ExistsNoFollow(e.absoluteFilePath())) ++swept;
        } else if (recursive && e.isDir() && !e.isSymLink()) {
            swept += sweepFolder(e.absoluteFilePath(), true, minAgeSeconds, named, orphaned);
        }
    }
    return swept;
}
} // namespace

Result Run(AdoConnection &db, const QString &lawDir, const QStringList &otherFolders, int minScratchAgeSeconds,
           bool sweep)
{
    Result result;
    // What the ended programs' intents name: their scratch entries, gone with them.
    QSet<QString> orphaned;
    std::vector<Journal::Pending> left = Journal::Left(lawDir);
    for (const Journal::Pending &p : left)
        for (const QString &value : p.fields) orphaned.insert(value);
    for (Journal::Pending &p : left) {
        bool settled = false;
        try {
            if (RecycleBin::IsBinKind(p.kind)) settled = RecycleBin(db, lawDir).Mend(p.kind, p.fields);
            else if (p.kind.endsWith(QLatin1String("-type"))) settled = CategoryService(db, lawDir).Mend(p.kind, p.fields);
            else if (p.kind == QLatin1String(ScanLayer::kIntentKind)) settled = ScanLayer::Mend(lawDir, p.fields);
            else settled = DocumentService(db, lawDir).Mend(p.kind, p.fields);
        } catch (const ZError &) {
            settled = false; // a locked database, say: tried again at the next start
        }
        if (settled) {
            Journal::Done(p);
            ++result.mended;
        } else {
            Journal::Release(p);
            ++result.kept;
        }
    }
    if (!sweep) return result;
    // The library folder itself may be a link the user set up; nothing below it is followed.
    // The library folder itself may be a link the user set up; nothing below it is followed.
    const QString root = QFileInfo(lawDir).canonicalFilePath();
    // Another program working in the library now may have a file in progress that no intent
    // names yet: only entries older than any change could take are swept besides the orphans.
    const int libraryAge = root.isEmpty() || !OthersOnLibrary(root) ? minScratchAgeSeconds
                                                                     : std::max(minScratchAgeSeconds, kScratchAgeSeconds);
    if (!root.isEmpty()) result.swept += Sweep(root, true, libraryAge, orphaned);
    for (const QString &f : otherFolders) result.swept += Sweep(f, false, minScratchAgeSeconds);
    return result;
}

namespace {
QString markerPath(const QString &appDir)
{
    return QDir(appDir).filePath(QStringLiteral("LawRunning.flag"));
}
} // namespace

// The old marker has to be judged before this run's process id is written over it.
bool BeginRun(const QString &appDir)
{
    const QString marker = markerPath(appDir);
    bool unclean = QFileInfo::exists(marker);
    if (unclean) {
        // A second copy of the program on the same folder: the first one is still running.
        QFile f(marker);
        // A marker that cannot be opened or holds no number gives 0, and the previous run then
        // counts as not ended cleanly.
        const qint64 pid = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
        // Signal 0 delivers nothing and just tests whether the process exists. The id must be
        // above 0 because kill takes 0 and negative numbers as process groups. An id equal to our
        // own is a leftover whose number the system has given out again; without that test this
        // process would be mistaken for the earlier one.
        if (pid > 0 && pid != QCoreApplication::applicationPid() && ::kill(pid_t(pid), 0) == 0) unclean = false;
    }
    try {
        FolderOps::WriteFileChecked(marker, QByteArray::number(QCoreApplication::applicationPid()));
    } catch (const ZError &) {
        // Without the marker the next start cannot tell a kill; the run goes on all the same.
    }
    return unclean;
}

void EndRun(const QString &appDir)
{
    QFile::remove(markerPath(appDir));
}

} // namespace LibraryRecovery

LibraryCheck::LibraryCheck(AdoConnection &db, QString lawDirPath) : m_db(db), m_lawDir(std::move(lawDirPath))
{
    // The library folder itself may be a link the user set up; links below it are not followed.
    const QString root = QFileInfo(m_lawDir).canonicalFilePath();
    if (!root.isEmpty()) m_lawDir = root;
}

LibraryCheck::Report LibraryCheck::Check()
{
    Report report;
    // A change another program left half-way (its intent no longer held) is finished or undone
    // first, as a start does: otherwise its rows and files look unmatched, and removing or
    // recording them would lose what the intent still knows (a renamed folder, the details).
    LibraryRecovery::Run(m_db, m_lawDir, {}, LibraryRecovery::kScratchAgeSeconds, false);
    AdoQuery q(m_db);

    // Categories: their folders from the names up to the top.
    QHash<QString, TypeRow> types;
    LawSql::selectAllTypes(q);
    if (!q.eof()) q.next(); // the top category's row
    while (!q.eof()) {
        const QString parent = q.fieldAsInteger(QStringLiteral("parentid")) == 0 ? QStringLiteral("0")
                                                                                  : q.fieldAsString(QStringLiteral("parentid"));
        types.insert(q.fieldAsString(QStringLiteral("objID")), {parent, q.fieldAsString(QStringLiteral("objjc"))});
        q.next();
    }
    QHash<QString, QString> relOf; // ObjID -> RelFolder; "0" -> ""
    relOf.insert(QStringLiteral("0"), QString());
    std::function<QString(const QString &, int)> rel = [&](const QString &id, int depth) -> QString {
        if (const auto it = relOf.constFind(id); it != relOf.constEnd()) return *it;
        const auto t = types.constFind(id);
        if (t == types.constEnd() || depth > 200) return QString(); // an orphan row: no folder
        const QString parentRel = t->parentId == QLatin1String("0") ? QString() : rel(t->parentId, depth + 1);
        if (t->parentId != QLatin1String("0") && parentRel.isEmpty()) return QString();
        const QString r = LawPaths::childRelative(parentRel, t->name);
        relOf.insert(id, r);
        return r;
    };
    QHash<QString, QString> categoryByFolder; // folder key -> ObjID
    categoryByFolder.insert(QString(), QStringLiteral("0"));
    for (auto it = types.cbegin(); it != types.cend(); ++it) {
        const QString r = rel(it.key(), 0);
        if (!r.isEmpty() && CategoryService::InsideLibrary(r)) categoryByFolder.insert(folderKey(r), it.key());
    }

    // Documents: rows without files, and the names each folder has rows for.
    QSet<QString> recorded; // folder key + "/" + folded name
    LawSql::selectAllDocumentPlaces(q);
    while (!q.eof()) {
        const QString id = q.fieldAsString(QStringLiteral("ID")), path = q.fieldAsString(QStringLiteral("Path"));
        const QString name = q.fieldAsString(QStringLiteral("FileName"));
        recorded.insert(folderKey(path) + QLatin1Char('/') + fold(name));
        const bool there = DocumentService::StaysInLibrary(path, name)
                           && QFileInfo(LawPaths::documentPath(m_lawDir, path, name)).isFile();
        if (!there) report.rowsWithoutFiles.push_back({id, path, name});
        else if (name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
            // Settled answers only cost a read; an unsettled scan is the background pass's, unless
            // it cannot have text (encrypted) or nothing can recognise it in this run.
            const QString file = LawPaths::documentPath(m_lawDir, path, name);
            QString note;
            if (ScanText::IsSettled(file)) {
                note = ScanText::NoTextNote(file, ScanText::TextFile(file));
            } else {
                note = ScanText::NoTextNote(file, PdfText::CachedTextFile(file));
                if (!note.isEmpty() && !PdfText::IsEncrypted(file) && !ScanText::EngineMissing()) note.clear();
            }
            if (!note.isEmpty())
                report.textlessPdfs.push_back({LawPaths::childRelative(path.trimmed(), name), note});
        }
        q.next();
    }

    // Every category folder: its files without rows, its folders that are no category.
    for (auto it = categoryByFolder.cbegin(); it != categoryByFolder.cend(); ++it) {
        const QString id = it.value();
        const QString r = relOf.value(id);
        const QString folder = LawPaths::join(m_lawDir, r);
        if (!r.isEmpty() && !FolderOps::ExistsNoFollow(folder)) {
            report.categoriesWithoutFolders.push_back({id, r, QStringLiteral("文件夹不存在"), true});
            continue;
        }
        if (!r.isEmpty() && !QFileInfo(folder).isSymLink() && !QFileInfo(folder).isDir()) {
            report.categoriesWithoutFolders.push_back({id, r, QStringLiteral("该处是一个文件，不是文件夹"), false});
            continue;
        }
        if (!FolderOps::IsRealFolder(folder)) continue;
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        QSet<QString> pageBases;
        for (const QFileInfo &e : entries)
            if (e.isFile() && (isPage(e.fileName()) || !DocumentService::OriginalOf(e.filePath()).isEmpty()))
                pageBases.insert(fold(LawPaths::baseName(e.fileName()))); // a searchable scan keeps its original in one
        for (const QFileInfo &e : entries) {
            const QString name = e.fileName();
            if (isOwnEntry(name)) continue;
            // The full-text index beside the categories: the program's own, neither a document nor a category.
            if (r.isEmpty() && (name == FullText::ContentIndex::FolderName() || name == RecycleBin::FolderName())) continue;
            if (e.isSymLink()) continue; // a link is no document and no category of ours
            if (e.isDir()) {
                const QString childRel = LawPaths::childRelative(r, name);
                if (categoryByFolder.contains(folderKey(childRel))) continue;
                const QString lower = fold(name);
                if (lower.endsWith(QLatin1String(".files")) && pageBases.contains(lower.chopped(6))) continue;
                report.foldersWithoutCategories.push_back({id, r, name});
            } else if (e.isFile()) {
                if (!recorded.contains(folderKey(r) + QLatin1Char('/') + fold(name)))
                    report.filesWithoutRows.push_back({id, r, name});
            }
        }
    }

    // A change another program is making now (its intent is held) accounts for what it names:
    // its rows and files stand apart until it ends, and are neither removed nor recorded.
    QSet<QString> named; // folder keys and folded names that a running change names
    for (const QString &value : Journal::NamedPaths(m_lawDir)) {
        if (value.trimmed().isEmpty()) continue;
        named.insert(folderKey(value));
        named.insert(fold(value));
    }
    auto accounted = [&](const QString &relFolder, const QString &name) {
        if (named.isEmpty()) return false;
        if (!name.isEmpty() && named.contains(fold(name))) return true;
        for (QString key = folderKey(relFolder); !key.isEmpty();) {
            if (named.contains(key)) return true;
            const qsizetype cut = key.lastIndexOf(QLatin1Char('/'));
            key = cut < 0 ? QString() : key.left(cut);
        }
        return false;
    };
    std::erase_if(report.rowsWithoutFiles, [&](const RowWithoutFile &r) { return accounted(r.path, r.fileName); });
    std::erase_if(report.filesWithoutRows, [&](const FileWithoutRow &f) { return accounted(f.relFolder, f.fileName); });
    std::erase_if(report.foldersWithoutCategories, [&](const FolderWithoutCategory &f) {
        return accounted(LawPaths::childRelative(f.parentRelFolder, f.name), QString());
    });
    std::erase_if(report.categoriesWithoutFolders, [&](const CategoryWithoutFolder &c) { return accounted(c.relFolder, QString()); });
    std::sort(report.categoriesWithoutFolders.begin(), report.categoriesWithoutFolders.end(),
              [](const CategoryWithoutFolder &a, const CategoryWithoutFolder &b) { return a.relFolder < b.relFolder; });

    // Every file and folder of the library this clerk cannot read or replace (another clerk's,
    // written with a mode or group that shuts the others out). Links are not followed.
    std::function<void(const QString &, const QString &, int)> walk = [&](const QString &folder, const QString &r, int depth) {
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &e : entries) {
            const QString name = e.fileName();
            if (e.isSymLink() || isOwnEntry(name)) continue;
            if (r.isEmpty() && (name == FullText::ContentIndex::FolderName() || name == RecycleBin::FolderName())) continue;
            const QString relPath = r.isEmpty() ? name : r + QLatin1Char('/') + name;
            const QString problem = FolderOps::AccessProblem(e.filePath());
            if (!problem.isEmpty()) report.unusableEntries.push_back({relPath, problem});
            else if (e.isDir() && depth < 200) walk(e.filePath(), relPath, depth + 1);
        }
    };
    if (FolderOps::IsRealFolder(m_lawDir)) walk(m_lawDir, QString(), 0);
    return report;
}

// Each file is tested again: it must lie inside the library, still exist, and have no row of that
// name in its category. The last test also keeps an entry given twice from being recorded twice.
int LibraryCheck::RecordFiles(const std::vector<FileWithoutRow> &files)
{
    DocumentService docs(m_db, m_lawDir);
    int done = 0;
    for (const FileWithoutRow &f : files) {
        if (!DocumentService::StaysInLibrary(f.relFolder, f.fileName)) continue;
        if (!QFileInfo(LawPaths::join(m_lawDir, f.relFolder, f.fileName)).isFile()) continue;
        AdoQuery q(m_db);
        LawSql::selectDocumentByName(q, f.categoryId.toLongLong(), f.fileName);
        if (!q.eof()) continue;
        docs.Record(f.fileName, f.categoryId, QString(), QString(), QString(), QString(), f.relFolder);
        ++done;
    }
    return done;
}

// Deletes database rows and touches no files. A row whose path leaves the library is deleted
// without looking at the disk, in line with how Check reports it.
int LibraryCheck::RemoveRows(const std::vector<RowWithoutFile> &rows)
{
    int done = 0;
    for (const RowWithoutFile &r : rows) {
        // Only while its file is still missing: one may have come back since the check.
        if (DocumentService::StaysInLibrary(r.path, r.fileName)
            && QFileInfo(LawPaths::documentPath(m_lawDir, r.path, r.fileName)).isFile())
            continue;
        AdoQuery q(m_db);
        LawSql::deleteDocument(q, r.id.toLongLong());
        ++done;
    }
    return done;
}

int LibraryCheck::MakeCategories(const std::vector<FolderWithoutCategory> &folders)
{
    CategoryService categories(m_db, m_lawDir);
    int done = 0;
    for (const FolderWithoutCategory &f : folders) {
        // AddProblem answers with a text when the category cannot be made, and such a folder is
        // passed over without telling the caller, who sees it only in the lower count.
        if (!categories.AddProblem(f.parentId, f.parentRelFolder, f.name).isEmpty()) continue;
        categories.Add(f.parentId, f.parentRelFolder, f.name);
        ++done;
    }
    return done;
}

int LibraryCheck::MakeFolders(const std::vector<CategoryWithoutFolder> &categories, QStringList *errors)
{
    int done = 0;
    for (const CategoryWithoutFolder &c : categories) {
        if (!c.canMake || !CategoryService::InsideLibrary(c.relFolder)) continue;
        const QString folder = LawPaths::join(m_lawDir, c.relFolder);
        if (FolderOps::ExistsNoFollow(folder)) continue; // made or taken meanwhile
        QString error;
        if (FolderOps::MakeFolderPath(folder, &error)) ++done;
        else if (errors) *errors << error;
    }
    return done;
}

QString LibraryCheck::MissingFolderQuestion(const Report &r)
{
    QStringList names;
    int count = 0;
    for (const CategoryWithoutFolder &c : r.categoriesWithoutFolders) {
        if (!c.canMake) continue;
        if (++count <= 10) names << c.relFolder;
    }
    if (count == 0) return {};
    if (count > 10) names << QStringLiteral("……");
    return QStringLiteral("有 %1 个类别的文件夹不存在：\n%2\n要为它们建立文件夹吗？（选择“取消”则保持原样。）")
        .arg(count)
        .arg(names.join(QLatin1Char('\n')));
}

QString LibraryCheck::BlockedFolderText(const Report &r)
{
    QStringList lines;
    int count = 0;
    for (const CategoryWithoutFolder &c : r.categoriesWithoutFolders) {
        if (c.canMake) continue;
        if (++count <= 10) lines << QStringLiteral("%1：%2").arg(c.relFolder, c.reason);
    }
    if (count == 0) return {};
    if (count > 10) lines << QStringLiteral("……");
    return QStringLiteral("有 %1 个类别的文件夹位置被其他文件占用，无法建立文件夹：\n%2\n请把这些文件移走或改名后再检查资料库。")
        .arg(count)
        .arg(lines.join(QLatin1Char('\n')));
}

QString LibraryCheck::CleanText()
{
    return QStringLiteral("资料库检查完毕，记录与文件完全一致。");
}

// Lists at most ten names: with 12 files the text gives the count 12, ten lines and "……".
QString LibraryCheck::RecordQuestion(const Report &r)
{
    QStringList names;
    for (size_t i = 0; i < r.filesWithoutRows.size() && i < 10; ++i)
        names << LawPaths::childRelative(r.filesWithoutRows[i].relFolder, r.filesWithoutRows[i].fileName);
    if (r.filesWithoutRows.size() > 10) names << QStringLiteral("……");
    // The names go in last, since a later arg call would take a "%1" inside a file name for a
    // place to fill.
    return QStringLiteral("有 %1 个文件在类别文件夹中，但没有记录：\n%2\n要为它们建立记录吗？")
        .arg(r.filesWithoutRows.size())
        .arg(names.join(QLatin1Char('\n')));
}

// The stored path is trimmed for display, as folderKey trims it for comparing. Names are cut off
// after ten, as in RecordQuestion.
QString LibraryCheck::RemoveQuestion(const Report &r)
{
    QStringList names;
    for (size_t i = 0; i < r.rowsWithoutFiles.size() && i < 10; ++i)
        names << LawPaths::childRelative(r.rowsWithoutFiles[i].path.trimmed(), r.rowsWithoutFiles[i].fileName);
    if (r.rowsWithoutFiles.size() > 10) names << QStringLiteral("……");
    return QStringLiteral("有 %1 条记录找不到它的文件：\n%2\n要删除这些记录吗？（文件找回后也可以不删除，选择“取消”。）")
        .arg(r.rowsWithoutFiles.size())
        .arg(names.join(QLatin1Char('\n')));
}

// Shows each folder with its parent's path, so folders of the same name in different categories
// can be told apart.
QString LibraryCheck::FolderQuestion(const Report &r)
{
    QStringList names;
    for (size_t i = 0; i < r.foldersWithoutCategories.size() && i < 10; ++i)
        names << LawPaths::childRelative(r.foldersWithoutCategories[i].parentRelFolder, r.foldersWithoutCategories[i].name);
    if (r.foldersWithoutCategories.size() > 10) names << QStringLiteral("……");
    return QStringLiteral("有 %1 个文件夹没有对应的类别：\n%2\n要为它们建立类别吗？（选择“取消”则保持原样。）")
        .arg(r.foldersWithoutCategories.size())
        .arg(names.join(QLatin1Char('\n')));
}

namespace {

// The first ten findings as "place：reason" lines, then "……" when there are more.
template <typename List, typename Reason> QString firstTenLines(const List &list, Reason reason)
{
    QStringList lines;
    for (size_t i = 0; i < list.size() && i < 10; ++i) lines << QStringLiteral("%1：%2").arg(list[i].relPath, reason(list[i]));
    if (list.size() > 10) lines << QStringLiteral("……");
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString LibraryCheck::UnusableText(const Report &r)
{
    const QString lines = firstTenLines(r.unusableEntries, [](const auto &e) { return e.reason; });
    return QStringLiteral("有 %1 个文件或文件夹本程序不能读取或替换：\n%2\n请资料库的管理员把它们的组和权限改为与资料库文件夹相同"
                          "（例如“chgrp -R 组名 资料库文件夹”和“chmod -R g+rwX 资料库文件夹”）。")
        .arg(r.unusableEntries.size())
        .arg(lines);
}

QString LibraryCheck::TextlessText(const Report &r)
{
    const QString lines = firstTenLines(r.textlessPdfs, [](const auto &e) { return e.note; });
    return QStringLiteral("有 %1 个 PDF 文档没有可检索的文字，全文检索找不到它们：\n%2\n"
                          "加密的文件请用密码打开后另存为不加密的 PDF，再替换资料库中的文件。")
        .arg(r.textlessPdfs.size())
        .arg(lines);
}

QString LibraryCheck::UncleanEndText()
{
    return QStringLiteral("程序上次没有正常退出，下面检查资料库中的记录与文件是否一致。");
}
