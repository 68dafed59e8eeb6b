#include "library/OfficeConvert.h"
#include "library/OfficeFile.h"

#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/TextCodec.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QElapsedTimer>
#include <QThread>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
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

// What LibreOffice may not do with an outside document: load what it links (pictures on a web
// server or elsewhere on the disk: the document is no trusted place), update links, run macros.
// Kept in the profile's user settings, merged into what LibreOffice wrote there itself.
struct Setting {
    const char *path, *name, *value;
};
const Setting kOfficeSettings[] = {
    {"/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true"},
    {"/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution", "true"},
    {"/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", "3"},
    {"/org.openoffice.Office.Writer/Content/Update", "Link", "0"}, // never
    {"/org.openoffice.Office.Calc/Content/Update", "Link", "1"},   // never
};

void prepareProfile(const QString &profile)
{
    const QString file = profile + QStringLiteral("/user/registrymodifications.xcu");
    QString text;
    {
        QFile f(file);
        if (f.size() < (8 << 20) && f.open(QIODevice::ReadOnly)) text = QString::fromUtf8(f.readAll());
    }
    qsizetype end = text.lastIndexOf(QLatin1String("</oor:items>"));
    if (end < 0) {
        text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\""
                              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n</oor:items>\n");
        end = text.lastIndexOf(QLatin1String("</oor:items>"));
    }
    QStringList lines = text.left(end).split(QLatin1Char('\n'));
    QString ours;
    for (const Setting &s : kOfficeSettings) {
        const QString key = QStringLiteral("<item oor:path=\"%1\"><prop oor:name=\"%2\"").arg(QLatin1String(s.path), QLatin1String(s.name));
        lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(key); }), lines.end());
        ours += key + QStringLiteral(" oor:op=\"fuse\"><value>%1</value></prop></item>\n").arg(QLatin1String(s.value));
    }
    QString head = lines.join(QLatin1Char('\n'));
    if (!head.endsWith(QLatin1Char('\n'))) head += QLatin1Char('\n');
    const QString updated = head + ours + text.mid(end);
    if (updated == text) return;
    if (!FolderOps::MakeFolderPath(profile + QStringLiteral("/user"))) return; // LibreOffice says what is wrong
    try {
        FolderOps::WriteScratchFileChecked(file, updated.toUtf8());
    } catch (const ZError &) {
        // The conversion still runs, in a network of its own where the system allows one.
    }
}

// The conversion reaches no network: LibreOffice runs in a user and network namespace of its own
// (only a loopback that is down) where the system allows one without special rights; elsewhere
// the profile's settings above are the guard. The user and group stay as they are, so the files
// and the profile's pipe are the same. Prepared before the fork: the child only makes calls that
// are safe there.
struct Isolation {
    QByteArray uidMap, gidMap;
    bool wanted = true;
    Isolation()
    {
        uidMap = QByteArray::number(qulonglong(::getuid())) + ' ' + QByteArray::number(qulonglong(::getuid())) + " 1\n";
        gidMap = QByteArray::number(qulonglong(::getgid())) + ' ' + QByteArray::number(qulonglong(::getgid())) + " 1\n";
        wanted = !qEnvironmentVariableIsSet("ZELVORA_TEST_NO_NETNS");
    }
};

bool writeProc(const char *path, const QByteArray &bytes)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    ::close(fd);
    return ok;
}

// In the child, between fork and exec.
void isolateNetwork(const Isolation &iso)
{
    if (!iso.wanted) return;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
        writeProc("/proc/self/setgroups", "deny");
        writeProc("/proc/self/uid_map", iso.uidMap);
        writeProc("/proc/self/gid_map", iso.gidMap);
        return;
    }
    ::unshare(CLONE_NEWNET); // a privileged program needs no user namespace
}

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

