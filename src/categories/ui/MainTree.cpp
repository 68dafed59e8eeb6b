// Loading the category tree, and what a change of the selected node does.
#include "app/FrmLawMain.h"
#include "app/Messages.h"
#include "app/Styled.h"
#include "storage/Errors.h"
#include "storage/LawPaths.h"

#include <optional>
#include <QApplication>
#include <QHash>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QWebEngineView>

// Null while the tree is empty, as it is before loading or just after a clear.
QTreeWidgetItem *TFormLawMain::TopNode() const
{
    return TreeLaw->topLevelItemCount() > 0 ? TreeLaw->topLevelItem(0) : nullptr;
}

// Gives nullptr for a null node, for an item of another class and for the top node, which has no
// record. The tree node keeps ownership, so the pointer is good only as long as the node lives.
TMyData *TFormLawMain::NodeData(QTreeWidgetItem *node)
{
    auto *n = dynamic_cast<TLawTreeNode *>(node);
    return n ? n->Data.get() : nullptr;
}

// Appends a new top node with its branches, so a tree that was filled before must be cleared
// first. After a failed read the partial tree is shown and the error thrown on, without a node
// being chosen.
void TFormLawMain::LoadLawTree()
{
    CategoryService::Tree partial;
    std::optional<ZError> failure;
    CategoryService::Tree tree;
    try {
        tree = Categories().LoadTree(&partial);
    } catch (const ZError &e) {
        // The nodes placed before the faulty row stay in the tree.
        failure = e;
        tree = std::move(partial);
    }

    const QIcon topIcon = Artwork::icon(Artwork::Picture::TopNode);
    const QIcon typeIcon = Artwork::icon(Artwork::Picture::TypeNode);
    auto *top = new TLawTreeNode(TreeLaw);
    top->setText(0, tree.topName);
    top->setIcon(0, topIcon);

    // Finds parents by row id among the nodes already placed, so a parent has to come before its
    // children. For rows 1 (parent 0), 2 (parent 1) and 3 (parent 9), row 2 lands below 1, and row
    // 3, whose parent is unknown, below the top node.
    QHash<QString, QTreeWidgetItem *> byRowId;
    TreeLaw->setUpdatesEnabled(false);
    for (CategoryService::Node &row : tree.nodes) {
        QTreeWidgetItem *parent = row.parentId == QLatin1String("0") ? top : byRowId.value(row.parentId);
        if (!parent) parent = top;
        auto *node = new TLawTreeNode(parent);
        node->setText(0, row.name);
        node->setIcon(0, typeIcon);
        node->Data = std::make_unique<TMyData>(std::move(row.data));
        // The id is read from the node's record because row.data has just been moved from.
        byRowId.insert(node->Data->RowId, node);
    }
    TreeLaw->setUpdatesEnabled(true);
    // Thrown only after painting is switched on again, or the partial tree would stay undrawn.
    if (failure) throw *failure;

    if (TreeLaw->topLevelItemCount() > 0) {
        {
            const QSignalBlocker detached(TreeLaw);
            if (top->childCount() > 0) {
                // Choosing a child silently first makes the later step to the top node a real
                // change, which emits the signal. If the top node is current already, no signal
                // would come, so TreeLawChange is called directly.
                TreeLaw->setCurrentItem(top->child(0));
                top->setExpanded(true);
            }
        }
        if (TreeLaw->currentItem() == top) TreeLawChange(top);
        else TreeLaw->setCurrentItem(top);
    }
}

void TFormLawMain::CatalogueChanged()
{
    // A handler that waits for an answer holds nodes of the tree: come back when it is done.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget() || LawDragging) {
        // Further calls during the wait share the one timer; the attempt is repeated each second
        // until nothing is under way.
        if (!CatalogueRefreshPending) {
            CatalogueRefreshPending = true;
            QTimer::singleShot(1000, this, [this] {
                // Cleared before the call, so that a retry which still finds a dialog open can set
                // the timer again.
                CatalogueRefreshPending = false;
                Msg::guarded([this] { CatalogueChanged(); });
            });
        }
        return;
    }
    QTreeWidgetItem *current = TreeLaw->currentItem();
    const TMyData *d = current && current->parent() ? NodeData(current) : nullptr;
    // The id is copied because clear() destroys the record along with its node. It stays empty
    // when the top node or nothing is chosen.
    const QString selected = d ? d->RowId : QString();
    {
        const QSignalBlocker quiet(TreeLaw);
        TreeLaw->clear();
    }
    std::optional<ZError> failure;
    try {
        LoadLawTree();
    } catch (const ZError &e) {
        // Held back until a node has been chosen again in whatever part of the tree could be read.
        failure = e;
    }
    QTreeWidgetItem *keep = TopNode();
    // The nodes are new objects, so the old choice is found by row id, which also works after a
    // rename. A category that is gone leaves the top node chosen.
    for (QTreeWidgetItemIterator it(TreeLaw); *it && !selected.isEmpty(); ++it)
        if (const TMyData *n = NodeData(*it); n && n->RowId == selected) keep = *it;
    if (keep) {
        {
            const QSignalBlocker quiet(TreeLaw);
            TreeLaw->setCurrentItem(keep);
        }
        // The document on show stays; the list behind it is the category's as it is now.
        BtnModi->setEnabled(keep->parent() != nullptr);
        BtnDel->setEnabled(keep->parent() != nullptr);
        RefreshLawList(keep);
    }
    if (failure) throw *failure;
}

// Searches in preorder and compares row ids. It does not return nullptr: a missing top node or a
// search without a match throws ZError. The top node has no record and is not found by an id.
QTreeWidgetItem *TFormLawMain::FindParentNode(const QString &parentId) const
{
    QTreeWidgetItem *top = TopNode();
    if (!top) throw ZError(CategoryService::BrokenTreeText());
    QTreeWidgetItemIterator it(top->childCount() > 0 ? top->child(0) : nullptr);
    for (; *it; ++it) {
        if (const TMyData *d = NodeData(*it); d && d->RowId == parentId) return *it;
    }
    throw ZError(CategoryService::BrokenTreeText());
}

// The path ends in a slash in both cases, so a file name can be appended directly. A null node,
// the top node or a node without a record gives the library's root folder.
QString TFormLawMain::GetNodeFolder(QTreeWidgetItem *node) const
{
    const TMyData *d = NodeData(node);
    if (!node || !node->parent() || !d) return LawDirPath + QLatin1Char('/');
    return LawPaths::join(LawDirPath, d->RelFolder) + QLatin1Char('/');
}

void TFormLawMain::TreeLawChange(QTreeWidgetItem *node)
{
    BtnBackClick();
    WebBrowser1->setUrl(QUrl(QStringLiteral("about:blank")));
    // A null node and the top node both count as no category, which disables renaming and
    // deleting.
    const bool category = node && node->parent();
    BtnModi->setEnabled(category);
    BtnDel->setEnabled(category);
    RefreshLawList(node);
}
