#include "library/ListColumns.h"

#include <QCollator>
#include <QLocale>

#include <memory>
#include <unicode/ucol.h>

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

// ICU's collator for Chinese, set as QCollator sets it (Qt reads ICU too): the keys it makes
// order as QCollator compares. One per thread: a collator is not shared across threads.
struct Collator {
    UCollator *c = nullptr;
    explicit Collator(bool numeric)
    {
        UErrorCode status = U_ZERO_ERROR;
        c = ucol_open("zh_CN", &status);
        if (U_FAILURE(status)) c = nullptr;
        if (c && numeric) ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    }
    ~Collator() { if (c) ucol_close(c); }
    Collator(const Collator &) = delete;
    Collator &operator=(const Collator &) = delete;
    // Appends the key of `text`, its closing zero byte included (a key holds no other zero).
    void appendKey(QStringView text, QByteArray &out) const
    {
        if (!c) {
            // No collator: the text's code units, seven bits a byte and never a zero byte.
            for (QChar ch : text) {
                const char16_t u = ch.unicode();
                out.append(char(1 + (u >> 14)));
                out.append(char(1 + ((u >> 7) & 0x7f)));
                out.append(char(1 + (u & 0x7f)));
            }
            out.append('\0');
            return;
        }
        const auto *s = reinterpret_cast<const UChar *>(text.utf16());
        const int n = int(std::min<qsizetype>(text.size(), 1 << 28));
        uint8_t buffer[512];
        int32_t needed = ucol_getSortKey(c, s, n, buffer, int32_t(sizeof buffer));
        if (needed <= int32_t(sizeof buffer)) {
            out.append(reinterpret_cast<const char *>(buffer), needed);
            return;
        }
        const qsizetype at = out.size();
        out.resize(at + needed);
        needed = ucol_getSortKey(c, s, n, reinterpret_cast<uint8_t *>(out.data() + at), needed);
        out.resize(at + needed);
    }
};

const Collator &collatorFor(bool numeric)
{
    static thread_local Collator plain(false), withNumbers(true);
    return numeric ? withNumbers : plain;
}

} // namespace

QByteArray NameOrderKey(QStringView text)
{
    QByteArray key;
    collatorFor(true).appendKey(text, key);
    return key;
}

QByteArray CallCodeOrderKey(const QString &callCode)
{
    // CompareCallCodeOrderTexts run by run: a number (tag 1) before text (tag 2) at the same place,
    // a number by its length without leading zeros and then its digits, text by its collation key
    // and then its own code units (never zero: CallCodeOrderText leaves control characters out);
    // the shorter of two equal beginnings first.
    const QString x = CallCodeOrderText(callCode);
    QByteArray key;
    key.reserve(x.size() * 4 + 8);
    qsizetype i = 0;
    while (i < x.size()) {
        const bool digits = asciiDigit(x.at(i));
        qsizetype e = i;
        while (e < x.size() && asciiDigit(x.at(e)) == digits) ++e;
        QStringView run = QStringView(x).mid(i, e - i);
        if (digits) {
            while (run.size() > 1 && run.front() == QLatin1Char('0')) run = run.mid(1);
            key.append('\1');
            const quint32 n = quint32(run.size());
            for (int shift = 24; shift >= 0; shift -= 8) key.append(char((n >> shift) & 0xff));
            for (QChar c : run) key.append(char(c.unicode()));
        } else {
            key.append('\2');
            collatorFor(false).appendKey(run, key);
            for (QChar c : run) {
                key.append(char(c.unicode() >> 8));
                key.append(char(c.unicode() & 0xff));
            }
            key.append('\0');
            key.append('\0');
        }
        i = e;
    }
    return key;
}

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
