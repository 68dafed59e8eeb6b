// Moving a document to another category: its file, the companion folder of a page, and its row.
//
// Everything new is made under scratch names in the target folder first; only when the copies
// exist are they swapped in, and the rows changed. Until the rows are written every step can be
// taken back, so a failed copy or a database error leaves both categories as they were.
#include "library/DocumentService.h"
#include "library/FileStamps.h"
#include "library/FileSwaps.h"

#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/Journal.h"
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

} // namespace

DocumentService::MoveResult DocumentService::Move(const QString &id, const QString &targetId,
                                                  const QString &targetPath, const QString &targetCode,
                                                  const std::function<bool(const QString &)> &confirmReplace)
{
    // The target's folder and code from its rows, when it is there (the caller's tree may be stale).
    auto targetOf = [&](QString &path, QString &code) {
        const Place place = PlaceOf(targetId);
        path = place.found ? place.relFolder : targetPath;
        code = place.found ? place.code : targetCode;
    };
    QString path, code;
    targetOf(path, code);

    // A first pass without the lock and without touching anything finds the replace question, so
    // that no clerk waits for the answer.
    QString asked;
    MoveResult dry = moveLocked(id, targetId, path, code, [&](const QString &name) {
        asked = name;
        return true;
    }, true, nullptr);
    if (dry.outcome == MoveOutcome::SameFolder) return dry;
    bool answer = false;
    if (!asked.isEmpty()) {
        answer = confirmReplace && confirmReplace(asked);
        if (!answer) {
            dry.outcome = MoveOutcome::Declined;
            return dry;
        }
    }

    // Under the lock everything is worked out again from the rows; a replacement nobody was asked
    // about is not made.
    CatalogueTransaction t(m_db, CatalogueLock::Documents);
    {
        std::vector<qint64> held{targetId.trimmed().toLongLong()};
        if (const std::optional<Details> d = Find(id)) held.push_back(d->parentId.toLongLong());
        t.lockCategories(held);
    }
    targetOf(path, code);
    const MoveResult result =
        moveLocked(id, targetId, path, code, [&](const QString &) { return !asked.isEmpty() && answer; }, false, &t);
    t.commit(); // when nothing moved: ends the transaction
    return result;
}

