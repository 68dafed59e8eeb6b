// PDF text for the full-text search. The PDF library runs in a separate tool under a time limit:
// a document that makes it hang or crash is then simply no hit. What the tool writes is kept in
// the cache under a name made from the file's path, size and modification time, so a changed file
// is extracted again and an unchanged one never is; an empty result (a scan, a damaged or
// protected document) is kept too.
#include "search/PdfText.h"
#include "storage/AppFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ZELVORA_LIBEXEC_FROM_BIN
#define ZELVORA_LIBEXEC_FROM_BIN "../libexec/zelvora"
#endif

namespace PdfText {

namespace {

QString g_toolPath;
QString g_cacheFolder;
int g_timeLimitMs = 30000;
std::atomic<qint64> g_runs{0};

const QByteArray kBom("\xEF\xBB\xBF");

// Exit codes of the tool.
enum ToolExit { TextWritten = 0, Unreadable = 2, Locked = 3 };

bool statFile(const QByteArray &path, struct stat *st)
{
    return ::stat(path.constData(), st) == 0 && S_ISREG(st->st_mode);
}

// Temporary files are named "<key>.tmp-<pid>-<random>"; one left by a program that was ended
// mid-extraction is removed by a later run, once it is surely nobody's.
void sweepStaleTemporaries(const QString &folder)
{
    static std::once_flag once;
    std::call_once(once, [&folder] {
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-3600);
        const QFileInfoList temps = QDir(folder).entryInfoList({QStringLiteral("*.tmp-*")}, QDir::Files | QDir::Hidden);
        for (const QFileInfo &t : temps)
            if (t.lastModified().toUTC() < before) QFile::remove(t.filePath());
    });
}

QString temporaryName(const QString &cached)
{
    return cached + QStringLiteral(".tmp-%1-%2").arg(qint64(::getpid())).arg(QRandomGenerator::global()->generate64(), 0, 16);
}

// Puts the text into the cache in one step: a reader sees the whole text or none.
bool placeInCache(const QString &temporary, const QString &cached)
{
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(cached).constData()) == 0) return true;
    QFile::remove(temporary);
    return false;
}

// Remembers that the file has no text.
void cacheEmpty(const QString &cached)
{
    const QString temporary = temporaryName(cached);
    QFile f(temporary);
    if (!f.open(QIODevice::WriteOnly) || f.write(kBom) != kBom.size()) {
        f.close();
        QFile::remove(temporary);
        return;
    }
    f.close();
    placeInCache(temporary, cached);
}

// Rewrites the tool's text file as the reader reads it (ReadingText); false when that fails.
bool normaliseTextFile(const QString &temporary)
{
    QFile in(temporary);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray raw = in.readAll();
    in.close();
    if (raw.size() <= kBom.size()) return true;
    const QByteArray text = kBom + ReadingText(raw.mid(kBom.size()));
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size() || !out.flush()) {
        out.close();
        QFile::remove(temporary);
        return false;
    }
    out.close();
    return out.error() == QFileDevice::NoError;
}

bool isCjk(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isLatinLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0x24F); }
bool isLower(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF); }
// A blank the layout put between these two is none the reader sees.
bool noBlankBetween(char32_t a, char32_t b) { return (isCjk(a) && (isCjk(b) || isDigit(b))) || (isDigit(a) && isCjk(b)); }
// How wide a character is on the line, in halves of a Chinese character.
int widthOf(char32_t c) { return isCjk(c) ? 2 : 1; }
bool endsParagraph(char32_t c)
{
    static const std::u32string_view ends = U"。！？；：…!?;:";
    return ends.find(c) != std::u32string_view::npos;
}

struct Line {
    std::u32string text;
    bool indented = false;
    int width = 0;
    bool chinese = false; // mostly Chinese: measured against the full width of Chinese lines
};

// A page's lines, the layout's blanks inside each already undone.
std::vector<Line> linesOf(const std::u32string &page)
{
    std::vector<Line> lines;
    size_t start = 0;
    while (start <= page.size()) {
        size_t end = page.find(U'\n', start);
        if (end == std::u32string::npos) end = page.size();
        Line line;
        size_t i = start;
        size_t stop = end;
        if (stop > i && page[stop - 1] == U'\r') --stop;
        while (i < stop && (page[i] == U' ' || page[i] == U'\t' || page[i] == 0x3000)) {
            line.indented = true;
            ++i;
        }
        while (stop > i && (page[stop - 1] == U' ' || page[stop - 1] == U'\t')) --stop;
        while (i < stop) {
            if (page[i] == U' ' || page[i] == U'\t') {
                size_t j = i;
                while (j < stop && (page[j] == U' ' || page[j] == U'\t')) ++j;
                // Blanks the layout put between Chinese characters, or between them and digits, go.
                if (!line.text.empty() && !noBlankBetween(line.text.back(), page[j])) line.text.push_back(U' ');
                i = j;
                continue;
            }
            line.text.push_back(page[i]);
            ++i;
        }
        qsizetype cjk = 0;
        for (const char32_t c : line.text) {
            line.width += widthOf(c);
            cjk += isCjk(c) ? 1 : 0;
        }
        line.chinese = cjk * 2 >= qsizetype(line.text.size());
        lines.push_back(std::move(line));
        if (end == page.size()) break;
        start = end + 1;
    }
    return lines;
}

