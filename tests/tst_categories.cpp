// Adding, renaming and deleting categories through the real main window, over a real library
// database and library folder; and the folder operations of the main window.
#include "TestSupport.h"
#include "categories/CategoryService.h"

#include "app/FrmLawMain.h"
#include "storage/FolderOps.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "location/ui/LocationCommand.h"
#include "search/ui/SearchCommands.h"
#include "viewer/ui/ViewerPane.h"
#include "viewer/ui/UiDocumentView.h"
#include "widgets/Styled.h"
#include "categories/ui/frmType.h"
#include "library/ui/UiLawListView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTreeWidgetItemIterator>
#include <QWebEngineView>

using TestSupport::AppFixture;
using TestSupport::findNode;
using TestSupport::listCaptions;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// Every later showing of the category-name dialog gets the next of these answers; a null text
// cancels the dialog.
struct NameScript {
    // Answers are taken from the front. An exhausted list counts as a null text, so a showing the
    // test did not plan for is cancelled, yet it still leaves its caption in `captions`.
    QStringList names;
    QStringList captions; // the dialog's caption and text as each showing found them
    QStringList texts;

    // The hook captures `this`, so it must not run once the script object is gone. Tests keep the
    // script as a local, and cleanup() takes the hook out after the test function has returned.
    void install()
    {
        Msg::setModalHook([this](QDialog *dialog) {
            auto *form = qobject_cast<TFormType *>(dialog);
            // Another kind of modal dialog is dismissed without using up a name or being recorded.
            if (!form) return int(QDialog::Rejected);
            // Caption and text are noted before the answer is looked at, so a cancelled showing is
            // recorded too.
            captions << form->windowTitle();
            texts << form->EdtLawName->text();
            const QString name = names.isEmpty() ? QString() : names.takeFirst();
            // isNull, not isEmpty: an empty but non-null text would be typed into the dialog and
            // accepted.
            if (name.isNull()) return int(QDialog::Rejected);
            // Setting the text and returning Accepted goes past the dialog's own OK button. Names
            // that the button would refuse, such as "a/b", thus reach the code behind the dialog,
            // which refusedNames() relies on.
            form->EdtLawName->setText(name);
            return int(QDialog::Accepted);
        });
    }
};

// The complete expected notice, with plain double quotes around the name as it was entered. Tests
// compare it for equality, so a change of wording in the program has to be made here too.
QString nameTaken(const QString &name)
{
    return QStringLiteral("已经存在类别名称\"") + name + QStringLiteral("\"！");
}

// Goes through the current item as a click in the tree would, so the main window reacts to the
// change and refills the document list.
void select(TFormLawMain *w, QTreeWidgetItem *node)
{
    w->Tree()->TreeLaw->setCurrentItem(node);
}

// Adds a category below `parent` by the add button, with `name` typed into the dialog.
void addVia(TFormLawMain *w, NameScript &script, QTreeWidgetItem *parent, const QString &name)
{
    // The add button works on the current node, so the parent has to be selected before the click.
    select(w, parent);
    // Replaces the whole queue, so an answer left over from an earlier step cannot slip into this
    // showing. A null name makes the click a cancelled one.
    script.names = {name};
    w->Tree()->BtnAdd->click();
}

// Same course as addVia(), but the selected node is itself the one changed, not the parent of a
// new one.
void renameVia(TFormLawMain *w, NameScript &script, QTreeWidgetItem *node, const QString &name)
{
    select(w, node);
    script.names = {name};
    w->Tree()->BtnModi->click();
}

// Finds the node by its caption wherever it is in the tree, so a test should use it for captions
// that occur once. The returned pointer is to the node's own data: look it up again after the tree
// has changed.
TMyData *dataOf(TFormLawMain *w, const QString &caption)
{
    return TCategoryTreePane::NodeData(findNode(w, caption));
}

// Walks the tree in display order, collapsed branches included. The top node counts as well, so a
// library without categories gives 1.
int nodeCount(TFormLawMain *w)
{
    int n = 0;
    for (QTreeWidgetItemIterator it(w->Tree()->TreeLaw); *it; ++it) ++n;
    return n;
}

// Hidden entries are included so that a stray dot file left behind is noticed, and sorting by name
// lets two snapshots be compared directly. Subfolders are listed by name but not entered.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Snapshot of the category table for comparisons before and after an action. The fixed order by
// ObjID keeps equal tables equal as lists.
QList<QStringList> typeRows(AppFixture &f)
{
    return f.rows(QStringLiteral("select ObjID, ParentID, Objjc, ObjName from LawType order by ObjID"));
}

// Snapshot of the document table. Path and ObjName repeat the folder and code of the document's
// category, so a rename or delete that goes half way shows up here even when LawType looks right.
QList<QStringList> docRows(AppFixture &f)
{
    return f.rows(QStringLiteral("select ID, ParentID, FileName, Path, ObjName from LawInfo order by ID"));
}

} // namespace

// Qt Test runs the private slots one after another; a slot ending in _data supplies the rows for
// the slot of the same name. Tests that need a library build their own AppFixture, so no test
// relies on what another one left. Most follow one pattern: fill the tables, start the window, put
// files on disk, take snapshots, press a button, then compare tables, tree and disk.
class TestCategories : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and after each data row, also when a check
    // failed and the function returned early. Without it the hook would go on pointing at a
    // NameScript that no longer exists.
    void cleanup() { Msg::setModalHook({}); }

    void dialogOkButtonFollowsTheName_data();
    void dialogOkButtonFollowsTheName();
    void dialogOkButtonEnablesOnTyping();
    void dialogRefusesSlashesWhileOpen_data();
    void dialogRefusesSlashesWhileOpen();

    void addAssignsCodesAndFolders();
    void addWithoutAFolderMakesNoRow();
    void addKeepsSelectionAndList();
    void addCancelledChangesNothing();
    void codeAfterDelete_data();
    void codeAfterDelete();
    void nameTakenIgnoresLetterCase();
    void folderThereAlreadyIsTakenAsItIs();
    void hundredthChildRefused();
    void refusedNames_data();
    void refusedNames();
    void failedInsertLeavesNoNode();

    void renameUnchangedAndCaseOnly();
    void renameCarriesTheWholeBranch();
    void renameToExistingFolderChangesNothing();
    void renameDatabaseFailurePutsFolderBack();

    void deleteSelection_data();
    void deleteSelection();
    void deleteRefusedWithChildren();
    void deleteRemovesRowsAndFolder();
    void deleteCancelledChangesNothing();
    void deleteDatabaseFailureChangesNothing();

    void folderOpDeleteTree();
    void folderOpRename();
    void folderOpCopy();
};

// ---- the category-name dialog ----

void TestCategories::dialogOkButtonFollowsTheName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    // Blanks and tabs alone count as no name; a name with blanks around it is good enough for OK,
    // since they are trimmed later.
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blanks") << QStringLiteral("   ") << false;
    QTest::newRow("tab and blank") << QStringLiteral("\t ") << false;
    QTest::newRow("one letter") << QStringLiteral("a") << true;
    QTest::newRow("blanks around") << QStringLiteral("  法规  ") << true;
}

