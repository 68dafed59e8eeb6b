// The criteria dialog, the two search commands through the real main window, the results window
// and the hits it shows.
#include "TestSupport.h"
#include "app/FrmLawMain.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "location/ui/LocationCommand.h"
#include "search/ui/SearchCommands.h"
#include "viewer/ui/ViewerPane.h"
#include "widgets/Styled.h"
#include "library/ui/UiLawListView.h"
#include "library/ui/UiMaskDateEdit.h"
#include "search/ContentIndex.h"
#include "search/FullTextMatch.h"
#include "search/PdfText.h"
#include "search/ui/frmQuery.h"
#include "search/ui/frmQueryResult.h"
#include "storage/TextCodec.h"
#include "viewer/Pages.h"
#include "viewer/ui/UiDocumentView.h"
#include "viewer/ui/UiPageScheme.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QRadioButton>
#include <QTreeWidget>
#include <QWebEngineView>
#include <QScreen>
#include <QWindow>
#include "library/DateText.h"
#include <QtTest>

using TestSupport::AppFixture;
using TestSupport::findNode;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

QByteArray gbk(const char *utf8) { return Gbk::fromUnicode(QString::fromUtf8(utf8)); }

// 国家法律 (01) with 劳动 (0101), 地方法规 (02); documents with files in each.
struct Library {
    AppFixture f;
    qint64 a = 0, a1 = 0, b = 0;
    // Ids of the three documents, in the order they are inserted.
    qint64 page = 0, text = 0, local = 0;
    Library()
    {
        // Parents first, because 劳动 needs the id of 国家法律.
        a = f.addType(0, "国家法律", "01");
        b = f.addType(0, "地方法规", "02");
        a1 = f.addType(a, "劳动", "0101");
        page = doc(a, "安全规定.Html", "国家法律", "01", "安全 生产", "国务院", "20060315");
        text = doc(a1, "劳动通知.txt", "国家法律\\劳动", "0101", "劳动 税收", "劳动部", "200512");
        local = doc(b, "北京税收政策.txt", "地方法规", "02", "税收 政策", "北京市人民政府", "20070101");
        // The page declares gbk and is stored in GBK. Its picture is linked relative to the page,
        // so a copy elsewhere needs the 安全规定.files folder beside it.
        writeFile(f.lawDir() + "/国家法律/安全规定.Html",
                  gbk("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\"></head>"
                      "<body><p>第一条 为了加强安全生产，制定本规定。</p><img src=\"安全规定.files/p.png\"></body></html>"));
        writeFile(f.lawDir() + "/国家法律/安全规定.files/p.png", "png");
        // Holds 税收 and 规定 but neither 政策 nor 安全生产, so a search for two words that needs both must
        // leave it out.
        writeFile(f.lawDir() + "/国家法律/劳动/劳动通知.txt", gbk("关于劳动合同的通知\r\n税收另行规定。\r\n"));
        // The one file with both 税收 and 政策. It also holds 安全生产, like the page, although its
        // QueryWord doesn't, which separates a content search from a subject search.
        writeFile(f.lawDir() + "/地方法规/北京税收政策.txt", gbk("北京市税收政策\r\n安全生产与税收政策。\r\n"));
    }
    // Inserts a catalogue row with an empty document number and returns its id. The file is
    // written separately, so a test can have a row without one.
    qint64 doc(qint64 parent, const char *name, const char *path, const char *code, const char *words,
               const char *unit, const char *date)
    {
        f.sql("insert into LawInfo (ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName)"
              " values (?, ?, ?, ?, '', ?, ?, ?)",
              {parent, QString::fromUtf8(name), QString::fromUtf8(words), QString::fromUtf8(unit), QString::fromUtf8(date),
               QString::fromUtf8(path), QString::fromUtf8(code)});
        // The row just inserted has the highest id, as nothing else adds documents in between.
        return f.rows("select max(ID) from LawInfo").value(0).value(0).toLongLong();
    }
    // Takes a path with forward slashes, while the Path column of the table uses backslashes.
    QString file(const char *rel) const { return f.lawDir() + "/" + QString::fromUtf8(rel); }
};

// What the results window showed when it was opened, and after the clicks a test made in it.
struct Shown {
    int resultWindows = 0;
    QString caption, count, statusPath;
    QStringList captions;
    // -1 means that no row is selected, so -2 shows that the results window was not opened at all.
    int selected = -2;
    QUrl url;
    // Three states: no value after a general search, an empty list after a full-text search
    // without content words, and otherwise the words to mark.
    std::optional<QStringList> words;
    bool maximized = false;
};

QStringList captionsOf(TLawListView *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->row(i).caption;
    return out;
}

// Walks the whole tree and returns the first node with the caption, or null. The captions used by
// the tests occur once in the tree. The cast relies on the picker filling its tree with
// TPickerNode items.
TPickerNode *pickerNode(TFormQuery *q, const QString &caption)
{
    for (QTreeWidgetItemIterator it(q->dxTreeViewEdit1->Items()); *it; ++it)
        if ((*it)->text(0) == caption) return static_cast<TPickerNode *>(*it);
    return nullptr;
}

void choose(TFormQuery *q, const QString &caption)
{
    TPickerNode *n = pickerNode(q, caption);
    // On failure this leaves the helper alone: the test is marked failed, but its caller goes on.
    QVERIFY(n);
    // A click in the drop-down changes both the chosen node and the text in the edit part, so both
    // are set here.
    q->dxTreeViewEdit1->selectNode(n);
    q->dxTreeViewEdit1->setText(n->text(0));
}

// Drives both dialogs of a search command: `fill` fills the criteria dialog (return false to
// cancel it), `inResults` acts in the open results window.
void script(Shown &shown, std::function<bool(TFormQuery *)> fill, std::function<void(TFormQueryResult *)> inResults = {})
{
    // The hook answers in place of a modal dialog, so the command runs through without waiting for
    // a user. The functions are copied into it, because it outlives this call; shown is held by
    // reference and has to live until the hook is replaced or cleared.
    Msg::setModalHook([&shown, fill, inResults](QDialog *d) -> int {
        if (auto *q = qobject_cast<TFormQuery *>(d)) return fill(q) ? QDialog::Accepted : QDialog::Rejected;
        if (auto *r = qobject_cast<TFormQueryResult *>(d)) {
            // The state is recorded before inResults runs, so the fields describe the window as it
            // opened, whatever the test then clicks.
            ++shown.resultWindows;
            shown.caption = r->windowTitle();
            shown.count = r->RzStatusBar1->text();
            shown.statusPath = r->RzStatusBar2->text();
            shown.captions = captionsOf(r->LvwLaw);
            shown.selected = r->LvwLaw->firstSelected();
            shown.url = r->WebBrowser1->url();
            shown.words = r->SearchWords;
            shown.maximized = r->windowState().testFlag(Qt::WindowMaximized);
            if (inResults) inResults(r);
            // Closes the window the way a user would, so that its own clean-up runs before the
            // command goes on.
            r->reject();
            return QDialog::Rejected;
        }
        // Any other modal dialog is cancelled, so an unexpected one can't block the test.
        return QDialog::Rejected;
    });
}

