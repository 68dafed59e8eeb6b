// Browsing: the category tree, the document list of a branch, and opening each kind of document.
#include "TestSupport.h"
#include "app/FrmLawMain.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "location/ui/LocationCommand.h"
#include "search/ui/SearchCommands.h"
#include "viewer/ui/ViewerPane.h"
#include "viewer/ui/UiDocumentView.h"
#include "widgets/Styled.h"
#include "library/ui/UiLawListView.h"
#include "storage/TextCodec.h"
#include "viewer/Pages.h"
#include "viewer/ui/UiPageScheme.h"

#include <QSignalSpy>
#include <QWebEngineView>
#include <QtTest>

using TestSupport::AppFixture;
using TestSupport::findNode;
using TestSupport::listCaptions;

namespace {

// A small library: 01 (with 0101 below), 02 (with 0201 below), one document in each and one at the top.
struct Library {
    // Tests add their rows before calling f.start(), so the window finds the finished catalogue
    // when it loads.
    AppFixture f;
    // Row ids as addType returned them. They serve as parent ids here, and the tests compare them
    // as text with what the tree nodes hold.
    qint64 a = 0, a1 = 0, b = 0, b1 = 0;
    Library()
    {
        // A parent is added before its child, because the id returned for it is the child's first
        // argument. Adding 01 before 02 also fixes the sibling order that the tree test expects.
        a = f.addType(0, "国家法律", "01");
        b = f.addType(0, "地方法规", "02");
        a1 = f.addType(a, "劳动", "0101");
        b1 = f.addType(b, "北京", "0201");
        // Folder paths in rows use backslashes, while the paths on disk use forward slashes. The
        // dates differ on purpose: full, year and month, year only, and empty. addDoc makes only
        // the row, so a test that opens a document writes its file itself.
        f.addDoc(a, "a.txt", "国家法律", "01", "国务院", "20060315");
        f.addDoc(a1, "a1.txt", "国家法律\\劳动", "0101", "人大", "200603");
        f.addDoc(b, "b.txt", "地方法规", "02", "", "");
        f.addDoc(b1, "b1.txt", "地方法规\\北京", "0201", "", "2006");
        f.addDoc(0, "top.txt", "", "", "", "");
    }
};

// Frees a comparison from the order in which the list shows its rows. Expected lists must be in
// this order too: "a.txt" comes before "a1.txt" because '.' sorts before '1'. The argument is a
// copy, so the caller's list keeps its order.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

} // namespace

