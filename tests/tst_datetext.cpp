/*
 * Checks the conversions between a date as typed in a masked edit, such as 2006年03月15日, and as
 * stored, such as 20060315. Dates may be partial, so blanks stand for places not filled in and
 * must survive or be dropped by fixed rules. Typed text passes through NormalizeMaskDate or
 * NormalizeQueryDate, which tidy it differently, then MaskDateToDb makes the stored form and
 * DbDateToMaskText turns it back. Most tests are tables of input and expected result; the last
 * ones check the round trip and that malformed text still gives well-formed results.
 */
#include "library/DateText.h"

#include <QtTest>
#include "TestSupport.h"

using namespace DateText;

namespace {
// The tables write an empty place as "_"; in the text it is a blank.
QString t(const char *s)
{
    // The bytes are decoded first, so 年, 月 and 日 count as one character each and the places line
    // up with those of the edit.
    return QString::fromUtf8(s).replace(QLatin1Char('_'), QLatin1Char(' '));
}
} // namespace

class TestDateText : public QObject
{
    Q_OBJECT

private slots:
    void emptyDateHasElevenPlaces();

    void impossibleDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("impossible");
        QTest::newRow("30 February") << QStringLiteral("2023年02月30日") << true;
        QTest::newRow("month 13") << QStringLiteral("2023年13月99日") << true;
        // No day is needed for the verdict: month 13 is impossible by itself.
        QTest::newRow("month 13 alone") << QStringLiteral("2023年13月  日") << true;
        QTest::newRow("day 99") << QStringLiteral("2023年01月99日") << true;
        QTest::newRow("31 April") << QStringLiteral("2023年04月31日") << true;
        QTest::newRow("29 February, common year") << QStringLiteral("2023年02月29日") << true;
        QTest::newRow("29 February, leap year") << QStringLiteral("2024年02月29日") << false;
        // 1900 is divisible by 100 but not by 400 and so has no 29 February; 2000 is divisible by
        // 400 and has one.
        QTest::newRow("29 February, 1900") << QStringLiteral("1900年02月29日") << true;
        QTest::newRow("29 February, 2000") << QStringLiteral("2000年02月29日") << false;
        // With the last digit missing the year could still become 2020 or 2024, both leap years,
        // so the date is not called impossible.
        QTest::newRow("29 February, year not all typed") << QStringLiteral("202 年02月29日") << false;
        QTest::newRow("31 December") << QStringLiteral("2023年12月31日") << false;
        QTest::newRow("year only") << QStringLiteral("2023年  月  日") << false;
        QTest::newRow("year and month") << QStringLiteral("2023年02月  日") << false;
        // A half-typed month is not judged, and neither is empty or unrelated text below:
        // impossible means filled in and wrong, not unfinished.
        QTest::newRow("one-place month") << QStringLiteral("2023年2 月  日") << false;
        QTest::newRow("empty") << QStringLiteral("    年  月  日") << false;
        QTest::newRow("not a date") << QStringLiteral("x") << false;
        QTest::newRow("nothing") << QString() << false;
    }
    void impossibleDates()
    {
        QFETCH(QString, text);
        QFETCH(bool, impossible);
        QCOMPARE(DateText::IsImpossibleDate(text), impossible);
    }

    // Qt Test pairs the slots by name: the one ending in _data fills the table, and its partner
    // then runs once for each row.
    void maskDateToDb_data();
    void maskDateToDb();

    void dbDateToMaskText_data();
    void dbDateToMaskText();

    void normalizeMaskDate_data();
    void normalizeMaskDate();

    void normalizeQueryDate_data();
    void normalizeQueryDate();

    void fullDateSurvivesStoreAndReload_data();
    void fullDateSurvivesStoreAndReload();
    void untouchedEditStaysEmptyAndStoresNothing();

    void oddTextNeverBreaks_data();
    void oddTextNeverBreaks();
};

void TestDateText::emptyDateHasElevenPlaces()
{
    // The places are fixed: year at 0 to 3, 年 at 4, month at 5 and 6, 月 at 7, day at 8 and 9, 日 at
    // 10.
    QCOMPARE(emptyDate(), QString::fromUtf8("    年  月  日"));
    QCOMPARE(emptyDate().size(), 11);
}

