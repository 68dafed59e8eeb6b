#include "storage/FolderOps.h"

#include "storage/Errors.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace FolderOps {
namespace {

// Text path -> file-system path. Trailing "/" are dropped (the root stays "/"). A path holding a
// NUL would be cut short by the system calls and one that does not survive the file-name encoding
// would name another entry: both are refused rather than acted on.
bool toFsPath(const QString &text, fs::path &out)
{
    if (text.isEmpty() || text.contains(QChar(0)))
        return false;
    const QByteArray bytes = QFile::encodeName(text);
    if (QFile::decodeName(bytes) != text)
        return false;
    std::string s = bytes.toStdString();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    out = fs::path(s);
    return true;
}

bool lstatOk(const fs::path &p, struct stat &st)
{
    return ::lstat(p.c_str(), &st) == 0;
}

bool existsNoFollow(const fs::path &p)
{
    struct stat st;
    return lstatOk(p, st);
}

// A folder itself, not a link to one.
bool isRealDir(const fs::path &p)
{
    struct stat st;
    return lstatOk(p, st) && S_ISDIR(st.st_mode);
}

// A folder, following a link (for paths the caller names, not for entries inside a tree).
bool isDirFollow(const fs::path &p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Renames without ever replacing what is at `to`; errno tells why when it fails.
bool renameNoReplace(const fs::path &from, const fs::path &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The file system cannot rename without replacing: `to` is checked free first.
    if (existsNoFollow(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Adds owner permission bits to an entry that is not a link (chmod on a link would change its
// target).
void addOwnerBits(const fs::path &p, mode_t bits)
{
    struct stat st;
    if (!lstatOk(p, st) || S_ISLNK(st.st_mode) || (st.st_mode & bits) == bits)
        return;
    const mode_t mode = (st.st_mode & 07777) | bits;
    if (::fchmodat(AT_FDCWD, p.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0
        && (errno == ENOTSUP || errno == EOPNOTSUPP))
        ::fchmodat(AT_FDCWD, p.c_str(), mode, 0); // older C library; we checked it is no link
}

// A new entry is shared as the folder it is made in: that folder's group (as a setgid folder
// gives) and that folder's group rights, whatever the umask of the clerk who made it, so that a
// file one clerk adds to a shared library is read and replaced by the others. The group never gets
// more than the owner has; a folder passes the setgid bit on. Bits are only added; a group the
// user is not in leaves the entry's group as it was made. `fd` is the entry's open file, or -1.
void shareLikeFolder(int fd, const fs::path &entry)
{
    struct stat folder, st;
    const fs::path parent = entry.has_parent_path() ? entry.parent_path() : fs::path(".");
    if (::stat(parent.c_str(), &folder) != 0) return;
    if (fd >= 0 ? ::fstat(fd, &st) != 0 : !lstatOk(entry, st)) return;
    if (S_ISLNK(st.st_mode)) return;
    if (st.st_gid != folder.st_gid) {
        // Changing the group first: a change of group may clear the setgid bit set below.
        if (fd >= 0 ? ::fchown(fd, uid_t(-1), folder.st_gid) == 0 : ::lchown(entry.c_str(), uid_t(-1), folder.st_gid) == 0)
            st.st_gid = folder.st_gid;
    }
    const bool isFolder = S_ISDIR(st.st_mode);
    mode_t group = folder.st_mode & S_IRWXG;
    if (!isFolder) group &= ~mode_t(S_IXGRP);
    group &= (st.st_mode & S_IRWXU) >> 3;
    mode_t mode = (st.st_mode & 07777) | group;
    if (isFolder && (folder.st_mode & S_ISGID) && st.st_gid == folder.st_gid) mode |= S_ISGID;
    if (mode == (st.st_mode & 07777)) return;
    if (fd >= 0) ::fchmod(fd, mode);
    else ::chmod(entry.c_str(), mode);
}

// The names in a folder, read before anything in it changes.
bool listFolder(const fs::path &dir, std::vector<fs::path> &names)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return false;
    // An error while reading on ends the walk (the iterator becomes the end); what was read stays.
    for (const fs::directory_iterator end; it != end; it.increment(ec))
        names.push_back(it->path().filename());
    return true;
}

bool removeEntry(const fs::path &p, bool dir)
{
    auto attempt = [&] { return (dir ? ::rmdir(p.c_str()) : ::unlink(p.c_str())) == 0; };
    if (attempt())
        return true;
    if (errno != EACCES && errno != EPERM)
        return false;
    // A read-only entry or folder: give the owner write permission and try once more.
    if (!dir)
        addOwnerBits(p, S_IWUSR);
    addOwnerBits(p.parent_path(), S_IWUSR | S_IXUSR);
    return attempt();
}

// Deletes everything inside `dir`, passing over what fails. False when it could not be listed.
bool emptyFolder(const fs::path &dir)
{
    std::vector<fs::path> names;
    if (!listFolder(dir, names)) {
        // A folder without read or search permission for its owner: grant them and try again.
        addOwnerBits(dir, S_IRUSR | S_IXUSR);
        names.clear();
        if (!listFolder(dir, names))
            return false;
    }
    for (const fs::path &name : names) {
        const fs::path entry = dir / name;
        struct stat st;
        if (!lstatOk(entry, st))
            continue;
        if (S_ISDIR(st.st_mode)) {
            emptyFolder(entry);
            removeEntry(entry, true);
        } else {
            removeEntry(entry, false); // a link goes as a link
        }
    }
    return true;
}

QString reasonFor(int err)
{
    switch (err) {
    case EEXIST:
    case ENOTEMPTY:
        return QStringLiteral("目标已存在");
    case ENOENT:
        return QStringLiteral("源文件夹不存在");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限");
    case EBUSY:
        return QStringLiteral("文件夹正在使用中");
    case EINVAL:
        return QStringLiteral("不能将文件夹移入它自己的子文件夹");
    case EXDEV:
        return QStringLiteral("目标位于另一个文件系统上，不能直接重命名");
    case ENAMETOOLONG:
        return QStringLiteral("路径或名称太长");
    case EROFS:
        return QStringLiteral("文件系统是只读的");
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return QStringLiteral("磁盘已满（或超过了允许的文件大小），请腾出磁盘空间后再试");
    case EIO:
        return QStringLiteral("磁盘读写出错，请检查磁盘");
    case ENOTDIR:
        return QStringLiteral("路径中有一部分不是文件夹");
    case ELOOP:
        return QStringLiteral("路径中的符号链接过多");
    default:
        return QStringLiteral("系统错误（%1）：%2").arg(err).arg(QString::fromLocal8Bit(std::strerror(err)));
    }
}

// True when `inner` is `outer` or lies below it, links resolved.
bool isInside(const fs::path &inner, const fs::path &outer)
{
    std::error_code ec;
    const fs::path o = fs::canonical(outer, ec);
    if (ec)
        return false;
    const fs::path i = fs::weakly_canonical(inner, ec);
    if (ec)
        return false;
    const std::string os = o.native(), is = i.native();
    if (is == os)
        return true;
    const std::string prefix = os == "/" ? os : os + "/";
    return is.compare(0, prefix.size(), prefix) == 0;
}

// Bytes and regular files in a tree, links not followed.
struct TreeTotals {
    qint64 bytes = 0;
    qint64 files = 0;
};

TreeTotals entriesTotals(const fs::path &folder, const std::vector<fs::path> &names);

TreeTotals treeTotals(const fs::path &p)
{
    struct stat st;
    if (!lstatOk(p, st))
        return {};
    if (S_ISREG(st.st_mode))
        return {st.st_size, 1};
    if (!S_ISDIR(st.st_mode))
        return {};
    std::vector<fs::path> names;
    if (!listFolder(p, names))
        return {};
    return entriesTotals(p, names);
}

// The totals of the listed entries of a folder.
TreeTotals entriesTotals(const fs::path &folder, const std::vector<fs::path> &names)
{
    TreeTotals sum;
    for (const fs::path &name : names) {
        const TreeTotals t = treeTotals(folder / name);
        sum.bytes += t.bytes;
        sum.files += t.files;
    }
    return sum;
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { if (fd >= 0) ::close(fd); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int release() { int f = fd; fd = -1; return f; }
};

// One copy run: the progress state shared by all items of one CopyFolderTree call.
class Copier {
public:
    explicit Copier(const CopyProgress &hook)
    {
        if (hook)
            m_hook = [hook](const CopyProgressInfo &info) { return hook(info.bytesDone, info.bytesTotal); };
    }
    explicit Copier(const CopyProgressDetail &hook) : m_hook(hook) {}

    bool cancelled() const { return m_cancelled; }
    CopyReport report() const
    {
        CopyReport r;
        r.failed = m_failed;
        r.cancelled = m_cancelled;
        r.filesCopied = m_files;
        r.bytesCopied = m_copiedBytes;
        r.copiedTo = m_copiedTo;
        if (m_firstError != 0) r.reason = reasonFor(m_firstError);
        return r;
    }
    void setCopiedTo(const fs::path &p) { m_copiedTo = QFile::decodeName(QByteArray::fromStdString(p.native())); }
    // An entry that could not be copied; the walk goes on.
    void fail(const fs::path &p)
    {
        if (!m_cancelled) m_failed << QFile::decodeName(QByteArray::fromStdString(p.native()));
    }

    void start(const TreeTotals &total)
    {
        m_total = total.bytes;
        m_filesTotal = total.files;
        m_timer.start();
        if (m_hook && !m_hook(info(0)))
            m_cancelled = true;
    }

    void finish()
    {
        if (m_hook && !m_cancelled) {
            const qint64 total = qMax(m_total, m_done);
            m_current.clear();
            CopyProgressInfo end = info(total);
            end.bytesTotal = total;
            end.filesTotal = qMax(m_filesTotal, m_filesDone);
            m_hook(end);
        }
    }

    // Regular files handled (copied, kept or failed); counted for the progress display only.
    void filesHandled(qint64 n) { m_filesDone += n; }
    // Bytes and files of a tree that is passed over as a whole.
    void passOver(const fs::path &p)
    {
        const TreeTotals t = treeTotals(p);
        m_filesDone += t.files;
        advance(t.bytes);
    }

    // Counts bytes as done (copied or passed over); false once the caller has cancelled.
    bool advance(qint64 bytes)
    {
        m_done += bytes;
        m_sinceCall += bytes;
        if (m_hook && !m_cancelled
            && (m_sinceCall >= kBytesPerCall || m_timer.elapsed() >= kMsecPerCall)) {
            m_sinceCall = 0;
            m_timer.restart();
            if (!m_hook(info(m_done)))
                m_cancelled = true;
        }
        return !m_cancelled;
    }

    // Copies `src` (file, folder or link, not followed) to `dst`, which must not exist yet.
    void copyItem(const fs::path &src, const fs::path &dst)
    {
        if (m_cancelled)
            return;
        struct stat st;
        if (!lstatOk(src, st)) {
            fail(src);
            return;
        }
        if (S_ISREG(st.st_mode))
            copyFile(src, dst, st);
        else if (S_ISDIR(st.st_mode))
            copyDir(src, dst, st);
        else if (S_ISLNK(st.st_mode))
            copyLink(src, dst, st);
        // sockets, pipes and devices are not library content: passed over
    }

    // Shell mode: `src` as one item into or as `dst`, renamed when its name is taken.
    void shellCopy(const fs::path &src, const fs::path &dst)
    {
        if (m_cancelled || !existsNoFollow(src))
            return;
        fs::path parent, name;
        if (isDirFollow(dst)) {
            parent = dst;
            name = src.filename();
        } else {
            parent = dst.parent_path();
            name = dst.filename();
        }
        if (name.empty() || name == "." || name == "..")
            return;
        if (parent.empty())
            parent = ".";
        // A folder copied into itself would never end.
        if (isRealDir(src) && isInside(parent, src))
            return;
        if (!isDirFollow(parent)) {
            std::error_code ec;
            fs::create_directories(parent, ec);
            if (ec)
                return;
        }
        const QString parentText = QFile::decodeName(QByteArray::fromStdString(parent.native()));
        const QString nameText = QFile::decodeName(QByteArray::fromStdString(name.native()));
        const QString freeName = FreeCopyName(parentText, nameText);
        const fs::path target = parent / fs::path(QFile::encodeName(freeName).toStdString());
        setCopiedTo(target);
        copyItem(src, target);
    }

    // File mode: the entries of `src` into the existing folder `dst`.
    void copyEntries(const fs::path &src, const fs::path &dst, const std::vector<fs::path> &names)
    {
        for (const fs::path &name : names) {
            if (m_cancelled)
                return;
            const fs::path from = src / name, to = dst / name;
            struct stat st;
            if (!lstatOk(from, st)) {
                fail(from);
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                shellCopy(from, to);
            } else if (existsNoFollow(to)) {
                if (S_ISREG(st.st_mode)) {
                    filesHandled(1);
                    advance(st.st_size); // the existing file stays as it is
                }
            } else {
                copyItem(from, to);
            }
        }
    }

    // Library move: the entries of `src` into the existing folder `dst`, merged level by level.
    void mergeEntries(const fs::path &src, const fs::path &dst, const std::vector<fs::path> &names)
    {
        for (const fs::path &name : names) {
            if (m_cancelled)
                return;
            // The program's own scratch files and intents belong to the old library's changes.
            if (name.native().rfind(".zelvora-", 0) == 0)
                continue;
            const fs::path from = src / name, to = dst / name;
            struct stat st, there;
            if (!lstatOk(from, st)) {
                fail(from);
                continue;
            }
            const bool taken = lstatOk(to, there);
            if (S_ISDIR(st.st_mode)) {
                if (!taken) {
                    copyItem(from, to);
                } else if (S_ISDIR(there.st_mode)) {
                    std::vector<fs::path> inner;
                    if (listFolder(from, inner)) {
                        mergeEntries(from, to, inner);
                    } else {
                        fail(from);
                        passOver(from);
                    }
                } else {
                    fail(from); // a file or a link holds the folder's place
                    passOver(from);
                }
            } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
                if (!taken) {
                    copyItem(from, to);
                } else if (S_ISDIR(there.st_mode)) {
                    fail(from); // a folder holds the file's place
                    passOver(from);
                } else {
                    passOver(from); // the existing file stays as it is
                }
            }
            // sockets, pipes and devices are not library content: passed over
        }
    }

private:
    CopyProgressInfo info(qint64 done) const
    {
        CopyProgressInfo i;
        i.bytesDone = done;
        i.bytesTotal = m_total;
        i.filesDone = m_filesDone;
        i.filesTotal = m_filesTotal;
        if (!m_current.empty())
            i.current = QFile::decodeName(QByteArray::fromStdString(m_current.native()));
        return i;
    }

    static constexpr qint64 kBytesPerCall = 4 * 1024 * 1024;
    static constexpr qint64 kMsecPerCall = 100;
    static constexpr size_t kChunk = 1024 * 1024;

    static void setTimes(const fs::path &dst, const struct stat &st)
    {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    void copyFile(const fs::path &src, const fs::path &dst, const struct stat &listed)
    {
        m_current = src;
        ++m_filesDone; // counted as handled from its first byte; the display shows it as current
        // O_NONBLOCK: should the entry have turned into a pipe meanwhile, opening must not hang.
        Fd in(::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            fail(src);
            advance(listed.st_size);
            return;
        }
        // The copy is made under a scratch name and takes its own name only when it is whole, so
        // that a copy cut short by a kill is never taken for the file by a later run. O_EXCL: an
        // existing file (or a link in its place) is never written over.
        if (existsNoFollow(dst)) {
            fail(src);
            advance(st.st_size);
            return;
        }
        const fs::path scratch = dst.parent_path() / fs::path(".zelvora-" + QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString());
        Fd out(::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.fd < 0) {
            noteError(errno);
            fail(src);
            advance(st.st_size);
            return;
        }
        std::vector<char> buffer(kChunk);
        qint64 copied = 0;
        bool ok = true;
        for (;;) {
            const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            for (ssize_t written = 0; written < n;) {
                const ssize_t w = ::write(out.fd, buffer.data() + written, size_t(n - written));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    noteError(w < 0 ? errno : ENOSPC);
                    ok = false;
                    break;
                }
                written += w;
            }
            if (!ok)
                break;
            copied += n;
            if (!advance(n)) {
                ok = false;
                break;
            }
        }
        if (ok) {
            struct stat made;
            ok = ::fstat(out.fd, &made) == 0 && made.st_size == copied;
        }
        if (ok) {
            ::fchmod(out.fd, st.st_mode & 0777);
            shareLikeFolder(out.fd, dst);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(out.fd, times);
            ok = ::close(out.release()) == 0;
        }
        if (ok)
            ok = renameNoReplace(scratch, dst);
        if (ok) {
            ++m_files;
            m_copiedBytes += copied;
        } else {
            fail(src);
            // A half-written file would pass for the document: take it away again.
            ::unlink(scratch.c_str());
            if (!m_cancelled)
                advance(qMax<qint64>(0, st.st_size - copied));
        }
    }

    void copyDir(const fs::path &src, const fs::path &dst, const struct stat &st)
    {
        std::vector<fs::path> names;
        if (!listFolder(src, names)) {
            fail(src);
            passOver(src);
            return;
        }
        if (::mkdir(dst.c_str(), 0700) != 0) {
            fail(src);
            passOver(src);
            return;
        }
        // Shared as its folder is while it is filled, so that what goes in is shared too.
        shareLikeFolder(-1, dst);
        for (const fs::path &name : names) {
            if (m_cancelled)
                break;
            copyItem(src / name, dst / name);
        }
        // Permissions and time last: a read-only folder is filled first, and adding entries
        // changes the time.
        ::chmod(dst.c_str(), st.st_mode & 0777);
        shareLikeFolder(-1, dst);
        setTimes(dst, st);
    }

    void copyLink(const fs::path &src, const fs::path &dst, const struct stat &st)
    {
        std::error_code ec;
        const fs::path target = fs::read_symlink(src, ec);
        if (ec || ::symlink(target.c_str(), dst.c_str()) != 0) {
            fail(src);
            return;
        }
        setTimes(dst, st);
    }

    void noteError(int err)
    {
        if (m_firstError == 0) m_firstError = err;
    }

    int m_firstError = 0;
    CopyProgressDetail m_hook;
    QElapsedTimer m_timer;
    qint64 m_total = 0;
    qint64 m_done = 0;
    qint64 m_sinceCall = 0;
    qint64 m_filesTotal = 0;
    qint64 m_filesDone = 0;
    fs::path m_current;
    bool m_cancelled = false;
    QStringList m_failed;
    qint64 m_files = 0;
    qint64 m_copiedBytes = 0;
    QString m_copiedTo;
};

} // namespace

bool DeleteFolderTree(const QString &folder, bool removeItself)
{
    fs::path dir;
    if (!toFsPath(folder, dir))
        return false;
    // Emptying the whole file system is never what a caller means (an empty library path joined).
    if (dir == fs::path("/"))
        return false;
    // A link in the folder's place is not entered: its target is outside the tree.
    if (!isRealDir(dir))
        return false;
    if (!emptyFolder(dir))
        return false;
    if (removeItself)
        removeEntry(dir, true); // stays when something inside could not be deleted
    return true;
}

bool RenameFolder(const QString &oldPath, const QString &newPath, QString *error)
{
    auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("无法将文件夹“%1”重命名为“%2”：%3").arg(oldPath, newPath, reason);
        return false;
    };
    if (oldPath.isEmpty() || newPath.isEmpty())
        return fail(QStringLiteral("路径为空"));
    fs::path from, to;
    if (!toFsPath(oldPath, from) || !toFsPath(newPath, to))
        return fail(QStringLiteral("路径含有无效的字符"));
    struct stat st;
    if (!lstatOk(from, st))
        return fail(reasonFor(errno));
    if (!isDirFollow(from))
        return fail(QStringLiteral("源路径不是文件夹"));
    if (from.lexically_normal() == to.lexically_normal())
        return true;
    if (existsNoFollow(to))
        return fail(reasonFor(EEXIST));
    const fs::path toParent = to.has_parent_path() ? to.parent_path() : fs::path(".");
    if (!isDirFollow(toParent))
        return fail(QStringLiteral("目标位置的上级文件夹不存在"));
    if (isRealDir(from) && isInside(toParent, from))
        return fail(reasonFor(EINVAL));
    // No replacing: a plain rename would put the folder over an empty folder of the new name.
    if (renameNoReplace(from, to))
        return true;
    return fail(reasonFor(errno));
}

bool RenameNoReplace(const QString &from, const QString &to)
{
    fs::path f, t;
    return toFsPath(from, f) && toFsPath(to, t) && renameNoReplace(f, t);
}

bool ExistsNoFollow(const QString &path)
{
    fs::path p;
    return toFsPath(path, p) && existsNoFollow(p);
}

bool IsRealFolder(const QString &path)
{
    fs::path p;
    return toFsPath(path, p) && isRealDir(p);
}

bool ToFileSystemPath(const QString &text, std::filesystem::path &out)
{
    return toFsPath(text, out);
}

bool SyncFileSystem(const QString &folder)
{
    fs::path p;
    if (!toFsPath(folder, p)) {
        errno = EINVAL;
        return false;
    }
    Fd dir(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.fd >= 0 && ::syncfs(dir.fd) == 0;
}

void CopyFileChecked(const QString &source, const QString &target)
{
    fs::path from, to;
    if (!toFsPath(source, from) || !toFsPath(target, to))
        throw ZError(QStringLiteral("无法复制文件“%1”：路径含有无效的字符").arg(source));
    Fd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0)
        throw ZError(QStringLiteral("无法读取文件“%1”：%2").arg(source, reasonFor(errno)));
    if (!S_ISREG(st.st_mode))
        throw ZError(QStringLiteral("无法读取文件“%1”：它不是普通文件").arg(source));
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.fd < 0)
        throw ZError(QStringLiteral("无法写入文件“%1”：%2").arg(target, reasonFor(errno)));
    shareLikeFolder(out.fd, to);
    int err = 0;
    bool readFailed = false;
    qint64 copied = 0;
    std::vector<char> buffer(1 << 20);
    // A sparse file (a disk image, a log with holes) is copied as sparse: only its data is read
    // and written, its holes stay holes, so a 2 GB file of a few pages takes a few pages.
    const bool sparse = qint64(st.st_blocks) * 512 < qint64(st.st_size);
    if (sparse) {
        off_t pos = 0, length = st.st_size;
        while (err == 0 && pos < st.st_size) {
            off_t data = ::lseek(in.fd, pos, SEEK_DATA);
            if (data < 0) {
                if (errno != ENXIO) { err = errno; readFailed = true; }
                break; // ENXIO: only a hole is left
            }
            off_t hole = ::lseek(in.fd, data, SEEK_HOLE);
            if (hole < 0 || hole > st.st_size) hole = st.st_size;
            if (::lseek(in.fd, data, SEEK_SET) < 0 || ::lseek(out.fd, data, SEEK_SET) < 0) { err = errno; break; }
            for (off_t at = data; err == 0 && at < hole;) {
                const ssize_t n = ::read(in.fd, buffer.data(), size_t(std::min<off_t>(off_t(buffer.size()), hole - at)));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) { err = errno; readFailed = true; break; }
                if (n == 0) { hole = length = at; break; } // the file got shorter meanwhile
                for (ssize_t written = 0; written < n && err == 0;) {
                    const ssize_t w = ::write(out.fd, buffer.data() + written, size_t(n - written));
                    if (w < 0 && errno == EINTR) continue;
                    if (w < 0) err = errno;
                    else if (w == 0) err = ENOSPC;
                    else written += w;
                }
                at += n;
            }
            pos = length == st.st_size ? hole : length;
        }
        // The holes at the end: the length without writing them.
        if (err == 0 && ::ftruncate(out.fd, length) != 0) err = errno;
        copied = qint64(length);
    }
    while (!sparse && err == 0) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            readFailed = true;
            break;
        }
        if (n == 0) break;
        for (ssize_t written = 0; written < n && err == 0;) {
            const ssize_t w = ::write(out.fd, buffer.data() + written, size_t(n - written));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) err = errno;
            else if (w == 0) err = ENOSPC;
            else written += w;
        }
        copied += n;
    }
    struct stat made;
    if (err == 0 && ::fsync(out.fd) != 0) err = errno;
    if (err == 0 && (::fstat(out.fd, &made) != 0 || made.st_size != copied)) err = EIO;
    if (err == 0 && ::close(out.release()) != 0) err = errno;
    if (err != 0) {
        ::unlink(to.c_str());
        if (readFailed) throw ZError(QStringLiteral("无法读取文件“%1”：%2").arg(source, reasonFor(err)));
        throw ZError(QStringLiteral("无法写入文件“%1”：%2").arg(target, reasonFor(err)));
    }
}

