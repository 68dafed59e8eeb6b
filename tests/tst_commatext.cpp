/*
 * Checks a comma-separated text format with quoting: Read splits text into entries, Write joins
 * entries into text, and AddUnit merges one unit into such text. Qt Test runs a slot once for each
 * row that its _data partner supplies. The read and write tables pin each direction to literal
 * values, a round trip then checks that the two agree, and the AddUnit tests lean on both. The
 * test class holds no data of its own, so its tests can run alone or in any order.
 */
#include "library/CommaText.h"

#include <QtTest>
#include "TestSupport.h"

using namespace CommaText;

class TestCommaText : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();

    void write_data();
    void write();

    void writtenEntriesReadBackWhole_data();
    void writtenEntriesReadBackWhole();

    void addUnit_data();
    void addUnit();
    void savingUnitsOneAfterAnother();
    void onlyLetterCaseMakesDuplicates_data();
    void onlyLetterCaseMakesDuplicates();
};

void TestCommaText::read_data()
{
    // Columns must be added before the first row, and each row must stream values of these types
    // in this order; QFETCH later finds them by name.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("blanks only") << QStringLiteral("  \t ") << QStringList();
    QTest::newRow("one entry") << QStringLiteral("alpha") << QStringList{"alpha"};
    QTest::newRow("three entries") << QStringLiteral("alpha,BETA,gamma") << QStringList{"alpha", "BETA", "gamma"};
    QTest::newRow("blanks around entries") << QStringLiteral("  a ,  b  , c ") << QStringList{"a", "b", "c"};
    // A blank outside quotes separates entries just as a comma does, but a blank next to a comma
    // adds no extra empty entry, as the row above shows.
    QTest::newRow("unquoted blank splits") << QStringLiteral("a b,c") << QStringList{"a", "b", "c"};
    QTest::newRow("control character splits") << QStringLiteral("a\tb") << QStringList{"a", "b"};
    QTest::newRow("quoted blank stays") << QStringLiteral("\"a b\",c") << QStringList{"a b", "c"};
    QTest::newRow("quoted comma stays") << QStringLiteral("\"a,b\",c") << QStringList{"a,b", "c"};
    // Inside quotes two quotes stand for one. The run of three after hi is therefore one literal
    // quote followed by the closing one.
    QTest::newRow("doubled quote") << QStringLiteral("\"say \"\"hi\"\"\",x") << QStringList{"say \"hi\"", "x"};
    QTest::newRow("only a doubled quote") << QStringLiteral("\"\"\"\"") << QStringList{"\""};
    // Quotes make an entry even with nothing between them, whereas empty text gives no entries at
    // all.
    QTest::newRow("quoted empty") << QStringLiteral("\"\"") << QStringList{""};
    QTest::newRow("empty between commas") << QStringLiteral("a,,b") << QStringList{"a", "", "b"};
    QTest::newRow("blank between commas") << QStringLiteral("a, ,b") << QStringList{"a", "", "b"};
    QTest::newRow("leading comma") << QStringLiteral(",a") << QStringList{"", "a"};
    QTest::newRow("trailing comma") << QStringLiteral("a,") << QStringList{"a"};
    // Each comma ends an entry and nothing follows the last one, so two commas give two empty
    // entries, not three.
    QTest::newRow("commas only") << QStringLiteral(",,") << QStringList{"", ""};
    // An unterminated quote runs to the end; no character of it is lost.
    QTest::newRow("unterminated quote") << QStringLiteral("a,\"b c") << QStringList{"a", "b c"};
    QTest::newRow("unterminated after doubled quote") << QStringLiteral("\"x\"\"y") << QStringList{"x\"y"};
    // The quote opens an entry that ends at once with the text: one empty entry, not none.
    QTest::newRow("lone quote") << QStringLiteral("\"") << QStringList{""};
    // The closing quote ends the entry even without a comma, so cd starts a new one.
    QTest::newRow("text after closing quote") << QStringLiteral("\"ab\"cd,e") << QStringList{"ab", "cd", "e"};
    // A quote opens a quoted entry only at the entry's start; further in it is an ordinary
    // character, and the comma after c still splits.
    QTest::newRow("quote inside unquoted entry") << QStringLiteral("ab\"c,d") << QStringList{"ab\"c", "d"};
    QTest::newRow("Chinese units") << QString::fromUtf8("国务院,财政部") << QStringList{QString::fromUtf8("国务院"), QString::fromUtf8("财政部")};
    QTest::newRow("surrogate pair") << QString::fromUtf8("😀,b") << QStringList{QString::fromUtf8("😀"), "b"};
    // The NUL is joined on as a QChar because fromUtf8 on a plain C string stops at the first NUL.
    QTest::newRow("nul splits") << QString::fromUtf8("a") + QChar(0) + QStringLiteral("b") << QStringList{"a", "b"};
}

