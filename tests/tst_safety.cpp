// A killed program, a full disk and a hostile library: every change of several steps is ended at
// chosen steps (and at random moments) in a child process, the next start mends it; every kind
// of write runs out of room in a child with a lowered file-size limit; links planted in the
// library and names that differ only in letter case.
#include "TestSupport.h"
#include "categories/CategoryService.h"
#include "library/CallUnits.h"
#include "library/DocumentService.h"
#include "library/OfficeConvert.h"
#include "library/LibraryCheck.h"
#include "location/LocationService.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/IniFile.h"
#include "storage/Journal.h"
#include "storage/LawDatabase.h"
#include "storage/LawPaths.h"
#include "storage/TextCodec.h"
#include "viewer/HitView.h"
#include "viewer/Pages.h"
#include "viewer/ViewerService.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using TestSupport::AppFixture;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// ---- the child process: one operation on the library, ended wherever the hooks say ----

int childMain(int argc, char **argv)
{
    // The settings and standard folders are redirected before anything else runs, as in the
    // parent, so the child works on the test's folders and not on the user's.
    TestSupport::isolate();
    QCoreApplication app(argc, argv);
    // The program path and "--child" are dropped. What is left is the operation, the application
    // folder and the operation's own arguments, for example delete-type, folder, 7, A. An argument
    // left out reads as an empty string.
    const QStringList a = app.arguments().mid(2);
    const QString op = a.value(0), appDir = a.value(1);
    // The names are appended directly, so the application folder must be given with its trailing
    // slash.
    const QString lawDir = appDir + QStringLiteral("Law");
    try {
        AdoConnection db;
        db.open(appDir + QStringLiteral("Law.mdb"));
        if (op == QLatin1String("rename-type")) {
            // The arguments come as id, old name, new name. The new one is passed twice, as the
            // name and as the folder, since the category renamed here lies at the top level where
            // both are the same.
            CategoryService(db, lawDir).Rename(a.value(2), a.value(4), a.value(3), a.value(4));
        } else if (op == QLatin1String("delete-type")) {
            CategoryService(db, lawDir).Delete(a.value(2), a.value(3));
        } else if (op == QLatin1String("add-doc")) {
            DocumentService::AddRequest r;
            r.source = a.value(2);
            r.categoryId = a.value(3);
            r.categoryPath = a.value(4);
            // This detail is set so that killedDocumentAdd can tell whether a row completed at the
            // next start kept what the clerk had entered.
            r.callUnit = QStringLiteral("单位");
            // Questions are answered with yes throughout the child, as nobody is there to ask.
            DocumentService(db, lawDir).Add(r, [] { return true; });
        } else if (op == QLatin1String("delete-doc")) {
            DocumentService(db, lawDir).Delete(a.value(2));
        } else if (op == QLatin1String("move-doc")) {
            DocumentService(db, lawDir).Move(a.value(2), a.value(3), a.value(4), a.value(5),
                                             [](const QString &) { return true; });
        } else if (op == QLatin1String("move-library")) {
            LocationService(lawDir, appDir + QStringLiteral("LawConfig.ini"))
                .Move(a.value(2), [](const QString &) { return true; });
        } else {
            // The exit codes are 0 for done, 2 for an error of the program and 3 for an unknown
            // operation. A kill shows as none of these but as a crash of the process.
            return 3;
        }
    } catch (const ZError &e) {
        fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}

// Runs the child; `killAt`: the step where it kills itself; `killAfterMs` >= 0: killed from
// outside after that long. True when the child did not finish by itself.
bool runChild(const QStringList &args, const QByteArray &killAt = {}, int delayMs = 0, int killAfterMs = -1)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child inherits the environment, and the step hooks find the name to stop at there.
    // Without the variable the operation runs to its end.
    if (!killAt.isEmpty()) env.insert(QStringLiteral("ZELVORA_TEST_KILL_AT"), QString::fromLatin1(killAt));
    // A pause at each step stretches an operation that would otherwise be over in a few
    // milliseconds, so that a kill from outside has a chance to fall between two steps.
    if (delayMs > 0) env.insert(QStringLiteral("ZELVORA_TEST_STEP_DELAY_MS"), QString::number(delayMs));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The test program starts itself again. main sees "--child" and goes to childMain, so no
    // second executable has to be kept in step.
    p.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
    if (!p.waitForStarted()) return false;
    // A child that finishes within the given time is not killed; it goes on to the exit status
    // below and counts as finished. With the default of -1 this branch is left out.
    if (killAfterMs >= 0 && !p.waitForFinished(killAfterMs)) {
        p.kill();
        p.waitForFinished();
        return true;
    }
    p.waitForFinished(60000);
    // A child that killed itself at a step ends by a signal and shows as CrashExit. One that left
    // with 2 or 3 ended normally, so the result is false for it.
    return p.exitStatus() == QProcess::CrashExit;
}

// The next start of the program: mends intents, sweeps scratch entries (of any age here).
void nextStart(AppFixture &f)
{
    // The age limit is 0 because the scratch entries of a child that has just died are seconds
    // old. With a longer limit they would be left alone as possibly belonging to a running
    // program.
    LibraryRecovery::Run(f.db(), f.lawDir(), {f.appDir()}, 0);
}

// Collects the paths of entries with the program's prefix. Intents carry it as well as scratch
// copies, so an empty list also says that no change is waiting to be mended. Names that start with
// a dot are hidden, and links whose target is gone count as system entries, hence the filters.
QStringList leftovers(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        if (name.startsWith(QLatin1String(".zelvora-"))) out << path;
    }
    return out;
}

// What the library check and the scratch walk see after the next start: nothing to mend.
void expectMended(AppFixture &f)
{
    // The failure text may be built even when the check passes, so the first element is taken only
    // from a list that is not empty. A failed check returns from this helper alone: a caller that
    // goes on must ask QTest whether the test has failed.
    const LibraryCheck::Report r = LibraryCheck(f.db(), f.lawDir()).Check();
    QVERIFY2(r.rowsWithoutFiles.empty(), qPrintable(r.rowsWithoutFiles.empty() ? QString() : r.rowsWithoutFiles[0].fileName));
    QVERIFY2(r.filesWithoutRows.empty(), qPrintable(r.filesWithoutRows.empty() ? QString() : r.filesWithoutRows[0].fileName));
    QVERIFY2(r.foldersWithoutCategories.empty(),
             qPrintable(r.foldersWithoutCategories.empty() ? QString() : r.foldersWithoutCategories[0].name));
    QCOMPARE(leftovers(f.lawDir()), QStringList());
}

