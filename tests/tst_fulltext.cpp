// The full-text matcher on real files in a temporary library: which documents hold every word,
// through companion folders, in GBK and in UTF-8, and what never is a hit.
#include "TestSupport.h"

#include "search/FullTextMatch.h"
#include "search/PdfText.h"
#include "storage/Errors.h"
#include "storage/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <atomic>
#include <thread>

namespace {

using Files = QMap<QString, QByteArray>; // path inside the library -> bytes

// g and u turn the same QString into its GBK or its UTF-8 bytes, so two cases can differ in
// nothing but the encoding on disk. Hangul such as 한국 has no GBK form; the cases that write it to
// a file therefore use u.
QByteArray g(const QString &text) { return Gbk::fromUnicode(text); }
QByteArray u(const QString &text) { return text.toUtf8(); }

const QByteArray kBom = "\xEF\xBB\xBF";

// Whatever is passed as head stands before the fixed title, and an empty head leaves the page with
// no declared charset, so its encoding has to be settled from the bytes. The title "t" and the tag
// names are in each page built here; a searched word must not be one of them unless the case is
// about markup.
QByteArray page(const QByteArray &head, const QByteArray &body)
{
    return "<html><head>" + head + "<title>t</title></head>\r\n<body>\r\n" + body + "\r\n</body></html>\r\n";
}

// Keys may name folders, as in "a.files/p.htm", and nothing here creates them first: this relies
// on TestSupport::writeFile making the parent folders.
void writeFiles(const QString &root, const Files &files)
{
    for (auto it = files.begin(); it != files.end(); ++it) TestSupport::writeFile(root + '/' + it.key(), it.value());
}

// The scan modes every table runs in: Hyperscan, Hyperscan over tiny windows, and without it.
struct Mode {
    // Doubles as the first part of a row's tag. fileContainsWords finds its mode by looking for
    // this name followed by a colon, so names have to stay distinct and a renamed mode needs no
    // other change.
    const char *name;
    bool hyperscan;
    // Zero is also what cleanup() restores, so it stands for the normal setting. Seven is small
    // enough to cut the usual sample apart: 关于税收政策的通知 has 9 characters, which are 18 bytes in GBK
    // and 27 in UTF-8, so words have to be found across the edges of windows.
    qsizetype window;
};
const Mode kModes[] = {{"hyperscan", true, 0}, {"small windows", true, 7}, {"plain search", false, 0}};

} // namespace

// Lets a whole set of files be one column of test data. The macro has to stand at global scope,
// and it takes the alias because the comma inside QMap<QString, QByteArray> would split its
// argument in two.
Q_DECLARE_METATYPE(Files)

class TestFullText : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and after each data row, also when a check
    // failed. That matters because a failed QVERIFY or QCOMPARE returns at once, so a reset at the
    // end of a test body would be skipped and the settings, which belong to the process and not to
    // one matcher, would leak into the next test.
    void cleanup()
    {
        FullText::WordMatcher::SetScanOptionsForTesting(true, 0);
        FullText::SetThreadCount(0);
        PdfText::SetToolPath(QString());
        PdfText::SetCacheFolder(QString());
    }

    // Qt Test pairs slots by name: the one ending in _data runs first and fills the table, then
    // its partner runs once for each row. The slots run in the order they are declared in.
    void fileContainsWords_data();
    void fileContainsWords();
    void folderContainsWords();
    void linkLoopsEnd();
    void linksAreNotFollowed();
    void missingAndOddFiles();
    void unreadableFileRaises();
    void filesRead();
    void noWords();
    void pdfTextIsSearched();
    void textContainsWordsAnyBytes();
    void parallelScanKeepsTheOrder_data();
    void parallelScanKeepsTheOrder();
    void parallelScanRaisesTheFirstUnreadable();
    void firstHitIsToldWhileTheRestIsRead_data();
    void firstHitIsToldWhileTheRestIsRead();
    void cancelStopsTheScan();
    void cancelEndsAPdfExtraction();
};

