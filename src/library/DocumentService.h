#pragma once
// Documents: a LawInfo row plus the file in its category's folder (and, for a page, the companion
// folder beside it). Nothing here shows anything: where the user must decide, the decision comes
// in as a callback, and what the window must tell the user comes back as a value.
#include "categories/MyData.h"
#include "library/Validity.h"
#include "storage/Journal.h"
#include "storage/LawDatabase.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DocumentService {
public:
    DocumentService(AdoConnection &db, QString lawDirPath);

    // One row of a category's list.
    struct ListRow {
        QString id, fileName, callUnit, callDate, callCode;
        Validity::State validity = Validity::State::InForce;
    };
    // The documents of the branch whose code starts with `codePrefix` (all for an empty code).
    std::vector<ListRow> ListBranch(const QString &codePrefix);

    // The orders of the list: the stored one (the whole library by ID, a branch by code and ID),
    // or by a column as the list compares it (names and units in their Chinese reading with
    // numbers by value, issue dates as stored, document numbers as ListColumns::CompareCallCodes,
    // validity by its state), ties in the stored order.
    enum class ListOrder { Stored, Name, Unit, Date, Code, State };
    // The IDs of the branch's documents (all for an empty code) in that order: the database sorts,
    // the list keeps only the IDs and reads the rows it shows with ListRowsOf.
    std::vector<qint64> ListBranchIds(const QString &codePrefix, ListOrder order = ListOrder::Stored,
                                      bool descending = false);
    // The rows of `ids`, with their validity, in no particular order; IDs that are gone are left out.
    std::vector<ListRow> ListRowsOf(const std::vector<qint64> &ids);

    struct Details {
        QString id, parentId, fileName, path, queryWord, callUnit, callCode, callDate, objName;
    };
    std::optional<Details> Find(const QString &id);

    // The full path of a document's file from its row; empty when the row is gone or names no file
    // inside the library.
    QString DocumentFile(const QString &id);

    // Writes the row and returns its new ID (InsertLawInfo).
    QString Record(const QString &fileName, const QString &categoryId, const QString &queryWord,
                   const QString &callUnit, const QString &callCode, const QString &callDate, const QString &path);
    // Stores a document's details; false when its row is gone (another clerk deleted it). Other
    // programs are told of the change.
    bool ChangeDetails(const QString &id, const QString &queryWord, const QString &callUnit,
                       const QString &callCode, const QString &callDate);
    // Deletes the row and the document's file (a file that cannot be deleted stays).
    void Delete(const QString &id);

    // How a chosen file is stored.
    enum class Conversion { None, Word, Excel };
    static Conversion ConversionOf(const QString &fileName);
    // The stored name of a chosen file: base name + ".Html" for a converted one, else the name.
    static QString StoredNameOf(const QString &fileName);
    // Why a document cannot be stored as `storedName` in `folder` (the category's folder), or
    // empty: a name of the program's own entries (swept or kept apart in the library folder), or
    // a name or path too long for the file system, the page's companion folder included.
    static QString StoredNameProblem(const QString &folder, const QString &storedName, bool converted);

    struct AddRequest {
        QString source;                 // the chosen file
        QString categoryId;             // "0" for the top node
        QString categoryPath;           // its RelFolder; empty for the top node
        QString queryWord, callUnit, callCode, callDate; // callDate in its stored form
    };
    enum class AddOutcome {
        Added,           // file placed, row recorded: `id` and `storedName` set
        Replaced,        // an existing file was replaced; its row takes the new details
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

    // Where a chosen file goes in a category folder. A converted file's page is "<base>.Html"; when
    // that page was made from another original (附件1.xls beside 附件1.doc), the page is named after
    // the kind as well, "<base>(doc).Html", so both documents stay. `taken` says that a document of
    // this name (and, for a page, of this same original or of none) is there already: adding it
    // replaces that one.
    struct Placement {
        QString storedName;
        bool taken = false;
    };
    // `reserved` names stored names already given to other files of the same add (same folder).
    Placement PlacementOf(const QString &categoryPath, const QString &fileName,
                          const QStringList &reserved = {}) const;
    // A name for keeping both: "<base>_2<ext>", "<base>_3<ext>", ... the first free one.
    QString KeepBothNameOf(const QString &categoryPath, const QString &fileName, const QStringList &reserved = {}) const;

    // The Office file a converted page was made from, kept in the page's companion folder, or the
    // scan a searchable PDF was made from, kept in its own; empty when the document has none.
    static QString OriginalOf(const QString &pagePath);
    // The original of a document by its row; empty when it has none.
    QString OriginalFile(const QString &id);

    // Adding in two steps, for adding many files at once: Make does the file work under scratch
    // names (no database, so it may run on any thread; different targets at once), Commit puts the
    // file in place and writes or changes the row, Abandon takes Make back. The change's intent is
    // written before the first file: a program killed in between is mended at the next start (the
    // row recorded for a placed file, a companion folder of a file never placed removed).
    struct Made {
        AddRequest request;
        QString storedName, folder, scratch, companion, originalScratch;
        QString digest; // of the bytes the document is made from (its stamp's)
        bool replaces = false, companionNew = false, converted = false;
        std::shared_ptr<Journal::Intent> intent;
    };
    // `convertedPage`: the source's page converted already (by WarmConverter::Convert, its pictures
    // beside it), taken instead of converting again; empty or missing: converted here.
    Made Make(const AddRequest &request, const QString &storedName, bool replaces, int timeoutMs = 180000,
              const QString &convertedPage = QString()) const;
    // `held`: the catalogue lock the caller took already (committed here with the row).
    AddResult Commit(Made &made, CatalogueTransaction *held = nullptr);
    void Abandon(Made &made) const;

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

    // The notice that refuses writing into the category folder `relFolder` because it, or a folder
    // on the way to it inside the library, is a symbolic link; empty when there is none.
    QString LinkProblem(const QString &relFolder) const;

    // The name under which `name` already stands in `folder`, letter case ignored (the exact name
    // first); empty when nothing there has that name.
    static QString ExistingName(const QString &folder, const QString &name);
    // The notice that refuses a page named `fileName` in category `categoryId` because a category
    // there holds the name of its companion folder; empty when there is none or it is no page.
    // `scan`: a PDF too (a searchable scan keeps its original in a companion folder).
    QString CompanionProblem(const QString &categoryId, const QString &fileName, bool scan = false);

    // Finishes or undoes a document change that a program ended half-way (an intent of kind
    // "add-doc", "delete-doc" or "move-doc"). True when the intent is settled.
    bool Mend(const QString &kind, const QMap<QString, QString> &fields);

    // Where a category's documents go, from its rows: found is false when it is gone.
    struct Place {
        bool found = false;
        QString relFolder, code;
    };
    Place PlaceOf(const QString &categoryId);
    // The text for a category that another clerk deleted meanwhile.
    static QString CategoryGoneText();
    // The text for a document that another clerk deleted meanwhile.
    static QString DocumentGoneText(const QString &fileName);

private:
    std::vector<qint64> branchIds(const QString &codePrefix, ListOrder order, bool descending);
    bool mendMove(const QMap<QString, QString> &fields);
    MoveResult moveLocked(const QString &id, const QString &targetId, const QString &targetPath,
                          const QString &targetCode, const std::function<bool(const QString &fileName)> &confirmReplace,
                          bool dryRun, CatalogueTransaction *locked);
    QString recordLocked(const QString &fileName, const QString &categoryId, const QString &queryWord,
                         const QString &callUnit, const QString &callCode, const QString &callDate, const Place &place);
    AdoConnection &m_db;
    QString m_lawDir;
};