QByteArray ReadFileChecked(const QString &path)
{
    auto fail = [&](const QString &reason) {
        return ZError(QStringLiteral("无法读取文件“%1”：%2").arg(path, reason));
    };
    fs::path p;
    if (!toFsPath(path, p)) throw fail(QStringLiteral("路径含有无效的字符"));
    Fd in(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.fd < 0) throw fail(errno == ENOENT ? QStringLiteral("文件不存在") : reasonFor(errno));
    struct stat st;
    if (::fstat(in.fd, &st) != 0) throw fail(reasonFor(errno));
    if (S_ISDIR(st.st_mode)) throw fail(QStringLiteral("这是一个文件夹，不是文件"));
    if (!S_ISREG(st.st_mode)) throw fail(QStringLiteral("它不是普通文件"));
    QByteArray out;
    out.reserve(qsizetype(st.st_size));
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fail(reasonFor(errno));
        if (n == 0) break;
        out.append(buffer.data(), n);
    }
    return out;
}

QString ReasonText(int err)
{
    return reasonFor(err);
}

bool IsScratchName(const QString &name)
{
    static const QString prefix = QStringLiteral(".zelvora-");
    if (name.size() != prefix.size() + 12 || !name.startsWith(prefix)) return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const QChar c = name[i];
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

namespace {

void writeFile(const QString &path, const QByteArray &bytes, bool durable)
{
    auto failText = [&](const QString &reason) {
        return QStringLiteral("无法写入文件“%1”：%2").arg(path, reason);
    };
    fs::path target;
    if (!toFsPath(path, target) || target.filename().empty())
        throw ZError(failText(QStringLiteral("路径含有无效的字符")));
    struct stat old;
    const bool replaces = lstatOk(target, old);
    if (replaces && S_ISLNK(old.st_mode))
        throw ZError(failText(QStringLiteral("这个位置是一个符号链接，程序不通过链接写入文件")));
    if (replaces && S_ISDIR(old.st_mode))
        throw ZError(failText(QStringLiteral("已有同名的文件夹")));
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const QString folderText = QFile::decodeName(QByteArray::fromStdString(folder.native()));
    const QString scratchText = ScratchPath(folderText);
    fs::path scratch;
    if (!toFsPath(scratchText, scratch))
        throw ZError(failText(QStringLiteral("路径含有无效的字符")));

    Fd out(::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.fd < 0)
        throw ZError(failText(errno == ENOENT ? QStringLiteral("文件所在的文件夹不存在") : reasonFor(errno)));
    int err = 0;
    const char *data = bytes.constData();
    for (qsizetype written = 0; written < bytes.size() && err == 0;) {
        const ssize_t w = ::write(out.fd, data + written, size_t(bytes.size() - written));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) err = errno;
        else if (w == 0) err = ENOSPC;
        else written += w;
    }
    // A replaced file keeps its group and permissions (another clerk's file stays theirs to
    // replace); a new one is shared as its folder is.
    if (err == 0 && replaces) {
        if (old.st_gid != getegid()) (void)!::fchown(out.fd, uid_t(-1), old.st_gid);
        ::fchmod(out.fd, old.st_mode & 07777);
    } else if (err == 0) {
        shareLikeFolder(out.fd, target);
    }
    if (err == 0 && durable && ::fsync(out.fd) != 0) err = errno;
    struct stat made;
    if (err == 0 && (::fstat(out.fd, &made) != 0 || made.st_size != bytes.size())) err = err ? err : EIO;
    if (err == 0 && ::close(out.release()) != 0) err = errno;
    if (err == 0 && ::rename(scratch.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(scratch.c_str());
        throw ZError(failText(reasonFor(err)));
    }
    if (!durable) return;
    // The new name itself survives a power cut once the folder is on the disk too.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) ::fsync(dir.fd);
}

} // namespace

void WriteFileChecked(const QString &path, const QByteArray &bytes)
{
    writeFile(path, bytes, true);
}

void WriteScratchFileChecked(const QString &path, const QByteArray &bytes)
{
    writeFile(path, bytes, false);
}

QString ScratchPath(const QString &folder)
{
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return base + QStringLiteral(".zelvora-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

namespace {

template <typename Hook>
CopyReport copyTree(const QString &source, const QString &destination, bool whole, const Hook &progress)
{
    fs::path src, dst;
    if (!toFsPath(source, src) || !toFsPath(destination, dst)) {
        CopyReport r;
        r.failed << source;
        return r;
    }
    Copier copier(progress);
    if (whole) {
        if (!existsNoFollow(src)) {
            copier.fail(src);
            return copier.report();
        }
        copier.start(treeTotals(src));
        copier.shellCopy(src, dst);
    } else {
        // The source folder is entered as the caller names it; links inside are not followed.
        std::vector<fs::path> names;
        if (!isDirFollow(src) || !isDirFollow(dst) || !listFolder(src, names)) {
            copier.fail(src);
            return copier.report();
        }
        copier.start(entriesTotals(src, names));
        copier.copyEntries(src, dst, names);
    }
    copier.finish();
    return copier.report();
}

} // namespace

CopyReport CopyFolderTree(const QString &source, const QString &destination, bool whole,
                    const CopyProgress &progress)
{
    return copyTree(source, destination, whole, progress);
}

CopyReport CopyFolderTree(const QString &source, const QString &destination, bool whole,
                    const CopyProgressDetail &progress)
{
    return copyTree(source, destination, whole, progress);
}

CopyReport MergeFolderTree(const QString &source, const QString &destination, const CopyProgressDetail &progress,
                           const QStringList &leaveOut)
{
    fs::path src, dst;
    if (!toFsPath(source, src) || !toFsPath(destination, dst)) {
        CopyReport r;
        r.failed << source;
        return r;
    }
    Copier copier(progress);
    std::vector<fs::path> names;
    // Either folder inside the other: the copy would walk into its own output, or spread the
    // library over the folder that holds it.
    if (!isDirFollow(src) || !isDirFollow(dst) || isInside(dst, src) || isInside(src, dst)
        || !listFolder(src, names)) {
        copier.fail(src);
        return copier.report();
    }
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const fs::path &name) {
                                   return leaveOut.contains(QFile::decodeName(QByteArray::fromStdString(name.native())));
                               }),
                names.end());
    copier.start(entriesTotals(src, names));
    copier.mergeEntries(src, dst, names);
    copier.finish();
    return copier.report();
}

