// Times the full-text search over a generated library, side by side with ripgrep and grep on the
// same files. The library: GBK text files and converted-style pages with companion folders
// (sub-pages and a picture each), Chinese text, most documents without the words, every document a
// row of a real Law.mdb.
//
// Figures (medians of several runs, warm page cache unless said):
//   - the matcher on one thread beside `grep -F -l` (one word);
//   - the matcher on a pool of threads, alone;
//   - the whole search from the click to the results window with its first hit shown: the
//     candidates query, the reading, the results window filled, the first hit's marked copy and
//     the browser sent to it (as in the program, while the other files are still read when the
//     first hit is known before the end), the window on screen (and, apart, until the browser has
//     loaded the page), beside the matcher alone and beside `rg -l -j N` (N threads) over the
//     same files;
//   - with --index: the content index built (time, size beside the corpus), the search through it,
//     the cost of adding one document;
//   - with --per-user: the same with the index where a program on a server catalogue keeps it (the
//     user's own cache folder, one index per clerk) instead of the library folder (one index, on
//     the share, for every program); run it once with and once without on one --keep library to
//     compare the two places;
//   - with --cold: the page cache of the library's files (and of the index) dropped before each
//     run, for the search without and with the index and for rg.
//
// Run by hand (ripgrep: apt-get install ripgrep; as root for a cold cache of every file):
//   QT_QPA_PLATFORM=offscreen build/bench_fulltext [--runs N] [--mb SIZE] [--threads N] [--index]
//       [--per-user] [--cold] [--pdfs COUNT] [--keep FOLDER] [--no-single]
//     --runs     timed runs of each (default 5)
//     --mb       total size of the candidate files in MB (default 240; 2147 for 2 GiB)
//     --threads  threads of the search and of rg (default: one per processor)
//     --index    also build the content index and time the search through it
//     --per-user the index in the user's cache folder (as with [Server]), not in the library folder
//     --cold     also time cold runs (each file is synced and dropped from the page cache with
//                posix_fadvise; only this library's files, so other programs keep their cache)
//     --pdfs     also add COUNT PDF documents (--pdfs alone: 500), their text extracted in parallel
//     --keep     generate into FOLDER and leave it there; an existing library there is used again
//     --no-single  leave out the one-thread matcher and grep
// rg is given the word as a byte pattern ((?-u:\xNN...), as it takes no GBK text with -F); it
// compiles to the same literal search.
#include "app/Startup.h"
#include "search/ContentIndex.h"
#include "search/FullTextMatch.h"
#include "search/PdfText.h"
#include "search/SearchService.h"
#include "search/ui/frmQueryResult.h"
#include "library/ui/UiLawListView.h"
#include "storage/LawDatabase.h"
#include "storage/TextCodec.h"
#include "viewer/HitView.h"
#include "viewer/ui/UiDocumentView.h"
#include "viewer/ui/UiPageScheme.h"

#include <QApplication>
#include <QDirIterator>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>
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


// The rows of the documents (and PDFs) in a fresh Law.mdb beside the library.
void writeDatabase(const QString &dbFile, const QString &root, const Library &lib)
{
    QFile::remove(dbFile);
    if (QProcess::execute(QCoreApplication::applicationDirPath() + QStringLiteral("/zelvora-mkdb"), {dbFile}) != 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(dbFile));
        std::exit(1);
    }
    AdoConnection db;
    db.open(dbFile);
    db.inTransaction([&] {
        AdoQuery q(db);
        for (const QStringList *list : {&lib.documents, &lib.pdfs}) {
            for (const QString &doc : *list) {
                const QString rel = QDir(root).relativeFilePath(doc);
                const qsizetype slash = rel.lastIndexOf('/');
                q.exec(QStringLiteral("insert into LawInfo (ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName)"
                                      " values (1, ?, '', '', '', '', ?, '01')"),
                       {rel.mid(slash + 1), QString(rel.left(slash)).replace('/', '\\')});
            }
        }
    });
}

// What a kept library remembers of itself.
void saveManifest(const QString &file, const Library &lib)
{
    QByteArray out = QByteArray::number(lib.candidateBytes) + ' ' + QByteArray::number(lib.candidateFiles) + ' ' +
                     QByteArray::number(lib.expectedHits) + '\n';
    for (const QString &d : lib.documents) out += "D " + d.toUtf8() + '\n';
    for (const QString &d : lib.pdfs) out += "P " + d.toUtf8() + '\n';
    writeFile(file, out);
}

