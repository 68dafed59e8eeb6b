// Searchable scans on the real engine and the real PDF tools: an image-only PDF of an official
// document rendered at a scanner's resolution is imported and kept as a copy with an invisible
// text layer (found by pdftotext and by our search, its pictures and pages as they were), the
// scan as it came kept in its companion folder; the setting off and a failed recognition keep the
// scan as it was; a program killed at each step of the swap leaves the scan or the copy as the
// document, the original kept and nothing left over; the hit view marks the words on the page.
#include "ScanMaker.h"
#include "TestSupport.h"
#include "library/DocumentService.h"
#include "library/ImportService.h"
#include "library/LibraryCheck.h"
#include "app/FrmLawMain.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "library/ui/UiLawListView.h"
#include "viewer/ui/PageTools.h"
#include "viewer/ui/ViewerPane.h"
#include "viewer/ui/UiDocumentView.h"
#include "library/ScanLayer.h"
#include "search/ContentIndex.h"
#include "search/FullTextMatch.h"
#include "search/PdfText.h"
#include "search/ScanText.h"
#include "search/SearchService.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/IniFile.h"
#include "storage/Journal.h"
#include "storage/LawDatabase.h"
#include "viewer/HitView.h"
#include "viewer/ViewerService.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QWebEngineView>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <cstring>

using namespace TestSupport;

namespace {

// The child process: makes one stored scan searchable, ended wherever the hooks say.
int childMain(int argc, char **argv)
{
    TestSupport::isolate();
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments().mid(2);
    PdfText::SetCacheFolder(a.value(3));
    const ScanLayer::Outcome o = ScanLayer::MakeSearchable(a.value(0), a.value(1), a.value(2));
    return o == ScanLayer::Outcome::Searchable ? 0 : 2;
}

// Runs the child; true when it did not finish by itself (killed at `killAt`).
bool runChild(const QStringList &args, const QByteArray &killAt)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!killAt.isEmpty()) env.insert(QStringLiteral("ZELVORA_TEST_KILL_AT"), QString::fromLatin1(killAt));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
    if (!p.waitForStarted()) return false;
    p.waitForFinished(120000);
    return p.exitStatus() == QProcess::CrashExit;
}

// The output of a poppler tool, or a null array when it cannot run.
QByteArray tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QByteArray();
    const QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

// What pdftotext reads from the file, every blank left out (a phrase may run over a line's end).
QString pdftotext(const QString &pdf)
{
    QString text = QString::fromUtf8(tool(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}));
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

int pageCount(const QString &pdf)
{
    const QString info = QString::fromUtf8(tool(QStringLiteral("pdfinfo"), {pdf}));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The pages as a viewer draws them (grey, coarse), every page one after the other.
QByteArray drawn(const QString &pdf)
{
    return tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-gray"), pdf});
}

QStringList scratchLeft(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (FolderOps::IsScratchName(QFileInfo(path).fileName()) || Journal::IsIntentName(QFileInfo(path).fileName())) out << path;
    }
    return out;
}

} // namespace

class TestScanLayer : public QObject {
    Q_OBJECT
    QTemporaryDir made;
    QString scan; // a two-page image-only PDF: the document at 300 dpi, its second page at 200 dpi
    QByteArray scanBytes;
    ScanMaker::Document doc;
    const QString phrase = QStringLiteral("保障人民群众饮水安全");

    void fresh()
    {
        static int n = 0;
        ++n;
        PdfText::SetCacheFolder(made.filePath(QStringLiteral("cache%1/pdftext").arg(n)));
        ScanText::SetCacheFolder({});
        ScanText::SetModelFolder({});
        ScanText::SetToolPath({});
        ScanText::ResetForTesting();
    }

    struct Library {
        AppFixture f;
        qint64 category = 0;
        ImportService::Report report;
        QString document() const { return f.lawDir() + QStringLiteral("/通知/供水通知扫描.pdf"); }
        QString original() const { return f.lawDir() + QStringLiteral("/通知/供水通知扫描.files/供水通知扫描.pdf"); }
    };

    // Imports the scan into a new library; `layer` is the setting (empty: not written, the default).
    void import(Library &lib, const QString &layer)
    {
        lib.category = lib.f.addType(0, "通知", "01");
        QDir().mkpath(lib.f.lawDir() + "/通知");
        if (!layer.isEmpty()) IniFile::writeString(lib.f.appDir() + "LawConfig.ini", "Config", "ScanTextLayer", layer);
        ImportService service(lib.f.lawDir(), lib.f.appDir() + "Law.mdb", lib.f.appDir() + "LawConfig.ini");
        ImportService::ScanOptions o;
        o.categoryId = QString::number(lib.category);
        o.categoryPath = "通知";
        o.categoryName = "通知";
        std::vector<ImportService::Row> rows = service.Scan({made.filePath("in")}, o);
        QCOMPARE(int(rows.size()), 1);
        lib.report = service.Import(rows);
        QCOMPARE(int(lib.report.added.size()), 1);
        QVERIFY(QFileInfo(lib.document()).isFile());
    }