// LibreOffice writes a paragraph's alignment as its align attribute, and also a style rule
// "p { text-align: left }" that a browser lets win over the attribute: centred titles and
// right-aligned dates would show on the left. The paragraph's own alignment becomes its inline
// style, which wins over any rule.
QString keepParagraphAlignment(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<(?:p|h[1-6]|div|td|th|li|caption)\\b([^<>]*)>"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression align(
        QStringLiteral("(?<![\\w-])align\\s*=\\s*[\"']?(left|right|center|justify)\\b[\"']?"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression style(QStringLiteral("(?<![\\w-])style\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression textAlign(QStringLiteral("text-align\\s*:"), QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype done = 0;
    auto it = tag.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString attributes = m.captured(1);
        const QRegularExpressionMatch a = align.match(attributes);
        if (!a.hasMatch()) continue;
        const QString declaration = QStringLiteral("text-align: %1").arg(a.captured(1).toLower());
        QString changed = attributes;
        const QRegularExpressionMatch s = style.match(attributes);
        if (s.hasMatch()) {
            const int group = s.capturedStart(1) >= 0 ? 1 : 2;
            if (textAlign.match(s.captured(group)).hasMatch()) continue; // says its alignment already
            changed.insert(s.capturedStart(group), declaration + QStringLiteral("; "));
        } else {
            const bool selfClosing = changed.endsWith(QLatin1Char('/'));
            if (selfClosing) changed.chop(1);
            changed += QStringLiteral(" style=\"%1\"").arg(declaration);
            if (selfClosing) changed += QLatin1Char('/');
        }
        out += QStringView(html).mid(done, m.capturedStart(1) - done);
        out += changed;
        done = m.capturedEnd(1);
    }
    if (done == 0) return html;
    out += QStringView(html).mid(done);
    return out;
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

// LibreOffice keeps its working files in a folder "lu<pid><chars>.tmp" under TMPDIR and removes it
// only when it ends by itself; one ended by force leaves it behind. So every LibreOffice we start
// works in a folder of ours, which goes with the scratch folder it lies in.
const char *const kTempVariables[] = {"TMPDIR", "TMP", "TEMP"};

QString officeTempFolder(const QString &scratchDir)
{
    const QString folder = scratchDir + QStringLiteral("/tmp");
    QDir().mkpath(folder);
    return folder;
}

void useTempFolder(QProcessEnvironment &env, const QString &folder)
{
    for (const char *name : kTempVariables) env.insert(QString::fromLatin1(name), folder);
}

void checkCompanionName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        throw ZError(QStringLiteral("附属文件夹的名称“%1”无效。").arg(name));
}

// Makes the companion folder ready for the page's supporting files: never through a link planted
// in its place, never over a file of its name.
void prepareCompanion(const QString &companion)
{
    const QFileInfo info(companion);
    if (info.isSymLink())
        throw ZError(QStringLiteral("无法创建附属文件夹“%1”：这个位置是一个符号链接，请删除它后再试。").arg(native(companion)));
    if (info.exists() && !info.isDir())
        throw ZError(QStringLiteral("无法创建附属文件夹“%1”：已有同名文件。").arg(native(companion)));
    QString error;
    if (!info.exists() && !FolderOps::MakeFolderPath(companion, &error)) throw ZError(error);
}

// The place of one supporting file in the companion folder, its folder made and what stood there
// removed; never a link or a folder.
QString preparedSupportingTarget(const QString &companion, const QString &rel)
{
    const QString to = companion + QLatin1Char('/') + rel;
    const QString toDir = QFileInfo(to).absolutePath();
    QString error;
    if (!QFileInfo(toDir).isDir() && !FolderOps::MakeFolderPath(toDir, &error)) throw ZError(error);
    const QFileInfo toInfo(to);
    if (toInfo.isSymLink()) throw ZError(QStringLiteral("无法写入文件“%1”：这个位置是一个符号链接。").arg(native(to)));
    if (toInfo.isDir()) throw ZError(QStringLiteral("无法写入文件“%1”：已有同名文件夹。").arg(native(to)));
    if (toInfo.exists() && !QFile::remove(to)) throw ZError(QStringLiteral("无法替换文件“%1”。").arg(native(to)));
    return to;
}

// Moves everything LibreOffice wrote besides the page into the companion folder.
void placeSupportingFiles(const QString &outDir, const QStringList &files, const QString &companion)
{
    if (files.isEmpty()) return;
    prepareCompanion(companion);
    for (const QString &rel : files) {
        const QString from = outDir + QLatin1Char('/') + rel;
        const QString to = preparedSupportingTarget(companion, rel);
        QFile f(from);
        if (!f.rename(to))
            throw ZError(QStringLiteral("无法写入文件“%1”：%2").arg(native(to), f.errorString()));
    }
}

bool isPasswordProtected(const QString &path)
{
    return OfficeFile::StateOf(path) == OfficeFile::State::Protected;
}

// LibreOffice says no more than "source file could not be loaded" for a damaged file, a file
// with a password and a file of another kind alike; the container tells them apart.
QString loadFailure(Kind kind, const QString &source)
{
    const QString what = kindText(kind);
    switch (OfficeFile::StateOf(source)) {
    case OfficeFile::State::Protected:
        return QStringLiteral("无法转换 %1“%2”：文件设有打开密码。请先取消它的密码，再添加。").arg(what, native(source));
    case OfficeFile::State::Damaged:
        return QStringLiteral("无法转换 %1“%2”：文件已损坏（不完整），LibreOffice 打不开它。").arg(what, native(source));
    default:
        return QStringLiteral("无法转换 %1“%2”：LibreOffice 打不开这个文件，它可能已损坏、设有打开密码，或者不是 %1。")
            .arg(what, native(source));
    }
}

// The name of the format family a file's extension promises, for the refusal.
QString familyOf(Kind kind, const QString &suffix)
{
    if (suffix == QLatin1String("wps") || suffix == QLatin1String("et")) return QStringLiteral("WPS");
    if (suffix == QLatin1String("odt") || suffix == QLatin1String("ods")) return QStringLiteral("OpenDocument");
    return kind == Kind::Word ? QStringLiteral("Word") : QStringLiteral("Excel");
}

bool containsUtf16(const QByteArray &bytes, const char *name)
{
    QByteArray wide;
    for (const char *c = name; *c; ++c) wide += *c, wide += '\0';
    return bytes.contains(wide);
}

// True when the file's bytes are one of the forms its kind's own programs write. LibreOffice
// reads anything it cannot place as plain text, so random bytes named ".xls" would otherwise
// become a page of noise; this check keeps each kind to its own formats.
bool looksLikeItsKind(Kind kind, const QString &path, const QString &suffix)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return true; // reading fails later with its own message
    const qint64 size = f.size();
    const QByteArray head = f.read(8192);
    static const QByteArray ole = QByteArray::fromHex("d0cf11e0a1b11ae1");
    if (head.startsWith(ole)) {
        // A compound file: its directory names its streams. A file with an open password is one
        // too, whatever its kind, and is reported as such later.
        if (size > (qint64(64) << 20)) return true;
        f.seek(0);
        const QByteArray all = f.readAll();
        if (containsUtf16(all, "EncryptionInfo") || containsUtf16(all, "EncryptedPackage")) return true;
        if (suffix == QLatin1String("wps") || suffix == QLatin1String("et")) return true; // their own layouts
        if (kind == Kind::Word) return containsUtf16(all, "WordDocument");
        return containsUtf16(all, "Workbook") || containsUtf16(all, "Book");
    }
    if (head.startsWith("PK\x03\x04")) {
        // A zip: its parts say whether it is a text or a workbook.
        QByteArray names = head;
        if (size > 8192) {
            f.seek(std::max<qint64>(8192, size - (qint64(1) << 20)));
            names += f.read(qint64(1) << 20);
        }
        if (kind == Kind::Word)
            return names.contains("word/") || names.contains("application/vnd.oasis.opendocument.text");
        return names.contains("xl/") || names.contains("application/vnd.oasis.opendocument.spreadsheet");
    }
    if (kind == Kind::Word && (head.startsWith("{\\rtf") || head.startsWith("\xDB\xA5"))) return true;
    if (kind == Kind::Excel) {
        // The BIFF2 to BIFF4 workbooks of the first Excel versions start with their BOF record.
        static const QList<QByteArray> bof{QByteArray("\x09\x00", 2), QByteArray("\x09\x02", 2), QByteArray("\x09\x04", 2)};
        for (const QByteArray &b : bof)
            if (head.startsWith(b)) return true;
    }
    // Word and Excel save web pages and XML under their own extensions, and offices' systems
    // export them so: markup of a page or of an Office XML document counts, any other text not.
    QString text;
    if (head.startsWith("\xFF\xFE")) text = QString::fromUtf16(reinterpret_cast<const char16_t *>(head.constData() + 2), (head.size() - 2) / 2);
    else text = QString::fromLatin1(head.startsWith("\xEF\xBB\xBF") ? head.mid(3) : head);
    text = text.trimmed().toLower();
    if (text.startsWith(QLatin1String("mime-version:"))) return true;
    if (!text.startsWith(QLatin1Char('<'))) return false;
    for (const char *mark : {"<html", "<?xml", "<!doctype html", "<table"})
        if (text.contains(QLatin1String(mark))) return true;
    return false;
}

} // namespace

