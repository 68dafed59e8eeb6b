// Adding, renaming and deleting categories: the tree, the database rows and the category folders
// change together.
#include "app/FrmLawMain.h"
#include "app/Messages.h"
#include "app/Styled.h"
#include "categories/ui/frmType.h"
#include "storage/Errors.h"
#include "storage/LawPaths.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTreeWidgetItemIterator>

#include <optional>

namespace {

// Codes give two digits to each level, so one category holds at most 99 categories below it.
const QString kChildrenFull = QStringLiteral("该类别下最多只能有99个子类别！");

// A category name becomes one folder name. Returns the notice for a name that cannot be one,
// or an empty text for a good name.
QString nameProblem(const QString &name)
{
    if (name.isEmpty()) return QStringLiteral("类别名称不能为空！");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("类别名称不能是“.”或“..”！");
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("类别名称中不能包含“/”或“\\”！");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return QStringLiteral("类别名称中不能包含控制字符！");
    }
    const QByteArray encoded = QFile::encodeName(name);
    if (QFile::decodeName(encoded) != name) return QStringLiteral("类别名称中含有无效的字符！");
    if (encoded.size() > 255) return QStringLiteral("类别名称太长，不能作为文件夹名称！");
    return QString();
}

QString nameTaken(const QString &name)
{
    return QStringLiteral("已经存在类别名称\"") + name + QStringLiteral("\"！");
}

// A stored relative folder that names a real folder inside the library: no empty, "." or ".."
// component. A database written elsewhere might hold such names; acting on them would reach
// outside the category's own folder.
bool insideLibrary(const QString &relFolder)
{
    const QString native = LawPaths::toNative(relFolder);
    if (native.isEmpty()) return false;
    for (const QString &part : native.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
    }
    return true;
}

// Shows the category-name dialog with `caption` and `text`; the trimmed name, or no value when
// the dialog was cancelled.
std::optional<QString> askName(const QString &caption, const QString &text)
{
    if (!FormType) return std::nullopt;
    FormType->setWindowTitle(caption);
    FormType->EdtLawName->setText(text);
    FormType->EdtLawNameChange();
    if (Msg::runModal(FormType) != QDialog::Accepted) return std::nullopt;
    return FormType->EdtLawName->text().trimmed();
}

int displayPosition(QTreeWidget *tree, QTreeWidgetItem *node)
{
    int pos = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++pos)
        if (*it == node) return pos;
    return -1;
}

QTreeWidgetItem *nodeAtPosition(QTreeWidget *tree, int position)
{
    int pos = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++pos)
        if (pos == position) return *it;
    return nullptr;
}

} // namespace

void TFormLawMain::BtnAddClick()
{
    QTreeWidgetItem *s = TreeLaw->currentItem();
    if (!s) return;
    const bool atTop = !s->parent();
    const TMyData *sData = atTop ? nullptr : NodeData(s);
    if (!atTop && !sData) return;

    const std::optional<QString> asked = askName(QStringLiteral("增加类别"), QString());
    if (!asked) return;
    const QString name = *asked;
    if (const QString problem = nameProblem(name); !problem.isEmpty()) {
        Msg::notice(problem);
        return;
    }
    const QString parentId = atTop ? QStringLiteral("0") : sData->RowId;
    if (TypeNameExists(parentId, name)) {
        Msg::notice(nameTaken(name));
        return;
    }
    if (NextTypeCode(parentId).isEmpty()) {
        Msg::notice(kChildrenFull);
        return;
    }
    const QString parentRel = atTop ? QString() : sData->RelFolder;

    auto *n = new TLawTreeNode(s);
    n->setText(0, name);
    n->setIcon(0, Artwork::icon(Artwork::Picture::TypeNode));
    {
        // Show the new node without changing the selection or the document list.
        const QSignalBlocker detached(TreeLaw);
        s->setExpanded(true);
        TreeLaw->setCurrentItem(n);
        TreeLaw->scrollToItem(n);
        TreeLaw->setCurrentItem(s);
    }

    std::pair<QString, QString> inserted;
    try {
        inserted = InsertLawType(name, parentId);
    } catch (...) {
        // No node may stand without its row.
        const QSignalBlocker detached(TreeLaw);
        delete n;
        TreeLaw->setCurrentItem(s);
        throw;
    }
    n->Data = std::make_unique<TMyData>(TMyData{LawPaths::childRelative(parentRel, name), inserted.first, inserted.second});

    // A folder left over from an earlier category of this name starts empty.
    const QString folder = LawPaths::join(LawDirPath, n->Data->RelFolder);
    if (insideLibrary(n->Data->RelFolder) && QFileInfo::exists(folder)) DeleteFolderTree(folder, true);
    QDir().mkdir(folder); // one level; a failure is not reported
}

