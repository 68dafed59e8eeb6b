#include "storage/PageText.h"

#include "storage/TextCodec.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace PageText {
namespace {

using uchar = unsigned char;

inline bool isBlank(uchar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline bool isLetter(uchar c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool isDigit(uchar c) { return c >= '0' && c <= '9'; }
inline bool isAlnum(uchar c) { return isLetter(c) || isDigit(c); }

// The next byte at or after `i` that is not plain text: '<', '&', or a byte of 0x20 or below
// (blanks, control bytes). Sixteen bytes at a time: most of a page is runs of plain text.
inline qsizetype nextSpecial(const uchar *p, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i space = _mm_set1_epi8(0x20);
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                       _mm_cmpeq_epi8(_mm_min_epu8(v, space), v));
        const int mask = _mm_movemask_epi8(m);
        if (mask) return i + __builtin_ctz(unsigned(mask));
        i += 16;
    }
#endif
    while (i < n) {
        const uchar c = p[i];
        if (c == '<' || c == '&' || c <= 0x20) return i;
        ++i;
    }
    return n;
}

// Tags that end a line of text: a word never runs across them.
constexpr std::string_view kBlockTags[] = {
    "address", "applet",   "area",   "article", "aside",   "base",     "blockquote", "body",    "br",
    "button",  "caption",  "center", "col",     "colgroup", "dd",      "details",    "dialog",  "dir",
    "div",     "dl",       "dt",     "embed",   "fieldset", "figcaption", "figure",  "footer",  "form",
    "frame",   "frameset", "h1",     "h2",      "h3",       "h4",      "h5",         "h6",      "head",
    "header",  "hgroup",   "hr",     "html",    "iframe",   "img",     "input",      "legend",  "li",
    "listing", "main",     "menu",   "nav",     "object",   "ol",      "optgroup",   "option",  "p",
    "pre",     "section",  "select", "summary", "table",    "tbody",   "td",         "textarea", "tfoot",
    "th",      "thead",    "title",  "tr",      "ul",       "video",   "xmp",
};

// What a tag name means for the text, looked up by its first letter (a page has a tag every few
// dozen bytes, so this is on the scan's path).
enum TagKind : uchar { Inline = 0, Block = 1, Hidden = 2 };

struct TagTable {
    std::vector<std::pair<std::string_view, uchar>> byLetter[26];
    TagTable()
    {
        for (const std::string_view name : kBlockTags) byLetter[name[0] - 'a'].emplace_back(name, Block);
        for (const std::string_view name : {"script", "style", "template", "noembed", "noframes"})
            byLetter[name[0] - 'a'].emplace_back(name, Hidden);
        for (auto &names : byLetter)
            for (auto &[name, kind] : names)
                if (name == "title" || name == "iframe") kind = Block | Hidden;
    }
};

// Block: a word never runs across it. Hidden: its content is never seen (skipped up to its end tag).
uchar tagKind(std::string_view name)
{
    static const TagTable table;
    if (name.empty() || name[0] < 'a' || name[0] > 'z') return Inline;
    for (const auto &[known, kind] : table.byLetter[name[0] - 'a'])
        if (known == name) return kind;
    return Inline;
}

struct Named {
    std::string_view name;
    char32_t code;
};

// The named character references of HTML 4 (every one a browser knows by that name; the few
// later additions are rare in documents), and which of them count without their ";".
constexpr Named kNamed[] = {
    {"AElig", 198}, {"Aacute", 193}, {"Acirc", 194}, {"Agrave", 192}, {"Alpha", 913}, {"Aring", 197},
    {"Atilde", 195}, {"Auml", 196}, {"Beta", 914}, {"Ccedil", 199}, {"Chi", 935}, {"Dagger", 8225},
    {"Delta", 916}, {"ETH", 208}, {"Eacute", 201}, {"Ecirc", 202}, {"Egrave", 200}, {"Epsilon", 917},
    {"Eta", 919}, {"Euml", 203}, {"Gamma", 915}, {"Iacute", 205}, {"Icirc", 206}, {"Igrave", 204},
    {"Iota", 921}, {"Iuml", 207}, {"Kappa", 922}, {"Lambda", 923}, {"Mu", 924}, {"Ntilde", 209},
    {"Nu", 925}, {"OElig", 338}, {"Oacute", 211}, {"Ocirc", 212}, {"Ograve", 210}, {"Omega", 937},
    {"Omicron", 927}, {"Oslash", 216}, {"Otilde", 213}, {"Ouml", 214}, {"Phi", 934}, {"Pi", 928},
    {"Prime", 8243}, {"Psi", 936}, {"Rho", 929}, {"Scaron", 352}, {"Sigma", 931}, {"THORN", 222},
    {"Tau", 932}, {"Theta", 920}, {"Uacute", 218}, {"Ucirc", 219}, {"Ugrave", 217}, {"Upsilon", 933},
    {"Uuml", 220}, {"Xi", 926}, {"Yacute", 221}, {"Yuml", 376}, {"Zeta", 918}, {"aacute", 225},
    {"acirc", 226}, {"acute", 180}, {"aelig", 230}, {"agrave", 224}, {"alefsym", 8501}, {"alpha", 945},
    {"amp", 38}, {"and", 8743}, {"ang", 8736}, {"apos", 39}, {"aring", 229}, {"asymp", 8776},
    {"atilde", 227}, {"auml", 228}, {"bdquo", 8222}, {"beta", 946}, {"brvbar", 166}, {"bull", 8226},
    {"cap", 8745}, {"ccedil", 231}, {"cedil", 184}, {"cent", 162}, {"chi", 967}, {"circ", 710},
    {"clubs", 9827}, {"cong", 8773}, {"copy", 169}, {"crarr", 8629}, {"cup", 8746}, {"curren", 164},
    {"dArr", 8659}, {"dagger", 8224}, {"darr", 8595}, {"deg", 176}, {"delta", 948}, {"diams", 9830},
    {"divide", 247}, {"eacute", 233}, {"ecirc", 234}, {"egrave", 232}, {"empty", 8709}, {"emsp", 8195},
    {"ensp", 8194}, {"epsilon", 949}, {"equiv", 8801}, {"eta", 951}, {"eth", 240}, {"euml", 235},
    {"euro", 8364}, {"exist", 8707}, {"fnof", 402}, {"forall", 8704}, {"frac12", 189}, {"frac14", 188},
    {"frac34", 190}, {"frasl", 8260}, {"gamma", 947}, {"ge", 8805}, {"gt", 62}, {"hArr", 8660},
    {"harr", 8596}, {"hearts", 9829}, {"hellip", 8230}, {"iacute", 237}, {"icirc", 238}, {"iexcl", 161},
    {"igrave", 236}, {"image", 8465}, {"infin", 8734}, {"int", 8747}, {"iota", 953}, {"iquest", 191},
    {"isin", 8712}, {"iuml", 239}, {"kappa", 954}, {"lArr", 8656}, {"lambda", 955}, {"lang", 9001},
    {"laquo", 171}, {"larr", 8592}, {"lceil", 8968}, {"ldquo", 8220}, {"le", 8804}, {"lfloor", 8970},
    {"lowast", 8727}, {"loz", 9674}, {"lrm", 8206}, {"lsaquo", 8249}, {"lsquo", 8216}, {"lt", 60},
    {"macr", 175}, {"mdash", 8212}, {"micro", 181}, {"middot", 183}, {"minus", 8722}, {"mu", 956},
    {"nabla", 8711}, {"nbsp", 160}, {"ndash", 8211}, {"ne", 8800}, {"ni", 8715}, {"not", 172},
    {"notin", 8713}, {"nsub", 8836}, {"ntilde", 241}, {"nu", 957}, {"oacute", 243}, {"ocirc", 244},
    {"oelig", 339}, {"ograve", 242}, {"oline", 8254}, {"omega", 969}, {"omicron", 959}, {"oplus", 8853},
    {"or", 8744}, {"ordf", 170}, {"ordm", 186}, {"oslash", 248}, {"otilde", 245}, {"otimes", 8855},
    {"ouml", 246}, {"para", 182}, {"part", 8706}, {"permil", 8240}, {"perp", 8869}, {"phi", 966},
    {"pi", 960}, {"piv", 982}, {"plusmn", 177}, {"pound", 163}, {"prime", 8242}, {"prod", 8719},
    {"prop", 8733}, {"psi", 968}, {"quot", 34}, {"rArr", 8658}, {"radic", 8730}, {"rang", 9002},
    {"raquo", 187}, {"rarr", 8594}, {"rceil", 8969}, {"rdquo", 8221}, {"real", 8476}, {"reg", 174},
    {"rfloor", 8971}, {"rho", 961}, {"rlm", 8207}, {"rsaquo", 8250}, {"rsquo", 8217}, {"sbquo", 8218},
    {"scaron", 353}, {"sdot", 8901}, {"sect", 167}, {"shy", 173}, {"sigma", 963}, {"sigmaf", 962},
    {"sim", 8764}, {"spades", 9824}, {"sub", 8834}, {"sube", 8838}, {"sum", 8721}, {"sup", 8835},
    {"sup1", 185}, {"sup2", 178}, {"sup3", 179}, {"supe", 8839}, {"szlig", 223}, {"tau", 964},
    {"there4", 8756}, {"theta", 952}, {"thetasym", 977}, {"thinsp", 8201}, {"thorn", 254}, {"tilde", 732},
    {"times", 215}, {"trade", 8482}, {"uArr", 8657}, {"uacute", 250}, {"uarr", 8593}, {"ucirc", 251},
    {"ugrave", 249}, {"uml", 168}, {"upsih", 978}, {"upsilon", 965}, {"uuml", 252}, {"weierp", 8472},
    {"xi", 958}, {"yacute", 253}, {"yen", 165}, {"yuml", 255}, {"zeta", 950}, {"zwj", 8205}, {"zwnj", 8204},
};

char32_t lookupNamed(std::string_view name)
{
    static const std::vector<Named> sorted = [] {
        std::vector<Named> v(std::begin(kNamed), std::end(kNamed));
        std::sort(v.begin(), v.end(), [](const Named &a, const Named &b) { return a.name < b.name; });
        return v;
    }();
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                                     [](const Named &n, std::string_view key) { return n.name < key; });
    return it != sorted.end() && it->name == name ? it->code : 0;
}