void TestCategories::dialogOkButtonFollowsTheName()
{
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    TFormType form;
    // QLineEdit signals a change only when the text differs from the one it has. Starting from "x"
    // makes the "empty" row a real change; otherwise it would merely see the state the form was
    // created in.
    form.EdtLawName->setText(QStringLiteral("x"));
    form.EdtLawName->setText(text);
    QCOMPARE(form.RzBitBtn1->isEnabled(), enabled);
    // Cancel has to stay usable whatever the text is.
    QVERIFY(form.RzBitBtn2->isEnabled());
}

void TestCategories::dialogOkButtonEnablesOnTyping()
{
    // The form is not shown yet. Key events sent by QTest go straight to the edit, so the first
    // part needs no focus or exposed window.
    TFormType form;
    QVERIFY(!form.RzBitBtn1->isEnabled()); // disabled when first created
    QCOMPARE(form.RzLabel1->text(), QStringLiteral("类别名称："));
    QCOMPARE(form.RzBitBtn1->text(), QStringLiteral("确定"));
    QCOMPARE(form.RzBitBtn2->text(), QStringLiteral("取消"));
    QCOMPARE(form.EdtLawName->geometry(), QRect(80, 20, 188, 20));
    QTest::keyClicks(form.EdtLawName, QStringLiteral("  "));
    QVERIFY(!form.RzBitBtn1->isEnabled());
    QTest::keyClicks(form.EdtLawName, QStringLiteral("a"));
    QVERIFY(form.RzBitBtn1->isEnabled());
    // The edit held two blanks and "a"; Backspace leaves the two blanks, so OK has to go back to
    // disabled although the text is not empty.
    QTest::keyClick(form.EdtLawName, Qt::Key_Backspace);
    QVERIFY(!form.RzBitBtn1->isEnabled());

    // OK and Cancel close with their results.
    form.EdtLawName->setText(QStringLiteral("b"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Focus arrives with window activation, which may lag behind exposure, hence the retrying
    // check.
    QTRY_VERIFY(form.EdtLawName->hasFocus());
    form.RzBitBtn1->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // The first click closed the dialog, so it is shown again to give Cancel an open dialog to
    // close.
    form.show();
    form.RzBitBtn2->click();
    QCOMPARE(form.result(), int(QDialog::Rejected));
}

void TestCategories::dialogRefusesSlashesWhileOpen_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter");
    // Both slash characters are tried by both ways of confirming, because a click and the Enter
    // key could take different paths to the check.
    QTest::newRow("slash, OK") << QStringLiteral("法规/条例") << false;
    QTest::newRow("backslash, OK") << QStringLiteral("法规\\条例") << false;
    QTest::newRow("slash, Enter") << QStringLiteral("a/") << true;
    QTest::newRow("backslash, Enter") << QStringLiteral("\\b") << true;
}

void TestCategories::dialogRefusesSlashesWhileOpen()
{
    QFETCH(QString, typed);
    QFETCH(bool, byEnter);
    // Records messages in `shown` in place of a message box, which would otherwise block the click
    // below. It is declared before the form, so the form is destroyed first.
    Msg::Seam seam;
    Msg::installSeam(&seam);
    TFormType form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.EdtLawName->hasFocus());
    TestSupport::typeText(form.EdtLawName, typed);
    if (byEnter) QTest::keyClick(form.EdtLawName, Qt::Key_Return);
    else form.RzBitBtn1->click();
    QCOMPARE(seam.shown.size(), 1);
    QCOMPARE(seam.shown[0].text, QStringLiteral("类别名称中不能包含“/”或“\\”！"));
    // Refusal means the dialog stays open with the typed text unchanged, so the clerk can correct
    // it and need not type it again.
    QVERIFY(form.isVisible());
    QCOMPARE(form.EdtLawName->text(), typed);
    // Mended, the name is taken.
    form.EdtLawName->setText(QStringLiteral("法规"));
    form.RzBitBtn1->click();
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // Still the one notice from before: accepting the corrected name adds none.
    QCOMPARE(seam.shown.size(), 1);
    Msg::installSeam(nullptr);
}

// ---- adding ----

// A category is its folder: when the folder cannot be made (here its parent folder is gone, as
// on a library whose disk went away or is read-only) no row is made and the clerk is told why.
void TestCategories::addWithoutAFolderMakesNoRow()
{
    // Drives CategoryService directly, without the main window, so the exception itself can be
    // examined and not just the message shown for it.
    AppFixture f;
    // addType() writes the row alone. The parent therefore exists in the database while its folder
    // is missing on disk, which the check below confirms before the attempt.
    const qint64 parent = f.addType(0, QStringLiteral("法律"), QStringLiteral("01"));
    CategoryService service(f.db(), f.lawDir());
    QVERIFY(!QFileInfo::exists(f.lawDir() + QStringLiteral("/法律")));
    // Stays empty if Add() does not throw, and then the check on its wording fails. No separate
    // check for the exception is needed.
    QString message;
    try {
        service.Add(QString::number(parent), QStringLiteral("法律"), QStringLiteral("地方"));
    } catch (const ZError &e) {
        message = e.message();
    }
    // The text must give both the cause and the outcome: the folder could not be made, and the
    // category was not added.
    QVERIFY2(message.contains(QStringLiteral("无法创建类别文件夹")) && message.contains(QStringLiteral("类别没有增加")),
             qPrintable(message));
    // The message shows the full path with the platform's own separators, so the expected path is
    // converted before the comparison.
    QVERIFY(message.contains(QDir::toNativeSeparators(f.lawDir() + QStringLiteral("/法律/地方"))));
    // Counted by name, because the parent's row is in the table in any case.
    QCOMPARE(f.rows(QStringLiteral("select count(*) from LawType where Objjc = ?"), {QStringLiteral("地方")}).value(0).value(0),
             QStringLiteral("0"));
    // With its folder there it is added.
    QVERIFY(QDir().mkpath(f.lawDir() + QStringLiteral("/法律")));
    const TMyData made = service.Add(QString::number(parent), QStringLiteral("法律"), QStringLiteral("地方"));
    // Parent code 01 plus the first child number 01. The failed attempt before did not use up a
    // number.
    QCOMPARE(made.TypeCode, QStringLiteral("0101"));
    QVERIFY(QFileInfo(f.lawDir() + QStringLiteral("/法律/地方")).isDir());
}

