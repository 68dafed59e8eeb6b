// An office's library: several programs on one catalogue (the file or the server) and one library
// folder. The import follows the configured catalogue; every change is announced; a document
// deleted by one clerk while another edits it; a server that restarts or stops answering.
#include "TestSupport.h"

#include "categories/CategoryService.h"
#include "library/DocumentService.h"
#include "library/ImportService.h"
#include "library/LibraryCheck.h"
#include "search/ContentIndex.h"
#include "search/SearchService.h"
#include "storage/CatalogueWatcher.h"
#include "storage/Errors.h"
#include "storage/Journal.h"
#include "storage/LawDatabase.h"
#include "storage/TextCodec.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using TestSupport::AppFixture;
using TestSupport::writeFile;

namespace {

// Texts in the style of the offices' notices: a head, a number, a title, the unit and the date.
QByteArray notice(const QString &unit, const QString &number, const QString &title, const QString &date)
{
    return Gbk::fromUnicode(QStringLiteral("%1文件\n%2\n%3\n各有关单位：\n现将有关事项通知如下。\n%1\n%4\n")
                                .arg(unit, number, title, date));
}

// A PostgreSQL of this test's own, for what must not happen to the one the other test programs
// share: a restart, a stop. Its cluster lies in a temporary folder and goes with it.
class PrivateServer {
public:
    PrivateServer()
    {
        // The server runs as its own user, who must reach the cluster's folder.
        QFile::setPermissions(m_tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                | QFileDevice::ReadOther | QFileDevice::ExeOther);
        m_dir = m_tmp.path() + QStringLiteral("/pg");
        const int rc = QProcess::execute(QStringLiteral(ZELVORA_SOURCE_DIR "/scripts/pg-test-server.sh"),
                                         {QStringLiteral("start"), m_dir});
        m_socket = QString::fromUtf8(TestSupport::readFile(m_dir + QStringLiteral("/ready"))).trimmed();
        if (rc != 0 || m_socket.isEmpty()) return;
        const QString connection = QStringLiteral("host=%1 user=zv dbname=postgres").arg(m_socket);
        m_ok = QProcess::execute(QStringLiteral(ZELVORA_MKDB), {QStringLiteral("--server"), connection}) == 0;
    }
    ~PrivateServer()
    {
        resume();
        QProcess::execute(QStringLiteral(ZELVORA_SOURCE_DIR "/scripts/pg-test-server.sh"), {QStringLiteral("stop"), m_dir});
    }
    bool ok() const { return m_ok; }
    ServerSettings settings() const
    {
        ServerSettings s;
        s.driver = QStringLiteral("QPSQL");
        s.host = m_socket;
        s.user = QStringLiteral("zv");
        s.database = QStringLiteral("postgres");
        return s;
    }
    bool restart()
    {
        return QProcess::execute(QStringLiteral("runuser"),
                                 {QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                                  QStringLiteral("/usr/lib/postgresql/15/bin/pg_ctl"), QStringLiteral("-D"),
                                  m_dir + QStringLiteral("/data"), QStringLiteral("-w"), QStringLiteral("-m"),
                                  QStringLiteral("fast"), QStringLiteral("restart")})
            == 0;
    }
    // Stops the postmaster and every process of it, as a frozen server machine would be.
    void pause()
    {
        m_stopped = processes();
        for (const pid_t pid : m_stopped) ::kill(pid, SIGSTOP);
    }
    void resume()
    {
        for (const pid_t pid : m_stopped) ::kill(pid, SIGCONT);
        m_stopped.clear();
    }

private:
    // The postmaster of this cluster (from its pid file) and its children, found by parent id.
    QList<pid_t> processes() const
    {
        const QByteArray pidFile = TestSupport::readFile(m_dir + QStringLiteral("/data/postmaster.pid"));
        const pid_t postmaster = pid_t(pidFile.split('\n').value(0).trimmed().toLongLong());
        QList<pid_t> list;
        if (postmaster <= 1) return list;
        list << postmaster;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = pid_t(entry.toLongLong(&number));
            if (!number) continue;
            const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(entry));
            // "pid (name) state ppid ...": the name may hold spaces, so read after its ")".
            const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && pid_t(rest[1].toLongLong()) == postmaster) list << pid;
        }
        return list;
    }

    QTemporaryDir m_tmp;
    QString m_dir, m_socket;
    bool m_ok = false;
    QList<pid_t> m_stopped;
};

} // namespace

