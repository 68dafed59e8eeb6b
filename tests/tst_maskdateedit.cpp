#include "library/DateText.h"
#include "library/ui/UiMaskDateEdit.h"

#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

namespace {
QString t(const char *s)
{
    return QString::fromUtf8(s).replace(QLatin1Char('_'), QLatin1Char(' '));
}

// Types each character as a key press, also those beyond Latin-1 (which keyClicks refuses).
void typeText(QWidget *widget, const QString &text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A window with the date edit and one other edit to move the focus to.
struct Window {
    QWidget window;
    TMaskDateEdit *date = new TMaskDateEdit;
    QLineEdit *other = new QLineEdit;

    Window()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(date);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
    }

    bool focusDate()
    {
        date->setFocus(Qt::TabFocusReason);
        return QTest::qWaitFor([this] { return date->hasFocus(); });
    }
    // Leaves the date edit with the Tab key, as a user does.
    bool leaveDate()
    {
        QTest::keyClick(date, Qt::Key_Tab);
        return QTest::qWaitFor([this] { return other->hasFocus(); });
    }
};
} // namespace

class TestMaskDateEdit : public QObject
{
    Q_OBJECT

private slots:
    void startsEmpty();
    void roundTripOfEditTexts_data();
    void roundTripOfEditTexts();
    void emptyTextEmptiesAllPlaces();
    void oddTextsGiveElevenCharacters_data();
    void oddTextsGiveElevenCharacters();

    void typingFillsPlaces_data();
    void typingFillsPlaces();
    void fullWidthDigitsBecomeAscii();

    void exitedOnEveryFocusOut();
    void popupOrOtherWindowIsNoExit();
    void tidyOnExit();
    void closingTheWindowIsNoExit();
};

void TestMaskDateEdit::startsEmpty()
{
    TMaskDateEdit edit;
    QCOMPARE(edit.dateText(), DateText::emptyDate());
    QCOMPARE(edit.displayText(), QString::fromUtf8("____年__月__日"));
}

void TestMaskDateEdit::roundTripOfEditTexts_data()
{
    QTest::addColumn<QString>("text");
    for (const char *s : {"2006年03月15日", "2006年03月__日", "2006年__月__日", "2006年00月15日", "2006年03月00日",
                          "____年__月__日", "2006年__月15日", "2006年_3月_5日", "2006年3_月5_日", "2_6_年__月__日",
                          "2060年__月__日", "20__年12月__日", "2000年12月__日", "_006年05月01日", "0006年05月01日",
                          "2006年13月15日", "2006年0_月15日", "2006年03月32日", "2006年03月01日", "2006年03月0_日",
                          "2006年3_月__日", "__12年03月01日", "_0_1年_0月_1日", "____年__月_1日", "____年_1月__日"})
        QTest::newRow(s) << t(s);
}

void TestMaskDateEdit::roundTripOfEditTexts()
{
    QFETCH(QString, text);
    TMaskDateEdit edit;
    edit.setDateText(text);
    QCOMPARE(edit.dateText(), text);
    // And from the stored form, as a dialog is filled: the edit shows the parts in their places.
    const QString shown = DateText::DbDateToMaskText(DateText::MaskDateToDb(text));
    edit.setDateText(shown);
    QCOMPARE(edit.dateText(), shown);
}

void TestMaskDateEdit::emptyTextEmptiesAllPlaces()
{
    TMaskDateEdit edit;
    edit.setDateText(t("2006年03月15日"));
    edit.setDateText(QString());
    QCOMPARE(edit.dateText(), DateText::emptyDate());
}

void TestMaskDateEdit::oddTextsGiveElevenCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("one digit") << QStringLiteral("2");
    QTest::newRow("letters") << QStringLiteral("abcdefghijklmnop");
    QTest::newRow("digits only") << QStringLiteral("20060315123");
    QTest::newRow("stripped text") << QString::fromUtf8("2006年3月5日");
    QTest::newRow("surrogate pairs") << QString::fromUtf8("😀😀年😀月😀日");
    QTest::newRow("full-width digits") << QString::fromUtf8("２００６年０３月１５日");
    QTest::newRow("control characters") << QStringLiteral("\t\n\r") + QChar(0);
}

