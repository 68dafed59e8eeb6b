// Office conversion on the real LibreOffice: the .doc and .xls are made at test time from the flat
// ODF fixtures, then converted the way adding a document does.
#include "TestSupport.h"
#include "library/OfficeConvert.h"
#include "storage/TextCodec.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <functional>
#include <thread>

using namespace TestSupport;

namespace {

// Runs office-to-HTML conversion end to end and judges it by what lands on disk: the page's bytes,
// its companion folder, leftover files, sockets and locks. initTestCase builds one .doc and one
// .xls, which later tests take as input. Tests that need LibreOffice ask requireOffice first and
// return when it says no. One private profile, one lock file and one shared warm converter serve
// the whole run, so a test must release whatever it takes of these before it ends.
const QString kFixtures = QStringLiteral(ZELVORA_SOURCE_DIR "/tests/fixtures/office");

// The text of a ZError raised by `f`, or a null string when none was raised.
QString errorOf(const std::function<void()> &f)
{
    // Null and empty strings mean different things here: null says nothing was raised, and an
    // error without text is turned into "" so that isNull() still tells the two apart. Exceptions
    // other than ZError pass through to the caller.
    try {
        f();
    } catch (const ZError &e) {
        return e.message().isNull() ? QStringLiteral("") : e.message();
    }
    return {};
}

// Every src="..." of the page, percent-decoded.
QStringList pictureReferences(const QByteArray &page)
{
    // Only double-quoted values are found; the match ignores case and allows blanks around the
    // equals sign.
    static const QRegularExpression src(QStringLiteral("\\bsrc\\s*=\\s*\"([^\"]*)\""),
                                        QRegularExpression::CaseInsensitiveOption);
    QStringList refs;
    // Latin-1 maps each byte to one character, so the GBK page can be searched without decoding
    // it: the quote character is never part of a GBK double byte. For example,
    // src="a%20b.files/x.png" yields "a b.files/x.png".
    auto it = src.globalMatch(QString::fromLatin1(page));
    while (it.hasNext()) refs << QUrl::fromPercentEncoding(it.next().captured(1).toLatin1());
    return refs;
}

QStringList entries(const QString &dir)
{
    // Hidden entries count too, so a leftover dot file makes a comparison fail. Sorting with
    // QStringList gives the plain string order that expected lists get from the same sort().
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    names.sort();
    return names;
}

// True while some process still runs with the given private profile.
bool officeRunsWith(const QString &profileUrl)
{
    // Reads Linux's /proc; where that folder does not exist the list is empty and the answer is
    // false.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        // Names such as "self" or "sys" convert to 0 and are skipped, which leaves the numeric
        // process folders.
        if (pid.toLongLong() <= 0) continue;
        QByteArray cmd = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // The kernel separates the arguments in cmdline with NUL bytes. The URL is then looked for
        // as a substring, because it stands inside the -env:UserInstallation= argument rather than
        // alone.
        cmd.replace('\0', ' ');
        if (cmd.contains(profileUrl.toUtf8())) return true;
    }
    return false;
}

} // namespace

