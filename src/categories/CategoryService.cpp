// Category rules and storage: rows of LawType and the category folders change together.
#include "categories/CategoryService.h"
#include "library/RecycleBin.h"
#include "search/ContentIndex.h"

#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/Journal.h"
#include "storage/LawPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <cerrno>
#include <optional>

namespace {

// Folders are made one level at a time; a failure is not reported.
void makeFolder(const QString &path)
{
    if (!QFileInfo::exists(path)) FolderOps::MakeFolder(path);
}

} // namespace

CategoryService::CategoryService(AdoConnection &db, QString lawDirPath) : m_db(db), m_lawDir(std::move(lawDirPath)) {}

CategoryService::Tree CategoryService::LoadTree(Tree *partial)
{
    Tree tree;
    AdoQuery q(m_db);
    LawSql::selectAllTypes(q);
    makeFolder(m_lawDir);
    tree.topName = q.eof() ? QString() : q.fieldAsString(QStringLiteral("objjc"));
    q.next();

    // Every parent was read before its children; finding it by its ObjID keeps loading linear.
    QHash<QString, QString> relOf;
    while (!q.eof()) {
        QString parentId = QStringLiteral("0");
        QString baseRel;
        if (q.fieldAsInteger(QStringLiteral("parentid")) != 0) {
            parentId = q.fieldAsString(QStringLiteral("parentiD"));
            const auto found = relOf.constFind(parentId);
            if (found == relOf.constEnd()) {
                if (partial) *partial = std::move(tree);
                throw ZError(BrokenTreeText());
            }
            baseRel = *found;
        }
        const QString name = q.fieldAsString(QStringLiteral("objjc"));
        Node node{name, parentId,
                  TMyData{LawPaths::childRelative(baseRel, name), q.fieldAsString(QStringLiteral("objID")),
                          q.fieldAsString(QStringLiteral("OBjName"))}};
        makeFolder(LawPaths::join(m_lawDir, node.data.RelFolder));
        relOf.insert(node.data.RowId, node.data.RelFolder);
        tree.nodes.push_back(std::move(node));
        q.next();
    }
    return tree;
}

QString CategoryService::NameProblem(const QString &name)
{
    if (name.isEmpty()) return QStringLiteral("类别名称不能为空！");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("类别名称不能是“.”或“..”！");
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("类别名称中不能包含“/”或“\\”！");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return QStringLiteral("类别名称中不能包含控制字符！");
    }
    // The program's own entries in the library folder are swept or kept apart: a category folder of
    // that name would be taken for one of them.
    if (FolderOps::IsScratchName(name) || Journal::IsIntentName(name)
        || name.compare(FullText::ContentIndex::FolderName(), Qt::CaseInsensitive) == 0
        || name.compare(RecycleBin::FolderName(), Qt::CaseInsensitive) == 0)
        return QStringLiteral("“%1”是本程序自用的名称，不能用作类别名称，请换一个名称！").arg(name);
    // A category is a folder: its name must survive the file system's encoding and length limit.
    const QByteArray encoded = QFile::encodeName(name);
    if (QFile::decodeName(encoded) != name) return QStringLiteral("类别名称中含有无效的字符！");
    if (encoded.size() > 255) return QStringLiteral("类别名称太长，不能作为文件夹名称！");
    return QString();
}

QString CategoryService::NameTakenText(const QString &name)
{
    return QStringLiteral("已经存在类别名称\"") + name + QStringLiteral("\"！");
}

QString CategoryService::BrokenTreeText()
{
    return QStringLiteral("类别记录有误：有的类别找不到它的上级类别，类别树只装入了一部分。请检查数据库中的类别记录");
}

QString CategoryService::ChildrenFullText()
{
    // Codes give two digits to each level, so one category holds at most 99 categories below it.
    return QStringLiteral("该类别下最多只能有99个子类别！");
}

bool CategoryService::InsideLibrary(const QString &relFolder)
{
    // A database written elsewhere might hold empty, "." or ".." steps; acting on them would
    // reach outside the category's own folder.
    const QString native = LawPaths::toNative(relFolder);
    if (native.isEmpty()) return false;
    for (const QString &part : native.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
    }
    return true;
}