bool MakeFolderPath(const QString &path, QString *error)
{
    auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("无法创建文件夹“%1”：%2").arg(path, reason);
        return false;
    };
    fs::path dir;
    if (!toFsPath(path, dir))
        return fail(path.isEmpty() ? QStringLiteral("路径为空") : QStringLiteral("路径含有无效的字符"));
    if (isDirFollow(dir))
        return true;
    // Walk down from the first missing level, so that the reason names what stood in the way.
    std::vector<fs::path> missing;
    for (fs::path p = dir; !p.empty() && !existsNoFollow(p); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    if (missing.empty())
        return fail(QStringLiteral("已有同名的文件"));
    const fs::path firstParent = missing.back().parent_path();
    if (!firstParent.empty() && !isDirFollow(firstParent))
        return fail(reasonFor(ENOTDIR));
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) shareLikeFolder(-1, *it);
        else if (!(errno == EEXIST && isDirFollow(*it)))
            return fail(reasonFor(errno));
    }
    return isDirFollow(dir) || fail(reasonFor(ENOTDIR));
}

namespace {

// "用户“li”、组“office”、权限 rw-r-----" for messages about access.
QString ownerText(const struct stat &st)
{
    QString user = QString::number(st.st_uid), group = QString::number(st.st_gid);
    if (const passwd *pw = ::getpwuid(st.st_uid)) user = QString::fromLocal8Bit(pw->pw_name);
    if (const struct group *gr = ::getgrgid(st.st_gid)) group = QString::fromLocal8Bit(gr->gr_name);
    QString bits;
    const char *letters = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) bits += (st.st_mode & (0400 >> i)) ? QLatin1Char(letters[i]) : QLatin1Char('-');
    return QStringLiteral("属于用户“%1”、组“%2”，权限 %3").arg(user, group, bits);
}

} // namespace