// Qt Test runs the private slots in order of declaration, with initTestCase before them wherever
// it stands, and calls a slot ending in _data to fill the rows of its namesake. Helpers belong in
// the plain private section, or they would be run as tests.
class TestOffice : public QObject {
    Q_OBJECT

private slots:
    // A page's tables keep their first rows; the note after a cut one names the whole count and
    // the original; a short table, a nested one and the text around stay as they are.
    void tableRowsAreCapped()
    {
        // Cells are numbered from 0, so rows(3, "乙") gives 乙0, 乙1 and 乙2, and the highest number
        // left in a capped table shows where it was cut.
        auto rows = [](int n, const char *cell) {
            QString out;
            for (int i = 0; i < n; ++i) out += QStringLiteral("<tr><td>%1%2</td></tr>\n").arg(QString::fromUtf8(cell)).arg(i);
            return out;
        };
        // The first table has 8 rows of its own: 7 from rows() and one that holds a nested table.
        // The nested table's two rows must not be counted, or the note would say 10. The
        // upper-case TABLE tag checks that tags are matched regardless of case.
        const QString html = "<html><body><p>前言</p><TABLE border=1>" + rows(7, "甲")
                             + "<tr><td><table><tr><td>内</td></tr><tr><td>内</td></tr></table></td></tr></TABLE>"
                             + "<table>" + rows(3, "乙") + "</table><p>后记</p></body></html>";
        const QString capped = Office::CapTableRows(html, 5, "报表<1>.xlsx");
        // With a limit of 5, 甲0 to 甲4 stay; the nested table sits in the eighth row and goes with
        // it.
        QVERIFY(capped.contains("甲4") && !capped.contains("甲5") && !capped.contains("甲6") && !capped.contains("内"));
        // The file name is put into HTML, so its angle brackets must come out escaped.
        QVERIFY2(capped.contains("本页只显示此表的前 5 行（全表共 8 行）") && capped.contains("原文件“报表&lt;1&gt;.xlsx”"), qPrintable(capped));
        QVERIFY(capped.contains("乙0") && capped.contains("乙2") && capped.contains("前言") && capped.contains("后记"));
        // Cutting must remove the nested table's opening and closing tags together, or the rest of
        // the page would end up inside a table.
        QCOMPARE(capped.count("<table", Qt::CaseInsensitive), capped.count("</table", Qt::CaseInsensitive));
        // A table with exactly as many rows as the limit is not cut, and the text comes back
        // unchanged.
        QCOMPARE(Office::CapTableRows(html, 8, "x.xlsx"), html);
        // A table the export never closed is cut to the end.
        const QString open = Office::CapTableRows("<table>" + rows(9, "丙"), 2, "y.xls");
        QVERIFY(open.contains("丙1") && !open.contains("丙2") && open.contains("全表共 9 行"));
        // Broken or empty markup only has to return without crashing or hanging; the result is not
        // checked.
        for (const QString odd : {QString(), QString("<"), QString("<table"), QString("</table></table><tr>"), QString("<tr><tr>")})
            Office::CapTableRows(odd, 1, "z.xls");
    }

    void initTestCase();
    void wordPage_data();
    void wordPage();
    void excelPage();
    void companionNameOfFinalPage();
    void existingCompanionFolderIsReused();
    void failuresLeaveTargetAlone_data();
    void failuresLeaveTargetAlone();
    void notAnOfficeFile_data();
    void notAnOfficeFile();
    void everyOwnFormatIsConverted_data();
    void everyOwnFormatIsConverted();
    void endedLibreOfficeLeavesNoSocket();
    void timeLimitEndsLibreOffice();
    void conversionWaitsWhileAnotherProgramConverts();
    void lockOfAProgramThatDiedIsTakenOver();
    void missingLibreOffice();

private:
    bool requireOffice();
    // `format` serves as both the LibreOffice output format and the file extension, so it must be
    // a bare extension such as "doc". `out` must not exist yet, since neither QFile::rename nor
    // QFile::copy overwrites.
    void makeOfficeFile(const QString &fixture, const QString &format, const QString &out);

    // Owns the two generated Office files and deletes them with the test object; m_doc and m_xls
    // are paths inside it and stay empty without LibreOffice.
    QTemporaryDir m_made;
    QString m_doc;
    QString m_xls;
    bool m_haveOffice = false;
};

bool TestOffice::requireOffice()
{
    // After false the caller has to return by itself, because m_doc and m_xls are then empty.
    if (m_haveOffice) return true;
    TestSupport::officeMissing(__FILE__, __LINE__);
    return false;
}

// Converts a flat ODF fixture into a real Office file with LibreOffice itself.
void TestOffice::makeOfficeFile(const QString &fixture, const QString &format, const QString &out)
{
    // A QVERIFY that fails in here returns from this helper only; the caller goes on with its next
    // line, with the test already marked as failed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QFileInfo(fixture).fileName());
    QVERIFY(QFile::copy(fixture, copy));
    QProcess p;
    // Starts LibreOffice directly on the profile that the conversions use too. LibreOffice runs
    // one instance per profile, so this call has to finish before a conversion starts.
    p.setProgram(Office::OfficeProgram());
    p.setArguments({QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(Office::ProfileFolder()).toString(),
                    QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"), format,
                    QStringLiteral("--outdir"), dir.path(), copy});
    p.start();
    // Three minutes leave room for a first start, which has to create the profile. A program that
    // cannot be started also ends up here, with the reason in errorString().
    QVERIFY2(p.waitForFinished(180000), qPrintable(p.errorString()));
    // LibreOffice names the result after its input, not after `out`: word.fodt with format "doc"
    // becomes word.doc, which is then moved to the wanted name. The exit code is not consulted;
    // the existence of this file decides.
    const QString made = dir.filePath(QFileInfo(fixture).completeBaseName() + QLatin1Char('.') + format);
    QVERIFY2(QFileInfo::exists(made), p.readAllStandardError().constData());
    QVERIFY(QFile::rename(made, out) || (QFile::copy(made, out)));
}