class TestSharedLibrary : public QObject {
    Q_OBJECT
private slots:
    void importGoesIntoTheConfiguredCatalogue_data();
    void importGoesIntoTheConfiguredCatalogue();
    void everyDocumentChangeIsAnnounced();
    void editingADeletedDocumentSaysItIsGone();
    void theLaterOfTwoRenamesIsToldTheNameChanged();
    void aPerUserContentIndexLivesInTheUsersCache();
    void aCheckLeavesARunningChangeAlone();
    void aStartSparesAnotherProgramsFileInProgress();
    void watcherHearsAgainAfterAServerRestart();
    void aStoppedServerIsAnsweredWithinTheLimit();
    void connectionFailuresAreToldInChinese();
};

void TestSharedLibrary::importGoesIntoTheConfiguredCatalogue_data()
{
    QTest::addColumn<bool>("intoSubCategory");
    QTest::addColumn<bool>("fromSettings"); // the service finds the catalogue from the settings file
    QTest::newRow("top, the window's catalogue") << false << false;
    QTest::newRow("sub-category, the window's catalogue") << true << false;
    QTest::newRow("top, from the settings") << false << true;
    QTest::newRow("sub-category, from the settings") << true << true;
}

void TestSharedLibrary::importGoesIntoTheConfiguredCatalogue()
{
    QFETCH(bool, intoSubCategory);
    QFETCH(bool, fromSettings);
    AppFixture f;
    QDir().mkpath(f.lawDir());
    // The catalogue holds a category already, so that codes made by the import must follow it.
    CategoryService categories(f.db(), f.lawDir());
    const TMyData law = categories.Add("0", QString(), "法规");
    categories.Add("0", QString(), "通知");

    QTemporaryDir in;
    QDir().mkpath(in.path() + "/2024年");
    writeFile(in.path() + "/招生通知.txt", notice("某县教育局", "某教发〔2024〕3号", "关于做好招生工作的通知", "2024年3月5日"));
    writeFile(in.path() + "/2024年/安全检查.txt",
              notice("某市应急管理局", "某应急〔2024〕12号", "关于开展安全检查的通知", "2024年4月1日"));

    ImportService service = fromSettings ? ImportService(f.lawDir(), f.appDir() + "Law.mdb", f.appDir() + "LawConfig.ini")
                                         : ImportService(f.lawDir(), f.db().source(), f.appDir() + "LawConfig.ini");
    ImportService::ScanOptions options;
    if (intoSubCategory) {
        options.categoryId = law.RowId;
        options.categoryPath = law.RelFolder;
        options.categoryName = "法规";
    }
    options.workers = 2;
    std::vector<ImportService::Row> rows = service.Scan({in.path()}, options);
    QCOMPARE(int(rows.size()), 2);
    for (const auto &row : rows) QVERIFY2(row.status == ImportService::Status::Ready, qPrintable(row.reason));
    const ImportService::Report report = service.Import(rows);
    QVERIFY2(report.failed.empty(), qPrintable(report.Text()));
    QCOMPARE(int(report.added.size()), 2);

    // Every row is in the catalogue the window works on, with its details, and its file is there.
    const QList<QStringList> docs = f.rows("select FileName, CallUnit, CallCode, CallDate, Path, ObjName from LawInfo order by FileName");
    QCOMPARE(docs.size(), 2);
    const QString base = intoSubCategory ? QStringLiteral("法规") : QString();
    QCOMPARE(docs[0].value(0), QString("安全检查.txt"));
    QCOMPARE(docs[0].value(1), QString("某市应急管理局"));
    QCOMPARE(docs[0].value(2), QString("某应急〔2024〕12号"));
    QCOMPARE(docs[0].value(3), QString("20240401"));
    QCOMPARE(docs[0].value(4), base.isEmpty() ? QString("2024年") : base + "\\2024年");
    QCOMPARE(docs[1].value(0), QString("招生通知.txt"));
    QCOMPARE(docs[1].value(1), QString("某县教育局"));
    QCOMPARE(docs[1].value(4), base);
    QVERIFY(QFileInfo::exists(f.lawDir() + (base.isEmpty() ? "" : "/" + base) + "/招生通知.txt"));
    QVERIFY(QFileInfo::exists(f.lawDir() + (base.isEmpty() ? "" : "/" + base) + "/2024年/安全检查.txt"));
    // The sub-folder's category is the catalogue's, with a code of its own after the others.
    const QList<QStringList> made = f.rows("select ObjName, ParentID from LawType where Objjc = ?", {QStringLiteral("2024年")});
    QCOMPARE(made.size(), 1);
    QCOMPARE(made[0].value(0), intoSubCategory ? law.TypeCode + "01" : QString("03"));
    QCOMPARE(made[0].value(1), intoSubCategory ? law.RowId : QString("0"));
    // The document's code is that of its category.
    QCOMPARE(docs[0].value(5), made[0].value(0));

    if (f.server().isSet()) {
        // The clerk's own library file beside the program got nothing.
        AdoConnection local;
        local.open(f.appDir() + "Law.mdb");
        AdoQuery q(local);
        q.open("select (select count(*) from LawInfo), (select count(*) from LawType)");
        QCOMPARE(q.fieldAsString(0), QString("0"));
        QCOMPARE(q.fieldAsString(1), QString("1"));
    }
}

