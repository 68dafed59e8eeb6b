#pragma once
// The text of PDF documents for the full-text search, extracted once per file and kept in a cache
// in the user's cache folder, keyed by the file's path, size and modification time.
#include <QString>
#include <QStringList>
#include <atomic>

namespace PdfText {

// The cached text file (UTF-8 with a byte-order mark) of the PDF at `pdfPath`, extracted first when
// the cache has none for the file as it is now. Empty when the file has no text (a scan), is
// damaged or protected, or the extraction failed or took too long. Once `cancel` is set a running
// extraction is ended (and nothing is remembered for the file).
QString CachedTextFile(const QString &pdfPath, const std::atomic<bool> *cancel = nullptr);

// A PDF's extracted text (UTF-8, pages apart by form feeds) as the reader reads it: no blank between
// two Chinese characters, or between one and a digit, that only the layout put there; the lines of
// a paragraph joined (with a blank between Latin words), words hyphenated at a line's end whole
// again; paragraphs end in a line break. The cache keeps texts in this form.
QByteArray ReadingText(const QByteArray &utf8);

// True when the PDF is encrypted (its trailer names an /Encrypt dictionary). Whether it then has
// text depends on the password: one that only restricts printing or copying still gives it.
bool IsEncrypted(const QString &pdfPath);

// True when the cache holds an answer for the file as it is now (its text, or that it has none).
bool IsSettled(const QString &pdfPath);

// Puts the text of every listed PDF into the cache, `processes` extractions at a time (0: one per
// processor); the files already cached cost nothing. Once `cancel` is set no further one starts.
// For many files at once, as at import or before a search.
void ExtractAll(const QStringList &pdfPaths, int processes = 0, const std::atomic<bool> *cancel = nullptr);

// The cache folder: QStandardPaths::CacheLocation + "/pdftext" unless set (an empty path restores
// that).
QString CacheFolder();
void SetCacheFolder(const QString &path);

// The extraction tool, "zelvora-pdftext" beside the program or in the installation's libexec
// folder unless set (an empty path restores that).
QString ToolPath();
// Where the tool lies for a program in `programDir`: beside it (the build tree, a portable folder),
// else in the installation's libexec folder.
QString ToolPathFor(const QString &programDir);
void SetToolPath(const QString &path);

// How long one extraction may take before the tool is ended: the file then has no text, and is
// tried again only once it has changed. Default 30 seconds.
int TimeLimit();
void SetTimeLimit(int milliseconds);

// How often this program has run the tool so far.
qint64 ToolRuns();

} // namespace PdfText