void TFormLawMain::BtnModiClick()
{
    QTreeWidgetItem *n = TreeLaw->currentItem();
    if (!n || !n->parent()) return;
    TMyData *data = NodeData(n);
    if (!data) return;

    const std::optional<QString> asked = askName(QStringLiteral("修改类别"), n->text(0));
    if (!asked) return;
    const QString name = *asked;
    if (const QString problem = nameProblem(name); !problem.isEmpty()) {
        Msg::notice(problem);
        return;
    }
    QTreeWidgetItem *p = n->parent();
    QString parentId, newRel;
    if (!p->parent()) {
        parentId = QStringLiteral("0");
        newRel = name;
    } else {
        const TMyData *pData = NodeData(p);
        if (!pData) return;
        parentId = pData->RowId;
        newRel = LawPaths::childRelative(pData->RelFolder, name);
    }
    // The name test ignores letter case and finds the category itself: the unchanged name passes,
    // a change of letter case alone does not.
    if (TypeNameExists(parentId, name) && name != n->text(0)) {
        Msg::notice(nameTaken(name));
        return;
    }

    // Throws, with nothing changed, when the folder cannot take the new name.
    const QString oldRel = data->RelFolder;
    RenameLawType(data->RowId, name, newRel, oldRel);

    n->setText(0, name);
    data->RelFolder = newRel;
    // The folders of the whole branch moved with the category's folder.
    const QString oldPrefix = oldRel + QLatin1Char('\\');
    QList<QTreeWidgetItem *> pending;
    for (int i = 0; i < n->childCount(); ++i) pending << n->child(i);
    while (!pending.isEmpty()) {
        QTreeWidgetItem *below = pending.takeLast();
        for (int i = 0; i < below->childCount(); ++i) pending << below->child(i);
        if (TMyData *d = NodeData(below); d && d->RelFolder.startsWith(oldPrefix))
            d->RelFolder = newRel + QLatin1Char('\\') + d->RelFolder.mid(oldPrefix.size());
    }
}

void TFormLawMain::BtnDelClick()
{
    QTreeWidgetItem *n = TreeLaw->currentItem();
    if (!n || !n->parent()) return;
    const TMyData *data = NodeData(n);
    if (!data) return;
    if (n->childCount() > 0) {
        Msg::notice(QStringLiteral("该类别下边还有其他类别，不能删除！"));
        return;
    }
    if (!Msg::question(QStringLiteral("确实要删除该类别以及该类别下所有政策法规文件？"))) return;

    const QString rowId = data->RowId;
    const QString relFolder = data->RelFolder;
    const int position = displayPosition(TreeLaw, n);

    // The rows go first: when that fails the tree still shows what the database holds.
    DeleteLawType(rowId);

    {
        const QSignalBlocker detached(TreeLaw);
        delete n; // releases its record
        TreeLaw->setCurrentItem(nullptr);
    }
    QTreeWidgetItem *next = nodeAtPosition(TreeLaw, position);
    if (!next) next = nodeAtPosition(TreeLaw, position - 1);
    if (next) TreeLaw->setCurrentItem(next); // runs TreeLawChange

    if (insideLibrary(relFolder)) DeleteFolderTree(LawPaths::join(LawDirPath, relFolder), true);
}

