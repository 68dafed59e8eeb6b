// Moving documents between categories: the move rule on the document service over a real database
// and real folders, and the drop through the real main window.
#include "TestSupport.h"
#include "app/FrmLawMain.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "location/ui/LocationCommand.h"
#include "search/ui/SearchCommands.h"
#include "viewer/ui/ViewerPane.h"
#include "library/DocumentService.h"
#include "library/FileStamps.h"
#include "library/ui/UiLawListView.h"
#include "storage/Errors.h"
#include "storage/LawPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QtTest>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::AppFixture;
using TestSupport::findNode;
using TestSupport::listCaptions;
using Outcome = DocumentService::MoveOutcome;

namespace {

// The three values by which a move names its category: the id as text, the stored path with
// backslashes between the levels, and the code. In a document's row they stand in ParentID, Path
// and ObjName.
struct Target {
    QString id, path, code;
};

// Categories 法律 (民法 below it) and 行政, with their folders.
struct Library {
    // The fixture supplies the database and the law folder that the helpers below work on, and in
    // the window tests also the main window and the recorded messages. Each test builds its own
    // Library, so nothing carries over from one to the next.
    AppFixture f;
    qint64 law = 0, civil = 0, admin = 0;
    QStringList asked; // file names the replace question was asked for

    Library()
    {
        // The id of 法律 has to exist before 民法 can be added below it. On disk one mkpath for 法律/民法
        // creates both levels.
        law = f.addType(0, "法律", "01");
        civil = f.addType(law, "民法", "0101");
        admin = f.addType(0, "行政", "02");
        QDir().mkpath(f.lawDir() + "/法律/民法");
        QDir().mkpath(f.lawDir() + "/行政");
    }
    // The top node is no row of its own here: parent 0 with an empty path and an empty code stands
    // for it.
    Target top() const { return {"0", "", ""}; }
    Target lawT() const { return {QString::number(law), "法律", "01"}; }
    Target civilT() const { return {QString::number(civil), "法律\\民法", "0101"}; }
    Target adminT() const { return {QString::number(admin), "行政", "02"}; }
    // A name that is not listed falls through to 行政, so a new target in a data table needs its own
    // line here first.
    Target byName(const QString &name) const
    {
        if (name == "top") return top();
        if (name == "法律") return lawT();
        if (name == "民法") return civilT();
        return adminT();
    }

    // Takes the path as stored, so "法律\\民法" leads to the folder 法律/民法 on disk.
    QString folder(const QString &stored) const { return LawPaths::join(f.lawDir(), stored); }
    QString file(const QString &stored, const QString &name) const { return folder(stored) + "/" + name; }

    // A document row of `t` and its file (no file when `content` is null).
    qint64 doc(const Target &t, const QString &name, const QByteArray &content)
    {
        // Null and empty content differ: QByteArray() writes no file, while QByteArray("") would
        // write an empty one. QueryWord and CallCode are made from the name, so a test can tell
        // after a move that the details still belong to the same document.
        const qint64 id = f.addDoc(t.id.toLongLong(), name, t.path, t.code);
        f.sql("update LawInfo set QueryWord = ?, CallCode = ? where ID = ?", {"词 " + name, "号" + name, id});
        if (!content.isNull()) TestSupport::writeFile(file(t.path, name), content);
        return id;
    }
    // With the name as content, a file can be recognised wherever it ends up: reading 行政/d.txt and
    // finding "d.txt" proves it is the moved file and not the one that stood there before.
    qint64 doc(const Target &t, const QString &name) { return doc(t, name, name.toUtf8()); }

    QStringList row(qint64 id)
    {
        // When the row is gone, value(0) on the empty result gives an empty list instead of
        // failing. Tests rely on this to see that a replaced document was deleted.
        return f.rows("select ParentID, FileName, Path, ObjName, QueryWord, CallCode from LawInfo where ID = ?", {id})
            .value(0);
    }
    // The four columns a move may change: ParentID, FileName, Path and ObjName, in the order of
    // the select above.
    QStringList placeOf(qint64 id) { return row(id).mid(0, 4); }
    int count() { return f.rows("select count(*) from LawInfo").value(0).value(0).toInt(); }