namespace {

// `bytes` with every `from` that starts at a character of its own replaced by `to`: a GBK page's
// second bytes may look like ASCII, and a match must not begin inside a double-byte character.
QByteArray replaceInGbk(const QByteArray &bytes, const QList<std::pair<QByteArray, QByteArray>> &pairs)
{
    QByteArray out;
    out.reserve(bytes.size() + 256);
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = uchar(bytes[i]);
        if (Gbk::isLeadByte(b) && i + 1 < n && Gbk::isTrailByte(uchar(bytes[i + 1]))) {
            out.append(bytes.constData() + i, 2);
            i += 2;
            continue;
        }
        bool replaced = false;
        for (const auto &[from, to] : pairs) {
            if (!from.isEmpty() && QByteArrayView(bytes).sliced(i).startsWith(from)) {
                out.append(to);
                i += from.size();
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        out.append(char(b));
        ++i;
    }
    return out;
}

} // namespace

void PlaceConverted(const QString &page, const QString &target, const QString &companionBaseName)
{
    checkCompanionName(companionBaseName);
    const QFileInfo pageInfo(page);
    QFile in(page);
    if (!in.open(QIODevice::ReadOnly))
        throw ZError(QStringLiteral("无法读取转换好的网页“%1”：%2").arg(native(page), in.errorString()));
    const QByteArray bytes = in.readAll();
    in.close();
    const QString pageBase = pageInfo.completeBaseName();
    const QString from = pageInfo.absolutePath() + QLatin1Char('/') + pageBase + QStringLiteral(".files");
    const QString companion = QFileInfo(target).absolutePath() + QLatin1Char('/') + companionBaseName + QStringLiteral(".files");
    QStringList supporting;
    if (QFileInfo(from).isDir()) {
        QDirIterator files(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (files.hasNext()) supporting << QDir(from).relativeFilePath(files.next());
    }
    const QByteArray placed = replaceInGbk(
        bytes, {{encodeReference(pageBase + QStringLiteral(".files/")).toLatin1(),
                 encodeReference(companionBaseName + QStringLiteral(".files/")).toLatin1()},
                {encodeReference(pageInfo.fileName()).toLatin1(), encodeReference(QFileInfo(target).fileName()).toLatin1()}});
    if (!supporting.isEmpty()) {
        prepareCompanion(companion);
        for (const QString &rel : supporting) {
            const QString to = preparedSupportingTarget(companion, rel);
            FolderOps::CopyFileChecked(from + QLatin1Char('/') + rel, to);
        }
    }
    // The page last and in one step, as a conversion writes it.
    FolderOps::WriteFileChecked(target, placed);
}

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

QString OfficeSocketOf(const QString &profileFolder)
{
    // The MD5 of the address as LibreOffice holds it (UTF-16), each byte in hexadecimal as it is.
    const QString url = QUrl::fromLocalFile(profileFolder).toString(QUrl::FullyEncoded);
    const QByteArray md5 = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char *>(url.utf16()), url.size() * qsizetype(sizeof(char16_t))),
        QCryptographicHash::Md5);
    QString hex;
    for (const char b : md5) hex += QString::number(uchar(b), 16);
    return QStringLiteral("/tmp/OSL_PIPE_%1_SingleOfficeIPC_%2").arg(uint(::getuid())).arg(hex);
}

namespace {

// After a LibreOffice on `profileFolder` was ended: its socket, if it is one of this user's.
void removeOfficeSocket(const QString &profileFolder)
{
    const QByteArray path = QFile::encodeName(OfficeSocketOf(profileFolder));
    struct stat st;
    if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid()) ::unlink(path.constData());
}

} // namespace

void ConvertToHtml(Kind kind, const QString &source, const QString &target, int timeoutMs)
{
    ConvertToHtml(kind, source, target, QFileInfo(target).completeBaseName(), timeoutMs);
}

