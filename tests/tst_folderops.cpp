/*
 * Runs the FolderOps functions on real files in temporary folders and then inspects the disk,
 * because the copy functions return nothing. The helpers at the top build a sample category tree,
 * set modes, times and owners, and look at entries without following links. Tests with a _data
 * partner run once per table row, each time in a fresh folder. Where permissions or a file-size
 * limit must count, the work runs in a forked child that reports through its exit code. The last
 * argument of CopyFolderTree before the progress callback selects between copying the folder as a
 * whole (true) and copying its entries (false).
 */
#include "TestSupport.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// lstat looks at the entry itself, so a link whose target is missing still counts as existing.
// QFileInfo::exists would follow the link and answer false.
bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isLink(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A link to a folder gives false here, which lets the tests tell a copied link from a copied
// folder and keeps chownTree from walking out of its tree.
bool isRealDir(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A failing QVERIFY in a helper returns from the helper alone. The failure is recorded, but the
// calling test runs on.
void setMode(const QString &path, mode_t mode)
{
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}

// The mask keeps the permission bits together with set-user-ID, set-group-ID and sticky. A missing
// path gives 0, the same as an entry with no permissions.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The target text is stored as given and need not exist, which is how the tests make dangling
// links.
void symlinkTo(const QString &target, const QString &link)
{
    QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0);
}

// A whole second in UTC, far from the present: no fraction or time zone can disturb the
// comparison, and a copy stamped with the current time is noticed.
const QDateTime kOldTime = QDateTime(QDate(2009, 3, 14), QTime(15, 9, 26), Qt::UTC);

// The file is opened for writing, so for an ordinary user this must come before the file is made
// read-only.
void setMTime(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(kOldTime, QFileDevice::FileModificationTime));
}

// A category folder as the library holds it: documents, read-only files, a read-only subfolder,
// an HTML page with its companion folder, nested categories.
void makeCategory(const QString &root)
{
    // No folder is made beforehand: writeFile is relied on to create the missing parents, here and
    // in the nested paths below.
    writeFile(root + "/通知.doc", "doc bytes");
    writeFile(root + "/只读.txt", "read only");
    setMode(root + "/只读.txt", 0444);
    writeFile(root + "/页面.Html", "<html></html>");
    writeFile(root + "/页面.files/image001.png", "png");
    writeFile(root + "/页面.files/filelist.xml", "xml");
    setMode(root + "/页面.files/image001.png", 0444);
    writeFile(root + "/子类/深层/文件.txt", "deep");
    writeFile(root + "/锁定/内容.txt", "locked content");
    setMode(root + "/锁定/内容.txt", 0444);
    // The folder is locked last. With mode 0555 an ordinary user can no longer add or remove
    // entries in it, so its file has to be there already, and deleting the tree later means
    // lifting this mode first.
    setMode(root + "/锁定", 0555);
    QDir().mkpath(root + "/空文件夹");
}

// Runs `work` as the unprivileged user "nobody" when the test runs as root, so that permissions
// count; in-process otherwise. Returns work's result.
bool runUnprivileged(const std::function<bool()> &work)
{
    // Root passes the permission checks, so a test of read-only entries would prove nothing when
    // run as root.
    if (::geteuid() != 0)
        return work();
    const passwd *pw = ::getpwnam("nobody");
    if (!pw)
        return false;
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    // The child works on a copy of the memory but on the same disk. The parent sees which files
    // are gone, whereas variables changed inside work keep their old values in the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The order is needed: once setuid has given up root, the process may no longer change its
        // groups. If one step fails, the child ends with 3 and does not run the work with the
        // wrong rights.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(3);
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    // A failed fork, a failed wait and a child killed by a signal all count as failure, so a crash
    // in the work cannot pass for success.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return false;
    return WEXITSTATUS(status) == 0;
}

void chownTree(const QString &path, uid_t uid, gid_t gid)
{
    ::lchown(QFile::encodeName(path).constData(), uid, gid);
    // lchown changes a link itself, and isRealDir stops the recursion at links, so nothing outside
    // the tree changes owner. Hidden and System bring dot files and dangling links into the
    // listing.
    if (isRealDir(path))
        for (const QString &name : QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            chownTree(path + "/" + name, uid, gid);
}

} // namespace

// Qt Test runs the private slots as tests, in the order of declaration. A slot whose name ends in
// _data is not a test of its own: it fills the table for the slot of the same name without that
// ending.
class TestFolderOps : public QObject {
    Q_OBJECT

private slots:
    void sparseFilesStaySparse_data();
    void sparseFilesStaySparse();
    void deleteRemovesWholeCategory_data();
    void deleteRemovesWholeCategory();
    void deleteWithFlagClearKeepsFolder();
    void deleteRefusesWhatIsNoFolder_data();
    void deleteRefusesWhatIsNoFolder();
    void deleteReadOnlyAsOwner();
    void deleteLeavesWhatCannotGo();
    void deleteDoesNotFollowLinks();

