// The change record, on the server and in a library file: one entry for each kind of change with
// who, when, the old and the new values, written also for a client that sends plain SQL past the
// program (on the file: through the SQLite library itself, its user unknown), never writable by a
// clerk on the server; read back filtered and exported.
#include "TestSupport.h"

#include "categories/CategoryService.h"
#include "library/ChangeLog.h"
#include "library/DocumentService.h"
#include "storage/Errors.h"
#include "storage/LawDatabase.h"

#include <QProcess>
#include <QtTest>

#include <sqlite3.h>

using TestSupport::AppFixture;

namespace {

// The user is fixed as zv whatever s.user holds, so the tool connects as zv even where a test
// later opens a clerk's login on the same host and database.
QString connectionOf(const ServerSettings &s)
{
    return QStringLiteral("host=%1 user=zv dbname=%2").arg(s.host, s.database);
}

// Runs the program named by ZELVORA_MKDB and waits up to a minute for it. A crash gives -1, so it
// can never match the 0 that the callers compare with.
int tool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(ZELVORA_MKDB), args);
    p.waitForFinished(60000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A clerk's login with the role, and a connection of theirs.
void connectAs(AppFixture &f, AdoConnection &db, const QString &role)
{
    // PostgreSQL roles belong to the whole server and not to one database, so the process id keeps
    // test runs apart: process 4711 with the role editor gets zvlog_4711_editor.
    const QString name = QStringLiteral("zvlog_%1_%2").arg(QCoreApplication::applicationPid()).arg(role);
    // The login may already exist from an earlier test or data row of this process, and creating
    // it twice would be an error.
    if (f.rows(QStringLiteral("select 1 from pg_roles where rolname = ?"), {name}).isEmpty())
        f.db().execDirect(QStringLiteral("create role %1 login").arg(name));
    QCOMPARE(tool({QStringLiteral("--server"), connectionOf(f.server()), QStringLiteral("--grant"), role, name}), 0);
    // Only the user differs from the fixture's settings, so the clerk works on the very database
    // the fixture watches.
    ServerSettings s = f.server();
    s.user = name;
    db.openServer(s);
}

// Another program on the library file: the SQLite library itself, no function of ours.
void plainSqlOnFile(const QString &file, const QString &sql)
{
    sqlite3 *db = nullptr;
    // Opened without SQLITE_OPEN_CREATE, so a wrong path fails here instead of leaving a new empty
    // database to write into.
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The fixture keeps its own connection to the same file, so a lock it holds for a moment is
    // waited out for up to ten seconds.
    sqlite3_busy_timeout(db, 10000);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    // sqlite3_exec leaves the pointer null on success. The text is copied now because the next
    // line frees it.
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    // Checked last, since a failed QVERIFY2 returns at once and would otherwise leave the file
    // open.
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

} // namespace

// Every test builds its own AppFixture and the class holds no fields, so no test depends on what
// another recorded. Qt runs eachKindOfChange once for each row of eachKindOfChange_data; tests
// meant for one engine skip themselves on the other.
class TestChangeLog : public QObject {
    Q_OBJECT

private slots:
    void fileRecordsItsUser();
    void marksLastForTheirTransaction();
    void eachKindOfChange_data();
    void eachKindOfChange();
    void clerksCannotTouchTheRecord();
    void filtersAndExport();
};

void TestChangeLog::fileRecordsItsUser()
{
    if (TestSupport::onServer()) QSKIP("the file's case");
    AppFixture f;
    ChangeLog log(f.db());
    QVERIFY(log.kept());
    const qint64 a = f.addType(0, QStringLiteral("通知公告"), QStringLiteral("01"));
    // The path and category code match the type added above, so apart from the unknown user this
    // is an ordinary document row.
    plainSqlOnFile(f.appDir() + QStringLiteral("Law.mdb"),
                   QStringLiteral("insert into LawInfo (ParentID, FileName, Path, ObjName) values (%1, '外来.txt', '通知公告', '01')").arg(a));
    const auto all = log.List({});
    // The list is newest first: all[1] is the category added through the program, all[0] the row
    // inserted past it.
    QCOMPARE(int(all.size()), 2);
    QCOMPARE(all[1].login, LawSql::systemUser());
    QVERIFY(!all[1].login.isEmpty());
    QCOMPARE(all[0].login, ChangeLog::UnknownLoginText());
    QCOMPARE(all[0].what, QStringLiteral("增加文件"));
    // The unknown user is not offered as a login. HasUnknownLogins reports it separately, and the
    // filter has its own flag for it, so the display text never has to serve as a login value.
    QCOMPARE(log.Logins(), QStringList{LawSql::systemUser()});
    QVERIFY(log.HasUnknownLogins());
    ChangeLog::Filter unknown;
    unknown.unknownLogin = true;
    QCOMPARE(int(log.List(unknown).size()), 1);
    ChangeLog::Filter mine;
    mine.login = LawSql::systemUser();
    QCOMPARE(int(log.List(mine).size()), 1);
    // The days are this machine's, although the file keeps UTC.
    ChangeLog::Filter today;
    // A single day is asked for by setting both ends to it. At UTC+8 a change made at 07:00 on 2
    // March is kept as 23:00 on 1 March, and must still be found, and shown, under 2 March.
    today.from = today.to = QDate::currentDate();
    QCOMPARE(int(log.List(today).size()), 2);
    QCOMPARE(all[0].at.left(10), QDate::currentDate().toString(Qt::ISODate));
    ChangeLog::Filter tomorrow;
    // With only the start set the range has no end, so an empty result means that nothing is dated
    // ahead of the local day.
    tomorrow.from = QDate::currentDate().addDays(1);
    QVERIFY(log.List(tomorrow).empty());

    // Another opening by this program names its own changes only, never the other program's.
    AdoConnection again;
    f.openAnother(again);
    // If opening the file put this program's user on entries that had none, the count would drop
    // to 0 here.
    QCOMPARE(ChangeLog(again).List(unknown).size(), size_t(1));
}

// A mark turns the added kinds into restored ones for one transaction. Seven changes are made
// after the fixture opens, one of them is rolled back, and the remaining six entries are compared
// in order.
void TestChangeLog::marksLastForTheirTransaction()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("通知公告"), QStringLiteral("01"));
    AdoConnection &db = f.db();
    const auto insert = [&](const QString &name) {
        AdoQuery q(db);
        q.exec(QStringLiteral("insert into LawInfo (ParentID, FileName, Path, ObjName) values (?, ?, '通知公告', '01')"), {a, name});
    };
    try {
        // Outside a transaction there is no end at which the mark could lapse, so the call must
        // throw; reaching QFAIL means it was accepted.
        db.markChanges(AdoConnection::ChangeMark::Restored);
        QFAIL("a mark outside a transaction");
    } catch (const ZError &) {
    }
    db.inTransaction([&] {
        // One mark covers both tables: the document and the category inserted below must each come
        // out as restored.
        db.markChanges(AdoConnection::ChangeMark::Restored);
        insert(QStringLiteral("甲.txt"));
        AdoQuery q(db);
        q.exec(QStringLiteral("insert into LawType (ParentID, Objjc, ObjName) values (0, '恢复的类别', '02')"));
    });
    // No mark is set here, so an entry of the restored kind would mean that the previous commit
    // had left its mark standing.
    db.inTransaction([&] { insert(QStringLiteral("乙.txt")); });
    try {
        db.inTransaction([&] {
            db.markChanges(AdoConnection::ChangeMark::Restored);
            insert(QStringLiteral("丙.txt"));
            // The throw rolls the transaction back, and the entry for 丙.txt has to vanish together
            // with its row; the expected list below goes from 乙.txt straight to 丁.txt.
            throw ZError(QStringLiteral("放弃"));
        });
    } catch (const ZError &) {
    }
    db.inTransaction([&] {
        db.markChanges(AdoConnection::ChangeMark::Restored);
        // The later mark replaces the earlier one, so None brings the insert back to a plain
        // document-added.
        db.markChanges(AdoConnection::ChangeMark::None);
        insert(QStringLiteral("丁.txt"));
    });
    insert(QStringLiteral("戊.txt"));
    QStringList kinds;
    // Prepending turns the newest-first list round, so the expected list reads in the order the
    // changes were made.
    for (const ChangeLog::Entry &e : ChangeLog(db).List({})) kinds.prepend(e.kind + QLatin1Char(' ') + e.changes);
    QCOMPARE(kinds, (QStringList{QStringLiteral("category-added “通知公告”"), QStringLiteral("document-restored “甲.txt”"),
                                 QStringLiteral("category-restored “恢复的类别”"), QStringLiteral("document-added “乙.txt”"),
                                 QStringLiteral("document-added “丁.txt”"), QStringLiteral("document-added “戊.txt”")}));
    QCOMPARE(ChangeLog::KindText(QStringLiteral("document-restored")), QStringLiteral("恢复文件"));
    QCOMPARE(ChangeLog::KindText(QStringLiteral("category-restored")), QStringLiteral("恢复类别"));
}