namespace {

// The checks that need no LibreOffice: quick, and they say exactly what is wrong.
void checkRequest(Kind kind, const QString &source, const QString &target, const QString &companionBaseName)
{
    const QString what = kindText(kind);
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
}

// Refuses a file that is none of its kind's formats (after the check for LibreOffice, which
// comes first: without it nothing converts).
void checkContent(Kind kind, const QString &source)
{
    const QFileInfo sourceInfo(source);
    const QString suffix = sourceInfo.suffix().toLower();
    if (sourceInfo.size() > 0 && !looksLikeItsKind(kind, source, suffix))
        throw ZError(QStringLiteral("无法转换“%1”：文件损坏或不是 %2 文件。").arg(native(source), familyOf(kind, suffix)));
}

// A private folder for one conversion; its name carries this program's id, so that one left by a
// killed run is known as nobody's at the next start.
QString scratchTemplate()
{
    return QDir::tempPath() + QStringLiteral("/zelvora-office-%1-XXXXXX").arg(qint64(::getpid()));
}

// Copies the source into the scratch folder under a fixed ASCII name: LibreOffice leaves its lock
// file beside what it opens, and the user's file stays untouched whatever it does.
QString copySource(Kind kind, const QString &source, const QString &scratchDir)
{
    static const QRegularExpression plainSuffix(QStringLiteral("^[a-z0-9]{1,8}$"));
    QString suffix = QFileInfo(source).suffix().toLower();
    if (!plainSuffix.match(suffix).hasMatch()) suffix = kind == Kind::Word ? QStringLiteral("doc") : QStringLiteral("xls");
    const QString copy = scratchDir + QLatin1Char('/') + kSourceBase + QLatin1Char('.') + suffix;
    try {
        FolderOps::CopyFileChecked(source, copy);
    } catch (const ZError &e) {
        throw ZError(QStringLiteral("无法准备要转换的 %1“%2”：%3").arg(kindText(kind), native(source), e.message()));
    }
    return copy;
}

// Places what LibreOffice wrote into `outDir`: the page at the target, the rest in the companion
// folder, the references rewritten, the page in GBK.
void placeResult(Kind kind, const QString &source, const QString &scratchDir, const QString &outDir,
                 const QString &target, const QString &companionBaseName, const QString &reason)
{
    const QString what = kindText(kind);
    const QFileInfo targetInfo(target);
    const QString targetDir = targetInfo.absolutePath();
    const QString pagePath = outDir + QLatin1Char('/') + kPageName;
    QFile page(pagePath);
    if (!page.open(QIODevice::ReadOnly)) {
        if (reason.contains(QLatin1String("source file could not be loaded")) || reason.isEmpty() || isPasswordProtected(source))
            throw ZError(loadFailure(kind, source));
        throw ZError(withReason(QStringLiteral("LibreOffice 未能把 %1“%2”转换为网页。").arg(what, native(source)), reason));
    }
    QString html = QString::fromUtf8(page.readAll());
    page.close();
    if (html.startsWith(QChar(0xFEFF))) html.remove(0, 1);
    // A sheet of a million rows would make a page no browser pane can hold: each table keeps its
    // first rows, and the page says so and where the whole sheet is.
    if (kind == Kind::Excel) html = CapTableRows(html, kMaxPageRows, QFileInfo(source).fileName());

    const QString companion = targetDir + QLatin1Char('/') + companionBaseName + QStringLiteral(".files");
    ReferenceMap map;
    map.outDir = outDir;
    map.scratchDir = scratchDir;
    map.sourceDir = QFileInfo(source).absolutePath();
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

    const QByteArray bytes = Gbk::fromUnicodeWithReferences(declareGbk(keepParagraphAlignment(rewriteReferences(html, map))));

    // The page is written last and in one step, so a failure before leaves the target as it was.
    placeSupportingFiles(outDir, supporting, companion);
    FolderOps::WriteFileChecked(target, bytes);
}

} // namespace

QString CapTableRows(const QString &html, int maxRows, const QString &originalName)
{
    // Walks the tags: rows are counted in each table of the top level, and the rows after the
    // first `maxRows` are left out up to the table's end, where the note goes.
    auto tagAt = [&html](qsizetype i, QLatin1String name) {
        const qsizetype n = name.size();
        if (i + 1 + n > html.size() || QStringView(html).mid(i + 1, n).compare(name, Qt::CaseInsensitive) != 0) return false;
        const QChar after = i + 1 + n < html.size() ? html.at(i + 1 + n) : QChar(u'>');
        return !after.isLetterOrNumber();
    };
    QString out;
    qsizetype copiedTo = 0, cutFrom = -1;
    int depth = 0;
    qint64 rows = 0;
    bool capped = false;
    for (qsizetype i = html.indexOf(QLatin1Char('<')); i >= 0; i = html.indexOf(QLatin1Char('<'), i + 1)) {
        if (tagAt(i, QLatin1String("table"))) {
            if (++depth == 1) rows = 0;
        } else if (tagAt(i, QLatin1String("/table"))) {
            if (depth == 1 && cutFrom >= 0) {
                out += QStringView(html).mid(copiedTo, cutFrom - copiedTo);
                copiedTo = i;
                out += QStringLiteral("</table>\n<p style=\"color:#c00000\">本页只显示此表的前 %1 行（全表共 %2 行）。"
                                      "完整的表格请用“打开原文件”查看原文件“%3”。</p>\n<table style=\"display:none\">")
                           .arg(maxRows).arg(rows).arg(originalName.toHtmlEscaped());
                cutFrom = -1;
                capped = true;
            }
            if (depth > 0) --depth;
        } else if (depth == 1 && tagAt(i, QLatin1String("tr"))) {
            if (++rows == qint64(maxRows) + 1 && cutFrom < 0) cutFrom = i;
        }
    }
    if (cutFrom >= 0) { // a table never closed: cut to the end
        out += QStringView(html).mid(copiedTo, cutFrom - copiedTo);
        out += QStringLiteral("</table>\n<p style=\"color:#c00000\">本页只显示此表的前 %1 行（全表共 %2 行）。"
                              "完整的表格请用“打开原文件”查看原文件“%3”。</p>\n</body></html>\n")
                   .arg(maxRows).arg(rows).arg(originalName.toHtmlEscaped());
        return out;
    }
    if (!capped) return html;
    out += QStringView(html).mid(copiedTo);
    return out;
}

void ConvertToHtml(Kind kind, const QString &source, const QString &target,
                   const QString &companionBaseName, int timeoutMs)
{
    const QString what = kindText(kind);
    checkRequest(kind, source, target, companionBaseName);

    const QString program = OfficeProgram();
    if (program.isEmpty())
        throw NotAvailable(QStringLiteral("无法转换 %1：找不到 LibreOffice（soffice 或 libreoffice 程序），请先安装 LibreOffice。").arg(what));
    checkContent(kind, source);

    QTemporaryDir scratch(scratchTemplate());
    if (!scratch.isValid())
        throw ZError(QStringLiteral("无法建立转换用的临时文件夹：%1").arg(scratch.errorString()));
    const QString scratchDir = QDir(scratch.path()).canonicalPath();
    const QString outDir = scratchDir + QStringLiteral("/out");
    const QString copy = copySource(kind, source, scratchDir);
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
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        useTempFolder(env, officeTempFolder(scratchDir));
        process.setProcessEnvironment(env);
    }
    // A group of its own, so that a time-out can end soffice.bin together with its launcher.
    const rlim_t memoryLimit = rlim_t(WarmConverter::MemoryLimit());
    prepareProfile(profile);
    const Isolation isolation;
    process.setChildProcessModifier([memoryLimit, &isolation] {
        ::setpgid(0, 0);
        isolateNetwork(isolation); // first: a change of credentials would clear the parent-death signal
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const struct rlimit limit{memoryLimit, memoryLimit};
        ::setrlimit(RLIMIT_AS, &limit);
    });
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
        removeOfficeSocket(profile);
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

    placeResult(kind, source, scratchDir, outDir, target, companionBaseName, reason);
}

} // namespace Office