    void shellCopyCollisionNames();
    void shellCopyIntoMissingDestination_data();
    void shellCopyIntoMissingDestination();
    void shellCopyKeepsContentModeAndTime();
    void shellCopyDoesNotFollowLinks();
    void shellCopyIntoItselfIsRefused();
    void fileModeKeepsExistingAndNestsSubfolder();
    void fileModeNeedsExistingDestination();
    void fileModeIntoOwnSubfolder();

    void progressReportsAndCancels();

    void renameCarriesContent_data();
    void renameCarriesContent();
    void renameFailures_data();
    void renameFailures();

    void freeCopyName_data();
    void freeCopyName();

    void longPaths();
    void oddPathsDoNothing();
};

// A sparse file is copied with its holes: the same bytes, about the same disk. Holes at the
// start, between pieces of data and at the end; a copy that does not fit (a lowered file-size
// limit) fails with a Chinese message and leaves nothing.
void TestFolderOps::sparseFilesStaySparse_data()
{
    QTest::addColumn<QList<qint64>>("pieces"); // offsets of 4 KiB pieces of data
    QTest::addColumn<qint64>("size");
    const qint64 g = qint64(1) << 30;
    QTest::newRow("data at the start, a hole to the end") << QList<qint64>{0} << g;
    QTest::newRow("holes at both ends") << QList<qint64>{g / 2} << g;
    // The middle piece starts at 357913941, which is not a multiple of 4096, so it lies across two
    // blocks. The last one ends exactly at the end of the file, leaving no hole behind it.
    QTest::newRow("several pieces, data at the end") << QList<qint64>{4096, g / 3, g - 4096} << g;
    QTest::newRow("only a hole") << QList<qint64>{} << g;
}

