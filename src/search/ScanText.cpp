// Recognised text of scans. The engine runs in a tool of its own, niced, under a watchdog: a page
// that makes it hang or crash costs that document's text and nothing else. What it writes is kept
// under a name made from the file's path, size and modification time, so a changed file is read
// again and an unchanged one never is; a failure of the document itself (damaged, too large, too
// slow) is kept too. A missing engine or model is not kept: once installed, the next run reads.
#include "search/ScanText.h"
#include "storage/AppFolder.h"

#include "search/PdfText.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ZELVORA_LIBEXEC_FROM_BIN
#define ZELVORA_LIBEXEC_FROM_BIN "../libexec/zelvora"
#endif

namespace ScanText {

namespace {

std::mutex g_settings;
QString g_toolPath, g_cacheFolder, g_modelFolder;
std::atomic<int> g_pageLimitMs{60000};
std::atomic<qint64> g_pixelLimit{60000000};
std::atomic<qint64> g_runs{0};
std::atomic<int> g_running{0};
std::atomic<bool> g_missing{false}, g_noticeGiven{false};
std::atomic<qint64> g_pagesSeen{0};
// The background runs (the content index may have more than one library's at once).
std::mutex g_progressLock;
int g_runs_open = 0, g_done = 0, g_total = 0;
qint64 g_pagesAtStart = 0;

const QByteArray kBom("\xEF\xBB\xBF");

// The documents being recognised now in this program: a second reader waits for the first.
std::mutex g_flightLock;
std::condition_variable g_landed;
std::set<QString> g_inFlight;

// Exit codes of the tool.
enum ToolExit { Written = 0, Unreadable = 2, Locked = 3, NoModels = 4, AllTyped = 5, TooLarge = 6, NoLayer = 7 };

// The cache's answers for one file: "<key>.txt" the text (only the mark: nothing could be read),
// "<key>.pages" beside it the number of recognised pages, "<key>.typed" a PDF whose every page
// has text of its own, "<key>.lines" where a PDF's recognised lines stand on its pages.
struct Entry {
    QString text, pages, typed, lines;
    bool valid() const { return !text.isEmpty(); }
};

bool statFile(const QString &path, struct stat *st)
{
    return ::stat(QFile::encodeName(path).constData(), st) == 0 && S_ISREG(st->st_mode);
}

bool exists(const QString &path)
{
    struct stat st {};
    return statFile(path, &st);
}

bool isPdf(const QString &path) { return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive); }

Entry entryFor(const QString &path, QString *absolutePath)
{
    if (path.isEmpty() || path.contains(QChar(0))) return {};
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray native = QFile::encodeName(absolute);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    if (absolutePath) *absolutePath = absolute;
    QByteArray key = native;
    key += '\0';
    key += QByteArray::number(qint64(st.st_size));
    key += '\0';
    key += QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
    const QString base = CacheFolder() + QLatin1Char('/')
                         + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex());
    return {base + QStringLiteral(".txt"), base + QStringLiteral(".pages"), base + QStringLiteral(".typed"),
            base + QStringLiteral(".lines")};
}

QString temporaryName(const QString &cached)
{
    return cached + QStringLiteral(".tmp-%1-%2").arg(qint64(::getpid())).arg(QRandomGenerator::global()->generate64(), 0, 16);
}

// Writes a small cache file in one step: a reader sees all of it or nothing.
bool writeWhole(const QString &path, const QByteArray &bytes)
{
    const QString temporary = temporaryName(path);
    QFile f(temporary);
    bool ok = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
    f.close();
    ok = ok && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) QFile::remove(temporary);
    return ok;
}

// Scratch files left by a program ended mid-recognition go once they are surely nobody's.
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

bool hasText(const QString &file)
{
    struct stat st {};
    return !file.isEmpty() && statFile(file, &st) && st.st_size > kBom.size();
}

// What the PDF's own text holds: pages with text (each ends in a page break) and characters.
void ownTextMeasure(const QString &pdfTextFile, qint64 *pages, qint64 *chars)
{
    *pages = 0;
    *chars = 0;
    if (pdfTextFile.isEmpty()) return;
    QFile f(pdfTextFile);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = f.read(64 << 20);
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\f') ++*pages;
        // A character is counted at its first byte; blanks are no text.
        else if (!(c == ' ' || c == '\n' || c == '\r' || c == '\t') && (u & 0xC0) != 0x80) ++*chars;
    }
    if (bytes.startsWith(kBom)) --*chars;
}

