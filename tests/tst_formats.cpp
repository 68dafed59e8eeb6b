// Today's Office formats (.docx, .wps, .rtf, .odt; .xlsx, .et, .ods) added through the document
// service on a real database and library folder, converted by the real LibreOffice from files it
// made itself at test time; damaged and protected files; two programs converting at once.
#include "TestSupport.h"
#include "library/DocumentService.h"
#include "library/OfficeConvert.h"
#include "storage/Errors.h"
#include "storage/TextCodec.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <functional>

using TestSupport::AppFixture;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

const QString kFixtures = QStringLiteral(ZELVORA_SOURCE_DIR "/tests/fixtures/office/");

// Words of the fixtures, as the full-text search compares them (GBK bytes).
const char *const kWordWords[] = {"国务院关于加强安全生产工作的决定", "为了加强安全生产监督管理", "本规定自发布之日起施行"};
const char *const kSheetWords[] = {"法规名称", "安全生产许可证条例", "国务院"};

QStringList entries(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ZError &e) {
        return e.message().isNull() ? QStringLiteral("") : e.message();
    }
    return {};
}


// The barrier and hand-over folder of the two-program test, for the helper runs.
const char *const kChildDir = "ZELVORA_FORMATS_CHILD_DIR";
const char *const kChildIndex = "ZELVORA_FORMATS_CHILD_INDEX";

} // namespace

class TestFormats : public QObject {
    Q_OBJECT

    QTemporaryDir made;
    QHash<QString, QString> files; // "docx" -> a real file of that format
    bool haveOffice = false;

    bool requireOffice()
    {
        if (haveOffice) return true;
        TestSupport::officeMissing(__FILE__, __LINE__);
        return false;
    }

    // A file of `format` made by LibreOffice from a flat ODF fixture, stored as `<key>` in `files`.
    void make(const QString &fixture, const QString &format, const QString &key)
    {
        const QString dir = made.filePath("out-" + key);
        QVERIFY(TestSupport::runOffice({"--convert-to", format, "--outdir", dir, kFixtures + fixture}, Office::ProfileFolder()));
        const QString out = dir + "/" + QFileInfo(fixture).completeBaseName() + "." + format;
        QVERIFY2(QFileInfo::exists(out), qPrintable(out));
        files.insert(key, out);
    }

