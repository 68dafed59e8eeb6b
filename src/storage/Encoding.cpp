#include "storage/Encoding.h"

#include "storage/TextCodec.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <cstring>

namespace Encoding {

namespace {

inline unsigned char at(QByteArrayView v, qsizetype i) { return static_cast<unsigned char>(v[i]); }

inline bool isContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that starts none.
inline int utf8Length(unsigned char b)
{
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool startsWithNoCase(QByteArrayView text, qsizetype pos, const char *word)
{
    const qsizetype n = qsizetype(std::strlen(word));
    if (pos + n > text.size()) return false;
    for (qsizetype i = 0; i < n; ++i)
        if (lower(text[pos + i]) != word[i]) return false;
    return true;
}

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

QByteArray lowered(QByteArrayView v)
{
    QByteArray out(v.data(), v.size());
    for (char &c : out) c = lower(c);
    return out;
}

// The charset named in a content value such as "text/html; charset=utf-8".
QByteArrayView charsetInContent(QByteArrayView content)
{
    for (qsizetype i = 0; i + 7 <= content.size(); ++i) {
        if (!startsWithNoCase(content, i, "charset")) continue;
        qsizetype j = i + 7;
        while (j < content.size() && isSpace(content[j])) ++j;
        if (j >= content.size() || content[j] != '=') continue;
        ++j;
        while (j < content.size() && isSpace(content[j])) ++j;
        if (j >= content.size()) return {};
        if (content[j] == '"' || content[j] == '\'') {
            const char quote = content[j++];
            const qsizetype end = content.indexOf(quote, j);
            return end < 0 ? QByteArrayView() : content.sliced(j, end - j);
        }
        qsizetype end = j;
        while (end < content.size() && !isSpace(content[end]) && content[end] != ';') ++end;
        return content.sliced(j, end - j);
    }
    return {};
}

// Reads the attributes of one <meta ...> tag that starts at `pos` (just after "<meta"). Returns the
// charset the tag declares, or an empty view. `pos` is left after the tag.
QByteArrayView metaCharset(QByteArrayView head, qsizetype &pos)
{
    QByteArrayView charset;
    QByteArrayView content;
    bool pragma = false;
    const qsizetype n = head.size();
    while (pos < n) {
        while (pos < n && (isSpace(head[pos]) || head[pos] == '/')) ++pos;
        if (pos >= n || head[pos] == '>') break;
        const qsizetype nameStart = pos;
        while (pos < n && !isSpace(head[pos]) && head[pos] != '=' && head[pos] != '>' && head[pos] != '/') ++pos;
        const QByteArray name = lowered(head.sliced(nameStart, pos - nameStart));
        while (pos < n && isSpace(head[pos])) ++pos;
        QByteArrayView value;
        if (pos < n && head[pos] == '=') {
            ++pos;
            while (pos < n && isSpace(head[pos])) ++pos;
            if (pos < n && (head[pos] == '"' || head[pos] == '\'')) {
                const char quote = head[pos++];
                const qsizetype end = head.indexOf(quote, pos);
                if (end < 0) { pos = n; break; } // cut off by the window: nothing certain
                value = head.sliced(pos, end - pos);
                pos = end + 1;
            } else {
                const qsizetype start = pos;
                while (pos < n && !isSpace(head[pos]) && head[pos] != '>') ++pos;
                value = head.sliced(start, pos - start);
            }
        }
        if (name == "charset" && charset.isEmpty()) charset = value;
        else if (name == "content" && content.isEmpty()) content = value;
        else if (name == "http-equiv") pragma = lowered(value).trimmed() == "content-type";
    }
    if (pos < n) ++pos; // the '>'
    if (!charset.isEmpty()) return charset;
    if (pragma) return charsetInContent(content);
    return {};
}

// The charset declared in the first bytes of a page, as the browser's prescan finds it: the first
// <meta> tag outside comments that names one.
QByteArrayView declaredCharset(QByteArrayView head)
{
    head = head.first(std::min(head.size(), kDeclarationWindow));
    qsizetype i = 0;
    const qsizetype n = head.size();
    while (i < n) {
        const qsizetype lt = head.indexOf('<', i);
        if (lt < 0) break;
        if (head.sliced(lt).startsWith("<!--")) {
            const qsizetype end = head.indexOf("-->", lt + 4);
            if (end < 0) break;
            i = end + 3;
            continue;
        }
        if (startsWithNoCase(head, lt, "<meta") && lt + 5 < n && (isSpace(head[lt + 5]) || head[lt + 5] == '/')) {
            qsizetype pos = lt + 5;
            const QByteArrayView found = metaCharset(head, pos);
            if (!found.trimmed().isEmpty()) return found.trimmed();
            i = pos;
            continue;
        }
        i = lt + 1;
    }
    return {};
}

// Common Chinese characters in each reading: ideographs of the UTF-8 reading, and characters of
// GB2312's two levels of hanzi (lead 0xB0-0xF7, trail 0xA1-0xFE) in the GBK reading.
struct ChineseCounts {
    qsizetype utf8 = 0;
    qsizetype gbk = 0;
};

ChineseCounts countChinese(QByteArrayView s)
{
    ChineseCounts c;
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = at(s, i);
        const int len = utf8Length(b);
        if (len == 3 && i + 2 < n) {
            const unsigned cp = ((b & 0x0Fu) << 12) | ((at(s, i + 1) & 0x3Fu) << 6) | (at(s, i + 2) & 0x3Fu);
            if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF)) ++c.utf8;
        }
        i += std::max(len, 1);
    }
    for (qsizetype i = 0; i < n;) {
        const qsizetype len = GbkCharLength(s.data(), n, i);
        if (len == 2 && at(s, i) >= 0xB0 && at(s, i) <= 0xF7 && at(s, i + 1) >= 0xA1) ++c.gbk;
        i += len;
    }
    return c;
}