void noteMissing() { g_missing = true; }

// Runs the tool; true when it gave an answer worth keeping (stored in the cache).
void recognise(const QString &absolute, const Entry &e, const QString &ownText, const std::atomic<bool> *cancel)
{
    const QString folder = CacheFolder();
    if (!QDir().mkpath(folder)) return;
    sweepStaleTemporaries(folder);
    const QString temporary = temporaryName(e.text);

    QStringList args;
    const QString models = ModelFolder();
    if (!models.isEmpty()) args << QStringLiteral("--models") << models;
    const int limit = PageTimeLimit();
    args << QStringLiteral("--page-limit") << QString::number(limit);
    args << QStringLiteral("--max-pixels") << QString::number(PixelLimit());
    // The cores are shared with the other recognitions running now.
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    const int running = ++g_running;
    args << QStringLiteral("--threads") << QString::number(std::max(1, cores / std::max(1, running)));
    const QString linesTemporary = isPdf(absolute) ? temporaryName(e.lines) : QString();
    struct DropLines {
        QString path;
        ~DropLines()
        {
            if (!path.isEmpty()) QFile::remove(path);
        }
    } dropLines{linesTemporary};
    if (isPdf(absolute)) {
        qint64 pages = 0, chars = 0;
        ownTextMeasure(ownText, &pages, &chars);
        args << QStringLiteral("--text-pages") << QString::number(pages) << QStringLiteral("--text-chars") << QString::number(chars);
        args << QStringLiteral("--lines") << linesTemporary;
    }
    args << absolute << temporary;

    QProcess tool;
    tool.setProgram(ToolPath());
    tool.setArguments(args);
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start();
    struct Done {
        ~Done() { --g_running; }
    } done;
    if (!tool.waitForStarted(10000)) {
        // No tool, or it cannot start (its engine library missing): the engine is missing.
        tool.kill();
        tool.waitForFinished(2000);
        QFile::remove(temporary);
        noteMissing();
        return;
    }
    ++g_runs;
    // A sign of life after every page: the watchdog allows each page its limit, and some time
    // for the engine to start and the page to be drawn.
    const qint64 quiet = qint64(limit) + 20000;
    QElapsedTimer sinceLife;
    sinceLife.start();
    QByteArray said;
    bool finished = false;
    for (;;) {
        finished = tool.waitForFinished(100);
        const QByteArray more = tool.readAllStandardOutput();
        if (!more.isEmpty()) {
            said += more;
            sinceLife.restart();
            g_pagesSeen += more.count("page ");
        }
        if (finished) break;
        if (cancel && cancel->load()) {
            tool.kill();
            tool.waitForFinished(5000);
            QFile::remove(temporary);
            return;
        }
        if (sinceLife.elapsed() > quiet) break;
    }
    if (!finished) {
        // Hung: remembered as no text until the file changes, or every search would wait again.
        tool.kill();
        tool.waitForFinished(5000);
        QFile::remove(temporary);
        writeWhole(e.text, kBom);
        return;
    }
    said += tool.readAllStandardOutput();
    const int code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    if (code == AllTyped) {
        QFile::remove(temporary);
        writeWhole(e.typed, QByteArray());
        return;
    }
    if (code == NoModels || code == 127 || code == 126) {
        QFile::remove(temporary);
        noteMissing();
        return;
    }
    if (code == Written) {
        int recognised = 0;
        const int at = said.lastIndexOf("recognised ");
        if (at >= 0) recognised = said.mid(at + 11).trimmed().toInt();
        struct stat ts {};
        // The lines before the text: the text is the mark that the answer is whole.
        if (!linesTemporary.isEmpty() && exists(linesTemporary))
            std::rename(QFile::encodeName(linesTemporary).constData(), QFile::encodeName(e.lines).constData());
        if (statFile(temporary, &ts) && writeWhole(e.pages, QByteArray::number(recognised))
            && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(e.text).constData()) == 0)
            return;
        QFile::remove(temporary);
        return;
    }
    // Damaged, protected, too large or crashed: the same happens on every try.
    QFile::remove(temporary);
    if (code == Unreadable || code == Locked || code == TooLarge || code == -1) writeWhole(e.text, kBom);
}

