// The category tree: loading it, what choosing a node does, the category commands (the tree, the
// database rows and the category folders change together), and the drop of documents dragged out
// of the list.
#include "categories/ui/CategoryTreePane.h"

#include "widgets/Messages.h"
#include "widgets/Styled.h"
#include "categories/ui/frmType.h"
#include "library/RecycleBin.h"
#include "library/ui/DocumentListPane.h"
#include "library/ui/UiLawListView.h"
#include "storage/Errors.h"
#include "storage/LawPaths.h"
#include "storage/ViewMemory.h"

#include <QContextMenuEvent>
#include <QApplication>
#include <QDialog>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>
#include <QTimer>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTreeWidgetItemIterator>

#include <optional>

namespace {

// Marks the node painted as the drop target, so that the mark can be found and taken off again.
constexpr int kDropTargetRole = Qt::UserRole + 71;

// Shows the category tree and keeps it in step with the rows and folders that CategoryService
// manages. The add, rename and delete commands ask the user, let the service make the change, and
// then bring the nodes into line. Each loaded node below the top carries a TMyData record; the top
// node has none and stands for id "0". Choosing a node leads to TreeLawChange, which sets the
// buttons and emits a signal. The flags m_loading and m_refreshing and the saved m_keepView let a
// reload pass without spoiling the remembered view or looking like a user's choice.
int displayPosition(QTreeWidget *tree, QTreeWidgetItem *node)
{
    // Counts in the iterator's order, parent before children, with collapsed branches included, so
    // the number is not a screen row. nodeAtPosition counts the same way, which lets BtnDelClick
    // turn a position back into a node after a deletion.
    int pos = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++pos)
        if (*it == node) return pos;
    return -1;
}

QTreeWidgetItem *nodeAtPosition(QTreeWidget *tree, int position)
{
    // A position below zero or past the last node gives null, so a caller can try a position
    // without checking the range.
    int pos = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++pos)
        if (pos == position) return *it;
    return nullptr;
}

// Only rows dragged out of a document list are ever taken.
bool isDocumentDrag(const QDropEvent *drag)
{
    // A drag from another program has a null source, and qobject_cast passes null on, so isOwnDrag
    // is asked only about a real document list.
    const auto *list = qobject_cast<const TLawListView *>(drag->source());
    return list && list->isOwnDrag(drag->source(), drag->mimeData());
}

} // namespace