bool loadManifest(const QString &file, Library &lib)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> lines = f.readAll().split('\n');
    const QList<QByteArray> first = lines.value(0).split(' ');
    if (first.size() != 3) return false;
    lib.candidateBytes = first[0].toLongLong();
    lib.candidateFiles = first[1].toInt();
    lib.expectedHits = first[2].toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].startsWith("D ")) lib.documents << QString::fromUtf8(lines[i].mid(2));
        else if (lines[i].startsWith("P ")) lib.pdfs << QString::fromUtf8(lines[i].mid(2));
    }
    return !lib.documents.isEmpty();
}

// Drops every file below `folder` from the page cache.
void dropFromCache(const QString &folder)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

QString rgPattern(const QByteArray &bytes)
{
    QString p = QStringLiteral("(?-u:");
    for (const char c : bytes) p += QStringLiteral("\\x%1").arg(unsigned(static_cast<unsigned char>(c)), 2, 16, QLatin1Char('0'));
    return p + QLatin1Char(')');
}

// rg over the library, the candidate kinds only; the files it lists.
int runRg(const QString &root, const QStringList &words, int threads)
{
    QStringList args{QStringLiteral("-l"), QStringLiteral("-j"), QString::number(threads), QStringLiteral("--no-unicode")};
    for (const QString &w : words) args << QStringLiteral("-e") << rgPattern(Gbk::fromUnicode(w));
    for (const char *g : {"*.txt", "*.Html", "*.htm"}) args << QStringLiteral("-g") << QString::fromLatin1(g);
    args << root;
    QProcess rg;
    rg.start(QStringLiteral("rg"), args);
    if (!rg.waitForFinished(-1) || rg.exitStatus() != QProcess::NormalExit) return -1;
    return int(rg.readAllStandardOutput().count('\n'));
}

struct Whole {
    double total = 0;   // click to the browser sent to the first hit
    double loaded = 0;  // until the browser has loaded it
    double search = 0;  // the service: candidates and reading
    double window = 0;  // the results window made and filled
    double firstHit = 0; // the marked copy of the first hit and the browser sent there
    bool firstHitEarly = false; // done while the other files were still read
    int hits = 0;
};

// The search as the command runs it, from the click (the criteria confirmed) to the results window
// on screen with its first hit.
Whole wholeSearch(AdoConnection &db, const QString &lawDir, const QString &appDir, const QString &words)
{
    Whole w;
    QElapsedTimer t;
    t.start();
    SearchConditions c;
    c.bySubject = true;
    c.subjectText = words;
    TFormQueryResult result(nullptr);
    result.SearchWords = SearchService::ContentWords(c);
    SearchService service(db, lawDir);
    bool loaded = false;
    QEventLoop loop;
    QObject::connect(result.WebBrowser1, &QWebEngineView::loadFinished, &loop, [&](bool) {
        loaded = true;
        loop.quit();
    });
    // As the command does: the first hit is put in the pane while the other files are still read.
    const auto show = [&](const SearchHit &hit) {
        const QString document = service.DocumentFile(hit);
        const Viewer::Target target = HitView::Resolve(appDir, document, &*result.SearchWords);
        result.RzStatusBar2->setText(QDir::toNativeSeparators(document));
        result.WebBrowser1->setUrl(PageScheme::urlFor(target.file));
    };
    QString shownId;
    qint64 shownIn = 0; // time spent on it during the search
    const qint64 t0 = t.nsecsElapsed();
    const std::vector<SearchHit> hits = service.FullTextSearch(c, {}, nullptr, [&](const SearchHit &hit) {
        const qint64 from = t.nsecsElapsed();
        show(hit);
        shownId = hit.id;
        shownIn = t.nsecsElapsed() - from;
    });
    const qint64 t1 = t.nsecsElapsed();
    result.AppendHits(hits);
    result.RzStatusBar1->setText(QStringLiteral("共找到符合条件的纪录%1条").arg(hits.size()));
    const qint64 t2 = t.nsecsElapsed();
    if (!hits.empty()) {
        result.LvwLaw->selectOnly(0);
        if (shownId != hits.front().id) {
            show(hits.front());
            shownIn = 0;
        }
    }
    const qint64 t3 = t.nsecsElapsed();
    result.show();
    QCoreApplication::processEvents();
    w.total = t.nsecsElapsed() / 1e9;
    if (!hits.empty() && !loaded) {
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    w.loaded = t.nsecsElapsed() / 1e9;
    w.search = (t1 - t0) / 1e9; // with the first hit when it was made meanwhile
    w.window = (t0 + t2 - t1) / 1e9;
    w.firstHit = (shownIn > 0 ? shownIn : t3 - t2) / 1e9;
    w.firstHitEarly = shownIn > 0;
    w.hits = int(hits.size());
    result.hide();
    return w;
}

Whole medianOf(std::vector<Whole> v)
{
    std::sort(v.begin(), v.end(), [](const Whole &a, const Whole &b) { return a.total < b.total; });
    return v[v.size() / 2];
}

void printWhole(const char *what, const Whole &w, int runs)
{
    std::printf("%s median %.3f s over %d runs (%d hits): search %.3f, window %.3f, first hit %.3f%s; loaded in the browser %.3f s\n",
                what, w.total, runs, w.hits, w.search, w.window, w.firstHit,
                w.firstHitEarly ? " (made while the search still read, within its time)" : "", w.loaded);
}

} // namespace