void TestDateText::maskDateToDb_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("stored");

    QTest::newRow("whole date") << t("2006年03月15日") << t("20060315");
    // The eight digit places are joined and blanks at the end fall away: "2006", "03" and two
    // blanks become "200603".
    QTest::newRow("year and month") << t("2006年03月__日") << t("200603");
    QTest::newRow("year only") << t("2006年__月__日") << t("2006");
    // A month of 00 takes the day with it, while a month left blank, three rows below, keeps the
    // day.
    QTest::newRow("month 00 drops month and day") << t("2006年00月15日") << t("2006");
    QTest::newRow("day 00 drops the day") << t("2006年03月00日") << t("200603");
    QTest::newRow("nothing typed") << t("____年__月__日") << QString();
    // A gap in the middle has to stay, or the day would move into the month's places and "2006
    // 15" would read as month 15.
    QTest::newRow("day without month keeps the gap") << t("2006年__月15日") << t("2006__15");
    // Confirmed with Enter in the edit: no tidy-up ran, the places are read as typed.
    QTest::newRow("half-typed month, Enter") << t("2006年3_月__日") << t("20063");
    QTest::newRow("month typed in its second place") << t("2006年_3月__日") << t("2006_3");
    QTest::newRow("year with a gap") << t("2_06年__月__日") << t("2_06");
    // Blanks around a whole date are removed before the places are counted, so the digits are
    // still found where they belong.
    QTest::newRow("surrounding blanks") << t("__2006年03月15日__") << t("20060315");
    // A first year place left empty: nothing can begin a stored date, so none is stored
    // (read at its fixed places the shifted text would give literals in the database).
    QTest::newRow("first year place empty") << t("_006年03月15日") << QString();
    QTest::newRow("only month and day") << t("____年03月15日") << QString();
    QTest::newRow("empty text") << QString() << QString();
    QTest::newRow("Qt's stripped text of an empty edit") << t("年月日") << QString();
}

void TestDateText::maskDateToDb()
{
    QFETCH(QString, edit);
    QFETCH(QString, stored);
    QCOMPARE(MaskDateToDb(edit), stored);
}

void TestDateText::dbDateToMaskText_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("edit");

    // The length decides how much is read: 4, 6 or 8 characters give year, month and day in turn.
    // Other lengths, such as 5, 7 or 9, give the empty date and not a part of one.
    QTest::newRow("whole date") << t("20060315") << t("2006年03月15日");
    QTest::newRow("year and month") << t("200603") << t("2006年03月__日");
    QTest::newRow("year only") << t("2006") << t("2006年__月__日");
    QTest::newRow("year and day") << t("2006__15") << t("2006年__月15日");
    QTest::newRow("empty") << QString() << t("____年__月__日");
    QTest::newRow("five characters") << t("20063") << t("____年__月__日");
    QTest::newRow("seven characters") << t("2006031") << t("____年__月__日");
    QTest::newRow("one character") << t("2") << t("____年__月__日");
    QTest::newRow("too long") << t("200603151") << t("____年__月__日");
    // Within an accepted length each character is judged alone: x, a and b become blanks, and the
    // digits around them keep their places.
    QTest::newRow("letters are empty places") << t("20x6ab15") << t("20_6年__月15日");
    // Four characters are an accepted length, but only the digits 0 to 9 count, so all four places
    // end up blank.
    QTest::newRow("full-width digits are empty places") << QString::fromUtf8("２００６") << t("____年__月__日");
}

void TestDateText::dbDateToMaskText()
{
    QFETCH(QString, stored);
    QFETCH(QString, edit);
    QCOMPARE(DbDateToMaskText(stored), edit);
}

