// Recognises the text of a scanned document (the pages of a PDF that have no text of their own, or
// a picture: .jpg, .png, .tif, .bmp) and writes it to a file, as UTF-8 with a byte-order mark:
//
//   zelvora-scantext [options] <document> <text file>
//
//   --models DIR        the folder of the language models (else the engine's own)
//   --page-limit MS     how long the recognition of one page may take; a slower page is given up
//   --max-pixels N      a picture of more pixels is refused; a larger PDF page is rendered coarser
//   --threads N         pages recognised at once
//   --text-pages P      (PDF) how many pages the PDF text tool found text on, and
//   --text-chars C      how many characters: when every page has text there is nothing to do
//   --lines FILE        (PDF) also writes where each recognised line stands on its page (below)
//
//   zelvora-scantext --layer <lines file> <document.pdf> <new.pdf>
//       writes a copy of the PDF whose recognised pages carry the lines as invisible text over
//       their pictures (the pictures' bytes and every other object kept as they are), so that a
//       viewer finds, selects and copies the text; the copy is read back and checked
//   zelvora-scantext --render <page> [--dpi N] <document.pdf> <picture.png>
//       draws one page (from 1) as a colour picture
//
// The lines file (UTF-8): "page<TAB>n<TAB>width<TAB>height" for each recognised page (points, as
// the page is shown), then "line<TAB>left<TAB>top<TAB>right<TAB>bottom<TAB>baseline<TAB>text" for
// each of its lines, points from the page's top left corner.
//
// The program runs it in a process of its own, niced, under a watchdog, so that a document that
// makes the engine or the PDF library hang or crash costs that one document and nothing else.
// On standard output it writes "page N" when a page is done (the watchdog's sign of life),
// "slow N" for a page given up and at the end "recognised N", the pages whose text was recognised.
//
// Exit status: 0 text written (only the mark when nothing could be read); 2 the document cannot be
// read; 3 it needs a password; 4 the engine's language models are missing; 5 a PDF whose every page
// has text (nothing written); 6 the picture is larger than the limit; 7 (--layer) nothing to lay
// over, or the copy did not read back as the document; 1 wrong arguments or the text file cannot
// be written.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

namespace {

enum Exit { Written = 0, BadUse = 1, Unreadable = 2, Locked = 3, NoModels = 4, AllTyped = 5, TooLarge = 6, NoLayer = 7 };

// Chinese alone reads Chinese documents best: with English beside it the English model takes over
// mixed words ("17号" becomes "175"). A page that comes out mostly in Latin letters is read again
// with the English model.
const char *kChinese = "chi_sim";
const char *kEnglish = "eng";
constexpr int kDpi = 300;
// A page with fewer characters of its own than this is a scan (perhaps with a stamp or a page number).
constexpr int kTypedPageChars = 20;

struct Options {
    std::string models;
    int pageLimitMs = 60000;
    double maxPixels = 60e6;
    int threads = 1;
    long textPages = -1, textChars = -1;
    std::string document, output, lines;
};

// One recognised line, in points from the top left corner of the page as it is shown.
struct Line {
    double left = 0, top = 0, right = 0, bottom = 0, baseline = 0;
    std::string text;
};

std::mutex g_outLock;
void say(const char *what, int n)
{
    std::lock_guard<std::mutex> lock(g_outLock);
    std::printf("%s %d\n", what, n);
    std::fflush(stdout);
}

void quietPoppler(const std::string &, void *) {}

bool isWide(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
           || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF) || c == 0x2014 || c == 0x2026
           || c == 0x201C || c == 0x201D || c == 0x2018 || c == 0x2019 || c == 0x3007;
}

std::u32string decode(const std::string &s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + size_t(len) > s.size()) {
            ++i;
            continue;
        }
        char32_t v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((d >> 6) != 2) ok = false;
            v = (v << 6) | (d & 0x3F);
        }
        i += ok ? size_t(len) : 1;
        if (ok && v != 0) out.push_back(v);
    }
    return out;
}

