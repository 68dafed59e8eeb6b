// The details dialog: the OK rules (file must exist when adding, GBK length limits), the
// remembered filter of its open-file dialog, the caseless filter patterns, the date tidy-up, and
// the remembered issuing units kept by the main window.
#include "TestSupport.h"
#include "app/FrmLawMain.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "location/ui/LocationCommand.h"
#include "search/ui/SearchCommands.h"
#include "viewer/ui/ViewerPane.h"
#include "widgets/Styled.h"
#include "library/CommaText.h"
#include "library/ui/FrmLawFile.h"
#include "library/ui/UiMaskDateEdit.h"
#include "storage/IniFile.h"
#include "storage/TextCodec.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include "library/DateText.h"
#include <QtTest>

using TestSupport::AppFixture;

namespace {

// Drives the form for a document's details and the main window's list of issuing units through
// their own controls and handlers, then compares results, messages and stored settings. Most form
// tests build a Dialog, fill the edits, press OK or browse, and read result(), the recorded texts
// or the settings file. File dialogs opened by the browse button are answered by a modal hook in
// place of a user. The tests of remembered units start the whole application through AppFixture
// and look at what SaveCallUnits leaves in the settings. Where leaving an edit matters, the window
// must be active first.
const QString kMissingFile = QStringLiteral("不能添加一个并不存在的文件！");
// The two figures in these texts are one limit counted in GBK bytes: a letter takes one byte and a
// Chinese character two, so 200 bytes hold 200 letters or 100 characters, and 50 bytes hold 50 or
// 25. The tests compare the whole text, so a new wording in the form has to be repeated here.
const QString kQueryTooLong = QStringLiteral("查询词最多不能超过200个字符(100个汉字)！");
const QString kUnitTooLong = QStringLiteral("发文单位最多不能超过200个字符(100个汉字)！");
const QString kCodeTooLong = QStringLiteral("发文号最多不能超过50个字符(25个汉字)！");

// A dialog over a settings file in its own temporary folder, with the message seam installed.
struct Dialog {
    // Declared first and so destroyed last: the folder with the settings and the test files
    // outlives the form that works on them.
    QTemporaryDir tmp;
    Msg::Seam seam;
    std::unique_ptr<TFormLawFile> dlg;

    Dialog()
    {
        // Installed before the form is built, so that a message is recorded in seam.shown from the
        // constructor onwards instead of waiting for somebody to close it.
        Msg::installSeam(&seam);
        dlg = std::make_unique<TFormLawFile>(ini());
    }
    ~Dialog()
    {
        // The form goes first, while the seam can still take a message from it; then the seam is
        // withdrawn before the member it points to is destroyed. The hook is cleared as well,
        // because the tests' lambdas capture locals by reference and must not be called once those
        // are gone.
        dlg.reset();
        Msg::installSeam(nullptr);
        Msg::setModalHook({});
    }
    // Gives the path without creating the file, so a test can also begin with no settings at all.
    QString ini() const { return tmp.path() + QStringLiteral("/LawConfig.ini"); }
    // Creates the file and returns its full path. One byte of content is enough where a test asks
    // for nothing but existence.
    QString file(const QString &name, const QByteArray &bytes = "x") const
    {
        const QString p = tmp.path() + QLatin1Char('/') + name;
        TestSupport::writeFile(p, bytes);
        return p;
    }
    QStringList texts() const
    {
        // Kept in the order shown, so after several refused attempts last() is the newest message
        // and size() counts the refusals.
        QStringList out;
        for (const Msg::Record &r : seam.shown) out << r.text;
        return out;
    }
    // Shows the dialog and waits until it has the focus, as a user sees it.
    bool showActive()
    {
        dlg->show();
        dlg->activateWindow();
        // Qt gives keyboard focus to a widget only in an active window. Without this wait the
        // tests that leave an edit, or ask where a refusal put the focus, would depend on the
        // speed of the window system; callers therefore check the returned value.
        return QTest::qWaitForWindowActive(dlg.get());
    }
};

// The patterns of a Qt name filter: the words inside its last parentheses.
QStringList patternsOf(const QString &nameFilter)
{
    // The last pair is taken because a label may have parentheses of its own: the first entry
    // reads "文本文件(*.txt;*.ini)" before its real patterns start. Text without a closed pair gives
    // an empty list, which then matches no file.
    const qsizetype open = nameFilter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = nameFilter.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open) return {};
    return nameFilter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Matches as strictly as the patterns are written. The expression made from a wildcard is
// anchored, so "*.doc" does not take "a.docx", and it heeds letter case, so "A.DOC" passes only if
// the pattern itself covers capitals.
bool filterTakes(const QString &nameFilter, const QString &fileName)
{
    for (const QString &p : patternsOf(nameFilter)) {
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(p));
        if (re.match(fileName).hasMatch()) return true;
    }
    return false;
}