// The change column selects the branch in eachKindOfChange. plainSql matters only for the login
// expected on the file, and an empty changes text means that the text is not compared as a whole.
void TestChangeLog::eachKindOfChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("plainSql");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("changes");
    QTest::newRow("category added") << "add category" << false << "category-added" << "“会议纪要”";
    QTest::newRow("category renamed") << "rename category" << false << "category-renamed" << "类别名称：规章制度 → 管理制度";
    QTest::newRow("category deleted") << "delete category" << false << "category-deleted" << "“通知公告”";
    QTest::newRow("document added") << "add document" << false << "document-added" << "“新办法.txt”";
    // One edit of four fields makes one entry, its parts joined by a full-width semicolon, with an
    // empty old value written as （空）.
    QTest::newRow("document edited") << "edit details" << false << "document-edited"
                                     << "主题词：（空） → 安全生产；发文单位：（空） → 市应急管理局；发文号：（空） → 应急〔2024〕5号；发文时间：（空） → 2024-03-01";
    // The text contains category ids that are known only at run time, so the test builds and
    // checks it itself.
    QTest::newRow("document moved") << "move document" << false << "document-moved" << "";
    QTest::newRow("document replaced") << "replace document" << false << "document-replaced" << "“关于做好安全生产工作的通知.txt”";
    // When details change with the file, the entry shows the changed field; the row above, with no
    // new details, shows the file name instead.
    QTest::newRow("document replaced, new details") << "replace with details" << false << "document-replaced" << "发文号：（空） → 新1号";
    QTest::newRow("document deleted") << "delete document" << false << "document-deleted" << "“关于做好安全生产工作的通知.txt”";
    QTest::newRow("plain insert") << "insert" << true << "document-added" << "“外来.txt”";
    QTest::newRow("plain update") << "update" << true << "document-edited" << "发文号：（空） → 私改1号";
    QTest::newRow("plain delete") << "delete" << true << "document-deleted" << "“关于做好安全生产工作的通知.txt”";
    QTest::newRow("plain category rename") << "rename type" << true << "category-renamed" << "类别名称：规章制度 → 规章";
}