void encode(char32_t v, std::string &out)
{
    if (v < 0x80) out.push_back(char(v));
    else if (v < 0x800) {
        out.push_back(char(0xC0 | (v >> 6)));
        out.push_back(char(0x80 | (v & 0x3F)));
    } else if (v < 0x10000) {
        out.push_back(char(0xE0 | (v >> 12)));
        out.push_back(char(0x80 | ((v >> 6) & 0x3F)));
        out.push_back(char(0x80 | (v & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (v >> 18)));
        out.push_back(char(0x80 | ((v >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((v >> 6) & 0x3F)));
        out.push_back(char(0x80 | (v & 0x3F)));
    }
}

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isOpening(char32_t c) { return c == U'〔' || c == U'【' || c == U'[' || c == U'［' || c == U'(' || c == U'（' || c == U'{'; }
bool isClosing(char32_t c) { return c == U'〕' || c == U'】' || c == U']' || c == U'］' || c == U')' || c == U'）' || c == U'}' || c == U'1' || c == U'l' || c == U'|' || c == U'j' || c == U'J'; }

// The year of a document number ("某政发〔2024〕12号") stands in 〔〕 in every official document;
// the engine reads those brackets as 【], (), [] and the like. Only that pattern is mended.
bool isBlank(char32_t c) { return c == U' ' || c == U',' || c == U'，' || c == U'.' || c == U'、'; }
// Characters the engine reads for a "1" in a figure.
bool isOneLike(char32_t c) { return c == U']' || c == U'l' || c == U'I' || c == U'|' || c == U':' || c == U'j' || c == U'!'; }

void mendNumbers(std::u32string &t)
{
    for (size_t i = 0; i + 6 < t.size(); ++i) {
        if (!isOpening(t[i]) || i == 0 || !isWide(t[i - 1])) continue;
        if (!(isDigit(t[i + 1]) && isDigit(t[i + 2]) && isDigit(t[i + 3]) && isDigit(t[i + 4]))) continue;
        if (!((t[i + 1] == U'1' && t[i + 2] == U'9') || (t[i + 1] == U'2' && t[i + 2] == U'0'))) continue;
        if (!isClosing(t[i + 5])) continue;
        // After the closing bracket: perhaps a second bracket-like mark or blanks the engine added.
        size_t j = i + 6;
        while (j < t.size() && j < i + 9 && (isBlank(t[j]) || (isClosing(t[j]) && !isDigit(t[j])))) ++j;
        const size_t junk = j - (i + 6);
        if (j < t.size() && t[j] == U'第') ++j;
        const size_t digits = j;
        while (j < t.size() && isDigit(t[j])) ++j;
        if (j == digits || j - digits > 5) continue;
        while (j < t.size() && t[j] == U' ') ++j;
        if (j >= t.size()) continue;
        // The number ends in 号; at the line's end a single other character there is a misread 号
        // (与, 扎, 5 ...).
        const bool lineEnd = j + 1 >= t.size() || t[j + 1] == U'\n' || t[j + 1] == U' ';
        if (t[j] != U'号') {
            if (!lineEnd || !(isWide(t[j]) || t[j] == U'5')) continue;
            t[j] = U'号';
        }
        t[i] = U'〔';
        t[i + 5] = U'〕';
        t.erase(i + 6, junk);
        // No blank inside the number either ("17 号").
        for (size_t k = i + 6; k < t.size() && t[k] != U'号';)
            if (t[k] == U' ') t.erase(k, 1);
            else ++k;
    }
}

// The date of a document ("2024年3月15日"): a "1" read as "]", "l", ":" and the like is mended
// where the month and the day stand.
void mendDates(std::u32string &t)
{
    for (size_t i = 0; i + 4 < t.size(); ++i) {
        if (t[i] != U'年' || i < 4) continue;
        if (!(isDigit(t[i - 1]) && isDigit(t[i - 2]) && isDigit(t[i - 3]) && isDigit(t[i - 4]))) continue;
        size_t j = i + 1;
        auto part = [&](char32_t unit) {
            const size_t from = j;
            while (j < t.size() && j < from + 2 && (isDigit(t[j]) || isOneLike(t[j]))) ++j;
            if (j == from || j >= t.size() || t[j] != unit) return false;
            for (size_t k = from; k < j; ++k)
                if (isOneLike(t[k])) t[k] = U'1';
            ++j;
            return true;
        };
        const size_t start = j;
        std::u32string before = t.substr(start, 8);
        if (!part(U'月') || !part(U'日')) t.replace(start, before.size(), before);
    }
}

double shownWidth(const std::u32string &line)
{
    double w = 0;
    for (char32_t c : line) w += isWide(c) ? 1.0 : 0.5;
    return w;
}

// The engine puts spaces between Chinese characters (and between them and figures) where the page
// has none; a Chinese line is one run of text, so those spaces go. Spaces between Latin words stay.
// A line of Chinese that fills the width of the page runs on into the next line of its paragraph,
// as on the page: the two are joined, so a phrase broken by the line end is found whole.
std::string tidy(const std::string &recognised)
{
    const std::u32string in = decode(recognised);
    std::vector<std::u32string> lines(1);
    for (size_t i = 0; i < in.size(); ++i) {
        const char32_t c = in[i];
        if (c == U'\n') {
            lines.emplace_back();
            continue;
        }
        if (c == U' ' || c == U'\t' || c == U'\r') {
            size_t j = i;
            while (j < in.size() && (in[j] == U' ' || in[j] == U'\t' || in[j] == U'\r')) ++j;
            const bool before = i > 0 && isWide(in[i - 1]);
            const bool after = j < in.size() && isWide(in[j]);
            if (!before && !after && i > 0 && j < in.size() && in[i - 1] != U'\n' && in[j] != U'\n') lines.back().push_back(U' ');
            i = j - 1;
            continue;
        }
        lines.back().push_back(c);
    }
    double widest = 0;
    for (const std::u32string &l : lines) widest = std::max(widest, shownWidth(l));
    std::u32string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        joined += lines[i];
        if (i + 1 == lines.size()) break;
        const bool runsOn = !lines[i].empty() && !lines[i + 1].empty() && isWide(lines[i].back()) && isWide(lines[i + 1].front())
                            && shownWidth(lines[i]) >= 0.8 * widest && widest >= 8;
        if (!runsOn) joined.push_back(U'\n');
    }
    mendNumbers(joined);
    mendDates(joined);
    std::string out;
    out.reserve(recognised.size());
    for (char32_t c : joined) encode(c, out);
    return out;
}

// One engine per thread: an engine serves one page at a time.
struct Engine {
    tesseract::TessBaseAPI chinese, english;
    bool ready = false, englishTried = false, englishReady = false;
    static bool start(tesseract::TessBaseAPI &api, const Options &o, const char *language)
    {
        if (api.Init(o.models.empty() ? nullptr : o.models.c_str(), language, tesseract::OEM_LSTM_ONLY) != 0) return false;
        // Official documents are one column of lines of several sizes; the automatic layout split
        // the large red organ mark into pieces.
        api.SetPageSegMode(tesseract::PSM_SINGLE_COLUMN);
        api.SetVariable("debug_file", "/dev/null");
        return true;
    }
    bool init(const Options &o) { return ready = start(chinese, o, kChinese); }
    tesseract::TessBaseAPI *englishFor(const Options &o)
    {
        if (!englishTried) {
            englishTried = true;
            englishReady = start(english, o, kEnglish);
        }
        return englishReady ? &english : nullptr;
    }
};

bool mostlyLatin(const std::string &text)
{
    long latin = 0, wide = 0;
    for (char32_t c : decode(text)) {
        if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) ++latin;
        else if (isWide(c)) ++wide;
    }
    return latin > 50 && latin > 3 * wide;
}

// Where the engine found each line of the page, and what it read there.
void collectLines(tesseract::TessBaseAPI &api, int dpi, std::vector<Line> *lines)
{
    lines->clear();
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return;
    const double scale = 72.0 / (dpi > 0 ? dpi : kDpi);
    do {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &x0, &y0, &x1, &y1) || x1 <= x0 || y1 <= y0) continue;
        std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!utf8) continue;
        std::string text = tidy(utf8.get());
        for (char &c : text)
            if (c == '\t' || c == '\n' || c == '\r' || c == '\f') c = ' ';
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text.find_first_not_of(' ') == std::string::npos) continue;
        Line l;
        l.left = x0 * scale;
        l.top = y0 * scale;
        l.right = x1 * scale;
        l.bottom = y1 * scale;
        int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
        l.baseline = it->Baseline(tesseract::RIL_TEXTLINE, &bx0, &by0, &bx1, &by1) && by0 > y0 && by0 <= y1
                         ? by0 * scale : l.bottom;
        l.text = std::move(text);
        lines->push_back(std::move(l));
    } while (it->Next(tesseract::RIL_TEXTLINE));
}