// Repeats one character that takes two bytes in GBK, so chinese(100) is exactly 200 bytes and
// chinese(101) is 202.
QString chinese(int count)
{
    return QString(count, QChar(0x6CD5)); // 法
}

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data is not a test itself: it
// fills the table for the slot of the same name, which then runs once per row and fetches its
// columns by the names given there. A column renamed in one place must be renamed in the other.
class TestLawFile : public QObject {
    Q_OBJECT
private slots:
    void windowLayout()
    {
        Dialog d;
        TFormLawFile &w = *d.dlg;
        // The content is 536 by 200: the button panel checked below starts at 148 and is 52 high,
        // which ends at 200. The 14 in each direction comes on top of that.
        QCOMPARE(w.size(), QSize(536 + 14, 200 + 14));
        // Equal minimum and maximum mean the user cannot resize the form, so the fixed positions
        // below hold.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QCOMPARE(w.palette().color(QPalette::Window), QColor(132, 183, 234));
        QCOMPARE(w.EdtLawFileName->geometry(), QRect(78, 20, 411, 20));
        QCOMPARE(w.CmbUnit->geometry(), QRect(78, 80, 443, 20));
        QCOMPARE(w.EdtDate->geometry(), QRect(423, 108, 98, 20));
        QCOMPARE(w.RzPanel4->geometry(), QRect(0, 148, 536, 52));
        // Even an empty date carries its three unit characters, with blanks in the places of the
        // digits; this is the text to compare with, not an empty string.
        QCOMPARE(w.EdtDate->dateText(), QStringLiteral("    年  月  日"));
        QVERIFY(!w.RzBitBtn2->isEnabled());
        QVERIFY(w.CmbUnit->isEditable());
        // Every control is named for screen readers; each label leads to its control.
        const QList<std::pair<QLabel *, QWidget *>> pairs = {
            {w.RzLabel1, w.EdtLawFileName}, {w.RzLabel2, w.EdtQueryWord}, {w.RzLabel3, w.CmbUnit},
            {w.RzLabel4, w.EdtFileCode}, {w.RzLabel5, w.EdtDate}};
        // A label must be the control's accessible name plus a full-width colon, so changing a
        // caption means changing the accessible name with it.
        for (const auto &[label, control] : pairs) {
            QCOMPARE(label->buddy(), control);
            QCOMPARE(control->accessibleName() + QStringLiteral("："), label->text());
        }
        for (QWidget *b : {static_cast<QWidget *>(w.RzBitBtn1), static_cast<QWidget *>(w.RzBitBtn2),
                           static_cast<QWidget *>(w.RzBitBtn3)})
            QVERIFY(!b->accessibleName().isEmpty());
        // Cuts each entry at its last " (", which removes the patterns and keeps parentheses that
        // belong to the label, as in the first entry.
        QStringList shown;
        for (const QString &f : w.OpenDialog1->nameFilters()) shown << f.left(f.lastIndexOf(QStringLiteral(" (")));
        QCOMPARE(shown, QStringList({"文本文件(*.txt;*.ini)", "图片扫描文件", "Word,Excel文档", "HTML文件",
                                     "PDF文档", "所有类型文件"}));
        // With the details hidden, Qt does not show the patterns, which are spelled out for both
        // letter cases and would be hard to read.
        QVERIFY(w.OpenDialog1->testOption(QFileDialog::HideNameFilterDetails));
    }

    // Filling the list of remembered units leaves the unit box as it was: empty when adding.
    void unitListFillKeepsTheBoxText()
    {
        Dialog d;
        d.dlg->CmbUnit->addItems({"国务院", "人大"});
        QCOMPARE(d.dlg->CmbUnit->count(), 2);
        // An ordinary editable QComboBox selects its first item when an empty list is filled and
        // would show "国务院" here, a unit nobody has entered.
        QCOMPARE(d.dlg->CmbUnit->currentText(), QString());
        Dialog e;
        // The same with text typed before the list arrives: filling must not replace it.
        e.dlg->CmbUnit->setCurrentText("已输入");
        e.dlg->CmbUnit->addItems({"国务院"});
        QCOMPARE(e.dlg->CmbUnit->currentText(), QStringLiteral("已输入"));
        e.dlg->CmbUnit->setCurrentIndex(0); // picking from the list still works
        QCOMPARE(e.dlg->CmbUnit->currentText(), QStringLiteral("国务院"));
        // Adding to a list that has a chosen item must not move the choice either.
        e.dlg->CmbUnit->addItem("人大");
        QCOMPARE(e.dlg->CmbUnit->currentText(), QStringLiteral("国务院"));
    }

