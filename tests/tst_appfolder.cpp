// Where the application folder is: portable, installed (with and without a database), neither, and
// the one-time take-over of a library that an earlier build kept in its build folder.
#include "TestSupport.h"
#include "storage/AppFolder.h"
#include "storage/IniFile.h"
#include "storage/LawDatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using AppFolder::Mode;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// Every file below `folder` with a hash of its bytes: a tree that must stay as it was.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    // A QMap keeps its keys sorted, so two snapshots compare equal whatever order the iterator
    // walks in. Comparing them reveals added, removed, renamed and changed files, but not empty
    // folders, because only files are listed.
    QMap<QString, QByteArray> out;
    // Hidden and system entries are included so that a dot file left behind by a copy also shows
    // up as a difference.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        out.insert(QDir(folder).relativeFilePath(f), QCryptographicHash::hash(readFile(f), QCryptographicHash::Sha256));
    }
    return out;
}

// Runs the schema tool as a separate process and waits for it. A tool that cannot be started gives
// -2 and one that crashes gives -1, so both come back as false like a non-zero exit. An empty
// `top` is left out of the arguments altogether rather than passed as an empty one.
bool makeDatabase(const QString &path, const QString &top = QString())
{
    QStringList args{path};
    if (!top.isEmpty()) args << top;
    return QProcess::execute(QStringLiteral(ZELVORA_MKDB), args) == 0;
}

// Reads the names in ObjID order, so comparing the result with a list checks the order of creation
// as well as the content. A database fresh from makeDatabase() gives the single top category.
QStringList categoryNames(const QString &db)
{
    AdoConnection c;
    c.open(db);
    AdoQuery q(c);
    q.open(QStringLiteral("select Objjc from LawType order by ObjID"));
    QStringList out;
    for (; !q.eof(); q.next()) out << q.fieldAsString(0);
    return out;
}

// Adds one category and one document row. A fresh database holds one LawType row, so the first
// category added gets ObjID 2, which is the ParentID the document row names. The category's name
// also serves as the document's Path, so the file belongs in a folder of that name.
void addCategory(const QString &db, const QString &name)
{
    AdoConnection c;
    c.open(db);
    AdoQuery q(c);
    q.exec(QStringLiteral("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (0, 1, ?, '01')"), {name});
    q.exec(QStringLiteral("insert into LawInfo (ParentID, FileName, Path, ObjName) values (2, 'x.txt', ?, '01')"), {name});
}

// A folder tree for one case: an installation, a build tree (with an earlier build's library in
// its build folder), or a bare folder, plus the user's data folder.
struct Layout {
    // The order of these members matters: `root` is read from `tmp`, and `user` is built from
    // `root`. The whole tree is deleted when the Layout goes out of scope.
    QTemporaryDir tmp;
    QString root = tmp.path();
    // Only the path is set here. The folder is not created, so a test can tell from its existence
    // whether Resolve() wrote anything.
    QString user = root + QStringLiteral("/home/.local/share/Zelvora");

    // cleanPath() removes the ".." parts in the text alone, so this works before any of the
    // folders exist.
    QString dataOf(const QString &bin) const { return QDir::cleanPath(bin + QLatin1Char('/') + AppFolder::DataFolderFromProgram()); }

