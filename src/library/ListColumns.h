#pragma once
// What the document list shows in its columns beyond the stored text: the order of document
// numbers and the way an issue date is written. Nothing here touches a widget or the database, so
// the list, the results window and an export all show the same.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ListColumns {

// A document number in the form its order is read from: the brackets offices use round the year
// (〔〕, [], ［］, （）, ()) as one pair, full-width digits as digits, blanks and a "第" before the
// number left out. Compared with numbers read as numbers (CompareCallCodes), numbers of one
// organ's prefix and year follow each other in numeric order: 〔2024〕2号 before 〔2024〕12号.
QString CallCodeOrderText(const QString &callCode);
// <0, 0 or >0 as `a` sorts before, with or after `b`: text by its Chinese reading, digit runs by
// their value.
int CompareCallCodes(const QString &a, const QString &b);
// The same on texts CallCodeOrderText made already (for sorting many rows).
int CompareCallCodeOrderTexts(const QString &x, const QString &y);

// Sort keys that compare byte by byte (memcmp, shorter first) as the list's own comparisons do,
// so a database can order by them: NameOrderKey as the Chinese reading order with numbers by value
// (names, issuing units), CallCodeOrderKey as CompareCallCodes.
QByteArray NameOrderKey(QStringView text);
QByteArray CallCodeOrderKey(const QString &callCode);

// How the list writes an issue date; the stored form stays as it is.
enum class DateStyle { Dashes, Chinese };
// 20240305 as "2024-03-05" or "2024年3月5日"; a year and month alone as "2024-03" or "2024年3月";
// a year alone as "2024" or "2024年". Any other stored text is shown as it stands.
QString DateShown(const QString &stored, DateStyle style);
// The setting's value and back: "chinese" for DateStyle::Chinese, anything else is Dashes.
DateStyle DateStyleFrom(const QString &setting);
QString DateStyleName(DateStyle style);

} // namespace ListColumns
