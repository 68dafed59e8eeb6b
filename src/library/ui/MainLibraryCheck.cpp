// The library check command: the core lists what does not go together, the user picks the repairs.
#include "app/FrmLawMain.h"
#include "app/Busy.h"
#include "app/Messages.h"
#include "library/LibraryCheck.h"

// Runs the library check from the main window and offers a repair for each kind of mismatch, one
// question at a time. All repairs use the single report made at the beginning.
void TFormLawMain::BtnCheckClick()
{
    CheckLibrary(false);
}

void TFormLawMain::CheckLibrary(bool afterUncleanEnd)
{
    LibraryCheck check(ADOConnection1, LawDirPath);
    const LibraryCheck::Report report = check.Check();
    if (report.clean()) {
        if (!afterUncleanEnd) Msg::notice(LibraryCheck::CleanText());
        return;
    }
    if (afterUncleanEnd) Msg::notice(LibraryCheck::UncleanEndText());
    bool changed = false;
    if (!report.filesWithoutRows.empty() && Msg::question(LibraryCheck::RecordQuestion(report)))
        changed |= check.RecordFiles(report.filesWithoutRows) > 0;
    if (!report.rowsWithoutFiles.empty() && Msg::question(LibraryCheck::RemoveQuestion(report)))
        changed |= check.RemoveRows(report.rowsWithoutFiles) > 0;
    if (!report.foldersWithoutCategories.empty() && Msg::question(LibraryCheck::FolderQuestion(report)))
        changed |= check.MakeCategories(report.foldersWithoutCategories) > 0;
    // The tree is loaded once, after the last repair, and only if at least one of them handled
    // something.
    if (changed) LoadLawTree();
}
