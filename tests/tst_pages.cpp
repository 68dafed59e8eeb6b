// The wrapper pages of the viewer and the marking of search words, checked byte for byte on
// real files.
#include "TestSupport.h"

#include "storage/Encoding.h"
#include "storage/Errors.h"
#include "storage/TextCodec.h"
#include "viewer/Pages.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The tests compare raw bytes, so Chinese literals pass through here to become the bytes a GBK
// file would hold. Inputs and expected values use the same conversion.
QByteArray gbk(const QString &text) { return Gbk::fromUnicode(text); }
QByteArray utf8(const QString &text) { return text.toUtf8(); }

// Has to match the markup of Pages::MarkWords to the byte. markWordsCopesWithAnyBytes strips the
// same two tags by literal text, so a change of the tags is needed there as well.
QByteArray red(const QByteArray &word) { return "<font color=\"red\">" + word + "</font>"; }

// The text page as the browser pane expects it: every line ended by CR LF.
QByteArray textPage(const QList<QByteArray> &cells)
{
    // The two blanks before border are part of the compared bytes, so tidying the attribute
    // spacing breaks every text page comparison.
    QByteArray page = "<html>\r\n<body>\r\n"
                      "<table width=\"100%\"  border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n";
    // The cells go in as they are: a caller passes them already escaped and marked. An empty list
    // gives a table without rows, which is what an empty file is expected to produce.
    for (const QByteArray &cell : cells) page += "<tr>\r\n<td>\r\n" + cell + "\r\n</td>\r\n</tr>\r\n";
    page += "</table>\r\n</body>\r\n</html>\r\n";
    return page;
}

// The text page of a UTF-8 file: the same, declaring its encoding.
QByteArray utf8TextPage(const QList<QByteArray> &cells)
{
    QByteArray page = textPage(cells);
    // The offset is 8, the six characters of the html tag plus CR LF, so the declaration lands on
    // a line of its own between the html and body tags.
    page.insert(int(qstrlen("<html>\r\n")), "<meta charset=\"utf-8\">\r\n");
    return page;
}

