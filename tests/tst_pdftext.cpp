// The text of PDF documents through the real tool and the real cache: PDFs are made by LibreOffice
// at test time (a text document, a picture alone, one with an open password); damaged files and a
// tool that hangs or crashes are no hit and no crash.
#include "TestSupport.h"
#include "library/OfficeConvert.h"
#include "search/FullTextMatch.h"
#include "search/PdfText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <utime.h>

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

// A flat text document; `body` is ODF paragraph markup.
QByteArray flatText(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
           " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
           " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
           " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
           " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
           "<office:body><office:text>\n" + body + "</office:text></office:body></office:document>\n";
}

// A picture and nothing else: the PDF has no text layer, as a scan.
const QByteArray kPicture =
    "<text:p><draw:frame draw:name=\"p\" text:anchor-type=\"as-char\" svg:width=\"8cm\" svg:height=\"5cm\">"
    "<draw:image><office:binary-data>iVBORw0KGgoAAAANSUhEUgAAABgAAAAQCAIAAACDRijCAAAAH0lEQVR42mO4oKBAECk4XCCIGEYNGjVo1K"
    "BRgygzCAAOOLAQB3488AAAAABJRU5ErkJggg==</office:binary-data></draw:image></draw:frame></text:p>\n";

const char *const kLongChinese =
    "为进一步加强财政专项资金管理，规范资金分配和使用行为，提高资金使用效益，根据《中华人民共和国预算法》"
    "和有关法律法规的规定，结合本省实际，现将有关事项通知如下，请各市县财政部门和省直各有关单位认真贯彻落实。";
const char *const kLongLatin =
    "The fiscal department shall publish the annual budget report together with the audit results of all "
    "special funds before the end of June every year, so that the public may review how the money was spent.";

