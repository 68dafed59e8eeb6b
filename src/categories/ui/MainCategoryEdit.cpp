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

// Shows the category-name dialog with `caption` and `text`; the trimmed name, or no value when
// the dialog was cancelled.
std::optional<QString> askName(const QString &caption, const QString &text)
{
    // Without a dialog object the question counts as cancelled, so callers need only one test.
    if (!FormType) return std::nullopt;
    FormType->setWindowTitle(caption);
    FormType->EdtLawName->setText(text);
    // setText emits textChanged only when the text differs. Asking twice with an empty field would
    // emit nothing, so the state of the OK button is set here by hand.
    FormType->EdtLawNameChange();
    if (Msg::runModal(FormType) != QDialog::Accepted) return std::nullopt;
    return FormType->EdtLawName->text().trimmed();
}

// Counts nodes in preorder, children of collapsed nodes included: the top node is 0, its first
// child 1, that child's first child 2. A node outside the tree gives -1.
int displayPosition(QTreeWidget *tree, QTreeWidgetItem *node)
{
    int pos = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++pos)
        if (*it == node) return pos;
    return -1;
}

// The inverse of displayPosition; a negative position or one past the last node gives nullptr.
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
    // The top node carries no record, so its children take "0" as parent id and an empty parent
    // folder.
    const bool atTop = !s->parent();
    const TMyData *sData = atTop ? nullptr : NodeData(s);
    if (!atTop && !sData) return;

    const std::optional<QString> asked = askName(QStringLiteral("增加类别"), QString());
    if (!asked) return;
    const QString name = *asked;
    const QString parentId = atTop ? QStringLiteral("0") : sData->RowId;
    const QString parentRel = atTop ? QString() : sData->RelFolder;
    // Checked before a node or a row exists, so a refused name leaves nothing to take back.
    if (const QString problem = Categories().AddProblem(parentId, parentRel, name); !problem.isEmpty()) {
        Msg::notice(problem);
        return;
    }

    auto *n = new TLawTreeNode(s);
    n->setText(0, name);
    n->setIcon(0, Artwork::icon(Artwork::Picture::TypeNode));
    {
        // Show the new node without changing the selection or the document list.
        const QSignalBlocker detached(TreeLaw);
        s->setExpanded(true);
        TreeLaw->setCurrentItem(n);
        TreeLaw->scrollToItem(n);
        // The choice returns to the parent, so the next add goes below the same category. With the
        // signals blocked, TreeLawChange runs for neither step.
        TreeLaw->setCurrentItem(s);
    }

    try {
        // The node gets its record only once the insert has succeeded; until then NodeData gives
        // nullptr for it.
        n->Data = std::make_unique<TMyData>(InsertLawType(name, parentId, parentRel));
    } catch (...) {
        // No node may stand without its row.
        const QSignalBlocker detached(TreeLaw);
        // Deleting the item also takes it out of its parent. The exception then goes on to the
        // caller with the tree as it was before the add.
        delete n;
        TreeLaw->setCurrentItem(s);
        throw;
    }
}

void TFormLawMain::BtnModiClick()
{
    QTreeWidgetItem *n = TreeLaw->currentItem();
    // The top node stands for the whole library and has no row to rename.
    if (!n || !n->parent()) return;
    TMyData *data = NodeData(n);
    if (!data) return;

    const std::optional<QString> asked = askName(QStringLiteral("修改类别"), n->text(0));
    if (!asked) return;
    const QString name = *asked;
    QTreeWidgetItem *p = n->parent();
    QString parentId, newRel, parentRel;
    // Directly below the top node the relative folder is the bare name; deeper down it is built on
    // the parent's folder.
    if (!p->parent()) {
        parentId = QStringLiteral("0");
        newRel = name;
    } else {
        const TMyData *pData = NodeData(p);
        if (!pData) return;
        parentId = pData->RowId;
        parentRel = pData->RelFolder;
        newRel = LawPaths::childRelative(pData->RelFolder, name);
    }
    if (const QString problem = Categories().RenameProblem(parentId, parentRel, name, n->text(0)); !problem.isEmpty()) {
        Msg::notice(problem);
        return;
    }

    // Throws, with nothing changed, when the folder cannot take the new name.
    const QString oldRel = data->RelFolder;
    RenameLawType(data->RowId, name, newRel, oldRel);

    n->setText(0, name);
    data->RelFolder = newRel;
    // The folders of the whole branch moved with the category's folder.
    const QString oldPrefix = oldRel + QLatin1Char('\\');
    // A work list replaces recursion. The order of visits does not matter, because each path is
    // rewritten from its own old value and from oldRel, which was copied before the record
    // changed.
    QList<QTreeWidgetItem *> pending;
    for (int i = 0; i < n->childCount(); ++i) pending << n->child(i);
    while (!pending.isEmpty()) {
        QTreeWidgetItem *below = pending.takeLast();
        for (int i = 0; i < below->childCount(); ++i) pending << below->child(i);
        // The closing backslash in the prefix keeps the match to whole folder names. Renaming A to
        // X turns "A\B" into "X\B", as mid(2) leaves "B", while a path such as "AB\C" would not
        // match.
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
    // Only a category without children is deleted, so no node below it can be left without a
    // parent.
    if (n->childCount() > 0) {
        Msg::notice(QStringLiteral("该类别下边还有其他类别，不能删除！"));
        return;
    }
    if (!Msg::question(QStringLiteral("确实要删除该类别以及该类别下所有政策法规文件？"))) return;

    const QString rowId = data->RowId;
    const QString relFolder = data->RelFolder;
    // Taken while the node still stands in the tree. As it has no children, the node that follows
    // it in preorder moves to this same position after the delete.
    const int position = displayPosition(TreeLaw, n);

    // The rows go first: when that fails the tree still shows what the database holds.
    DeleteLawType(rowId, relFolder);

    {
        const QSignalBlocker detached(TreeLaw);
        delete n; // releases its record
        // Qt may already have moved the choice to a neighbour while the signals were blocked.
        // Clearing it makes the later setCurrentItem a real change, which emits the signal.
        TreeLaw->setCurrentItem(nullptr);
    }
    QTreeWidgetItem *next = nodeAtPosition(TreeLaw, position);
    // With top 0, A 1 and B 2, deleting A chooses B, now at 1. Deleting B finds nothing at 2 and
    // falls back to A at 1.
    if (!next) next = nodeAtPosition(TreeLaw, position - 1);
    if (next) TreeLaw->setCurrentItem(next); // runs TreeLawChange
}

bool TFormLawMain::TypeNameExists(const QString &parentId, const QString &name)
{
    return Categories().TypeNameExists(parentId, name);
}

// The name comes first here but last in the service's Add. All three are strings, so the compiler
// does not notice a swap.
TMyData TFormLawMain::InsertLawType(const QString &name, const QString &parentId, const QString &parentRelFolder)
{
    return Categories().Add(parentId, parentRelFolder, name);
}

QString TFormLawMain::NextTypeCode(const QString &parentId)
{
    return Categories().NextTypeCode(parentId);
}

// Takes the new folder before the old one, while the service's Rename wants the old one first;
// keep the crossing when changing either call.
void TFormLawMain::RenameLawType(const QString &id, const QString &name, const QString &newRelFolder,
                                 const QString &oldRelFolder)
{
    Categories().Rename(id, name, oldRelFolder, newRelFolder);
}

void TFormLawMain::DeleteLawType(const QString &id, const QString &relFolder)
{
    Categories().Delete(id, relFolder);
}
