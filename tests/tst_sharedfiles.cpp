// A library folder shared by several clerks: what the program creates takes the folder's group and
// group rights whatever the clerk's umask, a replaced file keeps its own, and the library check
// names what a clerk cannot read or replace. Two system users on one library (made here as root,
// under CI only) add, read and replace each other's documents.
#include "TestSupport.h"

#include "categories/CategoryService.h"
#include "library/DocumentService.h"
#include "library/LibraryCheck.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/LawDatabase.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct stat statOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) qFatal("no %s", qPrintable(path));
    return st;
}

mode_t modeOf(const QString &path)
{
    return statOf(path).st_mode & 07777;
}

void setMode(const QString &path, mode_t mode)
{
    if (::chmod(QFile::encodeName(path).constData(), mode) != 0) qFatal("chmod %s", qPrintable(path));
}

// The umask for one test, given back at its end.
struct Umask {
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

// ---- one clerk: a child process run as another system user ----

// --clerk APPDIR OP ARGS...: prints "ok <value>" or "error <message>".
int clerkMain(int argc, char **argv)
{
    TestSupport::isolate();
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString appDir = a.value(2), op = a.value(3);
    const QString lawDir = appDir + QStringLiteral("/Law");
    try {
        AdoConnection db;
        db.open(appDir + QStringLiteral("/Law.mdb"));
        QString out;
        if (op == QLatin1String("category")) {
            out = CategoryService(db, lawDir).Add(QStringLiteral("0"), QString(), a.value(4)).RowId;
        } else if (op == QLatin1String("add")) {
            // add CATEGORY-ID CATEGORY-FOLDER SOURCE: a file of that name there is replaced.
            DocumentService::AddRequest r;
            r.categoryId = a.value(4);
            r.categoryPath = a.value(5);
            r.source = a.value(6);
            const auto added = DocumentService(db, lawDir).Add(r, [] { return true; });
            out = QString::number(int(added.outcome));
        } else if (op == QLatin1String("read")) {
            out = QString::fromUtf8(FolderOps::ReadFileChecked(a.value(4)));
        } else if (op == QLatin1String("check")) {
            QStringList lines;
            for (const auto &e : LibraryCheck(db, lawDir).Check().unusableEntries) lines << e.relPath + QLatin1Char('|') + e.reason;
            out = lines.join(QLatin1Char(';'));
        }
        std::printf("ok %s\n", out.toUtf8().constData());
    } catch (const ZError &e) {
        std::printf("error %s\n", e.message().toUtf8().constData());
    }
    return 0;
}

} // namespace