void TestFolderOps::sparseFilesStaySparse()
{
    QFETCH(QList<qint64>, pieces);
    QFETCH(qint64, size);
    QTemporaryDir tmp;
    const QString from = tmp.filePath(QStringLiteral("稀疏.log")), to = tmp.filePath(QStringLiteral("副本.log"));
    {
        // The inner block closes the file, and so flushes its buffer, before the copy reads it.
        QFile f(from);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Setting the length writes no data, so the whole file starts as one hole and just the
        // pieces written below take up disk space.
        QVERIFY(f.resize(size));
        for (const qint64 at : pieces) {
            QVERIFY(f.seek(at));
            // The letter depends on the offset, so a piece copied to the wrong place shows. In the
            // row with three pieces, 4096 % 26 = 14 gives O, and the other two offsets give V and
            // Y.
            QCOMPARE(f.write(QByteArray(4096, char('A' + at % 26))), qint64(4096));
        }
    }
    FolderOps::CopyFileChecked(from, to);
    struct stat a, b;
    QCOMPARE(::stat(QFile::encodeName(from).constData(), &a), 0);
    QCOMPARE(::stat(QFile::encodeName(to).constData(), &b), 0);
    QCOMPARE(b.st_size, a.st_size);
    // st_blocks counts units of 512 bytes, so the allowance of 64 is 32 KiB for differences in
    // allocation. A copy with the holes filled in would need 2097152 units for 1 GiB.
    QVERIFY2(qint64(b.st_blocks) <= qint64(a.st_blocks) + 64, qPrintable(QStringLiteral("%1 > %2").arg(b.st_blocks).arg(a.st_blocks)));
    QFile x(from), y(to);
    QVERIFY(x.open(QIODevice::ReadOnly) && y.open(QIODevice::ReadOnly));
    // Samples replace a comparison of the full gigabyte: each piece with the 4 KiB after it, then
    // the start, the first quarter and the last 4 KiB. Near the end both reads are shorter by the
    // same amount.
    for (qint64 at : pieces + QList<qint64>{0, size / 4, size - 4096}) {
        QVERIFY(x.seek(at) && y.seek(at));
        QCOMPARE(y.read(8192), x.read(8192));
    }

    // Past a lowered file-size limit: refused, nothing left.
    QFile::remove(to);
    // The limit is lowered in a child because an ordinary process cannot raise a hard limit again,
    // and the tests that follow need to write files.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Half the size is 512 MiB. Even a file with data just at its start must fail, because its
        // length of 1 GiB is over the limit. With SIGXFSZ ignored, the oversized write returns an
        // error where the signal would have ended the process.
        const struct rlimit limit{rlim_t(size / 2), rlim_t(size / 2)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The exit code carries the result: 0 for the expected message with no file left, 2 for
        // another message or a leftover file, 1 if the copy raised no ZError.
        try {
            FolderOps::CopyFileChecked(from, to);
        } catch (const ZError &e) {
            ::_exit(e.message().contains(QStringLiteral("无法写入文件")) && !QFileInfo::exists(to) ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(!QFileInfo::exists(to));
}

void TestFolderOps::deleteRemovesWholeCategory_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("plain") << QString();
    QTest::newRow("trailing slash") << QStringLiteral("/");
    QTest::newRow("doubled slash") << QStringLiteral("//");
}

void TestFolderOps::deleteRemovesWholeCategory()
{
    QFETCH(QString, suffix);
    QTemporaryDir tmp;
    const QString cat = tmp.path() + "/法规";
    makeCategory(cat);
    // This folder shares its parent with the category, so it shows that a slash or two at the end
    // of the path does not widen what is deleted.
    writeFile(tmp.path() + "/邻居/留下.txt", "stays");

    QVERIFY(FolderOps::DeleteFolderTree(cat + suffix, true));
    QVERIFY(!exists(cat));
    QCOMPARE(readFile(tmp.path() + "/邻居/留下.txt"), QByteArray("stays"));
}

void TestFolderOps::deleteWithFlagClearKeepsFolder()
{
    QTemporaryDir tmp;
    const QString scratch = tmp.path() + "/Temp";
    makeCategory(scratch);
    const QString cwd = QDir::currentPath();

    // With false the folder itself stays and just its contents go, including the read-only
    // subfolder.
    QVERIFY(FolderOps::DeleteFolderTree(scratch, false));
    QVERIFY(isRealDir(scratch));
    // The filter includes hidden entries and dangling links, which a plain listing would leave
    // out, so an empty result means that nothing at all is left.
    QVERIFY(QDir(scratch).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty());
    QCOMPARE(QDir::currentPath(), cwd); // the process's current folder is never touched
}

void TestFolderOps::deleteRefusesWhatIsNoFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("empty path") << "empty";
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("a file") << "file";
    QTest::newRow("a link to a folder") << "link";
}

void TestFolderOps::deleteRefusesWhatIsNoFolder()
{
    QFETCH(QString, kind);
    QTemporaryDir tmp;
    writeFile(tmp.path() + "/别处/保留.txt", "outside");
    writeFile(tmp.path() + "/文件.txt", "file");
    // The link leads to a folder with a file in it. The call must refuse the link itself: neither
    // the link nor the content behind it may go.
    symlinkTo(tmp.path() + "/别处", tmp.path() + "/链接");
    const QString path = kind == "empty" ? QString()
        : kind == "missing"              ? tmp.path() + "/没有"
        : kind == "file"                 ? tmp.path() + "/文件.txt"
                                         : tmp.path() + "/链接";

    // Both flag values must refuse. With false there is a risk of its own, as emptying the folder
    // behind the link would leave the link in place and be easy to miss.
    QVERIFY(!FolderOps::DeleteFolderTree(path, true));
    QVERIFY(!FolderOps::DeleteFolderTree(path, false));
    QCOMPARE(readFile(tmp.path() + "/别处/保留.txt"), QByteArray("outside"));
    QCOMPARE(readFile(tmp.path() + "/文件.txt"), QByteArray("file"));
    QVERIFY(isLink(tmp.path() + "/链接"));
    QVERIFY(!exists(tmp.path() + "/没有"));
}

// Read-only files and a read-only subfolder go as well when the user is not root and
// permissions do count.
void TestFolderOps::deleteReadOnlyAsOwner()
{
    QTemporaryDir tmp;
    // QTemporaryDir makes its folder accessible to its owner alone. Without this, the unprivileged
    // user could not even reach the category inside.
    setMode(tmp.path(), 0755);
    const QString cat = tmp.path() + "/法规";
    makeCategory(cat);
    // A folder with a nested subfolder is locked as well. This comes after makeCategory, which has
    // to write into it.
    setMode(cat + "/子类", 0555);
    if (::geteuid() == 0) {
        const passwd *pw = ::getpwnam("nobody");
        if (!pw)
            QSKIP("no unprivileged user to run as");
        chownTree(cat, pw->pw_uid, pw->pw_gid);
        // The parent must let "nobody" remove the category folder itself.
        QVERIFY(::chown(QFile::encodeName(tmp.path()).constData(), pw->pw_uid, pw->pw_gid) == 0);
    }

    // Deleting as the owner means that the modes 0444 and 0555 are in force, but the owner may
    // change them. The function has to do that itself to empty the locked folders.
    QVERIFY(runUnprivileged([&] { return FolderOps::DeleteFolderTree(cat, true); }));
    QVERIFY(!exists(cat));
}

// An entry the user may not delete (here: in a folder that belongs to someone else) stays; the
// rest goes, and the folder stays because it is not empty.
void TestFolderOps::deleteLeavesWhatCannotGo()
{
    if (::geteuid() != 0)
        QSKIP("needs root to make a folder the test user may not change");
    const passwd *pw = ::getpwnam("nobody");
    if (!pw)
        QSKIP("no unprivileged user to run as");
    QTemporaryDir tmp;
    setMode(tmp.path(), 0755);
    const QString cat = tmp.path() + "/法规";
    makeCategory(cat);
    chownTree(cat, pw->pw_uid, pw->pw_gid);
    QVERIFY(::chown(QFile::encodeName(tmp.path()).constData(), pw->pw_uid, pw->pw_gid) == 0);
    // Written after chownTree, so the new folder and its file still belong to root while
    // everything around them belongs to the other user.
    writeFile(cat + "/他人/不能删.txt", "kept");
    setMode(cat + "/他人", 0755); // owned by root: nobody can neither delete in it nor chmod it

    // The result is true although an entry is left: runUnprivileged passes on what the deletion
    // returned. A caller who needs the folder gone has to look at the disk and not at this value.
    QVERIFY(runUnprivileged([&] { return FolderOps::DeleteFolderTree(cat, true); }));
    QCOMPARE(readFile(cat + "/他人/不能删.txt"), QByteArray("kept"));
    const QStringList left = QDir(cat).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // An exact list: the deletion has to go on past the entry it cannot remove and clear
    // everything else.
    QCOMPARE(left, QStringList{"他人"});
}

void TestFolderOps::deleteDoesNotFollowLinks()
{
    QTemporaryDir tmp;
    const QString outside = tmp.path() + "/外部";
    writeFile(outside + "/机密.txt", "outside content");
    writeFile(outside + "/子/更多.txt", "more");
    const QString cat = tmp.path() + "/法规";
    makeCategory(cat);
    // Three kinds of link are laid: to a folder, to a file from within a subfolder, and to
    // nothing. All have to be removed as links, since one left behind would keep its folder from
    // being removed.
    symlinkTo(outside, cat + "/指向外部");
    symlinkTo(outside + "/机密.txt", cat + "/子类/文件链接");
    symlinkTo(tmp.path() + "/不存在", cat + "/断链");

    QVERIFY(FolderOps::DeleteFolderTree(cat, true));
    QVERIFY(!exists(cat));
    QCOMPARE(readFile(outside + "/机密.txt"), QByteArray("outside content"));
    QCOMPARE(readFile(outside + "/子/更多.txt"), QByteArray("more"));
}

void TestFolderOps::shellCopyCollisionNames()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/源/a.files";
    writeFile(src + "/image001.png", "new picture");
    writeFile(src + "/sub/x.xml", "xml");
    const QString target = tmp.path() + "/目标类";
    writeFile(target + "/a.files/image001.png", "old picture");

    // The destination exists, so the source is placed inside it under its own name. That name is
    // taken, and the copy becomes "a.files (2)" without being merged into the folder already
    // there.
    FolderOps::CopyFolderTree(src, target + "/", true);
    QCOMPARE(readFile(target + "/a.files/image001.png"), QByteArray("old picture"));
    QVERIFY(!exists(target + "/a.files/sub"));
    QVERIFY(!exists(target + "/a.files/a.files"));
    QCOMPARE(readFile(target + "/a.files (2)/image001.png"), QByteArray("new picture"));
    QCOMPARE(readFile(target + "/a.files (2)/sub/x.xml"), QByteArray("xml"));

    // The trailing slash is now on the source and not on the destination. The result must follow
    // the same rule: the first two names are taken, which gives "a.files (3)".
    FolderOps::CopyFolderTree(src + "/", target, true);
    QCOMPARE(readFile(target + "/a.files (3)/image001.png"), QByteArray("new picture"));
    QCOMPARE(readFile(target + "/a.files (2)/image001.png"), QByteArray("new picture"));
    QCOMPARE(readFile(target + "/a.files/image001.png"), QByteArray("old picture"));
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);
}

