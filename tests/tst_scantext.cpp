// Scanned documents on the real recognition engine: an official document rendered at a scanner's
// resolution, as an image-only PDF and as a .png, is imported with its number and date read, is
// found by the full-text search and is held by the content index; a missing language model, a
// page over the time limit and a picture over the pixel limit.
#include "ScanMaker.h"
#include "TestSupport.h"
#include "library/DocumentDetails.h"
#include "library/ImportService.h"
#include "library/ui/FrmImport.h"
#include "search/ContentIndex.h"
#include "search/FullTextMatch.h"
#include "search/PdfText.h"
#include "search/ScanText.h"
#include "search/SearchService.h"
#include "storage/LawDatabase.h"
#include "viewer/HitView.h"
#include "viewer/ViewerService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableWidget>

#include <utime.h>

using namespace TestSupport;

namespace {

QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray b = f.readAll();
    if (b.startsWith("\xEF\xBB\xBF")) b.remove(0, 3);
    return QString::fromUtf8(b);
}

// Gives the file another modification time: to the cache it is another file.
void touch(const QString &path, int secondsBack)
{
    struct utimbuf t {};
    t.actime = t.modtime = ::time(nullptr) - secondsBack;
    QVERIFY(::utime(QFile::encodeName(path).constData(), &t) == 0);
}

} // namespace

class TestScanText : public QObject {
    Q_OBJECT
    QTemporaryDir made;
    QString png, pdf, typedPdf;
    ScanMaker::Document doc;
    const QString phrase = QStringLiteral("保障人民群众饮水安全");

    void fresh()
    {
        // Each case its own cache, so that every one recognises for itself.
        static int n = 0;
        ++n;
        PdfText::SetCacheFolder(made.filePath(QStringLiteral("cache%1/pdftext").arg(n)));
        ScanText::SetCacheFolder({});
        ScanText::SetModelFolder({});
        ScanText::SetPageTimeLimit(0);
        ScanText::SetPixelLimit(0);
        ScanText::ResetForTesting();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(made.isValid());
        // A scan as a clerk's scanner makes it: 300 dpi, a little askew, a few specks.
        ScanMaker::Look look;
        look.degrees = 0.6;
        look.noise = 0.001;
        const QImage page = ScanMaker::Render(doc, look);
        png = made.filePath("in/供水通知.png");
        pdf = made.filePath("in/供水通知扫描.pdf");
        QDir().mkpath(made.filePath("in"));
        QVERIFY(page.save(png));
        look.family = QStringLiteral("Noto Sans CJK SC");
        QVERIFY(ScanMaker::WriteImagePdf(pdf, {ScanMaker::Render(doc, look)}));
        typedPdf = made.filePath("typed.pdf");
        writeFile(typedPdf, pdfWithText("Typed policy text of a normal document"));
    }

    void init() { fresh(); }
    void cleanup() { fresh(); }

    void readsTheScan_data()
    {
        QTest::addColumn<bool>("asPdf");
        QTest::newRow("png") << false;
        QTest::newRow("image-only pdf") << true;
    }
    // The recognised text holds the header and the body; the details come from it.
    void readsTheScan()
    {
        QFETCH(bool, asPdf);
        const QString file = asPdf ? pdf : png;
        const QString text = ScanText::TextFile(file);
        QVERIFY2(!text.isEmpty(), qPrintable(file));
        QVERIFY(ScanText::IsSettled(file));
        QCOMPARE(ScanText::RecognisedPages(file), 1);
        const QString recognised = readAll(text);
        QVERIFY2(recognised.contains(phrase), qPrintable(recognised));
        const DocumentDetails::Found d = DocumentDetails::Read(recognised);
        QCOMPARE(d.callCode, doc.number);
        QCOMPARE(d.callDate, QStringLiteral("20240315"));
        // Asked again, the cache answers.
        const qint64 runs = ScanText::ToolRuns();
        QCOMPARE(ScanText::TextFile(file), text);
        QCOMPARE(ScanText::ToolRuns(), runs);
        // The search reads it like a typed document's text.
        FullText::WordMatcher matcher({phrase});
        QVERIFY(matcher.FileContainsWords(file));
        FullText::WordMatcher other({QStringLiteral("税收征管")});
        QVERIFY(!other.FileContainsWords(file));
    }

    // A PDF with text of its own is not recognised: its own text stands.
    void typedPdfIsLeftAlone()
    {
        const QString text = ScanText::TextFile(typedPdf);
        QCOMPARE(text, PdfText::CachedTextFile(typedPdf));
        QVERIFY(ScanText::IsSettled(typedPdf));
        QCOMPARE(ScanText::RecognisedPages(typedPdf), 0);
    }

