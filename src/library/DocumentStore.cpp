// Where an added document goes and how it gets there: the page or copy made under a scratch name,
// the Office original kept in the page's companion folder, then the file put in place and the row
// written. The change's intent lives from the first file written to the row, so that an add cut
// short by a kill is mended at the next start.
#include "library/DocumentService.h"
#include "library/FileStamps.h"

#include "library/OfficeConvert.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/Journal.h"
#include "storage/LawPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <optional>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace {

QString folderOf(const QString &lawDir, const QString &categoryPath)
{
    return LawPaths::join(lawDir, categoryPath) + QLatin1Char('/');
}

QString extensionWord(const QString &fileName)
{
    return LawPaths::upperExtension(fileName).mid(1).toLower();
}

// Whether the name is one this program can stand behind as a single file name in the folder.
bool plainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
           && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool processAlive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

void removeItem(const QString &path)
{
    if (path.isEmpty() || !FolderOps::ExistsNoFollow(path)) return;
    if (FolderOps::IsRealFolder(path)) FolderOps::DeleteFolderTree(path, true);
    else QFile::remove(path);
}

void replaceInPlace(const QString &made, const QString &target)
{
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(made).toStdString()),
                            std::filesystem::path(QFile::encodeName(target).toStdString()), ec);
    if (ec)
        throw ZError(QStringLiteral("无法保存文件“%1”：%2").arg(target, QString::fromLocal8Bit(ec.message().c_str())));
}

} // namespace

QString DocumentService::OriginalOf(const QString &pagePath)
{
    const QFileInfo page(pagePath);
    const QString ext = LawPaths::upperExtension(page.fileName());
    if (ext == QLatin1String(".PDF")) {
        // A scan made searchable keeps the scan as it came under its own name in its companion folder.
        const QString kept = page.absolutePath() + QLatin1Char('/') + LawPaths::baseName(page.fileName())
                             + QStringLiteral(".files/") + page.fileName();
        const QFileInfo k(kept);
        return FolderOps::IsRealFolder(k.absolutePath()) && k.isFile() && !k.isSymLink() ? kept : QString();
    }
    if (ext != QLatin1String(".HTML") && ext != QLatin1String(".HTM")) return {};
    const QString pageBase = LawPaths::baseName(page.fileName());
    const QString companion = page.absolutePath() + QLatin1Char('/') + pageBase + QStringLiteral(".files");
    if (!FolderOps::IsRealFolder(companion)) return {};
    // "附件1.Html" keeps 附件1.doc (or .xls, ...); "附件1(xls).Html" keeps 附件1.xls.
    QString base = pageBase, kind;
    if (pageBase.endsWith(QLatin1Char(')'))) {
        const qsizetype open = pageBase.lastIndexOf(QLatin1Char('('));
        if (open > 0) {
            kind = pageBase.mid(open + 1, pageBase.size() - open - 2).toLower();
            base = pageBase.left(open);
        }
    }
    QString best;
    QDateTime newest;
    const QFileInfoList files = QDir(companion).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &f : files) {
        if (ConversionOf(f.fileName()) == Conversion::None) continue;
        const QString fbase = LawPaths::baseName(f.fileName());
        const bool matches = fbase == pageBase || (!kind.isEmpty() && fbase == base && extensionWord(f.fileName()) == kind);
        if (!matches) continue;
        if (best.isEmpty() || f.lastModified() > newest) {
            best = f.filePath();
            newest = f.lastModified();
        }
    }
    return best;
}

QString DocumentService::OriginalFile(const QString &id)
{
    const QString file = DocumentFile(id);
    return file.isEmpty() ? QString() : OriginalOf(file);
}

DocumentService::Placement DocumentService::PlacementOf(const QString &categoryPath, const QString &fileName,
                                                       const QStringList &reserved) const
{
    const QString folder = folderOf(m_lawDir, categoryPath);
    Placement p;
    if (ConversionOf(fileName) == Conversion::None) {
        p.storedName = fileName;
        p.taken = FolderOps::ExistsNoFollow(folder + fileName) || reserved.contains(fileName);
        return p;
    }
    const QString base = LawPaths::baseName(fileName);
    QStringList candidates{base + QStringLiteral(".Html"), base + QStringLiteral("(%1).Html").arg(extensionWord(fileName))};
    for (int n = 2; n <= 9; ++n) candidates << base + QStringLiteral("(%1)_%2.Html").arg(extensionWord(fileName)).arg(n);
    for (const QString &name : candidates) {
        if (reserved.contains(name)) continue;
        const QString page = folder + name;
        if (!FolderOps::ExistsNoFollow(page)) {
            p.storedName = name;
            return p;
        }
        // A page of this same original (or of none: a page from before originals were kept, or a
        // page copied in) is the document that this add replaces.
        const QString original = OriginalOf(page);
        if (original.isEmpty() || QFileInfo(original).fileName() == fileName) {
            p.storedName = name;
            p.taken = true;
            return p;
        }
    }
    p.storedName = candidates.first();
    p.taken = true;
    return p;
}