void TestFolderOps::shellCopyIntoMissingDestination_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("one level") << "新文件夹";
    QTest::newRow("missing parents") << "甲/乙/新文件夹";
    QTest::newRow("trailing slash") << "新文件夹/";
}

void TestFolderOps::shellCopyIntoMissingDestination()
{
    QFETCH(QString, relative);
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/页面.files";
    writeFile(src + "/image001.png", "png");
    writeFile(src + "/深/x.txt", "x");

    // The destination does not exist, so its last part becomes the name of the copy and missing
    // parents are made. The source's own name must not appear as a further level, unlike with an
    // existing destination.
    FolderOps::CopyFolderTree(src, tmp.path() + "/" + relative, true);
    QString made = tmp.path() + "/" + relative;
    if (made.endsWith('/'))
        made.chop(1);
    QCOMPARE(readFile(made + "/image001.png"), QByteArray("png"));
    QCOMPARE(readFile(made + "/深/x.txt"), QByteArray("x"));
    QVERIFY(!exists(made + "/页面.files"));
    QCOMPARE(readFile(src + "/image001.png"), QByteArray("png")); // a copy, not a move
}

void TestFolderOps::shellCopyKeepsContentModeAndTime()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/源";
    // The 17 bytes past 3 MiB leave a short last portion for a copy that works in blocks of a
    // power of two.
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    // The low byte of i * 131 repeats every 256 bytes, and i >> 9 changes it every 512, so
    // neighbouring blocks differ and a repeated or skipped one is noticed. The product stays below
    // the range of int.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) ^ (i >> 9));
    writeFile(src + "/大文件.bin", big);
    writeFile(src + "/只读.txt", "ro");
    writeFile(src + "/空.txt", QByteArray());
    QDir().mkpath(src + "/只读夹");
    writeFile(src + "/只读夹/f.txt", "f");
    // Times first, then modes: setMTime opens the file for writing, which an ordinary user could
    // not do after 0444. The folder is locked last for the same reason.
    setMTime(src + "/大文件.bin");
    setMTime(src + "/只读.txt");
    setMode(src + "/只读.txt", 0444);
    setMode(src + "/只读夹", 0555);

    const QString dst = tmp.path() + "/副本";
    FolderOps::CopyFolderTree(src, dst, true);
    QCOMPARE(readFile(dst + "/大文件.bin"), big);
    QCOMPARE(readFile(dst + "/只读.txt"), QByteArray("ro"));
    QVERIFY(exists(dst + "/空.txt"));
    QCOMPARE(QFileInfo(dst + "/空.txt").size(), 0);
    QCOMPARE(readFile(dst + "/只读夹/f.txt"), QByteArray("f"));
    QCOMPARE(QFileInfo(dst + "/大文件.bin").lastModified().toUTC(), kOldTime);
    QCOMPARE(QFileInfo(dst + "/只读.txt").lastModified().toUTC(), kOldTime);
    QCOMPARE(modeOf(dst + "/只读.txt"), mode_t(0444));
    // For an ordinary user the copy cannot give the new folder this mode at the start, because the
    // file inside could then no longer be created.
    QCOMPARE(modeOf(dst + "/只读夹"), mode_t(0555));

    // The read-only copy can be deleted again.
    QVERIFY(FolderOps::DeleteFolderTree(dst, true));
    QVERIFY(!exists(dst));
}