// src goes in unchanged, so the caller supplies it already encoded for the attribute. The capital
// H of Height is compared too.
QByteArray imagePage(const QByteArray &src)
{
    return "<html>\r\n<body>\r\n"
           "<table width=\"100%\" Height=\"100%\"  border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n"
           "<tr>\r\n<td>\r\n<img src=\"" + src + "\" border=0></img>\r\n</td>\r\n</tr>\r\n"
           "</table>\r\n</body>\r\n</html>\r\n";
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds each one the rows of the
// slot with the same name plus _data. The tests share one piece of state, the page at
// Pages::GeneratedPagePath(), which each page-making call writes anew. A test that depends on what
// stands there must therefore set it up first, and one that blocks it must clear it again. The
// documents live in a temporary folder per run.
class TestPages : public QObject {
    Q_OBJECT

private slots:
    void textPageBytes_data();
    void textPageBytes();
    void textPageMarksGivenWords();
    void textPageReplacesExistingPage();
    void textPageInFolderWithChineseName();
    void unreadableTextFileRaises_data();
    void unreadableTextFileRaises();
    void unwritablePageRaises_data();
    void unwritablePageRaises();
    void imagePageBytes();
    void imagePageKeepsOddPathNamingTheSameFile_data();
    void imagePageKeepsOddPathNamingTheSameFile();
    void imagePageReplacesTextPage();
    void markWords_data();
    void markWords();
    void markWordsUnicodeList_data();
    void markWordsUnicodeList();
    void markWordsLongLine();
    void markWordsCopesWithAnyBytes();
    void markWordsInEncoding_data();
    void markWordsInEncoding();
    void markFileLines_data();
    void markFileLines();
    void textPageOfUtf8File_data();
    void textPageOfUtf8File();
};

// Lets an Encoding::Kind travel through addColumn and QFETCH in markWordsInEncoding. It has to
// stand at global scope and ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(Encoding::Kind)

void TestPages::textPageBytes_data()
{
    // The raw bytes of the document; the cells column holds the expected content of each row after
    // escaping, not the plain lines.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<QByteArray>>("cells");

    const QByteArray longLine(200000, 'x');
    const QByteArray chinese = gbk(QStringLiteral("中华人民共和国"));

    QTest::newRow("empty file") << QByteArray() << QList<QByteArray>{};
    QTest::newRow("one line, no terminator") << QByteArray("abc") << QList<QByteArray>{"abc"};
    QTest::newRow("one line, CR LF") << QByteArray("abc\r\n") << QList<QByteArray>{"abc"};
    QTest::newRow("CR LF endings") << QByteArray("a\r\nb\r\nc\r\n") << QList<QByteArray>{"a", "b", "c"};
    QTest::newRow("CR-only endings") << QByteArray("a\rb\rc\r") << QList<QByteArray>{"a", "b", "c"};
    QTest::newRow("LF endings") << QByteArray("a\nb\nc\n") << QList<QByteArray>{"a", "b", "c"};
    // CR LF counts once, then a lone LF and a lone CR each end a line, and the rest after the last
    // ending is a line too: four cells from three endings.
    QTest::newRow("mixed endings, last unterminated")
        << QByteArray("a\r\nb\nc\rd") << QList<QByteArray>{"a", "b", "c", "d"};
    // Only CR followed by LF is a single ending. Here LF ends "a", then CR ends an empty line,
    // which leaves a blank row before "b".
    QTest::newRow("LF CR is two endings") << QByteArray("a\n\rb") << QList<QByteArray>{"a", "&nbsp;", "b"};
    // A blank line keeps its height and a line its indentation: an empty cell and leading
    // blanks would collapse.
    QTest::newRow("blank lines stay blank lines")
        << QByteArray("a\r\n\r\n\r\nb\r\n") << QList<QByteArray>{"a", "&nbsp;", "&nbsp;", "b"};
    // A terminator closes a line and does not open another: one CR LF gives one blank row, not
    // two, while the empty file above gives none.
    QTest::newRow("only a line end") << QByteArray("\r\n") << QList<QByteArray>{"&nbsp;"};
    QTest::newRow("only blank lines") << QByteArray("\n\n") << QList<QByteArray>{"&nbsp;", "&nbsp;"};
    // Each leading blank becomes one &nbsp; and the tab four. The last line consists of two blanks
    // alone and keeps both, instead of shrinking to the single &nbsp; of an empty line.
    QTest::newRow("leading blanks and a tab kept")
        << gbk(QStringLiteral("    第一条\r\n\t二、\r\n  ")) + "\r\n"
        << QList<QByteArray>{"&nbsp;&nbsp;&nbsp;&nbsp;" + gbk(QStringLiteral("第一条")),
                             "&nbsp;&nbsp;&nbsp;&nbsp;" + gbk(QStringLiteral("二、")), "&nbsp;&nbsp;"};
    // Only blanks at the start of a line are replaced; those between characters stay plain.
    QTest::newRow("blanks inside a line as they are") << QByteArray("a  b") << QList<QByteArray>{"a  b"};
    QTest::newRow("markup shown as text")
        << QByteArray("<b>1 < 2 & 3 > 2</b>\r\n") << QList<QByteArray>{"&lt;b&gt;1 &lt; 2 &amp; 3 &gt; 2&lt;/b&gt;"};
    // The explicit length 6 is needed because a QByteArray built from a literal alone stops at the
    // first zero byte. The second line is a single zero byte and must not be taken for an empty
    // one.
    QTest::newRow("zero bytes kept") << QByteArray("a\0b\r\n\0", 6) << QList<QByteArray>{QByteArray("a\0b", 3), QByteArray("\0", 1)};
    QTest::newRow("Chinese text") << chinese + "\r\n" + chinese << QList<QByteArray>{chinese, chinese};
    // 0xB0 opens a two-byte GBK character, but the file ends before its second byte. The byte is
    // kept and nothing is read past the end.
    QTest::newRow("lone lead byte at the end") << QByteArray("ab\xB0") << QList<QByteArray>{"ab\xB0"};
    // The lead byte must not swallow the CR as its second half, or the two lines would be joined
    // or the CR would turn up in the cell.
    QTest::newRow("lead byte before CR LF")
        << QByteArray("ab\xB0\r\ncd") << QList<QByteArray>{"ab\xB0", "cd"};
    QTest::newRow("bytes 0x80 and 0xFF kept") << QByteArray("\x80\xFF") << QList<QByteArray>{"\x80\xFF"};
    // The short second line shows that splitting carries on correctly after 200000 bytes without
    // an ending.
    QTest::newRow("very long line") << longLine + "\r\nend" << QList<QByteArray>{longLine, "end"};
}

// Runs a file through MakeTextPage and checks three things: the returned path is the shared page
// path, the page matches byte for byte, and the source file is unchanged.
void TestPages::textPageBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<QByteArray>, cells);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString textPath = dir.filePath(QStringLiteral("通知.TXT"));
    TestSupport::writeFile(textPath, file);

    const QString page = Pages::MakeTextPage(textPath);
    QCOMPARE(page, Pages::GeneratedPagePath());
    QCOMPARE(TestSupport::readFile(page), textPage(cells));
    // The document itself stays as it was.
    QCOMPARE(TestSupport::readFile(textPath), file);
}

void TestPages::textPageMarksGivenWords()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString textPath = dir.filePath(QStringLiteral("a.txt"));
    // The word occurs twice in this line, at the comma and at the end, so marking only the first
    // hit would fail.
    const QByteArray first = gbk(QStringLiteral("关于税务的通知，税务"));
    TestSupport::writeFile(textPath, first + "\r\nno match\r\nTax tax\r\n");

    const QStringList words{QStringLiteral("税务"), QStringLiteral("tax")};
    // The list is passed by pointer, which lets a caller leave it out altogether; the calls
    // further down cover both the missing and the empty list.
    const QString page = Pages::MakeTextPage(textPath, &words);
    const QByteArray tax = gbk(QStringLiteral("税务"));
    QCOMPARE(TestSupport::readFile(page),
             textPage({gbk(QStringLiteral("关于")) + red(tax) + gbk(QStringLiteral("的通知，")) + red(tax),
                       "no match", "Tax " + red("tax")}));

    // No list: nothing marked. An empty list: nothing marked either.
    Pages::MakeTextPage(textPath);
    // page still names the right file, because each call writes to the same path. Reading it again
    // also shows that the marks of the previous call are gone.
    QCOMPARE(TestSupport::readFile(page), textPage({first, "no match", "Tax tax"}));
    const QStringList none;
    Pages::MakeTextPage(textPath, &none);
    QCOMPARE(TestSupport::readFile(page), textPage({first, "no match", "Tax tax"}));
}

