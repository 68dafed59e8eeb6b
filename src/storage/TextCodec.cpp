#include "storage/TextCodec.h"

#include <QtEndian>
#include <QtGlobal>

#include <iconv.h>
#include <memory>

namespace {

constexpr int kTrailSpan = 0xFF - 0x40; // trail byte values 0x40..0xFE, 0x7F left unused
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kPairPlane = 0xF0000; // private-use plane for pairs outside the user-defined areas
constexpr char16_t kNone = 0;

inline int pairIndex(unsigned char lead, unsigned char trail)
{
    return (lead - 0x81) * kTrailSpan + (trail - 0x40);
}

// The Windows code points of GBK's user-defined areas, or 0 outside them.
char32_t userDefinedCodePoint(unsigned char lead, unsigned char trail)
{
    if (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1)
        return 0xE000 + (lead - 0xAA) * 94 + (trail - 0xA1);
    if (lead >= 0xF8 && lead <= 0xFE && trail >= 0xA1)
        return 0xE234 + (lead - 0xF8) * 94 + (trail - 0xA1);
    if (lead >= 0xA1 && lead <= 0xA7 && trail <= 0xA0)
        return 0xE4C6 + (lead - 0xA1) * 96 + (trail < 0x7F ? trail - 0x40 : trail - 0x41);
    return 0;
}

// Both directions as tables, filled once from the system's GBK converter. iconv itself is far
// too slow for text it cannot convert: each refused character costs it tens of microseconds.
struct Tables {
    char32_t pair[126 * kTrailSpan];   // lead 0x81..0xFE, trail 0x40..0xFE
    char32_t single[128];              // bytes 0x80..0xFF standing alone
    char16_t encode[0x10000];          // BMP code point -> GBK: kNone, one byte (< 0x100) or lead << 8 | trail
};

// One conversion of a short input; the output bytes, or empty when iconv refused any of it.
QByteArray convertOne(iconv_t cd, const char *in, size_t inLength)
{
    char buffer[16];
    char *src = const_cast<char *>(in);
    char *dst = buffer;
    size_t srcLeft = inLength;
    size_t dstLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1) || srcLeft != 0) return QByteArray();
    if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == size_t(-1)) return QByteArray();
    return QByteArray(buffer, dst - buffer);
}

// The one code point of a UTF-32LE output, or 0 when it is not exactly one.
char32_t oneCodePoint(const QByteArray &utf32)
{
    if (utf32.size() != 4) return 0;
    return qFromLittleEndian<quint32>(utf32.constData());
}

std::unique_ptr<Tables> buildTables()
{
    auto t = std::make_unique<Tables>();
    std::fill(std::begin(t->pair), std::end(t->pair), kReplacement);
    std::fill(std::begin(t->single), std::end(t->single), kReplacement);
    std::fill(std::begin(t->encode), std::end(t->encode), kNone);

    iconv_t toUtf32 = iconv_open("UTF-32LE", "GBK");
    iconv_t toGbk = iconv_open("GBK", "UTF-32LE");
    if (toUtf32 == iconv_t(-1) || toGbk == iconv_t(-1)) {
        qWarning("GBK conversion is not available: non-ASCII text cannot be converted");
        if (toUtf32 != iconv_t(-1)) iconv_close(toUtf32);
        if (toGbk != iconv_t(-1)) iconv_close(toGbk);
        return t;
    }

    for (int b = 0x80; b <= 0xFF; ++b) {
        const char byte = char(b);
        if (const char32_t cp = oneCodePoint(convertOne(toUtf32, &byte, 1))) t->single[b - 0x80] = cp;
    }
    for (int cp = 0x80; cp <= 0xFFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        char in[4];
        qToLittleEndian<quint32>(quint32(cp), in);
        const QByteArray out = convertOne(toGbk, in, 4);
        if (out.size() == 1) t->encode[cp] = char16_t(uchar(out[0]));
        else if (out.size() == 2) t->encode[cp] = char16_t(uchar(out[0]) << 8 | uchar(out[1]));
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (!Gbk::isTrailByte(uchar(trail))) continue;
            const char in[2] = {char(lead), char(trail)};
            char32_t &slot = t->pair[pairIndex(uchar(lead), uchar(trail))];
            if (const char32_t cp = oneCodePoint(convertOne(toUtf32, in, 2))) {
                slot = cp;
                continue;
            }
            // No GBK character: a private-use character that encodes back to the same bytes.
            const char32_t uda = userDefinedCodePoint(uchar(lead), uchar(trail));
            if (uda != 0 && t->encode[uda] == kNone) {
                slot = uda;
                t->encode[uda] = char16_t(lead << 8 | trail);
            } else {
                slot = kPairPlane + char32_t(lead << 8 | trail);
            }
        }
    }
    iconv_close(toUtf32);
    iconv_close(toGbk);
    return t;
}