    // The import reads the details of both scans, stores them, and the full-text search and the
    // content index find them by a phrase of their body.
    void importedScansAreFound()
    {
        AppFixture f;
        const qint64 cat = f.addType(0, "通知", "01");
        QDir().mkpath(f.lawDir() + "/通知");
        ImportService service(f.lawDir(), f.appDir() + "Law.mdb", f.appDir() + "LawConfig.ini");
        ImportService::ScanOptions o;
        o.categoryId = QString::number(cat);
        o.categoryPath = "通知";
        o.categoryName = "通知";
        std::vector<ImportService::Row> rows = service.Scan({made.filePath("in")}, o);
        QCOMPARE(int(rows.size()), 2);
        for (const ImportService::Row &r : rows) {
            QCOMPARE(int(r.status), int(ImportService::Status::Ready));
            QCOMPARE(r.callCode, doc.number);
            QCOMPARE(r.callDate, QStringLiteral("20240315"));
            QCOMPARE(r.recognisedPages, 1);
            QVERIFY(r.readFields.contains("CallCode"));
            // Recognised text may hold a misread character: the clerk checks each detail.
            QVERIFY(r.doubts.contains("CallCode"));
            QVERIFY(r.doubts.contains("CallDate"));
        }
        const qint64 runs = ScanText::ToolRuns();
        const ImportService::Report report = service.Import(rows);
        QCOMPARE(int(report.added.size()), 2);
        // The stored copies take the text recognised at the scan: nothing is recognised twice.
        QCOMPARE(ScanText::ToolRuns(), runs);
        QVERIFY(report.Text().contains(QStringLiteral("识别")));

        SearchService search(f.db(), f.lawDir());
        SearchConditions c;
        c.bySubject = true;
        c.subjectText = phrase;
        const std::vector<SearchHit> hits = search.FullTextSearch(c);
        QCOMPARE(int(hits.size()), 2);

        FullText::ContentIndex index(f.lawDir());
        FullText::IndexRows indexRows;
        for (const SearchHit &h : hits) indexRows.add(h.id.toLongLong(), h.path, h.fileName);
        index.Refresh(indexRows);
        index.WaitIdle();
        QVERIFY(index.Ready());
        const auto holds = index.MayContain({phrase}, indexRows);
        QVERIFY(holds);
        QCOMPARE(std::count(holds->begin(), holds->end(), 1), 2);
        const auto lacks = index.MayContain({QStringLiteral("税收征管")}, indexRows);
        QVERIFY(lacks);
        QCOMPARE(std::count(lacks->begin(), lacks->end(), 1), 0);

        // The hit view of the picture shows the recognised text below it with the words marked.
        Viewer::SetShownFolders({f.lawDir(), HitView::TempFolder(f.appDir())});
        const QString stored = f.lawDir() + "/通知/" + QFileInfo(png).fileName();
        QVERIFY(QFileInfo::exists(stored));
        const QStringList words{phrase};
        const Viewer::Target shown = HitView::Resolve(f.appDir(), stored, &words);
        QCOMPARE(int(shown.show), int(Viewer::Target::Show::InPane));
        const QString page = QString::fromUtf8(readFile(shown.file));
        QVERIFY(page.contains("<img src="));
        QVERIFY2(page.contains("<font color=\"red\">" + phrase + "</font>"), qPrintable(page));
        QVERIFY(page.contains("识别出的文字"));
        // Without words it is the plain picture page.
        QVERIFY(!QString::fromUtf8(readFile(HitView::Resolve(f.appDir(), stored, nullptr).file)).contains("识别出的文字"));
    }

    // The review table names a recognised scan as such.
    void reviewTableSaysScan()
    {
        AppFixture f;
        const qint64 cat = f.addType(0, "通知", "01");
        ImportService service(f.lawDir(), f.appDir() + "Law.mdb", f.appDir() + "LawConfig.ini");
        ImportService::ScanOptions o;
        o.categoryId = QString::number(cat);
        o.categoryPath = "通知";
        o.categoryName = "通知";
        TFormImport dialog(service, o);
        dialog.AddPaths({png, typedPdf});
        QTableWidget *grid = dialog.GridRows;
        QCOMPARE(grid->rowCount(), 2);
        QStringList statuses;
        for (int r = 0; r < grid->rowCount(); ++r) statuses << grid->item(r, TFormImport::ColStatus)->text();
        QVERIFY2(statuses.contains(QStringLiteral("扫描件（已识别文字）")), qPrintable(statuses.join(',')));
        QVERIFY2(statuses.contains(ImportService::StatusText(ImportService::Status::Ready)), qPrintable(statuses.join(',')));
        // Shown whole, not cut short.
        QVERIFY(grid->columnWidth(TFormImport::ColStatus) >= grid->fontMetrics().horizontalAdvance(QStringLiteral("扫描件（已识别文字）")));
    }