// True when every byte reads as GBK: each lead byte has its trail byte, and no 0xFF.
bool isGbk(QByteArrayView s, bool cutAtEnd)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = at(s, i);
        if (b == 0xFF) return false;
        if (Gbk::isLeadByte(b)) {
            if (i + 1 >= n) return cutAtEnd;
            if (!Gbk::isTrailByte(at(s, i + 1))) return false;
            i += 2;
        } else {
            ++i;
        }
    }
    return true;
}

bool uchardetSaysUtf8(QByteArrayView s)
{
    uchardet_t ud = uchardet_new();
    if (!ud) return false;
    bool utf8 = false;
    if (uchardet_handle_data(ud, s.data(), size_t(s.size())) == 0) {
        uchardet_data_end(ud);
        const char *name = uchardet_get_charset(ud);
        utf8 = name && FromCharsetName(QByteArrayView(name, qsizetype(std::strlen(name)))) == Kind::Utf8;
    }
    uchardet_delete(ud);
    return utf8;
}

} // namespace

QByteArray GbkWord(const QString &word)
{
    const QByteArray bytes = Gbk::fromUnicode(word);
    return bytes.count('?') == word.count(QLatin1Char('?')) ? bytes : QByteArray();
}

qsizetype Utf8BomLength(QByteArrayView bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
}

Kind FromCharsetName(QByteArrayView name)
{
    const QByteArray n = lowered(name.trimmed());
    if (n.isEmpty()) return Kind::Undeclared;
    static const char *const utf8[] = {"utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8",
                                       "x-unicode20utf8",
                                       // A page cannot really be UTF-16 if its declaration was readable as
                                       // ASCII; browsers read such a page as UTF-8.
                                       "utf-16", "utf-16le", "utf-16be", "unicode", "ucs-2", "unicodefffe",
                                       "unicodefeff", "csunicode", "iso-10646-ucs-2"};
    static const char *const gbk[] = {"gbk", "gb2312", "gb_2312", "gb_2312-80", "gb18030", "chinese", "csgb2312",
                                      "csiso58gb231280", "iso-ir-58", "x-gbk", "cp936", "ms936", "windows-936",
                                      "euc-cn", "x-euc-cn"};
    for (const char *u : utf8)
        if (n == u) return Kind::Utf8;
    for (const char *g : gbk)
        if (n == g) return Kind::Gbk;
    return Kind::Other;
}