// Whether a window of the kind is still there after its command ended.
template <class Window>
bool windowLeft()
{
    // Looks through hidden widgets as well, so this also finds a dialog that was closed but not
    // destroyed.
    for (QWidget *widget : QApplication::allWidgets())
        if (qobject_cast<Window *>(widget)) return true;
    return false;
}

// Whether a window of the kind is still on screen after its command ended (the results window
// is kept, hidden and empty, for the next search).
template <class Window>
bool windowShown()
{
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *w = qobject_cast<Window *>(widget); w && w->isVisible()) return true;
    return false;
}

// The kept results window is empty between searches.
bool resultWindowsEmpty()
{
    // Also true when no results window exists yet. A kept one must have no rows, no search words
    // and no count text.
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *r = qobject_cast<TFormQueryResult *>(widget);
            r && (r->LvwLaw->count() != 0 || r->SearchWords || !r->RzStatusBar1->text().isEmpty()))
            return false;
    return true;
}

// Clicks the middle of a row as the user would.
void clickRow(TFormQueryResult *r, int row)
{
    // Row rectangles are reliable only after the window has been laid out, hence show and wait
    // first.
    r->show();
    QVERIFY(QTest::qWaitForWindowExposed(r));
    // visualRect is in viewport coordinates, so the click has to go to the viewport and not to the
    // list itself.
    const QRect rect = r->LvwLaw->visualRect(r->LvwLaw->lawModel()->index(row, 0));
    QTest::mouseClick(r->LvwLaw->viewport(), Qt::LeftButton, {}, rect.center());
}

} // namespace