    // Runs one move and stands in for the user. The question is recorded before it is answered, so
    // `asked` also shows the questions that were declined. As the answer defaults to yes, tests
    // that expect no question must check that `asked` is empty.
    DocumentService::MoveResult move(qint64 id, const Target &t, bool answer = true)
    {
        DocumentService service(f.db(), f.lawDir());
        return service.Move(QString::number(id), t.id, t.path, t.code, [&](const QString &name) {
            asked << name;
            return answer;
        });
    }
};

// Every entry of a folder, hidden ones too (a scratch copy left behind would show here).
QStringList entries(const QString &folder)
{
    // QDir::System is needed for dangling links, which the listing would otherwise leave out. The
    // sort goes by character code, so capitals come before small letters and Latin before Chinese:
    // "a.Html", "a.files", "b.txt", "民法". Expected lists must be written in that order.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// A whole tree as "relative path=content" lines, for comparing before and after.
QStringList snapshot(const QString &root)
{
    // Paths are relative to `root`, so the same tree gives the same lines before and after it is
    // moved to another folder. Contents are written as hex, which keeps bytes that are not valid
    // UTF-8 distinguishable.
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The link test must come first, because isDir() and reading both follow a link. The
        // link's own target is recorded as it is written, so a link replaced by a copy of its file
        // shows up as a difference.
        const QFileInfo info(path);
        const QString rel = QDir(root).relativeFilePath(path);
        if (info.isSymLink())
            out << rel + " -> " + QString::fromStdString(std::filesystem::read_symlink(QFile::encodeName(path).toStdString()).string());
        else if (info.isDir()) out << rel + "/";
        else out << rel + "=" + QString::fromUtf8(TestSupport::readFile(path).toHex());
    }
    // The iterator promises no order, so two snapshots can be compared only once they are sorted.
    out.sort();
    return out;
}

// Writes of more than `bytes` fail while it lives: a copy that cannot be completed, whoever runs
// the test (the limit holds for root as well).
struct FileSizeLimit {
    // The limit as it was, put back by the destructor. It applies to the whole process, so the
    // object should live just around the move under test.
    rlimit old{};
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default the signal for exceeding the limit ends the process. When it is ignored, the
        // write fails with an error that the copying code can handle. It stays ignored after the
        // limit is lifted.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit lim = old;
        // Lowering just the soft limit lets the destructor raise it again without special rights;
        // a lowered hard limit could not be raised by an ordinary user.
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

// Two MiB, twice the limit of one MiB that the tests set. Copying it therefore fails partway,
// after part of the data may already have been written, and not at the very start.
const QByteArray kBig(2 * 1024 * 1024, 'x');

// The text is compared character by character, including the ASCII comma and the full-width
// question mark.
QString replaceQuestion(const QString &name)
{
    return "文件" + name + "在目标类别下已经存在,是否要覆盖？";
}

} // namespace

// Qt Test calls a slot's _data partner first and then the slot once for each row. The tests of the
// rule call the service through Library::move; those of the window call the panes' handlers
// directly and read the messages recorded by the fixture. Most failure cases take a snapshot of
// rows and folders first and require the same afterwards.
class TestMove : public QObject {
    Q_OBJECT
private slots:
    // The rule on the service.
    void movesFileAndRow_data();
    void movesFileAndRow();
    void ownFolderIsLeftAlone_data();
    void ownFolderIsLeftAlone();
    void pageCarriesItsCompanionFolder_data();
    void pageCarriesItsCompanionFolder();
    void replacingAsksFirst_data();
    void replacingAsksFirst();
    void unreadableSourceKeepsEverything_data();
    void unreadableSourceKeepsEverything();
    void sourceWithoutReadPermission();
    void targetFolderThatCannotBeWritten();
    void targetFolderWithoutWritePermission();
    void failedCopyKeepsTheReplacedDocument();
    void incompleteCompanionKeepsBothFolders();
    void databaseErrorTakesTheFilesBack();