void TestPages::textPageReplacesExistingPage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pagePath = Pages::GeneratedPagePath();
    // A longer earlier page: nothing of it may survive.
    TestSupport::writeFile(pagePath, QByteArray(10000, 'z'));
    TestSupport::writeFile(dir.filePath(QStringLiteral("one.txt")), "first");
    TestSupport::writeFile(dir.filePath(QStringLiteral("two.ini")), "[second]");

    // The new page is far shorter than the 10000 bytes of filler, so writing over the old file
    // without truncating it would leave a tail of z for the next comparison to catch.
    QCOMPARE(Pages::MakeTextPage(dir.filePath(QStringLiteral("one.txt"))), pagePath);
    QCOMPARE(TestSupport::readFile(pagePath), textPage({"first"}));
    QCOMPARE(Pages::MakeTextPage(dir.filePath(QStringLiteral("two.ini"))), pagePath);
    QCOMPARE(TestSupport::readFile(pagePath), textPage({"[second]"}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // nothing written beside the documents
    // QDir::Hidden is included so that a scratch file with a dot name would be listed as well.
    QCOMPARE(QDir(Pages::PageFolder()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QString::fromLatin1(Pages::kGeneratedPageName)}); // no stray scratch file left
}

void TestPages::textPageInFolderWithChineseName()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("法规/税务 通知"));
    const QString textPath = folder + QStringLiteral("/说明.TXT");
    // Nothing here creates the nested folders, so the test relies on TestSupport::writeFile to
    // make the missing parents.
    TestSupport::writeFile(textPath, "x");
    const QString page = Pages::MakeTextPage(textPath);
    QCOMPARE(page, Pages::GeneratedPagePath());
    QCOMPARE(TestSupport::readFile(page), textPage({"x"}));
}

void TestPages::unreadableTextFileRaises_data()
{
    QTest::addColumn<QString>("relative"); // inside the temporary folder; empty: no path at all
    QTest::newRow("missing file") << QStringLiteral("missing.txt");
    QTest::newRow("missing folder") << QStringLiteral("nowhere/a.txt");
    // The test itself creates this subfolder, so the path exists and only its kind is wrong.
    QTest::newRow("a folder, not a file") << QStringLiteral("sub");
    QTest::newRow("no path") << QString();
}

// Expects a ZError for each row and checks afterwards that the failed call left no page, neither
// beside the document nor in the page folder.
void TestPages::unreadableTextFileRaises()
{
    QFETCH(QString, relative);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // An earlier test may have left a page here. Without this removal the closing check could not
    // tell an old page from one written by the failing call.
    QFile::remove(Pages::GeneratedPagePath());
    // filePath with an empty name returns the temporary folder itself, which would repeat the
    // folder row. The null string keeps this a case of its own.
    const QString path = relative.isEmpty() ? QString() : dir.filePath(relative);
    try {
        Pages::MakeTextPage(path);
        QFAIL("no error raised");
    } catch (const ZError &e) {
        // Only the fixed beginning is compared, because the reason after the colon depends on the
        // kind of failure and the system.
        QVERIFY2(e.message().startsWith(QStringLiteral("无法读取文件")), qPrintable(e.message()));
        // The message must quote the full path as it was passed in. The row without a path has
        // nothing to quote, so it is left out.
        if (!path.isEmpty()) QVERIFY(e.message().contains(QStringLiteral("“") + path + QStringLiteral("”：")));
    }
    QVERIFY(!QFileInfo::exists(dir.filePath(QString::fromLatin1(Pages::kGeneratedPageName))));
    QVERIFY(!QFileInfo::exists(Pages::GeneratedPagePath()));
}

void TestPages::unwritablePageRaises_data()
{
    // Picks both the document's extension and the function that makes the page, so the two makers
    // go through the same failure.
    QTest::addColumn<bool>("image");
    QTest::newRow("text page") << false;
    QTest::newRow("image page") << true;
}

