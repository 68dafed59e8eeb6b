// Moving a document to another category: its file, the companion folder of a page, and its row.
//
// Everything new is made under scratch names in the target folder first; only when the copies
// exist are they swapped in, and the rows changed. Until the rows are written every step can be
// taken back, so a failed copy or a database error leaves both categories as they were.
#include "library/DocumentService.h"

#include "library/FileSwaps.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/LawPaths.h"

#include <QFile>
#include <QFileInfo>

#include <optional>
#include <vector>

namespace {

// Stored folders are compared as Jet compares them: Latin letters without case.
QString folderKey(const QString &storedPath)
{
    QString s = LawPaths::toNative(storedPath.trimmed());
    for (QChar &c : s)
        if (c.unicode() < 128) c = c.toLower();
    return s;
}

void removeItem(const QString &path)
{
    FileSwaps::remove(path);
}

} // namespace

namespace {

// What one move would do, worked out from the rows and the folders as they are now.
struct MovePlan {
    std::optional<DocumentService::MoveOutcome> done; // set when nothing is to be moved
    DocumentService::Details d;
    QString targetPath, targetCode;
    QString source, target, sourceFolder, targetFolder;
    QString sourceCompanion, targetCompanion;
    bool replaces = false, carriesCompanion = false, replacesCompanion = false;
};

} // namespace