// One pass of an engine over the picture; false when the page took too long.
bool readWith(tesseract::TessBaseAPI &api, Pix *pix, int dpi, const Options &o, std::string *text,
              std::vector<Line> *lines = nullptr)
{
    api.SetImage(pix);
    api.SetSourceResolution(dpi > 0 ? dpi : kDpi);
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(o.pageLimitMs);
    bool ok = false;
    if (api.Recognize(&monitor) == 0 && !monitor.deadline_exceeded()) {
        std::unique_ptr<char[]> utf8(api.GetUTF8Text());
        if (utf8) *text = tidy(utf8.get());
        if (lines) collectLines(api, dpi, lines);
        ok = true;
    }
    api.Clear();
    return ok;
}

// Recognises a grey or colour picture; empty when nothing is read or the page is given up.
std::string recognise(Engine &engine, Pix *pix, int dpi, const Options &o, int pageNo, bool *recognised,
                      std::vector<Line> *lines = nullptr)
{
    *recognised = false;
    Pix *grey = pixGetDepth(pix) == 8 && !pixGetColormap(pix) ? pixClone(pix) : pixConvertTo8(pix, 0);
    if (!grey) return {};
    // No straightening first: the engine's line finder follows a page fed slightly askew, and
    // the image library's deskew made the text of straight pages worse.
    Pix *straight = grey;
    std::string text;
    if (readWith(engine.chinese, straight, dpi, o, &text, lines)) {
        *recognised = true;
        if (mostlyLatin(text))
            if (tesseract::TessBaseAPI *english = engine.englishFor(o)) {
                std::string latin;
                std::vector<Line> latinLines;
                if (readWith(*english, straight, dpi, o, &latin, lines ? &latinLines : nullptr)) {
                    text = latin;
                    if (lines) *lines = std::move(latinLines);
                }
            }
    } else {
        say("slow", pageNo);
    }
    pixDestroy(&straight);
    return text;
}