void TestFullText::fileContainsWords_data()
{
    // The column names and types must match the QFETCH lines of fileContainsWords, and the values
    // are streamed into a row in the order the columns are added here.
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("hit");

    // The pair most rows ask for. Both words must be in the same file for a hit, so a file with
    // 税收管理 alone is a miss.
    const QStringList tax{QStringLiteral("税收"), QStringLiteral("政策")};
    // Holds both words side by side, 税收 and then 政策, which also makes 税收政策 a single run of four
    // characters.
    const QString both = QStringLiteral("关于税收政策的通知");
    const QByteArray metaUtf8 = "<meta charset=\"utf-8\">";
    // Names gb2312, yet the rows built with it expect the page to be read as GBK and as nothing
    // else: the same words in UTF-8 bytes under this declaration are a miss.
    const QByteArray metaGbk = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">";

    // Rows are filled by position in braces, so the order of these fields is part of the table: a
    // new field belongs at the end, or each row has to change.
    struct Row {
        const char *name;
        Files files;
        // Path of the file to ask about, relative to the same root as the keys of files. The other
        // entries are there only to be found, or not, through its companion folder.
        QString document;
        QStringList words;
        bool hit;
    };
    // The expected answer holds in all three modes. Some numbers behind the rows: 税 is U+7A0E,
    // which is 31246 in decimal, so both references write the same character. In GBK 中文 is D6 D0
    // CE C4 and 形 is D0 CE, its two middle bytes. Zero bytes are given with an explicit length,
    // since a plain literal would end at the first one. "\xB0" "A" is two literals because in one
    // the A would be read as another hexadecimal digit.
    const QList<Row> rows{
        {"both words on one line", {{"a.txt", g(both)}}, "a.txt", tax, true},
        {"both words on two lines", {{"a.txt", g(QStringLiteral("税收\r\n第二行：政策"))}}, "a.txt", tax, true},
        {"words in the other order", {{"a.txt", g(QStringLiteral("政策与税收"))}}, "a.txt", tax, true},
        {"one word only", {{"a.txt", g(QStringLiteral("税收管理"))}}, "a.txt", tax, false},
        {"neither word", {{"a.txt", g(QStringLiteral("通知"))}}, "a.txt", tax, false},
        {"word split by a line break", {{"a.txt", g(QStringLiteral("税\r\n收政策"))}}, "a.txt", tax, false},
        {"letter case counts", {{"a.txt", "tax policy"}}, "a.txt", {"Tax"}, false},
        {"same letter case", {{"a.txt", "Tax policy"}}, "a.txt", {"Tax"}, true},
        // A page is searched in what the reader sees of it, never in its markup.
        {"word inside a tag", {{"a.Html", page("", "<p title=\"" + g(both) + "\">x</p>")}}, "a.Html", tax, false},
        {"a font name of the markup", {{"a.Html", page(metaGbk, "<p><font face=\"" + g(QStringLiteral("宋体")) + "\">x</font></p>")}},
         "a.Html", {QStringLiteral("宋体")}, false},
        {"a font name that is also text", {{"a.Html", page(metaGbk, "<font face=\"" + g(QStringLiteral("宋体")) + "\">" + g(QStringLiteral("宋体字")) + "</font>")}},
         "a.Html", {QStringLiteral("宋体")}, true},
        {"a colour and a tag name", {{"a.Html", page("", "<table><tr><td><font color=\"red\">x</font></td></tr></table>")}},
         "a.Html", {"red"}, false},
        {"the name of a tag", {{"a.Html", page("", "<table><tr><td>x</td></tr></table>")}}, "a.Html", {"table"}, false},
        {"a '>' inside a quoted attribute", {{"a.Html", page("", "<p title=\"a>" + g(both) + "\">x</p>")}}, "a.Html", tax, false},
        {"words in a comment", {{"a.Html", page("", "<!-- " + g(both) + " -->x")}}, "a.Html", tax, false},
        {"a comment that never ends hides the rest", {{"a.Html", page("", "x<!-- y " + g(both))}}, "a.Html", tax, false},
        {"words in a style sheet", {{"a.Html", page("<style>p { font-family: \"" + g(QStringLiteral("黑体")) + "\" }</style>", "x")}},
         "a.Html", {QStringLiteral("黑体")}, false},
        {"words in a script", {{"a.Html", page("", "<script>var s = \"<p>" + g(both) + "</p>\";</script>x")}}, "a.Html", tax, false},
        {"words in the title", {{"a.Html", page("<title>" + g(both) + "</title>", "x")}}, "a.Html", tax, false},
        {"text after a style sheet", {{"a.Html", page("<style>p{}</style>", g(both))}}, "a.Html", tax, true},
        {"a word across inline tags", {{"a.Html", page(metaGbk, g(QStringLiteral("关于税<b>收</b><font face=\"x\">政</font><span>策</span>")))}},
         "a.Html", {QStringLiteral("税收政策")}, true},
        {"a word across a paragraph's end", {{"a.Html", page(metaGbk, g(QStringLiteral("<p>税</p><p>收</p>")))}},
         "a.Html", {QStringLiteral("税收")}, false},
        {"a word across a line break tag", {{"a.Html", page(metaGbk, g(QStringLiteral("税<br>收")))}}, "a.Html", {QStringLiteral("税收")}, false},
        {"a word across table cells", {{"a.Html", page(metaGbk, g(QStringLiteral("<table><tr><td>税</td><td>收</td></tr></table>")))}},
         "a.Html", {QStringLiteral("税收")}, false},
        {"the page's own line wrapping between Chinese characters", {{"a.Html", page(metaGbk, g(QStringLiteral("<p>税\r\n收政策</p>")))}},
         "a.Html", tax, true},
        {"blanks collapse to one", {{"a.Html", page("", "<p>ISO \r\n\t 9001</p>")}}, "a.Html", {"ISO 9001"}, true},
        {"a blank across an inline tag", {{"a.Html", page("", "<p>ISO <b> 9001</b></p>")}}, "a.Html", {"ISO 9001"}, true},
        {"a decimal reference", {{"a.Html", page(metaGbk, "&#31246;" + g(QStringLiteral("收政策")))}}, "a.Html", tax, true},
        {"a hexadecimal reference", {{"a.Html", page(metaGbk, "&#x7A0E;" + g(QStringLiteral("收政策")))}}, "a.Html", tax, true},
        {"a reference in a UTF-8 page", {{"a.Html", page(metaUtf8, "&#31246;" + u(QStringLiteral("收政策")))}}, "a.Html", tax, true},
        {"a reference in an undeclared UTF-8 page", {{"a.Html", page("", u(QStringLiteral("关于")) + "&#31246;" + u(QStringLiteral("收政策")))}},
         "a.Html", tax, true},
        {"a no-break blank", {{"a.Html", page("", "ISO&nbsp;9001")}}, "a.Html", {"ISO 9001"}, true},
        {"named references", {{"a.Html", page("", "&lt;a&gt; &amp; &quot;b&quot;")}}, "a.Html", {"<a> & \"b\""}, true},
        {"a reference's name is no text", {{"a.Html", page("", "&amp;&nbsp;")}}, "a.Html", {"amp"}, false},
        {"a '&' that starts no reference", {{"a.Html", page("", "R&D &unknown; a&")}}, "a.Html", {"R&D &unknown; a&"}, true},
        {"a '<' that starts no tag", {{"a.Html", page("", "1 < 2")}}, "a.Html", {"1 < 2"}, true},
        {"a text file's markup is text", {{"a.txt", "<font face=\"" + g(QStringLiteral("宋体")) + "\">"}}, "a.txt", {QStringLiteral("宋体")}, true},
        {"a companion page is searched in its text too",
         {{"a.Html", page("", "x")}, {"a.files/p.htm", page("", "<p title=\"" + g(both) + "\">y</p>")}}, "a.Html", tax, false},
        {"kind .htm", {{"a.htm", g(both)}}, "a.htm", tax, true},
        {"kind .INI", {{"a.INI", g(both)}}, "a.INI", tax, true},
        {"kind .TxT", {{"a.TxT", g(both)}}, "a.TxT", tax, true},
        {"kind .doc never", {{"a.doc", g(both)}}, "a.doc", tax, false},
        {"no extension never", {{"a", g(both)}}, "a", tax, false},
        {"all words in one companion page",
         {{"a.Html", page("", "x")}, {"a.files/p1.htm", page("", "y")}, {"a.files/p2.htm", page("", g(both))}},
         "a.Html", tax, true},
        {"words spread over two companion pages",
         {{"a.Html", page("", "x")},
          {"a.files/p1.htm", page("", g(QStringLiteral("税收")))},
          {"a.files/p2.htm", page("", g(QStringLiteral("政策")))}},
         "a.Html", tax, false},
        {"words spread over the page and a companion page",
         {{"a.Html", page("", g(QStringLiteral("税收")))}, {"a.files/p1.htm", page("", g(QStringLiteral("政策")))}},
         "a.Html", tax, false},
        {"a companion page's own companion folder",
         {{"a.Html", page("", "x")},
          {"a.files/p1.htm", page("", "y")},
          {"a.files/p1.files/deep.HTML", page("", g(both))}},
         "a.Html", tax, true},
        {"three levels of companion folders",
         {{"a.Html", "x"}, {"a.files/p.htm", "y"}, {"a.files/p.files/q.htm", "z"}, {"a.files/p.files/q.files/r.htm", g(both)}},
         "a.Html", tax, true},
        {"a sub-folder that is no page's companion is not searched",
         {{"a.Html", page("", "x")}, {"a.files/sub/p.htm", page("", g(both))}}, "a.Html", tax, false},
        {"a page's companion folder beside another page is not its own",
         {{"a.Html", "x"}, {"a.files/p.htm", "y"}, {"a.files/q.files/r.htm", g(both)}}, "a.Html", tax, false},
        {"only pages of a companion folder are searched",
         {{"a.Html", page("", "x")}, {"a.files/p.txt", g(both)}, {"a.files/p.xml", g(both)}}, "a.Html", tax, false},
        {"a text file has no companion folder",
         {{"a.txt", "x"}, {"a.files/p.htm", page("", g(both))}}, "a.txt", tax, false},
        {"a companion named after the whole base name",
         {{"a.b.Html", "x"}, {"a.b.files/p.htm", g(both)}}, "a.b.Html", tax, true},
        {"a pdf without extracted text", {{"a.pdf", "%PDF-1.4\n" + g(both)}}, "a.pdf", tax, false},
        {"a picture", {{"a.jpg", "\xFF\xD8" + g(both)}}, "a.jpg", tax, false},
        {"a page's picture in its companion folder",
         {{"a.Html", "x"}, {"a.files/image001.jpg", g(both)}}, "a.Html", tax, false},
        {"a zero byte before the words", {{"a.txt", QByteArray("abc\0", 4) + g(both)}}, "a.txt", tax, false},
        {"a zero byte between the words",
         {{"a.txt", g(QStringLiteral("税收")) + QByteArray("\0", 1) + g(QStringLiteral("政策"))}}, "a.txt", tax, false},
        {"a zero byte after the words", {{"a.txt", g(both) + QByteArray("\0tail", 5)}}, "a.txt", tax, true},
        {"a zero byte in the page, words in its companion page",
         {{"a.Html", QByteArray("\0", 1) + g(both)}, {"a.files/p.htm", g(both)}}, "a.Html", tax, true},
        {"an empty word", {{"a.txt", g(both)}}, "a.txt", {QStringLiteral("税收"), QString()}, false},
        {"only an empty word", {{"a.txt", g(both)}}, "a.txt", {QString()}, false},
        {"the same word twice", {{"a.txt", g(both)}}, "a.txt", {QStringLiteral("税收"), QStringLiteral("税收")}, true},
        // The bytes of 形 are the middle of 中文: no character 形 is written there.
        {"a word across two characters", {{"a.txt", g(QStringLiteral("中文"))}}, "a.txt", {QStringLiteral("形")}, false},
        {"a word across two characters, then written",
         {{"a.txt", g(QStringLiteral("中文，形"))}}, "a.txt", {QStringLiteral("形")}, true},
        {"a word across two characters in a declared GBK page",
         {{"a.Html", page(metaGbk, g(QStringLiteral("中文")))}}, "a.Html", {QStringLiteral("形")}, false},
        {"a Latin letter that is a trail byte", {{"a.Html", page(metaGbk, "\xB0" "A")}}, "a.Html", {"A"}, false},
        {"a Latin letter after a whole character", {{"a.Html", page(metaGbk, "\xB0\xA1" "A")}}, "a.Html", {"A"}, true},
        {"a word GBK cannot write is no row of question marks",
         {{"a.txt", "?? " + g(QStringLiteral("税收"))}}, "a.txt", {QStringLiteral("한국")}, false},
        {"a word GBK cannot write, in UTF-8", {{"a.txt", u(QStringLiteral("한국"))}}, "a.txt", {QStringLiteral("한국")}, true},
        {"a question mark word", {{"a.txt", "why?"}}, "a.txt", {"?"}, true},

        // UTF-8 files beside the same words in GBK.
        {"UTF-8 text with a byte-order mark", {{"a.txt", kBom + u(both)}}, "a.txt", tax, true},
        {"UTF-8 text without a mark", {{"a.txt", u(both)}}, "a.txt", tax, true},
        {"UTF-8 text, one word only", {{"a.txt", u(QStringLiteral("税收管理"))}}, "a.txt", tax, false},
        {"UTF-8 page declaring utf-8", {{"a.Html", page(metaUtf8, u(both))}}, "a.Html", tax, true},
        {"UTF-8 page declaring it by http-equiv",
         {{"a.htm", page("<META HTTP-EQUIV='content-type' CONTENT='text/html;charset=UTF-8'>", u(both))}}, "a.htm", tax, true},
        {"UTF-8 companion page", {{"a.Html", page(metaGbk, "x")}, {"a.files/p.htm", page(metaUtf8, u(both))}}, "a.Html", tax, true},
        {"GBK page declaring GBK holds only UTF-8 bytes", {{"a.Html", page(metaGbk, u(both))}}, "a.Html", tax, false},
        {"UTF-8 page holds only GBK bytes", {{"a.Html", page(metaUtf8, g(both))}}, "a.Html", tax, false},
        {"UTF-8 marked text holds only GBK bytes", {{"a.txt", kBom + g(both)}}, "a.txt", tax, false},
        {"one word in GBK and the other in UTF-8",
         {{"a.txt", g(QStringLiteral("税收")) + "\r\n" + u(QStringLiteral("政策"))}}, "a.txt", tax, false},
        {"Latin and Chinese words in UTF-8 text", {{"a.txt", u(QStringLiteral("中Tax税收"))}}, "a.txt",
         {"Tax", QStringLiteral("税收")}, true},
        {"the GBK bytes of 通知 alone", {{"a.txt", g(QStringLiteral("通知"))}}, "a.txt", {QStringLiteral("通知")}, true},
        {"the UTF-8 bytes of 通知 alone", {{"a.txt", u(QStringLiteral("通知"))}}, "a.txt", {QStringLiteral("通知")}, true},
        // An official document spaces out a heading or a name: a word of Chinese characters is found
        // across blanks, never across anything else, and a word with digits or letters only as written.
        {"a heading spaced by full-width blanks, GBK", {{"a.txt", g(QStringLiteral("通　　知\r\n"))}}, "a.txt",
         {QStringLiteral("通知")}, true},
        {"a heading spaced by full-width blanks, UTF-8", {{"a.txt", kBom + u(QStringLiteral("通　　知"))}}, "a.txt",
         {QStringLiteral("通知")}, true},
        {"a name spaced in two places", {{"a.txt", g(QStringLiteral("某某县人民政府　　文件"))}}, "a.txt",
         {QStringLiteral("人民政府文件")}, true},
        {"one ASCII blank", {{"a.txt", g(QStringLiteral("通 知"))}}, "a.txt", {QStringLiteral("通知")}, true},
        {"a tab and blanks", {{"a.txt", g(QStringLiteral("决\t 定"))}}, "a.txt", {QStringLiteral("决定")}, true},
        {"a no-break blank in UTF-8 text", {{"a.txt", u(QStringLiteral("通\u00A0知"))}}, "a.txt", {QStringLiteral("通知")}, true},
        {"sixteen blanks", {{"a.txt", g(QStringLiteral("通") + QString(16, QChar(0x3000)) + QStringLiteral("知"))}}, "a.txt",
         {QStringLiteral("通知")}, true},
        {"seventeen blanks are a gap", {{"a.txt", g(QStringLiteral("通") + QString(17, QChar(0x3000)) + QStringLiteral("知"))}},
         "a.txt", {QStringLiteral("通知")}, false},
        {"a spaced word across a line break", {{"a.txt", g(QStringLiteral("通　\r\n　知"))}}, "a.txt", {QStringLiteral("通知")}, false},
        {"a spaced word across a sign", {{"a.txt", g(QStringLiteral("通　，知"))}}, "a.txt", {QStringLiteral("通知")}, false},
        {"a blank before the word is no part of it", {{"a.txt", g(QStringLiteral("　通知"))}}, "a.txt", {QStringLiteral("通知")}, true},
        {"a spaced heading in a page", {{"a.Html", page(metaGbk, g(QStringLiteral("<p align=center>通&nbsp;&nbsp;知</p>")))}},
         "a.Html", {QStringLiteral("通知")}, true},
        {"a spaced heading in a page with full-width blanks",
         {{"a.Html", page(metaUtf8, u(QStringLiteral("<p><b>通　　</b><span>知</span></p>")))}}, "a.Html", {QStringLiteral("通知")}, true},
        {"a spaced word across table cells", {{"a.Html", page(metaGbk, g(QStringLiteral("<table><tr><td>通 </td><td> 知</td></tr></table>")))}},
         "a.Html", {QStringLiteral("通知")}, false},
        {"a spaced word across a paragraph's end", {{"a.Html", page(metaGbk, g(QStringLiteral("<p>通　</p><p>知</p>")))}},
         "a.Html", {QStringLiteral("通知")}, false},
        {"digits are never spaced", {{"a.txt", g(QStringLiteral("〔20 24〕"))}}, "a.txt", {"2024"}, false},
        {"digits with full-width blanks", {{"a.txt", g(QStringLiteral("20　24"))}}, "a.txt", {"2024"}, false},
        {"a word with digits is matched as written", {{"a.txt", g(QStringLiteral("2024 年"))}}, "a.txt", {QStringLiteral("2024年")}, false},
        {"Latin letters are never spaced", {{"a.txt", "I S O"}}, "a.txt", {"ISO"}, false},
        {"a spaced word with other words", {{"a.txt", g(QStringLiteral("通　知\r\n税收政策"))}}, "a.txt",
         {QStringLiteral("通知"), QStringLiteral("税收")}, true},
        // 0xB0 and the first byte of 通 are one GBK character: no 通 is written there.
        {"a spaced word starting inside a character", {{"a.txt", "\xB0" + g(QStringLiteral("通 知"))}}, "a.txt",
         {QStringLiteral("通知")}, false},
        {"UTF-16 text", {{"a.txt", QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(both.utf16()), both.size() * 2)}},
         "a.txt", tax, false},
    };
    // Crosses the table with the modes, so one new row means three more tests. The mode goes into
    // the tag and not into a column, and fileContainsWords reads it back from there.
    for (const Mode &mode : kModes)
        for (const Row &row : rows)
            QTest::addRow("%s: %s", mode.name, row.name) << row.files << row.document << row.words << row.hit;
}

