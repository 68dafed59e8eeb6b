// Reading an official document's details from its text. The layout of party and government
// documents puts the organ's mark, the number and the title at the top (the header zone) and the
// signing organs and the date at the end; the rules look there, and nowhere else: a number or a
// title quoted in the body belongs to another document.
#include "library/DocumentDetails.h"

#include "storage/Encoding.h"
#include "storage/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace DocumentDetails {

namespace {

const int kWordLimit = 200, kUnitLimit = 200, kCodeLimit = 50;
const QString kQueryWord = QStringLiteral("QueryWord"), kCallUnit = QStringLiteral("CallUnit"),
              kCallCode = QStringLiteral("CallCode"), kCallDate = QStringLiteral("CallDate");

bool blank(QChar c) { return c.isSpace() || c == QChar(0x3000) || c == QChar(0xFEFF) || c == QChar(0x200B); }

// A paragraph with every blank removed (headers are often spaced out: "某 某 市 人 民 政 府 文 件").
QString squeezed(const QString &line)
{
    QString out;
    out.reserve(line.size());
    for (const QChar c : line)
        if (!blank(c)) out += c;
    return out;
}

bool latinWordChar(QChar c) { return c.unicode() < 0x80 && (c.isLetterOrNumber()); }

// A title as a person reads it: blanks dropped except one between two Latin words.
QString titleText(const QString &raw)
{
    QString out;
    bool pending = false;
    for (const QChar c : raw) {
        if (blank(c)) {
            pending = !out.isEmpty();
            continue;
        }
        if (pending && latinWordChar(out.back()) && latinWordChar(c)) out += QLatin1Char(' ');
        pending = false;
        out += c;
    }
    return out;
}

struct Para {
    QString raw; // as written, blanks kept
    QString s;   // squeezed
};

std::vector<Para> paragraphsOf(const QString &text)
{
    std::vector<Para> out;
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}\\f\\v]+"));
    for (const QString &raw : text.split(breaks)) {
        Para p{raw.trimmed(), squeezed(raw)};
        if (!p.s.isEmpty()) out.push_back(p);
    }
    return out;
}

bool fits(const QString &value, int limit) { return !value.isEmpty() && Gbk::byteLength(value) <= limit; }

int digitValue(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
    if (c >= QChar(0xFF10) && c <= QChar(0xFF19)) return c.unicode() - 0xFF10;
    static const QString han = QStringLiteral("〇一二三四五六七八九");
    const int v = han.indexOf(c);
    if (v >= 0) return v;
    // 零 ○ O Ｏ Ο ◯: the zeros typists use in years ("二○○二", "二OO二").
    if (c == QChar(0x96F6) || c == QChar(0x25CB) || c == QLatin1Char('O') || c == QChar(0xFF2F) || c == QChar(0x039F)
        || c == QChar(0x25EF))
        return 0;
    return -1;
}

// A year written digit by digit, in any mix of digits and numerals ("二〇二四", "二00二", "2024").
int yearOf(const QString &s)
{
    if (s.size() != 4) return -1;
    int year = 0;
    for (const QChar c : s) {
        const int v = digitValue(c);
        if (v < 0) return -1;
        year = year * 10 + v;
    }
    return year;
}

// A month or day: "3", "03", "三", "十二", "三十一", "０５".
int smallNumberOf(const QString &s)
{
    bool allDigits = !s.isEmpty();
    int n = 0;
    for (const QChar c : s) {
        const bool d = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QChar(0xFF10) && c <= QChar(0xFF19));
        if (!d) allDigits = false;
        else n = n * 10 + digitValue(c);
    }
    if (allDigits) return n;
    return ChineseNumber(s);
}

const QString kYear = QStringLiteral("[0-9０-９〇零○OＯΟ◯一二三四五六七八九]{4}");
const QString kSmall = QStringLiteral("(?:[0-9０-９]{1,2}|[〇一二三四五六七八九十]{1,3})");

// A date "2024年3月5日" (day optional) somewhere in `s` (squeezed): the stored form, its place.
QString dateIn(const QString &s, qsizetype *from = nullptr, qsizetype *to = nullptr, bool anchored = false)
{
    static const QRegularExpression any(QStringLiteral("(%1)年(%2)月(?:(%2)日)?").arg(kYear, kSmall));
    static const QRegularExpression whole(QStringLiteral("^(%1)年(%2)月(?:(%2)日)?$").arg(kYear, kSmall));
    const QRegularExpressionMatch m = (anchored ? whole : any).match(s);
    if (!m.hasMatch()) return {};
    const int year = yearOf(m.captured(1));
    const int month = smallNumberOf(m.captured(2));
    const int day = m.capturedLength(3) ? smallNumberOf(m.captured(3)) : 0;
    if (year < 1900 || year > 2999 || month < 1 || month > 12 || day < 0 || day > 31) return {};
    if (from) *from = m.capturedStart();
    if (to) *to = m.capturedEnd();
    QString stored = QStringLiteral("%1%2").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
    if (day > 0) stored += QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0'));
    return stored;
}

// A paragraph that is a date and nothing else ("2024年3月5日", "（二〇二四年三月五日）").
QString dateParagraph(const QString &s)
{
    QString t = s;
    static const QRegularExpression wrap(QStringLiteral("^[（(]|[）)]$"));
    t.remove(wrap);
    return dateIn(t, nullptr, nullptr, true);
}