Pix *pixFromPoppler(const poppler::image &img)
{
    const int w = img.width(), h = img.height();
    if (w <= 0 || h <= 0 || img.format() != poppler::image::format_gray8) return nullptr;
    Pix *pix = pixCreate(w, h, 8);
    if (!pix) return nullptr;
    const char *src = img.const_data();
    const int stride = img.bytes_per_row();
    l_uint32 *data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < h; ++y) {
        const unsigned char *row = reinterpret_cast<const unsigned char *>(src + size_t(y) * size_t(stride));
        l_uint32 *line = data + size_t(y) * size_t(wpl);
        for (int x = 0; x < w; ++x) SET_DATA_BYTE(line, x, row[x]);
    }
    pixSetResolution(pix, 0, 0);
    return pix;
}

int nonSpace(const std::vector<char> &text)
{
    int n = 0;
    for (char c : text)
        if (!(c == ' ' || c == '\n' || c == '\r' || c == '\f' || c == '\t')) ++n;
    return n;
}

// Runs `work(i)` for every page on `threads` threads, each with its engine; false when no engine
// could be made (the models are missing).
template<class Work>
bool onEngines(int count, const Options &o, Work work)
{
    const int n = std::max(1, std::min(o.threads, count));
    std::atomic<int> next{0};
    std::atomic<bool> noModels{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < n; ++t) {
        pool.emplace_back([&] {
            Engine engine;
            bool tried = false;
            for (;;) {
                const int i = next++;
                if (i >= count || noModels) return;
                work(i, [&]() -> Engine * {
                    if (!tried) {
                        tried = true;
                        if (!engine.init(o)) noModels = true;
                    }
                    return engine.ready ? &engine : nullptr;
                });
            }
        });
    }
    for (std::thread &t : pool) t.join();
    return !noModels;
}

bool writeText(const std::string &path, const std::vector<std::string> &pages)
{
    std::FILE *out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite("\xEF\xBB\xBF", 1, 3, out) == 3;
    for (const std::string &p : pages) {
        // Pages stay apart, so that no word runs from one into the next; a page of nothing is left out.
        if (p.find_first_not_of(" \n\r\f\t") == std::string::npos) continue;
        std::string page = p;
        page.erase(std::remove(page.begin(), page.end(), '\0'), page.end());
        if (page.back() != '\f') page.push_back('\f');
        ok = ok && std::fwrite(page.data(), 1, page.size(), out) == page.size();
    }
    if (std::fclose(out) != 0) ok = false;
    return ok;
}

