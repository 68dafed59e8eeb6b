// The shared catalogue: two programs on one catalogue at once (this program runs itself twice more
// as the two clerks, meeting at a barrier file), the catalogue lock, a lost server connection,
// schema versions, the schema tool's import, the change watcher and the [Server] settings.
#include "TestSupport.h"

#include "categories/CategoryService.h"
#include "library/DocumentService.h"
#include "storage/CatalogueWatcher.h"
#include "storage/Errors.h"
#include "storage/IniFile.h"
#include "storage/LawDatabase.h"
#include "storage/Journal.h"
#include "storage/LawPaths.h"
#include "library/LibraryCheck.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <cstdio>
#include <csignal>
#include <sys/resource.h>

using TestSupport::AppFixture;

namespace {

// ---- the clerk: one child process doing one side of a race ----

void waitAtBarrier(const QString &barrier, const QString &role)
{
    // The ready file is named after the role, so the clerks of one race need different roles. Two
    // clerks both called "add" would share a file, and the race could start with one of them still
    // loading.
    TestSupport::writeFile(barrier + QStringLiteral("/ready-") + role, "1");
    // The wait ends after 60 s even without the go file, so a clerk whose test program has gone
    // away runs on to its end instead of polling forever.
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(barrier + QStringLiteral("/go")) && t.elapsed() < 60000) QThread::msleep(2);
}

// Prints one line per operation: "ok <value>" or "error <message>".
int clerkMain(int argc, char **argv)
{
    TestSupport::isolate();
    QCoreApplication app(argc, argv);
    // Index 0 is the program and index 1 the --clerk switch, so the fields begin at 2. Everything
    // from index 7 on describes the catalogue and is handed on as it is, which is why it has to
    // come last on the command line.
    const QStringList a = app.arguments();
    // --clerk ROLE BARRIER LAWDIR COUNT ARG CATALOGUE...
    const QString role = a.value(2), barrier = a.value(3), lawDir = a.value(4);
    const int count = a.value(5).toInt();
    const QString arg = a.value(6);
    AdoConnection db;
    // The connection and the services are set up before the barrier, so the time they take is not
    // part of the race and both clerks start on their first operation together.
    TestSupport::openSame(db, a.mid(7));
    CategoryService categories(db, lawDir);
    DocumentService documents(db, lawDir);
    waitAtBarrier(barrier, role);
    // Turns each operation into one output line, so line i of a clerk belongs to its operation i;
    // the tests index the output that way. A refusal is caught here and the loop goes on to the
    // next operation. Work that returns an empty string prints "ok " with the trailing space,
    // which still counts as a line and still matches the prefix "ok ".
    auto run = [](const std::function<QString()> &work) {
        try {
            std::printf("ok %s\n", work().toUtf8().constData());
        } catch (const ZError &e) {
            std::printf("error %s\n", e.message().toUtf8().constData());
        }
        // Standard output is a pipe here and would be buffered in blocks. Flushing after each line
        // lets the test see what was finished even if it has to kill this process.
        std::fflush(stdout);
    };
    for (int i = 0; i < count; ++i) {
        // A prefix match, so that "add1" and "add2" do the same work while keeping separate ready
        // files.
        if (role.startsWith(QLatin1String("add"))) {
            // arg: the name prefix; the same prefix in both clerks races for one name.
            run([&] { return categories.Add(QStringLiteral("0"), QString(), arg + QString::number(i)).TypeCode; });
        } else if (role == QLatin1String("delete")) {
            // arg: the first of `count` parent ids.
            run([&] {
                // Operation i works on the id arg + i. The "below" clerk counts in the same way,
                // so both clerks meet at the same parent in the same round. This needs the
                // parents' ids to be consecutive.
                categories.Delete(QString::number(arg.toLongLong() + i), QString());
                return QString();
            });
        } else if (role == QLatin1String("below")) {
            run([&] { return categories.Add(QString::number(arg.toLongLong() + i), QString(), QStringLiteral("子")).RowId; });
        } else if (role == QLatin1String("rename")) {
            // arg: the category's id; its name changes back and forth.
            run([&] {
                // Even rounds give 类别乙 and odd rounds 类别甲. With 20 rounds the last is i = 19, so
                // the category ends as 类别甲; with 15 the last is i = 14 and it ends as 类别乙.
                categories.Rename(arg, QStringLiteral("类别%1").arg(i % 2 ? QStringLiteral("甲") : QStringLiteral("乙")),
                                  QString(), QString());
                return QString();
            });
        } else if (role == QLatin1String("move")) {
            // arg: "<first document id>:<target category id>".
            const QStringList ids = arg.split(QLatin1Char(':'));
            run([&] {
                // With "12:5", round 0 moves document 12 and round 1 document 13, both into
                // category 5. The callback answers no to replacing a file, so a name clash would
                // show up as another outcome number than Moved.
                const auto moved = documents.Move(QString::number(ids[0].toLongLong() + i), ids[1], QString(), QString(),
                                                  [](const QString &) { return false; });
                return QString::number(int(moved.outcome));
            });
        } else if (role == QLatin1String("document")) {
            run([&] {
                // Each source file lies in the barrier folder, outside the library folder, and has
                // its own number. No two adds share a name, so the question whether to replace a
                // file should not come up.
                const QString source = barrier + QStringLiteral("/文件%1.txt").arg(i);
                TestSupport::writeFile(source, QByteArray("document ") + QByteArray::number(i));
                DocumentService::AddRequest r;
                r.source = source;
                r.categoryId = arg;
                return documents.Add(r, [] { return false; }).id;
            });
        }
    }
    return 0;
}

// ---- the race itself, seen from the test ----