void TestFullText::fileContainsWords()
{
    QFETCH(Files, files);
    QFETCH(QString, document);
    QFETCH(QStringList, words);
    QFETCH(bool, hit);
    // Some row names hold Chinese characters, which come out garbled when read as Latin-1. That
    // does no harm, since only the ASCII part before the colon is compared.
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // The colon keeps a mode whose name merely begins like another from matching. With "small
    // windows: one word only" the second entry matches and sets (true, 7). This comes before the
    // matcher is built, as it does in textContainsWordsAnyBytes; keep that order.
    for (const Mode &mode : kModes)
        if (tag.startsWith(QLatin1String(mode.name) + ':')) FullText::WordMatcher::SetScanOptionsForTesting(mode.hyperscan, mode.window);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFiles(dir.path(), files);
    FullText::WordMatcher matcher(words);
    QCOMPARE(matcher.FileContainsWords(dir.filePath(document)), hit);
    // The same matcher gives the same answer again (nothing of one file stays for the next).
    QCOMPARE(matcher.FileContainsWords(dir.filePath(document)), hit);
}

void TestFullText::folderContainsWords()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The same bytes serve as the page of a and as the companion page of b, so the two cases
    // differ only in where the words lie.
    const QByteArray both = g(QStringLiteral("税收政策"));
    writeFiles(dir.path(), {{"a.Html", both}, {"a.files/p.htm", "x"}, {"b.Html", "x"}, {"b.files/p.htm", both}});
    FullText::WordMatcher matcher({QStringLiteral("税收"), QStringLiteral("政策")});
    // Only the companion folder counts, not the page itself; the page need not even exist.
    QVERIFY(!matcher.FolderContainsWords(dir.filePath(QStringLiteral("a.Html"))));
    // b.Html itself holds only "x", so this hit can come from b.files/p.htm alone.
    QVERIFY(matcher.FolderContainsWords(dir.filePath(QStringLiteral("b.Html"))));
    // There is no b.htm on disk. The folder is derived from the name without its extension, so
    // b.htm and b.Html both lead to b.files.
    QVERIFY(matcher.FolderContainsWords(dir.filePath(QStringLiteral("b.htm"))));
    // Neither c.Html nor c.files exists: a missing companion folder is a plain no and raises no
    // error.
    QVERIFY(!matcher.FolderContainsWords(dir.filePath(QStringLiteral("c.Html"))));
    QVERIFY(!matcher.FolderContainsWords(QString()));
}