void TestPages::unwritablePageRaises()
{
    QFETCH(bool, image);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString docPath = dir.filePath(image ? QStringLiteral("p.jpg") : QStringLiteral("t.txt"));
    TestSupport::writeFile(docPath, "text");
    // Root ignores permission bits, so block the page with a folder of the same name.
    const QString pagePath = Pages::GeneratedPagePath();
    // mkpath cannot create a folder where a file of that name stands, and earlier tests leave a
    // page file there.
    QFile::remove(pagePath);
    QVERIFY(QDir().mkpath(pagePath));
    try {
        image ? Pages::MakeImagePage(docPath) : Pages::MakeTextPage(docPath);
        QFAIL("no error raised");
    } catch (const ZError &e) {
        // The message has to name the page that could not be written, not the document that was
        // being shown.
        QVERIFY2(e.message().startsWith(QStringLiteral("无法写入文件“") + pagePath + QStringLiteral("”：")),
                 qPrintable(e.message()));
    }
    // The failing call must neither remove nor replace what blocks it, and the document must come
    // through unchanged.
    QVERIFY(QFileInfo(pagePath).isDir());
    QCOMPARE(TestSupport::readFile(docPath), QByteArray("text"));
    // The tests that follow write a page to this very path, so the blocking folder has to go
    // before they run.
    QVERIFY(QDir(pagePath).removeRecursively());
}

void TestPages::imagePageBytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The blank in the name is deliberate: inside the path it is expected to reach the page as a
    // plain blank, not as %20.
    const QString picture = dir.filePath(QStringLiteral("images/cover 1.JPG"));
    TestSupport::writeFile(picture, "\xFF\xD8");
    const QString page = Pages::MakeImagePage(picture);
    QCOMPARE(page, Pages::GeneratedPagePath());
    QCOMPARE(TestSupport::readFile(page), imagePage(picture.toLatin1()));

    // The picture need not exist; the page names it all the same, and the old page is replaced.
    const QString other = dir.filePath(QStringLiteral("images/b.gif"));
    // Neither picture nor content exists for this path, yet the call must succeed and return the
    // same page path as before.
    QCOMPARE(Pages::MakeImagePage(other), page);
    QCOMPARE(TestSupport::readFile(page), imagePage(other.toLatin1()));
}

void TestPages::imagePageKeepsOddPathNamingTheSameFile_data()
{
    // A name relative to the temporary folder. The src column covers only this part of the path;
    // the test puts the folder in front of it.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("src");
    // The page carries no charset and the browser guesses one, so the path goes in as ASCII: a
    // Chinese character as a character reference (the attribute still reads as the exact path).
    QTest::newRow("Chinese folder and name") << QStringLiteral("图片/封面 1.JPG")
                                             << QByteArray("&#22270;&#29255;/&#23553;&#38754; 1.JPG");
    // The numbers are decimal code points. The last character, U+1F600, takes two UTF-16 units in
    // a QString but must give the single reference 128512, not one for each half.
    QTest::newRow("character GBK lacks") << QStringLiteral("\uD55C\u4E2D\U0001F600.jpg")
                                          << QByteArray("&#54620;&#20013;&#128512;.jpg");
    // A name that would end the attribute or change what the browser resolves the path to is
    // percent-encoded, so the page names the same file and no markup gets in.
    QTest::newRow("quote") << QStringLiteral("a\" onerror=\"x.jpg") << QByteArray("a%22 onerror=%22x.jpg");
    // Left as they are, # would start a fragment and ? a query, cutting the path short. The
    // percent sign itself becomes %25 so that the browser decodes it back to a plain one.
    QTest::newRow("percent, hash, query") << QStringLiteral("50%#1?.jpg") << QByteArray("50%25%231%3F.jpg");
    QTest::newRow("ampersand, backslash") << QStringLiteral("a&copy\\b.bmp") << QByteArray("a%26copy%5Cb.bmp");
    // Browsers strip blanks from the end of a src value, so only the last one is encoded; the one
    // between "a" and "b" stays.
    QTest::newRow("trailing blank") << QStringLiteral("a b.gif ") << QByteArray("a b.gif%20");
    // Inside a quoted attribute value angle brackets do not end anything, so they need no
    // encoding.
    QTest::newRow("angle brackets stay") << QStringLiteral("<a>.jpg") << QByteArray("<a>.jpg");
}

void TestPages::imagePageKeepsOddPathNamingTheSameFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, src);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Creates just the folder part of the name, which matters for the row with a slash in it. The
    // picture is never written.
    QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath()));
    const QString page = Pages::MakeImagePage(dir.filePath(name));
    QCOMPARE(TestSupport::readFile(page), imagePage(dir.path().toLatin1() + "/" + src));
}

void TestPages::imagePageReplacesTextPage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The 5000 characters make the text page longer than the image page that follows, so any
    // remainder of it would show in the comparison.
    TestSupport::writeFile(dir.filePath(QStringLiteral("t.txt")), QByteArray(5000, 'q'));
    // This local holds a path and hides the helper function textPage for the rest of the test.
    const QString textPage = Pages::MakeTextPage(dir.filePath(QStringLiteral("t.txt")));
    const QString picture = dir.filePath(QStringLiteral("p.png"));
    QCOMPARE(Pages::MakeImagePage(picture), textPage);
    QCOMPARE(TestSupport::readFile(textPage), imagePage(gbk(picture)));
}

