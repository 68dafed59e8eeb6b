// Reading an official document's details from its text. The layout of party and government
// documents puts the organ's mark and the number at the top and the signing organ and the date at
// the end; the rules look there, and take only what matches plainly.
#include "library/DocumentDetails.h"

#include "storage/Encoding.h"
#include "storage/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace DocumentDetails {

namespace {

// Limits in GBK bytes, as fits measures them with Gbk::byteLength. A Chinese character takes two
// bytes there, so a code of 50 bytes holds at most 25 of them.
const int kWordLimit = 200, kUnitLimit = 200, kCodeLimit = 50;

// A line with every blank removed (headers are often spaced out: "某 某 市 人 民 政 府 文 件").
QString squeezed(const QString &line)
{
    QString out;
    out.reserve(line.size());
    // U+FEFF is no space to isSpace, so it is named here: left at the start of a line, it would
    // keep the patterns anchored with ^ from matching.
    for (const QChar c : line)
        if (!c.isSpace() && c != QChar(0x3000) && c != QChar(0xFEFF)) out += c;
    return out;
}

// Blank lines are dropped, so an index into the result counts only lines with text. The line
// windows of the find functions and the "line above the date" rely on that.
QStringList nonEmptyLines(const QString &text)
{
    QStringList lines;
    for (const QString &raw : text.split(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}\\f\\v]+")))) {
        const QString s = squeezed(raw);
        if (!s.isEmpty()) lines << s;
    }
    return lines;
}

// False for an empty value too, so a rule that found nothing and one that found too much both let
// the search go on to the next rule.
bool fits(const QString &value, int limit)
{
    return !value.isEmpty() && Gbk::byteLength(value) <= limit;
}

QString digitsOf(const QString &s)
{
    QString out;
    for (const QChar c : s) {
        if (c >= QChar(0xFF10) && c <= QChar(0xFF19)) out += QChar('0' + (c.unicode() - 0xFF10));
        else out += c;
    }
    return out;
}

// Tries ASCII and full-width digits first, then Chinese numerals. Text that is neither gives -1,
// which the range checks in dateLine turn away.
int numberOf(const QString &s)
{
    const QString d = digitsOf(s);
    bool ok = false;
    const int n = d.toInt(&ok);
    if (ok) return n;
    return ChineseNumber(s);
}

// A year written digit by digit ("二〇二四", "2024").
int yearOf(const QString &s)
{
    const QString d = digitsOf(s);
    bool ok = false;
    const int n = d.toInt(&ok);
    if (ok) return n;
    static const QString digits = QStringLiteral("〇一二三四五六七八九");
    int year = 0;
    for (const QChar c : s) {
        int v = digits.indexOf(c);
        // These look-alikes of zero are not in `digits`, so indexOf gives -1 for them; they must
        // become 0 before the next line rejects the text. kHanDigit admits the same characters,
        // and the two sets have to change together.
        if (c == QChar(0x96F6) || c == QChar(0x25CB) || c == QChar(0x004F) || c == QChar(0xFF2F) || c == QChar(0x039F)) v = 0; // 零 ○ O Ｏ Ο
        if (v < 0) return -1;
        // "二〇二四" builds up as 2, 20, 202, 2024.
        year = year * 10 + v;
    }
    return s.size() == 4 ? year : -1;
}

const QString kNum = QStringLiteral("[0-9０-９]");
const QString kHanDigit = QStringLiteral("[〇零○OＯΟ一二三四五六七八九]");

// A date that makes up a whole line: the signing date. Returns the stored form or empty.
QString dateLine(const QString &line)
{
    // Matched against squeezed lines, so no blanks are allowed for. The day part is optional:
    // "2024年3月" is a date without a day. Chinese days may have three characters ("二十一"), months
    // two ("十二").
    static const QRegularExpression full(
        QStringLiteral("^(%1{4}|%2{4})年(%1{1,2}|[一二三四五六七八九十]{1,2})月(?:(%1{1,2}|[一二三四五六七八九十]{1,3})日)?$")
            .arg(kNum, kHanDigit));
    QString s = line;
    // Brackets around a date ("（2024年3月5日）") and a printed-on ("印发") tail.
    static const QRegularExpression wrap(QStringLiteral("^[（(]|[）)]$|印发$|发布$|签发$"));
    s.remove(wrap);
    const QRegularExpressionMatch m = full.match(s);
    if (!m.hasMatch()) return {};
    const int year = yearOf(m.captured(1));
    const int month = numberOf(m.captured(2));
    // 0 stands for "no day given" and leaves the day out of the stored form: "2024年3月5日" becomes
    // "20240305", "2024年3月" becomes "202403". A numeral that cannot be read is -1 and fails the
    // check below.
    const int day = m.capturedLength(3) ? numberOf(m.captured(3)) : 0;
    if (year < 1900 || year > 2999 || month < 1 || month > 12 || day < 0 || day > 31) return {};
    QString stored = QStringLiteral("%1%2").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
    if (day > 0) stored += QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0'));
    return stored;
}

