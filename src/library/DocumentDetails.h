#pragma once
// The details of an official document read from its text: the issuing organ's mark at the top
// ("……文件", a 函's organ name, an order's or announcement's line "……令 第56号"), the number
// below it, the title on one to three lines, and at the end the signing organ(s) and the date.
// What cannot be found stays empty, so the clerk fills it in; a value the reader is not sure of
// carries the reason, so the clerk checks it first.
#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>

namespace DocumentDetails {

struct Found {
    QString queryWord; // 主题词
    QString callUnit;  // 发文单位
    QString callCode;  // 发文号
    QString callDate;  // 发文时间, stored form (YYYYMMDD, YYYYMM or empty)
    // Values read but not surely right: field ("QueryWord", "CallUnit", "CallCode", "CallDate")
    // -> why, for the clerk. A field missing here is sure (or empty).
    QMap<QString, QString> doubts;
    bool isEmpty() const { return queryWord.isEmpty() && callUnit.isEmpty() && callCode.isEmpty() && callDate.isEmpty(); }
};

// Reads the details from a document's text, one paragraph a line. `knownUnits` (the remembered
// issuing units) confirm an organ, and stand in for one where the layout names none. Any text at
// all is taken; every value found keeps the length limits of the details dialog.
Found Read(const QString &text, const QStringList &knownUnits = {});

// The text of an HTML page as the reader sees it, one block element (paragraph, heading, list
// item, table row) a line: tags, scripts and styles dropped, character references read, the
// line breaks of the page's source (an export's wrapping) read as the blanks they are.
QString PageText(const QString &html);

// The text of a document file for reading its details: a page, a text file (GBK or UTF-8) or, for
// anything else, empty. At most the first `maxBytes` are read.
QString FileText(const QString &path, qint64 maxBytes = 4 << 20);

// What a document's text says of its own validity, for the clerk to confirm: the date from which
// it holds ("自2024年5月1日起施行", stored form YYYYMMDD; empty for "自发布之日起施行" or none) and
// the titles of the documents it repeals ("同时废止《……》", "《……》同时废止") with the number
// written beside each ("《……》（某政发〔2019〕3号）"; empty when none), a number named without a
// title coming with an empty title. Nothing is set from these by itself.
struct ValidityHints {
    QString validFrom;
    QStringList repeals;
    QStringList repealCodes; // one for each of `repeals`
    bool isEmpty() const { return validFrom.isEmpty() && repeals.isEmpty(); }
};
ValidityHints ReadValidity(const QString &text);

// The suggestion shown to the clerk for `hints` on `today` (empty: none): a date after today
// proposes 尚未生效 from it; each repealed title proposes 已废止 for that document.
QString ValiditySuggestion(const ValidityHints &hints, const QDate &today);

// Chinese numerals of a date ("二〇二四", "十二") as a number; -1 when it is none.
int ChineseNumber(const QString &text);

} // namespace DocumentDetails
