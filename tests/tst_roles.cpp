// The office's roles on a server catalogue: the schema tool makes them and gives them to logins,
// and each role meets each change of the library: allowed, or refused by the server with a Chinese
// message and nothing changed, neither a row nor a file. The main window offers each clerk only
// what their role allows.
#include "TestSupport.h"

#include "app/FrmLawMain.h"

#include "categories/CategoryService.h"
#include "library/DocumentService.h"
#include "storage/Errors.h"
#include "storage/IniFile.h"
#include "storage/LawDatabase.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QAbstractButton>
#include <QProcess>
#include <QTreeWidget>
#include <QtTest>

using TestSupport::AppFixture;

namespace {

// Builds the schema tool's connection text from keyword=value pairs, always as user zv. The clerk
// logins made below get no right to create roles, so the tool never connects as one of them. The
// values go in unquoted, so neither host nor database may hold a space.
QString connectionOf(const ServerSettings &s)
{
    return QStringLiteral("host=%1 user=zv dbname=%2").arg(s.host, s.database);
}

// Runs the schema tool; its exit code, and what it said in `said`.
int tool(const QStringList &args, QString *said = nullptr)
{
    QProcess p;
    p.start(QStringLiteral(ZELVORA_MKDB), args);
    p.waitForFinished(60000);
    // Messages are taken from standard error and stored whatever the exit code, so a refused call
    // can be checked by both its code and its text.
    if (said) *said = QString::fromUtf8(p.readAllStandardError());
    // The value -1 stands for a tool that was ended by a signal. The tests expect 0, 1 or 2, so a
    // crash can match none of them.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A login of the throwaway server (cluster-wide, made once).
QString login(AppFixture &f, const QString &role)
{
    // The process number keeps two test runs on the same server apart, and the suffix keeps the
    // logins of one run apart: process 4711 with "reader" gives zvclerk_4711_reader.
    const QString name = QStringLiteral("zvclerk_%1_%2").arg(QCoreApplication::applicationPid()).arg(role);
    // Looked up first because creating a role that exists is an error, and data rows ask for the
    // same login again. The create statement cannot take the name as a parameter, so it is put
    // into the text unquoted. The suffix must therefore be lower-case letters, digits or
    // underscores.
    if (f.rows(QStringLiteral("select 1 from pg_roles where rolname = ?"), {name}).isEmpty())
        f.db().execDirect(QStringLiteral("create role %1 login").arg(name));
    return name;
}

// The whole library as it stands: every row and every file with its content.
QStringList snapshot(AppFixture &f)
{
    QStringList out;
    // Ordered by key, so that two snapshots of an unchanged table are equal line by line whatever
    // order the server returns the rows in.
    for (const QStringList &r : f.rows(QStringLiteral("select ObjID, ParentID, Objjc, ObjName from LawType order by ObjID")))
        out << QStringLiteral("type ") + r.join(QLatin1Char('|'));
    for (const QStringList &r : f.rows(QStringLiteral("select ID, ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName from LawInfo order by ID")))
        out << QStringLiteral("doc ") + r.join(QLatin1Char('|'));
    // Hidden entries are listed as well, so a scratch file left behind by a refused change makes
    // the snapshots differ.
    QDirIterator it(f.lawDir(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo fi(p);
        QString line = QStringLiteral("file ") + p.mid(f.lawDir().size());
        // The digest makes a file differ when its content changed under the same name and length.
        // A folder gets a line without one, so an empty folder that appears or vanishes is noticed
        // too.
        if (fi.isFile()) line += QLatin1Char(' ') + QString::fromLatin1(QCryptographicHash::hash(TestSupport::readFile(p), QCryptographicHash::Sha1).toHex());
        files << line;
    }
    // The directory walk promises no order, so the file lines are sorted before two snapshots may
    // be compared.
    files.sort();
    return out + files;
}

} // namespace

// Each test builds its own library through AppFixture and skips itself when the current engine is
// not a server, since the roles exist only there. Changes are made through a clerk's connection,
// while results are read back through the fixture's own, which the clerk's role does not limit.
class TestRoles : public QObject {
    Q_OBJECT

private slots:
    void schemaToolGrantsAndRevokes();
    void eachRoleAgainstEachChange_data();
    void eachRoleAgainstEachChange();
    void windowOffersWhatTheRoleAllows_data();
    void windowOffersWhatTheRoleAllows();
    void aReaderReconnectedStaysAReader();
};

// Takes one login through grant, replacement and revocation, then through three refused grants.
// After each successful step the membership is read from the server's catalogue, so the tool's
// exit code alone is not believed.
void TestRoles::schemaToolGrantsAndRevokes()
{
    if (!TestSupport::onServer()) QSKIP("roles are the server's");
    AppFixture f;
    const QString connection = connectionOf(f.server());
    QCOMPARE(tool({QStringLiteral("--server"), connection}), 0);
    const QString db = f.server().database;
    // The three roles carry the database's name in front, since roles belong to the whole server
    // and not to one database. They must not be able to log in: they are groups that logins are
    // put into.
    QCOMPARE(f.rows(QStringLiteral("select count(*) from pg_roles where rolname in (?, ?, ?) and not rolcanlogin"),
                    {db + QStringLiteral("_reader"), db + QStringLiteral("_editor"), db + QStringLiteral("_admin")})
                 .value(0)
                 .value(0),
             QStringLiteral("3"));
    const QString user = login(f, QStringLiteral("grant"));
    // Lists what the login is a member of, with the database name cut off the front: for a
    // database "lib", the role "lib_editor" gives "_editor". The test login belongs to no other
    // groups, so an empty list means nothing is granted.
    auto roles = [&] {
        QStringList out;
        for (const QStringList &r : f.rows(QStringLiteral("select g.rolname from pg_auth_members m join pg_roles g on g.oid = m.roleid"
                                                          " join pg_roles u on u.oid = m.member where u.rolname = ? order by 1"),
                                           {user}))
            out << r.value(0).mid(db.size());
        return out;
    };
    QString said;
    QCOMPARE(tool({QStringLiteral("--server"), connection, QStringLiteral("--grant"), QStringLiteral("editor"), user}, &said), 0);
    QCOMPARE(roles(), QStringList{QStringLiteral("_editor")});
    // One role at a time: a new one takes the place of the old.
    QCOMPARE(tool({QStringLiteral("--server"), connection, QStringLiteral("--grant"), QStringLiteral("admin"), user}), 0);
    QCOMPARE(roles(), QStringList{QStringLiteral("_admin")});
    QCOMPARE(tool({QStringLiteral("--server"), connection, QStringLiteral("--revoke"), user}), 0);
    QCOMPARE(roles(), QStringList());
    // A login that does not exist, a role that does not, a name meant to change the statement.
    QCOMPARE(tool({QStringLiteral("--server"), connection, QStringLiteral("--grant"), QStringLiteral("reader"), QStringLiteral("nobody_here")}, &said), 1);
    QVERIFY2(said.contains(QStringLiteral("没有登录名“nobody_here”")), qPrintable(said));
    // A role word the tool does not know ends with 2, a login that does not exist with 1, so a
    // mistyped command can be told from a refusal by the catalogue.
    QCOMPARE(tool({QStringLiteral("--server"), connection, QStringLiteral("--grant"), QStringLiteral("owner"), user}), 2);
    QCOMPARE(tool({QStringLiteral("--server"), connection, QStringLiteral("--grant"), QStringLiteral("admin"),
                   QStringLiteral("x; drop table LawInfo")}, &said), 1);
    // to_regclass gives null for a table that is missing instead of raising an error, so the check
    // fails plainly. The name is in lower case because the server folds unquoted names that way.
    QCOMPARE(f.rows(QStringLiteral("select to_regclass('lawinfo') is not null")).value(0).value(0), QStringLiteral("true"));
}

void TestRoles::eachRoleAgainstEachChange_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("allowed");
    const QStringList changes = {QStringLiteral("add category"), QStringLiteral("rename category"), QStringLiteral("delete category"),
                                 QStringLiteral("add document"), QStringLiteral("edit details"), QStringLiteral("move document"),
                                 QStringLiteral("delete document")};
    // Seven changes by three roles give 21 rows. The reader is refused in all seven, the editor
    // only in "delete category", the administrator in none.
    for (const QString &change : changes) {
        QTest::addRow("reader, %s", qPrintable(change)) << "reader" << change << false;
        QTest::addRow("editor, %s", qPrintable(change)) << "editor" << change << (change != QLatin1String("delete category"));
        QTest::addRow("admin, %s", qPrintable(change)) << "admin" << change << true;
    }
}

// The fixture's connection builds a small library, then the same change is tried through a
// connection of the clerk's login. An allowed change must alter the snapshot; a refused one must
// throw and leave it equal. A change name that matched no branch would fail either way.
void TestRoles::eachRoleAgainstEachChange()
{
    if (!TestSupport::onServer()) QSKIP("roles are the server's");
    QFETCH(QString, role);
    QFETCH(QString, change);
    QFETCH(bool, allowed);
    AppFixture f;
    QCOMPARE(tool({QStringLiteral("--server"), connectionOf(f.server())}), 0);
    // The library as the owner made it: two categories, a document in the first.
    CategoryService ownerCategories(f.db(), f.lawDir());
    QDir().mkpath(f.lawDir());
    const TMyData first = ownerCategories.Add(QStringLiteral("0"), QString(), QStringLiteral("通知公告"));
    const TMyData second = ownerCategories.Add(QStringLiteral("0"), QString(), QStringLiteral("规章制度"));
    QTemporaryDir outside;
    TestSupport::writeFile(outside.path() + QStringLiteral("/关于做好安全生产工作的通知.txt"), "各单位：现将有关事项通知如下。");
    DocumentService::AddRequest r;
    r.source = outside.path() + QStringLiteral("/关于做好安全生产工作的通知.txt");
    r.categoryId = first.RowId;
    r.categoryPath = first.RelFolder;
    // The callback is asked when a document of that name is there already. The category is still
    // empty, so its answer is not needed here.
    const QString docId = DocumentService(f.db(), f.lawDir()).Add(r, [] { return false; }).id;
    QVERIFY(!docId.isEmpty());

    const QString user = login(f, role);
    QCOMPARE(tool({QStringLiteral("--server"), connectionOf(f.server()), QStringLiteral("--grant"), role, user}), 0);
    AdoConnection clerk;
    ServerSettings s = f.server();
    s.user = user;
    clerk.openServer(s);
    // What the program reads at connect says the same as the server.
    const LawSql::Rights rights = LawSql::readRights(clerk);
    QCOMPARE(rights.changeDocuments, role != QLatin1String("reader"));
    QCOMPARE(rights.addCategories, role != QLatin1String("reader"));
    QCOMPARE(rights.deleteCategories, role == QLatin1String("admin"));

    CategoryService categories(clerk, f.lawDir());
    DocumentService documents(clerk, f.lawDir());
    const QStringList before = snapshot(f);
    // The new source file lies outside the library, so writing it after the snapshot does not
    // count as a change of the library.
    TestSupport::writeFile(outside.path() + QStringLiteral("/新办法.txt"), "第一条 为了规范管理，制定本办法。");
    try {
        if (change == QLatin1String("add category")) {
            categories.Add(QStringLiteral("0"), QString(), QStringLiteral("会议纪要"));
        } else if (change == QLatin1String("rename category")) {
            categories.Rename(second.RowId, QStringLiteral("管理制度"), second.RelFolder, QStringLiteral("管理制度"));
        } else if (change == QLatin1String("delete category")) {
            // The first category is the one that holds the document, so an allowed delete has to
            // take a document row and a file with it, not just an empty folder.
            categories.Delete(first.RowId, first.RelFolder);
        } else if (change == QLatin1String("add document")) {
            DocumentService::AddRequest a;
            a.source = outside.path() + QStringLiteral("/新办法.txt");
            a.categoryId = second.RowId;
            a.categoryPath = second.RelFolder;
            documents.Add(a, [] { return false; });
        } else if (change == QLatin1String("edit details")) {
            documents.ChangeDetails(docId, QStringLiteral("安全生产"), QStringLiteral("市应急管理局"), QStringLiteral("应急〔2024〕5号"),
                                    QStringLiteral("2024-03-01"));
        } else if (change == QLatin1String("move document")) {
            documents.Move(docId, second.RowId, second.RelFolder, second.TypeCode, [](const QString &) { return false; });
        } else if (change == QLatin1String("delete document")) {
            documents.Delete(docId);
        }
        QVERIFY2(allowed, "the server let it through");
        // Having thrown nothing is not enough for an allowed change: it must also have left a
        // trace in the rows or the files.
        QVERIFY(snapshot(f) != before);
    } catch (const ZError &e) {
        QVERIFY2(!allowed, qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("没有做这项修改的权限")), qPrintable(e.message()));
        // The files lie outside the database, so the server's refusal does not restore them. A
        // service that had touched a file before the server said no must have put it back itself
        // for this to hold.
        QCOMPARE(snapshot(f), before);
    }
}

