// Benchmark of the recognition of scans (run by hand: build/bin/bench_ocr [quality]):
//  1. seconds per A4 page at 300 dpi, on one core and on all cores;
//  2. the import of 20 one-page scans against the engine's own command-line program run on the
//     same pages, as many at once as there are cores;
//  3. quality on rendered official documents (Noto CJK Serif, Sans and Serif Light faces, 150 to
//     300 dpi, slightly askew, specks of noise): character accuracy, and the number and the date
//     read exactly.
#include "../tests/ScanMaker.h"
#include "library/DocumentDetails.h"
#include "library/ImportService.h"
#include "search/PdfText.h"
#include "search/ScanText.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Gives an empty string when the file cannot be opened, so in the quality part a page without a
// text file counts as one with every character missing.
QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray b = f.readAll();
    // The byte order mark would otherwise decode to an extra U+FEFF at the start of the text.
    if (b.startsWith("\xEF\xBB\xBF")) b.remove(0, 3);
    return QString::fromUtf8(b);
}

// Reduces a text to its visible characters, so that distance does not count different line breaks,
// spacing or page breaks as errors. It works on whole code points: a rare character that takes two
// UTF-16 units counts once.
QList<uint> letters(const QString &s)
{
    QList<uint> out;
    for (uint c : s.toUcs4())
        if (!QChar::isSpace(c) && c != 0x3000 && c != 0xFEFF && c != '\f') out << c;
    return out;
}

// The edit distance: the fewest insertions, deletions and substitutions, each costing 1, that turn
// a into b. "2024" against "2O24" gives 1, and against "224" also 1. If one list is empty the
// result is the length of the other. Only two rows of the table are kept, so memory grows with b
// alone, while time grows with the product of both lengths.
int distance(const QList<uint> &a, const QList<uint> &b)
{
    std::vector<int> prev(size_t(b.size()) + 1), cur(size_t(b.size()) + 1);
    // Row 0: making the first j characters of b out of nothing takes j insertions.
    for (size_t j = 0; j <= size_t(b.size()); ++j) prev[j] = int(j);
    for (size_t i = 1; i <= size_t(a.size()); ++i) {
        cur[0] = int(i);
        for (size_t j = 1; j <= size_t(b.size()); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[qsizetype(i - 1)] == b[qsizetype(j - 1)] ? 0 : 1)});
        // After the swap prev holds the row just finished, which is why the result is read from
        // prev and not from cur.
        std::swap(prev, cur);
    }
    return prev[size_t(b.size())];
}

// Ten documents of different organs, numbers and dates.
std::vector<ScanMaker::Document> documents()
{
    struct Head {
        const char *organ, *number, *title, *signer, *date, *stored;
    };
    // The order matters: part 1 renders the first entry, and part 3 derives resolution, angle and
    // noise from an entry's position, so reordering changes the measured mix. Dates must keep the
    // form digits, 年, digits, 月, digits, 日, because storedDate splits them there.
    const Head heads[] = {
        {"江州市人民政府办公室文件", "江政办发〔2024〕17号", "江州市人民政府办公室关于加强城市供水安全管理工作的通知", "江州市人民政府办公室", "2024年3月15日", "20240315"},
        {"临川县教育局文件", "临教发〔2023〕8号", "临川县教育局关于做好秋季学期开学工作的通知", "临川县教育局", "2023年8月20日", "20230820"},
        {"河阳市财政局文件", "河财预〔2022〕105号", "河阳市财政局关于下达二〇二二年市级预算资金的通知", "河阳市财政局", "2022年11月3日", "20221103"},
        {"东平省人力资源和社会保障厅文件", "东人社发〔2021〕42号", "关于调整全省最低工资标准的通知", "东平省人力资源和社会保障厅", "2021年6月30日", "20210630"},
        {"南湖区卫生健康委员会文件", "南卫发〔2024〕3号", "南湖区卫生健康委员会关于开展夏季爱国卫生运动的通知", "南湖区卫生健康委员会", "2024年5月8日", "20240508"},
        {"清源市住房和城乡建设局文件", "清建发〔2020〕66号", "关于进一步规范建筑工地扬尘治理的通知", "清源市住房和城乡建设局", "2020年9月12日", "20200912"},
        {"北岭县农业农村局文件", "北农发〔2023〕29号", "北岭县农业农村局关于做好春耕生产工作的意见", "北岭县农业农村局", "2023年2月27日", "20230227"},
        {"西江市市场监督管理局文件", "西市监发〔2022〕14号", "关于开展食品安全专项检查的通知", "西江市市场监督管理局", "2022年4月18日", "20220418"},
        {"云台市应急管理局文件", "云应急〔2024〕51号", "云台市应急管理局关于做好汛期安全防范工作的通知", "云台市应急管理局", "2024年6月1日", "20240601"},
        {"安平县民政局文件", "安民发〔2021〕7号", "安平县民政局关于提高城乡低保标准的通知", "安平县民政局", "2021年12月24日", "20211224"},
    };
    std::vector<ScanMaker::Document> out;
    for (const Head &h : heads) {
        ScanMaker::Document d;
        d.organ = QString::fromUtf8(h.organ);
        d.number = QString::fromUtf8(h.number);
        d.title = QString::fromUtf8(h.title);
        d.signer = QString::fromUtf8(h.signer);
        d.date = QString::fromUtf8(h.date);
        out.push_back(d);
    }
    return out;
}

