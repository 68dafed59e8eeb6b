// Telling a file's encoding: byte-order marks, declared charsets, the choice for showing an
// undeclared file, and the character boundaries of both readings.
#include "TestSupport.h"

#include "storage/Encoding.h"
#include "storage/TextCodec.h"

#include <QtTest>

using Encoding::Kind;

namespace {

// Encodes with the program's own codec, not by spelling out bytes, so a row built with it is GBK
// although this source file holds the text as UTF-8.
QByteArray g(const QString &text) { return Gbk::fromUnicode(text); }
QByteArray u(const QString &text) { return text.toUtf8(); }

} // namespace

// A slot ending in _data fills a table of named columns; Qt Test then runs the slot without that
// ending once per row, and QFETCH finds the values by column name and type. Renaming a slot or a
// column therefore means changing both halves of the pair.
class TestEncoding : public QObject {
    Q_OBJECT

private slots:
    void declared_data();
    void declared();
    void charsetNames_data();
    void charsetNames();
    void forShowing_data();
    void forShowing();
    void isUtf8_data();
    void isUtf8();
    void gbkBoundary_data();
    void gbkBoundary();
    void utf8Boundary_data();
    void utf8Boundary();
    void gbkWord_data();
    void gbkWord();
    void copesWithAnyBytes();
};

// The page flag says whether the head may be searched for a meta tag. Byte-order marks count with
// either value of the flag; a charset declaration counts with true.
void TestEncoding::declared_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("page");
    QTest::addColumn<Kind>("kind");

    // 1100 bytes put the tag that follows wholly beyond the first 1024 bytes, the part in which a
    // declaration is looked for.
    const QByteArray filler(1100, 'x');
    QTest::newRow("nothing") << QByteArray() << true << Kind::Undeclared;
    // The body holds a Chinese character in UTF-8, yet the answer is Undeclared: this function
    // goes by marks and declarations and does not judge the content.
    QTest::newRow("plain page") << QByteArray("<html><body>税</body></html>") << true << Kind::Undeclared;
    // The literal is split because a and b are hex digits: written in one piece, the escape \xBF
    // would swallow them. The row below needs no split, since < is no hex digit.
    QTest::newRow("UTF-8 mark, text") << QByteArray("\xEF\xBB\xBF" "abc") << false << Kind::Utf8;
    QTest::newRow("UTF-8 mark, page") << QByteArray("\xEF\xBB\xBF<html>") << true << Kind::Utf8;
    QTest::newRow("UTF-8 mark alone") << QByteArray("\xEF\xBB\xBF") << false << Kind::Utf8;
    QTest::newRow("part of a mark") << QByteArray("\xEF\xBB") << false << Kind::Undeclared;
    // The length is given because the bytes contain a zero; the constructor that takes a plain C
    // string would stop there and drop it.
    QTest::newRow("UTF-16 LE mark") << QByteArray("\xFF\xFEx\0", 4) << false << Kind::Other;
    QTest::newRow("UTF-16 BE mark") << QByteArray("\xFE\xFF\0x", 4) << true << Kind::Other;
    QTest::newRow("mark beats the declaration")
        << QByteArray("\xEF\xBB\xBF<meta charset=\"gbk\">") << true << Kind::Utf8;
    QTest::newRow("meta charset") << QByteArray("<html><head><meta charset=\"utf-8\"></head>") << true << Kind::Utf8;
    QTest::newRow("meta charset, single quotes") << QByteArray("<meta charset='UTF-8'>") << true << Kind::Utf8;
    QTest::newRow("meta charset, no quotes") << QByteArray("<meta charset=utf-8>") << true << Kind::Utf8;
    // Covers three liberties at once: capitals, blanks around the equals sign, and blanks inside
    // the quotes that must be trimmed before the name is looked up.
    QTest::newRow("meta charset, blanks") << QByteArray("<META  CHARSET = \" utf-8 \" />") << true << Kind::Utf8;
    QTest::newRow("meta charset gbk") << QByteArray("<meta charset=\"gbk\">") << true << Kind::Gbk;
    QTest::newRow("http-equiv") << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">")
                                << true << Kind::Utf8;
    QTest::newRow("http-equiv, content first")
        << QByteArray("<meta content=\"text/html;charset=gb2312\" http-equiv=\"content-type\">") << true << Kind::Gbk;
    QTest::newRow("http-equiv, quoted charset")
        << QByteArray("<meta http-equiv=content-type content='text/html; charset=\"utf-8\"'>") << true << Kind::Utf8;
    // A charset inside the content attribute counts when the same tag has an http-equiv for the
    // content type. Here the tag carries a name attribute instead, so the text is just a
    // description.
    QTest::newRow("content without http-equiv")
        << QByteArray("<meta name=\"x\" content=\"charset=utf-8\">") << true << Kind::Undeclared;
    QTest::newRow("other charset") << QByteArray("<meta charset=\"windows-1252\">") << true << Kind::Other;
    QTest::newRow("gb18030") << QByteArray("<meta charset=\"GB18030\">") << true << Kind::Gbk;
    // The search ends at the first tag that declares something, and goes on past a meta tag that
    // declares nothing, as the next row shows.
    QTest::newRow("first declaration counts")
        << QByteArray("<meta charset=\"gbk\"><meta charset=\"utf-8\">") << true << Kind::Gbk;
    QTest::newRow("meta without charset, then one")
        << QByteArray("<meta name=\"author\" content=\"a\"><meta charset=\"utf-8\">") << true << Kind::Utf8;
    QTest::newRow("inside a comment") << QByteArray("<!-- <meta charset=\"utf-8\"> -->") << true << Kind::Undeclared;
    QTest::newRow("after a comment") << QByteArray("<!-- x --><meta charset=\"utf-8\">") << true << Kind::Utf8;
    // A comment that is not closed swallows the rest of the head, so the tag inside it must not be
    // found by resuming the search after the opening mark.
    QTest::newRow("unclosed comment") << QByteArray("<!-- <meta charset=\"utf-8\">") << true << Kind::Undeclared;
    QTest::newRow("not a meta tag") << QByteArray("<metadata charset=\"utf-8\">") << true << Kind::Undeclared;
    QTest::newRow("a text file does not declare") << QByteArray("<meta charset=\"utf-8\">") << false << Kind::Undeclared;
    QTest::newRow("past the first 1024 bytes") << filler + "<meta charset=\"utf-8\">" << true << Kind::Undeclared;
    // The tag starts inside the window but is 22 bytes long, so it would end at 1010 + 22 = 1032.
    // The first 1024 bytes stop right after the equals sign, and a value that cannot be seen
    // declares nothing.
    QTest::newRow("cut off by the window")
        << QByteArray(1010, 'x') + "<meta charset=\"utf-8\">" << true << Kind::Undeclared;
    // A quoted value without its closing quote is not taken as a name: "utf" must give Undeclared
    // here, not the Other that an unknown charset gets.
    QTest::newRow("cut off at the end") << QByteArray("<meta charset=\"utf") << true << Kind::Undeclared;
    QTest::newRow("empty charset") << QByteArray("<meta charset=\"\">") << true << Kind::Undeclared;
    QTest::newRow("only \"<meta\"") << QByteArray("<meta") << true << Kind::Undeclared;
    QTest::newRow("GBK page converted by the program")
        << QByteArray("<!DOCTYPE html>\n<meta http-equiv=\"content-type\" content=\"text/html; charset=GBK\"/>") << true
        << Kind::Gbk;
}

