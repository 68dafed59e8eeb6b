// The search-hit view on real files: the scratch folder's layout for a marked page, the marking of
// the copies, what each kind of hit becomes, and that emptying the scratch folder and marking
// never reach outside it.
#include "TestSupport.h"
#include "library/OfficeConvert.h"
#include "search/FullTextMatch.h"
#include "storage/Encoding.h"
#include "storage/Errors.h"
#include "storage/TextCodec.h"
#include "viewer/HitView.h"
#include "viewer/Pages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// Turns a UTF-8 source literal into GBK bytes, so inputs and expected results are compared byte
// for byte and not as decoded text.
QByteArray gbk(const char *utf8) { return Gbk::fromUnicode(QString::fromUtf8(utf8)); }
// The exact bytes of a mark's opening tag. The tests build their expected output from it, so a
// changed attribute, quote or letter case in the marking shows up as a mismatch.
const QByteArray kOpen = "<font color=\"red\">";
const QByteArray kClose = "</font>";
QByteArray red(const char *utf8) { return kOpen + gbk(utf8) + kClose; }

// Lists hidden and system entries too, so a left-over of that sort can't slip past an exact
// comparison. Sorting goes by character code, which puts "TempFile.Html" before "通知.files"
// whatever order the file system gives.
QStringList entries(const QString &folder)
{
    QStringList out = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    out.sort();
    return out;
}

} // namespace

// Qt Test runs each private slot as a test and calls a slot named with the ending _data first to
// fill the rows for its partner. Each test body makes its own QTemporaryDir, so no files in it
// carry over from one test or row to the next.
class TestHitView : public QObject {
    Q_OBJECT
private slots:
    // A Word document spaces out its organ's mark and its heading: the page LibreOffice makes of it
    // is found by the unspaced words, and the hit view marks the whole spaced word in red.
    void aSpacedHeadingOfAWordDocumentIsFoundAndMarked()
    {
        // Test mode moves the QStandardPaths locations away from the user's real ones. It is
        // process-wide, so it has to be set before anything here asks for such a path.
        QStandardPaths::setTestModeEnabled(true);
        // The return belongs here because a helper can only leave its own function; without it the
        // test would go on to run an office program that isn't there.
        if (Office::OfficeProgram().isEmpty()) {
            TestSupport::officeMissing(__FILE__, __LINE__);
            return;
        }
        QTemporaryDir tmp;
        // The flat fixture is first turned into a binary .doc, so the conversion under test starts
        // from a Word file. The source folder is a string literal from the build, joined to the
        // rest of the path by the compiler.
        QVERIFY(TestSupport::runOffice({"--convert-to", "doc", "--outdir", tmp.path(),
                                        QStringLiteral(ZELVORA_SOURCE_DIR "/tests/fixtures/office/spaced.fodt")},
                                       Office::ProfileFolder()));
        const QString doc = tmp.path() + "/spaced.doc";
        QVERIFY(QFileInfo::exists(doc));
        const QString html = tmp.path() + "/Law/通知.Html";
        QVERIFY(QDir().mkpath(tmp.path() + "/Law"));
        Office::ConvertToHtml(Office::Kind::Word, doc, html);

        // Builds a one-word matcher and reads the page from disk again for each call, so each word
        // is judged alone.
        const auto finds = [&](const QString &word) { return FullText::WordMatcher({word}).FileContainsWords(html); };
        QVERIFY(finds("通知"));
        QVERIFY(finds("人民政府文件"));
        QVERIFY(finds("决定"));
        QVERIFY(!finds("附件")); // two paragraphs
        QVERIFY(!finds("2024年")); // digits are never spaced
        QVERIFY(finds("某政发〔2024〕12号"));

        const QByteArray marked = readFile(HitView::PrepareHitCopy(tmp.path() + "/app/", html, {"通知", "人民政府文件"}));
        // The marked page is read back as raw bytes and may be UTF-8 or GBK. It has to be decoded
        // by its own encoding before the pattern below, which is made of characters, can be
        // matched.
        const QString text = Encoding::ForShowing(marked, true) == Encoding::Kind::Utf8 ? QString::fromUtf8(marked)
                                                                                          : Gbk::toUnicode(marked);
        // Accepts any run of blanks, references to a no-break space, or tags between two
        // characters. Because tags are let through, a mark that was closed and opened again would
        // match as well, which is why two more checks follow the match.
        const QString blanks = QStringLiteral("(?:[ \\t\\r\\n\u3000\u00A0]|&nbsp;|&#160;|&#xa0;|<[^>]*>)*");
        for (const QString &spaced : {QStringLiteral("通") + blanks + QStringLiteral("知"),
                                      QStringLiteral("人民政府") + blanks + QStringLiteral("文件")}) {
            // One mark from the first character to the last, no close between them.
            const QRegularExpression re(QStringLiteral("<font color=\"red\">") + spaced + QStringLiteral("</font>"));
            const QRegularExpressionMatch m = re.match(text);
            QVERIFY2(m.hasMatch(), qPrintable(text));
            // Dropping the first character breaks the opening tag at the start of the match, so an
            // opening mark still found must be a second one inside the word.
            QVERIFY2(!m.captured().mid(1).contains(QStringLiteral("<font color=\"red\">")), qPrintable(m.captured()));
            // The closing tag is 7 characters long. With the last 7 cut off, a closing tag still
            // found would mean the mark ended before the word did.
            QVERIFY2(!m.captured().chopped(7).contains(QStringLiteral("</font>")), qPrintable(m.captured()));
        }
    }