// The number: "某政发〔2024〕12号" (also [2024], （2024）, 【2024】), else "第12号".
QString findCode(const QStringList &lines)
{
    static const QRegularExpression bracketed(
        QStringLiteral("([\\p{Han}A-Za-z]{0,14})[〔\\[［（(【]((?:19|20)[0-9]{2}|(?:１９|２０)[０-９]{2})[〕\\]］）)】]第?([0-9０-９]{1,5})号"));
    static const QRegularExpression numbered(QStringLiteral("([\\p{Han}]{0,14}?)第([0-9０-９]{1,5})号"));
    static const QRegularExpression label(QStringLiteral("^(?:文号|发文号|发文字号|文件编号)[:：]?"));
    // The first fitting number from the top wins, and the search stops after 30 lines, so that a
    // number cited deep in the body is not taken for the document's own.
    const int n = std::min<int>(lines.size(), 30);
    for (int i = 0; i < n; ++i) {
        QString line = lines[i];
        // The label is Chinese text itself: without a colon after it, the pattern would take it in
        // as part of the organ's short name.
        line.remove(label);
        const QRegularExpressionMatch m = bracketed.match(line);
        if (m.hasMatch() && fits(m.captured(0), kCodeLimit)) return m.captured(0);
    }
    // The looser form is tried only when no bracketed number was found at all, and in fewer lines,
    // since "第…号" without a year says much less.
    for (int i = 0; i < std::min<int>(lines.size(), 8); ++i) {
        QString line = lines[i];
        line.remove(label);
        const QRegularExpressionMatch m = numbered.match(line);
        // "第12号" standing alone or after an organ's short name; not "第十二条"-style body text.
        if (m.hasMatch() && m.capturedStart() == 0 && m.capturedEnd() == line.size() && fits(m.captured(0), kCodeLimit))
            return m.captured(0);
    }
    return {};
}

// An organ's name: Chinese only, ending like an organ does.
bool looksLikeOrgan(const QString &s)
{
    static const QRegularExpression organ(QStringLiteral(
        "^[\\p{Han}（）()、]{2,60}(?:政府|委员会|常委会|人大|政协|局|厅|部|办公室|办公厅|院|署|委|处|司|公司|中心|协会|学会|"
        "联合会|学校|大学|学院|集团|社|所|站|党组|党委|支部|总局|管委会|工作组|领导小组|银行|法院|检察院|办)$"));
    return organ.match(s).hasMatch();
}

// Tries three sources in falling order of trust: a remembered unit, the mark at the top, the line
// above the signing date. `dateIndex` is -1 when no date was found among the last lines; the third
// source is then left out.
QString findUnit(const QStringList &lines, int dateIndex, const QStringList &knownUnits)
{
    // Remembered units first, where the layout puts the organ: the top and the end.
    const int n = lines.size();
    QStringList places;
    // In a short document the two windows overlap and lines appear twice; this does not matter, as
    // they are only searched for a name.
    for (int i = 0; i < std::min(n, 6); ++i) places << lines[i];
    for (int i = std::max(0, n - 8); i < n; ++i) places << lines[i];
    QString best;
    for (const QString &unit : knownUnits) {
        const QString u = squeezed(unit);
        // The longest name found wins, whatever the order of the list. With "某市政府" (4 characters)
        // and "某市政府办公室" (7) both in a line, the second replaces the first, or the first is skipped
        // because 4 <= 7.
        if (u.size() < 2 || u.size() <= best.size()) continue;
        for (const QString &line : places) {
            if (line.contains(u)) {
                // The remembered spelling is returned, not the squeezed one, so blanks inside the
                // name are kept.
                best = unit.trimmed();
                break;
            }
        }
    }
    if (fits(best, kUnitLimit)) return best;

    // The organ's mark at the top: "某某市人民政府文件".
    static const QRegularExpression mark(QStringLiteral("^([\\p{Han}（）()、]{2,60}?)文件$"));
    for (int i = 0; i < std::min(n, 4); ++i) {
        const QRegularExpressionMatch m = mark.match(lines[i]);
        if (m.hasMatch() && fits(m.captured(1), kUnitLimit)) return m.captured(1);
    }
    // The signing organ: the line above the date at the end.
    if (dateIndex > 0 && looksLikeOrgan(lines[dateIndex - 1]) && fits(lines[dateIndex - 1], kUnitLimit))
        return lines[dateIndex - 1];
    return {};
}

