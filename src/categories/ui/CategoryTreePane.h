#pragma once
// The category tree pane: the tree of categories (TreeLaw) and the category commands of the
// command bar (增加类别, 修改类别, 删除类别). It tells the others by signals which category is
// chosen and where documents dragged out of the list were dropped; it touches no other pane.
#include "categories/CategoryService.h"
#include "categories/MyData.h"
#include "storage/LawDatabase.h"
#include "storage/LibraryPlace.h"

#include <QObject>
#include <QPointer>
#include <QTreeWidget>
#include <memory>
#include <optional>
#include <utility>

class QMenu;
class TFormType;
class TRzBitBtn;

// A category node of the tree; the record is released with the node.
class TLawTreeNode : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    std::unique_ptr<TMyData> Data;
};

class TCategoryTreePane : public QObject {
    Q_OBJECT
public:
    // The widgets are made without a parent; the main window places them.
    TCategoryTreePane(AdoConnection &db, SharedPlace place, QObject *parent = nullptr);

    QTreeWidget *TreeLaw = nullptr;
    TRzBitBtn *BtnAdd = nullptr, *BtnModi = nullptr, *BtnDel = nullptr;
    // Documents dragged out of the list are in flight (told by the list).
    bool LawDragging = false;

    CategoryService Categories() const { return CategoryService(m_db, m_place->lawDirPath); }

    void LoadLawTree();
    // Offers only what the clerk may do (the place's rights), saying why in the tooltip.
    void ApplyRights();
    QTreeWidgetItem *FindParentNode(const QString &parentId) const;
    QString GetNodeFolder(QTreeWidgetItem *node) const;
    void TreeLawChange(QTreeWidgetItem *node);
    // Rename and delete are offered for a category node, as the rights allow, while the catalogue is open.
    void EnableNodeCommands(QTreeWidgetItem *node);
    void TreeLawMouseEnter();
    // Whether a drag over the tree is accepted.
    bool TreeLawDragOver();
    void TreeLawDragDrop(QTreeWidgetItem *target);
    // Shows `node` as the place where a drop would land (nullptr: none).
    void TreeLawDropTarget(QTreeWidgetItem *node);
    QTreeWidgetItem *TopNode() const;
    static TMyData *NodeData(QTreeWidgetItem *node);

    // The category commands.
    void BtnAddClick();
    void BtnModiClick();
    void BtnDelClick();

    // The list's drag started (true) or ended (false).
    void setDocumentsDragging(bool dragging);

    // F5: the tree read again from the database, the chosen node and the open ones kept;
    // `openChosen` also opens the chosen node (to show categories just made below it).
    void RefreshTree(bool openChosen = false);
    // Another program changed the catalogue: the tree and the list are read again, the chosen
    // category and the open nodes kept, the document on show left open (later, when a dialog, a
    // menu or a drag is under way).
    void CatalogueChanged();

    // The tree's context menu as it would show now: 增加类别, 修改类别, 删除类别.
    std::unique_ptr<QMenu> TreeMenu();

signals:
    // A node was chosen: its record, or nullptr for the top node (the whole library), and its name.
    void categoryChosen(const TMyData *category, const QString &caption);
    // The tree was read again for others' changes: the chosen category, to be listed afresh.
    void categoryRefreshed(const TMyData *category, const QString &caption);
    // Documents of the list were dropped on a node other than the chosen one.
    void documentsDropped(const QString &targetId, const QString &targetPath, const QString &targetCode);
    // F5 while the catalogue is not open: the window opens it again.
    void reconnectRequested();
    // Files from outside were dropped on a node: `category` nullptr for the top node.
    void filesDropped(const QStringList &files, const TMyData *category, const QString &caption);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AdoConnection &m_db;
    SharedPlace m_place;
    // The category-name dialog, made at its first use and reused for every add and rename.
    QPointer<TFormType> m_nameDialog;
    TFormType *nameDialog();

    // The chosen node and the open ones, remembered for the next start.
    void rememberChoice();
    void rememberOpenNodes();
    static QString nodeKey(QTreeWidgetItem *node);
    bool m_loading = false;
    // While others' changes are read in, the choice is told as a refresh, not as a new choice.
    bool m_refreshing = false;
    bool m_refreshPending = false;
    // F5 keeps the view it found, whether or not the settings could be written.
    std::optional<std::pair<QString, QStringList>> m_keepView;
};