// The printed-on line of the footer ("某某办公室 2024年3月6日印发"): its date is not the document's.
bool printedOn(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("(?:印发|印制|翻印|制发)$"));
    return re.match(s).hasMatch();
}

// An organ's name: Chinese only, ending like an organ does.
bool looksLikeOrgan(const QString &s)
{
    static const QRegularExpression organ(QStringLiteral(
        "^[\\p{Han}（）()]{1,40}(?:政府|委员会|常委会|人大|政协|局|厅|部|办公室|办公厅|院|署|委|处|司|公司|中心|协会|学会|"
        "联合会|学校|大学|学院|集团|社|所|站|党组|党委|支部|总局|管委会|工作组|领导小组|银行|法院|检察院|办|总队|支队|大队|"
        "分局|工会|总工会|妇联|残联|科协|侨联|文联|社科联|团委|工委|纪委|监委|指挥部|联席会议|代表大会|会|室|组|馆)$"));
    static const QRegularExpression notOrgan(QStringLiteral("^(?:各|全|本|我|你|贵|该|有关|以下|上述|现将|请|为|根据|经)|(?:的|和|与|及)$"));
    return organ.match(s).hasMatch() && !notOrgan.match(s).hasMatch();
}

// Strips a seal's note ("（印章）", "（盖章）") from a signature.
QString withoutSeal(const QString &raw)
{
    static const QRegularExpression seal(QStringLiteral("[（(](?:印章|盖章|章|公章|签章)[）)]"));
    QString s = raw;
    s.remove(seal);
    return s;
}

// The organs a paragraph names, when it names organs and nothing else: "中共某某市委　某某市人民政府"
// gives both. `separator` is the blank the paragraph puts between them.
QStringList organsOf(const QString &raw, QString *separator = nullptr)
{
    const QString text = withoutSeal(raw).trimmed();
    QStringList tokens;
    QList<bool> wide; // the blank after token i has a full-width blank
    QString cur;
    bool run = false, runWide = false;
    for (const QChar c : text) {
        if (blank(c)) {
            run = true;
            runWide = runWide || c == QChar(0x3000);
            continue;
        }
        if (run && !cur.isEmpty()) {
            tokens << cur;
            wide << runWide;
            cur.clear();
        }
        run = runWide = false;
        cur += c;
    }
    if (!cur.isEmpty()) {
        tokens << cur;
        wide << runWide;
    }
    if (tokens.isEmpty()) return {};
    // A spaced-out name ("某 某 市 人 民 政 府"): its blanks are layout.
    bool spaced = tokens.size() > 2;
    for (const QString &t : tokens) spaced = spaced && t.size() == 1;
    QStringList organs;
    bool anyWide = false;
    if (!spaced) {
        QString acc;
        for (int i = 0; i < tokens.size(); ++i) {
            if (acc.isEmpty() && i > 0) anyWide = anyWide || wide[i - 1];
            acc += tokens[i];
            if (looksLikeOrgan(acc)) {
                organs << acc;
                acc.clear();
            }
        }
        if (!acc.isEmpty()) organs.clear();
    }
    if (organs.isEmpty()) {
        const QString whole = squeezed(text);
        if (!looksLikeOrgan(whole)) return {};
        organs << whole;
    }
    if (separator) *separator = anyWide ? QStringLiteral("\u3000") : QStringLiteral(" ");
    return organs;
}

// A person signing ("总理　李鹏", "市长 张三"): the signature of an order.
bool personSignature(const QString &s)
{
    static const QRegularExpression re(QStringLiteral(
        "^(?:代理?)?(?:国务院)?(?:总理|副总理|主席|省长|市长|县长|区长|州长|旗长|部长|主任|局长|厅长|署长|行长|院长|"
        "书记|委员长|镇长|乡长|社长|会长|理事长|董事长|总经理|校长)[\\p{Han}·]{2,5}$"));
    return re.match(s).hasMatch();
}

// The leading marks of the header: copy number, secrecy, urgency, the signer of an upward document.
bool preamble(const QString &s)
{
    static const QRegularExpression re(QStringLiteral(
        "^(?:[0-9０-９A-Za-z]{1,10}|(?:份号|编号|密级|紧急程度|缓急|发布时间|发布日期|来源|信息来源|字号|浏览次数|索引号|"
        "主题分类|发布机构|点击数|访问量)[:：].*|(?:首页|当前位置|您的位置|您现在的位置).*[>＞»].*|[—－-]\\d{1,3}[—－-]|.*★.*|(?:绝密|机密|秘密|内部|内部资料|内部文件|内部明电|"
        "公开|特急|加急|特提|平急|急件|急|明电|密电|[（(]?此件公开发布[）)]?|[（(]?此件不公开[）)]?|[（(]?已公开[）)]?)"
        "(?:[·.。][\\p{Han}0-9]{0,6})?)$"));
    return re.match(s).hasMatch();
}