void TestOffice::initTestCase()
{
    // Keeps the profile of these runs away from the user's own cache.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_made.isValid());
    m_haveOffice = !Office::OfficeProgram().isEmpty();
    // Returning without a failure keeps the tests that need no LibreOffice running.
    if (!m_haveOffice) return;
    m_doc = m_made.filePath(QStringLiteral("word.doc"));
    m_xls = m_made.filePath(QStringLiteral("sheet.xls"));
    // If one of these two conversions fails, initTestCase counts as failed and Qt Test runs none
    // of the tests.
    makeOfficeFile(kFixtures + QStringLiteral("/word.fodt"), QStringLiteral("doc"), m_doc);
    makeOfficeFile(kFixtures + QStringLiteral("/sheet.fods"), QStringLiteral("xls"), m_xls);
}

void TestOffice::wordPage_data()
{
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QString>("folderName");

    // Each row stresses another place where a name can be mangled: quoting, option parsing,
    // case-sensitive extensions, URLs and format strings.
    QTest::newRow("plain names") << "word.doc" << "lib";
    QTest::newRow("Chinese, blanks and quotes") << "国务院 关于\"安全\"的 '决定' (2).doc" << "法规 库";
    QTest::newRow("leading dash, upper-case extension") << "-o 规定.DOC" << "lib";
    // "%1" would be replaced if the name passed through a chained QString::arg, and "#" or "%"
    // left bare in a URL would cut or change the path, so references must carry them as %23 and
    // %25.
    QTest::newRow("percent, hash and %1 in the names") << "50% %1 #1.doc" << "a#b %2";
}

void TestOffice::wordPage()
{
    if (!requireOffice()) return;
    QFETCH(QString, sourceName);
    QFETCH(QString, folderName);

    QTemporaryDir tmp;
    // Source and result get separate folders, so that a stray file shows which side it was written
    // to.
    const QString srcDir = tmp.filePath(QStringLiteral("in"));
    const QString libDir = tmp.filePath(folderName);
    QVERIFY(QDir().mkpath(srcDir));
    QVERIFY(QDir().mkpath(libDir));
    const QString source = srcDir + QLatin1Char('/') + sourceName;
    QVERIFY(QFile::copy(m_doc, source));
    const QByteArray sourceBytes = readFile(source);
    // completeBaseName drops only the last extension, so "50% %1 #1.doc" gives "50% %1 #1", the
    // name shared by the page and its folder.
    const QString base = QFileInfo(sourceName).completeBaseName();
    const QString target = libDir + QLatin1Char('/') + base + QStringLiteral(".Html");

    Office::ConvertToHtml(Office::Kind::Word, source, target);

    const QByteArray page = readFile(target);
    QVERIFY(!page.isEmpty());
    // The words as GBK bytes, as the full-text search compares them.
    for (const char *word : {"国务院关于加强安全生产工作的决定", "为了加强安全生产监督管理", "本规定自发布之日起施行"})
        QVERIFY2(page.contains(Gbk::fromUnicode(QString::fromUtf8(word))), word);
    QVERIFY(page.contains("charset=GBK"));
    QVERIFY(!page.contains("utf-8") && !page.contains("UTF-8"));
    // U+FFFD is what decoders put in place of bytes they cannot read, so finding none shows that
    // the page holds no broken characters.
    QVERIFY(!Gbk::toUnicode(page).contains(QChar(0xFFFD)));
    // What GBK lacks (a snowman, Hangul) survives as character references, not as "?".
    QVERIFY(page.contains("&#9731;"));
    // The references are decimal: 54620 is U+D55C and 44544 is U+AE00.
    QVERIFY(page.contains("&#54620;&#44544;"));

    // The picture lies in the companion folder and the page's reference finds it.
    const QString companion = libDir + QLatin1Char('/') + base + QStringLiteral(".files");
    QVERIFY(QFileInfo(companion).isDir());
    const QStringList refs = pictureReferences(page);
    QCOMPARE(refs.size(), 1);
    // The reference is relative to the page and has been percent-decoded, so it must start with
    // the literal base name, special characters included.
    QVERIFY2(refs.first().startsWith(base + QStringLiteral(".files/")), qPrintable(refs.first()));
    const QFileInfo picture(libDir + QLatin1Char('/') + refs.first());
    QVERIFY2(picture.isFile(), qPrintable(picture.filePath()));
    // Comparing the parent folders makes sure that the picture lies directly in the companion
    // folder, neither deeper nor outside it.
    QCOMPARE(picture.absolutePath(), QFileInfo(companion).absoluteFilePath());
    QVERIFY(readFile(picture.filePath()).startsWith("\x89PNG"));
    // Only the page and its folder land in the library folder; the source is as it was.
    QStringList expected{base + QStringLiteral(".Html"), base + QStringLiteral(".files")};
    expected.sort();
    QCOMPARE(entries(libDir), expected);
    QCOMPARE(entries(srcDir), QStringList{sourceName});
    QCOMPARE(readFile(source), sourceBytes);
}

