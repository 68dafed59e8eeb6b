// Adding documents: the window asks for the file and its details, the document service makes and
// records it, and the window lists it.
#include "app/FrmLawMain.h"
#include "app/Messages.h"
#include "library/CommaText.h"
#include "library/ui/FrmLawFile.h"
#include "library/OfficeConvert.h"
#include "library/ui/UiLawListView.h"
#include "library/ui/UiMaskDateEdit.h"
#include "storage/Errors.h"
#include "storage/LawPaths.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>

namespace {

// The wait cursor while the converter works, the default cursor after, whatever happens.
struct WaitCursor {
    bool on = false;
    void start()
    {
        if (on) return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        on = true;
    }
    ~WaitCursor()
    {
        if (on) QApplication::restoreOverrideCursor();
    }
};

QString companionOf(const QString &target, const QString &companionBase)
{
    return companionBase.isEmpty() ? QFileInfo(target).completeBaseName() : companionBase;
}

} // namespace

void TFormLawMain::ConvertWordToHtml(const QString &source, const QString &target, const QString &companionBase)
{
    WaitCursor wait;
    wait.start();
    try {
        Office::ConvertToHtml(Office::Kind::Word, source, target, companionOf(target, companionBase));
    } catch (const Office::NotAvailable &e) {
        throw ZError(QStringLiteral("无法启动LibreOffice，不能转换Word文档：%1").arg(e.message()));
    }
}

bool TFormLawMain::ConvertExcelToHtml(const QString &source, const QString &target, const QString &companionBase)
{
    if (Office::OfficeProgram().isEmpty()) {
        Msg::notice(QStringLiteral("Excel没有安装！"), QStringLiteral("提示信息"));
        return false;
    }
    try {
        WaitCursor wait;
        wait.start();
        Office::ConvertToHtml(Office::Kind::Excel, source, target, companionOf(target, companionBase));
    } catch (const Office::NotAvailable &) {
        Msg::notice(QStringLiteral("Excel没有安装！"), QStringLiteral("提示信息"));
        return false;
    }
    return true;
}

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

    const TMyData *nodeData = node->parent() ? NodeData(node) : nullptr;
    DocumentService::AddRequest request;
    request.source = dialog.EdtLawFileName->text().trimmed();
    request.categoryId = nodeData ? nodeData->RowId : QStringLiteral("0");
    request.categoryPath = nodeData ? nodeData->RelFolder : QString();
    request.callUnit = dialog.CmbUnit->currentText().trimmed();
    request.callDate = MaskDateToDb(dialog.EdtDate->dateText());
    request.callCode = dialog.EdtFileCode->text().trimmed();
    request.queryWord = dialog.EdtQueryWord->text().trimmed();

    DocumentService::AddResult added;
    {
        WaitCursor wait;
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
    case DocumentService::AddOutcome::Replaced:
        return;
    case DocumentService::AddOutcome::Added:
        break;
    }
    // The row is stored first: a settings file that cannot be written costs nothing recorded.
    LvwLaw->appendRow({added.storedName, request.callUnit, request.callDate, TMyData{request.categoryPath, added.id, QString()}});
    if (!request.callUnit.isEmpty()) SaveCallUnits(request.callUnit);
}