// A number "某政发〔2024〕12号" (also [2024], （2024）, 【2024】) that makes up all of `s`.
bool codeWhole(const QString &s)
{
    static const QRegularExpression re(QStringLiteral(
        "^[\\p{Han}A-Za-z0-9０-９]{0,14}[〔\\[［（(【]((?:19|20)[0-9]{2}|(?:１９|２０)[０-９]{2})[〕\\]］）)】]第?[0-9０-９]{1,5}号$"));
    return re.match(s).hasMatch() && !s.contains(QStringLiteral("年"));
}

// An order's or announcement's running number: "第56号", "2016年第6号", "（第21号）", "〔2016〕6号".
QString serialWhole(const QString &s)
{
    static const QRegularExpression re(QStringLiteral(
        "^[（(]?((?:(?:19|20)[0-9]{2}年)?第[0-9０-９]{1,6}号|[〔\\[［]\\d{4}[〕\\]］]第?[0-9０-９]{1,6}号)[）)]?$"));
    const QRegularExpressionMatch m = re.match(s);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The kinds a title ends with, and an edition note after it.
const QRegularExpression &titleEnd()
{
    static const QRegularExpression re(QStringLiteral(
        "(?:通知|决定|意见|办法|规定|批复|通报|报告|请示|函|复函|公告|通告|命令|决议|纪要|细则|方案|规划|条例|规则|章程|"
        "制度|要点|计划|公报|议案|指引|标准|规程|守则|准则|通则|规范|目录|清单|名单|指南|须知|安排|答复|批示|讲话|总结|"
        "建议|提案|令|办法》|条例》|实施意见|工作方案|细则》)"
        "(?:[（(](?:试行|暂行|修订|修正|草案|征求意见稿|送审稿|[0-9]{4}年[修版本]?[订正]?|[0-9]{4}年版|[0-9]{4}年修订版)[）)])?$"));
    return re;
}

bool balancedQuotes(const QString &s)
{
    int depth = 0;
    for (const QChar c : s) {
        if (c == QChar(0x300A)) ++depth;
        else if (c == QChar(0x300B) && --depth < 0) return false;
    }
    return depth == 0;
}

// A paragraph that may be part of a title: short, no sentence in it, not an addressee line.
bool titlePart(const Para &p)
{
    if (p.s.size() > 70) return false;
    static const QRegularExpression stop(QStringLiteral("[。；;！？!?>＞|]|[：:]$|^附件|^第[一二三四五六七八九十百0-9]+[条章节]|^(?:首页|当前位置|您的位置)"));
    if (stop.match(p.s).hasMatch()) return false;
    return dateParagraph(p.s).isEmpty() && !codeWhole(p.s);
}

struct Title {
    QString text;
    int first = -1, last = -1; // paragraphs
    bool complete = false;     // ends as a title does, its 《》 closed
};

// The title from paragraph `from` on: one to three paragraphs, up to the one that ends as a
// title does.
Title titleAt(const std::vector<Para> &ps, int from)
{
    Title t;
    QString acc;
    for (int i = from; i < int(ps.size()) && i < from + 3; ++i) {
        if (!titlePart(ps[i])) break;
        acc += titleText(ps[i].raw);
        if (acc.size() >= 5 && titleEnd().match(acc).hasMatch() && balancedQuotes(acc)) {
            t.text = acc;
            t.first = from;
            t.last = i;
            t.complete = true;
        } else if (t.complete) {
            break;
        }
    }
    return t;
}

// The subject from a title: the organ in front of "关于", "转发", "印发", "批转" is dropped (it has
// a field of its own); a title without them stays whole.
QString subjectOf(const QString &title, const QStringList &organs, QString *organ = nullptr)
{
    static const QRegularExpression verb(QStringLiteral("关于|转发|印发|批转|颁发|颁布|发布|公布"));
    const QRegularExpressionMatch m = verb.match(title);
    if (!m.hasMatch() || m.capturedStart() == 0) return title;
    const QString head = title.left(m.capturedStart());
    if (head.contains(QChar(0x300A))) return title; // a verb inside 《》
    bool isOrgan = !organsOf(head).isEmpty();
    for (const QString &o : organs) isOrgan = isOrgan || squeezed(o) == head;
    // "中共某某市委、某某市人民政府关于……"
    if (!isOrgan) {
        isOrgan = true;
        for (const QString &part : head.split(QRegularExpression(QStringLiteral("[、，,和及与]")), Qt::SkipEmptyParts))
            isOrgan = isOrgan && looksLikeOrgan(part);
    }
    if (!isOrgan) return title;
    if (organ) *organ = head;
    return title.mid(m.capturedStart());
}

// The 主题词 line of older documents, with the lines its words wrap onto.
QString subjectWords(const std::vector<Para> &ps)
{
    static const QRegularExpression head(QStringLiteral("^\\s*主[\\s\\x{3000}]*题[\\s\\x{3000}]*词[\\s\\x{3000}]*[:：]?[\\s\\x{3000}]*"));
    static const QRegularExpression wordsOnly(QStringLiteral("^[\\p{Han}A-Za-z0-9]{1,10}(?:[\\s\\x{3000}]+[\\p{Han}A-Za-z0-9]{1,10})*$"));
    static const QRegularExpression footer(QStringLiteral("^(?:抄送|抄报|主送|印发|发送|分送|报送|联系人|附件)"));
    for (size_t i = 0; i < ps.size(); ++i) {
        const QRegularExpressionMatch h = head.match(ps[i].raw);
        if (!h.hasMatch() || !ps[i].s.startsWith(QStringLiteral("主题词"))) continue;
        QString words = ps[i].raw.mid(h.capturedEnd());
        for (size_t j = i + 1; j < ps.size() && j < i + 3; ++j) {
            const QString next = ps[j].raw.trimmed();
            if (footer.match(ps[j].s).hasMatch() || !wordsOnly.match(next).hasMatch() || !dateIn(ps[j].s).isEmpty()) break;
            words += QLatin1Char(' ') + next;
        }
        words.replace(QChar(0x3000), QLatin1Char(' '));
        words = words.simplified();
        if (words.isEmpty() || !wordsOnly.match(words).hasMatch()) return {};
        return fits(words, kWordLimit) ? words : QString();
    }
    return {};
}

// Organs joined with the separator the document uses, within the limit; cut at a whole organ.
QString joinOrgans(const QStringList &organs, const QString &separator, int *kept)
{
    QString out;
    *kept = 0;
    for (const QString &o : organs) {
        const QString next = out.isEmpty() ? o : out + separator + o;
        if (Gbk::byteLength(next) > kUnitLimit) break;
        out = next;
        ++*kept;
    }
    return out;
}

QString stripNation(const QString &organ)
{
    static const QString nation = QStringLiteral("中华人民共和国");
    if (organ.startsWith(nation) && looksLikeOrgan(organ.mid(nation.size()))) return organ.mid(nation.size());
    return organ;
}

} // namespace