void TestOffice::excelPage()
{
    if (!requireOffice()) return;
    QTemporaryDir tmp;
    const QString target = tmp.filePath(QStringLiteral("法规目录.Html"));

    Office::ConvertToHtml(Office::Kind::Excel, m_xls, target);

    const QByteArray page = readFile(target);
    for (const char *word : {"法规名称", "安全生产许可证条例", "国务院"})
        QVERIFY2(page.contains(Gbk::fromUnicode(QString::fromUtf8(word))), word);
    QVERIFY(page.contains("charset=GBK"));
    QVERIFY(!page.contains("utf-8") && !page.contains("UTF-8"));
    // No pictures, so no companion folder.
    QCOMPARE(entries(tmp.path()), QStringList{QStringLiteral("法规目录.Html")});
}

void TestOffice::companionNameOfFinalPage()
{
    if (!requireOffice()) return;
    QTemporaryDir tmp;
    const QString temporary = tmp.filePath(QStringLiteral("~转换中.Html"));
    // The page is written under a temporary name, while the companion folder and the references
    // inside the page must already carry the final one; a later rename changes the page's name but
    // not its content.
    const QString finalName = QStringLiteral("国务院 决定");

    Office::ConvertToHtml(Office::Kind::Word, m_doc, temporary, finalName);

    QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("~转换中.files"))));
    QVERIFY(QFileInfo(tmp.filePath(finalName + QStringLiteral(".files"))).isDir());
    // Renamed as the caller does, the page finds its picture.
    const QString final = tmp.filePath(finalName + QStringLiteral(".Html"));
    QVERIFY(QFile::rename(temporary, final));
    const QStringList refs = pictureReferences(readFile(final));
    QCOMPARE(refs.size(), 1);
    QVERIFY(refs.first().startsWith(finalName + QStringLiteral(".files/")));
    QVERIFY(QFileInfo(tmp.filePath(refs.first())).isFile());
}

void TestOffice::existingCompanionFolderIsReused()
{
    if (!requireOffice()) return;
    QTemporaryDir tmp;
    const QString target = tmp.filePath(QStringLiteral("word.Html"));
    Office::ConvertToHtml(Office::Kind::Word, m_doc, target);
    // value(0) gives an empty string when the page has no reference; the path is then the folder
    // itself and the isFile check below fails instead of the list access.
    const QString picture = tmp.filePath(pictureReferences(readFile(target)).value(0));
    QVERIFY(QFileInfo(picture).isFile());

    // Left over from before: a spoilt copy of the picture and a file of another conversion.
    writeFile(picture, "stale");
    writeFile(tmp.filePath(QStringLiteral("word.files/keep.txt")), "keep");
    // Only the page goes; its folder stays, so the second conversion meets a companion folder that
    // is already filled.
    QVERIFY(QFile::remove(target));
    Office::ConvertToHtml(Office::Kind::Word, m_doc, target);

    QVERIFY(readFile(picture).startsWith("\x89PNG"));
    QCOMPARE(readFile(tmp.filePath(QStringLiteral("word.files/keep.txt"))), QByteArray("keep"));
    // The picture must get the same name both times. Otherwise the stale file would stay next to a
    // new one instead of being overwritten.
    QCOMPARE(tmp.filePath(pictureReferences(readFile(target)).value(0)), picture);
}