bool TFormLawMain::TypeNameExists(const QString &parentId, const QString &name)
{
    LawSql::selectTypeByName(ADOQuery1, parentId.toLongLong(), name);
    const bool exists = !ADOQuery1.eof();
    ADOQuery1.close();
    return exists;
}

std::pair<QString, QString> TFormLawMain::InsertLawType(const QString &name, const QString &parentId)
{
    const qint64 parent = parentId.toLongLong();
    QString objId, code;
    // The row and its read-back stand or fall together.
    ADOConnection1.inTransaction([&] {
        code = NextTypeCode(parentId);
        if (code.isEmpty()) throw ZError(kChildrenFull);
        LawSql::insertType(ADOQuery1, parent, name, code);
        LawSql::selectInsertedType(ADOQuery1, parent, name);
        if (ADOQuery1.eof()) throw ZError(QStringLiteral("找不到刚增加的类别记录"));
        objId = ADOQuery1.fieldAsString(QStringLiteral("ObjID"));
        ADOQuery1.close();
    });
    return {objId, code};
}

QString TFormLawMain::NextTypeCode(const QString &parentId)
{
    LawSql::selectGreatestChildCode(ADOQuery2, parentId.toLongLong());
    if (ADOQuery2.eof()) {
        ADOQuery2.close();
        if (parentId == QLatin1String("0")) return QStringLiteral("01");
        LawSql::selectTypeCode(ADOQuery2, parentId.toLongLong());
        if (ADOQuery2.eof()) {
            ADOQuery2.close();
            throw ZError(QStringLiteral("找不到上级类别的记录"));
        }
        const QString parentCode = ADOQuery2.fieldAsString(0).trimmed();
        ADOQuery2.close();
        return parentCode + QStringLiteral("01");
    }
    const QString greatest = ADOQuery2.fieldAsString(0).trimmed();
    ADOQuery2.close();
    if (greatest.isEmpty()) return QStringLiteral("01");

    const QString lastTwo = greatest.right(2);
    for (const QChar c : lastTwo) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throw ZError(QStringLiteral("类别编码“%1”无效").arg(greatest));
    }
    const int number = lastTwo.toInt() + 1;
    if (number > 99) return QString(); // the two places of this level are used up
    return greatest.left(greatest.size() - lastTwo.size()) + QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

void TFormLawMain::RenameLawType(const QString &id, const QString &name, const QString &newRelFolder,
                                 const QString &oldRelFolder)
{
    if (!insideLibrary(oldRelFolder) || !insideLibrary(newRelFolder))
        throw ZError(QStringLiteral("类别文件夹“%1”无效").arg(insideLibrary(oldRelFolder) ? newRelFolder : oldRelFolder));
    const QString oldPath = LawPaths::join(LawDirPath, oldRelFolder);
    const QString newPath = LawPaths::join(LawDirPath, newRelFolder);
    const bool moveFolder = newRelFolder != oldRelFolder;

    // The folder first: when it cannot take the new name, nothing else changes.
    if (moveFolder) {
        QString error;
        if (!RenameFolder(oldPath, newPath, &error)) {
            if (error.isEmpty()) error = QStringLiteral("无法将文件夹“%1”重命名为“%2”").arg(oldPath, newPath);
            throw ZError(error);
        }
    }
    const qint64 objId = id.toLongLong();
    try {
        ADOConnection1.inTransaction([&] {
            LawSql::renameType(ADOQuery1, name, objId);
            LawSql::updateDocumentPaths(ADOQuery1, newRelFolder, objId);
            // Documents further down the branch lie below the renamed folder as well.
            if (moveFolder) LawSql::renameDocumentFolders(ADOQuery1, oldRelFolder, newRelFolder);
        });
    } catch (...) {
        // The rows keep the old name: the folder goes back to it.
        if (moveFolder) RenameFolder(newPath, oldPath);
        throw;
    }
}

void TFormLawMain::DeleteLawType(const QString &id)
{
    const qint64 objId = id.toLongLong();
    ADOConnection1.inTransaction([&] {
        LawSql::deleteType(ADOQuery1, objId);
        LawSql::deleteDocumentsOfType(ADOQuery1, objId);
    });
}