// Numeric references to 0x80-0x9F mean the Windows-1252 characters, as in every browser.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,
};

template <bool Map>
struct Writer {
    char *out;
    std::vector<Source> *sources;
    const char *page;
    qsizetype pageSize;
    Encoding::Kind encoding;
    qsizetype len = 0;
    bool pendingBlank = false;
    bool pendingBreak = false; // the pending blank holds a line break
    qsizetype blankStart = 0;
    qsizetype blankEnd = 0;
    int referenceUtf8 = -1; // for a page that declares nothing: which form its references take

    void note(qsizetype start, qsizetype end, qsizetype count)
    {
        if constexpr (Map)
            for (qsizetype k = 0; k < count; ++k) sources->push_back({start, end});
    }

    // A collapsed blank goes out only before more text of the same line; a line break between two
    // Chinese characters (the source's own wrapping) is no blank at all.
    void flushBlank(uchar next)
    {
        if (!pendingBlank) return;
        pendingBlank = false;
        if (len == 0 || out[len - 1] == '\n') return;
        if (pendingBreak && uchar(out[len - 1]) >= 0x80 && next >= 0x80) return;
        out[len++] = ' ';
        note(blankStart, blankEnd, 1);
    }

    void text(qsizetype from, qsizetype to)
    {
        if (from >= to) return;
        flushBlank(uchar(page[from]));
        std::memcpy(out + len, page + from, size_t(to - from));
        len += to - from;
        if constexpr (Map)
            for (qsizetype k = from; k < to; ++k) sources->push_back({k, k + 1});
    }