// Sets up two categories and one document through the fixture's connection, makes one change
// through a second connection or plain SQL, and then looks only at the entries that this change
// added.
void TestChangeLog::eachKindOfChange()
{
    QFETCH(QString, change);
    QFETCH(bool, plainSql);
    QFETCH(QString, kind);
    QFETCH(QString, changes);
    AppFixture f;
    if (TestSupport::onServer()) QCOMPARE(tool({QStringLiteral("--server"), connectionOf(f.server())}), 0);
    QDir().mkpath(f.lawDir());
    CategoryService owner(f.db(), f.lawDir());
    const TMyData first = owner.Add(QStringLiteral("0"), QString(), QStringLiteral("通知公告"));
    const TMyData second = owner.Add(QStringLiteral("0"), QString(), QStringLiteral("规章制度"));
    QTemporaryDir outside;
    TestSupport::writeFile(outside.path() + QStringLiteral("/关于做好安全生产工作的通知.txt"), "各单位：");
    TestSupport::writeFile(outside.path() + QStringLiteral("/新办法.txt"), "第一条");
    // Kept for reuse: the replace rows send the same source into the same category again, which is
    // what makes them a replacement.
    DocumentService::AddRequest r;
    r.source = outside.path() + QStringLiteral("/关于做好安全生产工作的通知.txt");
    r.categoryId = first.RowId;
    r.categoryPath = first.RelFolder;
    const QString docId = DocumentService(f.db(), f.lawDir()).Add(r, [] { return false; }).id;

    // On the server a clerk of their own login; on the file a second program of this system user,
    // and plain SQL comes from another program, whose user the file cannot know.
    AdoConnection clerk;
    if (TestSupport::onServer()) connectAs(f, clerk, QStringLiteral("admin"));
    else f.openAnother(clerk);
    // Three answers are possible: the clerk's own login on the server, this system user for a
    // change through the program on the file, and the unknown text for plain SQL on the file.
    const QString login = !TestSupport::onServer() ? (plainSql ? ChangeLog::UnknownLoginText() : LawSql::systemUser())
                                                   : clerk.database().userName();
    // The server query binds the id, while sqlite3_exec takes no parameters, so there the digits
    // are put into the text: with id 7, "where ID = ?" becomes "where ID = 7". Each question mark
    // is replaced, so a statement may hold just the one.
    const auto plain = [&](const QString &sql, qint64 id) {
        if (TestSupport::onServer()) AdoQuery(clerk).exec(sql, {id});
        else plainSqlOnFile(f.appDir() + QStringLiteral("Law.mdb"), QString(sql).replace(QLatin1Char('?'), QString::number(id)));
    };
    // The highest entry id after the setup is the dividing line between old and new entries;
    // coalesce gives 0 when the table is empty.
    const QString before = f.rows(QStringLiteral("select coalesce(max(ID), 0) from ZvChange")).value(0).value(0);
    CategoryService categories(clerk, f.lawDir());
    DocumentService documents(clerk, f.lawDir());
    AdoQuery q(clerk);
    if (change == QLatin1String("add category")) categories.Add(QStringLiteral("0"), QString(), QStringLiteral("会议纪要"));
    else if (change == QLatin1String("rename category"))
        categories.Rename(second.RowId, QStringLiteral("管理制度"), second.RelFolder, QStringLiteral("管理制度"));
    else if (change == QLatin1String("delete category")) categories.Delete(first.RowId, first.RelFolder);
    else if (change == QLatin1String("add document")) {
        DocumentService::AddRequest a;
        a.source = outside.path() + QStringLiteral("/新办法.txt");
        a.categoryId = second.RowId;
        a.categoryPath = second.RelFolder;
        documents.Add(a, [] { return false; });
    } else if (change == QLatin1String("edit details"))
        documents.ChangeDetails(docId, QStringLiteral("安全生产"), QStringLiteral("市应急管理局"), QStringLiteral("应急〔2024〕5号"),
                                QStringLiteral("2024-03-01"));
    else if (change == QLatin1String("move document"))
        documents.Move(docId, second.RowId, second.RelFolder, second.TypeCode, [](const QString &) { return false; });
    else if (change == QLatin1String("delete document")) documents.Delete(docId);
    else if (change.startsWith(QLatin1String("replace"))) {
        DocumentService::AddRequest a = r;
        // Only "replace with details" ends this way; plain "replace document" sends the request
        // unchanged and so expects the file name as its text.
        if (change.endsWith(QLatin1String("details"))) a.callCode = QStringLiteral("新1号");
        QCOMPARE(documents.Add(a, [] { return true; }).outcome, DocumentService::AddOutcome::Replaced);
    } else if (change == QLatin1String("insert"))
        plain(QStringLiteral("insert into LawInfo (ParentID, FileName, Path, ObjName) values (?, '外来.txt', '通知公告', '%1')").arg(first.TypeCode),
              first.RowId.toLongLong());
    else if (change == QLatin1String("update")) plain(QStringLiteral("update LawInfo set CallCode = '私改1号' where ID = ?"), docId.toLongLong());
    else if (change == QLatin1String("delete")) plain(QStringLiteral("delete from LawInfo where ID = ?"), docId.toLongLong());
    else if (change == QLatin1String("rename type")) plain(QStringLiteral("update LawType set Objjc = '规章' where ObjID = ?"), second.RowId.toLongLong());
    q.close();

    // The change's own entry, by this login, now; a category deleted with its documents also
    // records each document.
    const std::vector<ChangeLog::Entry> all = ChangeLog(f.db()).List({});
    std::vector<ChangeLog::Entry> made;
    for (const ChangeLog::Entry &e : all)
        if (e.id.toLongLong() > before.toLongLong()) made.push_back(e);
    QVERIFY(!made.empty());
    bool found = false;
    for (const ChangeLog::Entry &e : made) {
        // Login and date are checked before the kind, so side entries, such as the documents of a
        // deleted category, must name the same user too.
        QCOMPARE(e.login, login);
        QCOMPARE(e.at.left(10), QDate::currentDate().toString(Qt::ISODate));
        if (e.kind != kind) continue;
        found = true;
        QCOMPARE(e.what, ChangeLog::KindText(kind));
        // The kind codes contain a hyphen, as in document-moved, so a hyphen here would mean that
        // the raw code is shown to the reader.
        QVERIFY(!e.what.contains(QLatin1Char('-')));
        if (!changes.isEmpty()) QCOMPARE(e.changes, changes);
        if (kind == QLatin1String("document-moved")) {
            // The readable folder change with the category ids beside it.
            QVERIFY2(e.changes.startsWith(QStringLiteral("文件夹：通知公告 → 规章制度（类别编号 %1 → %2）").arg(first.RowId, second.RowId)),
                     qPrintable(e.changes));
            // The folder change already tells of the new parent, so the parent field must not be
            // listed a second time.
            QVERIFY2(!e.changes.contains(QStringLiteral("上级")), qPrintable(e.changes));
            QCOMPARE(e.categoryId, second.RowId);
            QCOMPARE(e.oldCategoryId, first.RowId);
            // The category it left lists the move too.
            ChangeLog::Filter left;
            left.categoryId = first.RowId;
            bool listed = false;
            // The entry carries the new category as categoryId and the old one as oldCategoryId,
            // so a filter on the old category has to match the second field as well.
            for (const ChangeLog::Entry &l : ChangeLog(f.db()).List(left)) listed |= l.id == e.id;
            QVERIFY(listed);
        }
    }
    QVERIFY2(found, qPrintable(kind));
    if (change == QLatin1String("delete category")) {
        bool documentToo = false;
        // The document from the setup lies in the first category, which is the one this row
        // deletes, so its id must turn up in an entry of its own.
        for (const ChangeLog::Entry &e : made) documentToo |= e.kind == QLatin1String("document-deleted") && e.documentId == docId;
        QVERIFY(documentToo);
    }
}