void TestMaskDateEdit::oddTextsGiveElevenCharacters()
{
    QFETCH(QString, text);
    TMaskDateEdit edit;
    edit.setDateText(text);
    const QString shown = edit.dateText();
    QCOMPARE(shown.size(), 11);
    QCOMPARE(shown.mid(4, 1) + shown.mid(7, 1) + shown.mid(10, 1), QString::fromUtf8("年月日"));
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        QVERIFY2(shown.at(i) == QLatin1Char(' ') || (shown.at(i) >= QLatin1Char('0') && shown.at(i) <= QLatin1Char('9')),
                 qPrintable(shown));
}

void TestMaskDateEdit::typingFillsPlaces_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole date") << QStringLiteral("20060315") << t("2006年03月15日");
    QTest::newRow("year and half a month") << QStringLiteral("20063") << t("2006年3_月__日");
    QTest::newRow("letters are refused") << QStringLiteral("2a0b0-6") << t("2006年__月__日");
    QTest::newRow("literals typed are skipped") << QString::fromUtf8("2006年03月") << t("2006年03月__日");
}

void TestMaskDateEdit::typingFillsPlaces()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    Window w;
    QVERIFY(w.focusDate());
    QTest::keyClick(w.date, Qt::Key_Home);
    typeText(w.date, keys);
    QCOMPARE(w.date->dateText(), text);
}

void TestMaskDateEdit::fullWidthDigitsBecomeAscii()
{
    Window w;
    QVERIFY(w.focusDate());
    QTest::keyClick(w.date, Qt::Key_Home);
    typeText(w.date, QString::fromUtf8("２００６"));
    QCOMPARE(w.date->dateText(), t("2006年__月__日"));
}

void TestMaskDateEdit::exitedOnEveryFocusOut()
{
    Window w;
    QSignalSpy exited(w.date, &TMaskDateEdit::exited);
    QVERIFY(w.focusDate());
    QTest::keyClicks(w.date, QStringLiteral("2006"));
    QVERIFY(w.leaveDate());
    QCOMPARE(exited.count(), 1);
    // Unchanged this time: the exit still counts.
    QVERIFY(w.focusDate());
    QVERIFY(w.leaveDate());
    QCOMPARE(exited.count(), 2);
    // Leaving by a click or from code is an exit too.
    QVERIFY(w.focusDate());
    w.other->setFocus(Qt::MouseFocusReason);
    QCOMPARE(exited.count(), 3);
}

void TestMaskDateEdit::popupOrOtherWindowIsNoExit()
{
    TMaskDateEdit edit;
    QSignalSpy exited(&edit, &TMaskDateEdit::exited);
    // A context menu opening, or the user switching to another window, leaves the focus with the
    // edit for when its window is active again; so does a dialog closing with Enter from the edit.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(&edit, &popup);
    QFocusEvent window(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&edit, &window);
    QCOMPARE(exited.count(), 0);
    QFocusEvent tab(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&edit, &tab);
    QCOMPARE(exited.count(), 1);
}

void TestMaskDateEdit::tidyOnExit()
{
    Window w;
    QObject::connect(w.date, &TMaskDateEdit::exited, w.date,
                     [&w] { w.date->setDateText(DateText::NormalizeMaskDate(w.date->dateText())); });
    QVERIFY(w.focusDate());
    QTest::keyClick(w.date, Qt::Key_Home);
    QTest::keyClicks(w.date, QStringLiteral("2"));
    // Before leaving, the text is as typed.
    QCOMPARE(DateText::MaskDateToDb(w.date->dateText()), QStringLiteral("2"));
    QVERIFY(w.leaveDate());
    QCOMPARE(w.date->dateText(), t("2000年__月__日"));
    QCOMPARE(DateText::MaskDateToDb(w.date->dateText()), QStringLiteral("2000"));
}

void TestMaskDateEdit::closingTheWindowIsNoExit()
{
    // A dialog confirmed with Enter while the date edit has the focus closes without an exit:
    // the text is read as typed.
    Window w;
    QSignalSpy exited(w.date, &TMaskDateEdit::exited);
    QVERIFY(w.focusDate());
    QTest::keyClick(w.date, Qt::Key_Home);
    QTest::keyClicks(w.date, QStringLiteral("20063"));
    w.window.hide();
    QCoreApplication::processEvents();
    QCOMPARE(exited.count(), 0);
    QCOMPARE(DateText::MaskDateToDb(w.date->dateText()), QStringLiteral("20063"));
}

QTEST_MAIN(TestMaskDateEdit)
#include "tst_maskdateedit.moc"