void TestEncoding::declared()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, page);
    QFETCH(Kind, kind);
    QCOMPARE(Encoding::Declared(head, page), kind);
}

// The names are compared without regard to case or surrounding blanks. An unknown name gives
// Other, which is kept apart from an empty or blank one: that counts as no declaration.
void TestEncoding::charsetNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<Kind>("kind");
    QTest::newRow("utf-8") << QByteArray("utf-8") << Kind::Utf8;
    QTest::newRow("UTF8") << QByteArray("UTF8") << Kind::Utf8;
    // A meta tag that could be found by reading ASCII bytes cannot stand in a UTF-16 file, so the
    // name is taken as UTF-8. A real UTF-16 mark gives Other in the table above.
    QTest::newRow("utf-16 is read as UTF-8") << QByteArray("utf-16") << Kind::Utf8;
    QTest::newRow("GBK") << QByteArray("GBK") << Kind::Gbk;
    QTest::newRow("gb2312") << QByteArray("gb2312") << Kind::Gbk;
    QTest::newRow("x-gbk blank") << QByteArray(" x-gbk ") << Kind::Gbk;
    QTest::newRow("big5") << QByteArray("big5") << Kind::Other;
    QTest::newRow("empty") << QByteArray() << Kind::Undeclared;
    QTest::newRow("blank") << QByteArray("  ") << Kind::Undeclared;
}

void TestEncoding::charsetNames()
{
    QFETCH(QByteArray, name);
    QFETCH(Kind, kind);
    QCOMPARE(Encoding::FromCharsetName(name), kind);
}

