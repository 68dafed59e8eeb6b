// The main window's wiring of its panes: what each pane tells by its signals and what the others
// do with it, through the real window offscreen; and the rule of the house that no pane reaches
// into the main window.
#include "TestSupport.h"
#include "library/LibraryCheck.h"
#include "app/FrmLawMain.h"
#include "widgets/Styled.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "library/ui/LibraryCheckCommand.h"
#include "library/ui/UiLawListView.h"
#include "location/ui/FrmDir.h"
#include "location/ui/LocationCommand.h"
#include "search/ui/SearchCommands.h"
#include "search/ui/frmQuery.h"
#include "search/ui/frmQueryResult.h"
#include "viewer/ui/UiDocumentView.h"
#include "viewer/ui/UiPageScheme.h"
#include "viewer/ui/ViewerPane.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::AppFixture;
using TestSupport::findNode;
using TestSupport::listCaptions;

namespace {

struct Library {
    AppFixture f;
    qint64 a = 0, b = 0, docA = 0;
    Library()
    {
        a = f.addType(0, "国家法律", "01");
        b = f.addType(0, "地方法规", "02");
        docA = f.addDoc(a, "a.htm", "国家法律", "01");
        f.addDoc(b, "b.htm", "地方法规", "02");
        TestSupport::writeFile(f.lawDir() + "/国家法律/a.htm", "<p>a</p>");
        TestSupport::writeFile(f.lawDir() + "/地方法规/b.htm", "<p>b</p>");
    }
};

} // namespace