    // The drop through the window.
    void dropMovesSelectedRowsFromTheLast();
    void dropBelowKeepsRowsInTheList();
    void dropThatDoesNothing_data();
    void dropThatDoesNothing();
    void dropNamesWhatDidNotMove();
    void databaseErrorEndsTheDrop();
    void treeTakesOnlyDragsFromTheList();
    void dropTargetIsShownWhileDragging();
};

// ---------------------------------------------------------------------------------------------
// The rule

void TestMove::movesFileAndRow_data()
{
    // The three targets stand in different relations to the source 法律: beside it, inside its own
    // folder, and above it in the law folder itself.
    QTest::addColumn<QString>("target");
    QTest::newRow("outside the branch") << "行政";
    QTest::newRow("below") << "民法";
    QTest::newRow("top node") << "top";
}

void TestMove::movesFileAndRow()
{
    QFETCH(QString, target);
    Library lib;
    const Target to = lib.byName(target);
    // The page 通知.Html has no companion folder here, and that is a plain Moved, not an incomplete
    // move.
    const QStringList names{"条例.txt", "b.pdf", "通知.Html"};
    QList<qint64> ids;
    for (const QString &n : names) ids << lib.doc(lib.lawT(), n);
    // The target need not be empty: for the top node it already holds 法律 and 行政. The final check
    // therefore expects these entries plus the three names.
    const QStringList before = entries(lib.folder(to.path));

    for (int i = 0; i < ids.size(); ++i) {
        const DocumentService::MoveResult r = lib.move(ids[i], to);
        QCOMPARE(r.outcome, Outcome::Moved);
        QCOMPARE(r.fileName, names[i]);
        QCOMPARE(TestSupport::readFile(lib.file(to.path, names[i])), names[i].toUtf8());
        QVERIFY(!QFileInfo::exists(lib.file("法律", names[i])));
        // The row names the target; its details stay.
        QCOMPARE(lib.row(ids[i]), QStringList({to.id, names[i], to.path, to.code, "词 " + names[i], "号" + names[i]}));
        // The stamp follows the file to its place (a copy has a time of its own).
        const FileStamps::Stamp now = FileStamps::Of(lib.file(to.path, names[i]));
        QCOMPARE(lib.f.rows("select Size, MTime from LawFileStamp where ID = ?", {ids[i]}),
                 (QList<QStringList>{{QString::number(now.size), QString::number(now.mtime)}}));
    }
    QVERIFY(lib.asked.isEmpty());
    QStringList expected = before + names;
    expected.sort();
    QCOMPARE(entries(lib.folder(to.path)), expected); // nothing else left in the target
    QCOMPARE(entries(lib.folder("法律")), QStringList({"民法"}));
    if (target == "top") QCOMPARE(lib.placeOf(ids[0]), QStringList({"0", names[0], "", ""}));
}

void TestMove::ownFolderIsLeftAlone_data()
{
    QTest::addColumn<QString>("storedPath");
    QTest::addColumn<QString>("targetPath");
    // The rows differ in how the stored path and the target path match: exactly, in all but the
    // case of Latin letters, and as two empty paths.
    QTest::newRow("same folder") << "法律\\民法" << "法律\\民法";
    QTest::newRow("Latin letters in another case") << "Acts\\民法" << "ACTS\\民法";
    QTest::newRow("top node") << "" << "";
}

void TestMove::ownFolderIsLeftAlone()
{
    QFETCH(QString, storedPath);
    QFETCH(QString, targetPath);
    Library lib;
    QDir().mkpath(lib.folder(storedPath));
    // Ids and codes differ on purpose, 7 and 0101 in the row against 9 and 09 in the target. The
    // SameFolder outcome can therefore come only from comparing the paths.
    const Target own{"7", storedPath, "0101"};
    const qint64 id = lib.doc(own, "a.Html");
    QDir().mkpath(lib.file(storedPath, "a.files"));
    const QStringList row = lib.row(id);
    // Taken after the page and its companion folder exist. In the row with other letter case it
    // would also reveal a second folder "ACTS" created beside "Acts" on a file system that tells
    // them apart.
    const QStringList disk = snapshot(lib.f.lawDir());

    // The file is there under the target's name: it is the document itself, so nothing is asked.
    const DocumentService::MoveResult r = lib.move(id, {"9", targetPath, "09"});
    QCOMPARE(r.outcome, Outcome::SameFolder);
    QVERIFY(lib.asked.isEmpty());
    QCOMPARE(lib.row(id), row);
    QCOMPARE(snapshot(lib.f.lawDir()), disk);
}

void TestMove::pageCarriesItsCompanionFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("companion");
    // The companion's name is the page's name with its last suffix replaced by .files, whatever
    // the case of that suffix: c.v2.HTM gives c.v2.files, keeping the first dot.
    QTest::newRow("converted page") << "通知.Html" << "通知.files";
    QTest::newRow("htm in lower case") << "b.htm" << "b.files";
    QTest::newRow("two dots") << "c.v2.HTM" << "c.v2.files";
}

void TestMove::pageCarriesItsCompanionFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, companion);
    Library lib;
    const qint64 id = lib.doc(lib.lawT(), name);
    const QString from = lib.file("法律", companion);
    TestSupport::writeFile(from + "/image001.png", "PNG");
    TestSupport::writeFile(from + "/sub/style.css", "body{}");
    // The link is relative, so it still points to the image beside it in the new place. The
    // snapshot requires it to arrive as a link with the same target.
    QVERIFY(QFile::link("image001.png", from + "/link.png"));
    const QStringList content = snapshot(from);

    QCOMPARE(lib.move(id, lib.adminT()).outcome, Outcome::Moved);
    QCOMPARE(snapshot(lib.file("行政", companion)), content);
    QStringList both{name, companion};
    both.sort();
    QCOMPARE(entries(lib.folder("行政")), both);
    QCOMPARE(entries(lib.folder("法律")), QStringList({"民法"}));
    QCOMPARE(lib.placeOf(id), QStringList({QString::number(lib.admin), name, "行政", "02"}));
}

void TestMove::replacingAsksFirst_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("movedHasFolder");
    QTest::newRow("OK") << true << true;
    QTest::newRow("OK, the moved page has no folder") << true << false;
    QTest::newRow("Cancel") << false << true;
}

