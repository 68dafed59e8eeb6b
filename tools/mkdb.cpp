// The schema tool.
//   zelvora-mkdb FILE [TOP-CATEGORY-NAME]          writes an empty library database file
//   zelvora-mkdb --server CONNECTION [--top NAME]  creates (or upgrades) the catalogue on a server
//   zelvora-mkdb --import FILE --server CONNECTION [--library FOLDER]
//                                                  copies a library file's rows to the server, and
//                                                  with --library the file's library folder into
//                                                  FOLDER (the share's, empty or missing)
//   zelvora-mkdb --server CONNECTION --grant reader|editor|admin USER   gives a login its role
//   zelvora-mkdb --server CONNECTION --revoke USER                      takes its role away
// CONNECTION is "host=… port=… dbname=… user=…" or "service=…"; the password comes from the
// user's ~/.pgpass or service file, never from the command line.
#include "library/LibraryCheck.h"
#include "search/ContentIndex.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/IniFile.h"
#include "storage/Journal.h"
#include "storage/LawDatabase.h"
#include "storage/ServerSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>
#include <cstdio>

namespace {

// Success and refusal messages alike go through here to standard error, so nothing is printed on
// standard output.
void say(const QString &text)
{
    std::fprintf(stderr, "zelvora-mkdb: %s\n", text.toUtf8().constData());
}

int usage()
{
    std::fprintf(stderr, "usage: zelvora-mkdb FILE [TOP-CATEGORY-NAME]\n"
                         "       zelvora-mkdb --server CONNECTION [--top NAME]\n"
                         "       zelvora-mkdb --import FILE --server CONNECTION [--library FOLDER]\n"
                         "       zelvora-mkdb --server CONNECTION --grant reader|editor|admin USER\n"
                         "       zelvora-mkdb --server CONNECTION --revoke USER\n");
    return 2;
}

int writeFile(const QString &file, const QString &top)
{
    // This refusal also protects existing data: the error path below deletes the file, so it must
    // be one that this run created.
    if (QFile::exists(file)) {
        say(QStringLiteral("%1 exists already").arg(file));
        return 1;
    }
    {
        // Create the empty file, then open it the way the program does.
        QFile f(file);
        // The file is left with zero length, which SQLite accepts as an empty database. The inner
        // block closes the handle before the database opens the same path.
        if (!f.open(QIODevice::WriteOnly)) {
            say(QStringLiteral("cannot create %1").arg(file));
            return 1;
        }
    }
    try {
        AdoConnection db;
        db.open(file, 10000, false);
        // The schema is written in one transaction. If it throws, db is destroyed on leaving the
        // try block, before the handler removes the half-made file.
        db.inTransaction([&] { LawSql::createSchema(db, top); });
    } catch (const ZError &e) {
        say(e.message());
        QFile::remove(file);
        return 1;
    }
    return 0;
}

int writeServer(const ServerSettings &server, const QString &top)
{
    try {
        AdoConnection db;
        db.openServer(server, false);
        const QString done = LawSql::createServerSchema(db, top);
        // The office's roles and what each may do, for tables added since too.
        LawSql::setUpRoles(db);
        if (done == QLatin1String("current")) say(QStringLiteral("服务器上的目录已经是当前版本，没有修改"));
        else say(QStringLiteral("已经在%1建立政策法规目录").arg(server.describe()));
    } catch (const ZError &e) {
        say(e.message());
        return 1;
    }
    return 0;
}

int grantOrRevoke(const ServerSettings &server, const QString &role, const QString &user)
{
    try {
        AdoConnection db;
        db.openServer(server);
        LawSql::setUpRoles(db);
        if (role.isEmpty()) {
            LawSql::revokeRoles(db, user);
            say(QStringLiteral("已经收回登录名“%1”在%2的角色").arg(user, server.describe()));
        } else {
            const LawSql::Role r = role == QLatin1String("admin") ? LawSql::Role::Admin
                                   : role == QLatin1String("editor") ? LawSql::Role::Editor
                                                                     : LawSql::Role::Reader;
            LawSql::grantRole(db, r, user);
            say(QStringLiteral("已经给登录名“%1”角色“%2”").arg(user, LawSql::roleName(db, r)));
        }
    } catch (const ZError &e) {
        say(e.message());
        return 1;
    }
    return 0;
}

// A library file's text as stored, checked against what the server takes: UTF-8 without NUL.
struct Column {
    const char *name;
    // True makes readTable fetch the raw bytes and check them as UTF-8; false makes it demand an
    // integer.
    bool text;
};
// The order is relied on in three places: column 0 is the id that readTable sorts by and names in
// its messages, importFile picks fields by position (1 parent, 3 name, 4 code), and each row is
// bound as it stands to the insert statement.
const Column kTypeColumns[] = {{"ObjID", false}, {"ParentID", false}, {"ObjType", false}, {"Objjc", true}, {"ObjName", true}};
const Column kInfoColumns[] = {{"ID", false},        {"ParentID", false}, {"FileName", true}, {"QueryWord", true},
                               {"CallUnit", true},   {"CallCode", true},  {"CallDate", true}, {"Path", true},
                               {"ObjName", true}};

// Folds only A to Z, so "Law法É" becomes "law法É". Folding other letters too would report clashes
// that the server's indexes do not see.
QString asciiFolded(const QString &s)
{
    QString out = s;
    for (QChar &c : out)
        if (c.unicode() < 128) c = c.toLower();
    return out;
}

// Reads a whole table in id order. A bad value does not stop the reading: it adds a message to
// problems and a substitute to the row, such as 0 for "12a". The rows may therefore be used only
// if problems is still empty afterwards. Only a failed query throws.
template <size_t N>
QList<QVariantList> readTable(QSqlDatabase src, const char *table, const Column (&columns)[N], QStringList &problems)
{
    QStringList select;
    // The cast makes the driver hand over the stored bytes. Fetched as text, they would already be
    // decoded, and an invalid sequence could no longer be told apart.
    for (const Column &c : columns)
        select << (c.text ? QStringLiteral("cast(%1 as blob)").arg(QLatin1String(c.name)) : QLatin1String(c.name));
    QSqlQuery q(src);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select %1 from %2 order by 1").arg(select.join(QStringLiteral(", ")), QLatin1String(table))))
        throw ZError(QStringLiteral("无法读取表%1：%2").arg(QLatin1String(table), q.lastError().text()));
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList row;
        const QString id = q.value(0).toString();
        for (size_t i = 0; i < N; ++i) {
            const QVariant v = q.value(int(i));
            const QString where = QStringLiteral("%1 %2=%3 的 %4").arg(QLatin1String(table), QLatin1String(columns[0].name), id,
                                                                      QLatin1String(columns[i].name));
            if (!columns[i].text) {
                bool ok = false;
                const qint64 n = v.toLongLong(&ok);
                if (!ok) problems << QStringLiteral("%1 不是整数：“%2”").arg(where, v.toString());
                row << n;
                continue;
            }
            const QByteArray bytes = v.toByteArray();
            if (bytes.contains('\0')) problems << QStringLiteral("%1 含有零字符（服务器不能保存）").arg(where);
            // Stateless makes a sequence cut off at the end of the value, such as E4 B8, an error
            // instead of a start kept for a next piece. The decoding happens on conversion to
            // QString, so hasError must be asked after that line.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = utf8.decode(bytes);
            if (utf8.hasError()) problems << QStringLiteral("%1 不是有效的UTF-8文字").arg(where);
            row << text;
        }
        rows << row;
    }
    return rows;
}