void TestDateText::normalizeMaskDate_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");

    QTest::newRow("nothing typed") << t("____年__月__日") << t("____年__月__日");
    // A single digit gets its leading zero whichever of the two places it was typed in.
    QTest::newRow("single digits in second places") << t("2006年_3月_5日") << t("2006年03月05日");
    QTest::newRow("single digits in first places") << t("2006年3_月5_日") << t("2006年03月05日");
    // Once the first year place is filled, later blanks become 0: "2_6_" turns into 2060.
    QTest::newRow("year gaps filled") << t("2_6_年__月__日") << t("2060年__月__日");
    QTest::newRow("year 20__") << t("20__年12月__日") << t("2000年12月__日");
    QTest::newRow("only 2 in the first place") << t("2___年__月__日") << t("2000年__月__日");
    // Without a first year digit, or with 0 there, the whole date is cleared, valid month and day
    // included.
    QTest::newRow("first year place empty") << t("_006年05月01日") << t("____年__月__日");
    QTest::newRow("year begins with 0") << t("0006年05月01日") << t("____年__月__日");
    // A wrong month and a wrong day are treated differently: month 13 is emptied together with the
    // day, whereas day 32, below, becomes 01 and the month stays.
    QTest::newRow("month over 12") << t("2006年13月15日") << t("2006年__月__日");
    QTest::newRow("month 00") << t("2006年00月15日") << t("2006年__月__日");
    QTest::newRow("month 0_") << t("2006年0_月15日") << t("2006年__月__日");
    QTest::newRow("month _0") << t("2006年_0月15日") << t("2006年__月__日");
    QTest::newRow("day over 31") << t("2006年03月32日") << t("2006年03月01日");
    QTest::newRow("day 00") << t("2006年03月00日") << t("2006年03月__日");
    QTest::newRow("day 0_") << t("2006年03月0_日") << t("2006年03月__日");
    QTest::newRow("day without month") << t("2006年__月15日") << t("2006年__月15日");
    // The day is checked against 31 alone. Whether the month has that day is answered by
    // IsImpossibleDate, which reports cases such as 30 February.
    QTest::newRow("no check against month length") << t("2006年02月31日") << t("2006年02月31日");
    // Both rules apply in one pass: the year is filled up to 2000, then month 13 empties month and
    // day.
    QTest::newRow("month over 12 after year fill") << t("2___年13月01日") << t("2000年__月__日");
    QTest::newRow("only month and day") << t("____年03月15日") << t("____年__月__日");
    QTest::newRow("whole date unchanged") << t("2006年12月31日") << t("2006年12月31日");
    QTest::newRow("empty text") << QString() << t("____年__月__日");
}

void TestDateText::normalizeMaskDate()
{
    QFETCH(QString, typed);
    QFETCH(QString, after);
    QCOMPARE(NormalizeMaskDate(typed), after);
}

void TestDateText::normalizeQueryDate_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");

    QTest::newRow("nothing typed") << t("____年__月__日") << t("____年__月__日");
    QTest::newRow("month 5_") << t("2006年5_月__日") << t("2006年05月__日");
    QTest::newRow("month over 12") << t("2006年13月05日") << t("2006年__月__日");
    QTest::newRow("day over 31") << t("2006年02月45日") << t("2006年02月01日");
    QTest::newRow("day 00") << t("2006年02月00日") << t("2006年02月__日");
    // Here the query rules part from NormalizeMaskDate, which clears a year beginning with 0.
    QTest::newRow("year begins with 0") << t("0123年01月01日") << t("0123年01月01日");
    // Blanks after the first year digit stay as typed, where NormalizeMaskDate would fill in 2000.
    QTest::newRow("year 20__ stays") << t("20__年__月__日") << t("20__年__月__日");
    QTest::newRow("year 2_6_ stays") << t("2_6_年03月__日") << t("2_6_年03月__日");
    // An empty first year place clears everything under the query rules too.
    QTest::newRow("year __12 clears") << t("__12年03月01日") << t("____年__月__日");
    QTest::newRow("year only") << t("2006年__月__日") << t("2006年__月__日");
    // Month 0_ counts as 00 and empties month and day, but the unfinished year beside it is not
    // touched.
    QTest::newRow("month 0_ keeps the year as typed") << t("20__年0_月15日") << t("20__年__月__日");
    QTest::newRow("single digits") << t("2006年_3月5_日") << t("2006年03月05日");
    QTest::newRow("day 0_") << t("2006年03月_0日") << t("2006年03月__日");
    QTest::newRow("day without month") << t("2006年__月15日") << t("2006年__月15日");
    QTest::newRow("month 00") << t("2006年00月15日") << t("2006年__月__日");
    QTest::newRow("February 31st kept") << t("2006年02月31日") << t("2006年02月31日");
    QTest::newRow("empty text") << QString() << t("____年__月__日");
}