std::string number(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

bool writeLines(const std::string &path, const std::vector<char> &recognised,
                const std::vector<std::pair<double, double>> &sizes, const std::vector<std::vector<Line>> &lines)
{
    std::string out;
    for (size_t i = 0; i < recognised.size(); ++i) {
        if (!recognised[i]) continue;
        out += "page\t" + std::to_string(i + 1) + '\t' + number(sizes[i].first) + '\t' + number(sizes[i].second) + '\n';
        for (const Line &l : lines[i])
            out += "line\t" + number(l.left) + '\t' + number(l.top) + '\t' + number(l.right) + '\t' + number(l.bottom) + '\t'
                   + number(l.baseline) + '\t' + l.text + '\n';
    }
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

struct PageLines {
    double width = 0, height = 0;
    std::vector<Line> lines;
};

std::map<int, PageLines> readLines(const std::string &path)
{
    std::map<int, PageLines> pages;
    std::ifstream in(path, std::ios::binary);
    std::string row;
    PageLines *current = nullptr;
    while (std::getline(in, row)) {
        std::vector<std::string> f;
        size_t from = 0;
        for (int k = 0; k < 6; ++k) {
            const size_t tab = row.find('\t', from);
            if (tab == std::string::npos) break;
            f.push_back(row.substr(from, tab - from));
            from = tab + 1;
        }
        f.push_back(row.substr(from));
        if (f.size() == 4 && f[0] == "page") {
            const int n = std::atoi(f[1].c_str());
            current = n > 0 ? &pages[n] : nullptr;
            if (current) {
                current->width = std::atof(f[2].c_str());
                current->height = std::atof(f[3].c_str());
            }
        } else if (f.size() == 7 && f[0] == "line" && current) {
            Line l{std::atof(f[1].c_str()), std::atof(f[2].c_str()), std::atof(f[3].c_str()), std::atof(f[4].c_str()),
                   std::atof(f[5].c_str()), f[6]};
            if (l.right > l.left && l.bottom > l.top && !l.text.empty()) current->lines.push_back(std::move(l));
        }
    }
    return pages;
}

// The width of a character of the invisible font, in thousandths of its size: the figures and
// Latin letters half as wide as a Chinese character, as on the page.
int glyphWidth(char32_t c) { return c < 0x2000 ? 500 : 1000; }

// The text objects of one page: each line one run of invisible text (render mode 3) on its
// baseline, as high as the line and stretched to its width, so that a selection covers the words
// on the picture. `toUser` maps the shown page (points, from its bottom left corner) to the page's
// own space (its crop box and rotation).
std::string layerContent(const PageLines &page, const std::string &font, const std::string &toUser)
{
    std::ostringstream out;
    out << "q " << toUser << " cm\nBT\n3 Tr\n";
    for (const Line &l : page.lines) {
        std::u32string text = decode(l.text);
        std::string hex;
        double units = 0;
        for (char32_t c : text) {
            if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF) || c < 0x20) continue; // one code unit per character
            char buf[8];
            std::snprintf(buf, sizeof buf, "%04X", unsigned(c));
            hex += buf;
            units += glyphWidth(c) / 1000.0;
        }
        if (hex.empty() || units <= 0) continue;
        const double height = std::max(1.0, l.bottom - l.top);
        const double width = l.right - l.left;
        const double stretch = std::clamp(100.0 * width / (units * height), 1.0, 10000.0);
        out << '/' << font << ' ' << number(height) << " Tf " << number(stretch) << " Tz 1 0 0 1 " << number(l.left) << ' '
            << number(page.height - l.baseline) << " Tm <" << hex << "> Tj\n";
    }
    out << "ET\nQ\n";
    return out.str();
}

// A font of no shapes whose codes are the characters themselves (two bytes each), so that every
// reader of the text takes it from the codes; nothing of it is ever drawn.
QPDFObjectHandle invisibleFont(QPDF &pdf)
{
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Ranges stay within one high byte, as readers of the mapping expect.
    for (int block = 0; block < 256; block += 100) {
        const int n = std::min(100, 256 - block);
        cmap += std::to_string(n) + " beginbfrange\n";
        for (int h = block; h < block + n; ++h) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "<%02X00> <%02XFF> <%02X00>\n", h, h, h);
            cmap += buf;
        }
        cmap += "endbfrange\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    QPDFObjectHandle toUnicode = QPDFObjectHandle::newStream(&pdf, cmap);
    QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /FontName /ZelvoraText /Flags 5 /FontBBox [0 -150 1000 850] /ItalicAngle 0"
        " /Ascent 850 /Descent -150 /CapHeight 700 /StemV 80 >>"));
    QPDFObjectHandle cid = QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ZelvoraText"
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
        " /DW 1000 /W [32 8191 500] /CIDToGIDMap /Identity >>");
    cid.replaceKey("/FontDescriptor", descriptor);
    QPDFObjectHandle font = QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type0 /BaseFont /ZelvoraText /Encoding /Identity-H >>");
    font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({pdf.makeIndirectObject(cid)}));
    font.replaceKey("/ToUnicode", toUnicode);
    return pdf.makeIndirectObject(font);
}