// Gives the next free id. With rows up to 7 but a recorded sequence of 9, where later rows were
// deleted, the result is 10. If sqlite_sequence has no entry or cannot be queried, the rows alone
// decide; with no rows either, the result is 1.
qint64 sequenceOf(QSqlDatabase src, const char *table, const QList<QVariantList> &rows)
{
    // Ids are never reused: the server goes on after the file's greatest id ever given.
    qint64 top = 0;
    for (const QVariantList &r : rows) top = std::max(top, r.at(0).toLongLong());
    QSqlQuery q(src);
    if (q.exec(QStringLiteral("select seq from sqlite_sequence where name = '%1'").arg(QLatin1String(table))) && q.next())
        top = std::max(top, q.value(0).toLongLong());
    return top + 1;
}

// The library folder that belongs to a library file: the one its settings name (LawDir in the
// LawConfig.ini beside it), else "Law" beside it, as the program finds it.
QString libraryFolderOf(const QString &file)
{
    const QString appDir = QFileInfo(file).absolutePath();
    QString lawDir = IniFile::readString(appDir + QStringLiteral("/LawConfig.ini"), QStringLiteral("Config"), QStringLiteral("LawDir"), QString());
    if (lawDir.isEmpty()) lawDir = appDir + QStringLiteral("/Law");
    while (lawDir.size() > 1 && lawDir.endsWith(QLatin1Char('/'))) lawDir.chop(1);
    return QFileInfo(lawDir).absoluteFilePath();
}

