// Filling the document list for a category and its whole branch.
#include "app/FrmLawMain.h"
#include "app/Styled.h"
#include "library/ui/UiLawListView.h"

// Refills the document list from the branch of the given tree node, passing an empty code for the
// top node or none.
void TFormLawMain::RefreshLawList(QTreeWidgetItem *node)
{
    LvwLaw->clearRows();
    QString code, folder;
    if (node && node->parent()) {
        if (const TMyData *d = NodeData(node)) {
            code = d->TypeCode;
            folder = d->RelFolder;
        }
    }
    std::vector<LawListRow> rows;
    for (DocumentService::ListRow &r : Documents().ListBranch(code))
        rows.push_back({std::move(r.fileName), std::move(r.callUnit), std::move(r.callDate), TMyData{folder, std::move(r.id), QString()}});
    LvwLaw->setRows(std::move(rows));
    // The refill drops the old selection, so the open button's state is worked out again.
    LvwLawSelectItem();
}

void TFormLawMain::LvwLawSelectItem()
{
    BtnOpen->setEnabled(LvwLaw->selectedCount() < 2);
}
