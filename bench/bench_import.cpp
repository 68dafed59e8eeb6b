// The import of many files, side by side with what it replaces.
//
//   bench_import [office-files] [bulk-files] [rounds] [--million [--unstamped]] [--no-separate]
//                                                defaults 100, 1000 and 3
//
// 1. Word and Excel files (.doc, .docx, .xls, .xlsx, 20-200 KB, made at run time by LibreOffice
//    from generated ODF): the import (scan with the details read, then the import itself) against
//    four parallel batch "soffice --headless --convert-to html" runs on pre-warmed profiles (a
//    quarter of the files each), and against one separate run per file, on the same files. The
//    batch runs and the import take turns, `rounds` times, each import into a new empty library
//    with the converter's LibreOffice programs ended before (each import pays their start, as
//    the first import of a session does); medians are compared. With --million every round also
//    imports the files into a library of 1,000,000 documents under 10,010 categories (its rows
//    made by one bulk insert, the catalogue copied afresh for each round); its documents' file
//    stamps are there, as the content index's background pass leaves them, unless --unstamped.
// 2. Many files, mostly text and PDF: the import's memory growth and the longest gap between two
//    progress reports (what the window's progress display is repainted from).
#include "library/ImportService.h"
#include "library/OfficeConvert.h"
#include "search/PdfText.h"
#include "storage/LawDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Reads one field of the kernel's status page for this process, by default the resident memory in
// KiB. The key carries its colon so that it matches one whole field name. The result is -1 when
// the page can't be opened or no line starts with the key.
qint64 rssKiB(const char *key = "VmRSS:")
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // A line such as "VmRSS:   12345 kB" loses its key, then the padding, and the part before the
    // next space, 12345, is the value.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Makes the parent folders first, so callers can name paths in folders that don't exist yet. An
// existing file is overwritten, and a short write counts as failure.
bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The users pick a sentence with an index modulo 4, so that 4 has to change together with the
// number of entries.
const char *const kSentences[] = {
    "为了加强安全生产监督管理，防止和减少生产安全事故，保障人民群众生命和财产安全，制定本规定。",
    "各级人民政府应当加强对本行政区域内安全生产工作的领导，建立健全安全生产工作协调机制。",
    "生产经营单位的主要负责人对本单位的安全生产工作全面负责，应当保证安全生产投入的有效实施。",
    "本办法自发布之日起施行，原有规定与本办法不一致的，以本办法为准。",
};

// Text that does not compress away, so that the zipped formats reach their size too.
QByteArray noise(int index, int chars)
{
    QString s;
    // The seed depends on the index alone, so the same index gives the same text on every run.
    // Unsigned overflow is the wrap-around the generator relies on.
    quint32 x = 2654435761u * quint32(index + 1);
    for (int i = 0; i < chars; ++i) {
        x = x * 1664525u + 1013904223u;
        // The low 8 bits are dropped because they repeat soonest in a generator of this kind. The
        // result lies between 0x4E00 and 0x9DFF, all Chinese characters of three UTF-8 bytes each,
        // so 30 characters add 90 bytes.
        s += QChar(0x4E00 + (x >> 8) % 0x5000);
    }
    return s.toUtf8();
}

// Builds a whole text document as one flat ODF string: heading, document number, subject, numbered
// articles, then issuer and date. The index goes into the number, the subject, the date and the
// noise, so documents differ from each other.
QByteArray flatText(int index, int paragraphs)
{
    QByteArray body = "<text:p>某某市人民政府文件</text:p>\n<text:p>某政发〔2024〕" + QByteArray::number(index)
                      + "号</text:p>\n<text:p>关于第" + QByteArray::number(index) + "批安全生产工作的通知</text:p>\n";
    // The factor 10000 gives each paragraph of each document its own noise as long as a document
    // has fewer than 10000 paragraphs; the callers here stay below 950.
    for (int i = 0; i < paragraphs; ++i)
        body += "<text:p>第" + QByteArray::number(i + 1) + "条 " + kSentences[(i + index) % 4] + noise(index * 10000 + i, 30) + "</text:p>\n";
    // The remainder plus one keeps the day between 1 and 28, which March always has: index 30
    // gives day 3.
    body += "<text:p>某某市人民政府</text:p>\n<text:p>2024年3月" + QByteArray::number(index % 28 + 1) + "日</text:p>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
           " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
           " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
           "<office:body><office:text>\n" + body + "</office:text></office:body></office:document>\n";
}

