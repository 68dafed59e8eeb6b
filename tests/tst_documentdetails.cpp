// Details read from a document's text: official headers as they come, and texts without one.
#include "TestSupport.h"
#include "library/DocumentDetails.h"

// In the main table each row is a whole text with the four values expected from it, and an empty
// value means that nothing was recognised. pageText chains PageText and Read, the way a web page
// is handled.
class TestDocumentDetails : public QObject {
    Q_OBJECT
private slots:
    void read_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("date");

        // The unit is the first line without its closing 文件. The number is kept as written, while
        // the date is padded to eight digits, 3月5日 becoming 0305.
        QTest::newRow("organ mark, bracketed number, Arabic date")
            << "某某市人民政府文件\n\n某政发〔2024〕12号\n\n关于加强安全生产工作的通知\n\n各区县人民政府：\n为了……，现通知如下。\n\n某某市人民政府\n2024年3月5日\n"
            << QStringList() << "关于加强安全生产工作的通知" << "某某市人民政府" << "某政发〔2024〕12号" << "20240305";
        // The words of the 主题词 line win over the title, and the blanks between the letters of the
        // unit are removed.
        QTest::newRow("spaced-out mark, Chinese date, subject line")
            << "某 某 省 财 政 厅 文 件\n某财预[2023]7号\n关于印发预算管理办法的通知\n正文。\n某某省财政厅\n二〇二三年十二月三十一日\n主题词：财政 预算 通知\n"
            << QStringList() << "财政 预算 通知" << "某某省财政厅" << "某财预[2023]7号" << "20231231";
        // Full-width digits stay in the number, which is kept as written, but become plain digits
        // in the date.
        QTest::newRow("full-width brackets and digits")
            << "某县教育局文件\n某教发（２０２２）３号\n关于开学工作的意见\n某县教育局\n２０２２年８月２０日"
            << QStringList() << "关于开学工作的意见" << "某县教育局" << "某教发（２０２２）３号" << "20220820";
        // The unit expected is the signing line above the date, not the longer name in the first
        // line. There is no 关于 title, so the words stay empty.
        QTest::newRow("order number with 第…号, signing organ only")
            << "中华人民共和国国务院令\n第12号\n《某某条例》已经通过，现予公布。\n总理 某某\n国务院\n一九九八年五月六日"
            << QStringList() << "" << "国务院" << "第12号" << "19980506";
        // 国务院 is remembered too, and listed first, but it does not occur in the text and so is not
        // chosen.
        QTest::newRow("remembered unit wins over the mark")
            << "市政府办公室文件\n某政办〔2021〕5号\n关于做好防汛工作的通知\n市政府办公室\n2021年6月1日"
            << QStringList{"国务院", "市政府办公室"} << "关于做好防汛工作的通知" << "市政府办公室" << "某政办〔2021〕5号" << "20210601";
        // The two title lines are joined without a blank between them.
        QTest::newRow("title over two lines, date in brackets")
            << "某某市交通运输局文件\n某交〔2020〕88号\n关于进一步加强道路运输\n安全管理的通知\n正文\n某某市交通运输局\n（2020年11月3日）"
            << QStringList() << "关于进一步加强道路运输安全管理的通知" << "某某市交通运输局" << "某交〔2020〕88号" << "20201103";
        QTest::newRow("year and month only")
            << "工作简报\n某某委员会\n2019年7月" << QStringList() << "" << "某某委员会" << "" << "201907";
        QTest::newRow("no header at all")
            << "会议记录\n今天讨论了三件事。\n第一，预算。\n第二，人员。" << QStringList() << "" << "" << "" << "";
        QTest::newRow("a date in the body is no signing date")
            << "通知\n本办法自2024年1月1日起施行。\n谢谢。" << QStringList() << "" << "" << "" << "";
        // With month 13 and day 40 the whole date is refused, so not even the year 2024 is kept.
        // The unit is still read.
        QTest::newRow("impossible date") << "某局文件\n2024年13月40日" << QStringList() << "" << "某局" << "" << "";
        QTest::newRow("empty") << "" << QStringList() << "" << "" << "" << "";
        QTest::newRow("odd characters only") << QString::fromUtf8("\xF0\x9F\x98\x80\n\t\r\n〔〕号第") << QStringList() << "" << "" << "" << "";
        // At 101 characters the words are left out altogether and not cut to a shorter length.
        QTest::newRow("subject words too long stay empty")
            << QStringLiteral("主题词：") + QString(101, QChar(0x5B57)) << QStringList() << "" << "" << "" << "";
        QTest::newRow("English text") << "Minutes of the meeting\nMarch 5, 2024" << QStringList() << "" << "" << "" << "";
    }
    void read()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, known);
        const DocumentDetails::Found f = DocumentDetails::Read(text, known);
        QTEST(f.queryWord, "words");
        QTEST(f.callUnit, "unit");
        QTEST(f.callCode, "code");
        QTEST(f.callDate, "date");
    }

    void chineseNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        // 十 stands for ten alone, adds what follows it and is multiplied by what precedes it: 三十一
        // is 3 × 10 + 1 = 31. Text that is no numeral gives -1.
        QTest::newRow("五") << "五" << 5;
        QTest::newRow("十") << "十" << 10;
        QTest::newRow("十二") << "十二" << 12;
        QTest::newRow("二十") << "二十" << 20;
        QTest::newRow("三十一") << "三十一" << 31;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("not a numeral") << "年" << -1;
    }
    void chineseNumbers()
    {
        QFETCH(QString, text);
        QTEST(DocumentDetails::ChineseNumber(text), "number");
    }

    void pageText()
    {
        // The two numeric entities are the brackets 〔 and 〕, which must be decoded for the number
        // to be found. The script is there to show that its content does not reach the text.
        const QString html = "<html><head><title>x</title><style>p{}</style></head><body><p>某某市人民政府文件</p>"
                             "<p>某政发&#12308;2024&#12309;12号</p><script>alert(1)</script><p>2024年3月5日</p></body></html>";
        const QString text = DocumentDetails::PageText(html);
        QVERIFY(text.contains("某政发〔2024〕12号"));
        QVERIFY(!text.contains("alert"));
        const DocumentDetails::Found f = DocumentDetails::Read(text);
        QCOMPARE(f.callUnit, QString("某某市人民政府"));
        QCOMPARE(f.callDate, QString("20240305"));
    }
};

ZELVORA_CORE_TEST_MAIN(TestDocumentDetails)
#include "tst_documentdetails.moc"