QStringList fileNames(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The child writes under a lowered file-size limit and reports what it was told.
QString withFileLimit(qint64 limit, const std::function<QString()> &op)
{
    // The limit is set in a forked child because an ordinary process cannot raise a hard limit
    // again. The child starts with a copy of this process's memory, so the operation can use the
    // caller's variables, but what it changes in them is lost. Its answer comes back through the
    // pipe.
    int fds[2];
    if (::pipe(fds) != 0) return QStringLiteral("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The limit holds for the size of each single file, not for the sum. Files below it are
        // written as usual, and a larger file that is there already can still be read.
        struct rlimit rl{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        ::signal(SIGXFSZ, SIG_IGN);
        // With the signal ignored, a write past the limit fails with an error, much as on a full
        // disk, instead of ending the child.
        QString r;
        try {
            r = QStringLiteral("OK:") + op();
        } catch (const ZError &e) {
            r = QStringLiteral("ERR:") + e.message();
        } catch (...) {
            // This text starts with neither "OK:" nor "ERR:", so an exception of another kind
            // fails whichever result the caller expects.
            r = QStringLiteral("EXCEPTION");
        }
        // The answer is written out directly and the child leaves through _exit. A normal exit
        // would run handlers inherited from the parent.
        const QByteArray b = r.toUtf8();
        (void)!::write(fds[1], b.constData(), size_t(b.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its writing end, so reading stops when the child is gone. It reads
    // before it waits: an answer larger than the pipe's buffer would otherwise block the child
    // while the parent waits for it.
    QByteArray out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that died before it answered gives an empty string, which fails the callers' checks
    // of the beginning.
    return QString::fromUtf8(out);
}

// One character from U+4E00 to U+9FFF is enough, so the test tells a translated message from a
// purely English one: "磁盘已满" passes, "disk full" does not. It cannot tell whether the rest is
// translated.
bool isChinese(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
}

} // namespace

// The kill tests share one pattern: build a library in a fixture, run the change in a child that
// ends early, call nextStart, then compare rows and files. Where a change has a point of no
// return, the expected state depends on which side of it the child stopped.
class TestSafety : public QObject {
    Q_OBJECT
private slots:
    void killedCategoryRename_data();
    void killedCategoryRename();
    void aCheckAfterAKilledRenameMendsItFirst_data();
    void aCheckAfterAKilledRenameMendsItFirst();
    void categoryRenameKilledAtRandomMoments();
    void killedCategoryDelete_data();
    void killedCategoryDelete();
    void killedDocumentAdd_data();
    void killedDocumentAdd();
    void killedDocumentDelete_data();
    void killedDocumentDelete();
    void killedDocumentMove_data();
    void killedDocumentMove();
    void documentMoveKilledAtRandomMoments();
    void killedLibraryMoveAndRetryKeepNoCutFile();
    void othersKilledAtRandomMoments_data();
    void othersKilledAtRandomMoments();

    void fullDiskAtEachWrite_data();
    void fullDiskAtEachWrite();
    void fullDiskDuringLibraryMove();
    void fullDiskForTheDatabase();
    void fullDiskWhileAddingADocument();
    void fullDiskWhileConvertingADocument_data();
    void fullDiskWhileConvertingADocument();

    void fileWithoutRowIsTakenIn();
    void addingACategoryKeepsTheFolderThere();
    void libraryCheckFindsAndRepairs();
    void libraryCheckMakesMissingCategoryFolders();
    void sweepRemovesOnlyOwnScratchNames();
    void aRunningChangeIsNotMended();
    void runMarkerTellsAKillFromASecondCopy();
    void ownFoldersRefusedAsLibrary_data();
    void ownFoldersRefusedAsLibrary();

    void generatedPageNeverWritesThroughAPlantedLink();
    void aDocumentLinkOutOfTheLibraryShowsNothing();
    void noDocumentIsWrittenThroughALinkedCategoryFolder();
    void checkedWriteRefusesALink();
    void shownFilesStayInsideTheShownFolders_data();
    void shownFilesStayInsideTheShownFolders();
    void textPageEscapesAndStillMarks_data();
    void textPageEscapesAndStillMarks();

    void nameCollisions_data();
    void nameCollisions();
    void newRowGetsItsOwnId();
    void movingOntoANameDifferingInCaseReplacesIt();

    void databaseErrorsInChinese();
    void readErrorsInChinese();
};

// ---------------------------------------------------------------- category rename

void TestSafety::killedCategoryRename_data()
{
    // The step names must match the hooks inside the services word for word. The empty one runs
    // the same checks on a change that was not disturbed.
    QTest::addColumn<QByteArray>("step");
    QTest::newRow("after the intent") << QByteArray("rename-type.intent");
    QTest::newRow("after the folder") << QByteArray("rename-type.folder");
    QTest::newRow("after the rows") << QByteArray("rename-type.rows");
    QTest::newRow("not killed") << QByteArray();
}

namespace {
// A category with three documents and a subcategory with one. The files hold different contents,
// so a document that ended up under another's name would be noticed, and the subcategory shows
// whether paths further down follow the rename.
struct RenameLib {
    AppFixture f;
    qint64 a = 0, sub = 0;
    RenameLib()
    {
        a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
        sub = f.addType(a, QStringLiteral("下级"), QStringLiteral("0101"));
        for (int i = 0; i < 3; ++i) {
            const QString name = QStringLiteral("文件%1.txt").arg(i);
            f.addDoc(a, name, QStringLiteral("A"), QStringLiteral("01"));
            writeFile(f.lawDir() + QStringLiteral("/A/") + name, QByteArray::number(i));
        }
        // Paths in rows are written with backslashes while the disk uses slashes, and a
        // subcategory's code begins with its parent's: 01 and 0101.
        f.addDoc(sub, QStringLiteral("深.txt"), QStringLiteral("A\\下级"), QStringLiteral("0101"));
        writeFile(f.lawDir() + QStringLiteral("/A/下级/深.txt"), "deep");
    }
    // Rows and folder agree on one of the two names, and nothing was lost.
    void expectOneName()
    {
        // The row decides which name counts, and the disk must follow it. Either name is accepted
        // here; which of them is due after a given step is for the calling test to say.
        const QString name = f.rows(QStringLiteral("select ObjJC from LawType where ObjID = ?"), {a}).value(0).value(0);
        QVERIFY(name == QLatin1String("A") || name == QLatin1String("B"));
        const QString other = name == QLatin1String("A") ? QStringLiteral("B") : QStringLiteral("A");
        // The other folder must be gone altogether. A rename that had copied instead of moved, or
        // left half behind, would fail here although the files below are complete.
        QVERIFY(!QFileInfo::exists(f.lawDir() + QLatin1Char('/') + other));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(readFile(f.lawDir() + QLatin1Char('/') + name + QStringLiteral("/文件%1.txt").arg(i)), QByteArray::number(i));
        QCOMPARE(readFile(f.lawDir() + QLatin1Char('/') + name + QStringLiteral("/下级/深.txt")), QByteArray("deep"));
        const auto paths = f.rows(QStringLiteral("select distinct Path from LawInfo order by Path"));
        // Two distinct paths must remain, for instance "B" and "B\下级". One row still carrying the
        // old path would add a third.
        QCOMPARE(paths, (QList<QStringList>{{name}, {name + QStringLiteral("\\下级")}}));
        expectMended(f);
    }
};
} // namespace

void TestSafety::killedCategoryRename()
{
    QFETCH(QByteArray, step);
    RenameLib lib;
    const bool killed = runChild({QStringLiteral("rename-type"), lib.f.appDir(), QString::number(lib.a),
                                  QStringLiteral("A"), QStringLiteral("B")},
                                 step);
    // Checks that the hook really fired. If a step were renamed in the service, the child would
    // finish undisturbed and the remaining checks would pass without having tested a kill.
    QCOMPARE(killed, !step.isEmpty());
    nextStart(lib.f);
    lib.expectOneName();
    // A kill after the folder was renamed is finished, not undone.
    if (step == "rename-type.folder" || step == "rename-type.rows" || step.isEmpty())
        QVERIFY(QFileInfo(lib.f.lawDir() + QStringLiteral("/B")).isDir());
    // Renaming again works, and adding a category of the old name deletes nothing.
    CategoryService categories(lib.f.db(), lib.f.lawDir());
    const QString now = lib.f.rows(QStringLiteral("select ObjJC from LawType where ObjID = ?"), {lib.a}).value(0).value(0);
    // The next name is neither A nor B: from A it goes to C, from B to D. A remnant under either
    // used name therefore cannot get in the way of this rename or help it.
    const QString next = now == QLatin1String("A") ? QStringLiteral("C") : QStringLiteral("D");
    categories.Rename(QString::number(lib.a), next, now, next);
    // Only files are counted, so the subcategory's folder does not add to the three.
    QCOMPARE(fileNames(lib.f.lawDir() + QLatin1Char('/') + next).size(), 3);
}

void TestSafety::aCheckAfterAKilledRenameMendsItFirst_data()
{
    QTest::addColumn<QByteArray>("step");
    QTest::newRow("after the intent") << QByteArray("rename-type.intent");
    QTest::newRow("after the folder") << QByteArray("rename-type.folder");
    QTest::newRow("after the rows") << QByteArray("rename-type.rows");
}

// Another clerk's library check runs before the killed program starts again: it finishes or
// undoes the left change first, so that it finds nothing to delete or to record, and the rows
// keep their details.
void TestSafety::aCheckAfterAKilledRenameMendsItFirst()
{
    QFETCH(QByteArray, step);
    RenameLib lib;
    // All four rows get the same details. If the check had deleted a row and recorded its file
    // afresh, that row would come back without them, and the distinct query further down would
    // return two lines instead of one.
    lib.f.sql(QStringLiteral("update LawInfo set CallUnit = ?, CallCode = ?, CallDate = ?"),
              {QStringLiteral("某县人民政府办公室"), QStringLiteral("某政办〔2024〕7号"), QStringLiteral("20240315")});
    QVERIFY(runChild({QStringLiteral("rename-type"), lib.f.appDir(), QString::number(lib.a), QStringLiteral("A"),
                      QStringLiteral("B")},
                     step));
    // There is no call of nextStart before this one on purpose: the check itself has to deal with
    // the intent that was left. Otherwise it would see rows that point to A and files that lie in
    // B.
    const LibraryCheck::Report r = LibraryCheck(lib.f.db(), lib.f.lawDir()).Check();
    QVERIFY(r.rowsWithoutFiles.empty());
    QVERIFY(r.filesWithoutRows.empty());
    QVERIFY(r.foldersWithoutCategories.empty());
    lib.expectOneName();
    const auto details = lib.f.rows(QStringLiteral("select distinct CallUnit, CallCode, CallDate from LawInfo"));
    QCOMPARE(details, (QList<QStringList>{{QStringLiteral("某县人民政府办公室"), QStringLiteral("某政办〔2024〕7号"),
                                           QStringLiteral("20240315")}}));
}

void TestSafety::categoryRenameKilledAtRandomMoments()
{
    // The fixed seed repeats the same series of waiting times in each run of the test. Where a
    // kill falls still depends on how fast the machine is.
    QRandomGenerator rng(1902);
    int killed = 0;
    for (int run = 0; run < 20; ++run) {
        RenameLib lib;
        // The child pauses 15 ms at each step and is killed after 10 to 159 ms, so some kills come
        // before the first step and some children finish first. Both are valid runs.
        killed += runChild({QStringLiteral("rename-type"), lib.f.appDir(), QString::number(lib.a), QStringLiteral("A"),
                            QStringLiteral("B")},
                           {}, 15, int(rng.bounded(10, 160)));
        nextStart(lib.f);
        lib.expectOneName();
        // expectOneName can only return from itself on a failure, so the loop has to ask. Stopping
        // at once keeps the number of the run that failed.
        if (QTest::currentTestFailed()) {
            qWarning("run %d", run);
            return;
        }
    }
    qInfo("%d of 20 runs were killed before they finished", killed);
}

// ---------------------------------------------------------------- category delete

void TestSafety::killedCategoryDelete_data()
{
    QTest::addColumn<QByteArray>("step");
    QTest::newRow("after the intent") << QByteArray("delete-type.intent");
    QTest::newRow("after the rows") << QByteArray("delete-type.rows");
    QTest::newRow("not killed") << QByteArray();
}

void TestSafety::killedCategoryDelete()
{
    QFETCH(QByteArray, step);
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    f.addDoc(a, QStringLiteral("x.txt"), QStringLiteral("A"), QStringLiteral("01"));
    writeFile(f.lawDir() + QStringLiteral("/A/x.txt"), "x");
    // This file has neither a row nor a category. Deleting the category must take its whole folder
    // with it, including what the catalogue knows nothing about.
    writeFile(f.lawDir() + QStringLiteral("/A/y/z.txt"), "z");
    runChild({QStringLiteral("delete-type"), f.appDir(), QString::number(a), QStringLiteral("A")}, step);
    nextStart(f);
    const bool rowThere = !f.rows(QStringLiteral("select ObjID from LawType where ObjID = ?"), {a}).isEmpty();
    // Removing the rows is the turning point. A child stopped before it leaves the category whole;
    // one stopped after it has the folder removed at the next start.
    QCOMPARE(rowThere, step == "delete-type.intent");
    if (rowThere) {
        QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/x.txt")), QByteArray("x"));
        QCOMPARE(f.rows(QStringLiteral("select count(*) from LawInfo")).value(0).value(0), QStringLiteral("1"));
    } else {
        QVERIFY(!QFileInfo::exists(f.lawDir() + QStringLiteral("/A")));
        QCOMPARE(f.rows(QStringLiteral("select count(*) from LawInfo")).value(0).value(0), QStringLiteral("0"));
    }
    // The scratch entries are looked for directly instead of through expectMended, since the
    // restored folder "y" has no category and the library check would rightly list it.
    QCOMPARE(leftovers(f.lawDir()), QStringList());
}

// ---------------------------------------------------------------- document add

void TestSafety::killedDocumentAdd_data()
{
    QTest::addColumn<QByteArray>("step");
    QTest::newRow("after the intent") << QByteArray("add-doc.intent");
    QTest::newRow("after the file") << QByteArray("add-doc.file");
    QTest::newRow("not killed") << QByteArray();
}

void TestSafety::killedDocumentAdd()
{
    QFETCH(QByteArray, step);
    AppFixture f;
    // The category's folder is there beforehand, so the steps under test are just the placing of
    // the file and the writing of the row.
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    QDir().mkpath(f.lawDir() + QStringLiteral("/A"));
    const QString source = f.appDir() + QStringLiteral("source/新文件.txt");
    writeFile(source, "new document");
    runChild({QStringLiteral("add-doc"), f.appDir(), source, QString::number(a), QStringLiteral("A")}, step);
    nextStart(f);
    const auto rows = f.rows(QStringLiteral("select FileName, CallUnit from LawInfo"));
    const bool placed = QFileInfo::exists(f.lawDir() + QStringLiteral("/A/新文件.txt"));
    // Stopped after the intent, the add counts as never begun and nothing is placed. Once the file
    // lies in the library, the add is completed.
    QCOMPARE(placed, step != "add-doc.intent");
    if (placed) {
        // The row a killed add did not write comes from its intent, details and all.
        QCOMPARE(rows, (QList<QStringList>{{QStringLiteral("新文件.txt"), QStringLiteral("单位")}}));
        QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/新文件.txt")), QByteArray("new document"));
    } else {
        QVERIFY(rows.isEmpty());
    }
    expectMended(f);
}

// ---------------------------------------------------------------- document delete

void TestSafety::killedDocumentDelete_data()
{
    QTest::addColumn<QByteArray>("step");
    QTest::newRow("after the row") << QByteArray("delete-doc.row");
    QTest::newRow("not killed") << QByteArray();
}

// The row goes first and the file second, so a child stopped in between leaves a file without a
// row. The next start must remove that file. Otherwise the library check would offer to record a
// document that the clerk had deleted.
void TestSafety::killedDocumentDelete()
{
    QFETCH(QByteArray, step);
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    const qint64 id = f.addDoc(a, QStringLiteral("x.txt"), QStringLiteral("A"), QStringLiteral("01"));
    writeFile(f.lawDir() + QStringLiteral("/A/x.txt"), "x");
    runChild({QStringLiteral("delete-doc"), f.appDir(), QString::number(id)}, step);
    nextStart(f);
    QVERIFY(f.rows(QStringLiteral("select ID from LawInfo")).isEmpty());
    QVERIFY(!QFileInfo::exists(f.lawDir() + QStringLiteral("/A/x.txt")));
    expectMended(f);
}

// ---------------------------------------------------------------- document move

void TestSafety::killedDocumentMove_data()
{
    QTest::addColumn<QByteArray>("step");
    QTest::newRow("after the intent") << QByteArray("move-doc.intent");
    QTest::newRow("after the swap") << QByteArray("move-doc.swapped");
    QTest::newRow("after the rows") << QByteArray("move-doc.rows");
    QTest::newRow("not killed") << QByteArray();
}

namespace {
// Both categories hold a page of the same name with its picture folder, so the move has to replace
// one document by the other. The words "moved" and "old" in the contents show which of the two a
// file came from.
struct MoveLib {
    AppFixture f;
    qint64 a = 0, b = 0, moved = 0, replaced = 0;
    MoveLib()
    {
        a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
        b = f.addType(0, QStringLiteral("B"), QStringLiteral("02"));
        moved = f.addDoc(a, QStringLiteral("页.html"), QStringLiteral("A"), QStringLiteral("01"));
        writeFile(f.lawDir() + QStringLiteral("/A/页.html"), "moved page");
        writeFile(f.lawDir() + QStringLiteral("/A/页.files/p.png"), "moved picture");
        replaced = f.addDoc(b, QStringLiteral("页.html"), QStringLiteral("B"), QStringLiteral("02"));
        writeFile(f.lawDir() + QStringLiteral("/B/页.html"), "old page");
        writeFile(f.lawDir() + QStringLiteral("/B/页.files/p.png"), "old picture");
    }
    QStringList args() const
    {
        // The order is the one childMain reads: the document, then the target category's id,
        // folder and code.
        return {QStringLiteral("move-doc"), f.appDir(), QString::number(moved), QString::number(b), QStringLiteral("B"),
                QStringLiteral("02")};
    }
    // Either nothing moved or the move is whole; no page without its pictures, no row without its file.
    void expectWholeOrUntouched()
    {
        AppFixture &g = f;
        // The moved document's row says which of the two end states to expect, and every file is
        // then held to that one.
        const QString path = g.rows(QStringLiteral("select Path from LawInfo where ID = ?"), {moved}).value(0).value(0);
        QVERIFY(path == QLatin1String("A") || path == QLatin1String("B"));
        const QString at = g.lawDir() + QLatin1Char('/') + path;
        QCOMPARE(readFile(at + QStringLiteral("/页.html")), QByteArray("moved page"));
        QCOMPARE(readFile(at + QStringLiteral("/页.files/p.png")), QByteArray("moved picture"));
        const bool replacedRow = !g.rows(QStringLiteral("select ID from LawInfo where ID = ?"), {replaced}).isEmpty();
        // While the document is still in A, the one it would have replaced must be back with row,
        // page and picture. During the move it had been set aside.
        if (path == QLatin1String("A")) {
            QVERIFY(replacedRow);
            QCOMPARE(readFile(g.lawDir() + QStringLiteral("/B/页.html")), QByteArray("old page"));
            QCOMPARE(readFile(g.lawDir() + QStringLiteral("/B/页.files/p.png")), QByteArray("old picture"));
        } else {
            // After a completed move the replaced row must be gone, and nothing of the page may be
            // left in A, neither the file nor its picture folder.
            QVERIFY(!replacedRow);
            QVERIFY(!QFileInfo::exists(g.lawDir() + QStringLiteral("/A/页.html")));
            QVERIFY(!QFileInfo::exists(g.lawDir() + QStringLiteral("/A/页.files")));
        }
        expectMended(g);
    }
};
} // namespace

void TestSafety::killedDocumentMove()
{
    QFETCH(QByteArray, step);
    MoveLib lib;
    QCOMPARE(runChild(lib.args(), step), !step.isEmpty());
    nextStart(lib.f);
    lib.expectWholeOrUntouched();
    // This differs from the category rename. There a change stopped after the disk step is carried
    // through; here the files swapped before the rows were written go back to where the rows say
    // they are.
    const QString path = lib.f.rows(QStringLiteral("select Path from LawInfo where ID = ?"), {lib.moved}).value(0).value(0);
    // Killed once the rows named the new place: finished; before: taken back.
    QCOMPARE(path, step == "move-doc.rows" || step.isEmpty() ? QStringLiteral("B") : QStringLiteral("A"));
}

void TestSafety::documentMoveKilledAtRandomMoments()
{
    QRandomGenerator rng(1903);
    int killed = 0;
    for (int run = 0; run < 20; ++run) {
        MoveLib lib;
        // An outside kill can fall between two hooks as well, for instance after the page was
        // moved and before its pictures were. The steps with names cannot show that state.
        killed += runChild(lib.args(), {}, 15, int(rng.bounded(10, 160)));
        nextStart(lib.f);
        lib.expectWholeOrUntouched();
        if (QTest::currentTestFailed()) {
            qWarning("run %d", run);
            return;
        }
    }
    qInfo("%d of 20 runs were killed before they finished", killed);
}

// ---------------------------------------------------------------- library move

void TestSafety::killedLibraryMoveAndRetryKeepNoCutFile()
{
    QRandomGenerator rng(1904);
    // 24 MB take long enough to copy that a kill can fall in the middle of the file.
    QByteArray big(24 << 20, '\0');
    // One random byte in every 4096 makes 6144 of them, so a copy with a missing or zeroed stretch
    // of that length is very unlikely to compare equal. Filling the whole array at random would
    // just take longer.
    for (qsizetype i = 0; i < big.size(); i += 4096) big[i] = char(rng.bounded(256));
    for (int run = 0; run < 5; ++run) {
        AppFixture f;
        writeFile(f.lawDir() + QStringLiteral("/A/big.pdf"), big);
        writeFile(f.lawDir() + QStringLiteral("/A/small.txt"), "small");
        const QString target = f.appDir() + QStringLiteral("新库");
        QDir().mkpath(target);
        // No pause per step is needed, as the copying itself takes the time. The result is not
        // looked at: the checks that follow hold whether or not the child was killed.
        runChild({QStringLiteral("move-library"), f.appDir(), target}, {}, 0, int(rng.bounded(30, 400)));
        // No file under its own name is cut short; the retry completes the copy.
        if (QFileInfo::exists(target + QStringLiteral("/A/big.pdf")))
            QCOMPARE(QFileInfo(target + QStringLiteral("/A/big.pdf")).size(), qint64(big.size()));
        // The retry runs in this process with the old library folder as its source, which must
        // still be complete after an interrupted move.
        const auto r = LocationService(f.lawDir(), f.appDir() + QStringLiteral("LawConfig.ini"))
                           .Move(target, [](const QString &) { return true; });
        QCOMPARE(r.outcome, LocationService::Outcome::Moved);
        QVERIFY(readFile(target + QStringLiteral("/A/big.pdf")) == big);
        QCOMPARE(readFile(target + QStringLiteral("/A/small.txt")), QByteArray("small"));
        // The cut scratch copy of the kill is swept at the next start in the new library.
        LibraryRecovery::Run(f.db(), target, {}, 0);
        // A scratch copy from the killed run may have been left in the target. It lies in the new
        // library by now, so the start is run on that folder and not on the old one.
        QCOMPARE(leftovers(target), QStringList());
    }
}

void TestSafety::othersKilledAtRandomMoments_data()
{
    QTest::addColumn<QString>("op");
    QTest::newRow("category delete") << QStringLiteral("delete-type");
    QTest::newRow("document add") << QStringLiteral("add-doc");
    QTest::newRow("document delete") << QStringLiteral("delete-doc");
}

void TestSafety::othersKilledAtRandomMoments()
{
    QFETCH(QString, op);
    QRandomGenerator rng(1905);
    int killed = 0;
    for (int run = 0; run < 20; ++run) {
        AppFixture f;
        const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
        const qint64 id = f.addDoc(a, QStringLiteral("x.txt"), QStringLiteral("A"), QStringLiteral("01"));
        writeFile(f.lawDir() + QStringLiteral("/A/x.txt"), "x");
        writeFile(f.lawDir() + QStringLiteral("/A/y/z.txt"), "z");
        const QString source = f.appDir() + QStringLiteral("source/新.txt");
        writeFile(source, "new");
        // The list must have the order that childMain expects for the operation: id and folder for
        // a delete of a category, source, id and folder for an add, the id alone for a delete of a
        // document.
        QStringList args{op, f.appDir()};
        if (op == QLatin1String("delete-type")) args << QString::number(a) << QStringLiteral("A");
        else if (op == QLatin1String("add-doc")) args << source << QString::number(a) << QStringLiteral("A");
        else args << QString::number(id);
        killed += runChild(args, {}, 15, int(rng.bounded(10, 160)));
        nextStart(f);
        QCOMPARE(leftovers(f.lawDir()), QStringList());
        if (op == QLatin1String("delete-type")) {
            // All or nothing: the category with its folder and document, or neither.
            const bool rowThere = !f.rows(QStringLiteral("select ObjID from LawType where ObjID = ?"), {a}).isEmpty();
            // Folder and row must agree, whichever way the kill went. Which of the two states
            // results is not laid down, as the moment is random.
            QCOMPARE(QFileInfo::exists(f.lawDir() + QStringLiteral("/A")), rowThere);
            if (rowThere) {
                QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/x.txt")), QByteArray("x"));
                QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/y/z.txt")), QByteArray("z"));
            }
        } else {
            // Every row has its file and every file its row ("y" stays a folder without a category).
            const LibraryCheck::Report r = LibraryCheck(f.db(), f.lawDir()).Check();
            // Folders without a category are left out of these checks, since "y" is one from the
            // start.
            QVERIFY(r.rowsWithoutFiles.empty());
            QVERIFY(r.filesWithoutRows.empty());
            // Neither adding nor deleting a document may touch a neighbouring folder, whenever it
            // is interrupted.
            QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/y/z.txt")), QByteArray("z"));
            if (QFileInfo::exists(f.lawDir() + QStringLiteral("/A/新.txt")))
                QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/新.txt")), QByteArray("new"));
        }
        if (QTest::currentTestFailed()) {
            qWarning("run %d", run);
            return;
        }
    }
    qInfo("%d of 20 runs were killed before they finished", killed);
}

// ---------------------------------------------------------------- full disk

void TestSafety::fullDiskAtEachWrite_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("generated page") << QStringLiteral("page");
    QTest::newRow("settings") << QStringLiteral("settings");
    QTest::newRow("issuing units") << QStringLiteral("units");
    QTest::newRow("marked copy") << QStringLiteral("marked");
}

void TestSafety::fullDiskAtEachWrite()
{
    QFETCH(QString, kind);
    QTemporaryDir tmp;
    const QString app = tmp.path() + QStringLiteral("/");
    const QString ini = app + QStringLiteral("LawConfig.ini");
    QStringList units;
    // The 200 names take 2689 bytes in GBK: ten for the five characters of each, 490 digits and
    // 199 commas. The settings file is thus larger than the limit of 2048 on its own, and
    // rewriting it must fail.
    for (int i = 0; i < 200; ++i) units << QStringLiteral("财政部第%1处").arg(i);
    const QByteArray settings = "[Config]\r\nLawDir=" + Gbk::fromUnicode(app + QStringLiteral("Law")) + "\r\nCallUnit="
                                + Gbk::fromUnicode(units.join(QLatin1Char(','))) + "\r\n";
    writeFile(ini, settings);
    const QString text = app + QStringLiteral("Law/A/长文本.txt");
    // The document has 4000 lines of 14 bytes, 56000 in all, so a page made from it cannot fit
    // into 2048 bytes.
    writeFile(text, QByteArray("line of text\r\n").repeated(4000));
    const QString page = app + QStringLiteral("Law/A/页.html");
    writeFile(page, QByteArray("<p>税收</p>\r\n").repeated(4000));
    // The page written before stays as it was.
    writeFile(Pages::GeneratedPagePath(), "earlier page");

    // The earlier files were written before the limit was set, so what fails is the new write. An
    // operation that did not notice the failure would return "OK:" and be caught by the first
    // check.
    const QString result = withFileLimit(2048, [&]() -> QString {
        if (kind == QLatin1String("page")) return Pages::MakeTextPage(text);
        if (kind == QLatin1String("settings")) {
            IniFile::writeString(ini, QStringLiteral("Config"), QStringLiteral("OpenIndex"), QStringLiteral("2"));
            return QString();
        }
        if (kind == QLatin1String("units")) {
            CallUnits::Save(ini, QStringLiteral("新单位"));
            return QString();
        }
        return HitView::PrepareHitCopy(app, page, {QStringLiteral("税收")});
    });
    QVERIFY2(result.startsWith(QStringLiteral("ERR:")), qPrintable(result));
    QVERIFY2(result.contains(QStringLiteral("磁盘已满")), qPrintable(result));
    QVERIFY(isChinese(result));
    // These checks run for all four kinds, so a failed page write that damaged the settings would
    // be found as well.
    QCOMPARE(readFile(ini), settings);
    QCOMPARE(readFile(Pages::GeneratedPagePath()), QByteArray("earlier page"));
    // The marked copy did not exist before, so nothing of it may exist afterwards: a cut page
    // would be shown as if it were whole.
    QVERIFY(!QFileInfo::exists(app + QStringLiteral("Temp/TempFile.Html")));
    QCOMPARE(leftovers(tmp.path()), QStringList());
    // The generated page has a folder of its own outside the temporary one, so that folder is
    // searched separately.
    QCOMPARE(leftovers(Pages::PageFolder()), QStringList());
}

void TestSafety::fullDiskDuringLibraryMove()
{
    QTemporaryDir tmp;
    const QString lib = tmp.path() + QStringLiteral("/Law"), ini = tmp.path() + QStringLiteral("/LawConfig.ini");
    const QByteArray settings = "[Config]\r\nLawDir=" + lib.toUtf8() + "\r\n";
    writeFile(ini, settings);
    writeFile(lib + QStringLiteral("/A/small.txt"), "small");
    // The large file exceeds the limit of 65536 bytes and the small one does not, so the copy
    // succeeds for one file and fails for the other.
    writeFile(lib + QStringLiteral("/A/big.pdf"), QByteArray(200000, 'b'));
    const QString target = tmp.path() + QStringLiteral("/新库");
    QDir().mkpath(target);
    const QString result = withFileLimit(65536, [&] {
        const auto r = LocationService(lib, ini).Move(target, [](const QString &) { return true; });
        // A QString is all that can come back from the child, so outcome, folder and notice are
        // joined by colons and checked as one text.
        return QString::number(int(r.outcome)) + QLatin1Char(':') + r.lawDirPath + QLatin1Char(':') + r.notice;
    });
    // A move that ran out of room does not throw. It returns Incomplete and names the old folder,
    // with which the program can go on working.
    QVERIFY2(result.startsWith(QStringLiteral("OK:%1:%2:").arg(int(LocationService::Outcome::Incomplete)).arg(lib)), qPrintable(result));
    QVERIFY2(result.contains(QStringLiteral("磁盘已满")), qPrintable(result)); // the notice says why
    QCOMPARE(readFile(ini), settings);
    // The file that did not fit must not appear in the target under its own name, where it could
    // be taken for a finished copy. The small one may stay.
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("/A/big.pdf")));
    QCOMPARE(readFile(target + QStringLiteral("/A/small.txt")), QByteArray("small"));
    QCOMPARE(leftovers(target), QStringList());
}

void TestSafety::fullDiskForTheDatabase()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    const QString dbFile = f.appDir() + QStringLiteral("Law.mdb");
    const qint64 size = QFileInfo(dbFile).size();
    // The room left is 8192 bytes beyond the present size, while the 200 rows carry 40000
    // characters in one column alone. The database is certain to run out before the loop ends.
    const QString result = withFileLimit(size + 8192, [&] {
        // The child opens its own connection. A database handle that was opened before a fork must
        // not be used on the other side of it.
        AdoConnection db;
        db.open(dbFile);
        DocumentService docs(db, f.lawDir());
        for (int i = 0; i < 200; ++i)
            docs.Record(QStringLiteral("文件%1.txt").arg(i), QString::number(a), QString(200, QLatin1Char('x')), {}, {}, {},
                        QStringLiteral("A"));
        return QString();
    });
    QVERIFY2(result.startsWith(QStringLiteral("ERR:")), qPrintable(result));
    QVERIFY2(result.contains(QStringLiteral("磁盘已满")), qPrintable(result));
    // The engine's own English wording must not show through in the message.
    QVERIFY2(!result.contains(QLatin1String("full")), qPrintable(result));
    // What was written before stays readable.
    QCOMPARE(f.rows(QStringLiteral("select Objjc from LawType where ObjID = ?"), {a}).value(0).value(0), QStringLiteral("A"));
}