    void blank(qsizetype start, qsizetype end, bool lineBreak)
    {
        if (!pendingBlank) {
            pendingBlank = true;
            pendingBreak = false;
            blankStart = start;
        }
        pendingBreak = pendingBreak || lineBreak;
        blankEnd = end;
    }

    void lineEnd(qsizetype start, qsizetype end)
    {
        pendingBlank = false;
        if (len > 0 && out[len - 1] != '\n') {
            out[len++] = '\n';
            note(start, end, 1);
        }
    }

    void bytes(const char *b, qsizetype n, qsizetype start, qsizetype end)
    {
        flushBlank(uchar(b[0]));
        std::memcpy(out + len, b, size_t(n));
        len += n;
        note(start, end, n);
    }

    // A decoded reference, at most as long as the reference itself (at least four bytes for any
    // character beyond ASCII: "&mu;", "&#128;").
    void character(char32_t c, qsizetype start, qsizetype end)
    {
        if (c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D) {
            blank(start, end, c == 0x0A || c == 0x0D);
            return;
        }
        if (c == 0xA0 || c == 0x2002 || c == 0x2003 || c == 0x2009) { // blanks that do not collapse
            const char b = ' ';
            flushBlank(' ');
            std::memcpy(out + len, &b, 1);
            ++len;
            note(start, end, 1);
            return;
        }
        if (c == 0xAD || (c >= 0x200B && c <= 0x200F) || c == 0x2060 || c == 0xFEFF) return; // not seen
        if (c < 0x80) {
            const char b = char(c);
            bytes(&b, 1, start, end);
            return;
        }
        if (referenceUtf8 < 0) {
            if (encoding == Encoding::Kind::Utf8) referenceUtf8 = 1;
            else if (encoding == Encoding::Kind::Undeclared)
                referenceUtf8 = Encoding::ForShowing(QByteArrayView(page, pageSize), true) == Encoding::Kind::Utf8;
            else referenceUtf8 = 0;
        }
        char b[4];
        qsizetype n = 0;
        if (referenceUtf8) {
            if (c < 0x800) {
                b[0] = char(0xC0 | (c >> 6));
                b[1] = char(0x80 | (c & 0x3F));
                n = 2;
            } else if (c < 0x10000) {
                b[0] = char(0xE0 | (c >> 12));
                b[1] = char(0x80 | ((c >> 6) & 0x3F));
                b[2] = char(0x80 | (c & 0x3F));
                n = 3;
            } else {
                b[0] = char(0xF0 | (c >> 18));
                b[1] = char(0x80 | ((c >> 12) & 0x3F));
                b[2] = char(0x80 | ((c >> 6) & 0x3F));
                b[3] = char(0x80 | (c & 0x3F));
                n = 4;
            }
        } else {
            const QByteArray gbk = Gbk::fromUnicode(QString::fromUcs4(&c, 1));
            if (gbk.isEmpty() || gbk.size() > 2 || (gbk == "?" && c != U'?')) {
                b[0] = 0x1A; // a character GBK cannot write: no word of GBK text holds it
                n = 1;
            } else {
                std::memcpy(b, gbk.constData(), size_t(gbk.size()));
                n = gbk.size();
            }
        }
        n = std::min(n, end - start);
        bytes(b, n, start, end);
    }
};