void TestFullText::linkLoopsEnd()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    writeFiles(root, {{"a.Html", "x"}, {"a.files/p.htm", "y"}, {"a.files/q.htm", "z"}, {"a.files/r.htm", "w"}});
    // p's companion folder is the folder itself, q's is the library folder, r's is a link to a's.
    QVERIFY(QFile::link(root + QStringLiteral("/a.files"), root + QStringLiteral("/a.files/p.files")));
    // q.files leads back to the library folder, which holds a.Html again, so a walk that followed
    // it would go round through a.files without end.
    QVERIFY(QFile::link(root, root + QStringLiteral("/a.files/q.files")));
    // A relative target is resolved from the folder the link lies in, so "." here means a.files.
    QVERIFY(QFile::link(QStringLiteral("."), root + QStringLiteral("/a.files/r.files")));

    FullText::WordMatcher matcher({QStringLiteral("税收")});
    QVERIFY(!matcher.FileContainsWords(root + QStringLiteral("/a.Html")));
    // The four are a.Html, p.htm, q.htm and r.htm, each read once. A page reached a second time
    // through one of the links would push the count above four, even if the walk did end.
    QCOMPARE(matcher.FilesRead(), 4);
    // Asked after the count is checked, so that whatever this call reads cannot change it.
    QVERIFY(!matcher.FolderContainsWords(root + QStringLiteral("/a.Html")));
}