    // A .docx with an open password, stored by LibreOffice through a macro of a profile of its own.
    void makeLockedDocx()
    {
        const QString profile = made.filePath("macro-profile");
        QVERIFY(TestSupport::runOffice({"--convert-to", "txt", "--outdir", made.filePath("warm"), kFixtures + "word.fodt"}, profile));
        const QString module = profile + "/user/basic/Standard/Module1.xba";
        QVERIFY2(QFileInfo::exists(module), qPrintable(module));
        writeFile(module, TestSupport::kEncryptMacro);
        const QString out = made.filePath("locked.docx");
        QVERIFY(TestSupport::runOffice({QString("macro:///Standard.Module1.Encrypt(\"%1\",\"%2\",\"secret\")")
                               .arg(QUrl::fromLocalFile(kFixtures + "word.fodt").toString(QUrl::FullyEncoded),
                                    QUrl::fromLocalFile(out).toString(QUrl::FullyEncoded))},
                          profile));
        QVERIFY2(readFile(out).startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")), "no encrypted .docx written");
        files.insert("locked docx", out);
    }

    // A category 类别 with its folder, and the document service over the library.
    struct Lib {
        AppFixture f;
        qint64 cat = 0;
        QString folder;
        DocumentService docs{f.db(), f.lawDir()};
        Lib()
        {
            cat = f.addType(0, "类别", "01");
            folder = f.lawDir() + "/类别/";
            QDir().mkpath(folder);
        }
        DocumentService::AddRequest request(const QString &source) const
        {
            DocumentService::AddRequest r;
            r.source = source;
            r.categoryId = QString::number(cat);
            r.categoryPath = "类别";
            r.queryWord = "安全生产";
            r.callUnit = "国务院";
            r.callDate = "20060315";
            return r;
        }
    };

private slots:
    void initTestCase()
    {
        QVERIFY(made.isValid());
        haveOffice = !Office::OfficeProgram().isEmpty();
        if (!haveOffice || !qEnvironmentVariableIsEmpty(kChildDir)) return;
        make("word.fodt", "docx", "docx");
        make("word.fodt", "odt", "odt");
        make("word.fodt", "rtf", "rtf");
        make("word.fodt", "doc", "doc"); // what Kingsoft WPS writes into a .wps is Word's format
        make("sheet.fods", "xlsx", "xlsx");
        make("sheet.fods", "ods", "ods");
        make("sheet.fods", "xls", "xls"); // likewise for a .et and Excel's format
        makeLockedDocx();
    }

    void familiesByExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("conversion");
        QTest::addColumn<QString>("stored");
        const int W = int(DocumentService::Conversion::Word), E = int(DocumentService::Conversion::Excel),
                  N = int(DocumentService::Conversion::None);
        QTest::newRow("doc") << "a.doc" << W << "a.Html";
        QTest::newRow("DOC") << "a.DOC" << W << "a.Html";
        QTest::newRow("docx") << "规定.docx" << W << "规定.Html";
        QTest::newRow("DocX") << "规定.DocX" << W << "规定.Html";
        QTest::newRow("wps") << "规定.wps" << W << "规定.Html";
        QTest::newRow("WPS") << "规定.WPS" << W << "规定.Html";
        QTest::newRow("rtf") << "r.rtf" << W << "r.Html";
        QTest::newRow("odt") << "o.Odt" << W << "o.Html";
        QTest::newRow("xls") << "b.xls" << E << "b.Html";
        QTest::newRow("xlsx") << "目录.xlsx" << E << "目录.Html";
        QTest::newRow("XLSX") << "目录.XLSX" << E << "目录.Html";
        QTest::newRow("et") << "表.et" << E << "表.Html";
        QTest::newRow("Et") << "表.Et" << E << "表.Html";
        QTest::newRow("ods") << "s.ods" << E << "s.Html";
        QTest::newRow("only the last extension counts") << "v1.2.docx" << W << "v1.2.Html";
        QTest::newRow("docx then txt") << "a.docx.txt" << N << "a.docx.txt";
        QTest::newRow("docm") << "m.docm" << N << "m.docm";
        QTest::newRow("pptx") << "p.pptx" << N << "p.pptx";
        QTest::newRow("pdf") << "c.pdf" << N << "c.pdf";
        QTest::newRow("dps (WPS slides)") << "d.dps" << N << "d.dps";
        QTest::newRow("no extension") << "README" << N << "README";
        QTest::newRow("dot in the folder only") << "x.docx/README" << N << "x.docx/README";
        QTest::newRow("empty") << "" << N << "";
    }
    void familiesByExtension()
    {
        QFETCH(QString, name);
        QFETCH(int, conversion);
        QFETCH(QString, stored);
        QCOMPARE(int(DocumentService::ConversionOf(name)), conversion);
        if (!name.contains('/')) QCOMPARE(DocumentService::StoredNameOf(name), stored);
    }

