#pragma once
// The library check ("检查资料库"): rows and files that do not go together, and the start-up
// that mends what a program ended half-way left behind. Nothing here shows anything; the
// window shows the findings and passes back the repairs the user chose.
#include "storage/LawDatabase.h"

#include <QString>
#include <QSet>
#include <QStringList>
#include <vector>

namespace LibraryRecovery {

// Scratch entries younger than this may belong to a change that another program is making now.
inline constexpr int kScratchAgeSeconds = 600;

struct Result {
    int mended = 0;  // intents finished or undone
    int kept = 0;    // intents that could not be mended now (they stay for the next start)
    int swept = 0;   // scratch entries removed
};

// At start, before the tree is loaded: finishes or undoes every change that a program ended
// half-way (the intents in the library folder), then removes the program's scratch entries left
// in the library (every level) and directly in each of `otherFolders`. Only the program's own
// scratch names are removed, never anything reached through a link. Scratch entries stay behind
// only when a program was ended, so a start after a clean end may pass `sweep` = false and save
// the walk over the library.
Result Run(AdoConnection &db, const QString &lawDir, const QStringList &otherFolders = {},
           int minScratchAgeSeconds = kScratchAgeSeconds, bool sweep = true);

// Removes the scratch entries in `folder` (and, with `recursive`, below it) older than the age,
// except those that an intent in the folder still names (a change that another program is making).
// Entries in `orphaned` (named by the intents of a program that ended) go whatever their age.
int Sweep(const QString &folder, bool recursive, int minAgeSeconds, const QSet<QString> &orphaned = {});

// Each running program holds the library folder (a shared lock on its marker file) from its start
// to its end, so that a start after an unclean end can tell whether another program is working
// in the same library now: then only what the ended program's intents name, and what is older
// than the scratch age, is swept, never another program's file in progress.
void HoldLibrary(const QString &lawDir);
void ReleaseLibrary();
// True when another running program holds the library folder.
bool OthersOnLibrary(const QString &lawDir);
// The marker's name in the library folder (no document and no category).
QString HoldFileName();

// The run marker beside the program's database: written at start, removed at a clean end. True
// from BeginRun when the previous run did not end cleanly (a marker whose program is gone).
bool BeginRun(const QString &appDir);
void EndRun(const QString &appDir);

} // namespace LibraryRecovery

class LibraryCheck {
public:
    LibraryCheck(AdoConnection &db, QString lawDirPath);

    struct RowWithoutFile {
        QString id, path, fileName;
    };
    struct FileWithoutRow {
        QString categoryId, relFolder, fileName;
    };
    struct FolderWithoutCategory {
        QString parentId, parentRelFolder, name;
    };
    // A category whose folder is missing (can be made) or has a file in its place (cannot).
    struct CategoryWithoutFolder {
        QString id, relFolder, reason;
        bool canMake = true;
    };
    // A file or folder of the library that this program (this clerk) cannot read or replace.
    struct UnusableEntry {
        QString relPath, reason;
    };
    // A PDF document that no search can find: no text of its own and none recognised.
    struct TextlessPdf {
        QString relPath, note;
    };
    struct Report {
        // Shown as a notice; not a mismatch of rows and files, so no part of clean().
        std::vector<TextlessPdf> textlessPdfs;
        std::vector<RowWithoutFile> rowsWithoutFiles;
        std::vector<FileWithoutRow> filesWithoutRows;
        std::vector<FolderWithoutCategory> foldersWithoutCategories;
        std::vector<CategoryWithoutFolder> categoriesWithoutFolders;
        std::vector<UnusableEntry> unusableEntries;
        bool clean() const
        {
            return rowsWithoutFiles.empty() && filesWithoutRows.empty() && foldersWithoutCategories.empty()
                   && categoriesWithoutFolders.empty() && unusableEntries.empty();
        }
    };
    Report Check();

    // The repairs. Each returns how many were done; an entry that no longer needs it is passed over.
    int RecordFiles(const std::vector<FileWithoutRow> &files);
    int RemoveRows(const std::vector<RowWithoutFile> &rows);
    int MakeCategories(const std::vector<FolderWithoutCategory> &folders);
    // Makes the missing folders (with their missing parents); one that cannot be made is said in
    // `errors`, and a place something else took meanwhile is passed over.
    int MakeFolders(const std::vector<CategoryWithoutFolder> &categories, QStringList *errors = nullptr);

    // The texts the window shows.
    static QString CleanText();
    static QString RecordQuestion(const Report &r);
    static QString RemoveQuestion(const Report &r);
    static QString FolderQuestion(const Report &r);
    // The categories whose folder can be made, as a question; those whose place holds a file, as a notice.
    static QString MissingFolderQuestion(const Report &r);
    static QString BlockedFolderText(const Report &r);
    static QString UnusableText(const Report &r);
    static QString TextlessText(const Report &r);
    static QString UncleanEndText();

private:
    AdoConnection &m_db;
    QString m_lawDir;
};
