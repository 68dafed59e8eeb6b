// Documents: their rows, their files in the category folders, and adding with conversion.
#include "library/DocumentService.h"

#include "categories/CategoryService.h"

#include "library/OfficeConvert.h"
#include "library/RecycleBin.h"
#include "search/ContentIndex.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/Journal.h"
#include "storage/LawPaths.h"

#include "library/ListColumns.h"

#include <QFile>
#include <QDir>
#include <QSqlDriver>
#include <algorithm>
#include <malloc.h>
#include <sqlite3.h>
#include <string_view>
#include <QFileInfo>
#include <filesystem>

namespace {

qint64 idOf(const QString &id)
{
    return id.trimmed().toLongLong();
}

bool sameFile(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}


} // namespace

DocumentService::DocumentService(AdoConnection &db, QString lawDirPath) : m_db(db), m_lawDir(std::move(lawDirPath)) {}

bool DocumentService::StaysInLibrary(const QString &storedPath, const QString &fileName)
{
    // A name that is no single component, or a folder with "." or ".." steps, is not a path this
    // program wrote; following it could reach outside the library.
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")) return false;
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) || fileName.contains(QChar(0)))
        return false;
    const QString rel = LawPaths::toNative(storedPath.trimmed());
    for (const QString &step : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (step == QLatin1String(".") || step == QLatin1String("..")) return false;
    return !rel.contains(QChar(0));
}

std::vector<DocumentService::ListRow> DocumentService::ListBranch(const QString &codePrefix)
{
    AdoQuery q(m_db);
    LawSql::selectDocumentsByCode(q, codePrefix);
    std::vector<ListRow> rows;
    while (!q.eof()) {
        rows.push_back({q.fieldAsString(QStringLiteral("ID")), q.fieldAsString(QStringLiteral("FileName")),
                        q.fieldAsString(QStringLiteral("CallUnit")), q.fieldAsString(QStringLiteral("CallDate")),
                        q.fieldAsString(QStringLiteral("CallCode"))});
        q.next();
    }
    return rows;
}

