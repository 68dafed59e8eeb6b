// A day's work by keyboard and the everyday conveniences, through the real main window offscreen:
// Delete and Enter in the tree and the list, the context menus, the shortcuts, sorting by a column
// header, the view remembered between runs, the results list that follows the keys, and printing,
// finding and zooming in the viewer.
#include "TestSupport.h"
#include "app/FrmLawMain.h"
#include "widgets/Styled.h"
#include "categories/ui/CategoryTreePane.h"
#include "categories/ui/frmType.h"
#include "library/ui/ChangeLogCommand.h"
#include "library/ui/DocumentListPane.h"
#include "library/ui/LibraryCheckCommand.h"
#include "library/ui/RecycleBinCommand.h"
#include "location/ui/LocationCommand.h"
#include "library/ui/UiLawListView.h"
#include "search/ui/SearchCommands.h"
#include "search/ui/frmQuery.h"
#include "search/ui/frmQueryResult.h"
#include "storage/ViewMemory.h"
#include "viewer/ui/PageTools.h"
#include "viewer/ui/UiDocumentView.h"
#include "viewer/ui/ViewerPane.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEngineFindTextResult>
#include <QtTest>

using TestSupport::AppFixture;
using TestSupport::findNode;
using TestSupport::listCaptions;

namespace {

// 国家法律 (劳动 below it) and 地方法规, documents with their files, one at the top.
struct Library {
    // Each test makes its own fixture through this struct, so rows, files and messages of one test
    // do not reach another.
    AppFixture f;
    // Row ids as addType gives them. A parent of 0 puts a category directly below the top node.
    qint64 a = 0, a1 = 0, b = 0;
    qint64 docA = 0, docA1 = 0, docB = 0, docTop = 0;
    // Rows and files have to agree: the category path stands in the row with a backslash and on
    // disk with a slash. The captions begin with b, a, c, d in the order of adding, so a list
    // sorted by name can be told from the stored order. The dates are mixed on purpose too, a full
    // 20060315 beside a bare 2007.
    Library()
    {
        a = f.addType(0, "国家法律", "01");
        b = f.addType(0, "地方法规", "02");
        a1 = f.addType(a, "劳动", "0101");
        docA = f.addDoc(a, "b 安全.txt", "国家法律", "01", "人大", "20060315");
        docA1 = f.addDoc(a1, "a 劳动.txt", "国家法律\\劳动", "0101", "国务院", "20050101");
        docB = f.addDoc(b, "c 北京.txt", "地方法规", "02", "", "2007");
        docTop = f.addDoc(0, "d 总则.txt", "", "", "北京市", "");
        // The word 安全 stands here twice; viewerFindsAndZooms counts on two matches.
        TestSupport::writeFile(f.lawDir() + "/国家法律/b 安全.txt", "安全 政策 安全");
        TestSupport::writeFile(f.lawDir() + "/国家法律/劳动/a 劳动.txt", "劳动");
        TestSupport::writeFile(f.lawDir() + "/地方法规/c 北京.txt", "北京");
        TestSupport::writeFile(f.lawDir() + "/d 总则.txt", "总则");
    }
    // The main window shown and active, as a user sees it.
    TFormLawMain *startShown()
    {
        TFormLawMain *w = f.start();
        w->show();
        w->activateWindow();
        // Just a warning, as the test may still pass; one that waits for the keyboard focus will
        // fail at that wait instead.
        if (!QTest::qWaitForWindowActive(w)) qWarning("main window not active");
        return w;
    }
};

void choose(TFormLawMain *w, const QString &caption)
{
    // Changing the current item is enough to make the document list follow, as a user's click on
    // the node would. A caption that is not in the tree gives a null item.
    w->Tree()->TreeLaw->setCurrentItem(findNode(w, caption));
}

QStringList actionTexts(const QMenu *menu)
{
    QStringList out;
    // Separators become "-", so one comparison covers the words, their order and the grouping.
    for (const QAction *a : menu->actions()) out << (a->isSeparator() ? QString("-") : a->text());
    return out;
}

QStringList enabledTexts(const QMenu *menu)
{
    QStringList out;
    // A separator is an action too and counts as enabled, so it has to be left out by hand.
    for (const QAction *a : menu->actions())
        if (!a->isSeparator() && a->isEnabled()) out << a->text();
    return out;
}

QAction *actionNamed(const QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text) return a;
    // No action with that text. Callers trigger the result directly, so the caption must be one
    // the menu is known to hold.
    return nullptr;
}

// The captions of the menu that the next popup shows; the popup is closed at once.
struct PopupCatcher {
    // Filled just before the popup is closed; empty as long as seen is false.
    QStringList texts;
    bool seen = false;
    // To be called before the menu is asked for. A menu that runs its own event loop does not
    // return to the test until it is closed, and only a timer set earlier can still act then.
    void arm()
    {
        QTimer::singleShot(0, [this] { catchIt(50); });
    }
    // Looks for a popup and tries again every 20 ms, 50 times after the first look, which is about
    // one second. If none comes, seen stays false and the waiting test reports it. The timers hold
    // this object's address, so it must live until the popup is caught or the tries are used up.
    void catchIt(int triesLeft)
    {
        if (auto *m = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            seen = true;
            texts = actionTexts(m);
            // Closing the menu lets a blocked caller go on.
            m->close();
            return;
        }
        if (triesLeft > 0) QTimer::singleShot(20, [this, triesLeft] { catchIt(triesLeft - 1); });
    }
};

// What the desktop sends for the menu key (or Shift+F10) to the widget with the focus.
void menuKey(QWidget *widget)
{
    // The event is built by hand, since the desktop and not Qt Test turns the menu key into a
    // context menu request. Both positions name the same point, once in the widget and once on the
    // screen.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(widget, &request);
}

