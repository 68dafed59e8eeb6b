#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <filesystem>
#include <functional>

// Operations on whole folder trees: deleting a category's folder, renaming it, carrying a companion
// folder along, filling the scratch folder and moving the library. None of them asks anything or
// shows a message; a failing entry is passed over and the walk goes on. They never change the
// process's current folder and never follow a symbolic link out of the tree they work on: a link
// inside a tree is deleted or copied as a link, its target is left alone.
//
// Paths are full Linux paths; a folder path may end in "/" or not. A path holding a NUL character
// or characters the file system cannot name is refused (nothing is done).
namespace FolderOps {

// Empties `folder` (subfolders included) and, when `removeItself` is set, removes the folder too
// once it is empty. An entry that cannot be deleted stays and the rest goes; the folder then stays
// as well. Read-only entries are deleted (the owner is given write permission first where needed).
// An empty path does nothing. Returns true when the folder could be entered and listed: false for
// an empty path, a missing path, a file, a symbolic link (not entered) and the file-system root.
bool DeleteFolderTree(const QString &folder, bool removeItself);

// Renames a folder with its content. On failure returns false and, when error != nullptr, sets a
// clear Chinese message saying why, e.g. "无法将文件夹“<old>”重命名为“<new>”：目标已存在".
// Never replaces an existing target and never asks anything. Renaming a folder to its own path
// succeeds without change.
bool RenameFolder(const QString &oldPath, const QString &newPath, QString *error = nullptr);

// Renames a file, folder or link without ever replacing what stands at `to`.
bool RenameNoReplace(const QString &from, const QString &to);

// Whether anything (a link included, not followed) stands at `path`.
bool ExistsNoFollow(const QString &path);
// A folder itself, not a link to one.
bool IsRealFolder(const QString &path);

// The file-system path of a text path; false for a path holding a NUL or characters the file
// system cannot name. Trailing "/" are dropped (the root stays "/").
bool ToFileSystemPath(const QString &text, std::filesystem::path &out);

// A short free name in `folder` under which a new file is made before it replaces anything. Its
// length does not depend on any document's name, so every name the file system takes still fits.
QString ScratchPath(const QString &folder);

// Flushes everything written to the file system that holds `folder` to its disk. False (errno
// set) when that fails: what was copied may then not be on the disk.
bool SyncFileSystem(const QString &folder);

// Copies the file `source` to `target`, which must not exist yet: every write checked, the copy
// flushed to the disk and its size compared. On failure nothing is left at `target` and ZError
// says in Chinese what failed and what to do.
void CopyFileChecked(const QString &source, const QString &target);

// The whole content of the file `path`; ZError "无法读取文件“<path>”：<reason>" in Chinese when it
// cannot be read (missing, a folder, no permission, a read error).
QByteArray ReadFileChecked(const QString &path);

// Whether `name` (a bare entry name) is one of the scratch names ScratchPath gives.
bool IsScratchName(const QString &name);

// Writes `bytes` as the file `path`, never half: the bytes go to a scratch file in the same
// folder, every write is checked, the file is flushed to the disk and its size checked, and only
// then is it renamed over `path`. On any failure the scratch file is removed, what stood at
// `path` stays as it was, and ZError says in Chinese what failed and what to do. A symbolic link
// at `path` is never written through: it is an error. A file that is replaced keeps its
// permissions.
void WriteFileChecked(const QString &path, const QByteArray &bytes);
// WriteFileChecked for a scratch file that the next use replaces anyway: the same checks, but not
// waited for on the disk (a power cut may leave it empty; it is never the only copy of anything).
void WriteScratchFileChecked(const QString &path, const QByteArray &bytes);

// The Chinese reason for a system error number, as the messages of this module give it.
QString ReasonText(int err);

// Creates the folder `path` with every missing parent. True when a folder (or a link to one)
// stands there afterwards; otherwise false and, when error != nullptr, a clear Chinese message
// saying why, e.g. "无法创建文件夹“<path>”：没有权限".
bool MakeFolderPath(const QString &path, QString *error = nullptr);

// Gives an entry another part of the program made (a database file, say) the group and group
// rights of its folder, as the functions here do for what they create.
void ShareLikeFolder(const QString &path);

// Creates the one folder `path` (its parent must exist). False when it could not be made (it
// exists already, the parent is missing, no permission).
bool MakeFolder(const QString &path);

// Why this program cannot read the file or folder `path`, or cannot replace the file (its folder
// is closed to writing, or lets only an entry's owner replace it), in Chinese with the entry's
// owner, group and permissions; empty when it can. A link is not followed and never a problem.
QString AccessProblem(const QString &path);

// Every file and folder these functions create takes the group of the folder it is made in and
// that folder's group rights (never more than its owner's), whatever the umask; a new folder keeps
// a setgid folder's bit. A file that is replaced keeps its group and permissions.

// Progress hook for long copies: called now and then with bytes done and total; return false to
// cancel. It is called at the start (0, total), during the copy and at the end (total, total).
// After a cancel the file being copied is removed again; what was copied before stays.
using CopyProgress = std::function<bool(qint64 done, qint64 total)>;

// What a copy did. `failed` names each source entry that could not be copied (a file that could
// not be read or written, a folder that could not be listed or made); an entry kept at the
// destination in file mode is no failure. `copiedTo` is where a shell-mode copy went.
struct CopyReport {
    QStringList failed;
    bool cancelled = false;
    qint64 filesCopied = 0;
    qint64 bytesCopied = 0;
    QString copiedTo;
    QString reason; // why the first file that could not be written failed (Chinese), or empty
    bool complete() const { return failed.isEmpty() && !cancelled; }
};

// whole=true (shell mode): `source` (a folder, or a file) is copied as one item. When
// `destination` is an existing folder the copy goes into it under the source's own name; when it
// is missing, the copy is made under the destination's name (missing parents are created). A
// name that is taken gets a free one (FreeCopyName); what exists stays unchanged. A copy into the
// source itself (or below it) is refused.
// whole=false (file mode): the entries of the folder `source` are copied into the existing folder
// `destination`; each subfolder goes in shell mode to destination + "/" + name (so when such a
// folder exists already, the copy lands inside it), and a file or link whose name exists at the
// destination keeps the existing one unchanged.
// Contents, permissions and modification times are kept. Failures are not shown; they come back in
// the report.
CopyReport CopyFolderTree(const QString &source, const QString &destination, bool whole,
                    const CopyProgress &progress = {});

// Progress of a copy in bytes and in files, for a display that shows both. `filesDone` counts the
// files copied, kept at the destination or failed so far, the one being copied included.
struct CopyProgressInfo {
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    qint64 filesDone = 0;
    qint64 filesTotal = 0;
    QString current; // the source file being copied; empty at the start and at the end
};
// Called at the same moments as CopyProgress; return false to cancel.
using CopyProgressDetail = std::function<bool(const CopyProgressInfo &info)>;

// CopyFolderTree with a hook that is told the file counts too; the copy itself is the same.
CopyReport CopyFolderTree(const QString &source, const QString &destination, bool whole,
                    const CopyProgressDetail &progress);

// Moving a library: the entries of the folder `source` go into the existing folder `destination`
// at the same relative places, so that every stored relative path means the same file there. A
// folder whose name exists at the destination as a folder receives the entries (merged, level by
// level); a file or link whose name is taken by a file or link keeps the existing one. Nothing is
// ever replaced. A failure is an entry whose place is taken by something else (a folder's place by
// a file or a link, which is not followed; a file's place by a folder), or that could not be read
// or written. A destination inside the source, or the source inside the destination, is refused:
// nothing is copied and the report names the source as failed. Entries of `source` itself named in
// `leaveOut` are not copied (nor counted).
CopyReport MergeFolderTree(const QString &source, const QString &destination,
                           const CopyProgressDetail &progress = {}, const QStringList &leaveOut = {});

// The name a shell-mode copy gets when `name` is taken in `folder`: `name` itself when it is free,
// else "a.files (2)", "a.files (3)", ... (the first that is free). A dangling link counts as taken.
QString FreeCopyName(const QString &folder, const QString &name);

} // namespace FolderOps
