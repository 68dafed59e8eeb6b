// Documents: their rows, their files in the category folders, and adding with conversion.
#include "library/DocumentService.h"

#include "library/OfficeConvert.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/LawPaths.h"

#include <QFile>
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

QString DocumentService::Record(const QString &fileName, const QString &categoryId, const QString &queryWord,
                                const QString &callUnit, const QString &callCode, const QString &callDate,
                                const QString &path)
{
    const qint64 parentId = categoryId.toLongLong();
    AdoQuery q(m_db);
    QString code;
    if (categoryId != QLatin1String("0")) {
        LawSql::selectTypeCode(q, parentId);
        if (!q.eof()) code = q.fieldAsString(0);
    }
    LawSql::insertDocument(q, {parentId, fileName, queryWord, callUnit, callCode, callDate, path, code});
    LawSql::selectDocumentByName(q, parentId, fileName);
    return q.eof() ? QString() : q.fieldAsString(QStringLiteral("ID"));
}

void DocumentService::ChangeDetails(const QString &id, const QString &queryWord, const QString &callUnit,
                                    const QString &callCode, const QString &callDate)
{
    AdoQuery q(m_db);
    LawSql::updateDocumentDetails(q, queryWord, callUnit, callCode, callDate, idOf(id));
}

void DocumentService::Delete(const QString &id)
{
    const std::optional<Details> d = Find(id);
    AdoQuery q(m_db);
    LawSql::deleteDocument(q, idOf(id));
    // The file lies in its own category's folder, which may be below the listed one. A file that
    // cannot be deleted (missing, in use) stays; its companion folder stays, but the Office
    // original kept there goes with its page.
    if (d && StaysInLibrary(d->path, d->fileName)) {
        const QString file = LawPaths::documentPath(m_lawDir, d->path, d->fileName);
        const QString original = OriginalOf(file);
        const QFileInfo info(file);
        if ((info.isSymLink() || (info.exists() && !info.isDir())) && QFile::remove(file) && !original.isEmpty())
            QFile::remove(original);
    }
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
    const Placement placement = PlacementOf(r.categoryPath, fileName);
    const QString folder = LawPaths::join(m_lawDir, r.categoryPath) + QLatin1Char('/');
    const QString target = folder + placement.storedName;
    AddResult result;
    result.storedName = placement.storedName;

    if (conversion == Conversion::None && sameFile(r.source, target)) {
        // The file chosen is the one already in the category's folder: keep it, and record it only
        // when no row names it yet.
        AdoQuery q(m_db);
        LawSql::selectDocumentByName(q, r.categoryId.toLongLong(), placement.storedName);
        if (!q.eof()) {
            result.outcome = AddOutcome::AlreadyRecorded;
            return result;
        }
        result.id = Record(placement.storedName, r.categoryId, r.queryWord, r.callUnit, r.callCode, r.callDate, r.categoryPath);
        result.outcome = AddOutcome::Added;
        return result;
    }
    if (placement.taken && FolderOps::ExistsNoFollow(target)) {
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
    Made made;
    try {
        made = Make(r, placement.storedName, FolderOps::ExistsNoFollow(target));
    } catch (const Office::NotAvailable &e) {
        if (conversion == Conversion::Excel) {
            result.outcome = AddOutcome::NoSpreadsheetConverter;
            return result;
        }
        throw ZError(QStringLiteral("无法启动LibreOffice，不能转换Word文档：%1").arg(e.message()));
    }
    return Commit(made);
}
