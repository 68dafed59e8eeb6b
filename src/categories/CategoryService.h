#pragma once
// The category tree's rules and storage: each category is a LawType row and a folder under the
// library folder, named by the category's name. Nothing here shows anything; a refused name comes
// back as the notice text for the window to show.
#include "categories/MyData.h"
#include "storage/LawDatabase.h"

#include <QMap>
#include <QString>
#include <optional>
#include <vector>

class CategoryService {
public:
    CategoryService(AdoConnection &db, QString lawDirPath);

    // One category as the tree shows it, in the order of statement 1 (every parent before its
    // children). The first row of the table is the top category: its name only.
    struct Node {
        QString name;
        QString parentId; // "0" below the top node
        TMyData data;     // RelFolder, ObjID, code
    };
    struct Tree {
        QString topName;
        std::vector<Node> nodes;
    };
    // Reads every category and makes the library folder and each category's folder when missing
    // (one level at a time, silently). A row whose parent was not placed before it raises
    // BrokenTreeText(); the nodes read so far come back in `partial` for the caller to keep.
    Tree LoadTree(Tree *partial = nullptr);

    // The notice for a name that cannot be a category (and folder) name; empty for a good name.
    static QString NameProblem(const QString &name);
    // The notice text for a name taken by a sibling.
    static QString NameTakenText(const QString &name);
    static QString ChildrenFullText();
    // The error of a category row whose parent is not in the tree.
    static QString BrokenTreeText();
    // The notice for deleting a category that has categories below it.
    static QString ChildrenLeftText();
    // The text for a category another clerk deleted meanwhile.
    static QString GoneText();
    // The text for a category that another clerk renamed since this one read it.
    static QString RenamedMeanwhileText(const QString &seen, const QString &now);

    // The stored relative folder of category `id` from the rows ("" for the top, "0"); no value
    // when the category or one above it is gone.
    std::optional<QString> FolderOf(const QString &id);

    // Whether `parentId` has a category named `name` (letter case ignored).
    bool TypeNameExists(const QString &parentId, const QString &name);
    // The code of the next child of `parentId`; empty when the level's 99 codes are used up.
    QString NextTypeCode(const QString &parentId);

    // The notice that refuses adding `name` below `parentId`, or empty when it may be added.
    QString AddProblem(const QString &parentId, const QString &name);
    // The same, with the parent's folder checked too (FolderProblem).
    QString AddProblem(const QString &parentId, const QString &parentRelFolder, const QString &name);
    // The notice that refuses `name` as a folder in the parent's folder: something other than a
    // folder stands there (a file, a link), or the name is the companion folder of a page there
    // ("a.files" beside "a.Html", letter case ignored). Empty when the folder may be used.
    QString FolderProblem(const QString &parentRelFolder, const QString &name);
    // Records the category and makes its folder. A folder of that name that is there already is
    // taken as the category's folder with all it holds (the library check lists its files for
    // recording); nothing in it is deleted. Returns the new node's record. Throws ZError (nothing
    // recorded) on a database failure or when FolderProblem refuses the name. Every check runs
    // again under the catalogue lock, and the folder follows the parent's rows (not
    // `parentRelFolder`, which may be stale).
    // `restored`: the category comes back from the recycle bin, and the change record says so.
    TMyData Add(const QString &parentId, const QString &parentRelFolder, const QString &name, bool restored = false);

    // The notice that refuses renaming category `currentName` below `parentId` to `name`.
    QString RenameProblem(const QString &parentId, const QString &name, const QString &currentName);
    QString RenameProblem(const QString &parentId, const QString &parentRelFolder, const QString &name,
                          const QString &currentName);
    // Renames the folder, then the row, and rewrites the Path of every document of the branch.
    // When the folder cannot take the name nothing changes and ZError carries the reason. The
    // intent is recorded first: a program ended half-way is mended at the next start (Mend). The
    // folders follow the rows under the catalogue lock (the given ones are what the tree shows).
    void Rename(const QString &id, const QString &name, const QString &oldRelFolder, const QString &newRelFolder);

    // Deletes the category's row and its documents' rows, then its folder with everything in it.
    // Refused (ZError, nothing changed) when a category was added below it meanwhile; nothing
    // happens when it is gone already. The folder follows the rows.
    void Delete(const QString &id, const QString &relFolder);

    // Finishes or undoes a category change that a program ended half-way (an intent of kind
    // "rename-type" or "delete-type"). True when the intent is settled.
    bool Mend(const QString &kind, const QMap<QString, QString> &fields);

    // A stored relative folder that names a real folder inside the library.
    static bool InsideLibrary(const QString &relFolder);

private:
    void renameRows(qint64 objId, const QString &name, const QString &oldRelFolder, const QString &newRelFolder);
    AdoConnection &m_db;
    QString m_lawDir;
};