void TestOffice::failuresLeaveTargetAlone_data()
{
    QTest::addColumn<QString>("source");     // relative to the temporary folder; "<doc>" for a real one
    QTest::addColumn<QString>("target");     // likewise
    QTest::addColumn<QString>("companion");  // empty: the three-argument form
    QTest::addColumn<QString>("inMessage");  // part of the error text

    QTest::newRow("missing source") << "没有 这个.doc" << "out.Html" << "" << "没有 这个.doc";
    // The placeholders must reach the message unchanged; building it with chained arg() calls
    // would fill %2 and %3 with other values.
    QTest::newRow("missing source with %1 in its name") << "缺 %1 %2 %3.doc" << "out.Html" << "" << "缺 %1 %2 %3.doc";
    QTest::newRow("source is a folder") << "folder.doc" << "out.Html" << "" << "folder.doc";
    QTest::newRow("empty source") << "" << "out.Html" << "" << "不存在";
    QTest::newRow("target folder missing") << "<doc>" << "nowhere/out.Html" << "" << "nowhere";
    QTest::newRow("target is a folder") << "<doc>" << "folder.doc" << "" << "folder.doc";
    // A companion name must be a single folder name, since a slash would place the folder
    // somewhere else.
    QTest::newRow("companion name with slash") << "<doc>" << "out.Html" << "a/b" << "a/b";
}

void TestOffice::failuresLeaveTargetAlone()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, companion);
    QFETCH(QString, inMessage);
    // Rows without "<doc>" run even where LibreOffice is missing, so the complaint about the
    // source has to be raised there as well.
    if (source == QLatin1String("<doc>") && !requireOffice()) return;

    QTemporaryDir tmp;
    // Two rows use this folder, one as the source and one as the target.
    QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("folder.doc"))));
    const QString src = source == QLatin1String("<doc>") ? m_doc : source.isEmpty() ? QString() : tmp.filePath(source);
    const QString tgt = tmp.filePath(target);
    // A page from before stays as it was.
    if (QFileInfo(tgt).absoluteDir().exists() && !QFileInfo(tgt).isDir()) writeFile(tgt, "old page");
    // Taken after the old page is written, so the later comparison notices a deleted page as well
    // as an added file.
    const QStringList before = entries(tmp.path());

    // Both call forms get a limit of 60 seconds. In the longer one the companion name comes before
    // the limit.
    const QString message = errorOf([&] {
        if (companion.isEmpty()) Office::ConvertToHtml(Office::Kind::Word, src, tgt, 60000);
        else Office::ConvertToHtml(Office::Kind::Word, src, tgt, companion, 60000);
    });
    QVERIFY2(!message.isNull(), "no error raised");
    QVERIFY2(message.contains(inMessage), qPrintable(message));
    // The listing covers the top level only; the content of the old page is checked separately.
    QCOMPARE(entries(tmp.path()), before);
    if (QFileInfo(tgt).isFile()) QCOMPARE(readFile(tgt), QByteArray("old page"));
}

void TestOffice::notAnOfficeFile_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // "<random>": 2,000 random bytes
    QTest::addColumn<QString>("refusal"); // empty: either way

    const QString notExcel = QStringLiteral("文件损坏或不是 Excel 文件");
    const QString notWord = QStringLiteral("文件损坏或不是 Word 文件");
    QTest::newRow("random bytes as Word") << int(Office::Kind::Word) << "垃圾.doc" << QByteArray("<random>") << notWord;
    QTest::newRow("random bytes as Excel") << int(Office::Kind::Excel) << "垃圾.xls" << QByteArray("<random>") << notExcel;
    QTest::newRow("random bytes as .docx") << int(Office::Kind::Word) << "垃圾.docx" << QByteArray("<random>") << notWord;
    // The refusal follows the extension rather than the kind asked for: .et is called a WPS file
    // and .odt an OpenDocument file.
    QTest::newRow("random bytes as .et") << int(Office::Kind::Excel) << "垃圾.et" << QByteArray("<random>")
                                        << QStringLiteral("文件损坏或不是 WPS 文件");
    QTest::newRow("random bytes as .odt") << int(Office::Kind::Word) << "垃圾.odt" << QByteArray("<random>")
                                         << QStringLiteral("文件损坏或不是 OpenDocument 文件");
    QTest::newRow("plain text as Word") << int(Office::Kind::Word) << "说明.doc"
                                       << QString::fromUtf8("关于印发某某办法的通知\n各区县：\n").toUtf8() << notWord;
    QTest::newRow("a zip that holds no workbook") << int(Office::Kind::Excel) << "包.xlsx"
                                                  << QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00readme.txt", 24) << notExcel;
    QTest::newRow("empty file as Word") << int(Office::Kind::Word) << "empty.doc" << QByteArray() << QString();
    // The name "<doc>" picks the real Word file from initTestCase, and the bytes column is
    // ignored. Here a sound file meets the wrong kind.
    QTest::newRow("Word document as Excel") << int(Office::Kind::Excel) << "<doc>" << QByteArray() << notExcel;
}

