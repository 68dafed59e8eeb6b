// The GBK text module and the path helper.
#include "library/CallUnits.h"
#include "library/CommaText.h"
#include "storage/LawPaths.h"
#include "storage/TextCodec.h"

#include <QtTest>
#include "TestSupport.h"

namespace {

// The character that toUnicode gives for a GBK pair outside the user-defined areas that has no
// character: a private-use character of plane 15 named by the pair.
QString unassigned(char16_t pair)
{
    // The pair is the low 16 bits, so A2 E3 becomes U+FA2E3. This lies above U+FFFF and takes two
    // QChars, which is why the string is built from UCS-4.
    const char32_t cp = 0xF0000 + pair;
    return QString::fromUcs4(&cp, 1);
}

// These six bytes, two per character, are put before or after a tested pair. If the decoder took
// one byte too many or too few, these characters would come out wrong as well.
const QByteArray kZhongWenBu("\xd6\xd0\xce\xc4\xb2\xbf"); // 中文部

} // namespace

// Tests conversion between GBK bytes and QString, how that conversion carries through the
// remembered issuing units, and the building and splitting of document paths. Most tests are
// driven by a table in the slot of the same name ending in _data, which QtTest finds by that name.
// The column names there have to match the variables in QFETCH.
class TestText : public QObject {
    Q_OBJECT
private slots:
    void toGbk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ascii") << QString("abc 123") << QByteArray("abc 123");
        QTest::newRow("chinese") << QString("法规") << QByteArray("\xb7\xa8\xb9\xe6");
        QTest::newRow("full-width mark") << QString("！") << QByteArray("\xa3\xa1");
        QTest::newRow("character GBK lacks") << QString("a\u20A9b") << QByteArray("a?b");
        // The two surrogates of one emoji are one character and give one question mark, not two.
        QTest::newRow("emoji (surrogate pair)") << QString::fromUtf8("x\xF0\x9F\x98\x80y") << QByteArray("x?y");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
        // The explicit length keeps the zero byte, which would otherwise end the literal and leave
        // an empty array.
        QTest::newRow("zero char") << QString(QChar(0)) << QByteArray("\0", 1);
    }
    // A page keeps every character: what GBK lacks becomes a numeric character reference.
    void toGbkWithReferences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ascii and chinese") << QString("a法规") << QByteArray("a\xb7\xa8\xb9\xe6");
        // 0x20A9 is 8361 in decimal, the form the reference uses.
        QTest::newRow("character GBK lacks") << QString("a\u20A9b") << QByteArray("a&#8361;b");
        // The four UTF-8 bytes are U+20BB7, or 134071. The reference names the whole character and
        // not its two surrogates.
        QTest::newRow("beyond the BMP") << QString::fromUtf8("\xF0\xA0\xAE\xB7") << QByteArray("&#134071;");
        // A lone surrogate is no character that a reference could name, so U+FFFD, 65533, takes
        // its place.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("&#65533;");
        QTest::newRow("question mark stays") << QString("?") << QByteArray("?");
    }
    void toGbkWithReferences()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Gbk::fromUnicodeWithReferences(text), bytes);
    }

    void toGbk()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Gbk::fromUnicode(text), bytes);
        // byteLength has to agree with the real encoding, including the single byte for a replaced
        // character: "a?b" counts 3.
        QCOMPARE(Gbk::byteLength(text), int(bytes.size()));
    }

    void fromGbk_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("chinese") << QByteArray("\xb7\xa8\xb9\xe6") << QString("法规");
        QTest::newRow("lone lead byte at the end") << QByteArray("a\xb7") << QString("a") + QChar(0xFFFD);
        QTest::newRow("invalid bytes") << QByteArray("\xff\xffz") << QString(QChar(0xFFFD)).repeated(2) + "z";
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void fromGbk()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(Gbk::toUnicode(bytes), text);
    }

    // A lead byte and a trail byte are one character even when GBK has none for them; the next
    // character must survive, and the bytes must come back when the text is written again.
    void pairsWithoutCharacter_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("roundTrips");
        const QChar bad(0xFFFD);
        const QChar e000(0xE000), e001(0xE001), e4c6(0xE4C6), e234(0xE234), e765(0xE765), e233(0xE233);
        QTest::newRow("user-defined AA A1 at the start") << "\xaa\xa1" + kZhongWenBu << e000 + QString("中文部") << true;
        // The third area starts where the second ends: F8 to FE with 94 trail bytes each are 658
        // pairs from U+E234 on, so the next free code is U+E4C6.
        QTest::newRow("user-defined A1 40 in the middle") << "a\xa1\x40" + kZhongWenBu << "a" + QString(e4c6) + "中文部" << true;
        QTest::newRow("user-defined F8 A1 at the end") << kZhongWenBu + "\xf8\xa1" << "中文部" + QString(e234) << true;
        // Lead bytes AA to AF with trail bytes A1 to FE are 6 times 94, or 564 pairs. Counted from
        // U+E000, the last one is U+E233.
        QTest::newRow("last of the first area AF FE") << QByteArray("\xaf\xfe") << QString(e233) << true;
        // Lead bytes A1 to A7 with trail bytes 40 to A0 without 7F are 7 times 96, or 672 pairs.
        // Counted from U+E4C6, the last one is U+E765.
        QTest::newRow("last of the third area A7 A0") << QByteArray("\xa7\xa0x") << QString(e765) + "x" << true;
        QTest::newRow("two user-defined pairs in a row") << QByteArray("\xaa\xa1\xaa\xa2") << QString(e000) + e001 << true;
        QTest::newRow("unassigned A2 E3 in the middle") << QByteArray("\xd6\xd0\xa2\xe3\xce\xc4") << "中" + unassigned(0xA2E3) + "文" << true;
        QTest::newRow("unassigned FE 50 at the end") << QByteArray("\xd6\xd0\xfe\x50") << "中" + unassigned(0xFE50) << true;
        // The literal is split because a hex escape takes in as many hex digits as follow, and the
        // digit 1 would become part of it.
        QTest::newRow("unassigned D7 FA before ASCII") << QByteArray("\xd7\xfa" "1") << unassigned(0xD7FA) + "1" << true;
        QTest::newRow("unassigned FE 61: a letter is a trail byte") << QByteArray("\xfe" "a") << unassigned(0xFE61) << true;
        QTest::newRow("lead byte and a letter are one character") << QByteArray("\xb7" "a") << QString(QChar(0x7A49)) << true;
        // A blank is 20 hex, below the lowest trail byte 40, so the lead byte alone turns into
        // U+FFFD and the blank is kept. Swallowing it would damage the text after a stray byte.
        QTest::newRow("lead byte before a blank") << "\xb7" " " + kZhongWenBu << bad + QString(" 中文部") << false;
        QTest::newRow("lead byte before a comma") << QByteArray("\xd6\xd0\xb7,\xd6\xd0") << "中" + QString(bad) + ",中" << false;
        QTest::newRow("lead byte before a digit") << QByteArray("\xd6" "1\xd6\xd0") << bad + QString("1中") << false;
        QTest::newRow("lead byte before a line end") << QByteArray("\xd6\r\n") << bad + QString("\r\n") << false;
        QTest::newRow("lead byte before 7F") << QByteArray("\xb7\x7f") << bad + QString(QChar(0x7F)) << false;
        QTest::newRow("lead byte before FF") << QByteArray("\xb7\xff\xd6\xd0") << QString(bad) + bad + "中" << false;
        QTest::newRow("lone lead byte at the end after Chinese") << kZhongWenBu + "\xb7" << "中文部" + QString(bad) << false;
        QTest::newRow("lone lead byte alone") << QByteArray("\x81") << QString(bad) << false;
        QTest::newRow("euro sign byte 80") << QByteArray("\x80") << QString(QChar(0x20AC)) << true;
        // In GB18030 this would be one four-byte character. Here 30 hex is no trail byte, so the
        // result is two bad bytes, each followed by the digit 0.
        QTest::newRow("four-byte-looking bytes") << QByteArray("\x81\x30\x81\x30") << bad + QString("0") + bad + "0" << false;
    }
    void pairsWithoutCharacter()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(bool, roundTrips);
        QCOMPARE(Gbk::toUnicode(bytes), text);
        // U+FFFD does not say which byte it replaced and is written as a question mark, so rows
        // that contain it cannot give their bytes back.
        if (roundTrips) {
            QCOMPARE(Gbk::fromUnicode(text), bytes);
            QCOMPARE(Gbk::byteLength(text), int(bytes.size()));
        }
    }

    // Private-use characters turn into GBK bytes only where toUnicode gives them.
    void privateUseToGbk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("U+E000") << QString(QChar(0xE000)) << QByteArray("\xaa\xa1");
        QTest::newRow("U+E234") << QString(QChar(0xE234)) << QByteArray("\xf8\xa1");
        QTest::newRow("U+E4C6") << QString(QChar(0xE4C6)) << QByteArray("\xa1\x40");
        // U+E765 belongs to the last pair of the third area, so this is the first code with no
        // bytes behind it.
        QTest::newRow("U+E766, past the areas") << QString(QChar(0xE766)) << QByteArray("?");
        QTest::newRow("plane 15, unassigned pair") << unassigned(0xA2E3) << QByteArray("\xa2\xe3");
        // B7 A8 is read as an ordinary character, so toUnicode does not produce this code.
        // Accepting it would give two different characters the same bytes.
        QTest::newRow("plane 15, a pair that is a character") << unassigned(0xB7A8) << QByteArray("?");
        // The pair AA A1 already has U+E000 as its character, so the plane 15 form is refused.
        QTest::newRow("plane 15, a user-defined pair") << unassigned(0xAAA1) << QByteArray("?");
        QTest::newRow("plane 15, no pair") << unassigned(0x0041) << QByteArray("?");
        QTest::newRow("plane 15, trail 7F") << unassigned(0xA27F) << QByteArray("?");
        QTest::newRow("last code point") << unassigned(0xFFFD) << QByteArray("?");
    }
    void privateUseToGbk()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Gbk::fromUnicode(text), bytes);
        QCOMPARE(Gbk::byteLength(text), int(bytes.size()));
    }

    // Every pair of a lead and a trail byte reads as one character and writes back as itself.
    void everyPairIsOneCharacter()
    {
        int changed = 0;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                // 126 lead bytes with 190 trail bytes give 23,940 pairs. The known character
                // behind the pair shows whether decoding stayed in step, even where the pair
                // itself has no character.
                const QByteArray bytes = QByteArray(1, char(lead)) + char(trail) + "\xd6\xd0";
                const QString text = Gbk::toUnicode(bytes);
                QVERIFY2(text.endsWith(QStringLiteral("中")), bytes.toHex().constData());
                QVERIFY2(!text.contains(QChar(0xFFFD)), bytes.toHex().constData());
                // Differences in writing are counted instead of ending the loop, so the final
                // figure tells how many pairs are affected.
                if (Gbk::fromUnicode(text) != bytes) ++changed;
            }
        }
        QCOMPARE(changed, 0);
    }

    // A remembered issuing unit holding a pair without character keeps its bytes when the list is
    // written again, and a list that did not change is not rewritten.
    void issuingUnitWithoutCharacterSurvives_data()
    {
        QTest::addColumn<QByteArray>("unitBytes");
        QTest::newRow("AA A1 then 中文部") << "\xaa\xa1" + kZhongWenBu;
        QTest::newRow("A1 40 in the middle") << QByteArray("\xd6\xd0\xa1\x40\xce\xc4\xb2\xbf");
        QTest::newRow("F8 A1 at the end") << kZhongWenBu + "\xf8\xa1";
        QTest::newRow("unassigned A2 E3") << "\xa2\xe3" + kZhongWenBu;
        QTest::newRow("unassigned FE 50 at the end") << kZhongWenBu + "\xfe\x50";
    }
    void issuingUnitWithoutCharacterSurvives()
    {
        QFETCH(QByteArray, unitBytes);
        QTemporaryDir tmp;
        const QString ini = tmp.filePath(QStringLiteral("LawConfig.ini"));
        // The unit is inserted as raw bytes, not through Gbk, so the file's content does not
        // depend on the encoder under test.
        const QByteArray original = "[Config]\r\nLawDir=/lib\r\nCallUnit=" + unitBytes + "\r\nOpenIndex=2\r\n";
        TestSupport::writeFile(ini, original);

        const QStringList units = CommaText::Read(CallUnits::Load(ini));
        QCOMPARE(units.size(), 1);
        const QString unit = units.first();
        // A U+FFFD here would mean that the bytes were already lost on reading and could not be
        // written back.
        QVERIFY(!unit.contains(QChar(0xFFFD)));
        QVERIFY(unit.contains(QStringLiteral("中")));

        // Choosing the remembered unit again changes nothing: the file stays byte for byte.
        CallUnits::Save(ini, unit);
        QCOMPARE(TestSupport::readFile(ini), original);

        // A new unit rewrites the list; the old unit keeps its bytes, and so do the other keys.
        CallUnits::Save(ini, QStringLiteral("国务院"));
        const QByteArray written = TestSupport::readFile(ini);
        // The old unit has passed through decoding, the comma list and encoding by now, and its
        // bytes must appear unchanged in the new file.
        QVERIFY2(written.contains(unitBytes), written.toHex().constData());
        QVERIFY(written.contains("LawDir=/lib\r\n"));
        QVERIFY(written.contains("OpenIndex=2\r\n"));
        const QStringList after = CommaText::Read(CallUnits::Load(ini));
        QCOMPARE(after.size(), 2);
        // Membership is tested instead of position, so the test does not fix the order of the
        // list.
        QVERIFY(after.contains(unit));
        QVERIFY(after.contains(QStringLiteral("国务院")));
        QCOMPARE(Gbk::fromUnicode(unit), unitBytes);
    }

    // Long text that GBK cannot hold: every character one "?", nothing else.
    void longUnencodableText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QString korean;
        // About 350,000 characters at three UTF-8 bytes each make the megabyte. The factor 7919
        // shares no divisor with 11172, so the sequence visits every Hangul syllable once before
        // it repeats. The largest product, about 2.77 billion, still fits in 32 unsigned bits.
        for (unsigned i = 0; i < (1u << 20) / 3; ++i) korean += QChar(char16_t(0xAC00 + (i * 7919u) % 11172u));
        QTest::newRow("1 MB of Korean") << korean << QByteArray(korean.size(), '?');
        QTest::newRow("100,000 U+FFFD") << QString(100000, QChar(0xFFFD)) << QByteArray(100000, '?');
        // These are 200,000 QChars but 100,000 characters, so the number of question marks follows
        // the characters.
        QTest::newRow("emoji pairs") << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(100000) << QByteArray(100000, '?');
        QTest::newRow("lone surrogates") << QString(100000, QChar(0xDC00)) << QByteArray(100000, '?');
        // Each repeat gives six bytes: two for each Chinese character, one question mark and one
        // letter. The literal is split before the last letter because "a" is a hex digit too.
        QTest::newRow("Korean between Chinese")
            << QStringLiteral("法\uAC00规a").repeated(100000) << QByteArray("\xb7\xa8?\xb9\xe6" "a").repeated(100000);
    }
    void longUnencodableText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Gbk::fromUnicode(text), bytes);
        QCOMPARE(Gbk::byteLength(text), int(bytes.size()));
    }

    // A U+FEFF is a character GBK lacks wherever it stands, also at the start.
    void byteOrderMarkIsOneQuestionMark()
    {
        // Converters often treat U+FEFF at the start as a byte order mark and drop it, which would
        // lose a character of the text.
        QCOMPARE(Gbk::fromUnicode(QString(QChar(0xFEFF)) + "a"), QByteArray("?a"));
        QCOMPARE(Gbk::fromUnicode("a" + QString(QChar(0xFEFF))), QByteArray("a?"));
    }

    void longTextRoundTrips()
    {
        // Each repeat has 14 characters and 18 GBK bytes, so the text reaches 700,000 characters
        // and 900,000 bytes, with one-byte and two-byte characters meeting at many different
        // offsets.
        const QString text = QString("政策法规 Law 2006 ").repeated(50000);
        QCOMPARE(Gbk::toUnicode(Gbk::fromUnicode(text)), text);
    }

    void paths_data()
    {
        QTest::addColumn<QString>("lawDir");
        QTest::addColumn<QString>("rel");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("top category") << "/lib" << "" << "a.txt" << "/lib/a.txt";
        // Categories are joined with backslashes in the relative path, and the result has to use
        // forward slashes.
        QTest::newRow("nested") << "/lib" << "A\\B" << "a.txt" << "/lib/A/B/a.txt";
        QTest::newRow("blank path") << "/lib" << "  " << "a.txt" << "/lib/a.txt";
        QTest::newRow("path with blanks around") << "/lib" << " A " << "a.txt" << "/lib/A/a.txt";
        // Separators at the end of the library folder and around the relative path must not double
        // up or leave empty parts.
        QTest::newRow("stray separators") << "/lib/" << "\\A\\" << "a.txt" << "/lib/A/a.txt";
    }
    void paths()
    {
        QFETCH(QString, lawDir);
        QFETCH(QString, rel);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        QCOMPARE(LawPaths::documentPath(lawDir, rel, file), expected);
    }

    void extensions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("base");
        QTest::newRow("lower") << "a.html" << ".HTML" << "a";
        // The extension starts at the last dot, includes it and is upper-cased, while the base
        // name keeps its own dots and letter case.
        QTest::newRow("two dots") << "a.b.Doc" << ".DOC" << "a.b";
        QTest::newRow("none") << "README" << "" << "README";
        // A dot before the last separator belongs to a folder and must not be taken for the start
        // of an extension.
        QTest::newRow("dot in folder only") << "x.y/README" << "" << "README";
        QTest::newRow("chinese") << "法规.txt" << ".TXT" << "法规";
        QTest::newRow("empty") << "" << "" << "";
        QTest::newRow("only a dot") << "." << "." << "";
    }
    void extensions()
    {
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QFETCH(QString, base);
        QCOMPARE(LawPaths::upperExtension(name), ext);
        QCOMPARE(LawPaths::baseName(name), base);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included after it.
ZELVORA_CORE_TEST_MAIN(TestText)
#include "tst_text.moc"