// The matrix from the shown page to the page's own space for a crop box and a rotation.
std::string toUserMatrix(const QPDFObjectHandle::Rectangle &box, int rotate)
{
    const double w = box.urx - box.llx, h = box.ury - box.lly;
    auto m = [](double a, double b, double c, double d, double e, double f) {
        return number(a) + ' ' + number(b) + ' ' + number(c) + ' ' + number(d) + ' ' + number(e) + ' ' + number(f);
    };
    switch (((rotate % 360) + 360) % 360) {
    case 90: return m(0, 1, -1, 0, box.llx + w, box.lly);
    case 180: return m(-1, 0, 0, -1, box.llx + w, box.lly + h);
    case 270: return m(0, -1, 1, 0, box.llx, box.lly + h);
    default: return m(1, 0, 0, 1, box.llx, box.lly);
    }
}

bool syncFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

int layer(const std::string &linesFile, const std::string &document, const std::string &output)
{
    poppler::set_debug_error_function(quietPoppler, nullptr);
    std::map<int, PageLines> lines = readLines(linesFile);
    {
        // A page with text of its own keeps it alone: a copy made searchable before is never laid over again.
        std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(document));
        if (!doc) return Unreadable;
        if (doc->is_locked()) return Locked;
        for (auto &[n, p] : lines) {
            std::unique_ptr<poppler::page> page(n >= 1 && n <= doc->pages() ? doc->create_page(n - 1) : nullptr);
            if (!page) {
                p.lines.clear();
                continue;
            }
            const std::vector<char> own = page->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
            if (nonSpace(own) >= kTypedPageChars) p.lines.clear();
        }
    }
    bool any = false;
    for (const auto &[n, p] : lines) any = any || !p.lines.empty();
    if (!any) return NoLayer;
    int pages = 0;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(document.c_str());
        // A protected document is left as it is: its copy would need its protection made anew.
        if (pdf.isEncrypted()) return Locked;
        QPDFPageDocumentHelper helper(pdf);
        helper.pushInheritedAttributesToPage();
        std::vector<QPDFPageObjectHelper> all = helper.getAllPages();
        pages = int(all.size());
        QPDFObjectHandle font;
        for (const auto &[n, p] : lines) {
            if (n < 1 || n > pages || p.lines.empty()) continue;
            QPDFPageObjectHelper &page = all[size_t(n - 1)];
            QPDFObjectHandle dict = page.getObjectHandle();
            QPDFObjectHandle resources = dict.getKey("/Resources");
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                dict.replaceKey("/Resources", resources);
            } else if (resources.isIndirect()) {
                // Shared with other pages: this page gets a copy of its own.
                resources = resources.shallowCopy();
                dict.replaceKey("/Resources", resources);
            }
            QPDFObjectHandle fonts = resources.getKey("/Font");
            fonts = fonts.isDictionary() ? fonts.shallowCopy() : QPDFObjectHandle::newDictionary();
            std::string name = "ZvText";
            for (int k = 2; fonts.hasKey('/' + name); ++k) name = "ZvText" + std::to_string(k);
            if (!font.isInitialized()) font = invisibleFont(pdf);
            fonts.replaceKey('/' + name, font);
            resources.replaceKey("/Font", fonts);
            const QPDFObjectHandle::Rectangle box = page.getCropBox().getArrayAsRectangle();
            QPDFObjectHandle rotation = dict.getKey("/Rotate");
            const int rotate = rotation.isInteger() ? rotation.getIntValueAsInt() : 0;
            const bool turned = (((rotate % 360) + 360) % 360) == 90 || (((rotate % 360) + 360) % 360) == 270;
            // The page as the recognition saw it and as it is described must agree.
            const double w = turned ? box.ury - box.lly : box.urx - box.llx, h = turned ? box.urx - box.llx : box.ury - box.lly;
            if (std::abs(w - p.width) > 2 || std::abs(h - p.height) > 2) continue;
            // The page's own drawing is closed off first, so that nothing it leaves set moves the text.
            page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
            page.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n" + layerContent(p, name, toUserMatrix(box, rotate))), false);
        }
        if (!font.isInitialized()) return NoLayer;
        QPDFWriter writer(pdf, output.c_str());
        // Every stream of the document, its pictures first of all, is written with its own bytes.
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.setObjectStreamMode(qpdf_o_preserve);
        writer.write();
    } catch (const std::exception &) {
        std::remove(output.c_str());
        return Unreadable;
    }
    // Read back: the copy must open, with the same pages as the document.
    std::unique_ptr<poppler::document> copy(poppler::document::load_from_file(output));
    std::unique_ptr<poppler::document> original(poppler::document::load_from_file(document));
    bool same = copy && original && !copy->is_locked() && copy->pages() == pages && original->pages() == pages;
    for (int i = 0; same && i < pages; ++i) {
        std::unique_ptr<poppler::page> a(copy->create_page(i)), b(original->create_page(i));
        same = a && b && std::abs(a->page_rect().width() - b->page_rect().width()) < 0.5
               && std::abs(a->page_rect().height() - b->page_rect().height()) < 0.5 && a->orientation() == b->orientation();
    }
    if (!same || !syncFile(output)) {
        std::remove(output.c_str());
        return NoLayer;
    }
    return Written;
}