struct Clerk {
    // The role picks the branch in clerkMain and also names the ready file, so it must be unique
    // within one race. What arg means depends on the role.
    QString role, arg;
};

// Runs both clerks against the fixture's catalogue at once; their output lines, one list each.
QList<QStringList> race(AppFixture &f, const QString &barrier, int count, const QList<Clerk> &clerks)
{
    // Both folders must exist before a clerk starts, because the clerks write their ready files
    // straight into the barrier folder.
    QDir().mkpath(barrier);
    QDir().mkpath(f.lawDir());
    const QStringList catalogue = TestSupport::catalogueArguments(f.db(), f.appDir() + QStringLiteral("Law.mdb"));
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const Clerk &c : clerks) {
        auto p = std::make_unique<QProcess>();
        // The clerks' error output goes to this program's own, so their standard output holds just
        // the lines that the tests count.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same executable again; main sees --clerk as the first argument and goes to
        // clerkMain instead of running the tests.
        p->start(QCoreApplication::applicationFilePath(),
                 QStringList{QStringLiteral("--clerk"), c.role, barrier, f.lawDir(), QString::number(count), c.arg} + catalogue);
        processes.push_back(std::move(p));
    }
    QElapsedTimer t;
    t.start();
    // Polls until every role has its ready file. If one does not appear within 30 s the go file is
    // written all the same, so the clerks that did start are released and can finish; the missing
    // one then shows as missing output lines.
    auto allReady = [&] {
        for (const Clerk &c : clerks)
            if (!QFileInfo::exists(barrier + QStringLiteral("/ready-") + c.role)) return false;
        return true;
    };
    while (!allReady() && t.elapsed() < 30000) QThread::msleep(5);
    TestSupport::writeFile(barrier + QStringLiteral("/go"), "1");
    QList<QStringList> out;
    // Results are collected in the order of the clerks list, whichever process ends first, so
    // out[0] belongs to the first clerk. A clerk that is still running after 180 s is killed, and
    // the tests' line counts then fail.
    for (auto &p : processes) {
        if (!p->waitForFinished(180000)) p->kill();
        out << QString::fromUtf8(p->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return out;
}

// Matches prefixes, so "ok " counts the successes and "error " the refusals.
int countOf(const QStringList &lines, const QString &start)
{
    int n = 0;
    for (const QString &l : lines)
        if (l.startsWith(start)) ++n;
    return n;
}

// Every category row's parent exists, and the tree loads.
void checkTreeWhole(AppFixture &f)
{
    // A QCOMPARE that fails in this helper returns from the helper alone. The failure is recorded
    // for the running test, but the calling test carries on with its next line. Parent 0 means the
    // top level and needs no row of its own.
    QCOMPARE(f.rows("select count(*) from LawType t where t.ParentID <> 0 and not exists"
                    " (select 1 from LawType p where p.ObjID = t.ParentID)")
                 .value(0)
                 .value(0),
             QString("0"));
    // ObjName holds the category's code and Objjc its name, so this looks for a code that was
    // given out twice.
    QCOMPARE(f.rows("select count(*) from (select ObjName from LawType group by ObjName having count(*) > 1) d")
                 .value(0)
                 .value(0),
             QString("0"));
    CategoryService c(f.db(), f.lawDir());
    // The result is not used; what counts is that building the tree from these rows does not
    // throw.
    c.LoadTree();
}

// A second connection to the fixture's catalogue, as another clerk's program, that waits only
// 300 ms for a lock.
void openAsAnotherClerk(AppFixture &f, AdoConnection &other)
{
    // The short wait matters because the tests hold the lock and ask for it in the same thread.
    // Nobody could release it in the meantime, so the timeout is what turns a wait into an error.
    if (f.server().isSet()) {
        ServerSettings s = f.server();
        s.lockTimeoutMs = 300;
        other.openServer(s);
    } else {
        other.open(f.appDir() + "Law.mdb", 300);
    }
}

} // namespace

class TestCatalogue : public QObject {
    Q_OBJECT
private slots:
    void twoClerksAddingGetDistinctCodes_data();
    void twoClerksAddingGetDistinctCodes();
    void deleteRacingAnAddBelowLeavesNoOrphan();
    void renameRacingADocumentAddKeepsRowAndFileTogether();
    void renameRacingMovesIntoItKeepsRowsAndFilesTogether();
    void aLockNotGrantedInTimeChangesNothing();
    void questionsAreAskedOutsideTheLock();
    void aLostServerConnectionIsReportedAndReopened();
    void aNewerSchemaIsRefused();
    void aLibraryFileWithoutVersionOpensAsBefore();
    void schemaToolCreatesAndKeepsTheServerSchema();
    void importCopiesRowsIdsAndSequences();
    void importNamesWhatTheServerWouldRefuse();
    void importCopiesTheLibraryFolder();
    void importCopyRefusals_data();
    void importCopyRefusals();
    void watcherReportsOnlyOtherProgramsChanges();
    void serverSettings_data();
    void serverSettings();
};

void TestCatalogue::twoClerksAddingGetDistinctCodes_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("different names") << "甲" << "乙";
    // With the same prefix both clerks try 同0 to 同19, so each name is wanted twice.
    QTest::newRow("the same names") << "同" << "同";
}

