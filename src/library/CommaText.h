#pragma once
#include <QString>
#include <QStringList>

// Comma text: a list of entries in one line, as the `CallUnit` setting keeps the remembered
// issuing units. The reading rules are those of the Windows string lists, so values written by
// the original program read the same.
namespace CommaText {

// Splits a comma text into its entries. Blanks and control characters before an entry are
// skipped; an entry beginning with a double quote runs to its closing quote (a doubled quote
// stands for one), any other up to the next comma, blank or control character. An empty entry
// between two commas is read as an empty text.
QStringList Read(const QString &text);

// Joins entries with ","; an entry with a blank, control character, comma or double quote, and
// an empty entry, is written in double quotes with its quotes doubled.
QString Write(const QStringList &entries);

// The stored `CallUnit` value with one more unit: read into a list sorted in the Chinese locale
// (pinyin order, letter case ignored) that holds no two entries equal but for letter case (the
// first one read is kept), the unit added unless present, written back.
QString AddUnit(const QString &stored, const QString &unit);

} // namespace CommaText
