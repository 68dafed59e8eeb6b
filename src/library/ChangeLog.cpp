#include "library/ChangeLog.h"

#include "storage/Errors.h"
#include "storage/FolderOps.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The columns a clerk knows by name, in the order the details dialog shows them.
const struct {
    const char *column;
    const char *label;
} kLabels[] = {
    {"filename", "文件名"}, {"queryword", "主题词"}, {"callunit", "发文单位"}, {"callcode", "发文号"},
    {"calldate", "发文时间"}, {"path", "文件夹"},    {"objjc", "类别名称"},   {"objname", "编码"},
    {"parentid", "上级"},
};

QJsonObject objectOf(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

QString describe(const QString &kind, const QString &oldJson, const QString &newJson)
{
    const QJsonObject o = objectOf(oldJson), n = objectOf(newJson);
    if (o.isEmpty() || n.isEmpty()) {
        const QJsonObject &row = o.isEmpty() ? n : o;
        const QString key = kind.startsWith(QLatin1String("category")) ? QStringLiteral("objjc") : QStringLiteral("filename");
        const QString name = row.value(key).toVariant().toString();
        return QStringLiteral("“%1”").arg(name);
    }
    QStringList parts;
    for (const auto &l : kLabels) {
        const QString key = QLatin1String(l.column);
        const QString before = o.value(key).toVariant().toString(), after = n.value(key).toVariant().toString();
        // An empty value is named, so that "→ 安全生产" reads as "was empty" and not as a cut-off line.
        const auto shown = [](const QString &v) { return v.isEmpty() ? QStringLiteral("（空）") : v; };
        if (before != after) parts << QStringLiteral("%1：%2 → %3").arg(QString::fromUtf8(l.label), shown(before), shown(after));
    }
    return parts.join(QStringLiteral("；"));
}

// A CSV field: quoted, inner quotes doubled. A field that starts like a formula is kept as text.
QString csvField(QString s)
{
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
    };
    return words.value(kind, kind);
}

bool ChangeLog::kept()
{
    if (!m_db.onServer()) return false;
    AdoQuery q(m_db);
    q.open(QStringLiteral("select to_regclass('zvchange') is not null"));
    const QString v = q.fieldAsString(0).toLower();
    return v == QLatin1String("true") || v == QLatin1String("t");
}

QString ChangeLog::NotKeptText()
{
    return QStringLiteral("变更记录由单位的服务器目录保存，资料库文件不记录变更。");
}

QStringList ChangeLog::Logins()
{
    QStringList out;
    if (!kept()) return out;
    AdoQuery q(m_db);
    q.open(QStringLiteral("select distinct Login from ZvChange order by Login"));
    for (; !q.eof(); q.next()) out << q.fieldAsString(0);
    return out;
}

std::vector<std::pair<QString, QString>> ChangeLog::Categories()
{
    std::vector<std::pair<QString, QString>> out;
    AdoQuery q(m_db);
    q.open(QStringLiteral("select ObjID, Objjc from LawType order by Objjc, ObjID"));
    for (; !q.eof(); q.next()) out.emplace_back(q.fieldAsString(0), q.fieldAsString(1));
    return out;
}

std::vector<ChangeLog::Entry> ChangeLog::List(const Filter &f, int limit)
{
    std::vector<Entry> out;
    if (!kept()) return out;
    QString sql = QStringLiteral(
        "select ID, to_char(At, 'YYYY-MM-DD HH24:MI:SS'), Login, Kind, coalesce(DocumentID::text, ''),"
        " coalesce(CategoryID::text, ''), coalesce(OldValues::text, ''), coalesce(NewValues::text, '') from ZvChange where true");
    QVariantList values;
    if (!f.login.isEmpty()) {
        sql += QStringLiteral(" and Login = ?");
        values << f.login;
    }
    if (f.from.isValid()) {
        sql += QStringLiteral(" and At >= ?::date");
        values << f.from.toString(Qt::ISODate);
    }
    if (f.to.isValid()) {
        sql += QStringLiteral(" and At < ?::date + 1");
        values << f.to.toString(Qt::ISODate);
    }
    if (!f.documentId.isEmpty()) {
        sql += QStringLiteral(" and DocumentID = ?");
        values << f.documentId.toLongLong();
    }
    if (!f.categoryId.isEmpty()) {
        // The category's own changes and those of its documents.
        sql += QStringLiteral(" and CategoryID = ?");
        values << f.categoryId.toLongLong();
    }
    sql += QStringLiteral(" order by ID desc limit %1").arg(qMax(1, limit));
    AdoQuery q(m_db);
    q.open(sql, values);
    for (; !q.eof(); q.next()) {
        Entry e;
        e.id = q.fieldAsString(0);
        e.at = q.fieldAsString(1);
        e.login = q.fieldAsString(2);
        e.kind = q.fieldAsString(3);
        e.documentId = q.fieldAsString(4);
        e.categoryId = q.fieldAsString(5);
        e.what = KindText(e.kind);
        e.changes = describe(e.kind, q.fieldAsString(6), q.fieldAsString(7));
        out.push_back(std::move(e));
    }
    return out;
}

void ChangeLog::Export(const std::vector<Entry> &entries, const QString &file)
{
    QStringList lines;
    lines << QStringLiteral("时间,用户,操作,文件编号,类别编号,内容");
    for (const Entry &e : entries)
        lines << QStringList{csvField(e.at), csvField(e.login), csvField(e.what), csvField(e.documentId),
                             csvField(e.categoryId), csvField(e.changes)}
                     .join(QLatin1Char(','));
    // A byte order mark, so that a spreadsheet reads the Chinese as UTF-8.
    FolderOps::WriteFileChecked(file, QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
}