// Each kind is converted only from its own formats: anything else is refused before LibreOffice
// reads it as text (a page of noise); no crash, and after an error no page.
void TestOffice::notAnOfficeFile()
{
    if (!requireOffice()) return;
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);

    QTemporaryDir tmp;
    QString source = m_doc;
    if (name != QLatin1String("<doc>")) {
        source = tmp.filePath(name);
        if (bytes == "<random>") {
            bytes.resize(2000);
            // The bytes differ on every run, so the refusal must not depend on one particular
            // content.
            for (char &b : bytes) b = char(QRandomGenerator::global()->bounded(256));
            bytes[0] = 'x'; // not by chance a signature
        }
        writeFile(source, bytes);
    }
    const QString target = tmp.filePath(QStringLiteral("out.Html"));

    const QString message = errorOf([&] { Office::ConvertToHtml(Office::Kind(kind), source, target); });
    if (!refusal.isEmpty()) QVERIFY2(message.contains(refusal), qPrintable(message));
    // The same source goes through the warm converter, which has to refuse it with the same words
    // as the single conversion.
    const QString warm = errorOf([&] {
        Office::WarmConverter::shared().Convert(Office::Kind(kind), source, target, QStringLiteral("out"));
    });
    // Shut down before the next checks, since a failing QVERIFY returns at once and would leave
    // the workers running. The next row converts again, so the shared converter must start anew
    // after a Shutdown.
    Office::WarmConverter::shared().Shutdown();
    if (!refusal.isEmpty()) QVERIFY2(warm.contains(refusal), qPrintable(warm));
    // The target is looked at after both conversions. If the first raised an error, the warm one
    // must not have left a page either.
    if (message.isNull()) {
        const QByteArray page = readFile(target);
        QVERIFY(page.contains("charset=GBK"));
    } else {
        QVERIFY(!message.isEmpty());
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("out.files"))));
    }
}

void TestOffice::everyOwnFormatIsConverted_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    const QString word = kFixtures + QStringLiteral("/word.fodt");
    const QString sheet = kFixtures + QStringLiteral("/sheet.fods");
    // `format` is what LibreOffice really writes and `name` is what the file is called afterwards.
    // Where they differ, as with "doc" content named .wps, the content has to be accepted under
    // the foreign extension.
    QTest::newRow(".docx") << int(Office::Kind::Word) << word << "docx" << "规定.docx" << "安全生产";
    QTest::newRow(".odt") << int(Office::Kind::Word) << word << "odt" << "规定.odt" << "安全生产";
    QTest::newRow(".rtf") << int(Office::Kind::Word) << word << "rtf" << "规定.rtf" << "安全生产";
    QTest::newRow(".wps (Word 97 form)") << int(Office::Kind::Word) << word << "doc" << "规定.wps" << "安全生产";
    QTest::newRow("web page saved as .doc") << int(Office::Kind::Word) << word << "html" << "规定.doc" << "安全生产";
    // An empty text skips the word check; for the spreadsheets the table check stands in for it.
    QTest::newRow(".xlsx") << int(Office::Kind::Excel) << sheet << "xlsx" << "表.xlsx" << "";
    QTest::newRow(".ods") << int(Office::Kind::Excel) << sheet << "ods" << "表.ods" << "";
    QTest::newRow(".et (Excel 97 form)") << int(Office::Kind::Excel) << sheet << "xls" << "表.et" << "";
}