// ---------------------------------------------------------------------------------------------
// The warm converter.
//
// A LibreOffice started with a document of its own open stays running; a second LibreOffice
// started on the same profile hands its "--convert-to" to the running one over the profile's pipe
// and returns once the file is converted. So each worker runs one LibreOffice holding a small
// placeholder document, and each conversion is such a short hand-over.

namespace Office {

namespace {

std::atomic<qint64> g_memoryLimit{qint64(3) << 30};

// The real program behind the "soffice" launcher: the launcher's helper would outlive a killed
// program, while soffice.bin itself takes the parent-death signal and the memory limit.
QString officeBinary()
{
    const QString launcher = OfficeProgram();
    if (launcher.isEmpty()) return {};
    const QString real = QFileInfo(launcher).canonicalFilePath();
    const QString bin = QFileInfo(real).absolutePath() + QStringLiteral("/soffice.bin");
    if (QFileInfo(bin).isExecutable()) return bin;
    return {};
}

QString profileUrl(const QString &folder)
{
    return QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
}

bool processAlive(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

QByteArray commandLineOf(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(qint64(pid)));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray cmd = f.readAll();
    cmd.replace('\0', ' ');
    return cmd;
}

// Every fork of a LibreOffice that is to live on happens in this one thread, which lives as long as
// the program: the parent-death signal follows the thread that forked, not the process.
class Launcher {
public:
    static Launcher &instance()
    {
        static Launcher *l = new Launcher; // never destroyed: other statics may still need it at exit
        return *l;
    }
    // Runs `job` in the launcher thread and waits for it.
    void run(const std::function<void()> &job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const quint64 ticket = ++m_queued;
        m_jobs.push_back(job);
        m_wake.notify_all();
        m_done.wait(lock, [&] { return m_finished >= ticket; });
    }

private:
    Launcher()
    {
        std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            for (;;) {
                m_wake.wait(lock, [&] { return !m_jobs.empty(); });
                auto job = std::move(m_jobs.front());
                m_jobs.pop_front();
                lock.unlock();
                job();
                lock.lock();
                ++m_finished;
                m_done.notify_all();
            }
        }).detach();
    }
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<std::function<void()>> m_jobs;
    quint64 m_queued = 0, m_finished = 0;
};

// Starts `argv` in a process group of its own with the parent-death signal and the memory limit;
// its output goes to `logFile`. Returns the pid, or -1.
pid_t spawnOffice(const QStringList &arguments, const QString &logFile, const QString &workDir,
                  const QString &tempDir)
{
    std::vector<QByteArray> storage;
    for (const QString &a : arguments) storage.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &b : storage) argv.push_back(b.data());
    argv.push_back(nullptr);
    // The environment is made before the fork: the child may not allocate.
    std::vector<QByteArray> envStorage;
    for (char **e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        bool replaced = false;
        for (const char *name : kTempVariables)
            if (entry.startsWith(QByteArray(name) + '=')) replaced = true;
        if (!replaced) envStorage.push_back(entry);
    }
    for (const char *name : kTempVariables) envStorage.push_back(QByteArray(name) + '=' + QFile::encodeName(tempDir));
    std::vector<char *> envp;
    for (QByteArray &b : envStorage) envp.push_back(b.data());
    envp.push_back(nullptr);
    const QByteArray log = QFile::encodeName(logFile);
    const QByteArray dir = QFile::encodeName(workDir);
    const rlim_t memoryLimit = rlim_t(g_memoryLimit.load());
    const Isolation isolation;
    pid_t pid = -1;
    Launcher::instance().run([&] {
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid != 0) return;
        // The child: only async-signal-safe calls until exec.
        ::setpgid(0, 0);
        isolateNetwork(isolation); // first: a change of credentials would clear the parent-death signal
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        const struct rlimit limit{memoryLimit, memoryLimit};
        ::setrlimit(RLIMIT_AS, &limit);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in >= 0) ::dup2(in, 0);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        if (::chdir(dir.constData()) != 0) ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    });
    return pid;
}