void TestCommaText::read()
{
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    QCOMPARE(Read(text), entries);
}

void TestCommaText::write_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("text");

    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("plain") << QStringList{"alpha", "BETA", "gamma"} << QStringLiteral("alpha,BETA,gamma");
    QTest::newRow("blank inside") << QStringList{"a b", "c"} << QStringLiteral("\"a b\",c");
    QTest::newRow("comma inside") << QStringList{"a,b"} << QStringLiteral("\"a,b\"");
    QTest::newRow("quote inside") << QStringList{"say \"hi\""} << QStringLiteral("\"say \"\"hi\"\"\"");
    QTest::newRow("control character") << QStringList{"a\tb"} << QStringLiteral("\"a\tb\"");
    // Written as "" so that it survives reading, also as the last entry.
    QTest::newRow("empty entry") << QStringList{"a", ""} << QStringLiteral("a,\"\"");
    QTest::newRow("Chinese") << QStringList{QString::fromUtf8("国务院 办公厅")} << QString::fromUtf8("\"国务院 办公厅\"");
}

void TestCommaText::write()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, text);
    QCOMPARE(Write(entries), text);
}

void TestCommaText::writtenEntriesReadBackWhole_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("blanks") << QStringList{" leading", "trailing ", "in side"};
    // The second entry, two quotes, is written as six: each is doubled to make four, and one is
    // added at either end.
    QTest::newRow("quotes") << QStringList{"\"", "\"\"", "a\"b", "\"q\""};
    QTest::newRow("commas") << QStringList{",", "a,b,", ",a"};
    QTest::newRow("empties") << QStringList{"", "x", ""};
    // Must stay distinct from an empty list, which Write turns into empty text and Read turns back
    // into no entries.
    QTest::newRow("only empty") << QStringList{""};
    QTest::newRow("controls") << QStringList{"a\nb", QString(QChar(0)), "\r"};
    QTest::newRow("mixed") << QStringList{QString::fromUtf8("北京市 财政局"), "A, \"B\"", QString::fromUtf8("😀")};
}

void TestCommaText::writtenEntriesReadBackWhole()
{
    QFETCH(QStringList, entries);
    QCOMPARE(Read(Write(entries)), entries);
}