namespace {

// The list's sort keys as SQL functions of this connection's SQLite handle: the database orders
// by them (each row's key made once, then compared byte by byte).
void keyFunction(sqlite3_context *ctx, int, sqlite3_value **argv, bool code)
{
    QString text;
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        const auto *u = static_cast<const char16_t *>(sqlite3_value_text16(argv[0]));
        const int bytes = sqlite3_value_bytes16(argv[0]);
        if (u) text = QString::fromUtf16(u, bytes / 2);
    }
    const QByteArray key = code ? ListColumns::CallCodeOrderKey(text) : ListColumns::NameOrderKey(text);
    sqlite3_result_blob(ctx, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}
void nameKey(sqlite3_context *ctx, int n, sqlite3_value **argv) { keyFunction(ctx, n, argv, false); }
void codeKey(sqlite3_context *ctx, int n, sqlite3_value **argv) { keyFunction(ctx, n, argv, true); }

bool addKeyFunctions(AdoConnection &db)
{
    const QVariant handle = db.database().driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0) return false;
    sqlite3 *h = *static_cast<sqlite3 *const *>(handle.data());
    if (!h) return false;
    const int flags = SQLITE_UTF16 | SQLITE_DETERMINISTIC;
    return sqlite3_create_function_v2(h, "zv_name_key", 1, flags, nullptr, nameKey, nullptr, nullptr, nullptr) == SQLITE_OK
           && sqlite3_create_function_v2(h, "zv_code_key", 1, flags, nullptr, codeKey, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// On the server: ICU's Chinese collation with numbers by value, for this session (a temporary
// collation: nothing is added to the catalogue). False where the server refuses it.
bool addServerCollation(AdoConnection &db)
{
    if (db.inTransaction()) return false; // a refusal would spoil the open change
    try {
        db.execDirect(QStringLiteral("create collation if not exists pg_temp.zv_zh (provider = icu, locale = 'zh-u-kn-true')"));
        return true;
    } catch (const ZError &) {
        return false;
    }
}

QString stateOrderSql()
{
    // Any number but the known states reads as in force (Validity::StateFrom).
    return QStringLiteral("case when v.State in (1, 2, 3) then v.State else 0 end");
}

} // namespace

std::vector<qint64> DocumentService::ListBranchIds(const QString &codePrefix, ListOrder order, bool descending)
{
    std::vector<qint64> ids = branchIds(codePrefix, order, descending);
    // A big result came and went (the driver's rows, the keys): its memory goes back to the
    // system, so the program does not keep the high-water mark of its largest list.
    if (ids.size() > 100000) malloc_trim(0);
    return ids;
}

std::vector<qint64> DocumentService::branchIds(const QString &codePrefix, ListOrder order, bool descending)
{
    const bool server = m_db.onServer();
    const QString where = codePrefix.isEmpty() ? QString() : QStringLiteral(" where i.ObjName like ? escape '\\'");
    const QVariantList values = codePrefix.isEmpty() ? QVariantList{} : QVariantList{LawSql::likePrefix(codePrefix)};
    const QString stored = codePrefix.isEmpty() ? QStringLiteral("i.ID") : QStringLiteral("i.ObjName, i.ID");
    const QString direction = descending ? QStringLiteral(" desc") : QString();
    QString key;
    switch (order) {
    case ListOrder::Stored: break;
    case ListOrder::Name:
    case ListOrder::Unit: {
        const QString column = order == ListOrder::Name ? QStringLiteral("i.FileName") : QStringLiteral("i.CallUnit");
        if (!server && addKeyFunctions(m_db)) key = QStringLiteral("zv_name_key(%1)").arg(column);
        else if (server && addServerCollation(m_db)) key = QStringLiteral("coalesce(%1, '') collate pg_temp.zv_zh").arg(column);
        break;
    }
    case ListOrder::Date:
        key = server ? QStringLiteral("coalesce(i.CallDate, '') collate \"C\"")
                     : QStringLiteral("cast(coalesce(i.CallDate, '') as text) collate binary");
        break;
    case ListOrder::Code:
        // The server has no such function: its numbers are sorted here, below.
        if (!server && addKeyFunctions(m_db)) key = QStringLiteral("zv_code_key(i.CallCode)");
        break;
    case ListOrder::State: key = stateOrderSql(); break;
    }
    std::vector<qint64> ids;
    AdoQuery q(m_db);
    if (order == ListOrder::Stored || !key.isEmpty()) {
        const QString join = order == ListOrder::State ? QStringLiteral(" left join LawValidity v on v.ID = i.ID") : QString();
        const QString by = key.isEmpty() ? stored : key + direction + QStringLiteral(", ") + stored;
        q.open(QStringLiteral("select i.ID from LawInfo i%1%2 order by %3").arg(join, where, by), values);
        for (; !q.eof(); q.next()) ids.push_back(q.fieldAsString(0).toLongLong());
        return ids;
    }
    // An order the database cannot give (document numbers on the server, or a server that refuses
    // the collation): the column in the stored order, sorted here by the same keys, stably.
    const QString column = order == ListOrder::Code ? QStringLiteral("i.CallCode")
                           : order == ListOrder::Name ? QStringLiteral("i.FileName")
                                                      : QStringLiteral("i.CallUnit");
    q.open(QStringLiteral("select i.ID, %1 from LawInfo i%2 order by %3").arg(column, where, stored), values);
    // The keys side by side in one buffer: a million of them cost their bytes, not a million allocations.
    QByteArray keys;
    std::vector<qsizetype> starts;
    for (; !q.eof(); q.next()) {
        const QString text = q.fieldAsString(1);
        starts.push_back(keys.size());
        keys += order == ListOrder::Code ? ListColumns::CallCodeOrderKey(text) : ListColumns::NameOrderKey(text);
        ids.push_back(q.fieldAsString(0).toLongLong());
    }
    q.close();
    starts.push_back(keys.size());
    std::vector<quint32> at(ids.size());
    for (size_t i = 0; i < at.size(); ++i) at[i] = quint32(i);
    const auto keyOf = [&](quint32 i) {
        return std::string_view(keys.constData() + starts[i], size_t(starts[i + 1] - starts[i]));
    };
    // Byte by byte, as the database compares blobs (std::string_view compares unsigned bytes).
    std::stable_sort(at.begin(), at.end(), [&](quint32 a, quint32 b) {
        return descending ? keyOf(b) < keyOf(a) : keyOf(a) < keyOf(b);
    });
    std::vector<qint64> sorted;
    sorted.reserve(at.size());
    for (quint32 i : at) sorted.push_back(ids[i]);
    return sorted;
}

std::vector<DocumentService::ListRow> DocumentService::ListRowsOf(const std::vector<qint64> &ids)
{
    std::vector<ListRow> rows;
    if (ids.empty()) return rows;
    rows.reserve(ids.size());
    AdoQuery q(m_db);
    // In blocks of bound IDs: a statement takes at most a few hundred of them.
    constexpr size_t kBlock = 500;
    for (size_t at = 0; at < ids.size(); at += kBlock) {
        const size_t n = std::min(kBlock, ids.size() - at);
        QVariantList values;
        values.reserve(qsizetype(n));
        QString marks;
        for (size_t k = 0; k < n; ++k) {
            values << ids[at + k];
            marks += k ? QStringLiteral(", ?") : QStringLiteral("?");
        }
        q.open(QStringLiteral("select i.ID, i.FileName, i.CallUnit, i.CallDate, i.CallCode, v.State from LawInfo i "
                              "left join LawValidity v on v.ID = i.ID where i.ID in (%1)").arg(marks),
               values);
        for (; !q.eof(); q.next()) {
            rows.push_back({q.fieldAsString(0), q.fieldAsString(1), q.fieldAsString(2), q.fieldAsString(3),
                            q.fieldAsString(4), Validity::StateFrom(q.fieldAsString(5).toLongLong())});
        }
    }
    return rows;
}

std::optional<DocumentService::Details> DocumentService::Find(const QString &id)
{
    AdoQuery q(m_db);
    LawSql::selectDocument(q, idOf(id));
    if (q.eof()) return std::nullopt;
    return Details{q.fieldAsString(QStringLiteral("ID")),        q.fieldAsString(QStringLiteral("ParentID")),
                   q.fieldAsString(QStringLiteral("FileName")),  q.fieldAsString(QStringLiteral("Path")),
                   q.fieldAsString(QStringLiteral("QueryWord")), q.fieldAsString(QStringLiteral("CallUnit")),
                   q.fieldAsString(QStringLiteral("CallCode")),  q.fieldAsString(QStringLiteral("CallDate")),
                   q.fieldAsString(QStringLiteral("ObjName"))};
}

QString DocumentService::DocumentFile(const QString &id)
{
    const std::optional<Details> d = Find(id);
    if (!d || d->fileName.isEmpty()) return QString();
    return LawPaths::documentPath(m_lawDir, d->path, d->fileName);
}

QString DocumentService::CategoryGoneText()
{
    return QStringLiteral("该类别已经被其他用户删除，请刷新后再试");
}

QString DocumentService::DocumentGoneText(const QString &fileName)
{
    return QStringLiteral("文件“%1”已经被其他用户删除，修改没有保存，请刷新后再试").arg(fileName);
}

DocumentService::Place DocumentService::PlaceOf(const QString &categoryId)
{
    Place place;
    const QString id = categoryId.trimmed();
    if (id.isEmpty() || id == QLatin1String("0")) {
        place.found = true; // the top node: the library folder itself, no code
        return place;
    }
    const std::optional<QString> rel = CategoryService(m_db, m_lawDir).FolderOf(id);
    if (!rel) return place;
    AdoQuery q(m_db);
    LawSql::selectTypeCode(q, id.toLongLong());
    if (q.eof()) return place;
    place.found = true;
    place.relFolder = *rel;
    place.code = q.fieldAsString(0);
    return place;
}

QString DocumentService::recordLocked(const QString &fileName, const QString &categoryId, const QString &queryWord,
                                      const QString &callUnit, const QString &callCode, const QString &callDate,
                                      const Place &place)
{
    AdoQuery q(m_db);
    // The new row's own ID, not that of an older row whose name differs only in letter case.
    LawSql::insertDocument(q, {categoryId.toLongLong(), fileName, queryWord, callUnit, callCode, callDate,
                               place.relFolder, place.code});
    return q.eof() ? QString() : q.fieldAsString(0);
}

QString DocumentService::Record(const QString &fileName, const QString &categoryId, const QString &queryWord,
                                const QString &callUnit, const QString &callCode, const QString &callDate,
                                const QString &path)
{
    Q_UNUSED(path); // the folder and the code follow the category's rows
    if (m_db.inTransaction()) {
        // Part of a change that holds the catalogue lock already.
        const Place place = PlaceOf(categoryId);
        if (!place.found) throw ZError(CategoryGoneText());
        return recordLocked(fileName, categoryId, queryWord, callUnit, callCode, callDate, place);
    }
    CatalogueTransaction t(m_db, CatalogueLock::Documents);
    t.lockCategories({categoryId.toLongLong()});
    const Place place = PlaceOf(categoryId);
    if (!place.found) throw ZError(CategoryGoneText());
    const QString id = recordLocked(fileName, categoryId, queryWord, callUnit, callCode, callDate, place);
    t.commit();
    return id;
}

bool DocumentService::ChangeDetails(const QString &id, const QString &queryWord, const QString &callUnit,
                                    const QString &callCode, const QString &callDate)
{
    // Part of a change that holds the lock already (a replace): its commit tells the others.
    std::optional<CatalogueTransaction> locked;
    if (!m_db.inTransaction()) locked.emplace(m_db, CatalogueLock::Documents);
    AdoQuery q(m_db);
    LawSql::selectDocumentForChange(q, idOf(id));
    if (q.eof()) return false;
    LawSql::updateDocumentDetails(q, queryWord, callUnit, callCode, callDate, idOf(id));
    q.close();
    if (locked) locked->commit();
    return true;
}

void DocumentService::Delete(const QString &id)
{
    std::optional<CatalogueTransaction> locked;
    if (!m_db.inTransaction()) locked.emplace(m_db, CatalogueLock::Documents);
    const std::optional<Details> d = Find(id);
    if (!d) return; // deleted already
    if (locked) locked->lockCategories({d->parentId.toLongLong()});
    const bool withFile = d && StaysInLibrary(d->path, d->fileName);
    // Row first, then file; a program ended in between leaves the intent and the next start
    // deletes the file.
    std::optional<Journal::Intent> intent;
    try {
        if (withFile)
            intent.emplace(m_lawDir, QStringLiteral("delete-doc"),
                           Journal::Fields{{QStringLiteral("id"), d->id}, {QStringLiteral("path"), d->path},
                                           {QStringLiteral("name"), d->fileName}, {QStringLiteral("parent"), d->parentId}});
    } catch (const ZError &) {
        // A full disk must not keep the user from deleting: without the intent a kill here leaves
        // at most a file without a row, which the library check lists.
    }
    AdoQuery q(m_db);
    try {
        LawSql::deleteDocument(q, idOf(id));
        q.close();
        if (locked) locked->commit();
    } catch (...) {
        if (intent) intent->finish();
        throw;
    }
    StepHook::Reached("delete-doc.row");
    // The file lies in its own category's folder, which may be below the listed one. A file that
    // cannot be deleted (missing, in use) stays; its companion folder stays, but the Office
    // original kept there goes with its page.
    if (withFile) {
        const QString file = LawPaths::documentPath(m_lawDir, d->path, d->fileName);
        const QString original = OriginalOf(file);
        const QFileInfo info(file);
        if ((info.isSymLink() || (info.exists() && !info.isDir())) && QFile::remove(file) && !original.isEmpty())
            QFile::remove(original);
        if (intent) intent->finish();
    }
}

QString DocumentService::ExistingName(const QString &folder, const QString &name)
{
    if (name.isEmpty()) return QString();
    if (FolderOps::ExistsNoFollow(QDir(folder).filePath(name))) return name;
    // Names are compared as the database compares them: Latin letters without case.
    auto fold = [](const QString &s) {
        QString out = s;
        for (QChar &c : out)
            if (c.unicode() < 128) c = c.toLower();
        return out;
    };
    const QString key = fold(name);
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries)
        if (entry.size() == name.size() && fold(entry) == key) return entry;
    return QString();
}