// Both clerks add 20 categories at the top at once; with one name list each name lands once.
void TestCatalogue::twoClerksAddingGetDistinctCodes()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    AppFixture f;
    const int n = 20;
    const QList<QStringList> out = race(f, f.appDir() + "barrier", n, {{"add1", first}, {"add2", second}});
    QCOMPARE(out.size(), 2);
    const QStringList all = out[0] + out[1];
    QCOMPARE(all.size(), 2 * n);
    const bool same = first == second;
    // Different prefixes give 40 names and 40 successes. With one prefix there are 20 names for 40
    // attempts, so 20 succeed and the other 20 must be refused because the name exists.
    QCOMPARE(countOf(all, "ok "), same ? n : 2 * n);
    if (same) {
        for (const QString &l : all)
            if (l.startsWith("error ")) QVERIFY2(l.contains("已经存在类别名称"), qPrintable(l));
    }
    // The filter on ObjType leaves out the row that a new catalogue already contains.
    QCOMPARE(f.rows("select count(*) from LawType where ObjType = 1").value(0).value(0), QString::number(same ? n : 2 * n));
    checkTreeWhole(f);
    // The codes handed out are the rows' codes, each once; every category has its folder.
    QSet<QString> codes;
    // Cutting off the three characters of "ok " leaves the code. A set drops duplicates, so its
    // size equals the number of successes only if no code was handed out twice.
    for (const QString &l : all)
        if (l.startsWith("ok ")) codes.insert(l.mid(3));
    QCOMPARE(codes.size(), same ? n : 2 * n);
    for (const QStringList &row : f.rows("select Objjc from LawType where ObjType = 1"))
        QVERIFY2(QFileInfo(f.lawDir() + "/" + row[0]).isDir(), qPrintable(row[0]));
}

// One clerk deletes categories whose tree showed no children while the other adds one below each.
void TestCatalogue::deleteRacingAnAddBelowLeavesNoOrphan()
{
    AppFixture f;
    QDir().mkpath(f.lawDir());
    const int n = 15;
    qint64 firstId = 0;
    CategoryService c(f.db(), f.lawDir());
    for (int i = 0; i < n; ++i) {
        const qint64 id = c.Add("0", QString(), QStringLiteral("父%1").arg(i)).RowId.toLongLong();
        if (i == 0) firstId = id;
        // The clerks reach the parents by adding i to the first id, so the ids must have no gaps.
        // A gap is caught here and not as a puzzling result of the race.
        QCOMPARE(id, firstId + i);
    }
    const QList<QStringList> out = race(f, f.appDir() + "barrier", n, {{"delete", QString::number(firstId)},
                                                                       {"below", QString::number(firstId)}});
    QCOMPARE(out.value(0).size(), n);
    QCOMPARE(out.value(1).size(), n);
    checkTreeWhole(f);
    for (int i = 0; i < n; ++i) {
        const QString id = QString::number(firstId + i);
        // For each parent just two endings are allowed: parent and child both exist, or neither
        // does. A parent left without its child would mean that both clerks were refused, and a
        // child without its parent would be an orphan.
        const bool parentLeft = f.rows("select count(*) from LawType where ObjID = ?", {id}).value(0).value(0) == "1";
        const bool childAdded = out[1][i].startsWith("ok ");
        // Either the delete came first (the add was refused) or the add (the delete was refused).
        QCOMPARE(parentLeft, childAdded);
        if (parentLeft) QVERIFY2(out[0][i].contains(CategoryService::ChildrenLeftText()), qPrintable(out[0][i]));
        else QVERIFY2(out[1][i].contains("上级类别已经被其他用户删除"), qPrintable(out[1][i]));
        // The folders must tell the same story as the rows: the parent's folder is there exactly
        // when its row is, and the child's exactly when its add succeeded.
        QCOMPARE(QFileInfo(f.lawDir() + QStringLiteral("/父%1").arg(i)).isDir(), parentLeft);
        QCOMPARE(QFileInfo(f.lawDir() + QStringLiteral("/父%1/子").arg(i)).isDir(), childAdded);
    }
}

