/*
 * Builds the search criteria dialog and its drop-down category picker, and turns what the user
 * entered into a SearchConditions record. The picker replaces a combo box's own list with a tree
 * in a popup window; a click, Enter, or Up and Down on the closed picker go through one choosing
 * step that stores the node, shows its caption and emits a signal. In the dialog, check boxes and
 * radio buttons enable the edits they govern through toggled signals connected at the end of the
 * constructor. OK refuses impossible dates in enabled date edits before accepting, and the caller
 * then reads Conditions().
 */
#include "search/ui/frmQuery.h"

#include "widgets/Messages.h"
#include "widgets/Styled.h"
#include "library/DateText.h"
#include "library/ui/UiMaskDateEdit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHash>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 496;
constexpr int kClientHeight = 257;
// The margin is added on both sides of the client area, so the fixed dialog size is 496 + 2 * 7 =
// 510 by 257 + 2 * 7 = 271.
constexpr int kBorder = 7;

// Process-wide override read by TFormQuery::Today(); while it is empty the system clock is used.
std::optional<QDate> g_today;

// Left edge and size are fixed so that the boxes line up in one column; callers vary only the top.
// The caption is decoded as UTF-8 because the literals passed in are Chinese, while the object
// name is plain Latin-1.
QCheckBox *checkBox(const char *name, const char *caption, int top, QWidget *parent)
{
    auto *c = new QCheckBox(QString::fromUtf8(caption), parent);
    c->setObjectName(QLatin1String(name));
    c->setGeometry(15, top, 82, 17);
    return c;
}

QLineEdit *edit(const char *name, const QString &accessibleName, int top, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(98, top, 271, 20);
    // Starts disabled to match its unticked check box; the box's toggled handler enables it later.
    e->setEnabled(false);
    e->setAccessibleName(accessibleName);
    return e;
}

QRadioButton *radio(const char *name, const QString &accessibleName, int top, QWidget *parent)
{
    auto *r = new QRadioButton(parent);
    r->setObjectName(QLatin1String(name));
    r->setGeometry(100, top, 25, 17);
    r->setEnabled(false);
    // The button has no caption of its own, since the words beside it are separate labels, so this
    // name is what a screen reader has to announce.
    r->setAccessibleName(accessibleName);
    return r;
}

TMaskDateEdit *dateEdit(const char *name, const QString &accessibleName, int top, QWidget *parent)
{
    auto *e = new TMaskDateEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(161, top, 98, 20);
    // The edit starts on the empty date text; SetDefaultDates() can replace it even while the edit
    // is disabled.
    e->setDateText(DateText::emptyDate());
    e->setEnabled(false);
    e->setAccessibleName(accessibleName);
    return e;
}

// The radio buttons highlight in green and hot-track in amber; the check boxes hot-track.
const char *kDialogStyle =
    "QRadioButton::indicator { width: 11px; height: 11px; border-radius: 6px; border: 1px solid #4A6FA5; background: white; }"
    "QRadioButton::indicator:hover { border: 1px solid #FFC73C; background: #FFF3C8; }"
    "QRadioButton::indicator:checked { background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,"
    " stop:0 #21A121, stop:0.5 #21A121, stop:0.6 white, stop:1 white); }"
    "QRadioButton::indicator:checked:hover { border: 1px solid #FFC73C; }"
    "QRadioButton::indicator:disabled { border: 1px solid #A6B4C8; background: #EEF2F7; }"
    "QRadioButton::indicator:checked:disabled { background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,"
    " stop:0 #9DB39D, stop:0.5 #9DB39D, stop:0.6 #EEF2F7, stop:1 #EEF2F7); }"
    "QCheckBox:hover { background: rgba(255, 199, 60, 90); }"
    // The group's blue font goes to every control inside it.
    "#RzGroupBox1, #RzGroupBox1 QLabel, #RzGroupBox1 QCheckBox, #RzGroupBox1 QRadioButton,"
    " #RzGroupBox1 QLineEdit, #RzGroupBox1 QComboBox { color: #0000FF; }"
    "#RzGroupBox1 QLineEdit:disabled { color: #6A78B8; }";

