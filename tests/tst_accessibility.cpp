// What a screen reader meets, read through Qt's accessibility interfaces (what the desktop's
// accessibility bus hands on): every window of the program walked, every control a user can reach
// named, every label read as what it says, every list with the columns it shows; the program's
// windows alone on the application's list; the category picker's nodes reachable and choosable by
// keyboard.
#include "TestSupport.h"
#include "app/FrmLawMain.h"
#include "widgets/Styled.h"
#include "categories/ui/CategoryTreePane.h"
#include "categories/ui/frmType.h"
#include "library/ui/DocumentListPane.h"
#include "library/ui/FrmLawFile.h"
#include "library/ui/UiLawListView.h"
#include "location/ui/FrmDir.h"
#include "location/ui/LocationCommand.h"
#include "search/ui/SearchCommands.h"
#include "search/ui/frmQuery.h"
#include "search/ui/frmQueryResult.h"
#include "viewer/ui/UiDocumentView.h"
#include "viewer/ui/ViewerPane.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTreeView>
#include <QTreeWidget>
#include <QWebEngineView>
#include <QtTest>

using TestSupport::AppFixture;
using TestSupport::findNode;

namespace {

// The shape matters to the tests. A search without criteria counts the two document rows, and the
// picker steps from 国家法律 straight to 地方法规 because 劳动 sits inside a closed node. The ids start at 0
// and are filled by the constructor; `a` is compared later with the id the picker returns.
struct Library {
    AppFixture f;
    qint64 a = 0, a1 = 0;
    Library()
    {
        a = f.addType(0, "国家法律", "01");
        a1 = f.addType(a, "劳动", "0101");
        f.addType(0, "地方法规", "02");
        f.addDoc(a, "安全.txt", "国家法律", "01", "国务院", "20060315");
        f.addDoc(a1, "劳动.txt", "国家法律\\劳动", "0101");
        // Each row gets a file at the path its category names spell out, so opening the selected
        // row has a page to load.
        TestSupport::writeFile(f.lawDir() + "/国家法律/安全.txt", "安全");
        TestSupport::writeFile(f.lawDir() + "/国家法律/劳动/劳动.txt", "劳动");
    }
};

// The columns a view shows.
int shownColumns(const QAbstractItemView *view)
{
    // The model counts hidden columns too, so for a tree they are taken off: three model columns
    // with one hidden give 2. Other views fall through to the model's plain count, and a view
    // without a model shows 0.
    if (const auto *tree = qobject_cast<const QTreeView *>(view)) {
        if (!view->model()) return 0;
        int n = 0;
        for (int c = 0; c < view->model()->columnCount(); ++c)
            if (!tree->isColumnHidden(c)) ++n;
        return n;
    }
    return view->model() ? view->model()->columnCount() : 0;
}

// One line for a fault report: class, object name, accessible name. An interface need not have a
// QObject behind it, as with a single cell of a view, so a null object prints as "?" with an empty
// name.
QString describe(QAccessibleInterface *iface)
{
    QObject *o = iface->object();
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("?"),
             o ? o->objectName() : QString(), iface->text(QAccessible::Name));
}

// Walks the interface and everything below it; a list of what a screen reader would get wrong.
void walk(QAccessibleInterface *iface, QStringList &faults, int depth = 0)
{
    // The depth limit ends the walk even if an interface were to list one of its ancestors as a
    // child.
    if (!iface || !iface->isValid() || depth > 40) return;
    const QAccessible::State state = iface->state();
    // An invisible interface is skipped with all that lies below it, so controls on a hidden part
    // of a window are checked only by a walk made while that part is shown.
    if (state.invisible) return;
    QObject *object = iface->object();
    // Only what takes the focus must have a name. A name made of blanks counts as none, since
    // nothing would be spoken.
    if (state.focusable && iface->text(QAccessible::Name).trimmed().isEmpty())
        faults << QStringLiteral("no name: ") + describe(iface);
    if (auto *label = qobject_cast<QLabel *>(object)) {
        // An ampersand in a label's text marks the shortcut letter and is not read aloud, so a
        // label set as "&Name" must be announced as "Name".
        QString text = label->text();
        text.remove(QLatin1Char('&'));
        if (iface->text(QAccessible::Name) != text)
            faults << QStringLiteral("label not read as it says (\"%1\"): ").arg(text) + describe(iface);
    }
    if (auto *view = qobject_cast<QAbstractItemView *>(object)) {
        // A screen reader announces the table's column count, so a hidden column that is still
        // counted would be read out though nobody can see it. Views that offer no table interface
        // pass without this check.
        if (QAccessibleTableInterface *table = iface->tableInterface()) {
            if (table->columnCount() != shownColumns(view))
                faults << QStringLiteral("columns %1, shown %2: ").arg(table->columnCount()).arg(shownColumns(view)) +
                              describe(iface);
        }
        return; // its rows are read by their texts
    }
    if (qobject_cast<QWebEngineView *>(object)) return; // the page is the engine's
    for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), faults, depth + 1);
}