// Waits for a child of ours without blocking; true when it has ended (its status in *status).
bool reaped(pid_t pid, int *status)
{
    if (pid <= 0) return true;
    const pid_t r = ::waitpid(pid, status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
}

void endGroup(pid_t pid)
{
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

const int kSlots = 16;

} // namespace

QString WarmConverter::WorkersFolder()
{
    return QFileInfo(ProfileFolder()).absolutePath() + QStringLiteral("/lo-workers");
}

// One worker: its slot (a profile that this program holds by a lock file), its LibreOffice and
// the scratch folder with the placeholder document and the log.
struct Worker {
    int slot = 0;
    std::unique_ptr<QLockFile> lock;
    pid_t pid = -1;
    QString profile, scratch, log, keep, pidFile;
    bool busy = false;

    QString lockPath() const { return WarmConverter::WorkersFolder() + QStringLiteral("/%1.lock").arg(slot); }

    void stop()
    {
        if (pid > 0) {
            endGroup(pid);
            removeOfficeSocket(profile);
        }
        pid = -1;
        if (!scratch.isEmpty()) QDir(scratch).removeRecursively();
        scratch.clear();
        if (!pidFile.isEmpty()) QFile::remove(pidFile);
    }
    void release()
    {
        stop();
        if (lock) lock->unlock();
        lock.reset();
    }
    bool running()
    {
        int status = 0;
        if (pid > 0 && reaped(pid, &status)) {
            pid = -1;
            return false;
        }
        return pid > 0;
    }
};

struct WarmConverter::Private {
    mutable std::mutex mutex;
    std::condition_variable freed;
    std::vector<std::unique_ptr<Worker>> workers;
    int wanted = DefaultWorkers();
    std::atomic<qint64> starts{0};
    std::atomic<qint64> conversions{0};

    static QString clientProgram(QProcessEnvironment *environment);
    // Runs the conversion of `copy` into `outDir` on a free worker; LibreOffice's words back.
    QString convertOnWorker(Kind kind, const QString &source, const QString &copy, const QString &scratchDir,
                            const QString &outDir, int timeoutMs);

    // Takes a free slot: a profile no other program uses now.
    bool claimSlot(Worker &w)
    {
        QDir().mkpath(WarmConverter::WorkersFolder());
        for (int slot = 1; slot <= kSlots; ++slot) {
            bool taken = false;
            for (const auto &other : workers)
                if (other.get() != &w && other->slot == slot) taken = true;
            if (taken) continue;
            auto lock = std::make_unique<QLockFile>(WarmConverter::WorkersFolder() + QStringLiteral("/%1.lock").arg(slot));
            lock->setStaleLockTime(0);
            if (!lock->tryLock(0)) continue;
            w.slot = slot;
            w.lock = std::move(lock);
            w.profile = WarmConverter::WorkersFolder() + QStringLiteral("/%1").arg(slot);
            w.pidFile = WarmConverter::WorkersFolder() + QStringLiteral("/%1.pid").arg(slot);
            return true;
        }
        return false;
    }
};

namespace {

// Ends the LibreOffice recorded in a pid file when it still runs on that profile.
void endRecorded(const QString &pidFile, const QString &profile)
{
    QFile f(pidFile);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QList<QByteArray> parts = f.readAll().split('\n');
    f.close();
    const pid_t pid = pid_t(parts.value(0).trimmed().toLongLong());
    const QString scratch = QString::fromUtf8(parts.value(1).trimmed());
    if (pid > 0 && processAlive(pid) && commandLineOf(pid).contains(QFile::encodeName(profileUrl(profile)))) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    // Ended now or long ago: the profile's slot is free, so no LibreOffice of any program uses it.
    removeOfficeSocket(profile);
    if (!scratch.isEmpty() && QFileInfo(scratch).fileName().startsWith(QLatin1String("zelvora-office-"))
        && QFileInfo(scratch).absolutePath() == QDir::tempPath())
        QDir(scratch).removeRecursively();
    QFile::remove(pidFile);
}

// Scratch folders whose program is gone, with what its LibreOffice programs left in them.
void removeScratchOfDeadPrograms()
{
    static const QRegularExpression name(QStringLiteral("^zelvora-office-(\\d+)-"));
    const QStringList entries = QDir(QDir::tempPath()).entryList({QStringLiteral("zelvora-office-*")}, QDir::Dirs | QDir::Hidden);
    for (const QString &entry : entries) {
        const QRegularExpressionMatch m = name.match(entry);
        if (!m.hasMatch()) continue;
        const pid_t owner = pid_t(m.captured(1).toLongLong());
        if (owner == ::getpid() || processAlive(owner)) continue;
        QDir(QDir::tempPath() + QLatin1Char('/') + entry).removeRecursively();
    }
}

thread_local const std::atomic<bool> *t_cancel = nullptr;

bool cancelRequested() { return t_cancel && t_cancel->load(); }

// Starts the worker's LibreOffice and waits until it holds its placeholder document. A cancel
// ends the start at once: nothing is started after it.
void startWorker(Worker &w, std::atomic<qint64> &starts)
{
    const QString program = officeBinary();
    if (program.isEmpty())
        throw NotAvailable(QStringLiteral("无法转换：找不到 LibreOffice（soffice 或 libreoffice 程序），请先安装 LibreOffice。"));
    // A program killed while converting (its slot's record is cleared before this) may have left
    // a conversion's folder too: cleared at this start as at the program's.
    removeScratchOfDeadPrograms();
    QTemporaryDir dir(scratchTemplate());
    if (!dir.isValid()) throw ZError(QStringLiteral("无法建立转换用的临时文件夹：%1").arg(dir.errorString()));
    dir.setAutoRemove(false);
    w.scratch = QDir(dir.path()).canonicalPath();
    w.log = w.scratch + QStringLiteral("/office.log");
    w.keep = w.scratch + QStringLiteral("/keep.txt");
    {
        QFile keep(w.keep);
        if (!keep.open(QIODevice::WriteOnly) || keep.write("\n") != 1) {
            w.stop();
            throw ZError(QStringLiteral("无法建立转换用的临时文件“%1”。").arg(native(w.keep)));
        }
    }
    QDir().mkpath(w.profile);
    prepareProfile(w.profile);
    const QString ready = w.scratch + QStringLiteral("/.~lock.keep.txt#");
    // A new profile makes LibreOffice ask for one restart (exit code 81).
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (cancelRequested()) {
            w.stop();
            throw Cancelled(QStringLiteral("转换已取消。"));
        }
        w.pid = spawnOffice({program, profileUrl(w.profile), QStringLiteral("--headless"), QStringLiteral("--norestore"),
                             QStringLiteral("--nologo"), QStringLiteral("--nodefault"), w.keep},
                            w.log, w.scratch, officeTempFolder(w.scratch));
        if (w.pid <= 0) {
            w.stop();
            throw NotAvailable(QStringLiteral("无法启动 LibreOffice（%1）。").arg(native(program)));
        }
        ++starts;
        {
            QFile pf(w.pidFile);
            if (pf.open(QIODevice::WriteOnly | QIODevice::Truncate))
                pf.write(QByteArray::number(qint64(w.pid)) + '\n' + w.scratch.toUtf8() + '\n');
        }
        QElapsedTimer t;
        t.start();
        int status = 0;
        bool ended = false;
        while (t.elapsed() < 90000) {
            if (QFileInfo::exists(ready)) return;
            if (reaped(w.pid, &status)) {
                ended = true;
                break;
            }
            if (cancelRequested()) {
                w.stop();
                throw Cancelled(QStringLiteral("转换已取消。"));
            }
            QThread::msleep(20);
        }
        if (!ended) {
            w.stop();
            throw ZError(QStringLiteral("LibreOffice 启动后 90 秒内仍未就绪，已终止。"));
        }
        w.pid = -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 81) continue;
        QFile logFile(w.log);
        const QString said = logFile.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(logFile.readAll()).trimmed() : QString();
        w.stop();
        throw NotAvailable(withReason(QStringLiteral("LibreOffice 启动后立即退出了。"), said));
    }
    w.stop();
    throw NotAvailable(QStringLiteral("LibreOffice 无法在它的配置文件夹“%1”上启动。").arg(native(w.profile)));
}