void TestRoles::windowOffersWhatTheRoleAllows_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("changeDocuments");
    QTest::addColumn<bool>("changeCategories");
    QTest::addColumn<bool>("deleteCategories");
    QTest::newRow("reader") << "reader" << false << false << false;
    QTest::newRow("editor") << "editor" << true << true << false;
    QTest::newRow("admin") << "admin" << true << true << true;
}

void TestRoles::windowOffersWhatTheRoleAllows()
{
    if (!TestSupport::onServer()) QSKIP("roles are the server's");
    QFETCH(QString, role);
    QFETCH(bool, changeDocuments);
    QFETCH(bool, changeCategories);
    QFETCH(bool, deleteCategories);
    AppFixture f;
    QCOMPARE(tool({QStringLiteral("--server"), connectionOf(f.server())}), 0);
    QDir().mkpath(f.lawDir());
    CategoryService(f.db(), f.lawDir()).Add(QStringLiteral("0"), QString(), QStringLiteral("通知公告"));
    const QString user = login(f, role);
    QCOMPARE(tool({QStringLiteral("--server"), connectionOf(f.server()), QStringLiteral("--grant"), role, user}), 0);
    // The login is written into the settings before the window is started, because the window
    // makes its own connection from them and does not share the fixture's.
    IniFile::writeString(f.appDir() + QStringLiteral("LawConfig.ini"), QStringLiteral("Server"), QStringLiteral("User"), user);
    TFormLawMain *win = f.start();
    QTreeWidgetItem *node = TestSupport::findNode(win, QStringLiteral("通知公告"));
    QVERIFY(node);
    // A category is selected first, so that a disabled button below cannot be put down to an empty
    // selection.
    node->treeWidget()->setCurrentItem(node);
    // A missing button ends the program with qFatal, since the QVERIFY macros return without a
    // value and cannot be used in a function that returns a pointer.
    auto button = [&](const char *name) {
        auto *b = win->findChild<QAbstractButton *>(QLatin1String(name));
        if (!b) qFatal("no button %s", name);
        return b;
    };
    for (const char *name : {"BtnAddLaw", "BtnImportLaw", "BtnModiLaw", "BtnDelLaw"}) {
        QCOMPARE(button(name)->isEnabled(), changeDocuments);
        // Compared in both directions: a refused button must give the reason as its tip, and an
        // enabled one must not carry it.
        QCOMPARE(button(name)->toolTip() == LawSql::readerOnlyText(), !changeDocuments);
    }
    for (const char *name : {"BtnAdd", "BtnModi"}) QCOMPARE(button(name)->isEnabled(), changeCategories);
    QCOMPARE(button("BtnDel")->isEnabled(), deleteCategories);
    // The editor is told that deleting is for the administrator, while the reader, who may change
    // nothing, gets the same text as on the other buttons.
    if (!deleteCategories)
        QCOMPARE(button("BtnDel")->toolTip(), changeCategories ? LawSql::adminOnlyText() : LawSql::readerOnlyText());
    // Reading stays every clerk's.
    QVERIFY(button("BtnOpen")->isEnabled());
    QVERIFY(f.seam.shown.isEmpty());
    // The library check shows every clerk what it found; only the administrator is asked to repair.
    TestSupport::writeFile(f.lawDir() + QStringLiteral("/通知公告/未登记的通知.txt"), "各单位：");
    button("BtnCheck")->click();
    bool toldAdminOnly = false;
    // The check may show several messages, so the text is looked for in each of them and not just
    // in the last.
    for (const Msg::Record &m : f.seam.shown) toldAdminOnly |= m.text.contains(LawSql::adminOnlyText());
    QCOMPARE(toldAdminOnly, !deleteCategories);
    // The library had one category and no document, so a count of 1 can only be the unrecorded
    // file taken in by the repair. For the other roles it must still be 0.
    QCOMPARE(f.rows(QStringLiteral("select count(*) from LawInfo")).value(0).value(0),
             deleteCategories ? QStringLiteral("1") : QStringLiteral("0"));
}

