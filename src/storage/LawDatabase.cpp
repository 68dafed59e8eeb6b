#include "storage/LawDatabase.h"

#include "storage/Errors.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>

namespace {

QAtomicInt g_connectionCounter;

// The engine speaks English; the user is told in Chinese what happened and what to do.
QString engineMessage(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty()) text = e.text().trimmed();
    bool isNumber = false;
    const int code = e.nativeErrorCode().toInt(&isNumber) & 0xFF;
    const QString lower = text.toLower();
    auto is = [&](int c, const char *words) { return (isNumber && code == c) || lower.contains(QLatin1String(words)); };
    if (is(5, "database is locked") || is(6, "table is locked"))
        return QStringLiteral("数据库正被其他程序使用（已锁定），请稍后再试");
    if (is(13, "database or disk is full"))
        return QStringLiteral("数据库所在的磁盘已满，请腾出磁盘空间后再试");
    if (is(8, "readonly database"))
        return QStringLiteral("数据库是只读的，不能保存更改，请检查数据库文件及其文件夹的写入权限");
    if (is(10, "disk i/o error"))
        return QStringLiteral("读写数据库文件时出错（可能是磁盘已满或磁盘故障），请腾出磁盘空间或检查磁盘后再试");
    if (is(11, "malformed"))
        return QStringLiteral("数据库文件已损坏，请用备份的数据库文件替换它");
    if (is(26, "not a database"))
        return QStringLiteral("文件不是数据库文件");
    if (is(14, "unable to open database"))
        return QStringLiteral("无法打开数据库文件，请检查文件是否存在以及读写权限");
    if (lower.contains(QLatin1String("constraint failed")))
        return QStringLiteral("记录与数据库中已有的记录冲突，没有保存");
    // A refusal that the database's own rules (a trigger) word: their author's text.
    if (isNumber && code == 19 && !text.isEmpty()) return text;
    if (lower.contains(QLatin1String("no such table")) || lower.contains(QLatin1String("no such column")))
        return QStringLiteral("数据库的结构不完整（缺少表或字段），请使用本程序附带的数据库文件");
    return QStringLiteral("数据库操作失败（错误代码 %1），请稍后再试；若仍然失败，请检查数据库文件")
        .arg(e.nativeErrorCode().isEmpty() ? QStringLiteral("未知") : e.nativeErrorCode());
}

} // namespace

AdoConnection::AdoConnection()
    : m_name(QStringLiteral("ADOConnection%1").arg(g_connectionCounter.fetchAndAddRelaxed(1)))
{
}

AdoConnection::~AdoConnection()
{
    close();
    QSqlDatabase::removeDatabase(m_name);
}

void AdoConnection::open(const QString &fileName)
{
    close();
    // The program never creates its database: check first, then open in read-write mode only.
    const QFileInfo fi(fileName);
    if (!fi.exists())
        throw ZDatabaseError(QStringLiteral("找不到数据库文件“%1”").arg(fileName));
    if (!fi.isFile())
        throw ZDatabaseError(QStringLiteral("“%1”不是数据库文件").arg(fileName));

    QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                      : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    const QUrl url = QUrl::fromLocalFile(fi.absoluteFilePath());
    db.setDatabaseName(url.toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=3000"));
    if (!db.open())
        throw ZDatabaseError(QStringLiteral("无法打开数据库“%1”：%2").arg(fileName, engineMessage(db.lastError())));
    // Opening is lazy in SQLite; read the schema now so that a file that is no database fails here.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("select count(*) from sqlite_master"))) {
        const QString msg = engineMessage(probe.lastError());
        probe = QSqlQuery();
        db.close();
        throw ZDatabaseError(QStringLiteral("无法打开数据库“%1”：%2").arg(fileName, msg));
    }
}

void AdoConnection::close()
{
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen()) db.close();
    }
}

bool AdoConnection::isOpen() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase AdoConnection::database() const
{
    if (!QSqlDatabase::contains(m_name) || !QSqlDatabase::database(m_name, false).isOpen())
        throw ZDatabaseError(QStringLiteral("数据库没有打开"));
    return QSqlDatabase::database(m_name, false);
}

void AdoConnection::begin()
{
    QSqlDatabase db = database();
    if (!db.transaction()) throw ZDatabaseError(engineMessage(db.lastError()));
}

void AdoConnection::commit()
{
    QSqlDatabase db = database();
    if (!db.commit()) {
        const QString msg = engineMessage(db.lastError());
        db.rollback();
        throw ZDatabaseError(msg);
    }
}

void AdoConnection::rollback()
{
    if (isOpen()) database().rollback();
}