class TestSharedFiles : public QObject {
    Q_OBJECT

private slots:
    // What each kind of new entry gets in a folder of each mode, with umask 077.
    void newEntries_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("subfolderMode");
        QTest::newRow("shared, setgid") << 02770 << 0660 << 02770;
        QTest::newRow("shared, no setgid") << 0770 << 0660 << 0770;
        QTest::newRow("group may read") << 02750 << 0640 << 02750;
        QTest::newRow("private") << 0700 << 0600 << 0700;
    }
    void newEntries()
    {
        QFETCH(int, folderMode);
        QFETCH(int, fileMode);
        QFETCH(int, subfolderMode);
        QTemporaryDir tmp;
        const QString lib = tmp.path() + QStringLiteral("/资料库");
        QVERIFY(QDir().mkdir(lib));
        setMode(lib, mode_t(folderMode));
        // Outside material as a clerk brings it: private files in a private folder.
        const QString outside = tmp.path() + QStringLiteral("/外来");
        QVERIFY(QDir().mkpath(outside + QStringLiteral("/通知.files")));
        TestSupport::writeFile(outside + QStringLiteral("/通知.txt"), "通知");
        TestSupport::writeFile(outside + QStringLiteral("/通知.files/图.png"), "png");
        setMode(outside + QStringLiteral("/通知.txt"), 0600);
        setMode(outside + QStringLiteral("/通知.files/图.png"), 0600);
        setMode(outside + QStringLiteral("/通知.files"), 0700);

        Umask mask(077);
        QString error;
        QVERIFY2(FolderOps::MakeFolderPath(lib + QStringLiteral("/法规/税务"), &error), qPrintable(error));
        QVERIFY(FolderOps::MakeFolder(lib + QStringLiteral("/政策")));
        FolderOps::WriteFileChecked(lib + QStringLiteral("/法规/页面.htm"), "<p>页</p>");
        FolderOps::CopyFileChecked(outside + QStringLiteral("/通知.txt"), lib + QStringLiteral("/法规/通知.txt"));
        const auto report = FolderOps::CopyFolderTree(outside + QStringLiteral("/通知.files"),
                                                      lib + QStringLiteral("/法规/通知.files"), true);
        QVERIFY(report.complete());

        for (const char *folder : {"/法规", "/法规/税务", "/政策", "/法规/通知.files"})
            QCOMPARE(int(modeOf(lib + QString::fromUtf8(folder))), subfolderMode);
        for (const char *file : {"/法规/页面.htm", "/法规/通知.txt", "/法规/通知.files/图.png"})
            QCOMPARE(int(modeOf(lib + QString::fromUtf8(file))), fileMode);
        // The outside material itself is left as it was.
        QCOMPARE(int(modeOf(outside + QStringLiteral("/通知.txt"))), 0600);
    }

    // A replaced file keeps its group and permissions: another clerk's file stays as shared as it was.
    void replacedFileKeepsItsMode()
    {
        QTemporaryDir tmp;
        setMode(tmp.path(), 02770);
        const QString file = tmp.path() + QStringLiteral("/通知.txt");
        TestSupport::writeFile(file, "old");
        setMode(file, 0640);
        Umask mask(077);
        FolderOps::WriteFileChecked(file, "new");
        QCOMPARE(int(modeOf(file)), 0640);
        QCOMPARE(FolderOps::ReadFileChecked(file), QByteArray("new"));
    }

    // The folder's group, as a setgid folder gives, also where the system would give the clerk's own.
    void folderGroup()
    {
        if (::geteuid() != 0) QSKIP("giving a folder another group needs root here");
        const struct group *other = ::getgrnam("nogroup");
        if (!other) QSKIP("no group 'nogroup'");
        QTemporaryDir tmp;
        const QString lib = tmp.path() + QStringLiteral("/资料库");
        QVERIFY(QDir().mkdir(lib));
        QCOMPARE(::chown(QFile::encodeName(lib).constData(), uid_t(-1), other->gr_gid), 0);
        setMode(lib, 0770); // no setgid: the program gives the group itself
        Umask mask(077);
        QVERIFY(FolderOps::MakeFolder(lib + QStringLiteral("/政策")));
        FolderOps::WriteFileChecked(lib + QStringLiteral("/政策/a.txt"), "a");
        QCOMPARE(statOf(lib + QStringLiteral("/政策")).st_gid, other->gr_gid);
        QCOMPARE(statOf(lib + QStringLiteral("/政策/a.txt")).st_gid, other->gr_gid);
        QCOMPARE(int(modeOf(lib + QStringLiteral("/政策/a.txt"))), 0660);
    }

    // Two clerks, two system users with umask 077, one library folder: each reads and replaces what
    // the other added; a file written past the program is named by the check with its reason.
    void twoClerks()
    {
        if (::geteuid() != 0 || qgetenv("CI") != "true")
            QSKIP("two system users are made only as root under CI (CI=true): the two-clerk case is skipped");
        const QString suffix = QString::number(::getpid());
        const QString group = QStringLiteral("zvoffice") + suffix, clerkA = QStringLiteral("zvclerka") + suffix,
                      clerkB = QStringLiteral("zvclerkb") + suffix;
        auto run = [](const QString &program, const QStringList &args) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(program, args);
            p.waitForFinished(120000);
            return p.exitCode() == 0 && p.exitStatus() == QProcess::NormalExit;
        };
        QVERIFY(run(QStringLiteral("groupadd"), {group}));
        QVERIFY(run(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-G"), group, clerkA}));
        QVERIFY(run(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-G"), group, clerkB}));
        auto cleanup = qScopeGuard([&] {
            run(QStringLiteral("userdel"), {clerkA});
            run(QStringLiteral("userdel"), {clerkB});
            run(QStringLiteral("groupdel"), {group});
        });

        QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/zvshare-XXXXXX"));
        setMode(tmp.path(), 0755);
        const QString appDir = tmp.path() + QStringLiteral("/app");
        const QString lawDir = appDir + QStringLiteral("/Law");
        QVERIFY(QDir().mkpath(lawDir));
        QVERIFY(TestSupport::makeDatabase(appDir + QStringLiteral("/Law.mdb")));
        const struct group *g = ::getgrnam(group.toUtf8().constData());
        QVERIFY(g);
        for (const QString &p : {appDir, lawDir, appDir + QStringLiteral("/Law.mdb")})
            QCOMPARE(::chown(QFile::encodeName(p).constData(), uid_t(-1), g->gr_gid), 0);
        setMode(appDir, 02770);
        setMode(lawDir, 02770);
        setMode(appDir + QStringLiteral("/Law.mdb"), 0660);

        // Each clerk's own folders (the test's isolation, the files it brings) are private.
        auto clerk = [&](const QString &user, const QStringList &args) {
            const QString own = tmp.path() + QLatin1Char('/') + user;
            QDir().mkpath(own);
            run(QStringLiteral("chown"), {user, own});
            setMode(own, 0700);
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("ZELVORA_TEST_ROOT"), own);
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), user, QStringLiteral("--"), QStringLiteral("sh"),
                                                           QStringLiteral("-c"), QStringLiteral("umask 077; exec \"$0\" \"$@\""),
                                                           QCoreApplication::applicationFilePath(), QStringLiteral("--clerk"), appDir}
                                               + args);
            p.waitForFinished(120000);
            return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        };
        auto source = [&](const QString &user, const QString &name, const QByteArray &text) {
            const QString own = tmp.path() + QLatin1Char('/') + user;
            QDir().mkpath(own);
            run(QStringLiteral("chown"), {user, own});
            setMode(own, 0700);
            const QString path = own + QLatin1Char('/') + name;
            TestSupport::writeFile(path, text);
            run(QStringLiteral("chown"), {user, path});
            setMode(path, 0600);
            return path;
        };
        const QString replaced = QString::number(int(DocumentService::AddOutcome::Replaced));
        const QString added = QString::number(int(DocumentService::AddOutcome::Added));

        // Clerk A makes a category and adds a document; B reads it and replaces it; A reads B's.
        const QString category = clerk(clerkA, {QStringLiteral("category"), QStringLiteral("通知公告")});
        QVERIFY2(category.startsWith(QLatin1String("ok ")), qPrintable(category));
        const QString id = category.mid(3);
        const QString doc = lawDir + QStringLiteral("/通知公告/通知.txt");
        QCOMPARE(clerk(clerkA, {QStringLiteral("add"), id, QStringLiteral("通知公告"), source(clerkA, QStringLiteral("通知.txt"), "甲的通知")}),
                 QStringLiteral("ok ") + added);
        QCOMPARE(clerk(clerkB, {QStringLiteral("read"), doc}), QStringLiteral("ok 甲的通知"));
        QCOMPARE(clerk(clerkB, {QStringLiteral("add"), id, QStringLiteral("通知公告"), source(clerkB, QStringLiteral("通知.txt"), "乙的通知")}),
                 QStringLiteral("ok ") + replaced);
        QCOMPARE(clerk(clerkA, {QStringLiteral("read"), doc}), QStringLiteral("ok 乙的通知"));
        // B's own document, replaced by A, read by B.
        const QString second = lawDir + QStringLiteral("/通知公告/办法.txt");
        QCOMPARE(clerk(clerkB, {QStringLiteral("add"), id, QStringLiteral("通知公告"), source(clerkB, QStringLiteral("办法.txt"), "乙的办法")}),
                 QStringLiteral("ok ") + added);
        QCOMPARE(clerk(clerkA, {QStringLiteral("add"), id, QStringLiteral("通知公告"), source(clerkA, QStringLiteral("办法.txt"), "甲的办法")}),
                 QStringLiteral("ok ") + replaced);
        QCOMPARE(clerk(clerkB, {QStringLiteral("read"), second}), QStringLiteral("ok 甲的办法"));
        QCOMPARE(statOf(lawDir + QStringLiteral("/通知公告")).st_gid, g->gr_gid);
        QCOMPARE(clerk(clerkA, {QStringLiteral("check")}), QStringLiteral("ok"));
        QCOMPARE(clerk(clerkB, {QStringLiteral("check")}), QStringLiteral("ok"));

        // A file A writes past the program, with umask 077: B's check names it and says why.
        QVERIFY(run(QStringLiteral("runuser"), {QStringLiteral("-u"), clerkA, QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                QStringLiteral("umask 077; echo x > \"$0\""), lawDir + QStringLiteral("/通知公告/私存.txt")}));
        const QString check = clerk(clerkB, {QStringLiteral("check")});
        QVERIFY2(check.startsWith(QStringLiteral("ok 通知公告/私存.txt|本程序不能读取这个文件")), qPrintable(check));
        QVERIFY2(check.contains(clerkA) && check.contains(QStringLiteral("rw-------")), qPrintable(check));
        QVERIFY2(!check.contains(QLatin1Char(';')), qPrintable(check));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--clerk") == 0) return clerkMain(argc, argv);
    TestSharedFiles t;
    return TestSupport::runCoreTests(&t, argc, argv);
}

#include "tst_sharedfiles.moc"