const Tables &tables()
{
    static const std::unique_ptr<Tables> t = buildTables();
    return *t;
}

// GBK bytes of one code point; 0 bytes when GBK lacks it.
inline int encodeCodePoint(const Tables &t, char32_t cp, char *out)
{
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp <= 0xFFFF) {
        const char16_t e = t.encode[cp];
        if (e == kNone) return 0;
        if (e < 0x100) {
            out[0] = char(e);
            return 1;
        }
        out[0] = char(e >> 8);
        out[1] = char(e & 0xFF);
        return 2;
    }
    // A pair without a GBK character, as toUnicode gave it.
    const char32_t v = cp - kPairPlane;
    if (cp < kPairPlane || v > 0xFFFF) return 0;
    const auto lead = uchar(v >> 8), trail = uchar(v & 0xFF);
    if (!Gbk::isLeadByte(lead) || !Gbk::isTrailByte(trail) || t.pair[pairIndex(lead, trail)] != cp) return 0;
    out[0] = char(lead);
    out[1] = char(trail);
    return 2;
}

// Calls sink(bytes, count, codePoint) for each character of the text; count is 0 for a character
// that GBK lacks.
template <typename Sink>
void encode(const QString &text, Sink sink)
{
    const Tables &t = tables();
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    char bytes[2];
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = s[i];
        if (QChar::isHighSurrogate(cp) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]))
            cp = QChar::surrogateToUcs4(char16_t(cp), s[++i]);
        else if (QChar::isSurrogate(cp))
            cp = kReplacement; // a lone half of a pair is no character
        sink(bytes, encodeCodePoint(t, cp, bytes), cp);
    }
}

} // namespace

namespace Gbk {

QByteArray fromUnicode(const QString &text)
{
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    char *p = out.data();
    encode(text, [&p](const char *bytes, int k, char32_t) {
        if (k == 0) {
            *p++ = '?';
            return;
        }
        p[0] = bytes[0];
        if (k == 2) p[1] = bytes[1];
        p += k;
    });
    out.truncate(p - out.constData());
    return out;
}

QByteArray fromUnicodeWithReferences(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    encode(text, [&out](const char *bytes, int k, char32_t cp) {
        // Nothing beyond the Basic Multilingual Plane is written as GBK bytes in a page.
        if (k == 0 || cp > 0xFFFF) {
            out += "&#";
            out += QByteArray::number(uint(cp));
            out += ';';
        } else {
            out.append(bytes, k);
        }
    });
    return out;
}

QString toUnicode(const QByteArray &bytes)
{
    const Tables &t = tables();
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype n = bytes.size();
    // Each byte gives at most one UTF-16 unit: a pair gives one or two.
    QString out(n, Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    auto put = [&p](char32_t cp) {
        if (cp > 0xFFFF) {
            *p++ = QChar::highSurrogate(cp);
            *p++ = QChar::lowSurrogate(cp);
        } else {
            *p++ = char16_t(cp);
        }
    };
    qsizetype i = 0;
    while (i < n) {
        const uchar c = b[i];
        if (c < 0x80) {
            *p++ = c;
            ++i;
        } else if (isLeadByte(c) && i + 1 < n && isTrailByte(b[i + 1])) {
            put(t.pair[pairIndex(c, b[i + 1])]);
            i += 2;
        } else {
            put(t.single[c - 0x80]);
            ++i;
        }
    }
    out.truncate(p - reinterpret_cast<const char16_t *>(out.constData()));
    return out;
}

int byteLength(const QString &text)
{
    qsizetype length = 0;
    encode(text, [&length](const char *, int k, char32_t) { length += k == 0 ? 1 : k; });
    return int(length);
}

} // namespace Gbk