qint64 fileSize(const QString &path)
{
    return QFileInfo(path).size();
}

QString logSince(const QString &path, qint64 offset)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset)) return {};
    return QString::fromLocal8Bit(f.readAll());
}

// What LibreOffice said, without its routine lines and without the stack of a crash.
QString cleanReason(const QString &all)
{
    QStringList kept;
    for (QString line : all.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty()) continue;
        if (line.startsWith(QLatin1Char('/')) || line == QLatin1String("Stack:")) continue;
        if (kept.contains(line) || kept.size() >= 4) continue;
        if (line.startsWith(QLatin1String("Warning: failed to launch javaldx"))) continue;
        if (line.startsWith(QLatin1String("convert ")) && line.contains(QLatin1String(" using filter"))) continue;
        kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace

CancelScope::CancelScope(const std::atomic<bool> *flag) : m_previous(t_cancel) { t_cancel = flag; }
CancelScope::~CancelScope() { t_cancel = m_previous; }

WarmConverter &WarmConverter::shared()
{
    static WarmConverter converter;
    return converter;
}

WarmConverter::WarmConverter() : d(new Private) {}

WarmConverter::~WarmConverter()
{
    Shutdown();
    delete d;
}

int WarmConverter::DefaultWorkers()
{
    const int cores = QThread::idealThreadCount();
    return std::clamp(cores / 2, 1, 4);
}

int WarmConverter::Workers() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->wanted;
}

void WarmConverter::SetWorkers(int count)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->wanted = std::clamp(count, 1, kSlots);
    // Idle workers beyond the number end now; busy ones when they are done.
    for (auto it = d->workers.begin(); it != d->workers.end() && int(d->workers.size()) > d->wanted;) {
        if (!(*it)->busy) {
            (*it)->release();
            it = d->workers.erase(it);
        } else {
            ++it;
        }
    }
    d->freed.notify_all();
}

void WarmConverter::KeepAtMost(int count)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    int kept = 0;
    for (auto it = d->workers.begin(); it != d->workers.end();) {
        if ((*it)->busy || kept < count) {
            ++kept;
            ++it;
        } else {
            (*it)->release();
            it = d->workers.erase(it);
        }
    }
}

qint64 WarmConverter::MemoryLimit() { return g_memoryLimit.load(); }
void WarmConverter::SetMemoryLimit(qint64 bytes) { g_memoryLimit = bytes; }

qint64 WarmConverter::Starts() const { return d->starts.load(); }
qint64 WarmConverter::Conversions() const { return d->conversions.load(); }

QList<qint64> WarmConverter::RunningProcesses() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    QList<qint64> pids;
    for (const auto &w : d->workers)
        if (w->pid > 0) pids << qint64(w->pid);
    return pids;
}

void WarmConverter::Shutdown()
{
    std::unique_lock<std::mutex> lock(d->mutex);
    d->freed.wait(lock, [&] {
        for (const auto &w : d->workers)
            if (w->busy) return false;
        return true;
    });
    for (auto &w : d->workers) w->release();
    d->workers.clear();
}

void WarmConverter::Convert(Kind kind, const QString &source, const QString &target,
                            const QString &companionBaseName, int timeoutMs)
{
    const QString what = kindText(kind);
    ++d->conversions;
    checkRequest(kind, source, target, companionBaseName);
    const QString program = officeBinary();
    if (program.isEmpty())
        throw NotAvailable(QStringLiteral("无法转换 %1：找不到 LibreOffice（soffice 或 libreoffice 程序），请先安装 LibreOffice。").arg(what));
    checkContent(kind, source);

    // The copy is made before a worker is taken and the page placed after it is given back: a
    // worker's LibreOffice converts all the time while other threads copy, place and read pages.
    QTemporaryDir scratch(scratchTemplate());
    if (!scratch.isValid()) throw ZError(QStringLiteral("无法建立转换用的临时文件夹：%1").arg(scratch.errorString()));
    const QString scratchDir = QDir(scratch.path()).canonicalPath();
    const QString outDir = scratchDir + QStringLiteral("/out");
    const QString copy = copySource(kind, source, scratchDir);
    const QString reason = d->convertOnWorker(kind, source, copy, scratchDir, outDir, timeoutMs);
    placeResult(kind, source, scratchDir, outDir, target, companionBaseName, reason);
}

// The program that hands a file to a running LibreOffice: the launcher's own binary, called
// directly, saves the start of the shell script in front of it (a hundredth of a second a file).
// It is given what that script would have set.
QString WarmConverter::Private::clientProgram(QProcessEnvironment *environment)
{
    static const QString splash = [] {
        const QString bin = officeBinary();
        const QString candidate = bin.isEmpty() ? QString() : QFileInfo(bin).absolutePath() + QStringLiteral("/oosplash");
        return QFileInfo(candidate).isExecutable() ? candidate : QString();
    }();
    if (splash.isEmpty()) return OfficeProgram();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LO_SAVE_LC_ALL"), env.value(QStringLiteral("LC_ALL")));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("SAL_ENABLE_FILE_LOCKING"), QStringLiteral("1"));
    *environment = env;
    return splash;
}

