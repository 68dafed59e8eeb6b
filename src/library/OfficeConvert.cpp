#include "library/OfficeConvert.h"

#include "storage/FolderOps.h"
#include "storage/TextCodec.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace Office {

namespace {

// LibreOffice names its page after the file it converts; a fixed ASCII name keeps the user's file
// name (blanks, quotes, Chinese, a leading "-") away from LibreOffice's command line entirely.
const QString kSourceBase = QStringLiteral("src");
const QString kPageName = QStringLiteral("src.html");

QString kindText(Kind kind)
{
    return kind == Kind::Word ? QStringLiteral("Word 文档") : QStringLiteral("Excel 工作簿");
}

QString exportFilter(Kind kind)
{
    return kind == Kind::Word ? QStringLiteral("html:HTML (StarWriter)")
                              : QStringLiteral("html:HTML (StarCalc)");
}

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// What LibreOffice said, without its routine chatter.
QString officeReason(QProcess &process)
{
    const QString all = QString::fromLocal8Bit(process.readAllStandardError()) + QLatin1Char('\n')
                        + QString::fromLocal8Bit(process.readAllStandardOutput());
    QStringList kept;
    for (QString line : all.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty()) continue;
        if (line.startsWith(QLatin1String("Warning: failed to launch javaldx"))) continue;
        if (line.startsWith(QLatin1String("convert ")) && line.contains(QLatin1String(" using filter"))) continue;
        kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

QString withReason(const QString &text, const QString &reason)
{
    return reason.isEmpty() ? text : text + QStringLiteral("\nLibreOffice：") + reason;
}

// Encodes one path piece by piece for use in a reference, keeping "/" between the pieces.
// Percent-encoded UTF-8 is what the browser turns back into the Linux file name, whatever the
// page's own encoding, and no search word or marking can match inside it.
QString encodeReference(const QString &relativePath)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(relativePath, "/"));
}

// Decodes an attribute value into the path it names: entities LibreOffice writes, then
// percent-encoding. Returns the path and the "#..." part separately.
void splitReference(const QString &value, QString *path, QString *fragment)
{
    QString v = value;
    v.replace(QLatin1String("&amp;"), QLatin1String("&"));
    const qsizetype hash = v.indexOf(QLatin1Char('#'));
    *fragment = hash >= 0 ? v.mid(hash) : QString();
    QString p = hash >= 0 ? v.left(hash) : v;
    *path = QUrl::fromPercentEncoding(p.toUtf8());
}

bool hasScheme(const QString &path)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(path).hasMatch();
}

struct ReferenceMap {
    QString outDir;                   // where LibreOffice wrote the page
    QString scratchDir;               // the private folder around it
    QString sourceDir;                // the folder of the user's source file
    QHash<QString, QString> written;  // file written by LibreOffice (relative to outDir) -> new reference
};

// The new reference for an attribute value, or a null string to leave it as it is.
QString newReference(const ReferenceMap &map, const QString &value)
{
    QString path, fragment;
    splitReference(value.trimmed(), &path, &fragment);
    if (path.isEmpty()) return {};
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QString local = QUrl(path).toLocalFile();
        if (local.isEmpty()) return {};
        path = QDir(map.outDir).relativeFilePath(local);
    } else if (hasScheme(path) || path.startsWith(QLatin1Char('/'))) {
        return {};
    }
    const QString clean = QDir::cleanPath(path);
    const auto it = map.written.constFind(clean);
    if (it != map.written.constEnd()) return it.value() + fragment;

    // A link to a file of the user's (a linked picture): relative to the scratch folder it would
    // break once the page is moved, so it becomes an absolute file address.
    const QString inScratch = QDir::cleanPath(map.outDir + QLatin1Char('/') + clean);
    QString real;
    if (!inScratch.startsWith(map.scratchDir + QLatin1Char('/'))) {
        real = inScratch;
    } else {
        // Relative to the copied source, so meant relative to the original one.
        const QString rel = QDir(map.scratchDir).relativeFilePath(inScratch);
        real = QDir::cleanPath(map.sourceDir + QLatin1Char('/') + rel);
    }
    if (real.startsWith(map.scratchDir + QLatin1Char('/')) || !QFileInfo::exists(real)) return {};
    return QUrl::fromLocalFile(real).toString(QUrl::FullyEncoded) + fragment;
}