bool CategoryService::TypeNameExists(const QString &parentId, const QString &name)
{
    AdoQuery q(m_db);
    LawSql::selectTypeByName(q, parentId.toLongLong(), name);
    return !q.eof();
}

QString CategoryService::NextTypeCode(const QString &parentId)
{
    AdoQuery q(m_db);
    LawSql::selectGreatestChildCode(q, parentId.toLongLong());
    if (q.eof()) {
        if (parentId == QLatin1String("0")) return QStringLiteral("01");
        LawSql::selectTypeCode(q, parentId.toLongLong());
        if (q.eof()) throw ZError(QStringLiteral("找不到上级类别的记录"));
        return q.fieldAsString(0).trimmed() + QStringLiteral("01");
    }
    const QString greatest = q.fieldAsString(0).trimmed();
    if (greatest.isEmpty()) return QStringLiteral("01");

    const QString lastTwo = greatest.right(2);
    for (const QChar c : lastTwo) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throw ZError(QStringLiteral("类别编码“%1”无效").arg(greatest));
    }
    const int number = lastTwo.toInt() + 1;
    if (number > 99) return QString(); // the two places of this level are used up
    return greatest.left(greatest.size() - lastTwo.size()) + QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

QString CategoryService::FolderProblem(const QString &parentRelFolder, const QString &name)
{
    if (!NameProblem(name).isEmpty()) return QString(); // the name's own notice comes first
    const QString parentFolder = LawPaths::join(m_lawDir, parentRelFolder);
    const QString path = parentFolder + QLatin1Char('/') + name;
    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("类别文件夹的位置“%1”是一个符号链接，不能用作类别文件夹，请换一个名称！").arg(path);
    if (info.exists() && !info.isDir())
        return QStringLiteral("已经有名为“%1”的文件，不能建立同名的类别文件夹，请换一个名称！").arg(name);
    static const QString companion = QStringLiteral(".files");
    if (name.size() > companion.size() && name.endsWith(companion, Qt::CaseInsensitive)) {
        const QString base = name.left(name.size() - companion.size());
        const QStringList files = QDir(parentFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &file : files) {
            const QString ext = LawPaths::upperExtension(file);
            if ((ext == QLatin1String(".HTML") || ext == QLatin1String(".HTM"))
                && LawPaths::baseName(file).compare(base, Qt::CaseInsensitive) == 0)
                return QStringLiteral("“%1”是网页“%2”的附属文件夹的名称，不能用作类别名称，请换一个名称！").arg(name, file);
        }
    }
    return QString();
}

QString CategoryService::AddProblem(const QString &parentId, const QString &parentRelFolder, const QString &name)
{
    if (const QString problem = AddProblem(parentId, name); !problem.isEmpty()) return problem;
    return FolderProblem(parentRelFolder, name);
}

QString CategoryService::RenameProblem(const QString &parentId, const QString &parentRelFolder, const QString &name,
                                       const QString &currentName)
{
    if (const QString problem = RenameProblem(parentId, name, currentName); !problem.isEmpty()) return problem;
    return name == currentName ? QString() : FolderProblem(parentRelFolder, name);
}

QString CategoryService::AddProblem(const QString &parentId, const QString &name)
{
    if (const QString problem = NameProblem(name); !problem.isEmpty()) return problem;
    if (TypeNameExists(parentId, name)) return NameTakenText(name);
    if (NextTypeCode(parentId).isEmpty()) return ChildrenFullText();
    return QString();
}

std::optional<QString> CategoryService::FolderOf(const QString &id)
{
    // Up the ParentID chain to the top; a missing row anywhere on the way means no folder.
    QStringList names;
    qint64 current = id.trimmed().toLongLong();
    if (current == 0) return QString();
    AdoQuery q(m_db);
    for (int depth = 0; current != 0; ++depth) {
        LawSql::selectType(q, current);
        if (q.eof() || depth > 1000 || q.fieldAsInteger(QStringLiteral("ObjType")) == 0) return std::nullopt;
        names.prepend(q.fieldAsString(QStringLiteral("Objjc")));
        current = q.fieldAsInteger(QStringLiteral("ParentID"));
    }
    return names.join(QLatin1Char('\\'));
}

