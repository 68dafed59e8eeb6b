// Issue dates, remembered issuing units, changing and deleting documents.
#include "app/FrmLawMain.h"

#include "app/Messages.h"
#include "app/Styled.h"
#include "library/CommaText.h"
#include "library/DateText.h"
#include "library/ui/FrmLawFile.h"
#include "library/ui/UiLawListView.h"
#include "library/ui/UiMaskDateEdit.h"
#include "storage/IniFile.h"
#include "storage/LawPaths.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

namespace {

const QString kSection = QStringLiteral("Config");
const QString kCallUnit = QStringLiteral("CallUnit");

// A row's ID as the statements take it; a row's RowId is always the decimal ID.
qint64 rowIdOf(const TMyData &data)
{
    return data.RowId.trimmed().toLongLong();
}

// A stored file name or folder is only followed when it stays inside the library: a name that is
// no single component, or a folder with "." or ".." steps, is not a path this program wrote.
bool staysInLibrary(const QString &storedPath, const QString &fileName)
{
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")) return false;
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) || fileName.contains(QChar(0)))
        return false;
    const QString rel = LawPaths::toNative(storedPath.trimmed());
    for (const QString &step : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (step == QLatin1String(".") || step == QLatin1String("..")) return false;
    return !rel.contains(QChar(0));
}

} // namespace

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
    return IniFile::readString(SettingsFile(), kSection, kCallUnit, QString());
}

void TFormLawMain::SaveCallUnits(const QString &unit)
{
    const QString stored = LoadCallUnits();
    // A value at the reading limit may have been cut off; writing it back would cut the stored
    // list there for good. The new unit is then not remembered, and nothing is lost.
    if (stored.size() >= IniFile::kMaxValueChars) return;
    const QString updated = CommaText::AddUnit(stored, unit);
    if (updated == stored) return;
    IniFile::writeString(SettingsFile(), kSection, kCallUnit, updated);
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

    LawSql::selectDocument(ADOQuery1, rowIdOf(LvwLaw->row(selected).data));
    if (!ADOQuery1.eof()) {
        dlg.EdtQueryWord->setText(ADOQuery1.fieldAsString(QStringLiteral("QueryWord")));
        dlg.CmbUnit->setCurrentText(ADOQuery1.fieldAsString(QStringLiteral("CallUnit")));
        dlg.EdtFileCode->setText(ADOQuery1.fieldAsString(QStringLiteral("CallCode")));
        DbDateToMask(dlg.EdtDate, ADOQuery1.fieldAsString(QStringLiteral("CallDate")));
    }
    ADOQuery1.close();

    if (Msg::runModal(&dlg) != QDialog::Accepted) return;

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
    LawSql::updateDocumentDetails(ADOQuery1, queryWord, callUnit, callCode, callDate, id.trimmed().toLongLong());
}

void TFormLawMain::BtnDelLawClick()
{
    if (LvwLaw->selectedCount() == 0) return;
    if (!Msg::question(QStringLiteral("确定要删除选中的政策法规文件？"))) return;

    int remembered = -1;
    for (int i = LvwLaw->count() - 1; i >= 0; --i) {
        if (!LvwLaw->isRowSelected(i)) continue;
        const qint64 id = rowIdOf(LvwLaw->row(i).data);
        QString fileName, path;
        LawSql::selectDocument(ADOQuery1, id);
        if (!ADOQuery1.eof()) {
            fileName = ADOQuery1.fieldAsString(QStringLiteral("FileName"));
            path = ADOQuery1.fieldAsString(QStringLiteral("Path"));
        }
        ADOQuery1.close();
        LawSql::deleteDocument(ADOQuery1, id);
        // The file lies in its own category's folder, which may be below the listed one. A file
        // that cannot be deleted (missing, in use) stays; its companion folder always stays.
        if (staysInLibrary(path, fileName)) {
            const QString file = LawPaths::documentPath(LawDirPath, path, fileName);
            const QFileInfo info(file);
            if (info.isSymLink() || (info.exists() && !info.isDir())) QFile::remove(file);
        }
        if (remembered < 0) remembered = i;
        LvwLaw->removeRowAt(i);
    }
    if (LvwLaw->count() > 0 && remembered >= 0) LvwLaw->selectOnly(std::min(remembered, LvwLaw->count() - 1));
}