// Rewrites the values of the capture groups `first`..`last` (alternative spellings of one value:
// double-quoted, single-quoted, bare) of every match of `re`.
QString rewriteMatches(const QString &html, const QRegularExpression &re, int first, int last,
                       const ReferenceMap &map)
{
    QString out;
    qsizetype done = 0;
    auto it = re.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        int group = -1;
        for (int g = first; g <= last; ++g) {
            if (m.capturedStart(g) >= 0) { group = g; break; }
        }
        if (group < 0) continue;
        const QString replacement = newReference(map, m.captured(group));
        if (replacement.isNull()) continue;
        out += QStringView(html).mid(done, m.capturedStart(group) - done);
        out += replacement;
        done = m.capturedEnd(group);
    }
    if (done == 0) return html;
    out += QStringView(html).mid(done);
    return out;
}

QString rewriteReferences(const QString &html, const ReferenceMap &map)
{
    static const QRegularExpression attribute(
        QStringLiteral("(?<![\\w-])(?:src|href|background|lowsrc|data|poster)\\s*=\\s*"
                       "(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cssUrl(
        QStringLiteral("url\\(\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"')]+))\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    return rewriteMatches(rewriteMatches(html, attribute, 1, 3, map), cssUrl, 1, 3, map);
}

// Makes the page declare GBK: the meta charset (and an XML declaration, should there be one) in
// the head; a head without any declaration gets one.
QString declareGbk(const QString &html)
{
    static const QRegularExpression headEnd(QStringLiteral("</head\\b|<body\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression metaCharset(
        QStringLiteral("(<meta\\b[^>]*?\\bcharset\\s*=\\s*[\"']?)([^\"'\\s;/>]+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression xmlEncoding(
        QStringLiteral("(<\\?xml\\b[^>]*?\\bencoding\\s*=\\s*[\"'])([^\"']+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression headStart(QStringLiteral("<head\\b[^>]*>"),
                                              QRegularExpression::CaseInsensitiveOption);

    const QRegularExpressionMatch end = headEnd.match(html);
    const qsizetype headLength = end.hasMatch() ? end.capturedStart() : html.size();
    QString head = html.left(headLength);
    bool declared = false;
    for (const QRegularExpression *re : {&metaCharset, &xmlEncoding}) {
        QString out;
        qsizetype done = 0;
        auto it = re->globalMatch(head);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            out += QStringView(head).mid(done, m.capturedStart(2) - done);
            out += QLatin1String("GBK");
            done = m.capturedEnd(2);
            if (re == &metaCharset) declared = true;
        }
        if (done > 0) head = out + head.mid(done);
    }
    if (!declared) {
        const QRegularExpressionMatch start = headStart.match(head);
        if (start.hasMatch()) {
            head.insert(start.capturedEnd(),
                        QLatin1String("\n<meta http-equiv=\"content-type\" content=\"text/html; charset=GBK\"/>"));
        }
    }
    return head + html.mid(headLength);
}

// Ends the whole process group: soffice is a launcher that starts soffice.bin, which would
// otherwise outlive it and keep the profile busy.
void killGroup(QProcess &process)
{
    const qint64 pid = process.processId();
    if (pid > 0) ::kill(-pid_t(pid), SIGKILL);
    process.kill();
    process.waitForFinished(5000);
}

void checkCompanionName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        throw ZError(QStringLiteral("附属文件夹的名称“%1”无效。").arg(name));
}

// Moves everything LibreOffice wrote besides the page into the companion folder.
void placeSupportingFiles(const QString &outDir, const QStringList &files, const QString &companion)
{
    if (files.isEmpty()) return;
    const QFileInfo info(companion);
    // Pictures are never written through a link planted in the companion folder's place.
    if (info.isSymLink())
        throw ZError(QStringLiteral("无法创建附属文件夹“%1”：这个位置是一个符号链接，请删除它后再试。").arg(native(companion)));
    if (info.exists() && !info.isDir())
        throw ZError(QStringLiteral("无法创建附属文件夹“%1”：已有同名文件。").arg(native(companion)));
    QString error;
    if (!info.exists() && !FolderOps::MakeFolderPath(companion, &error)) throw ZError(error);
    for (const QString &rel : files) {
        const QString from = outDir + QLatin1Char('/') + rel;
        const QString to = companion + QLatin1Char('/') + rel;
        const QString toDir = QFileInfo(to).absolutePath();
        if (!QFileInfo(toDir).isDir() && !FolderOps::MakeFolderPath(toDir, &error)) throw ZError(error);
        if (QFileInfo(to).isSymLink())
            throw ZError(QStringLiteral("无法写入文件“%1”：这个位置是一个符号链接。").arg(native(to)));
        if (QFileInfo(to).isDir())
            throw ZError(QStringLiteral("无法写入文件“%1”：已有同名文件夹。").arg(native(to)));
        if (QFileInfo::exists(to) && !QFile::remove(to))
            throw ZError(QStringLiteral("无法替换文件“%1”。").arg(native(to)));
        QFile f(from);
        if (!f.rename(to))
            throw ZError(QStringLiteral("无法写入文件“%1”：%2").arg(native(to), f.errorString()));
    }
}

// An Office Open XML file with a password is not a zip but a compound file holding the streams
// "EncryptionInfo" and "EncryptedPackage".
bool isPasswordProtected(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > (qint64(256) << 20)) return false;
    const QByteArray bytes = f.readAll();
    if (!bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1"))) return false;
    const QString name = QStringLiteral("EncryptionInfo");
    return bytes.contains(QByteArray(reinterpret_cast<const char *>(name.utf16()), name.size() * 2));
}

// LibreOffice says no more than "source file could not be loaded" for a damaged file, a file
// with a password and a file of another kind alike.
QString loadFailure(Kind kind, const QString &source)
{
    const QString what = kindText(kind);
    if (isPasswordProtected(source))
        return QStringLiteral("无法转换 %1“%2”：文件设有打开密码。请先取消它的密码，再添加。").arg(what, native(source));
    return QStringLiteral("无法转换 %1“%2”：LibreOffice 打不开这个文件，它可能已损坏、设有打开密码，或者不是 %1。")
        .arg(what, native(source));
}

} // namespace

QString OfficeProgram()
{
    for (const char *name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) return found;
    }
    return {};
}

QString ProfileFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Without an application name the cache location is the shared cache folder itself.
    if (base.isEmpty() || base == QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        base = QDir::homePath() + QStringLiteral("/.cache/zelvora");
    return base + QStringLiteral("/lo-profile");
}

QString LockFile()
{
    return ProfileFolder() + QStringLiteral(".lock");
}

void ConvertToHtml(Kind kind, const QString &source, const QString &target, int timeoutMs)
{
    ConvertToHtml(kind, source, target, QFileInfo(target).completeBaseName(), timeoutMs);
}

void ConvertToHtml(Kind kind, const QString &source, const QString &target,
                   const QString &companionBaseName, int timeoutMs)
{
    const QString what = kindText(kind);

    // Checks that need no LibreOffice come first: they are quick and say exactly what is wrong.
    const QFileInfo sourceInfo(source);
    if (source.isEmpty() || !sourceInfo.exists())
        throw ZError(QStringLiteral("要转换的 %1“%2”不存在。").arg(what, native(source)));
    if (!sourceInfo.isFile())
        throw ZError(QStringLiteral("要转换的 %1“%2”不是文件。").arg(what, native(source)));
    const QFileInfo targetInfo(target);
    if (target.isEmpty() || targetInfo.fileName().isEmpty())
        throw ZError(QStringLiteral("网页的文件名“%1”无效。").arg(native(target)));
    if (targetInfo.isDir())
        throw ZError(QStringLiteral("无法写入网页“%1”：已有同名文件夹。").arg(native(target)));
    const QString targetDir = targetInfo.absolutePath();
    if (!QFileInfo(targetDir).isDir())
        throw ZError(QStringLiteral("无法写入网页“%1”：文件夹“%2”不存在。").arg(native(target), native(targetDir)));
    checkCompanionName(companionBaseName);

    const QString program = OfficeProgram();
    if (program.isEmpty())
        throw NotAvailable(QStringLiteral("无法转换 %1：找不到 LibreOffice（soffice 或 libreoffice 程序），请先安装 LibreOffice。").arg(what));

    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/zelvora-office-XXXXXX"));
    if (!scratch.isValid())
        throw ZError(QStringLiteral("无法建立转换用的临时文件夹：%1").arg(scratch.errorString()));
    const QString scratchDir = QDir(scratch.path()).canonicalPath();
    const QString outDir = scratchDir + QStringLiteral("/out");

    // Convert a copy: LibreOffice leaves its lock file beside what it opens, and the user's file
    // stays untouched whatever it does.
    static const QRegularExpression plainSuffix(QStringLiteral("^[a-z0-9]{1,8}$"));
    QString suffix = sourceInfo.suffix().toLower();
    if (!plainSuffix.match(suffix).hasMatch()) suffix = kind == Kind::Word ? QStringLiteral("doc") : QStringLiteral("xls");
    const QString copy = scratchDir + QLatin1Char('/') + kSourceBase + QLatin1Char('.') + suffix;
    try {
        FolderOps::CopyFileChecked(source, copy);
    } catch (const ZError &e) {
        throw ZError(QStringLiteral("无法准备要转换的 %1“%2”：%3").arg(what, native(source), e.message()));
    }

    const QString profile = ProfileFolder();
    QDir().mkpath(QFileInfo(profile).absolutePath());
    // A second LibreOffice started on a profile in use hands its work to the first one and fails,
    // so programs running side by side take turns. Only a dead holder's lock is stale: a
    // conversion may rightly take minutes.
    QLockFile lock(LockFile());
    lock.setStaleLockTime(0);
    const int lockWaitMs = timeoutMs > 0 ? timeoutMs + 60000 : -1;
    if (!lock.tryLock(lockWaitMs)) {
        if (lock.error() == QLockFile::LockFailedError)
            throw ZError(QStringLiteral("另一个程序正在用 LibreOffice 转换文档，等候 %1 秒后仍未结束，请稍后再试。")
                             .arg(QString::number(lockWaitMs / 1000.0, 'g', 6)));
        throw ZError(QStringLiteral("无法建立 LibreOffice 的锁文件“%1”。").arg(native(LockFile())));
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments({
        QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded),
        QStringLiteral("--headless"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nologo"),
        QStringLiteral("--convert-to"), exportFilter(kind),
        QStringLiteral("--outdir"), outDir,
        copy,
    });
    process.setWorkingDirectory(scratchDir);
    process.setStandardInputFile(QProcess::nullDevice());
    // A group of its own, so that a time-out can end soffice.bin together with its launcher.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(30000)) {
        const QString reason = process.errorString();
        if (process.error() == QProcess::FailedToStart)
            throw NotAvailable(QStringLiteral("无法启动 LibreOffice（%1）：%2").arg(native(program), reason));
        killGroup(process);
        throw ZError(QStringLiteral("无法启动 LibreOffice（%1）：%2").arg(native(program), reason));
    }
    if (!process.waitForFinished(timeoutMs > 0 ? timeoutMs : -1) && process.state() != QProcess::NotRunning) {
        killGroup(process);
        throw ZError(withReason(QStringLiteral("转换 %1“%2”超过 %3 秒仍未完成，已终止 LibreOffice。")
                                    .arg(what, native(source), QString::number(timeoutMs / 1000.0, 'g', 6)),
                                officeReason(process)));
    }
    // LibreOffice is done with the profile; what follows is ours alone.
    lock.unlock();
    const QString reason = officeReason(process);
    if (process.exitStatus() != QProcess::NormalExit)
        throw ZError(withReason(QStringLiteral("转换 %1“%2”时 LibreOffice 异常退出。").arg(what, native(source)), reason));
    if (process.exitCode() != 0)
        throw ZError(withReason(QStringLiteral("转换 %1“%2”失败（LibreOffice 退出码 %3）。")
                                    .arg(what, native(source), QString::number(process.exitCode())), reason));

    const QString pagePath = outDir + QLatin1Char('/') + kPageName;
    QFile page(pagePath);
    if (!page.open(QIODevice::ReadOnly)) {
        if (reason.contains(QLatin1String("source file could not be loaded"))) throw ZError(loadFailure(kind, source));
        throw ZError(withReason(QStringLiteral("LibreOffice 未能把 %1“%2”转换为网页。").arg(what, native(source)),
                                reason.isEmpty() ? QStringLiteral("没有生成网页文件") : reason));
    }
    QString html = QString::fromUtf8(page.readAll());
    page.close();
    if (html.startsWith(QChar(0xFEFF))) html.remove(0, 1);

    const QString companion = targetDir + QLatin1Char('/') + companionBaseName + QStringLiteral(".files");
    ReferenceMap map;
    map.outDir = outDir;
    map.scratchDir = scratchDir;
    map.sourceDir = sourceInfo.absolutePath();
    const QString companionRef = encodeReference(companionBaseName + QStringLiteral(".files"));
    QStringList supporting;
    QDirIterator files(outDir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString rel = QDir(outDir).relativeFilePath(files.next());
        if (rel == kPageName) continue;
        supporting << rel;
        map.written.insert(rel, companionRef + QLatin1Char('/') + encodeReference(rel));
    }
    // Links of the page to itself (a table of contents) follow it to its new name.
    map.written.insert(kPageName, encodeReference(targetInfo.fileName()));

    const QByteArray bytes = Gbk::fromUnicodeWithReferences(declareGbk(rewriteReferences(html, map)));

    // The page is written last and in one step, so a failure before leaves the target as it was.
    placeSupportingFiles(outDir, supporting, companion);
    FolderOps::WriteFileChecked(target, bytes);
}

} // namespace Office