int main(int argc, char **argv)
{
    Startup::beforeApplication();
    QApplication app(argc, argv);
    Startup::afterApplication(app);
    int runs = 5;
    qint64 mb = 240;
    int pdfs = 0;
    int threads = 0;
    bool withIndex = false, cold = false, single = true, perUser = false;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const bool hasValue = i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--"));
        if (a == QLatin1String("--runs") && hasValue) runs = std::max(1, args[++i].toInt());
        else if (a == QLatin1String("--mb") && hasValue) mb = std::max<qint64>(1, args[++i].toLongLong());
        else if (a == QLatin1String("--pdfs")) pdfs = hasValue ? std::max(0, args[++i].toInt()) : 500;
        else if (a == QLatin1String("--keep") && hasValue) keep = args[++i];
        else if (a == QLatin1String("--threads") && hasValue) threads = std::max(1, args[++i].toInt());
        else if (a == QLatin1String("--index")) withIndex = true;
        else if (a == QLatin1String("--cold")) cold = true;
        else if (a == QLatin1String("--per-user")) perUser = true;
        else if (a == QLatin1String("--no-single")) single = false;
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--mb SIZE] [--threads N] [--index] [--cold] [--pdfs [COUNT]] "
                                 "[--keep FOLDER] [--no-single] [--per-user]\n", argv[0]);
            return 2;
        }
    }
    FullText::SetThreadCount(threads);
    const int n = FullText::ThreadCount();

    QTemporaryDir tmp;
    const QString base = keep.isEmpty() ? tmp.path() : keep;
    const QString root = base + QStringLiteral("/Law");
    const QString appDir = base + QStringLiteral("/app/");
    QDir().mkpath(appDir + QStringLiteral("Temp"));
    const QString dbFile = base + QStringLiteral("/Law.mdb");
    const QString manifest = base + QStringLiteral("/library.txt");
    PdfText::SetCacheFolder(base + QStringLiteral("/pdftext-cache"));
    Library lib;
    lib.root = root;
    QElapsedTimer gen;
    gen.start();
    if (!keep.isEmpty() && loadManifest(manifest, lib) && QFileInfo::exists(dbFile)) {
        std::printf("library: used again from %s\n", qPrintable(base));
    } else {
        QDir(root).removeRecursively();
        lib = generate(root, mb * 1000 * 1000);
        if (pdfs > 0) addPdfDocuments(lib, pdfs);
        writeDatabase(dbFile, root, lib);
        saveManifest(manifest, lib);
    }
    lib.root = root;
    std::printf("library: %lld documents, %d candidate files, %.1f MB, %d documents with both words, %lld PDFs; ready in %.1f s\n",
                static_cast<long long>(lib.documents.size()), lib.candidateFiles, lib.candidateBytes / 1e6,
                lib.expectedHits, static_cast<long long>(lib.pdfs.size()), gen.elapsed() / 1000.0);
    std::printf("threads: %d; other programs share this machine, so figures vary from run to run\n", n);

    const QString patternFile = base + QStringLiteral("/pattern");
    writeFile(patternFile, Gbk::fromUnicode(kWord1) + "\n");
    const QStringList words{kWord1, kWord2};
    const QString wordText = kWord1 + QLatin1Char(',') + kWord2;
    AdoConnection db;
    db.open(dbFile);

    if (!lib.pdfs.isEmpty()) {
        QElapsedTimer t;
        t.start();
        const qint64 before = PdfText::ToolRuns();
        PdfText::ExtractAll(lib.pdfs);
        std::printf("PDF text: %lld PDFs extracted, %d at a time, in %.3f s (%lld runs of the tool)\n",
                    static_cast<long long>(lib.pdfs.size()), n, t.nsecsElapsed() / 1e9,
                    static_cast<long long>(PdfText::ToolRuns() - before));
    }

    if (single) {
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
        std::printf("one thread: matcher, two words   median %.3f s (%d hits, %lld files read, %.0f MB/s)\n", a, hits,
                    static_cast<long long>(filesRead), lib.candidateBytes / 1e6 / a);
        std::printf("one thread: grep -F -l -r, first word median %.3f s (%d files); ratio %.2f\n", b, grepFiles, a / b);
    }

    // Warm: the matcher on the pool alone, the whole search, rg.
    QStringList paths = lib.documents;
    paths += lib.pdfs;
    const auto poolMatcher = [&] {
        const std::vector<char> found = FullText::FilesContainingWords(words, paths);
        return int(std::count(found.begin(), found.end(), 1));
    };
    const int poolHits = poolMatcher();
    runRg(root, {kWord1}, n);
    wholeSearch(db, root, appDir, wordText); // the browser engine started, the files in the cache
    std::vector<double> matcherTimes, rgTimes, rg2Times;
    std::vector<Whole> wholeTimes;
    int rgFiles = 0, rg2Files = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        if (poolMatcher() != poolHits) std::fprintf(stderr, "pool: hits differ between runs\n");
        matcherTimes.push_back(t.nsecsElapsed() / 1e9);
        wholeTimes.push_back(wholeSearch(db, root, appDir, wordText));
        t.restart();
        rgFiles = runRg(root, {kWord1}, n);
        rgTimes.push_back(t.nsecsElapsed() / 1e9);
        t.restart();
        rg2Files = runRg(root, words, n);
        rg2Times.push_back(t.nsecsElapsed() / 1e9);
    }
    std::vector<double> pairRatios;
    for (size_t i = 0; i < matcherTimes.size(); ++i) pairRatios.push_back(wholeTimes[i].total / matcherTimes[i]);
    const double matcher = median(matcherTimes);
    const Whole whole = medianOf(wholeTimes);
    const double rg = median(rgTimes);
    std::printf("warm, %d threads: matcher alone, two words  median %.3f s (%d hits, %.0f MB/s)\n", n, matcher, poolHits,
                lib.candidateBytes / 1e6 / matcher);
    printWhole("warm, whole search (no index):", whole, runs);
    std::printf("warm: rg -l -j %d, first word median %.3f s (%d files); either word %.3f s (%d files)\n", n, rg, rgFiles,
                median(rg2Times), rg2Files);
    std::printf("warm ratios: whole search / matcher %.2f (median of the runs' own ratios %.2f); whole search / rg %.2f\n",
                whole.total / matcher, median(pairRatios), whole.total / rg);

    std::shared_ptr<FullText::ContentIndex> index;
    if (withIndex) {
        FullText::ContentIndex::SetEnabled(true);
        FullText::ContentIndex::SetPerUser(perUser);
        const QString indexFolder = FullText::ContentIndex::FolderFor(root);
        std::printf("index: kept in %s (%s)\n", qPrintable(indexFolder),
                    perUser ? "the user's cache: one index for each clerk" : "the library folder: one index for every program");
        QDir(indexFolder).removeRecursively();
        index = FullText::ContentIndex::ForLibrary(root);
        QElapsedTimer t;
        t.start();
        SearchService(db, root).RefreshContentIndex();
        index->WaitIdle();
        const double build = t.nsecsElapsed() / 1e9;
        const FullText::ContentIndex::Stats st = index->Statistics();
        std::printf("index: built in %.1f s for %lld documents; %.1f MiB beside %.1f MiB of candidate files (%.0f %%)\n", build,
                    static_cast<long long>(st.documents), st.fileBytes / 1048576.0, lib.candidateBytes / 1048576.0,
                    100.0 * st.fileBytes / lib.candidateBytes);
        if (!index->Ready()) std::printf("index: not ready\n");

        // A look at every file again, as in the background after searches.
        t.restart();
        index->Recheck();
        index->WaitIdle();
        std::printf("index: checking every document's files again %.3f s\n", t.nsecsElapsed() / 1e9);

        std::vector<Whole> indexed;
        for (int r = 0; r < runs; ++r) {
            indexed.push_back(wholeSearch(db, root, appDir, wordText));
            index->WaitIdle(); // what the search hands to the index afterwards
        }
        const Whole wi = medianOf(indexed);
        printWhole("warm, whole search with the index:", wi, runs);
        if (wi.hits != whole.hits) std::printf("MISMATCH: %d hits with the index, %d without\n", wi.hits, whole.hits);
        std::printf("warm ratio with the index / rg: %.3f\n", wi.total / rg);

        // One document added: its file written, then indexed.
        std::vector<double> adds;
        std::mt19937 rng(7);
        TextMaker text(rng);
        for (int r = 0; r < runs; ++r) {
            const QString name = QStringLiteral("新增%1.txt").arg(r);
            const QString path = root + QStringLiteral("/类别0/子类0/") + name;
            writeFile(path, textFile(text, 40000, Words::Both, rng));
            AdoQuery q(db);
            q.exec(QStringLiteral("insert into LawInfo (ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName)"
                                  " values (1, ?, '', '', '', '', ?, '01')"),
                   {name, QStringLiteral("类别0\\子类0")});
            q.open(QStringLiteral("select max(ID) from LawInfo"));
            const qint64 id = q.fieldAsString(0).toLongLong();
            t.restart();
            index->Note(FullText::IndexRows::One(id, QStringLiteral("类别0\\子类0"), name));
            index->WaitIdle();
            adds.push_back(t.nsecsElapsed() / 1e9);
        }
        std::printf("index: adding one document (40 KB) median %.1f ms\n", median(adds) * 1000);
        // The rows added stay out of the timed searches below.
        AdoQuery q(db);
        q.exec(QStringLiteral("delete from LawInfo where FileName like '新增%'"));
        for (int r = 0; r < runs; ++r) QFile::remove(root + QStringLiteral("/类别0/子类0/新增%1.txt").arg(r));
        SearchService(db, root).RefreshContentIndex();
        index->WaitIdle();
    }

    if (cold) {
        const int coldRuns = std::max(1, std::min(runs, 3));
        std::vector<Whole> coldScan, coldIndexed;
        std::vector<double> coldRg;
        for (int r = 0; r < coldRuns; ++r) {
            if (index) FullText::ContentIndex::SetEnabled(false);
            dropFromCache(base);
            coldScan.push_back(wholeSearch(db, root, appDir, wordText));
            dropFromCache(base);
            QElapsedTimer t;
            t.start();
            runRg(root, {kWord1}, n);
            coldRg.push_back(t.nsecsElapsed() / 1e9);
            if (index) {
                FullText::ContentIndex::SetEnabled(true);
                index->WaitIdle();
                dropFromCache(base);
                coldIndexed.push_back(wholeSearch(db, root, appDir, wordText));
                index->WaitIdle();
            }
        }
        const double crg = median(coldRg);
        printWhole("cold, whole search (no index):", medianOf(coldScan), coldRuns);
        std::printf("cold: rg -l -j %d, first word median %.3f s\n", n, crg);
        std::printf("cold ratio whole search / rg: %.2f\n", medianOf(coldScan).total / crg);
        if (index) {
            const Whole ci = medianOf(coldIndexed);
            printWhole("cold, whole search with the index:", ci, coldRuns);
            std::printf("cold ratio with the index / rg: %.3f\n", ci.total / crg);
        }
    }
    FullText::ContentIndex::ShutdownAll();
    return 0;
}
