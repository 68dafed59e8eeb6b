/*
 * Reads rows of the change table through the shared connection, narrows them by clerk, period,
 * category or document, and turns the stored old and new JSON into a short Chinese sentence. List,
 * Logins and HasUnknownLogins first ask kept(), so a catalogue without the table gives an empty
 * answer instead of a failing query. The SQL branches on onServer(), because dates, booleans and
 * the table lookup differ between the server and a library file. Export works on entries that are
 * already read and needs no connection.
 */
#include "library/ChangeLog.h"

#include "storage/Errors.h"
#include "storage/FolderOps.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The columns a clerk knows by name, in the order the details dialog shows them.
const struct {
    // Looked up as a JSON key with exact case, so it must be spelled as the stored rows spell it.
    // A changed column absent from this table is not described.
    const char *column;
    const char *label;
} kLabels[] = {
    {"filename", "文件名"}, {"queryword", "主题词"}, {"callunit", "发文单位"}, {"callcode", "发文号"},
    {"calldate", "发文时间"}, {"path", "文件夹"},    {"objjc", "类别名称"},   {"objname", "编码"},
    {"parentid", "上级"},
};

// Empty, malformed or non-object text gives an empty object, which describe() takes as "no row on
// this side".
QJsonObject objectOf(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// With both sides present it lists the labelled columns that differ; with one side it gives just
// the row's name. A subject word changed from A to B reads "主题词：A → B", and several changes are
// joined by "；".
QString describe(const QString &kind, const QString &oldJson, const QString &newJson)
{
    const QJsonObject o = objectOf(oldJson), n = objectOf(newJson);
    const bool category = kind.startsWith(QLatin1String("category"));
    const auto nameOf = [&](const QJsonObject &row) {
        return QStringLiteral("“%1”").arg(row.value(category ? QStringLiteral("objjc") : QStringLiteral("filename")).toVariant().toString());
    };
    // An addition has no old row and a deletion no new one, so the side that exists supplies the
    // name.
    if (o.isEmpty() || n.isEmpty()) return nameOf(o.isEmpty() ? n : o);
    // Going through QVariant lets numeric values such as a parent ID come out as text. A missing
    // key and a JSON null both become empty, so they compare equal to an empty string.
    const auto text = [](const QJsonObject &row, const QString &key) { return row.value(key).toVariant().toString(); };
    QStringList parts;
    int folderPart = -1;
    for (const auto &l : kLabels) {
        const QString key = QLatin1String(l.column);
        // A document's category is named beside its folder.
        if (!category && key == QLatin1String("parentid")) continue;
        const QString before = text(o, key), after = text(n, key);
        // An empty value is named, so that "→ 安全生产" reads as "was empty" and not as a cut-off line.
        const auto shown = [](const QString &v) { return v.isEmpty() ? QStringLiteral("（空）") : v; };
        if (before == after) continue;
        // Remembers where the folder's part sits, so the category numbers can be appended to it
        // after the loop. With category 3 changed to 5, that part ends in "（类别编号 3 → 5）".
        if (key == QLatin1String("path")) folderPart = int(parts.size());
        parts << QStringLiteral("%1：%2 → %3").arg(QString::fromUtf8(l.label), shown(before), shown(after));
    }
    if (!category) {
        const QString before = text(o, QStringLiteral("parentid")), after = text(n, QStringLiteral("parentid"));
        if (before != after) {
            if (folderPart >= 0) parts[folderPart] += QStringLiteral("（类别编号 %1 → %2）").arg(before, after);
            else parts << QStringLiteral("类别编号：%1 → %2").arg(before, after);
        }
    }
    // A replaced file whose details stayed as they were: its name says which.
    if (parts.isEmpty()) return nameOf(n);
    return parts.join(QStringLiteral("；"));
}

// A CSV field: quoted, inner quotes doubled. A field that starts like a formula is kept as text.
QString csvField(QString s)
{
    // The apostrophe goes in before the quoting, so it ends up inside the quotes: -5 is written as
    // "'-5".
    if (!s.isEmpty() && QStringLiteral("=+-@").contains(s.front())) s.prepend(QLatin1Char('\''));
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

} // namespace

QString ChangeLog::KindText(const QString &kind)
{
    static const QHash<QString, QString> words = {
        {QStringLiteral("category-added"), QStringLiteral("增加类别")},
        {QStringLiteral("category-renamed"), QStringLiteral("修改类别名称")},
        {QStringLiteral("category-changed"), QStringLiteral("修改类别")},
        {QStringLiteral("category-deleted"), QStringLiteral("删除类别")},
        {QStringLiteral("document-added"), QStringLiteral("增加文件")},
        {QStringLiteral("document-edited"), QStringLiteral("修改文件信息")},
        {QStringLiteral("document-moved"), QStringLiteral("移动文件")},
        {QStringLiteral("document-folder"), QStringLiteral("文件夹随类别改名")},
        {QStringLiteral("document-deleted"), QStringLiteral("删除文件")},
        {QStringLiteral("document-replaced"), QStringLiteral("替换文件")},
        {QStringLiteral("document-restored"), QStringLiteral("恢复文件")},
        {QStringLiteral("category-restored"), QStringLiteral("恢复类别")},
    };
    // A kind without an entry is shown by its raw code, so a new kind still appears in the list.
    return words.value(kind, kind);
}

bool ChangeLog::kept()
{
    AdoQuery q(m_db);
    if (!m_db.onServer()) {
        q.open(QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = 'ZvChange'"));
        return q.fieldAsString(0).toLongLong() > 0;
    }
    // to_regclass yields null for a missing table instead of raising an error. The name is in
    // lower case because PostgreSQL folds unquoted names that way.
    q.open(QStringLiteral("select to_regclass('zvchange') is not null"));
    const QString v = q.fieldAsString(0).toLower();
    return v == QLatin1String("true") || v == QLatin1String("t");
}

QString ChangeLog::NotKeptText()
{
    return QStringLiteral("这个政策法规目录还没有变更记录，请用新版本的程序打开一次，让它升级目录。");
}

QString ChangeLog::UnknownLoginText()
{
    return QStringLiteral("（其他程序）");
}

QStringList ChangeLog::Logins()
{
    QStringList out;
    if (!kept()) return out;
    AdoQuery q(m_db);
    q.open(QStringLiteral("select distinct Login from ZvChange where Login is not null order by Login"));
    for (; !q.eof(); q.next()) out << q.fieldAsString(0);
    return out;
}

bool ChangeLog::HasUnknownLogins()
{
    if (!kept()) return false;
    AdoQuery q(m_db);
    // The inner limit lets the search stop at the first match, so the count is 0 or 1.
    q.open(QStringLiteral("select count(*) from (select 1 from ZvChange where Login is null limit 1) x"));
    return q.fieldAsString(0).toLongLong() > 0;
}

std::vector<std::pair<QString, QString>> ChangeLog::Categories()
{
    std::vector<std::pair<QString, QString>> out;
    AdoQuery q(m_db);
    // Read from the category table itself, so it needs no kept() check. The ID breaks ties between
    // equal names and keeps their order stable.
    q.open(QStringLiteral("select ObjID, Objjc from LawType order by Objjc, ObjID"));
    for (; !q.eof(); q.next()) out.emplace_back(q.fieldAsString(0), q.fieldAsString(1));
    return out;
}

std::vector<ChangeLog::Entry> ChangeLog::List(const Filter &f, int limit)
{
    std::vector<Entry> out;
    if (!kept()) return out;
    // The server keeps the moment with its zone and shows it in its own; the file keeps UTC and
    // shows this machine's time.
    const bool server = m_db.onServer();
    QString sql = QStringLiteral(
                      "select ID, %1, coalesce(Login, ''), Kind, coalesce(cast(DocumentID as text), ''),"
                      " coalesce(cast(CategoryID as text), ''), coalesce(cast(OldCategoryID as text), ''),"
                      " coalesce(cast(OldValues as text), ''), coalesce(cast(NewValues as text), ''), Login is null"
                      " from ZvChange where 1 = 1")
                      .arg(server ? QStringLiteral("to_char(At, 'YYYY-MM-DD HH24:MI:SS')") : QStringLiteral("datetime(At, 'localtime')"));
    // Values bind by position: each condition added below must append its values in the same order
    // as its question marks.
    QVariantList values;
    if (f.unknownLogin) {
        sql += QStringLiteral(" and Login is null");
    } else if (!f.login.isEmpty()) {
        sql += QStringLiteral(" and Login = ?");
        values << f.login;
    }
    if (f.from.isValid()) {
        // The chosen day starts at local midnight, converted to UTC to match the file's stored
        // times. At UTC+8, 2024-03-05 becomes 2024-03-04 16:00:00.
        sql += server ? QStringLiteral(" and At >= ?::date") : QStringLiteral(" and At >= datetime(?, 'utc')");
        values << f.from.toString(Qt::ISODate);
    }
    if (f.to.isValid()) {
        // An exclusive bound at the start of the next day keeps the whole last day. The day is
        // added before the conversion to UTC, so it is a local calendar day even when the clocks
        // change.
        sql += server ? QStringLiteral(" and At < ?::date + 1") : QStringLiteral(" and At < datetime(?, '+1 day', 'utc')");
        values << f.to.toString(Qt::ISODate);
    }
    if (!f.documentId.isEmpty()) {
        sql += QStringLiteral(" and DocumentID = ?");
        values << f.documentId.toLongLong();
    }
    if (!f.categoryId.isEmpty()) {
        // The category's own changes and those of its documents, also of those moved out of it.
        sql += QStringLiteral(" and (CategoryID = ? or OldCategoryID = ?)");
        values << f.categoryId.toLongLong() << f.categoryId.toLongLong();
    }
    // Newest first relies on IDs growing with time; the limit therefore drops the oldest matches.
    // A limit of zero or less becomes 1, since SQLite would read a negative one as unlimited.
    sql += QStringLiteral(" order by ID desc limit %1").arg(qMax(1, limit));
    AdoQuery q(m_db);
    q.open(sql, values);
    for (; !q.eof(); q.next()) {
        Entry e;
        e.id = q.fieldAsString(0);
        e.at = q.fieldAsString(1);
        // The Login column is coalesced to an empty string, so this separate flag tells a null
        // login from an empty one. The accepted spellings cover SQLite's 1 and PostgreSQL's t or
        // true.
        const QString unknown = q.fieldAsString(9).toLower();
        e.login = unknown == QLatin1String("1") || unknown == QLatin1String("t") || unknown == QLatin1String("true")
                      ? UnknownLoginText()
                      : q.fieldAsString(2);
        e.kind = q.fieldAsString(3);
        e.documentId = q.fieldAsString(4);
        e.categoryId = q.fieldAsString(5);
        e.oldCategoryId = q.fieldAsString(6);
        e.what = KindText(e.kind);
        e.changes = describe(e.kind, q.fieldAsString(7), q.fieldAsString(8));
        out.push_back(std::move(e));
    }
    return out;
}

void ChangeLog::Export(const std::vector<Entry> &entries, const QString &file)
{
    QStringList lines;
    // These headings must stay in the same order as the fields joined for each entry below.
    lines << QStringLiteral("时间,用户,操作,文件编号,类别编号,内容");
    for (const Entry &e : entries)
        lines << QStringList{csvField(e.at), csvField(e.login), csvField(e.what), csvField(e.documentId),
                             csvField(e.categoryId), csvField(e.changes)}
                     .join(QLatin1Char(','));
    // A byte order mark, so that a spreadsheet reads the Chinese as UTF-8.
    FolderOps::WriteFileChecked(file, QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
}