void TestMove::replacingAsksFirst()
{
    QFETCH(bool, answer);
    QFETCH(bool, movedHasFolder);
    Library lib;
    // Both documents are called a.Html but differ in content and in the picture in their folders,
    // so the checks can tell which one survived. b.txt is a bystander that must stay.
    const qint64 old = lib.doc(lib.adminT(), "a.Html", "old page");
    TestSupport::writeFile(lib.file("行政", "a.files/old.png"), "old");
    const qint64 other = lib.doc(lib.adminT(), "b.txt");
    const qint64 id = lib.doc(lib.lawT(), "a.Html", "new page");
    if (movedHasFolder) TestSupport::writeFile(lib.file("法律", "a.files/new.png"), "new");
    const QStringList disk = snapshot(lib.f.lawDir());
    const QStringList oldRow = lib.row(old), movedRow = lib.row(id);

    const DocumentService::MoveResult r = lib.move(id, lib.adminT(), answer);
    // The question comes exactly once, and with the file name alone, whichever way it is answered.
    QCOMPARE(lib.asked, QStringList({"a.Html"}));
    if (!answer) {
        QCOMPARE(r.outcome, Outcome::Declined);
        QCOMPARE(snapshot(lib.f.lawDir()), disk);
        QCOMPARE(lib.row(old), oldRow);
        QCOMPARE(lib.row(id), movedRow);
        return;
    }
    QCOMPARE(r.outcome, Outcome::Moved);
    // The replaced document is gone with its row and its folder; the moved page has its own
    // folder under its own name.
    QCOMPARE(TestSupport::readFile(lib.file("行政", "a.Html")), QByteArray("new page"));
    QVERIFY(lib.row(old).isEmpty());
    QCOMPARE(lib.placeOf(id), QStringList({QString::number(lib.admin), "a.Html", "行政", "02"}));
    QCOMPARE(lib.row(other).value(1), QString("b.txt"));
    // Without a folder of its own the moved page must not inherit the old a.files, or it would
    // show the pictures of the replaced page. With one, the old folder is exchanged as a whole,
    // not merged: old.png is gone.
    QCOMPARE(entries(lib.folder("行政")),
             movedHasFolder ? QStringList({"a.Html", "a.files", "b.txt"}) : QStringList({"a.Html", "b.txt"}));
    if (movedHasFolder) QCOMPARE(entries(lib.file("行政", "a.files")), QStringList({"new.png"}));
    QCOMPARE(entries(lib.folder("法律")), QStringList({"民法"}));
    // Three documents existed before, and the replaced one was deleted, so two remain.
    QCOMPARE(lib.count(), 2);
}

void TestMove::unreadableSourceKeepsEverything_data()
{
    // The kinds share one outcome, SourceMissing. A link to an existing file outside the library
    // counts too, as do a name and a folder that climb out of it with "..".
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("a folder in its place") << "folder";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("link to a file outside the library") << "link";
    QTest::newRow("name leaving the library") << "dotdot name";
    QTest::newRow("folder leaving the library") << "dotdot folder";
}

void TestMove::unreadableSourceKeepsEverything()
{
    QFETCH(QString, kind);
    Library lib;
    const QString outside = lib.f.appDir() + "outside.txt";
    TestSupport::writeFile(outside, "outside");
    qint64 id = 0;
    // The content is null in both of these cases so that doc() writes nothing; otherwise the
    // helper itself would write to a place outside the library. From 法律 the name climbs two
    // levels, while the path ".." climbs one.
    if (kind == "dotdot name") {
        id = lib.doc(lib.lawT(), "../../outside.txt", QByteArray());
    } else if (kind == "dotdot folder") {
        id = lib.doc({"1", "..", "01"}, "outside.txt", QByteArray());
    } else {
        id = lib.doc(lib.lawT(), "a.txt", QByteArray());
        const QString file = lib.file("法律", "a.txt");
        if (kind == "folder") QDir().mkpath(file + "/inner");
        if (kind == "dangling") QVERIFY(QFile::link(lib.f.appDir() + "gone.txt", file));
        if (kind == "link") QVERIFY(QFile::link(outside, file));
    }
    const QStringList disk = snapshot(lib.f.lawDir());
    const QStringList row = lib.row(id);

    const DocumentService::MoveResult r = lib.move(id, lib.adminT());
    QCOMPARE(r.outcome, Outcome::SourceMissing);
    // The name is reported as stored in the row, even when it is a path such as ../../outside.txt.
    QCOMPARE(r.fileName, row.value(1));
    QVERIFY(lib.asked.isEmpty());
    QCOMPARE(lib.row(id), row);
    QCOMPARE(snapshot(lib.f.lawDir()), disk);
    // The outside file must be neither moved nor deleted, although a path or link led to it.
    QCOMPARE(TestSupport::readFile(outside), QByteArray("outside"));
    QVERIFY(!QFileInfo::exists(lib.f.lawDir() + "/outside.txt"));
}

void TestMove::sourceWithoutReadPermission()
{
    if (::geteuid() == 0) QSKIP("permissions do not stop root from reading");
    Library lib;
    const qint64 id = lib.doc(lib.lawT(), "a.txt");
    const QString file = lib.file("法律", "a.txt");
    // Mode 0 leaves the file in place but unreadable, and the service answers as for a missing
    // one. The mode is set back before the last check, which has to read the file.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0) == 0);
    const QStringList row = lib.row(id);
    QCOMPARE(lib.move(id, lib.adminT()).outcome, Outcome::SourceMissing);
    QCOMPARE(lib.row(id), row);
    QVERIFY(entries(lib.folder("行政")).isEmpty());
    ::chmod(QFile::encodeName(file).constData(), 0644);
    QCOMPARE(TestSupport::readFile(file), QByteArray("a.txt"));
}