void TestSafety::fullDiskWhileAddingADocument()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    const qint64 old = f.addDoc(a, QStringLiteral("规定.pdf"), QStringLiteral("A"), QStringLiteral("01"));
    writeFile(f.lawDir() + QStringLiteral("/A/规定.pdf"), "old version");
    const QString source = f.appDir() + QStringLiteral("src/规定.pdf");
    writeFile(source, QByteArray(100000, 'n'));
    const QString newSource = f.appDir() + QStringLiteral("src/新.pdf");
    writeFile(newSource, QByteArray(100000, 'm'));
    // The first source replaces a document, the second is new to the category. Both have 100000
    // bytes against a limit of 16384, so both fail, but each leaves something different to put
    // back.
    for (const QString &chosen : {source, newSource}) {
        const QString result = withFileLimit(16384, [&] {
            AdoConnection db;
            db.open(f.appDir() + QStringLiteral("Law.mdb"));
            DocumentService::AddRequest r;
            r.source = chosen;
            r.categoryId = QString::number(a);
            r.categoryPath = QStringLiteral("A");
            const auto added = DocumentService(db, f.lawDir()).Add(r, [] { return true; });
            return QString::number(int(added.outcome));
        });
        QVERIFY2(result.startsWith(QStringLiteral("ERR:")) && result.contains(QStringLiteral("磁盘已满")), qPrintable(result));
    }
    // The replaced document stays as it was; the new one has neither file nor row.
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/规定.pdf")), QByteArray("old version"));
    QVERIFY(!QFileInfo::exists(f.lawDir() + QStringLiteral("/A/新.pdf")));
    // The replaced document keeps its row with the same ID, and the failed new one has added none.
    QCOMPARE(f.rows(QStringLiteral("select ID from LawInfo")), (QList<QStringList>{{QString::number(old)}}));
    // The failed adds must have cleared up after themselves or left something that a start can
    // mend. Either way nothing may remain for the library check to report.
    nextStart(f);
    expectMended(f);
}