    // Without the language model the documents keep no text, the clerk is told once what to
    // install, and nothing is remembered: with the model back the scan is read.
    void missingModel()
    {
        QTemporaryDir empty;
        ScanText::SetModelFolder(empty.path());
        QVERIFY(ScanText::TextFile(png).isEmpty());
        QVERIFY(!ScanText::IsSettled(png));
        QVERIFY(ScanText::EngineMissing());
        QString message;
        QVERIFY(ScanText::TakeMissingNotice(&message));
        QVERIFY(message.contains(QStringLiteral("tesseract-ocr-chi-sim")));
        QVERIFY(message.contains(QStringLiteral("已照常保存")));
        QVERIFY(!ScanText::TakeMissingNotice(&message));
        // Not tried again in this run: a search over many scans does not wait for each.
        const qint64 runs = ScanText::ToolRuns();
        QVERIFY(ScanText::TextFile(pdf).isEmpty());
        QCOMPARE(ScanText::ToolRuns(), runs);

        // The import stores the documents all the same.
        {
            AppFixture f;
            const qint64 cat = f.addType(0, "通知", "01");
            QDir().mkpath(f.lawDir() + "/通知");
            ImportService service(f.lawDir(), f.appDir() + "Law.mdb", f.appDir() + "LawConfig.ini");
            ImportService::ScanOptions o;
            o.categoryId = QString::number(cat);
            o.categoryPath = "通知";
            o.categoryName = "通知";
            std::vector<ImportService::Row> rows = service.Scan({png}, o);
            QCOMPARE(int(rows.size()), 1);
            QCOMPARE(int(rows[0].status), int(ImportService::Status::Ready));
            QCOMPARE(rows[0].recognisedPages, 0);
            QCOMPARE(int(service.Import(rows).added.size()), 1);
        }

        ScanText::ResetForTesting();
        ScanText::SetModelFolder({});
        QVERIFY(!ScanText::TextFile(png).isEmpty());
        QVERIFY(!ScanText::EngineMissing());
    }

    // A page over the time limit is given up, and that is remembered until the file changes.
    void timeLimit()
    {
        const QString file = made.filePath("slow.png");
        QFile::remove(file);
        QVERIFY(QFile::copy(png, file));
        ScanText::SetPageTimeLimit(1);
        QVERIFY(ScanText::TextFile(file).isEmpty());
        QVERIFY(ScanText::IsSettled(file));
        QCOMPARE(ScanText::RecognisedPages(file), 0);
        ScanText::SetPageTimeLimit(0);
        const qint64 runs = ScanText::ToolRuns();
        QVERIFY(ScanText::TextFile(file).isEmpty());
        QCOMPARE(ScanText::ToolRuns(), runs);
        // Changed, it is read again.
        touch(file, 100);
        QVERIFY(!ScanText::IsSettled(file));
        QVERIFY(readAll(ScanText::TextFile(file)).contains(phrase));
        QCOMPARE(ScanText::ToolRuns(), runs + 1);
    }

    // A picture of more pixels than the limit is refused and remembered; a damaged one too.
    void refusedPictures()
    {
        ScanText::SetPixelLimit(1000000);
        QVERIFY(ScanText::TextFile(png).isEmpty());
        QVERIFY(ScanText::IsSettled(png));
        const QString damaged = made.filePath("damaged.jpg");
        writeFile(damaged, "\xFF\xD8\xFF\xE0 no picture after all");
        QVERIFY(ScanText::TextFile(damaged).isEmpty());
        QVERIFY(ScanText::IsSettled(damaged));
        const QString empty = made.filePath("empty.png");
        writeFile(empty, QByteArray());
        QVERIFY(ScanText::TextFile(empty).isEmpty());
        // Files that are no scans are none of its business.
        QVERIFY(ScanText::TextFile(made.filePath("missing.png")).isEmpty());
        QVERIFY(ScanText::TextFile(made.filePath("text.txt")).isEmpty());
    }
};

QTEST_MAIN(TestScanText)
#include "tst_scantext.moc"