// The next '>', '"' or '\'' at or after `j`; `n` without one.
inline qsizetype nextInTag(const uchar *p, qsizetype j, qsizetype n)
{
#if defined(__SSE2__)
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i dq = _mm_set1_epi8('"');
    const __m128i sq = _mm_set1_epi8('\'');
    while (j + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j));
        const int mask = _mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, dq)), _mm_cmpeq_epi8(v, sq)));
        if (mask) return j + __builtin_ctz(unsigned(mask));
        j += 16;
    }
#endif
    while (j < n && p[j] != '>' && p[j] != '"' && p[j] != '\'') ++j;
    return j;
}

// The end of a tag whose name ends at `j`: just after its ">", skipping quoted attribute values
// (a ">" inside one does not end the tag; a quote elsewhere is part of an attribute's name).
// `n` when the page ends first.
qsizetype tagEnd(const uchar *p, qsizetype j, qsizetype n)
{
    for (;;) {
        j = nextInTag(p, j, n);
        if (j >= n) return n;
        if (p[j] == '>') return j + 1;
        qsizetype b = j;
        while (b > 0 && isBlank(p[b - 1])) --b;
        if (b > 0 && p[b - 1] == '=') {
            const void *q = std::memchr(p + j + 1, p[j], size_t(n - j - 1));
            if (!q) return n;
            j = static_cast<const uchar *>(q) - p;
        }
        ++j;
    }
}