DocumentService::MoveResult DocumentService::Move(const QString &id, const QString &targetId,
                                                  const QString &targetPath, const QString &targetCode,
                                                  const std::function<bool(const QString &)> &confirmReplace)
{
    Q_UNUSED(targetCode); // the target's code and folder follow its rows
    MoveResult result;

    auto plan = [&](bool underLock) {
        MovePlan p;
        std::optional<Details> found;
        if (underLock) {
            AdoQuery q(m_db);
            LawSql::selectDocumentForChange(q, id.trimmed().toLongLong());
            if (!q.eof())
                found = Details{q.fieldAsString(QStringLiteral("ID")),        q.fieldAsString(QStringLiteral("ParentID")),
                                q.fieldAsString(QStringLiteral("FileName")),  q.fieldAsString(QStringLiteral("Path")),
                                q.fieldAsString(QStringLiteral("QueryWord")), q.fieldAsString(QStringLiteral("CallUnit")),
                                q.fieldAsString(QStringLiteral("CallCode")),  q.fieldAsString(QStringLiteral("CallDate")),
                                q.fieldAsString(QStringLiteral("ObjName"))};
        } else {
            found = Find(id);
        }
        if (!found) {
            p.done = MoveOutcome::SameFolder; // the row is gone: nothing to move
            return p;
        }
        p.d = *found;
        const QString fileName = p.d.fileName;
        result.fileName = fileName;

        // The caller's tree shows the target where the document lies already: nothing to do.
        if (folderKey(targetPath) == folderKey(p.d.path)) {
            p.done = MoveOutcome::SameFolder;
            return p;
        }
        const Place place = PlaceOf(targetId);
        if (!place.found) {
            p.done = MoveOutcome::CopyFailed; // the target category is gone
            return p;
        }
        p.targetPath = place.relFolder;
        p.targetCode = place.code;
        if (folderKey(p.targetPath) == folderKey(p.d.path)) {
            p.done = MoveOutcome::SameFolder; // already lies there
            return p;
        }

        // A stored name or folder that would lead out of the library is not followed.
        if (!StaysInLibrary(p.d.path, fileName)) {
            p.done = MoveOutcome::SourceMissing;
            return p;
        }
        if (!StaysInLibrary(p.targetPath, fileName)) {
            p.done = MoveOutcome::CopyFailed;
            return p;
        }

        p.sourceFolder = LawPaths::join(m_lawDir, p.d.path.trimmed());
        p.targetFolder = LawPaths::join(m_lawDir, p.targetPath.trimmed());
        p.source = p.sourceFolder + QLatin1Char('/') + fileName;
        p.target = p.targetFolder + QLatin1Char('/') + fileName;

        // Only a plain, readable file is moved; a folder or a link in its place is not the document.
        {
            const QFileInfo info(p.source);
            QFile probe(p.source);
            if (info.isSymLink() || !info.isFile() || !probe.open(QIODevice::ReadOnly)) {
                p.done = MoveOutcome::SourceMissing;
                return p;
            }
        }
        // Two stored folders that are one folder on disk: the document already lies there.
        const QString canonicalTarget = QFileInfo(p.targetFolder).canonicalFilePath();
        if (!canonicalTarget.isEmpty() && canonicalTarget == QFileInfo(p.sourceFolder).canonicalFilePath()) {
            p.done = MoveOutcome::SameFolder;
            return p;
        }

        if (!QFileInfo(p.targetFolder).isDir()) {
            p.done = MoveOutcome::CopyFailed;
            return p;
        }
        p.replaces = FolderOps::ExistsNoFollow(p.target);
        if (p.replaces && FolderOps::IsRealFolder(p.target)) {
            p.done = MoveOutcome::CopyFailed; // a folder holds the name: nothing to replace
            return p;
        }

        const QString ext = LawPaths::upperExtension(fileName);
        const bool page = ext == QLatin1String(".HTML") || ext == QLatin1String(".HTM");
        const QString companionName = LawPaths::baseName(fileName) + QStringLiteral(".files");
        p.sourceCompanion = p.sourceFolder + QLatin1Char('/') + companionName;
        p.targetCompanion = p.targetFolder + QLatin1Char('/') + companionName;
        p.carriesCompanion = page && FolderOps::IsRealFolder(p.sourceCompanion);
        // The replaced page's companion folder goes with it; any other holder of the name stays, and
        // the moved page could not find its own folder: then nothing moves.
        p.replacesCompanion = p.replaces && page && FolderOps::ExistsNoFollow(p.targetCompanion);
        if (p.carriesCompanion && !p.replacesCompanion && FolderOps::ExistsNoFollow(p.targetCompanion))
            p.done = MoveOutcome::CopyFailed;
        return p;
    };

    // The question comes before the catalogue lock: no clerk waits for an answer. What the rows
    // and folders say now only decides the question; another clerk may be changing them.
    const MovePlan asked = plan(false);
    const bool askedToReplace = !asked.done && asked.replaces;
    if (askedToReplace) {
        if (!confirmReplace || !confirmReplace(asked.d.fileName)) {
            result.outcome = MoveOutcome::Declined;
            return result;
        }
    }

    // Under the lock everything is worked out again from the rows; a replacement that nobody was
    // asked about is not made.
    CatalogueTransaction t(m_db, CatalogueLock::Documents);
    {
        std::vector<qint64> held{targetId.trimmed().toLongLong()};
        if (auto d = Find(id)) held.push_back(d->parentId.toLongLong());
        t.lockCategories(held);
    }
    const MovePlan p = plan(true);
    if (p.done) {
        result.outcome = *p.done;
        return result;
    }
    result.outcome = MoveOutcome::CopyFailed;
    if (p.replaces && !askedToReplace) return result;
    const QString &fileName = p.d.fileName;

    // Copies under scratch names; nothing of the target is touched yet.
    const QString madeFile = FolderOps::ScratchPath(p.targetFolder);
    QString madeCompanion;
    auto dropCopies = [&] {
        removeItem(madeFile);
        removeItem(madeCompanion);
    };
    const FolderOps::CopyReport fileCopy = FolderOps::CopyFolderTree(p.source, madeFile, true);
    if (!fileCopy.complete() || fileCopy.copiedTo != madeFile || !QFileInfo(madeFile).isFile()) {
        if (fileCopy.copiedTo != madeFile) removeItem(fileCopy.copiedTo);
        dropCopies();
        return result;
    }
    bool companionWhole = true;
    if (p.carriesCompanion) {
        madeCompanion = FolderOps::ScratchPath(p.targetFolder);
        const FolderOps::CopyReport folderCopy = FolderOps::CopyFolderTree(p.sourceCompanion, madeCompanion, true);
        if (folderCopy.copiedTo != madeCompanion) removeItem(folderCopy.copiedTo);
        companionWhole = folderCopy.complete() && folderCopy.copiedTo == madeCompanion;
        if (!FolderOps::IsRealFolder(madeCompanion)) madeCompanion.clear();
    }

    // Swap in: the replaced document (and its folder) set aside, the copies under their names.
    FileSwaps swaps;
    const QString keptFile = p.replaces ? FolderOps::ScratchPath(p.targetFolder) : QString();
    const QString keptCompanion = p.replacesCompanion ? FolderOps::ScratchPath(p.targetFolder) : QString();
    const bool swapped = (!p.replaces || swaps.rename(p.target, keptFile)) && swaps.rename(madeFile, p.target)
                         && (!p.replacesCompanion || swaps.rename(p.targetCompanion, keptCompanion))
                         && (madeCompanion.isEmpty() || swaps.rename(madeCompanion, p.targetCompanion));
    if (!swapped) {
        swaps.undo();
        dropCopies();
        return result;
    }

    try {
        // The replaced rows and the moved row change together or not at all.
        AdoQuery q(m_db);
        if (p.replaces) LawSql::deleteDocumentByNameAndCode(q, fileName, p.targetCode);
        LawSql::moveDocument(q, p.d.id.toLongLong(), targetId.trimmed().toLongLong(), p.targetPath, p.targetCode);
        q.close();
        t.commit();
    } catch (...) {
        swaps.undo();
        dropCopies();
        throw;
    }

    // The rows name the new place: what was set aside and the originals go.
    removeItem(keptFile);
    removeItem(keptCompanion);
    QFile::remove(p.source);
    if (p.carriesCompanion && companionWhole) FolderOps::DeleteFolderTree(p.sourceCompanion, true);
    result.outcome = p.carriesCompanion && !companionWhole ? MoveOutcome::CompanionIncomplete : MoveOutcome::Moved;
    return result;
}