QString CategoryService::RenamedMeanwhileText(const QString &seen, const QString &now)
{
    return QStringLiteral("类别“%1”刚被其他用户改名为“%2”，这次改名没有做，请刷新后再试").arg(seen, now);
}

QString CategoryService::GoneText()
{
    return QStringLiteral("该类别已经被其他用户删除，请刷新后再试");
}

QString CategoryService::ChildrenLeftText()
{
    return QStringLiteral("该类别下边还有其他类别，不能删除！");
}

TMyData CategoryService::Add(const QString &parentId, const QString &parentRelFolder, const QString &name, bool restored)
{
    Q_UNUSED(parentRelFolder); // the folder follows the rows, whatever the caller's tree shows
    if (const QString problem = NameProblem(name); !problem.isEmpty()) throw ZError(problem);
    const qint64 parent = parentId.toLongLong();

    // Every check runs under the lock, so two clerks never take one name or one code.
    CatalogueTransaction t(m_db, CatalogueLock::Categories);
    const std::optional<QString> parentRel = FolderOf(parentId);
    if (!parentRel) throw ZError(QStringLiteral("上级类别已经被其他用户删除，没有增加类别"));
    if (const QString problem = FolderProblem(*parentRel, name); !problem.isEmpty()) throw ZError(problem);
    if (TypeNameExists(parentId, name)) throw ZError(NameTakenText(name));
    const QString code = NextTypeCode(parentId);
    if (code.isEmpty()) throw ZError(ChildrenFullText());
    TMyData data{LawPaths::childRelative(*parentRel, name), QString(), code};

    // The folder first, then the row. A folder of that name that is there already (left by an
    // earlier category, or put there by hand) becomes this category's folder as it is: emptying
    // it could delete documents whose rows were lost; the library check offers to record them.
    const QString folder = LawPaths::join(m_lawDir, data.RelFolder);
    bool made = false;
    if (InsideLibrary(data.RelFolder) && !FolderOps::IsRealFolder(folder)) {
        made = FolderOps::MakeFolder(folder);
        const int err = errno;
        // A category is its folder: without it there is no row either (another program may
        // have made the folder meanwhile, which is as good).
        if (!made && !FolderOps::IsRealFolder(folder)) {
            const QString why = err == ENOENT ? QStringLiteral("上级文件夹不存在")
                                : err == EROFS ? QStringLiteral("资料库所在的磁盘是只读的")
                                : err == ENOSPC ? QStringLiteral("磁盘空间不足")
                                                : FolderOps::ReasonText(err);
            throw ZError(QStringLiteral("无法创建类别文件夹“%1”：%2。类别没有增加").arg(QDir::toNativeSeparators(folder), why));
        }
    }
    try {
        AdoQuery q(m_db);
        if (restored) m_db.markChanges(AdoConnection::ChangeMark::Restored);
        LawSql::insertType(q, parent, name, code);
        if (q.eof()) throw ZError(QStringLiteral("找不到刚增加的类别记录"));
        data.RowId = q.fieldAsString(0);
        q.close();
        t.commit();
    } catch (...) {
        if (made) QDir().rmdir(folder);
        throw;
    }
    StepHook::Reached("add-type.row");
    return data;
}

QString CategoryService::RenameProblem(const QString &parentId, const QString &name, const QString &currentName)
{
    if (const QString problem = NameProblem(name); !problem.isEmpty()) return problem;
    // The name test ignores letter case and finds the category itself: the unchanged name passes,
    // a change of letter case alone does not.
    if (TypeNameExists(parentId, name) && name != currentName) return NameTakenText(name);
    return QString();
}