// What the word processors and spreadsheets themselves write passes the check of the kind.
void TestOffice::everyOwnFormatIsConverted()
{
    if (!requireOffice()) return;
    QFETCH(int, kind);
    QFETCH(QString, fixture);
    QFETCH(QString, format);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QTemporaryDir tmp;
    const QString source = tmp.filePath(name);
    makeOfficeFile(fixture, format, source);
    const QString target = tmp.filePath(QStringLiteral("out.Html"));
    const QString message = errorOf([&] { Office::ConvertToHtml(Office::Kind(kind), source, target); });
    QVERIFY2(message.isNull(), qPrintable(message));
    const QString page = Gbk::toUnicode(readFile(target));
    // An Excel page must contain a table, while a Word page passes without one.
    QVERIFY(page.contains(QStringLiteral("<table"), Qt::CaseInsensitive) || kind == int(Office::Kind::Word));
    if (!text.isEmpty()) QVERIFY(page.contains(text));
}

// A warm LibreOffice keeps its socket in /tmp while it runs; ended by the program (which
// LibreOffice cannot clean up after), the socket goes too, so that no run leaves them behind.
void TestOffice::endedLibreOfficeLeavesNoSocket()
{
    if (!requireOffice()) return;
    QTemporaryDir tmp;
    Office::WarmConverter &converter = Office::WarmConverter::shared();
    // The worker keeps running after Convert returns, which is why its socket can be looked for
    // below.
    converter.Convert(Office::Kind::Word, m_doc, tmp.filePath(QStringLiteral("a.Html")), QStringLiteral("a"));
    QStringList sockets;
    // Looks through the worker folders 0 to 15, because the test does not know which one the
    // converter used.
    for (int slot = 0; slot < 16; ++slot) {
        const QString socket = Office::OfficeSocketOf(Office::WarmConverter::WorkersFolder() + QStringLiteral("/%1").arg(slot));
        if (QFileInfo::exists(socket)) sockets << socket;
    }
    // Without this check the final loop could run over an empty list and pass without having
    // tested anything.
    QVERIFY2(!sockets.isEmpty(), "the running worker's socket is where it is looked for");
    converter.Shutdown();
    for (const QString &socket : sockets) QVERIFY2(!QFileInfo::exists(socket), qPrintable(socket));
}

void TestOffice::timeLimitEndsLibreOffice()
{
    if (!requireOffice()) return;
    QTemporaryDir tmp;
    const QString target = tmp.filePath(QStringLiteral("word.Html"));

    // One millisecond is far too short for LibreOffice to start and convert, so the limit is
    // certain to strike.
    const QString message = errorOf([&] { Office::ConvertToHtml(Office::Kind::Word, m_doc, target, 1); });
    QVERIFY2(message.contains(QStringLiteral("已终止")), qPrintable(message));
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("word.files"))));

    // Nothing of that LibreOffice stays behind to hold the profile, nor its socket in /tmp...
    const QString profileUrl = QUrl::fromLocalFile(Office::ProfileFolder()).toString(QUrl::FullyEncoded);
    // An ended process can stay listed for a moment, so the test polls every 50 ms for up to 5
    // seconds. The check after the loop tells success from a run-out wait.
    QElapsedTimer t;
    t.start();
    while (officeRunsWith(profileUrl) && t.elapsed() < 5000) QThread::msleep(50);
    QVERIFY(!officeRunsWith(profileUrl));
    QVERIFY(!QFileInfo::exists(Office::OfficeSocketOf(Office::ProfileFolder())));
    // ...and the next conversion works.
    Office::ConvertToHtml(Office::Kind::Word, m_doc, target);
    QVERIFY(readFile(target).contains("charset=GBK"));
    // LibreOffice's working folders (lu*.tmp), the ended one's too, went with the conversions'
    // own folders: none in the temporary folder, none beside the profile.
    static const QRegularExpression name(QStringLiteral("^lu.*\\.tmp$"));
    // The second root is the parent of the profile folder, so working folders placed next to the
    // profile are found too. Both trees are searched at all depths.
    for (const QString &root : {QDir::tempPath(), QFileInfo(Office::ProfileFolder()).absolutePath()}) {
        QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QVERIFY2(!name.match(it.fileName()).hasMatch(), qPrintable(path));
        }
    }
}