DocumentService::MoveResult DocumentService::moveLocked(const QString &id, const QString &targetId,
                                                        const QString &targetPath, const QString &targetCode,
                                                        const std::function<bool(const QString &)> &confirmReplace,
                                                        bool dryRun, CatalogueTransaction *locked)
{
    MoveResult result;
    const std::optional<Details> d = Find(id);
    if (!d) return result; // the row is gone: nothing to move
    const QString fileName = d->fileName;
    result.fileName = fileName;

    if (folderKey(targetPath) == folderKey(d->path)) return result; // already lies there

    // A stored name or folder that would lead out of the library is not followed.
    if (!StaysInLibrary(d->path, fileName)) {
        result.outcome = MoveOutcome::SourceMissing;
        return result;
    }
    if (!StaysInLibrary(targetPath, fileName)) {
        result.outcome = MoveOutcome::CopyFailed;
        return result;
    }

    const QString sourceFolder = LawPaths::join(m_lawDir, d->path.trimmed());
    const QString targetFolder = LawPaths::join(m_lawDir, targetPath.trimmed());
    const QString source = sourceFolder + QLatin1Char('/') + fileName;
    const QString target = targetFolder + QLatin1Char('/') + fileName;

    // Only a plain, readable file is moved; a folder or a link in its place is not the document.
    {
        const QFileInfo info(source);
        QFile probe(source);
        if (info.isSymLink() || !info.isFile() || !probe.open(QIODevice::ReadOnly)) {
            result.outcome = MoveOutcome::SourceMissing;
            return result;
        }
    }
    // Two stored folders that are one folder on disk: the document already lies there.
    const QString canonicalTarget = QFileInfo(targetFolder).canonicalFilePath();
    if (!canonicalTarget.isEmpty() && canonicalTarget == QFileInfo(sourceFolder).canonicalFilePath())
        return result;

    result.outcome = MoveOutcome::CopyFailed;
    if (!QFileInfo(targetFolder).isDir()) return result;
    // A name that differs only in letter case is the same document: that one is replaced.
    const QString existingName = ExistingName(targetFolder, fileName);
    const QString existing = existingName.isEmpty() ? target : targetFolder + QLatin1Char('/') + existingName;
    const bool replaces = !existingName.isEmpty();
    if (replaces && FolderOps::IsRealFolder(existing)) return result; // a folder holds the name: nothing to replace

    const QString ext = LawPaths::upperExtension(fileName);
    // A page has its companion folder; so has a searchable scan, the scan as it came kept in it.
    const bool scan = ext == QLatin1String(".PDF");
    const bool page = ext == QLatin1String(".HTML") || ext == QLatin1String(".HTM")
                      || (scan && (!OriginalOf(source).isEmpty() || (replaces && !OriginalOf(existing).isEmpty())));
    const QString companionName = LawPaths::baseName(fileName) + QStringLiteral(".files");
    const QString sourceCompanion = sourceFolder + QLatin1Char('/') + companionName;
    const QString targetCompanion = targetFolder + QLatin1Char('/') + companionName;
    const QString existingCompanionName = ExistingName(targetFolder, companionName);
    const QString existingCompanion =
        existingCompanionName.isEmpty() ? targetCompanion : targetFolder + QLatin1Char('/') + existingCompanionName;
    // A category of the companion's name is no companion: it stays where it is, and the page may
    // not go where a category holds its companion's name.
    if (const QString problem = CompanionProblem(targetId.trimmed(), fileName, page); !problem.isEmpty()) throw ZError(problem);
    if (const QString problem = LinkProblem(targetPath); !problem.isEmpty()) throw ZError(problem);
    const bool carriesCompanion = page && FolderOps::IsRealFolder(sourceCompanion)
                                  && CompanionProblem(d->parentId, fileName, page).isEmpty();
    // The replaced page's companion folder goes with it; any other holder of the name stays, and
    // the moved page could not find its own folder: then nothing moves.
    const bool replacesCompanion = replaces && page && !existingCompanionName.isEmpty();
    if (carriesCompanion && !replacesCompanion && !existingCompanionName.isEmpty()) return result;

    if (replaces) {
        if (!confirmReplace || !confirmReplace(fileName)) {
            result.outcome = MoveOutcome::Declined;
            return result;
        }
    }

    if (dryRun) {
        result.outcome = MoveOutcome::Moved; // what it would do; nothing is touched
        return result;
    }

    // Copies under scratch names; nothing of the target is touched yet.
    const QString madeFile = FolderOps::ScratchPath(targetFolder);
    QString madeCompanion;
    auto dropCopies = [&] {
        FileSwaps::remove(madeFile);
        FileSwaps::remove(madeCompanion);
    };
    const FolderOps::CopyReport fileCopy = FolderOps::CopyFolderTree(source, madeFile, true);
    if (!fileCopy.complete() || fileCopy.copiedTo != madeFile || !QFileInfo(madeFile).isFile()) {
        if (fileCopy.copiedTo != madeFile) FileSwaps::remove(fileCopy.copiedTo);
        dropCopies();
        return result;
    }
    bool companionWhole = true;
    if (carriesCompanion) {
        madeCompanion = FolderOps::ScratchPath(targetFolder);
        const FolderOps::CopyReport folderCopy = FolderOps::CopyFolderTree(sourceCompanion, madeCompanion, true);
        if (folderCopy.copiedTo != madeCompanion) FileSwaps::remove(folderCopy.copiedTo);
        companionWhole = folderCopy.complete() && folderCopy.copiedTo == madeCompanion;
        if (!FolderOps::IsRealFolder(madeCompanion)) madeCompanion.clear();
    }

    // Swap in: the replaced document (and its folder) set aside, the copies under their names.
    FileSwaps swaps;
    const QString keptFile = replaces ? FolderOps::ScratchPath(targetFolder) : QString();
    const QString keptCompanion = replacesCompanion ? FolderOps::ScratchPath(targetFolder) : QString();
    // From here on a program ended half-way is mended from the intent at the next start: taken
    // back while the row names the old place, finished once it names the new one.
    std::optional<Journal::Intent> recordedIntent;
    try {
        recordedIntent.emplace(m_lawDir, QStringLiteral("move-doc"),
                           Journal::Fields{{QStringLiteral("id"), d->id}, {QStringLiteral("targetPath"), targetPath},
                            {QStringLiteral("source"), source}, {QStringLiteral("target"), target},
                            {QStringLiteral("madeFile"), madeFile}, {QStringLiteral("madeCompanion"), madeCompanion},
                            {QStringLiteral("keptFile"), keptFile}, {QStringLiteral("keptCompanion"), keptCompanion},
                            {QStringLiteral("sourceCompanion"), carriesCompanion && companionWhole ? sourceCompanion : QString()},
                            {QStringLiteral("targetCompanion"), targetCompanion}, {QStringLiteral("existing"), existing},
                            {QStringLiteral("existingCompanion"), existingCompanion}});
    } catch (...) {
        dropCopies(); // nothing of the target was touched
        throw;
    }
    Journal::Intent &intent = *recordedIntent;
    StepHook::Reached("move-doc.intent");
    const bool swapped = (!replaces || swaps.rename(existing, keptFile)) && swaps.rename(madeFile, target)
                         && (!replacesCompanion || swaps.rename(existingCompanion, keptCompanion))
                         && (madeCompanion.isEmpty() || swaps.rename(madeCompanion, targetCompanion));
    if (!swapped) {
        swaps.undo();
        dropCopies();
        intent.finish();
        return result;
    }
    StepHook::Reached("move-doc.swapped");

    try {
        // The replaced rows and the moved row change together or not at all.
        m_db.inTransaction([&] {
            AdoQuery q(m_db);
            if (replaces) LawSql::deleteDocumentByNameAndCode(q, fileName, targetCode);
            LawSql::moveDocument(q, d->id.toLongLong(), targetId.trimmed().toLongLong(), targetPath, targetCode);
            // A copy has a time of its own: the stamp follows the file to its place.
            FileStamps::Moved(m_db, d->id.toLongLong(), target);
        });
        // The rows are committed before the originals go.
        if (locked) locked->commit();
    } catch (...) {
        swaps.undo();
        dropCopies();
        intent.finish();
        throw;
    }
    StepHook::Reached("move-doc.rows");

    // The rows name the new place: what was set aside and the originals go.
    FileSwaps::remove(keptFile);
    FileSwaps::remove(keptCompanion);
    QFile::remove(source);
    if (carriesCompanion && companionWhole) FolderOps::DeleteFolderTree(sourceCompanion, true);
    intent.finish();
    result.outcome = carriesCompanion && !companionWhole ? MoveOutcome::CompanionIncomplete : MoveOutcome::Moved;
    return result;
}

