/*
 * Turns a list of document ids into a spreadsheet file. Write has Rows read one row of nine texts
 * per document from the database, gives them with Headings to CsvBytes or XlsxBytes by the path's
 * extension, and hands the finished bytes to FolderOps. The workbook is five XML parts packed by
 * zipStored, with the checksums and byte order coming from crc32, put16 and put32. Headings and
 * Rows are tied only by position, so a column added, moved or dropped in one must change in the
 * other too.
 */
#include "library/ListExport.h"

#include "library/DateText.h"
#include "library/ListColumns.h"
#include "library/Validity.h"
#include "storage/FolderOps.h"

#include <QDateTime>
#include <QHash>

#include <array>

namespace ListExport {

QStringList Headings()
{
    // The order is that of the fields Rows pushes; neither format checks that a row has as many
    // fields as there are headings.
    return {QStringLiteral("名称"),     QStringLiteral("类别"),   QStringLiteral("主题词"),
            QStringLiteral("发文单位"), QStringLiteral("发文号"), QStringLiteral("颁发时间"),
            QStringLiteral("时效性"),   QStringLiteral("自何日起"), QStringLiteral("修改或废止它的文件")};
}

std::vector<QStringList> Rows(AdoConnection &db, const QStringList &ids)
{
    std::vector<QStringList> out;
    out.reserve(size_t(ids.size()));
    Validity::Service validity(db);
    QHash<qint64, QString> names; // the changers' names, read once each
    const auto nameOf = [&](const QString &id) -> QString {
        const qint64 n = id.toLongLong();
        // Tested with contains, not by an empty value: a changer that is gone is remembered with
        // an empty name and so is not looked up again.
        if (!names.contains(n)) {
            AdoQuery q(db);
            LawSql::selectDocument(q, n);
            names.insert(n, q.eof() ? QString() : q.fieldAsString(QStringLiteral("FileName")));
        }
        return names.value(n);
    };
    for (const QString &id : ids) {
        AdoQuery q(db);
        LawSql::selectDocument(q, id.trimmed().toLongLong());
        // The result can be shorter than `ids`, so a row's index is not the index of its id.
        if (q.eof()) continue;
        const Validity::Record v = validity.Of(id);
        // Both dates go through DateShown with dashes: a stored 20240305 is written as 2024-03-05,
        // and text that is no plain date stays as it stands.
        out.push_back({q.fieldAsString(QStringLiteral("FileName")), q.fieldAsString(QStringLiteral("Path")),
                       q.fieldAsString(QStringLiteral("QueryWord")), q.fieldAsString(QStringLiteral("CallUnit")),
                       q.fieldAsString(QStringLiteral("CallCode")),
                       ListColumns::DateShown(q.fieldAsString(QStringLiteral("CallDate")), ListColumns::DateStyle::Dashes),
                       Validity::StateText(v.state), ListColumns::DateShown(v.since, ListColumns::DateStyle::Dashes),
                       v.changedBy.isEmpty() ? QString() : nameOf(v.changedBy)});
    }
    return out;
}

namespace {

QString csvField(const QString &text)
{
    // A text that a spreadsheet would read as a formula is kept as text.
    QString t = text;
    // The empty test comes first because front() needs a character. "=A1" becomes "'=A1", and "-5"
    // likewise becomes "'-5".
    if (!t.isEmpty() && QStringLiteral("=+-@").contains(t.front())) t.prepend(QLatin1Char('\''));
    // Quotes inside a quoted field are doubled: a"b is written as "a""b". The last condition also
    // quotes a field that was given the apostrophe, even when it holds no comma, quote or line
    // break.
    if (t.contains(QLatin1Char('"')) || t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('\n'))
        || t.contains(QLatin1Char('\r')) || t != text)
        return QLatin1Char('"') + QString(t).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return t;
}

// Characters XML 1.0 cannot hold (controls, lone surrogates) are left out.
QString xmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // A valid pair is copied whole and the index moved past its second half; otherwise the
        // surrogate test below would drop both halves of a rare Chinese character.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // allows, so they stay.
        if (c.isSurrogate() || (u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || u == 0xFFFE || u == 0xFFFF) continue;
        switch (u) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"': out += QStringLiteral("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

QString columnName(int column)
{
    QString name;
    // Letters count from 1 with no zero digit, hence the n - 1 in both places. Column 0 gives A
    // and 25 gives Z; for 26, n is 27, which puts down A, leaves n = 1 and puts another A before
    // it: AA.
    for (int n = column + 1; n > 0; n = (n - 1) / 26) name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

quint32 crc32(const QByteArray &data)
{
    // The table is built once, on the first call; each entry is the remainder of one byte value,
    // so the loop below takes a byte per step instead of a bit.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char b : data) c = table[(c ^ quint8(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Low byte first, as zip demands whatever the machine's own order: 0x0800 is written as 00 08.
// put32 builds on it, low half first.
void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}

// A zip archive of stored (uncompressed) entries: what an .xlsx package needs, nothing more.
QByteArray zipStored(const std::vector<std::pair<QString, QByteArray>> &entries)
{
    QByteArray out, directory;
    const QDateTime now = QDateTime::currentDateTime();
    // The DOS form zip uses, with seconds in steps of two: 13:45:30 is 13 << 11 | 45 << 5 | 15 =
    // 0x6DAF.
    const quint16 time = quint16((now.time().hour() << 11) | (now.time().minute() << 5) | (now.time().second() / 2));
    // Years count from 1980, so a clock set earlier is raised to 1980 to keep the field from going
    // negative. 2024-03-05 gives 44 << 9 | 3 << 5 | 5 = 0x5865.
    const quint16 date = quint16(((std::max(now.date().year(), 1980) - 1980) << 9) | (now.date().month() << 5) | now.date().day());
    for (const auto &[name, data] : entries) {
        const QByteArray n = name.toUtf8();
        const quint32 crc = crc32(data);
        // Taken before the local header is appended, because the directory record must point at
        // that header's first byte.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);         // version needed
        put16(out, 0x0800);     // names in UTF-8
        put16(out, 0);          // stored
        put16(out, time);
        put16(out, date);
        put32(out, crc);
        // Compressed and uncompressed size, equal because the data is stored as it is.
        put32(out, quint32(data.size()));
        put32(out, quint32(data.size()));
        put16(out, quint16(n.size()));
        put16(out, 0);
        out += n;
        out += data;

        // The entry's record in the central directory, gathered apart and appended after the last
        // entry. Its flags, method, time, checksum, sizes and name repeat the local header and
        // must stay the same as there.
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0x0800);
        put16(directory, 0);
        put16(directory, time);
        put16(directory, date);
        put32(directory, crc);
        put32(directory, quint32(data.size()));
        put32(directory, quint32(data.size()));
        put16(directory, quint16(n.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += n;
    }
    // Measured before the directory is appended: the end record gives the directory's start, not
    // its end.
    const quint32 directoryAt = quint32(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Entries on this disk and in all; the same, as the archive is a single piece.
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, directoryAt);
    put16(out, 0);
    return out;
}

} // namespace

QByteArray CsvBytes(const QStringList &headings, const std::vector<QStringList> &rows)
{
    QString text;
    const auto line = [&text](const QStringList &fields) {
        QStringList out;
        for (const QString &f : fields) out << csvField(f);
        // The last line is ended with CR LF too, so a list without rows is still one complete
        // heading line.
        text += out.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    line(headings);
    for (const QStringList &r : rows) line(r);
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray XlsxBytes(const QStringList &headings, const std::vector<QStringList> &rows)
{
    // Cells hold their text inline: no shared-string table is needed.
    QString sheet = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>");
    const auto row = [&sheet](int r, const QStringList &fields) {
        sheet += QStringLiteral("<row r=\"%1\">").arg(r);
        for (int c = 0; c < fields.size(); ++c) {
            // xml:space keeps blanks at either end of a text, which a reader might otherwise drop.
            sheet += QStringLiteral("<c r=\"%1%2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">")
                         .arg(columnName(c))
                         .arg(r);
            // Appended after the arg() calls, not passed through them, so a "%1" in a document's
            // name stays plain text.
            sheet += xmlText(fields[c]) + QStringLiteral("</t></is></c>");
        }
        sheet += QStringLiteral("</row>");
    };
    row(1, headings);
    // Sheet rows count from 1 and the headings hold row 1, so the first document stands in row 2.
    int r = 2;
    for (const QStringList &fields : rows) row(r++, fields);
    sheet += QStringLiteral("</sheetData></worksheet>");

    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
        "</Types>";
    // A reader follows this to the workbook, then the workbook's rId1 through workbookRels to the
    // sheet. The targets, the ids and the part names in `types` must match the entry names given
    // to zipStored.
    const QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
        "</Relationships>";
    const QByteArray workbook = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"文件列表\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>").toUtf8();
    const QByteArray workbookRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "</Relationships>";
    return zipStored({{QStringLiteral("[Content_Types].xml"), types},
                      {QStringLiteral("_rels/.rels"), rels},
                      {QStringLiteral("xl/workbook.xml"), workbook},
                      {QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels},
                      {QStringLiteral("xl/worksheets/sheet1.xml"), sheet.toUtf8()}});
}

void Write(AdoConnection &db, const QStringList &ids, const QString &path)
{
    // Rows are read, and below the bytes built in full, before the file is written, so an
    // exception while reading leaves `path` untouched.
    const std::vector<QStringList> rows = Rows(db, ids);
    // The dot counts and case does not: "list.XLSX" gives a workbook, "listxlsx" a csv.
    const bool xlsx = path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive);
    FolderOps::WriteFileChecked(path, xlsx ? XlsxBytes(Headings(), rows) : CsvBytes(Headings(), rows));
}

} // namespace ListExport
