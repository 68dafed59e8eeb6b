#pragma once
// The criteria dialog of both searches. It validates nothing and runs no query: it switches its
// edits on and off to follow its boxes, tidies the dates typed into it, and hands what it holds
// to the search command as a plain record.
#include "categories/CategoryService.h"
#include "categories/MyData.h"
#include "search/SearchService.h"

#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QTreeWidgetItem>
#include <functional>
#include <optional>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTreeWidget;
class TMaskDateEdit;
class TRzBitBtn;

// A node of the category picker with a copy of its category's record; the root has none.
class TPickerNode : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    std::optional<TMyData> Data;
};

// The drop-down tree selector: the edit part shows the chosen node's own caption, the drop-down
// part is a tree with expand buttons, lines and the root, unsorted, not editable. Any node can be
// chosen, parents included.
class TdxTreeViewEdit : public QComboBox {
    Q_OBJECT
public:
    explicit TdxTreeViewEdit(QWidget *parent = nullptr);

    // The tree of the drop-down part.
    QTreeWidget *Items() const { return m_tree; }
    // Fills the items with the categories of `tree` below its top node, each with its record.
    void SetCategories(const CategoryService::Tree &tree);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void selectNode(QTreeWidgetItem *node);
    QTreeWidgetItem *selectedNode() const;
    // 0 for the root; -1 when nothing is chosen.
    int selectedLevel() const;

    void showPopup() override;
    void hidePopup() override;
    bool isPopupShown() const;

signals:
    void nodeChosen();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Closed, Up and Down step to the node above or below, as a combo box steps through its list.
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void choose(QTreeWidgetItem *node);

    QFrame *m_popup;
    QTreeWidget *m_tree;
    QString m_text;
    QTreeWidgetItem *m_selected = nullptr;
};

class TFormQuery : public QDialog {
    Q_OBJECT
public:
    explicit TFormQuery(QWidget *parent = nullptr);

    QGroupBox *RzGroupBox1 = nullptr;
    QLabel *RzLabel1 = nullptr, *RzLabel3 = nullptr, *RzLabel4 = nullptr, *RzLabel5 = nullptr, *RzLabel6 = nullptr,
           *RzLabel7 = nullptr, *RzLabel8 = nullptr, *RzLabel9 = nullptr;
    TdxTreeViewEdit *dxTreeViewEdit1 = nullptr;
    QCheckBox *RzCheckBox1 = nullptr, *RzCheckBox2 = nullptr, *RzCheckBox3 = nullptr, *RzCheckBox4 = nullptr;
    // Leaves out repealed documents and those not yet in force.
    QCheckBox *ChkCurrent = nullptr;
    QLineEdit *EdtFileStr = nullptr, *EdtCallUnit = nullptr, *EdtFileCode = nullptr;
    QRadioButton *RbnBefore = nullptr, *RbnAfter = nullptr, *RbnIn = nullptr;
    TMaskDateEdit *EdtDate1 = nullptr, *EdtDate2 = nullptr, *EdtDate3 = nullptr, *EdtDate4 = nullptr;
    TRzBitBtn *RzBitBtn1 = nullptr; // 确定
    TRzBitBtn *RzBitBtn2 = nullptr; // 取消

    // Handlers.
    void RzCheckBox1Click();
    void RzCheckBox2Click();
    void RzCheckBox3Click();
    void RzCheckBox4Click();
    void RbnBeforeClick();
    void RbnAfterClick();
    void RbnInClick();
    void FormShow();
    void EdtDate1Exit(TMaskDateEdit *edit);
    void RzBitBtn1Click();

    // Tidies a date edit as the focus leaves it.
    void NormalizeQueryDate(TMaskDateEdit *edit);

    // The full-text variant: caption, first box relabelled and ticked, its hint.
    void MakeFullTextVariant();
    // The default dates for `today`: today in EdtDate4, one month back in the other three.
    void SetDefaultDates(const QDate &today);

    // What the dialog holds, as the searches read it.
    SearchConditions Conditions() const;
    // The chosen category's ObjID, "0" for the root (or nothing chosen).
    QString CategoryId() const;

    // Today's date for the defaults; tests fix it.
    static QDate Today();
    static void setToday(std::optional<QDate> day);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
};

