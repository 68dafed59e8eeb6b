// Times the PDF text cache: a first search-like pass over N PDF documents (each extracted by the
// tool through PdfText::CachedTextFile, its text then searched for a word), a repeated pass (the
// cache alone), and `grep -F -l` (LC_ALL=C) over the cached text files in the same run.
//
//   bench_pdf [documents] [repeats]     default 500 documents, 15 repeats of the later passes
//
// The PDFs are written by LibreOffice from a few Chinese documents, then copied under their own
// names (each copy is a file of its own for the cache). The cache is a fresh temporary folder.
#include "library/OfficeConvert.h"
#include "search/PdfText.h"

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
#include <fcntl.h>
#include <hs/hs.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const kTopics[] = {"安全生产", "税收征收", "环境保护", "食品卫生"};
constexpr int kVariants = 4;

// A document of some pages of regulation text on one topic.
QByteArray flatText(int variant)
{
    const QByteArray topic = kTopics[variant];
    QByteArray body = "<text:h text:outline-level=\"1\">关于加强" + topic + "管理的规定</text:h>\n";
    for (int i = 1; i <= 120; ++i)
        body += "<text:p>第" + QByteArray::number(i) + "条 为了加强" + topic
                + "监督管理，防止和减少事故，保障人民群众生命和财产安全，根据有关法律、行政法规，制定本规定。"
                  "各级人民政府及其有关部门应当依照本规定履行职责。</text:p>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
           " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
           " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
           "<office:body><office:text>\n" + body + "</office:text></office:body></office:document>\n";
}

bool makeVariants(const QString &dir, QStringList *pdfs)
{
    QStringList fodts;
    for (int v = 0; v < kVariants; ++v) {
        const QString path = dir + QStringLiteral("/v%1.fodt").arg(v);
        QFile f(path);
        const QByteArray bytes = flatText(v);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
        fodts << path;
    }
    QTemporaryDir profile;
    QProcess p;
    p.start(Office::OfficeProgram(),
            QStringList{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
                        QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                        QStringLiteral("pdf"), QStringLiteral("--outdir"), dir}
                + fodts);
    if (!p.waitForFinished(300000)) return false;
    for (int v = 0; v < kVariants; ++v) {
        const QString pdf = dir + QStringLiteral("/v%1.pdf").arg(v);
        if (!QFileInfo::exists(pdf)) return false;
        *pdfs << pdf;
    }
    return true;
}

// The word as a literal of Hyperscan, as the full-text search matches: one pass over each text,
// ending at the first occurrence.
struct Literal {
    hs_database_t *db = nullptr;
    hs_scratch_t *scratch = nullptr;
    explicit Literal(const QByteArray &word)
    {
        hs_compile_error_t *error = nullptr;
        if (hs_compile_lit(word.constData(), HS_FLAG_SINGLEMATCH, size_t(word.size()), HS_MODE_BLOCK, nullptr, &db,
                           &error) != HS_SUCCESS) {
            std::fprintf(stderr, "hyperscan: %s\n", error ? error->message : "?");
            hs_free_compile_error(error);
            db = nullptr;
        }
        if (db) hs_alloc_scratch(db, &scratch);
    }
    ~Literal()
    {
        hs_free_scratch(scratch);
        hs_free_database(db);
    }
    bool foundIn(const char *data, size_t size) const
    {
        bool found = false;
        hs_scan(db, data, unsigned(size), 0, scratch,
                [](unsigned, unsigned long long, unsigned long long, unsigned, void *ctx) {
                    *static_cast<bool *>(ctx) = true;
                    return 1;
                },
                &found);
        return found;
    }
};

