#pragma once
// The details of an official document read from its text: the issuing organ's mark at the top
// ("……文件"), the number ("某政发〔2024〕12号"), the title ("关于……的通知"), and at the end the
// signing organ and the date. What cannot be found stays empty, so the clerk fills it in.
#include <QString>
#include <QStringList>

namespace DocumentDetails {

struct Found {
    QString queryWord; // 主题词
    QString callUnit;  // 发文单位
    QString callCode;  // 发文号
    QString callDate;  // 发文时间, stored form (YYYYMMDD, YYYYMM or empty)
    bool isEmpty() const { return queryWord.isEmpty() && callUnit.isEmpty() && callCode.isEmpty() && callDate.isEmpty(); }
};

// Reads the details from a document's plain text. `knownUnits` (the remembered issuing units) are
// looked for first. Any text at all is taken; every value found keeps the length limits of the
// details dialog.
Found Read(const QString &text, const QStringList &knownUnits = {});

// The plain text of an HTML page (tags, scripts and styles dropped, character references read,
// block ends as line breaks).
QString PageText(const QString &html);

// The text of a document file for reading its details: a page, a text file (GBK or UTF-8) or, for
// anything else, empty. At most the first `maxBytes` are read.
QString FileText(const QString &path, qint64 maxBytes = 4 << 20);

// Chinese numerals of a date ("二〇二四", "十二") as a number; -1 when it is none.
int ChineseNumber(const QString &text);

} // namespace DocumentDetails