    // An installation under root/prefix: the program in bin/, the supplied database in share/.
    QString installed()
    {
        const QString bin = root + QStringLiteral("/prefix/bin");
        QDir().mkpath(dataOf(bin));
        // The QtTest check macros return without a value, which a function returning a QString
        // cannot do, so a failed setup aborts the run instead.
        if (!makeDatabase(dataOf(bin) + QStringLiteral("/Law.mdb"))) qFatal("schema tool failed");
        // No program file is created here; the path is only a string to hand to Resolve().
        return bin + QStringLiteral("/zelvora");
    }
    // A build tree under root/build, marked as one.
    QString buildTree()
    {
        const QString bin = root + QStringLiteral("/build/bin");
        QDir().mkpath(dataOf(bin));
        if (!makeDatabase(dataOf(bin) + QStringLiteral("/Law.mdb"))) qFatal("schema tool failed");
        // This marker is the one difference from installed(). Its first line leads from the
        // marker's own folder to the build folder, and the second line is a note.
        writeFile(dataOf(bin) + QLatin1Char('/') + QLatin1String(AppFolder::kBuildTreeMarker), "../..\nthe build folder\n");
        return bin + QStringLiteral("/zelvora");
    }
    QString buildDir() const { return root + QStringLiteral("/build"); }
    // What an earlier build left in the build folder: a database with a category and a document,
    // the document's file, the settings file.
    void earlierLibrary(const QByteArray &ini = "[Config]\r\nCallUnit=\xb9\xfa\xce\xf1\xd4\xba\r\n")
    {
        // The build folder itself must already exist, so buildTree() has to be called first.
        if (!makeDatabase(buildDir() + QStringLiteral("/Law.mdb"))) qFatal("schema tool failed");
        addCategory(buildDir() + QStringLiteral("/Law.mdb"), QStringLiteral("税务"));
        // The folder name matches the Path that addCategory() stored, and x.txt matches its
        // FileName.
        writeFile(buildDir() + QStringLiteral("/Law/税务/x.txt"), "old document");
        writeFile(buildDir() + QStringLiteral("/Law/税务/a.files/p.png"), "png");
        // Passing an empty `ini` leaves the settings file out, so that a test can write its own.
        // The default bytes are GBK and read back as 国务院.
        if (!ini.isEmpty()) writeFile(buildDir() + QStringLiteral("/LawConfig.ini"), ini);
    }
};

} // namespace

// Each test builds its own Layout, calls AppFolder::Resolve() with a program path and the user
// folder, and checks the returned mode, folder, notice and error before looking at the disk. No
// tree is shared, so the tests do not depend on each other's files.
class TestAppFolder : public QObject {
    Q_OBJECT
private slots:
    void portableWhenTheProgramsFolderHoldsTheDatabase_data()
    {
        QTest::addColumn<bool>("withSupplied");
        QTest::newRow("a folder on a stick") << false;
        // Here two databases are within reach, and the one beside the program has to win over the
        // supplied one.
        QTest::newRow("an installation with a database beside the program") << true;
    }
    void portableWhenTheProgramsFolderHoldsTheDatabase()
    {
        QFETCH(bool, withSupplied);
        Layout l;
        const QString program = withSupplied ? l.installed() : l.root + QStringLiteral("/stick/zelvora");
        const QString dir = QFileInfo(program).absolutePath() + QLatin1Char('/');
        // Needed for both rows: installed() creates the cleaned data path, which does not have to
        // pass through bin/.
        QDir().mkpath(dir);
        QVERIFY(makeDatabase(dir + QStringLiteral("Law.mdb")));
        const AppFolder::Place p = AppFolder::Resolve(program, l.user);
        QCOMPARE(p.mode, Mode::Portable);
        QCOMPARE(p.appDir, dir);
        QVERIFY(p.notice.isEmpty());
        QVERIFY(p.error.isEmpty());
        // Portable mode must leave no trace in the user's home, not even an empty folder.
        QVERIFY(!QFileInfo::exists(l.user));
    }

