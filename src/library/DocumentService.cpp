// Documents: their rows, their files in the category folders, and adding with conversion.
#include "library/DocumentService.h"

#include "categories/CategoryService.h"
#include "library/FileSwaps.h"
#include "library/OfficeConvert.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/LawPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
                        q.fieldAsString(QStringLiteral("CallUnit")), q.fieldAsString(QStringLiteral("CallDate"))});
        q.next();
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
    LawSql::insertDocument(q, {categoryId.toLongLong(), fileName, queryWord, callUnit, callCode, callDate,
                               place.relFolder, place.code});
    return q.eof() ? QString() : q.fieldAsString(0);
}

QString DocumentService::Record(const QString &fileName, const QString &categoryId, const QString &queryWord,
                                const QString &callUnit, const QString &callCode, const QString &callDate,
                                const QString &path)
{
    Q_UNUSED(path); // the folder and the code follow the category's rows
    CatalogueTransaction t(m_db, CatalogueLock::Documents);
    t.lockCategories({categoryId.toLongLong()});
    const Place place = PlaceOf(categoryId);
    if (!place.found) throw ZError(CategoryGoneText());
    const QString id = recordLocked(fileName, categoryId, queryWord, callUnit, callCode, callDate, place);
    t.commit();
    return id;
}

void DocumentService::ChangeDetails(const QString &id, const QString &queryWord, const QString &callUnit,
                                    const QString &callCode, const QString &callDate)
{
    AdoQuery q(m_db);
    LawSql::updateDocumentDetails(q, queryWord, callUnit, callCode, callDate, idOf(id));
}

