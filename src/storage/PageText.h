#pragma once
// The text of an HTML page as the browser shows it, read straight from the page's bytes: no tags,
// attributes, comments, script or style; character references decoded; inline tags (font, span, b,
// a, ...) vanish so that a word runs on across them, block tags (p, div, td, br, ...) end a line;
// blanks collapse as the browser collapses them, and a line break of the source between two
// Chinese characters is no blank at all. The text keeps the page's own bytes (GBK or UTF-8), so the
// matcher, the content index and the hit view's marking compare it as they compare a text file;
// a reference is written in the page's encoding. Nothing after a zero byte.
//
// One reader for every use, so the search, the index and the marking never disagree on what a page
// says.
#include "storage/Encoding.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace PageText {

// Where an output byte came from in the page: the bytes [start, end) of the source (one byte, or
// a whole reference, or a run of blanks).
struct Source {
    qsizetype start;
    qsizetype end;
};

// Writes the page's visible text to `out` (room for `size` bytes at least: the text is never
// longer than the page) and returns its length. `encoding` is what the page declares
// (Encoding::Declared with page = true). With `sources`, one entry per output byte is appended.
qsizetype Extract(const char *data, qsizetype size, Encoding::Kind encoding, char *out,
                  std::vector<Source> *sources = nullptr);

// The same into a byte array.
QByteArray Extract(QByteArrayView page, Encoding::Kind encoding, std::vector<Source> *sources = nullptr);

// The page's text, its encoding taken from its own declaration.
QByteArray Extract(QByteArrayView page);

} // namespace PageText