    void aSpacedWordInATextFileIsMarked_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QByteArray>("shown");
        // The encoding travels through the table as a plain int and is cast back to Encoding::Kind
        // in the test body.
        const int g = int(Encoding::Kind::Gbk), u = int(Encoding::Kind::Utf8);
        QTest::newRow("full-width blanks, GBK") << gbk("通　　知") << g << red("通　　知");
        QTest::newRow("full-width blanks, UTF-8") << QByteArray("通　　知") << u << kOpen + "通　　知" + kClose;
        QTest::newRow("one blank, in a line") << gbk("关于 通 知 的") << g << gbk("关于 ") + red("通 知") + gbk(" 的");
        // The mark starts at the word's first character: the leading blank stays outside it, while
        // blanks between the word's characters are inside.
        QTest::newRow("a blank before is not marked") << gbk(" 通知") << g << " " + red("通知");
        QTest::newRow("across a sign: none") << gbk("通，知") << g << gbk("通，知");
        QTest::newRow("digits are never spaced") << QByteArray("20 24") << g << QByteArray("20 24");
    }
    void aSpacedWordInATextFileIsMarked()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, encoding);
        QFETCH(QByteArray, shown);
        // Both words are searched in each row, so the last row tests "2024" against "20 24" and
        // the others test "通知".
        const QStringList words{"通知", "2024"};
        QCOMPARE(Pages::TextLineForPage(line, &words, Encoding::Kind(encoding)), shown);
        // A text file's hit shows it through the viewer's page, marked the same way.
        QTemporaryDir tmp;
        writeFile(tmp.path() + "/a.txt", line + "\r\n");
        HitView::HighlightFile(tmp.path() + "/a.txt", &words);
        // For a row that expects no mark, the line itself must be found unbroken; for the others
        // it is enough that an opening mark is there, as the exact marking was compared above.
        QVERIFY2(readFile(tmp.path() + "/a.txt").contains(shown == line ? line : kOpen), readFile(tmp.path() + "/a.txt").constData());
    }

    void markedPageLayoutInTemp()
    {
        QTemporaryDir tmp;
        // The application folder is passed with its closing slash, since paths are made by plain
        // joining: app + "Temp/TempFile.Html".
        const QString app = tmp.path() + "/app/";
        const QString folder = tmp.path() + "/Law/国家法律";
        const QString doc = folder + "/通知.Html";
        // Holds two searched words side by side, a relative link into the companion folder, and no
        // line end after the last line. Each of these has its counterpart in the expected page.
        const QByteArray page = gbk("<html><body>\r\n<p>关于税收政策的通知</p>\r\n<img src=\"通知.files/image001.png\">\r\n</body></html>");
        writeFile(doc, page);
        // The picture's bytes contain a searched word on purpose, so marking it by mistake would
        // change the file and be noticed.
        writeFile(folder + "/通知.files/image001.png", "PNGDATA税收");
        writeFile(folder + "/通知.files/sheet001.htm", gbk("<p>税收一\n政策二</p>"));
        writeFile(folder + "/通知.files/notes.TXT", gbk("税收"));
        writeFile(folder + "/通知.files/sub/inner.html", gbk("<p>税收</p>"));
        // Left-overs of an earlier hit, and a link inside Temp to a folder outside it.
        const QString outside = tmp.path() + "/outside";
        writeFile(outside + "/precious.txt", "keep me");
        // Three sorts of left-over: an old page, another document's companion folder, and a folder
        // with the same name as the new one. In the last, copying over the top would not be
        // enough, because stale.htm has no new file to replace it.
        writeFile(app + "Temp/TempFile.Html", "old");
        writeFile(app + "Temp/旧.files/a.htm", "old");
        writeFile(app + "Temp/通知.files/stale.htm", "stale");
        // Emptying must take away the link itself. Following it would delete precious.txt, which
        // lies outside the scratch folder.
        QVERIFY(QFile::link(outside, app + "Temp/link-out"));
        QVERIFY(QFile::link(outside + "/precious.txt", app + "Temp/link-file"));

        const QString marked = HitView::PrepareHitCopy(app, doc, {"税收", "政策"});
        QCOMPARE(marked, app + "Temp/TempFile.Html");
        // The exact list shows that the old folder and both links are gone. The page gets a fixed
        // name, but its companion folder keeps its own.
        QCOMPARE(entries(app + "Temp"), (QStringList{"TempFile.Html", "通知.files"}));
        // Words that touch get a mark each and are not joined: 税收政策 becomes two marks in a row.
        // The picture's address is unchanged and still works, because the companion folder kept
        // its name beside the page. The last line gains a line end.
        QCOMPARE(readFile(marked), gbk("<html><body>\r\n<p>关于") + red("税收") + red("政策") +
                                        gbk("的通知</p>\r\n<img src=\"通知.files/image001.png\">\r\n</body></html>\r\n"));
        const QString copy = app + "Temp/通知.files/";
        QCOMPARE(entries(copy), (QStringList{"image001.png", "notes.TXT", "sheet001.htm", "sub"}));
        QCOMPARE(readFile(copy + "image001.png"), QByteArray("PNGDATA税收"));
        // The bare line feed in the source comes back as a carriage return and line feed, and the
        // last line gets one too.
        QCOMPARE(readFile(copy + "sheet001.htm"), gbk("<p>") + red("税收") + gbk("一\r\n") + red("政策") + gbk("二</p>\r\n"));
        QCOMPARE(readFile(copy + "notes.TXT"), gbk("税收")); // not a page: left alone
        QCOMPARE(readFile(copy + "sub/inner.html"), gbk("<p>税收</p>")); // copied, not marked
        // The originals and what lay behind the links stay as they were.
        QCOMPARE(readFile(doc), page);
        QCOMPARE(readFile(folder + "/通知.files/sheet001.htm"), gbk("<p>税收一\n政策二</p>"));
        QCOMPARE(readFile(outside + "/precious.txt"), QByteArray("keep me"));
        // Checks the listing as well as the content, so a file added behind the link would also
        // fail the test.
        QCOMPARE(entries(outside), QStringList{"precious.txt"});
    }

    void withoutCompanionFolderOnlyThePage()
    {
        QTemporaryDir tmp;
        const QString app = tmp.path() + "/app/";
        const QString doc = tmp.path() + "/Law/a.htm";
        writeFile(doc, "tax Tax TAX\nno line end at the end");
        QVERIFY(!QFileInfo::exists(app + "Temp")); // made when missing
        // The source ends in .htm, yet the copy is still TempFile.Html, as the listing below
        // shows.
        const QString marked = HitView::PrepareHitCopy(app, doc, {"Tax"});
        QCOMPARE(entries(app + "Temp"), QStringList{"TempFile.Html"});
        QCOMPARE(readFile(marked), "tax " + kOpen + "Tax" + kClose + " TAX\r\nno line end at the end\r\n");
    }

    void aUtf8PageIsMarkedInUtf8()
    {
        QTemporaryDir tmp;
        const QString app = tmp.path() + "/app/";
        const QString doc = tmp.path() + "/Law/u.html";
        writeFile(doc, QString::fromUtf8("<meta charset=\"utf-8\"><p>税收政策</p>").toUtf8());
        // The companion page declares its encoding itself. The search word arrives as a QString,
        // so it must be matched in the page's own encoding: its GBK bytes do not occur in UTF-8
        // text.
        writeFile(tmp.path() + "/Law/u.files/p.htm", QString::fromUtf8("<meta charset=\"utf-8\">税收").toUtf8());
        HitView::PrepareHitCopy(app, doc, {"税收"});
        QCOMPARE(readFile(app + "Temp/TempFile.Html"),
                 QString::fromUtf8("<meta charset=\"utf-8\"><p><font color=\"red\">税收</font>政策</p>\r\n").toUtf8());
        QCOMPARE(readFile(app + "Temp/u.files/p.htm"),
                 QString::fromUtf8("<meta charset=\"utf-8\"><font color=\"red\">税收</font>\r\n").toUtf8());
    }

    void aLinkedPageInTheCompanionFolderIsNotRewritten()
    {
        QTemporaryDir tmp;
        const QString app = tmp.path() + "/app/";
        const QString folder = tmp.path() + "/Law";
        writeFile(folder + "/a.html", "x");
        writeFile(folder + "/other.html", "税收 of another document");
        // Made by hand because QFile::link does not create the folder that is to hold the link.
        QDir().mkpath(folder + "/a.files");
        // The link has a page's extension and its target holds the searched word, so marking
        // through the link would rewrite another document.
        QVERIFY(QFile::link(folder + "/other.html", folder + "/a.files/linked.html"));
        HitView::PrepareHitCopy(app, folder + "/a.html", {"税收"});
        QCOMPARE(readFile(folder + "/other.html"), QByteArray("税收 of another document"));
    }

    void markingOrder_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QByteArray>("marked");
        // A page is marked in the text the reader sees: the words' places are found there first,
        // so one word's marking is never searched by the next, and overlapping words make one mark.
        QTest::newRow("a longer and a shorter word in one place make one mark")
            << gbk("税收政策") << QStringList{"税收政策", "政策"} << red("税收政策");
        QTest::newRow("the same in the other order") << gbk("税收政策") << QStringList{"政策", "税收政策"} << red("税收政策");
        QTest::newRow("letter case counts") << QByteArray("Tax tax TAX") << QStringList{"Tax"}
                                            << kOpen + "Tax" + kClose + " tax TAX";
        // Searching goes on behind the last hit: "aa" takes the first two letters of "aaa", and
        // the single letter left cannot hold another.
        QTest::newRow("every occurrence, none overlapping") << QByteArray("aaa") << QStringList{"aa"}
                                                           << kOpen + "aa" + kClose + "a";
        QTest::newRow("never inside markup") << QByteArray("<a title=\"tax\">tax</a>") << QStringList{"tax"}
                                             << "<a title=\"tax\">" + kOpen + "tax" + kClose + "</a>";
        // The marking of "red" itself contains both "font" and "red". Marking word after word in
        // the already marked text would find them there and break the tag.
        QTest::newRow("a later word is not found in an earlier word's marking")
            << QByteArray("red") << QStringList{"red", "font"} << kOpen + "red" + kClose;
        QTest::newRow("a font name of the markup") << gbk("<font face=\"宋体\">宋体字</font>") << QStringList{"宋体"}
                                                   << gbk("<font face=\"宋体\">") + red("宋体") + gbk("字</font>");
        QTest::newRow("comments, script and style are left alone")
            << QByteArray("<style>.tax{}</style><!-- tax --><script>tax()</script><p>tax</p>") << QStringList{"tax"}
            << "<style>.tax{}</style><!-- tax --><script>tax()</script><p>" + kOpen + "tax" + kClose + "</p>";
        // Each piece of text gets its own mark, so the marks open and close inside the b element's
        // borders and the tags stay properly nested.
        QTest::newRow("a word across inline tags is marked piece by piece")
            << gbk("关于税<b>收</b>政策") << QStringList{"税收"}
            << gbk("关于") + red("税") + "<b>" + red("收") + gbk("</b>政策");
        QTest::newRow("a word across a paragraph's end is no word")
            << gbk("<p>税</p><p>收</p>") << QStringList{"税收"} << gbk("<p>税</p><p>收</p>");
        // The number 31246 is the character 税, so the reference and the plain 收 after it make the
        // word 税收. The mark encloses the reference as it was written, not the decoded character.
        QTest::newRow("a reference is marked whole") << gbk("&#31246;收 &amp;") << QStringList{"税收", "&"}
                                                     << kOpen + gbk("&#31246;收") + kClose + " " + kOpen + "&amp;" + kClose;
        // An empty string occurs at every position of a text, so it has to be passed over and not
        // searched for.
        QTest::newRow("an empty word changes nothing") << gbk("税收") << QStringList{""} << gbk("税收");
        QTest::newRow("an empty list changes nothing") << gbk("税收") << QStringList{} << gbk("税收");
    }
    void markingOrder()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, words);
        QFETCH(QByteArray, marked);
        QTemporaryDir tmp;
        const QString file = tmp.filePath("p.htm");
        writeFile(file, line);
        HitView::HighlightFile(file, &words);
        // The rows have no line end, but the written file has one, even in rows where nothing is
        // marked.
        QCOMPARE(readFile(file), marked + "\r\n");
    }

    void highlightFileLinesAndNoWords()
    {
        QTemporaryDir tmp;
        const QString file = tmp.filePath("p.html");
        // The length is given because a zero byte would otherwise end the data after "d". The 12
        // bytes hold a lone carriage return, a lone line feed, a pair, an empty line and a last
        // line without an end.
        writeFile(file, QByteArray("a\rb\nc\r\n\r\nd\0e", 12));
        HitView::HighlightFile(file, nullptr);
        // Line ends are made uniform even with no word list. The four line ends come to 8 bytes
        // and the one added at the end to 2, which with the 6 other bytes makes 16.
        QCOMPARE(readFile(file), QByteArray("a\r\nb\r\nc\r\n\r\nd\0e\r\n", 16));
        writeFile(file, "");
        HitView::HighlightFile(file, nullptr);
        // An empty file has no line to close, so no line end is added.
        QCOMPARE(readFile(file), QByteArray());
    }

    void highlightFolderMarksPagesDirectlyInside()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + "/f/";
        // The extension counts in any letter case, but only at the very end of the name:
        // d.html.bak is no page. Files passed over also gain no line end, so their bytes stay
        // equal to what was written.
        writeFile(dir + "a.HTM", "tax");
        writeFile(dir + "b.Html", "tax");
        writeFile(dir + "c.txt", "tax");
        writeFile(dir + "d.html.bak", "tax");
        writeFile(dir + "sub/e.htm", "tax");
        HitView::HighlightFolder(dir, {"tax"});
        QCOMPARE(readFile(dir + "a.HTM"), kOpen + "tax" + kClose + "\r\n");
        QCOMPARE(readFile(dir + "b.Html"), kOpen + "tax" + kClose + "\r\n");
        QCOMPARE(readFile(dir + "c.txt"), QByteArray("tax"));
        QCOMPARE(readFile(dir + "d.html.bak"), QByteArray("tax"));
        QCOMPARE(readFile(dir + "sub/e.htm"), QByteArray("tax"));
        HitView::HighlightFolder(tmp.path() + "/missing/", {"tax"}); // nothing happens
    }

    void whatEachHitBecomes_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("withWords");
        // The body turns these into checks: "temp" is the marked copy, "self" the document's own
        // path, "page" the generated page, all three in the pane, and "desktop" the document's own
        // path outside it.
        QTest::addColumn<QString>("shownAs"); // temp, self, page, desktop
        QTest::newRow("page with words") << "a.Html" << true << "temp";
        QTest::newRow("htm with words") << "a.htm" << true << "temp";
        QTest::newRow("page without words") << "a.Html" << false << "self";
        QTest::newRow("text with words") << "a.txt" << true << "page";
        QTest::newRow("ini without words") << "a.INI" << false << "page";
        QTest::newRow("picture") << "a.jpg" << true << "page";
        QTest::newRow("pdf in the pane") << "a.pdf" << true << "self";
        QTest::newRow("other kind") << "a.doc" << true << "desktop";
        QTest::newRow("no extension") << "README" << false << "desktop";
    }
    void whatEachHitBecomes()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, withWords);
        QFETCH(QString, shownAs);
        QTemporaryDir tmp;
        const QString app = tmp.path() + "/app/";
        const QString doc = tmp.path() + "/Law/类别/" + fileName;
        // The same GBK text is written under each name, even a.jpg and a.pdf, so the outcome
        // depends on the file name and the word list, not on the content.
        writeFile(doc, gbk("税收"));
        // Tells whether the scratch folder was emptied: the file is gone after a marked copy was
        // made and must survive otherwise.
        writeFile(app + "Temp/keep.txt", "kept");
        const QStringList words{"税收"};
        // A null pointer stands for a hit without words, which is not the same argument as an
        // empty list; that one has its own test below.
        const Viewer::Target t = HitView::Resolve(app, doc, withWords ? &words : nullptr);
        const QString generated = Pages::GeneratedPagePath();
        if (shownAs == "temp") {
            QCOMPARE(t.show, Viewer::Target::Show::InPane);
            QCOMPARE(t.file, app + "Temp/TempFile.Html");
            QVERIFY(!QFileInfo::exists(app + "Temp/keep.txt"));
            // Must leave here, since the check that follows expects keep.txt to be still there.
            return;
        }
        // Everything else leaves the scratch folder alone.
        QCOMPARE(readFile(app + "Temp/keep.txt"), QByteArray("kept"));
        if (shownAs == "desktop") {
            QCOMPARE(t.show, Viewer::Target::Show::Desktop);
            QCOMPARE(t.file, doc);
        } else {
            QCOMPARE(t.show, Viewer::Target::Show::InPane);
            QCOMPARE(t.file, shownAs == "self" ? doc : generated);
        }
        // Read only after Resolve has run, so the page checked is the one made for this row.
        // Without words the page is generated too, but bears no mark.
        if (fileName == "a.txt") QVERIFY(readFile(generated).contains(red("税收")));
        if (fileName == "a.INI") QVERIFY(!readFile(generated).contains(kOpen));
    }

    void anEmptyWordListShowsThePageItself()
    {
        QTemporaryDir tmp;
        const QString app = tmp.path() + "/app/";
        const QString doc = tmp.path() + "/Law/a.html";
        writeFile(doc, "x");
        writeFile(app + "Temp/keep.txt", "kept");
        // A list that is there but empty must act like a null pointer: no copy is made and the
        // scratch folder is not emptied.
        const QStringList none;
        const Viewer::Target t = HitView::Resolve(app, doc, &none);
        QCOMPARE(t.file, doc);
        QCOMPARE(readFile(app + "Temp/keep.txt"), QByteArray("kept"));
        // A text hit with the empty list gives an unmarked page.
        writeFile(tmp.path() + "/Law/b.txt", "税收");
        const Viewer::Target text = HitView::Resolve(app, tmp.path() + "/Law/b.txt", &none);
        QVERIFY(!readFile(text.file).contains(kOpen));
    }

    void aMissingFileIsMissing()
    {
        QTemporaryDir tmp;
        const QStringList words{"x"};
        // The name is that of a page and words are given, which would otherwise lead to a marked
        // copy. That the file exists has to be settled first.
        QCOMPARE(HitView::Resolve(tmp.path() + "/", tmp.path() + "/gone.html", &words).show, Viewer::Target::Show::Missing);
        QCOMPARE(HitView::Resolve(tmp.path() + "/", QString(), &words).show, Viewer::Target::Show::Missing);
        // The path exists but is a folder, and so counts as missing too.
        QCOMPARE(HitView::Resolve(tmp.path() + "/", tmp.path(), &words).show, Viewer::Target::Show::Missing);
    }

    void aTempThatCannotHoldTheCopyIsAnError()
    {
        // A file where the scratch folder should be: nothing can be written into it.
        QTemporaryDir tmp;
        const QString app = tmp.path() + "/app/";
        writeFile(tmp.path() + "/Law/a.html", "x");
        writeFile(app + "Temp", "a file");
        // Passes only if a ZError comes out; another exception type or a normal return fails the
        // test. The checks after it show that neither the file in the scratch folder's place nor
        // the document was harmed in the attempt.
        QVERIFY_THROWS_EXCEPTION(ZError, HitView::PrepareHitCopy(app, tmp.path() + "/Law/a.html", {"x"}));
        QCOMPARE(readFile(app + "Temp"), QByteArray("a file"));
        QCOMPARE(readFile(tmp.path() + "/Law/a.html"), QByteArray("x"));
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output must be included after the class for
// the slots to be known.
ZELVORA_CORE_TEST_MAIN(TestHitView)
#include "tst_hitview.moc"