// One clerk renames a category back and forth while the other adds documents into it: every
// document's row names the folder its file lies in.
void TestCatalogue::renameRacingADocumentAddKeepsRowAndFileTogether()
{
    AppFixture f;
    QDir().mkpath(f.lawDir());
    CategoryService c(f.db(), f.lawDir());
    const TMyData cat = c.Add("0", QString(), "类别乙");
    const int n = 20;
    const QList<QStringList> out = race(f, f.appDir() + "barrier", n, {{"rename", cat.RowId}, {"document", cat.RowId}});
    QCOMPARE(countOf(out.value(0), "ok"), n);
    QVERIFY2(countOf(out.value(1), "ok ") == n, qPrintable(out.value(1).join('\n')));
    DocumentService d(f.db(), f.lawDir());
    // Read after the race, since the name in cat is the one from before the renames. The category
    // is not deleted in this test, so the result is dereferenced without a check.
    const QString folder = *c.FolderOf(cat.RowId);
    const QList<QStringList> docs = f.rows("select ID, Path, FileName from LawInfo order by ID");
    QCOMPARE(docs.size(), n);
    for (const QStringList &row : docs) {
        QCOMPARE(row[1], folder);
        QVERIFY2(QFileInfo(d.DocumentFile(row[0])).isFile(), qPrintable(d.DocumentFile(row[0])));
    }
    // Nothing was left behind under a scratch name or in a folder of an old name.
    const QStringList top = QDir(f.lawDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The library folder must hold the category's present folder and nothing else; hidden entries
    // are listed too, so that a leftover scratch file would be seen.
    QCOMPARE(top, QStringList{folder});
}

// One clerk renames the target category back and forth while the other moves documents into it.
void TestCatalogue::renameRacingMovesIntoItKeepsRowsAndFilesTogether()
{
    AppFixture f;
    QDir().mkpath(f.lawDir());
    CategoryService c(f.db(), f.lawDir());
    DocumentService d(f.db(), f.lawDir());
    const TMyData from = c.Add("0", QString(), "来源");
    const TMyData to = c.Add("0", QString(), "类别乙");
    const int n = 15;
    QString first;
    for (int i = 0; i < n; ++i) {
        // The file is put in place first and then recorded. The move clerk counts on from the
        // first document's id, so the records are made one after another with nothing in between.
        TestSupport::writeFile(f.lawDir() + QStringLiteral("/来源/文%1.txt").arg(i), QByteArray::number(i));
        const QString id = d.Record(QStringLiteral("文%1.txt").arg(i), from.RowId, "", "", "", "", "");
        if (i == 0) first = id;
    }
    const QList<QStringList> out =
        race(f, f.appDir() + "barrier", n, {{"rename", to.RowId}, {"move", first + ":" + to.RowId}});
    QCOMPARE(countOf(out.value(0), "ok"), n);
    // Compares the whole output at once: 15 lines, each "ok" with the number of
    // MoveOutcome::Moved. An error line, another outcome or a missing line makes it fail.
    QCOMPARE(out.value(1), QStringList(n, QStringLiteral("ok %1").arg(int(DocumentService::MoveOutcome::Moved))));
    const QString folder = *c.FolderOf(to.RowId);
    for (const QStringList &row : f.rows("select ID, Path, ParentID, ObjName from LawInfo")) {
        // Path, ParentID and ObjName all have to point at the target category. The folder may have
        // been renamed between two moves, so rows moved early must have been brought along by the
        // later renames.
        QCOMPARE(row[1], folder);
        QCOMPARE(row[2], to.RowId);
        QCOMPARE(row[3], to.TypeCode);
        QVERIFY2(QFileInfo(d.DocumentFile(row[0])).isFile(), qPrintable(d.DocumentFile(row[0])));
    }
    // The source folder stays, but every file must have left it.
    QVERIFY(QDir(f.lawDir() + "/来源").isEmpty());
    QStringList expected{folder, "来源"};
    expected.sort();
    QCOMPARE(QDir(f.lawDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), expected);
}

void TestCatalogue::aLockNotGrantedInTimeChangesNothing()
{
    AppFixture f;
    QDir().mkpath(f.lawDir());
    AdoConnection other;
    openAsAnotherClerk(f, other);
    // The services under test use the connection with the 300 ms wait, while the fixture's own
    // connection plays the other clerk and holds the lock.
    CategoryService mine(other, f.lawDir());
    DocumentService docs(other, f.lawDir());
    const TMyData cat = mine.Add("0", QString(), "甲");
    TestSupport::writeFile(f.appDir() + "a.txt", "a");
    {
        // Another clerk's category change holds the lock.
        CatalogueTransaction held(f.db(), CatalogueLock::Categories);
        // The lock is held until the transaction object goes out of scope at the end of this
        // block, so both attempts below run against it.
        QElapsedTimer t;
        t.start();
        try {
            mine.Add("0", QString(), "乙");
            QFAIL("added under another clerk's lock");
        } catch (const ZDatabaseError &e) {
            QCOMPARE(e.message(), AdoConnection::lockTimeoutText());
        }
        // The bound leaves plenty of room above the 300 ms on a slow machine, yet stays below the
        // 10000 ms that the settings use by default, so a connection that ignored its own timeout
        // would be noticed.
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        // Adding a document has to wait for the category lock as well, because the file goes into
        // a category's folder that a rename could move.
        DocumentService::AddRequest r;
        r.source = f.appDir() + "a.txt";
        r.categoryId = cat.RowId;
        QVERIFY_THROWS_EXCEPTION(ZDatabaseError, docs.Add(r, [] { return true; }));
    }
    // Two rows are the one a new catalogue starts with and 甲, which was added before the lock was
    // taken.
    QCOMPARE(f.rows("select count(*) from LawType").value(0).value(0), QString("2"));
    QCOMPARE(f.rows("select count(*) from LawInfo").value(0).value(0), QString("0"));
    QVERIFY(!QFileInfo::exists(f.lawDir() + "/乙"));
    QCOMPARE(QDir(f.lawDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"甲"});
    QVERIFY(QDir(f.lawDir() + "/甲").isEmpty());
    // Once the lock is free the same change goes through on the same connection.
    QCOMPARE(mine.Add("0", QString(), "乙").TypeCode, QString("02"));
}

// While the user decides whether to replace a file, another clerk's category change goes through.
void TestCatalogue::questionsAreAskedOutsideTheLock()
{
    AppFixture f;
    QDir().mkpath(f.lawDir());
    AdoConnection other;
    openAsAnotherClerk(f, other);
    CategoryService c(f.db(), f.lawDir());
    DocumentService d(f.db(), f.lawDir());
    const TMyData a = c.Add("0", QString(), "甲");
    const TMyData b = c.Add("0", QString(), "乙");
    TestSupport::writeFile(f.appDir() + "x.txt", "new");
    TestSupport::writeFile(f.lawDir() + "/甲/x.txt", "old");
    // Both the file and its row exist already, so the add below has something to replace and must
    // ask.
    d.Record("x.txt", a.RowId, "", "", "", "", "");
    int changed = 0;
    // Answers yes to the question, but first adds a category over the second connection. If the
    // question were asked with the lock held, that add would run into its 300 ms timeout and
    // throw, since this same thread would have to return before the lock could be released.
    auto anotherClerkChanges = [&] {
        CategoryService(other, f.lawDir()).Add("0", QString(), QStringLiteral("别%1").arg(++changed));
        return true;
    };
    DocumentService::AddRequest r;
    r.source = f.appDir() + "x.txt";
    r.categoryId = a.RowId;
    QCOMPARE(int(d.Add(r, anotherClerkChanges).outcome), int(DocumentService::AddOutcome::Replaced));
    QCOMPARE(TestSupport::readFile(f.lawDir() + "/甲/x.txt"), QByteArray("new"));
    // A file with no row of its own, lying where the moved document has to go, so that the move
    // must ask too.
    TestSupport::writeFile(f.lawDir() + "/乙/x.txt", "in the way");
    const QString id = f.rows("select ID from LawInfo").value(0).value(0);
    QCOMPARE(int(d.Move(id, b.RowId, b.RelFolder, b.TypeCode, [&](const QString &) { return anotherClerkChanges(); }).outcome),
             int(DocumentService::MoveOutcome::Moved));
    // One change for each question: the add and the move each asked exactly once.
    QCOMPARE(changed, 2);
    QCOMPARE(TestSupport::readFile(f.lawDir() + "/乙/x.txt"), QByteArray("new"));
}

void TestCatalogue::aLostServerConnectionIsReportedAndReopened()
{
    if (!TestSupport::onServer()) QSKIP("a server connection only");
    AppFixture f;
    QDir().mkpath(f.lawDir());
    AdoConnection killer;
    f.openAnother(killer);
    const QString pid = f.rows("select pg_backend_pid()").value(0).value(0);
    CategoryService c(f.db(), f.lawDir());
    c.Add("0", QString(), "甲");
    AdoQuery q(killer);
    q.open("select pg_terminate_backend(?)", {pid.toInt()});
    QCOMPARE(q.fieldAsString(0), QString("true"));
    q.close();
    QThread::msleep(100);
    // A connection the server ended while it was idle is seen as gone before the next change,
    // which opens it again and works (a connection lost in the middle of a statement is told with
    // the lost-connection text, as a stopped server shows).
    QCOMPARE(c.Add("0", QString(), "乙").TypeCode, QString("02"));
    QCOMPARE(int(c.LoadTree().nodes.size()), 2);
    QVERIFY(f.rows("select pg_backend_pid()").value(0).value(0) != pid);
}

void TestCatalogue::aNewerSchemaIsRefused()
{
    AppFixture f;
    f.sql("update ZvSchema set Version = 99");
    AdoConnection db;
    try {
        f.openAnother(db);
        QFAIL("opened a catalogue of a newer version");
    } catch (const ZDatabaseError &e) {
        const QString expected = QStringLiteral("版本（99）比本程序能读的版本（%1）新").arg(AdoConnection::kSchemaVersion);
        QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
    }
    QVERIFY(!db.isOpen());
}

// Libraries written before versions were kept have no version table: they open unchanged.
void TestCatalogue::aLibraryFileWithoutVersionOpensAsBefore()
{
    if (TestSupport::onServer()) QSKIP("a property of the library file");
    // With upgrade steps such a file is brought up to date; tst_database makes one of the first
    // version's tables and checks that.
    if (AdoConnection::kSchemaVersion > 1) QSKIP("the file is upgraded when opened (tst_database)");
    AppFixture f;
    f.sql("drop table ZvSchema");
    f.db().close();
    const QByteArray before = TestSupport::readFile(f.appDir() + "Law.mdb");
    AdoConnection db;
    f.openAnother(db);
    QCOMPARE(db.schemaVersion(), 1);
    QCOMPARE(TestSupport::readFile(f.appDir() + "Law.mdb"), before); // opening wrote nothing
    QDir().mkpath(f.lawDir());
    QCOMPARE(CategoryService(db, f.lawDir()).Add("0", QString(), "甲").TypeCode, QString("01"));
}

void TestCatalogue::schemaToolCreatesAndKeepsTheServerSchema()
{
    if (!TestSupport::onServer()) QSKIP("the server schema");
    AppFixture f;
    const QString connection = QStringLiteral("host=%1 user=zv dbname=%2").arg(f.server().host, f.server().database);
    QProcess tool;
    tool.start(ZELVORA_MKDB, {"--server", connection});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(QString::fromUtf8(tool.readAllStandardError()).contains("已经是当前版本"));
    QCOMPARE(f.rows("select count(*) from LawType").value(0).value(0), QString("1"));
    // A name twice on one level (letter case aside) and one code twice are refused by the server.
    f.addType(0, "Tax", "01");
    QVERIFY_THROWS_EXCEPTION(ZDatabaseError, f.sql("insert into LawType (ParentID, Objjc, ObjName) values (?, ?, ?)", {0, "TAX", "02"}));
    QVERIFY_THROWS_EXCEPTION(ZDatabaseError, f.sql("insert into LawType (ParentID, Objjc, ObjName) values (?, ?, ?)", {0, "Law", "01"}));
    // Text compares bytewise, whatever the server's locale.
    QCOMPARE(f.rows("select count(*) from LawType where Objjc < ?", {"tax"}).value(0).value(0), QString("1"));
    // A newer schema stays untouched.
    f.sql("update ZvSchema set Version = ?", {AdoConnection::kSchemaVersion + 1});
    tool.start(ZELVORA_MKDB, {"--server", connection});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 1);
    QVERIFY(QString::fromUtf8(tool.readAllStandardError()).contains("新"));
    // A password never goes on the command line.
    tool.start(ZELVORA_MKDB, {"--server", connection + " password=secret"});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 2);
    QVERIFY(!QString::fromUtf8(tool.readAllStandardError()).contains("secret"));
}

