// The GBK text module and the path helper.
#include "storage/LawPaths.h"
#include "storage/TextCodec.h"

#include <QtTest>
#include "TestSupport.h"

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
        QTest::newRow("emoji (surrogate pair)") << QString::fromUtf8("x\xF0\x9F\x98\x80y") << QByteArray("x?y");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
        QTest::newRow("zero char") << QString(QChar(0)) << QByteArray("\0", 1);
    }
    void toGbk()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Gbk::fromUnicode(text), bytes);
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

    void longTextRoundTrips()
    {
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
        QTest::newRow("nested") << "/lib" << "A\\B" << "a.txt" << "/lib/A/B/a.txt";
        QTest::newRow("blank path") << "/lib" << "  " << "a.txt" << "/lib/a.txt";
        QTest::newRow("path with blanks around") << "/lib" << " A " << "a.txt" << "/lib/A/a.txt";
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
        QTest::newRow("two dots") << "a.b.Doc" << ".DOC" << "a.b";
        QTest::newRow("none") << "README" << "" << "README";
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

ZELVORA_CORE_TEST_MAIN(TestText)
#include "tst_text.moc"