TCategoryTreePane::TCategoryTreePane(AdoConnection &db, SharedPlace place, QObject *parent)
    : QObject(parent), m_db(db), m_place(std::move(place))
{
    setObjectName(QStringLiteral("CategoryTreePane"));
    struct Cmd { TRzBitBtn **btn; const char *name; const char *caption; Artwork::Picture pic; bool enabled; };
    const Cmd cmds[] = {
        {&BtnAdd, "BtnAdd", "增加类别", Artwork::Picture::AddType, true},
        {&BtnModi, "BtnModi", "修改类别", Artwork::Picture::ModifyType, false},
        {&BtnDel, "BtnDel", "删除类别", Artwork::Picture::DeleteType, false},
    };
    for (const Cmd &c : cmds) {
        auto *b = new TRzBitBtn(QString::fromUtf8(c.caption), Artwork::icon(c.pic), true);
        b->setObjectName(QLatin1String(c.name));
        b->setEnabled(c.enabled);
        *c.btn = b;
    }

    TreeLaw = new QTreeWidget;
    TreeLaw->setObjectName(QStringLiteral("TreeLaw"));
    TreeLaw->setAccessibleName(QStringLiteral("类别"));
    TreeLaw->setHeaderHidden(true);
    TreeLaw->setColumnCount(1);
    TreeLaw->setIndentation(19);
    TreeLaw->setIconSize(QSize(16, 16));
    TreeLaw->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeLaw->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeLaw->setAcceptDrops(true);
    TreeLaw->setDropIndicatorShown(true);
    {
        // The selection stays visible when the tree loses the focus.
        QPalette tp = TreeLaw->palette();
        tp.setColor(QPalette::Inactive, QPalette::Highlight, tp.color(QPalette::Active, QPalette::Highlight));
        tp.setColor(QPalette::Inactive, QPalette::HighlightedText, tp.color(QPalette::Active, QPalette::HighlightedText));
        tp.setColor(QPalette::Base, Palette::Pane);
        TreeLaw->setPalette(tp);
    }

    auto on = [this](TRzBitBtn *b, void (TCategoryTreePane::*handler)()) {
        connect(b, &QToolButton::clicked, this, [this, handler] { Msg::guarded([&] { (this->*handler)(); }); });
    };
    on(BtnAdd, &TCategoryTreePane::BtnAddClick);
    on(BtnModi, &TCategoryTreePane::BtnModiClick);
    on(BtnDel, &TCategoryTreePane::BtnDelClick);
    connect(TreeLaw, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current, QTreeWidgetItem *) {
        if (current) Msg::guarded([&] { TreeLawChange(current); });
        rememberChoice();
    });
    connect(TreeLaw, &QTreeWidget::itemExpanded, this, &TCategoryTreePane::rememberOpenNodes);
    connect(TreeLaw, &QTreeWidget::itemCollapsed, this, &TCategoryTreePane::rememberOpenNodes);

    auto *refresh = new QShortcut(QKeySequence(Qt::Key_F5), TreeLaw);
    refresh->setContext(Qt::WindowShortcut);
    // With the catalogue out of reach there is nothing to read again: F5 tries to open it, as
    // 重新连接 does.
    connect(refresh, &QShortcut::activated, this, [this] {
        if (!m_place->catalogueOpen) emit reconnectRequested();
        else Msg::guarded([this] { RefreshTree(); });
    });
    TreeLaw->installEventFilter(this);
    TreeLaw->viewport()->installEventFilter(this);
}

TFormType *TCategoryTreePane::nameDialog()
{
    // Made at first use, when the tree already sits in its window. In the constructor the tree has
    // no parent, so window() would return the tree itself and the dialog would belong to that.
    if (!m_nameDialog) m_nameDialog = new TFormType(TreeLaw->window());
    return m_nameDialog;
}