void TestPages::markWords_data()
{
    QTest::addColumn<QByteArray>("line");
    // The order of the words matters. They are applied one after another, each to the result of
    // the one before, and several rows below depend on that.
    QTest::addColumn<QList<QByteArray>>("words");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray zhong = gbk(QStringLiteral("中"));
    const QByteArray wen = gbk(QStringLiteral("文"));
    const QByteArray xing = gbk(QStringLiteral("形")); // its bytes are the middle of "中文"

    QTest::newRow("one occurrence") << QByteArray("a tax b") << QList<QByteArray>{"tax"} << "a " + red("tax") + " b";
    QTest::newRow("every occurrence") << QByteArray("taxtax tax") << QList<QByteArray>{"tax"}
                                      << red("tax") + red("tax") + " " + red("tax");
    QTest::newRow("case-sensitive") << QByteArray("Tax TAX tax") << QList<QByteArray>{"tax"}
                                    << "Tax TAX " + red("tax");
    QTest::newRow("no occurrence") << QByteArray("abc") << QList<QByteArray>{"x"} << QByteArray("abc");
    // The search resumes behind a hit: "aa" is found at offset 0, the next look starts at offset
    // 2, and the single "a" left there is no match.
    QTest::newRow("overlapping: left to right, no overlap")
        << QByteArray("aaa") << QList<QByteArray>{"aa"} << red("aa") + "a";
    QTest::newRow("overlapping: four") << QByteArray("aaaa") << QList<QByteArray>{"aa"} << red("aa") + red("aa");
    QTest::newRow("later word inside the markup")
        << QByteArray("x red") << QList<QByteArray>{"x", "red"}
        << "<font color=\"" + red("red") + "\">x</font> " + red("red");
    QTest::newRow("later word inside an earlier word")
        << QByteArray("abc") << QList<QByteArray>{"abc", "b"} << QByteArray("<font color=\"red\">a") + red("b") + "c</font>";
    // Marking "b" first puts tags in the middle of "abc", so the second word no longer finds its
    // bytes in one piece. With the words the other way round, as in the row above, both are
    // marked.
    QTest::newRow("earlier word inside a later word")
        << QByteArray("abc b") << QList<QByteArray>{"b", "abc"} << "a" + red("b") + "c " + red("b");
    QTest::newRow("word 'font' hits the markup")
        << QByteArray("a") << QList<QByteArray>{"a", "font"}
        << "<" + red("font") + " color=\"red\">a</" + red("font") + ">";
    // The second pass finds the "a" again inside the first mark. The tags themselves contain no
    // "a", so exactly one more pair is added around it.
    QTest::newRow("same word twice: marked inside its own markup")
        << QByteArray("a") << QList<QByteArray>{"a", "a"} << red(red("a"));
    // In GBK 中文 is D6 D0 CE C4 and 形 is D0 CE, which a plain byte search would find at offset 1.
    // Characters start at offsets 0 and 2 only, so there is no hit.
    QTest::newRow("across a character boundary: not marked")
        << zhong + wen << QList<QByteArray>{xing} << zhong + wen;
    // 0x41 is a valid second byte in GBK, so this "A" is half of a character. The literal is split
    // because the hex escape would otherwise take the A as a further digit.
    QTest::newRow("trail byte that is ASCII not matched")
        << QByteArray("\xB0" "A") << QList<QByteArray>{"A"} << QByteArray("\xB0" "A");
    QTest::newRow("after a double-byte char") << QByteArray("\xB0\xA1" "A") << QList<QByteArray>{"A"}
                                              << QByteArray("\xB0\xA1") + red("A");
    QTest::newRow("Chinese word") << zhong + wen + zhong << QList<QByteArray>{zhong}
                                  << red(zhong) + wen + red(zhong);
    QTest::newRow("Chinese word after boundary miss")
        << wen + zhong + wen << QList<QByteArray>{xing, wen} << red(wen) + zhong + red(wen);
    // With no byte after it, 0xB0 counts as a character of its own and can be matched, unlike in
    // the next row, where it opens a pair.
    QTest::newRow("lone lead byte at the end is a character")
        << QByteArray("ab\xB0") << QList<QByteArray>{"\xB0"} << "ab" + red("\xB0");
    QTest::newRow("lead byte of a pair is not a word of its own")
        << QByteArray("\xB0\xA1") << QList<QByteArray>{"\xB0"} << QByteArray("\xB0\xA1");
    // Neither value can open a GBK pair, so the "A" behind each is a separate character and gets
    // marked.
    QTest::newRow("bytes 0x80 and 0xFF are single characters")
        << QByteArray("\x80" "A\xFF" "A") << QList<QByteArray>{"A"}
        << "\x80" + red("A") + "\xFF" + red("A");
    // An empty word would match at every position, so it has to be skipped. The next row shows
    // that skipping it does not stop the words around it.
    QTest::newRow("empty word changes nothing") << QByteArray("abc") << QList<QByteArray>{""} << QByteArray("abc");
    QTest::newRow("empty word among others") << QByteArray("abc") << QList<QByteArray>{"", "b", ""}
                                             << "a" + red("b") + "c";
    QTest::newRow("no words") << QByteArray("abc") << QList<QByteArray>{} << QByteArray("abc");
    QTest::newRow("empty line") << QByteArray() << QList<QByteArray>{"a"} << QByteArray();
    QTest::newRow("word longer than line") << QByteArray("ab") << QList<QByteArray>{"abc"} << QByteArray("ab");
    QTest::newRow("whole line") << QByteArray("abc") << QList<QByteArray>{"abc"} << red("abc");
    QTest::newRow("zero bytes") << QByteArray("a\0a", 3) << QList<QByteArray>{QByteArray("\0", 1)}
                                << "a" + red(QByteArray("\0", 1)) + "a";
}

