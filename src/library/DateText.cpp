#include "library/DateText.h"

#include <QDate>

namespace DateText {

namespace {

const QChar kYear = QChar(0x5E74);  // 年
const QChar kMonth = QChar(0x6708); // 月
const QChar kDay = QChar(0x65E5);   // 日
const QChar kBlank = QLatin1Char(' ');

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Blanks and control characters at both ends go, as the Windows trim does.
QString trimBlanks(const QString &s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && s.at(from).unicode() <= 0x20)
        ++from;
    while (to > from && s.at(to - 1).unicode() <= 0x20)
        --to;
    return s.mid(from, to - from);
}

// A part's places: digits stay, anything else is an empty place.
QString places(const QString &part)
{
    QString out(part.size(), kBlank);
    for (qsizetype i = 0; i < part.size(); ++i)
        if (isDigit(part.at(i)))
            out[i] = part.at(i);
    return out;
}

int digitCount(const QString &part)
{
    int n = 0;
    for (QChar c : part)
        if (isDigit(c))
            ++n;
    return n;
}

bool allBlank(const QString &part) { return digitCount(part) == 0; }

struct Date {
    QString year = QString(4, kBlank);
    QString month = QString(2, kBlank);
    QString day = QString(2, kBlank);

    bool empty() const { return allBlank(year) && allBlank(month) && allBlank(day); }
    QString text() const { return year + kYear + month + kMonth + day + kDay; }
};

// Reads the places of an edit text. The text is trimmed first, as the tidy-up rules say, so a
// year whose first place is empty comes out shorter than four characters: it is lined up to the
// right, which keeps that first place empty. For text not shaped like an edit's (missing
// literals, parts too long) the parts that cannot be placed count as empty.
Date parse(const QString &text)
{
    Date d;
    const QString s = trimBlanks(text);
    const qsizetype y = s.indexOf(kYear);
    if (y < 0)
        return d;
    if (y <= 4)
        d.year = QString(4 - y, kBlank) + places(s.left(y));
    const qsizetype m = s.indexOf(kMonth, y + 1);
    if (m < 0)
        return d;
    if (m - y - 1 <= 2)
        d.month = places(s.mid(y + 1, m - y - 1)).leftJustified(2, kBlank);
    const qsizetype dd = s.indexOf(kDay, m + 1);
    if (dd < 0)
        return d;
    if (dd - m - 1 <= 2)
        d.day = places(s.mid(m + 1, dd - m - 1)).leftJustified(2, kBlank);
    return d;
}

// The single digit of a part with one digit and one empty place.
QChar onlyDigit(const QString &part)
{
    for (QChar c : part)
        if (isDigit(c))
            return c;
    return kBlank;
}

// Month and day rules shared by both tidy-ups. Returns false when the month empties month and day.
bool tidyMonthAndDay(Date &d)
{
    switch (digitCount(d.month)) {
    case 0:
        break;
    case 1: {
        const QChar c = onlyDigit(d.month);
        if (c == QLatin1Char('0'))
            return false;
        d.month = QString(QLatin1Char('0')) + c;
        break;
    }
    default:
        if (d.month == QLatin1String("00") || d.month.toInt() > 12)
            return false;
        break;
    }

    switch (digitCount(d.day)) {
    case 0:
        break;
    case 1: {
        const QChar c = onlyDigit(d.day);
        d.day = c == QLatin1Char('0') ? QString(2, kBlank) : QString(QLatin1Char('0')) + c;
        break;
    }
    default:
        if (d.day == QLatin1String("00"))
            d.day = QString(2, kBlank);
        else if (d.day.toInt() > 31)
            d.day = QStringLiteral("01");
        break;
    }
    return true;
}

QString monthAndDayEmptied(const Date &d)
{
    Date out;
    out.year = d.year;
    return out.text();
}

} // namespace

QString emptyDate() { return Date().text(); }

QString MaskDateToDb(const QString &editText)
{
    const Date d = parse(editText);
    // Without a digit in the first year place there is no year to begin a stored date with:
    // store no date rather than a text the searches would compare as garbage.
    if (!isDigit(d.year.at(0)))
        return QString();
    QString result;
    if (d.month == QLatin1String("00"))
        result = d.year;
    else if (d.day == QLatin1String("00"))
        result = d.year + d.month;
    else
        result = d.year + d.month + d.day;
    return trimBlanks(result);
}

QString DbDateToMaskText(const QString &stored)
{
    Date d;
    switch (stored.size()) {
    case 4:
        d.year = places(stored);
        break;
    case 6:
        d.year = places(stored.left(4));
        d.month = places(stored.mid(4, 2));
        break;
    case 8:
        d.year = places(stored.left(4));
        d.month = places(stored.mid(4, 2));
        d.day = places(stored.mid(6, 2));
        break;
    default: // empty, or a length no operation writes: an empty date
        break;
    }
    return d.text();
}

QString NormalizeMaskDate(const QString &editText)
{
    Date d = parse(editText);
    if (d.empty())
        return emptyDate();
    // A year that is blank, lost its first place or begins with "0" cannot be completed.
    if (!isDigit(d.year.at(0)) || d.year.at(0) == QLatin1Char('0'))
        return emptyDate();
    for (qsizetype i = 1; i < 4; ++i)
        if (d.year.at(i) == kBlank)
            d.year[i] = QLatin1Char('0');
    if (!tidyMonthAndDay(d))
        return monthAndDayEmptied(d);
    return d.text();
}

QString NormalizeQueryDate(const QString &editText)
{
    Date d = parse(editText);
    if (d.empty())
        return emptyDate();
    if (!isDigit(d.year.at(0)))
        return emptyDate();
    if (!tidyMonthAndDay(d))
        return monthAndDayEmptied(d);
    return d.text();
}

bool IsImpossibleDate(const QString &editText)
{
    const Date d = parse(editText);
    if (digitCount(d.month) == 0)
        return false;
    const int month = d.month.trimmed().toInt();
    if (month > 12)
        return true;
    if (month < 1 || digitCount(d.day) == 0)
        return false;
    const int day = d.day.trimmed().toInt();
    // A year not fully typed may yet be a leap year: 29 February stays possible.
    const bool fullYear = digitCount(d.year) == 4;
    const int length = fullYear ? QDate(d.year.toInt(), month, 1).daysInMonth()
                                : (month == 2 ? 29 : QDate(2001, month, 1).daysInMonth());
    return day > length;
}

QString ImpossibleDateText() { return QStringLiteral("发文时间不是有效的日期，请检查月份和日期！"); }

} // namespace DateText