void CategoryService::Rename(const QString &id, const QString &name, const QString &oldRelFolder,
                             const QString &newRelFolder)
{
    Q_UNUSED(newRelFolder); // the folders follow the rows, whatever the caller's tree shows
    if (const QString problem = NameProblem(name); !problem.isEmpty()) throw ZError(problem);
    const qint64 objId = id.toLongLong();

    CatalogueTransaction t(m_db, CatalogueLock::Categories);
    QString parentId, currentName;
    {
        AdoQuery q(m_db);
        LawSql::selectType(q, objId);
        if (q.eof() || q.fieldAsInteger(QStringLiteral("ObjType")) == 0) throw ZError(GoneText());
        parentId = q.fieldAsString(QStringLiteral("ParentID"));
        currentName = q.fieldAsString(QStringLiteral("Objjc"));
    }
    // Another clerk renamed it since the caller read it (the name the caller saw ends its folder):
    // the later rename must not silently win.
    if (!oldRelFolder.isEmpty()) {
        const QString seen = LawPaths::toNative(oldRelFolder).section(QLatin1Char('/'), -1);
        if (seen != currentName) throw ZError(RenamedMeanwhileText(seen, currentName));
    }
    // The unchanged name passes; a change of letter case alone does not (see RenameProblem).
    if (name != currentName && TypeNameExists(parentId, name)) throw ZError(NameTakenText(name));
    const std::optional<QString> parentRel = FolderOf(parentId);
    const std::optional<QString> oldRel = FolderOf(id);
    if (!parentRel || !oldRel) throw ZError(GoneText());
    const QString newRel = LawPaths::childRelative(*parentRel, name);
    if (!InsideLibrary(*oldRel) || !InsideLibrary(newRel))
        throw ZError(QStringLiteral("类别文件夹“%1”无效").arg(InsideLibrary(*oldRel) ? newRel : *oldRel));
    const QString oldPath = LawPaths::join(m_lawDir, *oldRel);
    const QString newPath = LawPaths::join(m_lawDir, newRel);
    const bool moveFolder = newRel != *oldRel;

    // Folder and rows must never be left apart: the intent goes first, so that the next start can
    // finish a rename that a killed program left half-done.
    Journal::Intent intent(m_lawDir, QStringLiteral("rename-type"),
                           {{QStringLiteral("id"), id}, {QStringLiteral("name"), name},
                            {QStringLiteral("old"), *oldRel}, {QStringLiteral("new"), newRel}});
    StepHook::Reached("rename-type.intent");

    // The folder first: when it cannot take the new name, nothing else changes.
    if (moveFolder) {
        QString error;
        if (!FolderOps::RenameFolder(oldPath, newPath, &error)) {
            if (error.isEmpty()) error = QStringLiteral("无法将文件夹“%1”重命名为“%2”").arg(oldPath, newPath);
            intent.finish();
            throw ZError(error);
        }
    }
    StepHook::Reached("rename-type.folder");
    try {
        renameRows(objId, name, *oldRel, newRel);
        t.commit();
    } catch (...) {
        // The rows keep the old name: the folder goes back to it.
        if (!moveFolder || FolderOps::RenameFolder(newPath, oldPath)) intent.finish();
        throw;
    }
    StepHook::Reached("rename-type.rows");
    intent.finish();
}

void CategoryService::renameRows(qint64 objId, const QString &name, const QString &oldRelFolder,
                                 const QString &newRelFolder)
{
    m_db.inTransaction([&] {
        AdoQuery q(m_db);
        LawSql::renameType(q, name, objId);
        LawSql::updateDocumentPaths(q, newRelFolder, objId);
        // Documents further down the branch lie below the renamed folder as well.
        if (newRelFolder != oldRelFolder) LawSql::renameDocumentFolders(q, oldRelFolder, newRelFolder);
    });
}