// Calls the overload that takes the words as ready bytes; markWordsUnicodeList covers the one that
// takes them as QStrings.
void TestPages::markWords()
{
    QFETCH(QByteArray, line);
    QFETCH(QList<QByteArray>, words);
    QFETCH(QByteArray, expected);
    QCOMPARE(Pages::MarkWords(line, words), expected);
}

void TestPages::markWordsUnicodeList_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("expected");
    const QString r = QStringLiteral("<font color=\"red\">%1</font>");
    QTest::newRow("Chinese words in order")
        << QStringLiteral("国务院关于税收的通知") << QStringList{QStringLiteral("税收"), QStringLiteral("通知")}
        << QStringLiteral("国务院关于") + r.arg(QStringLiteral("税收")) + QStringLiteral("的") + r.arg(QStringLiteral("通知"));
    // The bytes of 形 run across 中 and 文, those of 泄 across 中 and 国. Neither character is in the
    // text, so neither may be marked.
    QTest::newRow("across two characters: not marked")
        << QStringLiteral("中文中国") << QStringList{QStringLiteral("形"), QStringLiteral("泄")}
        << QStringLiteral("中文中国");
    QTest::newRow("mixed text") << QStringLiteral("第3条 Tax") << QStringList{QStringLiteral("3条")}
                                << QStringLiteral("第") + r.arg(QStringLiteral("3条")) + QStringLiteral(" Tax");
    QTest::newRow("empty word") << QStringLiteral("中") << QStringList{QString()} << QStringLiteral("中");
}

void TestPages::markWordsUnicodeList()
{
    QFETCH(QString, line);
    QFETCH(QStringList, words);
    QFETCH(QString, expected);
    // The line goes in as GBK while the words stay QStrings, leaving their conversion to
    // MarkWords. Turning the result back into a QString also proves that no character was cut in
    // two.
    QCOMPARE(Gbk::toUnicode(Pages::MarkWords(gbk(line), words)), expected);
}

void TestPages::markWordsLongLine()
{
    // A long line with very many hits: every hit marked, nothing else changed.
    const int count = 200000;
    // Each unit is 8 bytes, so the line grows to 1.6 million bytes with 200000 hits, a size at
    // which work that grows with the square of the length would be felt.
    const QByteArray unit = gbk(QStringLiteral("中文")) + "tax ";
    QByteArray line;
    QByteArray expected;
    for (int i = 0; i < count; ++i) {
        line += unit;
        expected += gbk(QStringLiteral("中文")) + red("tax") + " ";
    }
    // The second word lies across the two characters of every unit, so its pass meets 200000 near
    // misses in text already marked and must change nothing.
    QCOMPARE(Pages::MarkWords(line, QList<QByteArray>{"tax", gbk(QStringLiteral("形"))}), expected);
}

void TestPages::markWordsCopesWithAnyBytes()
{
    // Every short mix of lead bytes, trail bytes and ASCII: no crash, and removing the markup
    // gives the line back.
    const QList<char> alphabet{'\xB0', '\xA1', 'A', '\0', '\xFF', '\x80'};
    // The words cover a whole pair, plain ASCII, a lone lead byte, a zero byte, and ASCII followed
    // by a lead byte, which can end in the middle of a pair.
    const QList<QByteArray> words{"\xB0\xA1", "A", "\xB0", QByteArray("\0", 1), "A\xB0"};
    // Four positions with six choices each give 1296 lines, and five words make 6480 calls.
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
            for (int c = 0; c < 6; ++c)
                for (int d = 0; d < 6; ++d) {
                    QByteArray line;
                    for (const int k : {a, b, c, d}) line.append(alphabet[k]);
                    for (const QByteArray &word : words) {
                        const QByteArray marked = Pages::MarkWords(line, QList<QByteArray>{word});
                        QByteArray back = marked;
                        // Stripping the tags by text is sound because the alphabet has no "<", so
                        // every tag found was added by MarkWords.
                        back.replace("<font color=\"red\">", "").replace("</font>", "");
                        QCOMPARE(back, line);
                    }
                }
}