QString sizeText(qint64 bytes)
{
    return bytes < 1024 * 1024 ? QStringLiteral("%1 KB").arg((bytes + 1023) / 1024)
                               : QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

// Why the library folder cannot be copied to `target` now; empty when it can. The copy never
// replaces anything: the target is a folder of nothing yet, or not there at all.
QString libraryCopyProblem(const QString &source, const QString &target)
{
    if (!FolderOps::IsRealFolder(source)) return QStringLiteral("找不到资料库文件夹“%1”").arg(source);
    const QString from = QFileInfo(source).canonicalFilePath();
    QFileInfo to(target);
    // The deepest part of the target that exists, to compare real places.
    QString existing = to.absoluteFilePath();
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) existing = QFileInfo(existing).absolutePath();
    const QString real = QFileInfo(existing).canonicalFilePath();
    if (real == from || real.startsWith(from + QLatin1Char('/')) || (to.exists() && from.startsWith(real + QLatin1Char('/'))))
        return QStringLiteral("目标文件夹“%1”与资料库文件夹“%2”相互包含").arg(target, source);
    if (FolderOps::ExistsNoFollow(target)) {
        if (!FolderOps::IsRealFolder(target)) return QStringLiteral("“%1”不是文件夹").arg(target);
        if (!QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
            return QStringLiteral("目标文件夹“%1”不是空的；为了不覆盖任何文件，请指定一个空文件夹或不存在的文件夹").arg(target);
    }
    // A library in use, or with a change a program left half-done, is not copied: the copy could
    // hold half of a change.
    if (LibraryRecovery::OthersOnLibrary(source))
        return QStringLiteral("资料库文件夹“%1”正在被政策法规文件管理程序使用，请先关闭所有使用它的程序").arg(source);
    for (const QString &name : QDir(source).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (Journal::IsIntentName(name))
            return QStringLiteral("资料库文件夹“%1”中有没有完成的修改（“%2”），请先用程序打开一次这个资料库，让它完成或撤销这些修改")
                .arg(source, name);
    return QString();
}

// Copies the library folder into `target` (made when missing) with a progress line. On any
// failure what was copied is removed again, so a second try starts from an empty target.
bool copyLibrary(const QString &source, const QString &target, bool madeTarget)
{
    say(QStringLiteral("复制资料库文件夹“%1”到“%2”").arg(source, target));
    QElapsedTimer shown;
    shown.start();
    qint64 lastShown = -1;
    const auto progress = [&](const FolderOps::CopyProgressInfo &i) {
        // A line that is rewritten in place, at most a few times a second.
        if (i.filesDone != lastShown && (shown.elapsed() >= 200 || i.filesDone == i.filesTotal)) {
            shown.restart();
            lastShown = i.filesDone;
            std::fprintf(stderr, "\r  %lld/%lld 个文件，%s/%s   ", static_cast<long long>(i.filesDone),
                         static_cast<long long>(i.filesTotal), sizeText(i.bytesDone).toUtf8().constData(),
                         sizeText(i.bytesTotal).toUtf8().constData());
        }
        return true;
    };
    // The content index stays behind (each clerk's program keeps its own for a server catalogue),
    // and so does the marker of the programs that use the folder.
    const FolderOps::CopyReport r = FolderOps::MergeFolderTree(
        source, target, progress, {FullText::ContentIndex::FolderName(), LibraryRecovery::HoldFileName()});
    std::fprintf(stderr, "\n");
    if (r.complete() && FolderOps::SyncFileSystem(target)) {
        say(QStringLiteral("已经复制 %1 个文件（%2）").arg(r.filesCopied).arg(sizeText(r.bytesCopied)));
        return true;
    }
    say(QStringLiteral("资料库文件夹没有复制完整，没有导入任何数据：%1").arg(r.reason.isEmpty() ? QStringLiteral("无法写入磁盘") : r.reason));
    for (int i = 0; i < r.failed.size() && i < 20; ++i) std::fprintf(stderr, "  %s\n", r.failed[i].toUtf8().constData());
    if (r.failed.size() > 20) std::fprintf(stderr, "  ……另有 %lld 项\n", static_cast<long long>(r.failed.size() - 20));
    FolderOps::DeleteFolderTree(target, madeTarget);
    return false;
}

int importFile(const QString &file, const ServerSettings &server, const QString &libraryTarget)
{
    try {
        AdoConnection source;
        source.open(file);
        QStringList problems;
        const QList<QVariantList> types = readTable(source.database(), "LawType", kTypeColumns, problems);
        const QList<QVariantList> infos = readTable(source.database(), "LawInfo", kInfoColumns, problems);
        // Whether each document is in force goes with the documents (a file of an older version has
        // none of it).
        QList<QVariantList> validity;
        if (QSqlQuery has(source.database());
            has.exec(QStringLiteral("select 1 from sqlite_master where type = 'table' and name = 'LawValidity'")) && has.next()) {
            QSqlQuery v(source.database());
            v.setForwardOnly(true);
            if (!v.exec(QStringLiteral("select ID, State, cast(Since as blob), ChangedBy from LawValidity order by 1")))
                throw ZError(QStringLiteral("无法读取表LawValidity：%1").arg(v.lastError().text()));
            while (v.next())
                validity << QVariantList{v.value(0).toLongLong(), v.value(1).toLongLong(),
                                         QString::fromUtf8(v.value(2).toByteArray()),
                                         v.value(3).isNull() ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(v.value(3).toLongLong())};
        }
        // The recycle bin goes with the library folder, whose ".zvbin" holds its files (the file
        // was brought up to this program's version when opened, so it has the bin's tables).
        QList<QVariantList> bin, binDocuments;
        {
            AdoQuery b(source);
            for (b.open(QStringLiteral("select ID, Kind, Name, CategoryID, ParentID, Place, Folder, DeletedAt, DeletedBy, Restored"
                                       " from ZvBin order by ID"));
                 !b.eof(); b.next()) {
                QVariantList r;
                for (int i = 0; i < 10; ++i) r << (i == 0 || i == 1 || i == 3 || i == 4 ? QVariant(b.fieldAsString(i).toLongLong()) : QVariant(b.fieldAsString(i)));
                bin << r;
            }
            for (b.open(QStringLiteral("select BinID, ID, ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName,"
                                       " State, Since, ChangedBy, Changed from ZvBinDocument order by BinID, ID"));
                 !b.eof(); b.next()) {
                QVariantList r;
                for (int i = 0; i < 14; ++i) {
                    const QString v = b.fieldAsString(i);
                    if (i == 12) r << (v.isEmpty() ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(v.toLongLong()));
                    else if (i <= 2 || i == 10) r << v.toLongLong();
                    else r << v;
                }
                binDocuments << r;
            }
        }

        // What the server's unique indexes refuse: two names of one level that differ in ASCII
        // letter case only, and one code twice.
        QHash<QString, qint64> names, codes;
        for (const QVariantList &r : types) {
            const qint64 id = r.at(0).toLongLong();
            const QString nameKey = r.at(1).toString() + QLatin1Char('/') + asciiFolded(r.at(3).toString());
            if (names.contains(nameKey))
                problems << QStringLiteral("LawType ObjID=%1 的名称“%2”与 ObjID=%3 在同一级重复（不分字母大小写）")
                                .arg(id)
                                .arg(r.at(3).toString())
                                .arg(names.value(nameKey));
            else names.insert(nameKey, id);
            const QString code = r.at(4).toString();
            if (codes.contains(code))
                problems << QStringLiteral("LawType ObjID=%1 的编码“%2”与 ObjID=%3 重复").arg(id).arg(code).arg(codes.value(code));
            else codes.insert(code, id);
        }
        if (!problems.isEmpty()) {
            say(QStringLiteral("下列数据服务器不能保存，没有导入任何数据，请先修改："));
            for (const QString &p : problems) std::fprintf(stderr, "  %s\n", p.toUtf8().constData());
            return 1;
        }
        const QString librarySource = libraryTarget.isEmpty() ? QString() : libraryFolderOf(file);
        if (!libraryTarget.isEmpty()) {
            if (const QString problem = libraryCopyProblem(librarySource, libraryTarget); !problem.isEmpty()) {
                say(problem + QStringLiteral("，没有导入任何数据"));
                return 1;
            }
        }

        AdoConnection target;
        target.openServer(server, false);
        LawSql::createServerSchema(target, types.isEmpty() ? QStringLiteral("政策法规") : types.first().at(3).toString());
        AdoQuery q(target);
        q.open(QStringLiteral("select (select count(*) from LawInfo), (select count(*) from LawType where ObjType <> 0)"));
        if (q.fieldAsString(0) != QLatin1String("0") || q.fieldAsString(1) != QLatin1String("0")) {
            say(QStringLiteral("%1上的目录已经有类别或文件，没有导入").arg(server.describe()));
            return 1;
        }
        q.close();
        // The files first, then the rows in one transaction: a failure of either leaves neither
        // (the rows are rolled back, the copy removed), so the import can simply be run again.
        bool madeTarget = false;
        if (!libraryTarget.isEmpty()) {
            madeTarget = !FolderOps::ExistsNoFollow(libraryTarget);
            QString error;
            if (!FolderOps::MakeFolderPath(libraryTarget, &error)) {
                say(error + QStringLiteral("，没有导入任何数据"));
                return 1;
            }
            if (!copyLibrary(librarySource, libraryTarget, madeTarget)) return 1;
        }
        try {
        target.inTransaction([&] {
            q.exec(QStringLiteral("delete from LawType"));
            for (const QVariantList &r : types)
                q.exec(QStringLiteral("insert into LawType (ObjID, ParentID, ObjType, Objjc, ObjName) values (?, ?, ?, ?, ?)"), r);
            for (const QVariantList &r : infos)
                q.exec(QStringLiteral("insert into LawInfo (ID, ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate,"
                                      " Path, ObjName) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       r);
            for (const QVariantList &r : validity)
                q.exec(QStringLiteral("insert into LawValidity (ID, State, Since, ChangedBy) values (?, ?, ?, ?)"), r);
            for (const QVariantList &r : bin)
                q.exec(QStringLiteral("insert into ZvBin (ID, Kind, Name, CategoryID, ParentID, Place, Folder, DeletedAt,"
                                      " DeletedBy, Restored) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       r);
            for (const QVariantList &r : binDocuments)
                q.exec(QStringLiteral("insert into ZvBinDocument (BinID, ID, ParentID, FileName, QueryWord, CallUnit, CallCode,"
                                      " CallDate, Path, ObjName, State, Since, ChangedBy, Changed)"
                                      " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       r);
            q.exec(QStringLiteral("select setval(pg_get_serial_sequence('zvbin', 'id'), ?, false)"),
                   {sequenceOf(source.database(), "ZvBin", bin)});
            q.exec(QStringLiteral("select setval(pg_get_serial_sequence('lawtype', 'objid'), ?, false)"),
                   {sequenceOf(source.database(), "LawType", types)});
            q.exec(QStringLiteral("select setval(pg_get_serial_sequence('lawinfo', 'id'), ?, false)"),
                   {sequenceOf(source.database(), "LawInfo", infos)});
            q.close();
        });
        } catch (const ZError &) {
            if (!libraryTarget.isEmpty()) FolderOps::DeleteFolderTree(libraryTarget, madeTarget);
            throw;
        }
        say(QStringLiteral("已经导入 %1 个类别和 %2 个文件").arg(types.size()).arg(infos.size()));
    } catch (const ZError &e) {
        say(e.message());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString server, import, top = QStringLiteral("政策法规"), file, grantRole, grantUser, library;
    bool topGiven = false, granting = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--server") && i + 1 < args.size()) server = args.at(++i);
        else if (a == QLatin1String("--import") && i + 1 < args.size()) import = args.at(++i);
        else if (a == QLatin1String("--library") && i + 1 < args.size()) library = args.at(++i);
        else if (a == QLatin1String("--top") && i + 1 < args.size()) top = args.at(++i), topGiven = true;
        else if (a == QLatin1String("--grant") && i + 2 < args.size() && !granting) {
            grantRole = args.at(++i);
            grantUser = args.at(++i);
            granting = true;
            if (grantRole != QLatin1String("reader") && grantRole != QLatin1String("editor") && grantRole != QLatin1String("admin"))
                return usage();
        } else if (a == QLatin1String("--revoke") && i + 1 < args.size() && !granting) {
            grantUser = args.at(++i);
            granting = true;
        }
        else if (a.startsWith(QLatin1String("--"))) return usage();
        else if (file.isEmpty()) file = a;
        else if (!topGiven) top = a, topGiven = true;
        else return usage();
    }
    if (!library.isEmpty() && import.isEmpty()) return usage();
    if (server.isEmpty()) {
        if (file.isEmpty() || !import.isEmpty()) return usage();
        return writeFile(file, top);
    }
    if (!file.isEmpty() || (granting && (!import.isEmpty() || topGiven || grantUser.isEmpty()))) return usage();
    ServerSettings settings;
    try {
        settings = ServerSettings::fromConnectionText(server);
    } catch (const ZError &e) {
        say(e.message());
        return 2;
    }
    if (granting) return grantOrRevoke(settings, grantRole, grantUser);
    return import.isEmpty() ? writeServer(settings, top) : importFile(import, settings, library);
}