void TestCatalogue::importCopiesRowsIdsAndSequences()
{
    if (!TestSupport::onServer()) QSKIP("the import into a server");
    QTemporaryDir tmp;
    const QString file = tmp.path() + "/Law.mdb";
    QVERIFY(TestSupport::makeDatabase(file));
    {
        // The connection lives in this block, so it is gone before the tool reads the file.
        AdoConnection src;
        src.open(file);
        QDir().mkpath(tmp.path() + "/Law");
        CategoryService c(src, tmp.path() + "/Law");
        const TMyData a = c.Add("0", QString(), "Labour 劳动");
        const TMyData b = c.Add(a.RowId, QString(), "子 O'Brien");
        c.Add("0", QString(), "删");
        // The new catalogue's first row has id 1, so the three adds get 2, 3 and 4. b is 3, and b
        // + 1 is the category 删, which was added last.
        c.Delete(QString::number(b.RowId.toLongLong() + 1), QString()); // the greatest id is gone
        AdoQuery q(src);
        // The texts are chosen to be awkward to copy: an apostrophe, a backslash, a double space
        // and a character outside the basic Unicode plane must all arrive unchanged.
        for (int i = 0; i < 5; ++i)
            LawSql::insertDocument(q, {b.RowId.toLongLong(), QStringLiteral("文件%1.txt").arg(i), "词 😀", "单位", "号",
                                       "2006年  月", a.RelFolder + "\\子 O'Brien", b.TypeCode});
        q.exec("delete from LawInfo where ID = 5");
    }
    const ServerSettings target = TestSupport::freshServerDatabase();
    QProcess tool;
    tool.start(ZELVORA_MKDB, {"--import", file, "--server",
                              QStringLiteral("host=%1 user=zv dbname=%2").arg(target.host, target.database)});
    QVERIFY(tool.waitForFinished(60000));
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());

    AdoConnection src, dst;
    src.open(file);
    dst.openServer(target);
    // Reads a table as one text line per row, so that two engines can be compared directly. Asking
    // for a column beyond the last one throws, which ends the row; a table with fewer than nine
    // columns can therefore use the same code.
    auto all = [](AdoConnection &db, const QString &sql) {
        QStringList out;
        AdoQuery q(db);
        for (q.open(sql); !q.eof(); q.next()) {
            QStringList row;
            for (int i = 0; i < 9; ++i) {
                try {
                    row << q.fieldAsString(i);
                } catch (...) {
                    break;
                }
            }
            out << row.join('|');
        }
        return out;
    };
    QCOMPARE(all(dst, "select * from LawType order by ObjID"), all(src, "select * from LawType order by ObjID"));
    QCOMPARE(all(dst, "select * from LawInfo order by ID"), all(src, "select * from LawInfo order by ID"));
    // New rows go on after the greatest id the file ever gave, deleted ones included.
    QDir().mkpath(tmp.path() + "/Law");
    CategoryService c(dst, tmp.path() + "/Law");
    // Id 4 was given out and deleted in the file, so the next category must be 5 although the
    // greatest id left is 3. In the same way, document 5 was deleted and the next one is 6.
    QCOMPARE(c.Add("0", QString(), "新").RowId, QString("5"));
    DocumentService d(dst, tmp.path() + "/Law");
    QCOMPARE(d.Record("x.txt", "0", "", "", "", "", ""), QString("6"));
    // A catalogue with content is never imported into.
    tool.start(ZELVORA_MKDB, {"--import", file, "--server",
                              QStringLiteral("host=%1 user=zv dbname=%2").arg(target.host, target.database)});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 1);
}