void TestSafety::fullDiskWhileConvertingADocument_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("Word 97 file, larger than the room left") << QStringLiteral("doc");
    QTest::newRow("Word 2007 file, small, its page not") << QStringLiteral("docx");
}

void TestSafety::fullDiskWhileConvertingADocument()
{
    QFETCH(QString, format);
    // Without the office program no Word file can be made. The place in the source is passed on,
    // so that the report names the test that could not run.
    if (Office::OfficeProgram().isEmpty()) {
        TestSupport::officeMissing(__FILE__, __LINE__);
        return;
    }
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    // A Word file whose page is far larger than the room left, made by LibreOffice from text.
    QTemporaryDir made;
    const QString text = made.filePath(QStringLiteral("long.txt"));
    // 6000 lines of 46 bytes make 276000 bytes of text. The page made from them is at least as
    // long, well above the limit of 65536.
    writeFile(text, QByteArray("A line of the regulation that goes on and on.\n").repeated(6000));
    QProcess lo;
    // LibreOffice is given its own profile folder. With the user's profile it could hand the work
    // to a copy that is already open, or refuse to start.
    lo.start(Office::OfficeProgram(), {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(Office::ProfileFolder()).toString(),
                                       QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                                       format, QStringLiteral("--outdir"), made.path(), text});
    lo.waitForFinished(180000);
    const QString doc = made.filePath(QStringLiteral("long.") + format);
    // The converter's exit code is not looked at; what counts is that the file is there. Without
    // it the add below would fail for the wrong reason.
    QVERIFY(QFileInfo::exists(doc));
    // The page carries the name that the converted document gets, so this add is a replacement and
    // puts an old version at stake.
    const qint64 old = f.addDoc(a, QStringLiteral("long.Html"), QStringLiteral("A"), QStringLiteral("01"));
    writeFile(f.lawDir() + QStringLiteral("/A/long.Html"), "<p>old page</p>");
    const QString result = withFileLimit(65536, [&] {
        AdoConnection db;
        db.open(f.appDir() + QStringLiteral("Law.mdb"));
        DocumentService::AddRequest r;
        r.source = doc;
        r.categoryId = QString::number(a);
        r.categoryPath = QStringLiteral("A");
        const auto added = DocumentService(db, f.lawDir()).Add(r, [] { return true; });
        return QString::number(int(added.outcome));
    });
    // Whether the copy for LibreOffice, LibreOffice itself or the page's write runs out of room:
    // an error in Chinese, and nothing lost.
    qInfo("%s", qPrintable(result));
    QVERIFY2(result.startsWith(QStringLiteral("ERR:")) && isChinese(result), qPrintable(result));
    QVERIFY2(!result.contains(QLatin1String("Failure to write")), qPrintable(result));
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/long.Html")), QByteArray("<p>old page</p>"));
    QCOMPARE(f.rows(QStringLiteral("select ID from LawInfo")), (QList<QStringList>{{QString::number(old)}}));
    nextStart(f);
    QCOMPARE(leftovers(f.lawDir()), QStringList());
}

// ---------------------------------------------------------------- files, rows and folders