// Qt Test runs each private slot as a test, feeding it the rows of the slot with the same name
// plus _data. Each test builds its own fixture; the generated page at Pages::GeneratedPagePath()
// is what can carry over from one to the next.
class TestBrowse : public QObject {
    Q_OBJECT
private slots:
    void treeShowsCategoriesWithTheirRecordsAndFolders()
    {
        Library lib;
        // Written before the start, so that reading it back below shows that loading leaves
        // existing folder content alone.
        TestSupport::writeFile(lib.f.lawDir() + "/国家法律/keep.txt", "untouched");
        TFormLawMain *w = lib.f.start();
        QTreeWidgetItem *top = w->Tree()->TopNode();
        QCOMPARE(top->text(0), QString("政策法规"));
        QVERIFY(top->isExpanded());
        QCOMPARE(w->Tree()->TreeLaw->currentItem(), top);
        QVERIFY(!w->Tree()->BtnModi->isEnabled());
        QCOMPARE(top->childCount(), 2);
        QCOMPARE(top->child(0)->text(0), QString("国家法律"));
        QCOMPARE(top->child(1)->text(0), QString("地方法规"));
        const TMyData *d = TCategoryTreePane::NodeData(findNode(w, "北京"));
        QCOMPARE(d->RelFolder, QString("地方法规\\北京"));
        QCOMPARE(d->RowId, QString::number(lib.b1));
        QCOMPARE(d->TypeCode, QString("0201"));
        QVERIFY(QFileInfo(lib.f.lawDir() + "/地方法规/北京").isDir());
        QCOMPARE(TestSupport::readFile(lib.f.lawDir() + "/国家法律/keep.txt"), QByteArray("untouched"));
        QCOMPARE(w->Tree()->GetNodeFolder(top), lib.f.lawDir() + "/");
        // The node's "国家法律\劳动" becomes a disk path with forward slashes and a closing slash. The
        // top node gives the library folder itself.
        QCOMPARE(w->Tree()->GetNodeFolder(findNode(w, "劳动")), lib.f.lawDir() + "/国家法律/劳动/");
        QCOMPARE(w->Tree()->FindParentNode(QString::number(lib.a1)), findNode(w, "劳动"));
        // The seam records the message boxes, so an empty list means the window started without
        // one.
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    void siblingsStandInTheOrderTheyWereCreated()
    {
        AppFixture f;
        // The codes are all empty and the names are in no sorted order, so only the order of
        // creation explains the result. Sorting by code point would give Zeta, alpha, 丙, 甲.
        for (const char *n : {"丙", "Zeta", "甲", "alpha"}) f.addType(0, n, "");
        TFormLawMain *w = f.start();
        QStringList names;
        for (int i = 0; i < w->Tree()->TopNode()->childCount(); ++i) names << w->Tree()->TopNode()->child(i)->text(0);
        QCOMPARE(names, QStringList({"丙", "Zeta", "甲", "alpha"}));
    }

    void onlyTheTopCategory()
    {
        AppFixture f;
        f.addDoc(0, "x.txt", "", "");
        TFormLawMain *w = f.start();
        QCOMPARE(w->Tree()->TreeLaw->topLevelItemCount(), 1);
        QCOMPARE(w->Tree()->TopNode()->childCount(), 0);
        QVERIFY(!w->Tree()->TopNode()->isExpanded());
        QCOMPARE(w->Tree()->TreeLaw->currentItem(), w->Tree()->TopNode());
        // The top node is current from the start, so its document is listed without any click.
        QCOMPARE(listCaptions(w), QStringList({"x.txt"}));
    }

    void rowWithUnknownParentStopsLoadingWithInvalidIndex()
    {
        AppFixture f;
        f.addType(0, "A", "01");
        // Neither 999 nor 1000 is the id of a row, so both inserted rows lack a parent.
        f.sql("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (999, 1, 'orphan', '9901')");
        f.sql("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (1000, 1, 'later', '9902')");
        TFormLawMain *w = f.start();
        // Two broken rows but one box: loading ends at the first of them instead of reporting
        // each.
        QCOMPARE(f.seam.shown.size(), 1);
        QCOMPARE(f.seam.shown[0].text, Msg::withFullStop(CategoryService::BrokenTreeText()));
        QCOMPARE(f.seam.shown[0].icon, Msg::Icon::Error);
        QVERIFY(findNode(w, "A")); // the nodes placed so far stay
        QVERIFY(!findNode(w, "orphan"));
    }

    void branchIsListedByCodePrefix_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("categoryButtons");
        // The top also lists top.txt, which has no code and so belongs to no other branch.
        QTest::newRow("top lists everything") << "政策法规" << QStringList({"a.txt", "a1.txt", "b.txt", "b1.txt", "top.txt"}) << false;
        // "01" is the start of "01" and "0101". "0201" merely ends in it, so b1.txt must stay out.
        QTest::newRow("01 with 0101") << "国家法律" << QStringList({"a.txt", "a1.txt"}) << true;
        QTest::newRow("0101 alone") << "劳动" << QStringList({"a1.txt"}) << true;
        QTest::newRow("02 with 0201") << "地方法规" << QStringList({"b.txt", "b1.txt"}) << true;
    }
    void branchIsListedByCodePrefix()
    {
        QFETCH(QString, node);
        QFETCH(QStringList, listed);
        QFETCH(bool, categoryButtons);
        Library lib;
        TFormLawMain *w = lib.f.start();
        // Changing the current node refills the list. In the top row the node is already current,
        // so there the list filled at the start is what gets checked.
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, node));
        QCOMPARE(sorted(listCaptions(w)), listed);
        QCOMPARE(w->Tree()->BtnModi->isEnabled(), categoryButtons);
        QCOMPARE(w->Tree()->BtnDel->isEnabled(), categoryButtons);
        // The top node may carry no data, hence the null check in the loop.
        const TMyData *nd = TCategoryTreePane::NodeData(findNode(w, node));
        for (int i = 0; i < w->List()->LvwLaw->count(); ++i) {
            // A row carries the folder of the branch being listed, not the document's own. Under
            // 国家法律, a1.txt has "国家法律" here although its record says "国家法律\劳动".
            QCOMPARE(w->List()->LvwLaw->row(i).data.RelFolder, nd ? nd->RelFolder : QString());
            QVERIFY(w->List()->LvwLaw->row(i).data.TypeCode.isEmpty());
        }
    }

    void rowsShowUnitAndStoredDate()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "国家法律"));
        // Keyed by caption, so the test does not depend on row order. A missing caption yields an
        // empty list and fails the comparison.
        QMap<QString, QStringList> cells;
        for (int i = 0; i < w->List()->LvwLaw->count(); ++i)
            cells[w->List()->LvwLaw->row(i).caption] = {w->List()->LvwLaw->row(i).unit, w->List()->LvwLaw->row(i).date};
        QCOMPARE(cells["a.txt"], QStringList({"国务院", "20060315"}));
        // Dates appear just as stored: "200603" is neither padded to eight digits nor given
        // separators.
        QCOMPARE(cells["a1.txt"], QStringList({"人大", "200603"}));
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "地方法规"));
        for (int i = 0; i < w->List()->LvwLaw->count(); ++i)
            if (w->List()->LvwLaw->row(i).caption == "b.txt") QCOMPARE(w->List()->LvwLaw->row(i).date, QString(""));
    }

    void openButtonFollowsTheSelectionCount()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        QVERIFY(w->List()->BtnOpen->isEnabled());
        w->List()->LvwLaw->selectOnly(0);
        QVERIFY(w->List()->BtnOpen->isEnabled());
        // The button works on one document, so a second selected row turns it off and going back
        // to one turns it on again.
        w->List()->LvwLaw->setRowSelected(1, true);
        QVERIFY(!w->List()->BtnOpen->isEnabled());
        w->List()->LvwLaw->setRowSelected(1, false);
        QVERIFY(w->List()->BtnOpen->isEnabled());
        // An empty branch leaves the button enabled.
        AppFixture empty;
        empty.addType(0, "空", "01");
        TFormLawMain *w2 = empty.start();
        w2->Tree()->TreeLaw->setCurrentItem(findNode(w2, "空"));
        QCOMPARE(w2->List()->LvwLaw->count(), 0);
        QVERIFY(w2->List()->BtnOpen->isEnabled());
    }

    void openingEachKind_data()
    {
        QTest::addColumn<QString>("fileName");
        // "self" means the browser loads the document itself, "page" that it loads a page
        // generated for it, and "desktop" that the file is handed to the system.
        QTest::addColumn<QString>("shownAs"); // "self", "page" or "desktop"
        // The mixed letter case in these names shows that the extension is matched without regard
        // to case.
        QTest::newRow("Html") << "a.Html" << "self";
        QTest::newRow("htm") << "a.htm" << "self";
        QTest::newRow("txt") << "a.txt" << "page";
        QTest::newRow("INI") << "a.INI" << "page";
        QTest::newRow("JPG") << "a.JPG" << "page";
        QTest::newRow("jpeg") << "a.jpeg" << "page";
        QTest::newRow("bmp") << "a.bmp" << "page";
        QTest::newRow("gif") << "a.gif" << "page";
        QTest::newRow("png") << "a.png" << "page";
        QTest::newRow("PNG") << "a.PNG" << "page";
        QTest::newRow("webp") << "a.webp" << "page";
        QTest::newRow("tif") << "a.tif" << "page";
        QTest::newRow("TIFF") << "a.TIFF" << "page";
        QTest::newRow("pdf") << "a.pdf" << "self";
        QTest::newRow("no extension") << "README" << "desktop";
        QTest::newRow("docx") << "a.docx" << "desktop";
    }
    void openingEachKind()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, shownAs);
        AppFixture f;
        const qint64 t = f.addType(0, "类别", "01");
        f.addDoc(t, fileName, "类别", "01");
        const QString file = f.lawDir() + "/类别/" + fileName;
        // Every kind gets the same bytes, so the way it is opened can depend only on the file
        // name.
        TestSupport::writeFile(file, "content");
        QStringList opened;
        // Takes the place of the desktop: the path is recorded and no outside program starts.
        Msg::setOpenHook([&](const QString &p) { opened << p; });
        TFormLawMain *w = f.start();
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "类别"));
        // The pdf row runs after the TIFF row. With that row's page still there, the check that
        // "self" generates no page would fail.
        QFile::remove(Pages::GeneratedPagePath()); // left by an earlier row
        w->List()->LvwLaw->selectOnly(0);
        w->List()->BtnOpen->click();
        QVERIFY(f.seam.shown.isEmpty());
        const QString page = Pages::GeneratedPagePath();
        if (shownAs == "desktop") {
            QCOMPARE(opened, QStringList({file}));
            QVERIFY(!w->Viewer()->IsViewerShown());
            QVERIFY(!w->List()->RzPanel4->isHidden());
        } else {
            QVERIFY(opened.isEmpty());
            QVERIFY(w->Viewer()->IsViewerShown());
            // isHidden() tells whether the panel itself was hidden. isVisible() would also be
            // false whenever the window is not on screen.
            QVERIFY(w->List()->RzPanel4->isHidden());
            QVERIFY(w->List()->RzPanel5->isHidden());
            QCOMPARE(w->Viewer()->WebBrowser1->url(), PageScheme::urlFor(shownAs == "self" ? file : page));
            // The page file may appear only for the kinds that need it; "self" must not write one.
            QCOMPARE(QFileInfo::exists(page), shownAs == "page");
            w->Viewer()->BtnBack->click();
            QVERIFY(!w->Viewer()->IsViewerShown());
            QVERIFY(!w->List()->RzPanel5->isHidden());
        }
    }

    void aFileNoDesktopProgramOpensGetsTheNotice()
    {
        AppFixture f;
        const qint64 t = f.addType(0, "类别", "01");
        f.addDoc(t, "a.xyz", "类别", "01");
        const QString file = f.lawDir() + "/类别/a.xyz";
        TestSupport::writeFile(file, "content");
        QStringList opened;
        // Unlike the plain open hook, this one also gives the result, and false plays a system
        // with no program for the file.
        Msg::setOpenResultHook([&](const QString &p) {
            opened << p;
            return false;
        });
        TFormLawMain *w = f.start();
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "类别"));
        w->List()->LvwLaw->selectOnly(0);
        // Called directly rather than through the button, because the returned false is part of
        // what is checked.
        QVERIFY(!w->Viewer()->OpenLawFile(w->List()->RowId(0)));
        QCOMPARE(opened, QStringList{file});
        QCOMPARE(f.seam.shown.size(), 1);
        QCOMPARE(f.seam.shown.first().text, QString("无法打开文件“%1”：系统中没有能打开这类文件的程序。").arg(file));
        QCOMPARE(f.seam.shown.first().caption, QString("信息"));
        QVERIFY(!w->Viewer()->IsViewerShown());
    }

    void documentAtTheTopAndBlankPath()
    {
        AppFixture f;
        // A path of blanks counts as no path: the file is looked for at lawDir/top.htm, not in a
        // folder named with spaces.
        f.addDoc(0, "top.htm", "   ", "");
        TestSupport::writeFile(f.lawDir() + "/top.htm", "<p>x</p>");
        TFormLawMain *w = f.start();
        w->List()->LvwLaw->selectOnly(0);
        QVERIFY(w->Viewer()->OpenLawFile(w->List()->RowId(0)));
        QCOMPARE(w->Viewer()->WebBrowser1->url(), PageScheme::urlFor(f.lawDir() + "/top.htm"));
    }

    void missingFileOrRowGivesTheNotice()
    {
        AppFixture f;
        // This document has a row but no file. The next one has a file and loses its row later.
        const qint64 id = f.addDoc(0, "gone.txt", "", "");
        f.addDoc(0, "row-removed.txt", "", "");
        TestSupport::writeFile(f.lawDir() + "/row-removed.txt", "x");
        TFormLawMain *w = f.start();
        QVERIFY(!w->Viewer()->OpenLawFile(w->List()->RowId(0)));
        // Deletes every row but gone.txt after the list was filled, so the list still offers an id
        // that the catalogue no longer has.
        f.sql("delete from LawInfo where ID <> ?", {id});
        QVERIFY(!w->Viewer()->OpenLawFile(w->List()->RowId(1)));
        QCOMPARE(f.seam.shown.size(), 2);
        for (const Msg::Record &r : f.seam.shown) {
            QCOMPARE(r.text, QString("未发现该文件，可能该文件已经被删除或者移走！"));
            QCOMPARE(r.caption, QString("信息"));
            QCOMPARE(r.icon, Msg::Icon::Information);
        }
        QVERIFY(!w->Viewer()->IsViewerShown());
        // No row has index -1. Opening what RowId gives for it fails silently, as the count of two
        // boxes at the end confirms.
        QVERIFY(!w->Viewer()->OpenLawFile(w->List()->RowId(-1)));
        w->List()->LvwLaw->clearSelection();
        w->List()->LvwLawDblClick(); // nothing selected: nothing happens
        QCOMPARE(f.seam.shown.size(), 2);
    }

    void unwritableFolderForThePageShowsTheErrorBox()
    {
        AppFixture f;
        f.addDoc(0, "a.txt", "", "");
        TestSupport::writeFile(f.lawDir() + "/a.txt", "x");
        // A folder in the way of the page file: it cannot be written, not even by root.
        QFile::remove(Pages::GeneratedPagePath());
        // The inner folder x keeps the blocking folder from being empty, so a plain removal of an
        // empty folder cannot clear it.
        QVERIFY(QDir().mkpath(Pages::GeneratedPagePath() + "/x"));
        TFormLawMain *w = f.start();
        w->List()->LvwLaw->selectOnly(0);
        w->List()->BtnOpen->click();
        QCOMPARE(f.seam.shown.size(), 1);
        QCOMPARE(f.seam.shown[0].icon, Msg::Icon::Error);
        QVERIFY(!w->Viewer()->IsViewerShown());
        QVERIFY(!w->List()->RzPanel5->isHidden());
        // Other tests write their page to this same path, and QFile::remove does not delete a
        // folder, so the obstacle has to go here.
        QVERIFY(QDir(Pages::GeneratedPagePath()).removeRecursively());
    }

    void selectingACategoryBringsTheListBackAndBlanksTheBrowser()
    {
        Library lib;
        TestSupport::writeFile(lib.f.lawDir() + "/top.txt", "hello");
        TFormLawMain *w = lib.f.start();
        const int row = listCaptions(w).indexOf("top.txt");
        QVERIFY(w->Viewer()->OpenLawFile(w->List()->RowId(row)));
        QVERIFY(w->Viewer()->IsViewerShown());
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "国家法律"));
        QVERIFY(!w->Viewer()->IsViewerShown());
        // Closing the viewer also unloads the document, so the browser does not go on holding it
        // behind the list.
        QCOMPARE(w->Viewer()->WebBrowser1->url(), QUrl("about:blank"));
    }

    void aGeneratedPageReallyLoads()
    {
        AppFixture f;
        f.addDoc(0, "hello.txt", "", "");
        // The file is stored in GBK with a CRLF line end, so the text found below is right only if
        // the page was made by decoding it.
        TestSupport::writeFile(f.lawDir() + "/hello.txt", Gbk::fromUnicode("通知\r\n第二行"));
        TFormLawMain *w = f.start();
        w->resize(900, 600);
        w->show();
        // The spy must exist before the document is opened, or an early loadFinished could be
        // missed.
        QSignalSpy loaded(w->Viewer()->WebBrowser1, &QWebEngineView::loadFinished);
        QVERIFY(w->Viewer()->OpenLawFile(w->List()->RowId(0)));
        QVERIFY(loaded.wait(20000));
        // loadFinished is emitted for a failed load too; its argument tells which it was.
        QCOMPARE(loaded.first().first().toBool(), true);
        QString text;
        // toPlainText answers later through the callback, so the text is polled for below instead
        // of being read at once.
        w->Viewer()->WebBrowser1->page()->toPlainText([&](const QString &t) { text = t; });
        QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 10000);
        QVERIFY2(text.contains("通知") && text.contains("第二行"), qPrintable(text));
    }
};

ZELVORA_GUI_TEST_MAIN(TestBrowse)
#include "tst_browse.moc"
