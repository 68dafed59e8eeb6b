// The browser panes: a document page runs no script, reaches no network and reads no local file;
// a link to a web address goes to the desktop's browser; a PDF and a converted page's pictures
// show in the pane.
#include "TestSupport.h"
#include "app/FrmLawMain.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "location/ui/LocationCommand.h"
#include "search/ui/SearchCommands.h"
#include "viewer/ui/ViewerPane.h"
#include "library/OfficeConvert.h"
#include "library/ui/UiLawListView.h"
#include "storage/TextCodec.h"
#include "storage/LawPaths.h"
#include "viewer/Pages.h"
#include "viewer/ViewerService.h"
#include "viewer/ui/UiDocumentView.h"
#include "viewer/ui/UiPageScheme.h"

#include <QImage>
#include <QImageWriter>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEngineFindTextResult>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtTest>

using TestSupport::AppFixture;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// Sets the address and waits for the first loadFinished. False means either that the load failed
// or that no signal came within timeoutMs; a caller that needs the page must check it. Only that
// first signal counts, so whatever the page does afterwards (a refresh, a fetch, a late picture)
// needs a wait of its own.
bool load(QWebEngineView *view, const QUrl &url, int timeoutMs = 15000)
{
    // The spy must exist before setUrl, or a load that finishes quickly would go unseen and the
    // wait would run into its timeout.
    QSignalSpy done(view, &QWebEngineView::loadFinished);
    view->setUrl(url);
    if (!done.wait(timeoutMs)) return false;
    return done.takeFirst().value(0).toBool();
}

// How often the text occurs in the page with all its frames.
int matches(QWebEngineView *view, const QString &text)
{
    // -1 stands for "no answer yet", because 0 is a proper count. If the search never answers, -1
    // is returned, so a comparison with 0 fails instead of passing on a page that was never
    // searched.
    int found = -1;
    view->page()->findText(text, {}, [&](const QWebEngineFindTextResult &r) { found = r.numberOfMatches(); });
    if (!QTest::qWaitFor([&] { return found >= 0; }, 10000)) qWarning("no answer from the search");
    // An empty search ends the current one and removes its highlighting, so the next call starts
    // afresh.
    view->page()->findText(QString());
    return found;
}

// Turns the asynchronous toPlainText into a blocking call by running the event loop until the
// callback has fired. On a timeout the result is an empty text, so a test that looks for the
// absence of a word should first look for a word that must be there.
QString plainText(QWebEngineView *view)
{
    QString text;
    // A flag of its own is needed because an empty page answers with an empty text, which could
    // not be told from no answer.
    bool got = false;
    view->page()->toPlainText([&](const QString &t) {
        text = t;
        got = true;
    });
    if (!QTest::qWaitFor([&] { return got; }, 10000)) qWarning("no text from the page");
    return text;
}

// Runs a probe in the application's own script world, which the page's settings do not switch
// off; the page's own scripts stay off.
QVariant probe(QWebEngineView *view, const QString &script)
{
    // Stays invalid when no answer comes. An invalid QVariant converts to 0, false or an empty
    // string, so the comparisons built on this helper fail on a timeout rather than pass.
    QVariant result;
    bool got = false;
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
        result = v;
        got = true;
    });
    if (!QTest::qWaitFor([&] { return got; }, 10000)) qWarning("no answer from the probe");
    return result;
}

// Creates the missing folders first, since QImage::save does not. The QVERIFY here returns from
// this helper only: the test is marked as failed, but its caller runs on. The default width of 40
// is the number the picture tests look for.
void writePng(const QString &path, QColor colour, QSize size = QSize(40, 30))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(img.save(path, "PNG"));
}

// A page whose scripts read a local file in three ways and write what they read into the page.
QByteArray stealingPage(const QString &secretPath, bool declaresCharset)
{
    // The encoded form is plain ASCII, so the address reads the same whether the page is taken as
    // GBK or not.
    const QByteArray url = QUrl::fromLocalFile(secretPath).toEncoded();
    QByteArray page = "<html><head>";
    if (declaresCharset) page += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">";
    // The first script reads nothing: it replaces "start" by "script ran" and so shows whether
    // scripts run at all. The second reads the file with a blocking request while the page loads,
    // the third with fetch, whose text can arrive after loadFinished. Each has its own script
    // element, so an error in one does not stop the others.
    page += "</head><body><p id=\"out\">start</p>"
            "<script>document.getElementById('out').textContent = 'script ran';</script>"
            "<script>try { var x = new XMLHttpRequest(); x.open('GET', '" + url + "', false); x.send();"
            " document.body.appendChild(document.createTextNode('xhr:' + x.responseText)); } catch (e) {}</script>"
            "<script>fetch('" + url + "').then(function (r) { return r.text(); }).then(function (t) {"
            " document.body.appendChild(document.createTextNode('fetch:' + t)); });</script>"
            "</body></html>";
    return page;
}