class TestSearchWindow : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test. With this day the default dates are 2006年03月31日 and, a month back,
    // 2006年02月31日.
    void init() { TFormQuery::setToday(QDate(2006, 3, 31)); }
    // Runs after a failed test too. The hook refers to local variables of the test that set it and
    // must be gone before the next one.
    void cleanup()
    {
        TFormQuery::setToday(std::nullopt);
        Msg::setModalHook({});
    }

    void generalDialogLayoutAndDefaults()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        // Selects a category in the main window, so the check below can tell a dialog that starts
        // at the root from one that follows this selection.
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "劳动"));
        int asked = 0;
        // A function of its own that returns nothing: QCOMPARE leaves by a plain return, which the
        // hook can't contain because it returns an int.
        auto check = [&](TFormQuery *q) {
            {
                QCOMPARE(q->windowTitle(), QString("通用检索"));
                QCOMPARE(q->size(), QSize(496 + 14, 257 + 14));
                QCOMPARE(q->palette().color(QPalette::Window), QColor(0x84, 0xB7, 0xEA));
                QCOMPARE(q->RzGroupBox1->title(), QString("政策法规文件检索："));
                QCOMPARE(q->RzGroupBox1->geometry(), QRect(0, 0, 393, 257));
                QCOMPARE(q->dxTreeViewEdit1->geometry(), QRect(96, 24, 273, 20));
                QCOMPARE(q->EdtDate4->geometry(), QRect(161, 222, 98, 20));
                const QList<QCheckBox *> boxes{q->RzCheckBox1, q->RzCheckBox2, q->RzCheckBox3, q->RzCheckBox4};
                const QStringList captions{"主 题 词：", "发文单位：", "发 文 号：", "发文时间："};
                for (int i = 0; i < 4; ++i) {
                    QCOMPARE(boxes[i]->text(), captions[i]);
                    QVERIFY(!boxes[i]->isChecked());
                }
                // With no box ticked, none of the edits and mode buttons can be used. The list is
                // typed as QWidget pointers because it mixes several classes.
                for (QWidget *e : std::initializer_list<QWidget *>{q->EdtFileStr, q->EdtCallUnit, q->EdtFileCode, q->RbnBefore,
                                                                    q->RbnAfter, q->RbnIn, q->EdtDate1, q->EdtDate2, q->EdtDate3, q->EdtDate4})
                    QVERIFY2(!e->isEnabled(), qPrintable(e->objectName()));
                QVERIFY(q->RbnBefore->isChecked());
                for (QRadioButton *r : {q->RbnBefore, q->RbnAfter, q->RbnIn}) QVERIFY(r->text().isEmpty());
                // The fourth date is the end of a period and starts at today; the other three
                // start a month back, with the day kept even though February has no 31st.
                QCOMPARE(q->EdtDate4->dateText(), QString("2006年03月31日"));
                for (TMaskDateEdit *e : {q->EdtDate1, q->EdtDate2, q->EdtDate3}) QCOMPARE(e->dateText(), QString("2006年02月31日"));
                // The root is chosen whatever the main window shows; the tree is a copy with its pictures and records.
                QCOMPARE(q->dxTreeViewEdit1->text(), QString("政策法规"));
                QCOMPARE(q->dxTreeViewEdit1->selectedLevel(), 0);
                // The root stands for no category and reports "0".
                QCOMPARE(q->CategoryId(), QString("0"));
                QTreeWidget *items = q->dxTreeViewEdit1->Items();
                QCOMPARE(items->topLevelItemCount(), 1);
                QCOMPARE(items->topLevelItem(0)->childCount(), 2);
                TPickerNode *labour = pickerNode(q, "劳动");
                QVERIFY(labour && labour->Data);
                QCOMPARE(labour->parent()->text(0), QString("国家法律"));
                // A category node carries its record, with the row id as text.
                QCOMPARE(labour->Data->RowId, QString::number(lib.a1));
                QCOMPARE(labour->Data->TypeCode, QString("0101"));
                QVERIFY(!labour->icon(0).isNull());
                // The root has no record, so code that reads Data has to allow for null.
                QVERIFY(!static_cast<TPickerNode *>(items->topLevelItem(0))->Data);
            }
        };
        // Checks the dialog and then cancels it. The counter shows that it was opened exactly
        // once.
        Msg::setModalHook([&](QDialog *d) -> int {
            if (auto *q = qobject_cast<TFormQuery *>(d)) {
                ++asked;
                check(q);
            }
            return QDialog::Rejected;
        });
        // The click returns only when the command is over, because the hook answers the dialog
        // within it.
        w->Search()->RzBitBtn12->click();
        QCOMPARE(asked, 1); // cancelled: no results window
        QVERIFY(lib.f.seam.shown.isEmpty());
        QVERIFY(!windowLeft<TFormQuery>());
        QVERIFY(!windowShown<TFormQueryResult>());
        QVERIFY(resultWindowsEmpty());
    }

    void fullTextDialogVariant()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        int asked = 0;
        // Holds the checks apart from the hook, which returns an int and so can't contain
        // QCOMPARE.
        auto check = [&](TFormQuery *q) {
            QCOMPARE(q->windowTitle(), QString("全文检索"));
            QCOMPARE(q->RzCheckBox1->text(), QString("文件内容："));
            // Unlike the general dialog, this one starts with its first box ticked and the edit
            // ready for typing.
            QVERIFY(q->RzCheckBox1->isChecked());
            QVERIFY(q->EdtFileStr->isEnabled());
            QCOMPARE(q->EdtFileStr->toolTip(), QString("多个搜索词之间用半角逗号分隔"));
            QVERIFY(!q->EdtCallUnit->isEnabled());
            q->show();
            q->activateWindow();
            // Where the desktop activates the window, the application's focus is checked. Where it
            // doesn't, the dialog's own focus widget still tells where typing would go.
            if (QTest::qWaitForWindowActive(q)) QTRY_COMPARE(QApplication::focusWidget(), q->EdtFileStr);
            else QCOMPARE(q->focusWidget(), q->EdtFileStr);
            // Hidden again before the hook answers, as the dialog was shown here just for the
            // focus check.
            q->hide();
        };
        Msg::setModalHook([&](QDialog *d) -> int {
            if (auto *q = qobject_cast<TFormQuery *>(d)) {
                ++asked;
                check(q);
            }
            return QDialog::Rejected;
        });
        w->Search()->RzBitBtn11->click();
        QCOMPARE(asked, 1);
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    void switchingFollowsTheBoxes()
    {
        // The dialog works without a library or main window, as the switching concerns its own
        // controls.
        TFormQuery q;
        q.RzCheckBox2->click();
        QVERIFY(q.EdtCallUnit->isEnabled());
        QVERIFY(!q.EdtFileStr->isEnabled());
        q.RzCheckBox2->click();
        QVERIFY(!q.EdtCallUnit->isEnabled());
        q.RzCheckBox3->click();
        QVERIFY(q.EdtFileCode->isEnabled());
        // setChecked and not click: the edit has to follow the state of the box, not the mouse.
        q.RzCheckBox1->setChecked(true); // from code too
        QVERIFY(q.EdtFileStr->isEnabled());

        // The date box enables the modes and the edits of the selected one.
        q.RbnAfter->setChecked(true);
        q.RzCheckBox4->click();
        for (QRadioButton *r : {q.RbnBefore, q.RbnAfter, q.RbnIn}) QVERIFY(r->isEnabled());
        QVERIFY(!q.EdtDate1->isEnabled());
        QVERIFY(q.EdtDate2->isEnabled());
        QVERIFY(!q.EdtDate3->isEnabled());
        QVERIFY(!q.EdtDate4->isEnabled());
        // The period uses the third and fourth edits, so choosing it swaps one enabled edit for
        // two.
        q.RbnIn->click();
        QVERIFY(!q.EdtDate1->isEnabled());
        QVERIFY(!q.EdtDate2->isEnabled());
        QVERIFY(q.EdtDate3->isEnabled());
        QVERIFY(q.EdtDate4->isEnabled());
        // Set to see that switching the date box off and on again keeps both the text and the
        // chosen mode.
        q.EdtDate3->setDateText("2005年01月01日");
        q.RzCheckBox4->click();
        for (QWidget *e : std::initializer_list<QWidget *>{q.RbnBefore, q.RbnAfter, q.RbnIn, q.EdtDate1, q.EdtDate2, q.EdtDate3, q.EdtDate4})
            QVERIFY(!e->isEnabled());
        q.RzCheckBox4->click();
        QVERIFY(q.RbnIn->isChecked());
        QVERIFY(q.EdtDate3->isEnabled() && q.EdtDate4->isEnabled());
        QVERIFY(!q.EdtDate1->isEnabled() && !q.EdtDate2->isEnabled());
        QCOMPARE(q.EdtDate3->dateText(), QString("2005年01月01日"));
        q.RbnBefore->click();
        QVERIFY(q.EdtDate1->isEnabled());
        QVERIFY(!q.EdtDate3->isEnabled() && !q.EdtDate4->isEnabled());
        // Exactly one mode is selected.
        QVERIFY(q.RbnBefore->isChecked() && !q.RbnAfter->isChecked() && !q.RbnIn->isChecked());

        // What the searches read.
        q.EdtFileStr->setText("税收");
        // The second box is unticked by now. Its text is still handed over, and byUnit being false
        // is what makes the search ignore it.
        q.EdtCallUnit->setText("disabled keeps its text");
        // The subject box was ticked from code, the number box by a click, and the date box is on
        // again after three clicks.
        const SearchConditions c = q.Conditions();
        QVERIFY(c.bySubject && !c.byUnit && c.byCode && c.byDate);
        // The last mode clicked is the first one, although dateFrom still carries the text typed
        // for the period.
        QCOMPARE(c.dateMode, SearchConditions::DateMode::Before);
        QCOMPARE(c.unitText, QString("disabled keeps its text"));
        QCOMPARE(c.dateFrom, QString("2005年01月01日"));
    }

    void datesAreTidiedOnEveryExit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("tidied");
        // A month typed as one digit and a blank gets its leading zero: "5 " becomes "05", and the
        // empty day stays empty.
        QTest::newRow("month 5_ becomes 05") << "2006年5 月  日" << "2006年05月  日";
        // An impossible date stays as typed for the user to correct; the search refuses it.
        QTest::newRow("month 13 stays") << "2006年13月05日" << "2006年13月05日";
        QTest::newRow("day 45 stays") << "2006年02月45日" << "2006年02月45日";
        // Day 00 stands for no day and turns into blanks, while an impossible day such as 45 is
        // left alone.
        QTest::newRow("day 00 is cleared") << "2006年02月00日" << "2006年02月  日";
        QTest::newRow("year 0123 stays") << "0123年01月01日" << "0123年01月01日";
        QTest::newRow("year 20__ stays as typed") << "20  年  月  日" << "20  年  月  日";
        // A year that begins with blanks clears the entire date, whereas "20  " in the row above,
        // blank at its end, stays.
        QTest::newRow("year __12 clears the date") << "  12年  月  日" << "    年  月  日";
        QTest::newRow("year only stays") << "2006年  月  日" << "2006年  月  日";
        QTest::newRow("untouched") << "    年  月  日" << "    年  月  日";
        // 31 February passes through unchanged, as the default dates contain it.
        QTest::newRow("unchanged date") << "2006年02月31日" << "2006年02月31日";
    }
    void datesAreTidiedOnEveryExit()
    {
        QFETCH(QString, typed);
        QFETCH(QString, tidied);
        TFormQuery q;
        // Ticking the box and choosing the period enables the third and fourth edits; a disabled
        // edit can't take the focus.
        q.RzCheckBox4->click();
        q.RbnIn->click();
        q.show();
        q.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&q));
        for (TMaskDateEdit *e : {q.EdtDate3, q.EdtDate4}) {
            e->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(e->hasFocus());
            // Set while the edit has the focus, because the tidying takes place when the focus
            // leaves it.
            e->setDateText(typed);
            // The second check box can be used at any time, which makes it a place for the focus
            // to go.
            q.RzCheckBox2->setFocus(Qt::TabFocusReason);
            // Focus changes pass through the window system, so the test waits for them instead of
            // checking at once.
            QTRY_VERIFY(!e->hasFocus());
            QCOMPARE(e->dateText(), tidied);
        }
        // The search reads the text as the edit holds it, tidied or not.
        q.EdtDate3->setDateText("2006年5 月  日");
        QCOMPARE(q.Conditions().dateFrom, QString("2006年5 月  日"));
    }

    void anImpossibleDateIsRefused()
    {
        // Collects the messages in place of message boxes. There is no AppFixture in this test to
        // bring a seam of its own.
        Msg::Seam seam;
        Msg::installSeam(&seam);
        TFormQuery q;
        q.RzCheckBox4->click();
        q.RbnIn->click();
        q.EdtDate3->setDateText("2023年01月01日");
        // The first date is real and the second is not, as February 2023 has 28 days, so the end
        // of the period alone causes the refusal.
        q.EdtDate4->setDateText("2023年02月30日");
        // Calls the handler of the confirm button directly. A refused date leaves the result at
        // Rejected, since accept is not reached.
        q.RzBitBtn1Click();
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].text, DateText::ImpossibleDateText());
        QCOMPARE(q.result(), int(QDialog::Rejected));
        // A date of a mode not chosen is not looked at; a real date searches.
        q.EdtDate1->setDateText("2023年13月99日");
        // 2024 is a leap year, so the 29th exists. The message count stays at 1 and the dialog is
        // accepted.
        q.EdtDate4->setDateText("2024年02月29日");
        q.RzBitBtn1Click();
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(q.result(), int(QDialog::Accepted));
        // The seam is a local variable and has to be taken out before it goes out of scope.
        Msg::installSeam(nullptr);
    }

    void pickerChoosesAnyNode()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        TFormQuery q;
        Q_UNUSED(w);
        // Fills the picker straight from the category service, without going through a search
        // command.
        q.dxTreeViewEdit1->SetCategories(CategoryService(lib.f.db(), lib.f.lawDir()).LoadTree());
        QTreeWidget *items = q.dxTreeViewEdit1->Items();
        // Sets the text and the chosen node to the root, the state in which the dialog opens from
        // the command.
        q.dxTreeViewEdit1->setText(items->topLevelItem(0)->text(0));
        q.dxTreeViewEdit1->selectNode(items->topLevelItem(0));
        q.show();
        QVERIFY(QTest::qWaitForWindowExposed(&q));

        // A click on the expand button opens the branch and keeps the drop-down open.
        QTest::mouseClick(q.dxTreeViewEdit1, Qt::LeftButton);
        QTRY_VERIFY(q.dxTreeViewEdit1->isPopupShown());
        QTreeWidgetItem *national = pickerNode(&q, "国家法律");
        QVERIFY(!national->isExpanded());
        const QRect r = items->visualItemRect(national);
        // The expand button lies in the indentation to the left of the item's own rectangle. Half
        // an indentation left of its edge, at mid height, hits the button and not the caption.
        QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, QPoint(r.left() - items->indentation() / 2, r.center().y()));
        QVERIFY(national->isExpanded());
        QVERIFY(q.dxTreeViewEdit1->isPopupShown());
        // Opening a branch is not a choice: the root is still the chosen category.
        QCOMPARE(q.CategoryId(), QString("0"));

        // A click on a node chooses it: a parent node, with its own caption in the edit part.
        QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, r.center());
        QVERIFY(!q.dxTreeViewEdit1->isPopupShown());
        QCOMPARE(q.dxTreeViewEdit1->text(), QString("国家法律"));
        // Levels count from the root at 0, so a top category is 1 and 劳动 below it is 2.
        QCOMPARE(q.dxTreeViewEdit1->selectedLevel(), 1);
        QCOMPARE(q.CategoryId(), QString::number(lib.a));

        // The keys: down to the child, Enter chooses; Escape leaves the choice as it was.
        QTest::mouseClick(q.dxTreeViewEdit1, Qt::LeftButton);
        QTRY_VERIFY(q.dxTreeViewEdit1->isPopupShown());
        // The branch is open and 国家法律 is current, so one step down reaches its child 劳动.
        QTest::keyClick(items, Qt::Key_Down);
        QTest::keyClick(items, Qt::Key_Return);
        QVERIFY(!q.dxTreeViewEdit1->isPopupShown());
        QCOMPARE(q.dxTreeViewEdit1->text(), QString("劳动"));
        QCOMPARE(q.dxTreeViewEdit1->selectedLevel(), 2);
        QCOMPARE(q.CategoryId(), QString::number(lib.a1));
        QTest::mouseClick(q.dxTreeViewEdit1, Qt::LeftButton);
        QTRY_VERIFY(q.dxTreeViewEdit1->isPopupShown());
        // Moves to another node first, so that Escape has something to discard: both the text and
        // the id must still be those of 劳动.
        QTest::keyClick(items, Qt::Key_Up);
        QTest::keyClick(items, Qt::Key_Escape);
        QVERIFY(!q.dxTreeViewEdit1->isPopupShown());
        QCOMPARE(q.dxTreeViewEdit1->text(), QString("劳动"));
        QCOMPARE(q.CategoryId(), QString::number(lib.a1));
    }

    void enterConfirmsEscapeCancels()
    {
        TFormQuery q;
        q.show();
        QVERIFY(QTest::qWaitForWindowExposed(&q));
        // The key goes to the dialog and not to a button, so this checks the default button.
        QTest::keyClick(&q, Qt::Key_Return);
        QCOMPARE(q.result(), int(QDialog::Accepted));
        // A new dialog for each way of closing, so the result of one can't be taken for that of
        // the next.
        TFormQuery q2;
        q2.show();
        QVERIFY(QTest::qWaitForWindowExposed(&q2));
        QTest::keyClick(&q2, Qt::Key_Escape);
        QCOMPARE(q2.result(), int(QDialog::Rejected));
        TFormQuery q3;
        q3.show();
        QVERIFY(QTest::qWaitForWindowExposed(&q3));
        q3.RzBitBtn2->click();
        QCOMPARE(q3.result(), int(QDialog::Rejected));
        QVERIFY(!q3.isVisible());
    }

    void resultsWindowOpensMaximisedAfterItsWindowIsReplaced()
    {
        // When the browser pane first shows, Qt puts a new window on the screen, which the window
        // manager maps at the normal size and reports so. The results window asks again.
        TFormQueryResult r;
        r.show();
        QVERIFY(QTest::qWaitForWindowExposed(&r));
        QVERIFY(r.isMaximized());
        r.setWindowState(Qt::WindowNoState); // the window manager's first report
        // The window asks again from the event loop, not within the state change, so the test has
        // to wait.
        QTRY_VERIFY(r.isMaximized());
        QTRY_COMPARE(r.frameGeometry().size(), r.screen()->availableGeometry().size());

        // A later change is the user's, and stays.
        r.setWindowState(Qt::WindowNoState);
        // Gives a request that might still be pending time to run; the window must not jump back
        // after the user has changed it.
        QTest::qWait(100);
        QVERIFY(!r.isMaximized());

        // The window replaced while on screen is maximised again.
        QEvent replaced(QEvent::WinIdChange);
        // sendEvent delivers at once and doesn't take ownership, so the event can live on the
        // stack.
        QCoreApplication::sendEvent(&r, &replaced);
        QTRY_VERIFY(r.isMaximized());
    }

    void resultsWindowLayout()
    {
        TFormQueryResult r;
        QCOMPARE(r.windowTitle(), QString("查询结果"));
        // The state is set in the constructor, before the window is shown for the first time.
        QVERIFY(r.windowState().testFlag(Qt::WindowMaximized));
        QCOMPARE(r.palette().color(QPalette::Window), QColor(0x6A, 0xA3, 0xE1));
        QCOMPARE(r.LvwLaw->lawModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("名称"));
        QVERIFY(!r.LvwLaw->isColumnHidden(0));
        QCOMPARE(r.LvwLaw->lawModel()->columnCount(), 1); // the name alone, for the eye and the ear
        QCOMPARE(r.LvwLaw->columnWidth(0), 246);
        QCOMPARE(r.LvwLaw->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(r.LvwLaw->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(r.LvwLaw->editTriggers(), QAbstractItemView::NoEditTriggers);
        r.show();
        QVERIFY(QTest::qWaitForWindowExposed(&r));
        // The splitter has its real sizes only after a layout, hence the check after show.
        QCOMPARE(r.RzSizePanel1->sizes().value(0), 274);
        r.hide();
        QVERIFY(qobject_cast<TDocumentView *>(r.WebBrowser1));
        // No value, not an empty list: a new window has no search behind it.
        QVERIFY(!r.SearchWords);
        // Two hits with the same file name stay two rows, told apart by their ids, and a second
        // call adds to the list instead of replacing it.
        r.AppendHits({{"1", "a.txt", ""}, {"2", "a.txt", "B"}});
        r.AppendHits({{"3", "c.txt", ""}});
        QCOMPARE(captionsOf(r.LvwLaw), (QStringList{"a.txt", "a.txt", "c.txt"}));
        QCOMPARE(r.LvwLaw->row(1).data.RowId, QString("2"));
        // The folder and type code stay empty in the row even for the hit that came with the path
        // B.
        QVERIFY(r.LvwLaw->row(1).data.RelFolder.isEmpty() && r.LvwLaw->row(1).data.TypeCode.isEmpty());
    }

    void generalSearchListsAndShowsTheHits()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        Shown shown;
        QUrl afterClick;
        QString pathAfterClick;
        QUrl afterEmptyClick;
        TFormQueryResult *firstWindow = nullptr, *secondWindow = nullptr;
        script(shown, [](TFormQuery *q) {
            // Subject words given: the hits are still shown unmarked.
            q->RzCheckBox1->setChecked(true);
            // 安全 is in the QueryWord of the page alone. The Beijing file contains it in its text,
            // but the general search doesn't look there.
            q->EdtFileStr->setText("安全");
            return true;
        }, [&](TFormQueryResult *r) { firstWindow = r; });
        w->Search()->RzBitBtn12->click();
        QCOMPARE(shown.resultWindows, 1);
        QCOMPARE(shown.caption, QString("查询结果"));
        QVERIFY(shown.maximized);
        QCOMPARE(shown.captions, QStringList{"安全规定.Html"});
        QCOMPARE(shown.count, QString("共找到符合条件的纪录1条"));
        // The first hit is selected and shown without a click, so the address and status path
        // below already belong to it.
        QCOMPARE(shown.selected, 0);
        // The page itself is shown, not a copy: a general search hands over no words, so nothing
        // is marked.
        QCOMPARE(shown.url, PageScheme::urlFor(lib.file("国家法律/安全规定.Html")));
        QCOMPARE(shown.statusPath, lib.file("国家法律/安全规定.Html"));
        QVERIFY(!shown.words);
        QVERIFY(!QFileInfo::exists(lib.f.appDir() + "Temp/TempFile.Html"));
        QVERIFY(lib.f.seam.shown.isEmpty());

        // Everything, and a click on each hit shows it; the window blanks its browser when it closes.
        Shown all;
        script(all, [](TFormQuery *) { return true; }, [&](TFormQueryResult *r) {
            secondWindow = r;
            clickRow(r, 2);
            afterClick = r->WebBrowser1->url();
            pathAfterClick = r->RzStatusBar2->text();
            // The click below the rows must then leave the selection empty, which is the case
            // under test.
            r->LvwLaw->selectionModel()->clearSelection();
            const QRect last = r->LvwLaw->visualRect(r->LvwLaw->lawModel()->index(2, 0));
            // A point 40 pixels under the last row, inside the list but on no item.
            QTest::mouseClick(r->LvwLaw->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 40));
            afterEmptyClick = r->WebBrowser1->url();
            // Closes the window here, so the blank page can be checked while the window is still
            // at hand.
            r->done(QDialog::Rejected);
            QCOMPARE(r->WebBrowser1->url(), QUrl("about:blank"));
        });
        w->Search()->RzBitBtn12->click();
        QCOMPARE(all.count, QString("共找到符合条件的纪录3条"));
        QCOMPARE(all.captions, (QStringList{"安全规定.Html", "劳动通知.txt", "北京税收政策.txt"}));
        // Text documents are shown through a generated page, so the address is that of this page,
        // while the status bar names the document.
        const QString textPage = Pages::GeneratedPagePath();
        QCOMPARE(afterClick, PageScheme::urlFor(textPage));
        QCOMPARE(pathAfterClick, lib.file("地方法规/北京税收政策.txt"));
        // Although an earlier search had subject words, a page from the general search carries no
        // marks.
        QVERIFY(!readFile(textPage).contains("<font color=\"red\">"));
        QCOMPARE(afterEmptyClick, afterClick); // a click that leaves nothing selected shows nothing
        // One results window for both searches, emptied in between.
        QVERIFY(firstWindow);
        // Compares the pointers: the second search must reuse the window of the first, not create
        // another.
        QCOMPARE(secondWindow, firstWindow);
        QVERIFY(!windowShown<TFormQueryResult>());
        QVERIFY(resultWindowsEmpty());
    }

    void generalSearchByCategoryAndUnit()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        Shown shown;
        script(shown, [](TFormQuery *q) {
            choose(q, "国家法律");
            q->RzCheckBox2->click();
            // The blanks are trimmed and the rest is matched as part of the text, so 劳动 finds 劳动部.
            // The chosen category 国家法律 includes the document through its child 0101.
            q->EdtCallUnit->setText(" 劳动 ");
            return true;
        });
        w->Search()->RzBitBtn12->click();
        QCOMPARE(shown.captions, QStringList{"劳动通知.txt"});
        QCOMPARE(shown.count, QString("共找到符合条件的纪录1条"));
    }

    void generalSearchWithoutHitsStillOpensTheWindow()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        Shown shown;
        script(shown, [](TFormQuery *q) {
            q->RzCheckBox3->click();
            // Bound as a value, the text is looked for literally and finds nothing. As part of the
            // statement it would have returned every row.
            q->EdtFileCode->setText("x' or '1'='1");
            return true;
        });
        w->Search()->RzBitBtn12->click();
        // The general search opens its window even with 0 hits, whereas the full-text search then
        // shows a notice and no window.
        QCOMPARE(shown.resultWindows, 1);
        QVERIFY(shown.captions.isEmpty());
        QCOMPARE(shown.count, QString("共找到符合条件的纪录0条"));
        // No row is selected, and no document is shown in the pane.
        QCOMPARE(shown.selected, -1);
        QVERIFY(shown.url.isEmpty() || shown.url == QUrl("about:blank"));
        QVERIFY(shown.statusPath.isEmpty());
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    // The results come first: a missing first hit's notice comes only when that hit is opened.
    void aMissingFirstHitIsToldWhenOpened()
    {
        Library lib;
        // The row stays in the catalogue, so the search still finds the document; what is missing
        // shows only on opening it.
        QFile::remove(lib.file("国家法律/安全规定.Html"));
        TFormLawMain *w = lib.f.start();
        Shown shown;
        // Starts at -1, so a count of 0 proves that the results window was reached.
        int messagesBeforeWindow = -1;
        int messagesAfterOpening = -1;
        script(
            shown, [](TFormQuery *) { return true; },
            [&](TFormQueryResult *r) {
                messagesBeforeWindow = int(lib.f.seam.shown.size());
                // Raises the signal for the first row directly, which stands for opening that hit.
                emit r->hitChosen(0);
                messagesAfterOpening = int(lib.f.seam.shown.size());
            });
        w->Search()->RzBitBtn12->click();
        QCOMPARE(messagesBeforeWindow, 0);
        QCOMPARE(messagesAfterOpening, 1);
        QCOMPARE(lib.f.seam.shown.first().text, QString("未发现该文件，可能该文件已经被删除或者移走！"));
        QCOMPARE(lib.f.seam.shown.first().caption, QString("信息"));
        // The missing document keeps its row and the selection.
        QCOMPARE(shown.selected, 0);
    }

    void aDatabaseErrorEndsTheCommandWithoutAWindow_data()
    {
        QTest::addColumn<bool>("fullText");
        QTest::newRow("general search") << false;
        QTest::newRow("full-text search") << true;
    }
    void aDatabaseErrorEndsTheCommandWithoutAWindow()
    {
        QFETCH(bool, fullText);
        Library lib;
        TFormLawMain *w = lib.f.start();
        // Dropped after the start, because the main window reads the same table when it opens.
        lib.f.sql("drop table LawInfo");
        Shown shown;
        script(shown, [](TFormQuery *q) {
            // The full-text search uses this as content. In the general dialog the first box is
            // unticked, so the text adds no condition there.
            q->EdtFileStr->setText("税收");
            return true;
        });
        (fullText ? w->Search()->RzBitBtn11 : w->Search()->RzBitBtn12)->click();
        QCOMPARE(shown.resultWindows, 0);
        QCOMPARE(lib.f.seam.shown.size(), 1);
        QCOMPARE(lib.f.seam.shown.first().icon, Msg::Icon::Error);
        QVERIFY(!windowLeft<TFormQuery>());
        QVERIFY(!windowShown<TFormQueryResult>());
        QVERIFY(resultWindowsEmpty());
        // A busy cursor set for the search must be taken back on the error path too, or it would
        // stay over the whole application.
        QVERIFY(!QApplication::overrideCursor());
    }

    void otherKindsGoToTheDesktop()
    {
        Library lib;
        // Leaves the new document as the one hit, so it is the first hit and is opened without a
        // click.
        lib.f.sql("delete from LawInfo");
        lib.doc(lib.a, "表格.xlsx", "国家法律", "01", "", "", "");
        writeFile(lib.file("国家法律/表格.xlsx"), "x");
        QStringList opened;
        // Records the path instead of starting a desktop program.
        Msg::setOpenHook([&](const QString &p) { opened << p; });
        TFormLawMain *w = lib.f.start();
        Shown shown;
        script(shown, [](TFormQuery *) { return true; });
        w->Search()->RzBitBtn12->click();
        QCOMPARE(opened, QStringList{lib.file("国家法律/表格.xlsx")});
        QCOMPARE(shown.resultWindows, 1);
        // The document opens outside, so the pane stays empty, while the results window still
        // appears with the hit.
        QVERIFY(shown.url.isEmpty() || shown.url == QUrl("about:blank"));
    }

    void aHitNoDesktopProgramOpensGetsTheNoticeBeforeTheWindow()
    {
        Library lib;
        lib.f.sql("delete from LawInfo");
        lib.doc(lib.a, "表格.xyz", "国家法律", "01", "", "", "");
        writeFile(lib.file("国家法律/表格.xyz"), "x");
        // Reports that no program took the file, which is the case that needs a notice.
        Msg::setOpenResultHook([](const QString &) { return false; });
        TFormLawMain *w = lib.f.start();
        Shown shown;
        script(shown, [](TFormQuery *) { return true; });
        w->Search()->RzBitBtn12->click();
        QCOMPARE(lib.f.seam.shown.size(), 1);
        // The notice names the full path of the file, so the message depends on this library's
        // folder.
        QCOMPARE(lib.f.seam.shown.first().text,
                 QString("无法打开文件“%1”：系统中没有能打开这类文件的程序。").arg(lib.file("国家法律/表格.xyz")));
        QCOMPARE(shown.resultWindows, 1);
    }

    void fullTextSearchFindsAndMarks()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        Shown shown;
        QUrl pageUrl;
        script(shown, [](TFormQuery *q) {
            // Both words have to be in the same file. 劳动通知.txt has 税收 without 政策 and is left out.
            q->EdtFileStr->setText("税收,政策");
            return true;
        }, [&](TFormQueryResult *r) {
            QCOMPARE(r->LvwLaw->count(), 1);
            // The row is selected already, so this checks that a click without a change of
            // selection shows the document again.
            clickRow(r, 0); // again the same hit
            pageUrl = r->WebBrowser1->url();
        });
        w->Search()->RzBitBtn11->click();
        QCOMPARE(shown.captions, QStringList{"北京税收政策.txt"});
        QCOMPARE(shown.count, QString("共找到符合条件的纪录1条"));
        QVERIFY(shown.words);
        // The words arrive split, without the comma, in the order typed; each is marked by itself.
        QCOMPARE(*shown.words, (QStringList{"税收", "政策"}));
        const QString textPage = Pages::GeneratedPagePath();
        QCOMPARE(shown.url, PageScheme::urlFor(textPage));
        QCOMPARE(pageUrl, shown.url);
        // The generated page is in GBK, so the expected mark is converted to bytes in the same
        // encoding.
        QVERIFY(readFile(textPage).contains(gbk("<font color=\"red\">税收</font>")));
        QVERIFY(readFile(textPage).contains(gbk("<font color=\"red\">政策</font>")));
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    void fullTextHitOnAPageShowsTheMarkedCopy()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        Shown shown;
        script(shown, [](TFormQuery *q) {
            // Just the page holds both words: the Beijing file lacks 规定 and the labour notice
            // lacks 安全生产.
            q->EdtFileStr->setText("安全生产 规定");
            choose(q, "国家法律");
            return true;
        });
        w->Search()->RzBitBtn11->click();
        QCOMPARE(shown.captions, QStringList{"安全规定.Html"});
        // Marking needs a changed page, so a copy under Temp is shown and the document itself is
        // left as it is. The status bar below still names the document.
        QCOMPARE(shown.url, PageScheme::urlFor(lib.f.appDir() + "Temp/TempFile.Html"));
        QCOMPARE(shown.statusPath, lib.file("国家法律/安全规定.Html"));
        QVERIFY(readFile(lib.f.appDir() + "Temp/TempFile.Html").contains(gbk("<font color=\"red\">安全生产</font>")));
        // The picture folder goes along with the copy, because the page links to it by a relative
        // path.
        QCOMPARE(readFile(lib.f.appDir() + "Temp/安全规定.files/p.png"), QByteArray("png"));
    }

    // The first hit is put in the pane while later files are still read: here a PDF whose text
    // comes only once the marked copy is there (or after a few seconds).
    void fullTextFirstHitIsReadyBeforeTheReadingEnds()
    {
        Library lib;
        QTemporaryDir dir;
        // An empty cache folder, so no earlier extraction can answer in place of the script.
        PdfText::SetCacheFolder(dir.filePath("cache"));
        const QString marked = lib.f.appDir() + "Temp/TempFile.Html";
        const QString seen = dir.filePath("seen");
        // Stands in for the PDF tool. It waits up to 200 times 0.05 s, about 10 s, for the marked
        // copy, writes the seen file only if the copy appeared, and exits with 1, so the PDF gives
        // no text and is no hit.
        writeFile(dir.filePath("slow"), "#!/bin/sh\nn=0\nwhile [ ! -e '" + QFile::encodeName(marked) +
                                            "' ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done\n"
                                            "[ -e '" + QFile::encodeName(marked) + "' ] && echo yes > '" +
                                            QFile::encodeName(seen) + "'\nexit 1\n");
        // The script has to be executable, or the extraction could not start it.
        QFile::setPermissions(dir.filePath("slow"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        PdfText::SetToolPath(dir.filePath("slow"));
        lib.doc(lib.a, "慢.pdf", "国家法律", "01", "", "", "");
        writeFile(lib.file("国家法律/慢.pdf"), "%PDF-1.4\n");
        // Several readers, so the one waiting for the script doesn't hold up the others.
        FullText::SetThreadCount(4);

        TFormLawMain *w = lib.f.start();
        Shown shown;
        script(shown, [](TFormQuery *q) {
            q->EdtFileStr->setText("安全生产");
            return true;
        });
        w->Search()->RzBitBtn11->click();
        // The tool, cache folder and thread count apply to the whole process. They are put back
        // before the checks, since a failing check leaves the test at once.
        PdfText::SetToolPath(QString());
        PdfText::SetCacheFolder(QString());
        FullText::SetThreadCount(0);
        // If the first hit were shown only after all the reading, the script would run out of time
        // and this file would not exist.
        QCOMPARE(readFile(seen).trimmed(), QByteArray("yes"));
        QCOMPARE(shown.captions, (QStringList{"安全规定.Html", "北京税收政策.txt"}));
        QCOMPARE(shown.selected, 0);
        QCOMPARE(shown.url, PageScheme::urlFor(marked));
        QCOMPARE(shown.statusPath, lib.file("国家法律/安全规定.Html"));
        QVERIFY(readFile(marked).contains(gbk("<font color=\"red\">安全生产</font>")));
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    void fullTextWithoutHitsShowsTheNoticeOnly_data()
    {
        QTest::addColumn<QString>("words");
        QTest::newRow("a word in no file") << "不存在的词";
        // The Beijing file holds both words, but an empty word in the list makes the full-text
        // search find nothing, unlike the general search.
        QTest::newRow("an empty word") << "税收,,政策";
        // 劳动合同 is in the labour notice and 北京市 in the Beijing file; no single file has both.
        QTest::newRow("words spread over two files") << "劳动合同,北京市";
        // The page contains html in small letters only, so a search that ignored case would find
        // it.
        QTest::newRow("letter case counts") << "HTML";
    }
    void fullTextWithoutHitsShowsTheNoticeOnly()
    {
        QFETCH(QString, words);
        Library lib;
        TFormLawMain *w = lib.f.start();
        Shown shown;
        script(shown, [words](TFormQuery *q) {
            q->EdtFileStr->setText(words);
            return true;
        });
        w->Search()->RzBitBtn11->click();
        // The counterpart to the general search without hits: here the notice takes the place of
        // the window.
        QCOMPARE(shown.resultWindows, 0);
        QCOMPARE(lib.f.seam.shown.size(), 1);
        QCOMPARE(lib.f.seam.shown.first().text, QString("没有找到符合条件的相关纪录！"));
        QCOMPARE(lib.f.seam.shown.first().caption, QString("信息"));
        QCOMPARE(lib.f.seam.shown.first().icon, Msg::Icon::Information);
        QVERIFY(!windowShown<TFormQueryResult>());
        QVERIFY(resultWindowsEmpty());
    }

    // The reading shows a display with a cancel button once it takes a while; cancelling it ends
    // the command at once: no notice, no results window, and the PDF extraction that held it up is
    // ended.
    void fullTextReadingCanBeCancelled()
    {
        Library lib;
        QTemporaryDir dir;
        PdfText::SetCacheFolder(dir.filePath("cache"));
        const QString pidFile = dir.filePath("pid");
        // Writes its process id and then becomes the sleep itself through exec, so the recorded id
        // is that of the process which has to be ended.
        writeFile(dir.filePath("hang"), "#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 600\n");
        QFile::setPermissions(dir.filePath("hang"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        PdfText::SetToolPath(dir.filePath("hang"));
        lib.doc(lib.a, "慢.pdf", "国家法律", "01", "", "", "");
        writeFile(lib.file("国家法律/慢.pdf"), "%PDF-1.4\n");

        TFormLawMain *w = lib.f.start();
        Shown shown;
        script(shown, [](TFormQuery *q) {
            q->EdtFileStr->setText("Tax");
            return true;
        });
        QString title, button;
        QTimer poll;
        // The click below doesn't return while the search runs, so a timer looks for the display
        // and cancels it from within the event loop.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *progress = qobject_cast<QProgressDialog *>(top);
                // The display appears only after a while and may exist hidden before that; it is
                // left alone until it is visible.
                if (!progress || !progress->isVisible()) continue;
                title = progress->windowTitle();
                if (QPushButton *cancel = progress->findChild<QPushButton *>()) {
                    button = cancel->text();
                    cancel->click();
                }
                poll.stop();
            }
        });
        // Looks every 50 ms, so the cancel follows soon after the display appears.
        poll.start(50);
        QElapsedTimer t;
        t.start();
        w->Search()->RzBitBtn11->click();
        // Stops the timer also when no display came up; title and button are then empty and fail
        // the checks below.
        poll.stop();
        PdfText::SetToolPath(QString());
        PdfText::SetCacheFolder(QString());
        QVERIFY2(t.elapsed() < 20000, QByteArray::number(t.elapsed())); // not the extraction's 30 s
        QCOMPARE(title, QString("全文检索"));
        QCOMPARE(button, QString("取消"));
        QCOMPARE(shown.resultWindows, 0);
        // A cancelled search is not one without hits, so the notice about finding nothing must not
        // appear either.
        QVERIFY(lib.f.seam.shown.isEmpty());
        const QByteArray pid = readFile(pidFile).trimmed();
        QVERIFY(!pid.isEmpty());
        // The entry under /proc disappears once the process has ended and been collected, which
        // may take a moment after the command returns.
        QTRY_VERIFY(!QFileInfo::exists("/proc/" + QString::fromLatin1(pid)));
    }

    // A large catalogue holds up neither the start nor the clerk: the window reads it for the
    // index a slice at a time between events, and the index is ready once it has it all.
    void aLargeCatalogueIsReadForTheIndexBetweenEvents()
    {
        Library lib;
        // One recursive statement counts from 1 to 30000 and inserts a row for each number, which
        // with the three documents of the library makes 30003.
        lib.f.sql("with recursive n(i) as (select 1 union all select i + 1 from n where i < 30000) "
                  "insert into LawInfo (ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName) "
                  "select ?, 'bulk' || i || '.txt', '', '', '', '', '国家法律', '01' from n",
                  {lib.a});
        // Switched on before the start, because it is the main window that begins reading the
        // catalogue for the index.
        FullText::ContentIndex::SetEnabled(true);
        TFormLawMain *w = lib.f.start();
        const auto index = FullText::ContentIndex::ForLibrary(lib.f.lawDir());
        QVERIFY(index);
        // The start read the first slice only, and the list shows.
        QVERIFY(index->RefreshReadAfter() > 0);
        QVERIFY(!index->Ready());
        QCOMPARE(w->List()->LvwLaw->count(), 30003);
        // The waiting runs the event loop, and the remaining slices are read there. A plain sleep
        // would bring the index no further.
        QTRY_VERIFY_WITH_TIMEOUT(index->Ready(), 60000);
        QCOMPARE(index->Statistics().documents, 30003);
        QCOMPARE(index->RefreshReadAfter(), qint64(-1));
    }

    // With the content index on, as in the program: the start-up builds it in the background, and
    // the search through it finds what reading every file finds.
    void fullTextSearchThroughTheIndex()
    {
        Library lib;
        FullText::ContentIndex::SetEnabled(true);
        TFormLawMain *w = lib.f.start();
        const auto index = FullText::ContentIndex::ForLibrary(lib.f.lawDir());
        QVERIFY(index);
        // Lets the background work from the start-up finish, so the search below goes through a
        // ready index.
        index->WaitIdle();
        QVERIFY(index->Ready());
        // The index is also kept as a file on disk, not just in memory.
        QVERIFY(QFileInfo(FullText::ContentIndex::FileFor(lib.f.lawDir())).isFile());
        QCOMPARE(index->Statistics().documents, 3);
        Shown shown;
        script(shown, [](TFormQuery *q) {
            q->EdtFileStr->setText("税收,政策");
            return true;
        });
        w->Search()->RzBitBtn11->click();
        // Shut down and switched off before the results are compared, so that a failing check
        // doesn't leave the index on for later tests.
        FullText::ContentIndex::ShutdownAll();
        FullText::ContentIndex::SetEnabled(false);
        QCOMPARE(shown.captions, QStringList{"北京税收政策.txt"});
        QCOMPARE(shown.count, QString("共找到符合条件的纪录1条"));
    }

    void fullTextWithoutContentWordsListsByDetails()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        Shown shown;
        script(shown, [](TFormQuery *q) {
            // The content box is ticked from the start, but blanks give no words, so the details
            // alone choose the documents and no file has to match.
            q->EdtFileStr->setText("   ");
            q->RzCheckBox4->click();
            q->RbnAfter->click();
            // Compared as "2006": the dates 20060315 and 20070101 sort after it, 200512 sorts
            // before it and its document is left out.
            q->EdtDate2->setDateText("2006年  月  日");
            return true;
        });
        w->Search()->RzBitBtn11->click();
        QCOMPARE(shown.captions, (QStringList{"安全规定.Html", "北京税收政策.txt"}));
        // There is a list, but an empty one. That tells this full-text search apart from a general
        // one, which leaves no value at all.
        QVERIFY(shown.words && shown.words->isEmpty());
        // An empty word list shows the page itself, not a marked copy.
        QCOMPARE(shown.url, PageScheme::urlFor(lib.file("国家法律/安全规定.Html")));
        QVERIFY(!QFileInfo::exists(lib.f.appDir() + "Temp/TempFile.Html"));
    }
};

ZELVORA_GUI_TEST_MAIN(TestSearchWindow)
#include "tst_searchwindow.moc"