// Copies one cache answer to another file's key, the text last (it marks the answer whole).
bool copyEntry(const Entry &source, const Entry &copy)
{
    QFile text(source.text), pages(source.pages);
    if (!text.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = text.readAll();
    QByteArray count("0");
    if (pages.open(QIODevice::ReadOnly)) count = pages.read(32);
    if (!QDir().mkpath(CacheFolder())) return false;
    QFile lines(source.lines);
    if (lines.open(QIODevice::ReadOnly) && !writeWhole(copy.lines, lines.readAll())) return false;
    return writeWhole(copy.pages, count) && writeWhole(copy.text, bytes);
}

} // namespace

bool IsPictureExtension(const QByteArray &ext)
{
    return ext == ".JPG" || ext == ".JPEG" || ext == ".PNG" || ext == ".TIF" || ext == ".TIFF" || ext == ".BMP";
}

bool IsPicture(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    return IsPictureExtension(fileName.mid(dot).toUpper().toLatin1());
}

QString TextFile(const QString &path, const std::atomic<bool> *cancel)
{
    const bool pdf = isPdf(path);
    if (!pdf && !IsPicture(path)) return {};
    QString own;
    if (pdf) {
        own = PdfText::CachedTextFile(path, cancel);
        if (!PdfText::IsSettled(path)) return own;
    }
    QString absolute;
    const Entry e = entryFor(path, &absolute);
    if (!e.valid()) return own;
    if (pdf && exists(e.typed)) return own;
    if (!exists(e.text)) {
        // Without the engine nothing is tried again in this run; the next run tries.
        if (g_missing || (cancel && cancel->load())) return own;
        bool mine = false;
        {
            std::unique_lock<std::mutex> lock(g_flightLock);
            while (g_inFlight.count(e.text)) {
                if (cancel && cancel->load()) return own;
                g_landed.wait_for(lock, std::chrono::milliseconds(100));
            }
            if (!exists(e.text) && !exists(e.typed) && !g_missing) mine = g_inFlight.insert(e.text).second;
        }
        if (mine) {
            recognise(absolute, e, own, cancel);
            std::lock_guard<std::mutex> lock(g_flightLock);
            g_inFlight.erase(e.text);
            g_landed.notify_all();
        }
        if (pdf && exists(e.typed)) return own;
    }
    return hasText(e.text) ? e.text : own;
}

struct Ahead::Impl {
    QStringList paths;
    const std::atomic<bool> *cancel = nullptr;
    std::atomic<qsizetype> next{0};
    std::vector<std::thread> pool;
};

Ahead::Ahead(const QStringList &paths, const std::atomic<bool> *cancel, int threads) : d(new Impl)
{
    for (const QString &p : paths)
        if (isPdf(p) || IsPicture(p)) d->paths << p;
    d->cancel = cancel;
    if (threads <= 0) threads = std::max(1, int(std::thread::hardware_concurrency()));
    threads = int(std::min<qsizetype>(threads, d->paths.size()));
    for (int t = 0; t < threads; ++t)
        d->pool.emplace_back([impl = d.get()] {
            for (;;) {
                if ((impl->cancel && impl->cancel->load()) || g_missing) return;
                const qsizetype i = impl->next.fetch_add(1);
                if (i >= impl->paths.size()) return;
                TextFile(impl->paths[i], impl->cancel);
            }
        });
}

Ahead::~Ahead()
{
    for (std::thread &t : d->pool) t.join();
}

void CarryOver(const QString &from, const QString &to, const std::atomic<bool> *cancel)
{
    if (!isPdf(to) && !IsPicture(to)) return;
    const Entry source = entryFor(from, nullptr);
    const Entry copy = entryFor(to, nullptr);
    struct stat a {}, b {};
    if (source.valid() && copy.valid() && statFile(from, &a) && statFile(to, &b) && a.st_size == b.st_size) {
        if (exists(source.typed)) {
            writeWhole(copy.typed, QByteArray());
            return;
        }
        if (copyEntry(source, copy)) return;
    }
    TextFile(to, cancel);
}

