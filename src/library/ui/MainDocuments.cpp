// Issue dates, remembered issuing units, changing and deleting documents.
#include "app/FrmLawMain.h"

#include "app/Messages.h"
#include "app/Styled.h"
#include "library/CommaText.h"
#include "library/DateText.h"
#include "library/ui/FrmLawFile.h"
#include "library/ui/UiLawListView.h"
#include "library/ui/UiMaskDateEdit.h"
#include "library/CallUnits.h"
#include "storage/LawPaths.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

// Covers changing and deleting listed documents, with small helpers that convert dates and load or
// save issuing units. A change fills the details dialog from the stored record, then writes back
// in the order database, list, settings. A deletion takes each selected document out of the store
// and then out of the list.
QString TFormLawMain::MaskDateToDb(const QString &editText) const
{
    return DateText::MaskDateToDb(editText);
}

void TFormLawMain::DbDateToMask(TMaskDateEdit *edit, const QString &stored) const
{
    if (!edit) return;
    edit->setDateText(stored.isEmpty() ? QString() : DateText::DbDateToMaskText(stored));
}

QString TFormLawMain::LoadCallUnits() const
{
    return CallUnits::Load(SettingsFile());
}

void TFormLawMain::SaveCallUnits(const QString &unit)
{
    CallUnits::Save(SettingsFile(), unit);
}

void TFormLawMain::BtnModiLawClick()
{
    if (!TreeLaw->currentItem()) return;
    const int selected = LvwLaw->firstSelected();
    if (selected < 0) return;

    TFormLawFile dlg(SettingsFile(), this);
    dlg.CmbUnit->addItems(CommaText::Read(LoadCallUnits()));
    dlg.setWindowTitle(QStringLiteral("修改法律法规文件"));
    dlg.RzBitBtn1->setEnabled(false);
    dlg.EdtLawFileName->setEnabled(false);
    dlg.EdtLawFileName->setText(LvwLaw->row(selected).caption);

    // When no record is found, the dialog still opens, with just the file name filled in from the
    // list.
    if (const auto d = Documents().Find(LvwLaw->row(selected).data.RowId)) {
        dlg.EdtQueryWord->setText(d->queryWord);
        dlg.CmbUnit->setCurrentText(d->callUnit);
        dlg.EdtFileCode->setText(d->callCode);
        DbDateToMask(dlg.EdtDate, d->callDate);
    }

    if (Msg::runModal(&dlg) != QDialog::Accepted) return;

    // The selection is read again because the dialog ran its own event loop, and the earlier row
    // number may no longer hold.
    const int row = LvwLaw->firstSelected();
    if (row < 0) return;
    const QString id = LvwLaw->row(row).data.RowId;
    const QString unit = dlg.CmbUnit->currentText().trimmed();
    const QString date = MaskDateToDb(dlg.EdtDate->dateText());
    const QString code = dlg.EdtFileCode->text().trimmed();
    const QString words = dlg.EdtQueryWord->text().trimmed();
    // The database first: a settings file that cannot be written must not cost the user the
    // details, nor leave the list showing details that were never stored.
    UpdateLawInfo(words, unit, id, date, code);
    LvwLaw->setSubItems(row, unit, date);
    if (!unit.isEmpty()) SaveCallUnits(unit);
}

void TFormLawMain::UpdateLawInfo(const QString &queryWord, const QString &callUnit, const QString &id,
                                 const QString &callDate, const QString &callCode)
{
    Documents().ChangeDetails(id, queryWord, callUnit, callCode, callDate);
}

void TFormLawMain::BtnDelLawClick()
{
    if (LvwLaw->selectedCount() == 0) return;
    if (!Msg::question(QStringLiteral("确定要删除选中的政策法规文件？"))) return;

    int remembered = -1;
    // Walking from the last row keeps the numbers of the rows still to be visited valid after each
    // removal.
    for (int i = LvwLaw->count() - 1; i >= 0; --i) {
        if (!LvwLaw->isRowSelected(i)) continue;
        Documents().Delete(LvwLaw->row(i).data.RowId);
        // Keeps the highest selected row, as that one is met first.
        if (remembered < 0) remembered = i;
        LvwLaw->removeRowAt(i);
    }
    // With rows 2 and 4 of six deleted, 4 is remembered and four rows are left, so min(4, 3)
    // selects row 3, the former row 5.
    if (LvwLaw->count() > 0 && remembered >= 0) LvwLaw->selectOnly(std::min(remembered, LvwLaw->count() - 1));
}