class TestPanes : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Msg::setModalHook({}); }

    // Every pane's widgets stand in the main window's layout.
    void panesAreLaidOutInTheWindow()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        for (QWidget *widget : std::initializer_list<QWidget *>{
                 w->Tree()->TreeLaw, w->Tree()->BtnAdd, w->List()->LvwLaw, w->List()->RzPanel4, w->Viewer()->RzPanel7,
                 w->Viewer()->WebBrowser1, w->Search()->RzBitBtn12, w->Search()->RzBitBtn11, w->Location()->RzBitBtn3})
            QCOMPARE(widget->window(), static_cast<QWidget *>(w));
        QCOMPARE(w->Tree()->parent(), static_cast<QObject *>(w));
        QCOMPARE(w->List()->parent(), static_cast<QObject *>(w));
    }

    // Tree → list and viewer: a chosen node lists its documents and takes the viewer down.
    void chosenCategoryListsAndClosesTheViewer()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        QSignalSpy chosen(w->Tree(), &TCategoryTreePane::categoryChosen);
        w->List()->LvwLaw->selectOnly(0);
        QVERIFY(w->Viewer()->OpenLawFile(w->List()->RowId(0)));
        QVERIFY(w->Viewer()->IsViewerShown());
        QVERIFY(w->List()->RzPanel4->isHidden());

        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "地方法规"));
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(listCaptions(w), QStringList({"b.htm"}));
        QVERIFY(!w->Viewer()->IsViewerShown());
        QVERIFY(!w->List()->RzPanel4->isHidden() && !w->List()->RzPanel5->isHidden());
        QCOMPARE(w->Viewer()->WebBrowser1->url(), QUrl("about:blank"));
        // The top node lists the whole library.
        w->Tree()->TreeLaw->setCurrentItem(w->Tree()->TopNode());
        QCOMPARE(listCaptions(w).size(), 2);
    }

    // List → viewer: 打开 asks for the document, the viewer takes the list's place and gives it back.
    void openedDocumentTakesTheListsPlace()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "国家法律"));
        QSignalSpy asked(w->List(), &TDocumentListPane::openRequested);
        QSignalSpy shown(w->Viewer(), &TViewerPane::viewerShown);
        w->List()->LvwLaw->selectOnly(0);
        w->List()->BtnOpen->click();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].value(0).toString(), QString::number(lib.docA));
        QCOMPARE(shown.last().value(0).toBool(), true);
        QCOMPARE(w->Viewer()->WebBrowser1->url(), PageScheme::urlFor(lib.f.lawDir() + "/国家法律/a.htm"));
        QVERIFY(w->List()->RzPanel5->isHidden());
        w->Viewer()->BtnBack->click();
        QCOMPARE(shown.last().value(0).toBool(), false);
        QVERIFY(!w->List()->RzPanel5->isHidden());
        QVERIFY(!w->Viewer()->IsViewerShown());
    }

    // List ↔ tree: the drag's state goes to the tree, a drop on a node moves the list's rows.
    void dropOnANodeMovesTheListsRows()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "国家法律"));
        w->List()->LvwLaw->selectOnly(0);
        QVERIFY(w->List()->LvwLawDragOver());
        QVERIFY(w->Tree()->LawDragging);
        QSignalSpy dropped(w->Tree(), &TCategoryTreePane::documentsDropped);
        w->Tree()->TreeLawDragDrop(findNode(w, "地方法规"));
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped[0].value(0).toString(), QString::number(lib.b));
        QCOMPARE(dropped[0].value(1).toString(), QString("地方法规"));
        QCOMPARE(dropped[0].value(2).toString(), QString("02"));
        QVERIFY(listCaptions(w).isEmpty()); // moved away and the list filled again
        QCOMPARE(lib.f.rows("select ParentID from LawInfo where ID = ?", {lib.docA}).value(0).value(0),
                 QString::number(lib.b));
        QVERIFY(QFileInfo::exists(lib.f.lawDir() + "/地方法规/a.htm"));
        w->List()->LvwLawEndDrag();
        QVERIFY(!w->Tree()->LawDragging);
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    // Location → every pane: the shared library folder changes for all of them at once.
    void movedLibraryIsEveryPanesFolder()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        QTemporaryDir other;
        const QString target = other.path() + "/库";
        QVERIFY(QDir().mkpath(target));
        QSignalSpy moved(w->Location(), &TLocationCommand::libraryMoved);
        Msg::setModalHook([&](QDialog *d) {
            auto *dir = qobject_cast<TFormDir *>(d);
            if (!dir) return int(QDialog::Rejected);
            dir->Edit1->setText(target);
            return int(QDialog::Accepted);
        });
        lib.f.seam.answers = {true}; // copy the library
        w->Location()->RzBitBtn3->click();
        QCOMPARE(moved.size(), 1);
        QCOMPARE(w->LawDirPath(), target);
        QCOMPARE(w->Tree()->GetNodeFolder(findNode(w, "国家法律")), target + "/国家法律/");
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "国家法律"));
        w->List()->LvwLaw->selectOnly(0);
        w->List()->BtnOpen->click();
        QCOMPARE(w->Viewer()->WebBrowser1->url(), PageScheme::urlFor(target + "/国家法律/a.htm"));
    }

    // Library check → tree: categories it makes are in the tree at once, the tree read once again.
    void libraryCheckReadsTheTreeAgain()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "国家法律"));
        QVERIFY(QDir().mkpath(lib.f.lawDir() + "/新类别"));
        lib.f.seam.answers = {true, true, true};
        QSignalSpy changed(w->Check(), &TLibraryCheckCommand::libraryChanged);
        w->Check()->BtnCheck->click();
        QCOMPARE(changed.size(), 1);
        QVERIFY(findNode(w, "新类别"));
        QCOMPARE(w->Tree()->TreeLaw->topLevelItemCount(), 1);
        QCOMPARE(w->Tree()->TreeLaw->currentItem(), findNode(w, "国家法律")); // the choice kept
        QCOMPARE(listCaptions(w), QStringList({"a.htm"}));
    }

    // A category whose folder is gone (the tree's reading makes missing folders where it can;
    // this one went while the program ran): the check asks to make it, and makes it.
    void libraryCheckMakesAMissingFolder()
    {
        Library lib;
        lib.f.addType(0, "无文件夹", "03");
        TFormLawMain *w = lib.f.start();
        QVERIFY(QDir(lib.f.lawDir()).rmdir("无文件夹"));
        lib.f.seam.answers = {true};
        w->Check()->BtnCheck->click();
        QVERIFY(!lib.f.seam.shown.isEmpty());
        QVERIFY2(lib.f.seam.shown[0].text.contains("有 1 个类别的文件夹不存在") && lib.f.seam.shown[0].text.contains("无文件夹"),
                 qPrintable(lib.f.seam.shown[0].text));
        QVERIFY(QFileInfo(lib.f.lawDir() + "/无文件夹").isDir());
        lib.f.seam.shown.clear();
        w->Check()->BtnCheck->click();
        QCOMPARE(lib.f.seam.shown.size(), 1);
        QCOMPARE(lib.f.seam.shown[0].text, LibraryCheck::CleanText());
    }

    // Others' changes → tree and list: read again, the choice kept, the document on show left open.
    void othersChangesKeepTheViewer()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "国家法律"));
        w->List()->LvwLaw->selectOnly(0);
        w->List()->BtnOpen->click();
        QVERIFY(w->Viewer()->IsViewerShown());
        lib.f.addType(lib.b, "北京", "0201");
        lib.f.addDoc(lib.a, "c.htm", "国家法律", "01");
        QSignalSpy chosen(w->Tree(), &TCategoryTreePane::categoryChosen);
        w->Tree()->CatalogueChanged();
        QVERIFY(chosen.isEmpty());
        QVERIFY(findNode(w, "北京"));
        QCOMPARE(w->Tree()->TreeLaw->currentItem(), findNode(w, "国家法律"));
        QCOMPARE(listCaptions(w), QStringList({"a.htm", "c.htm"}));
        QVERIFY(w->Viewer()->IsViewerShown());
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    // Search commands: their windows belong to the command and to the main window; the criteria
    // dialog goes with the command, the results window is kept hidden for the next search.
    void searchWindowsBelongToTheCommand()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        QList<QWidget *> parents;
        Msg::setModalHook([&](QDialog *d) -> int {
            parents << d->parentWidget();
            return qobject_cast<TFormQuery *>(d) ? QDialog::Accepted : QDialog::Rejected;
        });
        w->Search()->RzBitBtn12->click();
        QCOMPARE(parents, (QList<QWidget *>{w, w}));
        QVERIFY(w->findChildren<TFormQuery *>().isEmpty());
        const QList<TFormQueryResult *> kept = w->findChildren<TFormQueryResult *>();
        QCOMPARE(kept.size(), 1);
        QVERIFY(!kept.at(0)->isVisible());
        w->Search()->RzBitBtn12->click();
        QCOMPARE(w->findChildren<TFormQueryResult *>(), kept);
    }

    // No pane reaches up into src/app/: the main window and the start are known only there, and the
    // panes' shared kit lives in src/widgets/.
    void onlyTheApplicationFolderKnowsTheMainWindow()
    {
        QStringList offenders;
        QDirIterator it(QStringLiteral(ZELVORA_SOURCE_DIR "/src"), {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains("/src/app/")) continue;
            const QByteArray text = TestSupport::readFile(path);
            if (text.contains("#include \"app/") || text.contains("TFormLawMain")) offenders << path;
        }
        QCOMPARE(offenders, QStringList());
    }
};

ZELVORA_GUI_TEST_MAIN(TestPanes)
#include "tst_panes.moc"