// Adds up tens and units only, as months and days need: "二十一" is 2 * 10 + 1 = 21. Years written
// digit by digit go through yearOf instead.
int ChineseNumber(const QString &text)
{
    static const QString digits = QStringLiteral("〇一二三四五六七八九");
    if (text.isEmpty()) return -1;
    int total = 0, current = -1;
    bool any = false;
    for (const QChar c : text) {
        const int v = (c == QChar(0x96F6)) ? 0 : digits.indexOf(c);
        if (v >= 0) {
            current = v;
            any = true;
        } else if (c == QChar(0x5341)) { // 十
            // A ten with no digit before it counts once ("十二" is 10 + 2). The digit is then
            // cleared, or "三十" would add its 3 again at the end and give 33.
            total += (current < 0 ? 1 : current) * 10;
            current = -1;
            any = true;
        } else {
            return -1;
        }
    }
    if (!any) return -1;
    return total + (current < 0 ? 0 : current);
}

Found Read(const QString &text, const QStringList &knownUnits)
{
    Found f;
    const std::vector<Para> ps = paragraphsOf(text.left(2 << 20));
    const int n = int(ps.size());
    if (n == 0) return f;

    // ---- The header zone.
    int i = 0;
    while (i < n && i < 8 && preamble(ps[i].s)) ++i;
    bool attachment = false;
    static const QRegularExpression attachmentHead(QStringLiteral("^附件[0-9０-９一二三四五六七八九十]*[:：]?$"));
    if (i < n && attachmentHead.match(ps[i].s).hasMatch()) {
        // The file is an attachment: the number under its title is another document's.
        attachment = true;
        ++i;
    }

    QStringList markOrgans;
    QString markSeparator = QStringLiteral(" ");
    QString orderOrgan, orderCode, headerDate;
    bool orderNumberNeeded = false;
    int zoneEnd = i; // the first paragraph after the mark and the number

    static const QRegularExpression orderLine(QStringLiteral(
        "^(.{2,40}?)(令|公告)((?:(?:19|20)[0-9]{2}年)?第[0-9０-９]{1,6}号|[〔\\[［]\\d{4}[〕\\]］]第?[0-9０-９]{1,6}号)?$"));
    static const QRegularExpression markEnd(QStringLiteral("^(.*?)(?:文件|[（(]函[）)]|函件)$"));

    if (!attachment && i < n) {
        const QRegularExpressionMatch om = orderLine.match(ps[i].s);
        const QString orderOrg = om.hasMatch() ? stripNation(om.captured(1)) : QString();
        if (om.hasMatch() && (looksLikeOrgan(orderOrg) || !organsOf(om.captured(1)).isEmpty())) {
            // "某某市人民政府令 第56号", "某某省国家税务局公告" + "2016年第6号".
            orderOrgan = orderOrg;
            QString serial = om.captured(3);
            zoneEnd = i + 1;
            if (serial.isEmpty() && i + 1 < n) {
                serial = serialWhole(ps[i + 1].s);
                if (!serial.isEmpty()) zoneEnd = i + 2;
            }
            if (!serial.isEmpty()) orderCode = orderOrg + om.captured(2) + serial;
            orderNumberNeeded = serial.isEmpty();
            if (!orderCode.isEmpty() && !fits(orderCode, kCodeLimit)) orderCode = serial;
        } else {
            // The mark: organs, on one line or several (a table of a joint mark), up to "文件".
            QStringList organs;
            QString sep;
            bool ended = false;
            int j = i;
            for (; j < n && j < i + 5; ++j) {
                const QRegularExpressionMatch me = markEnd.match(ps[j].s);
                if (me.hasMatch()) {
                    // "文件" off the raw text too, keeping its blanks between organs.
                    static const QRegularExpression tail(QStringLiteral(
                        "[\\s\\x{3000}]*(?:文[\\s\\x{3000}]*件|[（(][\\s\\x{3000}]*函[\\s\\x{3000}]*[）)]|函[\\s\\x{3000}]*件)[\\s\\x{3000}]*$"));
                    QString before = ps[j].raw;
                    before.remove(tail);
                    if (!me.captured(1).isEmpty()) {
                        QString s2;
                        const QStringList here = organsOf(before, &s2);
                        if (here.isEmpty()) break;
                        organs << here;
                        if (here.size() > 1) sep = s2;
                    }
                    ended = !organs.isEmpty();
                    ++j;
                    break;
                }
                QString s2;
                const QStringList here = organsOf(ps[j].raw, &s2);
                if (here.isEmpty()) break;
                organs << here;
                if (here.size() > 1) sep = s2;
            }
            if (ended) {
                // A joint mark laid out as a table: the other organs' rows follow the "文件" cell.
                for (int k = j; k < n && k < j + 3; ++k) {
                    QString s2;
                    const QStringList here = organsOf(ps[k].raw, &s2);
                    if (here.isEmpty()) break;
                    organs << here;
                    j = k + 1;
                }
                markOrgans = organs;
                zoneEnd = j;
            } else if (!organs.isEmpty()) {
                // A letterhead (a 函): the organ's name, then its number.
                const int k = i + 1;
                bool numbered = false;
                for (int m = k; m < n && m < k + 2 && !numbered; ++m) numbered = codeWhole(ps[m].s);
                if (numbered || (k < n && titleAt(ps, k).complete)) {
                    markOrgans = organsOf(ps[i].raw, &sep);
                    zoneEnd = i + 1;
                }
            }
            if (!sep.isEmpty()) markSeparator = sep;
        }
    }

    // The number line: under the mark (with the signer of an upward document, or the date).
    static const QRegularExpression signer(QStringLiteral("签发人[:：].*$"));
    int numberAt = -1;
    bool codeDoubt = false;
    if (!attachment) {
        for (int k = zoneEnd; k < n && k < zoneEnd + 2; ++k) {
            QString s = ps[k].s;
            s.remove(signer);
            qsizetype a = 0, b = 0;
            const QString d = dateIn(s, &a, &b);
            if (!d.isEmpty() && (a == 0 || b == s.size())) s = s.left(a) + s.mid(b);
            if (!s.isEmpty() && codeWhole(s)) {
                if (!d.isEmpty()) headerDate = d;
                if (fits(s, kCodeLimit)) f.callCode = s;
                numberAt = k;
                break;
            }
            if (orderNumberNeeded || !orderOrgan.isEmpty()) break;
            const QString serial = serialWhole(s);
            if (!serial.isEmpty() && !markOrgans.isEmpty()) {
                // "第3期" style runs of a minutes' mark are rare; "第N号" under a mark is its number.
                f.callCode = serial;
                f.doubts.insert(kCallCode, QStringLiteral("发文号只有序号，没有发文机关代字"));
                numberAt = k;
                break;
            }
            if (!ps[k].s.isEmpty() && !preamble(ps[k].s)) break;
        }
    }
    if (!orderCode.isEmpty()) {
        f.callCode = orderCode;
        if (orderCode.startsWith(QStringLiteral("第")) || orderCode.at(0).isDigit())
            f.doubts.insert(kCallCode, QStringLiteral("发文号只有序号，没有发文机关"));
    }
    if (numberAt >= 0) zoneEnd = numberAt + 1;

    // The title under the number (or at the top of a document without a mark).
    Title title;
    for (int k = zoneEnd; k < n && k < zoneEnd + 2 && !title.complete; ++k) {
        title = titleAt(ps, k);
        if (!title.complete && !preamble(ps[k].s) && numberAt < 0 && markOrgans.isEmpty() && orderOrgan.isEmpty()) {
            // A document without a mark may open with its number on a line of its own.
            QString s = ps[k].s;
            s.remove(signer);
            if (codeWhole(s) && !attachment) {
                if (fits(s, kCodeLimit)) f.callCode = s;
                numberAt = k;
                continue;
            }
        }
        if (!title.complete && !preamble(ps[k].s)) break;
    }
    if (title.complete && numberAt < 0 && !attachment && f.callCode.isEmpty() && orderCode.isEmpty()) {
        // Minutes and reprints put the number under the title, a reprint in brackets: "（国发〔2024〕3号）".
        int k = title.last + 1;
        while (k < n && k < title.last + 3 && preamble(ps[k].s)) ++k;
        if (k < n && codeWhole(ps[k].s) && fits(ps[k].s, kCodeLimit)) {
            f.callCode = ps[k].s;
        } else if (k < n) {
            static const QRegularExpression wrapped(QStringLiteral("^[（(](.+)[）)]$"));
            const QRegularExpressionMatch wm = wrapped.match(ps[k].s);
            if (wm.hasMatch() && codeWhole(wm.captured(1)) && fits(wm.captured(1), kCodeLimit)) {
                f.callCode = wm.captured(1);
                f.doubts.insert(kCallCode, QStringLiteral("发文号取自标题下的括号"));
            }
        }
    }
    // A minutes' date under its title: "（2024年3月5日）".
    if (title.complete && title.last + 1 < n) {
        const QString d = dateParagraph(ps[title.last + 1].s);
        if (!d.isEmpty() && ps[title.last + 1].s.size() < 20 && headerDate.isEmpty()) headerDate = d;
    }

    // ---- The signature: the organs above the date at the end (several lines: a joint document).
    const int bodyFrom = title.complete ? title.last + 1 : zoneEnd;
    QStringList signOrgans;
    QString signSeparator = QStringLiteral(" ");
    QString signDate, looseDate, printedDate;
    bool signedByPerson = false, looseEnds = false;
    for (int k = bodyFrom; k < n; ++k) {
        QString s = ps[k].s;
        QString d = dateParagraph(s);
        QStringList organs;
        QString sep;
        if (d.isEmpty()) {
            // Organ and date on one line (a signature laid out as a table row).
            qsizetype a = 0, b = 0;
            const QString dd = dateIn(s, &a, &b);
            if (!dd.isEmpty() && b == s.size() && a > 0) {
                QString raw = ps[k].raw;
                static const QRegularExpression tailDate(QStringLiteral("[\\s\\x{3000}]+[^\\s\\x{3000}]+$"));
                const qsizetype cut = raw.lastIndexOf(tailDate);
                if (cut > 0) {
                    organs = organsOf(raw.left(cut), &sep);
                    if (!organs.isEmpty() && dateParagraph(squeezed(raw.mid(cut))) == dd) d = dd;
                    else organs.clear();
                }
            }
            if (d.isEmpty()) {
                if (printedOn(s) && printedDate.isEmpty()) {
                    const QString pd = dateIn(s);
                    if (!pd.isEmpty()) printedDate = pd;
                }
                continue;
            }
        }
        // The organs (or the person) above it.
        int up = k - 1;
        bool person = false;
        if (organs.isEmpty()) {
            QStringList lines;
            while (up >= bodyFrom && up >= k - 4) {
                QString s2;
                const QStringList here = organsOf(ps[up].raw, &s2);
                if (here.isEmpty()) break;
                organs = here + organs;
                if (here.size() > 1) sep = s2;
                --up;
            }
            if (organs.isEmpty() && k - 1 >= bodyFrom && personSignature(ps[k - 1].s)) person = true;
        }
        if (!organs.isEmpty() || person) {
            signDate = d;
            signOrgans = organs;
            signedByPerson = person;
            if (!sep.isEmpty()) signSeparator = sep;
            break;
        }
        if (looseDate.isEmpty() && k >= n - 40) {
            // A date alone at the end of the text (signed by a seal): sure when the footer or the
            // attachments follow it.
            static const QRegularExpression footer(QStringLiteral(
                "^(?:主题词|抄送|抄报|主送|[（(]此件|附件|联系人|[（(]联系人|[（(]信息公开)"));
            looseDate = d;
            looseEnds = k + 1 >= n || footer.match(ps[k + 1].s).hasMatch() || printedOn(ps[k + 1].s);
            if (looseEnds) break;
        }
    }

    // ---- The date.
    if (!signDate.isEmpty()) {
        f.callDate = signDate;
    } else if (!headerDate.isEmpty()) {
        f.callDate = headerDate;
    } else if (!looseDate.isEmpty()) {
        f.callDate = looseDate;
        if (!looseEnds) f.doubts.insert(kCallDate, QStringLiteral("日期上方没有落款的发文机关"));
    } else if (!printedDate.isEmpty()) {
        f.callDate = printedDate;
        f.doubts.insert(kCallDate, QStringLiteral("取自印发日期，不一定是成文日期"));
    }
    Q_UNUSED(signedByPerson);

    // ---- The organ.
    QStringList organs;
    QString separator = QStringLiteral(" ");
    QString unitDoubt;
    auto same = [](const QStringList &a, const QStringList &b) {
        if (a.size() != b.size()) return false;
        for (int k = 0; k < a.size(); ++k)
            if (squeezed(a[k]) != squeezed(b[k])) return false;
        return true;
    };
    if (!signOrgans.isEmpty()) {
        organs = signOrgans;
        separator = signSeparator;
        if (!markOrgans.isEmpty() && !same(markOrgans, signOrgans)) {
            bool within = true;
            for (const QString &o : signOrgans) within = within && markOrgans.contains(o);
            if (within && markOrgans.size() > signOrgans.size()) {
                organs = markOrgans;
                separator = markSeparator;
            }
            unitDoubt = QStringLiteral("版头与落款的发文机关不一致");
        }
    } else if (!markOrgans.isEmpty()) {
        organs = markOrgans;
        separator = markSeparator;
    } else if (!orderOrgan.isEmpty()) {
        organs << orderOrgan;
    }
    QString subject, titleOrgan;
    if (title.complete) {
        subject = subjectOf(title.text, organs, &titleOrgan);
        if (organs.isEmpty() && !titleOrgan.isEmpty()) {
            QString sep;
            organs = organsOf(titleOrgan, &sep);
            if (organs.isEmpty()) organs = titleOrgan.split(QRegularExpression(QStringLiteral("[、，,]")), Qt::SkipEmptyParts);
            unitDoubt = QStringLiteral("发文单位取自标题");
        }
    }
    if (organs.isEmpty()) {
        // A remembered unit in the header zone or the signature.
        QString best;
        const int headTo = std::min(n, std::max(zoneEnd, title.last + 1) + 1);
        for (const QString &unit : knownUnits) {
            const QString u = squeezed(unit);
            if (u.size() < 2 || u.size() <= best.size()) continue;
            bool seen = false;
            for (int k = 0; k < headTo && !seen; ++k) seen = ps[k].s.startsWith(u);
            for (int k = std::max(0, n - 6); k < n && !seen; ++k) seen = ps[k].s == u;
            if (seen) best = unit.trimmed();
        }
        if (!best.isEmpty()) {
            organs << best;
            unitDoubt = QStringLiteral("按记住的发文单位找到，版式中没有落款");
        }
    }
    if (!organs.isEmpty()) {
        int kept = 0;
        f.callUnit = joinOrgans(organs, separator, &kept);
        if (kept < organs.size() && kept > 0)
            unitDoubt = QStringLiteral("联合发文机关太多，只保留了前%1个").arg(kept);
        if (!f.callUnit.isEmpty() && !unitDoubt.isEmpty()) {
            // A remembered unit read the same way is sure.
            bool known = false;
            for (const QString &u : knownUnits) known = known || squeezed(u) == squeezed(f.callUnit);
            if (!known || kept < organs.size()) f.doubts.insert(kCallUnit, unitDoubt);
        }
    }

    // ---- The subject: the 主题词 line, else the title (an order's: the rules it makes public).
    const QString words = subjectWords(ps);
    if (!words.isEmpty()) {
        f.queryWord = words;
    } else {
        if (!orderOrgan.isEmpty() && !title.complete) {
            // "《某某管理办法》已经……通过，现予公布" names the rules the order makes public.
            static const QRegularExpression published(QStringLiteral("^《([^《》]{2,60})》(?:已经|已于|已由|经)"));
            for (int k = zoneEnd; k < n && k < zoneEnd + 3; ++k) {
                const QRegularExpressionMatch pm = published.match(ps[k].s);
                if (pm.hasMatch()) {
                    subject = pm.captured(1);
                    break;
                }
            }
        }
        if (fits(subject, kWordLimit)) f.queryWord = subject;
    }
    if (!f.callCode.isEmpty() && !fits(f.callCode, kCodeLimit)) {
        f.callCode.clear();
        f.doubts.remove(kCallCode);
    }
    return f;
}