// An empty result means no fault was found, but a window that was never shown also gives an empty
// result, because the walk stops at invisible interfaces. Callers therefore show the window first,
// and the dialog tests add the marker "shown" after the faults to prove that the walk took place.
QStringList faultsOf(QWidget *window)
{
    QStringList faults;
    walk(QAccessible::queryAccessibleInterface(window), faults);
    return faults;
}

// False when the window does not appear before Qt's default timeout. Callers must check it, or
// they would walk a window that is not yet visible.
bool showAndWait(QWidget *w)
{
    w->show();
    return QTest::qWaitForWindowExposed(w);
}

// The interface below `from` whose object is `object`, or nullptr.
QAccessibleInterface *findBelow(QAccessibleInterface *from, QObject *object, int depth = 0)
{
    if (!from || depth > 40) return nullptr;
    // Compares the objects behind the interfaces, not the names, so two controls with the same
    // text cannot be mixed up. The search goes depth first and returns the first match.
    if (from->object() == object) return from;
    for (int i = 0; i < from->childCount(); ++i)
        if (QAccessibleInterface *found = findBelow(from->child(i), object, depth + 1)) return found;
    return nullptr;
}

// Takes the direct children only and skips null ones. A tree may list header cells among its
// children, so the result suits a contains() check rather than a comparison with an exact list.
QStringList cellTexts(QAccessibleInterface *view)
{
    QStringList out;
    for (int i = 0; i < view->childCount(); ++i)
        if (QAccessibleInterface *c = view->child(i)) out << c->text(QAccessible::Name);
    return out;
}

} // namespace