QString DocumentService::KeepBothNameOf(const QString &categoryPath, const QString &fileName,
                                        const QStringList &reserved) const
{
    const QString folder = folderOf(m_lawDir, categoryPath);
    const QString stored = StoredNameOf(fileName);
    const QString base = LawPaths::baseName(stored);
    const QString ext = stored.mid(base.size());
    for (int n = 2; n < 10000; ++n) {
        const QString name = QStringLiteral("%1_%2%3").arg(base).arg(n).arg(ext);
        const QString companion = LawPaths::baseName(name) + QStringLiteral(".files");
        if (reserved.contains(name) || FolderOps::ExistsNoFollow(folder + name)) continue;
        if (ConversionOf(fileName) != Conversion::None && FolderOps::ExistsNoFollow(folder + companion)) continue;
        return name;
    }
    return {};
}

DocumentService::Made DocumentService::Make(const AddRequest &r, const QString &storedName, bool replaces,
                                            int timeoutMs, const QString &convertedPage) const
{
    const QString fileName = QFileInfo(r.source).fileName();
    const Conversion conversion = ConversionOf(fileName);
    if (!plainName(storedName)) throw ZError(QStringLiteral("文件名“%1”无效。").arg(storedName));
    if (const QString problem = StoredNameProblem(folderOf(m_lawDir, r.categoryPath), storedName, conversion != Conversion::None);
        !problem.isEmpty())
        throw ZError(problem);
    Made m;
    m.request = r;
    m.storedName = storedName;
    m.replaces = replaces;
    m.folder = folderOf(m_lawDir, r.categoryPath);
    m.converted = conversion != Conversion::None;
    if (!QFileInfo(m.folder).isDir())
        throw ZError(QStringLiteral("类别文件夹“%1”不存在。").arg(QDir::toNativeSeparators(m.folder)));
    const QString companionBase = LawPaths::baseName(storedName);
    m.scratch = FolderOps::ScratchPath(m.folder);
    if (m.converted) {
        m.companion = companionBase + QStringLiteral(".files");
        m.companionNew = !FolderOps::ExistsNoFollow(m.folder + m.companion);
        m.originalScratch = FolderOps::ScratchPath(m.folder + m.companion);
    }

    // The intent first: whatever is written after it is mended after a kill.
    m.intent = std::make_shared<Journal::Intent>(
        m_lawDir, QStringLiteral("add-doc"),
        Journal::Fields{{QStringLiteral("category"), r.categoryId},
                        {QStringLiteral("path"), r.categoryPath},
                        {QStringLiteral("name"), storedName},
                        {QStringLiteral("queryWord"), r.queryWord},
                        {QStringLiteral("callUnit"), r.callUnit},
                        {QStringLiteral("callCode"), r.callCode},
                        {QStringLiteral("callDate"), r.callDate},
                        {QStringLiteral("companion"), m.companionNew ? m.companion : QString()},
                        {QStringLiteral("pageExisted"), replaces ? QStringLiteral("1") : QStringLiteral("0")}});
    try {
        if (!m.converted) {
            FolderOps::CopyFileChecked(r.source, m.scratch);
        } else {
            const Office::Kind kind = conversion == Conversion::Word ? Office::Kind::Word : Office::Kind::Excel;
            if (!convertedPage.isEmpty() && QFileInfo(convertedPage).isFile())
                Office::PlaceConverted(convertedPage, m.scratch, companionBase);
            else
                Office::WarmConverter::shared().Convert(kind, r.source, m.scratch, companionBase, timeoutMs);
            // The original beside its pictures, so that it travels with the page.
            QString error;
            if (!FolderOps::MakeFolderPath(m.folder + m.companion, &error)) throw ZError(error);
            FolderOps::CopyFileChecked(r.source, m.originalScratch);
        }
        if (!QFileInfo(m.scratch).isFile()) throw ZError(QStringLiteral("没有生成文件“%1”").arg(storedName));
        m.digest = FileStamps::DigestOf(m.converted ? m.originalScratch : m.scratch);
    } catch (...) {
        Abandon(m);
        throw;
    }
    return m;
}