    // Each new format becomes a page with its words in GBK; Word's kinds bring their picture in the
    // companion folder; the row names the page.
    void todaysFormatsBecomePages_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("word");
        QTest::newRow("docx") << "docx" << "安全 规定.docx" << true;
        QTest::newRow("DOCX") << "docx" << "规定.DOCX" << true;
        QTest::newRow("wps") << "doc" << "规定.wps" << true;
        QTest::newRow("rtf") << "rtf" << "规定.rtf" << true;
        QTest::newRow("ODT") << "odt" << "规定.ODT" << true;
        QTest::newRow("xlsx") << "xlsx" << "法规 目录.xlsx" << false;
        QTest::newRow("et") << "xls" << "目录.et" << false;
        QTest::newRow("Ods") << "ods" << "目录.Ods" << false;
    }
    void todaysFormatsBecomePages()
    {
        if (!requireOffice()) return;
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(bool, word);
        Lib lib;
        QTemporaryDir in;
        const QString source = in.filePath(name);
        QVERIFY(QFile::copy(files.value(key), source));
        const QByteArray sourceBytes = readFile(source);
        const QString base = QFileInfo(name).completeBaseName();

        int asked = 0, converting = 0;
        const auto added = lib.docs.Add(lib.request(source), [&] { return ++asked, true; }, [&] { ++converting; });

        QCOMPARE(int(added.outcome), int(DocumentService::AddOutcome::Added));
        QCOMPARE(added.storedName, base + ".Html");
        QCOMPARE(asked, 0);
        QCOMPARE(converting, 1);
        const QByteArray page = readFile(lib.folder + base + ".Html");
        QVERIFY(page.contains("charset=GBK"));
        for (const char *w : word ? kWordWords : kSheetWords)
            QVERIFY2(page.contains(Gbk::fromUnicode(QString::fromUtf8(w))), w);
        // The companion folder keeps the original, unchanged, beside the page's pictures.
        QStringList expected{base + ".Html", base + ".files"};
        QCOMPARE(readFile(lib.folder + base + ".files/" + name), sourceBytes);
        QCOMPARE(DocumentService::OriginalOf(lib.folder + base + ".Html"), lib.folder + base + ".files/" + name);
        if (word) {
            QStringList pictures = entries(lib.folder + base + ".files");
            pictures.removeAll(name);
            QCOMPARE(pictures.size(), 1);
            QVERIFY(readFile(lib.folder + base + ".files/" + pictures.first()).startsWith("\x89PNG"));
            QVERIFY(page.contains(QUrl::toPercentEncoding(base + ".files/" + pictures.first(), "/")));
        }
        expected.sort();
        QCOMPARE(entries(lib.folder), expected);
        QCOMPARE(entries(in.path()), QStringList{name});
        QCOMPARE(readFile(source), sourceBytes);
        QCOMPARE(lib.f.rows("select ID, ParentID, FileName, QueryWord, CallUnit, CallDate, Path, ObjName from LawInfo"),
                 QList<QStringList>({{added.id, QString::number(lib.cat), base + ".Html", "安全生产", "国务院", "20060315",
                                      "类别", "01"}}));
    }

    // The replace question comes for a page of the same base name, whatever the source's format.
    void replaceQuestionForTodaysFormats_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("answer");
        QTest::newRow("docx, OK") << "docx" << "条例.docx" << true;
        QTest::newRow("docx, Cancel") << "docx" << "条例.docx" << false;
        QTest::newRow("xlsx, OK") << "xlsx" << "条例.xlsx" << true;
        QTest::newRow("ods, Cancel") << "ods" << "条例.ods" << false;
    }
    void replaceQuestionForTodaysFormats()
    {
        if (!requireOffice()) return;
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(bool, answer);
        Lib lib;
        writeFile(lib.folder + "条例.Html", "old page");
        lib.f.addDoc(lib.cat, "条例.Html", "类别", "01", "旧单位", "2005");
        QTemporaryDir in;
        QVERIFY(QFile::copy(files.value(key), in.filePath(name)));

        int asked = 0;
        const auto added = lib.docs.Add(lib.request(in.filePath(name)), [&] { return ++asked, answer; });

        QCOMPARE(asked, 1);
        QCOMPARE(int(added.outcome),
                 int(answer ? DocumentService::AddOutcome::Replaced : DocumentService::AddOutcome::Declined));
        const QByteArray page = readFile(lib.folder + "条例.Html");
        if (answer) QVERIFY(page.contains("charset=GBK"));
        else QCOMPARE(page, QByteArray("old page"));
        // A replace takes the new details (they belong to the file now there); a kept page keeps
        // its own. Never a second row.
        if (answer)
            QCOMPARE(lib.f.rows("select FileName, CallUnit, CallDate from LawInfo"),
                     QList<QStringList>({{"条例.Html", "国务院", "20060315"}}));
        else
            QCOMPARE(lib.f.rows("select FileName, CallUnit, CallDate from LawInfo"),
                     QList<QStringList>({{"条例.Html", "旧单位", "2005"}}));
    }

    // Without LibreOffice: a workbook of any spreadsheet format changes nothing (the window then
    // says "Excel没有安装！"); a Word-family file is an error naming LibreOffice.
    void withoutLibreOffice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("workbook");
        QTest::newRow("xlsx") << "a.xlsx" << true;
        QTest::newRow("ET") << "a.ET" << true;
        QTest::newRow("ods") << "a.ods" << true;
        QTest::newRow("docx") << "a.docx" << false;
        QTest::newRow("wps") << "a.wps" << false;
        QTest::newRow("rtf") << "a.rtf" << false;
    }
    void withoutLibreOffice()
    {
        QFETCH(QString, name);
        QFETCH(bool, workbook);
        Lib lib;
        QTemporaryDir in;
        writeFile(in.filePath(name), "content");
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", in.filePath("empty").toUtf8());
        DocumentService::AddResult added;
        const QString message = errorOf([&] { added = lib.docs.Add(lib.request(in.filePath(name)), [] { return true; }); });
        qputenv("PATH", path);

        if (workbook) {
            QVERIFY2(message.isNull(), qPrintable(message));
            QCOMPARE(int(added.outcome), int(DocumentService::AddOutcome::NoSpreadsheetConverter));
        } else {
            QVERIFY(!message.isNull());
            QVERIFY2(message.contains("LibreOffice"), qPrintable(message));
        }
        QVERIFY(entries(lib.folder).isEmpty());
        QVERIFY(lib.f.rows("select * from LawInfo").isEmpty());
    }

    // A damaged or protected file: a clear message in Chinese, and nothing is lost (the page that
    // the user agreed to replace stays as it was; no row, no stray files).
    void damagedOrProtectedFileLosesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("docx cut in half") << "half docx" << "决定.docx" << "已损坏";
        QTest::newRow("docx with spoilt bytes") << "spoilt docx" << "决定.docx" << "已损坏";
        QTest::newRow("docx with an open password") << "locked docx" << "决定.docx" << "设有打开密码";
        QTest::newRow("xlsx cut in half") << "half xlsx" << "决定.xlsx" << "已损坏";
    }
    void damagedOrProtectedFileLosesNothing()
    {
        if (!requireOffice()) return;
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QTemporaryDir in;
        const QString source = in.filePath(name);
        if (kind == "locked docx") {
            QVERIFY(QFile::copy(files.value("locked docx"), source));
        } else {
            QByteArray bytes = readFile(files.value(kind.endsWith("docx") ? "docx" : "xlsx"));
            if (kind.startsWith("half")) bytes.truncate(bytes.size() / 2);
            else for (qsizetype i = 800; i < 1600 && i < bytes.size(); ++i) bytes[i] = char(bytes[i] ^ 0x5a);
            writeFile(source, bytes);
        }
        Lib lib;
        writeFile(lib.folder + "决定.Html", "old page");
        writeFile(lib.folder + "决定.files/old.png", "old picture");

        const QString message = errorOf([&] { lib.docs.Add(lib.request(source), [] { return true; }); });

        QVERIFY(!message.isNull());
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY2(message.contains(name), qPrintable(message));
        QVERIFY2(!message.contains("could not"), qPrintable(message));
        QCOMPARE(readFile(lib.folder + "决定.Html"), QByteArray("old page"));
        QCOMPARE(entries(lib.folder), QStringList({"决定.Html", "决定.files"}));
        QCOMPARE(entries(lib.folder + "决定.files"), QStringList{"old.png"});
        QVERIFY(lib.f.rows("select * from LawInfo").isEmpty());
        QCOMPARE(entries(in.path()), QStringList{name});
    }

    // Two programs convert at the same moment with the one profile of the user's cache folder:
    // both pages are made.
    void twoProgramsConvertAtOnce()
    {
        if (!requireOffice()) return;
        QTemporaryDir dir;
        QVERIFY(QFile::copy(files.value("docx"), dir.filePath("one.docx")));
        QVERIFY(QFile::copy(files.value("odt"), dir.filePath("two.odt")));
        QList<QProcess *> programs;
        for (int i = 0; i < 2; ++i) {
            auto *p = new QProcess(this);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(kChildDir, dir.path());
            env.insert(kChildIndex, QString::number(i));
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::MergedChannels);
            p->start(QCoreApplication::applicationFilePath(), {"convertAsOneOfTwoPrograms"});
            programs << p;
        }
        for (QProcess *p : programs) {
            QVERIFY(p->waitForFinished(300000));
            const QByteArray output = p->readAll();
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, output.constData());
        }
        qDeleteAll(programs);
        // They met at the barrier, so they did run side by side, on the same profile as this one.
        QCOMPARE(readFile(dir.filePath("lock-0")), Office::LockFile().toUtf8());
        QCOMPARE(readFile(dir.filePath("lock-1")), Office::LockFile().toUtf8());
        for (const char *page : {"one.Html", "two.Html"}) {
            const QByteArray bytes = readFile(dir.filePath(page));
            QVERIFY2(bytes.contains(Gbk::fromUnicode(QString::fromUtf8(kWordWords[1]))), page);
        }
    }

    // The helper side of twoProgramsConvertAtOnce: started twice by it, never on its own.
    void convertAsOneOfTwoPrograms()
    {
        const QString dir = qEnvironmentVariable(kChildDir);
        if (dir.isEmpty()) QSKIP("a helper of twoProgramsConvertAtOnce");
        const QString index = qEnvironmentVariable(kChildIndex);
        writeFile(dir + "/lock-" + index, Office::LockFile().toUtf8());
        // Both start converting only once both are ready.
        writeFile(dir + "/ready-" + index, "");
        QElapsedTimer t;
        t.start();
        while (!(QFileInfo::exists(dir + "/ready-0") && QFileInfo::exists(dir + "/ready-1")) && t.elapsed() < 60000)
            QThread::msleep(5);
        const QString source = dir + (index == "0" ? "/one.docx" : "/two.odt");
        const QString target = dir + (index == "0" ? "/one.Html" : "/two.Html");
        const QString message = errorOf([&] { Office::ConvertToHtml(Office::Kind::Word, source, target); });
        QVERIFY2(message.isNull(), qPrintable(message));
    }
};

ZELVORA_CORE_TEST_MAIN(TestFormats)
#include "tst_formats.moc"