void TestCategories::addAssignsCodesAndFolders()
{
    AppFixture f;
    TFormLawMain *w = f.start();
    NameScript script;
    script.install();

    // The blanks around the name must be gone from the row, the node and the folder alike.
    addVia(w, script, w->Tree()->TopNode(), QStringLiteral(" 法律 "));
    QCOMPARE(script.captions, QStringList{QStringLiteral("增加类别")});
    // A new category starts with an empty edit, in contrast to a rename, which offers the current
    // name.
    QCOMPARE(script.texts, QStringList{QString()});
    // The apostrophe would end a string literal if the name were pasted into SQL text, so this
    // name checks that insert and lookups cope with it. It is also part of a folder name here.
    addVia(w, script, w->Tree()->TopNode(), QStringLiteral("法规's"));
    addVia(w, script, findNode(w, QStringLiteral("法规's")), QStringLiteral("地方"));
    QVERIFY(f.seam.shown.isEmpty());

    // The table also holds a row that is not a category; ObjType = 1 leaves it out.
    const auto rows = f.rows(QStringLiteral("select ParentID, ObjType, Objjc, ObjName from LawType where ObjType = 1 order by ObjID"));
    const qint64 secondId = f.rows(QStringLiteral("select ObjID from LawType where Objjc = ?"), {QStringLiteral("法规's")})
                                .value(0).value(0).toLongLong();
    // Codes grow by two digits per level: the first two categories at the top get 01 and 02, and
    // the first child of 02 gets 0201. Top-level categories have ParentID 0, a child has the ObjID
    // of its parent's row.
    QCOMPARE(rows, (QList<QStringList>{
                       {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("法律"), QStringLiteral("01")},
                       {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("法规's"), QStringLiteral("02")},
                       {QString::number(secondId), QStringLiteral("1"), QStringLiteral("地方"), QStringLiteral("0201")},
                   }));

    const TMyData *d = dataOf(w, QStringLiteral("地方"));
    QVERIFY(d);
    // RelFolder is relative to the library folder and joined with backslashes, the form the Path
    // column uses as well. Paths on disk are checked with forward slashes further down.
    QCOMPARE(d->RelFolder, QStringLiteral("法规's\\地方"));
    QCOMPARE(d->TypeCode, QStringLiteral("0201"));
    // The new node has to carry the id the database gave its row, since later actions on the node
    // find the row by it.
    QCOMPARE(d->RowId, f.rows(QStringLiteral("select ObjID from LawType where ObjName = '0201'")).value(0).value(0));
    QCOMPARE(dataOf(w, QStringLiteral("法律"))->RelFolder, QStringLiteral("法律"));
    QVERIFY(QFileInfo(f.lawDir() + QStringLiteral("/法规's/地方")).isDir());
    QVERIFY(QFileInfo(f.lawDir() + QStringLiteral("/法律")).isDir());
    // GetNodeFolder() gives the full path with a slash at the end, so a file name can be appended
    // directly.
    QCOMPARE(w->Tree()->GetNodeFolder(findNode(w, QStringLiteral("地方"))), f.lawDir() + QStringLiteral("/法规's/地方/"));
    QCOMPARE(findNode(w, QStringLiteral("地方"))->parent(), findNode(w, QStringLiteral("法规's")));
}

void TestCategories::addKeepsSelectionAndList()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    f.addDoc(a, QStringLiteral("a.pdf"), QStringLiteral("A"), QStringLiteral("01"));
    // A document outside category A: if adding moved the selection to another node, the list would
    // no longer be a.pdf alone.
    f.addDoc(0, QStringLiteral("top.pdf"), QString(), QString());
    TFormLawMain *w = f.start();
    NameScript script;
    script.install();
    QTreeWidgetItem *nodeA = findNode(w, QStringLiteral("A"));
    select(w, nodeA);
    QCOMPARE(listCaptions(w), QStringList{QStringLiteral("a.pdf")});
    // The viewer state stays: the selection change handler does not run.
    w->Viewer()->RzPanel7->show();
    // Sets up by hand the state of an open document: viewer panel shown, list panels hidden. A
    // selection change would bring the list back, so the viewer still being shown after the click
    // proves that none was handled.
    w->List()->RzPanel4->hide();
    w->List()->RzPanel5->hide();

    // Clicks the button directly and not through addVia(), so that the test itself does not touch
    // the selection between the setup and the checks.
    script.names = {QStringLiteral("B")};
    w->Tree()->BtnAdd->click();
    QTreeWidgetItem *nodeB = findNode(w, QStringLiteral("B"));
    QVERIFY(nodeB);
    QCOMPARE(w->Tree()->TreeLaw->currentItem(), nodeA);
    // The parent is opened so that the new child can be seen although the selection stays on the
    // parent.
    QVERIFY(nodeA->isExpanded());
    QVERIFY(w->Viewer()->IsViewerShown());
    QCOMPARE(listCaptions(w), QStringList{QStringLiteral("a.pdf")});
    QVERIFY(!nodeB->icon(0).isNull());
}

void TestCategories::addCancelledChangesNothing()
{
    AppFixture f;
    TFormLawMain *w = f.start();
    NameScript script;
    script.install();
    // Taken after the window has started, so whatever starting writes is already in the snapshot.
    const auto before = typeRows(f);
    addVia(w, script, w->Tree()->TopNode(), QString()); // cancel
    QCOMPARE(typeRows(f), before);
    // Just the top node.
    QCOMPARE(nodeCount(w), 1);
    QVERIFY(f.seam.shown.isEmpty());
}

void TestCategories::codeAfterDelete_data()
{
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QString>("expected");
    // The new code is one above the greatest code still in use among the siblings. Without C03 the
    // codes 01 and 02 remain, so 03 is given again.
    QTest::newRow("greatest deleted: its code again") << QStringLiteral("C03") << QStringLiteral("03");
    // Without C02 the codes 01 and 03 remain; the next is 04, and 02 is not filled in.
    QTest::newRow("middle deleted: gap stays") << QStringLiteral("C02") << QStringLiteral("04");
}

void TestCategories::codeAfterDelete()
{
    QFETCH(QString, deleted);
    QFETCH(QString, expected);
    AppFixture f;
    for (const char *code : {"01", "02", "03"})
        f.addType(0, QStringLiteral("C") + QLatin1String(code), QLatin1String(code));
    TFormLawMain *w = f.start();
    NameScript script;
    script.install();

    select(w, findNode(w, deleted));
    // Agrees to the question the delete button asks. Answers must be in place before the click, as
    // the question comes up during it.
    f.seam.answers = {true};
    w->Tree()->BtnDel->click();
    QVERIFY(!findNode(w, deleted));
    addVia(w, script, w->Tree()->TopNode(), QStringLiteral("New"));
    // Node and row are checked separately: the code is held in both, and they must agree.
    QCOMPARE(dataOf(w, QStringLiteral("New"))->TypeCode, expected);
    QCOMPARE(f.rows(QStringLiteral("select ObjName from LawType where Objjc = 'New'")).value(0).value(0), expected);
}