// Splits the raw text again for the subject words, because the blanks between them separate them
// and `lines` has lost those. `lines` serves only for the title.
QString findSubject(const QString &text, const QStringList &lines)
{
    static const QRegularExpression subjectLine(QStringLiteral("^主题词[:：](.+)$"));
    const QStringList raw = text.split(QRegularExpression(QStringLiteral("[\\r\\n]+")));
    for (const QString &r : raw) {
        QString line = r.trimmed();
        line.replace(QChar(0x3000), QLatin1Char(' '));
        // "主 题 词：" may be spaced out too.
        static const QRegularExpression head(QStringLiteral("^主\\s*题\\s*词\\s*[:：]\\s*"));
        const QRegularExpressionMatch h = head.match(line);
        if (!h.hasMatch()) continue;
        QString words = line.mid(h.capturedEnd()).simplified();
        // An empty or overlong entry does not end the search; a later subject line may still fit.
        if (fits(words, kWordLimit)) return words;
    }
    Q_UNUSED(subjectLine);
    // Else the title: "关于……的通知", which may run over two lines.
    static const QRegularExpression title(QStringLiteral(
        "关于[^。；;，,：:！？]{1,80}?的(?:通知|决定|意见|办法|规定|批复|通报|报告|请示|函|复函|公告|通告|命令|决议|纪要|"
        "细则|方案|规划|条例|指导意见|实施意见|实施方案|若干规定|暂行办法|管理办法)"));
    // Joined without a separator so that a title broken over two lines matches as one: "关于加强安全"
    // and "生产工作的通知" give "关于加强安全生产工作的通知".
    const QString head = lines.mid(0, 20).join(QString());
    const QRegularExpressionMatch m = title.match(head);
    if (m.hasMatch() && fits(m.captured(0), kWordLimit)) return m.captured(0);
    return {};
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
    const QStringList lines = nonEmptyLines(text.left(2 << 20));
    if (lines.isEmpty()) return f;

    // The signing date: a line of its own, looked for from the end; else one near the top.
    int dateIndex = -1;
    // Walks backwards, so the last date line wins over earlier ones.
    for (int i = lines.size() - 1; i >= std::max<int>(0, lines.size() - 15); --i) {
        const QString d = dateLine(lines[i]);
        if (!d.isEmpty()) {
            f.callDate = d;
            dateIndex = i;
            break;
        }
    }
    // A date found here leaves `dateIndex` at -1 on purpose of the rule in findUnit: the line
    // above a date near the top is not read as the signing organ.
    if (f.callDate.isEmpty()) {
        for (int i = 0; i < std::min<int>(lines.size(), 10); ++i) {
            const QString d = dateLine(lines[i]);
            if (!d.isEmpty()) {
                f.callDate = d;
                break;
            }
        }
    }
    f.callCode = findCode(lines);
    f.callUnit = findUnit(lines, dateIndex, knownUnits);
    // Gets the uncut lines as well as the squeezed ones, with the same length limit as above.
    f.queryWord = findSubject(text.left(2 << 20), lines);
    return f;
}

QString PageText(const QString &html)
{
    static const QRegularExpression dropped(QStringLiteral("<(script|style|head)\\b[^>]*>.*?</\\1\\s*>"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression blockEnd(QStringLiteral("<\\s*(?:br|/p|/div|/h[1-6]|/tr|/li|/table|p|div|tr)\\b[^>]*>"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cell(QStringLiteral("<\\s*/t[dh]\\s*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression numeric(QStringLiteral("&#(x[0-9A-Fa-f]{1,6}|[0-9]{1,7});"));
    QString s = html;
    s.remove(dropped);
    // Must come before the tags are removed: the line breaks made here keep paragraphs apart, and
    // the rules of Read that match whole lines depend on them. Table cells get a blank instead, so
    // a row stays one line.
    s.replace(blockEnd, QStringLiteral("\n"));
    s.replace(cell, QStringLiteral(" "));
    s.remove(tag);
    QString out;
    qsizetype done = 0;
    // Character references are read after the tags are gone, so that an escaped "<" is kept as
    // text and not taken for the start of a tag.
    auto it = numeric.globalMatch(s);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString v = m.captured(1);
        bool ok = false;
        const uint code = v.startsWith(QLatin1Char('x')) ? v.mid(1).toUInt(&ok, 16) : v.toUInt(&ok);
        out += QStringView(s).mid(done, m.capturedStart() - done);
        // Code 0 and codes beyond the Unicode range add nothing; the reference itself is dropped
        // either way.
        if (ok && code > 0 && code <= 0x10FFFF) out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        done = m.capturedEnd();
    }
    out += QStringView(s).mid(done);
    out.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    // Has to be last: "&amp;lt;" must end as the text "&lt;", and would become "<" if the
    // ampersand were replaced first.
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