void AdoQuery::close()
{
    m_query.finish();
    m_query = QSqlQuery();
    m_columns.clear();
    m_eof = true;
}

void AdoQuery::open(const QString &sql, const QVariantList &values)
{
    close();
    m_query = QSqlQuery(m_connection.database());
    m_query.setForwardOnly(true);
    if (!m_query.prepare(sql))
        throw ZDatabaseError(engineMessage(m_query.lastError()));
    for (const QVariant &v : values) {
        // A null text is stored as the empty text: text columns never hold NULL.
        if (v.typeId() == QMetaType::QString && v.toString().isNull()) m_query.addBindValue(QString(QLatin1String("")));
        else m_query.addBindValue(v);
    }
    if (!m_query.exec())
        throw ZDatabaseError(engineMessage(m_query.lastError()));
    if (m_query.isSelect()) {
        const QSqlRecord rec = m_query.record();
        for (int i = 0; i < rec.count(); ++i) m_columns << rec.fieldName(i);
    }
    m_eof = !(m_query.isSelect() && m_query.next());
}

void AdoQuery::next()
{
    if (!m_eof) m_eof = !m_query.next();
}

QString AdoQuery::fieldAsString(const QString &column) const
{
    if (m_eof) throw ZDatabaseError(QStringLiteral("没有当前记录"));
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(column, Qt::CaseInsensitive) == 0) return fieldAsString(i);
    throw ZDatabaseError(QStringLiteral("找不到字段“%1”").arg(column));
}

QString AdoQuery::fieldAsString(int position) const
{
    if (m_eof) throw ZDatabaseError(QStringLiteral("没有当前记录"));
    const QVariant v = m_query.value(position);
    if (v.isNull()) return QString(QLatin1String(""));
    return v.toString();
}

qint64 AdoQuery::fieldAsInteger(const QString &column) const
{
    return fieldAsString(column).trimmed().toLongLong();
}