    void okFollowsTheFileName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks") << "   " << false;
        QTest::newRow("tab and blanks") << " \t " << false;
        QTest::newRow("one character") << "a" << true;
        // The file need not exist for this row: enabling the button depends on there being
        // something other than white space, while the disk is looked at when OK is pressed.
        QTest::newRow("name in blanks") << "  /tmp/a.txt  " << true;
    }
    void okFollowsTheFileName()
    {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        Dialog d;
        // Setting an empty text on an edit that is already empty emits no change signal. The
        // detour through "something" enables the button first, so the empty and blank rows prove
        // that it is disabled again.
        d.dlg->EdtLawFileName->setText(QStringLiteral("something"));
        d.dlg->EdtLawFileName->setText(text);
        QCOMPARE(d.dlg->RzBitBtn2->isEnabled(), enabled);
    }

    void fileToAddMustExist_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("existing file") << "file" << true;
        // Blanks around the name are ignored for the check, so a pasted path with stray blanks is
        // still found.
        QTest::newRow("existing file in blanks") << "padded" << true;
        QTest::newRow("missing file") << "missing" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("dangling link") << "link" << false;
        QTest::newRow("blanks only") << "blank" << false;
    }
    void fileToAddMustExist()
    {
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        Dialog d;
        // The name holds Chinese characters and a blank, so the accepted rows also cover paths
        // that are not plain ASCII.
        const QString file = d.file(QStringLiteral("文件 a.txt"));
        QString text;
        if (kind == "file") text = file;
        else if (kind == "padded") text = "  " + file + " ";
        else if (kind == "missing") text = d.tmp.path() + "/none.txt";
        else if (kind == "folder") { QDir().mkpath(d.tmp.path() + "/sub.txt"); text = d.tmp.path() + "/sub.txt"; }
        else if (kind == "link") { text = d.tmp.path() + "/gone.txt"; QFile::link(d.tmp.path() + "/nothing", text); }
        else text = "   ";
        // Shown so that the outcome can be seen: accepting hides the form, a refusal leaves it
        // open.
        d.dlg->show();
        d.dlg->EdtLawFileName->setText(text);
        // Calls the handler directly, since the button is disabled for the row with blanks and a
        // click would do nothing; the handler has to refuse that name by itself.
        d.dlg->RzBitBtn2Click();
        if (accepted) {
            QVERIFY(d.seam.shown.isEmpty());
            QCOMPARE(d.dlg->result(), int(QDialog::Accepted));
            QVERIFY(!d.dlg->isVisible());
        } else {
            QCOMPARE(d.texts(), QStringList({kMissingFile}));
            QCOMPARE(d.seam.shown.first().caption, QStringLiteral("信息"));
            QCOMPARE(d.seam.shown.first().icon, Msg::Icon::Information);
            QCOMPARE(d.seam.shown.first().buttons, Msg::Buttons::Ok);
            QVERIFY(d.dlg->isVisible());
            // Rejected is also the value a QDialog starts with. Together with the visible window
            // it means that nothing was accepted, not that the form was cancelled.
            QCOMPARE(d.dlg->result(), int(QDialog::Rejected));
            QCOMPARE(d.dlg->EdtLawFileName->text(), text); // nothing typed is lost
        }
    }

    void modifyModeChecksOnlyTheLengths()
    {
        Dialog d;
        d.dlg->EdtLawFileName->setText(QStringLiteral("不在磁盘上.Html"));
        // The disabled name edit is all that sets this test apart from adding a missing file. With
        // it the form takes the document as an existing one and accepts a name that is not on the
        // disk.
        d.dlg->EdtLawFileName->setEnabled(false);
        d.dlg->show();
        d.dlg->RzBitBtn2Click();
        QVERIFY(d.seam.shown.isEmpty());
        QCOMPARE(d.dlg->result(), int(QDialog::Accepted));
    }

    void lengthLimits_data()
    {
        QTest::addColumn<int>("field"); // 0 subject words, 1 issuing unit, 2 document number
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::newRow("words 200 letters") << 0 << QString(200, 'a') << "";
        QTest::newRow("words 201 letters") << 0 << QString(201, 'a') << kQueryTooLong;
        QTest::newRow("words 100 Chinese") << 0 << chinese(100) << "";
        QTest::newRow("words 101 Chinese") << 0 << chinese(101) << kQueryTooLong;
        // Blanks count: 99 characters make 198 bytes and the two blanks bring it to 200, which
        // still fits. In the next row 200 bytes and one blank make 201, so the text is measured
        // untrimmed.
        QTest::newRow("words 99 Chinese and 2 blanks") << 0 << " " + chinese(99) + " " << "";
        QTest::newRow("words 100 Chinese and a blank") << 0 << chinese(100) + " " << kQueryTooLong;
        QTest::newRow("unit 200 letters") << 1 << QString(200, 'b') << "";
        QTest::newRow("unit 201 letters") << 1 << QString(201, 'b') << kUnitTooLong;
        QTest::newRow("unit 100 Chinese") << 1 << chinese(100) << "";
        QTest::newRow("unit 101 Chinese") << 1 << chinese(101) << kUnitTooLong;
        QTest::newRow("code 50 digits") << 2 << QString(50, '7') << "";
        QTest::newRow("code 51 digits") << 2 << QString(51, '7') << kCodeTooLong;
        QTest::newRow("code 25 Chinese") << 2 << chinese(25) << "";
        // Mixed text shows that bytes are counted and not characters: 24 times 2 plus 3 is 51,
        // over the limit of 50, though the text has just 27 characters.
        QTest::newRow("code 24 Chinese and 3 letters") << 2 << chinese(24) + "abc" << kCodeTooLong;
    }
    void lengthLimits()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Dialog d;
        QVERIFY(d.showActive());
        // The file has to exist, or the missing-file message would come before the limit under
        // test.
        d.dlg->EdtLawFileName->setText(d.file("a.txt"));
        QWidget *control = nullptr;
        switch (field) {
        case 0: d.dlg->EdtQueryWord->setText(text); control = d.dlg->EdtQueryWord; break;
        case 1: d.dlg->CmbUnit->setCurrentText(text); control = d.dlg->CmbUnit; break;
        default: d.dlg->EdtFileCode->setText(text); control = d.dlg->EdtFileCode; break;
        }
        // Puts the focus somewhere else, so that finding it on the offending control afterwards is
        // the work of the refusal.
        d.dlg->EdtLawFileName->setFocus();
        d.dlg->RzBitBtn2Click();
        if (message.isEmpty()) {
            QVERIFY(d.seam.shown.isEmpty());
            QCOMPARE(d.dlg->result(), int(QDialog::Accepted));
        } else {
            QCOMPARE(d.texts(), QStringList({message}));
            QVERIFY(d.dlg->isVisible());
            // For the unit box the focus may be reported on the box itself or on the line edit
            // inside it; both are accepted.
            QVERIFY(d.dlg->focusWidget() == control || d.dlg->focusWidget()->parentWidget() == control);
        }
    }

    void firstFailingLimitIsTheOneShown()
    {
        Dialog d;
        QVERIFY(d.showActive());
        d.dlg->EdtLawFileName->setText(d.file("a.txt"));
        // Three limits are broken together: 202 bytes of words, 300 of unit and 80 of number. One
        // message and the focus on the words show that checking stops at the first failure.
        d.dlg->EdtQueryWord->setText(chinese(101));
        d.dlg->CmbUnit->setCurrentText(chinese(150));
        d.dlg->EdtFileCode->setText(QString(80, 'x'));
        d.dlg->RzBitBtn2Click();
        QCOMPARE(d.texts(), QStringList({kQueryTooLong}));
        QCOMPARE(d.dlg->focusWidget(), d.dlg->EdtQueryWord);
        // Once the words fit, the unit is next.
        d.dlg->EdtQueryWord->setText(chinese(100));
        // The words are now 200 bytes and pass, while the unit still has its 300 and the number
        // its 80, so the message must name the unit.
        d.dlg->RzBitBtn2Click();
        QCOMPARE(d.texts().last(), kUnitTooLong);
        QCOMPARE(d.dlg->result(), int(QDialog::Rejected));
    }

    void anImpossibleDateIsRefusedAsTyped()
    {
        Dialog d;
        QVERIFY(d.showActive());
        d.dlg->EdtLawFileName->setText(d.file("a.txt"));
        d.dlg->EdtQueryWord->setText("words");
        d.dlg->EdtDate->setDateText(QStringLiteral("2023年13月99日"));
        // Called directly, as if the focus had left. Month 13 and day 99 stay as they were,
        // because tidying them away would hide the mistake from the user.
        d.dlg->EdtDateExit(); // leaving the edit keeps it for the user to correct
        QCOMPARE(d.dlg->EdtDate->dateText(), QStringLiteral("2023年13月99日"));
        d.dlg->RzBitBtn2Click();
        QCOMPARE(d.texts(), QStringList({DateText::ImpossibleDateText()}));
        QCOMPARE(d.dlg->result(), int(QDialog::Rejected));
        QCOMPARE(d.dlg->focusWidget(), d.dlg->EdtDate);
        // Month and day are each in range here, but February 2023 has 28 days: the date is checked
        // as a whole, and the count of messages rises to two.
        d.dlg->EdtDate->setDateText(QStringLiteral("2023年02月30日"));
        d.dlg->RzBitBtn2Click();
        QCOMPARE(d.texts().size(), 2);
        QCOMPARE(d.dlg->result(), int(QDialog::Rejected));
        // 2024 is a leap year, so the 29th of February exists and the same form, refused twice,
        // now closes.
        d.dlg->EdtDate->setDateText(QStringLiteral("2024年02月29日"));
        d.dlg->RzBitBtn2Click();
        QCOMPARE(d.dlg->result(), int(QDialog::Accepted));
    }

    void enterConfirmsAndEscapeCancels()
    {
        Dialog d;
        QVERIFY(d.showActive());
        d.dlg->EdtLawFileName->setText(d.file("a.txt"));
        // Enter in the date edit confirms the date tidied, as leaving the edit would have.
        d.dlg->EdtDate->setDateText(QStringLiteral("2006年3 月  日"));
        // The focus arrives through the event loop, so the test polls for it before sending the
        // key.
        d.dlg->EdtDate->setFocus();
        QTRY_VERIFY(d.dlg->EdtDate->hasFocus());
        QTest::keyClick(d.dlg->EdtDate, Qt::Key_Return);
        QCOMPARE(d.dlg->result(), int(QDialog::Accepted));
        // The month "3 " becomes "03" and the blank day stays blank: a date without a day is
        // complete enough to be accepted.
        QCOMPARE(d.dlg->EdtDate->dateText(), QStringLiteral("2006年03月  日"));

        Dialog e;
        QVERIFY(e.showActive());
        e.dlg->EdtQueryWord->setFocus();
        QTRY_VERIFY(e.dlg->EdtQueryWord->hasFocus());
        // No file name was entered in this second form, which keeps OK disabled, so Enter must
        // neither close the form nor raise a message.
        QTest::keyClick(e.dlg->EdtQueryWord, Qt::Key_Return); // OK is disabled: nothing happens
        QVERIFY(e.dlg->isVisible());
        QTest::keyClick(e.dlg->EdtQueryWord, Qt::Key_Escape);
        QVERIFY(!e.dlg->isVisible());
        QCOMPARE(e.dlg->result(), int(QDialog::Rejected));
        QVERIFY(e.seam.shown.isEmpty());
    }

    // Every way of confirming tidies the date first: Enter in the date edit, Enter elsewhere, 确定.
    void confirmingTidiesTheDate_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        // The year has four places, so the fifth digit of "20235" is carried into the month and
        // becomes "05"; the day stays blank.
        QTest::newRow("enter in the date edit") << "date" << "20235年  月  日" << "2023年05月  日";
        QTest::newRow("enter in the subject words") << "words" << "2006年 3月 5日" << "2006年03月05日";
        QTest::newRow("ok button") << "ok" << "2006年3 月 5日" << "2006年03月05日";
    }
    void confirmingTidiesTheDate()
    {
        QFETCH(QString, how);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        Dialog d;
        QVERIFY(d.showActive());
        d.dlg->EdtLawFileName->setText(d.file("a.txt"));
        d.dlg->EdtDate->setFocus();
        QTRY_VERIFY(d.dlg->EdtDate->hasFocus());
        d.dlg->EdtDate->setDateText(typed);
        if (how == "date") {
            QTest::keyClick(d.dlg->EdtDate, Qt::Key_Return);
        } else if (how == "words") {
            d.dlg->EdtQueryWord->setFocus();
            QTRY_VERIFY(d.dlg->EdtQueryWord->hasFocus());
            // Moving the focus has just run the tidying of the date edit. Setting the raw text
            // again makes sure that the tidy date found at the end comes from confirming.
            d.dlg->EdtDate->setDateText(typed); // as typed, untidied by the exit
            QTest::keyClick(d.dlg->EdtQueryWord, Qt::Key_Return);
        } else {
            // click() presses the button without moving the focus, so the date edit has not been
            // left when the handler starts.
            d.dlg->RzBitBtn2->click();
        }
        QCOMPARE(d.dlg->result(), int(QDialog::Accepted));
        QCOMPARE(d.dlg->EdtDate->dateText(), after);
    }

    // The issuing-unit box offers the remembered units in a list; the typed text stands unless
    // one of them is chosen.
    void unitBoxCompletesFromAList()
    {
        Dialog d;
        d.dlg->CmbUnit->addItems({QStringLiteral("国务院办公厅"), QStringLiteral("北京市")});
        QVERIFY(d.showActive());
        // Completion in a list leaves the typed text alone; inline completion would write the rest
        // of a name into the box.
        QCOMPARE(d.dlg->CmbUnit->completer()->completionMode(), QCompleter::PopupCompletion);
        d.dlg->CmbUnit->setFocus();
        QTRY_VERIFY(d.dlg->CmbUnit->hasFocus());
        TestSupport::typeText(d.dlg->CmbUnit->lineEdit(), QStringLiteral("国务院"));
        QCOMPARE(d.dlg->CmbUnit->currentText(), QStringLiteral("国务院"));
        QAbstractItemView *popup = d.dlg->CmbUnit->completer()->popup();
        QTRY_VERIFY(popup->isVisible());
        // The popup's model holds the matches, not the whole list: "北京市" does not contain the
        // typed text and is left out.
        QCOMPARE(popup->model()->rowCount(), 1);
        QCOMPARE(popup->model()->index(0, 0).data().toString(), QStringLiteral("国务院办公厅"));
        // Leaving the box keeps what was typed.
        QTest::keyClick(popup, Qt::Key_Escape);
        QTRY_VERIFY(!popup->isVisible());
        // An editable box must not swap the typed "国务院" for the longer remembered name once the
        // focus is gone.
        d.dlg->EdtFileCode->setFocus();
        QTRY_VERIFY(d.dlg->EdtFileCode->hasFocus());
        QCOMPARE(d.dlg->CmbUnit->currentText(), QStringLiteral("国务院"));

        // Choosing the suggestion takes it; a part from within a name finds it too.
        d.dlg->CmbUnit->setFocus();
        QTRY_VERIFY(d.dlg->CmbUnit->hasFocus());
        d.dlg->CmbUnit->lineEdit()->clear();
        // These two characters stand inside "国务院办公厅", not at its start, so a match on beginnings
        // would leave the popup closed.
        TestSupport::typeText(d.dlg->CmbUnit->lineEdit(), QStringLiteral("办公"));
        QTRY_VERIFY(popup->isVisible());
        // The keys go to the popup, which is a window of its own. Down marks the first suggestion
        // and Return takes it.
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(d.dlg->CmbUnit->currentText(), QStringLiteral("国务院办公厅"));
        QVERIFY(d.dlg->isVisible()); // choosing is no confirming
    }

    void readOpenIndex_data()
    {
        QTest::addColumn<QByteArray>("ini"); // empty: no file
        QTest::addColumn<int>("index");
        QTest::newRow("no file") << QByteArray() << 0;
        QTest::newRow("no key") << QByteArray("[Config]\r\nLawDir=/x\r\n") << 0;
        QTest::newRow("empty value") << QByteArray("[Config]\r\nOpenIndex=\r\n") << 0;
        QTest::newRow("not a number") << QByteArray("[Config]\r\nOpenIndex=abc\r\n") << 0;
        // The value must be a number from end to end: "3x" gives 0 and not 3, while blanks around
        // a number are accepted, as the row with 5 shows.
        QTest::newRow("number and text") << QByteArray("[Config]\r\nOpenIndex=3x\r\n") << 0;
        QTest::newRow("three") << QByteArray("[Config]\r\nOpenIndex=3\r\n") << 3;
        QTest::newRow("blanks around") << QByteArray("[Config]\r\nOpenIndex = 5 \r\n") << 5;
        QTest::newRow("other section") << QByteArray("[Other]\r\nOpenIndex=4\r\n") << 0;
        // Section and key are found whatever their letter case, as is usual for INI files.
        QTest::newRow("key in other case") << QByteArray("[config]\r\nopenindex=2\r\n") << 2;
    }
    void readOpenIndex()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, index);
        Dialog d;
        // Written after the form was built: ReadOpenIndex looks at the file when it is called, so
        // nothing read earlier can stand in for it.
        if (!ini.isEmpty()) TestSupport::writeFile(d.ini(), ini);
        QCOMPARE(d.dlg->ReadOpenIndex(), index);
    }

    void writeOpenIndexKeepsTheRest()
    {
        Dialog d;
        // The settings are stored in GBK, hence the conversion. Both neighbours hold Chinese text,
        // so a rewrite in another encoding would spoil them and be noticed.
        TestSupport::writeFile(d.ini(), Gbk::fromUnicode("[Config]\r\nLawDir=/库\r\nCallUnit=甲,乙\r\n"));
        d.dlg->WriteOpenIndex(4);
        QCOMPARE(d.dlg->ReadOpenIndex(), 4);
        QCOMPARE(IniFile::readString(d.ini(), "Config", "LawDir"), QStringLiteral("/库"));
        QCOMPARE(IniFile::readString(d.ini(), "Config", "CallUnit"), QStringLiteral("甲,乙"));
    }

    // The browse button starts the open-file dialog on the remembered entry; an index outside
    // the list starts it on the first.
    void browseStartsOnTheRememberedEntry_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("entry");
        // A null string stands for an absent key; the test writes nothing in that case.
        QTest::newRow("none") << QString() << 1;
        QTest::newRow("zero") << "0" << 1;
        QTest::newRow("two") << "2" << 2;
        QTest::newRow("six") << "6" << 6;
        // The filter has six entries counted from 1, so 7 and -1 lie outside and 0 means nothing
        // remembered; these rows all start on entry 1.
        QTest::newRow("seven") << "7" << 1;
        QTest::newRow("negative") << "-1" << 1;
        QTest::newRow("text") << "pdf" << 1;
    }
    void browseStartsOnTheRememberedEntry()
    {
        QFETCH(QString, stored);
        QFETCH(int, entry);
        Dialog d;
        if (!stored.isNull()) IniFile::writeString(d.ini(), "Config", "OpenIndex", stored);
        // No entry has this number, so the comparison fails if no file dialog ever reaches the
        // hook.
        int startedOn = -1;
        // The hook is called in place of the modal loop and its return value is taken as the
        // dialog's result. The chosen entry has to be read in here, while the dialog is open.
        Msg::setModalHook([&](QDialog *dlg) {
            if (auto *fd = qobject_cast<QFileDialog *>(dlg))
                startedOn = TFormLawFile::nameFilterIndex(fd->nameFilters(), fd->selectedNameFilter());
            return int(QDialog::Rejected);
        });
        d.dlg->RzBitBtn1Click();
        QCOMPARE(startedOn, entry);
    }

    void browseCancelledChangesNothing()
    {
        Dialog d;
        IniFile::writeString(d.ini(), "Config", "OpenIndex", "2");
        // The file is compared byte for byte, so even a rewrite that leaves the remembered number
        // alone but changes the layout would be found.
        const QByteArray before = TestSupport::readFile(d.ini());
        d.dlg->EdtLawFileName->setText(QStringLiteral("/已有/名称.txt"));
        Msg::setModalHook([&](QDialog *dlg) {
            auto *fd = qobject_cast<QFileDialog *>(dlg);
            if (fd) { // a file was pointed at, then the dialog cancelled
                // Both things that an accepted dialog would hand over are set, another entry and a
                // file, so a form that ignores the result would change the name or the stored 2.
                fd->selectNameFilter(fd->nameFilters().at(4));
                fd->selectFile(d.file("b.pdf"));
            }
            return int(QDialog::Rejected);
        });
        d.dlg->RzBitBtn1Click();
        QCOMPARE(d.dlg->EdtLawFileName->text(), QStringLiteral("/已有/名称.txt"));
        QCOMPARE(TestSupport::readFile(d.ini()), before);
    }

    void browsePickedFileAndEntryAreKept()
    {
        Dialog d;
        const QString pdf = d.file("规定 2006.PDF");
        Msg::setModalHook([&](QDialog *dlg) {
            auto *fd = qobject_cast<QFileDialog *>(dlg);
            if (!fd) return int(QDialog::Rejected);
            fd->selectNameFilter(fd->nameFilters().at(4)); // PDF文档
            fd->selectFile(pdf);
            return int(QDialog::Accepted);
        });
        QVERIFY(!d.dlg->RzBitBtn2->isEnabled());
        d.dlg->RzBitBtn1Click();
        QCOMPARE(d.dlg->EdtLawFileName->text(), pdf);
        QVERIFY(d.dlg->RzBitBtn2->isEnabled());
        // The list in the dialog counts from 0 and the setting from 1, so at(4) is stored as 5.
        // The next browse then starts on the same entry.
        QCOMPARE(IniFile::readString(d.ini(), "Config", "OpenIndex"), QStringLiteral("5"));
        QCOMPARE(d.dlg->ReadOpenIndex(), 5);
        QVERIFY(d.seam.shown.isEmpty());
    }

    void filterPatternsIgnoreLetterCase_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("txt") << 1 << "a.txt" << true;
        QTest::newRow("TXT") << 1 << "A.TXT" << true;
        QTest::newRow("Ini") << 1 << "x.Ini" << true;
        QTest::newRow("ini") << 1 << "x.ini" << true;
        QTest::newRow("doc under text") << 1 << "a.doc" << false;
        QTest::newRow("JPEG") << 2 << "p.JPEG" << true;
        QTest::newRow("Tif") << 2 << "p.Tif" << true;
        // The picture entry offers every common kind the pane shows.
        QTest::newRow("png") << 2 << "p.png" << true;
        QTest::newRow("PNG") << 2 << "P.PNG" << true;
        QTest::newRow("webp") << 2 << "p.webp" << true;
        QTest::newRow("tiff") << 2 << "p.TIFF" << true;
        QTest::newRow("gif") << 2 << "p.gif" << true;
        QTest::newRow("pdf under pictures") << 2 << "p.pdf" << false;
        QTest::newRow("DOC") << 3 << "A.DOC" << true;
        QTest::newRow("Doc") << 3 << "a.Doc" << true;
        QTest::newRow("XLS") << 3 << "B.XLS" << true;
        QTest::newRow("docx") << 3 << "a.docx" << true;
        QTest::newRow("WPS") << 3 << "a.WPS" << true;
        QTest::newRow("Xlsx") << 3 << "b.Xlsx" << true;
        QTest::newRow("et") << 3 << "b.et" << true;
        // Shows that the Office entry is a list of chosen kinds and not a catch-all.
        QTest::newRow("pptx under Office") << 3 << "c.pptx" << false;
        QTest::newRow("HTML") << 4 << "P.HTML" << true;
        QTest::newRow("Htm") << 4 << "p.Htm" << true;
        QTest::newRow("PDF") << 5 << "Q.PDF" << true;
        QTest::newRow("any with dot") << 6 << "z.bin" << true;
        // A name without a dot must pass too, so the last entry needs a bare "*"; "*.*" would miss
        // this file in the comparison used here.
        QTest::newRow("any without dot") << 6 << "README" << true;
    }
    void filterPatternsIgnoreLetterCase()
    {
        QFETCH(int, entry);
        QFETCH(QString, name);
        QFETCH(bool, taken);
        // Built from the static functions, so no form is needed. Entries count from 1 in the
        // table, hence entry - 1.
        const QStringList filters = TFormLawFile::qtNameFilters(TFormLawFile::openDialogFilter());
        QCOMPARE(filters.size(), 6);
        QCOMPARE(filterTakes(filters.at(entry - 1), name), taken);
    }

    // The real file dialog lists upper-case names under the Word and Excel entry.
    void fileDialogListsUpperCaseNames()
    {
        Dialog d;
        for (const char *n : {"A.DOC", "b.doc", "C.Xls", "d.txt", "e.docx", "f.pptx"}) d.file(QString::fromLatin1(n));
        QFileDialog *fd = d.dlg->OpenDialog1;
        fd->setDirectory(d.tmp.path());
        fd->selectNameFilter(fd->nameFilters().at(2));
        // The model is a child of Qt's own file dialog. A native dialog of the platform would have
        // none, and the test stops here.
        auto *model = fd->findChild<QFileSystemModel *>();
        QVERIFY(model);
        fd->show();
        const QModelIndex dir = model->index(d.tmp.path());
        // The names are sorted because the order of rows in the model is not the point; this sort
        // puts capitals before small letters, so "C.Xls" stands before "b.doc".
        auto listed = [&] {
            QStringList names;
            for (int i = 0; i < model->rowCount(dir); ++i) names << model->index(i, 0, dir).data().toString();
            names.sort();
            return names;
        };
        // QFileSystemModel reads folders in a thread of its own, so the list fills some time after
        // show() and has to be polled.
        QTRY_COMPARE(listed(), QStringList({"A.DOC", "C.Xls", "b.doc", "e.docx"}));
        fd->hide();
    }

    void leavingTheDateEditTidiesIt_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        QTest::newRow("untouched") << "    年  月  日" << "    年  月  日";
        QTest::newRow("one-digit places") << "2006年 3月 5日" << "2006年03月05日";
        // A year begun with one digit is filled up with zeros on the right, giving 2000 and not
        // 0002.
        QTest::newRow("year with first digit") << "2   年  月  日" << "2000年  月  日";
        // An impossible date is kept as typed, to be corrected: confirming refuses it.
        QTest::newRow("month over 12") << "2006年13月15日" << "2006年13月15日";
        QTest::newRow("day over 31") << "2006年03月32日" << "2006年03月32日";
        // 2006 is no leap year, so this day does not exist although month and day are each within
        // range.
        QTest::newRow("day beyond the month") << "2006年02月29日" << "2006年02月29日";
        QTest::newRow("whole date") << "2006年03月15日" << "2006年03月15日";
    }
    void leavingTheDateEditTidiesIt()
    {
        QFETCH(QString, typed);
        QFETCH(QString, after);
        Dialog d;
        QVERIFY(d.showActive());
        d.dlg->EdtDate->setFocus();
        QTRY_VERIFY(d.dlg->EdtDate->hasFocus());
        d.dlg->EdtDate->setDateText(typed);
        QCOMPARE(d.dlg->EdtDate->dateText(), typed); // nothing tidied while the focus stays
        // Tab moves the focus on as a user would, so this covers the link from losing the focus to
        // the tidying and not just the handler.
        QTest::keyClick(d.dlg->EdtDate, Qt::Key_Tab);
        QTRY_VERIFY(!d.dlg->EdtDate->hasFocus());
        QCOMPARE(d.dlg->EdtDate->dateText(), after);
    }

    // The remembered issuing units, kept by the main window in "CallUnit".
    void savedUnits_data()
    {
        QTest::addColumn<QString>("stored"); // null: no key
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first unit") << QString() << "国务院" << "国务院";
        // Units are the same whatever their letter case, and the spelling stored first stays:
        // "Beta" does not replace "BETA".
        QTest::newRow("same but for case") << "alpha,BETA" << "Beta" << "alpha,BETA";
        QTest::newRow("new unit sorted in") << "alpha,BETA" << "gamma" << "alpha,BETA,gamma";
        QTest::newRow("new unit in front") << "beta,gamma" << "Alpha" << "Alpha,beta,gamma";
        // Saving also cleans the stored list: "B" repeats "b" and goes, the earlier spelling
        // stays, and the rest is sorted together with the new unit.
        QTest::newRow("duplicates collapse") << "b,a,B" << "c" << "a,b,c";
        QTest::newRow("unit with a blank") << "alpha" << "b c" << "alpha,\"b c\"";
        QTest::newRow("Chinese unit with a blank") << QString() << "省 政府" << "\"省 政府\"";
        // A quote inside a unit is doubled and the whole is put in quotes, so a"b is stored as
        // "a""b".
        QTest::newRow("unit with a quote") << QString() << "a\"b" << "\"a\"\"b\"";
    }
    void savedUnits()
    {
        QFETCH(QString, stored);
        QFETCH(QString, unit);
        QFETCH(QString, expected);
        AppFixture f;
        TFormLawMain *w = f.start();
        // Written after the start of the application, so SaveCallUnits has to work on the list in
        // the file at the time of the call.
        if (!stored.isNull()) IniFile::writeString(w->SettingsFile(), "Config", "CallUnit", stored);
        w->List()->SaveCallUnits(unit);
        QCOMPARE(IniFile::readString(w->SettingsFile(), "Config", "CallUnit"), expected);
        QCOMPARE(w->List()->LoadCallUnits(), expected);
        QVERIFY(CommaText::Read(w->List()->LoadCallUnits()).contains(unit, Qt::CaseInsensitive));
    }

    void unitWithBlanksComesBackWhole()
    {
        AppFixture f;
        TFormLawMain *w = f.start();
        w->List()->SaveCallUnits(QStringLiteral("北京 市 人大"));
        w->List()->SaveCallUnits(QStringLiteral("甲"));
        QStringList units = CommaText::Read(w->List()->LoadCallUnits());
        QVERIFY(units.contains(QStringLiteral("北京 市 人大")));
        // Two units, the long one and 甲. Had the first been stored without quotes and split at its
        // blanks, four would come back.
        QCOMPARE(units.size(), 2);
        // The stored line is GBK text.
        QVERIFY(TestSupport::readFile(w->SettingsFile()).contains(Gbk::fromUnicode(QStringLiteral("\"北京 市 人大\""))));
    }

    void loadCallUnitsWithoutKeyIsEmpty()
    {
        AppFixture f;
        TFormLawMain *w = f.start();
        QCOMPARE(w->List()->LoadCallUnits(), QString());
        QVERIFY(CommaText::Read(w->List()->LoadCallUnits()).isEmpty());
    }

    // A stored list at the reading limit may be cut off; it is left as it is rather than cut for good.
    void overlongUnitListIsNotCut()
    {
        AppFixture f;
        TFormLawMain *w = f.start();
        QStringList many;
        // Each name takes 7 bytes in GBK, so 400 names and 399 commas make a value of 2800 + 399 =
        // 3199 bytes.
        for (int i = 0; i < 400; ++i) many << QStringLiteral("单位%1").arg(i, 3, 10, QLatin1Char('0'));
        const QByteArray line = "[Config]\r\nCallUnit=" + Gbk::fromUnicode(many.join(',')) + "\r\n";
        TestSupport::writeFile(w->SettingsFile(), line);
        w->List()->SaveCallUnits(QStringLiteral("新单位"));
        // The whole file is unchanged, so the new unit is not remembered: giving up one entry is
        // preferred to losing the tail of the list.
        QCOMPARE(TestSupport::readFile(w->SettingsFile()), line);
    }
};

ZELVORA_GUI_TEST_MAIN(TestLawFile)
#include "tst_lawfile.moc"
