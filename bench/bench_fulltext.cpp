// Times the full-text matcher over a generated library beside `grep -F -l` on the same files.
// The library: GBK text files and converted-style pages with companion folders (sub-pages and a
// picture each), Chinese text, most documents without the words. Both run single-threaded from a
// warm page cache; the medians of several runs and their ratio are printed.
//
// Run by hand:
//   build/bench_fulltext [--runs N] [--mb SIZE] [--pdfs COUNT] [--keep FOLDER]
//     --runs   timed runs of each (default 5)
//     --mb     total size of the candidate files in MB (default 240)
//     --pdfs   also add COUNT PDF documents (--pdfs alone: 500), timed on their own: their text
//              comes from the PDF text cache, which grep cannot read
//     --keep   generate into FOLDER and leave it there (default: a temporary folder)
#include "search/FullTextMatch.h"
#include "search/PdfText.h"
#include "storage/TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

const QString kWord1 = QStringLiteral("税收");
const QString kWord2 = QStringLiteral("政策");

struct Library {
    QString root;
    QStringList documents; // the candidate documents the search reads (pages and text files)
    QStringList pdfs;
    qint64 candidateBytes = 0; // documents and their companion pages
    int candidateFiles = 0;
    int expectedHits = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Random Chinese text in GBK, from common characters that hold neither word.
class TextMaker {
public:
    explicit TextMaker(std::mt19937 &rng) : m_rng(rng)
    {
        const QString common = QStringLiteral(
            "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而"
            "方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应"
            "开它合还因由其些然前外天四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此"
            "变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老"
            "头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门"
            "即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花"
            "带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段");
        for (const QChar c : common) {
            const QByteArray b = Gbk::fromUnicode(QString(c));
            if (b.size() == 2) m_chars.push_back(b);
        }
        for (const QString p : {QStringLiteral("，"), QStringLiteral("。"), QStringLiteral("、"), QStringLiteral("；")})
            m_punct.push_back(Gbk::fromUnicode(p));
    }

    // A line of about `chars` characters.
    void line(QByteArray &out, int chars)
    {
        for (int i = 0; i < chars; ++i) {
            const unsigned r = m_rng();
            if (r % 17 == 0) out.append(m_punct[(r >> 8) % m_punct.size()]);
            else if (r % 97 == 1) out.append(QByteArray::number(int((r >> 8) % 2000)));
            else out.append(m_chars[(r >> 8) % m_chars.size()]);
        }
    }

    int lineLength() { return 30 + int(m_rng() % 90); }

private:
    std::mt19937 &m_rng;
    std::vector<QByteArray> m_chars;
    std::vector<QByteArray> m_punct;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Where the words go in one file: nowhere, the first word only, or both.
enum class Words { None, First, Both };

// Inserts the words at random lines of a list of lines.
void placeWords(std::vector<QByteArray> &lines, Words words, std::mt19937 &rng)
{
    if (words == Words::None || lines.empty()) return;
    lines[rng() % lines.size()].append(Gbk::fromUnicode(kWord1));
    if (words == Words::Both) lines[rng() % lines.size()].append(Gbk::fromUnicode(kWord2));
}

QByteArray textFile(TextMaker &text, qint64 size, Words words, std::mt19937 &rng)
{
    std::vector<QByteArray> lines;
    qint64 total = 0;
    while (total < size) {
        QByteArray l;
        text.line(l, text.lineLength());
        total += l.size() + 2;
        lines.push_back(std::move(l));
    }
    placeWords(lines, words, rng);
    QByteArray out;
    out.reserve(total + 64);
    for (const QByteArray &l : lines) out += l + "\r\n";
    return out;
}

// A page as the Office conversion writes it: declared GBK, paragraphs in font markup.
QByteArray pageFile(TextMaker &text, qint64 size, Words words, std::mt19937 &rng, const QByteArray &picture)
{
    std::vector<QByteArray> paragraphs;
    qint64 total = 0;
    while (total < size) {
        QByteArray p = "<P CLASS=\"western\" ALIGN=JUSTIFY STYLE=\"margin-bottom: 0cm; line-height: 150%\">"
                       "<FONT FACE=\"" + Gbk::fromUnicode(QStringLiteral("宋体")) + "\"><FONT SIZE=3>";
        text.line(p, text.lineLength());
        p += "</FONT></FONT></P>";
        total += p.size() + 2;
        paragraphs.push_back(std::move(p));
    }
    placeWords(paragraphs, words, rng);
    QByteArray out = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n<HTML>\r\n<HEAD>\r\n"
                     "\t<META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"text/html; charset=GBK\">\r\n\t<TITLE></TITLE>\r\n"
                     "\t<META NAME=\"GENERATOR\" CONTENT=\"LibreOffice 7.4 (Linux)\">\r\n"
                     "\t<STYLE TYPE=\"text/css\">\r\n\t<!--\r\n\t\t@page { margin: 2cm }\r\n"
                     "\t\tP { margin-bottom: 0.21cm; direction: ltr; line-height: 115%; text-align: justify }\r\n"
                     "\t-->\r\n\t</STYLE>\r\n</HEAD>\r\n<BODY LANG=\"zh-CN\" DIR=\"LTR\">\r\n";
    out.reserve(total + 1024);
    for (const QByteArray &p : paragraphs) out += p + "\r\n";
    if (!picture.isEmpty())
        out += "<P><IMG SRC=\"" + picture + "\" NAME=\"image\" ALIGN=BOTTOM WIDTH=320 HEIGHT=200 BORDER=0></P>\r\n";
    out += "</BODY>\r\n</HTML>\r\n";
    return out;
}

Library generate(const QString &root, qint64 targetBytes)
{
    std::mt19937 rng(20240601);
    TextMaker text(rng);
    Library lib;
    lib.root = root;

    // Fifty categories in two levels.
    QStringList folders;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 5; ++j) {
            const QString folder = root + QStringLiteral("/类别%1/子类%2").arg(i).arg(j);
            QDir().mkpath(folder);
            folders << folder;
        }
    const QByteArray pictureBytes = [&] {
        QByteArray b("\x89PNG\r\n\x1a\n", 8);
        while (b.size() < 6000) b.append(char(rng()));
        return b;
    }();