void TestCatalogue::importNamesWhatTheServerWouldRefuse()
{
    if (!TestSupport::onServer()) QSKIP("the import into a server");
    QTemporaryDir tmp;
    const QString file = tmp.path() + "/Law.mdb";
    QVERIFY(TestSupport::makeDatabase(file));
    {
        AdoConnection src;
        src.open(file);
        // Written directly, because CategoryService refuses a name that already exists. After the
        // starting row with id 1 these get ids 2 to 5: 3 repeats the name of 2 in other letter
        // case, 4 has a zero character in its name and 5 repeats the code of 4.
        src.execDirect("insert into LawType (ParentID, ObjType, Objjc, ObjName) values"
                       " (0, 1, 'Tax', '01'), (0, 1, 'tAX', '02'), (0, 1, 'a' || char(0) || 'b', '03'), (0, 1, 'c', '03')");
        // The byte ff cannot occur in UTF-8, so this file name is not valid text.
        src.execDirect("insert into LawInfo (FileName, Path) values (cast(x'ff41' as text), 'ok')");
    }
    const ServerSettings target = TestSupport::freshServerDatabase();
    QProcess tool;
    tool.start(ZELVORA_MKDB, {"--import", file, "--server",
                              QStringLiteral("host=%1 user=zv dbname=%2").arg(target.host, target.database)});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 1);
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    // All four problems must be named in a single run, so the tool may not stop at the first one
    // it finds.
    for (const char *expected : {"ObjID=3 的名称“tAX”与 ObjID=2 在同一级重复", "ObjID=4 的 Objjc 含有零字符",
                                 "ObjID=5 的编码“03”与 ObjID=4 重复", "LawInfo ID=1 的 FileName 不是有效的UTF-8文字"})
        QVERIFY2(err.contains(QString::fromUtf8(expected)), qPrintable(err));
    AdoConnection dst;
    dst.openServer(target);
    AdoQuery q(dst);
    q.open("select count(*) from LawType");
    // The one row is the one a new catalogue starts with; the good rows of the file must not have
    // been imported either.
    QCOMPARE(q.fieldAsString(0), QString("1")); // nothing imported
}