// Another program holds the profile: the conversion waits for its turn, then succeeds.
void TestOffice::conversionWaitsWhileAnotherProgramConverts()
{
    if (!requireOffice()) return;
    QTemporaryDir tmp;
    const QString target = tmp.filePath(QStringLiteral("word.Html"));
    // QLockFile does not create missing folders, so without this tryLock could fail for want of a
    // place to put the file.
    QDir().mkpath(QFileInfo(Office::LockFile()).absolutePath());
    // A second QLockFile object in the same process excludes the converter just as another program
    // would. It is held for 2 seconds, well under QLockFile's default stale time of 30 seconds.
    QLockFile other(Office::LockFile());
    QVERIFY(other.tryLock(0));
    // The main thread is blocked in the conversion, so another thread has to let go of the lock.
    // It uses `other` by reference and must therefore end before this function does.
    std::thread release([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        other.unlock();
    });
    QElapsedTimer t;
    t.start();
    const QString message = errorOf([&] { Office::ConvertToHtml(Office::Kind::Word, m_doc, target); });
    const qint64 waited = t.elapsed();
    // Must come before the checks: a failing QVERIFY returns, and destroying a std::thread that
    // was not joined ends the whole program.
    release.join();
    QVERIFY2(message.isNull(), qPrintable(message));
    // The timer starts just after the thread does, so 100 ms are allowed for the difference. A
    // shorter time would mean that the conversion ignored the lock.
    QVERIFY2(waited >= 1900, qPrintable(QString::number(waited)));
    QVERIFY(readFile(target).contains("charset=GBK"));
    QVERIFY(!QFileInfo::exists(Office::LockFile()));
}

// A program that ended while converting left its lock behind: it does not stop the next one.
void TestOffice::lockOfAProgramThatDiedIsTakenOver()
{
    if (!requireOffice()) return;
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    QVERIFY(gone.waitForFinished(10000));
    // QProcess reports 0 once its process is no longer running; 999999 is used then.
    const qint64 deadPid = gone.processId() > 0 ? gone.processId() : 999999;
    // Written in QLockFile's own layout of process id, application name and host name, one per
    // line. The host must be this machine, because a process id says nothing about processes on
    // another one.
    writeFile(Office::LockFile(), QByteArray::number(deadPid) + '\n' + QCoreApplication::applicationName().toUtf8()
                                      + '\n' + QSysInfo::machineHostName().toUtf8() + '\n');
    QTemporaryDir tmp;
    const QString target = tmp.filePath(QStringLiteral("word.Html"));
    QElapsedTimer t;
    t.start();
    const QString message = errorOf([&] { Office::ConvertToHtml(Office::Kind::Word, m_doc, target); });
    QVERIFY2(message.isNull(), qPrintable(message));
    // Bounds the whole conversion, so a lock that is only waited out for a long time counts as a
    // failure too.
    QVERIFY2(t.elapsed() < 50000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(readFile(target).contains("charset=GBK"));
    QVERIFY(!QFileInfo::exists(Office::LockFile()));
}

void TestOffice::missingLibreOffice()
{
    QTemporaryDir tmp;
    const QString source = tmp.filePath(QStringLiteral("a.doc"));
    writeFile(source, "x");
    const QString target = tmp.filePath(QStringLiteral("a.Html"));
    const QByteArray path = qgetenv("PATH");
    // Points PATH at a folder that is never created, so no program can be found through it.
    qputenv("PATH", tmp.filePath(QStringLiteral("empty")).toLocal8Bit());

    // The result is only stored here and checked after PATH is restored, because a failing QVERIFY
    // would return and leave the changed PATH to the rest of the process.
    const QString program = Office::OfficeProgram();
    bool notAvailable = false;
    // The file holds a single "x" and its .doc extension does not fit Excel, yet NotAvailable is
    // expected: the missing program has to be reported ahead of any complaint about the file.
    // Another ZError is swallowed and leaves notAvailable false, so the PATH is restored in that
    // case too.
    try {
        Office::ConvertToHtml(Office::Kind::Excel, source, target);
    } catch (const Office::NotAvailable &e) {
        notAvailable = !e.message().isEmpty();
    } catch (const ZError &) {
    }
    qputenv("PATH", path);

    QVERIFY(program.isEmpty());
    QVERIFY(notAvailable);
    QVERIFY(!QFileInfo::exists(target));
}

// A class with Q_OBJECT that is declared in a .cpp needs the generated .moc included after it, or
// its meta-object code would be missing at link time.
ZELVORA_CORE_TEST_MAIN(TestOffice)
#include "tst_office.moc"
