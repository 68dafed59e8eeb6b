#pragma once
// The search-word list of both searches: words split from a text at commas (half-width or
// full-width) and blanks, with double quotes around a word that holds either.
#include <QString>
#include <QStringList>

namespace SearchWords {

// A blank is any character up to the space (the space and the control characters). Full-width
// spaces are no blanks.
inline bool isBlank(QChar c) { return c.unicode() <= 0x20; }

// The text without blanks at either end.
QString trimBlanks(const QString &text);

// The words of `text`, in order; "，" counts as ",". Words may repeat and may be empty ("a,,b" gives "a", "", "b"; a
// comma at the start gives an empty first word; a comma at the end adds nothing). A word that
// starts with a double quote runs to the next lone double quote, a doubled one standing for one;
// without a closing quote it runs to the end.
QStringList Split(const QString &text);

} // namespace SearchWords