bool TCategoryTreePane::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == TreeLaw && type == QEvent::Enter) {
        Msg::guarded([&] { TreeLawMouseEnter(); });
    } else if (type == QEvent::ContextMenu && (watched == TreeLaw || watched == TreeLaw->viewport())) {
        // The right button on a node, or the menu key: the category commands where the user is.
        const auto *request = static_cast<QContextMenuEvent *>(event);
        QPoint at = request->globalPos();
        if (request->reason() == QContextMenuEvent::Mouse) {
            if (QTreeWidgetItem *under = TreeLaw->itemAt(TreeLaw->viewport()->mapFromGlobal(at)))
                TreeLaw->setCurrentItem(under);
        } else if (QTreeWidgetItem *current = TreeLaw->currentItem()) {
            at = TreeLaw->viewport()->mapToGlobal(TreeLaw->visualItemRect(current).bottomLeft());
        }
        const std::unique_ptr<QMenu> menu = TreeMenu();
        menu->exec(at);
        return true;
    } else if (watched == TreeLaw && type == QEvent::KeyPress) {
        // Delete deletes the chosen category, Enter renames it, with the buttons' questions.
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && key->key() == Qt::Key_Delete) {
            if (BtnDel->isEnabled()) Msg::guarded([this] { BtnDelClick(); });
            return true;
        }
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            if (BtnModi->isEnabled()) Msg::guarded([this] { BtnModiClick(); });
            return true;
        }
    } else if (watched == TreeLaw->viewport() &&
               (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) &&
               !TDocumentListPane::DroppedFiles(static_cast<QDropEvent *>(event)->mimeData()).isEmpty() &&
               !isDocumentDrag(static_cast<QDropEvent *>(event))) {
        // Files from the desktop's file manager are imported into the category of the node they
        // are dropped on.
        // The enter is taken wherever the pointer comes in (a widget that refuses the enter gets
        // no further moves, and a file manager's pointer seldom enters right over a node); each
        // move then says whether the node under the pointer takes the files, and marks it.
        auto *drop = static_cast<QDropEvent *>(event);
        QTreeWidgetItem *node = TreeLaw->itemAt(drop->position().toPoint());
        if (type != QEvent::Drop) TreeLawDropTarget(node);
        else TreeLawDropTarget(nullptr);
        if (!node) {
            // A drop beside the nodes does nothing.
            if (type == QEvent::DragEnter) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
            } else {
                drop->ignore();
            }
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (type == QEvent::Drop) {
            const QStringList files = TDocumentListPane::DroppedFiles(drop->mimeData());
            const TMyData *d = node->parent() ? NodeData(node) : nullptr;
            const std::optional<TMyData> category = d ? std::optional<TMyData>(*d) : std::nullopt;
            const QString caption = node->text(0);
            // After the drop has been answered: the file manager is not kept waiting.
            QMetaObject::invokeMethod(this, [this, files, category, caption] {
                emit filesDropped(files, category ? &*category : nullptr, caption);
            }, Qt::QueuedConnection);
        }
        return true;
    } else if (watched == TreeLaw->viewport()) {
        if (type == QEvent::DragEnter || type == QEvent::DragMove) {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            bool accept = false;
            if (isDocumentDrag(drag)) Msg::guarded([&] {
                accept = TreeLawDragOver();
                TreeLawDropTarget(accept ? TreeLaw->itemAt(drag->position().toPoint()) : nullptr);
            });
            if (accept) drag->acceptProposedAction();
            else drag->ignore();
            return true;
        }
        if (type == QEvent::DragLeave) {
            Msg::guarded([&] { TreeLawDropTarget(nullptr); });
        } else if (type == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            QTreeWidgetItem *target = TreeLaw->itemAt(drop->position().toPoint());
            Msg::guarded([&] { TreeLawDragDrop(target); });
            drop->acceptProposedAction();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

QTreeWidgetItem *TCategoryTreePane::TopNode() const
{
    return TreeLaw->topLevelItemCount() > 0 ? TreeLaw->topLevelItem(0) : nullptr;
}

TMyData *TCategoryTreePane::NodeData(QTreeWidgetItem *node)
{
    // A null node gives null here, and so does the top node, whose record is not set. Callers read
    // null as "not a category". The record belongs to the node and must not be used after the node
    // is deleted.
    auto *n = dynamic_cast<TLawTreeNode *>(node);
    return n ? n->Data.get() : nullptr;
}

void TCategoryTreePane::LoadLawTree()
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
    // The tree must be empty on entry, since this adds a further top-level node each time and
    // TopNode looks only at the first. RefreshTree clears the tree before calling.
    auto *top = new TLawTreeNode(TreeLaw);
    top->setText(0, tree.topName);
    top->setIcon(0, topIcon);

    // One pass is enough because parents come before their children: a row with id 7 and parent 3
    // finds the node that row 3 put in the hash earlier.
    QHash<QString, QTreeWidgetItem *> byRowId;
    TreeLaw->setUpdatesEnabled(false);
    for (CategoryService::Node &row : tree.nodes) {
        QTreeWidgetItem *parent = row.parentId == QLatin1String("0") ? top : byRowId.value(row.parentId);
        // An id that is not in the hash gives null; the node is then hung below the top.
        if (!parent) parent = top;
        auto *node = new TLawTreeNode(parent);
        node->setText(0, row.name);
        node->setIcon(0, typeIcon);
        // row.data is moved from here, so the hash key on the next line is read from the node's
        // record, not from the row.
        node->Data = std::make_unique<TMyData>(std::move(row.data));
        byRowId.insert(node->Data->RowId, node);
    }
    TreeLaw->setUpdatesEnabled(true);
    // Thrown only now, when the readable nodes are in place and painting is on again. Restoring
    // the view is skipped in that case.
    if (failure) throw *failure;

    if (TreeLaw->topLevelItemCount() > 0) {
        // The node chosen and the nodes open when the program last ran on this library, else the
        // top node.
        const ViewMemory memory(m_place->appDir);
        QString lastKey = memory.value(QStringLiteral("tree/current")).toString();
        QStringList openKeys = memory.value(QStringLiteral("tree/open")).toStringList();
        // The view saved by RefreshTree takes precedence over the stored one. It serves for one
        // load only, since reset empties it.
        if (m_keepView) {
            lastKey = m_keepView->first;
            openKeys = m_keepView->second;
            m_keepView.reset();
        }
        QTreeWidgetItem *last = nullptr;
        {
            // Expanding nodes with signals on would call rememberOpenNodes and store a
            // half-restored list over the real one. The passing choice of the first child would
            // also be announced as if the user had made it.
            const QSignalBlocker detached(TreeLaw);
            m_loading = true;
            if (top->childCount() > 0) {
                TreeLaw->setCurrentItem(top->child(0));
                top->setExpanded(true);
            }
            for (QTreeWidgetItemIterator it(TreeLaw); *it; ++it) {
                const QString key = nodeKey(*it);
                // An empty list means nothing was stored, so the default of an open top node
                // stands. With "0" and "12" stored, those two are opened and the other parents
                // closed. The entry "-" matches no key and so closes them all.
                if (!openKeys.isEmpty() && (*it)->childCount() > 0) (*it)->setExpanded(openKeys.contains(key));
                if (!lastKey.isEmpty() && key == lastKey) last = *it;
            }
            m_loading = false;
        }
        QTreeWidgetItem *choice = last ? last : top;
        if (last) TreeLaw->scrollToItem(last);
        // setCurrentItem emits nothing when the node is already current. That happens when the
        // remembered node is the first child, chosen above under blocked signals, so TreeLawChange
        // is then called directly.
        if (TreeLaw->currentItem() == choice) TreeLawChange(choice);
        else TreeLaw->setCurrentItem(choice);
    }
}

QString TCategoryTreePane::nodeKey(QTreeWidgetItem *node)
{
    // The key "0" is also the parent id of the first level's rows. An empty key means no node, or
    // one without a record, such as the node BtnAddClick is still saving.
    if (node && !node->parent()) return QStringLiteral("0");
    const TMyData *d = NodeData(node);
    return d ? d->RowId : QString();
}

void TCategoryTreePane::rememberChoice()
{
    // While loading, the tree does not yet show the user's view, so nothing is stored. An empty
    // key is skipped below as well, which leaves the last stored choice in place.
    if (m_loading || m_place->appDir.isEmpty()) return;
    const QString key = nodeKey(TreeLaw->currentItem());
    if (!key.isEmpty()) ViewMemory(m_place->appDir).setValue(QStringLiteral("tree/current"), key);
}

void TCategoryTreePane::rememberOpenNodes()
{
    if (m_loading || m_place->appDir.isEmpty()) return;
    QStringList open;
    for (QTreeWidgetItemIterator it(TreeLaw); *it; ++it)
        if ((*it)->isExpanded()) open << nodeKey(*it);
    // A tree with every node closed is remembered as such, not as "nothing remembered".
    if (open.isEmpty()) open << QStringLiteral("-");
    ViewMemory(m_place->appDir).setValue(QStringLiteral("tree/open"), open);
}

void TCategoryTreePane::RefreshTree(bool openChosen)
{
    rememberChoice();
    rememberOpenNodes();
    QStringList open;
    for (QTreeWidgetItemIterator it(TreeLaw); *it; ++it)
        if ((*it)->isExpanded()) open << nodeKey(*it);
    if (open.isEmpty()) open << QStringLiteral("-");
    // Carries the view over the reload even when appDir is empty and the two calls above stored
    // nothing.
    m_keepView = std::make_pair(nodeKey(TreeLaw->currentItem()), open);
    {
        // With signals blocked, neither the listeners nor the remembered choice see the emptied
        // tree. Record pointers taken from NodeData earlier must be fetched again after the clear.
        const QSignalBlocker detached(TreeLaw);
        TreeLaw->clear();
    }
    try {
        LoadLawTree();
    } catch (...) {
        // A faulty row makes LoadLawTree throw before it uses the saved view; without the reset a
        // later load would apply it.
        m_keepView.reset();
        throw;
    }
    if (openChosen && TreeLaw->currentItem()) TreeLaw->currentItem()->setExpanded(true);
}

void TCategoryTreePane::CatalogueChanged()
{
    // A handler that waits for an answer holds nodes of the tree: come back when it is done.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget() || LawDragging) {
        // One timer covers all calls made during the wait, so ten changes within the second bring
        // one retry. The retry repeats the test above and waits again if a dialog, menu or drag is
        // still active.
        if (!m_refreshPending) {
            m_refreshPending = true;
            QTimer::singleShot(1000, this, [this] {
                m_refreshPending = false;
                Msg::guarded([this] { CatalogueChanged(); });
            });
        }
        return;
    }
    // While this is set, TreeLawChange emits categoryRefreshed instead of categoryChosen. It must
    // be cleared on the failure path too, or the user's next choice would be announced as a
    // refresh.
    m_refreshing = true;
    try {
        RefreshTree();
    } catch (...) {
        m_refreshing = false;
        throw;
    }
    m_refreshing = false;
}