void TestFolderOps::shellCopyDoesNotFollowLinks()
{
    QTemporaryDir tmp;
    const QString outside = tmp.path() + "/外部";
    writeFile(outside + "/机密.txt", "outside content");
    const QString src = tmp.path() + "/a.files";
    writeFile(src + "/image001.png", "png");
    symlinkTo(outside, src + "/指向外部");
    symlinkTo(outside + "/机密.txt", src + "/文件链接");

    const QString dst = tmp.path() + "/目标";
    QDir().mkpath(dst);
    FolderOps::CopyFolderTree(src, dst, true);
    QCOMPARE(readFile(dst + "/a.files/image001.png"), QByteArray("png"));
    // The links are copied as links; nothing of the outside folder is copied through them.
    QVERIFY(isLink(dst + "/a.files/指向外部"));
    QVERIFY(isLink(dst + "/a.files/文件链接"));
    // The link must keep its target. That target still exists, so the isLink checks are what show
    // that a link was made and not a copy of the folder behind it.
    QCOMPARE(QFileInfo(dst + "/a.files/指向外部").symLinkTarget(), outside);
    QVERIFY(!isRealDir(dst + "/a.files/指向外部"));

    // File mode as well.
    const QString dst2 = tmp.path() + "/目标2";
    QDir().mkpath(dst2);
    // In this mode the entries go straight into the destination, without a level named after the
    // source, so the links are looked for directly in it.
    FolderOps::CopyFolderTree(src, dst2, false);
    QVERIFY(isLink(dst2 + "/指向外部"));
    QVERIFY(isLink(dst2 + "/文件链接"));
    QCOMPARE(readFile(dst2 + "/image001.png"), QByteArray("png"));
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"机密.txt"});
}

void TestFolderOps::shellCopyIntoItselfIsRefused()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/a.files";
    writeFile(src + "/image001.png", "png");
    QDir().mkpath(src + "/sub");

    // Three destinations inside the source: the folder itself, an existing subfolder and a path
    // still to be made. The listing below must be unchanged, so the third call may not even create
    // the folder "new".
    FolderOps::CopyFolderTree(src, src, true);
    FolderOps::CopyFolderTree(src, src + "/sub", true);
    FolderOps::CopyFolderTree(src, src + "/new/deeper", true);
    QCOMPARE(QDir(src).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"image001.png", "sub"}));
    QVERIFY(QDir(src + "/sub").isEmpty());

    // Beside itself is fine: the name is taken, so the copy gets a free one.
    FolderOps::CopyFolderTree(src, tmp.path(), true);
    QCOMPARE(readFile(tmp.path() + "/a.files (2)/image001.png"), QByteArray("png"));
}

void TestFolderOps::fileModeKeepsExistingAndNestsSubfolder()
{
    QTemporaryDir tmp;
    const QString oldLib = tmp.path() + "/旧库";
    writeFile(oldLib + "/总则.txt", "new text");
    writeFile(oldLib + "/附则.txt", "appendix");
    writeFile(oldLib + "/法规/a.txt", "a");
    writeFile(oldLib + "/制度/b.txt", "b");
    const QString newLib = tmp.path() + "/新库";
    writeFile(newLib + "/总则.txt", "existing text");
    writeFile(newLib + "/法规/已有.txt", "already there");
    setMTime(oldLib + "/附则.txt");

    // The entries of the source are handled one by one. A file whose name is taken is left out and
    // the existing one kept; a subfolder follows the rule for copying whole folders.
    FolderOps::CopyFolderTree(oldLib + "/", newLib, false);
    QCOMPARE(readFile(newLib + "/总则.txt"), QByteArray("existing text"));
    QCOMPARE(readFile(newLib + "/附则.txt"), QByteArray("appendix"));
    QCOMPARE(QFileInfo(newLib + "/附则.txt").lastModified().toUTC(), kOldTime);
    // An existing folder of that name receives the copy inside it, under its own name.
    QCOMPARE(readFile(newLib + "/法规/已有.txt"), QByteArray("already there"));
    QCOMPARE(readFile(newLib + "/法规/法规/a.txt"), QByteArray("a"));
    QVERIFY(!exists(newLib + "/法规/a.txt"));
    // A missing one is made under the name.
    QCOMPARE(readFile(newLib + "/制度/b.txt"), QByteArray("b"));
    QVERIFY(!exists(newLib + "/制度/制度"));

    // A second time: files stay, the nested copy gets a free name.
    FolderOps::CopyFolderTree(oldLib, newLib + "/", false);
    // The first run left 法规/法规 behind, so the second copy inside it becomes "法规 (2)". The folder
    // 制度 was missing before and exists now, so this time its copy is nested, with no number
    // needed.
    QCOMPARE(readFile(newLib + "/法规/法规 (2)/a.txt"), QByteArray("a"));
    QCOMPARE(readFile(newLib + "/制度/制度/b.txt"), QByteArray("b"));
}