QString WarmConverter::Private::convertOnWorker(Kind kind, const QString &source, const QString &copy,
                                                const QString &scratchDir, const QString &outDir, int timeoutMs)
{
    const QString what = kindText(kind);
    // A free worker, or a new one while there are fewer than wanted. A cancel ends the wait.
    Worker *w = nullptr;
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // Checked first: a worker freed by the cancel's own ending is no reason to start another.
            if (t_cancel && t_cancel->load())
                throw Cancelled(QStringLiteral("转换 %1“%2”已取消。").arg(what, native(source)));
            for (auto &candidate : workers)
                if (!candidate->busy) { w = candidate.get(); break; }
            if (!w && int(workers.size()) < wanted) {
                auto fresh = std::make_unique<Worker>();
                if (claimSlot(*fresh)) {
                    w = fresh.get();
                    workers.push_back(std::move(fresh));
                } else if (workers.empty()) {
                    throw ZError(QStringLiteral("其他程序占用了全部 LibreOffice 配置文件夹，请稍后再试。"));
                }
            }
            if (w) break;
            freed.wait_for(lock, std::chrono::milliseconds(100));
        }
        w->busy = true;
    }
    struct Release {
        Private *d;
        Worker *w;
        ~Release()
        {
            std::lock_guard<std::mutex> lock(d->mutex);
            w->busy = false;
            if (int(d->workers.size()) > d->wanted) {
                w->release();
                for (auto it = d->workers.begin(); it != d->workers.end(); ++it)
                    if (it->get() == w) { d->workers.erase(it); break; }
            }
            d->freed.notify_all();
        }
    } release{this, w};

    if (!w->running()) {
        if (t_cancel && t_cancel->load())
            throw Cancelled(QStringLiteral("转换 %1“%2”已取消。").arg(what, native(source)));
        w->stop();
        endRecorded(w->pidFile, w->profile);
        startWorker(*w, starts);
    }

    const qint64 logStart = fileSize(w->log);
    // The launcher hands over to a running LibreOffice faster than soffice.bin itself does.
    QProcess client;
    QProcessEnvironment environment;
    client.setProgram(clientProgram(&environment));
    if (environment.isEmpty()) environment = QProcessEnvironment::systemEnvironment();
    // The conversion's own scratch folder: what a client ended by force leaves goes with it.
    useTempFolder(environment, officeTempFolder(scratchDir));
    client.setProcessEnvironment(environment);
    client.setArguments({profileUrl(w->profile), QStringLiteral("--headless"), QStringLiteral("--norestore"),
                         QStringLiteral("--nologo"), QStringLiteral("--convert-to"), exportFilter(kind),
                         QStringLiteral("--outdir"), outDir, copy});
    client.setWorkingDirectory(scratchDir);
    client.setStandardInputFile(QProcess::nullDevice());
    const rlim_t memoryLimit = rlim_t(g_memoryLimit.load());
    const Isolation isolation;
    client.setChildProcessModifier([memoryLimit, &isolation] {
        ::setpgid(0, 0);
        isolateNetwork(isolation); // should it convert by itself, it too reaches no network
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const struct rlimit limit{memoryLimit, memoryLimit};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    client.start();
    if (!client.waitForStarted(30000)) {
        const QString reason = client.errorString();
        killGroup(client);
        throw NotAvailable(QStringLiteral("无法启动 LibreOffice（%1）：%2").arg(native(client.program()), reason));
    }
    // Waited for in short steps, so that a cancel ends a hanging conversion at once.
    bool finished = false, cancelledNow = false;
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            int step = 100;
            if (timeoutMs > 0) {
                const qint64 left = timeoutMs - waited.elapsed();
                if (left <= 0) break;
                step = int(std::min<qint64>(left, step));
            }
            if (client.waitForFinished(step) || client.state() == QProcess::NotRunning) {
                finished = true;
                break;
            }
            if (t_cancel && t_cancel->load()) {
                cancelledNow = true;
                break;
            }
        }
    }
    if (!finished && !cancelledNow && client.state() == QProcess::NotRunning) finished = true;
    if (cancelledNow) {
        killGroup(client);
        w->stop(); // busy with the file still: the next conversion starts a fresh one
        throw Cancelled(QStringLiteral("转换 %1“%2”已取消。").arg(what, native(source)));
    }
    if (!finished) {
        killGroup(client);
        const QString said = cleanReason(logSince(w->log, logStart));
        w->stop(); // it may hang on the file still: the next conversion starts a fresh one
        throw ZError(withReason(QStringLiteral("转换 %1“%2”超过 %3 秒仍未完成，已终止 LibreOffice。")
                                    .arg(what, native(source), QString::number(timeoutMs / 1000.0, 'g', 6)),
                                said));
    }
    const QString clientSaid = QString::fromLocal8Bit(client.readAllStandardError()) + QLatin1Char('\n')
                               + QString::fromLocal8Bit(client.readAllStandardOutput());
    const QString reason = cleanReason(logSince(w->log, logStart) + QLatin1Char('\n') + clientSaid);
    if (!w->running()) {
        // The conversion took LibreOffice down (a damaged file, or one too big for the memory
        // limit): reported, and the next conversion starts a fresh LibreOffice.
        w->stop();
        if (!QFileInfo::exists(outDir + QLatin1Char('/') + kPageName))
            throw ZError(withReason(QStringLiteral("转换 %1“%2”时 LibreOffice 异常退出：文件可能已损坏，或者太大。")
                                        .arg(what, native(source)),
                                    reason));
    }
    return reason;
}

void EndLeftovers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Workers' LibreOffice programs of a run that was killed: their slots' locks are free.
        const QString folder = WarmConverter::WorkersFolder();
        for (int slot = 1; slot <= kSlots; ++slot) {
            const QString pidFile = folder + QStringLiteral("/%1.pid").arg(slot);
            if (!QFileInfo::exists(pidFile)) continue;
            QLockFile lock(folder + QStringLiteral("/%1.lock").arg(slot));
            lock.setStaleLockTime(0);
            if (!lock.tryLock(0)) continue; // a running program's
            endRecorded(pidFile, folder + QStringLiteral("/%1").arg(slot));
        }
        removeScratchOfDeadPrograms();
    });
}

} // namespace Office
