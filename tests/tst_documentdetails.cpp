// Details read from a document's text: official headers as they come, and texts without one.
#include "TestSupport.h"
#include "library/DocumentDetails.h"
#include "storage/TextCodec.h"

#include <QRandomGenerator>

// Feeds literal Chinese texts to DocumentDetails and compares what it reads with fixed
// expectations. A slot ending in _data fills a table, and QtTest runs the slot of the same name
// without the ending once per row, fetching columns by name. Plain text goes straight into Read;
// HTML goes through PageText first and the resulting text then into Read. Closing articles go
// through ReadValidity, and ValiditySuggestion words the hints against a fixed day, so the outcome
// does not depend on the clock. The class has no fields, so the tests share no state.
class TestDocumentDetails : public QObject {
    Q_OBJECT
private slots:
    // The four expected columns follow the order words, unit, code, date, and the << values of a
    // row must keep it. The words are the subject words where the text has a 主题词 line, otherwise
    // the title; an empty string means that nothing may be reported.
    void read_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("date");

        // The number is kept as written, brackets included, while the date is folded to eight
        // digits with padded month and day: 2024年3月5日 becomes 20240305.
        QTest::newRow("organ mark, bracketed number, Arabic date")
            << "某某市人民政府文件\n\n某政发〔2024〕12号\n\n关于加强安全生产工作的通知\n\n各区县人民政府：\n为了……，现通知如下。\n\n某某市人民政府\n2024年3月5日\n"
            << QStringList() << "关于加强安全生产工作的通知" << "某某市人民政府" << "某政发〔2024〕12号" << "20240305";
        // Blanks between the characters of the mark must not reach the unit. The subject line wins
        // over the title although both are present, and 二〇二三年十二月三十一日 becomes 20231231.
        QTest::newRow("spaced-out mark, Chinese date, subject line")
            << "某 某 省 财 政 厅 文 件\n某财预[2023]7号\n关于印发预算管理办法的通知\n正文。\n某某省财政厅\n二〇二三年十二月三十一日\n主题词：财政 预算 通知\n"
            << QStringList() << "财政 预算 通知" << "某某省财政厅" << "某财预[2023]7号" << "20231231";
        // Full-width digits are treated differently by field: the number keeps them as written,
        // the date turns them into plain digits. The text also ends without a line break, so the
        // last line must still be read.
        QTest::newRow("full-width brackets and digits")
            << "某县教育局文件\n某教发（２０２２）３号\n关于开学工作的意见\n某县教育局\n２０２２年８月２０日"
            << QStringList() << "关于开学工作的意见" << "某县教育局" << "某教发（２０２２）３号" << "20220820";
        // 第12号 alone would not identify an order, so it is joined to the organ and 令 above it. The
        // leading 中华人民共和国 is dropped from both unit and number, and the name inside 《》 serves as
        // the words.
        QTest::newRow("order: the number with the order's organ, the rules it makes public")
            << "中华人民共和国国务院令\n第12号\n《某某条例》已经通过，现予公布。\n总理 某某\n国务院\n一九九八年五月六日"
            << QStringList() << "某某条例" << "国务院" << "国务院令第12号" << "19980506";
        // The first remembered unit, 国务院, does not occur in the text and must not be reported; the
        // second one does.
        QTest::newRow("remembered unit wins over the mark")
            << "市政府办公室文件\n某政办〔2021〕5号\n关于做好防汛工作的通知\n市政府办公室\n2021年6月1日"
            << QStringList{"国务院", "市政府办公室"} << "关于做好防汛工作的通知" << "市政府办公室" << "某政办〔2021〕5号" << "20210601";
        // The two title lines are joined with no blank between them, and the joining stops before
        // 正文. The brackets round the date are dropped.
        QTest::newRow("title over two lines, date in brackets")
            << "某某市交通运输局文件\n某交〔2020〕88号\n关于进一步加强道路运输\n安全管理的通知\n正文\n某某市交通运输局\n（2020年11月3日）"
            << QStringList() << "关于进一步加强道路运输安全管理的通知" << "某某市交通运输局" << "某交〔2020〕88号" << "20201103";
        // Without a day the date has six digits, 2019年7月 giving 201907. There is no mark here, so
        // the unit comes from the line above the date.
        QTest::newRow("year and month only")
            << "工作简报\n某某委员会\n2019年7月" << QStringList() << "" << "某某委员会" << "" << "201907";
        QTest::newRow("no header at all")
            << "会议记录\n今天讨论了三件事。\n第一，预算。\n第二，人员。" << QStringList() << "" << "" << "" << "";
        // The date stands inside a sentence, not on a line of its own, so it is left out.
        QTest::newRow("a date in the body is no signing date")
            << "通知\n本办法自2024年1月1日起施行。\n谢谢。" << QStringList() << "" << "" << "" << "";
        // Month 13 and day 40 discard the whole date; the reader does not fall back to the year
        // 2024. The unit from the mark is still reported, so one bad field does not cost the
        // others.
        QTest::newRow("impossible date") << "某局文件\n2024年13月40日" << QStringList() << "" << "某局" << "" << "";
        QTest::newRow("empty") << "" << QStringList() << "" << "" << "" << "";
        // Brackets, 号 and 第 occur here without a number between them, so they must not be taken
        // for a document number.
        QTest::newRow("odd characters only") << QString::fromUtf8("\xF0\x9F\x98\x80\n\t\r\n〔〕号第") << QStringList() << "" << "" << "" << "";
        // A Chinese character takes two bytes in GBK, so 101 of them make 202, just over the limit
        // of 200. The value is left empty, not shortened, unlike a list of joint organs, which is
        // cut.
        QTest::newRow("subject words too long stay empty")
            << QStringLiteral("主题词：") + QString(101, QChar(0x5B57)) << QStringList() << "" << "" << "" << "";
        QTest::newRow("English text") << "Minutes of the meeting\nMarch 5, 2024" << QStringList() << "" << "" << "" << "";
    }
    // Passes the remembered units along and leaves the doubts unchecked; headers() is the test
    // that compares those.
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

    // Headers of each kind, written the way offices write them: what must be read, what must stay
    // empty, and which values the reader must mark as unsure.
    void headers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("date");
        // Holds the expected keys of Found::doubts, such as CallUnit, CallCode or CallDate. An
        // empty list demands that the reader is sure of all it returns.
        QTest::addColumn<QStringList>("unsure");

        // Three dates compete: the meeting's, the day of entry into force and the one under the
        // mayor's name. The last, on its own line, is the signing date. The number on its own line
        // is again joined to the order line.
        QTest::newRow("city order, number on its own line")
            << "某某市人民政府令\n第56号\n《某某市城市供水管理办法》已经2023年11月2日市人民政府第35次常务会议通过，现予公布，自2024年1月1日起施行。\n"
               "市长　王某某\n2023年11月20日\n某某市城市供水管理办法\n第一章　总则\n第一条　为了加强城市供水管理，制定本办法。\n"
            << "某某市城市供水管理办法" << "某某市人民政府" << "某某市人民政府令第56号" << "20231120" << QStringList();
        QTest::newRow("State Council order, Chinese date")
            << "中华人民共和国国务院令\n第238号\n《生猪屠宰管理条例》已经1997年12月3日国务院第63次常务会议通过，现予发布，自1998年1月1日起施行。\n"
               "总理　李某\n一九九七年十二月十九日\n生猪屠宰管理条例\n第一条　为了加强生猪屠宰管理，制定本条例。"
            << "生猪屠宰管理条例" << "国务院" << "国务院令第238号" << "19971219" << QStringList();
        // Year and number already stand on the order line, so they are taken together and the
        // blank after 令 is dropped: 某某部令2007年第15号.
        QTest::newRow("ministry order, year and number on the order line")
            << "中华人民共和国某某部令 2007年第15号\n《某某市场管理办法》已经2007年8月1日部务会议审议通过，现予公布，自2007年10月1日起施行。\n"
               "部长　某某某\n二〇〇七年八月十日"
            << "某某市场管理办法" << "某某部" << "某某部令2007年第15号" << "20070810" << QStringList();
        // An announcement is numbered like an order, organ and 公告 in front of year and number. Its
        // words differ, though: the whole title without the leading organ is kept, not just the
        // name inside 《》.
        QTest::newRow("announcement with year and number")
            << "某某省国家税务局公告\n2016年第6号\n某某省国家税务局关于发布《纳税人涉税事项办理规程》的公告\n"
               "为了方便纳税人办理涉税事项，现将规程予以发布。\n特此公告。\n某某省国家税务局\n2016年5月20日"
            << "关于发布《纳税人涉税事项办理规程》的公告" << "某某省国家税务局" << "某某省国家税务局公告2016年第6号" << "20160520"
            << QStringList();
        // The brackets round 第21号 are stripped before it is joined to the announcement line.
        QTest::newRow("standing committee announcement, number in brackets")
            << "某某省人民代表大会常务委员会公告\n（第21号）\n《某某省河道管理条例》已由某某省第十三届人民代表大会常务委员会第五次会议于2018年9月30日通过，现予公布，自2019年1月1日起施行。\n"
               "某某省人民代表大会常务委员会\n2018年9月30日"
            << "某某省河道管理条例" << "某某省人民代表大会常务委员会" << "某某省人民代表大会常务委员会公告第21号" << "20180930" << QStringList();
        // No 文件 follows the organ, so the bare name at the top has to do as the mark. The number
        // in the body belongs to the cited request and must lose to 某政办函〔2023〕45号. The remark
        // after the date must not hide the date.
        QTest::newRow("letter: the organ's name is its mark, a request cited in the body")
            << "某某省人民政府办公厅\n某政办函〔2023〕45号\n某某省人民政府办公厅关于同意建立某某联席会议制度的函\n省发展改革委：\n"
               "你委《关于建立某某联席会议制度的请示》（某发改〔2023〕112号）收悉。经省政府同意，现函复如下：\n一、同意建立某某联席会议制度。\n"
               "某某省人民政府办公厅\n2023年6月8日\n（此件公开发布）"
            << "关于同意建立某某联席会议制度的函" << "某某省人民政府办公厅" << "某政办函〔2023〕45号" << "20230608" << QStringList();
        // The organ fills the first title line by itself. It is cut off just as when it shares a
        // line with 关于, which leaves the second line as the title.
        QTest::newRow("reply, title broken after the organ")
            << "某某市人民政府文件\n某政复〔2022〕8号\n某某市人民政府\n关于同意某某县调整部分乡镇行政区划的批复\n某某县人民政府：\n"
               "你县《关于调整部分乡镇行政区划的请示》（某县政〔2022〕15号）收悉。现批复如下：\n一、同意调整。\n某某市人民政府\n2022年4月15日"
            << "关于同意某某县调整部分乡镇行政区划的批复" << "某某市人民政府" << "某政复〔2022〕8号" << "20220415" << QStringList();
        // The unit is the office standing beside the date, not the government named in the title,
        // and the date is 26 February, not the meeting's 23 February. The number has no organ code
        // before its bracket and is still accepted without doubt.
        QTest::newRow("minutes: number under the title, office and date on one line")
            << "某某县人民政府常务会议纪要\n〔2024〕3号\n某某县人民政府办公室　　　　　2024年2月26日\n"
               "2024年2月23日，县长某某某主持召开县人民政府第五次常务会议，现将会议议定事项纪要如下：\n一、关于春耕生产工作。\n"
            << "某某县人民政府常务会议纪要" << "某某县人民政府办公室" << "〔2024〕3号" << "20240226" << QStringList();
        // The signature parts the organs by four full-width blanks, but the result holds exactly
        // one U+3000 between them.
        QTest::newRow("joint mark as lines, joint signature with full-width blanks")
            << "中共某某市委办公室\n某某市人民政府办公室\n文件\n某委办发〔2023〕21号\n中共某某市委办公室　某某市人民政府办公室\n"
               "关于印发《某某市乡村振兴考核办法》的通知\n各县（市、区）党委和人民政府，市直各单位：\n现将《某某市乡村振兴考核办法》印发给你们，请认真贯彻执行。\n"
               "中共某某市委办公室　　　　某某市人民政府办公室\n2023年7月3日"
            << "关于印发《某某市乡村振兴考核办法》的通知" << "中共某某市委办公室\u3000某某市人民政府办公室" << "某委办发〔2023〕21号"
            << "20230703" << QStringList();
        // 文件 stands beside the first organ and has to be removed from between the names. Organs on
        // separate lines are joined by a plain blank, not a full-width one.
        QTest::newRow("joint mark as a table, three organs signing on lines")
            << "中共某某县委 文件\n某某县人民政府\n某某县人民武装部\n某县委发〔2021〕5号\n关于加强新时代民兵工作的意见\n各乡镇党委、人民政府：\n为了……，提出如下意见。\n"
               "中共某某县委\n某某县人民政府\n某某县人民武装部\n2021年3月1日\n"
            << "关于加强新时代民兵工作的意见" << "中共某某县委 某某县人民政府 某某县人民武装部" << "某县委发〔2021〕5号" << "20210301"
            << QStringList();
        // The year mixes Chinese numerals with typed zeros: 二00二 is read as 2002. The printed-on
        // date three days later must not win, nor may its office become the unit. Full-width
        // blanks in the subject line become plain ones.
        QTest::newRow("older document: 主题词 line, typed zeros in the year, seal only")
            << "某某省人民政府文件\n某政发[2002]18号\n某某省人民政府关于加强森林防火工作的通知\n各市、县人民政府，省政府各部门：\n"
               "森林防火工作事关重大，现就有关事项通知如下。\n二00二年三月十五日\n主题词：林业　森林防火　通知\n抄送：省委办公厅。\n"
               "某某省人民政府办公厅　　2002年3月18日印发"
            << "林业 森林防火 通知" << "某某省人民政府" << "某政发[2002]18号" << "20020315" << QStringList();
        // The subject words run on over the line break and end at the 抄送 line, so both lines yield
        // one list parted by plain blanks.
        QTest::newRow("older document: circle zeros, subject words wrapped onto the next line")
            << "某某县人民政府文件\n某政发〔1999〕7号\n关于做好秋冬季农田水利建设的通知\n各乡镇人民政府：\n现将有关事项通知如下。\n某某县人民政府\n"
               "一九九九年十月八日\n主题词：农业　水利\n建设　通知\n抄送：县委办。"
            << "农业 水利 建设 通知" << "某某县人民政府" << "某政发〔1999〕7号" << "19991008" << QStringList();
        // A bracketed number below the title of an attachment names its source, so the code stays
        // empty, and without a doubt being raised.
        QTest::newRow("attachment citing its own source: no number")
            << "附件\n某某省人民政府办公厅关于加强安全生产的通知\n（某政办发〔2022〕59号）\n各市人民政府：\n现就加强安全生产通知如下。\n"
               "某某省人民政府办公厅\n2022年5月1日"
            << "关于加强安全生产的通知" << "某某省人民政府办公厅" << "" << "20220501" << QStringList();
        QTest::newRow("notice without a number of its own citing one in the body")
            << "关于做好2024年防汛工作的通知\n各镇人民政府，县直各单位：\n根据《某某省人民政府办公厅关于做好防汛工作的通知》（某政办发〔2024〕12号）要求，现就有关事项通知如下：\n"
               "一、压实责任。\n某某县防汛抗旱指挥部办公室\n2024年5月6日"
            << "关于做好2024年防汛工作的通知" << "某某县防汛抗旱指挥部办公室" << "" << "20240506" << QStringList();
        // Date and number share the line under the mark and there is no signature, so the date has
        // to be taken from the top of the text.
        QTest::newRow("date and number on one line")
            << "某某市税务委员会文件\n2000年12月28日　税委会[2000]17号\n关于调整城市维护建设税征收范围的通知\n各区税务分局：\n现通知如下。\n"
            << "关于调整城市维护建设税征收范围的通知" << "某某市税务委员会" << "税委会[2000]17号" << "20001228" << QStringList();
        // Just the issuing organ is cut from the front of the title. The verb 转发 and the second
        // organ 市财政局 belong to the title and stay.
        QTest::newRow("forwarding title keeps 转发")
            << "某某市人民政府办公室文件\n某政办发〔2021〕33号\n某某市人民政府办公室转发市财政局关于加强政府采购管理意见的通知\n各区县人民政府：\n"
               "市财政局《关于加强政府采购管理的意见》已经市政府同意，现转发给你们。\n某某市人民政府办公室\n2021年9月1日"
            << "转发市财政局关于加强政府采购管理意见的通知" << "某某市人民政府办公室" << "某政办发〔2021〕33号" << "20210901" << QStringList();
        QTest::newRow("publishing title keeps 《》 whole")
            << "某某市人民政府文件\n某府发〔2019〕5号\n某某市人民政府印发《关于进一步促进就业的实施意见》的通知\n各区人民政府：\n现将意见印发给你们。\n"
               "某某市人民政府\n2019年3月1日"
            << "印发《关于进一步促进就业的实施意见》的通知" << "某某市人民政府" << "某府发〔2019〕5号" << "20190301" << QStringList();
        // Without 关于 the organ is part of the name itself, so it is not cut off here as it is in
        // the rows above.
        QTest::newRow("title without 关于")
            << "某某县人民政府文件\n某政发〔2020〕1号\n某某县人民政府工作规则\n第一章　总则\n第一条　为了规范县人民政府工作，制定本规则。\n"
               "某某县人民政府\n2020年1月8日"
            << "某某县人民政府工作规则" << "某某县人民政府" << "某政发〔2020〕1号" << "20200108" << QStringList();
        // The signature names a minister and there is no mark, which leaves the start of the title
        // as the source of the unit. That is weaker evidence, so CallUnit must be among the
        // doubts.
        QTest::newRow("organ only in the title, signed by the minister")
            << "住房城乡建设部关于修改《房屋建筑工程质量保修办法》等部门规章的决定\n为了深化改革，住房城乡建设部决定对下列部门规章作如下修改。\n"
               "部长　某某某\n2019年3月13日"
            << "关于修改《房屋建筑工程质量保修办法》等部门规章的决定" << "住房城乡建设部" << "" << "20190313" << QStringList{"CallUnit"};
        QTest::newRow("title on three lines")
            << "某某省人民政府办公厅文件\n某政办发〔2024〕7号\n某某省人民政府办公厅关于进一步\n加强农村人居环境整治\n工作的实施意见\n各市、县人民政府：\n为了……。\n"
               "某某省人民政府办公厅\n2024年1月10日"
            << "关于进一步加强农村人居环境整治工作的实施意见" << "某某省人民政府办公厅" << "某政办发〔2024〕7号" << "20240110" << QStringList();
        // The copy number and the urgency come before the mark and must not be read as organ or
        // number. The code ends at 号, so the signer on the same line stays out of it.
        QTest::newRow("upward document: number beside the signer, copy number and urgency")
            << "000123\n特急\n某某县人民政府文件\n某政报〔2024〕3号　　　　　　签发人：张某某\n某某县人民政府关于申请某某项目资金的请示\n市人民政府：\n"
               "现将有关情况请示如下。\n某某县人民政府\n二〇二四年三月五日"
            << "关于申请某某项目资金的请示" << "某某县人民政府" << "某政报〔2024〕3号" << "20240305" << QStringList();
        // The printed-on date is a fallback for a text without a signing date and is marked as
        // doubtful. The office printed beside it is not offered as the unit.
        QTest::newRow("only the printed-on date: unsure")
            << "关于召开年度工作会议的通知\n各单位：\n定于下周召开会议。\n抄送：各位领导。\n某某局办公室　　2024年1月2日印发"
            << "关于召开年度工作会议的通知" << "" << "" << "20240102" << QStringList{"CallDate"};
        // Under a 文件 mark there is no order or announcement line to join the number to, so 第3号 is
        // returned as it stands and doubted.
        QTest::newRow("a bare running number under a mark: unsure")
            << "某某市人民政府文件\n第3号\n关于公布某某名单的通知\n各区人民政府：\n现予公布。\n某某市人民政府\n2024年2月2日"
            << "关于公布某某名单的通知" << "某某市人民政府" << "第3号" << "20240202" << QStringList{"CallCode"};
        // Three names of 25 characters with two blanks take 152 bytes in GBK. The fourth, 27
        // characters and a blank, would bring that to 207, over the limit of 200, so it is dropped
        // whole and the unit is marked as doubtful.
        QTest::newRow("too many joint organs: cut at a whole organ")
            << "中华人民共和国某某某某某某某某和某某某某某某某某部\n中华人民共和国某某某某某某某某和某某某某某某某某局\n"
               "中华人民共和国某某某某某某某某和某某某某某某某某署\n中华人民共和国某某某某某某某某和某某某某某某某某委员会\n文件\n某联发〔2024〕1号\n"
               "关于联合开展专项行动的通知\n各有关单位：\n现通知如下。\n"
            << "关于联合开展专项行动的通知"
            << "中华人民共和国某某某某某某某某和某某某某某某某某部 中华人民共和国某某某某某某某某和某某某某某某某某局 中华人民共和国某某某某某某某某和某某某某某某某某署"
            << "某联发〔2024〕1号" << "" << QStringList{"CallUnit"};
        // The first line is the title even without 关于. Neither the phrase with 关于 in the first
        // article nor the date in the second may be picked up.
        QTest::newRow("numbered articles and a 关于 in the body stay out")
            << "某某市物业管理办法\n第一条　为了规范物业管理，根据国务院关于物业管理的规定，制定本办法。\n第二条　本办法自2024年1月1日起施行。"
            << "某某市物业管理办法" << "" << "" << "" << QStringList();
    }
    // Read gets no remembered units here, so whatever it reports has to come from the text alone.
    void headers()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, unsure);
        const DocumentDetails::Found f = DocumentDetails::Read(text);
        QTEST(f.queryWord, "words");
        QTEST(f.callUnit, "unit");
        QTEST(f.callCode, "code");
        QTEST(f.callDate, "date");
        // Comparing the complete key list catches an unexpected doubt as well as a missing one.
        // The expectation is sorted, so a row may name its keys in any order.
        QCOMPARE(f.doubts.keys(), [&] { QStringList u = unsure; u.sort(); return u; }());
        for (const QString &reason : f.doubts) QVERIFY(!reason.isEmpty());
        // Every value fits the details dialog.
        QVERIFY(Gbk::byteLength(f.callUnit) <= 200);
        // The limits count GBK bytes, not characters: 50 bytes hold 25 Chinese characters.
        QVERIFY(Gbk::byteLength(f.callCode) <= 50);
        QVERIFY(Gbk::byteLength(f.queryWord) <= 200);
    }

    // LibreOffice's page export wraps a long paragraph at a blank; the reader reads the paragraph.
    void wrappedPage()
    {
        // The number, the long paragraph and the subject line each contain a raw line break inside
        // one <p>, while real paragraphs are separate elements. PageText has to tell the two kinds
        // of break apart.
        const QString html = QStringLiteral(
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>"
            "<title>x</title></head>\n<body lang=\"zh-CN\" dir=\"ltr\">\n"
            "<p align=\"center\" style=\"margin-bottom: 0cm\"><font color=\"#ff0000\"><font size=\"7\" style=\"font-size: 36pt\">某某科学技术工业局文件</font></font></p>\n"
            "<p align=\"center\" style=\"margin-bottom: 0cm\"><font face=\"仿宋\">科工法字[2000]\n851号</font></p>\n"
            "<p align=\"center\"><font size=\"5\"><b>关于印发行政事务决策程序规定的通知</b></font></p>\n"
            "<p>各有关单位：</p>\n<p style=\"text-indent: 0.85cm\">现将规定印发给你们，请遵照执行。这一段很长，导出时在空格处\n折行，但它仍是一段。</p>\n"
            "<p align=\"right\">某某科学技术工业局</p>\n<p align=\"right\">二000年十一月六日</p>\n"
            "<p>主题词：行政事务 决策\n程序 规定 通知</p>\n<p>抄送：办公厅。</p>\n</body></html>");
        const QString text = DocumentDetails::PageText(html);
        // The break inside the paragraph becomes a single blank. Were it kept as a line break,
        // Read would see two lines.
        QVERIFY(text.contains(QStringLiteral("导出时在空格处 折行，但它仍是一段。")));
        const DocumentDetails::Found f = DocumentDetails::Read(text);
        // Here the blank left by the wrap is wanted, since it parts 决策 from 程序.
        QCOMPARE(f.queryWord, QStringLiteral("行政事务 决策 程序 规定 通知"));
        // In the number the same blank is unwanted: the year bracket and 851号 are joined again.
        QCOMPARE(f.callCode, QStringLiteral("科工法字[2000]851号"));
        QCOMPARE(f.callUnit, QStringLiteral("某某科学技术工业局"));
        QCOMPARE(f.callDate, QStringLiteral("20001106"));
    }

    // A joint mark laid out as a table, as the page export writes it.
    void tableMark()
    {
        // The 文件 cell spans both rows but is written in the first, so in source order it stands
        // between the two organs. The reader has to step over it to find the second one.
        const QString html = QStringLiteral(
            "<html><body><table width=\"600\"><tr><td><p>中共某某市委办公室</p></td><td rowspan=\"2\"><p>文件</p></td></tr>\n"
            "<tr><td><p>某某市人民政府办公室</p></td></tr></table>\n<p align=\"center\">某委办〔2022〕9号</p>\n"
            "<p align=\"center\">关于做好春节期间安全工作的通知</p><p>各县（市、区）委和人民政府：</p><p>现通知如下。</p>\n"
            "<table><tr><td><p>中共某某市委办公室</p></td><td><p>某某市人民政府办公室</p></td></tr></table>\n"
            "<p align=\"right\">2022年1月20日</p></body></html>");
        const DocumentDetails::Found f = DocumentDetails::Read(DocumentDetails::PageText(html));
        QCOMPARE(f.callUnit, QStringLiteral("中共某某市委办公室 某某市人民政府办公室"));
        QCOMPARE(f.callCode, QStringLiteral("某委办〔2022〕9号"));
        QCOMPARE(f.queryWord, QStringLiteral("关于做好春节期间安全工作的通知"));
        QCOMPARE(f.callDate, QStringLiteral("20220120"));
        // A table layout alone is no reason for doubt.
        QVERIFY(f.doubts.isEmpty());
    }

    // Any text at all: pieces of headers shuffled at random never crash the reader, and what it
    // reads keeps the details dialog's limits.
    void anyTextAtAll()
    {
        // Pieces of headers are mixed with awkward ones: a lone surrogate, which is not valid
        // UTF-16, and a run of 60 characters. That run is 120 bytes in GBK, so one exceeds the
        // number's limit and two exceed that of the unit and the words. Line breaks are listed
        // several times to make them more frequent.
        const QStringList pieces = {"某某市人民政府", "文件", "令", "公告", "第", "号", "〔2024〕", "[", "]", "（", "）", "《", "》",
                                    "关于", "的通知", "转发", "印发", "2024年", "3月", "5日", "二〇二四年", "十二月", "三十一日",
                                    "主题词：", "附件", "\n", "\n", "\n", " ", "\u3000", "签发人：", "印发", "部长　某某", "X", "0",
                                    QString(QChar(0xD800)), QString(60, QChar(0x5B57)), "：", "。"};
        // The fixed seed yields the same 3000 texts on each run, so a failure can be repeated.
        QRandomGenerator random(29);
        for (int round = 0; round < 3000; ++round) {
            QString text;
            // The upper bound is exclusive, giving 1 to 79 pieces; the empty text has its own row
            // in read_data().
            const int count = int(random.bounded(1, 80));
            for (int k = 0; k < count; ++k) text += pieces.at(int(random.bounded(qsizetype(pieces.size()))));
            const DocumentDetails::Found f = DocumentDetails::Read(text, {"某某市人民政府"});
            QVERIFY(Gbk::byteLength(f.callUnit) <= 200);
            QVERIFY(Gbk::byteLength(f.callCode) <= 50);
            QVERIFY(Gbk::byteLength(f.queryWord) <= 200);
            // Year with month, or a whole date. A year alone, four digits, would fail here.
            QVERIFY(f.callDate.isEmpty() || f.callDate.size() == 6 || f.callDate.size() == 8);
            for (auto it = f.doubts.cbegin(); it != f.doubts.cend(); ++it) QVERIFY(!it.value().isEmpty());
        }
    }

    // 十 is ten by itself, adds what follows (十二 is 10 + 2) and multiplies what precedes (三十一 is 3
    // * 10 + 1).
    void chineseNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("五") << "五" << 5;
        QTest::newRow("十") << "十" << 10;
        QTest::newRow("十二") << "十二" << 12;
        QTest::newRow("二十") << "二十" << 20;
        QTest::newRow("三十一") << "三十一" << 31;
        // Text that is no numeral, the empty string included, gives -1, which no numeral in this
        // table yields.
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
        // The year brackets are written as numeric entities, 12308 and 12309, so the number can be
        // found in the text only if PageText decodes them.
        const QString html = "<html><head><title>x</title><style>p{}</style></head><body><p>某某市人民政府文件</p>"
                             "<p>某政发&#12308;2024&#12309;12号</p><script>alert(1)</script><p>2024年3月5日</p></body></html>";
        const QString text = DocumentDetails::PageText(html);
        QVERIFY(text.contains("某政发〔2024〕12号"));
        // Script content must not reach the reader, where it would count as lines of the document.
        QVERIFY(!text.contains("alert"));
        const DocumentDetails::Found f = DocumentDetails::Read(text);
        QCOMPARE(f.callUnit, QString("某某市人民政府"));
        QCOMPARE(f.callDate, QString("20240305"));
    }

    // What the closing articles say of validity, read on 2024-03-01.
    void validityHints_data()
    {
        // validFrom has eight digits or is empty, repeals holds titles without their 《》, and
        // suggestion is the sentence offered to the user.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("validFrom");
        QTest::addColumn<QStringList>("repeals");
        QTest::addColumn<QString>("suggestion");
        QTest::newRow("later date") << "第二十条 本办法自2024年5月1日起施行。" << "20240501" << QStringList()
                                    << "尚未生效，自2024-05-01起施行";
        // ReadValidity still reports the date. It is ValiditySuggestion that stays silent, because
        // 1 May 2023 lies before the day it is given.
        QTest::newRow("date passed: nothing to suggest") << "第二十条 本办法自2023年5月1日起施行。" << "20230501" << QStringList() << "";
        // The day of publication is not a date in the text, so validFrom stays empty and none is
        // made up.
        QTest::newRow("on publication") << "第二十条 本办法自发布之日起施行。" << "" << QStringList() << "";
        // Both hints go into one suggestion, the date first, joined by ；.
        QTest::newRow("repeals after")
            << "第二十条 本办法自2024年5月1日起施行，同时废止《某某办法》（某政发〔2010〕5号）。" << "20240501"
            << QStringList{"某某办法"} << "尚未生效，自2024-05-01起施行；同时废止《某某办法》：可将其设为已废止";
        // The title comes before 同时废止, with a bracketed number in between. The inner 〈〉 belong to
        // the title and stay.
        QTest::newRow("repeals before")
            << "本规定自发布之日起施行。《关于印发〈旧规定〉的通知》（某发〔2012〕3号）同时废止。" << ""
            << QStringList{"关于印发〈旧规定〉的通知"} << "同时废止《关于印发〈旧规定〉的通知》：可将其设为已废止";
        // One 同时废止 covers both titles joined by 和, and the blank inside 《乙 办法》 is removed so that
        // the name matches its normal spelling.
        QTest::newRow("two repealed, justified blanks, Chinese numerals")
            << "本办法自二〇二五年一月一日起施行，同时废止《甲办法》和《乙 办法》。" << "20250101"
            << QStringList{"甲办法", "乙办法"} << "尚未生效，自2025-01-01起施行；同时废止《甲办法》：可将其设为已废止；同时废止《乙办法》：可将其设为已废止";
        QTest::newRow("a title merely named is not repealed")
            << "根据《中华人民共和国预算法》，制定本办法。本办法自发布之日起实施。" << "" << QStringList() << "";
        // February 2024 has 29 days, so the date is rejected as a whole and not moved to a
        // neighbouring day.
        QTest::newRow("no such day") << "本办法自2024年2月30日起施行。" << "" << QStringList() << "";
        QTest::newRow("repeal without a title") << "原有规定同时废止。" << "" << QStringList() << "";
        QTest::newRow("empty") << "" << "" << QStringList() << "";
        QTest::newRow("odd") << QString("自年月日起施行《》同时废止《") + QChar(0xD800) << "" << QStringList() << "";
    }
    void validityHints()
    {
        QFETCH(QString, text);
        QFETCH(QString, validFrom);
        QFETCH(QStringList, repeals);
        QFETCH(QString, suggestion);
        const DocumentDetails::ValidityHints h = DocumentDetails::ReadValidity(text);
        QCOMPARE(h.validFrom, validFrom);
        QCOMPARE(h.repeals, repeals);
        // 1 March 2024 stands in for today: 20240501 lies ahead of it, 20230501 behind.
        QCOMPARE(DocumentDetails::ValiditySuggestion(h, QDate(2024, 3, 1)), suggestion);
    }

    // The number written beside a repealed title, or alone, is kept for finding the document.
    void repealedNumbers_data()
    {
        // repeals and codes run in parallel: entry i of both describes the same repealed document,
        // and an empty string fills whichever side the text does not give.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("repeals");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("suggestion");
        QTest::newRow("number after the title")
            << "本办法自发布之日起施行，同时废止《某某办法》（某政发〔2019〕3号）。" << QStringList{"某某办法"}
            << QStringList{"某政发〔2019〕3号"} << "同时废止《某某办法》：可将其设为已废止";
        QTest::newRow("half-width brackets, before 同时废止")
            << "《旧规定》(某发[2012]12号)同时废止。" << QStringList{"旧规定"} << QStringList{"某发[2012]12号"}
            << "同时废止《旧规定》：可将其设为已废止";
        // The second title has no number, so an empty entry keeps both lists at two.
        QTest::newRow("two titles, one with a number")
            << "同时废止《甲办法》（甲发〔2001〕1号）和《乙办法》。" << QStringList{"甲办法", "乙办法"}
            << QStringList{"甲发〔2001〕1号", ""} << "同时废止《甲办法》：可将其设为已废止；同时废止《乙办法》：可将其设为已废止";
        // With no title the empty entry is on the other side, and the suggestion names the
        // document by its number without 《》. The full-width ８ is kept, and the word 文件 after it is
        // not part of the number.
        QTest::newRow("the number alone") << "本通知自印发之日起施行，同时废止某政办发〔2015〕８号文件。" << QStringList{""}
                                          << QStringList{"某政办发〔2015〕８号"} << "同时废止某政办发〔2015〕８号：可将其设为已废止";
        // Brackets after a title may hold a remark such as 试行, which must not be stored as a
        // number.
        QTest::newRow("brackets that hold no number") << "同时废止《某某办法》（试行）。" << QStringList{"某某办法"}
                                                      << QStringList{""} << "同时废止《某某办法》：可将其设为已废止";
        QTest::newRow("odd") << QString("同时废止（〔") + QChar(0xD800) + "号" << QStringList() << QStringList() << "";
    }
    void repealedNumbers()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, repeals);
        QFETCH(QStringList, codes);
        QFETCH(QString, suggestion);
        const DocumentDetails::ValidityHints h = DocumentDetails::ReadValidity(text);
        QCOMPARE(h.repeals, repeals);
        QCOMPARE(h.repealCodes, codes);
        QCOMPARE(DocumentDetails::ValiditySuggestion(h, QDate(2024, 3, 1)), suggestion);
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in this .cpp and not in
// a header.
ZELVORA_CORE_TEST_MAIN(TestDocumentDetails)
#include "tst_documentdetails.moc"