void TestFullText::linksAreNotFollowed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    const QByteArray both = g(QStringLiteral("税收政策"));
    // elsewhere/p.htm holds both words, so following either link below would turn the miss into a
    // hit. keep.htm is there to make b.files a real folder, because QFile::link does not create
    // the folder it links in.
    writeFiles(root, {{"a.Html", "x"}, {"elsewhere/p.htm", both}, {"b.Html", "x"}, {"b.files/keep.htm", "y"}});
    // A companion folder that is a link, and a page in a companion folder that is a link.
    QVERIFY(QFile::link(root + QStringLiteral("/elsewhere"), root + QStringLiteral("/a.files")));
    QVERIFY(QFile::link(root + QStringLiteral("/elsewhere/p.htm"), root + QStringLiteral("/b.files/p.htm")));
    FullText::WordMatcher matcher({QStringLiteral("税收"), QStringLiteral("政策")});
    QVERIFY(!matcher.FileContainsWords(root + QStringLiteral("/a.Html")));
    QVERIFY(!matcher.FileContainsWords(root + QStringLiteral("/b.Html")));
    // The document itself may be a link: that is the file its row names.
    QVERIFY(QFile::link(root + QStringLiteral("/elsewhere/p.htm"), root + QStringLiteral("/c.htm")));
    // The same file that was passed over as a companion page is a hit when the link to it is the
    // document asked for.
    QVERIFY(matcher.FileContainsWords(root + QStringLiteral("/c.htm")));
}

void TestFullText::missingAndOddFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    // A folder with the extension of a text file: the kind has to be judged by what lies on disk
    // as well as by the name.
    QVERIFY(QDir(root).mkpath(QStringLiteral("folder.txt")));
    QVERIFY(QDir(root).mkpath(QStringLiteral("missing.files")));
    // missing.Html is asked for below and does not exist, while its companion folder holds the
    // word. FileContainsWords still answers no, unlike FolderContainsWords, which does not need
    // the page to exist.
    TestSupport::writeFile(root + QStringLiteral("/missing.files/p.htm"), g(QStringLiteral("税收")));
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here. A
    // matcher that opened it like a file would hang this test and not fail it.
    QVERIFY(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe.txt")).constData(), 0600) == 0);
    // nowhere.txt is never written, so the link names a file that is not there and counts as
    // missing.
    QVERIFY(QFile::link(root + QStringLiteral("/nowhere.txt"), root + QStringLiteral("/dangling.txt")));

    FullText::WordMatcher matcher({QStringLiteral("税收")});
    for (const QString &name : {QStringLiteral("missing.txt"), QStringLiteral("missing.Html"), QStringLiteral("nowhere/a.txt"),
                                QStringLiteral("folder.txt"), QStringLiteral("pipe.txt"), QStringLiteral("dangling.txt"),
                                QStringLiteral("missing.pdf")}) {
        // Starts as the wrong answer, so the check below passes only if the call really returned
        // false.
        bool result = true;
        try {
            // None of these names may raise. Only a file that exists and cannot be read is an
            // error, as unreadableFileRaises shows; a missing or odd one is a plain no.
            result = matcher.FileContainsWords(root + '/' + name);
        } catch (const ZError &e) {
            QFAIL(qPrintable(name + QStringLiteral(": ") + e.message()));
        }
        QVERIFY2(!result, qPrintable(name));
    }
    QVERIFY(!matcher.FileContainsWords(QString()));
    // A QString can hold a zero character, but a path handed to the system as a C string would end
    // there and name another file, here "a". Such a path has to be turned down whole.
    QVERIFY(!matcher.FileContainsWords(root + QStringLiteral("/a") + QChar(0) + QStringLiteral(".txt")));
    // The count covers files whose bytes were read, so turned-down names leave it at zero.
    QCOMPARE(matcher.FilesRead(), 0);
}

void TestFullText::unreadableFileRaises()
{
    // Permission bits do not stop root, so the file below would be read and no error would come.
    if (::geteuid() == 0) QSKIP("root reads every file");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("locked.txt"));
    TestSupport::writeFile(path, g(QStringLiteral("税收")));
    // An empty permission set is mode 0000. The temporary folder can still be removed afterwards,
    // since deleting a file needs rights on its folder and not on the file.
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    FullText::WordMatcher matcher({QStringLiteral("税收")});
    try {
        matcher.FileContainsWords(path);
        QFAIL("no error raised");
    } catch (const ZError &e) {
        // Only the start of the message is compared, up to the colon after the path. What follows
        // is the reason, whose wording this test leaves open.
        QVERIFY2(e.message().startsWith(QStringLiteral("无法读取文件“") + path + QStringLiteral("”：")), qPrintable(e.message()));
    }
}

void TestFullText::filesRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray both = g(QStringLiteral("税收政策"));
    // i.png holds both words and sits in a folder that is searched. If pictures were read it would
    // show twice: as a false hit for miss.Html and as one more file in the count.
    writeFiles(dir.path(), {{"hit.Html", both}, {"hit.files/p.htm", both},
                            {"miss.Html", "x"}, {"miss.files/p.htm", "y"}, {"miss.files/q.html", "z"}, {"miss.files/i.png", both}});
    FullText::WordMatcher matcher({QStringLiteral("税收"), QStringLiteral("政策")});
    QVERIFY(matcher.FileContainsWords(dir.filePath(QStringLiteral("hit.Html"))));
    QCOMPARE(matcher.FilesRead(), 1); // found in the page: its companion folder is not read
    QVERIFY(!matcher.FileContainsWords(dir.filePath(QStringLiteral("miss.Html"))));
    // The count runs on over the life of the matcher: 1 from hit.Html plus 3 for miss.Html, p.htm
    // and q.html makes 4.
    QCOMPARE(matcher.FilesRead(), 4); // the page and its two companion pages, not the picture
}

