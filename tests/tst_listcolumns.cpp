// What the list shows beyond the stored text: document numbers in the order clerks read them
// (numeric within one organ's prefix and year), and issue dates in the chosen style.
#include "TestSupport.h"
#include "library/ListColumns.h"

#include <QtTest>
#include <algorithm>

using namespace ListColumns;

// Table-driven checks of the text helpers behind the list columns. Qt Test runs a `_data` slot
// first and then calls the slot of the same name once per row, so rows and checks meet through the
// column names. CompareCallCodes is checked as a three-way comparison, by itself and as a sort
// predicate, CallCodeOrderText as the uniform text of a number, and DateShown in both styles. The
// slots share no state and touch neither files nor windows, so their order is free.
class TestListColumns : public QObject {
    Q_OBJECT
private slots:
    void numberOrder_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // Character by character 12 would come before 2, because "1" sorts before "2"; the row
        // fails if digits are compared as plain text.
        QTest::newRow("number by value") << "国发〔2024〕2号" << "国发〔2024〕12号";
        QTest::newRow("three digits") << "国发〔2024〕99号" << "国发〔2024〕100号";
        QTest::newRow("year first") << "国发〔2023〕30号" << "国发〔2024〕1号";
        QTest::newRow("square brackets same as 〔〕") << "国发[2024]2号" << "国发〔2024〕12号";
        QTest::newRow("full-width brackets") << "国发［2024］3号" << "国发（2024）10号";
        QTest::newRow("full-width digits") << "国发〔２０２４〕２号" << "国发〔2024〕12号";
        QTest::newRow("第 before the number") << "国发〔2024〕第2号" << "国发〔2024〕12号";
        QTest::newRow("leading zero") << "京政发〔2024〕03号" << "京政发〔2024〕12号";
        QTest::newRow("blanks inside") << "国发 〔2024〕 2 号" << "国发〔2024〕12号";
        // Prefixes by their reading (guo ban fa before guo fa), each with its own years and numbers.
        QTest::newRow("prefix groups") << "国办发〔2024〕50号" << "国发〔2024〕1号";
        QTest::newRow("order number") << "主席令第9号" << "主席令第10号";
        QTest::newRow("empty first") << "" << "国发〔2024〕1号";
        // Both numbers exceed a 64-bit integer, whose unsigned maximum is about 1.8e19, so a
        // comparison that converts them to such an integer cannot tell them apart reliably.
        QTest::newRow("huge number") << "国发〔2024〕99999999999999999999号" << "国发〔2024〕100000000000000000000号";
    }
    void numberOrder()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QVERIFY2(CompareCallCodes(before, after) < 0, qPrintable(before + " / " + after));
        // The reverse sign matters as well: a comparison negative in both directions would pass
        // the check above but break the strict ordering std::stable_sort requires.
        QVERIFY(CompareCallCodes(after, before) > 0);
        QCOMPARE(CompareCallCodes(before, before), 0);
    }

    void sortedList()
    {
        QStringList codes{"国发〔2024〕12号", "国发〔2024〕2号", "国发〔2023〕7号", "国发〔2024〕1号", "国发[2024]3号"};
        std::stable_sort(codes.begin(), codes.end(),
                         [](const QString &a, const QString &b) { return CompareCallCodes(a, b) < 0; });
        // The square brackets of number 3 survive the sort, so the uniform spelling serves for
        // comparing and does not replace the text in the list.
        QCOMPARE(codes, QStringList({"国发〔2023〕7号", "国发〔2024〕1号", "国发〔2024〕2号", "国发[2024]3号",
                                     "国发〔2024〕12号"}));
    }

    void sameNumberWrittenTwoWays()
    {
        QCOMPARE(CompareCallCodes("国发〔2024〕第2号", "国发[2024]2号"), 0);
        QCOMPARE(CallCodeOrderText(" 国发（2024）２号 "), QString("国发〔2024〕2号"));
    }

    void oddText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("digits only") << "0000";
        QTest::newRow("第 at the end") << "国发〔2024〕第";
        QTest::newRow("brackets only") << "〔〕[]（）";
        // Built from a QChar, because a zero inside a plain literal would end the text before the
        // "1".
        QTest::newRow("zero character") << QString(QChar(0)) + "1";
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + "2号";
        QTest::newRow("control characters") << "\t\n\r国发\x01〔2024〕";
    }
    void oddText()
    {
        QFETCH(QString, text);
        // Any text at all compares without a fault, and equal to itself.
        QCOMPARE(CompareCallCodes(text, text), 0);
        (void)CompareCallCodes(text, "国发〔2024〕1号");
        (void)CallCodeOrderText(text);
    }

    void dateShown_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("dashes");
        QTest::addColumn<QString>("chinese");
        // The Chinese style drops leading zeros, 0305 becoming 3月5日, while the dashed style keeps
        // both digits.
        QTest::newRow("day") << "20240305" << "2024-03-05" << "2024年3月5日";
        QTest::newRow("end of year") << "20241231" << "2024-12-31" << "2024年12月31日";
        QTest::newRow("month") << "202403" << "2024-03" << "2024年3月";
        QTest::newRow("year") << "2024" << "2024" << "2024年";
        QTest::newRow("empty") << "" << "" << "";
        // Forms no date edit writes stay as stored.
        QTest::newRow("year and day") << "2024  05" << "2024  05" << "2024  05";
        // Five digits lie between a year (4) and a month (6), so no form fits.
        QTest::newRow("five digits") << "20063" << "20063" << "20063";
        QTest::newRow("text") << "不详" << "不详" << "不详";
    }
    void dateShown()
    {
        QFETCH(QString, stored);
        QFETCH(QString, dashes);
        QFETCH(QString, chinese);
        QCOMPARE(DateShown(stored, DateStyle::Dashes), dashes);
        QCOMPARE(DateShown(stored, DateStyle::Chinese), chinese);
    }

    void styleSetting()
    {
        // Going through the name and back leaves the stored words themselves free to change.
        QCOMPARE(DateStyleFrom(DateStyleName(DateStyle::Chinese)), DateStyle::Chinese);
        QCOMPARE(DateStyleFrom(DateStyleName(DateStyle::Dashes)), DateStyle::Dashes);
        // Nothing set, or a value of some other program: the dashes.
        QCOMPARE(DateStyleFrom(QString()), DateStyle::Dashes);
        QCOMPARE(DateStyleFrom("年月日"), DateStyle::Dashes);
    }
};

ZELVORA_CORE_TEST_MAIN(TestListColumns)
#include "tst_listcolumns.moc"