Kind Declared(QByteArrayView head, bool page)
{
    if (Utf8BomLength(head)) return Kind::Utf8;
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) return Kind::Other;
    if (!page) return Kind::Undeclared;
    return FromCharsetName(declaredCharset(head));
}

bool IsUtf8(QByteArrayView s, bool cutAtEnd)
{
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = at(s, i);
        if (b < 0x80) { ++i; continue; }
        const int len = utf8Length(b);
        if (len == 0) return false;
        // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b == 0xE0) lo = 0xA0;
        else if (b == 0xED) hi = 0x9F;
        else if (b == 0xF0) lo = 0x90;
        else if (b == 0xF4) hi = 0x8F;
        for (int k = 1; k < len; ++k) {
            if (i + k >= n) return cutAtEnd;
            const unsigned char c = at(s, i + k);
            if (k == 1 ? (c < lo || c > hi) : !isContinuation(c)) return false;
        }
        i += len;
    }
    return true;
}

Kind ForShowing(QByteArrayView bytes, bool page)
{
    switch (Declared(bytes, page)) {
    case Kind::Utf8: return Kind::Utf8;
    case Kind::Gbk:
    case Kind::Other: return Kind::Gbk;
    case Kind::Undeclared: break;
    }
    // A sample is enough to tell, and keeps a huge file from costing more than its reading.
    const QByteArrayView sample = bytes.first(std::min<qsizetype>(bytes.size(), 256 * 1024));
    const bool ascii = std::all_of(sample.begin(), sample.end(), [](char c) { return (unsigned char)c < 0x80; });
    // A character cut off at the very end (a truncated copy) does not make the rest any less UTF-8.
    if (ascii || !IsUtf8(sample, true)) return Kind::Gbk;
    // Bytes that are no GBK text at all (a lead byte without its trail) can only be the UTF-8.
    if (!isGbk(sample, sample.size() < bytes.size())) return Kind::Utf8;
    if (!uchardetSaysUtf8(sample.first(std::min<qsizetype>(sample.size(), 64 * 1024)))) return Kind::Gbk;
    const ChineseCounts c = countChinese(sample);
    return c.utf8 >= c.gbk ? Kind::Utf8 : Kind::Gbk;
}

bool IsGbkBoundary(const char *data, qsizetype size, qsizetype pos)
{
    if (pos <= 0) return true;
    if (pos > size) return false;
    qsizetype q = pos;
    while (q > 0 && static_cast<unsigned char>(data[q - 1]) >= 0x40) --q;
    while (q < pos) q += GbkCharLength(data, size, q);
    return q == pos;
}

bool IsUtf8Boundary(const char *data, qsizetype size, qsizetype pos)
{
    if (pos < 0 || pos > size) return false;
    if (pos < size && isContinuation(static_cast<unsigned char>(data[pos]))) return false;
    if (pos == 0) return true;
    int k = 0; // continuation bytes right before pos
    while (k < 3 && pos - 1 - k >= 0 && isContinuation(static_cast<unsigned char>(data[pos - 1 - k]))) ++k;
    if (k == 0) return static_cast<unsigned char>(data[pos - 1]) < 0x80;
    const qsizetype lead = pos - 1 - k;
    return lead >= 0 && utf8Length(static_cast<unsigned char>(data[lead])) == k + 1;
}

bool EndsWithLoneGbkLead(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const qsizetype len = GbkCharLength(bytes.data(), n, i);
        if (len == 1 && i == n - 1) return Gbk::isLeadByte(static_cast<unsigned char>(bytes[i]));
        i += len;
    }
    return false;
}

} // namespace Encoding