// One page's lines as the reader reads them. `fullWidth` is the width of a full line of the
// document, of Chinese lines and of others (0: none is known, and such a line stays a paragraph of
// its own).
void readPage(const std::vector<Line> &lines, const int fullWidth[2], std::u32string &out)
{
    for (size_t k = 0; k < lines.size(); ++k) {
        const Line &line = lines[k];
        const int full = fullWidth[line.chinese ? 1 : 0];
        out += line.text;
        if (k + 1 == lines.size()) break;
        const Line &next = lines[k + 1];
        // A paragraph ends at an empty line, before an indented one, after a sentence's end, and
        // where the line stops short of the full width although the next line's first word would fit.
        bool paragraphEnd = full == 0 || line.text.empty() || next.text.empty() || next.indented
                            || endsParagraph(line.text.back());
        if (!paragraphEnd) {
            int firstWord = 0;
            for (const char32_t c : next.text) {
                if (c == U' ' || (firstWord > 0 && isCjk(c))) break;
                firstWord += widthOf(c);
                if (isCjk(c)) break;
            }
            paragraphEnd = full - line.width > firstWord + std::max(2, full / 10);
        }
        if (paragraphEnd) {
            out.push_back(U'\n');
            continue;
        }
        const char32_t a = line.text.back();
        const char32_t b = next.text.front();
        if (a == U'-' && line.text.size() >= 2 && isLatinLetter(line.text[line.text.size() - 2]) && isLower(b)) {
            out.pop_back(); // a word hyphenated at the line's end is whole again
        } else if (!isCjk(a) && !isCjk(b)) {
            out.push_back(U' '); // Latin words keep a blank between them
        }
    }
}

} // namespace

QByteArray ReadingText(const QByteArray &utf8)
{
    const std::u32string text = QString::fromUtf8(utf8).toStdU32String();
    std::vector<std::vector<Line>> pages;
    size_t start = 0;
    bool endsInFeed = false;
    for (;;) {
        const size_t end = text.find(U'\f', start);
        pages.push_back(linesOf(text.substr(start, end == std::u32string::npos ? std::u32string::npos : end - start)));
        if (end == std::u32string::npos) break;
        start = end + 1;
        endsInFeed = start == text.size();
        if (endsInFeed) break;
    }
    // A full line is the widest, once at least two lines of the document are about that wide: a
    // title or a lone line that stands out is no measure (and then no line is joined to the next).
    int fullWidth[2] = {0, 0};
    for (const int chinese : {0, 1}) {
        int widest = 0;
        for (const auto &lines : pages)
            for (const Line &l : lines)
                if (l.chinese == bool(chinese)) widest = std::max(widest, l.width);
        int wide = 0;
        for (const auto &lines : pages)
            for (const Line &l : lines) wide += l.chinese == bool(chinese) && l.width * 10 >= widest * 9 ? 1 : 0;
        fullWidth[chinese] = wide >= 2 ? widest : 0;
    }

    std::u32string out;
    out.reserve(text.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        readPage(pages[p], fullWidth, out);
        if (p + 1 < pages.size() || endsInFeed) out.push_back(U'\f');
    }
    return QString::fromStdU32String(out).toUtf8();
}

QString CacheFolder()
{
    if (!g_cacheFolder.isEmpty()) return g_cacheFolder;
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Without an application name the cache location is the shared cache folder itself.
    if (base.isEmpty() || base == QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        base = QDir::homePath() + QStringLiteral("/.cache/zelvora");
    return base + QStringLiteral("/pdftext");
}

void SetCacheFolder(const QString &path) { g_cacheFolder = path; }

QString ToolPath()
{
    if (!g_toolPath.isEmpty()) return g_toolPath;
    return ToolPathFor(QCoreApplication::applicationDirPath());
}

QString ToolPathFor(const QString &programDir) { return AppFolder::HelperProgram(programDir, QStringLiteral("zelvora-pdftext")); }

void SetToolPath(const QString &path) { g_toolPath = path; }

int TimeLimit() { return g_timeLimitMs; }

void SetTimeLimit(int milliseconds) { g_timeLimitMs = milliseconds > 0 ? milliseconds : 30000; }

qint64 ToolRuns() { return g_runs.load(); }

namespace {

// The cache file for the PDF as it is now, and its absolute path; empty when it is no file.
QString cacheFileFor(const QString &pdfPath, QString *absolutePath)
{
    if (pdfPath.isEmpty() || pdfPath.contains(QChar(0))) return {};
    const QString absolute = QDir::cleanPath(QFileInfo(pdfPath).absoluteFilePath());
    const QByteArray native = QFile::encodeName(absolute);
    struct stat st {};
    if (!statFile(native, &st)) return {};
    if (absolutePath) *absolutePath = absolute;

    QByteArray key = native;
    key += '\0';
    key += QByteArray::number(qint64(st.st_size));
    key += '\0';
    key += QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
    // The text's form: texts kept in an earlier form are extracted anew.
    key += QByteArrayLiteral("\0reading-3");
    return CacheFolder() + QLatin1Char('/')
           + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()) + QStringLiteral(".txt");
}

} // namespace