bool Adopt(const QString &from, const QString &to)
{
    const Entry source = entryFor(from, nullptr);
    const Entry copy = entryFor(to, nullptr);
    return source.valid() && copy.valid() && exists(source.text) && copyEntry(source, copy);
}

std::vector<Page> Lines(const QString &path)
{
    std::vector<Page> pages;
    const Entry e = entryFor(path, nullptr);
    if (!e.valid() || !exists(e.text)) return pages;
    QFile f(e.lines);
    if (!f.open(QIODevice::ReadOnly)) return pages;
    const QList<QByteArray> rows = f.read(64 << 20).split('\n');
    for (const QByteArray &row : rows) {
        const QList<QByteArray> fields = row.split('\t');
        if (fields.size() == 4 && fields[0] == "page") {
            Page p;
            p.number = fields[1].toInt();
            p.width = fields[2].toDouble();
            p.height = fields[3].toDouble();
            if (p.number > 0) pages.push_back(p);
        } else if (fields.size() >= 7 && fields[0] == "line" && !pages.empty()) {
            Line l;
            l.left = fields[1].toDouble();
            l.top = fields[2].toDouble();
            l.right = fields[3].toDouble();
            l.bottom = fields[4].toDouble();
            l.text = QString::fromUtf8(fields.mid(6).join('\t'));
            if (l.right > l.left && l.bottom > l.top && !l.text.isEmpty()) pages.back().lines.push_back(l);
        }
    }
    return pages;
}