void TestPages::markWordsInEncoding_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<Encoding::Kind>("encoding");
    QTest::addColumn<QByteArray>("expected");
    using K = Encoding::Kind;
    const QString tax = QStringLiteral("税收");
    const QString notice = QStringLiteral("通知");

    QTest::newRow("UTF-8 words in UTF-8 text")
        << utf8(QStringLiteral("关于税收的通知")) << QStringList{tax, notice} << K::Utf8
        << utf8(QStringLiteral("关于")) + red(utf8(tax)) + utf8(QStringLiteral("的")) + red(utf8(notice));
    QTest::newRow("GBK bytes in UTF-8 text are not marked") << gbk(tax) << QStringList{tax} << K::Utf8 << gbk(tax);
    QTest::newRow("UTF-8 bytes in GBK text are not marked") << utf8(tax) << QStringList{tax} << K::Gbk << utf8(tax);
    // A declared encoding that is neither UTF-8 nor GBK falls back to the GBK reading.
    QTest::newRow("another encoding: as GBK") << gbk(tax) << QStringList{tax} << K::Other << red(gbk(tax));
    // Without a declaration the word is looked for in both its GBK and its UTF-8 bytes, so a line
    // that mixes the two gets both marked.
    QTest::newRow("undeclared: both forms")
        << gbk(tax) + " " + utf8(tax) << QStringList{tax} << K::Undeclared << red(gbk(tax)) + " " + red(utf8(tax));
    // The GBK bytes CD A8 D6 AA also form two valid two-byte UTF-8 sequences. Judging the line by
    // its validity as UTF-8 would miss the word.
    QTest::newRow("undeclared: the GBK bytes of 通知 alone") << gbk(notice) << QStringList{notice} << K::Undeclared
                                                           << red(gbk(notice));
    // An ASCII word has the same bytes in both encodings. Looking for each form in turn would wrap
    // it twice, as the repeated word in markWords_data is.
    QTest::newRow("undeclared: a Latin word once") << QByteArray("a tax") << QStringList{"tax"} << K::Undeclared
                                                    << "a " + red("tax");
    // 中 is E4 B8 AD in UTF-8. Read as GBK pairs, the AD would take the "t" as its second byte and
    // hide "tax", so the UTF-8 reading has to be tried as well.
    QTest::newRow("undeclared: a Latin word after UTF-8 Chinese")
        << utf8(QStringLiteral("中tax")) << QStringList{"tax"} << K::Undeclared << utf8(QStringLiteral("中")) + red("tax");
    QTest::newRow("UTF-8: Latin after Chinese") << utf8(QStringLiteral("中tax")) << QStringList{"tax"} << K::Utf8
                                                << utf8(QStringLiteral("中")) + red("tax");
    // 0xE4 announces a three-byte character that never completes, and the word directly behind it
    // is expected to stay unmarked.
    QTest::newRow("UTF-8: not after a cut-off character") << QByteArray("\xE4" "tax") << QStringList{"tax"} << K::Utf8
                                                          << QByteArray("\xE4" "tax");
    QTest::newRow("UTF-8: letter case counts") << QByteArray("Tax tax") << QStringList{"Tax"} << K::Utf8
                                               << red("Tax") + " tax";
    QTest::newRow("GBK: a word GBK cannot write is not every question mark")
        << QByteArray("?? ??") << QStringList{QStringLiteral("한국")} << K::Gbk << QByteArray("?? ??");
    QTest::newRow("UTF-8: a word GBK cannot write") << utf8(QStringLiteral("한국어")) << QStringList{QStringLiteral("한국")}
                                                    << K::Utf8 << red(utf8(QStringLiteral("한국"))) + utf8(QStringLiteral("어"));
    QTest::newRow("GBK: across two characters") << gbk(QStringLiteral("中文")) << QStringList{QStringLiteral("形")} << K::Gbk
                                                << gbk(QStringLiteral("中文"));
    QTest::newRow("UTF-8: empty word") << utf8(tax) << QStringList{QString()} << K::Utf8 << utf8(tax);
    // The three bytes of the mark stay in front, outside the tags, and do not keep the word behind
    // them from being found.
    QTest::newRow("UTF-8 with a mark") << "\xEF\xBB\xBF" + utf8(tax) << QStringList{tax} << K::Utf8
                                       << "\xEF\xBB\xBF" + red(utf8(tax));
}

void TestPages::markWordsInEncoding()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, words);
    QFETCH(Encoding::Kind, encoding);
    QFETCH(QByteArray, expected);
    QCOMPARE(Pages::MarkWords(line, words, encoding), expected);
    // The GBK list keeps its meaning: the same as the GBK reading.
    if (encoding == Encoding::Kind::Gbk) QCOMPARE(Pages::MarkWords(line, words), expected);
}

void TestPages::markFileLines_data()
{
    QTest::addColumn<QByteArray>("file");
    // True when the file is a web page whose meta line may declare the encoding, false for a plain
    // text file.
    QTest::addColumn<bool>("page");
    QTest::addColumn<QByteArray>("expected");
    const QString tax = QStringLiteral("税收");
    const QByteArray metaUtf8 = "<meta charset=\"utf-8\">";
    const QByteArray metaGbk = "<meta charset=\"gbk\">";

    // The declaration on the first line governs the second, so only the UTF-8 form is marked. The
    // LF becomes CR LF, and the unterminated last line gets a CR LF too.
    QTest::newRow("UTF-8 page") << metaUtf8 + "\n" + utf8(tax) + gbk(tax) << true
                                << metaUtf8 + "\r\n" + red(utf8(tax)) + gbk(tax) + "\r\n";
    // The six UTF-8 bytes of the word, E7 A8 8E E6 94 B6, read as three whole GBK pairs. The GBK
    // form after them therefore starts on a character boundary and is found.
    QTest::newRow("GBK page") << metaGbk + "\r" + utf8(tax) + gbk(tax) << true
                              << metaGbk + "\r\n" + utf8(tax) + red(gbk(tax)) + "\r\n";
    QTest::newRow("undeclared page") << "<p>" + utf8(tax) + "</p>\r\n<p>" + gbk(tax) + "</p>\r\n" << true
                                     << "<p>" + red(utf8(tax)) + "</p>\r\n<p>" + red(gbk(tax)) + "</p>\r\n";
    // A text file does not declare: the meta line is only text.
    QTest::newRow("text file with a meta line") << metaGbk + "\n" + utf8(tax) << false
                                                << metaGbk + "\r\n" + red(utf8(tax)) + "\r\n";
    // No lines at all, so not even a closing CR LF is added.
    QTest::newRow("empty") << QByteArray() << true << QByteArray();
}