void TestCategories::nameTakenIgnoresLetterCase()
{
    AppFixture f;
    f.addType(0, QStringLiteral("Abc"), QStringLiteral("01"));
    f.addType(0, QStringLiteral("Other"), QStringLiteral("02"));
    TFormLawMain *w = f.start();
    NameScript script;
    script.install();
    const auto before = typeRows(f);

    // Differs from "Abc" in letter case alone. On a file system that ignores case both names would
    // mean the same folder, so the second one has to be refused.
    addVia(w, script, w->Tree()->TopNode(), QStringLiteral("abc"));
    QCOMPARE(f.seam.shown.size(), 1);
    QCOMPARE(f.seam.shown[0].text, nameTaken(QStringLiteral("abc")));
    QCOMPARE(f.seam.shown[0].caption, QStringLiteral("信息"));
    QCOMPARE(f.seam.shown[0].icon, Msg::Icon::Information);
    QCOMPARE(f.seam.shown[0].buttons, Msg::Buttons::Ok);
    QCOMPARE(typeRows(f), before);
    // The top node, Abc and Other; no node for the refused name.
    QCOMPARE(nodeCount(w), 3);
    QVERIFY(!QFileInfo::exists(f.lawDir() + QStringLiteral("/abc")));

    // The same name below another parent is another category.
    f.seam.shown.clear();
    addVia(w, script, findNode(w, QStringLiteral("Other")), QStringLiteral("abc"));
    QVERIFY(f.seam.shown.isEmpty());
    QCOMPARE(dataOf(w, QStringLiteral("abc"))->RelFolder, QStringLiteral("Other\\abc"));
    // First child of 02. Codes and name checks both go by parent, so Abc at the top level does not
    // matter here.
    QCOMPARE(dataOf(w, QStringLiteral("abc"))->TypeCode, QStringLiteral("0201"));
    QVERIFY(QFileInfo(f.lawDir() + QStringLiteral("/Other/abc")).isDir());
}

void TestCategories::folderThereAlreadyIsTakenAsItIs()
{
    AppFixture f;
    TFormLawMain *w = f.start();
    NameScript script;
    script.install();
    // The folder is filled before its category exists, with a plain file, a nested one and, below,
    // a read-only one, so that any clearing of the folder would be noticed.
    writeFile(f.lawDir() + QStringLiteral("/New/old.pdf"), "old");
    writeFile(f.lawDir() + QStringLiteral("/New/old.files/p.png"), "png");
    QFile::setPermissions(f.lawDir() + QStringLiteral("/New/old.pdf"), QFileDevice::ReadOwner);
    // A neighbouring folder without a category; adding New must leave it alone too.
    writeFile(f.lawDir() + QStringLiteral("/Keep/k.pdf"), "keep");

    addVia(w, script, w->Tree()->TopNode(), QStringLiteral("New"));
    QVERIFY(findNode(w, QStringLiteral("New")));
    QVERIFY(QFileInfo(f.lawDir() + QStringLiteral("/New")).isDir());
    // Nothing in a folder that is there already is deleted: it may hold documents whose rows were lost.
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/New/old.pdf")), QByteArray("old"));
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/New/old.files/p.png")), QByteArray("png"));
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/Keep/k.pdf")), QByteArray("keep"));
}

void TestCategories::hundredthChildRefused()
{
    AppFixture f;
    const qint64 parent = f.addType(0, QStringLiteral("P"), QStringLiteral("01"));
    // Fills the parent up to its limit. The number is padded to two digits, so i = 7 gives 0107
    // and i = 99 gives 0199, the last code that two digits per level allow.
    for (int i = 1; i <= 99; ++i)
        f.addType(parent, QStringLiteral("c%1").arg(i), QStringLiteral("01%1").arg(i, 2, 10, QLatin1Char('0')));
    TFormLawMain *w = f.start();
    NameScript script;
    script.install();
    const auto before = typeRows(f);
    const int nodesBefore = nodeCount(w);

    addVia(w, script, findNode(w, QStringLiteral("P")), QStringLiteral("c100"));
    QCOMPARE(f.seam.shown.size(), 1);
    QCOMPARE(f.seam.shown[0].text, QStringLiteral("该类别下最多只能有99个子类别！"));
    QCOMPARE(f.seam.shown[0].icon, Msg::Icon::Information);
    QCOMPARE(typeRows(f), before);
    QCOMPARE(nodeCount(w), nodesBefore);
    // The refusal has to come before anything is made on disk.
    QVERIFY(!QFileInfo::exists(f.lawDir() + QStringLiteral("/P/c100")));

    // Another parent still takes children.
    f.seam.shown.clear();
    // The limit holds for one parent, not for the whole tree: below the top there is only P with
    // 01, so Q gets 02.
    addVia(w, script, w->Tree()->TopNode(), QStringLiteral("Q"));
    QVERIFY(f.seam.shown.isEmpty());
    QCOMPARE(dataOf(w, QStringLiteral("Q"))->TypeCode, QStringLiteral("02"));
}

void TestCategories::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("notice");
    const QString slashes = QStringLiteral("类别名称中不能包含“/”或“\\”！");
    const QString dots = QStringLiteral("类别名称不能是“.”或“..”！");
    QTest::newRow("dot") << QStringLiteral(".") << dots;
    QTest::newRow("dot dot") << QStringLiteral("..") << dots;
    // Trimming comes before the check, so this is ".." as well. As a folder name it would mean the
    // parent folder.
    QTest::newRow("dot dot with blanks") << QStringLiteral("  ..  ") << dots;
    QTest::newRow("slash") << QStringLiteral("a/b") << slashes;
    QTest::newRow("backslash") << QStringLiteral("a\\b") << slashes;
    QTest::newRow("slash alone") << QStringLiteral("/") << slashes;
    QTest::newRow("backslash at end") << QStringLiteral("法规\\") << slashes;
    // The tab stands between letters, where trimming does not reach it.
    QTest::newRow("control character") << QStringLiteral("a\tb") << QStringLiteral("类别名称中不能包含控制字符！");
    // This character takes three bytes in UTF-8, so 86 of them make 258 bytes, above the 255 that
    // common Linux file systems allow for one name. Counted in characters it would look short
    // enough; 85 would make exactly 255 bytes.
    QTest::newRow("too long for a folder") << QString(86, QChar(0x6CD5)) << QStringLiteral("类别名称太长，不能作为文件夹名称！");
}

void TestCategories::refusedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, notice);
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    f.addDoc(a, QStringLiteral("a.pdf"), QStringLiteral("A"), QStringLiteral("01"));
    TFormLawMain *w = f.start();
    // Written before the folder snapshots below, so that they already include it.
    writeFile(f.lawDir() + QStringLiteral("/A/a.pdf"), "a");
    NameScript script;
    script.install();
    const auto types = typeRows(f);
    const auto docs = docRows(f);
    const QStringList lawEntries = entries(f.lawDir());
    // A name such as ".." could lead out of the library folder, so the application folder is
    // compared as well.
    const QStringList appEntries = entries(f.appDir());

    // The same name is tried by adding and by renaming, because both must apply the same rules.
    // The script sets the text past the dialog's OK button, so the slash rows test the check
    // behind the dialog.
    addVia(w, script, w->Tree()->TopNode(), name);
    renameVia(w, script, findNode(w, QStringLiteral("A")), name);

    // One notice from the add and one from the rename, with the same wording.
    QCOMPARE(f.seam.shown.size(), 2);
    for (const Msg::Record &r : f.seam.shown) {
        QCOMPARE(r.text, notice);
        QCOMPARE(r.caption, QStringLiteral("信息"));
        // A refused name is an Information notice; failures of disk or database come as Error, as
        // the tests further down check.
        QCOMPARE(r.icon, Msg::Icon::Information);
    }
    QCOMPARE(typeRows(f), types);
    QCOMPARE(docRows(f), docs);
    QCOMPARE(nodeCount(w), 2);
    QVERIFY(findNode(w, QStringLiteral("A")));
    QCOMPARE(dataOf(w, QStringLiteral("A"))->RelFolder, QStringLiteral("A"));
    QCOMPARE(entries(f.lawDir()), lawEntries);
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/a.pdf")), QByteArray("a"));
    QCOMPARE(entries(f.appDir()), appEntries);
}