void TestFolderOps::fileModeNeedsExistingDestination()
{
    QTemporaryDir tmp;
    writeFile(tmp.path() + "/旧库/总则.txt", "x");
    writeFile(tmp.path() + "/文件", "a file");

    // In this mode a missing destination is not created, unlike when the folder is copied as a
    // whole. A file as destination and a missing source must likewise change nothing, and there is
    // no return value to tell the caller.
    FolderOps::CopyFolderTree(tmp.path() + "/旧库", tmp.path() + "/没有", false);
    QVERIFY(!exists(tmp.path() + "/没有"));
    FolderOps::CopyFolderTree(tmp.path() + "/旧库", tmp.path() + "/文件", false);
    QCOMPARE(readFile(tmp.path() + "/文件"), QByteArray("a file"));
    FolderOps::CopyFolderTree(tmp.path() + "/没有", tmp.path() + "/旧库", false);
    QCOMPARE(QDir(tmp.path() + "/旧库").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"总则.txt"});
}

// A new library folder chosen inside the old one: no endless copy.
void TestFolderOps::fileModeIntoOwnSubfolder()
{
    QTemporaryDir tmp;
    const QString lib = tmp.path() + "/库";
    writeFile(lib + "/法规/a.txt", "a");
    writeFile(lib + "/根.txt", "r");
    QDir().mkpath(lib + "/新库");

    // The destination is itself an entry of the source. It has to be skipped while the other
    // entries are copied, whereas copying the folder as a whole into itself is refused outright.
    FolderOps::CopyFolderTree(lib, lib + "/新库", false);
    QCOMPARE(readFile(lib + "/新库/法规/a.txt"), QByteArray("a"));
    QCOMPARE(readFile(lib + "/新库/根.txt"), QByteArray("r"));
    QVERIFY(!exists(lib + "/新库/新库"));
}

void TestFolderOps::progressReportsAndCancels()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/源";
    const QByteArray big(10 * 1024 * 1024, 'z');
    writeFile(src + "/大.bin", big);
    writeFile(src + "/小/x.txt", "12345");
    // The expected total is 10485760 + 5 = 10485765 bytes. It covers the files of the whole tree
    // and must be known before the first call.
    const qint64 total = big.size() + 5;

    QList<QPair<qint64, qint64>> calls;
    // The callback receives the bytes done and the total; returning true lets the copy go on and
    // false cancels it.
    FolderOps::CopyFolderTree(src, tmp.path() + "/全部", true, [&](qint64 done, qint64 all) {
        calls.append({done, all});
        return true;
    });
    QVERIFY(calls.size() >= 3); // start, at least once during the big file, end
    QCOMPARE(calls.first(), (QPair<qint64, qint64>(0, total)));
    QCOMPARE(calls.last(), (QPair<qint64, qint64>(total, total)));
    // The count may stand still between two calls but may not go back, and the total must stay the
    // same throughout, so a progress bar can rely on both.
    for (int i = 1; i < calls.size(); ++i) {
        QVERIFY(calls[i].first >= calls[i - 1].first);
        QCOMPARE(calls[i].second, total);
    }
    QCOMPARE(readFile(tmp.path() + "/全部/大.bin"), big);

    // Cancelled in the middle of the big file: no half file is left behind.
    int cancelCalls = 0;
    // The opening call with 0 is answered with true, and the first one that reports copied bytes
    // with false. That makes exactly two calls.
    FolderOps::CopyFolderTree(src, tmp.path() + "/取消", true, [&](qint64 done, qint64) {
        ++cancelCalls;
        return done == 0;
    });
    QCOMPARE(cancelCalls, 2); // no call after the cancel
    // Cancelling does not undo everything: the folder already made stays, and the file in progress
    // is removed.
    QVERIFY(isRealDir(tmp.path() + "/取消"));
    QVERIFY(!exists(tmp.path() + "/取消/大.bin"));

    // Cancelled at once: nothing is made.
    FolderOps::CopyFolderTree(src, tmp.path() + "/立即", true, [](qint64, qint64) { return false; });
    QVERIFY(!exists(tmp.path() + "/立即"));
}

void TestFolderOps::renameCarriesContent_data()
{
    QTest::addColumn<QString>("oldSuffix");
    QTest::addColumn<QString>("newSuffix");
    QTest::newRow("plain") << "" << "";
    QTest::newRow("trailing slashes") << "/" << "/";
}