// One search-like pass: the text of every document from the cache (extracted when missing), read
// into one buffer of the pass, reused from file to file, and searched for the word. Returns the
// number of documents holding it.
int searchPass(const QStringList &pdfs, const Literal &word, QStringList *texts)
{
    std::vector<char> buffer(size_t(1) << 20);
    int hits = 0;
    for (const QString &pdf : pdfs) {
        const QString text = PdfText::CachedTextFile(pdf);
        if (texts && !text.isEmpty()) *texts << text;
        if (text.isEmpty()) continue;
        const int fd = ::open(QFile::encodeName(text).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        size_t used = 0;
        for (;;) {
            if (buffer.size() - used < 65536) buffer.resize(buffer.size() * 2 + (size_t(1) << 20));
            const size_t room = buffer.size() - used;
            const ssize_t n = ::read(fd, buffer.data() + used, room);
            if (n <= 0) break;
            used += size_t(n);
            // A short read of a regular file is its end.
            if (size_t(n) < room) break;
        }
        ::close(fd);
        if (word.foundIn(buffer.data(), used)) ++hits;
    }
    return hits;
}

double grepPass(const QStringList &texts, const QByteArray &word, int *listed)
{
    QProcess grep;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    grep.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    grep.start(QStringLiteral("grep"), QStringList{QStringLiteral("-F"), QStringLiteral("-l"), QString::fromUtf8(word)} + texts);
    grep.waitForFinished(-1);
    const double ms = t.nsecsElapsed() / 1e6;
    *listed = int(grep.readAllStandardOutput().count('\n'));
    return ms;
}

double median(std::vector<double> v)
{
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
    QCoreApplication::setApplicationName(QStringLiteral("bench_pdf"));
    const int documents = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 500;
    const int repeats = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 15;
    if (Office::OfficeProgram().isEmpty()) {
        std::fprintf(stderr, "LibreOffice (soffice) not found on PATH\n");
        return 1;
    }
    if (!QFileInfo(PdfText::ToolPath()).isExecutable()) {
        std::fprintf(stderr, "the extraction tool %s is missing\n", qPrintable(PdfText::ToolPath()));
        return 1;
    }
    QTemporaryDir work;
    QStringList variants;
    if (!makeVariants(work.path(), &variants)) {
        std::fprintf(stderr, "LibreOffice made no PDF\n");
        return 1;
    }
    QDir().mkpath(work.filePath(QStringLiteral("docs")));
    QStringList pdfs;
    qint64 pdfBytes = 0;
    for (int i = 0; i < documents; ++i) {
        const QString pdf = work.filePath(QStringLiteral("docs/%1 文件.pdf").arg(i, 4, 10, QLatin1Char('0')));
        QFile::copy(variants.at(i % kVariants), pdf);
        pdfBytes += QFileInfo(pdf).size();
        pdfs << pdf;
    }
    PdfText::SetCacheFolder(work.filePath(QStringLiteral("cache")));
    const QByteArray word = QByteArray(kTopics[1]) + "监督管理"; // in a quarter of the documents
    const Literal literal(word);
    if (!literal.db) return 1;

    QStringList texts;
    QElapsedTimer t;
    t.start();
    const int firstHits = searchPass(pdfs, literal, &texts);
    const double first = t.nsecsElapsed() / 1e6;
    const qint64 runs = PdfText::ToolRuns();
    qint64 textBytes = 0;
    for (const QString &f : texts) textBytes += QFileInfo(f).size();

    // The parts of a repeated pass on their own: finding the cached texts, and reading them.
    std::vector<double> lookups, reads;
    for (int r = 0; r < repeats; ++r) {
        t.restart();
        for (const QString &pdf : pdfs) PdfText::CachedTextFile(pdf);
        lookups.push_back(t.nsecsElapsed() / 1e6);
        std::vector<char> buffer(size_t(1) << 20);
        t.restart();
        for (const QString &text : texts) {
            const int fd = ::open(QFile::encodeName(text).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            while (::read(fd, buffer.data(), buffer.size()) > 0) {}
            ::close(fd);
        }
        reads.push_back(t.nsecsElapsed() / 1e6);
    }

    std::vector<double> repeated, grep;
    int hits = 0, listed = 0;
    for (int r = 0; r < repeats; ++r) {
        t.restart();
        hits = searchPass(pdfs, literal, nullptr);
        repeated.push_back(t.nsecsElapsed() / 1e6);
        grep.push_back(grepPass(texts, word, &listed));
    }
    if (PdfText::ToolRuns() != runs) std::fprintf(stderr, "the tool ran again on a repeated pass\n");

    std::printf("%d PDF documents (%lld bytes), %d texts cached (%lld bytes), %d tool runs\n", documents,
                static_cast<long long>(pdfBytes), int(texts.size()), static_cast<long long>(textBytes),
                static_cast<int>(runs));
    std::printf("first pass (extraction):     %9.1f ms  (%.2f ms a document), %d hits\n", first, first / documents,
                firstHits);
    const double rep = median(repeated), gr = median(grep);
    std::printf("repeated pass (cache), median of %d: %8.2f ms, %d hits\n", repeats, rep, hits);
    std::printf("  cache look-ups alone %.2f ms, reading the texts alone %.2f ms\n", median(lookups), median(reads));
    std::printf("grep -F -l over the texts, median:  %8.2f ms, %d listed\n", gr, listed);
    std::printf("repeated pass / grep: %.2f (goal: at most 1.5)\n", rep / gr);
    return hits == listed && hits == firstHits ? 0 : 2;
}
