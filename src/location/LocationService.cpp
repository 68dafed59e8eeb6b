#include "location/LocationService.h"

#include "library/LibraryCheck.h"
#include "search/ContentIndex.h"
#include "storage/Errors.h"
#include "storage/IniFile.h"
#include "storage/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Failed entries named in the notice; the rest are counted.
constexpr int kListedFailures = 10;

// Only a to z change; Chinese and other characters stay as they are, so "/data/Law法规" becomes
// "/DATA/LAW法规".
QString upperAscii(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return out;
}

// The path with links, "." and ".." resolved as far as it exists; empty when it cannot be.
fs::path resolved(const QString &text)
{
    fs::path p;
    if (!FolderOps::ToFileSystemPath(text, p))
        return {};
    std::error_code ec;
    // A target that does not exist yet still gets its existing parents resolved, so the nesting
    // checks work before the folder is created.
    fs::path r = fs::weakly_canonical(p, ec);
    if (ec)
        return {};
    return r;
}

// True when `inner` lies below `outer` (not the same folder). Both resolved.
bool isBelow(const fs::path &inner, const fs::path &outer)
{
    // An empty path means that resolving failed; it counts as not nested.
    if (inner.empty() || outer.empty())
        return false;
    const std::string o = outer.native(), i = inner.native();
    // The separator belongs to the prefix, otherwise "/data/LawOld" would count as lying below
    // "/data/Law". The root already ends in "/", and a second one would match nothing.
    const std::string prefix = o == "/" ? o : o + "/";
    return i.size() > prefix.size() && i.compare(0, prefix.size(), prefix) == 0;
}

// A value that "LawConfig.ini" gives back unchanged: GBK can hold it, no line end splits it, the
// reader's length limit and trimming leave it whole.
bool settingKeeps(const QString &value)
{
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')) || value != value.trimmed())
        return false;
    if (value.size() > IniFile::kMaxValueChars)
        return false;
    return Gbk::toUnicode(Gbk::fromUnicode(value)) == value;
}

// Shortens a path for the failure list: with the library "/data/Law", "/data/Law/a/b.txt" becomes
// "a/b.txt". A path outside the library, or the library folder itself, comes back whole.
QString relativeToLibrary(const QString &path, const QString &lawDir)
{
    const QString prefix = lawDir.endsWith(QLatin1Char('/')) ? lawDir : lawDir + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size() ? path.mid(prefix.size()) : path;
}

} // namespace

LocationService::LocationService(QString lawDirPath, QString settingsFile)
    : m_lawDir(std::move(lawDirPath)), m_settingsFile(std::move(settingsFile))
{
}