// The drop-down tree: dotted lines join every node to its parent and its siblings.
class TreeWithLines : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    // Works from the item's own column outwards to the root. With an indentation of 19, an item
    // two levels below the top has three columns: its own vertical line is at rect.left() + 2 * 19
    // + 9 = 47 pixels from the left, and the horizontal stub runs from there to 57, where the
    // caption area begins.
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override
    {
        painter->save();
        QPen pen(QColor(0x80, 0x80, 0x80));
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        const int step = indentation();
        const int midY = rect.top() + rect.height() / 2;
        // The columns from the item's own one outwards: each ancestor that has a sibling below it
        // continues its line through this row.
        int column = 0;
        // Counts the item itself and its ancestors, so a top-level item gives 1 and its column
        // index is 0.
        for (QModelIndex i = index; i.isValid(); i = i.parent()) ++column;
        QModelIndex at = index;
        for (int c = column - 1; c >= 0 && at.isValid(); --c) {
            const int x = rect.left() + c * step + step / 2;
            const bool hasNext = at.sibling(at.row() + 1, 0).isValid();
            if (at == index) {
                // The last sibling's line stops at mid-height and forms a corner; otherwise it
                // runs on to meet the next row.
                painter->drawLine(x, rect.top(), x, hasNext ? rect.bottom() : midY);
                painter->drawLine(x, midY, rect.left() + (c + 1) * step, midY);
            } else if (hasNext) {
                painter->drawLine(x, rect.top(), x, rect.bottom());
            }
            at = at.parent();
        }
        painter->restore();
        // Called last so that what the style paints, such as the expand button, lies over the
        // dotted lines.
        QTreeWidget::drawBranches(painter, rect, index);
    }
};

