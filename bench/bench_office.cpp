// Times ConvertToHtml against the bare LibreOffice command on the same file with the same private
// profile, so that what our own work adds (copy, reference rewriting, GBK encoding, placing) shows.
//
//   bench_office [runs]     runs per side, default 5
//
// The profile is this program's own (in its cache folder); it is removed at the start so that the
// first run of each side shows the cost of a new profile.
#include "library/OfficeConvert.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A Word document with Chinese text over several pages and a picture, written by LibreOffice.
bool makeDocument(const QString &dir, const QString &doc)
{
    // Flat ODF holds pictures inline as Base64 text, so the document needs no second file.
    static const char png[] =
        "iVBORw0KGgoAAAANSUhEUgAAABgAAAAQCAIAAACDRijCAAAAH0lEQVR42mO4oKBAECk4XCCIGEYNGjVo1KBRgygzCAAOOLAQB3488AAAAABJRU5ErkJggg==";
    QByteArray body;
    for (int i = 1; i <= 300; ++i) {
        body += "<text:p>第" + QByteArray::number(i)
                + "条 为了加强安全生产监督管理，防止和减少生产安全事故，保障人民群众生命和财产安全，制定本规定。</text:p>\n";
        // Puts a picture after paragraphs 100, 200 and 300, three in all, each with its own frame
        // name.
        if (i % 100 == 0)
            body += QByteArray("<text:p><draw:frame draw:name=\"p") + QByteArray::number(i)
                    + "\" text:anchor-type=\"as-char\" svg:width=\"2.4cm\" svg:height=\"1.6cm\"><draw:image>"
                      "<office:binary-data>" + png + "</office:binary-data></draw:image></draw:frame></text:p>\n";
    }
    const QByteArray fodt =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
        " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
        " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
        " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
        "<office:body><office:text>\n" + body + "</office:text></office:body></office:document>\n";
    const QString fodtPath = dir + QStringLiteral("/made.fodt");
    QFile f(fodtPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(fodt) != fodt.size()) return false;
    // Closed before LibreOffice starts, so that the buffered bytes are on disk when the other
    // process reads the file.
    f.close();
    // A throwaway profile, so that making the document neither creates nor warms up the profile
    // that the timed runs use.
    QTemporaryDir profile;
    QProcess p;
    p.start(Office::OfficeProgram(),
            {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
             QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
             QStringLiteral("doc"), QStringLiteral("--outdir"), dir, fodtPath});
    // Three minutes at most; a program that can't be started gives false here as well.
    if (!p.waitForFinished(180000)) return false;
    // LibreOffice names its output after the source, made.fodt to made.doc. If it wrote nothing,
    // the rename fails, so this also reports a failed conversion.
    return QFile::rename(dir + QStringLiteral("/made.doc"), doc);
}

// Times one soffice process in milliseconds, from before its start to its exit, so the cost of
// starting it is included.
double bareRun(const QString &doc, const QString &outDir)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    // Uses the profile from Office::ProfileFolder(), the one that main removes before each first
    // run.
    p.start(Office::OfficeProgram(),
            {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(Office::ProfileFolder()).toString(QUrl::FullyEncoded),
             QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
             QStringLiteral("--convert-to"), QStringLiteral("html:HTML (StarWriter)"),
             QStringLiteral("--outdir"), outDir, doc});
    // Waits without a limit, since a timeout would cut the measured time short.
    p.waitForFinished(-1);
    const double ms = t.nsecsElapsed() / 1e6;
    // Checked after the clock is read, so it adds nothing to the time. For bench.doc the page
    // expected is bench.html. A missing page only prints a message; the time is still returned and
    // enters the figures.
    if (!QFileInfo::exists(outDir + QLatin1Char('/') + QFileInfo(doc).completeBaseName() + QStringLiteral(".html")))
        std::fprintf(stderr, "bare soffice wrote no page\n");
    return ms;
}

// Times one ConvertToHtml call in milliseconds. A ZError thrown inside passes through to main, so
// a run that fails this way gives no time.
double oursRun(const QString &doc, const QString &target)
{
    QElapsedTimer t;
    t.start();
    Office::ConvertToHtml(Office::Kind::Word, doc, target);
    return t.nsecsElapsed() / 1e6;
}

// Takes its own copy because it sorts: main still needs the caller's values in run order to print
// them in pairs. For 90, 100, 120 and 400 the result is 110, so one slow run hardly moves it. An
// empty list gives 0.
double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    // LibreOffice leaves its working folder (lu*.tmp) in TMPDIR when it is ended by force: the
    // reference runs and ours keep theirs in a folder of this run's, removed at the end.
    QTemporaryDir runTemp(QDir::tempPath() + QStringLiteral("/zelvora-bench-XXXXXX"));
    if (runTemp.isValid()) qputenv("TMPDIR", QFile::encodeName(runTemp.path()));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_office"));
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    if (Office::OfficeProgram().isEmpty()) {
        std::fprintf(stderr, "LibreOffice (soffice) not found on PATH\n");
        return 1;
    }
    QTemporaryDir work;
    const QString doc = work.filePath(QStringLiteral("bench.doc"));
    if (!makeDocument(work.path(), doc)) {
        std::fprintf(stderr, "could not make the benchmark document\n");
        return 1;
    }
    std::printf("document: %lld bytes, profile: %s, runs per side: %d\n",
                static_cast<long long>(QFileInfo(doc).size()), qPrintable(Office::ProfileFolder()), runs);

    try {
        // First runs, each on a new profile.
        QDir(Office::ProfileFolder()).removeRecursively();
        const double oursFirst = oursRun(doc, work.filePath(QStringLiteral("first.Html")));
        QDir(Office::ProfileFolder()).removeRecursively();
        const double bareFirst = bareRun(doc, work.filePath(QStringLiteral("bare-first")));

        // Later runs, alternating so that drift of the machine hits both sides alike.
        std::vector<double> ours, bare;
        for (int i = 0; i < runs; ++i) {
            const QString page = work.filePath(QStringLiteral("ours%1.Html").arg(i));
            ours.push_back(oursRun(doc, page));
            bare.push_back(bareRun(doc, work.filePath(QStringLiteral("bare%1").arg(i))));
        }
        const double oursMedian = median(ours), bareMedian = median(bare);
        std::printf("first run (new profile): ConvertToHtml %8.1f ms   bare soffice %8.1f ms\n", oursFirst, bareFirst);
        std::printf("later runs, median:      ConvertToHtml %8.1f ms   bare soffice %8.1f ms\n", oursMedian, bareMedian);
        std::printf("later runs, each (ms):  ");
        for (int i = 0; i < runs; ++i) std::printf(" %.0f/%.0f", ours[size_t(i)], bare[size_t(i)]);
        std::printf("   (ours/bare)\n");
        std::printf("our overhead: first %+.1f%%, later (median) %+.1f%% (%+.1f ms)\n",
                    (oursFirst - bareFirst) / bareFirst * 100, (oursMedian - bareMedian) / bareMedian * 100,
                    oursMedian - bareMedian);
    } catch (const ZError &e) {
        std::fprintf(stderr, "conversion failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