// ForShowing has to settle on Gbk or Utf8, so Undeclared and Other do not occur as expected
// values. A mark or a declaration decides first; without one the bytes themselves do.
void TestEncoding::forShowing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("page");
    QTest::addColumn<Kind>("kind");

    const QString sentence = QStringLiteral("国务院关于进一步加强税收征管工作的通知，各省、自治区、直辖市人民政府。");
    QString longText;
    // 35 characters a sentence make over 140,000 bytes in GBK and over 210,000 in UTF-8. The
    // growing number changes the line length, so characters do not keep falling at the same
    // offsets.
    for (int i = 0; i < 2000; ++i) longText += sentence + QStringLiteral("第%1条\r\n").arg(i);

    // Empty and pure ASCII content reads the same both ways; Gbk is the answer when nothing speaks
    // for UTF-8.
    QTest::newRow("empty") << QByteArray() << false << Kind::Gbk;
    QTest::newRow("ASCII") << QByteArray("Tax policy 2020") << false << Kind::Gbk;
    // Also valid UTF-8 (U+0368 U+05AA): still the two Chinese characters.
    QTest::newRow("GBK bytes of 通知 alone") << g(QStringLiteral("通知")) << false << Kind::Gbk;
    // CB B0 CA D5: the first pair would pass as UTF-8, but D5 is no continuation byte for CA, so
    // validity settles this one, unlike the row above.
    QTest::newRow("GBK bytes of 税收 alone") << g(QStringLiteral("税收")) << false << Kind::Gbk;
    QTest::newRow("GBK bytes of 税收政策") << g(QStringLiteral("税收政策")) << false << Kind::Gbk;
    // E9 80 9A E7 9F A5 also splits into three valid GBK pairs. Validity alone cannot decide
    // between the two readings, so a change to the weighing has to keep this row and the GBK one
    // of the same word right together.
    QTest::newRow("UTF-8 通知 alone") << u(QStringLiteral("通知")) << false << Kind::Utf8;
    QTest::newRow("UTF-8 中 alone") << u(QStringLiteral("中")) << false << Kind::Utf8;
    QTest::newRow("GBK sentence") << g(sentence) << false << Kind::Gbk;
    QTest::newRow("UTF-8 sentence") << u(sentence) << false << Kind::Utf8;
    QTest::newRow("long GBK text") << g(longText) << false << Kind::Gbk;
    QTest::newRow("long UTF-8 text") << u(longText) << false << Kind::Utf8;
    // E4 opens a three-byte character that never comes. One character broken off at the end must
    // not turn a long UTF-8 text into GBK.
    QTest::newRow("long UTF-8 text, broken at the very end") << u(longText) + "\xE4" << false << Kind::Utf8;
    QTest::newRow("UTF-8 with Latin") << u(QStringLiteral("关于 tax 的通知")) << false << Kind::Utf8;
    // The mark wins over what follows it, even though the rest is GBK.
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF") + g(QStringLiteral("通知")) << false << Kind::Utf8;
    // The mark makes this Kind::Other when asked for the declaration, but for showing there are
    // two choices, and it falls to Gbk.
    QTest::newRow("UTF-16 mark shows as before") << QByteArray("\xFF\xFE" "a\0", 4) << false << Kind::Gbk;
    // A declared page is shown as it declares, even where its bytes contradict it; this row and
    // the next check that from both sides.
    QTest::newRow("declared GBK page with UTF-8 bytes")
        << "<meta charset=\"gbk\">" + u(sentence) << true << Kind::Gbk;
    QTest::newRow("declared UTF-8 page with GBK bytes")
        << "<meta charset=\"utf-8\">" + g(sentence) << true << Kind::Utf8;
    QTest::newRow("undeclared UTF-8 page") << "<html><body>" + u(sentence) + "</body></html>" << true << Kind::Utf8;
    // B0 is a continuation byte with nothing before it, which rules out UTF-8 at the first byte.
    // The stray FF does not stop the answer from being Gbk.
    QTest::newRow("invalid UTF-8") << QByteArray("\xB0\xA1\xFF") << false << Kind::Gbk;
    QTest::newRow("invalid as both") << QByteArray("\xFF\xB0") << false << Kind::Gbk;
    // E4 B8 AD 20: as GBK, AD would be a lead byte without its trail.
    QTest::newRow("UTF-8 that is no GBK") << u(QStringLiteral("中 ")) << false << Kind::Utf8;
    // The GBK half is invalid as UTF-8, so the valid UTF-8 half after it cannot win the whole text
    // over.
    QTest::newRow("mixed: GBK then UTF-8") << g(sentence) + u(sentence) << false << Kind::Gbk;
}

void TestEncoding::forShowing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, page);
    QFETCH(Kind, kind);
    QCOMPARE(Encoding::ForShowing(bytes, page), kind);
}