void TestSafety::fileWithoutRowIsTakenIn()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    // The state left by a program that ended between file and row: the document is on disk and the
    // catalogue does not know it.
    writeFile(f.lawDir() + QStringLiteral("/A/孤.txt"), "left by a kill");
    const QString source = f.appDir() + QStringLiteral("src/孤.txt");
    writeFile(source, "chosen again");
    DocumentService docs(f.db(), f.lawDir());
    DocumentService::AddRequest r;
    r.source = source;
    r.categoryId = QString::number(a);
    r.categoryPath = QStringLiteral("A");
    int asked = 0;
    const auto result = docs.Add(r, [&] {
        ++asked;
        return true;
    });
    QCOMPARE(asked, 1);
    // The clerk is asked because a file is in the way, yet the outcome is Added and not Replaced,
    // since there was no row to take over. The file has the new content.
    QCOMPARE(result.outcome, DocumentService::AddOutcome::Added);
    QVERIFY(!result.id.isEmpty());
    QCOMPARE(f.rows(QStringLiteral("select ID, FileName from LawInfo")), (QList<QStringList>{{result.id, QStringLiteral("孤.txt")}}));
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/孤.txt")), QByteArray("chosen again"));
}

void TestSafety::addingACategoryKeepsTheFolderThere()
{
    AppFixture f;
    writeFile(f.lawDir() + QStringLiteral("/B/文件.txt"), "kept");
    CategoryService categories(f.db(), f.lawDir());
    // AddProblem returns an empty text when nothing stands against the name. A folder that is
    // there already is no obstacle, and its files stay.
    QCOMPARE(categories.AddProblem(QStringLiteral("0"), QString(), QStringLiteral("B")), QString());
    categories.Add(QStringLiteral("0"), QString(), QStringLiteral("B"));
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/B/文件.txt")), QByteArray("kept"));
    // A file or a link in the folder's place is refused, with nothing recorded.
    writeFile(f.lawDir() + QStringLiteral("/C"), "a file");
    QVERIFY(QFile::link(QDir::tempPath(), f.lawDir() + QStringLiteral("/D")));
    for (const QString &name : {QStringLiteral("C"), QStringLiteral("D")}) {
        QVERIFY(isChinese(categories.AddProblem(QStringLiteral("0"), QString(), name)));
        // AddProblem only answers a question, so Add has to refuse on its own as well. A caller
        // that never asked must not get past it.
        QVERIFY_THROWS_EXCEPTION(ZError, categories.Add(QStringLiteral("0"), QString(), name));
    }
    // B is the one category this test records. C and D must not have added a row before they were
    // refused, so the count stays at 2.
    QCOMPARE(f.rows(QStringLiteral("select count(*) from LawType")).value(0).value(0), QStringLiteral("2"));
}

void TestSafety::libraryCheckFindsAndRepairs()
{
    // One example of each mismatch, put between things that match or that the check must pass
    // over: a complete document, a page with its picture folder and a scratch file.
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    f.addDoc(a, QStringLiteral("有.txt"), QStringLiteral("A"), QStringLiteral("01"));
    writeFile(f.lawDir() + QStringLiteral("/A/有.txt"), "x");
    f.addDoc(a, QStringLiteral("无文件.txt"), QStringLiteral("A"), QStringLiteral("01"));
    writeFile(f.lawDir() + QStringLiteral("/A/无记录.txt"), "y");
    writeFile(f.lawDir() + QStringLiteral("/A/页.Html"), "<p>");
    f.addDoc(a, QStringLiteral("页.Html"), QStringLiteral("A"), QStringLiteral("01"));
    writeFile(f.lawDir() + QStringLiteral("/A/页.files/p.png"), "png"); // a companion: no category
    writeFile(f.lawDir() + QStringLiteral("/A/散/z.txt"), "z");
    writeFile(f.lawDir() + QStringLiteral("/A/.zelvora-0123456789ab"), "scratch"); // ours: not listed
    LibraryCheck check(f.db(), f.lawDir());
    LibraryCheck::Report r = check.Check();
    QCOMPARE(r.rowsWithoutFiles.size(), size_t(1));
    QCOMPARE(r.rowsWithoutFiles[0].fileName, QStringLiteral("无文件.txt"));
    QCOMPARE(r.filesWithoutRows.size(), size_t(1));
    QCOMPARE(r.filesWithoutRows[0].fileName, QStringLiteral("无记录.txt"));
    QCOMPARE(r.foldersWithoutCategories.size(), size_t(1));
    QCOMPARE(r.foldersWithoutCategories[0].name, QStringLiteral("散"));
    // The question names the file by category and name with a backslash, as the catalogue writes
    // it.
    QVERIFY(LibraryCheck::RecordQuestion(r).contains(QStringLiteral("A\\无记录.txt")));

    // The three repairs each return how many entries they dealt with. They work on the lists of
    // the report and do not search again.
    QCOMPARE(check.RecordFiles(r.filesWithoutRows), 1);
    QCOMPARE(check.RemoveRows(r.rowsWithoutFiles), 1);
    QCOMPARE(check.MakeCategories(r.foldersWithoutCategories), 1);
    r = check.Check();
    // The new category's own file is found next.
    QVERIFY(r.rowsWithoutFiles.empty());
    QVERIFY(r.foldersWithoutCategories.empty());
    QCOMPARE(r.filesWithoutRows.size(), size_t(1));
    // While the folder had no category, its file was not reported on its own. Now it appears as a
    // file without a row, which is why the check is run in rounds.
    QCOMPARE(r.filesWithoutRows[0].relFolder, QStringLiteral("A\\散"));
    QCOMPARE(check.RecordFiles(r.filesWithoutRows), 1);
    QVERIFY(check.Check().clean());
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/散/z.txt")), QByteArray("z"));
    // The new category got the code 0101, its parent's 01 followed by the first free number below
    // it, and the document's row carries that code.
    QCOMPARE(f.rows(QStringLiteral("select ObjName from LawInfo where FileName = ?"), {QStringLiteral("z.txt")}).value(0).value(0),
             QStringLiteral("0101"));
}

