// Times the GBK conversions on long texts, above all text that GBK cannot hold (every character
// becomes "?"), and checks the results against iconv fed one character at a time.
// Run by hand: build/bench_text [runs]
#include "storage/TextCodec.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <iconv.h>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The plain iconv result, one character per call, "?" for each character it refuses.
QByteArray referenceEncode(const QString &text)
{
    iconv_t cd = iconv_open("GBK", "UTF-8");
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        uint cp = text.at(i).unicode();
        QString one(text.at(i));
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            one += text.at(++i);
            cp = QChar::surrogateToUcs4(one.at(0), one.at(1));
        }
        QByteArray in = one.toUtf8();
        char buf[16];
        char *src = in.data();
        size_t srcLeft = size_t(in.size());
        char *dst = buf;
        size_t dstLeft = sizeof buf;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (cp >= 0xD800 && cp <= 0xDFFF) out += '?';
        // iconv drops a U+FEFF at the start as a byte order mark: GBK lacks it all the same.
        else if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1) || srcLeft || dst == buf) out += '?';
        else out.append(buf, dst - buf);
    }
    iconv_close(cd);
    return out;
}

template <typename F>
double timeIt(int runs, F f)
{
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        f();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(ms);
}

void report(const char *what, qsizetype chars, double ms)
{
    std::printf("%-44s %9lld chars %10.2f ms %8.2f ns/char\n", what, (long long)chars, ms,
                ms * 1e6 / double(std::max<qsizetype>(chars, 1)));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    QElapsedTimer first;
    first.start();
    Gbk::toUnicode(QByteArray("\xb7\xa8"));
    std::printf("%-44s %27.2f ms\n", "first use (tables built)", first.nsecsElapsed() / 1e6);

    // 1 MB of Korean text in UTF-8: Hangul syllables, three bytes each.
    QString korean;
    for (unsigned i = 0; i < (1u << 20) / 3; ++i) korean += QChar(char16_t(0xAC00 + (i * 7919u) % 11172u));
    const QString replacement(100000, QChar(0xFFFD));
    const QString chinese = QStringLiteral("中华人民共和国政策法规汇编，第一章 总则 2006年。").repeated(40000);
    QString mixed;
    QRandomGenerator rng(2024);
    for (int i = 0; i < 200000; ++i) {
        const int kind = rng.bounded(5);
        if (kind == 0) mixed += QChar(char16_t(rng.bounded(0x20, 0x7F)));
        else if (kind == 1) mixed += QChar(char16_t(rng.bounded(0x4E00, 0x9FA6)));
        else if (kind == 2) mixed += QChar(char16_t(rng.bounded(0x80, 0xD800)));
        // Above the user-defined areas, whose private-use characters iconv does not convert.
        else if (kind == 3) mixed += QChar(char16_t(rng.bounded(0xE766, 0x10000)));
        // Halves of surrogate pairs, paired by chance (planes 1 to 14: no private-use plane).
        else mixed += QChar(char16_t(rng.bounded(2) ? rng.bounded(0xD800, 0xDB80) : rng.bounded(0xDC00, 0xE000)));
    }

    QByteArray out;
    report("encode 1 MB Korean (GBK lacks all)", korean.size(),
           timeIt(runs, [&] { out = Gbk::fromUnicode(korean); }));
    const bool koreanOk = out == QByteArray(korean.size(), '?');
    report("encode 100,000 U+FFFD", replacement.size(),
           timeIt(runs, [&] { out = Gbk::fromUnicode(replacement); }));
    const bool replacementOk = out == QByteArray(replacement.size(), '?');
    report("encode Chinese text", chinese.size(), timeIt(runs, [&] { out = Gbk::fromUnicode(chinese); }));
    report("page text, 1 MB Korean as references", korean.size(),
           timeIt(runs, [&] { out = Gbk::fromUnicodeWithReferences(korean); }));
    const QByteArray chineseBytes = out;
    QString back;
    report("decode Chinese text", chinese.size(), timeIt(runs, [&] { back = Gbk::toUnicode(chineseBytes); }));
    report("encode mixed random text", mixed.size(), timeIt(runs, [&] { out = Gbk::fromUnicode(mixed); }));
    const bool mixedOk = out == referenceEncode(mixed);

    std::printf("results: Korean %s, U+FFFD %s, mixed same as iconv per character %s, Chinese round trip %s\n",
                koreanOk ? "ok" : "WRONG", replacementOk ? "ok" : "WRONG", mixedOk ? "ok" : "WRONG",
                back == chinese ? "ok" : "WRONG");
    return koreanOk && replacementOk && mixedOk && back == chinese ? 0 : 1;
}