// Turns the printed date into the eight digits that the recognised date is compared with.
QString storedDate(const QString &date)
{
    // "2024年3月15日" becomes "2024-3-15", then the parts 2024, 3 and 15, and the last two are padded
    // to give "20240315".
    const QStringList parts = QString(date).replace(QStringLiteral("年"), QStringLiteral("-")).replace(QStringLiteral("月"), QStringLiteral("-")).remove(QStringLiteral("日")).split('-');
    return parts.value(0) + parts.value(1).rightJustified(2, '0') + parts.value(2).rightJustified(2, '0');
}

void quietRun(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    // -1 lifts QProcess's default limit of 30 seconds, which a long recognition could exceed.
    p.waitForFinished(-1);
}

// Reading does not stop the timer, so one timer can give several running totals, as in the import
// part.
double seconds(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e9; }

// Runs the command lines, `parallel` at a time; the wall time.
double runAll(const QString &program, const QList<QStringList> &runs, int parallel, const QProcessEnvironment &env)
{
    QElapsedTimer t;
    t.start();
    // Shared by all workers, which take the next command line as soon as they are free, so a slow
    // page does not hold up the others.
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < parallel; ++i)
        pool.emplace_back([&] {
            for (;;) {
                // The atomic increment gives each worker a different index. With 20 command lines
                // and 8 workers, 0 to 19 are run and 20 to 27 each end one worker.
                const int k = next++;
                if (k >= runs.size()) return;
                // Created, started and waited for in the same thread, as QProcess requires;
                // waitForFinished needs no event loop there.
                QProcess p;
                p.setProcessEnvironment(env);
                p.setStandardOutputFile(QProcess::nullDevice());
                p.setStandardErrorFile(QProcess::nullDevice());
                p.start(program, runs[k]);
                p.waitForFinished(-1);
            }
        });
    // The workers use this function's locals by reference, so they must end before it returns; the
    // time is read only after the last one.
    for (std::thread &th : pool) th.join();
    return seconds(t);
}

} // namespace