void TestDateText::normalizeQueryDate()
{
    QFETCH(QString, typed);
    QFETCH(QString, after);
    QCOMPARE(NormalizeQueryDate(typed), after);
}

void TestDateText::fullDateSurvivesStoreAndReload_data()
{
    QTest::addColumn<QString>("edit");
    // The rows hold only texts that are already tidy, because both checks compare the result with
    // the text they started from.
    QTest::newRow("whole date") << t("2006年03月15日");
    QTest::newRow("year and month") << t("2006年03月__日");
    QTest::newRow("year only") << t("2006年__月__日");
    QTest::newRow("year and day") << t("2006年__月15日");
    QTest::newRow("empty") << t("____年__月__日");
}

void TestDateText::fullDateSurvivesStoreAndReload()
{
    QFETCH(QString, edit);
    // For a year and day, "2006年  月15日" is stored as "2006  15" and comes back with the month
    // still blank.
    QCOMPARE(DbDateToMaskText(MaskDateToDb(edit)), edit);
    // A tidied text is stable: leaving the edit again changes nothing.
    QCOMPARE(NormalizeMaskDate(edit), edit);
}

void TestDateText::untouchedEditStaysEmptyAndStoresNothing()
{
    const QString after = NormalizeMaskDate(emptyDate());
    QCOMPARE(after, emptyDate());
    QVERIFY(MaskDateToDb(after).isEmpty());
}

void TestDateText::oddTextNeverBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("one blank") << QStringLiteral(" ");
    QTest::newRow("one literal") << QString::fromUtf8("年");
    QTest::newRow("literals only") << QString::fromUtf8("年月日");
    QTest::newRow("literals reversed") << QString::fromUtf8("日月年");
    QTest::newRow("digits only") << QStringLiteral("20060315");
    QTest::newRow("stripped text") << QString::fromUtf8("2006年3月5日");
    QTest::newRow("long year") << QString::fromUtf8("123456年01月01日");
    QTest::newRow("long month") << QString::fromUtf8("2006年123月01日");
    QTest::newRow("no day literal") << QString::fromUtf8("2006年03月15");
    QTest::newRow("letters") << QString::fromUtf8("abcd年ef月gh日");
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // so the 5 would otherwise become part of it.
    QTest::newRow("control characters") << QString::fromUtf8("\t2006\n年\r03月\x01" "5日");
    // Each emoji takes two QChars, so the literals still fall at 4, 7 and 10. The length and the
    // literals look right, and only the check of each place can turn the halves into blanks.
    QTest::newRow("surrogate pairs") << QString::fromUtf8("😀😀年😀月😀日");
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QString::fromUtf8("年月日");
    QTest::newRow("full-width digits") << QString::fromUtf8("２００６年０３月１５日");
    QTest::newRow("very long") << QString(5000, QLatin1Char('9'));
    QTest::newRow("nul") << QString(3, QChar(0));
}

void TestDateText::oddTextNeverBreaks()
{
    QFETCH(QString, text);
    // All three functions return edit text, so each must give the full mask whatever it receives,
    // including text that is no stored date at all.
    for (const QString &edit : {NormalizeMaskDate(text), NormalizeQueryDate(text), DbDateToMaskText(text)}) {
        QCOMPARE(edit.size(), 11);
        // These code points are 年, 月 and 日, the literals of the mask.
        QCOMPARE(edit.at(4), QChar(0x5E74));
        QCOMPARE(edit.at(7), QChar(0x6708));
        QCOMPARE(edit.at(10), QChar(0x65E5));
        // The eight remaining places may hold a blank or 0 to 9. The comparison is by range
        // because QChar::isDigit() would also accept full-width digits.
        for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
            QVERIFY2(edit.at(i) == QLatin1Char(' ') || (edit.at(i) >= QLatin1Char('0') && edit.at(i) <= QLatin1Char('9')),
                     qPrintable(edit));
    }
    const QString stored = MaskDateToDb(text);
    // Four year, two month and two day places make 8 the upper limit; an empty result passes as
    // well.
    QVERIFY(stored.size() <= 8);
    for (QChar c : stored)
        QVERIFY(c == QLatin1Char(' ') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')));
}

// Nothing here opens a database, so one run is enough and the variant for both engines is not
// needed.
ZELVORA_CORE_TEST_MAIN(TestDateText)
#include "tst_datetext.moc"