// Each test that needs a window builds its own Library, so no state passes between them. Dialogs
// are driven through Msg::setModalHook: the hook is installed before the button is clicked,
// receives the dialog, inspects it and returns the result code, so nobody has to close it by hand.
class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test, also after a failed one. The hooks capture locals of the test by
    // reference, so a hook left in place would refer to variables that are gone.
    void cleanup() { Msg::setModalHook({}); }

    void pageTextReachesScreenReaders()
    {
        // Set before the application object, as the program does.
        QCOMPARE(qgetenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"), QByteArray("1"));
    }

    void mainWindowAndItsPanes()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        QVERIFY(showAndWait(w));
        // The list shows the documents of the current category, so this selection has to come
        // before row 0 can be selected and opened.
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "国家法律"));
        QCOMPARE(faultsOf(w), QStringList());
        // The viewer with a page on display.
        w->List()->LvwLaw->selectOnly(0);
        // The spy is created before the click, since a signal sent before it exists would not be
        // recorded and the wait would time out.
        QSignalSpy loaded(w->Viewer()->WebBrowser1, &QWebEngineView::loadFinished);
        w->List()->BtnOpen->click();
        QVERIFY(loaded.wait(15000));
        QCOMPARE(faultsOf(w), QStringList());
        QCOMPARE(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name), QString("Zelvora"));
    }

    // The engine's drawing window is no window of the program's.
    void onlyTheProgramsWindowsAreListed()
    {
        // The page is loaded before the application's children are read, so that the engine's
        // window has had its chance to turn up among them.
        Library lib;
        TFormLawMain *w = lib.f.start();
        QVERIFY(showAndWait(w));
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "国家法律"));
        w->List()->LvwLaw->selectOnly(0);
        QSignalSpy loaded(w->Viewer()->WebBrowser1, &QWebEngineView::loadFinished);
        w->List()->BtnOpen->click();
        QVERIFY(loaded.wait(15000));
        // Lets the event loop run a little longer, so that a window registered just after the load
        // finished is counted too.
        QTest::qWait(50);
        QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
        QStringList names;
        for (int i = 0; i < app->childCount(); ++i)
            if (QAccessibleInterface *c = app->child(i)) names << c->text(QAccessible::Name);
        // An exact comparison: one further child with an interface, even a nameless one, makes the
        // lists differ.
        QCOMPARE(names, QStringList({"Zelvora"}));
    }

    void detailsDialog()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        QStringList faults;
        Msg::setModalHook([&](QDialog *d) {
            // A dialog of another type, or one that never appears, adds nothing, and the test then
            // fails because "shown" is missing from the list.
            if (qobject_cast<TFormLawFile *>(d) && showAndWait(d)) faults << faultsOf(d) << QStringLiteral("shown");
            return int(QDialog::Rejected);
        });
        w->List()->BtnAddLaw->click();
        // QCOMPARE reports only the first difference between two lists, so the whole list is
        // printed when it is not as expected.
        if (faults != QStringList({"shown"})) qDebug() << faults;
        QCOMPARE(faults, QStringList({"shown"}));
    }

    void categoryNameDialog()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        QStringList faults;
        Msg::setModalHook([&](QDialog *d) {
            if (qobject_cast<TFormType *>(d) && showAndWait(d)) faults << faultsOf(d) << QStringLiteral("shown");
            return int(QDialog::Rejected);
        });
        w->Tree()->BtnAdd->click();
        if (faults != QStringList({"shown"})) qDebug() << faults;
        QCOMPARE(faults, QStringList({"shown"}));
    }

    // Each dialog is walked three times: as it opens, with its check boxes on, and with the
    // drop-down open. Controls that change with these states are thus read in each of them. Two
    // buttons lead to a TFormQuery, hence two markers in the expected list.
    void criteriaDialogs()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        QStringList faults;
        Msg::setModalHook([&](QDialog *d) {
            auto *q = qobject_cast<TFormQuery *>(d);
            // Returning early leaves out the marker, so a wrong or unseen dialog cannot pass as
            // one without faults.
            if (!q || !showAndWait(d)) return int(QDialog::Rejected);
            faults << faultsOf(d);
            q->RzCheckBox4->setChecked(true); // every edit switched on
            q->RzCheckBox2->setChecked(true);
            q->RzCheckBox3->setChecked(true);
            faults << faultsOf(d);
            // Open, the drop-down tree is the selector's child and is walked too.
            q->dxTreeViewEdit1->showPopup();
            faults << faultsOf(d) << QStringLiteral("shown");
            q->dxTreeViewEdit1->hidePopup();
            return int(QDialog::Rejected);
        });
        w->Search()->RzBitBtn12->click();
        w->Search()->RzBitBtn11->click();
        QCOMPARE(faults, QStringList({"shown", "shown"}));
    }

    void pickerNodesAreReachableAndChosenByKeyboard()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        QString chosenId;
        QStringList closedChildren, openCells, faults;
        // closedChildren collects five entries in a fixed order: the child count and value of the
        // closed selector, its value after Enter, then its text after Down and after Up. An early
        // return leaves the list short, and the comparison at the end fails.
        Msg::setModalHook([&](QDialog *d) {
            auto *q = qobject_cast<TFormQuery *>(d);
            if (!q) return int(QDialog::Rejected);
            d->show();
            d->activateWindow();
            // Being visible is not enough here. Keyboard focus goes to the active window, so the
            // keys below need the dialog to be active.
            if (!QTest::qWaitForWindowActive(d)) return int(QDialog::Rejected);
            TdxTreeViewEdit *picker = q->dxTreeViewEdit1;
            QAccessibleInterface *combo = QAccessible::queryAccessibleInterface(picker);
            closedChildren << QString::number(combo->childCount()) << combo->text(QAccessible::Value);
            picker->setFocus();
            if (!QTest::qWaitFor([&] { return picker->hasFocus(); })) return int(QDialog::Rejected);
            QTest::keyClick(picker, Qt::Key_F4); // opens the drop-down
            // Both conditions are needed: the popup may be on screen before its tree has the
            // focus, and the next keys are meant for the tree.
            if (!QTest::qWaitFor([&] { return picker->isPopupShown() && picker->Items()->hasFocus(); }))
                return int(QDialog::Rejected);
            if (!combo->state().expanded) faults << "not expanded";
            QAccessibleInterface *tree = findBelow(combo, picker->Items());
            if (!tree) faults << "tree not below the selector";
            else {
                openCells = cellTexts(tree);
                // The way up leads back to the selector.
                QAccessibleInterface *up = tree->parent();
                while (up && up->object() != picker) up = up->parent();
                if (!up) faults << "no way up";
            }
            // Down to 国家法律, then Enter chooses it.
            QTest::keyClick(picker->Items(), Qt::Key_Down);
            QTest::keyClick(picker->Items(), Qt::Key_Return);
            if (picker->isPopupShown()) faults << "still open";
            // Read straight after Enter, because the Down and Up keys that follow move the
            // selection once more.
            chosenId = q->CategoryId();
            closedChildren << combo->text(QAccessible::Value);
            // Closed, Down steps to the node below, as in any combo box; at the last it stays.
            QTest::keyClick(picker, Qt::Key_Down); // the next node shown: 地方法规 (国家法律 is closed)
            closedChildren << picker->text();
            QTest::keyClick(picker, Qt::Key_Up);
            closedChildren << picker->text();
            return int(QDialog::Rejected);
        });
        w->Search()->RzBitBtn12->click();
        if (!faults.isEmpty()) qDebug() << faults;
        QCOMPARE(faults, QStringList());
        QCOMPARE(closedChildren, QStringList({"0", "政策法规", "国家法律", "地方法规", "国家法律"}));
        QVERIFY(openCells.contains("国家法律"));
        QVERIFY(openCells.contains("地方法规"));
        QCOMPARE(chosenId, QString::number(lib.a));
    }

    void resultsWindow()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        QStringList faults;
        QString countName, pathName, count, path;
        // Starts at -1, a count no table can have, so a list without a table interface fails the
        // last comparison.
        int columns = -1;
        Msg::setModalHook([&](QDialog *d) -> int {
            // One click brings two dialogs through the hook. The criteria dialog is accepted
            // untouched, which lets the search run without a filter, and the results window comes
            // next.
            if (qobject_cast<TFormQuery *>(d)) return QDialog::Accepted;
            auto *r = qobject_cast<TFormQueryResult *>(d);
            if (!r || !showAndWait(d)) return QDialog::Rejected;
            faults << faultsOf(d) << QStringLiteral("shown");
            countName = QAccessible::queryAccessibleInterface(r->RzStatusBar1)->text(QAccessible::Name);
            pathName = QAccessible::queryAccessibleInterface(r->RzStatusBar2)->text(QAccessible::Name);
            count = r->RzStatusBar1->text();
            path = r->RzStatusBar2->text();
            if (QAccessibleTableInterface *t = QAccessible::queryAccessibleInterface(r->LvwLaw)->tableInterface())
                columns = t->columnCount();
            return QDialog::Rejected;
        });
        w->Search()->RzBitBtn12->click();
        if (faults != QStringList({"shown"})) qDebug() << faults;
        QCOMPARE(faults, QStringList({"shown"}));
        // Both rows of the Library match, the one in 国家法律 and the one in the nested 劳动.
        QCOMPARE(count, QString("共找到符合条件的纪录2条"));
        QCOMPARE(countName, count);
        QVERIFY(!path.isEmpty());
        // Checked after path is known not to be empty; otherwise two empty strings would agree and
        // prove nothing.
        QCOMPARE(pathName, path);
        QCOMPARE(columns, 1);
    }

    void folderPicker()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        QStringList faults;
        Msg::setModalHook([&](QDialog *d) {
            if (qobject_cast<TFormDir *>(d) && showAndWait(d)) faults << faultsOf(d) << QStringLiteral("shown");
            return int(QDialog::Rejected);
        });
        w->Location()->RzBitBtn3->click();
        if (faults != QStringList({"shown"})) qDebug() << faults;
        QCOMPARE(faults, QStringList({"shown"}));
    }
};

ZELVORA_GUI_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