void TestMove::targetFolderThatCannotBeWritten()
{
    // A file stands where the target category's folder should be.
    Library lib;
    // With a plain file at the folder's path, nothing can be created below it. The snapshot shows
    // that the file, the page and the companion folder all stay as they were.
    QVERIFY(QDir(lib.folder("行政")).removeRecursively());
    TestSupport::writeFile(lib.folder("行政"), "not a folder");
    const qint64 id = lib.doc(lib.lawT(), "a.Html");
    TestSupport::writeFile(lib.file("法律", "a.files/p.png"), "p");
    const QStringList disk = snapshot(lib.f.lawDir());
    const QStringList row = lib.row(id);

    QCOMPARE(lib.move(id, lib.adminT()).outcome, Outcome::CopyFailed);
    QCOMPARE(lib.row(id), row);
    QCOMPARE(snapshot(lib.f.lawDir()), disk);

    // A folder holding the document's name in the target is no file to replace.
    QVERIFY(QFile::remove(lib.folder("行政")));
    // Now the target folder exists, but a.Html in it is a folder. The move must fail without
    // asking, since agreeing to replace would mean deleting a whole folder.
    QDir().mkpath(lib.file("行政", "a.Html"));
    QCOMPARE(lib.move(id, lib.adminT()).outcome, Outcome::CopyFailed);
    QVERIFY(lib.asked.isEmpty());
    QCOMPARE(lib.row(id), row);
    QCOMPARE(entries(lib.folder("行政")), QStringList({"a.Html"}));
    QCOMPARE(entries(lib.file("法律", "a.files")), QStringList({"p.png"}));
}

void TestMove::targetFolderWithoutWritePermission()
{
    if (::geteuid() == 0) QSKIP("permissions do not stop root from writing");
    Library lib;
    const qint64 id = lib.doc(lib.lawT(), "a.txt");
    const QString target = lib.folder("行政");
    // Mode 0555 still lets the folder be entered and listed, but no entry can be created in it.
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0555) == 0);
    const QStringList row = lib.row(id);
    QCOMPARE(lib.move(id, lib.adminT()).outcome, Outcome::CopyFailed);
    ::chmod(QFile::encodeName(target).constData(), 0755);
    QCOMPARE(lib.row(id), row);
    QVERIFY(entries(target).isEmpty());
    QCOMPARE(TestSupport::readFile(lib.file("法律", "a.txt")), QByteArray("a.txt"));
}

void TestMove::failedCopyKeepsTheReplacedDocument()
{
    // The user agreed to replace, but the moved file cannot be copied: both documents stay whole.
    Library lib;
    const qint64 old = lib.doc(lib.adminT(), "a.Html", "old page");
    TestSupport::writeFile(lib.file("行政", "a.files/old.png"), "old");
    const qint64 id = lib.doc(lib.lawT(), "a.Html", kBig);
    TestSupport::writeFile(lib.file("法律", "a.files/new.png"), "new");
    const QStringList disk = snapshot(lib.f.lawDir());
    const QStringList oldRow = lib.row(old), movedRow = lib.row(id);

    DocumentService::MoveResult r;
    {
        // The page of two MiB breaks off at one MiB, after the user has agreed. The equal
        // snapshots then show that no partial copy stays in the target and that the old page and
        // its folder are back or were never touched. The inner block lifts the limit before the
        // checks.
        FileSizeLimit limit(1024 * 1024);
        r = lib.move(id, lib.adminT(), true);
    }
    QCOMPARE(lib.asked, QStringList({"a.Html"}));
    QCOMPARE(r.outcome, Outcome::CopyFailed);
    QCOMPARE(snapshot(lib.f.lawDir()), disk);
    QCOMPARE(lib.row(old), oldRow);
    QCOMPARE(lib.row(id), movedRow);
}

void TestMove::incompleteCompanionKeepsBothFolders()
{
    Library lib;
    const qint64 id = lib.doc(lib.lawT(), "a.Html");
    TestSupport::writeFile(lib.file("法律", "a.files/small.png"), "small");
    // Of the companion's two files only this one exceeds the limit. The page itself is 6 bytes and
    // small.png 5, so both can be copied.
    TestSupport::writeFile(lib.file("法律", "a.files/big.bin"), kBig);
    const QStringList source = snapshot(lib.file("法律", "a.files"));

    DocumentService::MoveResult r;
    {
        FileSizeLimit limit(1024 * 1024);
        r = lib.move(id, lib.adminT());
    }
    // This outcome differs from CopyFailed: the row and the page have moved, and just the folder
    // is incomplete. Keeping the old folder means big.bin is not lost, and the target holds no
    // broken part of it.
    QCOMPARE(r.outcome, Outcome::CompanionIncomplete);
    QCOMPARE(r.fileName, QString("a.Html"));
    // The page moved with what could be copied; its old folder stays whole.
    QCOMPARE(lib.placeOf(id), QStringList({QString::number(lib.admin), "a.Html", "行政", "02"}));
    QCOMPARE(entries(lib.folder("行政")), QStringList({"a.Html", "a.files"}));
    QCOMPARE(entries(lib.file("行政", "a.files")), QStringList({"small.png"}));
    QCOMPARE(entries(lib.folder("法律")), QStringList({"a.files", "民法"}));
    QCOMPARE(snapshot(lib.file("法律", "a.files")), source);
}