void DocumentService::Delete(const QString &id)
{
    CatalogueTransaction t(m_db, CatalogueLock::Documents);
    // The category first, then the row, in the order every document change takes them.
    {
        const std::optional<Details> d = Find(id);
        if (!d) return; // deleted already
        t.lockCategories({d->parentId.toLongLong()});
    }
    AdoQuery q(m_db);
    LawSql::selectDocumentForChange(q, idOf(id));
    if (q.eof()) return; // deleted meanwhile
    const QString path = q.fieldAsString(QStringLiteral("Path"));
    const QString fileName = q.fieldAsString(QStringLiteral("FileName"));
    q.close();

    // The file lies in its own category's folder, which may be below the listed one. It is set
    // aside first and goes once the row is gone; a file that cannot be moved (missing, in use)
    // stays, and its companion folder always stays.
    QString file, aside;
    if (StaysInLibrary(path, fileName)) {
        file = LawPaths::documentPath(m_lawDir, path, fileName);
        const QFileInfo info(file);
        if (info.isSymLink() || (info.exists() && !info.isDir())) {
            aside = FolderOps::ScratchPath(info.absolutePath());
            if (!FolderOps::RenameNoReplace(file, aside)) aside.clear();
        }
    }
    try {
        LawSql::deleteDocument(q, idOf(id));
        q.close();
        t.commit();
    } catch (...) {
        if (!aside.isEmpty()) FolderOps::RenameNoReplace(aside, file);
        throw;
    }
    if (!aside.isEmpty()) QFile::remove(aside);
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

DocumentService::AddResult DocumentService::Add(const AddRequest &r, const std::function<bool()> &confirmReplace,
                                                const std::function<void()> &converting)
{
    const QString fileName = QFileInfo(r.source).fileName();
    const Conversion conversion = ConversionOf(fileName);
    const QString storedName = StoredNameOf(fileName);
    AddResult result;
    result.storedName = storedName;

    // Where the category is now, from its rows (another clerk may have renamed it).
    const Place before = PlaceOf(r.categoryId);
    if (!before.found) throw ZError(CategoryGoneText());
    const QString folder = LawPaths::join(m_lawDir, before.relFolder) + QLatin1Char('/');
    const QString target = folder + storedName;

    if (conversion == Conversion::None && sameFile(r.source, target)) {
        // The file chosen is the one already in the category's folder: keep it, and record it only
        // when no row names it yet.
        CatalogueTransaction t(m_db, CatalogueLock::Documents);
        t.lockCategories({r.categoryId.toLongLong()});
        const Place place = PlaceOf(r.categoryId);
        if (!place.found) throw ZError(CategoryGoneText());
        AdoQuery q(m_db);
        LawSql::selectDocumentByName(q, r.categoryId.toLongLong(), storedName);
        if (!q.eof()) {
            result.outcome = AddOutcome::AlreadyRecorded;
            return result;
        }
        q.close();
        result.id = recordLocked(storedName, r.categoryId, r.queryWord, r.callUnit, r.callCode, r.callDate, place);
        t.commit();
        result.outcome = AddOutcome::Added;
        return result;
    }

    // The question and the conversion come before the catalogue lock: no clerk waits for them.
    bool replaces = false;
    if (QFileInfo::exists(target)) {
        if (!confirmReplace || !confirmReplace()) {
            result.outcome = AddOutcome::Declined;
            return result;
        }
        replaces = true;
    }
    if (conversion == Conversion::Excel && Office::OfficeProgram().isEmpty()) {
        result.outcome = AddOutcome::NoSpreadsheetConverter;
        return result;
    }

    // The new file (and a page's companion folder) is made in a scratch folder of the library
    // first, so that a failure loses nothing and a category renamed meanwhile does not matter.
    const QString scratch = FolderOps::ScratchPath(m_lawDir);
    if (!QDir().mkdir(scratch)) throw ZError(QStringLiteral("无法在文件夹“%1”中创建临时文件夹").arg(m_lawDir));
    struct DropScratch {
        QString path;
        ~DropScratch() { FileSwaps::remove(path); }
    } dropScratch{scratch};
    const QString made = scratch + QLatin1Char('/') + storedName;
    const QString companionName = LawPaths::baseName(fileName) + QStringLiteral(".files");
    if (conversion == Conversion::None) {
        QFile in(r.source);
        if (!in.copy(made)) throw ZError(QStringLiteral("无法复制文件“%1”：%2").arg(r.source, in.errorString()));
    } else {
        if (converting) converting();
        const Office::Kind kind = conversion == Conversion::Word ? Office::Kind::Word : Office::Kind::Excel;
        try {
            Office::ConvertToHtml(kind, r.source, made, LawPaths::baseName(fileName));
        } catch (const Office::NotAvailable &e) {
            if (conversion == Conversion::Excel) {
                result.outcome = AddOutcome::NoSpreadsheetConverter;
                return result;
            }
            throw ZError(QStringLiteral("无法启动LibreOffice，不能转换Word文档：%1").arg(e.message()));
        }
    }
    if (!QFileInfo(made).isFile()) throw ZError(QStringLiteral("没有生成文件“%1”").arg(storedName));

    // Under the lock: the rows say where the category is; the file goes there, then the row.
    CatalogueTransaction t(m_db, CatalogueLock::Documents);
    t.lockCategories({r.categoryId.toLongLong()});
    const Place place = PlaceOf(r.categoryId);
    if (!place.found) throw ZError(CategoryGoneText());
    const QString placeFolder = LawPaths::join(m_lawDir, place.relFolder);
    const QString placed = placeFolder + QLatin1Char('/') + storedName;
    const bool existsNow = FolderOps::ExistsNoFollow(placed);
    if (existsNow && !replaces)
        throw ZError(QStringLiteral("其他用户刚刚在该类别下增加了文件“%1”，没有覆盖它，请重新增加").arg(storedName));
    if (existsNow && FolderOps::IsRealFolder(placed))
        throw ZError(QStringLiteral("无法保存文件“%1”：该位置是一个文件夹").arg(placed));

    FileSwaps swaps;
    const QString madeCompanion = scratch + QLatin1Char('/') + companionName;
    const QString placedCompanion = placeFolder + QLatin1Char('/') + companionName;
    const bool hasCompanion = conversion != Conversion::None && FolderOps::IsRealFolder(madeCompanion);
    const QString keptFile = existsNow ? FolderOps::ScratchPath(placeFolder) : QString();
    const bool replacesCompanion = hasCompanion && FolderOps::ExistsNoFollow(placedCompanion);
    const QString keptCompanion = replacesCompanion ? FolderOps::ScratchPath(placeFolder) : QString();
    const bool swapped = (!existsNow || swaps.rename(placed, keptFile)) && swaps.rename(made, placed)
                         && (!replacesCompanion || swaps.rename(placedCompanion, keptCompanion))
                         && (!hasCompanion || swaps.rename(madeCompanion, placedCompanion));
    if (!swapped) {
        swaps.undo();
        throw ZError(QStringLiteral("无法保存文件“%1”").arg(placed));
    }
    try {
        // A replaced file keeps its row and its details.
        if (!existsNow)
            result.id = recordLocked(storedName, r.categoryId, r.queryWord, r.callUnit, r.callCode, r.callDate, place);
        t.commit();
    } catch (...) {
        swaps.undo();
        throw;
    }
    FileSwaps::remove(keptFile);
    FileSwaps::remove(keptCompanion);
    result.outcome = existsNow ? AddOutcome::Replaced : AddOutcome::Added;
    return result;
}