void TestFolderOps::renameCarriesContent()
{
    QFETCH(QString, oldSuffix);
    QFETCH(QString, newSuffix);
    QTemporaryDir tmp;
    const QString from = tmp.path() + "/旧名";
    makeCategory(from);
    const QString to = tmp.path() + "/新名";

    QString error = "untouched";
    // The tree holds a locked subfolder and read-only files, and these must move with the rest.
    // The slashes must not count as part of either name.
    QVERIFY(FolderOps::RenameFolder(from + oldSuffix, to + newSuffix, &error));
    QVERIFY(!exists(from));
    QCOMPARE(readFile(to + "/子类/深层/文件.txt"), QByteArray("deep"));
    QCOMPARE(readFile(to + "/锁定/内容.txt"), QByteArray("locked content"));
    // To its own name: nothing to do, and no failure.
    QVERIFY(FolderOps::RenameFolder(to, to + "/", &error));
    QVERIFY(isRealDir(to));
    // The message pointer may be left out. This call also moves the folder back, which shows that
    // the old name is free again after a rename.
    QVERIFY(FolderOps::RenameFolder(to, from)); // no message wanted
    QVERIFY(isRealDir(from));
}

void TestFolderOps::renameFailures_data()
{
    QTest::addColumn<QString>("oldRel");
    QTest::addColumn<QString>("newRel");
    QTest::addColumn<QString>("reason");
    QTest::newRow("target folder exists") << "源" << "已有" << "目标已存在";
    // This row needs a check made before the rename: on POSIX systems rename() replaces an empty
    // target folder without an error.
    QTest::newRow("target empty folder exists") << "源" << "空的" << "目标已存在";
    QTest::newRow("target file exists") << "源" << "文件.txt" << "目标已存在";
    QTest::newRow("source missing") << "没有" << "新" << "源文件夹不存在";
    QTest::newRow("source is a file") << "文件.txt" << "新" << "源路径不是文件夹";
    QTest::newRow("target parent missing") << "源" << "无/新" << "目标位置的上级文件夹不存在";
    QTest::newRow("into own subfolder") << "源" << "源/子/新" << "不能将文件夹移入它自己的子文件夹";
    // An empty cell stands for an empty path, not for the temporary folder itself; the test turns
    // it into an empty QString.
    QTest::newRow("empty new path") << "源" << "" << "路径为空";
    QTest::newRow("empty old path") << "" << "新" << "路径为空";
}

void TestFolderOps::renameFailures()
{
    QFETCH(QString, oldRel);
    QFETCH(QString, newRel);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    writeFile(tmp.path() + "/源/子/a.txt", "a");
    writeFile(tmp.path() + "/已有/b.txt", "b");
    QDir().mkpath(tmp.path() + "/空的");
    writeFile(tmp.path() + "/文件.txt", "f");
    // Without the special case, an empty cell would become the temporary folder with a slash,
    // which exists, and another reason would be reported.
    const QString oldPath = oldRel.isEmpty() ? QString() : tmp.path() + "/" + oldRel;
    const QString newPath = newRel.isEmpty() ? QString() : tmp.path() + "/" + newRel;

    QString error;
    QVERIFY(!FolderOps::RenameFolder(oldPath, newPath, &error));
    // The message quotes both paths as they were passed and ends with the reason. All three are
    // filled in by one call to arg, so a percent sign in a path is not taken for a placeholder.
    QCOMPARE(error, QStringLiteral("无法将文件夹“%1”重命名为“%2”：%3").arg(oldPath, newPath, reason));
    QVERIFY(!FolderOps::RenameFolder(oldPath, newPath)); // no message wanted: no crash
    // Nothing moved, nothing replaced.
    QCOMPARE(readFile(tmp.path() + "/源/子/a.txt"), QByteArray("a"));
    QCOMPARE(readFile(tmp.path() + "/已有/b.txt"), QByteArray("b"));
    QVERIFY(QDir(tmp.path() + "/空的").isEmpty());
    QCOMPARE(readFile(tmp.path() + "/文件.txt"), QByteArray("f"));
    QVERIFY(!exists(tmp.path() + "/新"));
}

void TestFolderOps::freeCopyName_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList{} << "a.files" << "a.files";
    QTest::newRow("taken") << QStringList{"a.files"} << "a.files" << "a.files (2)";
    QTest::newRow("taken twice") << QStringList{"a.files", "a.files (2)"} << "a.files" << "a.files (3)";
    // Counting starts at 2 and takes the first free number, so the gap before "a.files (3)" is
    // filled and "(4)" is not used.
    QTest::newRow("gap is used") << QStringList{"a.files", "a.files (3)"} << "a.files" << "a.files (2)";
    // In this column a leading @ stands for a dangling link and # for a file; a plain name is a
    // folder. The mark is cut off before the entry is made.
    QTest::newRow("dangling link counts") << QStringList{"@a.files"} << "a.files" << "a.files (2)";
    QTest::newRow("file counts") << QStringList{"#x"} << "x" << "x (2)";
    QTest::newRow("one character") << QStringList{"字"} << "字" << "字 (2)";
    QTest::newRow("empty name") << QStringList{} << "" << "";
}