namespace {

// Runs the tool for a short job of its own; its exit code, or -1 when it did not end well.
int runTool(const QStringList &args, int timeoutMs, const std::atomic<bool> *cancel)
{
    QProcess tool;
    tool.setProgram(ToolPath());
    tool.setArguments(args);
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start();
    if (!tool.waitForStarted(10000)) {
        tool.kill();
        tool.waitForFinished(2000);
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    while (!tool.waitForFinished(100)) {
        if ((cancel && cancel->load()) || clock.elapsed() > timeoutMs) {
            tool.kill();
            tool.waitForFinished(5000);
            return -1;
        }
    }
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

} // namespace

Layer WriteSearchable(const QString &path, const QString &out, const std::atomic<bool> *cancel)
{
    if (!isPdf(path) || RecognisedPages(path) <= 0) return Layer::Nothing;
    const Entry e = entryFor(path, nullptr);
    if (!e.valid() || !exists(e.lines)) return Layer::Nothing;
    // The lines are read from a copy of their own: the cache may be swept meanwhile.
    const QString lines = temporaryName(e.lines);
    QFile::remove(out);
    if (!QFile::copy(e.lines, lines)) return Layer::Failed;
    // Writing the copy costs little beside the recognition; a document of many pages is given
    // a minute each.
    const int limit = 60000 + 60000 * std::max(1, RecognisedPages(path));
    const int code = runTool({QStringLiteral("--layer"), lines, path, out}, limit, cancel);
    QFile::remove(lines);
    if (code == Written && exists(out)) return Layer::Written;
    QFile::remove(out);
    return code == NoLayer || code == Locked ? Layer::Nothing : Layer::Failed;
}

bool RenderPage(const QString &pdf, int page, int dpi, const QString &out)
{
    if (!isPdf(pdf) || page < 1) return false;
    QFile::remove(out);
    return runTool({QStringLiteral("--render"), QString::number(page), QStringLiteral("--dpi"), QString::number(dpi), pdf, out},
                   60000, nullptr) == Written
           && exists(out);
}

QString NoTextNote(const QString &path, const QString &textFile)
{
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) return QString();
    if (!textFile.isEmpty()) {
        QFile f(textFile);
        if (f.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(f.readAll());
            for (const QChar c : text)
                if (!c.isSpace() && c != QChar(0xFEFF) && c.category() != QChar::Other_Control) return QString();
        }
    }
    if (PdfText::IsEncrypted(path)) return QStringLiteral("PDF 没有可检索的文字：文件已加密，需要它的密码才能读出文字");
    return QStringLiteral("PDF 没有可检索的文字");
}

bool IsSettled(const QString &path)
{
    const bool pdf = isPdf(path);
    if (!pdf && !IsPicture(path)) return true;
    if (pdf && !PdfText::IsSettled(path)) return false;
    const Entry e = entryFor(path, nullptr);
    if (!e.valid()) return false;
    return exists(e.text) || (pdf && exists(e.typed));
}

int RecognisedPages(const QString &path)
{
    const Entry e = entryFor(path, nullptr);
    if (!e.valid() || !exists(e.text)) return 0;
    QFile f(e.pages);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return std::max(0, f.read(32).trimmed().toInt());
}

bool EngineMissing() { return g_missing; }

bool TakeMissingNotice(QString *message)
{
    if (!g_missing || g_noticeGiven.exchange(true)) return false;
    if (message) *message = MissingMessage();
    return true;
}

QString MissingMessage()
{
    return QStringLiteral("未能识别扫描件中的文字：本机缺少文字识别引擎或其中文语言模型。\n"
                          "扫描件已照常保存，但暂时无法按内容查找，也未能读出其文号和日期。\n"
                          "请安装软件包 tesseract-ocr-chi-sim 和 tesseract-ocr-eng"
                          "（命令：sudo apt-get install tesseract-ocr-chi-sim tesseract-ocr-eng），"
                          "然后重新启动本程序。");
}

QString CacheFolder()
{
    {
        std::lock_guard<std::mutex> lock(g_settings);
        if (!g_cacheFolder.isEmpty()) return g_cacheFolder;
    }
    return QFileInfo(PdfText::CacheFolder()).path() + QStringLiteral("/scantext");
}

void SetCacheFolder(const QString &path)
{
    std::lock_guard<std::mutex> lock(g_settings);
    g_cacheFolder = path;
}

QString ToolPath()
{
    {
        std::lock_guard<std::mutex> lock(g_settings);
        if (!g_toolPath.isEmpty()) return g_toolPath;
    }
    return ToolPathFor(QCoreApplication::applicationDirPath());
}

QString ToolPathFor(const QString &programDir) { return AppFolder::HelperProgram(programDir, QStringLiteral("zelvora-scantext")); }

void SetToolPath(const QString &path)
{
    std::lock_guard<std::mutex> lock(g_settings);
    g_toolPath = path;
}

QString ModelFolder()
{
    std::lock_guard<std::mutex> lock(g_settings);
    return g_modelFolder;
}

void SetModelFolder(const QString &path)
{
    std::lock_guard<std::mutex> lock(g_settings);
    g_modelFolder = path;
}

int PageTimeLimit() { return g_pageLimitMs; }
void SetPageTimeLimit(int milliseconds) { g_pageLimitMs = milliseconds > 0 ? milliseconds : 60000; }

qint64 PixelLimit() { return g_pixelLimit; }
void SetPixelLimit(qint64 pixels) { g_pixelLimit = pixels > 0 ? pixels : 60000000; }

qint64 ToolRuns() { return g_runs.load(); }
int RunningTools() { return g_running.load(); }

Progress BackgroundProgress()
{
    std::lock_guard<std::mutex> lock(g_progressLock);
    if (g_runs_open == 0 || g_total <= 0) return {};
    return {std::min(g_done, g_total), g_total, g_pagesSeen.load() - g_pagesAtStart};
}

BackgroundRun::BackgroundRun(int planned)
{
    std::lock_guard<std::mutex> lock(g_progressLock);
    if (g_runs_open++ == 0) {
        g_done = g_total = 0;
        g_pagesAtStart = g_pagesSeen.load();
    }
    g_total += std::max(0, planned);
}

BackgroundRun::~BackgroundRun()
{
    std::lock_guard<std::mutex> lock(g_progressLock);
    if (--g_runs_open == 0) g_done = g_total = 0;
}

void BackgroundRun::Finished(bool scan)
{
    std::lock_guard<std::mutex> lock(g_progressLock);
    if (scan) ++g_done;
    else if (g_total > 0) --g_total;
}

void ResetForTesting()
{
    g_missing = false;
    g_noticeGiven = false;
}

} // namespace ScanText
