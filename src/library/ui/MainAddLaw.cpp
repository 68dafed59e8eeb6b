// Adding documents: the window asks for the file and its details, the document service makes and
// records it, and the window lists it.
#include "app/FrmLawMain.h"
#include "app/Busy.h"
#include "app/Messages.h"
#include "library/CommaText.h"
#include "library/ui/FrmLawFile.h"
#include "library/ui/UiLawListView.h"
#include "library/ui/UiMaskDateEdit.h"

#include <QComboBox>
#include <QLineEdit>

// Takes a new document from the add dialog to the list. The details go into a request for the
// document service, whose outcome decides whether a row is appended, an existing row is rewritten
// or only a notice is shown. The issuing unit is remembered only after the service has added or
// replaced the document.
QString TFormLawMain::InsertLawInfo(const QString &fileName, const QString &categoryId, const QString &queryWord,
                                    const QString &callUnit, const QString &callCode, const QString &callDate,
                                    const QString &path)
{
    return Documents().Record(fileName, categoryId, queryWord, callUnit, callCode, callDate, path);
}

void TFormLawMain::BtnAddLawClick()
{
    QTreeWidgetItem *node = TreeLaw->currentItem();
    if (!node) return;

    TFormLawFile dialog(SettingsFile(), this);
    dialog.setWindowTitle(QStringLiteral("增加法律法规文件"));
    dialog.CmbUnit->addItems(CommaText::Read(LoadCallUnits()));
    dialog.CmbUnit->setCurrentIndex(-1);
    dialog.CmbUnit->setEditText(QString());
    if (Msg::runModal(&dialog) != QDialog::Accepted) return;

    // The top node has no parent and stands for the library root, so it gives category id "0" and
    // an empty path.
    const TMyData *nodeData = node->parent() ? NodeData(node) : nullptr;
    DocumentService::AddRequest request;
    request.source = dialog.EdtLawFileName->text().trimmed();
    request.categoryId = nodeData ? nodeData->RowId : QStringLiteral("0");
    request.categoryPath = nodeData ? nodeData->RelFolder : QString();
    request.callUnit = dialog.CmbUnit->currentText().trimmed();
    // The converted date goes both to the service and into the list row, so the two hold the same
    // text.
    request.callDate = MaskDateToDb(dialog.EdtDate->dateText());
    request.callCode = dialog.EdtFileCode->text().trimmed();
    request.queryWord = dialog.EdtQueryWord->text().trimmed();

    DocumentService::AddResult added;
    {
        // The inner block ends this object's life before any notice below is shown.
        WaitCursor wait(false); // only while a converter works
        // The first callback is asked when a file of that name is already there; the second starts
        // the wait cursor.
        added = Documents().Add(
            request, [] { return Msg::question(QStringLiteral("当前类别下已经存在该文件，是否要覆盖？")); },
            [&wait] { wait.start(); });
    }
    switch (added.outcome) {
    case DocumentService::AddOutcome::AlreadyRecorded:
        Msg::notice(QStringLiteral("该文件已经在当前类别中！"));
        return;
    case DocumentService::AddOutcome::NoSpreadsheetConverter:
        Msg::notice(QStringLiteral("Excel没有安装！"), QStringLiteral("提示信息"));
        return;
    case DocumentService::AddOutcome::Declined:
        return;
    case DocumentService::AddOutcome::Replaced:
        // The replaced document's row took the new details.
        for (int i = 0; i < LvwLaw->count(); ++i)
            if (LvwLaw->row(i).data.RowId == added.id) LvwLaw->setSubItems(i, request.callUnit, request.callDate);
        if (!request.callUnit.isEmpty()) SaveCallUnits(request.callUnit);
        return;
    case DocumentService::AddOutcome::Added:
        break;
    }
    // The row is stored first: a settings file that cannot be written costs nothing recorded.
    LvwLaw->appendRow({added.storedName, request.callUnit, request.callDate, TMyData{request.categoryPath, added.id, QString()}});
    if (!request.callUnit.isEmpty()) SaveCallUnits(request.callUnit);
}