void TestChangeLog::clerksCannotTouchTheRecord()
{
    if (!TestSupport::onServer()) QSKIP("the server keeps the record");
    AppFixture f;
    QCOMPARE(tool({QStringLiteral("--server"), connectionOf(f.server())}), 0);
    // Gives the record an entry, so that the delete and the update below have a row to act on.
    f.addType(0, QStringLiteral("通知公告"), QStringLiteral("01"));
    // The admin role is tried as well: its wider rights over categories and documents must not
    // reach the record.
    for (const QString &role : {QStringLiteral("editor"), QStringLiteral("admin")}) {
        AdoConnection clerk;
        connectAs(f, clerk, role);
        const QString count = f.rows(QStringLiteral("select count(*) from ZvChange")).value(0).value(0);
        QVERIFY(count.toInt() > 0);
        for (const QString &sql : {QStringLiteral("delete from ZvChange"), QStringLiteral("update ZvChange set Login = 'someone'"),
                                   QStringLiteral("insert into ZvChange (Kind) values ('document-added')")}) {
            AdoQuery q(clerk);
            try {
                q.exec(sql);
                QFAIL(qPrintable(role + QStringLiteral(": ") + sql));
            } catch (const ZDatabaseError &e) {
                // The wording is checked so that only a refusal for want of permission passes; a
                // statement failing for another reason, such as a wrong column name, would not.
                QVERIFY2(e.message().contains(QStringLiteral("没有做这项修改的权限")), qPrintable(e.message()));
            }
        }
        // Counted through the fixture's own connection, so the result does not depend on what the
        // clerk is allowed to see.
        QCOMPARE(f.rows(QStringLiteral("select count(*) from ZvChange")).value(0).value(0), count);
        // Reading it is every clerk's.
        QVERIFY(!ChangeLog(clerk).List({}).empty());
    }
}

