#pragma once
// The text of PDF documents for the full-text search, extracted once per file and kept in a cache
// in the user's cache folder, keyed by the file's path, size and modification time.
#include <QString>

namespace PdfText {

// The cached text file (UTF-8 with a byte-order mark) of the PDF at `pdfPath`, extracted first when
// the cache has none for the file as it is now. Empty when the file has no text (a scan), is
// damaged or protected, or the extraction failed or took too long.
QString CachedTextFile(const QString &pdfPath);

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

// How long one extraction may take before the tool is ended (the file then has no hit and is
// tried again next time). Default 30 seconds.
int TimeLimit();
void SetTimeLimit(int milliseconds);

// How often this program has run the tool so far.
qint64 ToolRuns();

} // namespace PdfText
