#include "library/CommaText.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace CommaText {

namespace {

const QChar kQuote = QLatin1Char('"');
const QChar kComma = QLatin1Char(',');

bool isBlankOrControl(QChar c) { return c.unicode() <= 0x20; }

bool needsQuotes(const QString &entry)
{
    if (entry.isEmpty())
        return true;
    return std::any_of(entry.cbegin(), entry.cend(),
                       [](QChar c) { return isBlankOrControl(c) || c == kQuote || c == kComma; });
}

} // namespace

QStringList Read(const QString &text)
{
    QStringList entries;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && isBlankOrControl(text.at(i)))
            ++i;
    };

    skipBlanks();
    while (i < n) {
        QString entry;
        if (text.at(i) == kQuote) {
            ++i;
            while (i < n) {
                if (text.at(i) == kQuote) {
                    if (i + 1 < n && text.at(i + 1) == kQuote) {
                        entry += kQuote;
                        i += 2;
                        continue;
                    }
                    ++i; // the closing quote
                    break;
                }
                entry += text.at(i++);
            }
            // An unterminated quote runs to the end of the text; every character is kept.
        } else {
            const qsizetype from = i;
            while (i < n && !isBlankOrControl(text.at(i)) && text.at(i) != kComma)
                ++i;
            entry = text.mid(from, i - from);
        }
        entries.append(entry);
        skipBlanks();
        if (i < n && text.at(i) == kComma) {
            ++i;
            skipBlanks();
        }
    }
    return entries;
}

QString Write(const QStringList &entries)
{
    QStringList parts;
    parts.reserve(entries.size());
    for (const QString &entry : entries) {
        if (needsQuotes(entry)) {
            QString quoted = entry;
            quoted.replace(kQuote, QStringLiteral("\"\""));
            parts.append(kQuote + quoted + kQuote);
        } else {
            parts.append(entry);
        }
    }
    return parts.join(kComma);
}

QString AddUnit(const QString &stored, const QString &unit)
{
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The collator orders; entries it ranks equal are told apart by their case-folded text, so
    // only entries differing in letter case alone count as the same unit (the collator also
    // ranks, for instance, control characters as nothing, and must not merge distinct units).
    // The Chinese collation puts Chinese before Latin letters; the order users know from their
    // Chinese Windows has digits and Latin letters first, then Chinese in pinyin order.
    auto hanFirst = [](const QString &s) { return !s.isEmpty() && s.at(0).script() == QChar::Script_Han; };
    auto compare = [&collator, &hanFirst](const QString &a, const QString &b) {
        if (hanFirst(a) != hanFirst(b))
            return hanFirst(a) ? 1 : -1;
        const int c = collator.compare(a, b);
        if (c != 0)
            return c;
        return QString::compare(a, b, Qt::CaseInsensitive);
    };

    QStringList sorted;
    auto addSorted = [&](const QString &entry) {
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), entry,
                                         [&](const QString &a, const QString &b) { return compare(a, b) < 0; });
        if (at != sorted.end() && compare(*at, entry) == 0)
            return; // already held: the first one stays
        sorted.insert(at, entry);
    };

    for (const QString &entry : Read(stored))
        addSorted(entry);
    if (!unit.isEmpty())
        addSorted(unit);
    return Write(sorted);
}

} // namespace CommaText