QString PageText(const QString &html)
{
    static const QRegularExpression dropped(QStringLiteral("<(script|style|head|title)\\b[^>]*>.*?</\\1\\s*>"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression pre(QStringLiteral("<pre\\b[^>]*>.*?</pre\\s*>"),
                                        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression blockEnd(
        QStringLiteral("<\\s*(?:br|/?p|/?div|/?h[1-6]|/?tr|/?li|/?table|/?blockquote|/?center|/?dt|/?dd|/?ol|/?ul|/?body)\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cell(QStringLiteral("<\\s*/t[dh]\\s*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression numeric(QStringLiteral("&#(x[0-9A-Fa-f]{1,6}|[0-9]{1,7});"));
    static const QRegularExpression sourceBreak(QStringLiteral("[\\r\\n\\t]+"));
    QString s = html;
    s.remove(dropped);
    s.remove(comment);
    // The source's line breaks are blanks (an export wraps long paragraphs at a blank), except in
    // preformatted text.
    QString joined;
    qsizetype done = 0;
    auto pit = pre.globalMatch(s);
    while (pit.hasNext()) {
        const QRegularExpressionMatch m = pit.next();
        joined += s.mid(done, m.capturedStart() - done).replace(sourceBreak, QStringLiteral(" "));
        joined += m.captured(0).replace(QRegularExpression(QStringLiteral("\\r?\\n")), QStringLiteral("<br>"));
        done = m.capturedEnd();
    }
    joined += s.mid(done).replace(sourceBreak, QStringLiteral(" "));
    s = joined;
    s.replace(blockEnd, QStringLiteral("\n"));
    s.replace(cell, QStringLiteral(" "));
    s.remove(tag);
    QString out;
    done = 0;
    auto it = numeric.globalMatch(s);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString v = m.captured(1);
        bool ok = false;
        const uint code = v.startsWith(QLatin1Char('x')) ? v.mid(1).toUInt(&ok, 16) : v.toUInt(&ok);
        out += QStringView(s).mid(done, m.capturedStart() - done);
        if (ok && code > 0 && code <= 0x10FFFF) out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        done = m.capturedEnd();
    }
    out += QStringView(s).mid(done);
    out.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

QString FileText(const QString &path, qint64 maxBytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // A file longer than `maxBytes` loses its end, and with it the lines where the signing organ
    // and date stand.
    const QByteArray bytes = f.read(maxBytes);
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool page = suffix == QLatin1String("html") || suffix == QLatin1String("htm");
    if (!page && suffix != QLatin1String("txt")) return {};
    const Encoding::Kind kind = Encoding::ForShowing(bytes, page);
    // The byte order mark is skipped for UTF-8; every other kind is decoded as GBK.
    QString text = kind == Encoding::Kind::Utf8 ? QString::fromUtf8(bytes.mid(Encoding::Utf8BomLength(bytes)))
                                                : Gbk::toUnicode(bytes);
    return page ? PageText(text) : text;
}

} // namespace DocumentDetails

namespace DocumentDetails {

namespace {

// A number of a date written in Arabic (half- or full-width) or Chinese numerals; -1: none.
int dateNumber(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= QChar(0xFF10) && c <= QChar(0xFF19)) digits += QChar('0' + (c.unicode() - 0xFF10));
        else digits += c;
    }
    bool ok = false;
    const int n = digits.toInt(&ok);
    if (ok) return n;
    digits.replace(QChar(0x96F6), QChar(0x3007)); // 零 as 〇
    if (digits.contains(QChar(0x5341))) return ChineseNumber(digits); // 十: "二十一"
    // A year digit by digit: "二〇二五".
    static const QString chinese = QStringLiteral("〇一二三四五六七八九");
    int value = 0;
    for (const QChar c : std::as_const(digits)) {
        const int v = chinese.indexOf(c);
        if (v < 0) return -1;
        value = value * 10 + v;
    }
    return digits.isEmpty() ? -1 : value;
}

} // namespace

ValidityHints ReadValidity(const QString &text)
{
    ValidityHints h;
    // Blanks inside a line (a justified export) are not part of the words.
    QString flat = text;
    flat.remove(QRegularExpression(QStringLiteral("[ \\t\\x{3000}\\x{00A0}]")));
    static const QString num = QStringLiteral("([0-9\\x{FF10}-\\x{FF19}〇零一二三四五六七八九十]{1,4})");
    static const QRegularExpression from(QStringLiteral("自") + num + QStringLiteral("年") + num + QStringLiteral("月") + num +
                                         QStringLiteral("日起(?:施行|实施|执行|生效)"));
    const QRegularExpressionMatch m = from.match(flat);
    if (m.hasMatch()) {
        const QDate d(dateNumber(m.captured(1)), dateNumber(m.captured(2)), dateNumber(m.captured(3)));
        if (d.isValid() && d.year() >= 1900 && d.year() <= 2999) h.validFrom = d.toString(QStringLiteral("yyyyMMdd"));
    }
    // Each sentence that repeals: the titles after 同时废止, or, when none follows, those before it,
    // each with the number in brackets right after it; a sentence without a title may name the
    // number alone ("同时废止某政发〔2019〕3号文件").
    static const QRegularExpression sentences(QStringLiteral("[。；;\\n]"));
    static const QRegularExpression title(QStringLiteral("《([^《》\\n]{2,100})》"));
    static const QString codeText = QStringLiteral(
        "[\\p{Han}A-Za-z0-9０-９]{0,14}?[〔\\[［（(【](?:19|20|１９|２０)[0-9０-９]{2}[〕\\]］）)】]第?[0-9０-９]{1,5}号");
    static const QRegularExpression codeAfter(QStringLiteral("[（(](") + codeText + QStringLiteral(")[）)]"));
    static const QRegularExpression codeAlone(QStringLiteral("同时废止(") + codeText + QLatin1Char(')'));
    static const QString repeal = QStringLiteral("同时废止");
    auto add = [&](const QString &t, const QString &code) {
        for (qsizetype i = 0; i < h.repeals.size(); ++i)
            if (h.repeals[i] == t && (code.isEmpty() || h.repealCodes[i] == code)) {
                if (h.repealCodes[i].isEmpty()) h.repealCodes[i] = code;
                return;
            }
        h.repeals << t;
        h.repealCodes << code;
    };
    for (const QString &sentence : flat.split(sentences)) {
        const qsizetype at = sentence.indexOf(repeal);
        if (at < 0) continue;
        QList<std::pair<QString, QString>> after, before;
        for (auto it = title.globalMatch(sentence); it.hasNext();) {
            const QRegularExpressionMatch t = it.next();
            const QRegularExpressionMatch c =
                codeAfter.match(sentence, t.capturedEnd(), QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            (t.capturedStart() > at ? after : before) << std::pair{t.captured(1), c.hasMatch() ? c.captured(1) : QString()};
        }
        if (after.isEmpty() && before.isEmpty()) {
            const QRegularExpressionMatch c = codeAlone.match(sentence);
            if (c.hasMatch()) add(QString(), c.captured(1));
            continue;
        }
        for (const auto &[t, code] : after.isEmpty() ? before : after) add(t, code);
    }
    return h;
}

QString ValiditySuggestion(const ValidityHints &hints, const QDate &today)
{
    QStringList parts;
    const QDate from = QDate::fromString(hints.validFrom, QStringLiteral("yyyyMMdd"));
    if (from.isValid() && today.isValid() && from > today)
        parts << QStringLiteral("尚未生效，自%1起施行").arg(from.toString(QStringLiteral("yyyy-MM-dd")));
    for (qsizetype i = 0; i < hints.repeals.size(); ++i) {
        const QString code = i < hints.repealCodes.size() ? hints.repealCodes[i] : QString();
        parts << (hints.repeals[i].isEmpty() ? QStringLiteral("同时废止%1：可将其设为已废止").arg(code)
                                             : QStringLiteral("同时废止《%1》：可将其设为已废止").arg(hints.repeals[i]));
    }
    return parts.join(QStringLiteral("；"));
}

} // namespace DocumentDetails