void TestFullText::noWords()
{
    // No words: every readable file holds them all (the search never asks without words).
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFiles(dir.path(), {{"a.txt", "x"}, {"b.jpg", "x"}});
    // An empty list is met by any text, but kind and existence are still checked, so the picture
    // and the missing file stay misses. This differs from a list that holds an empty word, which
    // the table expects to match nothing.
    FullText::WordMatcher matcher({});
    QVERIFY(matcher.FileContainsWords(dir.filePath(QStringLiteral("a.txt"))));
    QVERIFY(!matcher.FileContainsWords(dir.filePath(QStringLiteral("b.jpg"))));
    QVERIFY(!matcher.FileContainsWords(dir.filePath(QStringLiteral("c.txt"))));
}

void TestFullText::pdfTextIsSearched()
{
    if (!QFileInfo(PdfText::ToolPath()).isExecutable()) QSKIP("the PDF text tool is not built");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Keeps what is stored for the PDF inside the temporary folder, so the test neither uses nor
    // changes results kept elsewhere.
    PdfText::SetCacheFolder(dir.filePath(QStringLiteral("cache")));
    writeFiles(dir.path(), {{"a.pdf", TestSupport::pdfWithText("Tax policy notice")}, {"a.files/p.htm", g(QStringLiteral("税收"))}});
    const QString pdf = dir.filePath(QStringLiteral("a.pdf"));
    QVERIFY(FullText::WordMatcher({"Tax", "notice"}).FileContainsWords(pdf));
    // Letter case counts in extracted text just as it does in text files: the PDF says "Tax".
    QVERIFY(!FullText::WordMatcher({"tax"}).FileContainsWords(pdf));
    QVERIFY(!FullText::WordMatcher({"Tax", QStringLiteral("税收")}).FileContainsWords(pdf)); // a PDF has no companion pages
    PdfText::SetCacheFolder(QString());
}

void TestFullText::textContainsWordsAnyBytes()
{
    // Every short mix of lead, trail, continuation, ASCII and zero bytes, in every reading: no
    // crash, and the answer agrees with a plain search that checks boundaries the slow way.
    const QList<char> alphabet{'\xB0', '\xA1', 'A', '\0', '\xE4', '\xB8', '\xAD', '\xFF'};
    // 中 can be found only in the UTF-8 reading, since its GBK bytes D6 D0 are not in the alphabet,
    // and 啊 only in the GBK one, since its UTF-8 bytes E5 95 8A are not. 中 and A together take 3 +
    // 1 bytes, which just fills the four places.
    const QStringList wordSets[] = {{"A"}, {QStringLiteral("中")}, {QStringLiteral("中"), "A"}, {QStringLiteral("啊")}};
    const Encoding::Kind kinds[] = {Encoding::Kind::Undeclared, Encoding::Kind::Gbk, Encoding::Kind::Utf8};
    for (const Mode &mode : kModes) {
        FullText::WordMatcher::SetScanOptionsForTesting(mode.hyperscan, mode.window);
        for (const QStringList &words : wordSets) {
            // One matcher serves all 4096 texts and the three readings of each, so anything left
            // over from one text would show as a wrong answer for a later one.
            FullText::WordMatcher matcher(words);
            for (int a = 0; a < 8; ++a)
                for (int b = 0; b < 8; ++b)
                    for (int c = 0; c < 8; ++c)
                        for (int d = 0; d < 8; ++d) {
                            QByteArray text;
                            for (const int k : {a, b, c, d}) text.append(alphabet[k]);
                            // A text counts only up to its first zero byte. For B0 A1 00 41 this
                            // leaves B0 A1: 啊 can be found, the A behind the zero cannot.
                            const QByteArray upToZero = text.left(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0'));
                            for (const Encoding::Kind kind : kinds) {
                                // The slow reference. It asks whether all words are there in one
                                // encoding; a word in GBK and another in UTF-8 never add up to a
                                // hit.
                                auto foundIn = [&](bool gbk) {
                                    for (const QString &w : words) {
                                        const QByteArray form = gbk ? g(w) : u(w);
                                        bool any = false;
                                        // Moves on by one byte and not by the length of the word,
                                        // so a match that fails its boundary check cannot hide a
                                        // real one that overlaps it. In B0 B0 A1 the bytes of 啊
                                        // start at 1, inside the character B0 B0, so they do not
                                        // count. In GBK the end is checked too, unless the match
                                        // ends with the text. A UTF-8 character tells its length
                                        // in its first byte, so there the start is enough.
                                        for (qsizetype p = upToZero.indexOf(form); p >= 0 && !any; p = upToZero.indexOf(form, p + 1))
                                            any = gbk ? Encoding::IsGbkBoundary(upToZero.constData(), upToZero.size(), p)
                                                            && (p + form.size() == upToZero.size()
                                                                || Encoding::IsGbkBoundary(upToZero.constData(), upToZero.size(), p + form.size()))
                                                      : Encoding::IsUtf8Boundary(upToZero.constData(), upToZero.size(), p);
                                        if (!any) return false;
                                    }
                                    return true;
                                };
                                // An undeclared text may match in either encoding, a declared one
                                // only in its own. The two halves are joined after each has looked
                                // for the full list of words.
                                const bool expected = (kind != Encoding::Kind::Utf8 && foundIn(true))
                                                      || (kind != Encoding::Kind::Gbk && foundIn(false));
                                // The matcher gets the whole text, zero byte included, so it has
                                // to find the cut by itself.
                                QCOMPARE(matcher.TextContainsWords(text, kind), expected);
                            }
                        }
        }
    }
}


void TestFullText::parallelScanKeepsTheOrder_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("one thread") << 1;
    QTest::newRow("four threads") << 4;
    QTest::newRow("one per processor") << 0;
}