// A category whose folder is gone (removed by hand, a library copied without its empty
// folders) is listed; its folder, with a missing parent's, is made on request. A file in a
// folder's place is only named: it is never moved or removed.
void TestSafety::libraryCheckMakesMissingCategoryFolders()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    const qint64 b = f.addType(0, QStringLiteral("B"), QStringLiteral("02"));
    f.addType(b, QStringLiteral("C"), QStringLiteral("0201"));
    f.addType(0, QStringLiteral("D"), QStringLiteral("03"));
    f.addType(a, QStringLiteral("E"), QStringLiteral("0101"));
    QVERIFY(QDir().mkpath(f.lawDir() + QStringLiteral("/A/E")));
    writeFile(f.lawDir() + QStringLiteral("/D"), "a file where the folder belongs");
    LibraryCheck check(f.db(), f.lawDir());
    LibraryCheck::Report r = check.Check();
    QVERIFY(!r.clean());
    // A and its subfolder exist, so three are listed, with a parent before its child. B and its
    // child can be made; D cannot, because a file has its name.
    QCOMPARE(r.categoriesWithoutFolders.size(), size_t(3));
    QCOMPARE(r.categoriesWithoutFolders[0].relFolder, QStringLiteral("B"));
    QCOMPARE(r.categoriesWithoutFolders[1].relFolder, QStringLiteral("B\\C"));
    QCOMPARE(r.categoriesWithoutFolders[2].relFolder, QStringLiteral("D"));
    QVERIFY(r.categoriesWithoutFolders[0].canMake && r.categoriesWithoutFolders[1].canMake);
    QVERIFY(!r.categoriesWithoutFolders[2].canMake);
    const QString question = LibraryCheck::MissingFolderQuestion(r);
    // The question counts two folders and leaves D out, since the clerk cannot agree to something
    // that will not be done. D is named in a text of its own.
    QVERIFY2(question.contains(QStringLiteral("有 2 个类别的文件夹不存在")) && question.contains(QStringLiteral("B\\C"))
                 && !question.contains(QStringLiteral("D\n")),
             qPrintable(question));
    QVERIFY2(LibraryCheck::BlockedFolderText(r).contains(QStringLiteral("D：该处是一个文件")), qPrintable(LibraryCheck::BlockedFolderText(r)));
    // Only the child's folder: its parent's is made with it.
    QStringList errors;
    // The result is 1 although two folders come into being: what is counted is the entries asked
    // for, not the parents made on the way.
    QCOMPARE(check.MakeFolders({r.categoriesWithoutFolders[1]}, &errors), 1);
    QVERIFY(errors.isEmpty());
    QVERIFY(FolderOps::IsRealFolder(f.lawDir() + QStringLiteral("/B/C")));
    QCOMPARE(check.MakeFolders(r.categoriesWithoutFolders, &errors), 0); // made already; the file stays
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/D")), QByteArray("a file where the folder belongs"));
    r = check.Check();
    QCOMPARE(r.categoriesWithoutFolders.size(), size_t(1));
    // D alone is left and cannot be made, so there is nothing to ask and the question is empty.
    QCOMPARE(LibraryCheck::MissingFolderQuestion(r), QString());
    QVERIFY(r.foldersWithoutCategories.empty());

    // A folder that cannot be made is said in Chinese.
    QFile::remove(f.lawDir() + QStringLiteral("/D"));
    r = check.Check();
    QCOMPARE(r.categoriesWithoutFolders.size(), size_t(1));
    // With the file out of the way, D is reported as one that can be made. The file is then put
    // back, so the report is out of date when it is used. MakeFolders has to look at the place
    // again instead of relying on canMake.
    QVERIFY(r.categoriesWithoutFolders[0].canMake);
    writeFile(f.lawDir() + QStringLiteral("/D"), "taken again meanwhile");
    QCOMPARE(check.MakeFolders(r.categoriesWithoutFolders, &errors), 0);
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/D")), QByteArray("taken again meanwhile"));
    QFile::remove(f.lawDir() + QStringLiteral("/D"));
    QVERIFY(QDir(f.lawDir()).rmdir(QStringLiteral("A/E")));
    // Without the right to write in A, its subfolder cannot be made again, while D at the top
    // level can. One entry fails and the other must still be carried out.
    QVERIFY(QFile::setPermissions(f.lawDir() + QStringLiteral("/A"), QFile::ReadOwner | QFile::ExeOwner));
    r = check.Check();
    QCOMPARE(r.categoriesWithoutFolders.size(), size_t(2));
    const int made = check.MakeFolders(r.categoriesWithoutFolders, &errors);
    // The right is given back before any check can leave the test. Otherwise it might end with a
    // folder that cannot be written to.
    QFile::setPermissions(f.lawDir() + QStringLiteral("/A"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (::geteuid() != 0) { // root may write anywhere
        QCOMPARE(made, 1);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(isChinese(errors[0]) && errors[0].contains(QStringLiteral("E")), qPrintable(errors[0]));
    }
    QVERIFY(FolderOps::IsRealFolder(f.lawDir() + QStringLiteral("/D")));
}

// The sweep deletes files, so the test is mostly about what it must leave alone: young entries,
// names that only share the prefix, documents, and whatever lies behind a link.
void TestSafety::sweepRemovesOnlyOwnScratchNames()
{
    QTemporaryDir tmp, outside;
    const QString lib = tmp.path();
    // The names that count as scratch here are the prefix and twelve hexadecimal digits.
    // ".zelvora-notours" has the prefix but not the digits and must stay.
    writeFile(lib + QStringLiteral("/.zelvora-0123456789ab"), "ours");
    writeFile(lib + QStringLiteral("/A/.zelvora-abcdef012345/inner.txt"), "ours too");
    writeFile(lib + QStringLiteral("/.zelvora-notours"), "not a scratch name");
    writeFile(lib + QStringLiteral("/A/doc.txt"), "doc");
    writeFile(outside.path() + QStringLiteral("/.zelvora-fedcba987654"), "outside");
    QVERIFY(QFile::link(outside.path(), lib + QStringLiteral("/A/link")));
    // Young entries may belong to a change that a running program is making.
    QCOMPARE(LibraryRecovery::Sweep(lib, true, 3600), 0);
    // Two entries are counted: the file at the top and the folder in A, which goes together with
    // its content. The file behind the link has a matching name and is still there.
    QCOMPARE(LibraryRecovery::Sweep(lib, true, 0), 2);
    QVERIFY(!QFileInfo::exists(lib + QStringLiteral("/.zelvora-0123456789ab")));
    QVERIFY(!QFileInfo::exists(lib + QStringLiteral("/A/.zelvora-abcdef012345")));
    QCOMPARE(readFile(lib + QStringLiteral("/.zelvora-notours")), QByteArray("not a scratch name"));
    QCOMPARE(readFile(lib + QStringLiteral("/A/doc.txt")), QByteArray("doc"));
    QCOMPARE(readFile(outside.path() + QStringLiteral("/.zelvora-fedcba987654")), QByteArray("outside"));
    // A folder given by a link is not entered either; a library folder that is a link is (the
    // user's own arrangement), below it nothing is followed.
    QTemporaryDir holder;
    QVERIFY(QFile::link(outside.path(), holder.path() + QStringLiteral("/Temp")));
    // Here the link is the very folder that is to be swept, so nothing in it may be removed,
    // although the name inside would match.
    QCOMPARE(LibraryRecovery::Sweep(holder.path() + QStringLiteral("/Temp"), false, 0), 0);
    QCOMPARE(readFile(outside.path() + QStringLiteral("/.zelvora-fedcba987654")), QByteArray("outside"));
    AppFixture f;
    QVERIFY(QFile::link(outside.path(), f.appDir() + QStringLiteral("LawLink")));
    // The library folder itself is treated differently: users may keep their library behind a
    // link, and its scratch files have to be swept like any other's.
    LibraryRecovery::Run(f.db(), f.appDir() + QStringLiteral("LawLink"), {}, 0);
    QVERIFY(!QFileInfo::exists(outside.path() + QStringLiteral("/.zelvora-fedcba987654")));
}

void TestSafety::aRunningChangeIsNotMended()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    // B exists on disk while the row still says A. That is exactly what a rename looks like
    // between its second and third step.
    QDir().mkpath(f.lawDir() + QStringLiteral("/B"));
    {
        // Another program is renaming A to B right now: its folder is renamed, its rows not yet.
        Journal::Intent running(f.lawDir(), QStringLiteral("rename-type"),
                                {{QStringLiteral("id"), QString::number(a)}, {QStringLiteral("name"), QStringLiteral("B")},
                                 {QStringLiteral("old"), QStringLiteral("A")}, {QStringLiteral("new"), QStringLiteral("B")}});
        // And another one moves a document: the replaced one is set aside under a scratch name.
        const QString kept = f.lawDir() + QStringLiteral("/B/.zelvora-00000000000a");
        // The name has the scratch form and the age limit below is 0. What keeps this file from
        // being swept is that a running intent names it. Losing it would lose the replaced
        // document.
        writeFile(kept, "replaced document");
        Journal::Intent moving(f.lawDir(), QStringLiteral("move-doc"), {{QStringLiteral("keptFile"), kept}});
        const LibraryRecovery::Result r = LibraryRecovery::Run(f.db(), f.lawDir(), {}, 0);
        // The intents are held open by living objects in this process, so they count as running.
        // Nothing is mended, and the row is not renamed to B.
        QCOMPARE(r.mended, 0);
        QCOMPARE(f.rows(QStringLiteral("select ObjJC from LawType where ObjID = ?"), {a}).value(0).value(0), QStringLiteral("A"));
        QCOMPARE(readFile(kept), QByteArray("replaced document"));
        // Three entries have the prefix: the two intents and the document set aside.
        QCOMPARE(leftovers(f.lawDir()).size(), 3); // the intents and the file they name stay
        // Both intents are finished explicitly and the kept file is removed by hand, so the second
        // part of the test starts without remnants.
        moving.finish();
        QFile::remove(kept);
        running.finish();
    }
    // An intent cut short while it was written stands for a change that never started.
    writeFile(f.lawDir() + QStringLiteral("/.zelvora-journal-0123456789abcdef"), "kind=rename-type\nid=1\nna");
    // The text breaks off in the middle of a key, before any folder name was written. Nothing can
    // be concluded from it, and the operation starts only once its intent is complete. The file is
    // therefore dropped and the category keeps its name.
    const LibraryRecovery::Result r = LibraryRecovery::Run(f.db(), f.lawDir(), {}, 0);
    QCOMPARE(r.mended, 0);
    QCOMPARE(leftovers(f.lawDir()), QStringList());
    QCOMPARE(f.rows(QStringLiteral("select ObjJC from LawType where ObjID = ?"), {a}).value(0).value(0), QStringLiteral("A"));
}

// BeginRun answers whether the previous run was killed, judging by a marker that it leaves and
// EndRun takes away. The marker holds a process number, so that a second copy started next to a
// running one is not mistaken for a restart after a kill.
void TestSafety::runMarkerTellsAKillFromASecondCopy()
{
    QTemporaryDir app;
    QVERIFY(!LibraryRecovery::BeginRun(app.path())); // a first start
    LibraryRecovery::EndRun(app.path());
    QVERIFY(!LibraryRecovery::BeginRun(app.path())); // after a clean end
    // The marker of a program that is gone (no process has that number): a kill.
    writeFile(app.path() + QStringLiteral("/LawRunning.flag"), "2147483646");
    // A process number of this size is beyond what Linux hands out, so no process can have it and
    // the marker must be stale.
    QVERIFY(LibraryRecovery::BeginRun(app.path()));
    // The marker of a copy that is still running: no kill.
    writeFile(app.path() + QStringLiteral("/LawRunning.flag"), QByteArray::number(qint64(::getppid())));
    // The parent process is certain to be running as long as the test is, so its number stands for
    // a copy still at work.
    QVERIFY(!LibraryRecovery::BeginRun(app.path()));
    LibraryRecovery::EndRun(app.path());
}

void TestSafety::ownFoldersRefusedAsLibrary_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<bool>("refused");
    // The words in angle brackets stand for folders whose paths are known only at run time; the
    // test puts the real ones in.
    QTest::newRow("Temp") << QStringLiteral("<app>/Temp") << true;
    QTest::newRow("below Temp") << QStringLiteral("<app>/Temp/库") << true;
    QTest::newRow("the application folder") << QStringLiteral("<app>") << true;
    QTest::newRow("the cache") << QStringLiteral("<cache>") << true;
    QTest::newRow("the data folder") << QStringLiteral("<data>/库") << true;
    // A folder beside the program's own ones is allowed. The fixture's own library lies directly
    // below the application folder too.
    QTest::newRow("below the application folder") << QStringLiteral("<app>/库") << false;
}

void TestSafety::ownFoldersRefusedAsLibrary()
{
    QFETCH(QString, which);
    QFETCH(bool, refused);
    QTemporaryDir tmp;
    const QString app = tmp.path() + QStringLiteral("/app");
    QDir().mkpath(tmp.path() + QStringLiteral("/Law"));
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QString typed = which;
    typed.replace(QStringLiteral("<app>"), app).replace(QStringLiteral("<cache>"), cache).replace(QStringLiteral("<data>"), data);
    // The folder is created first, so a refusal cannot come from its being missing.
    QDir().mkpath(typed);
    const LocationService service(tmp.path() + QStringLiteral("/Law"), app + QStringLiteral("/LawConfig.ini"));
    const QString problem = service.ChoiceProblem(typed);
    QCOMPARE(!problem.isEmpty(), refused);
    if (refused) {
        QVERIFY(problem.contains(QStringLiteral("本程序自己使用")));
        // Move has to check again for itself. The callback agrees to everything, so the refusal
        // cannot come from an answer.
        const auto r = service.Move(typed, [](const QString &) { return true; });
        QCOMPARE(r.outcome, LocationService::Outcome::Refused);
    }
}

// ---------------------------------------------------------------- links and the viewer

void TestSafety::generatedPageNeverWritesThroughAPlantedLink()
{
    QTemporaryDir lib, outside;
    const QString victim = outside.path() + QStringLiteral("/victim.txt");
    writeFile(victim, "precious");
    writeFile(lib.path() + QStringLiteral("/A/说明.txt"), "text");
    writeFile(lib.path() + QStringLiteral("/A/图.jpg"), "jpg");
    // The link has the name of the generated page and lies next to the document. Writing the page
    // into the document's folder would follow it and overwrite the file it leads to.
    QVERIFY(QFile::link(victim, lib.path() + QStringLiteral("/A/") + QLatin1String(Pages::kGeneratedPageName)));
    const Viewer::Target t = Viewer::Resolve(lib.path() + QStringLiteral("/A/说明.txt"));
    // The page goes into the program's own page folder, whatever the document's folder contains.
    QCOMPARE(t.file, Pages::GeneratedPagePath());
    Viewer::Resolve(lib.path() + QStringLiteral("/A/图.jpg"));
    QCOMPARE(readFile(victim), QByteArray("precious"));
    // A link in the page folder's place of the page is refused as well.
    QFile::remove(Pages::GeneratedPagePath());
    // Now the link lies in the very place where the page is written. Going around it is not
    // possible any more, so an error is expected.
    QVERIFY(QFile::link(victim, Pages::GeneratedPagePath()));
    QVERIFY_THROWS_EXCEPTION(ZError, Viewer::Resolve(lib.path() + QStringLiteral("/A/说明.txt")));
    QCOMPARE(readFile(victim), QByteArray("precious"));
    // The page folder is shared by the tests of this program. A link left there would make the
    // later ones fail.
    QFile::remove(Pages::GeneratedPagePath());
    // The hit view's scratch folder is never reached through a link either.
    QTemporaryDir app;
    // Here the scratch folder itself is a link, not the file in it. The copy would land in the
    // other folder under an ordinary name, so looking at the file alone would not be enough.
    QVERIFY(QFile::link(outside.path(), app.path() + QStringLiteral("/Temp")));
    writeFile(lib.path() + QStringLiteral("/A/页.html"), "<p>税收</p>");
    QVERIFY_THROWS_EXCEPTION(ZError, HitView::PrepareHitCopy(app.path() + QStringLiteral("/"), lib.path() + QStringLiteral("/A/页.html"),
                                                             {QStringLiteral("税收")}));
    QCOMPARE(readFile(victim), QByteArray("precious"));
}