// With cutAtEnd true, a last character that is merely incomplete is forgiven, as happens when a
// buffer ends in the middle of one. Other errors still count.
void TestEncoding::isUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("cutAtEnd");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << QByteArray() << false << true;
    QTest::newRow("ASCII with zero") << QByteArray("a\0b", 3) << false << true;
    QTest::newRow("Chinese") << u(QStringLiteral("税收")) << false << true;
    QTest::newRow("four bytes") << u(QStringLiteral("\U0001F600")) << false << true;
    QTest::newRow("lone continuation") << QByteArray("\x80") << false << false;
    // C0 AF and, in the next row, E0 80 AF would both decode to 2F, the slash. UTF-8 allows just
    // the shortest form, so a decoder that merely adds up the bits would wrongly accept them.
    QTest::newRow("overlong") << QByteArray("\xC0\xAF") << false << false;
    QTest::newRow("overlong three") << QByteArray("\xE0\x80\xAF") << false << false;
    // ED A0 80 adds up to U+D800, the first surrogate, which UTF-8 may not encode; F4 90 80 80
    // below is U+110000, one past the last code point.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false << false;
    QTest::newRow("cut off") << QByteArray("a\xE4\xB8") << false << false;
    QTest::newRow("cut off, allowed") << QByteArray("a\xE4\xB8") << true << true;
    // Two bytes of a three-byte character followed by a letter: the gap lies inside the text, so
    // cutAtEnd does not excuse it.
    QTest::newRow("broken, not at the end") << QByteArray("\xE4\xB8" "a") << true << false;
}

void TestEncoding::isUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, cutAtEnd);
    QFETCH(bool, valid);
    QCOMPARE(Encoding::IsUtf8(bytes, cutAtEnd), valid);
}

// A pair needs a trail byte from 0x40 to 0xFE other than 0x7F. Where that fails, the lead byte
// stands alone and the next byte starts afresh, so damaged text still has a boundary after each
// stray byte.
void TestEncoding::gbkBoundary_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("boundaries"); // every position 0..size that starts a character (or is the end)
    const QByteArray zhongwen = g(QStringLiteral("中文")); // D6 D0 CE C4
    QTest::newRow("empty") << QByteArray() << QList<int>{0};
    QTest::newRow("ASCII") << QByteArray("ab") << QList<int>{0, 1, 2};
    QTest::newRow("two characters") << zhongwen << QList<int>{0, 2, 4};
    // The trail byte is the letter A, 0x41. Position 1 is therefore inside a character although
    // the byte there looks like plain ASCII.
    QTest::newRow("ASCII trail byte") << QByteArray("\xB0" "AB") << QList<int>{0, 2, 3};
    QTest::newRow("lead byte before a low byte") << QByteArray("\xB0" "1") << QList<int>{0, 1, 2};
    QTest::newRow("lead byte before 0x7F") << QByteArray("\xB0\x7F") << QList<int>{0, 1, 2};
    QTest::newRow("lead byte before 0xFF") << QByteArray("\xB0\xFF") << QList<int>{0, 1, 2};
    QTest::newRow("lone lead byte at the end") << QByteArray("a\xB0") << QList<int>{0, 1, 2};
    QTest::newRow("0x80 and 0xFF stand alone") << QByteArray("\x80\xFF" "A") << QList<int>{0, 1, 2, 3};
    // Identical bytes, different answers: position 1 is inside the first pair and position 2 is
    // not. The byte at a position cannot decide this; the pairing has to be counted from an
    // earlier sure boundary.
    QTest::newRow("a run of lead bytes") << QByteArray("\xB0\xB0\xB0") << QList<int>{0, 2, 3};
    QTest::newRow("after a line end") << QByteArray("\xB0\r\xB0\xA1") << QList<int>{0, 1, 2, 4};
}

void TestEncoding::gbkBoundary()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, boundaries);
    // The loop includes the position equal to the size, since the end of the text is a boundary
    // too; one step further must be refused.
    for (int p = 0; p <= text.size(); ++p)
        QVERIFY2(Encoding::IsGbkBoundary(text.constData(), text.size(), p) == boundaries.contains(p), qPrintable(QString::number(p)));
    QVERIFY(!Encoding::IsGbkBoundary(text.constData(), text.size(), text.size() + 1));
}