void TestMove::databaseErrorTakesTheFilesBack()
{
    Library lib;
    const qint64 old = lib.doc(lib.adminT(), "a.Html", "old page");
    TestSupport::writeFile(lib.file("行政", "a.files/old.png"), "old");
    const qint64 id = lib.doc(lib.lawT(), "a.Html", "new page");
    TestSupport::writeFile(lib.file("法律", "a.files/new.png"), "new");
    // This must come after the documents are set up, because doc() itself updates LawInfo to fill
    // in the details.
    lib.f.refuse("update", "LawInfo");
    const QStringList disk = snapshot(lib.f.lawDir());

    bool raised = false;
    // A database error leaves Move as a ZError and not as an outcome, so callers have to handle
    // both. If nothing is thrown, `raised` stays false and the test fails.
    try {
        lib.move(id, lib.adminT(), true);
    } catch (const ZError &e) {
        raised = e.message().contains("refused");
    }
    QVERIFY(raised);
    // The replaced row is back with the transaction, the files with the swaps.
    QCOMPARE(snapshot(lib.f.lawDir()), disk);
    QCOMPARE(lib.placeOf(old), QStringList({QString::number(lib.admin), "a.Html", "行政", "02"}));
    QCOMPARE(lib.placeOf(id), QStringList({QString::number(lib.law), "a.Html", "法律", "01"}));
}

// ---------------------------------------------------------------------------------------------
// The window

namespace {

// Opens the main window and selects a category, which becomes the source of the drop. The tests
// add their documents before calling this, so that the list has them. The top node is fetched on
// its own and not looked up by caption.
TFormLawMain *startAt(Library &lib, const QString &category)
{
    TFormLawMain *w = lib.f.start();
    w->Tree()->TreeLaw->setCurrentItem(category == "top" ? w->Tree()->TopNode() : findNode(w, category));
    return w;
}

// Replaces the selection by the rows with these captions. A caption that is not in the list is
// passed over silently, so it must be spelled exactly as shown.
void selectRows(TFormLawMain *w, const QStringList &captions)
{
    w->List()->LvwLaw->clearSelection();
    for (int i = 0; i < w->List()->LvwLaw->count(); ++i)
        if (captions.contains(w->List()->LvwLaw->row(i).caption)) w->List()->LvwLaw->setRowSelected(i, true);
}

} // namespace

void TestMove::dropMovesSelectedRowsFromTheLast()
{
    Library lib;
    for (const char *n : {"a.txt", "b.txt", "c.txt", "d.txt"}) lib.doc(lib.lawT(), n);
    lib.doc(lib.adminT(), "c.txt", "old c");
    lib.doc(lib.adminT(), "d.txt", "old d");
    TFormLawMain *w = startAt(lib, "法律");
    QCOMPARE(listCaptions(w), QStringList({"a.txt", "b.txt", "c.txt", "d.txt"}));
    selectRows(w, {"a.txt", "c.txt", "d.txt"});

    // Answers are used in the order of the questions. The rows are handled from the last up: d.txt
    // takes `true`, c.txt takes `false`, and a.txt has no namesake in the target and asks nothing.
    lib.f.seam.answers = {true, false}; // replace d, keep the old c
    // No real drag runs in these tests, so the flag is set by hand. Without it the drop handler
    // does nothing.
    w->Tree()->LawDragging = true;
    w->Tree()->TreeLawDragDrop(findNode(w, "行政"));

    QCOMPARE(lib.f.seam.shown.size(), 2);
    QCOMPARE(lib.f.seam.shown[0].text, replaceQuestion("d.txt"));
    QCOMPARE(lib.f.seam.shown[1].text, replaceQuestion("c.txt"));
    for (const Msg::Record &m : lib.f.seam.shown) {
        QCOMPARE(m.caption, QString("提示"));
        QCOMPARE(m.icon, Msg::Icon::Information);
        QCOMPARE(m.buttons, Msg::Buttons::OkCancel);
    }
    // b.txt was not selected and c.txt was declined, so these two stay in the list and in the
    // folder.
    QCOMPARE(listCaptions(w), QStringList({"b.txt", "c.txt"}));
    QCOMPARE(entries(lib.folder("法律")), QStringList({"b.txt", "c.txt", "民法"}));
    QCOMPARE(TestSupport::readFile(lib.file("行政", "d.txt")), QByteArray("d.txt"));
    QCOMPARE(TestSupport::readFile(lib.file("行政", "c.txt")), QByteArray("old c"));
    // Three rows in 行政: a.txt moved, c.txt is the old one that was kept, and d.txt is the moved
    // one whose predecessor's row was deleted.
    QCOMPARE(lib.f.rows("select FileName from LawInfo where ObjName = '02' order by FileName"),
             QList<QStringList>({{"a.txt"}, {"c.txt"}, {"d.txt"}}));
}