std::unique_ptr<QMenu> TCategoryTreePane::TreeMenu()
{
    // Built anew for each request, because the entries copy the buttons' enabled state only once,
    // here.
    auto menu = std::make_unique<QMenu>(TreeLaw);
    menu->setObjectName(QStringLiteral("TreeMenu"));
    for (TRzBitBtn *b : {BtnAdd, BtnModi, BtnDel}) {
        QAction *a = menu->addAction(b->icon(), b->text());
        a->setEnabled(b->isEnabled());
        // Through the button: the same handler, the same questions.
        connect(a, &QAction::triggered, b, &QAbstractButton::click);
    }
    return menu;
}

QTreeWidgetItem *TCategoryTreePane::FindParentNode(const QString &parentId) const
{
    QTreeWidgetItem *top = TopNode();
    if (!top) throw ZError(CategoryService::BrokenTreeText());
    QTreeWidgetItemIterator it(top->childCount() > 0 ? top->child(0) : nullptr);
    for (; *it; ++it) {
        if (const TMyData *d = NodeData(*it); d && d->RowId == parentId) return *it;
    }
    throw ZError(CategoryService::BrokenTreeText());
}

QString TCategoryTreePane::GetNodeFolder(QTreeWidgetItem *node) const
{
    const TMyData *d = NodeData(node);
    // A null node, the top node and a node without a record all give the library folder itself.
    // The result ends with a slash in either case.
    if (!node || !node->parent() || !d) return m_place->lawDirPath + QLatin1Char('/');
    return LawPaths::join(m_place->lawDirPath, d->RelFolder) + QLatin1Char('/');
}

