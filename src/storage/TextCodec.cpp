#include "storage/TextCodec.h"

#include <iconv.h>
#include <cerrno>
#include <mutex>

namespace {

// iconv descriptors are costly to open; keep one per direction and serialise their use.
struct Converter {
    iconv_t cd;
    std::mutex lock;
    Converter(const char *to, const char *from) : cd(iconv_open(to, from)) {}
    ~Converter() { if (cd != (iconv_t)-1) iconv_close(cd); }
};

Converter &toGbk() { static Converter c("GBK", "UTF-8"); return c; }
Converter &fromGbk() { static Converter c("UTF-8", "GBK"); return c; }

// Length of the UTF-8 sequence that starts with byte b (1 for a stray byte).
int utf8SeqLen(unsigned char b)
{
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 1;
}

// Runs the whole input through iconv; at a sequence it cannot convert it writes `replacement`
// and skips `skip(byte)` input bytes.
template <typename Skip>
QByteArray convert(Converter &c, const QByteArray &in, const QByteArray &replacement, Skip skip)
{
    QByteArray out;
    if (in.isEmpty()) return out;
    std::lock_guard<std::mutex> g(c.lock);
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    out.resize(in.size() * 2 + 16);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    while (srcLeft > 0) {
        size_t r = iconv(c.cd, &src, &srcLeft, &dst, &dstLeft);
        if (r != size_t(-1)) break;
        if (errno == E2BIG) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = size_t(out.size() - used);
            continue;
        }
        // EILSEQ or EINVAL (a sequence cut off at the end): replace and go on.
        if (dstLeft < size_t(replacement.size())) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2 + replacement.size());
            dst = out.data() + used;
            dstLeft = size_t(out.size() - used);
        }
        memcpy(dst, replacement.constData(), size_t(replacement.size()));
        dst += replacement.size();
        dstLeft -= size_t(replacement.size());
        size_t n = std::min<size_t>(size_t(skip(static_cast<unsigned char>(*src), srcLeft)), srcLeft);
        src += n;
        srcLeft -= n;
        iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(dst - out.data());
    return out;
}

} // namespace

namespace Gbk {

QByteArray fromUnicode(const QString &text)
{
    return convert(toGbk(), text.toUtf8(), QByteArray("?"),
                   [](unsigned char b, size_t) { return utf8SeqLen(b); });
}

QString toUnicode(const QByteArray &bytes)
{
    const QByteArray utf8 = convert(fromGbk(), bytes, QByteArray("\xEF\xBF\xBD"),
                                    [](unsigned char, size_t) { return 1; });
    return QString::fromUtf8(utf8.constData(), utf8.size());
}

int byteLength(const QString &text)
{
    return int(fromUnicode(text).size());
}

} // namespace Gbk
