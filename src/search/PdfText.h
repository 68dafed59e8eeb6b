#pragma once
// The text of PDF documents for the full-text search, extracted once per file and kept in a cache
// in the user's cache folder, keyed by the file's path, size and modification time.
#include <QString>

namespace PdfText {

// The cached text file (UTF-8 with a byte-order mark) of the PDF at `pdfPath`, extracted first when
// the cache has none for the file as it is now. Empty when the file has no text (a scan), is
// damaged or protected, or the extraction failed or took too long.
QString CachedTextFile(const QString &pdfPath);

} // namespace PdfText