void TCategoryTreePane::ApplyRights()
{
    const LawSql::Rights &r = m_place->rights;
    const bool open = m_place->catalogueOpen;
    const QString closed = LawSql::missingCatalogueText();
    BtnAdd->setEnabled(open && r.addCategories);
    BtnAdd->setHint(!open ? closed : r.addCategories ? QString() : LawSql::readerOnlyText());
    BtnModi->setHint(!open ? closed : r.addCategories ? QString() : LawSql::readerOnlyText());
    BtnDel->setHint(!open                ? closed
                    : r.deleteCategories ? QString()
                    : r.addCategories    ? LawSql::adminOnlyText()
                                         : LawSql::readerOnlyText());
    // Without the catalogue there is nothing to list again.
    if (m_place->catalogueOpen) TreeLawChange(TreeLaw->currentItem());
    else EnableNodeCommands(TreeLaw->currentItem());
}

void TCategoryTreePane::EnableNodeCommands(QTreeWidgetItem *node)
{
    const bool category = node && node->parent() && m_place->catalogueOpen;
    BtnModi->setEnabled(category && m_place->rights.addCategories);
    BtnDel->setEnabled(category && m_place->rights.deleteCategories);
}

void TCategoryTreePane::TreeLawChange(QTreeWidgetItem *node)
{
    EnableNodeCommands(node);
    const bool category = node && node->parent();
    if (m_refreshing) emit categoryRefreshed(category ? NodeData(node) : nullptr, node ? node->text(0) : QString());
    else emit categoryChosen(category ? NodeData(node) : nullptr, node ? node->text(0) : QString());
}