    int n = 0;
    while (lib.candidateBytes < targetBytes) {
        const QString folder = folders[n % folders.size()];
        // Most documents hold neither word; some only the first (grep finds those too); a few both.
        const unsigned roll = rng() % 100;
        const Words words = roll < 3 ? Words::Both : roll < 13 ? Words::First : Words::None;
        if (words == Words::Both) ++lib.expectedHits;
        if (n % 5 < 3) {
            const QString path = folder + QStringLiteral("/文件%1.txt").arg(n);
            const QByteArray bytes = textFile(text, 10000 + rng() % 60000, words, rng);
            writeFile(path, bytes);
            lib.documents << path;
            lib.candidateBytes += bytes.size();
            ++lib.candidateFiles;
        } else {
            const QString base = QStringLiteral("文件%1").arg(n);
            const QString companion = folder + '/' + base + QStringLiteral(".files");
            QDir().mkpath(companion);
            // A third of the pages with both words have them in a sub-page instead.
            const bool inSubPage = words == Words::Both && rng() % 3 == 0;
            const QByteArray picture = (base + QStringLiteral(".files/image001.png")).toUtf8();
            const QByteArray main = pageFile(text, 15000 + rng() % 60000, inSubPage ? Words::None : words, rng,
                                             Gbk::fromUnicode(QString::fromUtf8(picture)));
            writeFile(folder + '/' + base + QStringLiteral(".Html"), main);
            lib.documents << folder + '/' + base + QStringLiteral(".Html");
            lib.candidateBytes += main.size();
            ++lib.candidateFiles;
            for (int k = 0; k < 2; ++k) {
                const QByteArray sub = pageFile(text, 8000 + rng() % 30000, inSubPage && k == 1 ? Words::Both : Words::None, rng, {});
                writeFile(companion + QStringLiteral("/page%1.htm").arg(k + 1), sub);
                lib.candidateBytes += sub.size();
                ++lib.candidateFiles;
            }
            writeFile(companion + QStringLiteral("/image001.png"), pictureBytes);
        }
        ++n;
    }
    return lib;
}

// A one-page PDF with a line of Latin text, written by hand (objects, cross-reference table,
// trailer), so that the PDF text extraction has real documents to read.
QByteArray pdfFile(int number)
{
    const QByteArray content = "BT /F1 12 Tf 72 720 Td (Tax policy notice number " + QByteArray::number(number) + ") Tj ET";
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f\r\n";
    for (const qsizetype o : offsets) out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n\r\n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// The hook for PDF documents: `count` PDFs spread over the categories. Their text is extracted
// into the PDF text cache on the first run; later runs read the cache.
void addPdfDocuments(Library &lib, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString path = lib.root + QStringLiteral("/类别%1/子类%2/文档%3.pdf").arg(i % 10).arg(i % 5).arg(i);
        writeFile(path, pdfFile(i));
        lib.pdfs << path;
    }
}

int runMatcher(const QStringList &documents, qint64 *filesRead = nullptr)
{
    FullText::WordMatcher matcher({kWord1, kWord2});
    int hits = 0;
    for (const QString &doc : documents)
        if (matcher.FileContainsWords(doc)) ++hits;
    if (filesRead) *filesRead = matcher.FilesRead();
    return hits;
}

// grep over the same library, reading exactly the candidate kinds (pages and text files).
int runGrep(const QString &root, const QString &patternFile)
{
    QProcess grep;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    grep.setProcessEnvironment(env);
    grep.start(QStringLiteral("grep"), {QStringLiteral("-F"), QStringLiteral("-l"), QStringLiteral("-r"),
                                        QStringLiteral("-f"), patternFile, QStringLiteral("--include=*.txt"),
                                        QStringLiteral("--include=*.Html"), QStringLiteral("--include=*.htm"), root});
    if (!grep.waitForFinished(-1)) return -1;
    return int(grep.readAllStandardOutput().count('\n'));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    qint64 mb = 240;
    int pdfs = 0;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const bool hasValue = i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--"));
        if (a == QLatin1String("--runs") && hasValue) runs = std::max(1, args[++i].toInt());
        else if (a == QLatin1String("--mb") && hasValue) mb = std::max<qint64>(1, args[++i].toLongLong());
        else if (a == QLatin1String("--pdfs")) pdfs = hasValue ? std::max(0, args[++i].toInt()) : 500;
        else if (a == QLatin1String("--keep") && hasValue) keep = args[++i];
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--mb SIZE] [--pdfs [COUNT]] [--keep FOLDER]\n", argv[0]);
            return 2;
        }
    }

    QTemporaryDir tmp;
    const QString base = keep.isEmpty() ? tmp.path() : keep;
    const QString root = base + QStringLiteral("/Law");
    QDir(root).removeRecursively();
    QElapsedTimer gen;
    gen.start();
    Library lib = generate(root, mb * 1000 * 1000);
    if (pdfs > 0) {
        PdfText::SetCacheFolder(base + QStringLiteral("/pdftext-cache"));
        addPdfDocuments(lib, pdfs);
    }
    std::printf("library: %lld documents, %d candidate files, %.1f MB, %d documents with both words; generated in %.1f s\n",
                static_cast<long long>(lib.documents.size()), lib.candidateFiles, lib.candidateBytes / 1e6,
                lib.expectedHits, gen.elapsed() / 1000.0);

    const QString patternFile = base + QStringLiteral("/pattern");
    writeFile(patternFile, Gbk::fromUnicode(kWord1) + "\n");

    // Warm the page cache with both, then time each several times.
    qint64 filesRead = 0;
    const int hits = runMatcher(lib.documents, &filesRead);
    const int grepFiles = runGrep(root, patternFile);
    std::vector<double> ours, theirs;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        if (runMatcher(lib.documents) != hits) std::fprintf(stderr, "matcher: hits differ between runs\n");
        ours.push_back(t.nsecsElapsed() / 1e9);
        t.restart();
        if (runGrep(root, patternFile) != grepFiles) std::fprintf(stderr, "grep: files differ between runs\n");
        theirs.push_back(t.nsecsElapsed() / 1e9);
    }
    const double a = median(ours);
    const double b = median(theirs);
    std::printf("matcher, two words:        median %.3f s over %d runs (%d hits, %lld files read, %.0f MB/s)\n", a, runs,
                hits, static_cast<long long>(filesRead), lib.candidateBytes / 1e6 / a);
    std::printf("grep -F -l -r, first word: median %.3f s over %d runs (%d files)\n", b, runs, grepFiles);
    std::printf("ratio matcher / grep: %.2f\n", a / b);
    if (hits != lib.expectedHits)
        std::printf("note: %d hits where %d documents were written with both words\n", hits, lib.expectedHits);

    if (!lib.pdfs.isEmpty()) {
        QElapsedTimer t;
        t.start();
        const int pdfHits = runMatcher(lib.pdfs);
        const double first = t.nsecsElapsed() / 1e9;
        std::vector<double> cached;
        for (int r = 0; r < runs; ++r) {
            t.restart();
            runMatcher(lib.pdfs);
            cached.push_back(t.nsecsElapsed() / 1e9);
        }
        std::printf("PDF documents: %lld, first run (extracting) %.3f s, from the cache median %.3f s, %d hits\n",
                    static_cast<long long>(lib.pdfs.size()), first, median(cached), pdfHits);
    }
    return 0;
}