void TestSharedLibrary::everyDocumentChangeIsAnnounced()
{
    AppFixture f;
    QDir().mkpath(f.lawDir());
    DocumentService mine(f.db(), f.lawDir());
    writeFile(f.lawDir() + "/a.txt", "a");
    const QString id = mine.Record("a.txt", "0", "", "某县教育局", "", "", "");
    AdoConnection other;
    f.openAnother(other);
    CatalogueWatcher watcher(f.db(), 100);
    QSignalSpy changed(&watcher, &CatalogueWatcher::changed);
    QVERIFY(!changed.wait(400));

    // A change of the details.
    QVERIFY(DocumentService(other, f.lawDir()).ChangeDetails(id, "招生", "某市教育局", "某教〔2024〕1号", "2024"));
    QVERIFY(changed.wait(5000));
    QCOMPARE(f.rows("select CallUnit from LawInfo where ID = ?", {id}).value(0).value(0), QString("某市教育局"));

    // A replace: the file and the row's details anew.
    changed.clear();
    QTemporaryDir src;
    writeFile(src.path() + "/a.txt", "new bytes");
    DocumentService::AddRequest request{src.path() + "/a.txt", "0", QString(), "", "某省教育厅", "", "2024"};
    const DocumentService::AddResult r = DocumentService(other, f.lawDir()).Add(request, [] { return true; });
    QCOMPARE(int(r.outcome), int(DocumentService::AddOutcome::Replaced));
    QVERIFY(changed.wait(5000));
    QCOMPARE(f.rows("select CallUnit from LawInfo where ID = ?", {id}).value(0).value(0), QString("某省教育厅"));

    // A plain statement outside a change (the kind the checks and repairs run) is told as well.
    changed.clear();
    AdoQuery q(other);
    q.exec("update LawInfo set QueryWord = ? where ID = ?", {QStringLiteral("开学"), id});
    QVERIFY(changed.wait(5000));
}

void TestSharedLibrary::editingADeletedDocumentSaysItIsGone()
{
    AppFixture f;
    QDir().mkpath(f.lawDir());
    writeFile(f.lawDir() + "/a.txt", "a");
    const QString id = DocumentService(f.db(), f.lawDir()).Record("a.txt", "0", "", "某县教育局", "", "", "");
    AdoConnection other;
    f.openAnother(other);
    DocumentService(other, f.lawDir()).Delete(id);
    QVERIFY(!DocumentService(f.db(), f.lawDir()).ChangeDetails(id, "", "某市教育局", "", ""));
    QCOMPARE(f.rows("select count(*) from LawInfo").value(0).value(0), QString("0"));
    QVERIFY(DocumentService::DocumentGoneText("a.txt").contains("已经被其他用户删除"));
}

void TestSharedLibrary::theLaterOfTwoRenamesIsToldTheNameChanged()
{
    AppFixture f;
    QDir().mkpath(f.lawDir());
    const TMyData seen = CategoryService(f.db(), f.lawDir()).Add("0", QString(), "通知公告");
    writeFile(f.lawDir() + "/通知公告/a.txt", "a");
    AdoConnection other;
    f.openAnother(other);
    // Both clerks read the category as 通知公告; the other one renames it first.
    CategoryService(other, f.lawDir()).Rename(seen.RowId, "通知", seen.RelFolder, "通知");
    try {
        CategoryService(f.db(), f.lawDir()).Rename(seen.RowId, "公告", seen.RelFolder, "公告");
        QFAIL("the later rename won silently");
    } catch (const ZError &e) {
        QCOMPARE(e.message(), CategoryService::RenamedMeanwhileText("通知公告", "通知"));
    }
    QCOMPARE(f.rows("select Objjc from LawType where ObjID = ?", {seen.RowId}).value(0).value(0), QString("通知"));
    QCOMPARE(TestSupport::readFile(f.lawDir() + "/通知/a.txt"), QByteArray("a"));
    QVERIFY(!QFileInfo::exists(f.lawDir() + "/公告"));
    // Read again, the rename goes through.
    CategoryService(f.db(), f.lawDir()).Rename(seen.RowId, "公告", "通知", "公告");
    QCOMPARE(TestSupport::readFile(f.lawDir() + "/公告/a.txt"), QByteArray("a"));
}