void DocumentService::Abandon(Made &m) const
{
    removeItem(m.scratch);
    removeItem(m.originalScratch);
    if (m.companionNew && !m.companion.isEmpty()) removeItem(m.folder + m.companion);
    if (m.intent) m.intent->finish();
    m.intent.reset();
}

DocumentService::AddResult DocumentService::Commit(Made &m, CatalogueTransaction *held)
{
    AddResult result;
    result.storedName = m.storedName;
    const AddRequest &r = m.request;
    QString target = m.folder + m.storedName;
    // The question was answered and the file made (no clerk waited for either); now the lock,
    // under which the rows must still name this folder.
    std::optional<CatalogueTransaction> own;
    CatalogueTransaction *locked = held;
    try {
        if (!locked && !m_db.inTransaction()) {
            own.emplace(m_db, CatalogueLock::Documents);
            own->lockCategories({r.categoryId.toLongLong()});
            locked = &*own;
        }
        const Place now = PlaceOf(r.categoryId);
        if (!now.found) throw ZError(CategoryGoneText());
        const QString nowFolder = folderOf(m_lawDir, now.relFolder);
        if (nowFolder != m.folder) {
            // Another clerk renamed the category (or one above it) meanwhile: what was made lies
            // in its folder and moved with it.
            auto rebased = [&](const QString &path) {
                return path.startsWith(m.folder) ? nowFolder + path.mid(m.folder.size()) : path;
            };
            m.scratch = rebased(m.scratch);
            if (!m.originalScratch.isEmpty()) m.originalScratch = rebased(m.originalScratch);
            m.folder = nowFolder;
            m.request.categoryPath = now.relFolder;
            target = m.folder + m.storedName;
            if (!QFileInfo(m.scratch).isFile())
                throw ZError(QStringLiteral("该类别刚被其他用户修改，文件“%1”没有增加，请重新增加。").arg(m.storedName));
        }
    } catch (...) {
        Abandon(m);
        throw;
    }
    StepHook::Reached("add-doc.intent");
    try {
        if (!m.replaces && FolderOps::ExistsNoFollow(target))
            throw ZError(QStringLiteral("当前类别下已经存在文件“%1”。").arg(m.storedName));
        // The row first, uncommitted: a server that refuses it (a clerk without the right) leaves
        // every file as it was. A replace takes the new details: they belong to the file placed.
        AdoQuery q(m_db);
        LawSql::selectDocumentByName(q, r.categoryId.toLongLong(), m.storedName);
        if (m.replaces && !q.eof()) {
            result.id = q.fieldAsString(QStringLiteral("ID"));
            q.close();
            // The record calls it a replace, also when the details stay as they were.
            m_db.markChanges(AdoConnection::ChangeMark::Replaced);
            ChangeDetails(result.id, r.queryWord, r.callUnit, r.callCode, r.callDate);
            m_db.markChanges(AdoConnection::ChangeMark::None);
            result.outcome = AddOutcome::Replaced;
        } else {
            q.close();
            result.id = Record(m.storedName, r.categoryId, r.queryWord, r.callUnit, r.callCode, r.callDate, r.categoryPath);
            result.outcome = AddOutcome::Added; // a replaced file without a row is listed now
        }
        // The stamp of what is placed, with the row, so that every program's index sees at once
        // that its entry is of the file before. Written before the files are placed (a rename
        // keeps size and time), so that a refusal leaves every file as it was.
        const QString content = m.converted ? m.originalScratch : m.scratch;
        if (!result.id.isEmpty()) FileStamps::Put(m_db, result.id.toLongLong(), FileStamps::Of(content), m.digest);
        if (m.converted) {
            replaceInPlace(m.originalScratch, m.folder + m.companion + QLatin1Char('/') + QFileInfo(r.source).fileName());
        }
        // A searchable scan replaced by another file: the scan it was made from is no original of this one.
        const QString staleOriginal = !m.converted && m.replaces ? OriginalOf(target) : QString();
        replaceInPlace(m.scratch, target);
        if (!staleOriginal.isEmpty()) QFile::remove(staleOriginal);
    } catch (...) {
        // The row goes with the transaction that is rolled back.
        Abandon(m);
        throw;
    }
    StepHook::Reached("add-doc.file");
    // Should the commit fail, the file stays placed and the intent records its row at next start.
    if (locked) locked->commit();
    if (m.intent) m.intent->finish();
    m.intent.reset();
    return result;
}