// The selector as screen readers meet it: a combo box whose value is the chosen node and whose
// drop-down part, while it is open, is its child, so that its nodes can be read and chosen.
class PickerAccessible : public QAccessibleWidget {
public:
    explicit PickerAccessible(TdxTreeViewEdit *picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {}

    // The cast holds because pickerAccessible() creates this interface only for objects reported
    // under the class name TdxTreeViewEdit.
    TdxTreeViewEdit *picker() const { return static_cast<TdxTreeViewEdit *>(widget()); }
    // The tree is created inside the popup frame, so its parent widget is the drop-down window
    // itself.
    QWidget *dropDown() const { return picker()->Items()->parentWidget(); }

    // childCount(), child() and indexOfChild() must agree: one child at index 0 while the popup is
    // open, none while it is closed. A client walking the hierarchy would otherwise meet a child
    // that does not lead back to its parent.
    int childCount() const override { return picker()->isPopupShown() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && picker()->isPopupShown() ? QAccessible::queryAccessibleInterface(dropDown()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && picker()->isPopupShown() && child->object() == dropDown() ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) return picker()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = picker()->isPopupShown();
        // Kept as the exact opposite of expanded, so the two flags cannot contradict each other.
        s.collapsed = !s.expanded;
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        // Pressing the selector opens the list just as the show-menu action does; other actions go
        // to the base class.
        if (name == showMenuAction() || name == pressAction()) picker()->showPopup();
        else QAccessibleWidget::doAction(name);
    }
};

// The drop-down part is a window of its own; for a screen reader it belongs to its selector.
class DropDownAccessible : public QAccessibleWidget {
public:
    explicit DropDownAccessible(QWidget *dropDown) : QAccessibleWidget(dropDown, QAccessible::ComplementaryContent) {}
    QAccessibleInterface *parent() const override
    {
        // The drop-down's widget parent is the picker, so this answer matches
        // PickerAccessible::child() from the other side.
        return QAccessible::queryAccessibleInterface(widget()->parentWidget());
    }
};

// Qt asks the factory by class name, and null leaves the object to other factories or the built-in
// interface. A plain QFrame is far too common to claim by class alone, hence the tests on object
// name and parent type.
QAccessibleInterface *pickerAccessible(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType()) return nullptr;
    if (className == QLatin1String("TdxTreeViewEdit")) return new PickerAccessible(static_cast<TdxTreeViewEdit *>(object));
    if (className == QLatin1String("QFrame") && object->objectName() == QLatin1String("dropDown") &&
        qobject_cast<TdxTreeViewEdit *>(object->parent()))
        return new DropDownAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The drop-down tree selector

TdxTreeViewEdit::TdxTreeViewEdit(QWidget *parent)
    : QComboBox(parent), m_popup(new QFrame(this, Qt::Popup)), m_tree(new TreeWithLines(m_popup))
{
    // A function-local static runs the installation once, when the first picker is built, however
    // many pickers follow.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(pickerAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    m_popup->setObjectName(QStringLiteral("dropDown"));
    m_popup->setAccessibleName(QStringLiteral("法规类别列表"));
    m_popup->setFrameStyle(QFrame::Box | QFrame::Plain);
    auto *l = new QVBoxLayout(m_popup);
    l->setContentsMargins(1, 1, 1, 1);
    l->addWidget(m_tree);
    m_tree->setObjectName(QStringLiteral("Items"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setRootIsDecorated(true);
    m_tree->setItemsExpandable(true);
    m_tree->setSortingEnabled(false);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setIndentation(19);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->setAccessibleName(QStringLiteral("法规类别"));
    m_tree->viewport()->installEventFilter(this);
    // The filter sees the tree's keys first, which lets eventFilter() take Enter, Escape and F4
    // before the tree acts on them.
    m_tree->installEventFilter(this);
    // A click on a node's caption or picture chooses it; a click on its expand button only opens
    // or closes the branch (the tree does that itself and reports no click).
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { choose(item); });
}

// Rebuilds the whole tree in one pass over the rows. The caption set by setText() is left as it
// is, so callers that refill the tree set the text and selection themselves.
void TdxTreeViewEdit::SetCategories(const CategoryService::Tree &tree)
{
    m_tree->clear();
    // clear() has just deleted the nodes, so the old pointer must not survive it.
    m_selected = nullptr;
    auto *top = new TPickerNode(m_tree);
    top->setText(0, tree.topName);
    top->setIcon(0, Artwork::icon(Artwork::Picture::TopNode));
    const QIcon typeIcon = Artwork::icon(Artwork::Picture::TypeNode);
    QHash<QString, QTreeWidgetItem *> byRowId;
    for (const CategoryService::Node &row : tree.nodes) {
        // A parent id of "0" means the top node. Other parents are looked up among the rows
        // already added, so a row listed before its parent, or with an unknown parent, lands
        // directly under the top node.
        QTreeWidgetItem *parent = row.parentId == QLatin1String("0") ? top : byRowId.value(row.parentId);
        if (!parent) parent = top;
        auto *node = new TPickerNode(parent);
        node->setText(0, row.name);
        node->setIcon(0, typeIcon);
        // The node keeps its own record, which CategoryId() reads later; the top node gets none.
        node->Data = row.data;
        byRowId.insert(row.data.RowId, node);
    }
    top->setExpanded(true);
}

// Changes only the caption, not the chosen node. The description carries the same text for
// assistive tools, and update() is needed because the caption is painted by paintEvent() here.
void TdxTreeViewEdit::setText(const QString &text)
{
    m_text = text;
    setAccessibleDescription(text);
    update();
}

// Silent selection from code: neither the caption nor nodeChosen() is touched. A node passed in
// must belong to this tree; null clears the choice but leaves the tree's current item where it
// was.
void TdxTreeViewEdit::selectNode(QTreeWidgetItem *node)
{
    m_selected = node;
    if (node) m_tree->setCurrentItem(node);
    update();
}

QTreeWidgetItem *TdxTreeViewEdit::selectedNode() const
{
    return m_selected;
}

// Counts the steps up to the root: the top node gives 0, a category directly below it 1, and that
// category's child 2.
int TdxTreeViewEdit::selectedLevel() const
{
    if (!m_selected) return -1;
    int level = 0;
    for (QTreeWidgetItem *p = m_selected->parent(); p; p = p->parent()) ++level;
    return level;
}

// Common end of a click, Enter in the open tree, and arrow keys on the closed picker. The signal
// comes last so that a listener finds the new node and caption in place and the popup closed. A
// null node, as when the tree has no current item, changes nothing.
void TdxTreeViewEdit::choose(QTreeWidgetItem *node)
{
    if (!node) return;
    selectNode(node);
    setText(node->text(0));
    hidePopup();
    emit nodeChosen();
}

// Replaces the combo box's own popup and does not call the base version, since the combo's list
// holds no items.
void TdxTreeViewEdit::showPopup()
{
    if (m_popup->isVisible()) return;
    const QRect r = rect();
    const QPoint below = mapToGlobal(r.bottomLeft() + QPoint(0, 1));
    QSize size(std::max(r.width(), 273), 260);
    QRect geo(below, size);
    if (const QScreen *s = screen()) {
        const QRect avail = s->availableGeometry();
        // Flips the list above the picker when it would run off the bottom. For a 20-pixel-high
        // picker at y = 880 the list would cover 900 to 1159; if the screen ends at 1039, its
        // bottom moves to 879 and its top to 620.
        if (geo.bottom() > avail.bottom()) geo.moveBottom(mapToGlobal(r.topLeft()).y() - 1);
        if (geo.right() > avail.right()) geo.moveRight(avail.right());
    }
    m_popup->setGeometry(geo);
    // Brings the tree back to the chosen node, since its current item may have been moved with the
    // keys and then abandoned with Escape.
    if (m_selected) {
        m_tree->setCurrentItem(m_selected);
        m_tree->scrollToItem(m_selected);
    }
    m_popup->show();
    m_tree->setFocus(Qt::PopupFocusReason);
    QAccessible::State expanded;
    // The bits in this event name the states that changed, not their new values. Both flip
    // together, so both are set here and again on closing; a client then asks
    // PickerAccessible::state() for the actual value, which is why the popup is shown first.
    expanded.expanded = true;
    expanded.collapsed = true;
    QAccessibleStateChangeEvent opened(this, expanded);
    QAccessible::updateAccessibility(&opened);
}

void TdxTreeViewEdit::hidePopup()
{
    // Read before hiding, because afterwards the popup is no longer visible. It keeps a call on a
    // closed picker from announcing a change that did not happen.
    const bool wasShown = m_popup->isVisible();
    m_popup->hide();
    QComboBox::hidePopup();
    if (wasShown) {
        QAccessible::State collapsed;
        collapsed.expanded = true;
        collapsed.collapsed = true;
        QAccessibleStateChangeEvent closed(this, collapsed);
        QAccessible::updateAccessibility(&closed);
    }
}

void TdxTreeViewEdit::keyPressEvent(QKeyEvent *event)
{
    // Alt is excluded so that Alt+Down still reaches the combo box, which opens the list with it.
    // While the popup is open the tree handles the arrows itself.
    const bool step = (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) &&
                      !(event->modifiers() & Qt::AltModifier) && !isPopupShown();
    if (!step) {
        QComboBox::keyPressEvent(event);
        return;
    }
    // With nothing chosen, stepping starts from the top node, so the first Down chooses the node
    // below it rather than the top node itself. An empty tree leaves nothing to step from.
    QTreeWidgetItem *from = m_selected ? m_selected : m_tree->topLevelItemCount() > 0 ? m_tree->topLevelItem(0) : nullptr;
    if (!from) return;
    // These follow the order of the rows as displayed, so children of a collapsed branch are
    // skipped. At either end the result is null and the choice stays, but the key is still
    // accepted.
    QTreeWidgetItem *to = event->key() == Qt::Key_Down ? m_tree->itemBelow(from) : m_tree->itemAbove(from);
    if (to) choose(to);
    event->accept();
}

void TdxTreeViewEdit::wheelEvent(QWheelEvent *event)
{
    // The combo's own list is empty; the wheel changes nothing.
    event->accept();
}

bool TdxTreeViewEdit::isPopupShown() const
{
    return m_popup->isVisible();
}

void TdxTreeViewEdit::paintEvent(QPaintEvent *)
{
    // The edit part shows the chosen node's caption and picture, whatever the combo's own list.
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    // Fills in the general state first; the text and icon are overwritten afterwards because the
    // base takes them from the combo's own empty list.
    initStyleOption(&opt);
    opt.currentText = m_text;
    // The picture is drawn only while the caption is still the chosen node's own; a different text
    // set through setText() appears without one.
    opt.currentIcon = m_selected && m_selected->text(0) == m_text ? m_selected->icon(0) : QIcon();
    opt.iconSize = QSize(16, 16);
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

bool TdxTreeViewEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Returning true keeps the key from the tree, and choose() closes the popup. Enter in
            // the list therefore does not also press the dialog's OK button.
            choose(m_tree->currentItem());
            return true;
        case Qt::Key_Escape:
        case Qt::Key_F4:
            hidePopup();
            return true;
        default:
            break;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// The dialog

QDate TFormQuery::Today()
{
    return g_today ? *g_today : QDate::currentDate();
}

void TFormQuery::setToday(std::optional<QDate> day)
{
    g_today = day;
}

TFormQuery::TFormQuery(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormQuery"));
    setWindowTitle(QStringLiteral("通用检索"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(songFont());
    setModal(true);
    setFixedSize(kClientWidth + 2 * kBorder, kClientHeight + 2 * kBorder);
    fillBackground(this, Palette::Dialog);
    setStyleSheet(QLatin1String(kDialogStyle));

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setGeometry(kBorder, kBorder, kClientWidth, kClientHeight);

    RzGroupBox1 = new QGroupBox(QStringLiteral("政策法规文件检索："), client);
    RzGroupBox1->setObjectName(QStringLiteral("RzGroupBox1"));
    RzGroupBox1->setGeometry(0, 0, 393, kClientHeight);
    QWidget *g = RzGroupBox1;

    RzLabel1 = makeLabel("RzLabel1", "法规类别：", 32, 30, g);
    dxTreeViewEdit1 = new TdxTreeViewEdit(g);
    dxTreeViewEdit1->setObjectName(QStringLiteral("dxTreeViewEdit1"));
    dxTreeViewEdit1->setGeometry(96, 24, 273, 20);
    dxTreeViewEdit1->setAccessibleName(QStringLiteral("法规类别"));
    RzLabel1->setBuddy(dxTreeViewEdit1);

    RzCheckBox1 = checkBox("RzCheckBox1", "主 题 词：", 62, g);
    EdtFileStr = edit("EdtFileStr", QStringLiteral("主题词"), 58, g);
    RzCheckBox2 = checkBox("RzCheckBox2", "发文单位：", 91, g);
    EdtCallUnit = edit("EdtCallUnit", QStringLiteral("发文单位"), 88, g);
    RzCheckBox3 = checkBox("RzCheckBox3", "发 文 号：", 121, g);
    EdtFileCode = edit("EdtFileCode", QStringLiteral("发文号"), 118, g);
    RzCheckBox4 = checkBox("RzCheckBox4", "发文时间：", 150, g);

    RbnBefore = radio("RbnBefore", QStringLiteral("在某日期之前"), 151, g);
    // Set before the signals are connected, so RbnBeforeClick() does not run here and EdtDate1
    // stays disabled until RzCheckBox4 is ticked.
    RbnBefore->setChecked(true);
    RzLabel3 = makeLabel("RzLabel3", "在", 139, 153, g);
    EdtDate1 = dateEdit("EdtDate1", QStringLiteral("在此日期之前"), 149, g);
    RzLabel4 = makeLabel("RzLabel4", "之前", 272, 153, g);

    RbnAfter = radio("RbnAfter", QStringLiteral("在某日期之后"), 175, g);
    RzLabel5 = makeLabel("RzLabel5", "在", 139, 178, g);
    EdtDate2 = dateEdit("EdtDate2", QStringLiteral("在此日期之后"), 174, g);
    RzLabel6 = makeLabel("RzLabel6", "之后", 272, 178, g);

    RbnIn = radio("RbnIn", QStringLiteral("介于两个日期之间"), 199, g);
    RzLabel7 = makeLabel("RzLabel7", "介于", 128, 202, g);
    EdtDate3 = dateEdit("EdtDate3", QStringLiteral("介于此日期"), 197, g);
    RzLabel8 = makeLabel("RzLabel8", "和", 138, 226, g);
    EdtDate4 = dateEdit("EdtDate4", QStringLiteral("和此日期之间"), 222, g);
    RzLabel9 = makeLabel("RzLabel9", "之间", 272, 226, g);

    auto *modes = new QButtonGroup(this);
    modes->setExclusive(true);
    modes->addButton(RbnBefore);
    modes->addButton(RbnAfter);
    modes->addButton(RbnIn);

    RzBitBtn1 = new TRzBitBtn(QStringLiteral("确定"), Artwork::icon(Artwork::Picture::Ok), true, client);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    RzBitBtn1->setGeometry(411, 16, 75, 25);
    RzBitBtn2 = new TRzBitBtn(QStringLiteral("取消"), Artwork::icon(Artwork::Picture::Cancel), true, client);
    RzBitBtn2->setObjectName(QStringLiteral("RzBitBtn2"));
    RzBitBtn2->setGeometry(411, 48, 75, 25);
    // Off unless ticked: results stay as they have always been.
    ChkCurrent = new QCheckBox(QStringLiteral("只查现行"), client);
    ChkCurrent->setObjectName(QStringLiteral("ChkCurrent"));
    ChkCurrent->setGeometry(411, 90, 85, 20);
    ChkCurrent->setToolTip(QStringLiteral("不含已废止和尚未生效的文件"));
    ChkCurrent->setAccessibleName(QStringLiteral("只查现行：不含已废止和尚未生效的文件"));

    // Each call places its second widget right after its first, so the calls form a chain. A new
    // control has to be linked in between its neighbours, with both links updated.
    setTabOrder(dxTreeViewEdit1, RzCheckBox1);
    setTabOrder(RzCheckBox1, EdtFileStr);
    setTabOrder(EdtFileStr, RzCheckBox2);
    setTabOrder(RzCheckBox2, EdtCallUnit);
    setTabOrder(EdtCallUnit, RzCheckBox3);
    setTabOrder(RzCheckBox3, EdtFileCode);
    setTabOrder(EdtFileCode, RzCheckBox4);
    setTabOrder(RzCheckBox4, RbnBefore);
    setTabOrder(RbnBefore, EdtDate1);
    setTabOrder(EdtDate1, RbnAfter);
    setTabOrder(RbnAfter, EdtDate2);
    setTabOrder(EdtDate2, RbnIn);
    setTabOrder(RbnIn, EdtDate3);
    setTabOrder(EdtDate3, EdtDate4);
    setTabOrder(EdtDate4, RzBitBtn1);
    setTabOrder(RzBitBtn1, RzBitBtn2);
    setTabOrder(RzBitBtn2, ChkCurrent);

    // Ticking a box from code runs its handler too.
    auto onToggle = [this](QAbstractButton *b, void (TFormQuery::*handler)()) {
        // The dialog is the context object, so the connection ends with it; the handler pointer is
        // captured by value because it outlives this lambda's call.
        connect(b, &QAbstractButton::toggled, this, [this, handler] { Msg::guarded([&] { (this->*handler)(); }); });
    };
    onToggle(RzCheckBox1, &TFormQuery::RzCheckBox1Click);
    onToggle(RzCheckBox2, &TFormQuery::RzCheckBox2Click);
    onToggle(RzCheckBox3, &TFormQuery::RzCheckBox3Click);
    onToggle(RzCheckBox4, &TFormQuery::RzCheckBox4Click);
    auto onSelect = [this](QRadioButton *b, void (TFormQuery::*handler)()) {
        connect(b, &QAbstractButton::toggled, this, [this, handler](bool on) {
            // Moving from one radio button to another emits toggled twice, once for the button
            // going off. Only the one going on runs its handler, so the enabled edits match the
            // new choice whichever signal comes first.
            if (on) Msg::guarded([&] { (this->*handler)(); });
        });
    };
    onSelect(RbnBefore, &TFormQuery::RbnBeforeClick);
    onSelect(RbnAfter, &TFormQuery::RbnAfterClick);
    onSelect(RbnIn, &TFormQuery::RbnInClick);
    for (TMaskDateEdit *e : {EdtDate1, EdtDate2, EdtDate3, EdtDate4})
        connect(e, &TMaskDateEdit::exited, this, [this, e] { Msg::guarded([&] { EdtDate1Exit(e); }); });
    connect(RzBitBtn1, &QToolButton::clicked, this, [this] { Msg::guarded([this] { RzBitBtn1Click(); }); });
    connect(RzBitBtn2, &QToolButton::clicked, this, &QDialog::reject);
}

// Unticking disables the edit but keeps its text, so ticking again brings the text back.
// Conditions() copies the text in both cases, next to the flag that says whether it applies.
void TFormQuery::RzCheckBox1Click() { EdtFileStr->setEnabled(RzCheckBox1->isChecked()); }
void TFormQuery::RzCheckBox2Click() { EdtCallUnit->setEnabled(RzCheckBox2->isChecked()); }
void TFormQuery::RzCheckBox3Click() { EdtFileCode->setEnabled(RzCheckBox3->isChecked()); }

// Enabling touches only the edits of the checked radio button and relies on the others being
// disabled already, by the constructor or by the last untick. With RbnIn checked, for example,
// ticking enables EdtDate3 and EdtDate4 and leaves the first two off. The radio choice itself
// survives unticking.
void TFormQuery::RzCheckBox4Click()
{
    if (RzCheckBox4->isChecked()) {
        for (QRadioButton *r : {RbnBefore, RbnAfter, RbnIn}) r->setEnabled(true);
        if (RbnBefore->isChecked()) EdtDate1->setEnabled(true);
        if (RbnAfter->isChecked()) EdtDate2->setEnabled(true);
        if (RbnIn->isChecked()) {
            EdtDate3->setEnabled(true);
            EdtDate4->setEnabled(true);
        }
    } else {
        for (QRadioButton *r : {RbnBefore, RbnAfter, RbnIn}) r->setEnabled(false);
        for (TMaskDateEdit *e : {EdtDate1, EdtDate2, EdtDate3, EdtDate4}) e->setEnabled(false);
    }
}

// Like its two siblings, it sets all four edits, so the result does not depend on which button was
// on before. It does not look at RzCheckBox4; the user reaches it only while that box is ticked,
// because the radio buttons are disabled otherwise.
void TFormQuery::RbnBeforeClick()
{
    EdtDate1->setEnabled(true);
    EdtDate2->setEnabled(false);
    EdtDate3->setEnabled(false);
    EdtDate4->setEnabled(false);
}

void TFormQuery::RbnAfterClick()
{
    EdtDate1->setEnabled(false);
    EdtDate2->setEnabled(true);
    EdtDate3->setEnabled(false);
    EdtDate4->setEnabled(false);
}

void TFormQuery::RbnInClick()
{
    EdtDate1->setEnabled(false);
    EdtDate2->setEnabled(false);
    EdtDate3->setEnabled(true);
    EdtDate4->setEnabled(true);
}

void TFormQuery::FormShow()
{
    // The edit is enabled only when its box is ticked, as in the full-text variant; otherwise the
    // focus stays where Qt puts it.
    if (EdtFileStr->isEnabled()) EdtFileStr->setFocus(Qt::OtherFocusReason);
}

void TFormQuery::EdtDate1Exit(TMaskDateEdit *edit)
{
    NormalizeQueryDate(edit);
}

// Runs when an edit is left, not at each keystroke, so a half-typed date is not rewritten. A null
// edit is ignored.
void TFormQuery::NormalizeQueryDate(TMaskDateEdit *edit)
{
    // An impossible date stays as typed for the user to correct; searching refuses it.
    if (edit && !DateText::IsImpossibleDate(edit->dateText())) edit->applyRule(DateText::NormalizeQueryDate);
}

void TFormQuery::RzBitBtn1Click()
{
    if (RzCheckBox4->isChecked()) {
        for (TMaskDateEdit *e : {EdtDate1, EdtDate2, EdtDate3, EdtDate4}) {
            // Disabled edits are passed over, so a bad date left in an unused mode does not block
            // the search. With RbnAfter checked only EdtDate2 is tested. The first bad edit gets
            // the focus and the dialog stays open.
            if (e->isEnabled() && DateText::IsImpossibleDate(e->dateText())) {
                Msg::notice(DateText::ImpossibleDateText());
                e->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
    accept();
}

void TFormQuery::MakeFullTextVariant()
{
    // Ticking from code fires toggled, which runs RzCheckBox1Click() and enables EdtFileStr;
    // FormShow() can then focus it, provided this is called before the dialog is shown.
    RzCheckBox1->setChecked(true);
    setWindowTitle(QStringLiteral("全文检索"));
    RzCheckBox1->setText(QStringLiteral("文件内容："));
    EdtFileStr->setAccessibleName(QStringLiteral("文件内容"));
    EdtFileStr->setToolTip(QStringLiteral("多个搜索词之间用半角逗号分隔"));
    EdtFileStr->setAccessibleDescription(QStringLiteral("多个搜索词之间用半角逗号分隔"));
}

void TFormQuery::SetDefaultDates(const QDate &today)
{
    const SearchService::DefaultDates d = SearchService::DefaultDatesFor(today);
    // The upper end of the "between" range gets today and its lower end the earlier date, so that
    // mode starts out as a ready range.
    EdtDate4->setDateText(DateText::DbDateToMaskText(d.today));
    for (TMaskDateEdit *e : {EdtDate1, EdtDate2, EdtDate3}) e->setDateText(DateText::DbDateToMaskText(d.monthBack));
}

// Copies the fields as they stand, including those whose box is unticked; readers must go by the
// by... flags. Dates are passed on as the edits' text, not as QDate values.
SearchConditions TFormQuery::Conditions() const
{
    SearchConditions c;
    c.bySubject = RzCheckBox1->isChecked();
    c.subjectText = EdtFileStr->text();
    c.byUnit = RzCheckBox2->isChecked();
    c.unitText = EdtCallUnit->text();
    c.byCode = RzCheckBox3->isChecked();
    c.codeText = EdtFileCode->text();
    c.byDate = RzCheckBox4->isChecked();
    // Before is the fallback, matching the button checked at construction.
    c.dateMode = RbnAfter->isChecked() ? SearchConditions::DateMode::After
                 : RbnIn->isChecked()  ? SearchConditions::DateMode::Between
                                       : SearchConditions::DateMode::Before;
    c.dateBefore = EdtDate1->dateText();
    c.dateAfter = EdtDate2->dateText();
    c.dateFrom = EdtDate3->dateText();
    c.dateTo = EdtDate4->dateText();
    c.categoryId = CategoryId();
    c.onlyCurrent = ChkCurrent->isChecked();
    return c;
}

QString TFormQuery::CategoryId() const
{
    auto *node = dynamic_cast<TPickerNode *>(dxTreeViewEdit1->selectedNode());
    // The tests run in this order for a reason: the cast yields null when nothing is chosen, level
    // 0 is the top node, and Data must hold a record before the next line reads it.
    if (!node || dxTreeViewEdit1->selectedLevel() <= 0 || !node->Data) return QStringLiteral("0");
    return node->Data->RowId;
}

void TFormQuery::keyPressEvent(QKeyEvent *event)
{
    // The Enter key on the number pad carries KeypadModifier, so that bit is masked out and both
    // keys act alike. Enter with Ctrl, Shift or Alt falls through to QDialog.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Enter presses the button that has the focus, else the default button "确定".
        if (auto *b = qobject_cast<TRzBitBtn *>(focusWidget())) b->click();
        else RzBitBtn1->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event); // Escape closes without the OK result
}

void TFormQuery::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centres the dialog each time it is shown. On an available area of 1920 by 1040 at the
    // origin, the centre is (959, 519); subtracting the 510 by 271 dialog's own centre (254, 135)
    // gives (705, 384).
    if (const QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
    FormShow();
}