void TestSharedLibrary::aPerUserContentIndexLivesInTheUsersCache()
{
    AppFixture f;
    QDir().mkpath(f.lawDir());
    writeFile(f.lawDir() + "/招生.txt", notice("某县教育局", "某教发〔2024〕3号", "关于做好招生工作的通知", "2024年3月5日"));
    DocumentService(f.db(), f.lawDir()).Record("招生.txt", "0", "", "某县教育局", "", "", "");
    FullText::ContentIndex::SetEnabled(true);
    FullText::ContentIndex::SetPerUser(true);
    auto index = FullText::ContentIndex::ForLibrary(f.lawDir());
    SearchService(f.db(), f.lawDir()).RefreshContentIndex();
    index->WaitIdle();
    QVERIFY(index->Ready());
    const QString file = FullText::ContentIndex::FileFor(f.lawDir());
    QVERIFY2(file.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/"), qPrintable(file));
    QVERIFY(QFileInfo(file).isFile());
    // Nothing of it is written into the shared library folder.
    QVERIFY(!QFileInfo::exists(f.lawDir() + "/" + FullText::ContentIndex::FolderName()));
    const auto kept = index->MayContain({QStringLiteral("招生")}, FullText::IndexRows::One(1, QString(), QStringLiteral("招生.txt")));
    QVERIFY(kept && kept->size() == 1 && (*kept)[0]);
    index.reset();
    FullText::ContentIndex::ShutdownAll();
    FullText::ContentIndex::SetPerUser(false);
    FullText::ContentIndex::SetEnabled(false);
}

void TestSharedLibrary::aCheckLeavesARunningChangeAlone()
{
    AppFixture f;
    const qint64 a = f.addType(0, "A", "01");
    f.addDoc(a, "通知.txt", "A", "01", "某县人民政府");
    writeFile(f.lawDir() + "/A/通知.txt", "notice");
    // Another program renames A to B: its intent is held, the folder renamed, the rows not yet.
    Journal::Intent running(f.lawDir(), "rename-type", {{"id", QString::number(a)}, {"name", "B"}, {"old", "A"}, {"new", "B"}});
    QVERIFY(QDir(f.lawDir()).rename("A", "B"));
    const LibraryCheck::Report r = LibraryCheck(f.db(), f.lawDir()).Check();
    QVERIFY(r.rowsWithoutFiles.empty());
    QVERIFY(r.foldersWithoutCategories.empty());
    QVERIFY(r.filesWithoutRows.empty());
    QCOMPARE(f.rows("select CallUnit from LawInfo").value(0).value(0), QString("某县人民政府"));
    // Once the change is over, the check sees the library as it is again.
    running.finish();
    const LibraryCheck::Report after = LibraryCheck(f.db(), f.lawDir()).Check();
    QCOMPARE(int(after.rowsWithoutFiles.size()), 1);
    QCOMPARE(int(after.foldersWithoutCategories.size()), 1);
}

void TestSharedLibrary::aStartSparesAnotherProgramsFileInProgress()
{
    AppFixture f;
    QDir().mkpath(f.lawDir() + "/A");
    const QString inProgress = f.lawDir() + "/A/.zelvora-0123456789ab";
    const QString stale = f.lawDir() + "/A/.zelvora-ba9876543210";
    writeFile(inProgress, "being written by another clerk");
    writeFile(stale, "left hours ago");
    {
        QFile old(stale);
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-7200), QFileDevice::FileModificationTime));
    }
    // Another program works in the library: a start after an unclean end keeps its fresh entry.
    LibraryRecovery::HoldLibrary(f.lawDir());
    QVERIFY(LibraryRecovery::OthersOnLibrary(f.lawDir()));
    const LibraryRecovery::Result r = LibraryRecovery::Run(f.db(), f.lawDir(), {}, 0, true);
    QCOMPARE(r.swept, 1);
    QCOMPARE(TestSupport::readFile(inProgress), QByteArray("being written by another clerk"));
    QVERIFY(!QFileInfo::exists(stale));
    // The marker is none of the library's documents.
    QVERIFY(LibraryCheck(f.db(), f.lawDir()).Check().filesWithoutRows.empty());
    // Alone on the library, whatever is left is a leftover of the ended program.
    LibraryRecovery::ReleaseLibrary();
    QVERIFY(!LibraryRecovery::OthersOnLibrary(f.lawDir()));
    QCOMPARE(LibraryRecovery::Run(f.db(), f.lawDir(), {}, 0, true).swept, 1);
    QVERIFY(!QFileInfo::exists(inProgress));
}