    void installedStartsFromTheSuppliedDatabase()
    {
        Layout l;
        const QString program = l.installed();
        const QString supplied = l.dataOf(QFileInfo(program).absolutePath()) + QStringLiteral("/Law.mdb");
        const QByteArray suppliedBytes = readFile(supplied);
        const AppFolder::Place p = AppFolder::Resolve(program, l.user);
        QCOMPARE(p.mode, Mode::Installed);
        QCOMPARE(p.appDir, l.user + QLatin1Char('/'));
        QVERIFY(p.error.isEmpty());
        QVERIFY(p.notice.isEmpty());
        // The listing includes hidden entries, so a temporary file left over from the copy would
        // fail the test.
        QCOMPARE(QDir(l.user).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Law.mdb"});
        QCOMPARE(readFile(l.user + QStringLiteral("/Law.mdb")), suppliedBytes);
        QCOMPARE(categoryNames(l.user + QStringLiteral("/Law.mdb")), QStringList{"政策法规"});
        // The copy is the user's to write; the supplied one is never opened.
        addCategory(l.user + QStringLiteral("/Law.mdb"), QStringLiteral("新类别"));
        QCOMPARE(readFile(supplied), suppliedBytes);
    }

    void installedKeepsTheUsersDatabase()
    {
        Layout l;
        const QString program = l.installed();
        QDir().mkpath(l.user);
        QVERIFY(makeDatabase(l.user + QStringLiteral("/Law.mdb")));
        addCategory(l.user + QStringLiteral("/Law.mdb"), QStringLiteral("我的类别"));
        const QMap<QString, QByteArray> before = snapshot(l.user);
        // The second start checks that the first one left nothing behind that makes the next act
        // differently. Comparing hashes also catches a database that was rewritten with the same
        // rows.
        for (int start = 0; start < 2; ++start) {
            const AppFolder::Place p = AppFolder::Resolve(program, l.user);
            QCOMPARE(p.mode, Mode::Installed);
            QVERIFY(p.error.isEmpty() && p.notice.isEmpty());
            QCOMPARE(snapshot(l.user), before);
        }
    }

    void neitherDatabaseNorSuppliedOne()
    {
        Layout l;
        const QString program = l.root + QStringLiteral("/bare/zelvora");
        QDir().mkpath(l.root + QStringLiteral("/bare"));
        const AppFolder::Place p = AppFolder::Resolve(program, l.user);
        // Missing is a mode of its own and not an error: both texts stay empty, and appDir still
        // names the program's folder, with its closing slash.
        QCOMPARE(p.mode, Mode::Missing);
        QCOMPARE(p.appDir, l.root + QStringLiteral("/bare/"));
        QVERIFY(p.error.isEmpty() && p.notice.isEmpty());
        QVERIFY(!QFileInfo::exists(l.user));
        // No empty database may be created in place of the missing one.
        QVERIFY(!QFileInfo::exists(l.root + QStringLiteral("/bare/Law.mdb")));
    }

    void anInstalledProgramTakesOverNothing()
    {
        // Only a build's program looks for a library of an earlier build.
        Layout l;
        const QString program = l.installed();
        // This is the same place relative to the program where a build tree keeps its earlier
        // library, so only the absent marker sets the two cases apart.
        if (!makeDatabase(l.root + QStringLiteral("/prefix/Law.mdb"))) QFAIL("schema tool failed");
        addCategory(l.root + QStringLiteral("/prefix/Law.mdb"), QStringLiteral("税务"));
        const AppFolder::Place p = AppFolder::Resolve(program, l.user);
        QVERIFY(p.notice.isEmpty());
        QCOMPARE(categoryNames(l.user + QStringLiteral("/Law.mdb")), QStringList{"政策法规"});
    }

    void anEarlierBuildsLibraryIsCopiedOnce()
    {
        Layout l;
        const QString program = l.buildTree();
        l.earlierLibrary();
        const QMap<QString, QByteArray> before = snapshot(l.buildDir());

        const AppFolder::Place p = AppFolder::Resolve(program, l.user);
        QCOMPARE(p.mode, Mode::Installed);
        QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
        // The notice has to name both the source and the target folder, so that the user can find
        // either copy.
        QVERIFY(p.notice.contains(l.buildDir()));
        QVERIFY(p.notice.contains(l.user));
        QVERIFY(p.notice.contains(QStringLiteral("复制")));
        QCOMPARE(categoryNames(l.user + QStringLiteral("/Law.mdb")), (QStringList{"政策法规", "税务"}));
        QCOMPARE(readFile(l.user + QStringLiteral("/Law/税务/x.txt")), QByteArray("old document"));
        QCOMPARE(readFile(l.user + QStringLiteral("/Law/税务/a.files/p.png")), QByteArray("png"));
        // The value was written as GBK bytes, so reading it back as 国务院 shows that the copy kept
        // the encoding intact.
        QCOMPARE(IniFile::readString(l.user + QStringLiteral("/LawConfig.ini"), "Config", "CallUnit"), QString("国务院"));
        // Copied, not moved: the build folder is byte for byte as it was.
        QCOMPARE(snapshot(l.buildDir()), before);
        // No scratch entry is left behind.
        QCOMPARE(QDir(l.user).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"Law", "Law.mdb", "LawConfig.ini"}));
        // New rows continue after the old ones.
        {
            // The inner block destroys the query and the connection before Resolve() runs again on
            // the same folder.
            AdoConnection c;
            c.open(l.user + QStringLiteral("/Law.mdb"));
            AdoQuery q(c);
            q.exec(QStringLiteral("insert into LawType (ParentID, ObjType, Objjc, ObjName) values (0, 1, 'n', '02')"));
            q.open(QStringLiteral("select max(ObjID) from LawType"));
            // The top category has ObjID 1 and the copied 税务 has 2, so the next row must get 3.
            QCOMPARE(q.fieldAsString(0), QString("3"));
        }