QString DocumentService::LinkProblem(const QString &relFolder) const
{
    QString path = m_lawDir;
    for (const QString &step : LawPaths::toNative(relFolder.trimmed()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + step;
        if (QFileInfo(path).isSymLink())
            return QStringLiteral("类别文件夹“%1”是一个符号链接，程序不通过链接写入文件。请把它换成真正的文件夹后再试。").arg(path);
    }
    return QString();
}

QString DocumentService::CompanionProblem(const QString &categoryId, const QString &fileName, bool scan)
{
    const QString ext = LawPaths::upperExtension(fileName);
    if (ext != QLatin1String(".HTML") && ext != QLatin1String(".HTM") && !(scan && ext == QLatin1String(".PDF"))) return QString();
    const QString companion = LawPaths::baseName(fileName) + QStringLiteral(".files");
    AdoQuery q(m_db);
    LawSql::selectTypeByName(q, categoryId.toLongLong(), companion);
    if (q.eof()) return QString();
    return QStringLiteral("网页“%1”的附属文件夹名称“%2”已经是一个类别的名称，不能放在这个类别里。请先修改那个类别的名称，或者换一个文件名。")
        .arg(fileName, q.fieldAsString(QStringLiteral("ObjJC")));
}

bool DocumentService::Mend(const QString &kind, const QMap<QString, QString> &f)
{
    if (kind == QLatin1String("add-doc")) {
        // The file was placed; the row may be missing.
        const QString path = f.value(QStringLiteral("path")), name = f.value(QStringLiteral("name"));
        const QString category = f.value(QStringLiteral("category"));
        if (!StaysInLibrary(path, name)) return true;
        const QFileInfo file(LawPaths::documentPath(m_lawDir, path, name));
        if (!file.isFile() || file.isSymLink()) {
            // Never placed: a companion folder the add made for it (pictures, the original) goes.
            const QString companion = f.value(QStringLiteral("companion"));
            if (!companion.isEmpty() && StaysInLibrary(path, companion)
                && companion == LawPaths::baseName(name) + QStringLiteral(".files")) {
                const QString folder = LawPaths::documentPath(m_lawDir, path, companion);
                if (FolderOps::IsRealFolder(folder)) FolderOps::DeleteFolderTree(folder, true);
            }
            return true;
        }
        AdoQuery q(m_db);
        LawSql::selectDocumentByName(q, category.toLongLong(), name);
        if (!q.eof()) return true;
        if (category != QLatin1String("0")) {
            LawSql::selectTypeCode(q, category.toLongLong());
            if (q.eof()) return true; // the category is gone
        }
        Record(name, category, f.value(QStringLiteral("queryWord")), f.value(QStringLiteral("callUnit")),
               f.value(QStringLiteral("callCode")), f.value(QStringLiteral("callDate")), path);
        return true;
    }
    if (kind == QLatin1String("delete-doc")) {
        if (Find(f.value(QStringLiteral("id")))) return true; // the row stayed: so does the file
        const QString path = f.value(QStringLiteral("path")), name = f.value(QStringLiteral("name"));
        if (!StaysInLibrary(path, name)) return true;
        AdoQuery q(m_db);
        LawSql::selectDocumentByName(q, f.value(QStringLiteral("parent")).toLongLong(), name);
        if (!q.eof()) return true; // another row names the file now
        const QString file = LawPaths::documentPath(m_lawDir, path, name);
        const QFileInfo info(file);
        if (info.isSymLink() || (info.exists() && !info.isDir())) QFile::remove(file);
        return true;
    }
    if (kind == QLatin1String("move-doc")) return mendMove(f);
    return false;
}

DocumentService::Conversion DocumentService::ConversionOf(const QString &fileName)
{
    // Today's formats of the word processors and spreadsheets are pages in the library as the old
    // .doc and .xls are (.wps and .et are the Kingsoft WPS Office formats).
    static const QStringList word{QStringLiteral(".DOC"), QStringLiteral(".DOCX"), QStringLiteral(".WPS"),
                                  QStringLiteral(".RTF"), QStringLiteral(".ODT")};
    static const QStringList excel{QStringLiteral(".XLS"), QStringLiteral(".XLSX"), QStringLiteral(".ET"),
                                   QStringLiteral(".ODS")};
    const QString ext = LawPaths::upperExtension(fileName);
    if (word.contains(ext)) return Conversion::Word;
    if (excel.contains(ext)) return Conversion::Excel;
    return Conversion::None;
}

QString DocumentService::StoredNameOf(const QString &fileName)
{
    return ConversionOf(fileName) == Conversion::None ? fileName : LawPaths::baseName(fileName) + QStringLiteral(".Html");
}

QString DocumentService::StoredNameProblem(const QString &folder, const QString &storedName, bool converted)
{
    if (FolderOps::IsScratchName(storedName) || Journal::IsIntentName(storedName)
        || storedName.compare(FullText::ContentIndex::FolderName(), Qt::CaseInsensitive) == 0
        || storedName.compare(RecycleBin::FolderName(), Qt::CaseInsensitive) == 0)
        return QStringLiteral("“%1”是本程序自用的名称，不能用作文件名，请把文件改名后再增加！").arg(storedName);
    QStringList names{storedName};
    if (converted) names << LawPaths::baseName(storedName) + QStringLiteral(".files");
    for (const QString &name : names) {
        const qsizetype bytes = QFile::encodeName(name).size();
        if (bytes > 255)
            return QStringLiteral("文件名“%1”太长（%2 字节，最多 255 字节），请把文件改名后再增加！").arg(name).arg(bytes);
        // The longest path below it: the original inside the companion folder, or a scratch name.
        const qsizetype path = QFile::encodeName(folder).size() + 1 + bytes + 1 + 255;
        if (path > 4095)
            return QStringLiteral("“%1”所在的路径太长，无法保存，请把文件改名，或放进层次较少的类别后再增加！").arg(name);
    }
    return {};
}

DocumentService::AddResult DocumentService::Add(const AddRequest &request, const std::function<bool()> &confirmReplace,
                                                const std::function<void()> &converting)
{
    // Where the category is now, from its rows (another clerk may have renamed it).
    const Place before = PlaceOf(request.categoryId);
    if (!before.found) throw ZError(CategoryGoneText());
    AddRequest r = request;
    r.categoryPath = before.relFolder;
    const QString fileName = QFileInfo(r.source).fileName();
    const Conversion conversion = ConversionOf(fileName);
    const QString folder = LawPaths::join(m_lawDir, r.categoryPath) + QLatin1Char('/');
    Placement placement = PlacementOf(r.categoryPath, fileName);
    // A name that differs only in letter case is the same document: it keeps the name it has.
    if (!placement.taken) {
        if (const QString existing = ExistingName(folder, placement.storedName); !existing.isEmpty())
            placement = {existing, true};
    }
    const QString storedName = placement.storedName;
    const QString target = folder + storedName;
    AddResult result;
    result.storedName = storedName;
    if (const QString problem = StoredNameProblem(folder, storedName, conversion != Conversion::None); !problem.isEmpty())
        throw ZError(problem);
    if (const QString problem = CompanionProblem(r.categoryId, storedName); !problem.isEmpty()) throw ZError(problem);
    if (const QString problem = LinkProblem(r.categoryPath); !problem.isEmpty()) throw ZError(problem);

    if (conversion == Conversion::None && sameFile(r.source, target)) {
        // The file chosen is the one already in the category's folder: keep it, and record it only
        // when no row names it yet.
        AdoQuery q(m_db);
        LawSql::selectDocumentByName(q, r.categoryId.toLongLong(), storedName);
        if (!q.eof()) {
            result.outcome = AddOutcome::AlreadyRecorded;
            return result;
        }
        result.id = Record(storedName, r.categoryId, r.queryWord, r.callUnit, r.callCode, r.callDate, r.categoryPath);
        result.outcome = AddOutcome::Added;
        return result;
    }
    const bool replaces = FolderOps::ExistsNoFollow(target);
    if (replaces) {
        const QFileInfo there(target);
        if (there.isSymLink())
            throw ZError(QStringLiteral("“%1”是一个符号链接，程序不替换它。请先删除这个链接再增加文件。").arg(target));
        if (there.isDir()) throw ZError(QStringLiteral("已有名为“%1”的文件夹，不能增加同名的文件。").arg(storedName));
        if (!confirmReplace || !confirmReplace()) {
            result.outcome = AddOutcome::Declined;
            return result;
        }
    }
    if (conversion == Conversion::Excel && Office::OfficeProgram().isEmpty()) {
        result.outcome = AddOutcome::NoSpreadsheetConverter;
        return result;
    }
    if (conversion != Conversion::None && converting) converting();
    // A plain copy is file work and is made under the lock, so that no rename moves the folder
    // away while it is written; a conversion takes long and runs before it (Commit then checks).
    std::optional<CatalogueTransaction> held;
    if (conversion == Conversion::None && !m_db.inTransaction()) {
        held.emplace(m_db, CatalogueLock::Documents);
        held->lockCategories({r.categoryId.toLongLong()});
        const Place now = PlaceOf(r.categoryId);
        if (!now.found) throw ZError(CategoryGoneText());
        if (now.relFolder != r.categoryPath) {
            // Renamed since the question: the same folder under its new name holds what it held.
            r.categoryPath = now.relFolder;
            const QString moved = LawPaths::join(m_lawDir, r.categoryPath) + QLatin1Char('/') + storedName;
            if (FolderOps::ExistsNoFollow(moved) != replaces)
                throw ZError(QStringLiteral("该类别刚被其他用户修改，文件“%1”没有增加，请重新增加。").arg(storedName));
        }
    }
    Made made;
    try {
        made = Make(r, storedName, replaces);
    } catch (const Office::NotAvailable &e) {
        if (conversion == Conversion::Excel) {
            result.outcome = AddOutcome::NoSpreadsheetConverter;
            return result;
        }
        throw ZError(QStringLiteral("无法启动LibreOffice，不能转换Word文档：%1").arg(e.message()));
    }
    return Commit(made, held ? &*held : nullptr);
}