// Reads a tag name (lower-cased, at most 15 letters kept: longer names are no tag of interest).
qsizetype tagName(const uchar *p, qsizetype j, qsizetype n, char *name, int &nameLength)
{
    nameLength = 0;
    while (j < n && !isBlank(p[j]) && p[j] != '/' && p[j] != '>') {
        if (nameLength < 15) name[nameLength] = char(p[j] | (isLetter(p[j]) ? 0x20 : 0));
        ++nameLength;
        ++j;
    }
    if (nameLength > 15) nameLength = 0;
    return j;
}

// Just after the end tag "</name ...>" of hidden content starting the search at `j`; `n` without one.
qsizetype hiddenContentEnd(const uchar *p, qsizetype j, qsizetype n, std::string_view name)
{
    const qsizetype len = qsizetype(name.size());
    while (j < n) {
        const void *lt = std::memchr(p + j, '<', size_t(n - j));
        if (!lt) return n;
        j = static_cast<const uchar *>(lt) - p;
        if (j + 2 + len <= n && p[j + 1] == '/') {
            bool same = true;
            for (qsizetype k = 0; k < len && same; ++k) same = char(p[j + 2 + k] | 0x20) == name[size_t(k)];
            if (same && (j + 2 + len == n || isBlank(p[j + 2 + len]) || p[j + 2 + len] == '/' || p[j + 2 + len] == '>'))
                return tagEnd(p, j + 2 + len, n);
        }
        ++j;
    }
    return n;
}

// Just after the comment that starts with "<!--" at `i`.
qsizetype commentEnd(const uchar *p, qsizetype i, qsizetype n)
{
    qsizetype j = i + 4;
    if (j < n && p[j] == '>') return j + 1;
    if (j + 1 < n && p[j] == '-' && p[j + 1] == '>') return j + 2;
    while (j + 1 < n) {
        const void *dash = memmem(p + j, size_t(n - j), "--", 2);
        if (!dash) return n;
        j = static_cast<const uchar *>(dash) - p;
        if (j + 2 < n && p[j + 2] == '>') return j + 3;
        if (j + 3 < n && p[j + 2] == '!' && p[j + 3] == '>') return j + 4;
        ++j;
    }
    return n;
}

// Decodes the reference at `i` (a "&"). Returns where the text goes on, or `i` when it is no reference.
template <bool Map>
qsizetype reference(const uchar *p, qsizetype i, qsizetype n, Writer<Map> &w)
{
    qsizetype j = i + 1;
    if (j < n && p[j] == '#') {
        ++j;
        const bool hex = j < n && (p[j] | 0x20) == 'x';
        if (hex) ++j;
        const qsizetype digits = j;
        quint64 value = 0;
        while (j < n && (hex ? std::isxdigit(p[j]) != 0 : isDigit(p[j]))) {
            const uchar c = p[j];
            const unsigned d = isDigit(c) ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
            if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + d;
            ++j;
        }
        if (j == digits) return i;
        if (j < n && p[j] == ';') ++j;
        char32_t c = char32_t(value);
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) c = 0xFFFD;
        else if (value >= 0x80 && value <= 0x9F) c = kWindows1252[value - 0x80];
        w.character(c, i, j);
        return j;
    }
    char name[32];
    qsizetype k = 0;
    while (j < n && isAlnum(p[j]) && k < 31) name[k++] = char(p[j++]);
    if (k == 0) return i;
    const std::string_view key(name, size_t(k));
    if (j < n && p[j] == ';') {
        if (const char32_t c = lookupNamed(key)) {
            w.character(c, i, j + 1);
            return j + 1;
        }
    }
    // The old forms count without their ";", also before more letters ("&nbspx" is a blank and "x").
    for (const std::string_view legacy : {"nbsp", "quot", "copy", "amp", "reg", "lt", "gt"}) {
        if (key.substr(0, legacy.size()) == legacy) {
            const qsizetype end = i + 1 + qsizetype(legacy.size());
            w.character(lookupNamed(legacy), i, end);
            return end;
        }
    }
    return i;
}