void TestCategories::failedInsertLeavesNoNode()
{
    AppFixture f;
    f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    // From here on the database rejects inserts into LawType with this text. It has to come after
    // addType(), which inserts into the same table.
    f.refuse(QStringLiteral("insert"), QStringLiteral("LawType"), QStringLiteral("insert refused"));
    TFormLawMain *w = f.start();
    NameScript script;
    script.install();
    QTreeWidgetItem *nodeA = findNode(w, QStringLiteral("A"));

    addVia(w, script, nodeA, QStringLiteral("B"));
    QCOMPARE(f.seam.shown.size(), 1);
    QCOMPARE(f.seam.shown[0].icon, Msg::Icon::Error);
    // The database's own text must reach the clerk. It also shows that the insert was what failed,
    // and not the making of the folder.
    QVERIFY(f.seam.shown[0].text.contains(QStringLiteral("insert refused")));
    QVERIFY(!findNode(w, QStringLiteral("B")));
    QCOMPARE(nodeA->childCount(), 0);
    // The selection stays on the parent, so the clerk can try again at once.
    QCOMPARE(w->Tree()->TreeLaw->currentItem(), nodeA);
    // Row A and the one row of the table that is not a category.
    QCOMPARE(f.rows(QStringLiteral("select count(*) from LawType")).value(0).value(0), QStringLiteral("2"));
    // A folder without a row would be a leftover that no node leads to, so a failed insert must
    // leave none behind.
    QVERIFY(!QFileInfo::exists(f.lawDir() + QStringLiteral("/A/B")));
}

// ---- renaming ----

void TestCategories::renameUnchangedAndCaseOnly()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("Abc"), QStringLiteral("01"));
    f.addDoc(a, QStringLiteral("a.pdf"), QStringLiteral("Abc"), QStringLiteral("01"));
    TFormLawMain *w = f.start();
    writeFile(f.lawDir() + QStringLiteral("/Abc/a.pdf"), "a");
    NameScript script;
    script.install();
    QTreeWidgetItem *node = findNode(w, QStringLiteral("Abc"));
    const auto types = typeRows(f);
    const auto docs = docRows(f);

    // Trimmed, this is the current name: nothing is done and no notice appears.
    renameVia(w, script, node, QStringLiteral(" Abc "));
    QCOMPARE(script.captions, QStringList{QStringLiteral("修改类别")});
    // The edit is filled with the current name when renaming.
    QCOMPARE(script.texts, QStringList{QStringLiteral("Abc")});
    QVERIFY(f.seam.shown.isEmpty());
    QCOMPARE(node->text(0), QStringLiteral("Abc"));
    QCOMPARE(typeRows(f), types);
    QCOMPARE(docRows(f), docs);
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/Abc/a.pdf")), QByteArray("a"));

    // A change of letter case alone is refused as taken, even though the name it collides with is
    // the category's own.
    renameVia(w, script, node, QStringLiteral("ABC"));
    QCOMPARE(f.seam.shown.size(), 1);
    QCOMPARE(f.seam.shown[0].text, nameTaken(QStringLiteral("ABC")));
    QCOMPARE(node->text(0), QStringLiteral("Abc"));
    QCOMPARE(typeRows(f), types);
    QVERIFY(QFileInfo(f.lawDir() + QStringLiteral("/Abc")).isDir());

    // A sibling's name in another letter case is taken too; cancelling changes nothing.
    f.addType(0, QStringLiteral("Other"), QStringLiteral("02"));
    f.seam.shown.clear();
    renameVia(w, script, node, QStringLiteral("other"));
    QCOMPARE(f.seam.shown.size(), 1);
    QCOMPARE(f.seam.shown[0].text, nameTaken(QStringLiteral("other")));
    renameVia(w, script, node, QString());
    // Still the one notice from before; the cancelled dialog adds none.
    QCOMPARE(f.seam.shown.size(), 1);
    QCOMPARE(node->text(0), QStringLiteral("Abc"));
}