    void expectScanAsItCame(const Library &lib)
    {
        QCOMPARE(readFile(lib.document()), scanBytes);
        QVERIFY(!QFileInfo::exists(QFileInfo(lib.original()).absolutePath()));
        QVERIFY(DocumentService::OriginalOf(lib.document()).isEmpty());
    }

    void expectSearchable(const Library &lib)
    {
        // The original as it came, where the document's original is looked for.
        QCOMPARE(readFile(lib.original()), scanBytes);
        QCOMPARE(DocumentService::OriginalOf(lib.document()), lib.original());
        QVERIFY(readFile(lib.document()) != scanBytes);
        // Other programs read the text; the pages are the same pages and look the same.
        const QString text = pdftotext(lib.document());
        QVERIFY2(text.contains(phrase), qPrintable(text));
        QVERIFY2(text.contains(doc.number), qPrintable(text));
        QCOMPARE(pageCount(lib.document()), 2);
        const QByteArray before = drawn(lib.original());
        QVERIFY(!before.isEmpty());
        QVERIFY(drawn(lib.document()) == before);
    }

    // The hit view of the scan: the page with the phrase, the phrase framed in red where it stands
    // on the page (dark print inside the frame), and the recognised text below, marked.
    void expectHitView(Library &lib)
    {
        Viewer::SetShownFolders({lib.f.lawDir(), HitView::TempFolder(lib.f.appDir())});
        const QStringList words{phrase};
        const Viewer::Target shown = HitView::Resolve(lib.f.appDir(), lib.document(), &words);
        QCOMPARE(int(shown.show), int(Viewer::Target::Show::InPane));
        QVERIFY(shown.file != lib.document());
        const QString page = QString::fromUtf8(readFile(shown.file));
        QVERIFY2(page.contains(QStringLiteral("第 1 页")), qPrintable(page.left(2000)));
        QVERIFY2(page.contains("<font color=\"red\">" + phrase + "</font>"), qPrintable(page));
        QVERIFY(page.contains(QStringLiteral("识别出的文字")));
        const QRegularExpressionMatch src = QRegularExpression(QStringLiteral("<img src=\"([^\"]+)\"")).match(page);
        QVERIFY(src.hasMatch());
        const QImage picture(src.captured(1));
        QVERIFY(!picture.isNull());
        QVERIFY(qAbs(picture.width() - 827) <= 2); // A4 at 100 dpi
        const QRegularExpression box(QStringLiteral("left:(-?\\d+)px;top:(-?\\d+)px;width:(\\d+)px;height:(\\d+)px;border:2px solid red"));
        QRegularExpressionMatchIterator it = box.globalMatch(page);
        int boxes = 0;
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const QRect r = QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt())
                                .intersected(picture.rect());
            QVERIFY(r.width() > 20 && r.height() > 8);
            int dark = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) dark += qGray(picture.pixel(x, y)) < 100;
            QVERIFY2(dark > r.width() * r.height() / 50, qPrintable(QString::number(dark)));
            ++boxes;
        }
        QVERIFY(boxes >= 1);
        // To look at it: ZELVORA_TEST_SHOTS names a folder for a picture of the page as a browser draws it.
        if (const QString shots = qEnvironmentVariable("ZELVORA_TEST_SHOTS"); !shots.isEmpty()) {
            QWebEngineView view;
            view.resize(900, 700);
            view.show();
            QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
            view.load(QUrl::fromLocalFile(shown.file));
            QVERIFY(loaded.wait(20000));
            view.page()->runJavaScript(QStringLiteral("window.scrollTo(0, 350)"));
            QTest::qWait(1500);
            view.grab().save(shots + "/scan-hit.png");
        }
        // A word that only the details hold shows the PDF itself.
        const QStringList elsewhere{QStringLiteral("并无此词")};
        QCOMPARE(HitView::Resolve(lib.f.appDir(), lib.document(), &elsewhere).file, lib.document());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(made.isValid());
        if (QStandardPaths::findExecutable("pdftotext").isEmpty() || QStandardPaths::findExecutable("pdftoppm").isEmpty())
            QSKIP("poppler-utils (pdftotext, pdftoppm, pdfinfo) are not installed: scripts/install-deps.sh installs them");
        ScanMaker::Look look;
        look.degrees = 0.5;
        look.noise = 0.001;
        const QImage first = ScanMaker::Render(doc, look);
        look.dpi = 200;
        look.family = QStringLiteral("Noto Sans CJK SC");
        const QImage second = ScanMaker::Render(doc, look);
        QDir().mkpath(made.filePath("in"));
        scan = made.filePath("in/供水通知扫描.pdf");
        QVERIFY(ScanMaker::WriteImagePdf(scan, {first, second}));
        scanBytes = readFile(scan);
        QVERIFY(pdftotext(scan).isEmpty());
    }

    void init() { fresh(); }
    void cleanup() { fresh(); }

    // The default: the import keeps a searchable copy, the scan beside it.
    void importKeepsSearchableCopy()
    {
        Library lib;
        import(lib, QString());
        QCOMPARE(lib.report.searchable, 1);
        QVERIFY(lib.report.Text().contains(QStringLiteral("文字层")));
        expectSearchable(lib);

        // Our search finds it by the recognised text, which the copy took over: not recognised again.
        const qint64 runs = ScanText::ToolRuns();
        QCOMPARE(ScanText::RecognisedPages(lib.document()), 2);
        SearchService search(lib.f.db(), lib.f.lawDir());
        SearchConditions c;
        c.bySubject = true;
        c.subjectText = phrase;
        QCOMPARE(int(search.FullTextSearch(c).size()), 1);
        c.subjectText = doc.number;
        QCOMPARE(int(search.FullTextSearch(c).size()), 1);
        QCOMPARE(ScanText::ToolRuns(), runs);

        expectHitView(lib);

        // The companion folder is the document's own to the library check.
        const LibraryCheck::Report r = LibraryCheck(lib.f.db(), lib.f.lawDir()).Check();
        QVERIFY(r.foldersWithoutCategories.empty());
        QVERIFY(r.filesWithoutRows.empty());

        // Made searchable once: asked again, it is left as it is.
        const QByteArray now = readFile(lib.document());
        QCOMPARE(int(ScanLayer::MakeSearchable(lib.f.lawDir(), "通知", "供水通知扫描.pdf")), int(ScanLayer::Outcome::NotNeeded));
        QCOMPARE(readFile(lib.document()), now);
        QCOMPARE(readFile(lib.original()), scanBytes);

        // Replaced by another file of its name, the scan it was made from is no longer its original.
        {
            Library other;
            import(other, QString());
            expectSearchable(other);
            const QString typed = made.filePath("typed/供水通知扫描.pdf");
            QDir().mkpath(made.filePath("typed"));
            writeFile(typed, pdfWithText("Typed policy text of a normal document that replaces the scan"));
            DocumentService::AddRequest r;
            r.source = typed;
            r.categoryId = QString::number(other.category);
            r.categoryPath = "通知";
            QCOMPARE(int(DocumentService(other.f.db(), other.f.lawDir()).Add(r, [] { return true; }).outcome),
                     int(DocumentService::AddOutcome::Replaced));
            QCOMPARE(readFile(other.document()), readFile(typed));
            QVERIFY(DocumentService::OriginalOf(other.document()).isEmpty());
            QVERIFY(!QFileInfo::exists(other.original()));
        }

        // Moved, the original goes with it; deleted, the original goes too.
        const qint64 other = lib.f.addType(0, "归档", "02");
        QDir().mkpath(lib.f.lawDir() + "/归档");
        DocumentService docs(lib.f.db(), lib.f.lawDir());
        QString id;
        {
            AdoQuery q(lib.f.db());
            LawSql::selectDocumentByName(q, lib.category, "供水通知扫描.pdf");
            QVERIFY(!q.eof());
            id = q.fieldAsString("ID");
        }
        QVERIFY(!id.isEmpty());
        QCOMPARE(int(docs.Move(id, QString::number(other), "归档", "02", [](const QString &) { return true; }).outcome),
                 int(DocumentService::MoveOutcome::Moved));
        const QString moved = lib.f.lawDir() + "/归档/供水通知扫描.pdf";
        QCOMPARE(readFile(lib.f.lawDir() + "/归档/供水通知扫描.files/供水通知扫描.pdf"), scanBytes);
        QVERIFY(!QFileInfo::exists(lib.original()));
        docs.Delete(id);
        QVERIFY(!QFileInfo::exists(moved));
        QVERIFY(DocumentService::OriginalOf(moved).isEmpty());
        QVERIFY(!QFileInfo::exists(lib.f.lawDir() + "/归档/供水通知扫描.files/供水通知扫描.pdf"));
    }

    // The setting off, and a recognition that fails: the document is the scan as it came.
    void scanStaysAsItCame_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("noModels");
        QTest::newRow("setting off") << QStringLiteral("0") << false;
        QTest::newRow("no language model") << QStringLiteral("1") << true;
    }
    void scanStaysAsItCame()
    {
        QFETCH(QString, setting);
        QFETCH(bool, noModels);
        QTemporaryDir empty;
        if (noModels) ScanText::SetModelFolder(empty.path());
        Library lib;
        import(lib, setting);
        QCOMPARE(lib.report.searchable, 0);
        expectScanAsItCame(lib);
        QVERIFY(scratchLeft(lib.f.lawDir()).isEmpty());
        if (!noModels) {
            // Still found by our search through its recognised text.
            SearchService search(lib.f.db(), lib.f.lawDir());
            SearchConditions c;
            c.bySubject = true;
            c.subjectText = phrase;
            QCOMPARE(int(search.FullTextSearch(c).size()), 1);
            // The scan kept as it came shows its hits framed all the same.
            expectHitView(lib);
        }
    }

    // The tool that writes the copy fails: nothing changes, nothing is left behind.
    void failedCopyKeepsScan()
    {
        Library lib;
        import(lib, QStringLiteral("0"));
        QVERIFY(ScanText::RecognisedPages(lib.document()) > 0);
        ScanText::SetToolPath(QStringLiteral("/bin/false"));
        QCOMPARE(int(ScanLayer::MakeSearchable(lib.f.lawDir(), "通知", "供水通知扫描.pdf")), int(ScanLayer::Outcome::Failed));
        expectScanAsItCame(lib);
        QVERIFY2(scratchLeft(lib.f.lawDir()).isEmpty(), qPrintable(scratchLeft(lib.f.lawDir()).join(", ")));
    }

    // Killed at each step of the swap: after the next start the document is the scan or the copy,
    // the original is kept with the copy, and no scratch file or intent is left.
    void killDuringSwap_data()
    {
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<bool>("swapped");
        QTest::newRow("not killed") << QByteArray() << true;
        QTest::newRow("copy made") << QByteArray("scan-layer.made") << false;
        QTest::newRow("original kept") << QByteArray("scan-layer.kept") << false;
        QTest::newRow("swapped") << QByteArray("scan-layer.swapped") << true;
    }
    void killDuringSwap()
    {
        QFETCH(QByteArray, step);
        QFETCH(bool, swapped);
        Library lib;
        import(lib, QStringLiteral("0")); // recognised and kept as it came
        expectScanAsItCame(lib);
        const bool killed = runChild({lib.f.lawDir(), "通知", "供水通知扫描.pdf", PdfText::CacheFolder()}, step);
        QCOMPARE(killed, !step.isEmpty());
        if (killed) QVERIFY(!Journal::NamedPaths(lib.f.lawDir()).isEmpty());
        LibraryRecovery::Run(lib.f.db(), lib.f.lawDir(), {lib.f.appDir()}, 0);
        QVERIFY2(scratchLeft(lib.f.lawDir()).isEmpty(), qPrintable(scratchLeft(lib.f.lawDir()).join(", ")));
        if (swapped) {
            expectSearchable(lib);
            // The copy is searched by the scan's recognised text even when the kill came first.
            QCOMPARE(ScanText::RecognisedPages(lib.document()), 2);
        } else {
            expectScanAsItCame(lib);
        }
        const LibraryCheck::Report r = LibraryCheck(lib.f.db(), lib.f.lawDir()).Check();
        QVERIFY(r.foldersWithoutCategories.empty());
        QVERIFY(r.filesWithoutRows.empty());
    }

    // The document pane's own find box finds the words of the searchable copy in the PDF viewer;
    // the scan kept as it came (the setting off) has nothing there to find.
    void paneFindsTheWordsInTheCopy_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("found");
        QTest::newRow("searchable copy") << QString() << true;
        QTest::newRow("setting off") << QStringLiteral("0") << false;
    }
    void paneFindsTheWordsInTheCopy()
    {
        QFETCH(QString, setting);
        QFETCH(bool, found);
        Library lib;
        import(lib, setting);
        TFormLawMain *w = lib.f.start();
        w->show();
        w->Tree()->TreeLaw->setCurrentItem(TestSupport::findNode(w, "通知"));
        QSignalSpy loaded(w->Viewer()->WebBrowser1, &QWebEngineView::loadFinished);
        QVERIFY(w->Viewer()->OpenLawFile(w->List()->RowId(0)));
        QCOMPARE(w->Viewer()->WebBrowser1->url(), QUrl::fromLocalFile(lib.document()));
        QVERIFY(loaded.wait(30000));
        // The viewer reads the document's text after it is drawn.
        QTest::qWait(2000);
        QSignalSpy finished(w->Viewer()->WebBrowser1->page(), &QWebEnginePage::findTextFinished);
        w->Viewer()->PageTools->findBox()->setText(QStringLiteral("落实供水安全责任"));
        w->Viewer()->PageTools->FindNext();
        QVERIFY(finished.wait(20000));
        const auto result = finished.last().at(0).value<QWebEngineFindTextResult>();
        QCOMPARE(result.numberOfMatches() > 0, found);
    }

    // Documents already in the library are recognised in the background; the window's status
    // line says how far that is, and goes once it is done.
    void backgroundProgressInTheWindow_data()
    {
        QTest::addColumn<bool>("closeEarly");
        QTest::newRow("to the end") << false;
        QTest::newRow("closed meanwhile") << true;
    }
    void backgroundProgressInTheWindow()
    {
        QFETCH(bool, closeEarly);
        AppFixture f;
        const qint64 cat = f.addType(0, "通知", "01");
        QDir().mkpath(f.lawDir() + "/通知");
        // Enough scans, read two at a time, that the work outlasts several of the line's updates
        // (every 500 ms): a handful read at once on every core ends within one of them.
        const int scans = 8;
        FullText::SetThreadCount(closeEarly ? 0 : 2);
        struct AllThreadsAgain {
            ~AllThreadsAgain() { FullText::SetThreadCount(0); }
        } allThreadsAgain;
        QStringList files;
        for (int i = 1; i <= scans; ++i) {
            const QString name = QStringLiteral("扫描%1.pdf").arg(i);
            QVERIFY(QFile::copy(scan, f.lawDir() + "/通知/" + name));
            f.addDoc(cat, name, "通知", "01");
            files << f.lawDir() + "/通知/" + name;
        }
        writeFile(f.lawDir() + "/通知/打字.pdf", pdfWithText("Typed policy text of a normal document, page one of it"));
        f.addDoc(cat, "打字.pdf", "通知", "01");

        FullText::ContentIndex::SetEnabled(true);
        TFormLawMain *w = f.start();
        w->show();
        QLabel *status = w->LblScanProgress;
        QVERIFY(status);
        QTRY_VERIFY_WITH_TIMEOUT(status->isVisible(), 60000);
        const QRegularExpression shape(QStringLiteral("^正在识别扫描件 (\\d+)/(\\d+)"));
        QVERIFY2(shape.match(status->text()).hasMatch(), qPrintable(status->text()));
        // To look at it: ZELVORA_TEST_SHOTS names a folder for a picture of the window.
        if (const QString shots = qEnvironmentVariable("ZELVORA_TEST_SHOTS"); !shots.isEmpty())
            w->grab().save(shots + "/scan-progress.png");
        if (closeEarly) {
            // The program's end: the background work stops at once, the tool under way with it.
            QElapsedTimer clock;
            clock.start();
            FullText::ContentIndex::ShutdownAll();
            QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(ScanText::RunningTools(), 0);
            QTRY_VERIFY(!status->isVisible());
            // What was not finished is not remembered half: it is recognised at the next start.
            for (const QString &file : files)
                QVERIFY(!ScanText::IsSettled(file) || ScanText::RecognisedPages(file) == 2);
            QVERIFY(QDir(ScanText::CacheFolder()).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden).isEmpty());
        } else {
            QSet<QString> seen;
            QElapsedTimer clock;
            clock.start();
            while (status->isVisible() && clock.elapsed() < 200000) {
                if (!seen.contains(status->text())) qInfo("%s", qPrintable(status->text()));
                seen.insert(status->text());
                QTest::qWait(50);
            }
            QVERIFY(!status->isVisible());
            // It moved on while it worked.
            QVERIFY2(seen.size() >= 2, qPrintable(QStringList(seen.begin(), seen.end()).join(" | ")));
            for (const QString &text : seen) QVERIFY2(shape.match(text).hasMatch(), qPrintable(text));
            for (const QString &file : files) QCOMPARE(ScanText::RecognisedPages(file), 2);
            FullText::ContentIndex::ShutdownAll();
        }
        FullText::ContentIndex::SetEnabled(false);
    }
};

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) return childMain(argc, argv);
    TestScanLayer tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::runGuiTests(&tc, argc, argv);
}

#include "tst_scanlayer.moc"
