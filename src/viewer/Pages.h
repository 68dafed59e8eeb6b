#pragma once
// The wrapper pages that show a text file or a picture in the browser pane, and the marking of
// search words in red. The search-hit view uses the same three.
#include "storage/Encoding.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace Pages {

// The generated page, replaced at every use and never deleted. It lives in the user's own page
// folder, never in the library: writing into the library would go through whatever a library
// holds under that name.
inline constexpr const char *kGeneratedPageName = "KVZ_MRQ_MRQ_MRQ_MRQ.HTML";

// The folder of the generated pages: "pages" in the user's cache folder of the program.
QString PageFolder();
// Where the generated page is written.
QString GeneratedPagePath();

// The line as text of a page: "&", "<" and ">" as character references, every word marked as
// MarkWords marks it (nullptr: none), the marks never inside a reference.
QByteArray TextLineForPage(const QByteArray &line, const QStringList *words, Encoding::Kind encoding);

// Wraps every occurrence of each word, in list order, in <font color="red"> ... </font>.
// GBK bytes in, GBK bytes out; an occurrence counts only on a character boundary.
QByteArray MarkWords(const QByteArray &line, const QList<QByteArray> &words);

// Converts the words to GBK and marks. A word that GBK cannot write is not in GBK text.
QByteArray MarkWords(const QByteArray &line, const QStringList &words);

// Marks in the reading of the text's encoding: UTF-8 words on UTF-8 character boundaries for Utf8,
// GBK words as above for Gbk and Other, and for Undeclared each word in both forms, each form on
// the boundaries of its own reading (as the full-text search finds them).
QByteArray MarkWords(const QByteArray &line, const QStringList &words, Encoding::Kind encoding);

// A whole file marked line by line in the encoding it declares (`page`: it is a page, whose charset
// declaration counts), every line ended by CR LF, as the marked copies of a hit are written.
QByteArray MarkFileLines(const QByteArray &fileBytes, const QStringList &words, bool page);

// A page with every word marked where the reader sees it: in the page's text only (never in a
// tag, an attribute, a comment, script or style), a word across inline tags marked piece by piece.
// The page's other bytes stay as they are, its lines ended by CR LF.
QByteArray MarkPage(const QByteArray &pageBytes, const QStringList &words);

// Writes the text page for the file (its lines as text, see TextLineForPage) as the generated
// page and returns the page's full path.
// A UTF-8 text file gives a page that declares UTF-8; every other file gives the GBK page, its
// bytes as they are. words == nullptr: no marking. Throws ZError when the file cannot be read or the page written.
QString MakeTextPage(const QString &textFilePath, const QStringList *words = nullptr);

// Writes the image page for the picture as the generated page and returns the page's full path. Throws ZError when the page cannot be written.
QString MakeImagePage(const QString &pictureFilePath);

// The image page of a scanned picture with the text recognised from it below, its lines marked
// with the words (UTF-8 text with a byte-order mark, as the recognition writes it). Throws ZError
// when the text cannot be read or the page cannot be written.
QString MakeScanPage(const QString &pictureFilePath, const QString &textFilePath, const QStringList *words);

// One page of a scanned PDF as its hit shows it: the page's picture (drawn at `dpi`), the boxes
// around the words found on it (in points from its top left corner) and its recognised lines.
struct ScanHitPicture {
    int number = 0; // the page, from 1
    QString picture;
    int dpi = 100;
    double width = 0, height = 0; // the page in points
    struct Box {
        double left = 0, top = 0, right = 0, bottom = 0;
    };
    QList<Box> marks;
    QStringList lines;
};

// The hit page of a scanned PDF: each page with its words framed in red, then the text recognised
// on those pages with the words marked. Throws ZError when the page cannot be written.
QString MakeScanHitPage(const QList<ScanHitPicture> &pages, const QStringList &words);

} // namespace Pages
