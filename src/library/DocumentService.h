#pragma once
// Documents: a LawInfo row plus the file in its category's folder (and, for a page, the companion
// folder beside it). Nothing here shows anything: where the user must decide, the decision comes
// in as a callback, and what the window must tell the user comes back as a value.
#include "categories/MyData.h"
#include "storage/LawDatabase.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class DocumentService {
public:
    DocumentService(AdoConnection &db, QString lawDirPath);

    // One row of a category's list.
    struct ListRow {
        QString id, fileName, callUnit, callDate;
    };
    // The documents of the branch whose code starts with `codePrefix` (all for an empty code).
    std::vector<ListRow> ListBranch(const QString &codePrefix);

    struct Details {
        QString id, parentId, fileName, path, queryWord, callUnit, callCode, callDate, objName;
    };
    std::optional<Details> Find(const QString &id);

    // The full path of a document's file from its row; empty when the row is gone or names no file
    // inside the library.
    QString DocumentFile(const QString &id);

    // Where a category's documents go, from its rows: found is false when it is gone.
    struct Place {
        bool found = false;
        QString relFolder, code;
    };
    Place PlaceOf(const QString &categoryId);
    // The text for a category that another clerk deleted meanwhile.
    static QString CategoryGoneText();

    // Writes the row and returns its new ID (InsertLawInfo). Folder and code come from the
    // category's rows under the catalogue lock; `path` is what the caller's tree shows.
    QString Record(const QString &fileName, const QString &categoryId, const QString &queryWord,
                   const QString &callUnit, const QString &callCode, const QString &callDate, const QString &path);
    void ChangeDetails(const QString &id, const QString &queryWord, const QString &callUnit,
                       const QString &callCode, const QString &callDate);
    // Deletes the row and the document's file (a file that cannot be deleted stays); nothing
    // happens for a row that is gone already.
    void Delete(const QString &id);

    // How a chosen file is stored.
    enum class Conversion { None, Word, Excel };
    static Conversion ConversionOf(const QString &fileName);
    // The stored name of a chosen file: base name + ".Html" for a converted one, else the name.
    static QString StoredNameOf(const QString &fileName);

    struct AddRequest {
        QString source;                 // the chosen file
        QString categoryId;             // "0" for the top node
        QString categoryPath;           // its RelFolder; empty for the top node
        QString queryWord, callUnit, callCode, callDate; // callDate in its stored form
    };
    enum class AddOutcome {
        Added,           // file placed, row recorded: `id` and `storedName` set
        Replaced,        // an existing file was replaced; its row keeps its details
        Declined,        // the user kept the existing file
        AlreadyRecorded, // the chosen file is the category's own and already has a row
        NoSpreadsheetConverter, // no converter for a workbook: nothing changed
    };
    struct AddResult {
        AddOutcome outcome = AddOutcome::Declined;
        QString storedName, id;
    };
    // Adds a document. `confirmReplace` is asked when a file of the stored name exists in the
    // category's folder; `converting` (may be empty) is called just before a conversion starts.
    // Throws ZError with the reason when the file cannot be made; nothing is lost then.
    AddResult Add(const AddRequest &request, const std::function<bool()> &confirmReplace,
                  const std::function<void()> &converting = {});

    // Moving one document to another category.
    enum class MoveOutcome {
        Moved,        // file (and companion folder) moved, row changed
        SameFolder,   // already in the target folder: untouched
        Declined,     // the user kept the target's same-named document
        SourceMissing,// the source file is missing or cannot be read: row and file kept
        CopyFailed,   // the file could not be copied into the target folder: everything kept
        CompanionIncomplete, // moved, but its companion folder could not be copied whole: both kept
    };
    struct MoveResult {
        MoveOutcome outcome = MoveOutcome::SameFolder;
        QString fileName;
    };
    // `confirmReplace(fileName)` is asked when the target category holds a file of that name.
    MoveResult Move(const QString &id, const QString &targetId, const QString &targetPath,
                    const QString &targetCode, const std::function<bool(const QString &fileName)> &confirmReplace);

    // A stored name and folder that stay inside the library.
    static bool StaysInLibrary(const QString &storedPath, const QString &fileName);

private:
    QString recordLocked(const QString &fileName, const QString &categoryId, const QString &queryWord,
                         const QString &callUnit, const QString &callCode, const QString &callDate, const Place &place);

    AdoConnection &m_db;
    QString m_lawDir;
};
