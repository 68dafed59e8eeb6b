/*
 * Cuts a typed text into search words in one pass from left to right: trimBlanks takes the blanks
 * off both ends, then Split reads a plain or quoted word and the separator behind it until the
 * text is used up.
 */
#include "search/SearchWords.h"

namespace SearchWords {

QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start))) ++start;
    while (end > start && isBlank(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

QStringList Split(const QString &input)
{
    const QString text = trimBlanks(input);
    const QChar quote = QLatin1Char('"');
    // A Chinese input method types the full-width comma; it separates words as the comma does.
    const auto isComma = [](QChar c) { return c == QLatin1Char(',') || c == QChar(0xFF0C); };
    const qsizetype n = text.size();
    QStringList words;
    qsizetype p = 0;
    auto skipBlanks = [&] {
        while (p < n && isBlank(text.at(p))) ++p;
    };

    skipBlanks();
    // Each turn moves on, even for an empty word: blanks are already skipped here, so a plain word
    // that ends at once ends at a comma, which is then passed.
    while (p < n) {
        QString word;
        if (text.at(p) == quote) {
            ++p;
            while (p < n) {
                if (text.at(p) == quote) {
                    // So "a""b" is the one word a"b, while "a"b gives two words, a and b.
                    if (p + 1 < n && text.at(p + 1) == quote) {
                        word += quote;
                        p += 2;
                        continue;
                    }
                    ++p; // the closing quote
                    break;
                }
                word += text.at(p++);
            }
        } else {
            const qsizetype start = p;
            while (p < n && !isBlank(text.at(p)) && !isComma(text.at(p))) ++p;
            word = text.mid(start, p - start);
        }
        words.append(word);
        skipBlanks();
        if (p < n && isComma(text.at(p))) {
            ++p;
            skipBlanks();
        }
    }
    return words;
}

} // namespace SearchWords
