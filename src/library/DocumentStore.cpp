// Where an added document goes and how it gets there: the page or copy made under a scratch name,
// the Office original kept in the page's companion folder, then the file put in place and the row
// written. A note in the library's journal folder lives from the first file written to the row, so
// that an add cut short by a kill is cleared at the next start.
#include "library/DocumentService.h"

#include "library/OfficeConvert.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/LawPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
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

// The journal folder is made for the first note and removed after the last; adds of several
// workers at once take turns at that.
std::mutex g_journalLock;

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

QString DocumentService::JournalFolder() const
{
    return m_lawDir + QStringLiteral("/.zelvora-journal");
}

DocumentService::Made DocumentService::Make(const AddRequest &r, const QString &storedName, bool replaces,
                                            int timeoutMs) const
{
    const QString fileName = QFileInfo(r.source).fileName();
    const Conversion conversion = ConversionOf(fileName);
    if (!plainName(storedName)) throw ZError(QStringLiteral("文件名“%1”无效。").arg(storedName));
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

    // The note first: whatever is written after it is found again after a kill.
    std::unique_lock<std::mutex> journalLock(g_journalLock);
    QDir().mkpath(JournalFolder());
    m.journal = JournalFolder() + QStringLiteral("/%1-%2.add").arg(qint64(::getpid())).arg(QUuid::createUuid().toString(QUuid::Id128));
    {
        QSaveFile note(m.journal);
        QByteArray text;
        text += "parent=" + r.categoryId.toUtf8() + '\n';
        text += "folder=" + r.categoryPath.toUtf8() + '\n';
        text += "page=" + storedName.toUtf8() + '\n';
        text += "scratch=" + QFileInfo(m.scratch).fileName().toUtf8() + '\n';
        text += "companion=" + m.companion.toUtf8() + '\n';
        text += "companionNew=" + QByteArray(m.companionNew ? "1" : "0") + '\n';
        text += "originalScratch=" + QFileInfo(m.originalScratch).fileName().toUtf8() + '\n';
        text += "pageExisted=" + QByteArray(FolderOps::ExistsNoFollow(m.folder + storedName) ? "1" : "0") + '\n';
        if (!note.open(QIODevice::WriteOnly) || note.write(text) != text.size() || !note.commit())
            throw ZError(QStringLiteral("无法写入文件“%1”：%2").arg(m.journal, note.errorString()));
    }
    journalLock.unlock();
    try {
        if (!m.converted) {
            QFile in(r.source);
            if (!in.copy(m.scratch))
                throw ZError(QStringLiteral("无法复制文件“%1”：%2").arg(r.source, in.errorString()));
        } else {
            const Office::Kind kind = conversion == Conversion::Word ? Office::Kind::Word : Office::Kind::Excel;
            Office::WarmConverter::shared().Convert(kind, r.source, m.scratch, companionBase, timeoutMs);
            // The original beside its pictures, so that it travels with the page.
            QString error;
            if (!FolderOps::MakeFolderPath(m.folder + m.companion, &error)) throw ZError(error);
            QFile in(r.source);
            if (!in.copy(m.originalScratch))
                throw ZError(QStringLiteral("无法复制原文件“%1”：%2").arg(r.source, in.errorString()));
        }
        if (!QFileInfo(m.scratch).isFile()) throw ZError(QStringLiteral("没有生成文件“%1”").arg(storedName));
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
    std::lock_guard<std::mutex> journalLock(g_journalLock);
    if (!m.journal.isEmpty()) QFile::remove(m.journal);
    QDir().rmdir(JournalFolder());
    m.journal.clear();
}

DocumentService::AddResult DocumentService::Commit(Made &m)
{
    AddResult result;
    result.storedName = m.storedName;
    const AddRequest &r = m.request;
    const QString target = m.folder + m.storedName;
    try {
        if (!m.replaces && FolderOps::ExistsNoFollow(target))
            throw ZError(QStringLiteral("当前类别下已经存在文件“%1”。").arg(m.storedName));
        if (m.converted) {
            replaceInPlace(m.originalScratch, m.folder + m.companion + QLatin1Char('/') + QFileInfo(r.source).fileName());
        }
        replaceInPlace(m.scratch, target);
    } catch (...) {
        Abandon(m);
        throw;
    }
    // The file is in place; the row follows. A replace takes the new details: they belong to the
    // file now there.
    AdoQuery q(m_db);
    LawSql::selectDocumentByName(q, r.categoryId.toLongLong(), m.storedName);
    if (m.replaces && !q.eof()) {
        result.id = q.fieldAsString(QStringLiteral("ID"));
        ChangeDetails(result.id, r.queryWord, r.callUnit, r.callCode, r.callDate);
        result.outcome = AddOutcome::Replaced;
    } else {
        result.id = Record(m.storedName, r.categoryId, r.queryWord, r.callUnit, r.callCode, r.callDate, r.categoryPath);
        result.outcome = AddOutcome::Added; // a replaced file without a row is listed now
    }
    std::lock_guard<std::mutex> journalLock(g_journalLock);
    QFile::remove(m.journal);
    QDir().rmdir(JournalFolder());
    m.journal.clear();
    return result;
}

int DocumentService::FinishInterruptedAdds()
{
    const QString folder = JournalFolder();
    if (!QFileInfo(folder).isDir()) return 0;
    int cleared = 0;
    const QFileInfoList notes = QDir(folder).entryInfoList({QStringLiteral("*.add")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &note : notes) {
        const qint64 owner = note.fileName().section(QLatin1Char('-'), 0, 0).toLongLong();
        if (owner == qint64(::getpid()) || processAlive(owner)) continue; // a running add's
        QFile f(note.filePath());
        if (!f.open(QIODevice::ReadOnly)) continue;
        QHash<QString, QString> v;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0) v.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        f.close();
        const QString page = v.value(QStringLiteral("page"));
        const QString rel = v.value(QStringLiteral("folder"));
        if (!StaysInLibrary(rel, page.isEmpty() ? QStringLiteral("x") : page)) {
            QFile::remove(note.filePath());
            continue;
        }
        const QString dir = folderOf(m_lawDir, rel);
        auto scratchName = [](const QString &name) { return name.startsWith(QLatin1String(".zelvora-")) && plainName(name); };
        const QString scratch = v.value(QStringLiteral("scratch"));
        const QString companion = v.value(QStringLiteral("companion"));
        const QString originalScratch = v.value(QStringLiteral("originalScratch"));
        if (scratchName(scratch)) removeItem(dir + scratch);
        if (plainName(companion) && scratchName(originalScratch)) removeItem(dir + companion + QLatin1Char('/') + originalScratch);
        AdoQuery q(m_db);
        LawSql::selectDocumentByName(q, v.value(QStringLiteral("parent")).toLongLong(), page);
        if (q.eof()) {
            // The add did not get as far as its row: what it put in place goes.
            if (plainName(page) && v.value(QStringLiteral("pageExisted")) != QLatin1String("1")) removeItem(dir + page);
            if (plainName(companion) && v.value(QStringLiteral("companionNew")) == QLatin1String("1")) removeItem(dir + companion);
            ++cleared;
        }
        QFile::remove(note.filePath());
    }
    QDir().rmdir(folder);
    return cleared;
}
