// The search rules against a real library database: the search-word rule, every condition of the
// general search in its order with bound values, the candidate selection of the full-text search,
// and the dialog's default dates.
#include "TestSupport.h"
#include "library/DocumentService.h"
#include "library/FileStamps.h"
#include "search/ContentIndex.h"
#include "search/FullTextMatch.h"
#include "search/SearchService.h"
#include "search/SearchWords.h"
#include "storage/LawDatabase.h"
#include "storage/Errors.h"
#include "storage/TextCodec.h"

#include <QtTest>
#include <array>

#include <QProcess>

using TestSupport::AppFixture;

namespace {

using Mode = SearchConditions::DateMode;

// 01 (with 0101, and 0102 with 010203 below it), 02 (with 0201), and documents in each.
struct Library {
    // Declared before db, so destruction runs the other way round: the second connection goes
    // before the fixture that opened it.
    AppFixture f;
    AdoConnection db;
    // The row ids addType returned. They serve as ParentID of the documents and of child
    // categories, and are separate from the codes 01, 0102 and so on, which are text.
    qint64 a = 0, a1 = 0, a2 = 0, a23 = 0, b = 0, b1 = 0;
    Library()
    {
        // Parents come before their children, because a child needs the id its parent was given:
        // 010203 hangs below a2, which hangs below a.
        a = f.addType(0, "国家法律", "01");
        b = f.addType(0, "地方法规", "02");
        a1 = f.addType(a, "劳动", "0101");
        a2 = f.addType(a, "财税", "0102");
        a23 = f.addType(a2, "增值税", "010203");
        b1 = f.addType(b, "北京", "0201");
        // The dates are text of eight, six or four digits, or empty. The date cases rest on how
        // such texts sort: "" < "2006" < "20060315", and "200512" < "2006".
        doc(a, "d1.txt", "国家法律", "01", "税收 政策", "国务院", "国发〔2006〕1号", "20060315");
        doc(a1, "d2.txt", "国家法律\\劳动", "0101", "税收", "财政部", "财税[2005]12号", "200512");
        doc(a23, "d3.txt", "国家法律\\财税\\增值税", "010203", "政策", "", "", "2006");
        doc(b1, "d4.txt", "地方法规\\北京", "0201", "税收政策汇编", "北京市人民政府", "京政发100%号", "20070101");
        // Belongs to no category: parent 0, empty path and empty code. It therefore appears only
        // in results without a category condition, and its quotes, apostrophe, % and _ are what
        // the quoting and wildcard rows look for.
        doc(0, "d5.txt", "", "", "O'Brien \"引号\" 说明", "50%_unit", "", "");
        doc(b, "d6.txt", "地方法规", "02", "ab_cd", "国务院办公厅", "", "20061231");
        // Opened once the rows are in. The inserts go through the fixture, the searches through
        // this second connection.
        f.openAnother(db);
    }
    // Inserts the catalogue row alone and writes no file. A full-text test that expects hits by
    // content has to write the files itself, under the folder the row's Path names.
    void doc(qint64 parent, const char *name, const char *path, const char *code, const char *words,
             const char *unit, const char *callCode, const char *date)
    {
        // The values are bound, so O'Brien and the quotation marks of d5 reach the table
        // unchanged.
        f.sql("insert into LawInfo (ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName)"
              " values (?, ?, ?, ?, ?, ?, ?, ?)",
              {parent, QString::fromUtf8(name), QString::fromUtf8(words), QString::fromUtf8(unit),
               QString::fromUtf8(callCode), QString::fromUtf8(date), QString::fromUtf8(path), QString::fromUtf8(code)});
    }
    // Builds a new service on each call, so two searches in one test share the connection but no
    // service object.
    SearchService service() { return SearchService(db, f.lawDir()); }
};

// Reduces hits to sorted file names, so comparisons don't depend on the order of the result.
// Duplicates are kept: a row returned twice makes the comparison fail.
QStringList names(const std::vector<SearchHit> &hits)
{
    QStringList out;
    for (const SearchHit &h : hits) out << h.fileName;
    out.sort();
    return out;
}

QString edit(const char *text) { return QString::fromUtf8(text); }

// Another program on the same library: replaces a document through the service (增加 with the
// same name, replace answered yes) and prints "replaced <id>", or what went wrong.
// --replace SOURCE LAWDIR CATEGORY CATEGORYPATH CATALOGUE...
int replaceMain(int argc, char **argv)
{
    TestSupport::isolate();
    QCoreApplication app(argc, argv);
    // Position 0 is the program and 1 is --replace; 2 is the source file, 3 the law folder, 4 the
    // category id, 5 the category path, and everything from 6 on describes the catalogue. value()
    // gives an empty string for a missing argument instead of asserting.
    const QStringList a = app.arguments();
    try {
        AdoConnection db;
        // Takes all remaining arguments, so the catalogue part has to stay last on the command
        // line.
        TestSupport::openSame(db, a.mid(6));
        DocumentService docs(db, a.value(3));
        const DocumentService::AddResult r =
            docs.Add({a.value(2), a.value(4), a.value(5), QStringLiteral("新办法"), QStringLiteral("国务院"), QString(),
                      QStringLiteral("20240101")},
                     [] { return true; });
        // The calling test compares this line exactly, id included. Any outcome other than
        // Replaced prints "other" and so fails there.
        std::printf("%s %s\n", r.outcome == DocumentService::AddOutcome::Replaced ? "replaced" : "other",
                    r.id.toUtf8().constData());
    } catch (const ZError &e) {
        std::printf("error %s\n", e.message().toUtf8().constData());
    }
    // The exit code is 0 after an error too; the printed line alone carries the result.
    return 0;
}

} // namespace

