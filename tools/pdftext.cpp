// Writes the text of one PDF document to a file, as UTF-8 with a byte-order mark:
//
//   zelvora-pdftext <pdf file> <text file>
//
// The full-text search runs it in a process of its own under a time limit, so that a document
// that makes the PDF library hang or crash costs that one document and nothing else.
//
// Exit status: 0 text written (only the mark when the document has no text layer, as a scan);
// 2 the document cannot be read (damaged, not a PDF); 3 it needs a password; 1 wrong arguments or
// the text file cannot be written.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The library's complaints about a damaged file are of no use to anyone here.
void quiet(const std::string &, void *) {}

bool writeAll(std::FILE *out, const char *data, size_t size)
{
    return size == 0 || std::fwrite(data, 1, size, out) == size;
}

bool isCjk(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

char32_t firstOf(const poppler::ustring &s)
{
    if (s.empty()) return 0;
    if (s.size() >= 2 && isHigh(s[0]) && isLow(s[1])) return 0x10000 + ((char32_t(s[0]) - 0xD800) << 10) + (s[1] - 0xDC00);
    return s[0];
}

char32_t lastOf(const poppler::ustring &s)
{
    if (s.empty()) return 0;
    const size_t n = s.size();
    if (n >= 2 && isHigh(s[n - 2]) && isLow(s[n - 1])) return 0x10000 + ((char32_t(s[n - 2]) - 0xD800) << 10) + (s[n - 1] - 0xDC00);
    return s[n - 1];
}

using Pair = std::pair<poppler::ustring, poppler::ustring>;

// Two Chinese words on one line further apart than about a character's width have a real blank
// between them (joint organs, "中共中央办公厅　　国务院办公厅"); the layout's own gaps between
// characters are a fraction of that. The page's text has one blank for either, so the blank
// between such words becomes a full-width one, which the reading keeps while it drops the
// layout's. For every pair of neighbouring words, in the order the page gives them, whether their
// gap is wide.
std::map<Pair, std::vector<bool>> wordGaps(const poppler::page &page)
{
    std::map<Pair, std::vector<bool>> gaps;
    const std::vector<poppler::text_box> words = page.text_list();
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        const poppler::text_box &a = words[i], &b = words[i + 1];
        const poppler::ustring ta = a.text(), tb = b.text();
        if (ta.empty() || tb.empty() || a.rotation() != 0 || b.rotation() != 0) continue;
        if (!isCjk(lastOf(ta)) || !isCjk(firstOf(tb))) continue;
        const poppler::rectf ra = a.bbox(), rb = b.bbox();
        // One line: the boxes overlap in height by most of the smaller one.
        const double overlap = std::min(ra.bottom(), rb.bottom()) - std::max(ra.top(), rb.top());
        if (overlap < 0.5 * std::min(ra.height(), rb.height())) continue;
        const double gap = rb.left() - ra.right();
        if (gap <= 0) continue;
        const double charWidth = std::max(a.char_bbox(ta.size() - 1).width(), b.char_bbox(0).width());
        gaps[{ta, tb}].push_back(charWidth > 0 && gap >= 0.6 * charWidth);
    }
    // Only the pairs with a wide gap matter.
    for (auto it = gaps.begin(); it != gaps.end();)
        it = std::find(it->second.begin(), it->second.end(), true) == it->second.end() ? gaps.erase(it) : std::next(it);
    return gaps;
}

bool blankAt(const poppler::ustring &s, size_t i) { return i < s.size() && (s[i] == u' ' || s[i] == u'\t'); }

// The page's text with the blanks between words far apart made full-width (see wordGaps).
void markWideGaps(poppler::ustring &text, const std::map<Pair, std::vector<bool>> &gaps)
{
    if (gaps.empty()) return;
    // Each run of blanks inside a line: [start, end).
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < text.size();) {
        if (!blankAt(text, i)) {
            ++i;
            continue;
        }
        size_t j = i;
        while (blankAt(text, j)) ++j;
        if (i > 0 && j < text.size()) runs.emplace_back(i, j);
        i = j;
    }
    std::vector<size_t> wide; // the runs to make full-width
    for (const auto &[pair, flags] : gaps) {
        const poppler::ustring &a = pair.first, &b = pair.second;
        std::vector<size_t> found;
        for (size_t r = 0; r < runs.size(); ++r) {
            const auto [s, e] = runs[r];
            if (s >= a.size() && text.compare(s - a.size(), a.size(), a) == 0 && text.compare(e, b.size(), b) == 0) found.push_back(r);
        }
        // The same words may stand side by side more than once: matched in order when the page's
        // text has as many, otherwise only when every one of them is wide.
        const bool all = std::find(flags.begin(), flags.end(), false) == flags.end();
        for (size_t k = 0; k < found.size(); ++k)
            if (found.size() == flags.size() ? flags[k] : all) wide.push_back(found[k]);
    }
    std::sort(wide.begin(), wide.end());
    wide.erase(std::unique(wide.begin(), wide.end()), wide.end());
    for (auto it = wide.rbegin(); it != wide.rend(); ++it) {
        const auto [s, e] = runs[*it];
        text.replace(s, e - s, 1, char16_t(0x3000));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zelvora-pdftext <pdf file> <text file>\n");
        return 1;
    }
    poppler::set_debug_error_function(quiet, nullptr);

    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(argv[1]));
    if (!doc) return 2;
    if (doc->is_locked()) return 3;

    std::FILE *out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    bool ok = writeAll(out, "\xEF\xBB\xBF", 3);
    const int pages = doc->pages();
    for (int i = 0; ok && i < pages; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page) continue;
        poppler::ustring raw = page->text(poppler::rectf(), poppler::page::raw_order_layout);
        markWideGaps(raw, wordGaps(*page));
        std::vector<char> text = raw.to_utf8();
        // A zero byte ends a text for the search; the document's text never means one.
        std::erase(text, '\0');
        // A page of a scan gives nothing but its page break.
        if (std::all_of(text.begin(), text.end(), [](char c) { return c == '\f' || c == '\n' || c == '\r' || c == ' '; }))
            continue;
        // Pages stay apart, so that no word runs from one into the next.
        if (text.back() != '\f') text.push_back('\f');
        ok = writeAll(out, text.data(), text.size());
    }
    if (std::fclose(out) != 0) ok = false;
    return ok ? 0 : 1;
}