// Starts the window while the server cannot be reached, then brings the server back. The buttons
// are disabled both times but for different reasons, and the tips tell whether the rights were
// read anew on reconnecting.
void TestRoles::aReaderReconnectedStaysAReader()
{
    if (!TestSupport::onServer()) QSKIP("roles are the server's");
    AppFixture f;
    QCOMPARE(tool({QStringLiteral("--server"), connectionOf(f.server())}), 0);
    QDir().mkpath(f.lawDir());
    CategoryService(f.db(), f.lawDir()).Add(QStringLiteral("0"), QString(), QStringLiteral("通知公告"));
    const QString user = login(f, QStringLiteral("reader"));
    QCOMPARE(tool({QStringLiteral("--server"), connectionOf(f.server()), QStringLiteral("--grant"), QStringLiteral("reader"), user}), 0);
    const QString ini = f.appDir() + QStringLiteral("LawConfig.ini");
    IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("User"), user);
    // The server's socket folder holds no server at the start.
    IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("Host"), QDir::tempPath() + QStringLiteral("/no-server-here"));
    TFormLawMain *win = f.start();
    auto button = [&](const char *name) {
        auto *b = win->findChild<QAbstractButton *>(QLatin1String(name));
        if (!b) qFatal("no button %s", name);
        return b;
    };
    const char *changes[] = {"BtnAdd", "BtnAddLaw", "BtnImportLaw", "BtnModiLaw", "BtnDelLaw"};
    for (const char *name : changes) {
        QVERIFY(!button(name)->isEnabled());
        QCOMPARE(button(name)->toolTip(), LawSql::missingCatalogueText());
    }
    // RzBitBtn12 is kept out of the list because it takes the other path: disabled without a
    // catalogue, yet enabled again for a reader.
    QVERIFY(!button("RzBitBtn12")->isEnabled());
    // Reached again: what the role forbids stays forbidden, and says so; reading comes back.
    IniFile::writeString(ini, QStringLiteral("Server"), QStringLiteral("Host"), f.server().host);
    // The right host was written to the settings just before, so reconnecting must read them again
    // and not reuse what was loaded at the start.
    button("BtnReconnect")->click();
    // The category was recorded by the fixture's connection, so finding it in the tree proves that
    // the catalogue was really read.
    QVERIFY(TestSupport::findNode(win, QStringLiteral("通知公告")));
    for (const char *name : changes) {
        QVERIFY(!button(name)->isEnabled());
        QCOMPARE(button(name)->toolTip(), LawSql::readerOnlyText());
    }
    QVERIFY(button("RzBitBtn12")->isEnabled());
    QVERIFY(button("BtnCheck")->isEnabled());
}

// The same test object is run once for each engine. Where there is no server, the tests skip
// themselves and do not fail.
int main(int argc, char **argv)
{
    TestRoles t;
    return TestSupport::runGuiTestsOnBothEngines(&t, argc, argv);
}

#include "tst_roles.moc"