// A minimal PDF with one page of text.
QByteArray minimalPdf()
{
    // PDF objects are numbered from 1, so the entry at index i becomes object i + 1 and "4 0 R"
    // means objects[3]. That entry stays empty here because it needs the length of the stream
    // built below. Inserting an entry means renumbering the references.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    const QByteArray stream = "BT /F1 24 Tf 40 100 Td (Hello PDF) Tj ET";
    // /Length must be the exact byte count between the stream keywords' line breaks; for the text
    // above it is 40.
    objects[3] = "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the object's number.
        // The first one is 9, the length of "%PDF-1.4" with its line break, and appears in the
        // table as 0000000009.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table counts the free entry 0 as well, so five objects give "0 6". Each entry must be
    // exactly 20 bytes long: 10 digits, a space, 5 digits, a space, the letter, a space and the
    // line break. The blank before the line break is therefore part of the format.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets) pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    // /Size repeats the count with entry 0, and startxref gives the byte position of the word
    // "xref", where a reader begins.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

// Qt Test calls each private slot as a test, once per row where a slot of the same name with _data
// exists. The shown folders and the hooks are set through static calls and outlive a single test,
// so a test that changes the folders has to put them back. Most tests follow one path: write a
// page into a temporary folder, load it through PageScheme::urlFor into a TDocumentView, then ask
// the page what it shows.
class TestDocView : public QObject {
    Q_OBJECT
private slots:
    // The pages of these tests lie in temporary folders: those are the shown folders here.
    void initTestCase() { Viewer::SetShownFolders({QDir::tempPath()}); }
    // Runs after each test and each data row, also when a check has returned early. The tests'
    // hooks hold references to local variables, so a hook must not stay set after its test.
    void cleanup() { DocumentView::setOpenUrlHook({}); }

    void addressesThatStayLocal_data()
    {
        // There are two columns because an address can be neither: ws, wss, javascript, blob and
        // filesystem are not local and not for the desktop's browser either. No row is both.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("web");
        QTest::newRow("file") << "file:///tmp/a.html" << true << false;
        QTest::newRow("our scheme") << "zelvora:/tmp/a.html" << true << false;
        QTest::newRow("data") << "data:text/html,x" << true << false;
        QTest::newRow("about") << "about:blank" << true << false;
        QTest::newRow("http") << "http://example.com/" << false << true;
        // QUrl lowers the scheme while parsing, so the upper-case spelling has to give the same
        // answer as the lower-case one.
        QTest::newRow("HTTPS") << "HTTPS://example.com/" << false << true;
        QTest::newRow("ftp") << "ftp://example.com/a" << false << true;
        QTest::newRow("ws") << "ws://example.com/" << false << false;
        QTest::newRow("wss") << "wss://example.com/" << false << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false << false;
        QTest::newRow("blob") << "blob:http://example.com/x" << false << false;
        QTest::newRow("filesystem") << "filesystem:http://example.com/x" << false << false;
    }
    void addressesThatStayLocal()
    {
        QFETCH(QString, url);
        QFETCH(bool, local);
        QFETCH(bool, web);
        QCOMPARE(DocumentView::isLocalAddress(QUrl(url)), local);
        QCOMPARE(DocumentView::isWebAddress(QUrl(url)), web);
    }

    void paneSettings()
    {
        // A fresh view with no page loaded, so these are the values the pane's own construction
        // leaves. The engine's PDF viewer needs both PluginsEnabled and PdfViewerEnabled;
        // switching plugins off would also stop PDFs from showing. The default encoding is what a
        // page without a charset falls back on.
        TDocumentView view;
        QWebEngineSettings *s = view.page()->settings();
        QVERIFY(!s->testAttribute(QWebEngineSettings::JavascriptEnabled));
        QVERIFY(!s->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
        QVERIFY(!s->testAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls));
        QVERIFY(s->testAttribute(QWebEngineSettings::PluginsEnabled));
        QVERIFY(s->testAttribute(QWebEngineSettings::PdfViewerEnabled));
        QCOMPARE(s->defaultTextEncoding(), QString("GBK"));
    }

    void aPageScriptReadsNoLocalFile_data()
    {
        QTest::addColumn<bool>("declaresCharset");
        QTest::addColumn<bool>("asFile"); // navigated as a file: address rather than through our scheme
        QTest::newRow("page that declares its charset") << true << false;
        QTest::newRow("page without a charset") << false << false;
        QTest::newRow("page at a file: address") << true << true;
    }
    void aPageScriptReadsNoLocalFile()
    {
        QFETCH(bool, declaresCharset);
        QFETCH(bool, asFile);
        QTemporaryDir dir;
        const QString secret = dir.filePath("secret.txt");
        writeFile(secret, "TOP-SECRET-4711");
        const QString page = dir.filePath("doc.html");
        writeFile(page, stealingPage(secret, declaresCharset));
        const QUrl address = asFile ? QUrl::fromLocalFile(page) : PageScheme::urlFor(page);

        // The same page in a browser that lets scripts read files shows the secret: the page works.
        {
            // This control view lives in a block of its own, so it is gone before the pane is
            // built. Without it, a mistake in the test page would look like a pane that keeps the
            // file from scripts.
            QWebEngineView open;
            open.settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
            // A plain view's profile has to be given the handler for the scheme before it can load
            // the two rows that are not at a file: address.
            PageScheme::install(open.page()->profile());
            open.resize(400, 300);
            open.show();
            QVERIFY(load(&open, address));
            // Tried repeatedly, because the text read by fetch can be added after the load has
            // finished.
            QTRY_VERIFY_WITH_TIMEOUT(plainText(&open).contains("TOP-SECRET-4711"), 10000);
        }

        TDocumentView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(load(&view, address));
        // Absence cannot be waited for, so a script gets a fixed time in which its text would have
        // appeared.
        QTest::qWait(800);
        const QString text = plainText(&view);
        // Proves that the page itself is on show. An empty text would satisfy the two negative
        // checks below without showing anything.
        QVERIFY(text.contains("start"));
        QVERIFY2(!text.contains("script ran"), qPrintable(text));
        QVERIFY2(!text.contains("TOP-SECRET"), qPrintable(text));
    }

    void aHostilePageShowsNothingOutsideTheLibrary()
    {
        QTemporaryDir lib, outside;
        const QString secret = outside.filePath("secret.html");
        writeFile(secret, "<p>TOP-SECRET-0815</p>");
        writeFile(lib.filePath("allowed.html"), "<p>ALLOWED-0042</p>");
        // A link that lies inside the shown folder but leads out of it: its path alone looks
        // permitted, so the check has to follow the link to its target.
        QVERIFY(QFile::link(secret, lib.filePath("link.html")));
        const QByteArray s = secret.toUtf8(), o = outside.path().toUtf8();
        // Each frame tries one way out: a file by the pane's scheme and by file:, a system file, a
        // whole folder (the address ending in a slash) and the link, then the same kinds of
        // address again in object and embed elements. The first frame is the exception and has to
        // show, which proves that frames work here and that the searches can see into them.
        writeFile(lib.filePath("doc.html"),
                  "<html><body><p>start</p>\n"
                  "<iframe src=\"allowed.html\"></iframe>\n"
                  "<iframe src=\"zelvora://" + s + "\"></iframe>\n"
                  "<iframe src=\"file://" + s + "\"></iframe>\n"
                  "<iframe src=\"zelvora:///etc/passwd\"></iframe>\n"
                  "<iframe src=\"file:///etc/passwd\"></iframe>\n"
                  "<iframe src=\"zelvora://" + o + "/\"></iframe>\n"
                  "<iframe src=\"file://" + o + "/\"></iframe>\n"
                  "<iframe src=\"link.html\"></iframe>\n"
                  "<object data=\"zelvora://" + s + "\" type=\"text/html\"></object>\n"
                  "<object data=\"file:///etc/passwd\" type=\"text/plain\"></object>\n"
                  "<embed src=\"zelvora:///etc/passwd\" type=\"text/plain\">\n"
                  "</body></html>\n");
        writeFile(lib.filePath("refresh1.html"), "<meta http-equiv=\"refresh\" content=\"0; url=zelvora:///etc/passwd\"><p>r1</p>");
        writeFile(lib.filePath("refresh2.html"), "<meta http-equiv=\"refresh\" content=\"0; url=file:///etc/\"><p>r2</p>");
        writeFile(lib.filePath("refresh3.html"), "<meta http-equiv=\"refresh\" content=\"0; url=zelvora://" + s + "\"><p>r3</p>");
        // Both temporary folders lie below QDir::tempPath(), which initTestCase has made the shown
        // folder. Unless the list is narrowed to lib, the outside folder would count as shown and
        // the test would prove nothing.
        Viewer::SetShownFolders({lib.path()});
        // A destructor does this because QVERIFY and QCOMPARE leave the test by returning. A plain
        // call at the end would be skipped on a failure, and the later tests would then run with a
        // folder that no longer exists.
        struct Restore {
            ~Restore() { Viewer::SetShownFolders({QDir::tempPath()}); }
        } restore;

        TDocumentView view;
        view.resize(800, 1200);
        view.show();
        QVERIFY(load(&view, PageScheme::urlFor(lib.filePath("doc.html"))));
        // Gives the frames time to load, since the zero counts below mean something only after
        // each frame had its chance.
        QTest::qWait(1500);
        // The search sees the frames: the page's own frame shows.
        QTRY_COMPARE_WITH_TIMEOUT(matches(&view, "ALLOWED-0042"), 1, 10000);
        QCOMPARE(matches(&view, "TOP-SECRET-0815"), 0);
        QCOMPARE(matches(&view, "root:x:0"), 0);
        QCOMPARE(matches(&view, "secret.html"), 0); // no folder listing
        QCOMPARE(matches(&view, "Index of"), 0);

        for (const char *name : {"refresh1.html", "refresh2.html", "refresh3.html"}) {
            const QUrl page = PageScheme::urlFor(lib.filePath(QString::fromLatin1(name)));
            QVERIFY(load(&view, page));
            // A refresh with a delay of 0 starts only once the page has loaded, so load() returns
            // before it. After the wait the address must still be the page's own, which shows that
            // the pane did not follow.
            QTest::qWait(1500);
            QCOMPARE(view.url(), page);
            QCOMPARE(matches(&view, "root:x:0"), 0);
            QCOMPARE(matches(&view, "TOP-SECRET-0815"), 0);
        }
        // Asked for directly, nothing outside is served either.
        load(&view, QUrl("zelvora:///etc/passwd"));
        // The result of the load is left unchecked on purpose: what counts is what the pane shows,
        // not how the refusal is reported.
        QTest::qWait(500);
        QCOMPARE(matches(&view, "root:x:0"), 0);
    }

    void aPageReachesNoNetwork()
    {
        QTcpServer server;
        // Without a port number the system picks a free one, so parallel runs do not collide; the
        // page's addresses are built from it afterwards.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
        QTemporaryDir dir;
        const QString page = dir.filePath("net.html");
        // Four kinds of request in one page: a style sheet, a picture, a frame and an object.
        writeFile(page, "<html><head><meta charset=\"gbk\"><link rel=\"stylesheet\" href=\"" + base +
                            "/a.css\"></head><body><p>net</p><img src=\"" + base + "/a.png\"><iframe src=\"" + base +
                            "/frame.html\"></iframe><object data=\"" + base + "/o.swf\"></object></body></html>");

        // The same page in a plain browser asks the server.
        QSignalSpy asked(&server, &QTcpServer::newConnection);
        {
            QWebEngineView open;
            // The engine by default keeps a local page from loading remote addresses, so the
            // control view has to allow it before the server can be asked.
            open.settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
            open.resize(300, 200);
            open.show();
            open.setUrl(QUrl::fromLocalFile(page));
            // Waits for a connection rather than for the end of the load, because the server never
            // replies and the load may stay pending.
            QVERIFY(asked.wait(10000));
            // Leaving the page ends its pending requests; the short wait lets connections already
            // under way arrive before the count is reset.
            open.setUrl(QUrl("about:blank"));
            QTest::qWait(300);
        }
        while (QTcpSocket *s = server.nextPendingConnection()) s->abort();
        // The connections counted so far belong to the plain view. From here on the count must
        // stay at 0, and it counts connections, so even a request without an answer would show.
        asked.clear();

        // The pane asks nothing, not even with the engine's own rule for local pages relaxed: the
        // request guard refuses every address that leaves the computer.
        for (bool relaxed : {false, true}) {
            TDocumentView view;
            view.page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, relaxed);
            view.resize(300, 200);
            view.show();
            QVERIFY(load(&view, PageScheme::urlFor(page)));
            QTest::qWait(1500);
            QCOMPARE(asked.count(), 0);
            // The page has to be on show, otherwise the missing connections could merely mean that
            // nothing was loaded.
            QVERIFY(plainText(&view).contains("net"));
            // The same page at its file: address, so that the refusal does not depend on the
            // pane's own scheme.
            QVERIFY(load(&view, QUrl::fromLocalFile(page)));
            QTest::qWait(1000);
            QCOMPARE(asked.count(), 0);
        }
    }

    void aLinkToAWebAddressGoesToTheDesktop_data()
    {
        QTest::addColumn<QByteArray>("target");
        // The value is pasted directly behind the href attribute, which is why the second row
        // begins with a blank and the first adds nothing.
        QTest::newRow("same pane") << QByteArray();
        QTest::newRow("new window") << QByteArray(" target=\"_blank\"");
    }
    void aLinkToAWebAddressGoesToTheDesktop()
    {
        QFETCH(QByteArray, target);
        QList<QUrl> opened;
        // Takes the place of the desktop's browser and records the address, so no browser is
        // started by the test. cleanup() removes it.
        DocumentView::setOpenUrlHook([&](const QUrl &u) { opened << u; });
        QTemporaryDir dir;
        const QString page = dir.filePath("link.html");
        // One link that fills the whole page, so a click anywhere hits it.
        writeFile(page, "<html><head><meta charset=\"gbk\"><style>html,body{margin:0;height:100%}"
                        "a{display:block;width:100%;height:100%}</style></head><body><a href=\"https://example.com/policy\"" +
                            target + ">link</a></body></html>");
        TDocumentView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(load(&view, PageScheme::urlFor(page)));
        // The engine takes mouse and keyboard input through an inner widget, the view's focus
        // proxy. A click sent to the view itself would not reach the page, so the test waits until
        // that widget is there.
        QTRY_VERIFY_WITH_TIMEOUT(view.focusProxy() != nullptr, 5000);
        QTest::qWait(300);
        QWidget *input = view.focusProxy();
        // The middle of the 400 x 300 view, well inside the link.
        QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(200, 150));
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 10000);
        QCOMPARE(opened.first(), QUrl("https://example.com/policy"));
        // A navigation could still follow the hand-over, so the address is compared only after a
        // moment: the pane must keep showing the page that holds the link.
        QTest::qWait(300);
        QCOMPARE(view.url(), PageScheme::urlFor(page));
    }

    void aLinkToALocalPageOpensInThePane()
    {
        QList<QUrl> opened;
        DocumentView::setOpenUrlHook([&](const QUrl &u) { opened << u; });
        QTemporaryDir dir;
        const QString page = dir.filePath("link.html");
        writeFile(dir.filePath("next.html"), "<html><head><meta charset=\"gbk\"></head><body>next page</body></html>");
        writeFile(page, "<html><head><meta charset=\"gbk\"><style>html,body{margin:0;height:100%}"
                        "a{display:block;width:100%;height:100%}</style></head><body><a href=\"next.html\">next</a></body></html>");
        TDocumentView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(load(&view, PageScheme::urlFor(page)));
        QTRY_VERIFY_WITH_TIMEOUT(view.focusProxy() != nullptr, 5000);
        QTest::qWait(300);
        // Created after the first load, so the signal it waits for can only come from the click.
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {}, QPoint(200, 150));
        QVERIFY(loaded.wait(10000));
        // The relative link is resolved against the page's own address, so the next page is
        // reached through the pane's scheme too, not by file:.
        QCOMPARE(view.url(), PageScheme::urlFor(dir.filePath("next.html")));
        QVERIFY(plainText(&view).contains("next page"));
        QVERIFY(opened.isEmpty());
    }

    void convertedPageAndPicturePageShowTheirPictures()
    {
        QTemporaryDir dir;
        // A converted document: a page that declares its charset and a picture in its companion folder.
        const QString page = dir.filePath("通知.Html");
        writePng(dir.filePath("通知.files/image001.png"), Qt::red);
        // The page names the same picture twice, with the folder's name escaped in different
        // bytes. The second address uses UTF-8, as toPercentEncoding makes it, with "/" left alone
        // so that it still separates folder and file. The check below looks at this second
        // picture, index 1.
        writeFile(page, "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"></head>"
                        "<body><p>x</p><img src=\"%CD%A8%D6%AA.files/image001.png\"><img src=\"" +
                            QUrl::toPercentEncoding("通知.files/image001.png", "/") + "\"></body></html>");
        TDocumentView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(load(&view, PageScheme::urlFor(page)));
        // The expression gives false until the picture has finished, which converts to 0, and then
        // its width. A picture that failed to load is also complete but has width 0, so 40 appears
        // only when it was found and decoded.
        QTRY_COMPARE_WITH_TIMEOUT(probe(&view, "document.images[1].complete && document.images[1].naturalWidth").toInt(),
                                  40, 10000);

        // A page without charset (through our scheme) with a relative picture.
        const QString plain = dir.filePath("plain.htm");
        // The picture's name stands unescaped in GBK bytes, so it is found only if the page is
        // read as GBK and the name is then turned into the right path.
        writeFile(plain, Gbk::fromUnicode("<html><body><p>y</p><img src=\"通知.files/image001.png\"></body></html>"));
        QVERIFY(load(&view, PageScheme::urlFor(plain)));
        QTRY_COMPARE_WITH_TIMEOUT(probe(&view, "document.images[0].complete && document.images[0].naturalWidth").toInt(),
                                  40, 10000);

        // The generated picture page names the picture by its full path.
        const QString picture = dir.filePath("扫描件.png");
        // The width differs from the 40 used above, so the picture of the page shown before cannot
        // satisfy the check.
        writePng(picture, Qt::blue, QSize(64, 48));
        const QString wrapper = Pages::MakeImagePage(picture);
        QVERIFY(load(&view, PageScheme::urlFor(wrapper)));
        QTRY_COMPARE_WITH_TIMEOUT(probe(&view, "document.images[0].complete && document.images[0].naturalWidth").toInt(),
                                  64, 10000);
    }

    void everyPictureKindShowsInItsPage_data()
    {
        // Name and format are separate because the name also tests the extension's spelling:
        // "TIFF" in capitals has to be treated like "tif".
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << "扫描件.png" << QByteArray("PNG");
        QTest::newRow("webp") << "扫描件.webp" << QByteArray("WEBP");
        QTest::newRow("tif (read by Qt, handed on as PNG)") << "扫描件.tif" << QByteArray("TIFF");
        QTest::newRow("TIFF") << "扫描件.TIFF" << QByteArray("TIFF");
        QTest::newRow("bmp") << "扫描件.bmp" << QByteArray("BMP");
    }
    void everyPictureKindShowsInItsPage()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        // Qt lists its formats in lower case. WebP and TIFF come from plugins, so a computer
        // without them skips the row instead of failing it.
        if (!QImageWriter::supportedImageFormats().contains(format.toLower()))
            QSKIP("Qt cannot write this kind here (qt6-image-formats-plugins)");
        QTemporaryDir dir;
        const QString picture = dir.filePath(name);
        QImage img(QSize(72, 52), QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        QVERIFY(img.save(picture, format.constData()));
        QVERIFY(Viewer::IsPicture(LawPaths::upperExtension(name)));
        // The pane loads t.file, not the picture's own path: Resolve decides what is to be shown,
        // and the check is that the picture of 72 pixels' width ends up in that page.
        const Viewer::Target t = Viewer::Resolve(picture);
        QCOMPARE(t.show, Viewer::Target::Show::InPane);
        TDocumentView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(load(&view, PageScheme::urlFor(t.file)));
        QTRY_COMPARE_WITH_TIMEOUT(probe(&view, "document.images[0].complete && document.images[0].naturalWidth").toInt(),
                                  72, 10000);
    }

    void theContextMenuOffersWhatWorks()
    {
        QTemporaryDir dir;
        const QString page = dir.filePath("p.htm");
        writeFile(page, Gbk::fromUnicode("<p>关于税收政策的通知</p>"));
        TDocumentView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(load(&view, PageScheme::urlFor(page)));
        // The caller owns the menu. It is only built here, not popped up, so nothing blocks the
        // test.
        std::unique_ptr<QMenu> menu(view.createDocumentMenu());
        QStringList texts;
        for (QAction *a : menu->actions())
            if (!a->isSeparator()) texts << a->text().remove(QLatin1Char('&'));
        // Qt's own actions in Chinese (its translations are loaded at start), and our print.
        QCOMPARE(texts.size(), 3);
        // Compares the action objects, not just the texts: the entries must be the page's own
        // actions, so that triggering them acts on this page.
        QCOMPARE(menu->actions().value(0), view.pageAction(QWebEnginePage::Copy));
        QCOMPARE(menu->actions().value(1), view.pageAction(QWebEnginePage::SelectAll));
        QVERIFY2(texts.value(0).contains("复制"), qPrintable(texts.join('|')));
        QVERIFY2(texts.value(1).contains("全选"), qPrintable(texts.join('|')));
        QVERIFY(texts.value(2).startsWith("打印"));
        // These actions belong to the page whether or not the menu offers them, so the menu is
        // searched for each one.
        for (QWebEnginePage::WebAction gone : {QWebEnginePage::ViewSource, QWebEnginePage::SavePage, QWebEnginePage::Back,
                                               QWebEnginePage::Reload, QWebEnginePage::DownloadLinkToDisk,
                                               QWebEnginePage::InspectElement})
            QVERIFY(!menu->actions().contains(view.pageAction(gone)));
    }

    void printingWritesThePageToThePrinter()
    {
        QTemporaryDir dir;
        const QString page = dir.filePath("p.htm");
        writeFile(page, Gbk::fromUnicode("<p>关于税收政策的通知</p>"));
        TDocumentView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(load(&view, PageScheme::urlFor(page)));
        const QString pdf = dir.filePath("printed.pdf");
        // Answers in place of the user when the print dialog comes up. Any other dialog is
        // rejected, which ends the printing and makes the wait below fail instead of leaving the
        // test stuck. PDF output means that no real printer is needed.
        Msg::setModalHook([&](QDialog *d) {
            auto *pd = qobject_cast<QPrintDialog *>(d);
            if (!pd) return int(QDialog::Rejected);
            pd->printer()->setOutputFormat(QPrinter::PdfFormat);
            pd->printer()->setOutputFileName(pdf);
            return int(QDialog::Accepted);
        });
        QSignalSpy finished(&view, &QWebEngineView::printFinished);
        std::unique_ptr<QMenu> menu(view.createDocumentMenu());
        // Found by its object name, so the check does not depend on the translated text. The
        // action has to be a child of the menu.
        QAction *print = menu->findChild<QAction *>("ActPrint");
        QVERIFY(print && print->isEnabled());
        print->trigger();
        // Printing runs on after trigger() has returned, so the file may be read only once
        // printFinished has come. The view and the hook's local variables have to live until then.
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().value(0).toBool(), true);
        Msg::setModalHook({});
        QVERIFY(readFile(pdf).startsWith("%PDF"));
    }

    void printingToAFileWritesATextPdfNamedAfterTheDocument()
    {
        QTemporaryDir dir;
        const QString page = dir.filePath("关于税收政策的通知.htm");
        writeFile(page, Gbk::fromUnicode("<p>关于税收政策的通知</p><p>Tax policy notice</p>"));
        TDocumentView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(load(&view, PageScheme::urlFor(page)));
        const QString pdf = dir.filePath("printed.pdf");
        // Filled inside the hook, because the name has to be set by the time the dialog shows: a
        // print dialog can propose a file name from it.
        QString proposed;
        Msg::setModalHook([&](QDialog *d) {
            auto *pd = qobject_cast<QPrintDialog *>(d);
            if (!pd) return int(QDialog::Rejected);
            proposed = pd->printer()->docName();
            pd->printer()->setOutputFormat(QPrinter::PdfFormat);
            pd->printer()->setOutputFileName(pdf);
            return int(QDialog::Accepted);
        });
        QSignalSpy finished(&view, &QWebEngineView::printFinished);
        // Calls the printing directly instead of through the menu; true means that it was started,
        // while its success is reported by printFinished.
        QVERIFY(view.PrintDocument());
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().value(0).toBool(), true);
        Msg::setModalHook({});
        // The document has no name of its own here, so the file's name without folder and
        // extension is used: "关于税收政策的通知.htm" gives "关于税收政策的通知".
        QCOMPARE(proposed, QString("关于税收政策的通知"));
        // The engine's own PDF: fonts and text, no picture of the page.
        const QByteArray bytes = readFile(pdf);
        QVERIFY(bytes.startsWith("%PDF"));
        QVERIFY(bytes.contains("/Font"));
        // Both spellings are checked, because a PDF writer may or may not put a blank between key
        // and value. The size limit of 200 * 1024 = 204800 bytes is a second sign that no page
        // image is inside.
        QVERIFY(!bytes.contains("/Subtype /Image") && !bytes.contains("/Subtype/Image"));
        QVERIFY2(bytes.size() < 200 * 1024, QByteArray::number(bytes.size()).constData());
        // The pane told the document's name uses it.
        view.setDocumentName("国务院 通知");
        QCOMPARE(view.documentName(), QString("国务院 通知"));
    }

    void anOfficialDocumentKeepsItsAlignment_data()
    {
        // format goes to the office program as its --convert-to argument, an extension with an
        // optional filter name after the colon. suffix is the extension the document carries
        // afterwards; the two differ only for wps.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("docx") << "docx:MS Word 2007 XML" << "docx";
        QTest::newRow("doc") << "doc:MS Word 97" << "doc";
        QTest::newRow("odt") << "odt" << "odt";
        QTest::newRow("rtf") << "rtf:Rich Text Format" << "rtf";
        // Kingsoft WPS writes its .wps in the Word 97 binary form.
        QTest::newRow("wps") << "doc:MS Word 97" << "wps";
    }

    // A red-headed official document saved by a word processor, converted as adding it does: in
    // the pane its organ mark, number and title are centred and its signature and date on the
    // right, as in the document.
    void anOfficialDocumentKeepsItsAlignment()
    {
        if (Office::OfficeProgram().isEmpty()) {
            TestSupport::officeMissing(__FILE__, __LINE__);
            return;
        }
        QFETCH(QString, format);
        QFETCH(QString, suffix);
        QTemporaryDir dir;
        const QString html = dir.filePath("gw.html");
        // The alignment is given both as an attribute and as a style, so the import does not
        // depend on reading one of them. The salutation and the body text carry none and serve as
        // the counter-check.
        writeFile(html, QString::fromUtf8(
            "<html><head><meta charset=\"utf-8\"></head><body>"
            "<p align=\"center\" style=\"text-align:center\"><font color=\"#ff0000\" size=\"6\">某某市人民政府办公室文件</font></p>"
            "<p align=\"center\" style=\"text-align:center\">某政办发〔2024〕12号</p>"
            "<p align=\"center\" style=\"text-align:center\"><b>关于印发某某办法的通知</b></p>"
            "<p>各区县人民政府，市政府各部门：</p>"
            "<p style=\"text-indent:2em\">现将《某某办法》印发给你们，请认真贯彻执行。</p>"
            "<p align=\"right\" style=\"text-align:right\">某某市人民政府办公室</p>"
            "<p align=\"right\" style=\"text-align:right\">2024年3月1日</p>"
            "</body></html>").toUtf8());
        const QString profile = dir.filePath("profile");
        // The import filter is named so that the page opens as a text document. An HTML file
        // otherwise opens as a web document, to which the word processor's export formats do not
        // apply. The profile folder lies in the test's own folder and goes with it.
        QVERIFY(TestSupport::runOffice({"--infilter=HTML (StarWriter)", "--convert-to", format, "--outdir", dir.path(), html}, profile));
        // The program names its output after the input and the extension before the colon:
        // "docx:MS Word 2007 XML" gives gw.docx, and "odt", which has no colon, gives gw.odt.
        const QString made = dir.filePath("gw." + format.section(':', 0, 0));
        QVERIFY2(QFileInfo::exists(made), qPrintable(made));
        const QString source = dir.filePath("通知." + suffix);
        // Gives the file its final extension. In the wps row gw.doc becomes 通知.wps, a Word 97 file
        // under another extension.
        QVERIFY(QFile::rename(made, source));
        const QString target = dir.filePath("lib/通知.Html");
        QDir().mkpath(dir.filePath("lib"));
        Office::ConvertToHtml(Office::Kind::Word, source, target);

        TDocumentView view;
        view.resize(800, 600);
        view.show();
        QVERIFY(load(&view, PageScheme::urlFor(target)));
        // Finds the paragraph by its whole text with all white space removed, since the conversion
        // may wrap lines or add blanks. The computed style is read, so it does not matter whether
        // the alignment comes from an attribute, a style or a style sheet. "missing" separates a
        // lost paragraph from a wrongly aligned one.
        auto alignmentOf = [&](const QString &text) {
            return probe(&view, QStringLiteral(
                "(function(){ var ps = document.querySelectorAll('p');"
                " for (var i = 0; i < ps.length; ++i) if (ps[i].textContent.replace(/\\s/g, '') == '%1')"
                "   return getComputedStyle(ps[i]).textAlign; return 'missing'; })()").arg(text)).toString();
        };
        QCOMPARE(alignmentOf("某某市人民政府办公室文件"), QString("center"));
        QCOMPARE(alignmentOf("某政办发〔2024〕12号"), QString("center"));
        QCOMPARE(alignmentOf("关于印发某某办法的通知"), QString("center"));
        QCOMPARE(alignmentOf("某某市人民政府办公室"), QString("right"));
        QCOMPARE(alignmentOf("2024年3月1日"), QString("right"));
        const QString body = alignmentOf("各区县人民政府，市政府各部门：");
        // "start" is what a browser reports when no alignment is set, so it is accepted beside
        // "left" and "justify". This keeps a conversion that centres or right-aligns everything
        // from passing.
        QVERIFY2(body == "left" || body == "start" || body == "justify", qPrintable(body));
    }

    void aPageConvertedByLibreOfficeShowsItsPicture()
    {
        if (Office::OfficeProgram().isEmpty()) QSKIP("LibreOffice (soffice) is not installed");
        QTemporaryDir dir;
        // Folder and file name hold blanks and Chinese characters on purpose: both have to survive
        // the conversion, the page's picture links and the address in the pane.
        const QString target = dir.filePath("法规 库/安全 规定.Html");
        QDir().mkpath(QFileInfo(target).absolutePath());
        Office::ConvertToHtml(Office::Kind::Word, QStringLiteral(ZELVORA_SOURCE_DIR "/tests/fixtures/office/word.fodt"), target);
        // The pictures go into a folder beside the page, named after it with the ending .files.
        QVERIFY(QFileInfo(dir.filePath("法规 库/安全 规定.files")).isDir());
        TDocumentView view;
        view.resize(600, 400);
        view.show();
        QVERIFY(load(&view, PageScheme::urlFor(target)));
        QVERIFY(plainText(&view).contains("第一条 为了加强安全生产监督管理"));
        // Checked first because the next probe reads document.images[0] and would only run into
        // its timeout if there were no picture.
        QVERIFY(probe(&view, "document.images.length").toInt() >= 1);
        QTRY_VERIFY_WITH_TIMEOUT(probe(&view, "document.images[0].complete && document.images[0].naturalWidth > 0").toBool(), 10000);
    }

    void pagesShowInTheirEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        const QString words = QString::fromUtf8("关于税收政策的通知");
        // The first three rows declare nothing. As the pane's default is GBK, the UTF-8 row can
        // pass only if its bytes are recognised as UTF-8, and the short row offers just two
        // characters to judge by. The last two rows check that a declared charset is respected.
        QTest::newRow("GBK without a charset") << Gbk::fromUnicode("<p>" + words + "</p>") << words;
        QTest::newRow("short GBK without a charset") << Gbk::fromUnicode(QString::fromUtf8("<p>通知</p>")) << QString::fromUtf8("通知");
        QTest::newRow("UTF-8 without a charset") << ("<p>" + words + "</p>").toUtf8() << words;
        QTest::newRow("UTF-8 that says so") << ("<meta charset=\"utf-8\"><p>" + words + "</p>").toUtf8() << words;
        QTest::newRow("GB2312 that says so")
            << "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">" + Gbk::fromUnicode("<p>" + words + "</p>")
            << words;
    }
    void pagesShowInTheirEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString page = dir.filePath("p.htm");
        writeFile(page, bytes);
        TDocumentView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(load(&view, PageScheme::urlFor(page)));
        // Trimmed because the text of a paragraph may come with line breaks around it; the rest
        // must match exactly, so one wrongly read character fails the row.
        QCOMPARE(plainText(&view).trimmed(), text);
    }

    void aPdfShowsInThePane()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath("规定.pdf");
        writeFile(pdf, minimalPdf());
        TDocumentView view;
        view.resize(500, 400);
        view.show();
        QVERIFY(load(&view, PageScheme::urlFor(pdf)));
        // The PDF is asked for through the pane's scheme but ends up at its file: address. Code
        // that compares the pane's address with a document has to expect this difference between
        // PDFs and pages.
        QCOMPARE(view.url(), QUrl::fromLocalFile(pdf));
    }

    void theMainWindowShowsAPdfInItsPane()
    {
        AppFixture f;
        // The category, the document's row and its file are all in place before f.start(), so the
        // main window finds them when it comes up. The extension is in capitals to check that PDFs
        // are recognised regardless of case.
        const qint64 t = f.addType(0, "类别", "01");
        f.addDoc(t, "规定.PDF", "类别", "01");
        const QString file = f.lawDir() + "/类别/规定.PDF";
        writeFile(file, minimalPdf());
        QStringList opened;
        // Records each file that would be handed to an outside program; the list must stay empty,
        // since the PDF belongs in the pane.
        Msg::setOpenHook([&](const QString &p) { opened << p; });
        TFormLawMain *w = f.start();
        QVERIFY(qobject_cast<TDocumentView *>(w->Viewer()->WebBrowser1));
        // The order matters: choosing the category fills the list, and only then does row 0 have
        // an id to open.
        w->Tree()->TreeLaw->setCurrentItem(TestSupport::findNode(w, "类别"));
        w->List()->LvwLaw->selectOnly(0);
        QVERIFY(w->Viewer()->OpenLawFile(w->List()->RowId(0)));
        QVERIFY(opened.isEmpty());
        QVERIFY(w->Viewer()->IsViewerShown());
        QCOMPARE(w->Viewer()->WebBrowser1->url(), QUrl::fromLocalFile(file));
    }

    // Another clerk deletes the category of the document on show: a notice, not a stale page.
    void aShownDocumentDeletedByAnotherClerkGoesWithANotice()
    {
        AppFixture f;
        const qint64 t = f.addType(0, "类别", "01");
        f.addDoc(t, "规定.PDF", "类别", "01");
        writeFile(f.lawDir() + "/类别/规定.PDF", minimalPdf());
        Msg::setOpenHook([](const QString &) {});
        TFormLawMain *w = f.start();
        w->Tree()->TreeLaw->setCurrentItem(TestSupport::findNode(w, "类别"));
        QVERIFY(w->Viewer()->OpenLawFile(w->List()->RowId(0)));
        // Drops the messages recorded so far, so the count at the end covers only what the
        // catalogue changes cause.
        f.seam.shown.clear();
        // A change that leaves the document is no reason to leave it.
        w->Viewer()->CatalogueChanged();
        QVERIFY(w->Viewer()->IsViewerShown());
        // Deleted straight in the database, past the window, as a change made elsewhere would be.
        // The window learns of it only through the CatalogueChanged() call that follows.
        f.sql("delete from LawInfo");
        f.sql("delete from LawType where ObjID = ?", {t});
        w->Viewer()->CatalogueChanged();
        QVERIFY(!w->Viewer()->IsViewerShown());
        // Exactly one notice: the user is told once, and the earlier CatalogueChanged(), with the
        // document still there, must not have added another.
        QCOMPARE(f.seam.shown.size(), 1);
        QCOMPARE(f.seam.shown[0].text, TViewerPane::ShownDocumentGoneText("规定.PDF"));
    }
};

// Provides the program's main function. The moc file is included after it because the class with
// Q_OBJECT is declared in a .cpp file, whose generated code has to be compiled together with it.
ZELVORA_GUI_TEST_MAIN(TestDocView)
#include "tst_docview.moc"