// Trimming comes first, so "/data/Law/ " also loses its slash and gives "/data/Law". The size test
// keeps a lone "/" from becoming empty.
QString LocationService::ChosenFolder(const QString &typed)
{
    QString folder = typed.trimmed();
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// The text comparison needs no disk access, so it also recognises a library folder that is
// currently unavailable. Only when the texts differ are the two folders compared on disk.
bool LocationService::IsCurrent(const QString &typed) const
{
    const QString folder = ChosenFolder(typed);
    if (folder.isEmpty())
        return false;
    if (upperAscii(folder) == upperAscii(ChosenFolder(m_lawDir)))
        return true;
    fs::path a, b;
    if (!FolderOps::ToFileSystemPath(folder, a) || !FolderOps::ToFileSystemPath(m_lawDir, b))
        return false;
    std::error_code ec;
    // With an error code the call does not throw; a path that does not exist simply counts as a
    // different folder.
    return fs::equivalent(a, b, ec) && !ec;
}

// Returns the first problem found, going from checks of the text alone to those that look at the
// disk. A missing folder is no problem here, because the picker may still create it; only Move()
// insists that it exists.
QString LocationService::ChoiceProblem(const QString &typed) const
{
    const QString folder = ChosenFolder(typed);
    if (folder.isEmpty())
        return QStringLiteral("请输入法规文件的存放路径。");
    // This comes before the other rules, so the folder in use is accepted even if it would break
    // one of them.
    if (IsCurrent(folder))
        return QString();
    if (!folder.startsWith(QLatin1Char('/')))
        return QStringLiteral("路径“%1”不是完整的路径，请输入以“/”开头的完整路径。").arg(folder);
    if (!settingKeeps(folder))
        return QStringLiteral("路径“%1”含有设置文件中无法保存的字符（或者太长），请选择其他路径。").arg(folder);
    fs::path dummy;
    if (!FolderOps::ToFileSystemPath(folder, dummy))
        return QStringLiteral("路径“%1”含有无效的字符，请选择其他路径。").arg(folder);

    if (KindOf(folder) == PathKind::NotFolder)
        return NotFolderText(folder);

    // Both sides are resolved, so a link or ".." cannot hide that one folder lies inside the
    // other. With the library at "/data/Law", both "/data/Law/new" and "/data" are refused.
    const fs::path target = resolved(folder), current = resolved(m_lawDir);
    if (isBelow(target, current))
        return QStringLiteral("目标路径“%1”位于原来的存放路径“%2”之内，文档不能复制到它自己里面，请选择其他路径。")
            .arg(folder, m_lawDir);
    if (isBelow(current, target))
        return QStringLiteral("原来的存放路径“%2”位于目标路径“%1”之内，请选择其他路径。").arg(folder, m_lawDir);
    const auto own = OwnFolders();
    // Relies on OwnFolders() listing the application folder first, as does the `i > 0` test below;
    // keep that order.
    const fs::path appDir = own.empty() ? fs::path() : resolved(own[0].first);
    for (size_t i = 0; i < own.size(); ++i) {
        const fs::path ownPath = resolved(own[i].first);
        const QString &what = own[i].second;
        if (ownPath.empty()) continue;
        // A folder below the application folder is fine (the library starts there as "Law"), also
        // when the application folder is the user's data folder.
        const bool holdsAppDir = !appDir.empty() && (appDir == ownPath || isBelow(appDir, ownPath));
        // The application folder is refused only as an exact match, so its subfolder "Law" passes.
        // The others are refused together with everything below them, unless the application
        // folder is that folder or lies inside it; then only the exact match counts.
        if (target == ownPath || (i > 0 && !holdsAppDir && isBelow(target, ownPath)))
            return QStringLiteral("“%1”是本程序自己使用的%2，不能用作法规文件的存放路径，请选择其他路径。").arg(folder, what);
    }
    return QString();
}

std::vector<std::pair<QString, QString>> LocationService::OwnFolders() const
{
    // The application folder itself (the library may lie below it, as "Law" does), the scratch
    // folder the hit view empties, and the program's cache and data folders.
    std::vector<std::pair<QString, QString>> own;
    // The folder that holds the settings file is taken as the application folder.
    const QString appDir = QFileInfo(m_settingsFile).absolutePath();
    if (!appDir.isEmpty()) own.push_back({appDir, QStringLiteral("程序文件夹")});
    own.push_back({QDir(appDir).filePath(QStringLiteral("Temp")), QStringLiteral("临时文件夹")});
    for (const auto location : {QStandardPaths::CacheLocation, QStandardPaths::AppDataLocation,
                                QStandardPaths::AppLocalDataLocation, QStandardPaths::RuntimeLocation}) {
        // Qt gives an empty string when it cannot determine a location; such an entry is left out.
        const QString path = QStandardPaths::writableLocation(location);
        if (!path.isEmpty()) own.push_back({path, QStringLiteral("缓存或数据文件夹")});
    }
    return own;
}

// QFileInfo follows links, so a link whose target is gone counts as Missing, and anything that
// exists but is no directory as NotFolder.
LocationService::PathKind LocationService::KindOf(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return PathKind::Missing;
    return info.isDir() ? PathKind::Folder : PathKind::NotFolder;
}

// Turns the error text of MakeFolderPath() into an exception, which the picker catches to show the
// reason and stay open.
void LocationService::CreateFolder(const QString &path)
{
    QString error;
    if (!FolderOps::MakeFolderPath(path, &error))
        throw ZError(error);
}

QString LocationService::NotFolderText(const QString &path)
{
    return QStringLiteral("“%1”是一个文件，不是文件夹，请选择其他路径。").arg(path);
}

QString LocationService::MissingFolderQuestion(const QString &path)
{
    return QStringLiteral("路径") + path + QLatin1Char('\r') + QStringLiteral("并不存在，要创建吗？");
}

QString LocationService::CopyQuestion()
{
    return QStringLiteral("政策法规文件存储路径已经改变，要将原来的文档也一起复制到目标路径下吗？");
}

// Divides by 1024 until the value is below 1024 or the unit is TB: 5242880 bytes give 5120 KB,
// then "5.0 MB". Below 1024 the exact byte count is shown, and a negative one as 0.
QString LocationService::SizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 字节").arg(qMax<qint64>(0, bytes));
    const char *units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

// Shows only the name of the current file, not its folder; without a current file the first line
// is just the heading.
QString LocationService::ProgressText(const FolderOps::CopyProgressInfo &info)
{
    QString text = QStringLiteral("正在复制文件");
    if (!info.current.isEmpty())
        text += QStringLiteral("：") + QFileInfo(info.current).fileName();
    text += QStringLiteral("\n文件：%1 / %2    大小：%3 / %4")
                .arg(info.filesDone)
                .arg(info.filesTotal)
                .arg(SizeText(info.bytesDone), SizeText(info.bytesTotal));
    return text;
}

LocationService::MoveResult LocationService::Move(const QString &typed,
                                                  const std::function<bool(const QString &question)> &confirmCopy,
                                                  const FolderOps::CopyProgressDetail &progress) const
{
    MoveResult result;
    result.lawDirPath = m_lawDir;
    const QString folder = ChosenFolder(typed);
    if (folder.isEmpty() || IsCurrent(folder))
        return result;
    if (const QString problem = ChoiceProblem(folder); !problem.isEmpty()) {
        result.outcome = Outcome::Refused;
        result.notice = problem;
        return result;
    }
    if (KindOf(folder) != PathKind::Folder) {
        result.outcome = Outcome::Refused;
        result.notice = QStringLiteral("文件夹“%1”不存在。").arg(folder);
        return result;
    }
    if (!confirmCopy || !confirmCopy(CopyQuestion())) {
        result.outcome = Outcome::Declined;
        return result;
    }

    // The content index stays behind: it may be written while the library is copied, and a copy
    // taken meanwhile could answer wrongly. The new place builds its own in the background.
    // Nor does the marker of the programs working in the old folder: it belongs to that folder.
    result.report = FolderOps::MergeFolderTree(m_lawDir, folder, progress,
                                               {FullText::ContentIndex::FolderName(), LibraryRecovery::HoldFileName()});
    const FolderOps::CopyReport &r = result.report;
    if (r.cancelled) {
        result.outcome = Outcome::Cancelled;
        result.notice = QStringLiteral("复制已取消，法规文件存放路径没有改变，仍为“%1”。").arg(m_lawDir);
        if (r.filesCopied > 0)
            result.notice += QStringLiteral("\n已经复制的 %1 个文件（共 %2）留在“%3”中。")
                                 .arg(r.filesCopied)
                                 .arg(SizeText(r.bytesCopied), folder);
        else
            result.notice += QStringLiteral("\n没有文件复制到“%1”中。").arg(folder);
        return result;
    }
    if (!r.failed.isEmpty()) {
        result.outcome = Outcome::Incomplete;
        QStringList lines;
        for (int i = 0; i < r.failed.size() && i < kListedFailures; ++i)
            lines << relativeToLibrary(r.failed[i], m_lawDir);
        if (r.failed.size() > kListedFailures)
            lines << QStringLiteral("……另有 %1 项").arg(r.failed.size() - kListedFailures);
        result.notice = QStringLiteral("有 %1 个文件或文件夹没能复制到“%2”，法规文件存放路径没有改变，仍为“%3”：\n")
                            .arg(r.failed.size())
                            .arg(folder, m_lawDir)
                        + lines.join(QLatin1Char('\n'));
        if (!r.reason.isEmpty()) result.notice += QStringLiteral("\n原因：") + r.reason + QStringLiteral("。");
        if (r.filesCopied > 0)
            result.notice += QStringLiteral("\n已经复制的 %1 个文件留在“%2”中。").arg(r.filesCopied).arg(folder);
        return result;
    }

    // Everything copied is on the disk before the setting names the new folder.
    if (!FolderOps::SyncFileSystem(folder)) {
        result.outcome = Outcome::Incomplete;
        result.notice = QStringLiteral("无法把复制到“%1”的文件写入磁盘（%2），法规文件存放路径没有改变，仍为“%3”。")
                            .arg(folder, FolderOps::ReasonText(errno), m_lawDir);
        return result;
    }
    // The setting first: should it fail, this run stays on the old folder as the next start will.
    IniFile::writeString(m_settingsFile, QStringLiteral("Config"), QStringLiteral("LawDir"), folder);
    result.outcome = Outcome::Moved;
    result.lawDirPath = folder;
    return result;
}
