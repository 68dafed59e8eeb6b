// Filling the document list for a category and its whole branch.
#include "app/FrmLawMain.h"
#include "app/Styled.h"
#include "library/ui/UiLawListView.h"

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
    LawSql::selectDocumentsByCode(ADOQuery1, code);
    std::vector<LawListRow> rows;
    while (!ADOQuery1.eof()) {
        rows.push_back({ADOQuery1.fieldAsString(QStringLiteral("FileName")),
                        ADOQuery1.fieldAsString(QStringLiteral("CallUnit")),
                        ADOQuery1.fieldAsString(QStringLiteral("CallDate")),
                        TMyData{folder, ADOQuery1.fieldAsString(QStringLiteral("ID")), QString()}});
        ADOQuery1.next();
    }
    ADOQuery1.close();
    LvwLaw->setRows(std::move(rows));
    LvwLawSelectItem();
}

void TFormLawMain::LvwLawSelectItem()
{
    BtnOpen->setEnabled(LvwLaw->selectedCount() < 2);
}