int render(const std::string &document, int pageNo, int dpi, const std::string &output)
{
    poppler::set_debug_error_function(quietPoppler, nullptr);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(document));
    if (!doc) return Unreadable;
    if (doc->is_locked()) return Locked;
    if (pageNo < 1 || pageNo > doc->pages()) return BadUse;
    std::unique_ptr<poppler::page> page(doc->create_page(pageNo - 1));
    if (!page) return Unreadable;
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_rgb24);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    const poppler::image img = renderer.render_page(page.get(), dpi, dpi);
    if (!img.is_valid() || !img.save(output, "png")) return BadUse;
    return Written;
}

int pdf(const Options &o)
{
    poppler::set_debug_error_function(quietPoppler, nullptr);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(o.document));
    if (!doc) return Unreadable;
    if (doc->is_locked()) return Locked;
    const int pages = doc->pages();
    if (o.textPages >= 0 && o.textPages >= pages && o.textChars >= long(kTypedPageChars) * pages) return AllTyped;

    std::vector<std::string> pageTexts(size_t(std::max(0, pages)));
    std::vector<std::vector<Line>> pageLines(size_t(std::max(0, pages)));
    std::vector<std::pair<double, double>> pageSizes(size_t(std::max(0, pages)));
    std::vector<char> pageRecognised(size_t(std::max(0, pages)), 0);
    std::atomic<int> recognisedPages{0};
    std::mutex docLock; // the document is read by one thread at a time
    const bool ok = onEngines(pages, o, [&](int i, auto engineFor) {
        Pix *pix = nullptr;
        int dpi = kDpi;
        {
            std::lock_guard<std::mutex> lock(docLock);
            std::unique_ptr<poppler::page> page(doc->create_page(i));
            if (!page) return;
            const std::vector<char> own = page->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
            if (nonSpace(own) >= kTypedPageChars) {
                pageTexts[size_t(i)].assign(own.begin(), own.end());
                say("page", i + 1);
                return;
            }
            // A page too large for the pixel limit at the engine's resolution is read coarser.
            const poppler::rectf box = page->page_rect();
            const double inches = std::max(1e-6, (box.width() / 72.0) * (box.height() / 72.0));
            dpi = int(std::min<double>(kDpi, std::sqrt(o.maxPixels / inches)));
            if (dpi < 50) {
                say("page", i + 1);
                return;
            }
            poppler::page_renderer renderer;
            renderer.set_image_format(poppler::image::format_gray8);
            renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
            renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
            const poppler::image img = renderer.render_page(page.get(), dpi, dpi);
            pix = pixFromPoppler(img);
            pageSizes[size_t(i)] = {img.width() * 72.0 / dpi, img.height() * 72.0 / dpi};
        }
        if (!pix) return;
        Engine *engine = engineFor();
        if (engine) {
            bool recognised = false;
            pageTexts[size_t(i)] = recognise(*engine, pix, dpi, o, i + 1, &recognised, o.lines.empty() ? nullptr : &pageLines[size_t(i)]);
            if (recognised) {
                ++recognisedPages;
                pageRecognised[size_t(i)] = 1;
            }
        }
        pixDestroy(&pix);
        say("page", i + 1);
    });
    if (!ok) return NoModels;
    if (!o.lines.empty() && !writeLines(o.lines, pageRecognised, pageSizes, pageLines)) return BadUse;
    if (!writeText(o.output, pageTexts)) return BadUse;
    say("recognised", recognisedPages);
    return Written;
}