// A position counts when the byte there is no continuation byte and the character before it is
// complete. Both sides matter, so broken text has fewer boundaries here than in the GBK reading.
void TestEncoding::utf8Boundary_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("boundaries");
    const QByteArray zhong = u(QStringLiteral("中")); // E4 B8 AD
    QTest::newRow("empty") << QByteArray() << QList<int>{0};
    QTest::newRow("ASCII") << QByteArray("ab") << QList<int>{0, 1, 2};
    QTest::newRow("Chinese") << zhong + "a" + zhong << QList<int>{0, 3, 4, 7};
    QTest::newRow("two-byte") << u(QStringLiteral("é")) << QList<int>{0, 2};
    // Position 1 holds an ordinary letter, but the E4 before it still lacks two bytes, so a
    // character cannot end there.
    QTest::newRow("lead byte without its continuation") << QByteArray("\xE4" "a") << QList<int>{0, 2};
    // GBK text: 啊 is B0 A1, both continuation bytes; what follows it does not read as UTF-8.
    QTest::newRow("GBK 啊 then ASCII") << g(QStringLiteral("啊")) + "a" << QList<int>{3};
    // D6 D0 61: D6 may start a character at 0. At 1 the D6 before it is unfinished, at 2 the D0
    // is, which leaves the start and the end.
    QTest::newRow("GBK 中 then ASCII") << g(QStringLiteral("中")) + "a" << QList<int>{0, 3};
    // Position 3 is on a continuation byte. Position 4 is refused because the three bytes of E4
    // are used up and one more AD stands before it.
    QTest::newRow("too many continuation bytes") << QByteArray("\xE4\xB8\xAD\xAD" "a") << QList<int>{0, 5};
}

void TestEncoding::utf8Boundary()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, boundaries);
    for (int p = 0; p <= text.size(); ++p)
        QVERIFY2(Encoding::IsUtf8Boundary(text.constData(), text.size(), p) == boundaries.contains(p), qPrintable(QString::number(p)));
    QVERIFY(!Encoding::IsUtf8Boundary(text.constData(), text.size(), -1));
}

// A word that GBK cannot hold in full gives empty bytes, not a shortened word: for "partly
// lacking", keeping just the first character would mean a different word. An empty result can
// therefore also mean that the word itself was empty.
void TestEncoding::gbkWord_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("Chinese") << QStringLiteral("税收") << g(QStringLiteral("税收"));
    QTest::newRow("Latin") << QStringLiteral("Tax") << QByteArray("Tax");
    // A question mark typed by the user is content. It must not be mistaken for the substitute
    // that many codecs write for a character they lack.
    QTest::newRow("question mark") << QStringLiteral("why?") << QByteArray("why?");
    QTest::newRow("Korean: GBK lacks it") << QStringLiteral("한국") << QByteArray();
    QTest::newRow("partly lacking") << QStringLiteral("税한") << QByteArray();
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestEncoding::gbkWord()
{
    QFETCH(QString, word);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Encoding::GbkWord(word), bytes);
}

void TestEncoding::copesWithAnyBytes()
{
    // Every short mix of the bytes that matter, as text and as page: no crash, and a choice of
    // the two encodings for showing.
    const QList<char> alphabet{'\xEF', '\xBB', '\xBF', '\xB0', '\xA1', 'A', '\0', '<', '\xE4', '\xFF'};
    // Four places with ten bytes each give 10,000 texts, each tried as text and as page.
    // append(char) keeps the zero byte, so they are all four bytes long.
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 10; ++b)
            for (int c = 0; c < 10; ++c)
                for (int d = 0; d < 10; ++d) {
                    QByteArray bytes;
                    for (const int k : {a, b, c, d}) bytes.append(alphabet[k]);
                    for (const bool page : {false, true}) {
                        const Kind shown = Encoding::ForShowing(bytes, page);
                        QVERIFY(shown == Kind::Gbk || shown == Kind::Utf8);
                        // The result is dropped on purpose: random bytes may come out as different
                        // kinds, and what counts here is that the call returns.
                        Encoding::Declared(bytes, page);
                    }
                    for (int p = 0; p <= bytes.size(); ++p) {
                        Encoding::IsGbkBoundary(bytes.constData(), bytes.size(), p);
                        Encoding::IsUtf8Boundary(bytes.constData(), bytes.size(), p);
                    }
                }
    // Tags and comments broken off at each stage of the parse, where reading one byte too far is
    // easiest. None of them contains a charset value, so the answer must be Undeclared.
    for (const char *tag : {"<meta", "<meta charset", "<meta charset=", "<meta charset=\"", "<meta http-equiv=content-type content=",
                            "<meta http-equiv=content-type content=\"charset", "<!--", "<!-- -", "<"})
        QCOMPARE(Encoding::Declared(QByteArray(tag), true), Kind::Undeclared);
}

ZELVORA_CORE_TEST_MAIN(TestEncoding)
#include "tst_encoding.moc"