bool DocumentService::mendMove(const QMap<QString, QString> &f)
{
    auto field = [&](const char *key) { return f.value(QLatin1String(key)); };
    // Every path of the intent lies in the library; one that does not was not written here.
    const QString root = m_lawDir.endsWith(QLatin1Char('/')) ? m_lawDir : m_lawDir + QLatin1Char('/');
    for (auto it = f.cbegin(); it != f.cend(); ++it) {
        if (it.key() == QLatin1String("id") || it.key() == QLatin1String("targetPath") || it.value().isEmpty()) continue;
        if (!it.value().startsWith(root) || it.value().contains(QLatin1String("/../"))) return true;
    }
    const std::optional<Details> d = Find(field("id"));
    const bool rowsDone = d && folderKey(d->path) == folderKey(field("targetPath"));
    if (rowsDone) {
        FileSwaps::remove(field("keptFile"));
        FileSwaps::remove(field("keptCompanion"));
        const QFileInfo source(field("source"));
        if (source.exists() && !source.isDir()) QFile::remove(field("source"));
        if (!field("sourceCompanion").isEmpty()) FolderOps::DeleteFolderTree(field("sourceCompanion"), true);
        return true;
    }
    // The row names the old place: the renames are taken back, last first, as far as they were done.
    std::vector<std::pair<QString, QString>> renames;
    const QString existing = field("existing").isEmpty() ? field("target") : field("existing");
    const QString existingCompanion = field("existingCompanion").isEmpty() ? field("targetCompanion") : field("existingCompanion");
    if (!field("keptFile").isEmpty()) renames.push_back({existing, field("keptFile")});
    renames.push_back({field("madeFile"), field("target")});
    if (!field("keptCompanion").isEmpty()) renames.push_back({existingCompanion, field("keptCompanion")});
    if (!field("madeCompanion").isEmpty()) renames.push_back({field("madeCompanion"), field("targetCompanion")});
    for (auto it = renames.rbegin(); it != renames.rend(); ++it)
        if (!FolderOps::ExistsNoFollow(it->first) && FolderOps::ExistsNoFollow(it->second))
            FolderOps::RenameNoReplace(it->second, it->first);
    FileSwaps::remove(field("madeFile"));
    FileSwaps::remove(field("madeCompanion"));
    return true;
}
