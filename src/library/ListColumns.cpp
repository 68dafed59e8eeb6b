#include "library/ListColumns.h"

#include <QCollator>
#include <QLocale>

namespace ListColumns {

namespace {

bool asciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

QChar plainChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 0xFF10 && u <= 0xFF19) return QChar(char16_t(u'0' + (u - 0xFF10))); // full-width digits
    switch (u) {
    case u'[': case u'［': case u'(': case u'（': case u'【': case u'〖': return QChar(u'〔');
    case u']': case u'］': case u')': case u'）': case u'】': case u'〗': return QChar(u'〕');
    default: return c;
    }
}

} // namespace

QString CallCodeOrderText(const QString &callCode)
{
    QString out;
    out.reserve(callCode.size());
    for (qsizetype i = 0; i < callCode.size(); ++i) {
        const QChar c = plainChar(callCode.at(i));
        if (c.isSpace() || c.category() == QChar::Other_Control) continue;
        // "〔2024〕第12号" is the same number as "〔2024〕12号".
        if (c == QChar(u'第') && !out.isEmpty() && out.back() == QChar(u'〕') && i + 1 < callCode.size()
            && asciiDigit(plainChar(callCode.at(i + 1))))
            continue;
        out.append(c);
    }
    return out;
}

int CompareCallCodes(const QString &a, const QString &b)
{
    return CompareCallCodeOrderTexts(CallCodeOrderText(a), CallCodeOrderText(b));
}

int CompareCallCodeOrderTexts(const QString &x, const QString &y)
{
    // Split into runs of digits and of other text: digits compare by value (leading zeros left
    // out, then by length), text by the collator of Chinese reading.
    static thread_local QCollator collator = [] {
        QCollator c{QLocale(QLocale::Chinese, QLocale::China)};
        return c;
    }();
    qsizetype i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        const bool dx = asciiDigit(x.at(i)), dy = asciiDigit(y.at(j));
        if (dx != dy) return dx ? -1 : 1; // a number before text at the same place
        qsizetype ei = i, ej = j;
        while (ei < x.size() && asciiDigit(x.at(ei)) == dx) ++ei;
        while (ej < y.size() && asciiDigit(y.at(ej)) == dy) ++ej;
        const QStringView px = QStringView(x).mid(i, ei - i), py = QStringView(y).mid(j, ej - j);
        int c = 0;
        if (dx) {
            qsizetype zx = 0, zy = 0;
            while (zx < px.size() - 1 && px.at(zx) == QLatin1Char('0')) ++zx;
            while (zy < py.size() - 1 && py.at(zy) == QLatin1Char('0')) ++zy;
            const QStringView nx = px.mid(zx), ny = py.mid(zy);
            c = nx.size() != ny.size() ? (nx.size() < ny.size() ? -1 : 1) : nx.compare(ny);
        } else {
            c = collator.compare(px, py);
            if (c == 0) c = px.compare(py);
        }
        if (c != 0) return c < 0 ? -1 : 1;
        i = ei;
        j = ej;
    }
    if (i < x.size()) return 1;
    if (j < y.size()) return -1;
    return 0;
}

QString DateShown(const QString &stored, DateStyle style)
{
    for (QChar c : stored)
        if (!asciiDigit(c)) return stored;
    const qsizetype n = stored.size();
    if (n != 4 && n != 6 && n != 8) return stored;
    const QString year = stored.left(4);
    if (style == DateStyle::Dashes) {
        if (n == 4) return year;
        if (n == 6) return year + QLatin1Char('-') + stored.mid(4, 2);
        return year + QLatin1Char('-') + stored.mid(4, 2) + QLatin1Char('-') + stored.mid(6, 2);
    }
    QString out = year + QChar(u'年');
    if (n >= 6) out += QString::number(stored.mid(4, 2).toInt()) + QChar(u'月');
    if (n == 8) out += QString::number(stored.mid(6, 2).toInt()) + QChar(u'日');
    return out;
}

DateStyle DateStyleFrom(const QString &setting)
{
    return setting.trimmed().compare(QLatin1String("chinese"), Qt::CaseInsensitive) == 0 ? DateStyle::Chinese
                                                                                       : DateStyle::Dashes;
}

QString DateStyleName(DateStyle style)
{
    return style == DateStyle::Chinese ? QStringLiteral("chinese") : QStringLiteral("dashes");
}

} // namespace ListColumns