QStringList cacheEntries()
{
    QStringList names = QDir(PdfText::CacheFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

void setModified(const QString &path, qint64 secondsSinceEpoch)
{
    utimbuf times{time_t(secondsSinceEpoch), time_t(secondsSinceEpoch)};
    QVERIFY(::utime(QFile::encodeName(path).constData(), &times) == 0);
}

QString script(const QString &dir, const QString &name, const QByteArray &body)
{
    const QString path = dir + QLatin1Char('/') + name;
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

class TestPdfText : public QObject {
    Q_OBJECT

    QTemporaryDir made;
    QString textPdf, otherPdf, scanPdf, lockedPdf, officialPdf, jointPdf;
    bool haveOffice = false;

    bool requireOffice()
    {
        if (haveOffice) return true;
        TestSupport::officeMissing(__FILE__, __LINE__);
        return false;
    }

    // PDFs of the given flat documents, written by LibreOffice into `made` (one run for all).
    bool makePdfs(const QStringList &fodts, const QString &filter = QStringLiteral("pdf"))
    {
        QProcess p;
        p.start(Office::OfficeProgram(),
                QStringList{"-env:UserInstallation=" + QUrl::fromLocalFile(Office::ProfileFolder()).toString(),
                            "--headless", "--norestore", "--convert-to", filter, "--outdir", made.path()}
                    + fodts);
        if (!p.waitForFinished(180000)) return false;
        for (const QString &f : fodts)
            if (!QFileInfo::exists(made.filePath(QFileInfo(f).completeBaseName() + ".pdf"))) return false;
        return true;
    }

    // A fresh cache and the real tool for every test.
    QTemporaryDir *cache = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(made.isValid());
        QVERIFY2(QFileInfo(PdfText::ToolPath()).isExecutable(), qPrintable(PdfText::ToolPath()));
        haveOffice = !Office::OfficeProgram().isEmpty();
        if (!haveOffice) return;
        writeFile(made.filePath("text.fodt"),
                  flatText("<text:h text:outline-level=\"1\">国务院关于加强安全生产工作的决定</text:h>\n"
                           "<text:p>第一条 为了加强安全生产监督管理，制定本规定。</text:p>\n"
                           "<text:p>雪人☃与韩文한글也在其中。</text:p>\n"));
        writeFile(made.filePath("other.fodt"), flatText("<text:p>税收征收管理法实施细则</text:p>\n"));
        writeFile(made.filePath("scan.fodt"), flatText(kPicture));
        writeFile(made.filePath("locked.fodt"), flatText("<text:p>机密文件的内容</text:p>\n"));
        // An official document: its number and date, paragraphs long enough to run over several lines.
        writeFile(made.filePath("official.fodt"),
                  flatText("<text:p>海南省财政厅文件</text:p>\n<text:p>海财发〔2024〕20号</text:p>\n"
                           "<text:p>关于加强专项资金管理的通知</text:p>\n<text:p>" + QByteArray(kLongChinese) + "</text:p>\n"
                           "<text:p>" + QByteArray(kLongLatin) + "</text:p>\n"
                           "<text:p>海南省财政厅</text:p>\n<text:p>2023年8月8日</text:p>\n"));
        // Joint organs set apart by wide blanks, typed as full-width or as several half-width ones,
        // beside a name spaced out by single blanks and a number with the layout's gaps.
        writeFile(made.filePath("joint.fodt"),
                  flatText("<text:p>中共中央办公厅<text:s text:c=\"4\"/>国务院办公厅</text:p>\n"
                           "<text:p>中共某某市委　　　　某某市人民政府</text:p>\n"
                           "<text:p>某某省财政厅　某某省税务局</text:p>\n"
                           "<text:p>某 某 县 人 民 政 府</text:p>\n<text:p>某财发〔2024〕7号</text:p>\n"));
        QVERIFY(makePdfs({made.filePath("text.fodt"), made.filePath("other.fodt"), made.filePath("scan.fodt"),
                          made.filePath("official.fodt"), made.filePath("joint.fodt")}));
        jointPdf = made.filePath("joint.pdf");
        officialPdf = made.filePath("official.pdf");
        QVERIFY(makePdfs({made.filePath("locked.fodt")},
                         "pdf:writer_pdf_Export:{\"EncryptFile\":{\"type\":\"boolean\",\"value\":\"true\"},"
                         "\"DocumentOpenPassword\":{\"type\":\"string\",\"value\":\"secret\"}}"));
        textPdf = made.filePath("text.pdf");
        otherPdf = made.filePath("other.pdf");
        scanPdf = made.filePath("scan.pdf");
        lockedPdf = made.filePath("locked.pdf");
    }

    void init()
    {
        cache = new QTemporaryDir;
        PdfText::SetCacheFolder(cache->filePath("pdftext"));
        PdfText::SetToolPath(QString());
        PdfText::SetTimeLimit(30000);
    }

    void cleanup()
    {
        PdfText::SetCacheFolder(QString());
        PdfText::SetToolPath(QString());
        delete cache;
        cache = nullptr;
    }

    void defaultsLieBesideTheProgramAndInTheCacheFolder()
    {
        PdfText::SetCacheFolder(QString());
        QCOMPARE(PdfText::CacheFolder(),
                 QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/pdftext");
        QCOMPARE(PdfText::ToolPath(), QCoreApplication::applicationDirPath() + "/zelvora-pdftext");
    }

    // The text once extracted, then read from the cache.
    void chineseTextIsExtractedOnceAndCached_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain name") << "text.pdf";
        QTest::newRow("Chinese, blanks, quotes") << "国务院 关于\"安全\"的 '决定'.pdf";
        QTest::newRow("leading dash, upper case") << "-o 规定.PDF";
    }
    void chineseTextIsExtractedOnceAndCached()
    {
        if (!requireOffice()) return;
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(name);
        QVERIFY(QFile::copy(textPdf, pdf));

        const qint64 runs = PdfText::ToolRuns();
        const QString text = PdfText::CachedTextFile(pdf);
        QCOMPARE(PdfText::ToolRuns(), runs + 1);
        QVERIFY(!text.isEmpty());
        QCOMPARE(QFileInfo(text).absolutePath(), QFileInfo(PdfText::CacheFolder()).absoluteFilePath());
        const QByteArray bytes = readFile(text);
        QVERIFY(bytes.startsWith(kBom));
        QVERIFY(!bytes.contains('\0'));
        for (const char *word : {"国务院关于加强安全生产工作的决定", "为了加强安全生产监督管理", "雪人☃与韩文한글也在其中"})
            QVERIFY2(bytes.contains(word), word);

        // Asked again, it comes from the cache; the tool is not run.
        QCOMPARE(PdfText::CachedTextFile(pdf), text);
        QCOMPARE(PdfText::CachedTextFile(QDir(dir.path()).relativeFilePath(pdf).prepend(dir.path() + "/./")), text);
        QCOMPARE(PdfText::ToolRuns(), runs + 1);
        // Only the finished text lies in the cache, nothing half-written beside it.
        QCOMPARE(cacheEntries(), QStringList{QFileInfo(text).fileName()});
        QCOMPARE(PdfText::CachedTextFile(pdf + ".missing"), QString());
    }

    // The text as the reader reads it: the layout's blanks and line breaks undone.
    void readingText_data()
    {
        QTest::addColumn<QString>("extracted");
        QTest::addColumn<QString>("read");
        QTest::newRow("blanks between digits and Chinese: a number") << "海财发〔2024〕20 号" << "海财发〔2024〕20号";
        QTest::newRow("blanks between digits and Chinese: a date") << "2024 年 5 月 16 日" << "2024年5月16日";
        QTest::newRow("blanks between Chinese characters") << "关 于 通 知" << "关于通知";
        QTest::newRow("a full-width blank between Chinese words stays") << "中共中央办公厅　国务院办公厅" << "中共中央办公厅　国务院办公厅";
        QTest::newRow("blanks between Latin words stay, one") << "ISO  9001 and PM2.5" << "ISO 9001 and PM2.5";
        QTest::newRow("a blank between a Latin word and Chinese stays") << "ISO 标准" << "ISO 标准";
        QTest::newRow("a paragraph's lines joined")
            << "为进一步加强财政专项资金管理，规范资金分\n配和使用行为，提高资金使用效益，根据有关\n规定执行。\n第二段"
            << "为进一步加强财政专项资金管理，规范资金分配和使用行为，提高资金使用效益，根据有关规定执行。\n第二段";
        QTest::newRow("Latin lines joined with a blank")
            << "the annual budget report together\nwith the audit results of all the\nspecial funds."
            << "the annual budget report together with the audit results of all the special funds.";
        QTest::newRow("hyphenation undone") << "the annual budget re-\nport of the funds is\npublished."
                                            << "the annual budget report of the funds is published.";
        QTest::newRow("a dash before a capital stays") << "the annual budget report, part A-\nB of the fund, is published in June\nevery year."
                                                       << "the annual budget report, part A- B of the fund, is published in June every year.";
        QTest::newRow("no full width known: lines stay apart") << "一二三四五\n六七八" << "一二三四五\n六七八";
        QTest::newRow("a title as wide as nothing else stays apart")
            << "某某省国家税务局关于发布《纳税人涉税事项办理规程》的公告\n为了方便纳税人办理涉税事项，现将规程予以发布。"
            << "某某省国家税务局关于发布《纳税人涉税事项办理规程》的公告\n为了方便纳税人办理涉税事项，现将规程予以发布。";
        QTest::newRow("Chinese and Latin lines measured apart")
            << "为进一步加强财政专项资金管理，规范资金分\n配和使用行为，提高资金使用效益，根据有关\n规定。\n"
               "the annual budget report together with the audit\nresults of all the special funds before the end of\nJune."
            << "为进一步加强财政专项资金管理，规范资金分配和使用行为，提高资金使用效益，根据有关规定。\n"
               "the annual budget report together with the audit results of all the special funds before the end of June.";
        QTest::newRow("a short line ends its paragraph") << "关于加强专项资金管理的通知\n各市县财政局，省直各有关单位，现将有关事项通知" << "关于加强专项资金管理的通知\n各市县财政局，省直各有关单位，现将有关事项通知";
        QTest::newRow("an indented line starts a paragraph") << "各市县财政局，省直各有关单位\n  现将有关事项通知" << "各市县财政局，省直各有关单位\n现将有关事项通知";
        QTest::newRow("an empty line ends a paragraph") << "一二三\n\n四五六" << "一二三\n\n四五六";
        QTest::newRow("pages stay apart") << "一二三\f四五六\f" << "一二三\f四五六\f";
        QTest::newRow("line ends CR LF") << "一二三四五六\r\n七八九十一二" << "一二三四五六七八九十一二";
        QTest::newRow("nothing") << "" << "";
        QTest::newRow("only blanks and breaks") << " \n \f\n" << "\n\f\n";
    }
    void readingText()
    {
        QFETCH(QString, extracted);
        QFETCH(QString, read);
        QCOMPARE(QString::fromUtf8(PdfText::ReadingText(extracted.toUtf8())), read);
    }

    // A PDF made by LibreOffice is found by its number, its date and phrases across its line breaks.
    void aPdfIsSearchedAsItReads_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("hit");
        QTest::newRow("the number") << QStringList{"海财发〔2024〕20号"} << true;
        QTest::newRow("the date") << QStringList{"2023年8月8日"} << true;
        QTest::newRow("the whole Chinese paragraph") << QStringList{QString::fromUtf8(kLongChinese)} << true;
        QTest::newRow("the whole Latin paragraph") << QStringList{QString::fromUtf8(kLongLatin)} << true;
        QTest::newRow("the title and the paragraph are apart") << QStringList{"通知为进一步"} << false;
        QTest::newRow("the number with the layout's blank") << QStringList{"20 号"} << false;
    }
    void aPdfIsSearchedAsItReads()
    {
        if (!requireOffice()) return;
        QFETCH(QStringList, words);
        QFETCH(bool, hit);
        FullText::WordMatcher matcher(words);
        QCOMPARE(matcher.FileContainsWords(officialPdf), hit);
    }

    // A gap wider than about a character between Chinese words is a blank of the document and is
    // kept, full-width; the layout's narrow gaps between characters are not.
    void wideGapsBetweenChineseWordsStay_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("half-width blanks") << "中共中央办公厅　国务院办公厅";
        QTest::newRow("full-width blanks") << "中共某某市委　某某市人民政府";
        QTest::newRow("one full-width blank") << "某某省财政厅　某某省税务局";
        QTest::newRow("a spaced-out name") << "某某县人民政府";
        QTest::newRow("a number") << "某财发〔2024〕7号";
    }
    void wideGapsBetweenChineseWordsStay()
    {
        if (!requireOffice()) return;
        QFETCH(QString, line);
        const QString text = PdfText::CachedTextFile(jointPdf);
        QVERIFY(!text.isEmpty());
        // (Lines as wide as these are read as one paragraph.)
        const QString read = QString::fromUtf8(readFile(text).mid(kBom.size()));
        QVERIFY2(read.contains(line), qPrintable(read));
    }

    // A changed file is extracted again and its new text is the one given.
    void changedFileIsExtractedAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("new modification time, same size") << "touch";
        QTest::newRow("new size, same modification time") << "append";
        QTest::newRow("another document, same modification time") << "replace";
    }
    void changedFileIsExtractedAgain()
    {
        if (!requireOffice()) return;
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString pdf = dir.filePath("文件.pdf");
        QVERIFY(QFile::copy(textPdf, pdf));
        setModified(pdf, 1500000000);
        const QString first = PdfText::CachedTextFile(pdf);
        QVERIFY(readFile(first).contains("安全生产"));
        const qint64 runs = PdfText::ToolRuns();

        if (change == "touch") {
            setModified(pdf, 1500000100);
        } else if (change == "append") {
            QFile f(pdf);
            QVERIFY(f.open(QIODevice::Append));
            f.write("\n% a comment after the end\n");
            f.close();
            setModified(pdf, 1500000000);
        } else {
            QVERIFY(QFile::remove(pdf));
            QVERIFY(QFile::copy(otherPdf, pdf));
            setModified(pdf, 1500000000);
        }

        const QString second = PdfText::CachedTextFile(pdf);
        QCOMPARE(PdfText::ToolRuns(), runs + 1);
        QVERIFY(!second.isEmpty());
        QVERIFY(second != first);
        const QByteArray bytes = readFile(second);
        if (change == "replace") {
            QVERIFY(bytes.contains("税收征收管理法实施细则"));
            QVERIFY(!bytes.contains("安全生产"));
        } else {
            QVERIFY(bytes.contains("安全生产"));
        }
        QCOMPARE(PdfText::CachedTextFile(pdf), second);
        QCOMPARE(PdfText::ToolRuns(), runs + 1);
    }

    // The same document under two paths is two entries.
    void keyedByPath()
    {
        if (!requireOffice()) return;
        QTemporaryDir dir;
        QVERIFY(QFile::copy(textPdf, dir.filePath("a.pdf")));
        QVERIFY(QFile::copy(textPdf, dir.filePath("b.pdf")));
        setModified(dir.filePath("a.pdf"), 1500000000);
        setModified(dir.filePath("b.pdf"), 1500000000);
        const QString a = PdfText::CachedTextFile(dir.filePath("a.pdf"));
        const QString b = PdfText::CachedTextFile(dir.filePath("b.pdf"));
        QVERIFY(!a.isEmpty() && !b.isEmpty() && a != b);
        QCOMPARE(readFile(a), readFile(b));
    }

    // No text: a scan, a damaged file, a protected one. Empty, no crash, and remembered so that
    // the next search does not run the tool again.
    void noTextIsEmptyAndRemembered_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("scan without a text layer") << "scan";
        QTest::newRow("open password") << "locked";
        QTest::newRow("garbage after a PDF header") << "garbage";
        QTest::newRow("first half of a PDF") << "truncated";
        QTest::newRow("empty file") << "empty";
    }
    void noTextIsEmptyAndRemembered()
    {
        QFETCH(QString, kind);
        if ((kind == "scan" || kind == "locked" || kind == "truncated") && !requireOffice()) return;
        QTemporaryDir dir;
        const QString pdf = dir.filePath("x.pdf");
        if (kind == "scan") {
            QVERIFY(QFile::copy(scanPdf, pdf));
        } else if (kind == "locked") {
            QVERIFY(QFile::copy(lockedPdf, pdf));
            QVERIFY(readFile(pdf).contains("/Encrypt"));
        } else if (kind == "garbage") {
            QByteArray bytes = "%PDF-1.4\n";
            for (int i = 0; i < 5000; ++i) bytes += char((i * 7919) % 251);
            writeFile(pdf, bytes);
        } else if (kind == "truncated") {
            const QByteArray whole = readFile(scanPdf);
            writeFile(pdf, whole.left(whole.size() / 2));
        } else {
            writeFile(pdf, QByteArray());
        }

        const qint64 runs = PdfText::ToolRuns();
        QCOMPARE(PdfText::CachedTextFile(pdf), QString());
        QCOMPARE(PdfText::ToolRuns(), runs + 1);
        QCOMPARE(PdfText::CachedTextFile(pdf), QString());
        QCOMPARE(PdfText::ToolRuns(), runs + 1);
        // The empty result is an entry of its own (the mark alone), complete.
        const QStringList entries = cacheEntries();
        QCOMPARE(entries.size(), 1);
        QVERIFY(entries.first().endsWith(".txt"));
        QCOMPARE(readFile(PdfText::CacheFolder() + "/" + entries.first()), kBom);
    }

    // What is no file at all never reaches the tool.
    void notAFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty path") << "";
        QTest::newRow("missing") << "<tmp>/没有.pdf";
        QTest::newRow("folder") << "<tmp>";
        QTest::newRow("zero character") << QString("<tmp>/a") + QChar(0) + "b.pdf";
    }
    void notAFile()
    {
        QFETCH(QString, path);
        QTemporaryDir dir;
        path.replace("<tmp>", dir.path());
        const qint64 runs = PdfText::ToolRuns();
        QCOMPARE(PdfText::CachedTextFile(path), QString());
        QCOMPARE(PdfText::ToolRuns(), runs);
        QVERIFY(cacheEntries().isEmpty());
    }

    // A tool that hangs is ended at the time limit; nothing is remembered, so the file is tried
    // again next time.
    // A hanging tool is ended at the time limit; the file then counts as having no text until it
    // changes, so no later search waits for it again.
    void hangingExtractionIsEndedAndRemembered()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath("slow.pdf");
        writeFile(pdf, "%PDF-1.4\n");
        setModified(pdf, 1500000000);
        const QString pidFile = dir.filePath("pid");
        PdfText::SetToolPath(script(dir.path(), "hang", "echo $$ > '" + pidFile.toUtf8() + "'\nexec sleep 600"));
        PdfText::SetTimeLimit(500);

        QElapsedTimer t;
        t.start();
        QVERIFY(!PdfText::IsSettled(pdf));
        QCOMPARE(PdfText::CachedTextFile(pdf), QString());
        QVERIFY2(t.elapsed() < 20000, QByteArray::number(t.elapsed()));
        const QByteArray pid = readFile(pidFile).trimmed();
        QVERIFY(!pid.isEmpty());
        QVERIFY(!QFileInfo::exists("/proc/" + QString::fromLatin1(pid)));
        QCOMPARE(cacheEntries().size(), 1);
        QVERIFY(PdfText::IsSettled(pdf));

        // Not tried again while the file stays as it is, whatever tool there is now.
        PdfText::SetToolPath(QString());
        const qint64 runs = PdfText::ToolRuns();
        QCOMPARE(PdfText::CachedTextFile(pdf), QString());
        QCOMPARE(PdfText::ToolRuns(), runs);

        // Changed: tried again (the real tool finds no text in it, and that is remembered too).
        writeFile(pdf, "%PDF-1.4\n% changed\n");
        setModified(pdf, 1500000100);
        QVERIFY(!PdfText::IsSettled(pdf));
        QCOMPARE(PdfText::CachedTextFile(pdf), QString());
        QCOMPARE(PdfText::ToolRuns(), runs + 1);
        QVERIFY(PdfText::IsSettled(pdf));
    }

    // Many files at once: the extractions run side by side (each run of this tool waits until it
    // sees three others started), and every text lands in the cache under its own file.
    void manyFilesAreExtractedSideBySide()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("started"));
        QStringList pdfs;
        for (int i = 0; i < 8; ++i) {
            pdfs << dir.filePath(QStringLiteral("doc%1.pdf").arg(i));
            writeFile(pdfs.last(), "%PDF-1.4\n% " + QByteArray::number(i) + "\n");
        }
        const QByteArray started = QFile::encodeName(dir.filePath("started"));
        PdfText::SetToolPath(script(dir.path(), "together",
                                    "touch '" + started + "'/$$\n"
                                    "alone=yes\n"
                                    "for i in $(seq 200); do\n"
                                    "  if [ $(ls '" + started + "' | wc -l) -ge 4 ]; then alone=no; break; fi\n"
                                    "  sleep 0.05\n"
                                    "done\n"
                                    "printf '\\357\\273\\277%s alone=%s' \"$(basename \"$1\")\" $alone > \"$2\""));
        const qint64 runs = PdfText::ToolRuns();
        PdfText::ExtractAll(pdfs, 4);
        QCOMPARE(PdfText::ToolRuns(), runs + 8);
        for (int i = 0; i < 8; ++i) {
            QVERIFY(PdfText::IsSettled(pdfs[i]));
            const QByteArray text = readFile(PdfText::CachedTextFile(pdfs[i]));
            QCOMPARE(text, kBom + "doc" + QByteArray::number(i) + ".pdf alone=no");
        }
        // Cached now: a second round runs nothing.
        PdfText::ExtractAll(pdfs, 4);
        QCOMPARE(PdfText::ToolRuns(), runs + 8);
    }

    // A tool that crashes on a document: no hit, and it is not run on that document again.
    void crashingExtractionIsNoHitAndRemembered()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath("crash.pdf");
        writeFile(pdf, "%PDF-1.4\n");
        PdfText::SetToolPath(script(dir.path(), "crash", "kill -SEGV $$"));
        const qint64 runs = PdfText::ToolRuns();
        QCOMPARE(PdfText::CachedTextFile(pdf), QString());
        QCOMPARE(PdfText::CachedTextFile(pdf), QString());
        QCOMPARE(PdfText::ToolRuns(), runs + 1);
        QCOMPARE(cacheEntries().size(), 1);
    }

    // Without the tool no document has text, and nothing is remembered.
    void missingToolIsNoHit()
    {
        if (!requireOffice()) return;
        PdfText::SetToolPath(made.filePath("no-such-tool"));
        QCOMPARE(PdfText::CachedTextFile(textPdf), QString());
        QVERIFY(cacheEntries().isEmpty());
        PdfText::SetToolPath(QString());
        QVERIFY(readFile(PdfText::CachedTextFile(textPdf)).contains("安全生产"));
    }

    // A cache folder that cannot be made: no hit, and the tool is not run for nothing.
    void cacheThatCannotBeMadeIsNoHit()
    {
        if (!requireOffice()) return;
        writeFile(cache->filePath("file"), "in the way");
        PdfText::SetCacheFolder(cache->filePath("file/pdftext"));
        const qint64 runs = PdfText::ToolRuns();
        QCOMPARE(PdfText::CachedTextFile(textPdf), QString());
        QCOMPARE(PdfText::ToolRuns(), runs);
        QCOMPARE(readFile(cache->filePath("file")), QByteArray("in the way"));
    }

    // The tool on its own: the exit codes that the cache relies on.
    void toolExitCodes()
    {
        if (!requireOffice()) return;
        QTemporaryDir dir;
        writeFile(dir.filePath("bad.pdf"), "%PDF-1.4\nnothing here");
        auto run = [&](const QStringList &args) { return QProcess::execute(PdfText::ToolPath(), args); };
        QCOMPARE(run({textPdf, dir.filePath("t.txt")}), 0);
        QVERIFY(readFile(dir.filePath("t.txt")).startsWith(kBom + "国务院"));
        QCOMPARE(run({scanPdf, dir.filePath("s.txt")}), 0);
        QCOMPARE(readFile(dir.filePath("s.txt")), kBom);
        QCOMPARE(run({dir.filePath("bad.pdf"), dir.filePath("b.txt")}), 2);
        QCOMPARE(run({lockedPdf, dir.filePath("l.txt")}), 3);
        QCOMPARE(run({textPdf, dir.filePath("no/such/folder/t.txt")}), 1);
        QCOMPARE(run({textPdf}), 1);
        QVERIFY(!QFileInfo::exists(dir.filePath("b.txt")));
        QVERIFY(!QFileInfo::exists(dir.filePath("l.txt")));
    }
};

ZELVORA_CORE_TEST_MAIN(TestPdfText)
#include "tst_pdftext.moc"