// Many documents of every kind, hits here and there: the pool's answers are, file for file, those
// of one matcher reading the files one after the other.
void TestFullText::parallelScanKeepsTheOrder()
{
    QFETCH(int, threads);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList paths;
    std::vector<char> expected;
    const QByteArray both = g(QStringLiteral("税收政策"));
    for (int i = 0; i < 400; ++i) {
        // Even numbers get a name with Chinese characters and a blank, odd ones a plain ASCII
        // name, so both kinds of path go through the pool.
        const QString name = dir.filePath((i % 2 ? QStringLiteral("d%1") : QStringLiteral("文件 %1")).arg(i));
        // 7 and 11 share no factor, so eleven documents in a row take each value from 0 to 10
        // once: 0 to 4 are text files, 5 to 8 pages, 9 a missing file and 10 a .doc.
        const int kind = (i * 7) % 11;
        // Between 1 and 13 copies of the line, so the files differ in length and the threads do
        // not finish them in list order.
        QByteArray text = g(QStringLiteral("通知第%1号\r\n").arg(i)).repeated(1 + i % 13);
        // 31 leaves 1 when divided by 5, so this is true for the multiples of 5, which are 80 of
        // the 400 documents. It only steers what is written; the expected answers come from the
        // single matcher further down. A third of the others get 税收 alone as near misses.
        const bool hit = (i * 31) % 5 == 0;
        if (hit) text.insert(text.size() / 2, both);
        else if (i % 3 == 0) text += g(QStringLiteral("税收"));
        if (kind < 5) {
            TestSupport::writeFile(name + ".txt", text);
            paths << name + ".txt";
        } else if (kind < 9) {
            // Half of the pages hold their words in a companion page.
            const bool inPage = hit && i % 2;
            // Go by the values and not by the flag's name: with inPage set the page holds only "x"
            // and the text goes into p.htm; otherwise the page holds the text and p.htm only "y".
            TestSupport::writeFile(name + ".Html", page("", inPage ? "x" : text));
            TestSupport::writeFile(name + ".files/p.htm", page("", inPage ? text : "y"));
            paths << name + ".Html";
        } else if (kind < 10) {
            // The path is listed but nothing is written, so the scan has to give it a 0 and still
            // keep its place in the list.
            paths << name + ".txt"; // missing
        } else {
            TestSupport::writeFile(name + ".doc", text); // never read
            paths << name + ".doc";
        }
        // Paths that name no file: empty, or a hit's name with a zero and more after it.
        if (i % 50 == 0) paths << QString() << paths.first() + QChar(0) + QStringLiteral(".txt");
    }
    {
        // One matcher on this thread sets the standard, so the test compares two ways of running
        // the same search and does not depend on what the files were meant to hold.
        FullText::WordMatcher one({QStringLiteral("税收"), QStringLiteral("政策")});
        for (const QString &p : paths) expected.push_back(one.FileContainsWords(p) ? 1 : 0);
    }
    // Guards the comparison below: if the samples stopped matching, two lists of zeros would agree
    // and prove nothing.
    QVERIFY(std::count(expected.begin(), expected.end(), 1) > 40);
    FullText::SetThreadCount(threads);
    qint64 lastDone = -1;
    // Answers come back by position, one for each path, including the empty and impossible ones.
    // The progress function writes lastDone without a lock, so it counts on its calls not
    // overlapping. A QVERIFY that fails inside it leaves only the lambda, but the failure is still
    // recorded.
    const std::vector<char> found = FullText::FilesContainingWords(
        {QStringLiteral("税收"), QStringLiteral("政策")}, paths, nullptr, [&](qint64, qint64 done) {
            QVERIFY(done >= lastDone);
            lastDone = done;
        });
    QCOMPARE(found, expected);
    // Done counts missing, empty and unsearchable paths as well: 400 documents plus 2 odd paths at
    // each of the 8 multiples of 50 make 416.
    QCOMPARE(lastDone, qint64(paths.size()));
}

// A file that exists but cannot be read ends the search with the error of the first such file
// in the list, however the threads meet them. (/proc/self/mem cannot be read from its start, even
// by root.)
void TestFullText::parallelScanRaisesTheFirstUnreadable()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList paths;
    for (int i = 0; i < 200; ++i) {
        const QString path = dir.filePath(QStringLiteral("f%1.txt").arg(i));
        // 57 and 58 lie side by side so that with eight threads either may fail first; the error
        // must still name 57. The one at 150 would win only if the scan took the last error it
        // met.
        if (i == 57 || i == 58 || i == 150) QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), path));
        else TestSupport::writeFile(path, g(QStringLiteral("税收")));
        paths << path;
    }
    for (const int threads : {1, 8}) {
        FullText::SetThreadCount(threads);
        try {
            FullText::FilesContainingWords({QStringLiteral("税收")}, paths);
            QFAIL("no error raised");
        } catch (const ZError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("无法读取文件“") + paths[57] + QStringLiteral("”：")),
                     qPrintable(e.message()));
        }
    }
}

void TestFullText::cancelStopsTheScan()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList paths;
    for (int i = 0; i < 50; ++i) {
        paths << dir.filePath(QStringLiteral("f%1.txt").arg(i));
        TestSupport::writeFile(paths.last(), g(QStringLiteral("税收政策")));
    }
    const QStringList words{QStringLiteral("税收")};

    // Set before: nothing is read.
    std::atomic<bool> cancel{true};
    FullText::SetThreadCount(4);
    // Stays at -1 if progress is never reported. The check below accepts that as well as a report
    // of 0 files read.
    qint64 read = -1;
    std::vector<char> found = FullText::FilesContainingWords(words, paths, &cancel, [&](qint64 r, qint64) { read = r; });
    QCOMPARE(std::count(found.begin(), found.end(), 1), 0);
    QVERIFY(read <= 0);

    // Set while the files are read (here from the progress, after the third file): no further
    // file is read.
    cancel = false;
    // With one thread the cut is exact: the flag is set between the third file and the fourth.
    // More threads could already be inside other files at that moment.
    FullText::SetThreadCount(1);
    read = 0;
    found = FullText::FilesContainingWords(words, paths, &cancel, [&](qint64 r, qint64 done) {
        read = r;
        if (done == 3) cancel = true;
    });
    QCOMPARE(read, 3);
    // A cancelled scan returns what it had found so far: the three files read before the flag was
    // set keep their hits.
    QCOMPARE(std::count(found.begin(), found.end(), 1), 3);

    // Within one file: a matcher whose flag is set finds nothing.
    std::atomic<bool> stop{true};
    FullText::WordMatcher matcher(words);
    // The matcher is given the address of the flag, so the flag has to live as long as it is in
    // use. stop is declared first and is therefore destroyed last.
    matcher.SetCancelFlag(&stop);
    QVERIFY(!matcher.FileContainsWords(paths.first()));
    QVERIFY(!matcher.TextContainsWords(g(QStringLiteral("税收")), Encoding::Kind::Gbk));
}

void TestFullText::firstHitIsToldWhileTheRestIsRead_data()
{
    // The files in list order: a file without the words, one with them, one that cannot be read,
    // a PDF whose extraction goes on until the first hit is told ("slow"), and one without text
    // whose extraction goes on until every file that is not a PDF is done ("gate").
    QTest::addColumn<QStringList>("files");
    // Index in files of the hit that must be told, or -1 if nothing may be told.
    QTest::addColumn<int>("told");
    QTest::addColumn<bool>("fails");
    QTest::newRow("while a PDF is still read") << QStringList{"miss", "miss", "hit", "hit", "slow"} << 2 << false;
    QTest::newRow("the first file") << QStringList{"hit", "slow", "miss"} << 0 << false;
    // The hit at index 2 lies behind the unreadable file at index 1, so the search is bound to end
    // in an error and the hit must not be told, even though a thread may well have found it.
    QTest::newRow("an unreadable file before it") << QStringList{"miss", "unreadable", "hit", "slow"} << -1 << true;
    // The error is known before the hit can be told (the gate holds the hit back until then), and
    // the slow PDF lies before the unreadable file, so the scan reads it whatever the error: the
    // files after an unreadable one are skipped, and a scan that has ended tells nothing.
    QTest::newRow("an unreadable file after it") << QStringList{"gate", "hit", "slow", "unreadable"} << 1 << true;
    QTest::newRow("no hit") << QStringList{"miss", "miss", "slow"} << -1 << false;
}