void TestChangeLog::filtersAndExport()
{
    if (!TestSupport::onServer()) QSKIP("the server keeps the record");
    AppFixture f;
    QCOMPARE(tool({QStringLiteral("--server"), connectionOf(f.server())}), 0);
    const qint64 a = f.addType(0, QStringLiteral("通知公告"), QStringLiteral("01"));
    const qint64 b = f.addType(0, QStringLiteral("规章制度"), QStringLiteral("02"));
    AdoConnection clerk;
    connectAs(f, clerk, QStringLiteral("editor"));
    {
        AdoQuery q(clerk);
        // The call code does not appear in the record: the export check below expects the file
        // name alone as the content of an added document.
        q.exec(QStringLiteral("insert into LawInfo (ParentID, FileName, Path, ObjName, CallCode) values (?, '甲.txt', '通知公告', '01', '=1+1')"), {a});
        q.exec(QStringLiteral("insert into LawInfo (ParentID, FileName, Path, ObjName) values (?, '乙.txt', '规章制度', '02')"), {b});
    }
    const QString login = clerk.database().userName();
    ChangeLog log(f.db());
    const auto all = log.List({});
    // Two categories by the fixture's login and two documents by the clerk, which is why the
    // clerk's filter below finds two.
    QCOMPARE(int(all.size()), 4);
    QVERIFY(all.front().id.toLongLong() > all.back().id.toLongLong()); // newest first
    ChangeLog::Filter byClerk;
    byClerk.login = login;
    QCOMPARE(int(log.List(byClerk).size()), 2);
    ChangeLog::Filter byCategory;
    byCategory.categoryId = QString::number(a);
    const auto inA = log.List(byCategory);
    QCOMPARE(int(inA.size()), 2); // the category's addition and its document's
    ChangeLog::Filter today;
    today.from = today.to = QDate::currentDate();
    QCOMPARE(int(log.List(today).size()), 4);
    ChangeLog::Filter tomorrow;
    tomorrow.from = QDate::currentDate().addDays(1);
    QVERIFY(log.List(tomorrow).empty());
    ChangeLog::Filter yesterday;
    // Only the end is set, so this asks for everything up to yesterday; the fixture's entries are
    // all from today.
    yesterday.to = QDate::currentDate().addDays(-1);
    QVERIFY(log.List(yesterday).empty());
    ChangeLog::Filter odd;
    // The login has to be compared as a plain value. Pasted into the SQL text, this one would
    // close the quotes and make the condition true for every row.
    odd.login = QStringLiteral("' or 1=1 --");
    QVERIFY(log.List(odd).empty());

    QTemporaryDir out;
    const QString file = out.path() + QStringLiteral("/变更记录.csv");
    ChangeLog::Export(log.List(byClerk), file);
    const QByteArray bytes = TestSupport::readFile(file);
    // The file starts with the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding; its three bytes are cut off before the text is split.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The heading and the clerk's two entries. SkipEmptyParts drops the empty piece that a closing
    // line break would leave.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("时间,用户,操作,文件编号,类别编号,内容"));
    // The export keeps the list's newest-first order, so lines[1] is 乙.txt and lines[2] is 甲.txt.
    // Values stand in quotes, while the heading has none.
    QVERIFY2(lines[2].contains(QStringLiteral("\"增加文件\"")) && lines[2].contains(QStringLiteral("\"“甲.txt”\"")), qPrintable(lines[2]));
    QVERIFY2(lines[2].contains(QLatin1String(",\"") + login + QLatin1String("\",")), qPrintable(lines[2]));
}

int main(int argc, char **argv)
{
    TestChangeLog t;
    return TestSupport::runCoreTestsOnBothEngines(&t, argc, argv);
}

#include "tst_changelog.moc"
