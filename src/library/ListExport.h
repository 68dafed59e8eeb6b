#pragma once
// The shown list (or a search's results) written out for reports: every detail of each document
// and its validity, as a .csv file (UTF-8 with a byte order mark, so that Excel reads the Chinese)
// or an .xlsx workbook. Nothing here shows anything; the writes are checked and never leave half a
// file in place.
#include "storage/LawDatabase.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace ListExport {

// The column headings, and one row of texts per document in the order of `ids` (a document gone
// meanwhile is left out).
QStringList Headings();
std::vector<QStringList> Rows(AdoConnection &db, const QStringList &ids);

// The bytes of the two formats.
QByteArray CsvBytes(const QStringList &headings, const std::vector<QStringList> &rows);
QByteArray XlsxBytes(const QStringList &headings, const std::vector<QStringList> &rows);

// Writes `ids` to `path`: .xlsx by its extension, anything else as .csv. Throws ZError in Chinese.
void Write(AdoConnection &db, const QStringList &ids, const QString &path);

} // namespace ListExport