void TestCommaText::addUnit_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("result");

    QTest::newRow("first unit") << QString() << QStringLiteral("alpha") << QStringLiteral("alpha");
    // The spelling already stored wins: Beta matches BETA and the text stays as it was.
    QTest::newRow("present ignoring case") << QStringLiteral("alpha,BETA") << QStringLiteral("Beta") << QStringLiteral("alpha,BETA");
    QTest::newRow("added in order") << QStringLiteral("alpha,BETA") << QStringLiteral("gamma") << QStringLiteral("alpha,BETA,gamma");
    QTest::newRow("order ignores case") << QStringLiteral("beta") << QStringLiteral("Alpha") << QStringLiteral("Alpha,beta");
    QTest::newRow("stored order is sorted") << QStringLiteral("c,a,b") << QStringLiteral("d") << QStringLiteral("a,b,c,d");
    // Beta comes first, so BETA and beta are dropped; alpha is already there, and sorting then
    // puts it ahead of Beta.
    QTest::newRow("stored duplicates collapse, first kept") << QStringLiteral("Beta,alpha,BETA,beta") << QStringLiteral("alpha")
                                                          << QStringLiteral("alpha,Beta");
    QTest::newRow("blank inside is quoted") << QStringLiteral("alpha") << QStringLiteral("beta unit")
                                            << QStringLiteral("alpha,\"beta unit\"");
    QTest::newRow("pinyin order") << QString::fromUtf8("上海市,北京市") << QString::fromUtf8("安徽省")
                                  << QString::fromUtf8("安徽省,北京市,上海市");
    // Digits and Latin letters come first, then Chinese in pinyin order.
    QTest::newRow("Chinese and Latin") << QStringLiteral("ABC,zeta") << QString::fromUtf8("国务院")
                                       << QString::fromUtf8("ABC,zeta,国务院");
    QTest::newRow("pinyin order") << QString::fromUtf8("财政部,2号,北京市") << QString::fromUtf8("安徽省")
                                  << QString::fromUtf8("2号,安徽省,北京市,财政部");
    // Even with nothing to add, the stored list is still sorted and written anew.
    QTest::newRow("empty unit adds nothing") << QStringLiteral("b,a") << QString() << QStringLiteral("a,b");
}

void TestCommaText::addUnit()
{
    QFETCH(QString, stored);
    QFETCH(QString, unit);
    QFETCH(QString, result);
    QCOMPARE(AddUnit(stored, unit), result);
}

void TestCommaText::savingUnitsOneAfterAnother()
{
    QString stored = QStringLiteral("alpha,BETA");
    stored = AddUnit(stored, QStringLiteral("Beta"));
    QCOMPARE(stored, QStringLiteral("alpha,BETA"));
    stored = AddUnit(stored, QStringLiteral("gamma"));
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // separators of macro arguments.
    QCOMPARE(Read(stored), (QStringList{"alpha", "BETA", "gamma"}));
    stored = AddUnit(stored, QString::fromUtf8("国务院 办公厅"));
    QCOMPARE(Read(stored), (QStringList{"alpha", "BETA", "gamma", QString::fromUtf8("国务院 办公厅")}));
    // Adding a unit that was stored in quotes must find it again and leave the text identical.
    QCOMPARE(AddUnit(stored, QString::fromUtf8("国务院 办公厅")), stored);
}

void TestCommaText::onlyLetterCaseMakesDuplicates_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("unit");
    QTest::newRow("accent") << QStringLiteral("e") << QString::fromUtf8("é");
    // Full case folding turns ß into ss and would make these two equal, so the duplicate test must
    // not expand letters.
    QTest::newRow("sharp s") << QString::fromUtf8("Straße") << QStringLiteral("STRASSE");
    // The collator ranks these equal to "ab"; they are still other units.
    QTest::newRow("control character") << QStringLiteral("ab") << QStringLiteral("a") + QChar(1) + QStringLiteral("b");
    QTest::newRow("zero-width space") << QStringLiteral("ab") << QStringLiteral("a") + QChar(0x200B) + QStringLiteral("b");
}

void TestCommaText::onlyLetterCaseMakesDuplicates()
{
    QFETCH(QString, held);
    QFETCH(QString, unit);
    // Write quotes the held entry where needed, so AddUnit receives valid stored text. The unit
    // goes in raw, and AddUnit has to quote it: a bare control character would split it in two on
    // reading and give three entries.
    const QStringList entries = Read(AddUnit(Write({held}), unit));
    QCOMPARE(entries.size(), 2);
    QVERIFY(entries.contains(held));
    QVERIFY(entries.contains(unit));
    // The entries are already in AddUnit's order, so adding the unit again must neither duplicate
    // it nor reorder entries that the collator ranks equal.
    QCOMPARE(AddUnit(Write(entries), unit), Write(entries));
}

// The include below brings in moc's output for the Q_OBJECT class, which is declared in this
// source file and not in a header.
ZELVORA_CORE_TEST_MAIN(TestCommaText)
#include "tst_commatext.moc"