void TestMove::dropBelowKeepsRowsInTheList()
{
    Library lib;
    for (const char *n : {"a.txt", "b.Html", "c.txt"}) lib.doc(lib.lawT(), n);
    TestSupport::writeFile(lib.file("法律", "b.files/p.png"), "p");
    TFormLawMain *w = startAt(lib, "法律");
    selectRows(w, {"a.txt", "b.Html"});
    w->Tree()->LawDragging = true;
    w->Tree()->TreeLawDragDrop(findNode(w, "民法"));
    QVERIFY(lib.f.seam.shown.isEmpty());
    // The list shows the whole branch, the moved documents included.
    QCOMPARE(listCaptions(w).size(), 3);
    // The companion folder goes along in a drop as well, without being selected or shown in the
    // list.
    QCOMPARE(entries(lib.folder("法律\\民法")), QStringList({"a.txt", "b.Html", "b.files"}));
    QCOMPARE(entries(lib.folder("法律")), QStringList({"c.txt", "民法"}));
}

void TestMove::dropThatDoesNothing_data()
{
    QTest::addColumn<QString>("onto");
    QTest::addColumn<bool>("dragging");
    // The first two rows have the flag set but no useful target: no node, or the category the
    // documents are already shown for. The third has a proper target but no drag from the list.
    QTest::newRow("beside the nodes") << "" << true;
    QTest::newRow("the selected node") << "法律" << true;
    QTest::newRow("no drag from the list") << "行政" << false;
}

void TestMove::dropThatDoesNothing()
{
    QFETCH(QString, onto);
    QFETCH(bool, dragging);
    Library lib;
    lib.doc(lib.lawT(), "a.txt");
    TFormLawMain *w = startAt(lib, "法律");
    selectRows(w, {"a.txt"});
    // A row the list would lose on a refill: it shows whether the list was filled again.
    w->List()->LvwLaw->appendRow({"标记", "", "", TMyData{}});
    const QStringList disk = snapshot(lib.f.lawDir());
    w->Tree()->LawDragging = dragging;
    w->Tree()->TreeLawDragDrop(onto.isEmpty() ? nullptr : findNode(w, onto));
    QVERIFY(lib.f.seam.shown.isEmpty());
    QCOMPARE(listCaptions(w), QStringList({"a.txt", "标记"}));
    QCOMPARE(snapshot(lib.f.lawDir()), disk);
}

void TestMove::dropNamesWhatDidNotMove()
{
    Library lib;
    lib.doc(lib.lawT(), "丢失.txt", QByteArray()); // no file
    lib.doc(lib.lawT(), "好.txt");
    lib.doc(lib.lawT(), "占用.txt");
    // The drop meets two reasons for failure: two documents without a file, and this one whose
    // name is taken by a folder.
    QDir().mkpath(lib.file("行政", "占用.txt")); // a folder holds the name in the target
    lib.doc(lib.lawT(), "缺.txt", QByteArray());
    TFormLawMain *w = startAt(lib, "法律");
    selectRows(w, listCaptions(w));
    w->Tree()->LawDragging = true;
    w->Tree()->TreeLawDragDrop(findNode(w, "行政"));

    QCOMPARE(listCaptions(w), QStringList({"丢失.txt", "占用.txt", "缺.txt"}));
    // Failures are collected and shown in one message after the whole drop; they do not stop 好.txt
    // from moving. The names are grouped by reason and stand in list order, 丢失.txt before 缺.txt,
    // though the rows are worked from the last.
    QCOMPARE(lib.f.seam.shown.size(), 1);
    const Msg::Record &m = lib.f.seam.shown[0];
    QCOMPARE(m.text, QString("下列文件的源文件不存在或无法读取，没有移动：\n丢失.txt\n缺.txt\n\n"
                             "下列文件无法复制到目标类别，没有移动：\n占用.txt"));
    QCOMPARE(m.caption, QString("信息"));
    QCOMPARE(m.buttons, Msg::Buttons::Ok);
    QCOMPARE(m.icon, Msg::Icon::Information);
}