namespace {

// A library as an office has it before it moves to a server: its file, its settings naming a
// library folder of its own elsewhere, categories (one below another) and documents, and the
// program's own entries (the content index, the marker of running programs) that do not move.
struct FileLibrary {
    QTemporaryDir tmp;
    QString file, lawDir;
    FileLibrary()
    {
        file = tmp.path() + "/app/Law.mdb";
        lawDir = tmp.path() + "/别处/法规库";
        QDir().mkpath(tmp.path() + "/app");
        QDir().mkpath(lawDir);
        if (!TestSupport::makeDatabase(file)) qFatal("schema tool failed");
        IniFile::writeString(tmp.path() + "/app/LawConfig.ini", "Config", "LawDir", lawDir);
        AdoConnection src;
        src.open(file);
        CategoryService c(src, lawDir);
        const TMyData a = c.Add("0", QString(), "通知公告");
        const TMyData b = c.Add(a.RowId, QString(), "2024年");
        QTemporaryDir outside;
        TestSupport::writeFile(outside.path() + "/关于做好安全生产工作的通知.txt", "各单位：\n  为切实做好安全生产工作……");
        TestSupport::writeFile(outside.path() + "/会议纪要.txt", QByteArray(300 * 1024, 'k'));
        DocumentService d(src, lawDir);
        DocumentService::AddRequest r;
        r.source = outside.path() + "/关于做好安全生产工作的通知.txt";
        r.categoryId = b.RowId;
        r.categoryPath = b.RelFolder;
        r.callUnit = "市应急管理局";
        d.Add(r, [] { return false; });
        r.source = outside.path() + "/会议纪要.txt";
        r.categoryId = a.RowId;
        r.categoryPath = a.RelFolder;
        d.Add(r, [] { return false; });
        QDir().mkpath(lawDir + "/.zvindex");
        TestSupport::writeFile(lawDir + "/.zvindex/content.db", "index");
        TestSupport::writeFile(lawDir + "/.zvrunning", "");
    }
    // Every file below `folder`, relative, with its bytes.
    static QMap<QString, QByteArray> tree(const QString &folder)
    {
        QMap<QString, QByteArray> out;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            out.insert(QDir(folder).relativeFilePath(path), TestSupport::readFile(path));
        }
        return out;
    }
};

int importWithLibrary(const QString &file, const ServerSettings &target, const QString &share, QString *err = nullptr,
                      qint64 fileSizeLimit = 0)
{
    QProcess tool;
    if (fileSizeLimit > 0)
        tool.setChildProcessModifier([fileSizeLimit] {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &rl);
        });
    tool.start(ZELVORA_MKDB, {"--import", file, "--server", QStringLiteral("host=%1 user=zv dbname=%2").arg(target.host, target.database),
                              "--library", share});
    if (!tool.waitForFinished(120000)) return -1;
    if (err) *err = QString::fromUtf8(tool.readAllStandardError());
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

QString countOf(const ServerSettings &target, const char *table)
{
    AdoConnection dst;
    dst.openServer(target);
    AdoQuery q(dst);
    q.open(QStringLiteral("select count(*) from %1").arg(QLatin1String(table)));
    return q.fieldAsString(0);
}

} // namespace

void TestCatalogue::importCopiesTheLibraryFolder()
{
    if (!TestSupport::onServer()) QSKIP("the import into a server");
    FileLibrary lib;
    const ServerSettings target = TestSupport::freshServerDatabase();
    const QString share = lib.tmp.path() + "/share/单位/Law"; // its parents are made too
    QString err;
    QCOMPARE(importWithLibrary(lib.file, target, share, &err), 0);
    QVERIFY2(err.contains(QStringLiteral("已经复制 2 个文件")) && err.contains(QStringLiteral("2/2 个文件")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("已经导入 3 个类别和 2 个文件")), qPrintable(err));

    // Every document, byte for byte, at its place; not the program's own entries.
    QMap<QString, QByteArray> expected = FileLibrary::tree(lib.lawDir);
    expected.remove(".zvindex/content.db");
    expected.remove(".zvrunning");
    QCOMPARE(FileLibrary::tree(share), expected);
    QVERIFY(expected.contains("通知公告/2024年/关于做好安全生产工作的通知.txt"));
    // The source is left as it was.
    QVERIFY(QFileInfo::exists(lib.lawDir + "/.zvindex/content.db"));

    // A clerk with the server and the share finds every row's file: the library check is clean.
    AdoConnection clerk;
    clerk.openServer(target);
    QVERIFY(LibraryCheck(clerk, share).Check().clean());

    // A catalogue that holds rows is never imported into, and no file is copied for it.
    const QString second = lib.tmp.path() + "/share2";
    QCOMPARE(importWithLibrary(lib.file, target, second, &err), 1);
    QVERIFY(!QFileInfo::exists(second));
}

void TestCatalogue::importCopyRefusals_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("said");
    QTest::newRow("target not empty") << "full" << "不是空的";
    QTest::newRow("target inside the library") << "inside" << "相互包含";
    QTest::newRow("library in use") << "in use" << "正在被";
    QTest::newRow("a change left half-done") << "intent" << "没有完成的修改";
    QTest::newRow("disk full while copying") << "full disk" << "没有复制完整";
}