bool IsEncrypted(const QString &pdfPath)
{
    // The trailer (or the cross-reference stream's dictionary, never compressed) names the
    // encryption; it lies at the end, and for a file laid out for the web also near the start.
    QFile f(pdfPath);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const qint64 size = f.size(), part = 256 * 1024;
    QByteArray head = f.read(qMin(size, part));
    if (head.contains("/Encrypt")) return true;
    if (size <= part) return false;
    f.seek(qMax(part, size - part) - 16); // a little overlap, so a name across the seam is seen
    return f.read(part + 16).contains("/Encrypt");
}

bool IsSettled(const QString &pdfPath)
{
    const QString cached = cacheFileFor(pdfPath, nullptr);
    struct stat cs {};
    return !cached.isEmpty() && statFile(QFile::encodeName(cached), &cs);
}

QString CachedTextFile(const QString &pdfPath, const std::atomic<bool> *cancel)
{
    QString absolute;
    const QString cached = cacheFileFor(pdfPath, &absolute);
    if (cached.isEmpty()) return {};
    const QString folder = CacheFolder();

    struct stat cs {};
    if (statFile(QFile::encodeName(cached), &cs)) return cs.st_size > kBom.size() ? cached : QString();

    if (!QDir().mkpath(folder)) return {};
    sweepStaleTemporaries(folder);
    const QString temporary = temporaryName(cached);

    QProcess tool;
    tool.setProgram(ToolPath());
    tool.setArguments({absolute, temporary});
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start();
    if (!tool.waitForStarted(10000)) {
        tool.kill();
        tool.waitForFinished(2000);
        QFile::remove(temporary);
        return {};
    }
    ++g_runs;
    // Waited for in short steps, so that a cancel ends it at once (and nothing is remembered).
    QElapsedTimer waited;
    waited.start();
    bool finished = false;
    while (!(finished = tool.waitForFinished(int(std::min<qint64>(100, std::max<qint64>(1, g_timeLimitMs - waited.elapsed())))))
           && waited.elapsed() < g_timeLimitMs) {
        if (cancel && cancel->load()) {
            tool.kill();
            tool.waitForFinished(5000);
            QFile::remove(temporary);
            return {};
        }
    }
    if (!finished) {
        // Too slow: remembered as no text, or every search would wait for it again. A changed file
        // has another key and is tried anew.
        tool.kill();
        tool.waitForFinished(5000);
        QFile::remove(temporary);
        cacheEmpty(cached);
        return {};
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() == Unreadable || tool.exitCode() == Locked) {
        // A crash on a document happens again on every try.
        QFile::remove(temporary);
        cacheEmpty(cached);
        return {};
    }
    if (tool.exitCode() != TextWritten) {
        QFile::remove(temporary);
        return {};
    }
    if (!normaliseTextFile(temporary)) {
        QFile::remove(temporary);
        return {};
    }
    struct stat ts {};
    if (!statFile(QFile::encodeName(temporary), &ts) || !placeInCache(temporary, cached)) return {};
    return ts.st_size > kBom.size() ? cached : QString();
}

void ExtractAll(const QStringList &pdfPaths, int processes, const std::atomic<bool> *cancel)
{
    if (pdfPaths.isEmpty()) return;
    if (processes <= 0) processes = std::max(1, int(std::thread::hardware_concurrency()));
    processes = int(std::min<qsizetype>(processes, pdfPaths.size()));
    std::atomic<qsizetype> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < processes; ++t) {
        pool.emplace_back([&] {
            for (;;) {
                if (cancel && cancel->load()) return;
                const qsizetype i = next.fetch_add(1);
                if (i >= pdfPaths.size()) return;
                CachedTextFile(pdfPaths[i], cancel);
            }
        });
    }
    for (std::thread &t : pool) t.join();
}

} // namespace PdfText