// Waits for the next loadFinished after the call. A load that ended earlier is missed and gives
// false after the timeout, and a load that failed counts as finished, because the signal's
// argument is not looked at.
bool load(QWebEngineView *view, int timeoutMs = 15000)
{
    QSignalSpy done(view, &QWebEngineView::loadFinished);
    return done.wait(timeoutMs);
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test and each data row, also after a failed one. The hooks are static and
    // most hold references to a test's local variables, so one left in place would reach into a
    // dead stack frame during the next test.
    void cleanup()
    {
        Msg::setModalHook({});
        Msg::setOpenHook({});
        TPageTools::setFindHook({});
    }

    // The fixture's seam stands in for the user: answers holds the replies to coming questions,
    // and shown collects every message. Setting answers before the key press is needed, as the
    // question is answered during the press.
    void deleteAndEnterInTheList()
    {
        Library lib;
        TFormLawMain *w = lib.startShown();
        choose(w, "国家法律");
        TLawListView *list = w->List()->LvwLaw;
        // A category also lists the documents of the categories below it, so 劳动's document appears
        // under 国家法律.
        QCOMPARE(listCaptions(w), QStringList({"b 安全.txt", "a 劳动.txt"}));
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        list->selectOnly(0);

        // Delete asks the button's question; Cancel keeps the document.
        lib.f.seam.answers = {false};
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(lib.f.seam.shown.size(), 1);
        // The question names the document without its ending: the row b 安全.txt is asked about as
        // 《b 安全》.
        QCOMPARE(lib.f.seam.shown[0].text, QString("确定要删除选中的政策法规文件？\n将删除《b 安全》，可以在回收站中恢复。"));
        QCOMPARE(listCaptions(w).size(), 2);
        // OK deletes it, row and file.
        lib.f.seam.answers = {true};
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(listCaptions(w), QStringList({"a 劳动.txt"}));
        QVERIFY(lib.f.rows("select ID from LawInfo where ID = ?", {lib.docA}).isEmpty());
        QVERIFY(!QFileInfo::exists(lib.f.lawDir() + "/国家法律/b 安全.txt"));

        // Enter opens the selected document in the viewer; 返回 brings the list back.
        QCOMPARE(list->firstSelected(), 0);
        // The document after the deleted one has moved up to row 0 and is selected already, so
        // Enter works without another choice.
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(w->Viewer()->IsViewerShown());
        QVERIFY(w->List()->RzPanel5->isHidden());
        w->Viewer()->BtnBack->click();
        QVERIFY(!w->Viewer()->IsViewerShown());
        // Nothing selected: Delete and Enter do nothing.
        list->selectionModel()->clearSelection();
        // The count is taken first because the two questions from above are still in shown; Delete
        // with nothing selected must not even ask.
        const qsizetype messages = lib.f.seam.shown.size();
        QTest::keyClick(list, Qt::Key_Delete);
        // Key_Enter with the keypad modifier is the Enter of the number pad; Key_Return above is
        // the one of the main keys.
        QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(lib.f.seam.shown.size(), messages);
        QVERIFY(!w->Viewer()->IsViewerShown());
    }

    // The list's keys move from row to row as in a list of files: Home and End to the first and
    // last row, the side arrows never leave the row, Tab leaves the list.
    void listKeysMoveByRows_data()
    {
        // Expected results start from row 1 of four rows, numbered 0 to 3, which the test selects
        // first. So Down gives 2 and End gives 3. Key and modifiers travel as int and are cast
        // back in the test.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("selected");
        QTest::newRow("Down") << int(Qt::Key_Down) << 0 << 2 << QList<int>{2};
        QTest::newRow("Up") << int(Qt::Key_Up) << 0 << 0 << QList<int>{0};
        QTest::newRow("Home") << int(Qt::Key_Home) << 0 << 0 << QList<int>{0};
        QTest::newRow("End") << int(Qt::Key_End) << 0 << 3 << QList<int>{3};
        // Shift extends the selection from the row where it began: from 1 to the last row gives 1,
        // 2, 3.
        QTest::newRow("Shift+End") << int(Qt::Key_End) << int(Qt::ShiftModifier) << 3 << QList<int>{1, 2, 3};
        // With Ctrl the current row moves and the selection stays, as in every list of files.
        QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << int(Qt::ControlModifier) << 0 << QList<int>{1};
        QTest::newRow("Left") << int(Qt::Key_Left) << 0 << 1 << QList<int>{1};
        QTest::newRow("Right") << int(Qt::Key_Right) << 0 << 1 << QList<int>{1};
    }
    void listKeysMoveByRows()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, current);
        QFETCH(QList<int>, selected);
        Library lib;
        TFormLawMain *w = lib.startShown();
        TLawListView *list = w->List()->LvwLaw;
        // The top node is current at the start and lists the whole library; the expected rows are
        // right only for these four documents.
        QCOMPARE(list->count(), 4);
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // This also makes row 1 the current one, from which the key then moves.
        list->selectOnly(1);
        QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(list->currentIndex().row(), current);
        QCOMPARE(list->selectedRows(), selected);
        // Whole rows are selected, whatever the column of the current cell.
        QCOMPARE(list->selectionModel()->selectedRows().size(), selected.size());
    }
    void tabLeavesTheList()
    {
        Library lib;
        TFormLawMain *w = lib.startShown();
        TLawListView *list = w->List()->LvwLaw;
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        list->selectOnly(1);
        // An item view can use Tab to go from cell to cell; here it has to pass the focus on and
        // leave the selection as it was.
        QTest::keyClick(list, Qt::Key_Tab);
        QTRY_VERIFY(!list->hasFocus());
        QCOMPARE(list->selectedRows(), QList<int>{1});
    }

    void deleteAndEnterInTheTree()
    {
        Library lib;
        TFormLawMain *w = lib.startShown();
        QTreeWidget *tree = w->Tree()->TreeLaw;
        tree->setFocus();
        QTRY_VERIFY(tree->hasFocus());
        QStringList captions;
        // The hook gets each dialog in place of the user, and its return value becomes the
        // dialog's result. Writing into the field before returning Accepted is the same as typing
        // a new name and pressing OK. Any other dialog is cancelled.
        Msg::setModalHook([&](QDialog *d) {
            auto *form = qobject_cast<TFormType *>(d);
            if (!form) return int(QDialog::Rejected);
            // Title and text are kept together, so one comparison shows that the form opened for a
            // change and came filled with the old name.
            captions << form->windowTitle() + "|" + form->EdtLawName->text();
            form->EdtLawName->setText("劳动法");
            return int(QDialog::Accepted);
        });
        // The top node: neither renamed nor deleted.
        QTest::keyClick(tree, Qt::Key_Return);
        QTest::keyClick(tree, Qt::Key_Delete);
        QVERIFY(captions.isEmpty());
        QVERIFY(lib.f.seam.shown.isEmpty());

        choose(w, "劳动");
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(captions, QStringList({"修改类别|劳动"}));
        QCOMPARE(tree->currentItem()->text(0), QString("劳动法"));
        // Renaming a category has to rename its folder on disk as well, or its documents would no
        // longer be found there.
        QVERIFY(QFileInfo(lib.f.lawDir() + "/国家法律/劳动法").isDir());

        lib.f.seam.answers = {false};
        QTest::keyClick(tree, Qt::Key_Delete);
        QCOMPARE(lib.f.seam.shown.size(), 1);
        // Only the first line of the question is compared; what follows the line break is left
        // open.
        QCOMPARE(lib.f.seam.shown[0].text.section('\n', 0, 0), QString("确实要删除该类别以及该类别下所有政策法规文件？"));
        QVERIFY(findNode(w, "劳动法"));
        lib.f.seam.answers = {true};
        QTest::keyClick(tree, Qt::Key_Delete);
        QVERIFY(!findNode(w, "劳动法"));
        QVERIFY(!QFileInfo::exists(lib.f.lawDir() + "/国家法律/劳动法"));
        // A category with categories below it: the button's notice.
        choose(w, "国家法律");
        // 劳动 is deleted by now, so 国家法律 has nothing below it. A child is written straight into the
        // table, and the tree knows of it only after the refresh.
        lib.f.sql("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (?, 1, '新', '0101')", {lib.a});
        w->Tree()->RefreshTree();
        choose(w, "国家法律");
        QTest::keyClick(tree, Qt::Key_Delete);
        // The two questions about 劳动法 are still in shown, hence the last message and not the
        // first.
        QCOMPARE(lib.f.seam.shown.last().text, QString("该类别下边还有其他类别，不能删除！"));
    }

    // TreeMenu builds a new menu with the actions enabled for the node that is current at the
    // call. A menu made earlier does not follow the choice, so it is fetched again after each one.
    void treeContextMenu()
    {
        Library lib;
        TFormLawMain *w = lib.startShown();
        std::unique_ptr<QMenu> menu = w->Tree()->TreeMenu();
        QCOMPARE(actionTexts(menu.get()), QStringList({"增加类别", "修改类别", "删除类别"}));
        QCOMPARE(enabledTexts(menu.get()), QStringList({"增加类别"})); // the top node
        choose(w, "劳动");
        menu = w->Tree()->TreeMenu();
        QCOMPARE(enabledTexts(menu.get()), QStringList({"增加类别", "修改类别", "删除类别"}));
        QStringList asked;
        Msg::setModalHook([&](QDialog *d) -> int {
            if (auto *form = qobject_cast<TFormType *>(d)) asked << form->windowTitle();
            return QDialog::Rejected;
        });
        actionNamed(menu.get(), "增加类别")->trigger();
        QCOMPARE(asked, QStringList({"增加类别"}));

        // The menu key shows it where the user is.
        PopupCatcher popup;
        // The tries already run while the focus is awaited below; a look that finds no popup just
        // leads to the next one.
        popup.arm();
        w->Tree()->TreeLaw->setFocus();
        QTRY_VERIFY(w->Tree()->TreeLaw->hasFocus());
        menuKey(w->Tree()->TreeLaw);
        QTRY_VERIFY(popup.seen);
        QCOMPARE(popup.texts, QStringList({"增加类别", "修改类别", "删除类别"}));
    }

    void listContextMenu()
    {
        Library lib;
        TFormLawMain *w = lib.startShown();
        choose(w, "国家法律");
        std::unique_ptr<QMenu> menu = w->List()->ListMenu();
        QCOMPARE(actionTexts(menu.get()), QStringList({"打开", "修改", "删除", "设置时效性…", "-", "打开原文件", "打开所在文件夹", "-", "导出列表…"}));
        QCOMPARE(enabledTexts(menu.get()), QStringList({"导出列表…"})); // nothing selected: only the whole list

        // Row 1 is a 劳动.txt, which is filed under 劳动 although 国家法律 is chosen in the tree. The
        // folder opened below must therefore come from the document, not from the tree.
        w->List()->LvwLaw->selectOnly(1);
        menu = w->List()->ListMenu();
        QCOMPARE(enabledTexts(menu.get()), QStringList({"打开", "修改", "删除", "设置时效性…", "打开原文件", "打开所在文件夹", "导出列表…"}));
        QStringList opened;
        // The hook takes the path that would otherwise go to the desktop, so no file manager
        // starts.
        Msg::setOpenHook([&](const QString &p) { opened << p; });
        actionNamed(menu.get(), "打开所在文件夹")->trigger();
        QCOMPARE(opened, QStringList({lib.f.lawDir() + "/国家法律/劳动"}));
        // A text document keeps no original: the button's notice.
        actionNamed(menu.get(), "打开原文件")->trigger();
        // value(0) gives a blank message when none was shown, so a missing notice fails the
        // comparison and does not stop the run.
        QCOMPARE(lib.f.seam.shown.value(0).text, QString("该文件没有保存的原文件！"));
        // Emptied so that the next question is again the first entry.
        lib.f.seam.shown.clear();
        actionNamed(menu.get(), "打开")->trigger();
        QVERIFY(w->Viewer()->IsViewerShown());
        w->Viewer()->BtnBack->click();

        // Two selected: no opening, no folder; change and delete stay.
        w->List()->LvwLaw->setRowSelected(0, true);
        menu = w->List()->ListMenu();
        QCOMPARE(enabledTexts(menu.get()), QStringList({"修改", "删除", "设置时效性…", "导出列表…"}));
        // Cancel keeps both documents, as the check of the missing folder needs one of them.
        lib.f.seam.answers = {false};
        actionNamed(menu.get(), "删除")->trigger();
        // With several selected the question names the first in list order and gives the total:
        // rows 0 and 1 make 《b 安全》等 2 个文件.
        QCOMPARE(lib.f.seam.shown.value(0).text, QString("确定要删除选中的政策法规文件？\n将删除《b 安全》等 2 个文件，可以在回收站中恢复。"));

        // A folder that is gone: a notice, nothing opened.
        w->List()->LvwLaw->selectOnly(0);
        // Only the folder on disk goes; the row stays in the database and in the list, so the
        // document can still be selected.
        QVERIFY(QDir(lib.f.lawDir() + "/国家法律").removeRecursively());
        opened.clear();
        w->List()->OpenFolderClick();
        QVERIFY(opened.isEmpty());
        QCOMPARE(lib.f.seam.shown.last().text, QString("该文件所在的文件夹不存在！"));

        // The menu key on the list.
        PopupCatcher popup;
        popup.arm();
        w->List()->LvwLaw->setFocus();
        QTRY_VERIFY(w->List()->LvwLaw->hasFocus());
        menuKey(w->List()->LvwLaw);
        QTRY_VERIFY(popup.seen);
        QCOMPARE(popup.texts, QStringList({"打开", "修改", "删除", "设置时效性…", "-", "打开原文件", "打开所在文件夹", "-", "导出列表…"}));
    }

    void shortcutsStartTheSearches_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // Both searches use the same form class, so the window title is what tells them apart.
        QTest::addColumn<QString>("caption");
        QTest::newRow("Ctrl+F") << int(Qt::Key_F) << int(Qt::ControlModifier) << "全文检索";
        QTest::newRow("Ctrl+Shift+F") << int(Qt::Key_F) << int(Qt::ControlModifier | Qt::ShiftModifier) << "通用检索";
    }
    void shortcutsStartTheSearches()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, caption);
        Library lib;
        TFormLawMain *w = lib.startShown();
        QStringList asked;
        // The form is noted and cancelled, so no search runs and no results window follows.
        Msg::setModalHook([&](QDialog *d) {
            if (qobject_cast<TFormQuery *>(d)) asked << d->windowTitle();
            return int(QDialog::Rejected);
        });
        // From wherever the focus is in the window.
        for (QWidget *focus : {static_cast<QWidget *>(w->Tree()->TreeLaw), static_cast<QWidget *>(w->List()->LvwLaw)}) {
            focus->setFocus();
            QTRY_VERIFY(focus->hasFocus());
            // Each pass waits for one more form than there was before it: the first for 1, the
            // second for 2.
            const qsizetype before = asked.size();
            QTest::keyClick(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QTRY_COMPARE(asked.size(), before + 1); // a shortcut clicks its button a moment later
        }
        QCOMPARE(asked, QStringList({caption, caption}));
    }

    // F5 has to bring in rows written by others and still leave the user where he was: same node,
    // same open branches.
    void f5ReadsTheTreeAgain()
    {
        Library lib;
        TFormLawMain *w = lib.startShown();
        choose(w, "劳动");
        // The new category is added below this branch; the test checks that it is still open after
        // the reading.
        findNode(w, "地方法规")->setExpanded(true);
        findNode(w, "国家法律")->setExpanded(true);
        // Another program adds a category and a document meanwhile.
        lib.f.sql("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (?, 1, '新类', '0201')", {lib.b});
        lib.f.addDoc(lib.a1, "e 新.txt", "国家法律\\劳动", "0101");
        QTest::keyClick(w->Tree()->TreeLaw, Qt::Key_F5);
        QVERIFY(findNode(w, "新类"));
        // The tree may have been built again, so nodes are looked up by caption after F5 and no
        // item pointer from before it is used.
        QCOMPARE(w->Tree()->TreeLaw->currentItem(), findNode(w, "劳动"));
        QVERIFY(findNode(w, "地方法规")->isExpanded());
        QCOMPARE(listCaptions(w), QStringList({"a 劳动.txt", "e 新.txt"}));
        // The pane keeps its own pointer to the top node, which must point into the tree as it is
        // now.
        QCOMPARE(w->Tree()->TopNode(), w->Tree()->TreeLaw->topLevelItem(0));
        QCOMPARE(w->Tree()->TreeLaw->topLevelItemCount(), 1);
        // 劳动 is not the top node, so it can be changed; the button has to be set right again after
        // the reading.
        QVERIFY(w->Tree()->BtnModi->isEnabled());
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    void headerClickSorts_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("ascending");
        const QStringList names{"a 劳动.txt", "b 安全.txt", "c 北京.txt", "d 总则.txt"};
        QTest::newRow("name") << 0 << names;
        // Units in the order of their reading: (none), 北京市 bei, 国务院 guo, 人大 ren.
        QTest::newRow("unit") << 1 << QStringList({"c 北京.txt", "d 总则.txt", "a 劳动.txt", "b 安全.txt"});
        // The dates are not ordered as numbers: 2007 would then come before 20050101, but it
        // belongs after 20060315.
        QTest::newRow("date") << 2 << QStringList({"d 总则.txt", "a 劳动.txt", "b 安全.txt", "c 北京.txt"});
    }
    // Clicks on one header go round in three steps: ascending, descending, and back to the stored
    // order without an arrow.
    void headerClickSorts()
    {
        QFETCH(int, column);
        QFETCH(QStringList, ascending);
        Library lib;
        TFormLawMain *w = lib.startShown();
        TLawListView *list = w->List()->LvwLaw;
        const QStringList stored = listCaptions(w);
        QCOMPARE(stored.size(), 4);
        // The row is found by its caption, since its place differs from one order to the next.
        list->selectOnly(int(stored.indexOf("c 北京.txt")));
        QHeaderView *header = list->header();
        // The header's viewport receives the mouse, not the header itself, so the point is given
        // in viewport coordinates: a little inside the left edge of the section and halfway down.
        auto clickHeader = [&] {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 4, header->height() / 2));
        };
        QStringList descending = ascending;
        // Reversing the list is right only while no two documents share a value in the column;
        // equal ones might keep their order in both directions.
        std::reverse(descending.begin(), descending.end());
        clickHeader();
        QCOMPARE(listCaptions(w), ascending);
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        // The selection follows its row.
        QCOMPARE(list->row(list->firstSelected()).caption, QString("c 北京.txt"));
        clickHeader();
        QCOMPARE(listCaptions(w), descending);
        clickHeader();
        QCOMPARE(listCaptions(w), stored);
        QVERIFY(!header->isSortIndicatorShown());
        QCOMPARE(list->row(list->firstSelected()).caption, QString("c 北京.txt"));

        // A chosen order stays when another category is listed.
        clickHeader();
        // The fourth click starts the round again with ascending, so by name 国家法律 lists a before
        // b, the opposite of its stored order.
        choose(w, "国家法律");
        QCOMPARE(listCaptions(w).size(), 2);
        if (column == 0) QCOMPARE(listCaptions(w), QStringList({"a 劳动.txt", "b 安全.txt"}));
    }

    // Calling start() again on the same fixture closes the running window and opens a new one on
    // the same library. Pointers into the old window must not be used after that.
    void viewIsRememberedAcrossRestarts()
    {
        Library lib;
        // Gives 地方法规 a child, as a node without one has nothing to open or close.
        lib.f.addType(lib.b, "北京", "0201");
        {
            // The inner block keeps this pointer from being used after the restart.
            TFormLawMain *w = lib.startShown();
            choose(w, "劳动");
            findNode(w, "地方法规")->setExpanded(true);
            // An unusual width, so that it can be recognised later and also searched for in the
            // text of the settings file.
            w->List()->LvwLaw->setColumnWidth(0, 222);
            w->RzSizePanel1->setSizes({180, 600});
        }
        TFormLawMain *w = lib.f.start(); // the first window goes
        QCOMPARE(w->Tree()->TreeLaw->currentItem(), findNode(w, "劳动"));
        QCOMPARE(listCaptions(w), QStringList({"a 劳动.txt"}));
        QVERIFY(findNode(w, "地方法规")->isExpanded());
        // 劳动 lies below this node, so the branch has to be open for the remembered choice to be
        // seen.
        QVERIFY(findNode(w, "国家法律")->isExpanded());
        QCOMPARE(w->List()->LvwLaw->columnWidth(0), 222);
        QCOMPARE(w->List()->LvwLaw->columnWidth(1), 200);
        // start() alone does not show the window, and the splitter has its real sizes only after a
        // layout, so the window is shown before they are read.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->RzSizePanel1->sizes().value(0), 180);
        // Kept in the user's own settings, not in the library's settings file.
        QVERIFY(ViewMemory::fileName().startsWith(qEnvironmentVariable("ZELVORA_TEST_ROOT") + "/"));
        QVERIFY(!TestSupport::readFile(w->SettingsFile()).contains("222"));

        // A closed branch is remembered closed; another library starts at its top node.
        findNode(w, "地方法规")->setExpanded(false);
        w = lib.f.start();
        QVERIFY(!findNode(w, "地方法规")->isExpanded());
        Library other;
        // A second library open beside the first gets nothing of the first one's view: top node
        // and the width of a first start, not 222.
        TFormLawMain *w2 = other.f.start();
        QCOMPARE(w2->Tree()->TreeLaw->currentItem(), w2->Tree()->TopNode());
        QCOMPARE(w2->List()->LvwLaw->columnWidth(0), 360);

        // A remembered category that is gone: the top node.
        lib.f.start()->Tree()->TreeLaw->setCurrentItem(findNode(lib.f.win(), "地方法规"));
        // 北京 is removed along with its parent, so no category is left pointing to a missing one.
        lib.f.sql("delete from LawType where ObjID = ? or ParentID = ?", {lib.b, lib.b});
        w = lib.f.start();
        QCOMPARE(w->Tree()->TreeLaw->currentItem(), w->Tree()->TopNode());
        // Falling back to the top node happens without a message.
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    void resultsListFollowsTheKeys()
    {
        Library lib;
        TFormLawMain *w = lib.startShown();
        QStringList paths;
        QStringList opened;
        Msg::setOpenHook([&](const QString &p) { opened << p; });
        // One hook serves two dialogs in turn: the search form is accepted as it stands, and the
        // results window that follows is worked by keys inside the hook.
        Msg::setModalHook([&](QDialog *d) {
            if (qobject_cast<TFormQuery *>(d)) return int(QDialog::Accepted);
            auto *r = qobject_cast<TFormQueryResult *>(d);
            if (!r) return int(QDialog::Rejected);
            r->show();
            // Leaving early keeps paths empty, so the check for five entries after the click
            // reports it.
            if (!QTest::qWaitForWindowExposed(r)) return int(QDialog::Rejected);
            r->LvwLaw->setFocus();
            paths << r->RzStatusBar2->text();
            // With four hits this passes rows 1, 2 and 3; together with the first status text and
            // the step back up, paths gets five entries.
            for (int i = 0; i < 3; ++i) {
                QTest::keyClick(r->LvwLaw, Qt::Key_Down);
                paths << r->RzStatusBar2->text();
            }
            QTest::keyClick(r->LvwLaw, Qt::Key_Up);
            paths << r->RzStatusBar2->text();
            r->reject();
            return int(QDialog::Rejected);
        });
        w->Search()->RzBitBtn12->click();
        // The hooks run during the click, so everything has been collected when it returns.
        QCOMPARE(paths.size(), 5);
        QCOMPARE(QSet<QString>(paths.begin(), paths.begin() + 4).size(), 4); // every hit passed was shown
        // Up from row 3 leads to row 2, whose path was noted third.
        QCOMPARE(paths[4], paths[2]);
        QVERIFY(opened.isEmpty());
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    void viewerPrints()
    {
        Library lib;
        TFormLawMain *w = lib.startShown();
        choose(w, "国家法律");
        w->List()->LvwLaw->selectOnly(0);
        w->List()->BtnOpen->click();
        QVERIFY(w->Viewer()->IsViewerShown());
        // The page may have finished loading before load() began to listen; then it times out, and
        // a valid address is accepted as well.
        QVERIFY(load(w->Viewer()->WebBrowser1) || w->Viewer()->WebBrowser1->url().isValid());

        // Cancelled: nothing printed.
        const QString pdf = lib.f.appDir() + "printed.pdf";
        int asked = 0;
        Msg::setModalHook([&](QDialog *d) {
            if (qobject_cast<QPrintDialog *>(d)) ++asked;
            return int(QDialog::Rejected);
        });
        // Print gives false when the dialog is cancelled.
        QVERIFY(!w->Viewer()->PageTools->Print());
        QCOMPARE(asked, 1);
        // Ctrl+P in the pane asks too.
        w->Viewer()->WebBrowser1->setFocus();
        QTest::keyClick(w->Viewer()->PageTools->findBox(), Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(asked, 2);

        // Accepted: the page goes to the printer (here a PDF file).
        Msg::setModalHook([&](QDialog *d) {
            auto *pd = qobject_cast<QPrintDialog *>(d);
            if (!pd) return int(QDialog::Rejected);
            // The printer belongs to the dialog, and its settings are changed before OK is
            // returned. Printing must use that same printer for the file to appear.
            pd->printer()->setOutputFormat(QPrinter::PdfFormat);
            pd->printer()->setOutputFileName(pdf);
            return int(QDialog::Accepted);
        });
        // The signal comes some time after the click because a web page is printed in the
        // background, so the spy has to listen first.
        QSignalSpy printed(w->Viewer()->PageTools, &TPageTools::printed);
        w->Viewer()->PageTools->printButton()->click();
        QVERIFY(printed.wait(20000));
        QCOMPARE(printed.first().value(0).toBool(), true);
        // A PDF file begins with these four characters; a missing or empty one fails here.
        QVERIFY(TestSupport::readFile(pdf).startsWith("%PDF"));
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    void viewerFindsAndZooms()
    {
        Library lib;
        TFormLawMain *w = lib.startShown();
        choose(w, "国家法律");
        w->List()->LvwLaw->selectOnly(0); // "安全 政策 安全"
        // Listening starts before the document is opened, otherwise a quick load could be missed.
        // A search before the page is loaded would find nothing.
        QSignalSpy loaded(w->Viewer()->WebBrowser1, &QWebEngineView::loadFinished);
        w->List()->BtnOpen->click();
        QVERIFY(loaded.wait(15000));
        QList<std::pair<QString, bool>> asked;
        // This hook notes the word and the direction of each search; the search itself still runs,
        // as the match counts of the page show.
        TPageTools::setFindHook([&](const QString &t, bool back) { asked << std::make_pair(t, back); });
        QList<int> matches;
        connect(w->Viewer()->WebBrowser1->page(), &QWebEnginePage::findTextFinished, this,
                [&](const QWebEngineFindTextResult &r) { matches << r.numberOfMatches(); });

        QLineEdit *box = w->Viewer()->PageTools->findBox();
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        TestSupport::typeText(box, "安全");
        QTest::keyClick(box, Qt::Key_Return);
        // The page counts its matches in the background and sends the result later, hence the
        // repeated check.
        QTRY_VERIFY(matches.contains(2));
        QTest::keyClick(box, Qt::Key_F3);
        QTest::keyClick(box, Qt::Key_F3, Qt::ShiftModifier);
        // Return and two presses of F3 make three; typing the word does not start a search of its
        // own.
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked[0], std::make_pair(QString("安全"), false));
        QCOMPARE(asked[1], std::make_pair(QString("安全"), false));
        QCOMPARE(asked[2], std::make_pair(QString("安全"), true));

        QWebEngineView *view = w->Viewer()->WebBrowser1;
        // Zoom moves in steps of a tenth: 1.0 to 1.1, then two steps down to 0.9, then Ctrl+0 back
        // to 1.0. Plus and equals share a key on many keyboards, so it is pressed here without
        // Shift.
        QTest::keyClick(box, Qt::Key_Equal, Qt::ControlModifier);
        // Steps of a tenth are not exact in binary, so the factors are compared with a small
        // tolerance.
        QVERIFY(qFuzzyCompare(view->zoomFactor(), 1.1));
        QTest::keyClick(box, Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(qFuzzyCompare(view->zoomFactor(), 0.9));
        QTest::keyClick(box, Qt::Key_0, Qt::ControlModifier);
        QVERIFY(qFuzzyCompare(view->zoomFactor(), 1.0));
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    void tabWalksTreeListToolbarCommandBar()
    {
        Library lib;
        TFormLawMain *w = lib.startShown();
        choose(w, "国家法律");
        TDocumentListPane *l = w->List();
        // The wanted order in full: tree, list, the list's toolbar, then the command bar. Buttons
        // that are off or hidden are taken out below, because Tab passes over them.
        const QList<QWidget *> order{w->Tree()->TreeLaw, l->LvwLaw, l->BtnAddLaw, l->BtnImportLaw, l->BtnModiLaw,
                                     l->BtnDelLaw, l->BtnOpen, l->BtnOpenOriginal, w->Bin()->BtnBin, w->Tree()->BtnAdd,
                                     w->Tree()->BtnModi, w->Tree()->BtnDel, w->Search()->RzBitBtn12,
                                     w->Search()->RzBitBtn11, w->Location()->RzBitBtn3, w->RzBitBtn1,
                                     w->Check()->BtnCheck, w->Changes()->BtnChangeLog};
        QList<QWidget *> expected;
        for (QWidget *x : order)
            if (x->isEnabled() && x->isVisible()) expected << x;
        // These two checks keep the filter from hiding a real loss, such as a list that has become
        // invisible.
        QVERIFY(expected.contains(l->LvwLaw));
        QVERIFY(expected.contains(w->Search()->RzBitBtn12));
        w->Tree()->TreeLaw->setFocus();
        QTRY_VERIFY(w->Tree()->TreeLaw->hasFocus());
        QList<QWidget *> walked{QApplication::focusWidget()};
        // As many presses as there are widgets lead once round: with 12 of them, 12 presses give
        // 13 entries, the last being the tree again.
        for (qsizetype i = 1; i <= expected.size(); ++i) {
            // Every key goes to the widget that has the focus at that moment, so a wrong step
            // shows in all that follows.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget();
        }
        // Round the whole chain and back to the tree.
        QCOMPARE(walked, expected + QList<QWidget *>{w->Tree()->TreeLaw});
        // Shift+Tab walks back: from the tree to the command bar's last button, then to the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        // Going back from the first widget wraps round to the end of the chain.
        QCOMPARE(QApplication::focusWidget(), expected.last());
        QWidget *list = l->LvwLaw;
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->Tree()->TreeLaw));
    }

    void focusedButtonIsMarked()
    {
        Library lib;
        TFormLawMain *w = lib.startShown();
        for (TRzBitBtn *b : {w->Search()->RzBitBtn12, w->List()->BtnImportLaw}) {
            // The focus is taken away first, so that the first picture shows the button without
            // its mark.
            w->Tree()->TreeLaw->setFocus();
            QTRY_VERIFY(w->Tree()->TreeLaw->hasFocus());
            const QImage plain = b->grab().toImage();
            // The reason is given as Tab, since a widget may draw its mark only for focus that
            // came from the keyboard.
            b->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(b->hasFocus());
            const QImage marked = b->grab().toImage();
            // The frame of the focused button is drawn in the mark's dark colour.
            QVERIFY(plain != marked);
            // One pixel in from the left edge and halfway down lies on the frame, away from the
            // corners and the caption.
            QCOMPARE(marked.pixelColor(1, marked.height() / 2), QColor(0x1F, 0x4E, 0x9A));
        }
    }

    void backFromTheDocument_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Alt+Left") << int(Qt::Key_Left) << int(Qt::AltModifier);
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier);
    }
    // Each of the three keys is pressed twice: in the viewer, where it leads back to the list, and
    // then in the list, where it must change nothing.
    void backFromTheDocument()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Library lib;
        TFormLawMain *w = lib.startShown();
        choose(w, "国家法律");
        TLawListView *list = w->List()->LvwLaw;
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // Row 1 and not 0, so that a return to the first row would be noticed.
        list->selectOnly(1);
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(w->Viewer()->IsViewerShown());
        // From the bar's 返回 button (the list is hidden, the focus is in the pane).
        w->Viewer()->BtnBack->setFocus();
        QTRY_VERIFY(w->Viewer()->BtnBack->hasFocus());
        QTest::keyClick(w->Viewer()->BtnBack, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!w->Viewer()->IsViewerShown());
        QVERIFY(list->isVisible());
        // The keys go on in the list, on the same row.
        QTRY_VERIFY(list->hasFocus());
        QCOMPARE(list->firstSelected(), 1);
        // With the list shown the keys do nothing to it.
        QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(list->isVisible());
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    void backspaceInTheFindBoxEdits()
    {
        Library lib;
        TFormLawMain *w = lib.startShown();
        choose(w, "国家法律");
        w->List()->LvwLaw->selectOnly(0);
        w->List()->BtnOpen->click();
        QVERIFY(w->Viewer()->IsViewerShown());
        QLineEdit *box = w->Viewer()->PageTools->findBox();
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        TestSupport::typeText(box, "安全");
        // Backspace leaves the viewer when pressed on the back button; in a text field it has to
        // reach the field and remove one character.
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->text(), QString("安"));
        QVERIFY(w->Viewer()->IsViewerShown());
    }

    void toolbarButtonsSayWhatTheyDo()
    {
        Library lib;
        TFormLawMain *w = lib.startShown();
        TDocumentListPane *l = w->List();
        for (TRzBitBtn *b : {l->BtnAddLaw, l->BtnImportLaw, l->BtnModiLaw, l->BtnDelLaw, l->BtnOpen, l->BtnOpenOriginal}) {
            // The words beside the picture, wide enough to read.
            QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
            // Text and picture widths are added without margins, so this is the least at which the
            // caption is not cut.
            QVERIFY(b->width() >= b->fontMetrics().horizontalAdvance(b->text()) + b->iconSize().width());
            QVERIFY(!b->accessibleName().isEmpty());
        }
        QCOMPARE(l->BtnImportLaw->text(), QString("批量导入"));
        // A picture alone carries its words in the tooltip and the accessible name.
        for (TRzBitBtn *b : {w->Viewer()->PageTools->printButton(), w->Viewer()->PageTools->previousButton(),
                             w->Viewer()->PageTools->nextButton(), w->Viewer()->BtnBack}) {
            QVERIFY(!b->accessibleName().isEmpty());
            // The failure message shows the tooltip itself, which tells which of the four buttons
            // is meant.
            QVERIFY2(b->toolTip().contains(b->accessibleName()), qPrintable(b->toolTip()));
        }
    }

    void numberColumnAndDateStyle()
    {
        Library lib;
        // Chosen so that plain text order would be wrong: as text 12号 comes before 2号, but the
        // number 2 must come first. One code uses square brackets instead of 〔〕, and its year 2023
        // must still place it before those of 2024.
        const QList<std::pair<qint64, const char *>> codes{{lib.docA, "国发〔2024〕12号"}, {lib.docA1, "国发〔2024〕2号"},
                                                           {lib.docB, "国发[2023]30号"}, {lib.docTop, ""}};
        // Written before the window starts, so the first listing already has the codes.
        for (const auto &[id, code] : codes) lib.f.sql("update LawInfo set CallCode = ? where ID = ?", {QString(code), id});
        TFormLawMain *w = lib.startShown();
        TLawListView *list = w->List()->LvwLaw;
        QCOMPARE(list->model()->headerData(LawListColumn::Code, Qt::Horizontal).toString(), QString("发文号"));
        // A first start: the date column holds its dates, in either style.
        QVERIFY(list->columnWidth(LawListColumn::Date) >= list->fontMetrics().horizontalAdvance("2024年12月30日"));
        QVERIFY(list->columnWidth(LawListColumn::Code) >= list->fontMetrics().horizontalAdvance("国发〔2024〕12号"));
        // Works like a click on the header; the second call below turns the order round.
        list->sortByHeader(LawListColumn::Code);
        QCOMPARE(listCaptions(w), QStringList({"d 总则.txt", "c 北京.txt", "a 劳动.txt", "b 安全.txt"}));
        list->sortByHeader(LawListColumn::Code);
        QCOMPARE(listCaptions(w), QStringList({"b 安全.txt", "a 劳动.txt", "c 北京.txt", "d 总则.txt"}));

        // Looks the row up by caption because the list is sorted at this point; "?" stands for a
        // document that is not listed.
        auto dateCell = [&](const QString &caption) {
            for (int r = 0; r < list->count(); ++r)
                if (list->row(r).caption == caption)
                    return list->model()->index(r, LawListColumn::Date).data().toString();
            return QString("?");
        };
        QCOMPARE(dateCell("b 安全.txt"), QString("2006-03-15"));
        // A date stored as a year alone is shown as it is, without an invented month or day.
        QCOMPARE(dateCell("c 北京.txt"), QString("2007"));
        // The header's menu switches the style; the stored date stays.
        std::unique_ptr<QMenu> menu = w->List()->HeaderMenu();
        QAction *chinese = actionNamed(menu.get(), "日期显示为 2024年3月5日");
        QVERIFY(chinese);
        QVERIFY(!chinese->isChecked());
        chinese->trigger();
        // The Chinese style drops leading zeros: 20060315 becomes 3月, not 03月.
        QCOMPARE(dateCell("b 安全.txt"), QString("2006年3月15日"));
        QCOMPARE(lib.f.rows("select CallDate from LawInfo where ID = ?", {lib.docA}).value(0).value(0), QString("20060315"));
        // The style is remembered for the library.
        menu.reset();
        // The menu was released above because its actions serve the window that ends here. The
        // list pointer is taken anew for the same reason.
        w = lib.f.start();
        list = w->List()->LvwLaw;
        QCOMPARE(dateCell("b 安全.txt"), QString("2006年3月15日"));
        QVERIFY(w->List()->HeaderMenu()->actions().value(1)->isChecked());
    }

    void oldNarrowDateColumnIsWidened()
    {
        Library lib;
        {
            TFormLawMain *w = lib.startShown();
            w->List()->LvwLaw->setColumnWidth(0, 300);
            // 15 pixels cannot hold a date. The width is remembered like any other, and the next
            // start has to replace it with the list's own date width while the name column keeps
            // its 300.
            w->List()->LvwLaw->setColumnWidth(LawListColumn::Date, 15);
        }
        TFormLawMain *w = lib.f.start();
        QCOMPARE(w->List()->LvwLaw->columnWidth(0), 300);
        QCOMPARE(w->List()->LvwLaw->columnWidth(LawListColumn::Date), w->List()->LvwLaw->DateColumnWidth());
    }

    void resultsWindowFindsTheSearchWords()
    {
        Library lib;
        TFormLawMain *w = lib.startShown();
        QList<std::pair<QString, bool>> asked;
        TPageTools::setFindHook([&](const QString &t, bool back) { asked << std::make_pair(t, back); });
        QStringList words;
        Msg::setModalHook([&](QDialog *d) {
            if (auto *q = qobject_cast<TFormQuery *>(d)) {
                // The full-width comma separates words as well, so the results window gets two
                // words and not one.
                q->EdtFileStr->setText("安全，政策");
                return int(QDialog::Accepted);
            }
            auto *r = qobject_cast<TFormQueryResult *>(d);
            if (!r) return int(QDialog::Rejected);
            words = r->PageTools->words();
            r->show();
            if (!QTest::qWaitForWindowExposed(r)) return int(QDialog::Rejected);
            r->LvwLaw->setFocus();
            // The key goes to the list, not to the find box, so F3 has to work in the whole
            // window.
            QTest::keyClick(r->LvwLaw, Qt::Key_F3);
            QTest::keyClick(r->LvwLaw, Qt::Key_F3, Qt::ShiftModifier);
            r->reject();
            return int(QDialog::Rejected);
        });
        w->Search()->RzBitBtn11->click();
        QCOMPARE(words, QStringList({"安全", "政策"}));
        QCOMPARE(asked.size(), 2);
        // Searching begins with the first of the words; for the second press only the direction is
        // checked.
        QCOMPARE(asked[0].first, QString("安全"));
        QVERIFY(!asked[0].second && asked[1].second);
    }
};

ZELVORA_GUI_TEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