void TestSafety::aDocumentLinkOutOfTheLibraryShowsNothing()
{
    QTemporaryDir lib, outside, app;
    writeFile(outside.path() + QStringLiteral("/secret.txt"), "TOP-SECRET");
    writeFile(outside.path() + QStringLiteral("/secret.html"), "TOP-SECRET");
    QVERIFY(QFile::link(outside.path() + QStringLiteral("/secret.txt"), lib.path() + QStringLiteral("/a.txt")));
    QVERIFY(QFile::link(outside.path() + QStringLiteral("/secret.html"), lib.path() + QStringLiteral("/b.html")));
    writeFile(lib.path() + QStringLiteral("/c.txt"), "mine");
    Viewer::SetShownFolders({lib.path(), app.path() + QStringLiteral("/Temp")});
    // The list of shown folders is global to the viewer. The destructor resets it even when a
    // failed check leaves the test early, so the following tests do not inherit it.
    struct Restore {
        ~Restore() { Viewer::SetShownFolders({}); }
    } restore;
    // An earlier test may have left a page behind. It is removed so that its absence below proves
    // that none was made from the linked file.
    QFile::remove(Pages::GeneratedPagePath());
    QCOMPARE(Viewer::Resolve(lib.path() + QStringLiteral("/a.txt")).show, Viewer::Target::Show::Missing);
    QVERIFY(!QFileInfo::exists(Pages::GeneratedPagePath()));
    const QStringList words{QStringLiteral("SECRET")};
    const Viewer::Target hit = HitView::Resolve(app.path() + QStringLiteral("/"), lib.path() + QStringLiteral("/b.html"), &words);
    // Two outcomes are accepted: the document is reported missing, or the file returned is one the
    // viewer would refuse to show. No marked copy may have been made in either case.
    QVERIFY(hit.show == Viewer::Target::Show::Missing || !Viewer::MayShow(hit.file));
    QVERIFY(!QFileInfo::exists(app.path() + QStringLiteral("/Temp/TempFile.Html")));
    // An ordinary document in the same folder must still be shown, or a viewer that showed nothing
    // at all would pass this test.
    QCOMPARE(Viewer::Resolve(lib.path() + QStringLiteral("/c.txt")).show, Viewer::Target::Show::InPane);
}

void TestSafety::noDocumentIsWrittenThroughALinkedCategoryFolder()
{
    AppFixture f;
    QTemporaryDir outside;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    const qint64 b = f.addType(0, QStringLiteral("B"), QStringLiteral("02"));
    QDir().mkpath(f.lawDir());
    // The category's folder is a link, so paths below it look as if they were in the library while
    // the files would land elsewhere.
    QVERIFY(QFile::link(outside.path(), f.lawDir() + QStringLiteral("/A")));
    const QString source = f.appDir() + QStringLiteral("src/x.txt");
    writeFile(source, "x");
    DocumentService docs(f.db(), f.lawDir());
    DocumentService::AddRequest r;
    r.source = source;
    r.categoryId = QString::number(a);
    r.categoryPath = QStringLiteral("A");
    QVERIFY_THROWS_EXCEPTION(ZError, docs.Add(r, [] { return true; }));
    const qint64 id = f.addDoc(b, QStringLiteral("y.txt"), QStringLiteral("B"), QStringLiteral("02"));
    writeFile(f.lawDir() + QStringLiteral("/B/y.txt"), "y");
    // Moving has to look at the target folder just as adding does. The document must stay in B
    // with its row.
    QVERIFY_THROWS_EXCEPTION(ZError, docs.Move(QString::number(id), QString::number(a), QStringLiteral("A"), QStringLiteral("01"),
                                               [](const QString &) { return true; }));
    QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/B/y.txt")), QByteArray("y"));
    // The one row is that of y.txt. The refused add must not have recorded x.txt.
    QCOMPARE(f.rows(QStringLiteral("select count(*) from LawInfo")).value(0).value(0), QStringLiteral("1"));
}

void TestSafety::checkedWriteRefusesALink()
{
    QTemporaryDir tmp;
    const QString target = tmp.path() + QStringLiteral("/real.txt");
    writeFile(target, "old");
    QVERIFY(QFile::link(target, tmp.path() + QStringLiteral("/link.txt")));
    try {
        FolderOps::WriteFileChecked(tmp.path() + QStringLiteral("/link.txt"), "new");
        // QFAIL returns from the test and throws nothing, so it cannot end up in the catch below.
        QFAIL("no error");
    } catch (const ZError &e) {
        QVERIFY(e.message().contains(QStringLiteral("符号链接")));
    }
    QCOMPARE(readFile(target), QByteArray("old"));
    // A replaced file keeps its permissions.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A replacement that writes a new file and puts it in the old one's place would lose the
    // permissions unless they are carried over. A document closed to others would then become
    // readable to them.
    FolderOps::WriteFileChecked(target, "new");
    QCOMPARE(readFile(target), QByteArray("new"));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // Qt also reports what the current user may do, in separate flags. The mask leaves them out
    // and compares just the read and write bits of owner, group and others.
    QCOMPARE(QFile::permissions(target) & (others | QFileDevice::ReadOwner | QFileDevice::WriteOwner),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The temporary file used for writing must be gone, after the refused write as well as after
    // the successful one.
    QCOMPARE(fileNames(tmp.path()), (QStringList{QStringLiteral("link.txt"), QStringLiteral("real.txt")}));
}

void TestSafety::shownFilesStayInsideTheShownFolders_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("shown");
    QTest::newRow("a document") << QStringLiteral("<lib>/A/a.html") << true;
    // The generated page is shown although its folder is not among those set in the test: the
    // viewer adds that one itself.
    QTest::newRow("the generated page") << QStringLiteral("<page>") << true;
    QTest::newRow("a marked copy") << QStringLiteral("<temp>/TempFile.Html") << true;
    QTest::newRow("a system file") << QStringLiteral("/etc/passwd") << false;
    QTest::newRow("a folder") << QStringLiteral("<lib>/A") << false;
    QTest::newRow("dot-dot out of the library") << QStringLiteral("<lib>/A/../../secret.html") << false;
    QTest::newRow("a link out of the library") << QStringLiteral("<lib>/A/link.html") << false;
    // For a library named "Law" this is "Law2/x.html". A comparison of the beginnings alone would
    // accept it, so the match must end at a separator.
    QTest::newRow("a name starting like the library") << QStringLiteral("<lib>2/x.html") << false;
    QTest::newRow("nothing") << QString() << false;
}

void TestSafety::shownFilesStayInsideTheShownFolders()
{
    QFETCH(QString, path);
    QFETCH(bool, shown);
    QTemporaryDir tmp;
    const QString lib = tmp.path() + QStringLiteral("/Law"), temp = tmp.path() + QStringLiteral("/app/Temp");
    writeFile(lib + QStringLiteral("/A/a.html"), "<p>");
    // The files that must not be shown do exist, so a refusal is due to their place and not to
    // their absence.
    writeFile(tmp.path() + QStringLiteral("/secret.html"), "secret");
    writeFile(tmp.path() + QStringLiteral("/Law2/x.html"), "secret");
    writeFile(temp + QStringLiteral("/TempFile.Html"), "<p>");
    writeFile(Pages::GeneratedPagePath(), "<p>");
    QVERIFY(QFile::link(tmp.path() + QStringLiteral("/secret.html"), lib + QStringLiteral("/A/link.html")));
    Viewer::SetShownFolders({lib, temp});
    struct Restore {
        ~Restore() { Viewer::SetShownFolders({}); }
    } restore;
    path.replace(QStringLiteral("<lib>"), lib).replace(QStringLiteral("<temp>"), temp).replace(QStringLiteral("<page>"), Pages::GeneratedPagePath());
    QCOMPARE(Viewer::MayShow(path), shown);
}

void TestSafety::textPageEscapesAndStillMarks_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray red = "<font color=\"red\">";
    const QByteArray end = "</font>";
    QTest::newRow("markup is text") << QByteArray("<iframe src=\"zelvora:///etc/passwd\">") << QStringList()
                                    << QByteArray("&lt;iframe src=\"zelvora:///etc/passwd\"&gt;");
    // A document that contains "&amp;" as text must show those five characters, so its ampersand
    // is escaped once more.
    QTest::newRow("ampersand") << QByteArray("A & B &amp;") << QStringList() << QByteArray("A &amp; B &amp;amp;");
    QTest::newRow("word beside markup") << Gbk::fromUnicode(QStringLiteral("<b>税收</b>")) << QStringList{QStringLiteral("税收")}
                                        << "&lt;b&gt;" + red + Gbk::fromUnicode(QStringLiteral("税收")) + end + "&lt;/b&gt;";
    // The word is searched in the text as it was written and escaped afterwards. Searching the
    // finished page would miss it, as "<" is "&lt;" there.
    QTest::newRow("word holding markup characters") << QByteArray("1 < 2 & 3") << QStringList{QStringLiteral("< 2 &")}
                                                    << "1 " + red + "&lt; 2 &amp;" + end + " 3";
    // The escaped line contains the letters "amp" although the document does not. A mark there
    // would break the reference apart.
    QTest::newRow("no mark inside a reference") << QByteArray("a&b") << QStringList{QStringLiteral("amp")}
                                                << QByteArray("a&amp;b");
    // The mark put around "font" itself contains "font" and "red". Marking one word after the
    // other on the growing text would find both again inside the tag.
    QTest::newRow("no mark inside a mark") << QByteArray("font") << QStringList{QStringLiteral("font"), QStringLiteral("red")}
                                           << red + "font" + end;
    // GBK: the trail byte of one character and the lead byte of the next are no word.
    QTest::newRow("character boundary") << Gbk::fromUnicode(QStringLiteral("中国")) << QStringList{Gbk::toUnicode(QByteArray("\xD0\xB9"))}
                                        << Gbk::fromUnicode(QStringLiteral("中国"));
}

void TestSafety::textPageEscapesAndStillMarks()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, words);
    QFETCH(QByteArray, expected);
    // The row "character boundary" needs a search that goes by characters. In GBK 中国 is the bytes
    // D6 D0 B9 FA, and the word looked for is D0 B9, which a search by bytes would find in the
    // middle.
    QCOMPARE(Pages::TextLineForPage(line, &words, Encoding::Kind::Gbk), expected);
}

// ---------------------------------------------------------------- names

void TestSafety::nameCollisions_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("refused");
    // A web page and its companion folder belong together by name, with case ignored: a.Html owns
    // a.files. The rows pair a page with a category of that folder's name in different orders,
    // since a category placed there would mix its documents with the page's pictures.
    QTest::newRow("page beside a page differing in case: the same document") << QStringLiteral("add A.HTML beside a.html") << false;
    QTest::newRow("category named like a page's companion") << QStringLiteral("category a.FILES beside a.Html") << true;
    QTest::newRow("category renamed like a page's companion") << QStringLiteral("rename to a.files beside a.Html") << true;
    QTest::newRow("page whose companion name is a category") << QStringLiteral("add a.html beside category a.files") << true;
    QTest::newRow("page moved beside a category of its companion's name") << QStringLiteral("move a.html to category with a.files") << true;
    QTest::newRow("category named like a page that is not there") << QStringLiteral("category b.files beside a.Html") << false;
}