void TestCategories::renameCarriesTheWholeBranch()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    // The name begins with the name of the renamed category. Replacing "A" as a bare text prefix
    // would turn AX into 新名X, so paths must be matched by whole folder names.
    const qint64 ax = f.addType(0, QStringLiteral("AX"), QStringLiteral("02"));
    const qint64 b = f.addType(a, QStringLiteral("B"), QStringLiteral("0101"));
    const qint64 c = f.addType(b, QStringLiteral("C"), QStringLiteral("010101"));
    f.addDoc(a, QStringLiteral("a.pdf"), QStringLiteral("A"), QStringLiteral("01"));
    f.addDoc(b, QStringLiteral("b.pdf"), QStringLiteral("A\\B"), QStringLiteral("0101"));
    f.addDoc(c, QStringLiteral("c.pdf"), QStringLiteral("A\\B\\C"), QStringLiteral("010101"));
    f.addDoc(ax, QStringLiteral("x.pdf"), QStringLiteral("AX"), QStringLiteral("02"));
    // A document at the top has an empty Path and code, and the rename must leave both empty.
    f.addDoc(0, QStringLiteral("t.pdf"), QString(), QString());
    TFormLawMain *w = f.start();
    for (const char *p : {"/A/a.pdf", "/A/B/b.pdf", "/A/B/C/c.pdf", "/AX/x.pdf", "/t.pdf"})
        writeFile(f.lawDir() + QLatin1String(p), p);
    // A file no row knows about, in a folder beside its document. It can only arrive if the folder
    // is moved as a whole and not document by document.
    writeFile(f.lawDir() + QStringLiteral("/A/B/C/c.files/pic.png"), "png");
    NameScript script;
    script.install();

    renameVia(w, script, findNode(w, QStringLiteral("A")), QStringLiteral("新名"));
    // value(0) gives a default record when the list is empty, so the message expression can be
    // evaluated even when nothing was shown.
    QVERIFY2(f.seam.shown.isEmpty(), qPrintable(f.seam.shown.value(0).text));

    // Database: the name, every Path of the branch; codes untouched; the sibling AX untouched.
    QCOMPARE(f.rows(QStringLiteral("select Objjc, ObjName from LawType where ObjID = ?"), {a}),
             (QList<QStringList>{{QStringLiteral("新名"), QStringLiteral("01")}}));
    // Only the first part of each Path in the branch changes: A\B\C becomes 新名\B\C.
    QCOMPARE(f.rows(QStringLiteral("select FileName, Path, ObjName from LawInfo order by ID")),
             (QList<QStringList>{
                 {QStringLiteral("a.pdf"), QStringLiteral("新名"), QStringLiteral("01")},
                 {QStringLiteral("b.pdf"), QStringLiteral("新名\\B"), QStringLiteral("0101")},
                 {QStringLiteral("c.pdf"), QStringLiteral("新名\\B\\C"), QStringLiteral("010101")},
                 {QStringLiteral("x.pdf"), QStringLiteral("AX"), QStringLiteral("02")},
                 {QStringLiteral("t.pdf"), QString(), QString()},
             }));

    // Tree: the caption and the folders of every node below.
    QVERIFY(!findNode(w, QStringLiteral("A")));
    QCOMPARE(dataOf(w, QStringLiteral("新名"))->RelFolder, QStringLiteral("新名"));
    QCOMPARE(dataOf(w, QStringLiteral("B"))->RelFolder, QStringLiteral("新名\\B"));
    QCOMPARE(dataOf(w, QStringLiteral("C"))->RelFolder, QStringLiteral("新名\\B\\C"));
    QCOMPARE(dataOf(w, QStringLiteral("AX"))->RelFolder, QStringLiteral("AX"));

    // Disk: the folder moved with its whole content.
    QVERIFY(!QFileInfo::exists(f.lawDir() + QStringLiteral("/A")));
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/新名/B/C/c.pdf")), QByteArray("/A/B/C/c.pdf"));
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/新名/B/C/c.files/pic.png")), QByteArray("png"));
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/AX/x.pdf")), QByteArray("/AX/x.pdf"));

    // The documents two levels down still open from their folder on disk (a PDF in the pane).
    QStringList opened;
    // Collects paths handed to an outside program in the same list as those shown in the viewer,
    // so the count further down covers both ways.
    Msg::setOpenHook([&opened](const QString &path) { opened << path; });
    // Opens the document at a list row and notes the file the viewer then points at. It returns a
    // bool because QVERIFY contains a bare return and cannot be used in a function with a result;
    // the callers do the verifying.
    auto open = [&](int row) {
        if (!w->Viewer()->OpenLawFile(w->List()->RowId(row))) return false;
        opened << w->Viewer()->WebBrowser1->url().toLocalFile();
        return true;
    };
    select(w, findNode(w, QStringLiteral("C")));
    QCOMPARE(listCaptions(w), QStringList{QStringLiteral("c.pdf")});
    QVERIFY(open(0));
    select(w, findNode(w, QStringLiteral("新名")));
    // A category lists the documents of its whole branch: its own a.pdf, b.pdf from B and c.pdf
    // from C.
    QCOMPARE(listCaptions(w).size(), 3);
    for (int i = 0; i < 3; ++i) QVERIFY(open(i));
    QVERIFY2(f.seam.shown.isEmpty(), qPrintable(f.seam.shown.value(0).text));
    // One from C and three from the renamed category, each noted once. A PDF handed to the open
    // hook would add an entry and make the count too high.
    QCOMPARE(opened.size(), 4);
    for (const QString &p : opened) QVERIFY2(QFileInfo(p).isFile(), qPrintable(p));
    // The first one opened was c.pdf, two levels below the renamed folder.
    QCOMPARE(opened[0], f.lawDir() + QStringLiteral("/新名/B/C/c.pdf"));
    // New documents of a renamed category go to its new folder.
    QCOMPARE(w->Tree()->GetNodeFolder(findNode(w, QStringLiteral("C"))), f.lawDir() + QStringLiteral("/新名/B/C/"));
}

void TestCategories::renameToExistingFolderChangesNothing()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    const qint64 b = f.addType(a, QStringLiteral("B"), QStringLiteral("0101"));
    f.addDoc(a, QStringLiteral("a.pdf"), QStringLiteral("A"), QStringLiteral("01"));
    f.addDoc(b, QStringLiteral("b.pdf"), QStringLiteral("A\\B"), QStringLiteral("0101"));
    TFormLawMain *w = f.start();
    writeFile(f.lawDir() + QStringLiteral("/A/a.pdf"), "a");
    writeFile(f.lawDir() + QStringLiteral("/A/B/b.pdf"), "b");
    // A folder of the new name is left over from earlier; it has no category.
    writeFile(f.lawDir() + QStringLiteral("/Left/keep.pdf"), "keep");
    NameScript script;
    script.install();
    const auto types = typeRows(f);
    const auto docs = docRows(f);

    renameVia(w, script, findNode(w, QStringLiteral("A")), QStringLiteral("Left"));
    QCOMPARE(f.seam.shown.size(), 1);
    // The name itself is allowed, since no category has it; it is the folder on disk that stands
    // in the way, hence an Error and not an Information notice.
    QCOMPARE(f.seam.shown[0].icon, Msg::Icon::Error);
    QVERIFY2(f.seam.shown[0].text.contains(QStringLiteral("目标已存在")), qPrintable(f.seam.shown[0].text));

    QCOMPARE(typeRows(f), types);
    QCOMPARE(docRows(f), docs);
    QVERIFY(findNode(w, QStringLiteral("A")));
    QCOMPARE(dataOf(w, QStringLiteral("A"))->RelFolder, QStringLiteral("A"));
    QCOMPARE(dataOf(w, QStringLiteral("B"))->RelFolder, QStringLiteral("A\\B"));
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/a.pdf")), QByteArray("a"));
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/B/b.pdf")), QByteArray("b"));
    // The leftover folder must be neither merged with A nor have A moved inside it.
    QCOMPARE(entries(f.lawDir() + QStringLiteral("/Left")), QStringList{QStringLiteral("keep.pdf")});
}

void TestCategories::renameDatabaseFailurePutsFolderBack()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    f.addDoc(a, QStringLiteral("a.pdf"), QStringLiteral("A"), QStringLiteral("01"));
    // The document rows cannot be written: the name of the category must not change either.
    f.refuse(QStringLiteral("update"), QStringLiteral("LawInfo"), QStringLiteral("update refused"));
    TFormLawMain *w = f.start();
    writeFile(f.lawDir() + QStringLiteral("/A/a.pdf"), "a");
    NameScript script;
    script.install();
    const auto types = typeRows(f);
    const auto docs = docRows(f);

    renameVia(w, script, findNode(w, QStringLiteral("A")), QStringLiteral("Z"));
    QCOMPARE(f.seam.shown.size(), 1);
    QCOMPARE(f.seam.shown[0].icon, Msg::Icon::Error);
    QVERIFY(f.seam.shown[0].text.contains(QStringLiteral("update refused")));
    // The new name of the category and the new paths of its documents belong together. When the
    // paths cannot be written, the row in LawType must show the old name too.
    QCOMPARE(typeRows(f), types);
    QCOMPARE(docRows(f), docs);
    QVERIFY(findNode(w, QStringLiteral("A")));
    QCOMPARE(dataOf(w, QStringLiteral("A"))->RelFolder, QStringLiteral("A"));
    // Rows and disk have to agree again: with Path still A, the document must be found under /A,
    // and nothing may be left under /Z.
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/a.pdf")), QByteArray("a"));
    QVERIFY(!QFileInfo::exists(f.lawDir() + QStringLiteral("/Z")));
}