QString AccessProblem(const QString &path)
{
    fs::path p;
    if (!toFsPath(path, p)) return QStringLiteral("路径含有无效的字符");
    struct stat st;
    if (!lstatOk(p, st)) return reasonFor(errno);
    if (S_ISLNK(st.st_mode)) return QString();
    if (S_ISDIR(st.st_mode)) {
        if (::access(p.c_str(), R_OK | X_OK) != 0)
            return QStringLiteral("本程序不能打开这个文件夹（它%1）").arg(ownerText(st));
        return QString();
    }
    if (::access(p.c_str(), R_OK) != 0) return QStringLiteral("本程序不能读取这个文件（它%1）").arg(ownerText(st));
    // Replacing is writing a new file beside it and renaming it over: a matter of the folder.
    const fs::path parent = p.has_parent_path() ? p.parent_path() : fs::path(".");
    struct stat folder;
    if (::stat(parent.c_str(), &folder) != 0) return reasonFor(errno);
    if (::access(parent.c_str(), W_OK | X_OK) != 0)
        return QStringLiteral("本程序不能替换这个文件：它所在的文件夹不允许写入（文件夹%1）").arg(ownerText(folder));
    const uid_t me = ::geteuid();
    if ((folder.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && folder.st_uid != me)
        return QStringLiteral("本程序不能替换这个文件：它所在的文件夹只允许文件的主人替换或删除它（文件%1）").arg(ownerText(st));
    return QString();
}

void ShareLikeFolder(const QString &path)
{
    fs::path p;
    if (toFsPath(path, p)) shareLikeFolder(-1, p);
}

bool MakeFolder(const QString &path)
{
    fs::path p;
    if (!toFsPath(path, p) || ::mkdir(p.c_str(), 0777) != 0) return false;
    shareLikeFolder(-1, p);
    return true;
}

QString FreeCopyName(const QString &folder, const QString &name)
{
    fs::path dir;
    if (name.isEmpty() || !toFsPath(folder, dir))
        return name;
    auto taken = [&](const QString &candidate) {
        fs::path leaf;
        if (!toFsPath(candidate, leaf))
            return false;
        return existsNoFollow(dir / leaf);
    };
    if (!taken(name))
        return name;
    for (qint64 n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!taken(candidate))
            return candidate;
    }
}

} // namespace FolderOps