void TestFolderOps::freeCopyName()
{
    QFETCH(QStringList, present);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    for (const QString &p : present) {
        if (p.startsWith('@'))
            symlinkTo(tmp.path() + "/nowhere", tmp.path() + "/" + p.mid(1));
        else if (p.startsWith('#'))
            writeFile(tmp.path() + "/" + p.mid(1), "f");
        else
            QDir().mkpath(tmp.path() + "/" + p);
    }
    // The function returns a bare name, not a path, and a slash at the end of the folder must make
    // no difference.
    QCOMPARE(FolderOps::FreeCopyName(tmp.path(), name), expected);
    QCOMPARE(FolderOps::FreeCopyName(tmp.path() + "/", name), expected);
}

void TestFolderOps::longPaths()
{
    QTemporaryDir tmp;
    QString deep = tmp.path();
    // Six levels of 41 characters, slash included, make 246 before the last folder is added, so
    // the paths are long although each single name is short.
    for (int i = 0; i < 6; ++i)
        deep += "/" + QString(40, QChar(u'a' + i));
    deep += "/页面.files";
    QVERIFY(deep.size() > 200);
    writeFile(deep + "/image001.png", "png");
    // In UTF-8 the 80 characters take 240 bytes, and with the extension 244. That stays under the
    // usual limit of 255 bytes for one name.
    writeFile(deep + "/" + QString(80, u'文') + ".txt", "long name");

    QString target = tmp.path() + "/" + QString(150, u'b') + "/" + QString(80, u'c');
    QVERIFY(target.size() > 200);
    QDir().mkpath(target);
    FolderOps::CopyFolderTree(deep, target, true);
    // The second copy finds the name taken, so the numbering must work at this length too; the
    // file with the long name is read from "(2)".
    FolderOps::CopyFolderTree(deep, target, true);
    QCOMPARE(readFile(target + "/页面.files/image001.png"), QByteArray("png"));
    QCOMPARE(readFile(target + "/页面.files (2)/" + QString(80, u'文') + ".txt"), QByteArray("long name"));

    const QString renamed = target + "/" + QString(60, u'd');
    QString error;
    QVERIFY2(FolderOps::RenameFolder(target + "/页面.files", renamed, &error), qPrintable(error));
    QCOMPARE(readFile(renamed + "/image001.png"), QByteArray("png"));

    QVERIFY(FolderOps::DeleteFolderTree(tmp.path() + "/" + QString(150, u'b'), true));
    QVERIFY(!exists(tmp.path() + "/" + QString(150, u'b')));
    QVERIFY(FolderOps::DeleteFolderTree(tmp.path() + "/" + QString(40, u'a'), true));
    // Both trees were deleted from their topmost folder, so an empty result also shows that no
    // helper file was left beside them.
    QVERIFY(QDir(tmp.path()).isEmpty());
}

void TestFolderOps::oddPathsDoNothing()
{
    QTemporaryDir tmp;
    const QString cat = tmp.path() + "/法规";
    writeFile(cat + "/a.txt", "a");
    // A NUL would cut the path short at the system call: "…/法规" would be acted on.
    const QString withNul = cat + QChar(0) + "/别的";
    const QString lone = cat + QChar(0xD800); // a lone surrogate has no file name encoding

    // A path that cannot be passed on unchanged is refused before anything is touched; cut at the
    // NUL, it would name the category folder, which exists.
    QVERIFY(!FolderOps::DeleteFolderTree(withNul, true));
    QVERIFY(!FolderOps::DeleteFolderTree(lone, true));
    // These calls return nothing, so their effect is checked in the listing at the end. A
    // destination cut at its NUL would show up there as a new folder 副本.
    FolderOps::CopyFolderTree(withNul, tmp.path() + "/副本", true);
    FolderOps::CopyFolderTree(cat, tmp.path() + "/副本" + QChar(0), true);
    FolderOps::CopyFolderTree(cat, withNul, false);
    FolderOps::CopyFolderTree(QString(), QString(), true);
    FolderOps::CopyFolderTree(QString(), QString(), false);
    QString error;
    QVERIFY(!FolderOps::RenameFolder(withNul, tmp.path() + "/新", &error));
    QVERIFY(error.endsWith(QStringLiteral("：路径含有无效的字符")));
    QVERIFY(!FolderOps::RenameFolder(cat, lone, &error));
    // With a folder path that is unusable or empty, the name comes back unchanged and is not
    // checked against any folder.
    QCOMPARE(FolderOps::FreeCopyName(withNul, "a.txt"), QStringLiteral("a.txt"));
    QCOMPARE(FolderOps::FreeCopyName(QString(), "x"), QStringLiteral("x"));

    // The category folder alone remains and its file is intact, which covers the calls above
    // together: nothing was deleted, copied or renamed.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"法规"});
    QCOMPARE(readFile(cat + "/a.txt"), QByteArray("a"));
}

ZELVORA_CORE_TEST_MAIN(TestFolderOps)
#include "tst_folderops.moc"