// ---- deleting ----

void TestCategories::deleteSelection_data()
{
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("listed");
    // Display order: top (0), A (1), A1 (2), B (3).
    QTest::newRow("last node: the one before it") << QStringLiteral("B") << QStringLiteral("A1")
                                                  << QStringList{QStringLiteral("a1.pdf")};
    // A1 was at place 2, and B moves up from 3 to 2. The parent A is not chosen.
    QTest::newRow("inner node: the one now at its place") << QStringLiteral("A1") << QStringLiteral("B")
                                                          << QStringList{QStringLiteral("b.pdf")};
}

void TestCategories::deleteSelection()
{
    QFETCH(QString, deleted);
    QFETCH(QString, selected);
    QFETCH(QStringList, listed);
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    const qint64 b = f.addType(0, QStringLiteral("B"), QStringLiteral("02"));
    // Added after B but shown before it, as a child of A. Display order therefore differs from row
    // order, and the places above are those of the tree.
    const qint64 a1 = f.addType(a, QStringLiteral("A1"), QStringLiteral("0101"));
    f.addDoc(a1, QStringLiteral("a1.pdf"), QStringLiteral("A\\A1"), QStringLiteral("0101"));
    f.addDoc(b, QStringLiteral("b.pdf"), QStringLiteral("B"), QStringLiteral("02"));
    TFormLawMain *w = f.start();
    select(w, findNode(w, deleted));
    w->Viewer()->RzPanel7->show(); // the selection change brings the list back

    // Agrees to the question; the record of it is still checked below.
    f.seam.answers = {true};
    w->Tree()->BtnDel->click();
    QCOMPARE(f.seam.shown.size(), 1);
    // The question names the category and gives the number of documents in it, here 1 in both data
    // rows. The clerk sees what will go before agreeing.
    QCOMPARE(f.seam.shown[0].text, QStringLiteral("确实要删除该类别以及该类别下所有政策法规文件？\n将删除类别“%1”及其中的 1 个文件，可以在回收站中恢复。").arg(deleted));
    QCOMPARE(f.seam.shown[0].buttons, Msg::Buttons::OkCancel);
    QCOMPARE(f.seam.shown[0].caption, QStringLiteral("信息"));
    QVERIFY(!findNode(w, deleted));
    QCOMPARE(w->Tree()->TreeLaw->currentItem(), findNode(w, selected));
    QCOMPARE(listCaptions(w), listed);
    // Unlike adding, deleting changes the selection, so the list replaces the open document.
    QVERIFY(!w->Viewer()->IsViewerShown());
    QVERIFY(w->Tree()->BtnDel->isEnabled());
}

void TestCategories::deleteRefusedWithChildren()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    f.addType(a, QStringLiteral("A1"), QStringLiteral("0101"));
    f.addDoc(a, QStringLiteral("a.pdf"), QStringLiteral("A"), QStringLiteral("01"));
    TFormLawMain *w = f.start();
    writeFile(f.lawDir() + QStringLiteral("/A/a.pdf"), "a");
    const auto types = typeRows(f);
    const auto docs = docRows(f);
    select(w, findNode(w, QStringLiteral("A")));

    // No answer is prepared: the refusal is a notice with an OK button, and the question about
    // deleting must not come up at all.
    w->Tree()->BtnDel->click();
    QCOMPARE(f.seam.shown.size(), 1);
    QCOMPARE(f.seam.shown[0].text, QStringLiteral("该类别下边还有其他类别，不能删除！"));
    QCOMPARE(f.seam.shown[0].buttons, Msg::Buttons::Ok);
    QCOMPARE(typeRows(f), types);
    QCOMPARE(docRows(f), docs);
    // The top node, A and A1.
    QCOMPARE(nodeCount(w), 3);
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/a.pdf")), QByteArray("a"));

    // Child first, then the category itself.
    f.seam.shown.clear();
    select(w, findNode(w, QStringLiteral("A1")));
    // No answer is queued for this deletion or the next, and both go through: the recorder agrees
    // to a question when it has no prepared answer.
    w->Tree()->BtnDel->click();
    select(w, findNode(w, QStringLiteral("A")));
    w->Tree()->BtnDel->click();
    // One question for each of the two deletions.
    QCOMPARE(f.seam.shown.size(), 2);
    QCOMPARE(nodeCount(w), 1);
    // With no categories left, the one place remaining is the top node. It cannot be deleted, so
    // the button must be disabled.
    QCOMPARE(w->Tree()->TreeLaw->currentItem(), w->Tree()->TopNode());
    QVERIFY(!w->Tree()->BtnDel->isEnabled());
    QVERIFY(!QFileInfo::exists(f.lawDir() + QStringLiteral("/A")));
}

void TestCategories::deleteRemovesRowsAndFolder()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    const qint64 b = f.addType(0, QStringLiteral("B"), QStringLiteral("02"));
    f.addDoc(a, QStringLiteral("p.Html"), QStringLiteral("A"), QStringLiteral("01"));
    f.addDoc(a, QStringLiteral("q.pdf"), QStringLiteral("A"), QStringLiteral("01"));
    f.addDoc(b, QStringLiteral("keep.pdf"), QStringLiteral("B"), QStringLiteral("02"));
    TFormLawMain *w = f.start();
    writeFile(f.lawDir() + QStringLiteral("/A/p.Html"), "<html></html>");
    // No row refers to this picture; it has to go with the folder.
    writeFile(f.lawDir() + QStringLiteral("/A/p.files/image001.png"), "png");
    writeFile(f.lawDir() + QStringLiteral("/A/q.pdf"), "q");
    // A read-only file must not keep the folder from being removed.
    QFile::setPermissions(f.lawDir() + QStringLiteral("/A/q.pdf"), QFileDevice::ReadOwner);
    writeFile(f.lawDir() + QStringLiteral("/B/keep.pdf"), "keep");
    select(w, findNode(w, QStringLiteral("A")));

    f.seam.answers = {true};
    w->Tree()->BtnDel->click();
    QCOMPARE(f.rows(QStringLiteral("select Objjc from LawType where ObjType = 1")),
             (QList<QStringList>{{QStringLiteral("B")}}));
    QCOMPARE(f.rows(QStringLiteral("select FileName from LawInfo")), (QList<QStringList>{{QStringLiteral("keep.pdf")}}));
    QVERIFY(!QFileInfo::exists(f.lawDir() + QStringLiteral("/A")));
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/B/keep.pdf")), QByteArray("keep"));
    // A was at place 1 and B has moved up to it.
    QCOMPARE(w->Tree()->TreeLaw->currentItem(), findNode(w, QStringLiteral("B")));
    QCOMPARE(listCaptions(w), QStringList{QStringLiteral("keep.pdf")});
}