void TestSharedLibrary::watcherHearsAgainAfterAServerRestart()
{
    if (!TestSupport::onServer()) QSKIP("a server only");
    PrivateServer server;
    if (!server.ok()) QSKIP("no PostgreSQL of this test's own could be started");
    QTemporaryDir lib;
    AdoConnection idle, busy;
    idle.openServer(server.settings());
    busy.openServer(server.settings());
    CatalogueWatcher watcher(idle, 100);
    QSignalSpy changed(&watcher, &CatalogueWatcher::changed);
    CategoryService(busy, lib.path()).Add("0", QString(), "甲");
    QVERIFY(changed.wait(5000));

    QVERIFY(server.restart());
    changed.clear();
    // The busy clerk's next change reconnects; the idle one must hear of it all the same.
    CategoryService(busy, lib.path()).Add("0", QString(), "乙");
    QElapsedTimer t;
    t.start();
    // The change made while the watcher was deaf is read in once it is back...
    while (changed.isEmpty() && t.elapsed() < 15000) changed.wait(200);
    QVERIFY2(!changed.isEmpty(), "the watcher did not come back after the restart");
    QCOMPARE(int(CategoryService(idle, lib.path()).LoadTree().nodes.size()), 2);
    // ...and it listens again.
    changed.clear();
    CategoryService(busy, lib.path()).Add("0", QString(), "丙");
    QVERIFY(changed.wait(5000));
}

void TestSharedLibrary::aStoppedServerIsAnsweredWithinTheLimit()
{
    if (!TestSupport::onServer()) QSKIP("a server only");
    PrivateServer server;
    if (!server.ok()) QSKIP("no PostgreSQL of this test's own could be started");
    QTemporaryDir lib;
    ServerSettings s = server.settings();
    s.lockTimeoutMs = 500;
    s.statementTimeoutMs = 1000; // the limit is the lock wait and 5 s more: 5.5 s, and 3 s of grace
    s.connectTimeoutS = 2;
    AdoConnection db;
    db.openServer(s);
    CategoryService categories(db, lib.path());
    categories.Add("0", QString(), "甲");

    server.pause();
    QElapsedTimer t;
    t.start();
    try {
        categories.Add("0", QString(), "乙");
        server.resume();
        QFAIL("no error while the server was stopped");
    } catch (const ZDatabaseError &e) {
        QVERIFY2(e.message().startsWith("与数据库服务器的连接已经断开"), qPrintable(e.message()));
    }
    const qint64 waited = t.elapsed();
    QVERIFY2(waited < 5500 + AdoConnection::kServerGraceMs + 2000, qPrintable(QString::number(waited)));
    // Opening again while it is still stopped is bounded by the connection timeout.
    t.restart();
    try {
        categories.LoadTree();
        server.resume();
        QFAIL("no error while the server was stopped");
    } catch (const ZDatabaseError &e) {
        QVERIFY2(e.message().contains("没有响应") || e.message().contains("没有运行"), qPrintable(e.message()));
    }
    QVERIFY2(t.elapsed() < 2000 * 2 + 2000, qPrintable(QString::number(t.elapsed())));
    server.resume();
    QVERIFY(!QFileInfo::exists(lib.path() + "/乙"));
    // Back again: the next operation reconnects and works.
    categories.Add("0", QString(), "乙");
    QCOMPARE(int(categories.LoadTree().nodes.size()), 2);
}

void TestSharedLibrary::connectionFailuresAreToldInChinese()
{
    if (!TestSupport::onServer()) QSKIP("a server only");
    AppFixture f;
    const ServerSettings good = f.server();
    auto failure = [](const ServerSettings &s) {
        AdoConnection db;
        try {
            db.openServer(s);
        } catch (const ZDatabaseError &e) {
            return e.message();
        }
        return QString();
    };
    ServerSettings s = good;
    s.database = QStringLiteral("no_such_catalogue");
    QVERIFY2(failure(s).contains("服务器上没有数据库“no_such_catalogue”"), qPrintable(failure(s)));
    s = good;
    s.user = QStringLiteral("nobody_here");
    QVERIFY2(failure(s).contains("服务器上没有用户“nobody_here”"), qPrintable(failure(s)));
    s = good;
    s.host = QDir::tempPath() + QStringLiteral("/no-server-here");
    QVERIFY2(failure(s).contains("没有运行或无法到达"), qPrintable(failure(s)));
    QVERIFY(failure(good).isEmpty());
}

ZELVORA_CORE_TEST_MAIN_BOTH_ENGINES(TestSharedLibrary)
#include "tst_sharedlibrary.moc"
