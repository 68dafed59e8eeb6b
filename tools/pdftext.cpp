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
#include <memory>
#include <string>
#include <vector>

namespace {

// The library's complaints about a damaged file are of no use to anyone here.
void quiet(const std::string &, void *) {}

bool writeAll(std::FILE *out, const char *data, size_t size)
{
    return size == 0 || std::fwrite(data, 1, size, out) == size;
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
        std::vector<char> text = page->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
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