// The caller may start showing the first hit early; it must be the first of the answers, and
// nothing is told when the scan ends in an error before it.
void TestFullText::firstHitIsToldWhileTheRestIsRead()
{
    QFETCH(QStringList, files);
    QFETCH(int, told);
    QFETCH(bool, fails);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PdfText::SetCacheFolder(dir.filePath(QStringLiteral("cache")));
    const QString flag = dir.filePath(QStringLiteral("told"));
    const QString go = dir.filePath(QStringLiteral("go"));
    const QString tool = dir.filePath(QStringLiteral("slow"));
    // The script stands in for the PDF tool. It waits until its flag file exists: "go" for names
    // ending in .gate.pdf, "told" for the others. It gives up after 80 rounds of 0.05 s, about 4
    // s, so a scan that never tells its hit fails the test and does not hang it. Exit code 1 means
    // no text comes from the PDF either way. The paths stand in single quotes and so must not
    // contain one.
    TestSupport::writeFile(tool, "#!/bin/sh\nflag='" + QFile::encodeName(flag) + "'\ncase \"$1\" in *.gate.pdf) flag='" +
                                     QFile::encodeName(go) + "';; esac\nn=0\nwhile [ ! -e \"$flag\" ] && [ $n -lt 80 ]; "
                                     "do sleep 0.05; n=$((n+1)); done\nexit 1\n");
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    PdfText::SetToolPath(tool);
    QStringList paths;
    for (int i = 0; i < files.size(); ++i) {
        const QString &kind = files[i];
        const QString path = dir.filePath(QStringLiteral("f%1").arg(i) +
                                          (kind == "slow" ? ".pdf" : kind == "gate" ? ".gate.pdf" : ".txt"));
        if (kind == "unreadable") QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), path));
        else if (kind == "slow" || kind == "gate") TestSupport::writeFile(path, "%PDF-1.4\n");
        else TestSupport::writeFile(path, g(kind == "hit" ? QStringLiteral("关于税收政策") : QStringLiteral("关于政策")));
        paths << path;
    }
    // In the row with the gate two PDFs wait at the same time and hold a thread each, so at least
    // one more is needed to read the other files and open the gate.
    FullText::SetThreadCount(4);
    int toldIndex = -1;
    int calls = 0;
    bool failed = false;
    std::vector<char> found;
    // The files that finish by themselves. For gate, hit, slow, unreadable this is 4 - 1 - 1 = 2.
    const qint64 notPdf = files.size() - files.count("slow") - files.count("gate");
    // The PDFs are held back by the script, so the first notPdf files to finish are the others.
    // Only then does "go" appear and the gate's tool end, which settles the file before the hit
    // and lets the hit be told.
    const auto openTheGate = [&](qint64, qint64 done) {
        if (done >= notPdf && !QFileInfo::exists(go)) TestSupport::writeFile(go, "");
    };
    try {
        found = FullText::FilesContainingWords({QStringLiteral("税收")}, paths, nullptr, openTheGate, [&](qsizetype i) {
            ++calls;
            toldIndex = int(i);
            // The PDF is still being read: the hit was told before the end.
            QVERIFY(!QFileInfo::exists(flag));
            // Releases the slow tool. Without this file the script would run until its own limit.
            TestSupport::writeFile(flag, "");
        });
    } catch (const ZError &e) {
        // An error does not rule out a told hit: the row with the gate expects both, with the hit
        // at index 1 told before the search ends in the error.
        failed = true;
        // The unreadable file is the one told of, in the reader's words.
        const QString unreadable = paths.value(files.indexOf("unreadable"));
        QVERIFY2(e.message().startsWith(QStringLiteral("无法读取文件“") + unreadable + QStringLiteral("”：")), qPrintable(e.message()));
    }
    QCOMPARE(failed, fails);
    QCOMPARE(toldIndex, told);
    // A hit is told once at most, also where later files match too, as in the row with hits at 2
    // and 3.
    QCOMPARE(calls, told < 0 ? 0 : 1);
    // Only a search without an error has answers to compare. The index told early has to be the
    // position of the first 1 in the final list.
    if (!fails && told >= 0) QCOMPARE(int(std::find(found.begin(), found.end(), 1) - found.begin()), told);
}

// A PDF whose text is being extracted does not hold up a cancelled search: the tool is ended and
// nothing is remembered for the file.
void TestFullText::cancelEndsAPdfExtraction()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PdfText::SetCacheFolder(dir.filePath(QStringLiteral("cache")));
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    const QString tool = dir.filePath(QStringLiteral("hang"));
    // The shell writes down its own process number and then becomes the sleep through exec, so the
    // number in the file belongs to the process that hangs. Without exec, ending the shell could
    // leave the sleep running.
    TestSupport::writeFile(tool, "#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 600\n");
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    PdfText::SetToolPath(tool);
    const QString pdf = dir.filePath(QStringLiteral("slow.pdf"));
    TestSupport::writeFile(pdf, "%PDF-1.4\n");

    std::atomic<bool> cancel{false};
    // Sets the flag only once the process number is on disk, so the cancel always meets a running
    // tool and not a search that has yet to start one. The file is looked at afresh on each round,
    // because a kept QFileInfo may hold on to the old size.
    std::thread canceller([&] {
        while (!QFileInfo(pidFile).size()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancel = true;
    });
    QElapsedTimer t;
    t.start();
    FullText::SetThreadCount(2);
    const std::vector<char> found = FullText::FilesContainingWords({QStringLiteral("Tax")}, {pdf, pdf}, &cancel);
    // Comes before the checks, since a failed check returns from the function and destroying a
    // thread that was not joined ends the whole program.
    canceller.join();
    QVERIFY2(t.elapsed() < 20000, QByteArray::number(t.elapsed())); // far below the 30 s limit
    QCOMPARE(found, (std::vector<char>{0, 0}));
    const QByteArray pid = TestSupport::readFile(pidFile).trimmed();
    // A process that was killed but not waited for still has its entry under /proc, so this checks
    // that the tool was ended and also collected.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)));
    // A cancelled extraction must not pass for a PDF without text, or later searches would miss
    // its words.
    QVERIFY(!PdfText::IsSettled(pdf));
}

ZELVORA_CORE_TEST_MAIN(TestFullText)
#include "tst_fulltext.moc"
