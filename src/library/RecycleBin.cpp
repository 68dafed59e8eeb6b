/*
 * Moves deleted documents and categories into a folder inside the library and their rows into
 * ZvBin and ZvBinDocument, then restores them or removes them for good. Files and rows cannot
 * change in one step, so a journal intent names the files before they move or are deleted, and the
 * transaction's commit decides the outcome. Mend reads the committed rows to learn which way an
 * interrupted operation went, then brings the files into line with them. An empty Restored text
 * marks an entry still in the bin; a restore stamps it and leaves the row until emptying or expiry
 * deletes it. The intent's field names and the entry folder's layout are shared between the
 * putting, the restoring and Mend, and have to change together.
 */
#include "library/RecycleBin.h"

#include "categories/CategoryService.h"
#include "library/DocumentService.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/IniFile.h"
#include "storage/Journal.h"
#include "storage/LawPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <exception>
#include <optional>

namespace {

// The stored form of a moment: UTC, so that entries written on machines in other zones compare.
QString stamp(const QDateTime &t)
{
    // The fixed width down to the millisecond makes text order equal time order, which the sorting
    // in List and the "DeletedAt < ?" of Expire rely on. For example, 08:00 in a UTC+8 zone is
    // stored as 00:00:00.000Z.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// Entry names travel in one intent field, "/"-separated: no file or folder name holds a "/".
QString joined(const QStringList &names) { return names.join(QLatin1Char('/')); }
// Skipping empty parts turns an empty field into an empty list instead of one empty name, so an
// intent written without files gives Mend nothing to move.
QStringList split(const QString &text) { return text.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

bool isPage(const QString &name)
{
    const QString ext = LawPaths::upperExtension(name);
    return ext == QLatin1String(".HTML") || ext == QLatin1String(".HTM");
}

// Removes a folder of the bin only when nothing is left in it.
void removeIfEmpty(const QString &folder)
{
    // rmdir refuses a folder that still holds something, so a file that could not be moved out
    // keeps its folder. The result is ignored because a leftover empty folder does no harm to the
    // rows.
    if (FolderOps::IsRealFolder(folder)) QDir().rmdir(folder);
}

// An entry's folder name as the program makes it (never "..", never a path).
bool entryNameOk(const QString &name)
{
    // The name comes from a row or a journal field and is appended to the bin's path, also before
    // a whole tree is deleted. An empty name would mean the bin itself, and ".." the library
    // folder above it.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") && name != QLatin1String("..");
}

QString cannotMoveText(const QString &path)
{
    return QStringLiteral("无法把“%1”移入回收站，没有删除。请检查文件是否正在使用或有没有权限。").arg(path);
}

} // namespace

RecycleBin::RecycleBin(AdoConnection &db, QString lawDirPath) : m_db(db), m_lawDir(std::move(lawDirPath)) {}

QString RecycleBin::FolderName() { return QStringLiteral(".zvbin"); }

int RecycleBin::KeptDays(const QString &settingsFile)
{
    // A missing, non-numeric, zero or negative setting falls back to kDefaultDays: "45" gives 45,
    // while "0" and "abc" give the default. Zero therefore does not mean "delete at once".
    bool ok = false;
    const int days = IniFile::readString(settingsFile, QStringLiteral("Config"), QStringLiteral("RecycleDays")).toInt(&ok);
    return ok && days >= 1 ? days : kDefaultDays;
}

// The bin lies directly under the library folder, so files are put in and taken out by a rename
// rather than a copy.
QString RecycleBin::binFolder() const { return m_lawDir + QLatin1Char('/') + FolderName(); }

QString RecycleBin::ensureBinFolder() const
{
    const QString bin = binFolder();
    // This runs before an intent exists or a file has moved, so both refusals below can simply
    // throw with nothing to undo.
    if (FolderOps::IsRealFolder(bin)) return bin;
    if (FolderOps::ExistsNoFollow(bin))
        throw ZError(QStringLiteral("“%1”不是回收站的文件夹（它是一个文件或链接），没有删除。请把它移走后再试。").arg(bin));
    QString error;
    if (!FolderOps::MakeFolderPath(bin, &error)) throw ZError(error + QStringLiteral("，没有删除。"));
    return bin;
}

QString RecycleBin::newEntryName() const
{
    // The name is 17 digits of UTC time, a dash and 10 hex digits, so it passes entryNameOk and
    // sorts by time.
    const QString time = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    for (;;) {
        // The mask keeps 40 random bits, exactly 10 hex digits; padding keeps the width, so 0x2a
        // becomes 000000002a. Only this part changes when a name is taken and the loop goes round
        // again.
        const QString name = time + QLatin1Char('-')
                             + QString::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFull, 16).rightJustified(10, QLatin1Char('0'));
        // The name is checked here but not reserved: the caller's MakeFolder creates it, and a
        // failure there stops the operation.
        if (!FolderOps::ExistsNoFollow(binFolder() + QLatin1Char('/') + name)) return name;
    }
}

// ---- putting into the bin ----

void RecycleBin::keepRow(qint64 binId, qint64 documentId)
{
    // The documents this one changed lose the link when its row goes (the validity trigger): the
    // bin keeps who they are, to link them again at the restore.
    AdoQuery q(m_db);
    // This list has to be read before the document's row is deleted. It is stored as
    // comma-separated IDs, such as "12,40", which Restore splits again.
    QStringList changed;
    for (q.open(QStringLiteral("select ID from LawValidity where ChangedBy = ? order by ID"), {documentId}); !q.eof(); q.next())
        changed << q.fieldAsString(0);
    // The copy is made inside the database by one statement. The left join keeps a document that
    // has no validity row, storing State 0 and an empty Since; Restore takes State 0 to mean that
    // no validity row is to be made.
    q.exec(QStringLiteral(
               "insert into ZvBinDocument (BinID, ID, ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate,"
               " Path, ObjName, State, Since, ChangedBy, Changed)"
               " select ?, i.ID, i.ParentID, i.FileName, i.QueryWord, i.CallUnit, i.CallCode, i.CallDate, i.Path,"
               " i.ObjName, coalesce(v.State, 0), coalesce(v.Since, ''), v.ChangedBy, ?"
               " from LawInfo i left join LawValidity v on v.ID = i.ID where i.ID = ?"),
           {binId, changed.join(QLatin1Char(',')), documentId});
}

// After a failed step: the rows say what happened, so Mend takes the files back, or keeps them in
// the bin when the commit went through after all. A connection lost meanwhile leaves it to the
// next start. The step's own failure is what the clerk is told.
void RecycleBin::mendAndRethrow(const QString &kind, const Journal::Fields &fields, Journal::Intent &intent,
                                std::exception_ptr failure)
{
    try {
        // The intent is finished only when Mend reports the matter settled. If Mend throws, the
        // intent stays open and the original failure is still the one passed on.
        if (Mend(kind, fields)) intent.finish();
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

void RecycleBin::PutDocuments(const QStringList &ids)
{
    // Each document has a transaction of its own. If the third one fails, the first two stay in
    // the bin and the rest are not touched.
    for (const QString &id : ids) putDocument(id);
}

void RecycleBin::putDocument(const QString &id)
{
    // The files go into the entry's folder under the catalogue lock, then the rows move into the
    // bin's tables in the same transaction: whatever ends it, Mend puts right what the rows say.
    Journal::Fields fields;
    // The intent and the failure are declared outside the block so that they outlive the
    // transaction: mending and finishing both happen after it has ended.
    std::optional<Journal::Intent> intent;
    std::exception_ptr failure;
    {
        CatalogueTransaction t(m_db, CatalogueLock::Documents);
        DocumentService docs(m_db, m_lawDir);
        const std::optional<DocumentService::Details> d = docs.Find(id);
        if (!d) return; // deleted meanwhile
        // The category can be locked only now, because the document's row had to be read first to
        // tell which one it is.
        t.lockCategories({d->parentId.toLongLong()});
        const QString bin = ensureBinFolder();
        QStringList items;
        const QString folder = LawPaths::join(m_lawDir, d->path);
        // When the stored path does not stay in the library, the item list remains empty: the rows
        // go to the bin and no file is touched.
        if (DocumentService::StaysInLibrary(d->path, d->fileName)) {
            const QFileInfo file(QDir(folder).filePath(d->fileName));
            // The link test comes first because exists() follows links and is false for a broken
            // one. A missing file is no error, so a document whose file is already gone can still
            // be deleted.
            if (file.isSymLink() || (file.exists() && !file.isDir())) items << d->fileName;
            // A page's pictures and the Office original it was made from.
            if (isPage(d->fileName)) {
                // For "a.html" the companion is the folder "a.files" beside it.
                const QString companion = LawPaths::baseName(d->fileName) + QStringLiteral(".files");
                AdoQuery q(m_db);
                LawSql::selectTypeByName(q, d->parentId.toLongLong(), companion);
                // A category of the same name under the same parent owns that folder, so it is
                // taken along only when no such category exists.
                if (q.eof() && FolderOps::IsRealFolder(QDir(folder).filePath(companion))) items << companion;
            }
        }
        const QString entry = newEntryName();
        // Mend rebuilds the move from these fields alone, possibly in a later run of the program,
        // so they hold the names and the library-relative path it needs.
        fields = {{QStringLiteral("id"), d->id},         {QStringLiteral("path"), d->path},
                  {QStringLiteral("name"), d->fileName}, {QStringLiteral("parent"), d->parentId},
                  {QStringLiteral("entry"), entry},      {QStringLiteral("items"), joined(items)}};
        // Without the intent a kill could strand the files in the bin: a full disk refuses.
        intent.emplace(m_lawDir, QStringLiteral("bin-doc"), fields);
        StepHook::Reached("bin-doc.intent");
        try {
            const QString entryDir = bin + QLatin1Char('/') + entry;
            if (!FolderOps::MakeFolder(entryDir)) throw ZError(cannotMoveText(entryDir));
            for (const QString &item : std::as_const(items)) {
                // A failure on the second item leaves the first one already in the bin. Throwing
                // leads to Mend, which finds no ZvBin row for the entry and moves the first one
                // back.
                if (!FolderOps::RenameNoReplace(QDir(folder).filePath(item), entryDir + QLatin1Char('/') + item))
                    throw ZError(cannotMoveText(QDir(folder).filePath(item)));
                StepHook::Reached(item == d->fileName ? "bin-doc.file" : "bin-doc.companion");
            }
            AdoQuery q(m_db);
            // Kind 0 is a document and 1 a category. For a document both CategoryID and ParentID
            // hold the category it was in, and Place holds that category's folder.
            q.exec(QStringLiteral("insert into ZvBin (Kind, Name, CategoryID, ParentID, Place, Folder, DeletedAt)"
                                  " values (0, ?, ?, ?, ?, ?, ?) returning ID"),
                   {d->fileName, d->parentId.toLongLong(), d->parentId.toLongLong(), d->path, entry,
                    stamp(QDateTime::currentDateTimeUtc())});
            const qint64 binId = q.fieldAsString(0).toLongLong();
            // The copy must come before the deletion below, since it selects from the rows that
            // the deletion removes.
            keepRow(binId, d->id.toLongLong());
            LawSql::deleteDocument(q, d->id.toLongLong());
            q.close();
            t.commit();
        } catch (...) {
            // The exception is kept rather than handled here, because the transaction is still
            // open. Mend must see what the database finally holds, not rows still pending.
            failure = std::current_exception();
        }
    }
    // A failure is recorded only after the intent was made, so dereferencing it is valid here.
    // Errors thrown earlier leave the method directly, before a file has moved.
    if (failure) mendAndRethrow(QStringLiteral("bin-doc"), fields, *intent, failure);
    StepHook::Reached("bin-doc.rows");
    // If the program ends between the commit and this line, the intent is still open; Mend then
    // finds the ZvBin row and leaves the files in the bin.
    intent->finish();
}

void RecycleBin::PutCategory(const QString &id)
{
    const qint64 objId = id.toLongLong();
    Journal::Fields fields;
    std::optional<Journal::Intent> intent;
    std::exception_ptr failure;
    {
        CatalogueTransaction t(m_db, CatalogueLock::Categories);
        CategoryService categories(m_db, m_lawDir);
        const std::optional<QString> rel = categories.FolderOf(id);
        // ID 0 is the top of the tree, and text that is no number also converts to 0; both are
        // left alone without an error.
        if (!rel || objId == 0) return; // gone already
        AdoQuery q(m_db);
        LawSql::selectFirstChild(q, objId);
        // A category with subcategories is refused, so one entry holds a single category and the
        // documents directly in it.
        if (!q.eof()) throw ZError(CategoryService::ChildrenLeftText());
        LawSql::selectType(q, objId);
        if (q.eof()) return;
        const QString name = q.fieldAsString(QStringLiteral("Objjc"));
        const qint64 parent = q.fieldAsString(QStringLiteral("ParentID")).toLongLong();
        q.close();
        const QString bin = ensureBinFolder();
        const QString folder = LawPaths::join(m_lawDir, *rel);
        // A category whose folder is missing can still be deleted; only its rows then move. Where
        // the folder exists it goes in one rename, including files that no row names.
        const bool hasFolder = CategoryService::InsideLibrary(*rel) && FolderOps::ExistsNoFollow(folder);
        // Only the last part of the path is used inside the entry: "A/B" is stored as "B" under
        // the entry folder. Restore derives the same name from Place.
        const QString inBin = QFileInfo(folder).fileName();
        const QString entry = newEntryName();
        fields = {{QStringLiteral("id"), id},       {QStringLiteral("folder"), *rel}, {QStringLiteral("entry"), entry},
                  {QStringLiteral("items"), hasFolder ? inBin : QString()}};
        intent.emplace(m_lawDir, QStringLiteral("bin-type"), fields);
        StepHook::Reached("bin-type.intent");
        try {
            const QString entryDir = bin + QLatin1Char('/') + entry;
            if (!FolderOps::MakeFolder(entryDir)) throw ZError(cannotMoveText(entryDir));
            if (hasFolder && !FolderOps::RenameNoReplace(folder, entryDir + QLatin1Char('/') + inBin))
                throw ZError(QStringLiteral("无法把文件夹“%1”移入回收站，类别没有删除").arg(folder));
            StepHook::Reached("bin-type.folder");
            q.exec(QStringLiteral("insert into ZvBin (Kind, Name, CategoryID, ParentID, Place, Folder, DeletedAt)"
                                  " values (1, ?, ?, ?, ?, ?, ?) returning ID"),
                   {name, objId, parent, *rel, entry, stamp(QDateTime::currentDateTimeUtc())});
            const qint64 binId = q.fieldAsString(0).toLongLong();
            QList<qint64> ids;
            // The IDs are collected to the end before keepRow runs statements of its own for each
            // of them.
            for (q.open(QStringLiteral("select ID from LawInfo where ParentID = ? order by ID"), {objId}); !q.eof(); q.next())
                ids << q.fieldAsString(0).toLongLong();
            // All documents are copied before the first deletion below. Otherwise links between
            // documents of this same category would be lost before they were recorded.
            for (const qint64 doc : std::as_const(ids)) keepRow(binId, doc);
            LawSql::deleteType(q, objId);
            LawSql::deleteDocumentsOfType(q, objId);
            q.close();
            t.commit();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) mendAndRethrow(QStringLiteral("bin-type"), fields, *intent, failure);
    StepHook::Reached("bin-type.rows");
    intent->finish();
}

// ---- what the bin holds ----

std::vector<RecycleBin::Entry> RecycleBin::List()
{
    std::vector<Entry> out;
    AdoQuery q(m_db);
    // The top category comes first in the tree's order.
    LawSql::selectAllTypes(q);
    const QString top = q.eof() ? QString() : q.fieldAsString(QStringLiteral("objjc"));
    q.close();
    // Entries already restored keep their rows, so they have to be filtered out here. The newest
    // come first, and the ID settles equal times.
    q.open(QStringLiteral("select b.ID, b.Kind, b.Name, b.Place, b.DeletedAt, b.DeletedBy,"
                          " (select count(*) from ZvBinDocument d where d.BinID = b.ID)"
                          " from ZvBin b where b.Restored = '' order by b.DeletedAt desc, b.ID desc"));
    for (; !q.eof(); q.next()) {
        Entry e;
        e.id = q.fieldAsString(0);
        e.category = q.fieldAsString(1) == QLatin1String("1");
        e.name = q.fieldAsString(2);
        // A category stored as "A/B" shows the place "A" and, under a top category called Top, the
        // place name "Top/A". One stored as "A" gets an empty place and the name "Top". A
        // document's place is used as it stands.
        QString place = LawPaths::toNative(q.fieldAsString(3));
        // A category's own folder is its place: it was in the one above.
        if (e.category) place = place.contains(QLatin1Char('/')) ? place.section(QLatin1Char('/'), 0, -2) : QString();
        e.place = place;
        e.placeName = place.isEmpty() ? top : top + QLatin1Char('/') + place;
        e.deletedAt = QDateTime::fromString(q.fieldAsString(4), Qt::ISODateWithMs);
        e.deletedBy = q.fieldAsString(5);
        e.documents = q.fieldAsString(6).toInt();
        out.push_back(std::move(e));
    }
    return out;
}

int RecycleBin::DocumentCount(const QString &categoryId)
{
    AdoQuery q(m_db);
    // This counts documents directly in the category, not those of subcategories, which matches
    // what PutCategory takes along.
    q.open(QStringLiteral("select count(*) from LawInfo where ParentID = ?"), {categoryId.toLongLong()});
    return q.eof() ? 0 : q.fieldAsString(0).toInt();
}

// ---- restoring ----

QString RecycleBin::ensureCategory(const QString &relFolder, qint64 knownId)
{
    CategoryService categories(m_db, m_lawDir);
    // 0 stands for the top of the tree, which has no row to look up.
    if (knownId == 0) return QStringLiteral("0");
    // A category that still exists is used by its ID, even if it has been renamed or moved since
    // the deletion.
    if (knownId > 0 && categories.FolderOf(QString::number(knownId))) return QString::number(knownId);
    // Gone: each level of its folder path is found by name, or made again.
    QString parent = QStringLiteral("0"), parentRel;
    // With "A/B" where A exists and B is gone, the first round finds A and the second makes B
    // beneath it. An empty path runs no round and gives the top.
    for (const QString &name : LawPaths::toNative(relFolder).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        AdoQuery q(m_db);
        LawSql::selectTypeByName(q, parent.toLongLong(), name);
        if (!q.eof()) {
            parent = q.fieldAsString(QStringLiteral("ObjID"));
            q.close();
            // The folder is asked of the category that was found, so the next level is made under
            // its present folder; the joined path is only the fallback.
            parentRel = categories.FolderOf(parent).value_or(LawPaths::childRelative(parentRel, name));
            continue;
        }
        q.close();
        const TMyData made = categories.Add(parent, parentRel, name);
        parent = made.RowId;
        parentRel = made.RelFolder;
    }
    return parent;
}

QString RecycleBin::Restore(const QString &entryId)
{
    AdoQuery q(m_db);
    q.open(QStringLiteral("select Kind, Name, CategoryID, ParentID, Place, Folder, Restored from ZvBin where ID = ?"),
           {entryId.toLongLong()});
    // This early check avoids making categories for an entry that is already gone. It holds no
    // lock, so the claim inside the transaction below is what decides.
    if (q.eof() || !q.fieldAsString(QStringLiteral("Restored")).isEmpty()) throw ZError(GoneText(QString()));
    const bool category = q.fieldAsString(QStringLiteral("Kind")) == QLatin1String("1");
    const QString name = q.fieldAsString(QStringLiteral("Name"));
    const qint64 categoryId = q.fieldAsString(QStringLiteral("CategoryID")).toLongLong();
    const qint64 parentId = q.fieldAsString(QStringLiteral("ParentID")).toLongLong();
    const QString place = q.fieldAsString(QStringLiteral("Place"));
    const QString entry = q.fieldAsString(QStringLiteral("Folder"));
    q.close();
    if (!entryNameOk(entry)) throw ZError(GoneText(name));
    const QString entryDir = binFolder() + QLatin1Char('/') + entry;

    // The category it goes into, made again when it is gone (outside the restore's transaction:
    // a category made is complete by itself).
    QString target;
    QString sub; // a category entry's folder inside the entry
    if (!category) {
        target = ensureCategory(place, categoryId);
    } else {
        const QString native = LawPaths::toNative(place);
        const QString parentRel = native.contains(QLatin1Char('/')) ? native.section(QLatin1Char('/'), 0, -2) : QString();
        const QString parent = ensureCategory(parentRel, parentId);
        // This must give the same name that PutCategory used for the folder inside the entry.
        sub = native.section(QLatin1Char('/'), -1);
        CategoryService categories(m_db, m_lawDir);
        if (categories.FolderOf(QString::number(categoryId))) {
            target = QString::number(categoryId);
        } else {
            AdoQuery t(m_db);
            LawSql::selectTypeByName(t, parent.toLongLong(), name);
            // A same-named category under the parent receives the documents. This also finds the
            // category made by an earlier restore that failed afterwards, so a second try does not
            // make another.
            if (!t.eof()) {
                target = t.fieldAsString(QStringLiteral("ObjID"));
            } else {
                t.close();
                target = categories.Add(parent, categories.FolderOf(parent).value_or(QString()), name, true).RowId;
            }
        }
    }

    const QString source = sub.isEmpty() ? entryDir : entryDir + QLatin1Char('/') + sub;
    Journal::Fields fields;
    std::optional<Journal::Intent> intent;
    std::exception_ptr failure;
    {
        CatalogueTransaction t(m_db, CatalogueLock::Documents);
        t.lockCategories({target.toLongLong()});
        DocumentService docs(m_db, m_lawDir);
        const DocumentService::Place to = docs.PlaceOf(target);
        // The category was found or made before this transaction began, so it may have been
        // deleted since.
        if (!to.found) throw ZError(DocumentService::CategoryGoneText());
        // The entry is this clerk's to restore only while nobody else restored or emptied it.
        AdoQuery claim(m_db);
        // Of two clerks restoring the same entry, one changes the row and the other changes none
        // and is refused. The stamp belongs to the transaction, so a restore that fails leaves the
        // entry in the bin.
        claim.exec(QStringLiteral("update ZvBin set Restored = ? where ID = ? and Restored = ''"),
                   {stamp(QDateTime::currentDateTimeUtc()), entryId.toLongLong()});
        if (claim.rowsAffected() != 1) throw ZError(GoneText(name));
        const QString folder = LawPaths::join(m_lawDir, to.relFolder);
        QStringList items;
        // The folder's real contents are listed, not the names in the rows, so companions, hidden
        // files and files without a document come back too. If the folder is missing, only the
        // rows return.
        if (FolderOps::IsRealFolder(source))
            items = QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        std::vector<QVariantList> rows;
        {
            AdoQuery d(m_db);
            // The r[...] indexes below follow this column order: 0 ID, 1 FileName, 2 to 5
            // QueryWord to CallDate, 6 State, 7 Since, 8 ChangedBy, 9 Changed.
            d.open(QStringLiteral("select ID, FileName, QueryWord, CallUnit, CallCode, CallDate, State, Since, ChangedBy,"
                                  " Changed from ZvBinDocument where BinID = ? order by ID"),
                   {entryId.toLongLong()});
            for (; !d.eof(); d.next()) {
                QVariantList r;
                for (int i = 0; i < 10; ++i) r << d.fieldAsString(i);
                rows.push_back(r);
            }
        }
        // Nothing in the category may be replaced: a same-named file or document refuses it whole.
        for (const QString &item : std::as_const(items)) {
            // These checks run before the intent is written and before a file moves, so a refusal
            // needs no mending: the transaction ends uncommitted and the claim goes with it.
            const QString there = DocumentService::ExistingName(folder, item);
            if (!there.isEmpty())
                throw ZError(QStringLiteral("类别中已经有“%1”，“%2”没有恢复。请先把那个文件改名或移走后再试。").arg(there, name));
        }
        // Documents are checked apart from files, because a row can name a document whose file is
        // missing on disk.
        for (const QVariantList &r : rows) {
            AdoQuery d(m_db);
            LawSql::selectDocumentByName(d, target.toLongLong(), r[1].toString());
            if (!d.eof())
                throw ZError(QStringLiteral("类别中已经有文件“%1”，“%2”没有恢复。请先把那个文件改名或移走后再试。").arg(r[1].toString(), name));
        }
        fields = {{QStringLiteral("bin"), entryId},       {QStringLiteral("entry"), entry},
                  {QStringLiteral("sub"), sub},           {QStringLiteral("target"), target},
                  {QStringLiteral("folder"), to.relFolder}, {QStringLiteral("items"), joined(items)}};
        intent.emplace(m_lawDir, QStringLiteral("bin-restore"), fields);
        StepHook::Reached("bin-restore.intent");
        try {
            for (const QString &item : std::as_const(items)) {
                if (!FolderOps::RenameNoReplace(source + QLatin1Char('/') + item, QDir(folder).filePath(item)))
                    throw ZError(QStringLiteral("无法把“%1”从回收站移回类别，没有恢复。").arg(item));
                StepHook::Reached("bin-restore.file");
            }
            // The record calls the rows coming back a restore, not an addition.
            m_db.markChanges(AdoConnection::ChangeMark::Restored);
            AdoQuery w(m_db);
            for (const QVariantList &r : rows) {
                // The document keeps its ID when nothing took it meanwhile, so what refers to it
                // (the change record, the content index) still finds it.
                const qint64 oldId = r[0].toString().toLongLong();
                w.open(QStringLiteral("select 1 from LawInfo where ID = ?"), {oldId});
                // When another document holds the old ID, the restored one gets a new ID, and its
                // old links to the documents it changed are not set again.
                const bool idFree = w.eof();
                const QVariantList values{target.toLongLong(), r[1], r[2], r[3], r[4], r[5], to.relFolder, to.code};
                if (idFree)
                    w.exec(QStringLiteral("insert into LawInfo (ID, ParentID, FileName, QueryWord, CallUnit, CallCode,"
                                          " CallDate, Path, ObjName) values (?, ?, ?, ?, ?, ?, ?, ?, ?) returning ID"),
                           QVariantList{oldId} + values);
                else
                    LawSql::insertDocument(w, {target.toLongLong(), r[1].toString(), r[2].toString(), r[3].toString(),
                                               r[4].toString(), r[5].toString(), to.relFolder, to.code});
                const QString id = w.fieldAsString(0);
                const int state = r[6].toString().toInt();
                // State 0 is what keepRow stored for a document without a validity row, so none is
                // made.
                if (state != 0) {
                    QVariant changedBy;
                    if (!r[8].toString().isEmpty()) {
                        w.open(QStringLiteral("select 1 from LawInfo where ID = ?"), {r[8].toString().toLongLong()});
                        // The link is set only if the changing document exists now. If 9 changed 5
                        // and both are in this entry, 5 comes back first without a link; when 9
                        // follows under its old ID, its Changed list "5" fills it in.
                        if (!w.eof()) changedBy = r[8].toString().toLongLong();
                    }
                    w.exec(QStringLiteral("insert into LawValidity (ID, State, Since, ChangedBy) values (?, ?, ?, ?)"),
                           {id.toLongLong(), state, r[7], changedBy});
                }
                // What it had changed names it again, unless another document took its place.
                if (idFree)
                    for (const QString &other : r[9].toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
                        w.exec(QStringLiteral("update LawValidity set ChangedBy = ? where ID = ? and ChangedBy is null"),
                               {id.toLongLong(), other.toLongLong()});
            }
            w.close();
            m_db.markChanges(AdoConnection::ChangeMark::None);
            t.commit();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) mendAndRethrow(QStringLiteral("bin-restore"), fields, *intent, failure);
    StepHook::Reached("bin-restore.rows");
    // The inner folder has to go before the entry folder, because a folder that still contains
    // another cannot be removed.
    if (!sub.isEmpty()) removeIfEmpty(source);
    removeIfEmpty(entryDir);
    intent->finish();
    // The caller gets the category the documents are in now, which may have a different ID from
    // the one they were deleted from.
    return target;
}

// ---- emptying ----

bool RecycleBin::MayEmpty()
{
    if (!m_db.onServer()) return true;
    AdoQuery q(m_db);
    // Emptying deletes from both tables, so one missing right is enough to say no.
    q.open(QStringLiteral("select has_table_privilege('ZvBin', 'DELETE') and has_table_privilege('ZvBinDocument', 'DELETE')"));
    const QString v = q.fieldAsString(0).toLower();
    // The server's boolean is read as text and accepted as either "true" or "t".
    return v == QLatin1String("true") || v == QLatin1String("t");
}

int RecycleBin::emptyWhere(const QString &condition, const QVariantList &values)
{
    // The rows go first, naming the folders in the intent; the folders once the rows are gone. An
    // entry restored meanwhile (its Restored set) keeps its files.
    QStringList folders;
    int emptied = 0;
    std::optional<Journal::Intent> intent;
    {
        CatalogueTransaction t(m_db, CatalogueLock::Documents);
        AdoQuery q(m_db);
        // The condition is joined into the statement as text, so it must stay a fixed phrase from
        // the callers, with changing values passed as parameters. The returned rows tell what this
        // call really deleted.
        q.exec(QStringLiteral("delete from ZvBin where ") + condition + QStringLiteral(" returning ID, Folder, Restored"), values);
        QStringList ids;
        for (; !q.eof(); q.next()) {
            ids << q.fieldAsString(0);
            // Rows of restored entries are deleted as well, but they are not counted and their
            // folders are not listed.
            if (q.fieldAsString(2).isEmpty()) {
                ++emptied;
                if (entryNameOk(q.fieldAsString(1))) folders << q.fieldAsString(1);
            }
        }
        // Nothing matched, so there is nothing to commit and no intent to write.
        if (ids.isEmpty()) return 0;
        for (const QString &id : std::as_const(ids))
            q.exec(QStringLiteral("delete from ZvBinDocument where BinID = ?"), {id.toLongLong()});
        q.close();
        // The intent is written before the commit. If the program ends in between, Mend finds the
        // rows still there and keeps the folders; after the commit it finds them gone and deletes
        // the folders.
        if (!folders.isEmpty()) intent.emplace(m_lawDir, QStringLiteral("bin-empty"), Journal::Fields{{QStringLiteral("folders"), joined(folders)}});
        t.commit();
    }
    StepHook::Reached("bin-empty.rows");
    for (const QString &f : std::as_const(folders)) {
        FolderOps::DeleteFolderTree(binFolder() + QLatin1Char('/') + f, true);
        StepHook::Reached("bin-empty.folder");
    }
    if (intent) intent->finish();
    return emptied;
}

int RecycleBin::Empty(const QStringList &entryIds)
{
    // An empty list means the whole bin, not nothing, so a caller must not pass an empty
    // selection.
    if (entryIds.isEmpty()) return emptyWhere(QStringLiteral("1 = 1"), {});
    int n = 0;
    // Each ID is a transaction of its own; an entry that another user has already removed adds 0
    // to the count.
    for (const QString &id : entryIds) n += emptyWhere(QStringLiteral("ID = ?"), {id.toLongLong()});
    return n;
}

int RecycleBin::Expire(int days, const QDateTime &now)
{
    // Zero or negative days count as one, so entries younger than a day are not expired. With 30
    // days, an entry exactly 30 days old still stays, because the comparison is strict.
    return emptyWhere(QStringLiteral("DeletedAt < ?"), {stamp(now.addDays(-std::max(days, 1)))});
}

int RecycleBin::ExpireAtStart(const QString &settingsFile)
{
    try {
        // A user without the right to delete skips the expiry quietly, so starting the program
        // does not fail over it.
        if (!MayEmpty()) return 0;
        return Expire(KeptDays(settingsFile));
    } catch (const ZError &) {
        return 0; // the next start tries again
    }
}

// ---- a program ended half-way ----

bool RecycleBin::Mend(const QString &kind, const QMap<QString, QString> &f)
{
    // Returns true when the intent is settled and may be dropped, and false for a kind it does not
    // know. The file moves test what exists first, so running it again after an interruption
    // continues where it stopped.
    const QString bin = binFolder();
    const QString entry = f.value(QStringLiteral("entry"));
    // No value means that there is no row; a value, even an empty one, means that there is. The
    // tests with "!binRows" below therefore ask about the row, not about whether the entry was
    // restored.
    auto binRows = [&](const QString &folder) {
        AdoQuery q(m_db);
        q.open(QStringLiteral("select Restored from ZvBin where Folder = ?"), {folder});
        return q.eof() ? std::optional<QString>() : std::optional<QString>(q.fieldAsString(0));
    };
    if (kind == QLatin1String("bin-empty")) {
        // A folder whose row is gone goes; one whose row stayed (the rows were not deleted) stays.
        for (const QString &folder : split(f.value(QStringLiteral("folders"))))
            if (entryNameOk(folder) && !binRows(folder)) FolderOps::DeleteFolderTree(bin + QLatin1Char('/') + folder, true);
        return true;
    }
    // Without a usable entry name no folder can be addressed, so the intent is given up as
    // settled.
    if (!entryNameOk(entry) && kind != QLatin1String("bin-empty")) return true;
    const QString entryDir = bin + QLatin1Char('/') + entry;
    const QStringList items = split(f.value(QStringLiteral("items")));

    // Takes the entry's files back to where they were; what stands there now is never replaced.
    auto moveBack = [&](const QString &from, const QString &to) {
        for (const QString &item : items) {
            const QString inBin = from + QLatin1Char('/') + item, back = QDir(to).filePath(item);
            // An item that was never moved is missing from the bin and is skipped. If something
            // stands at the old place, the item stays in the bin, and removeIfEmpty then keeps the
            // entry folder.
            if (FolderOps::ExistsNoFollow(inBin) && !FolderOps::ExistsNoFollow(back)) FolderOps::RenameNoReplace(inBin, back);
        }
    };
    if (kind == QLatin1String("bin-doc")) {
        // An existing row means that the commit went through, so the files belong in the bin and
        // nothing is moved.
        if (!binRows(entry)) {
            // The rows never moved: the document stays where it was.
            const QString path = f.value(QStringLiteral("path"));
            if (DocumentService::StaysInLibrary(path, f.value(QStringLiteral("name"))))
                moveBack(entryDir, LawPaths::join(m_lawDir, path));
            removeIfEmpty(entryDir);
        }
        return true;
    }
    if (kind == QLatin1String("bin-type")) {
        if (!binRows(entry)) {
            const QString rel = f.value(QStringLiteral("folder"));
            if (CategoryService::InsideLibrary(rel)) {
                const QString folder = LawPaths::join(m_lawDir, rel);
                // The item is the category folder itself, so it goes back into that folder's
                // parent: for "A/B", the entry's "B" returns to "A".
                moveBack(entryDir, QFileInfo(folder).path());
            }
            removeIfEmpty(entryDir);
        }
        return true;
    }
    if (kind == QLatin1String("bin-restore")) {
        AdoQuery q(m_db);
        q.open(QStringLiteral("select Restored from ZvBin where ID = ?"), {f.value(QStringLiteral("bin")).toLongLong()});
        if (q.eof()) return true; // emptied since: what came back stays where it is
        // The stamp is committed together with the document rows, so it alone tells whether the
        // restore took effect.
        const bool restored = !q.fieldAsString(0).isEmpty();
        q.close();
        const QString sub = f.value(QStringLiteral("sub"));
        const QString source = sub.isEmpty() ? entryDir : entryDir + QLatin1Char('/') + sub;
        const QString rel = f.value(QStringLiteral("folder"));
        if (!restored && CategoryService::InsideLibrary(rel)) {
            // The rows did not come back: the files return to the bin, except one that a
            // document of the category names now.
            const QString folder = LawPaths::join(m_lawDir, rel);
            // The files need the category's folder inside the entry to return to, so it is made
            // when it is not there.
            if (!sub.isEmpty() && !FolderOps::IsRealFolder(source)) FolderOps::MakeFolder(source);
            for (const QString &item : items) {
                AdoQuery d(m_db);
                LawSql::selectDocumentByName(d, f.value(QStringLiteral("target")).toLongLong(), item);
                // Moving this file into the bin would leave the document that now names it without
                // its file.
                if (!d.eof()) continue;
                const QString there = QDir(folder).filePath(item), inBin = source + QLatin1Char('/') + item;
                if (FolderOps::ExistsNoFollow(there) && !FolderOps::ExistsNoFollow(inBin)) FolderOps::RenameNoReplace(there, inBin);
            }
        } else if (restored) {
            // The restore was committed, so the files stay in the category and only the empty
            // folders are left to clear.
            if (!sub.isEmpty()) removeIfEmpty(source);
            removeIfEmpty(entryDir);
        }
        return true;
    }
    return false;
}

// ---- texts ----

QString RecycleBin::DeleteQuestion(const QString &firstName, int count)
{
    // A document is named by its title: the stored name without ".Html" or ".doc".
    const QString title = firstName.contains(QLatin1Char('.')) ? LawPaths::baseName(firstName) : firstName;
    // The count includes the document that is named: with three selected, the text gives the first
    // title and the number 3.
    const QString what = count > 1 ? QStringLiteral("将删除《%1》等 %2 个文件").arg(title).arg(count)
                                   : QStringLiteral("将删除《%1》").arg(title);
    return QStringLiteral("确定要删除选中的政策法规文件？\n") + what + QStringLiteral("，可以在回收站中恢复。");
}

QString RecycleBin::CategoryQuestion(const QString &name, int count)
{
    // An empty category gets the shorter text, without a file count.
    const QString what = count > 0 ? QStringLiteral("将删除类别“%1”及其中的 %2 个文件").arg(name).arg(count)
                                   : QStringLiteral("将删除类别“%1”").arg(name);
    return QStringLiteral("确实要删除该类别以及该类别下所有政策法规文件？\n") + what + QStringLiteral("，可以在回收站中恢复。");
}

QString RecycleBin::EmptyQuestion(int count)
{
    return QStringLiteral("确定要清空回收站？其中的 %1 项将被永久删除，不能恢复。").arg(count);
}

QString RecycleBin::GoneText(const QString &name)
{
    // The unnamed text serves the case where the entry's row could not be found, so no name is
    // known.
    if (name.isEmpty()) return QStringLiteral("这一项已经被其他用户恢复或从回收站中清除，请刷新后再试");
    return QStringLiteral("“%1”已经被其他用户恢复或从回收站中清除，请刷新后再试").arg(name);
}