int picture(const Options &o)
{
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeader(o.document.c_str(), &format, &w, &h, &bps, &spp, &cmap) != 0 || w <= 0 || h <= 0) return Unreadable;
    if (double(w) * double(h) > o.maxPixels) return TooLarge;

    int frames = 1;
    const bool tiff = format == IFF_TIFF || format == IFF_TIFF_G3 || format == IFF_TIFF_G4 || format == IFF_TIFF_PACKBITS
                      || format == IFF_TIFF_RLE || format == IFF_TIFF_LZW || format == IFF_TIFF_ZIP || format == IFF_TIFF_JPEG;
    if (tiff) {
        if (std::FILE *f = std::fopen(o.document.c_str(), "rb")) {
            l_int32 n = 1;
            if (tiffGetCount(f, &n) == 0 && n > 0) frames = n;
            std::fclose(f);
        }
    }
    std::vector<std::string> pageTexts(static_cast<size_t>(frames));
    std::atomic<int> recognisedPages{0};
    std::atomic<bool> tooLarge{false}, unreadable{false};
    const bool ok = onEngines(frames, o, [&](int i, auto engineFor) {
        Pix *pix = tiff ? pixReadTiff(o.document.c_str(), i) : pixRead(o.document.c_str());
        if (!pix) {
            if (frames == 1) unreadable = true;
            return;
        }
        if (double(pixGetWidth(pix)) * double(pixGetHeight(pix)) > o.maxPixels) {
            tooLarge = true;
            pixDestroy(&pix);
            return;
        }
        Engine *engine = engineFor();
        if (engine) {
            bool recognised = false;
            const int dpi = pixGetXRes(pix) >= 70 && pixGetXRes(pix) <= 1200 ? pixGetXRes(pix) : kDpi;
            pageTexts[size_t(i)] = recognise(*engine, pix, dpi, o, i + 1, &recognised);
            if (recognised) ++recognisedPages;
        }
        pixDestroy(&pix);
        say("page", i + 1);
    });
    if (!ok) return NoModels;
    if (unreadable) return Unreadable;
    if (tooLarge && recognisedPages == 0) return TooLarge;
    if (!writeText(o.output, pageTexts)) return BadUse;
    say("recognised", recognisedPages);
    return Written;
}

bool endsWithNoCase(const std::string &s, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The engine's own threads would fight the pages recognised side by side (and every other
    // process doing so): one thread each. The thread library reads this when it is loaded, so the
    // program starts itself again with it set.
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
    }
    Options o;
    std::vector<std::string> plain;
    std::string layerLines;
    int renderPage = 0, renderDpi = 110;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--models" && hasValue) o.models = argv[++i];
        else if (a == "--lines" && hasValue) o.lines = argv[++i];
        else if (a == "--layer" && hasValue) layerLines = argv[++i];
        else if (a == "--render" && hasValue) renderPage = std::atoi(argv[++i]);
        else if (a == "--dpi" && hasValue) renderDpi = std::clamp(std::atoi(argv[++i]), 20, 600);
        else if (a == "--page-limit" && hasValue) o.pageLimitMs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--max-pixels" && hasValue) o.maxPixels = std::max(1.0, std::atof(argv[++i]));
        else if (a == "--threads" && hasValue) o.threads = std::clamp(std::atoi(argv[++i]), 1, 256);
        else if (a == "--text-pages" && hasValue) o.textPages = std::atol(argv[++i]);
        else if (a == "--text-chars" && hasValue) o.textChars = std::atol(argv[++i]);
        else plain.push_back(a);
    }
    if (plain.size() != 2) {
        std::fprintf(stderr, "usage: zelvora-scantext [options] <document> <text file>\n");
        return BadUse;
    }
    o.document = plain[0];
    o.output = plain[1];
    // A page drawn for the clerk's hit is waited for: it keeps its priority.
    if (renderPage != 0) return render(o.document, renderPage, renderDpi, o.output);
    // Recognition is background work: the clerk's own work goes first.
    setpriority(PRIO_PROCESS, 0, 10);
    if (!layerLines.empty()) return layer(layerLines, o.document, o.output);
    // The engine's and the image library's messages are of no use to anyone here.
    setMsgSeverity(L_SEVERITY_NONE);
    if (endsWithNoCase(o.document, ".pdf")) return pdf(o);
    return picture(o);
}