namespace LawSql {

void createSchema(AdoConnection &db, const QString &topCategoryName)
{
    AdoQuery q(db);
    // Text compares ignore letter case, as the description's engine does; ObjID and ID are never
    // reused, so every row's ParentID stays below its own ObjID.
    q.exec(QStringLiteral(
        "create table LawType ("
        " ObjID integer primary key autoincrement,"
        " ParentID integer not null default 0,"
        " ObjType integer not null default 1,"
        " Objjc text collate nocase not null default '',"
        " ObjName text collate nocase not null default '')"));
    q.exec(QStringLiteral(
        "create table LawInfo ("
        " ID integer primary key autoincrement,"
        " ParentID integer not null default 0,"
        " FileName text collate nocase not null default '',"
        " QueryWord text collate nocase not null default '',"
        " CallUnit text collate nocase not null default '',"
        " CallCode text collate nocase not null default '',"
        " CallDate text collate nocase not null default '',"
        " Path text collate nocase not null default '',"
        " ObjName text collate nocase not null default '')"));
    q.exec(QStringLiteral("create index LawTypeParent on LawType (ParentID, ObjName)"));
    q.exec(QStringLiteral("create index LawInfoParent on LawInfo (ParentID, FileName)"));
    q.exec(QStringLiteral("create index LawInfoCode on LawInfo (ObjName)"));
    q.exec(QStringLiteral("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (0, 0, ?, '')"),
           {topCategoryName});
}

bool holdsLibraryRows(AdoConnection &db)
{
    AdoQuery q(db);
    q.open(QStringLiteral("select (select count(*) from LawType) + (select count(*) from LawInfo) * 2"));
    return !q.eof() && q.fieldAsString(0).toLongLong() > 1;
}

void copyDatabaseTo(AdoConnection &db, const QString &fileName)
{
    // VACUUM INTO reads inside one transaction: the copy is whole even while another program
    // writes, unlike a copy of the file's bytes.
    AdoQuery q(db);
    q.exec(QStringLiteral("vacuum into ?"), {fileName});
}

QString likePrefix(const QString &prefix)
{
    QString p = prefix;
    p.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    p.replace(QLatin1Char('%'), QLatin1String("\\%"));
    p.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return p + QLatin1Char('%');
}

void selectAllTypes(AdoQuery &q)
{
    q.open(QStringLiteral("select parentID,objtype,objname,objjc,objID from LawType  order by ParentID,ObjID"));
}

void selectTypeByName(AdoQuery &q, qint64 parentId, const QString &name)
{
    q.open(QStringLiteral("select * from LawType where ParentID = ? and Objjc = ?"), {parentId, name});
}

void selectGreatestChildCode(AdoQuery &q, qint64 parentId)
{
    q.open(QStringLiteral("select ObjName from LawType where ParentID = ? order by ObjName desc limit 1"), {parentId});
}

void selectTypeCode(AdoQuery &q, qint64 objId)
{
    q.open(QStringLiteral("select ObjName from LawType where ObjID = ?"), {objId});
}

void insertType(AdoQuery &q, qint64 parentId, const QString &name, const QString &code)
{
    q.exec(QStringLiteral("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (?, 1, ?, ?)"),
           {parentId, name, code});
}

void selectInsertedType(AdoQuery &q, qint64 parentId, const QString &name)
{
    q.open(QStringLiteral("select * from LawType where ParentID = ? and ObjType = 1 and Objjc = ?"), {parentId, name});
}

void renameType(AdoQuery &q, const QString &name, qint64 objId)
{
    q.exec(QStringLiteral("update LawType set Objjc = ? where ObjID = ?"), {name, objId});
}

void updateDocumentPaths(AdoQuery &q, const QString &newPath, qint64 parentId)
{
    q.exec(QStringLiteral("update LawInfo set Path = ? where ParentID = ?"), {newPath, parentId});
}

void deleteType(AdoQuery &q, qint64 objId)
{
    q.exec(QStringLiteral("delete from LawType where ObjID = ?"), {objId});
}

void deleteDocumentsOfType(AdoQuery &q, qint64 parentId)
{
    q.exec(QStringLiteral("delete from LawInfo where ParentID = ?"), {parentId});
}

void insertDocument(AdoQuery &q, const LawInfoValues &v)
{
    q.exec(QStringLiteral("insert into LawInfo (ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName)"
                          " values (?, ?, ?, ?, ?, ?, ?, ?)"),
           {v.parentId, v.fileName, v.queryWord, v.callUnit, v.callCode, v.callDate, v.path, v.objName});
}

void selectDocumentByName(AdoQuery &q, qint64 parentId, const QString &fileName)
{
    q.open(QStringLiteral("select * from LawInfo where ParentID = ? and FileName = ?"), {parentId, fileName});
}

void selectDocumentsByCode(AdoQuery &q, const QString &codePrefix)
{
    q.open(QStringLiteral("select * from LawInfo where ObjName like ? escape '\\'"), {likePrefix(codePrefix)});
}

void selectDocument(AdoQuery &q, qint64 id)
{
    q.open(QStringLiteral("select * from LawInfo where ID = ?"), {id});
}

void updateDocumentDetails(AdoQuery &q, const QString &queryWord, const QString &callUnit, const QString &callCode,
                           const QString &callDate, qint64 id)
{
    q.exec(QStringLiteral("update LawInfo set QueryWord = ?, CallUnit = ?, CallCode = ?, CallDate = ? where ID = ?"),
           {queryWord, callUnit, callCode, callDate, id});
}

void deleteDocument(AdoQuery &q, qint64 id)
{
    q.exec(QStringLiteral("delete from LawInfo where ID = ?"), {id});
}

void deleteDocumentByNameAndCode(AdoQuery &q, const QString &fileName, const QString &code)
{
    q.exec(QStringLiteral("delete from LawInfo where FileName = ? and ObjName = ?"), {fileName, code});
}

void moveDocument(AdoQuery &q, qint64 id, qint64 parentId, const QString &path, const QString &code)
{
    q.exec(QStringLiteral("update LawInfo set ParentID = ?, Path = ?, ObjName = ? where ID = ?"),
           {parentId, path, code, id});
}

void selectTypeName(AdoQuery &q, qint64 objId)
{
    q.open(QStringLiteral("select ObjJC from LawType where ObjID = ?"), {objId});
}

void selectNewestDocumentByName(AdoQuery &q, qint64 parentId, const QString &fileName)
{
    q.open(QStringLiteral("select * from LawInfo where ParentID = ? and FileName = ? order by ID desc limit 1"),
           {parentId, fileName});
}

void selectAllDocumentPlaces(AdoQuery &q)
{
    q.open(QStringLiteral("select ID, ParentID, Path, FileName from LawInfo order by ID"));
}

void renameDocumentFolders(AdoQuery &q, const QString &oldFolder, const QString &newFolder)
{
    // substr counts characters as SQLite does (a character beyond the BMP is one, not two UTF-16
    // units), so the engine measures the old folder itself.
    q.exec(QStringLiteral("update LawInfo set Path = ? || substr(Path, length(?) + 1) where Path = ? or Path like ? escape '\\'"),
           {newFolder, oldFolder, oldFolder, likePrefix(oldFolder + QLatin1Char('\\'))});
}

} // namespace LawSql
