// Adding documents: Word and Excel files become pages, every other file is copied unchanged; the
// document is recorded, listed, and its issuing unit remembered.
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
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QUuid>
#include <filesystem>

namespace {

// The wait cursor while the converter works, the default cursor after, whatever happens.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QString companionOf(const QString &target, const QString &companionBase)
{
    return companionBase.isEmpty() ? QFileInfo(target).completeBaseName() : companionBase;
}

// A name in the category folder under which the new file is made before it replaces anything.
QString scratchName(const QString &folder, const QString &storedName)
{
    return folder + QStringLiteral(".zelvora-") + QUuid::createUuid().toString(QUuid::Id128).left(12) +
           QLatin1Char('-') + storedName;
}

bool sameFile(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// Puts the finished file in place; an existing file at the target is replaced in one step.
void placeFile(const QString &made, const QString &target)
{
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(made).toStdString()),
                            std::filesystem::path(QFile::encodeName(target).toStdString()), ec);
    if (ec) {
        QFile::remove(made);
        throw ZError(QStringLiteral("无法保存文件“%1”：%2").arg(target, QString::fromLocal8Bit(ec.message().c_str())));
    }
}

} // namespace

void TFormLawMain::ConvertWordToHtml(const QString &source, const QString &target, const QString &companionBase)
{
    WaitCursor wait;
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
    const qint64 parentId = categoryId.toLongLong();
    QString code;
    if (categoryId != QLatin1String("0")) {
        LawSql::selectTypeCode(ADOQuery1, parentId);
        if (!ADOQuery1.eof()) code = ADOQuery1.fieldAsString(0);
    }
    LawSql::insertDocument(ADOQuery1, {parentId, fileName, queryWord, callUnit, callCode, callDate, path, code});
    LawSql::selectDocumentByName(ADOQuery1, parentId, fileName);
    const QString id = ADOQuery1.eof() ? QString() : ADOQuery1.fieldAsString(QStringLiteral("ID"));
    ADOQuery1.close();
    return id;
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

    const QString source = dialog.EdtLawFileName->text().trimmed();
    const QString fileName = QFileInfo(source).fileName();
    const QString ext = LawPaths::upperExtension(fileName);
    const QString base = LawPaths::baseName(fileName);
    const TMyData *nodeData = node->parent() ? NodeData(node) : nullptr;
    const QString categoryId = nodeData ? nodeData->RowId : QStringLiteral("0");
    const QString categoryPath = nodeData ? nodeData->RelFolder : QString();
    const QString folder = GetNodeFolder(node);

    const bool word = ext == QLatin1String(".DOC");
    const bool excel = ext == QLatin1String(".XLS");
    const QString storedName = (word || excel) ? base + QStringLiteral(".Html") : fileName;
    const QString target = folder + storedName;

    bool replaces = false;
    if (!word && !excel && sameFile(source, target)) {
        // The file chosen is the one already in the category's folder: keep it, and record it only
        // when no row names it yet.
        LawSql::selectDocumentByName(ADOQuery1, categoryId.toLongLong(), storedName);
        const bool recorded = !ADOQuery1.eof();
        ADOQuery1.close();
        if (recorded) {
            Msg::notice(QStringLiteral("该文件已经在当前类别中！"));
            return;
        }
    } else {
        if (QFileInfo::exists(target)) {
            if (!Msg::question(QStringLiteral("当前类别下已经存在该文件，是否要覆盖？"))) return;
            replaces = true;
        }
        // The new file is made under a scratch name first, so that a failure loses nothing.
        const QString made = scratchName(folder, storedName);
        try {
            if (word) {
                ConvertWordToHtml(source, made, base);
            } else if (excel) {
                if (!ConvertExcelToHtml(source, made, base)) return;
            } else {
                QFile in(source);
                if (!in.copy(made))
                    throw ZError(QStringLiteral("无法复制文件“%1”：%2").arg(source, in.errorString()));
            }
        } catch (...) {
            QFile::remove(made);
            throw;
        }
        if (!QFileInfo(made).isFile())
            throw ZError(QStringLiteral("没有生成文件“%1”").arg(storedName));
        placeFile(made, target);
    }
    if (replaces) return; // the existing row keeps its details

    const QString unit = dialog.CmbUnit->currentText().trimmed();
    if (!unit.isEmpty()) SaveCallUnits(unit);
    const QString date = MaskDateToDb(dialog.EdtDate->dateText());
    const QString callCode = dialog.EdtFileCode->text().trimmed();
    const QString words = dialog.EdtQueryWord->text().trimmed();
    const QString id = InsertLawInfo(storedName, categoryId, words, unit, callCode, date, categoryPath);
    LvwLaw->appendRow({storedName, unit, date, TMyData{categoryPath, id, QString()}});
}