// Files are made in a temporary folder that is removed on return. The program's own tools are
// taken from the folder of this executable, while tesseract is found through the PATH.
int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed; with
    // offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString bin = QCoreApplication::applicationDirPath();
    const QString tool = bin + QStringLiteral("/zelvora-scantext");
    const int cores = QThread::idealThreadCount();
    std::printf("Cores: %d\n", cores);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Holds each tesseract process to one OpenMP thread. runAll already starts one process per
    // core, and more threads would only compete for the same cores.
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    int cacheNo = 0;
    // Each call names a folder not used before in this run (cache1, cache2 and so on), so a
    // measurement does not begin with texts stored by an earlier one.
    auto freshCache = [&] {
        PdfText::SetCacheFolder(tmp.filePath(QStringLiteral("cache%1/pdftext").arg(++cacheNo)));
        ScanText::SetCacheFolder({});
    };

    const std::vector<ScanMaker::Document> docs = documents();
    // The look shared by the two speed parts; the quality part sets its own for each page.
    ScanMaker::Look look;
    look.degrees = 0.5;
    look.noise = 0.001;

    // "bench_ocr quality" measures the quality only.
    const bool onlyQuality = argc > 1 && QByteArray(argv[1]) == "quality";
    if (!onlyQuality) {
    // 1. One page, one core: the tool itself, one thread.
    const QString one = tmp.filePath("one.png");
    ScanMaker::Render(docs[0], look).save(one);
    {
        // Three separate runs, sorted so that times[1] is the median. Each includes the start of
        // the tool's process.
        std::vector<double> times;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer t;
            t.start();
            quietRun(tool, {QStringLiteral("--threads"), QStringLiteral("1"), one, tmp.filePath("one.txt")});
            times.push_back(seconds(t));
        }
        std::sort(times.begin(), times.end());
        std::printf("1. One A4 page at 300 dpi, one core: %.2f s per page (median of 3)\n", times[1]);
    }
    // All cores: as many one-page scans as cores at once, through the program's own path.
    {
        freshCache();
        QStringList files;
        for (int i = 0; i < cores; ++i) {
            const QString f = tmp.filePath(QStringLiteral("all%1.png").arg(i));
            QFile::copy(one, f);
            files << f;
        }
        QElapsedTimer t;
        t.start();
        std::vector<std::thread> pool;
        // Each thread holds its own copy of the file name. The returned text is not needed here,
        // only the time until all threads have ended.
        for (const QString &f : files) pool.emplace_back([f] { ScanText::TextFile(f); });
        for (std::thread &th : pool) th.join();
        // Seconds per page is wall time divided by pages: 8 pages done in 16 s count as 2 s each,
        // although each one took longer by itself.
        std::printf("   All %d cores, %d one-page scans at once: %.2f s per page (%.2f s wall)\n", cores, int(files.size()),
                    seconds(t) / files.size(), seconds(t));
        // One PDF of as many pages, its pages recognised side by side by one tool.
        QList<QImage> pages;
        for (int i = 0; i < cores; ++i) pages << ScanMaker::Render(docs[size_t(i) % docs.size()], look);
        const QString pdf = tmp.filePath("many.pdf");
        ScanMaker::WriteImagePdf(pdf, pages);
        // Started only after the pages are rendered and the PDF is written, so neither is part of
        // the time.
        QElapsedTimer tp;
        tp.start();
        quietRun(tool, {QStringLiteral("--threads"), QString::number(cores), pdf, tmp.filePath("many.txt")});
        std::printf("   All %d cores, one image-only PDF of %d pages: %.2f s per page (%.2f s wall)\n", cores, int(pages.size()),
                    seconds(tp) / pages.size(), seconds(tp));
    }

    // 2. The import of 20 one-page scans against the engine's command line on the same pages.
    {
        const QString in = tmp.filePath("in");
        QDir().mkpath(in);
        QStringList pngs;
        for (int i = 0; i < 20; ++i) {
            // Twenty pages come from ten documents, so pages 0 and 10 show the same text; separate
            // seeds, 1 to 20, keep their settings different.
            ScanMaker::Look l = look;
            l.seed = quint32(i + 1);
            const QString f = in + QStringLiteral("/scan%1.png").arg(i, 2, 10, QLatin1Char('0'));
            ScanMaker::Render(docs[size_t(i) % docs.size()], l).save(f);
            pngs << f;
        }
        QList<QStringList> runs;
        // "stdout" makes tesseract write its text to standard output, which runAll discards. Page
        // segmentation mode 4 expects a single column of text in varying sizes.
        for (const QString &f : pngs)
            runs << QStringList{f, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("chi_sim"), QStringLiteral("--psm"), QStringLiteral("4")};
        const double cli = runAll(QStringLiteral("tesseract"), runs, cores, env);

        freshCache();
        const QString lib = tmp.filePath("lib");
        QDir().mkpath(lib + "/Law");
        // The library's database is created before the service is given its path, and outside the
        // timed stretch.
        QProcess::execute(bin + QStringLiteral("/zelvora-mkdb"), {lib + QStringLiteral("/Law.mdb")});
        ImportService service(lib + QStringLiteral("/Law"), lib + QStringLiteral("/Law.mdb"), lib + QStringLiteral("/LawConfig.ini"));
        ImportService::ScanOptions options;
        options.subFolders = ImportService::SubFolders::IntoTarget;
        QElapsedTimer t;
        t.start();
        std::vector<ImportService::Row> rows = service.Scan({in}, options);
        const double scanned = seconds(t);
        const ImportService::Report report = service.Import(rows);
        // The timer has run on since before Scan, so this figure contains the review scan as well,
        // and the ratio compares both steps together with the command line.
        const double imported = seconds(t);
        // Summed over the rows and printed, so a fast result can be checked against the number of
        // pages really recognised.
        int read = 0;
        for (const ImportService::Row &r : rows) read += r.recognisedPages;
        std::printf("2. 20 one-page scans: import %.2f s (review scan %.2f s, %d pages recognised, %d added); "
                    "tesseract CLI, %d at once: %.2f s; ratio %.2f (goal <= 1.5)\n",
                    imported, scanned, read, int(report.added.size()), cores, cli, imported / cli);
    }

    }

    // 3. Quality.
    {
        struct Face {
            const char *family;
            const char *like;
        };
        // The second name only labels the printed line; the first is the one used for rendering.
        const Face faces[] = {{"Noto Serif CJK SC", "宋体"}, {"Noto Sans CJK SC", "黑体"}, {"Noto Serif CJK SC Light", "仿宋"}};
        const int dpis[] = {150, 200, 300};
        freshCache();
        long long chars = 0, errors = 0;
        int numbers = 0, dates = 0, total = 0;
        std::printf("3. Quality (face, dpi, degrees, noise: accuracy, number, date)\n");
        for (int f = 0; f < 3; ++f) {
            for (int k = 0; k < int(docs.size()); ++k) {
                ScanMaker::Look l;
                l.family = QString::fromUtf8(faces[f].family);
                // Shifting by the face gives each document all three resolutions: the first one is
                // rendered at 150 dpi in the first face, 200 in the second and 300 in the third.
                l.dpi = dpis[(k + f) % 3];
                l.degrees = ((k % 5) - 2) * 0.4; // -0.8 .. 0.8 degrees
                // Noise repeats every three documents (0, 0.0015, 0.003) and the angle every five,
                // so the ten documents all get different pairs.
                l.noise = (k % 3) * 0.0015;
                l.seed = quint32(100 + k);
                const QString file = tmp.filePath(QStringLiteral("q%1_%2.png").arg(f).arg(k));
                ScanMaker::Render(docs[size_t(k)], l).save(file);
                const QString text = readAll(ScanText::TextFile(file));
                const QList<uint> want = letters(ScanMaker::Text(docs[size_t(k)])), got = letters(text);
                const int e = distance(want, got);
                // Errors and characters are summed over all pages, so a long page weighs more in
                // the final accuracy than a short one. For example, 6 errors in 300 characters
                // give 98.0 %. Extra characters count as errors too.
                chars += want.size();
                errors += e;
                const DocumentDetails::Found d = DocumentDetails::Read(text);
                // The number and the date count only when wholly equal to what was printed; one
                // wrong character or digit fails the page.
                const bool numberOk = d.callCode == docs[size_t(k)].number;
                const bool dateOk = d.callDate == storedDate(docs[size_t(k)].date);
                numbers += numberOk;
                dates += dateOk;
                ++total;
                // What was read where the number or the date stands, when it is wrong.
                QString seen;
                // Lines are picked by the first two characters of the expected number, such as
                // "江政", or by 年 for the date. If those were misread as well, nothing is shown.
                if (!numberOk || !dateOk)
                    for (const QString &line : text.split(QLatin1Char('\n')))
                        if ((!numberOk && line.contains(docs[size_t(k)].number.left(2))) || (!dateOk && line.contains(QStringLiteral("年"))))
                            seen += QStringLiteral(" [") + line.trimmed() + QLatin1Char(']');
                std::printf("   %s(%s) %3d dpi %+.1f° %.4f: %.1f %%, number %s, date %s%s\n", faces[f].family, faces[f].like, l.dpi,
                            l.degrees, l.noise, 100.0 * (1.0 - double(e) / want.size()), numberOk ? "ok" : "WRONG",
                            dateOk ? "ok" : "WRONG", qPrintable(seen));
            }
        }
        // Three faces of ten documents make 30 pages, so the goal of 9 in 10 means at least 27
        // exact numbers and 27 exact dates.
        std::printf("   Character accuracy %.2f %% (goal >= 97 %%); number exact %d of %d, date exact %d of %d (goal >= 9 of 10)\n",
                    100.0 * (1.0 - double(errors) / double(chars)), numbers, total, dates, total);
    }
    return 0;
}
