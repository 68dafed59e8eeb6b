// The settings file: reading with defaults, writing that keeps everything else, odd files.
#include "TestSupport.h"
#include "storage/Errors.h"
#include "storage/IniFile.h"
#include "storage/TextCodec.h"

#include <QtTest>

using TestSupport::readFile;
using TestSupport::writeFile;

// Exercises IniFile's static calls against a real file in a temporary folder. Tests plant exact
// bytes with writeFile, call readString or writeString, then compare the value or the bytes left
// on disk. The class's single QTemporaryDir is shared by its tests, so they depend on init()
// clearing the path first and on tests that put a folder there removing it again. File content is
// GBK, while the calls take and return QString, so non-ASCII expectations go through
// Gbk::fromUnicode.
class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    QString ini() const { return tmp.path() + QStringLiteral("/LawConfig.ini"); }

private slots:
    // Qt Test runs this before every test function and every data row. It removes a file but not a
    // folder.
    void init() { QFile::remove(ini()); }

    void missingFileSectionOrKeyGiveTheDefault()
    {
        // init() has just removed the file, so this is the missing-file case; the next two writes
        // give a wrong section and then a missing key.
        QCOMPARE(IniFile::readString(ini(), "Config", "LawDir", "dflt"), QString("dflt"));
        writeFile(ini(), "[Other]\r\nLawDir=/x\r\n");
        QCOMPARE(IniFile::readString(ini(), "Config", "LawDir", "dflt"), QString("dflt"));
        writeFile(ini(), "[Config]\r\nOpenIndex=3\r\n");
        QCOMPARE(IniFile::readString(ini(), "Config", "LawDir", "dflt"), QString("dflt"));
    }

    void readsGbkAndIgnoresLetterCaseOfNames()
    {
        // Besides lower-case names, the line has spaces around the equals sign and after the
        // value; the expected result has neither.
        writeFile(ini(), "[config]\r\nlawdir = " + Gbk::fromUnicode("/数据/法规库") + "  \r\n");
        QCOMPARE(IniFile::readString(ini(), "Config", "LawDir"), QString("/数据/法规库"));
    }

    void oddLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no section before the key") << QByteArray("LawDir=/a\r\n[Config]\r\nLawDir=/b\r\n") << "/b";
        QTest::newRow("line without equals sign") << QByteArray("[Config]\r\ngarbage\r\nLawDir=/b\r\n") << "/b";
        QTest::newRow("quotes stay") << QByteArray("[Config]\nLawDir=\"/b c\"\n") << "\"/b c\"";
        // Lone carriage returns end the lines here, and only the first equals sign splits the name
        // from the value.
        QTest::newRow("equals in the value") << QByteArray("[Config]\rLawDir=a=b\r") << "a=b";
        // Each undecodable byte becomes one U+FFFD, so two bytes give two characters.
        QTest::newRow("bytes that are no GBK") << QByteArray("[Config]\nLawDir=\xff\xff\n") << QString(QChar(0xFFFD)).repeated(2);
        // A header without its closing bracket opens no section, so the key below it is not found
        // and the empty default comes back.
        QTest::newRow("unclosed section") << QByteArray("[Config\nLawDir=/b\n") << "";
        QTest::newRow("empty value") << QByteArray("[Config]\nLawDir=\n") << "";
        // The explicit length is needed because QByteArray would otherwise stop at the zero byte:
        // 9 bytes of header line, 7 of "LawDir=" and 4 of "a\0b\n" make 20.
        QTest::newRow("zero bytes") << QByteArray("[Config]\nLawDir=a\0b\n", 20) << QString("a") + QChar(0) + "b";
    }
    void oddLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        writeFile(ini(), content);
        QCOMPARE(IniFile::readString(ini(), "Config", "LawDir"), expected);
    }

    void longValuesAreCutAt2047Characters()
    {
        writeFile(ini(), "[Config]\r\nCallUnit=" + QByteArray(5000, 'x') + "\r\n");
        QCOMPARE(IniFile::readString(ini(), "Config", "CallUnit").size(), 2047);
        // This character takes two bytes in GBK, so the value is 4094 bytes long yet must come
        // back whole: the limit counts characters, not bytes.
        writeFile(ini(), "[Config]\r\nCallUnit=" + Gbk::fromUnicode(QString(2047, QChar(0x6CD5))) + "\r\n");
        QCOMPARE(IniFile::readString(ini(), "Config", "CallUnit"), QString(2047, QChar(0x6CD5)));
    }

    void writeKeepsOtherKeysAndSections()
    {
        const QByteArray before = "; note\r\n[Config]\r\nLawDir=/lib\r\nCallUnit=\"a b\",c\r\n\r\n[Other]\r\nX=\xb7\xa8\r\n";
        writeFile(ini(), before);
        IniFile::writeString(ini(), "Config", "OpenIndex", "5");
        QCOMPARE(IniFile::readString(ini(), "Config", "OpenIndex"), QString("5"));
        QCOMPARE(IniFile::readString(ini(), "Config", "LawDir"), QString("/lib"));
        QCOMPARE(IniFile::readString(ini(), "Config", "CallUnit"), QString("\"a b\",c"));
        const QByteArray after = readFile(ini());
        QVERIFY(after.contains("[Other]\r\nX=\xb7\xa8\r\n"));
        // The new key goes right after the section's last key, ahead of the blank line that
        // separates it from [Other].
        QVERIFY(after.startsWith("; note\r\n[Config]\r\nLawDir=/lib\r\nCallUnit=\"a b\",c\r\nOpenIndex=5\r\n"));

        IniFile::writeString(ini(), "Config", "LawDir", "/新库");
        QCOMPARE(IniFile::readString(ini(), "Config", "LawDir"), QString("/新库"));
        // Checks the bytes themselves, since a matching mistake in writing and reading would pass
        // the comparison above.
        QVERIFY(readFile(ini()).contains("LawDir=" + Gbk::fromUnicode("/新库") + "\r\n"));
        // An existing key is replaced in place; a second LawDir line would make the count 2.
        QCOMPARE(readFile(ini()).count("LawDir"), 1);
    }

    void writeCreatesFileAndSection()
    {
        IniFile::writeString(ini(), "Config", "CallUnit", "国务院");
        QCOMPARE(readFile(ini()), QByteArray("[Config]\r\nCallUnit=") + Gbk::fromUnicode("国务院") + "\r\n");
        // The last line has no line end, so a header appended directly would become part of A's
        // value.
        writeFile(ini(), "[Other]\r\nA=1");
        IniFile::writeString(ini(), "Config", "OpenIndex", "2");
        QCOMPARE(IniFile::readString(ini(), "Other", "A"), QString("1"));
        QCOMPARE(IniFile::readString(ini(), "Config", "OpenIndex"), QString("2"));
    }

    void everyAccessReadsTheFileAnew()
    {
        IniFile::writeString(ini(), "Config", "OpenIndex", "1");
        writeFile(ini(), "[Config]\r\nOpenIndex=4\r\n");
        QCOMPARE(IniFile::readString(ini(), "Config", "OpenIndex"), QString("4"));
    }

    // A settings file above 1 MB is not read (its keys give their defaults at once) nor written
    // over; its problem is told, as is a folder in its place.
    void aFileTooBigOrAFolderIsRefused()
    {
        QByteArray big = "[Config]\r\nLawDir=/somewhere\r\n";
        // The 29 bytes of real settings come on top of the limit, so the file is 29 bytes too big;
        // cutting it to the limit later drops only semicolons.
        big += QByteArray(int(IniFile::kMaxFileBytes), ';');
        writeFile(ini(), big);
        QVERIFY(IniFile::Problem(ini()).contains("太大"));
        QVERIFY(IniFile::Problem(ini()).contains(ini()));
        QCOMPARE(IniFile::readString(ini(), "Config", "LawDir", "default"), QString("default"));
        QVERIFY_THROWS_EXCEPTION(ZError, IniFile::writeString(ini(), "Config", "OpenIndex", "1"));
        // The refused write must leave the file byte for byte as it was.
        QCOMPARE(readFile(ini()), big);
        // Exactly at the limit it is still a settings file.
        writeFile(ini(), big.left(int(IniFile::kMaxFileBytes)));
        QVERIFY(IniFile::Problem(ini()).isEmpty());
        QCOMPARE(IniFile::readString(ini(), "Config", "LawDir"), QString("/somewhere"));
        // The file has to go before mkpath can make a folder of the same name; in between, a
        // missing file counts as no problem.
        QFile::remove(ini());
        QVERIFY(IniFile::Problem(ini()).isEmpty());
        QDir().mkpath(ini());
        QVERIFY(IniFile::Problem(ini()).contains("文件夹"));
        QCOMPARE(IniFile::readString(ini(), "Config", "LawDir", "default"), QString("default"));
        // init() would not remove this folder, and later tests need the path for a file.
        QDir(ini()).removeRecursively();
    }

    void failedWriteRaisesUnableToWrite()
    {
        // A folder where the file should be cannot be written, not even by root.
        QDir().mkpath(ini());
        // Caught by hand because the whole message is compared, not just the exception's type.
        try {
            IniFile::writeString(ini(), "Config", "OpenIndex", "1");
            QFAIL("no error raised");
        } catch (const ZError &e) {
            QCOMPARE(e.message(), QString("无法写入文件“%1”：已有同名的文件夹。设置没有保存，设置文件保持原样").arg(ini()));
        }
        QDir(ini()).removeRecursively();
        // Missing parent folders are not created by a write; it raises the error instead.
        const QString missingFolder = tmp.path() + "/no/such/LawConfig.ini";
        QVERIFY_THROWS_EXCEPTION(ZError, IniFile::writeString(missingFolder, "Config", "OpenIndex", "1"));
    }
};

ZELVORA_CORE_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