        // Once: a later start finds the user's database and leaves the earlier library alone.
        addCategory(l.buildDir() + QStringLiteral("/Law.mdb"), QStringLiteral("后来的"));
        writeFile(l.buildDir() + QStringLiteral("/Law/后来的/y.txt"), "later");
        // Taken after the insert above, so the user's own new row is part of what the second start
        // must preserve.
        const QMap<QString, QByteArray> mine = snapshot(l.user);
        const AppFolder::Place again = AppFolder::Resolve(program, l.user);
        QVERIFY(again.notice.isEmpty() && again.error.isEmpty());
        QCOMPARE(snapshot(l.user), mine);
    }

    void theMarkerNamesTheBuildFolder_data()
    {
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<QString>("buildFolder"); // relative to the layout's root
        // The closing slash and the note on the second line must not become part of the folder's
        // path.
        QTest::newRow("two levels up, as CMake writes it") << QByteArray("../../\nnote\n") << "build";
        // Without a usable path the build folder is still expected to be found.
        QTest::newRow("empty marker") << QByteArray() << "build";
        // Counted from the marker's folder, one level more than usual leads to the layout's root,
        // and from there into old-build beside build.
        QTest::newRow("another layout") << QByteArray("../../../old-build\n") << "old-build";
        // The absolute path is ignored and the result is the same as for an empty marker.
        QTest::newRow("an absolute path is not followed") << QByteArray("/nonexistent\n") << "build";
    }
    void theMarkerNamesTheBuildFolder()
    {
        QFETCH(QByteArray, marker);
        QFETCH(QString, buildFolder);
        Layout l;
        const QString program = l.buildTree();
        // Overwrites the marker that buildTree() has just written.
        writeFile(l.dataOf(QFileInfo(program).absolutePath()) + QLatin1Char('/') + QLatin1String(AppFolder::kBuildTreeMarker), marker);
        const QString legacy = l.root + QLatin1Char('/') + buildFolder;
        // old-build does not exist yet, while build does; mkpath() succeeds in both cases.
        QDir().mkpath(legacy);
        QVERIFY(makeDatabase(legacy + QStringLiteral("/Law.mdb")));
        addCategory(legacy + QStringLiteral("/Law.mdb"), QStringLiteral("税务"));
        const AppFolder::Place p = AppFolder::Resolve(program, l.user);
        QVERIFY2(p.notice.contains(legacy), qPrintable(p.notice));
        QCOMPARE(categoryNames(l.user + QStringLiteral("/Law.mdb")), (QStringList{"政策法规", "税务"}));
    }

    void takeOverReplacesNothingThatIsThere()
    {
        // A start cut short after the library folder was placed, or files the user put there.
        Layout l;
        const QString program = l.buildTree();
        l.earlierLibrary();
        // The user folder now has a document and settings but no Law.mdb, and the missing database
        // is what still lets the take-over run.
        writeFile(l.user + QStringLiteral("/Law/税务/x.txt"), "mine");
        writeFile(l.user + QStringLiteral("/LawConfig.ini"), "[Config]\r\nOpenIndex=3\r\n");
        const AppFolder::Place p = AppFolder::Resolve(program, l.user);
        QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
        QVERIFY(!p.notice.isEmpty());
        QCOMPARE(readFile(l.user + QStringLiteral("/Law/税务/x.txt")), QByteArray("mine"));
        // The library folder is merged file by file: x.txt keeps the user's text while the absent
        // p.png is filled in from the earlier library.
        QCOMPARE(readFile(l.user + QStringLiteral("/Law/税务/a.files/p.png")), QByteArray("png"));
        // The settings file is kept as a whole. The earlier CallUnit is not merged into it.
        QCOMPARE(readFile(l.user + QStringLiteral("/LawConfig.ini")), QByteArray("[Config]\r\nOpenIndex=3\r\n"));
        QCOMPARE(categoryNames(l.user + QStringLiteral("/Law.mdb")), (QStringList{"政策法规", "税务"}));
    }

    void takeOverFollowsTheLibraryFolderSetting_data()
    {
        QTest::addColumn<bool>("inside");
        QTest::newRow("a folder inside the build folder moves along") << true;
        QTest::newRow("a folder elsewhere stays where it is") << false;
    }
    void takeOverFollowsTheLibraryFolderSetting()
    {
        QFETCH(bool, inside);
        Layout l;
        const QString program = l.buildTree();
        const QString lib = inside ? l.buildDir() + QStringLiteral("/我的库") : l.root + QStringLiteral("/elsewhere/我的库");
        // The empty argument suppresses the default settings, so LawDir, written next, is the only
        // entry.
        l.earlierLibrary(QByteArray());
        IniFile::writeString(l.buildDir() + QStringLiteral("/LawConfig.ini"), "Config", "LawDir", lib);
        writeFile(lib + QStringLiteral("/税务/z.txt"), "in the named folder");
        const AppFolder::Place p = AppFolder::Resolve(program, l.user);
        QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
        const QString ini = l.user + QStringLiteral("/LawConfig.ini");
        if (inside) {
            QCOMPARE(readFile(l.user + QStringLiteral("/Law/税务/z.txt")), QByteArray("in the named folder"));
            QVERIFY(!QFileInfo::exists(l.user + QStringLiteral("/Law/税务/x.txt"))); // build/Law was not the library
            // The library now lies in the default Law folder below the user's data, so the copied
            // setting must no longer point into the build folder.
            QCOMPARE(IniFile::readString(ini, "Config", "LawDir"), QString());
        } else {
            QVERIFY(!QFileInfo::exists(l.user + QStringLiteral("/Law")));
            // A library outside the build folder is used in place: nothing is copied, the setting
            // keeps its absolute path, and the notice says where the documents are.
            QCOMPARE(IniFile::readString(ini, "Config", "LawDir"), lib);
            QVERIFY(p.notice.contains(lib));
        }
        // In both cases the source folder keeps its file.
        QCOMPARE(readFile(lib + QStringLiteral("/税务/z.txt")), QByteArray("in the named folder"));
    }

    void anUnusedEarlierDatabaseIsNotTakenOver()
    {
        Layout l;
        const QString program = l.buildTree();
        // The earlier database has no added category and no document. Its different top name shows
        // which database the user ends up with: 旧的顶层 would mean it had been taken over.
        QVERIFY(makeDatabase(l.buildDir() + QStringLiteral("/Law.mdb"), QStringLiteral("旧的顶层")));
        const AppFolder::Place p = AppFolder::Resolve(program, l.user);
        QVERIFY(p.notice.isEmpty() && p.error.isEmpty());
        QCOMPARE(categoryNames(l.user + QStringLiteral("/Law.mdb")), QStringList{"政策法规"});
    }

    void anUnreadableEarlierDatabaseIsLeftAndTold()
    {
        Layout l;
        const QString program = l.buildTree();
        // These 4096 equal bytes are not a database. The start must still succeed with the
        // supplied database and mention the file in the notice rather than in the error.
        writeFile(l.buildDir() + QStringLiteral("/Law.mdb"), QByteArray(4096, 'x'));
        const QMap<QString, QByteArray> before = snapshot(l.buildDir());
        const AppFolder::Place p = AppFolder::Resolve(program, l.user);
        QVERIFY(p.error.isEmpty());
        QVERIFY2(p.notice.contains(l.buildDir() + QStringLiteral("/Law.mdb")), qPrintable(p.notice));
        QCOMPARE(categoryNames(l.user + QStringLiteral("/Law.mdb")), QStringList{"政策法规"});
        QCOMPARE(snapshot(l.buildDir()), before);
    }

    void aTakeOverCutShortByAFullDiskLeavesNoDatabaseAndIsDoneNextTime()
    {
        Layout l;
        const QString program = l.buildTree();
        l.earlierLibrary();
        // At 256 KiB this file is four times the limit set below, so copying it must fail partway.
        writeFile(l.buildDir() + QStringLiteral("/Law/税务/big.txt"), QByteArray(256 * 1024, 'b'));
        const QMap<QString, QByteArray> before = snapshot(l.buildDir());
        // The folder exists beforehand, so the later listing shows whether the failed start
        // cleaned up its own entries.
        QDir().mkpath(l.user);

        struct rlimit old {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error, much as on a full disk.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit low = old;
        // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
        // without special rights.
        low.rlim_cur = 64 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &low), 0);
        const AppFolder::Place p = AppFolder::Resolve(program, l.user);
        // Restored before any check, because a failing QCOMPARE returns at once and would leave
        // the limit in force for the tests that follow.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(p.mode, Mode::Installed);
        QVERIFY(!p.error.isEmpty());
        QVERIFY2(p.error.contains(QStringLiteral("未作任何改动")), qPrintable(p.error));
        // A missing Law.mdb is what makes the next start try the take-over again; a database
        // placed too early would end it half done.
        QVERIFY(!QFileInfo::exists(l.user + QStringLiteral("/Law.mdb")));
        QCOMPARE(QDir(l.user).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(snapshot(l.buildDir()), before);

        const AppFolder::Place next = AppFolder::Resolve(program, l.user);
        QVERIFY2(next.error.isEmpty(), qPrintable(next.error));
        QVERIFY(!next.notice.isEmpty());
        // The full 262144 bytes show that the second start copied the file from the beginning and
        // did not keep a truncated one.
        QCOMPARE(readFile(l.user + QStringLiteral("/Law/税务/big.txt")).size(), 256 * 1024);
        QCOMPARE(categoryNames(l.user + QStringLiteral("/Law.mdb")), (QStringList{"政策法规", "税务"}));
    }

    void aUserDataFolderThatCannotBeMadeIsReported()
    {
        Layout l;
        const QString program = l.installed();
        // A plain file stands where a folder is needed, so share/Zelvora cannot be created, not
        // even by root.
        writeFile(l.root + QStringLiteral("/home/.local/share"), "a file in the way");
        const AppFolder::Place p = AppFolder::Resolve(program, l.user);
        // The mode is still Installed, so a caller has to look at `error` and not only at the
        // mode.
        QCOMPARE(p.mode, Mode::Installed);
        QVERIFY(!p.error.isEmpty());
        QVERIFY(p.error.contains(l.root + QStringLiteral("/home/.local/share")));
    }

    void theUserDataFolderIsTheDesktopsDataFolder()
    {
        // GenericDataLocation does not contain the application's name, unlike AppDataLocation, so
        // renaming the application below must not move the user's data.
        QCOMPARE(AppFolder::UserDataFolder(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zelvora"));
        // It does not follow the program file's name.
        QCoreApplication::setApplicationName(QStringLiteral("法规管理"));
        QVERIFY(AppFolder::UserDataFolder().endsWith(QStringLiteral("/Zelvora")));
    }
};

ZELVORA_CORE_TEST_MAIN(TestAppFolder)
#include "tst_appfolder.moc"