bool CategoryService::Mend(const QString &kind, const QMap<QString, QString> &f)
{
    const qint64 objId = f.value(QStringLiteral("id")).toLongLong();
    AdoQuery q(m_db);
    LawSql::selectTypeName(q, objId);
    const bool rowThere = !q.eof();
    const QString rowName = rowThere ? q.fieldAsString(0) : QString();
    q.close();
    if (kind == QLatin1String("delete-type")) {
        // The folder was set aside before the rows went: once they are gone, it goes; while they
        // are there, it comes back.
        const QString rel = f.value(QStringLiteral("folder"));
        const QString aside = f.value(QStringLiteral("aside"));
        const QString folder = LawPaths::join(m_lawDir, rel);
        if (!rowThere) {
            if (!aside.isEmpty() && FolderOps::IsRealFolder(aside)) FolderOps::DeleteFolderTree(aside, true);
            if (InsideLibrary(rel)) FolderOps::DeleteFolderTree(folder, true);
        } else if (!aside.isEmpty() && FolderOps::ExistsNoFollow(aside) && InsideLibrary(rel)
                   && !FolderOps::ExistsNoFollow(folder)) {
            return FolderOps::RenameNoReplace(aside, folder);
        }
        return true;
    }
    if (kind != QLatin1String("rename-type")) return false;
    const QString name = f.value(QStringLiteral("name"));
    const QString oldRel = f.value(QStringLiteral("old")), newRel = f.value(QStringLiteral("new"));
    if (!rowThere || !InsideLibrary(oldRel) || !InsideLibrary(newRel)) return true;
    const QString oldPath = LawPaths::join(m_lawDir, oldRel), newPath = LawPaths::join(m_lawDir, newRel);
    if (rowName == name) {
        // The rows were renamed: the folder follows them if it has not yet.
        if (oldRel != newRel && FolderOps::IsRealFolder(oldPath) && !FolderOps::ExistsNoFollow(newPath))
            return FolderOps::RenameFolder(oldPath, newPath);
        return true;
    }
    // The folder took the new name and the rows did not: the rename is finished.
    if (oldRel != newRel && FolderOps::IsRealFolder(newPath) && !FolderOps::ExistsNoFollow(oldPath)) {
        renameRows(objId, name, oldRel, newRel);
    }
    return true;
}

void CategoryService::Delete(const QString &id, const QString &relFolder)
{
    Q_UNUSED(relFolder); // the folder follows the rows
    const qint64 objId = id.toLongLong();
    CatalogueTransaction t(m_db, CatalogueLock::Categories);
    const std::optional<QString> rel = FolderOf(id);
    if (!rel) return; // gone already: nothing of it is left to delete
    {
        // A clerk may have added a category below since this one's tree was loaded.
        AdoQuery q(m_db);
        LawSql::selectFirstChild(q, objId);
        if (!q.eof()) throw ZError(ChildrenLeftText());
    }
    // The folder is set aside first (a rename, undone when the rows cannot go) and emptied once
    // the rows are gone, so no category made meanwhile can lose its folder to this one. A program
    // ended half-way leaves the intent; the next start finishes or undoes it (Mend).
    const QString folder = LawPaths::join(m_lawDir, *rel);
    const bool hasFolder = InsideLibrary(*rel) && FolderOps::ExistsNoFollow(folder);
    const QString aside = hasFolder ? FolderOps::ScratchPath(m_lawDir) : QString();
    std::optional<Journal::Intent> intent;
    try {
        intent.emplace(m_lawDir, QStringLiteral("delete-type"),
                       Journal::Fields{{QStringLiteral("id"), id}, {QStringLiteral("folder"), *rel},
                                       {QStringLiteral("aside"), aside}});
    } catch (const ZError &) {
        // A full disk must not keep the user from deleting: without the intent a kill while the
        // folder goes leaves a folder without a category, which the library check lists.
    }
    StepHook::Reached("delete-type.intent");
    if (hasFolder && !FolderOps::RenameNoReplace(folder, aside)) {
        if (intent) intent->finish();
        throw ZError(QStringLiteral("无法删除文件夹“%1”，类别没有删除").arg(folder));
    }
    try {
        AdoQuery q(m_db);
        LawSql::deleteType(q, objId);
        LawSql::deleteDocumentsOfType(q, objId);
        q.close();
        t.commit();
    } catch (...) {
        if (hasFolder) FolderOps::RenameNoReplace(aside, folder);
        if (intent) intent->finish(); // nothing was deleted
        throw;
    }
    StepHook::Reached("delete-type.rows");
    if (hasFolder) {
        if (FolderOps::IsRealFolder(aside)) FolderOps::DeleteFolderTree(aside, true);
        else QFile::remove(aside);
    }
    if (intent) intent->finish();
}