// Lets a data column hold a SearchConditions and QFETCH take it out again. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(SearchConditions)

class TestSearch : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this with searchWords by name and runs that function once for each row.
    void searchWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("comma") << "税收,政策" << QStringList{"税收", "政策"};
        QTest::newRow("blank") << "税收 政策" << QStringList{"税收", "政策"};
        // Blanks next to a comma merge with it into one separator, so they give no empty words of
        // their own.
        QTest::newRow("blanks around a comma") << "  税收 ,  政策  " << QStringList{"税收", "政策"};
        QTest::newRow("tab and newline are blanks") << "税收\t政策\n通知" << QStringList{"税收", "政策", "通知"};
        // A comma ends a word even when nothing stands before it: here 税收, then an empty word,
        // then 政策. Empty words matter, because the two searches treat them differently.
        QTest::newRow("two commas give an empty word") << "税收,,政策" << QStringList{"税收", "", "政策"};
        QTest::newRow("comma at the start") << ",税收" << QStringList{"", "税收"};
        QTest::newRow("comma at the end adds nothing") << "税收," << QStringList{"税收"};
        // The comma ends one empty word; after it there is no text, so no second word follows.
        QTest::newRow("comma alone") << "," << QStringList{""};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("blanks only") << " \t " << QStringList{};
        QTest::newRow("full-width comma separates as the comma") << "档案，信息化" << QStringList{"档案", "信息化"};
        QTest::newRow("blanks around a full-width comma") << " 税收 ， 政策 " << QStringList{"税收", "政策"};
        // Trace: ， ends 税收, the next comma ends an empty word, then come 政策 and 通知, and the last ，
        // adds nothing. That makes four words.
        QTest::newRow("both commas mixed") << "税收，,政策,通知，" << QStringList{"税收", "", "政策", "通知"};
        QTest::newRow("full-width comma inside quotes stays") << "\"税收，政策\"，通知" << QStringList{"税收，政策", "通知"};
        // The full-width space is an ordinary character here, unlike the full-width comma, so it
        // stays inside the word.
        QTest::newRow("full-width space separates nothing") << "税收　政策" << QStringList{"税收　政策"};
        QTest::newRow("full-width space at the ends stays") << "　税收　" << QStringList{"　税收　"};
        QTest::newRow("quoted word with a blank and a comma") << "\"税收 政策,通知\",办法"
                                                              << QStringList{"税收 政策,通知", "办法"};
        // Inside quotes, two quotes in a row stand for one: "a""b" is the single word a"b.
        QTest::newRow("doubled quote inside quotes") << "\"a\"\"b\"" << QStringList{"a\"b"};
        QTest::newRow("unclosed quote runs to the end") << "\"税收 政策" << QStringList{"税收 政策"};
        QTest::newRow("empty quotes") << "\"\",a" << QStringList{"", "a"};
        // The closing quote ends the word by itself, without a blank or comma after it.
        QTest::newRow("text right after a closing quote") << "\"ab\"cd" << QStringList{"ab", "cd"};
        // A quote opens a quoted word only at the word's start. In the middle it is a plain
        // character, so the blank after cd still separates.
        QTest::newRow("quote inside a word") << "ab\"cd ef" << QStringList{"ab\"cd", "ef"};
        QTest::newRow("apostrophe") << "O'Brien" << QStringList{"O'Brien"};
        QTest::newRow("repeated word") << "税收 税收" << QStringList{"税收", "税收"};
        // Each of these characters takes two UTF-16 units in a QString, and the split must keep
        // the pair together.
        QTest::newRow("outside the basic plane") << "𠀀,𪚥" << QStringList{"𠀀", "𪚥"};
        QTest::newRow("one character") << "a" << QStringList{"a"};
        // An opening quote with nothing behind it is an unclosed quoted word of no characters,
        // which gives one empty word, whereas empty text gives none.
        QTest::newRow("a lone quote") << "\"" << QStringList{""};
    }
    void searchWords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        // Compares the lists as they are, so order, repeated words and empty words all count.
        QCOMPARE(SearchWords::Split(text), words);
    }

    void trimBlanksKeepsFullWidthSpaces()
    {
        // Control characters at the ends go along with the blanks, here \x01; the blank between a
        // and b stays.
        QCOMPARE(SearchWords::trimBlanks(" \t\r\n a b \x01"), QString("a b"));
        QCOMPARE(SearchWords::trimBlanks("　a　"), QString("　a　"));
        QCOMPARE(SearchWords::trimBlanks(""), QString(""));
        QCOMPARE(SearchWords::trimBlanks("   "), QString(""));
    }

    void generalSearch_data()
    {
        QTest::addColumn<SearchConditions>("c");
        // A name and not an id, because the ids exist only once the test function has built its
        // Library; generalSearch looks the id up and puts it into the conditions.
        QTest::addColumn<QString>("category"); // "" none, else a category name of the library
        QTest::addColumn<QStringList>("found");
        const QStringList all{"d1.txt", "d2.txt", "d3.txt", "d4.txt", "d5.txt", "d6.txt"};

        SearchConditions none;
        QTest::newRow("nothing ticked") << none << "" << all;
        SearchConditions unticked;
        unticked.subjectText = "税收";
        unticked.unitText = "国务院";
        unticked.codeText = "x";
        // The edit's text keeps its mask, so a missing month or day is two blanks before 月 or 日.
        unticked.dateBefore = edit("1990年  月  日");
        QTest::newRow("texts of unticked boxes count for nothing") << unticked << "" << all;

        QTest::newRow("category 01: 0101 and 010203, not 0201") << none << "国家法律" << QStringList{"d1.txt", "d2.txt", "d3.txt"};
        // No document lies directly in 0102; d3 is found through 010203 below it.
        QTest::newRow("category 0102: its own branch") << none << "财税" << QStringList{"d3.txt"};
        QTest::newRow("category 02") << none << "地方法规" << QStringList{"d4.txt", "d6.txt"};

        // Ticks the subject box and fills its text, so each row differs in the words alone.
        auto subject = [](const char *text) {
            SearchConditions c;
            c.bySubject = true;
            c.subjectText = QString::fromUtf8(text);
            return c;
        };
        // d1 and d4 hold both words in QueryWord. d2 has just 税收 and d3 just 政策, so a search
        // joining the words with "or" would return them too.
        QTest::newRow("税收 政策 needs both") << subject("税收 政策") << "" << QStringList{"d1.txt", "d4.txt"};
        QTest::newRow("税收,政策 needs both") << subject("税收,政策") << "" << QStringList{"d1.txt", "d4.txt"};
        // The blank belongs to the word here. d4 has 税收政策 without a blank and drops out.
        QTest::newRow("a quoted phrase is one word") << subject("\"税收 政策\"") << "" << QStringList{"d1.txt"};
        QTest::newRow("blank subject adds nothing") << subject("   ") << "" << all;
        // Same hits as 税收 alone: the empty word is contained in any text and narrows nothing. In
        // the full-text search an empty word finds nothing.
        QTest::newRow("an empty word matches every text") << subject(",税收") << "" << QStringList{"d1.txt", "d2.txt", "d4.txt"};
        QTest::newRow("apostrophe") << subject("O'Brien") << "" << QStringList{"d5.txt"};
        // The outer pair opens and closes the word and each doubled quote inside gives one, so the
        // word is 引号 with a quotation mark on either side, as d5 has it.
        QTest::newRow("doubled quotes") << subject("\"\"\"引号\"\"\"") << "" << QStringList{"d5.txt"};
        // Splits at the blanks into three words, each bound as a value. If one became part of the
        // statement, the condition would come out true or the query would fail.
        QTest::newRow("statement breaker stays a value") << subject("x') or ('1'='1") << "" << QStringList{};
        QTest::newRow("typed % keeps its meaning") << subject("税收%汇编") << "" << QStringList{"d4.txt"};
        QTest::newRow("typed _ keeps its meaning") << subject("ab_cd") << "" << QStringList{"d6.txt"};
        // Needs one character after 税, which is 收 in d1, d2 and d4.
        QTest::newRow("typed _ stands for any one character") << subject("税_") << "" << QStringList{"d1.txt", "d2.txt", "d4.txt"};
        QTest::newRow("subject and category") << subject("税收") << "国家法律" << QStringList{"d1.txt", "d2.txt"};

        SearchConditions unitEmpty;
        unitEmpty.byUnit = true;
        // A ticked box whose text is blank adds no condition, so documents without a unit are
        // still listed.
        QTest::newRow("ticked issuing unit with an empty edit") << unitEmpty << "" << all;
        // Each newRow stores its own copy of the conditions, so changing this variable afterwards
        // leaves earlier rows as they were.
        SearchConditions unit = unitEmpty;
        unit.unitText = "  国务院 ";
        QTest::newRow("issuing unit trimmed, one text") << unit << "" << QStringList{"d1.txt", "d6.txt"};
        unit.unitText = "国务院 办公厅";
        // The blank inside is kept and the whole text is looked for. d6 has 国务院办公厅 without it, so
        // there is no hit.
        QTest::newRow("issuing unit not split") << unit << "" << QStringList{};
        unit.unitText = "50%_unit";
        QTest::newRow("issuing unit with wildcards") << unit << "" << QStringList{"d5.txt"};

        SearchConditions code;
        code.byCode = true;
        code.codeText = "100%";
        QTest::newRow("document number with a typed %") << code << "" << QStringList{"d4.txt"};
        // The _ stands for the opening bracket in 财税[2005]12号.
        code.codeText = "财税_2005";
        QTest::newRow("document number with a typed _") << code << "" << QStringList{"d2.txt"};
        code.codeText = "国发〔2006〕";
        QTest::newRow("document number") << code << "" << QStringList{"d1.txt"};

        // Puts the same first date into the edits of all three modes, so the mode decides which
        // one is read. The default second date is an empty mask and matters for Between only.
        auto date = [](Mode mode, const char *first, const char *second = "    年  月  日") {
            SearchConditions c;
            c.byDate = true;
            c.dateMode = mode;
            c.dateBefore = c.dateAfter = c.dateFrom = QString::fromUtf8(first);
            c.dateTo = QString::fromUtf8(second);
            return c;
        };
        // The comparison is strict and on text: "20060315" > "2006" holds, "2006" > "2006" does
        // not. That is why d3, dated with the bare year, is missing.
        QTest::newRow("after a year: that year and later")
            << date(Mode::After, "2006年  月  日") << "" << QStringList{"d1.txt", "d4.txt", "d6.txt"};
        // "200512" and the empty date sort before "2006"; d3 equals it and stays out.
        QTest::newRow("before a year: nothing of that year, empty dates sort first")
            << date(Mode::Before, "2006年  月  日") << "" << QStringList{"d2.txt", "d5.txt"};
        // No text sorts before the empty one, so even the undated d5 is not found.
        QTest::newRow("before an empty date finds nothing") << date(Mode::Before, "    年  月  日") << "" << QStringList{};
        QTest::newRow("after an empty date finds every dated one")
            << date(Mode::After, "    年  月  日") << "" << QStringList{"d1.txt", "d2.txt", "d3.txt", "d4.txt", "d6.txt"};
        // Both ends are included: d6 lies exactly on 20061231. d3 is out because "2006" sorts
        // before "20060101".
        QTest::newRow("between two days")
            << date(Mode::Between, "2006年01月01日", "2006年12月31日") << "" << QStringList{"d1.txt", "d6.txt"};
        // With the bare year as the lower end, d3 equals it and is found, in contrast to the row
        // before.
        QTest::newRow("between a year and a day")
            << date(Mode::Between, "2006年  月  日", "2006年12月31日") << "" << QStringList{"d1.txt", "d3.txt", "d6.txt"};
        QTest::newRow("31 February is compared as text")
            << date(Mode::Between, "2006年02月31日", "2006年03月31日") << "" << QStringList{"d1.txt"};
        SearchConditions other = date(Mode::After, "2006年  月  日");
        // The After mode reads dateAfter. These two belong to Before and Between and would change
        // the hits if they were read.
        other.dateBefore = QString::fromUtf8("1900年  月  日");
        other.dateTo = QString::fromUtf8("1900年  月  日");
        QTest::newRow("only the chosen mode's edit counts") << other << "" << QStringList{"d1.txt", "d4.txt", "d6.txt"};

        SearchConditions all4;
        all4.bySubject = true;
        all4.subjectText = "税收";
        all4.byUnit = true;
        all4.unitText = "国务院";
        all4.byCode = true;
        all4.codeText = "国发";
        all4.byDate = true;
        all4.dateMode = Mode::After;
        // Becomes "200603", and d1's "20060315" sorts after it. d1 is the one row that meets all
        // the conditions together.
        all4.dateAfter = QString::fromUtf8("2006年03月  日");
        QTest::newRow("every condition at once") << all4 << "国家法律" << QStringList{"d1.txt"};
    }
    void generalSearch()
    {
        QFETCH(SearchConditions, c);
        QFETCH(QString, category);
        QFETCH(QStringList, found);
        Library lib;
        if (!category.isEmpty()) {
            // Turns the category name into its id; the size check catches a name that is missing
            // or occurs twice.
            const auto ids = lib.f.rows("select ObjID from LawType where Objjc = ?", {category});
            QCOMPARE(ids.size(), 1);
            c.categoryId = ids.first().first();
        }
        const std::vector<SearchHit> hits = lib.service().GeneralSearch(c);
        QCOMPARE(names(hits), found);
        // Each document row gives one hit, with its details.
        for (const SearchHit &h : hits) {
            const auto row = lib.f.rows("select FileName, Path from LawInfo where ID = ?", {h.id});
            QCOMPARE(row.size(), 1);
            QCOMPARE(row.first(), (QStringList{h.fileName, h.path}));
        }
    }

    void hitsComeInTheEnginesOrderWithTheirPaths()
    {
        Library lib;
        const std::vector<SearchHit> hits = lib.service().GeneralSearch({});
        QCOMPARE(int(hits.size()), 6);
        // d1 was inserted first and comes first. The hits are not sorted here, since the order
        // itself is checked.
        QCOMPARE(hits.front().fileName, QString("d1.txt"));
        SearchService s = lib.service();
        // The backslashes of Path become slashes under the law folder, and an empty Path puts the
        // file directly in it, without a doubled slash.
        for (const SearchHit &h : hits)
            if (h.fileName == "d3.txt") QCOMPARE(s.DocumentFile(h), lib.f.lawDir() + "/国家法律/财税/增值税/d3.txt");
            else if (h.fileName == "d5.txt") QCOMPARE(s.DocumentFile(h), lib.f.lawDir() + "/d5.txt");
    }

    void aCategoryGoneFromTheTableRestrictsNothing()
    {
        Library lib;
        SearchConditions c;
        // No LawType row has this id, so there is no category to restrict by, and all six
        // documents come back instead of none.
        c.categoryId = "99999";
        QCOMPARE(int(lib.service().GeneralSearch(c).size()), 6);
    }

    void aDatabaseErrorIsRaised()
    {
        Library lib;
        // Dropped through the fixture while the second connection stays open, so the error arises
        // in the search itself.
        lib.f.sql("drop table LawInfo");
        QVERIFY_THROWS_EXCEPTION(ZError, lib.service().GeneralSearch({}));
    }

    void fullTextSearchWithoutContentWordsReadsNoFile_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QString>("text");
        QTest::newRow("box unticked") << false << "税收";
        // The box is ticked, but blanks alone split into no words, so this must behave like the
        // unticked case.
        QTest::newRow("box ticked, edit blank") << true << "  ";
    }
    void fullTextSearchWithoutContentWordsReadsNoFile()
    {
        QFETCH(bool, ticked);
        QFETCH(QString, text);
        Library lib;
        SearchConditions c;
        c.bySubject = ticked;
        c.subjectText = text;
        QVERIFY(SearchService::ContentWords(c).isEmpty());
        // Counts progress calls; zero shows that the reading stage was not entered.
        int calls = 0;
        const auto hits = lib.service().FullTextSearch(c, [&](qint64, qint64, qint64) { ++calls; });
        QCOMPARE(names(hits), (QStringList{"d1.txt", "d2.txt", "d3.txt", "d4.txt", "d5.txt", "d6.txt"}));
        QCOMPARE(calls, 0); // no file was read (none of them exists)
        // Details still narrow the candidates.
        c.byUnit = true;
        c.unitText = "国务院";
        QCOMPARE(names(lib.service().FullTextSearch(c)), (QStringList{"d1.txt", "d6.txt"}));
    }

    void fullTextContentWordsAreNoDatabaseCondition()
    {
        Library lib;
        SearchConditions c;
        c.bySubject = true;
        c.subjectText = "税收,政策";
        QCOMPARE(SearchService::ContentWords(c), (QStringList{"税收", "政策"}));
        // The subject words 税收 and 政策 are in QueryWord of d1 and d4, but no file holds them.
        QCOMPARE(names(lib.service().FullTextSearch(c)), QStringList{});
    }

    // A cancel ends the search with no hits, whatever was found so far; the order of the hits
    // otherwise is the query's, whatever thread read which file.
    void fullTextSearchCancelledAndInOrder()
    {
        Library lib;
        const QString law = lib.f.lawDir();
        // One file for each of the six rows, in the folder its Path names, and all holding the
        // word. Without a cancel every candidate is therefore a hit.
        for (const char *p : {"/国家法律/d1.txt", "/国家法律/劳动/d2.txt", "/国家法律/财税/增值税/d3.txt", "/地方法规/北京/d4.txt",
                              "/d5.txt", "/地方法规/d6.txt"})
            TestSupport::writeFile(law + QString::fromUtf8(p), Gbk::fromUnicode("税收"));
        SearchConditions c;
        c.bySubject = true;
        c.subjectText = "税收";
        // Set before the search begins, so the six possible hits must be discarded.
        std::atomic<bool> cancel{true};
        QCOMPARE(names(lib.service().FullTextSearch(c, {}, &cancel)), QStringList{});
        cancel = false;
        const std::vector<SearchHit> all = lib.service().GeneralSearch(SearchConditions());
        // Ids in the order of the query. They are compared below without sorting, unlike names().
        QStringList ids;
        for (const SearchHit &h : all) ids << h.id;
        for (const int threads : {1, 3, 0}) {
            FullText::SetThreadCount(threads);
            QStringList found;
            for (const SearchHit &h : lib.service().FullTextSearch(c, {}, &cancel)) found << h.id;
            QCOMPARE(found, ids);
        }
        // The thread count is set for the whole process, so it is put back to 0 for the tests that
        // follow.
        FullText::SetThreadCount(0);
    }

    void fullTextSearchKeepsTheCandidatesThatHoldEveryWord()
    {
        Library lib;
        const QString law = lib.f.lawDir();
        // The two words stand on different lines: a file qualifies when it holds each word
        // somewhere. d2 gets one of them, and d3, d5 and d6 have no file.
        TestSupport::writeFile(law + "/国家法律/d1.txt", Gbk::fromUnicode("关于税收\r\n政策的通知"));
        TestSupport::writeFile(law + "/国家法律/劳动/d2.txt", Gbk::fromUnicode("税收"));
        TestSupport::writeFile(law + "/地方法规/北京/d4.txt", Gbk::fromUnicode("税收政策汇编"));
        SearchConditions c;
        c.bySubject = true;
        c.subjectText = "税收 政策";
        QList<std::array<qint64, 3>> calls;
        // Records each report as read, done and total, so the sequence can be checked after the
        // search.
        auto progress = [&](qint64 read, qint64 done, qint64 total) { calls.append({read, done, total}); };
        QCOMPARE(names(lib.service().FullTextSearch(c, progress)), (QStringList{"d1.txt", "d4.txt"}));
        // Progress from the start to every candidate done, with the files read so far; missing files
        // are read by no one.
        QVERIFY(calls.size() >= 2);
        QCOMPARE(calls.first(), (std::array<qint64, 3>{0, 0, 6}));
        for (qsizetype i = 1; i < calls.size(); ++i) {
            QVERIFY(calls[i][0] >= calls[i - 1][0]);
            QVERIFY(calls[i][1] >= calls[i - 1][1]);
            QCOMPARE(calls[i][2], 6);
        }
        // Done counts all six candidates, read just the three that have a file.
        QCOMPARE(calls.last()[1], 6);
        QCOMPARE(calls.last()[0], 3);

        // The details choose the candidates first: only those files are read.
        c.byUnit = true;
        c.unitText = "国务院";
        calls.clear();
        QCOMPARE(names(lib.service().FullTextSearch(c, progress)), QStringList{"d1.txt"});
        // The unit leaves d1 and d6 as candidates. Both are done, but d6 has no file, so one was
        // read.
        QCOMPARE(calls.last(), (std::array<qint64, 3>{1, 2, 2}));
        // The category restricts the candidates as in the general search.
        c.byUnit = false;
        c.categoryId = QString::number(lib.b);
        QCOMPARE(names(lib.service().FullTextSearch(c)), QStringList{"d4.txt"});
    }

    // Two programs on one library: one replaces a document through the program (增加, replace
    // answered yes), the other's full-text search with its index finds the new words at once, and
    // not the old ones, though its index still holds the file before (no pass in between).
    void aDocumentReplacedByAnotherProgramIsFoundAtOnce()
    {
        Library lib;
        const QString law = lib.f.lawDir();
        const auto g = [](const char *text) { return Gbk::fromUnicode(QString::fromUtf8(text)); };
        TestSupport::writeFile(law + "/国家法律/d1.txt", g("关于旧办法的通知 甲乙条款"));
        TestSupport::writeFile(law + "/国家法律/劳动/d2.txt", g("劳动合同"));
        TestSupport::writeFile(law + "/地方法规/北京/d4.txt", g("税收政策汇编"));
        // Switched on before the index is asked for, and undone at the end of the test together
        // with the shutdown.
        FullText::ContentIndex::SetEnabled(true);
        const auto index = FullText::ContentIndex::ForLibrary(law);
        lib.service().RefreshContentIndex();
        // The index is built in the background; without this wait Ready() could still be false.
        index->WaitIdle();
        QVERIFY(index->Ready());
        // A library of before the stamps: the pass gives every file there one.
        QCOMPARE(lib.f.rows("select count(*) from LawFileStamp"), (QList<QStringList>{{"0"}}));
        // Three rows have a file here: d1, d2 and d4. The second pass returns 0 because these
        // already have their stamps.
        QCOMPARE(lib.service().StoreSeenStamps(), 3);
        QCOMPARE(lib.service().StoreSeenStamps(), 0);
        const QString d1 = lib.f.rows("select ID from LawInfo where FileName = 'd1.txt'").value(0).value(0);
        const FileStamps::Stamp before = FileStamps::Of(law + "/国家法律/d1.txt");
        QCOMPARE(lib.f.rows("select Size, MTime from LawFileStamp where ID = ?", {d1}),
                 (QList<QStringList>{{QString::number(before.size), QString::number(before.mtime)}}));

        SearchConditions c;
        c.bySubject = true;
        const auto search = [&](const char *words) {
            c.subjectText = QString::fromUtf8(words);
            return names(lib.service().FullTextSearch(c));
        };
        // The state before the replace: the old words are found and the new ones are not, so the
        // later change must come from the other program.
        QCOMPARE(search("甲乙"), QStringList{"d1.txt"});
        QCOMPARE(search("丙丁"), QStringList());

        // The other program: its own connection, the service's add with the same name.
        const QString source = lib.f.appDir() + "chosen/d1.txt";
        // Longer than the old text, 39 bytes against 25 in GBK, so the size in the stamp differs
        // even if the modification times were equal.
        const QByteArray replaced = g("关于新办法的通知 丙丁条款，内容更长一些");
        TestSupport::writeFile(source, replaced);
        QProcess other;
        // Passes the child's error output through, so its standard output holds just the result
        // line read below.
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same test program again; main sends --replace to replaceMain before any test
        // runs.
        other.start(QCoreApplication::applicationFilePath(),
                    QStringList{"--replace", source, law, QString::number(lib.a), "国家法律"}
                        + TestSupport::catalogueArguments(lib.f.db(), lib.f.appDir() + "Law.mdb"));
        QVERIFY(other.waitForFinished(60000));
        // The id is the one d1 had before: a replace keeps the row.
        QCOMPARE(QString::fromUtf8(other.readAllStandardOutput()).trimmed(), "replaced " + d1);
        QCOMPARE(TestSupport::readFile(law + "/国家法律/d1.txt"), replaced);
        // The stamp came with the replace, digest and all.
        const FileStamps::Stamp after = FileStamps::Of(law + "/国家法律/d1.txt");
        QCOMPARE(lib.f.rows("select Size, MTime, Digest from LawFileStamp where ID = ?", {d1}),
                 (QList<QStringList>{{QString::number(after.size), QString::number(after.mtime),
                                      FileStamps::DigestOf(law + "/国家法律/d1.txt")}}));

        // The index itself still knows only the file before ...
        {
            FullText::IndexRows rows;
            // The answers of MayContain are by position, so entry i belongs to the row added as
            // number i.
            for (const QStringList &r : lib.f.rows("select ID, Path, FileName from LawInfo order by ID"))
                rows.add(r[0].toLongLong(), r[1], r[2]);
            const auto may = index->MayContain({QStringLiteral("丙丁")}, rows);
            QVERIFY(may);
            // False for d1 means the index alone would rule the document out, although its file
            // now holds the word.
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows.fileName(i) == "d1.txt") QVERIFY(!(*may)[i]);
        }
        // ... but the search trusts it only for the file it was made from.
        QCOMPARE(search("丙丁"), QStringList{"d1.txt"});
        // The reverse case: the index still knows 甲乙 for d1, but the file on disk no longer has
        // it.
        QCOMPARE(search("甲乙"), QStringList());
        QCOMPARE(search("税收"), QStringList{"d4.txt"});
        FullText::ContentIndex::ShutdownAll();
        FullText::ContentIndex::SetEnabled(false);
    }

    void defaultDates_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("todayText");
        QTest::addColumn<QString>("monthBack");
        // The month number goes down by one and the day stays, even where no such day exists:
        // 20060331 gives 20060231, not the last of February.
        QTest::newRow("31 March gives 31 February") << QDate(2006, 3, 31) << "20060331" << "20060231";
        // Month 1 wraps to 12 and takes a year off: 20060115 gives 20051215.
        QTest::newRow("January goes to December") << QDate(2006, 1, 15) << "20060115" << "20051215";
        QTest::newRow("7 March") << QDate(2006, 3, 7) << "20060307" << "20060207";
        QTest::newRow("31 December") << QDate(2024, 12, 31) << "20241231" << "20241131";
        QTest::newRow("1 January") << QDate(2000, 1, 1) << "20000101" << "19991201";
    }
    void defaultDates()
    {
        QFETCH(QDate, today);
        QFETCH(QString, todayText);
        QFETCH(QString, monthBack);
        // The day is passed in and not read from the clock, so the rows hold on any date.
        const SearchService::DefaultDates d = SearchService::DefaultDatesFor(today);
        QCOMPARE(d.today, todayText);
        QCOMPARE(d.monthBack, monthBack);
    }
};

int main(int argc, char **argv)
{
    // Tested before the arguments reach the test runner, which would otherwise have to make sense
    // of --replace itself.
    if (argc > 1 && qstrcmp(argv[1], "--replace") == 0) return replaceMain(argc, argv);
    TestSearch tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::runCoreTestsOnBothEngines(&tc, argc, argv);
}
#include "tst_search.moc"