void TestCategories::deleteCancelledChangesNothing()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    f.addDoc(a, QStringLiteral("a.pdf"), QStringLiteral("A"), QStringLiteral("01"));
    TFormLawMain *w = f.start();
    writeFile(f.lawDir() + QStringLiteral("/A/a.pdf"), "a");
    const auto types = typeRows(f);
    const auto docs = docRows(f);
    select(w, findNode(w, QStringLiteral("A")));

    // Answers the question with Cancel.
    f.seam.answers = {false};
    w->Tree()->BtnDel->click();
    QCOMPARE(f.seam.shown.size(), 1);
    QCOMPARE(typeRows(f), types);
    QCOMPARE(docRows(f), docs);
    QCOMPARE(w->Tree()->TreeLaw->currentItem(), findNode(w, QStringLiteral("A")));
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/a.pdf")), QByteArray("a"));
}

void TestCategories::deleteDatabaseFailureChangesNothing()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    f.addDoc(a, QStringLiteral("a.pdf"), QStringLiteral("A"), QStringLiteral("01"));
    // The document rows cannot be deleted: the category row must stay as well.
    f.refuse(QStringLiteral("delete"), QStringLiteral("LawInfo"), QStringLiteral("delete refused"));
    TFormLawMain *w = f.start();
    writeFile(f.lawDir() + QStringLiteral("/A/a.pdf"), "a");
    const auto types = typeRows(f);
    const auto docs = docRows(f);
    select(w, findNode(w, QStringLiteral("A")));

    f.seam.answers = {true};
    w->Tree()->BtnDel->click();
    // First the question, then the error, which is why the record at index 1 is checked.
    QCOMPARE(f.seam.shown.size(), 2);
    QCOMPARE(f.seam.shown[1].icon, Msg::Icon::Error);
    QVERIFY(f.seam.shown[1].text.contains(QStringLiteral("delete refused")));
    QCOMPARE(typeRows(f), types);
    QCOMPARE(docRows(f), docs);
    QCOMPARE(w->Tree()->TreeLaw->currentItem(), findNode(w, QStringLiteral("A")));
    // The files must outlast the failure, since the rows that point to them are still there.
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/a.pdf")), QByteArray("a"));
}

// ---- folder operations of the main window ----

void TestCategories::folderOpDeleteTree()
{
    AppFixture f;
    TFormLawMain *w = f.start();
    const QString dir = f.appDir() + QStringLiteral("Temp");
    writeFile(dir + QStringLiteral("/TempFile.Html"), "x");
    writeFile(dir + QStringLiteral("/p.files/a.png"), "a");
    // With false the folder is emptied, subfolders included, but stays itself; with true it goes
    // as well.
    QVERIFY(FolderOps::DeleteFolderTree(dir, false));
    QVERIFY(QFileInfo(dir).isDir());
    QCOMPARE(entries(dir), QStringList());
    QVERIFY(FolderOps::DeleteFolderTree(dir, true));
    QVERIFY(!QFileInfo::exists(dir));
    // A folder that does not exist is reported as a failure, not as already done.
    QVERIFY(!FolderOps::DeleteFolderTree(dir, true));
    // QDir takes an empty path as the current directory, so an empty argument must be refused
    // before anything is deleted.
    QVERIFY(!FolderOps::DeleteFolderTree(QString(), true));
}

void TestCategories::folderOpRename()
{
    AppFixture f;
    TFormLawMain *w = f.start();
    writeFile(f.lawDir() + QStringLiteral("/A/sub/a.pdf"), "a");
    writeFile(f.lawDir() + QStringLiteral("/C/c.pdf"), "c");
    QString error;
    QVERIFY(FolderOps::RenameFolder(f.lawDir() + QStringLiteral("/A"), f.lawDir() + QStringLiteral("/B"), &error));
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/B/sub/a.pdf")), QByteArray("a"));
    // Renaming onto an existing folder fails, and both folders keep their content. The reason
    // comes back through `error`.
    QVERIFY(!FolderOps::RenameFolder(f.lawDir() + QStringLiteral("/B"), f.lawDir() + QStringLiteral("/C"), &error));
    QVERIFY(error.contains(QStringLiteral("目标已存在")));
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/B/sub/a.pdf")), QByteArray("a"));
    QCOMPARE(entries(f.lawDir() + QStringLiteral("/C")), QStringList{QStringLiteral("c.pdf")});
    // These functions report by result and error text; showing a message is left to the caller.
    QVERIFY(f.seam.shown.isEmpty());
}

void TestCategories::folderOpCopy()
{
    AppFixture f;
    TFormLawMain *w = f.start();
    const QString src = f.lawDir() + QStringLiteral("/A/p.files");
    // Large enough that a copy cut short is noticed by the size check below; the nested file
    // covers subfolders.
    writeFile(src + QStringLiteral("/a.png"), QByteArray(200000, 'x'));
    writeFile(src + QStringLiteral("/deep/b.css"), "b");
    // The target has to exist already for the copy to be placed inside it.
    QDir().mkpath(f.lawDir() + QStringLiteral("/B"));

    // Shell mode: into an existing folder under its own name; a taken name gets a new one.
    FolderOps::CopyFolderTree(src, f.lawDir() + QStringLiteral("/B"), true);
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/B/p.files/a.png")).size(), 200000);
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/B/p.files/deep/b.css")), QByteArray("b"));
    FolderOps::CopyFolderTree(src, f.lawDir() + QStringLiteral("/B"), true);
    // The first p.files and the second copy under another name; the first is not overwritten or
    // merged.
    QCOMPARE(entries(f.lawDir() + QStringLiteral("/B")).size(), 2);

    // File mode: the entries into an existing folder; an existing file stays.
    const QString dest = f.appDir() + QStringLiteral("NewLaw");
    writeFile(dest + QStringLiteral("/a.png"), "mine");
    FolderOps::CopyFolderTree(src, dest, false);
    // The source file of that name holds 200000 bytes, so the short text shows it was not copied
    // over.
    QCOMPARE(readFile(dest + QStringLiteral("/a.png")), QByteArray("mine"));
    // Skipping the existing file must not end the copy; the remaining entries still arrive.
    QCOMPARE(readFile(dest + QStringLiteral("/deep/b.css")), QByteArray("b"));

    // The progress display goes with the copy.
    QVERIFY(w->findChildren<QProgressDialog *>().isEmpty());
    QVERIFY(f.seam.shown.isEmpty());
}

// Supplies the program's main(). The moc output is included after it because the Q_OBJECT class is
// defined in this .cpp and not in a header.
ZELVORA_GUI_TEST_MAIN_BOTH_ENGINES(TestCategories)
#include "tst_categories.moc"