void TestMove::databaseErrorEndsTheDrop()
{
    Library lib;
    lib.doc(lib.lawT(), "a.txt");
    lib.doc(lib.lawT(), "b.txt");
    TFormLawMain *w = startAt(lib, "法律");
    selectRows(w, {"a.txt", "b.txt"});
    w->List()->LvwLaw->appendRow({"标记", "", "", TMyData{}});
    lib.f.refuse("update", "LawInfo");
    w->Tree()->LawDragging = true;
    // The guard catches the error and shows it as a message; called bare, the handler would throw
    // into the test.
    Msg::guarded([&] { w->Tree()->TreeLawDragDrop(findNode(w, "行政")); }); // as every handler runs

    // One message for two selected rows: the first database error ends the drop, and the other row
    // is not tried. This differs from files that cannot be copied, where the drop goes on.
    QCOMPARE(lib.f.seam.shown.size(), 1);
    QCOMPARE(lib.f.seam.shown[0].icon, Msg::Icon::Error);
    QVERIFY(lib.f.seam.shown[0].text.contains("refused"));
    QCOMPARE(listCaptions(w), QStringList({"a.txt", "b.txt", "标记"})); // not refilled
    QCOMPARE(entries(lib.folder("法律")), QStringList({"a.txt", "b.txt", "民法"}));
    QVERIFY(entries(lib.folder("行政")).isEmpty());
}

void TestMove::treeTakesOnlyDragsFromTheList()
{
    Library lib;
    TFormLawMain *w = startAt(lib, "法律");
    QMimeData ours;
    // The format name alone marks the data as documents from the list; its content is empty.
    ours.setData("application/x-zelvora-documents", QByteArray());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(lib.f.appDir() + "x.txt")});
    // A drag counts as the list's own only if both hold: its source is the list widget, and the
    // data carries the documents format. The checks below break one condition at a time.
    QVERIFY(w->List()->LvwLaw->isOwnDrag(w->List()->LvwLaw, &ours));
    QVERIFY(!w->List()->LvwLaw->isOwnDrag(w->Tree()->TreeLaw, &ours));
    QVERIFY(!w->List()->LvwLaw->isOwnDrag(nullptr, &ours)); // another program, or another copy of this one
    QVERIFY(!w->List()->LvwLaw->isOwnDrag(w->List()->LvwLaw, &files));
    QVERIFY(!w->List()->LvwLaw->isOwnDrag(w->List()->LvwLaw, nullptr));
    QVERIFY(w->Tree()->TreeLawDragOver());

    // Drags that did not start in the list are refused by the tree and leave the flag alone.
    for (QMimeData *data : {&ours, &files}) {
        // Item views receive drag events on their viewport, so the events are sent there and not
        // to the view itself.
        for (QWidget *over : {w->Tree()->TreeLaw->viewport(), w->List()->LvwLaw->viewport()}) {
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            // Accepted beforehand, so the check passes only if the widget actively refuses. As no
            // drag is running, the event has no source widget, and even the data in the right
            // format is refused.
            enter.setAccepted(true);
            QApplication::sendEvent(over, &enter);
            QVERIFY(!enter.isAccepted());
        }
    }
    QVERIFY(!w->List()->LawDragging);
    QVERIFY(!w->Tree()->LawDragging);

    // The list's own drag sets the flag while it passes over the list; its end clears it.
    QVERIFY(w->List()->LvwLawDragOver());
    QVERIFY(w->List()->LawDragging);
    QVERIFY(w->Tree()->LawDragging);
    w->List()->LvwLawEndDrag();
    QVERIFY(!w->List()->LawDragging);
    QVERIFY(!w->Tree()->LawDragging);
}

void TestMove::dropTargetIsShownWhileDragging()
{
    Library lib;
    TFormLawMain *w = startAt(lib, "法律");
    QTreeWidgetItem *admin = findNode(w, "行政"), *civil = findNode(w, "民法");
    const QBrush highlight = w->Tree()->TreeLaw->palette().brush(QPalette::Active, QPalette::Highlight);
    // Compares the node's background with the highlight brush of the active palette, so a node
    // without a background of its own counts as unmarked.
    auto marked = [&](QTreeWidgetItem *n) { return n->data(0, Qt::BackgroundRole).value<QBrush>() == highlight; };

    w->Tree()->TreeLawDropTarget(admin);
    QVERIFY(marked(admin));
    QVERIFY(!marked(civil));
    // Moving on to another node must clear the previous one, so that one target at most is marked.
    w->Tree()->TreeLawDropTarget(civil);
    QVERIFY(!marked(admin));
    QVERIFY(marked(civil));
    // Taking the mark off removes the stored value altogether. A plain brush left in its place
    // would keep the node from following the tree's normal colours.
    QVERIFY(!admin->data(0, Qt::BackgroundRole).isValid());
    // The end of the drag takes the mark off, whatever ended it.
    w->List()->LvwLawEndDrag();
    QVERIFY(!marked(civil));
    QVERIFY(!civil->data(0, Qt::ForegroundRole).isValid());
    // A drop takes it off too.
    w->Tree()->TreeLawDropTarget(admin);
    // Even a drop beside the nodes, which moves nothing, has to clear the mark.
    w->Tree()->TreeLawDragDrop(nullptr);
    QVERIFY(!marked(admin));
    // The selection is untouched meanwhile: no list refill, no state change.
    QCOMPARE(w->Tree()->TreeLaw->currentItem(), findNode(w, "法律"));
}

ZELVORA_GUI_TEST_MAIN_BOTH_ENGINES(TestMove)
#include "tst_move.moc"