// Builds a flat ODF spreadsheet with one table. Each row has a running name, a text cell with
// noise, and a number.
QByteArray flatSheet(int index, int rows)
{
    QByteArray body;
    for (int r = 0; r < rows; ++r) {
        body += "<table:table-row>";
        body += "<table:table-cell office:value-type=\"string\"><text:p>项目" + QByteArray::number(index * 1000 + r)
                + "</text:p></table:table-cell>";
        // The cut counts bytes, not characters. Each character of the sentences takes three bytes,
        // so 60 bytes are 20 whole characters; a length not divisible by three would split one and
        // leave invalid UTF-8 in the XML.
        body += "<table:table-cell office:value-type=\"string\"><text:p>" + QByteArray(kSentences[r % 4]).left(60)
                + noise(index * 10000 + r, 20) + "</text:p></table:table-cell>";
        // A float cell holds its value in the attribute and the displayed form in the paragraph,
        // so both get the same number: row 2 of sheet 1 has 2 * 3.25 + 1 = 7.5.
        body += "<table:table-cell office:value-type=\"float\" office:value=\"" + QByteArray::number(r * 3.25 + index)
                + "\"><text:p>" + QByteArray::number(r * 3.25 + index) + "</text:p></table:table-cell>";
        body += "</table:table-row>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
           " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
           " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
           " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n"
           "<office:body><office:spreadsheet><table:table table:name=\"表1\">\n" + body
           + "</table:table></office:spreadsheet></office:body></office:document>\n";
}

// Runs one soffice process to its end. True means that it ended within the timeout without
// crashing; the exit code is not looked at. A process still running at the timeout is killed when
// p is destroyed.
bool runOffice(const QString &profile, const QStringList &args, int timeoutMs = 600000)
{
    QProcess p;
    // The profile has to be given as a file URL, not as a path. With a profile of its own the run
    // is not handed over to an office instance that is already open on the user's profile.
    p.start(Office::OfficeProgram(), QStringList{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                                                 QStringLiteral("--headless"), QStringLiteral("--norestore")}
                                         + args);
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit;
}

// A library of its own: the schema tool's empty database and an empty library folder.
bool makeLibrary(const QString &dir)
{
    QDir().mkpath(dir + QStringLiteral("/Law"));
    // The tool is looked for beside this program's executable. A tool that can't be started or
    // crashes gives a negative result, so it comes out as false just like a nonzero exit code.
    return QProcess::execute(QCoreApplication::applicationDirPath() + QStringLiteral("/zelvora-mkdb"),
                             {dir + QStringLiteral("/Law.mdb")}) == 0;
}

// 10 categories with 1,000 below each (after the root row the schema tool writes); 1,000,000 documents spread over the lower ones, written
// by the database itself in one statement each. The documents have no files: the import reads
// the rows, not the files of documents it does not touch.
bool makeMillion(const QString &dir, bool stamped)
{
    if (!makeLibrary(dir)) return false;
    try {
        AdoConnection db;
        db.open(dir + QStringLiteral("/Law.mdb"));
        db.inTransaction([&] {
            db.execDirect(QStringLiteral(
                "with recursive n(i) as (select 1 union all select i + 1 from n where i < 10)"
                " insert into LawType (ObjID, ParentID, ObjType, Objjc, ObjName)"
                " select 1 + i, 0, 1, '类别' || printf('%02d', i), printf('%02d', i) from n"));
            db.execDirect(QStringLiteral(
                "with recursive n(i) as (select 0 union all select i + 1 from n where i < 9999)"
                " insert into LawType (ObjID, ParentID, ObjType, Objjc, ObjName)"
                " select 12 + i, 2 + i / 1000, 1, '子类' || printf('%04d', i % 1000),"
                " printf('%02d%04d', 1 + i / 1000, i % 1000) from n"));
            db.execDirect(QStringLiteral(
                "with recursive n(i) as (select 0 union all select i + 1 from n where i < 999999)"
                " insert into LawInfo (ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName)"
                " select 12 + (i * 7919) % 10000, '文件' || i || '.Html', '安全生产 监督', '国务院办公厅',"
                " '国办发〔2006〕' || i || '号', printf('%04d%02d%02d', 1990 + i % 30, 1 + i % 12, 1 + i % 28),"
                " '类别' || printf('%02d', 1 + ((i * 7919) % 10000) / 1000) || '\\子类' || printf('%04d', ((i * 7919) % 10000) % 1000),"
                " printf('%02d%04d', 1 + ((i * 7919) % 10000) / 1000, ((i * 7919) % 10000) % 1000) from n"));
            // Every document stamped, as the content index's background pass leaves a library: sizes
            // of 200 KB and more, beside the dropped files' 20 to 190 KB.
            if (stamped)
                db.execDirect(QStringLiteral("insert into LawFileStamp (ID, Size, MTime, Digest)"
                                             " select ID, 200000 + (ID * 7) % 1000000, 1700000000000000000, '' from LawInfo"));
        });
        AdoQuery q(db);
        q.open(QStringLiteral("select count(*) from LawInfo"));
        return q.fieldAsString(0).toLongLong() == 1000000;
    } catch (const ZError &e) {
        std::fprintf(stderr, "the million rows: %s\n", qPrintable(e.message()));
        return false;
    }
}

// A copy of the library `from` (its catalogue, an empty library folder) at `to`.
bool copyLibrary(const QString &from, const QString &to)
{
    QDir().mkpath(to + QStringLiteral("/Law"));
    QFile::remove(to + QStringLiteral("/Law.mdb"));
    return QFile::copy(from + QStringLiteral("/Law.mdb"), to + QStringLiteral("/Law.mdb"));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Run {
    double seconds = 0, scanSeconds = 0;
    qint64 scanStarts = 0;
    size_t added = 0, failed = 0, skipped = 0;
    qint64 longestGapMs = 0;
    qint64 peakGrowthKiB = 0;
};

Run importAll(const QString &libDir, const QString &folder)
{
    ImportService service(libDir + QStringLiteral("/Law"), libDir + QStringLiteral("/Law.mdb"), libDir + QStringLiteral("/LawConfig.ini"));
    ImportService::ScanOptions options;
    options.categoryName = QStringLiteral("全部");
    Run run;
    const qint64 before = rssKiB();
    qint64 peak = before;
    QElapsedTimer gap;
    auto progress = [&](int, int, const QString &) {
        if (gap.isValid()) run.longestGapMs = std::max(run.longestGapMs, gap.elapsed());
        gap.restart();
        peak = std::max(peak, rssKiB());
        return true;
    };
    QElapsedTimer t;
    t.start();
    gap.start();
    const qint64 starts = Office::WarmConverter::shared().Starts();
    std::vector<ImportService::Row> rows = service.Scan({folder}, options, progress);
    run.scanSeconds = t.nsecsElapsed() / 1e9;
    run.scanStarts = Office::WarmConverter::shared().Starts() - starts;
    gap.invalidate();
    gap.start();
    const ImportService::Report report = service.Import(rows, progress);
    run.seconds = t.nsecsElapsed() / 1e9;
    run.added = report.added.size();
    run.failed = report.failed.size();
    run.skipped = report.skipped.size();
    peak = std::max(peak, rssKiB());
    run.peakGrowthKiB = peak - before;
    for (const auto &f : report.failed) std::fprintf(stderr, "  failed: %s: %s\n", qPrintable(f.source), qPrintable(f.reason));
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    // LibreOffice leaves its working folder (lu*.tmp) in TMPDIR when it is ended by force: the
    // reference runs and ours keep theirs in a folder of this run's, removed at the end.
    QTemporaryDir runTemp(QDir::tempPath() + QStringLiteral("/zelvora-bench-XXXXXX"));
    if (runTemp.isValid()) qputenv("TMPDIR", QFile::encodeName(runTemp.path()));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_import"));
    QList<QByteArray> numbers;
    bool million = false, separateRuns = true, stamped = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--million") million = true;
        else if (a == "--no-separate") separateRuns = false;
        else if (a == "--unstamped") stamped = false;
        else numbers << a;
    }
    const int officeFiles = numbers.size() > 0 ? std::max(4, numbers[0].toInt()) : 100;
    const int bulkFiles = numbers.size() > 1 ? std::max(10, numbers[1].toInt()) : 1000;
    const int rounds = numbers.size() > 2 ? std::max(1, numbers[2].toInt()) : 3;
    if (Office::OfficeProgram().isEmpty()) {
        std::fprintf(stderr, "LibreOffice (soffice) not found on PATH\n");
        return 1;
    }
    QTemporaryDir work;
    const QString profile = work.filePath(QStringLiteral("profile"));
    PdfText::SetCacheFolder(work.filePath(QStringLiteral("pdftext")));
    std::printf("workers: %d (cores %d)\n", Office::WarmConverter::shared().Workers(), QThread::idealThreadCount());

    // 1. The Office files, made from generated ODF: a quarter of each kind.
    const int perKind = officeFiles / 4;
    QStringList texts, sheets;
    for (int i = 0; i < perKind; ++i) {
        const QString t = work.filePath(QStringLiteral("odf/文%1.fodt").arg(i, 3, 10, QLatin1Char('0')));
        const QString s = work.filePath(QStringLiteral("odf/表%1.fods").arg(i, 3, 10, QLatin1Char('0')));
        write(t, flatText(i, 220 + i * 730 / std::max(1, perKind)));
        write(s, flatSheet(i, 280 + i * 800 / std::max(1, perKind)));
        texts << t;
        sheets << s;
    }
    const QString office = work.filePath(QStringLiteral("office"));
    for (const char *format : {"doc", "docx"}) runOffice(profile, QStringList{"--convert-to", format, "--outdir", office} + texts);
    for (const char *format : {"xls", "xlsx"}) runOffice(profile, QStringList{"--convert-to", format, "--outdir", office} + sheets);
    const QFileInfoList files = QDir(office).entryInfoList(QDir::Files, QDir::Name);
    qint64 smallest = LLONG_MAX, largest = 0;
    for (const QFileInfo &f : files) {
        smallest = std::min(smallest, f.size());
        largest = std::max(largest, f.size());
    }
    std::printf("office files: %lld (%lld KB to %lld KB)\n", qint64(files.size()), smallest / 1024, largest / 1024);
    for (const char *kind : {"doc", "docx", "xls", "xlsx"}) {
        qint64 lo = LLONG_MAX, hi = 0;
        for (const QFileInfo &f : files)
            if (f.suffix() == QLatin1String(kind)) lo = std::min(lo, f.size()), hi = std::max(hi, f.size());
        std::printf("  .%s: %lld KB to %lld KB\n", kind, lo / 1024, hi / 1024);
    }

    // One separate LibreOffice per file, as adding did before: the same profile, started warm
    // once so that its first-start cost is not counted.
    double separate = 0;
    if (separateRuns) {
        runOffice(profile, {"--convert-to", "html", "--outdir", work.filePath(QStringLiteral("warmup")), files.first().filePath()});
        QElapsedTimer t;
        t.start();
        for (const QFileInfo &f : files) {
            const bool word = f.suffix().startsWith(QLatin1String("doc"));
            runOffice(profile, {"--convert-to", word ? "html:HTML (StarWriter)" : "html:HTML (StarCalc)", "--outdir",
                                work.filePath(QStringLiteral("separate")), f.filePath()});
        }
        separate = t.nsecsElapsed() / 1e9;
        std::printf("separate soffice runs: %.2f s (%.0f ms a file)\n", separate, separate * 1000 / files.size());
    }

    // Four batch runs at once, each on a profile of its own that converted one file before.
    const int runs = 4;
    QList<QStringList> groups(runs);
    for (int i = 0; i < files.size(); ++i) groups[i % runs] << files.at(i).filePath();
    for (int r = 0; r < runs; ++r)
        runOffice(work.filePath(QStringLiteral("batch-profile-%1").arg(r)),
                  {"--convert-to", "html", "--outdir", work.filePath(QStringLiteral("batch-warmup")), files.first().filePath()});
    auto batchRuns = [&](int round) {
        std::vector<std::unique_ptr<QProcess>> running;
        QElapsedTimer bt;
        bt.start();
        for (int r = 0; r < runs; ++r) {
            auto p = std::make_unique<QProcess>();
            p->start(Office::OfficeProgram(),
                     QStringList{QStringLiteral("-env:UserInstallation=")
                                     + QUrl::fromLocalFile(work.filePath(QStringLiteral("batch-profile-%1").arg(r))).toString(),
                                 QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                                 QStringLiteral("html"), QStringLiteral("--outdir"),
                                 work.filePath(QStringLiteral("batch-%1-%2").arg(round).arg(r))}
                         + groups[r]);
            running.push_back(std::move(p));
        }
        for (auto &p : running) p->waitForFinished(600000);
        const double seconds = bt.nsecsElapsed() / 1e9;
        qint64 pages = 0;
        for (int r = 0; r < runs; ++r)
            pages += QDir(work.filePath(QStringLiteral("batch-%1-%2").arg(round).arg(r))).entryList({QStringLiteral("*.html")}, QDir::Files).size();
        if (pages != files.size()) std::fprintf(stderr, "  the batch runs wrote %lld pages of %lld\n", pages, qint64(files.size()));
        return seconds;
    };

    const QString millionDir = work.filePath(QStringLiteral("million"));
    if (million) {
        QElapsedTimer mt;
        mt.start();
        if (!makeMillion(millionDir, stamped)) {
            std::fprintf(stderr, "the library of a million documents could not be made\n");
            return 1;
        }
        std::printf("library of 1,000,000 documents under 10,010 categories (%s) made in %.1f s\n",
                    stamped ? "every document's file stamped" : "no file stamps", mt.nsecsElapsed() / 1e9);
    }

    std::vector<double> batchSeconds, emptySeconds, millionSeconds, emptyScan, millionScan;
    qint64 conversions = 0, imported = 0;
    for (int round = 0; round < rounds; ++round) {
        batchSeconds.push_back(batchRuns(round));
        auto one = [&](const QString &lib, std::vector<double> &total, std::vector<double> &scan, const char *what) {
            Office::WarmConverter::shared().Shutdown(); // each import starts its LibreOffice programs
            const qint64 conversionsBefore = Office::WarmConverter::shared().Conversions();
            const qint64 startsBefore = Office::WarmConverter::shared().Starts();
            const Run r = importAll(lib, office);
            total.push_back(r.seconds);
            scan.push_back(r.scanSeconds);
            conversions = Office::WarmConverter::shared().Conversions() - conversionsBefore;
            imported = qint64(r.added);
            std::printf("round %d: import into %s: %.2f s (scan %.2f s, import %.2f s), added %zu, failed %zu, "
                        "LibreOffice starts %lld, conversions %lld\n",
                        round + 1, what, r.seconds, r.scanSeconds, r.seconds - r.scanSeconds, r.added, r.failed,
                        Office::WarmConverter::shared().Starts() - startsBefore, conversions);
        };
        const QString emptyLib = work.filePath(QStringLiteral("lib-empty-%1").arg(round));
        if (!makeLibrary(emptyLib)) {
            std::fprintf(stderr, "the schema tool failed\n");
            return 1;
        }
        one(emptyLib, emptySeconds, emptyScan, "an empty library");
        if (million) {
            const QString lib = work.filePath(QStringLiteral("lib-million-%1").arg(round));
            if (!copyLibrary(millionDir, lib)) {
                std::fprintf(stderr, "the library of a million documents could not be copied\n");
                return 1;
            }
            one(lib, millionSeconds, millionScan, "the library of 1,000,000 documents");
            QFile::remove(lib + QStringLiteral("/Law.mdb"));
        }
        std::printf("round %d: four parallel batch soffice runs (pre-warmed profiles): %.2f s\n", round + 1, batchSeconds.back());
    }
    const double batch = median(batchSeconds), empty = median(emptySeconds);
    std::printf("medians of %d rounds: four batch runs %.2f s; import into an empty library %.2f s (scan %.2f s), "
                "%lld conversions for %lld files, %lld added\n",
                rounds, batch, empty, median(emptyScan), conversions, qint64(files.size()), imported);
    std::printf("ratio import / four batch runs: %.3f (goal <= 1.0)\n", empty / batch);
    if (separateRuns) std::printf("ratio import / separate runs: %.3f (goal <= 0.1)\n", empty / separate);
    if (million) {
        std::printf("import into the library of 1,000,000 documents: %.2f s (scan %.2f s)\n", median(millionSeconds), median(millionScan));
        std::printf("ratio million / empty: %.3f (goal <= 1.1)\n", median(millionSeconds) / empty);
    }

    // 2. Many files, mostly text and PDF.
    const QString bulk = work.filePath(QStringLiteral("bulk"));
    const int pdfs = bulkFiles / 10;
    {
        QStringList sources;
        for (int i = 0; i < std::min(pdfs, 20); ++i) {
            const QString s = work.filePath(QStringLiteral("pdfsrc/p%1.fodt").arg(i));
            write(s, flatText(500 + i, 30 + i * 5));
            sources << s;
        }
        runOffice(profile, QStringList{"--convert-to", "pdf", "--outdir", work.filePath(QStringLiteral("pdfmade"))} + sources);
        const QFileInfoList made = QDir(work.filePath(QStringLiteral("pdfmade"))).entryInfoList(QDir::Files);
        // Distinct bytes for each copy, so that none counts as a duplicate: PDF readers ignore what
        // follows the end-of-file mark.
        for (int i = 0; i < pdfs && !made.isEmpty(); ++i) {
            QFile in(made.at(i % made.size()).filePath());
            in.open(QIODevice::ReadOnly);
            write(bulk + QStringLiteral("/pdf/%1/报告%2.pdf").arg(i / 50).arg(i, 4, 10, QLatin1Char('0')),
                  in.readAll() + "\n% copy " + QByteArray::number(i) + "\n");
        }
        for (int i = 0; i < bulkFiles - pdfs; ++i) {
            QByteArray text = "某某县人民政府文件\n某政发〔2023〕" + QByteArray::number(i) + "号\n关于第" + QByteArray::number(i)
                              + "项工作的通知\n";
            for (int k = 0; k < 40; ++k) text += kSentences[(i + k) % 4] + QByteArray("\n");
            text += "某某县人民政府\n2023年5月6日\n";
            write(bulk + QStringLiteral("/text/%1/通知%2.txt").arg(i / 100).arg(i, 4, 10, QLatin1Char('0')), text);
        }
    }
    const QString lib2 = work.filePath(QStringLiteral("lib2"));
    makeLibrary(lib2);
    const Run many = importAll(lib2, bulk);
    std::printf("%d files (%d PDF, rest text): %.2f s, added %zu, failed %zu, skipped %zu\n", bulkFiles, pdfs, many.seconds,
                many.added, many.failed, many.skipped);
    std::printf("memory growth during the import: %.1f MB (goal < 200 MB); longest gap between progress reports: %lld ms "
                "(goal: repainted at least every 500 ms)\n",
                many.peakGrowthKiB / 1024.0, many.longestGapMs);
    Office::WarmConverter::shared().Shutdown();
    return 0;
}