void TestSafety::nameCollisions()
{
    QFETCH(QString, what);
    QFETCH(bool, refused);
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    CategoryService categories(f.db(), f.lawDir());
    DocumentService docs(f.db(), f.lawDir());
    QDir().mkpath(f.lawDir() + QStringLiteral("/A"));
    const QString ida = QString::number(a);
    // Writes the source outside the library and fills in a request for category A, so the branches
    // differ only in name and content.
    auto addRequest = [&](const QString &name, const QByteArray &bytes) {
        const QString source = f.appDir() + QStringLiteral("src/") + name;
        writeFile(source, bytes);
        DocumentService::AddRequest r;
        r.source = source;
        r.categoryId = ida;
        r.categoryPath = QStringLiteral("A");
        return r;
    };
    bool threw = false;
    QString notice;
    if (what == QLatin1String("add A.HTML beside a.html")) {
        const qint64 old = f.addDoc(a, QStringLiteral("a.html"), QStringLiteral("A"), QStringLiteral("01"));
        writeFile(f.lawDir() + QStringLiteral("/A/a.html"), "old");
        int asked = 0;
        const auto r = docs.Add(addRequest(QStringLiteral("A.HTML"), "new"), [&] {
            ++asked;
            return true;
        });
        QCOMPARE(asked, 1);
        QCOMPARE(r.outcome, DocumentService::AddOutcome::Replaced);
        // The stored name keeps its old spelling, and the row keeps its ID. Otherwise the folder
        // would hold a.html and A.HTML side by side, which are one document to the catalogue.
        QCOMPARE(r.storedName, QStringLiteral("a.html"));
        QCOMPARE(fileNames(f.lawDir() + QStringLiteral("/A")), QStringList{QStringLiteral("a.html")});
        QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/a.html")), QByteArray("new"));
        QCOMPARE(f.rows(QStringLiteral("select ID from LawInfo")), (QList<QStringList>{{QString::number(old)}}));
    } else if (what.startsWith(QLatin1String("category ")) || what.startsWith(QLatin1String("rename "))) {
        writeFile(f.lawDir() + QStringLiteral("/A/a.Html"), "<p>");
        writeFile(f.lawDir() + QStringLiteral("/A/a.files/p.png"), "png");
        // The second word of the description is the category's name: "category a.FILES beside
        // a.Html" gives "a.FILES". For the rename the name is fixed.
        const QString name = what.startsWith(QLatin1String("rename")) ? QStringLiteral("a.files") : what.section(QLatin1Char(' '), 1, 1);
        if (what.startsWith(QLatin1String("rename"))) {
            const qint64 sub = f.addType(a, QStringLiteral("下"), QStringLiteral("0101"));
            Q_UNUSED(sub);
            // For the rename just the question is asked and nothing is carried out, so threw stays
            // false in this branch and is not compared.
            notice = categories.RenameProblem(ida, QStringLiteral("A"), name, QStringLiteral("下"));
        } else {
            notice = categories.AddProblem(ida, QStringLiteral("A"), name);
            try {
                categories.Add(ida, QStringLiteral("A"), name);
            } catch (const ZError &) {
                threw = true;
            }
            // Asking and doing have to agree: where AddProblem names a reason, Add must throw, and
            // where it is silent, Add must succeed.
            QCOMPARE(threw, refused);
        }
        QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/a.files/p.png")), QByteArray("png"));
    } else if (what == QLatin1String("add a.html beside category a.files")) {
        f.addType(a, QStringLiteral("a.files"), QStringLiteral("0101"));
        // The file in the category stands for what would be at stake if the page were accepted and
        // later deleted or replaced together with its companion folder.
        writeFile(f.lawDir() + QStringLiteral("/A/a.files/cat.txt"), "category file");
        try {
            docs.Add(addRequest(QStringLiteral("a.html"), "<p>"), [] { return true; });
        } catch (const ZError &e) {
            threw = true;
            notice = e.message();
        }
        QVERIFY(!QFileInfo::exists(f.lawDir() + QStringLiteral("/A/a.html")));
        QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/a.files/cat.txt")), QByteArray("category file"));
    } else if (what == QLatin1String("move a.html to category with a.files")) {
        const qint64 b = f.addType(0, QStringLiteral("B"), QStringLiteral("02"));
        f.addType(b, QStringLiteral("a.files"), QStringLiteral("0201"));
        writeFile(f.lawDir() + QStringLiteral("/B/a.files/cat.txt"), "category file");
        const qint64 id = f.addDoc(a, QStringLiteral("a.html"), QStringLiteral("A"), QStringLiteral("01"));
        writeFile(f.lawDir() + QStringLiteral("/A/a.html"), "<p>");
        try {
            docs.Move(QString::number(id), QString::number(b), QStringLiteral("B"), QStringLiteral("02"),
                      [](const QString &) { return true; });
        } catch (const ZError &e) {
            threw = true;
            notice = e.message();
        }
        // The refused move must have left the page where it was; it is not enough that nothing
        // arrived in B.
        QCOMPARE(readFile(f.lawDir() + QStringLiteral("/A/a.html")), QByteArray("<p>"));
        QCOMPARE(readFile(f.lawDir() + QStringLiteral("/B/a.files/cat.txt")), QByteArray("category file"));
    }
    // The comparison is case-sensitive, so the row that adds A.HTML is not included; it has its
    // own checks above.
    if (what.startsWith(QLatin1String("add a.html")) || what.startsWith(QLatin1String("move"))) QCOMPARE(threw, refused);
    // A refused row must explain itself in Chinese and mention the companion folder. For an
    // allowed one any text at all is an error, since it would be shown to the clerk as a reason.
    if (refused) QVERIFY2(isChinese(notice) && notice.contains(QStringLiteral("附属文件夹")), qPrintable(notice));
    else QVERIFY2(notice.isEmpty(), qPrintable(notice));
}

void TestSafety::newRowGetsItsOwnId()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    // An older database may hold a row whose name differs only in letter case.
    const qint64 old = f.addDoc(a, QStringLiteral("a.Html"), QStringLiteral("A"), QStringLiteral("01"));
    const QString id = DocumentService(f.db(), f.lawDir())
                           .Record(QStringLiteral("a.html"), QString::number(a), {}, {}, {}, {}, QStringLiteral("A"));
    // If the new row's ID were looked up by name with case ignored, the older row could be found
    // instead, and later changes would go to the wrong document.
    QVERIFY(id.toLongLong() != old);
    QCOMPARE(f.rows(QStringLiteral("select FileName from LawInfo where ID = ?"), {id}).value(0).value(0), QStringLiteral("a.html"));
}

// On a disk that tells a.html from A.HTML the old page is not overwritten by the move, so it has
// to be found and removed on purpose, together with its picture folder.
void TestSafety::movingOntoANameDifferingInCaseReplacesIt()
{
    AppFixture f;
    const qint64 a = f.addType(0, QStringLiteral("A"), QStringLiteral("01"));
    const qint64 b = f.addType(0, QStringLiteral("B"), QStringLiteral("02"));
    const qint64 moved = f.addDoc(a, QStringLiteral("a.html"), QStringLiteral("A"), QStringLiteral("01"));
    writeFile(f.lawDir() + QStringLiteral("/A/a.html"), "moved");
    writeFile(f.lawDir() + QStringLiteral("/A/a.files/p.png"), "moved picture");
    f.addDoc(b, QStringLiteral("A.HTML"), QStringLiteral("B"), QStringLiteral("02"));
    writeFile(f.lawDir() + QStringLiteral("/B/A.HTML"), "old");
    writeFile(f.lawDir() + QStringLiteral("/B/A.files/p.png"), "old picture");
    QStringList asked;
    const auto r = DocumentService(f.db(), f.lawDir())
                       .Move(QString::number(moved), QString::number(b), QStringLiteral("B"), QStringLiteral("02"),
                             [&](const QString &name) {
                                 asked << name;
                                 return true;
                             });
    QCOMPARE(r.outcome, DocumentService::MoveOutcome::Moved);
    // The clerk is asked once, and with the name of the document being moved.
    QCOMPARE(asked, QStringList{QStringLiteral("a.html")});
    // Exactly one page and one folder remain, both in the spelling of the moved document.
    QCOMPARE(QDir(f.lawDir() + QStringLiteral("/B")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("a.files"), QStringLiteral("a.html")}));
    QCOMPARE(readFile(f.lawDir() + QStringLiteral("/B/a.files/p.png")), QByteArray("moved picture"));
    // The replaced row is gone, so two rows cannot claim the same document.
    QCOMPARE(f.rows(QStringLiteral("select ID, Path from LawInfo")), (QList<QStringList>{{QString::number(moved), QStringLiteral("B")}}));
    expectMended(f);
}

void TestSafety::databaseErrorsInChinese()
{
    AppFixture f;
    // A second connection holding a write lock: the first one's write waits, then fails.
    AdoConnection other;
    other.open(f.appDir() + QStringLiteral("Law.mdb"));
    AdoQuery hold(other);
    // This form of begin takes SQLite's write lock at once, whereas a plain begin would wait for
    // the first write and leave the other connection free to go ahead.
    hold.exec(QStringLiteral("begin immediate"));
    try {
        f.addType(0, QStringLiteral("X"), QStringLiteral("09"));
        QFAIL("no error");
    } catch (const ZError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("已锁定")), qPrintable(e.message()));
        // The message must be the program's own wording and not carry the engine's English along.
        QVERIFY(!e.message().contains(QLatin1String("locked")));
    }
    // The lock is given back before the fixture is taken down.
    hold.exec(QStringLiteral("rollback"));
}

void TestSafety::readErrorsInChinese()
{
    QTemporaryDir tmp;
    const QString missing = tmp.path() + QStringLiteral("/无.txt");
    const QString folder = tmp.path() + QStringLiteral("/夹.txt");
    // The folder has the name of a text file, so it gets past any choice made by the ending and
    // fails at the reading itself.
    QDir().mkpath(folder);
    // Both readers get both obstacles, and the four messages must have the same form, so the clerk
    // sees one wording wherever a file cannot be read.
    for (const auto &[path, reason] : {std::pair{missing, QStringLiteral("文件不存在")}, std::pair{folder, QStringLiteral("这是一个文件夹，不是文件")}}) {
        try {
            Pages::MakeTextPage(path);
            QFAIL("no error");
        } catch (const ZError &e) {
            // Path and reason are filled in by a single call. In two calls, a percent sign with a
            // digit in the path would be taken for a place to fill.
            QCOMPARE(e.message(), QStringLiteral("无法读取文件“%1”：%2").arg(path, reason));
        }
        try {
            HitView::PrepareHitCopy(tmp.path() + QStringLiteral("/"), path, {QStringLiteral("x")});
            QFAIL("no error");
        } catch (const ZError &e) {
            QCOMPARE(e.message(), QStringLiteral("无法读取文件“%1”：%2").arg(path, reason));
        }
    }
}

int main(int argc, char **argv)
{
    // The child must be told apart before the test framework starts, since it would not know this
    // argument and would run the tests again. The raw arguments are used because no application
    // object exists yet.
    if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) return childMain(argc, argv);
    TestSafety tc;
    // Records the folder of this source file, which Qt Test uses when it looks for test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::runCoreTests(&tc, argc, argv);
}

#include "tst_safety.moc"