void TestCatalogue::importCopyRefusals()
{
    if (!TestSupport::onServer()) QSKIP("the import into a server");
    QFETCH(QString, situation);
    QFETCH(QString, said);
    FileLibrary lib;
    const ServerSettings target = TestSupport::freshServerDatabase();
    QString share = lib.tmp.path() + "/share";
    std::optional<Journal::Intent> intent;
    qint64 limit = 0;
    if (situation == "full") TestSupport::writeFile(share + "/别人的.txt", "keep");
    else if (situation == "inside") share = lib.lawDir + "/share";
    else if (situation == "in use") LibraryRecovery::HoldLibrary(lib.lawDir);
    else if (situation == "intent") intent.emplace(lib.lawDir, "delete-doc", Journal::Fields{{"id", "1"}});
    else if (situation == "full disk") limit = 100 * 1024; // the 300 KB minutes do not fit
    QString err;
    const int code = importWithLibrary(lib.file, target, share, &err, limit);
    LibraryRecovery::ReleaseLibrary();
    QCOMPARE(code, 1);
    QVERIFY2(err.contains(said), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("没有导入任何数据")), qPrintable(err));
    // Nothing on the server, nothing left at the target but what was there.
    QCOMPARE(countOf(target, "LawInfo"), QString("0"));
    QCOMPARE(countOf(target, "LawType"), QString("1"));
    if (situation == "full") QCOMPARE(FileLibrary::tree(share), (QMap<QString, QByteArray>{{"别人的.txt", "keep"}}));
    else QVERIFY(!QFileInfo::exists(share));
    // Once the cause is gone, the same command goes through.
    if (intent) intent->finish();
    if (situation == "full" || situation == "inside") share = lib.tmp.path() + "/share-new";
    QCOMPARE(importWithLibrary(lib.file, target, share, &err), 0);
    QCOMPARE(countOf(target, "LawInfo"), QString("2"));
}

void TestCatalogue::watcherReportsOnlyOtherProgramsChanges()
{
    AppFixture f;
    QDir().mkpath(f.lawDir());
    AdoConnection other;
    // The other program is just a second connection in this same process, so the watcher has to
    // tell changes apart by connection.
    f.openAnother(other);
    CatalogueWatcher watcher(f.db(), 100);
    QSignalSpy changed(&watcher, &CatalogueWatcher::changed);
    // The program's own change is not reported.
    CategoryService(f.db(), f.lawDir()).Add("0", QString(), "甲");
    // A check that nothing happens needs a full wait; 600 is six times the 100 given to the
    // watcher.
    QVERIFY(!changed.wait(600));
    // Another program's is, within moments.
    CategoryService(other, f.lawDir()).Add("0", QString(), "乙");
    QVERIFY(changed.wait(5000));
    changed.clear();
    DocumentService(other, f.lawDir()).Record("a.txt", "0", "", "", "", "", "");
    QVERIFY(changed.wait(5000));
}

void TestCatalogue::serverSettings_data()
{
    QTest::addColumn<QByteArray>("ini");
    // Holds one of three things: nothing when no server is set, the text of describe(), or
    // "error:" followed by the beginning of the expected message. In the error rows the timeout
    // column is not looked at.
    QTest::addColumn<QString>("described"); // or the error
    QTest::addColumn<int>("lockTimeout");
    QTest::newRow("none") << QByteArray("[Config]\r\nLawDir=x\r\n") << "" << 10000;
    QTest::newRow("host and database") << QByteArray("[Server]\r\nDriver=QPSQL\r\nHost=db.office\r\nPort=5433\r\n"
                                                     "Database=law\r\nUser=clerk\r\nLockTimeout=2500\r\n")
                                       << "服务器“db.office:5433”上的数据库“law”" << 2500;
    // Section, key and driver names are accepted in small letters, and without a LockTimeout the
    // value is 10000.
    QTest::newRow("service") << QByteArray("[server]\r\ndriver=qpsql\r\nService=office\r\n") << "数据库服务“office”" << 10000;
    QTest::newRow("password") << QByteArray("[Server]\r\nDriver=QPSQL\r\nPassword=x\r\n")
                              << "error:“LawConfig.ini”中不能保存数据库密码" << 0;
    QTest::newRow("other driver") << QByteArray("[Server]\r\nDriver=QMYSQL\r\n") << "error:不支持数据库驱动“QMYSQL”" << 0;
    QTest::newRow("bad timeout") << QByteArray("[Server]\r\nDriver=QPSQL\r\nLockTimeout=soon\r\n")
                                 << "error:服务器设置“LockTimeout”的值“soon”无效" << 0;
    // In a connection string a space starts the next setting, so a service name with a space in it
    // would bring in a host of its own and has to be refused.
    QTest::newRow("service with a space") << QByteArray("[Server]\r\nDriver=QPSQL\r\nService=a host=evil\r\n")
                                          << "error:服务器设置中的服务名称" << 0;
}

void TestCatalogue::serverSettings()
{
    // The settings do not depend on the engine, so running this once, with the library file, is
    // enough.
    if (TestSupport::onServer()) QSKIP("no catalogue involved");
    QFETCH(QByteArray, ini);
    QFETCH(QString, described);
    QFETCH(int, lockTimeout);
    QTemporaryDir tmp;
    TestSupport::writeFile(tmp.path() + "/LawConfig.ini", ini);
    try {
        const ServerSettings s = ServerSettings::fromIni(tmp.path() + "/LawConfig.ini");
        // Reached when no error was thrown, so a row that expects one fails here.
        QVERIFY2(!described.startsWith("error:"), qPrintable(described));
        QCOMPARE(s.isSet() ? s.describe() : QString(), described);
        QCOMPARE(s.lockTimeoutMs, lockTimeout);
    } catch (const ZError &e) {
        // mid(6) cuts off "error:". Comparing just the start lets a row leave out the rest of a
        // long message.
        QVERIFY2(described.startsWith("error:") && e.message().startsWith(described.mid(6)), qPrintable(e.message()));
    }
}

int main(int argc, char **argv)
{
    // Comes before anything from the test framework, which would not understand the clerk's
    // arguments and would mix its own report into the lines that race() reads.
    if (argc > 1 && qstrcmp(argv[1], "--clerk") == 0) return clerkMain(argc, argv);
    TestCatalogue tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::runCoreTestsOnBothEngines(&tc, argc, argv);
}

#include "tst_catalogue.moc"