template <bool Map>
qsizetype extract(const char *data, qsizetype size, Encoding::Kind encoding, char *out, std::vector<Source> *sources)
{
    const auto *p = reinterpret_cast<const uchar *>(data);
    // Nothing after a zero byte counts, as in every text the search reads.
    if (const void *zero = std::memchr(data, 0, size_t(size))) size = static_cast<const char *>(zero) - data;
    const qsizetype n = size;
    Writer<Map> w{out, sources, data, n, encoding};
    qsizetype i = 0;
    while (i < n) {
        const qsizetype s = nextSpecial(p, i, n);
        // A single blank between two pieces of text is the most common markup-free case.
        w.text(i, s);
        if (s >= n) break;
        i = s;
        const uchar c = p[i];
        if (c <= 0x20) {
            if (!isBlank(c)) { // a control byte is text as it is
                w.text(i, i + 1);
                ++i;
                continue;
            }
            qsizetype j = i;
            bool lineBreak = false;
            while (j < n && isBlank(p[j])) {
                lineBreak = lineBreak || p[j] == '\n' || p[j] == '\r';
                ++j;
            }
            w.blank(i, j, lineBreak);
            i = j;
            continue;
        }
        if (c == '&') {
            const qsizetype j = reference(p, i, n, w);
            if (j == i) {
                w.text(i, i + 1);
                ++i;
            } else {
                i = j;
            }
            continue;
        }
        // c == '<'
        if (i + 1 >= n) {
            w.text(i, i + 1);
            break;
        }
        const uchar c1 = p[i + 1];
        if (isLetter(c1)) {
            char name[16];
            int nameLength = 0;
            const qsizetype afterName = tagName(p, i + 1, n, name, nameLength);
            const std::string_view tag(name, size_t(nameLength));
            qsizetype j = tagEnd(p, afterName, n);
            const uchar kind = tagKind(tag);
            if (kind & Hidden) j = hiddenContentEnd(p, j, n, tag);
            if (kind & Block) w.lineEnd(i, j);
            i = j;
        } else if (c1 == '/') {
            if (i + 2 < n && isLetter(p[i + 2])) {
                char name[16];
                int nameLength = 0;
                const qsizetype afterName = tagName(p, i + 2, n, name, nameLength);
                const qsizetype j = tagEnd(p, afterName, n);
                if (tagKind(std::string_view(name, size_t(nameLength))) & Block) w.lineEnd(i, j);
                i = j;
            } else {
                const void *gt = std::memchr(p + i, '>', size_t(n - i));
                i = gt ? static_cast<const uchar *>(gt) - p + 1 : n;
            }
        } else if (c1 == '!') {
            if (i + 3 < n && p[i + 2] == '-' && p[i + 3] == '-') {
                i = commentEnd(p, i, n);
            } else {
                const void *gt = std::memchr(p + i, '>', size_t(n - i));
                i = gt ? static_cast<const uchar *>(gt) - p + 1 : n;
            }
        } else if (c1 == '?') {
            const void *gt = std::memchr(p + i, '>', size_t(n - i));
            i = gt ? static_cast<const uchar *>(gt) - p + 1 : n;
        } else {
            w.text(i, i + 1); // a "<" that starts no tag is text
            ++i;
        }
    }
    return w.len;
}

} // namespace

qsizetype Extract(const char *data, qsizetype size, Encoding::Kind encoding, char *out, std::vector<Source> *sources)
{
    if (size <= 0) return 0;
    return sources ? extract<true>(data, size, encoding, out, sources) : extract<false>(data, size, encoding, out, nullptr);
}

QByteArray Extract(QByteArrayView page, Encoding::Kind encoding, std::vector<Source> *sources)
{
    QByteArray out(page.size(), Qt::Uninitialized);
    out.resize(Extract(page.data(), page.size(), encoding, out.data(), sources));
    return out;
}

QByteArray Extract(QByteArrayView page) { return Extract(page, Encoding::Declared(page, true)); }

} // namespace PageText
