// Placeholder until the extraction lands: no PDF has text.
#include "search/PdfText.h"

namespace PdfText {
QString CachedTextFile(const QString &) { return QString(); }
} // namespace PdfText