void TCategoryTreePane::TreeLawMouseEnter()
{
    // Documents dragged from the list may be dropped on the tree only while they are in flight.
    TreeLaw->setDragEnabled(LawDragging);
}

void TCategoryTreePane::setDocumentsDragging(bool dragging)
{
    LawDragging = dragging;
    if (!dragging) TreeLawDropTarget(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Dropping documents on a node

bool TCategoryTreePane::TreeLawDragOver()
{
    return true; // every point of the tree; a drop beside the nodes does nothing
}

void TCategoryTreePane::TreeLawDropTarget(QTreeWidgetItem *node)
{
    // The whole tree is walked, so at most one node is marked afterwards, and null clears the
    // mark. Nodes already in the right state are left alone, which spares repaints during repeated
    // drag moves.
    for (QTreeWidgetItemIterator it(TreeLaw); *it; ++it) {
        QTreeWidgetItem *item = *it;
        const bool marked = item->data(0, kDropTargetRole).toBool();
        if (item == node && !marked) {
            item->setData(0, kDropTargetRole, true);
            item->setBackground(0, TreeLaw->palette().brush(QPalette::Active, QPalette::Highlight));
            item->setForeground(0, TreeLaw->palette().brush(QPalette::Active, QPalette::HighlightedText));
        } else if (item != node && marked) {
            item->setData(0, kDropTargetRole, QVariant());
            // An invalid QVariant removes the colour, so the node is painted from the tree's
            // palette again.
            item->setData(0, Qt::BackgroundRole, QVariant());
            item->setData(0, Qt::ForegroundRole, QVariant());
        }
    }
}

void TCategoryTreePane::TreeLawDragDrop(QTreeWidgetItem *target)
{
    TreeLawDropTarget(nullptr);
    QTreeWidgetItem *selected = TreeLaw->currentItem();
    // A drop on the current node or beside the nodes does nothing. LawDragging must still be set
    // when the drop arrives, so setDocumentsDragging(false) may come only after it.
    if (!target || target == selected || !LawDragging) return;

    // The top node stands for the library folder itself: id 0, no code, no folder.
    const TMyData *node = target->parent() ? NodeData(target) : nullptr;
    emit documentsDropped(node ? node->RowId : QStringLiteral("0"), node ? node->RelFolder : QString(),
                          node ? node->TypeCode : QString());
}

// ---------------------------------------------------------------------------------------------
// The category commands

namespace {

// Shows the category-name dialog with `caption` and `text`; the trimmed name, or no value when
// the dialog was cancelled.
std::optional<QString> askName(TFormType *dialog, const QString &caption, const QString &text)
{
    dialog->setWindowTitle(caption);
    dialog->EdtLawName->setText(text);
    // The dialog is reused, and setText emits no textChanged when the text is the same as before,
    // so the handler is called directly to run in either case.
    dialog->EdtLawNameChange();
    if (Msg::runModal(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog->EdtLawName->text().trimmed();
}

} // namespace

void TCategoryTreePane::BtnAddClick()
{
    QTreeWidgetItem *s = TreeLaw->currentItem();
    if (!s) return;
    const bool atTop = !s->parent();
    // This pointer is held across the name dialog. CatalogueChanged puts off its reload while a
    // modal dialog is open, so it does not destroy the node meanwhile.
    const TMyData *sData = atTop ? nullptr : NodeData(s);
    if (!atTop && !sData) return;

    const std::optional<QString> asked = askName(nameDialog(), QStringLiteral("增加类别"), QString());
    if (!asked) return;
    const QString name = *asked;
    const QString parentId = atTop ? QStringLiteral("0") : sData->RowId;
    const QString parentRel = atTop ? QString() : sData->RelFolder;
    if (const QString problem = Categories().AddProblem(parentId, parentRel, name); !problem.isEmpty()) {
        Msg::notice(problem);
        return;
    }

    // The node stands in the tree before its record exists; until Add returns, NodeData gives null
    // for it.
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

    try {
        n->Data = std::make_unique<TMyData>(Categories().Add(parentId, parentRel, name));
    } catch (...) {
        // No node may stand without its row.
        const QSignalBlocker detached(TreeLaw);
        // Deleting the item also detaches it from its parent. The parent becomes current again
        // under blocked signals, so no new choice is announced.
        delete n;
        TreeLaw->setCurrentItem(s);
        throw;
    }
}

void TCategoryTreePane::BtnModiClick()
{
    QTreeWidgetItem *n = TreeLaw->currentItem();
    if (!n || !n->parent()) return;
    TMyData *data = NodeData(n);
    if (!data) return;

    const std::optional<QString> asked = askName(nameDialog(), QStringLiteral("修改类别"), n->text(0));
    if (!asked) return;
    const QString name = *asked;
    QTreeWidgetItem *p = n->parent();
    QString parentId, newRel, parentRel;
    // Directly below the top the relative folder is the bare name, and parentRel stays empty.
    // Deeper down the name is joined to the parent's folder.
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
    // The node and the records are touched only after this returns, so a failure leaves the tree
    // with the old name and folders.
    Categories().Rename(data->RowId, name, oldRel, newRel);

    n->setText(0, name);
    data->RelFolder = newRel;
    // The folders of the whole branch moved with the category's folder.
    const QString oldPrefix = oldRel + QLatin1Char('\\');
    // A list used as a stack visits every level below the node. The order does not matter, since
    // each record is rewritten on its own.
    QList<QTreeWidgetItem *> pending;
    for (int i = 0; i < n->childCount(); ++i) pending << n->child(i);
    while (!pending.isEmpty()) {
        QTreeWidgetItem *below = pending.takeLast();
        for (int i = 0; i < below->childCount(); ++i) pending << below->child(i);
        // The prefix ends with the separator, so a mere likeness of names does not match: for the
        // old folder Tax, the record Tax\2020 matches but Taxes\2020 would not. Renamed to Duty,
        // mid(4) keeps 2020 and the result is Duty\2020.
        if (TMyData *d = NodeData(below); d && d->RelFolder.startsWith(oldPrefix))
            d->RelFolder = newRel + QLatin1Char('\\') + d->RelFolder.mid(oldPrefix.size());
    }
}

void TCategoryTreePane::BtnDelClick()
{
    QTreeWidgetItem *n = TreeLaw->currentItem();
    if (!n || !n->parent()) return;
    const TMyData *data = NodeData(n);
    if (!data) return;
    if (n->childCount() > 0) {
        Msg::notice(QStringLiteral("该类别下边还有其他类别，不能删除！"));
        return;
    }
    RecycleBin bin(m_db, m_place->lawDirPath);
    if (!Msg::question(RecycleBin::CategoryQuestion(n->text(0), bin.DocumentCount(data->RowId)))) return;

    const QString rowId = data->RowId;
    const QString relFolder = data->RelFolder;
    const int position = displayPosition(TreeLaw, n);

    // Into the recycle bin with its documents and folder; when that fails the tree still shows
    // what the database holds.
    Q_UNUSED(relFolder);
    bin.PutCategory(rowId);

    {
        const QSignalBlocker detached(TreeLaw);
        delete n; // releases its record
        TreeLaw->setCurrentItem(nullptr);
    }
    QTreeWidgetItem *next = nodeAtPosition(TreeLaw, position);
    if (!next) next = nodeAtPosition(TreeLaw, position - 1);
    if (next) TreeLaw->setCurrentItem(next); // runs TreeLawChange
}