void TestPages::markFileLines()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, page);
    QFETCH(QByteArray, expected);
    QCOMPARE(Pages::MarkFileLines(file, {QStringLiteral("税收")}, page), expected);
}

void TestPages::textPageOfUtf8File_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected");       // the page without words
    QTest::addColumn<QByteArray>("expectedMarked"); // the page with the word 税收
    QTest::addColumn<QString>("shown");             // the text the page shows, first cell

    const QString first = QStringLiteral("国务院关于税收的通知");
    const QString second = QStringLiteral("第二条 Tax");
    const QByteArray markedFirst = utf8(QStringLiteral("国务院关于")) + red(utf8(QStringLiteral("税收"))) + utf8(QStringLiteral("的通知"));
    const QByteArray gbkMarkedFirst = gbk(QStringLiteral("国务院关于")) + red(gbk(QStringLiteral("税收"))) + gbk(QStringLiteral("的通知"));

    // The mark at the start of the file must not reach the first cell; the page states its
    // encoding by the meta line instead.
    QTest::newRow("UTF-8 with a mark")
        << "\xEF\xBB\xBF" + utf8(first + "\r\n" + second) << utf8TextPage({utf8(first), utf8(second)})
        << utf8TextPage({markedFirst, utf8(second)}) << first;
    QTest::newRow("UTF-8 without a mark")
        << utf8(first + "\n" + second + "\n") << utf8TextPage({utf8(first), utf8(second)})
        << utf8TextPage({markedFirst, utf8(second)}) << first;
    // The word 税收 does not occur here, so the marked and the unmarked page are the same.
    QTest::newRow("UTF-8 通知 alone") << utf8(QStringLiteral("通知")) << utf8TextPage({utf8(QStringLiteral("通知"))})
                                     << utf8TextPage({utf8(QStringLiteral("通知"))}) << QStringLiteral("通知");
    // The same texts in GBK: the page as it always was, byte for byte.
    QTest::newRow("GBK") << gbk(first + "\r\n" + second) << textPage({gbk(first), gbk(second)})
                         << textPage({gbkMarkedFirst, gbk(second)}) << first;
    // These four bytes are valid UTF-8 as well, yet the page is expected without the UTF-8
    // declaration and with the text kept as GBK.
    QTest::newRow("GBK bytes of 通知 alone") << gbk(QStringLiteral("通知")) << textPage({gbk(QStringLiteral("通知"))})
                                           << textPage({gbk(QStringLiteral("通知"))}) << QStringLiteral("通知");
}

void TestPages::textPageOfUtf8File()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, expectedMarked);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString textPath = dir.filePath(QStringLiteral("文件.txt"));
    TestSupport::writeFile(textPath, file);

    const QString pagePath = Pages::MakeTextPage(textPath);
    const QByteArray page = TestSupport::readFile(pagePath);
    QCOMPARE(page, expected);
    // The page reads as the text in the encoding the pane will take it in: its declared one, or
    // GBK (the scheme serves pages without a declaration as GBK).
    const bool declaresUtf8 = Encoding::Declared(page, true) == Encoding::Kind::Utf8;
    const QString text = declaresUtf8 ? QString::fromUtf8(page) : Gbk::toUnicode(page);
    // Looking for the text between the cell tags ties it to a complete cell, so a stray character
    // before or after it would fail.
    QVERIFY2(text.contains(QStringLiteral("<td>\r\n") + shown + QStringLiteral("\r\n</td>")), qPrintable(text));
    // A byte order mark carried into the page would show up here as this character, and the next
    // check catches bytes that do not fit the chosen encoding.
    QVERIFY(!text.contains(QChar(0xFEFF)));
    QVERIFY(!text.contains(QChar::ReplacementCharacter));

    const QStringList words{QStringLiteral("税收")};
    // This call overwrites the page on disk; the earlier checks worked on the copy already read
    // into page.
    QCOMPARE(TestSupport::readFile(Pages::MakeTextPage(textPath, &words)), expectedMarked);
    QCOMPARE(TestSupport::readFile(textPath), file);
}

// The class carries Q_OBJECT inside a source file, so the moc output has to be included here,
// after the class is complete.
ZELVORA_CORE_TEST_MAIN(TestPages)
#include "tst_pages.moc"
