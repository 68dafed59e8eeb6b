#include "storage/IniFile.h"

#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace {

// Lines as raw bytes, without their line ends.
QList<QByteArray> readLines(const QString &path, bool *exists)
{
    QList<QByteArray> lines;
    QFile f(path);
    // A file this program never writes so big is not read: it would hold the start for minutes.
    *exists = IniFile::Problem(path).isEmpty() && f.open(QIODevice::ReadOnly);
    if (!*exists) return lines;
    const QByteArray all = f.readAll();
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i] == '\n' || all[i] == '\r') {
            lines.append(all.mid(start, i - start));
            if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < all.size()) lines.append(all.mid(start));
    return lines;
}

// The section name of a "[name]" line, or a null string when the line is none.
QString sectionOf(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    if (t.size() < 2 || t[0] != '[') return QString();
    const qsizetype close = t.indexOf(']');
    if (close < 0) return QString();
    return Gbk::toUnicode(t.mid(1, close - 1)).trimmed();
}

// Key and value of a "key=value" line; false for lines without "=".
bool keyValueOf(const QByteArray &line, QString *key, QByteArray *value)
{
    // The first "=" splits, so "a=b=c" has the value "b=c". The second byte of a GBK character is
    // 0x40 or above, so "=" (0x3D) is never half of one.
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) return false;
    *key = Gbk::toUnicode(line.left(eq)).trimmed();
    *value = line.mid(eq + 1).trimmed();
    return true;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

namespace IniFile {

QString readString(const QString &path, const QString &section, const QString &key, const QString &defaultValue)
{
    bool exists = false;
    const QList<QByteArray> lines = readLines(path, &exists);
    bool inSection = false;
    for (const QByteArray &line : lines) {
        const QString s = sectionOf(line);
        if (!s.isNull()) {
            // A later section of the same name switches the search on again; the first match from
            // the top wins.
            inSection = sameName(s, section);
            continue;
        }
        if (!inSection) continue;
        QString k;
        QByteArray v;
        if (keyValueOf(line, &k, &v) && sameName(k, key)) {
            QString value = Gbk::toUnicode(v);
            if (value.size() > kMaxValueChars) value.truncate(kMaxValueChars);
            return value;
        }
    }
    return defaultValue;
}

QString Problem(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("设置文件“%1”是一个文件夹，无法读取设置。请删除或重命名这个文件夹。").arg(QDir::toNativeSeparators(path));
    if (info.exists() && info.size() > kMaxFileBytes)
        return QStringLiteral("设置文件“%1”太大（%2 MB，最多 1 MB），它不是本程序的设置文件，无法读取设置。请检查它，删除或移走它。")
            .arg(QDir::toNativeSeparators(path), QString::number(double(info.size()) / (1 << 20), 'f', 1));
    return {};
}

void writeString(const QString &path, const QString &section, const QString &key, const QString &value)
{
    // Rewriting a file too big to read would lose it (a folder in the way is told by the write).
    const QString problem = Problem(path);
    if (!problem.isEmpty() && !QFileInfo(path).isDir()) throw ZError(problem + QStringLiteral("设置没有保存。"));
    bool exists = false;
    QList<QByteArray> lines = readLines(path, &exists);
    QByteArray valueBytes = Gbk::fromUnicode(value);
    // A line end inside the value would split it into lines of its own.
    valueBytes.replace('\r', ' ').replace('\n', ' ');
    const QByteArray newLine = Gbk::fromUnicode(key) + '=' + valueBytes;

    qsizetype sectionLine = -1, lastInSection = -1;
    bool written = false;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size() && !written; ++i) {
        const QString s = sectionOf(lines[i]);
        if (!s.isNull()) {
            if (inSection) break; // the section ended without the key
            inSection = sameName(s, section);
            if (inSection) sectionLine = lastInSection = i;
            continue;
        }
        if (!inSection) continue;
        if (!lines[i].trimmed().isEmpty()) lastInSection = i;
        QString k;
        QByteArray v;
        if (keyValueOf(lines[i], &k, &v) && sameName(k, key)) {
            lines[i] = newLine;
            written = true;
        }
    }
    if (!written) {
        if (sectionLine < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines.append(QByteArray());
            lines.append('[' + Gbk::fromUnicode(section) + ']');
            lines.append(newLine);
        } else {
            lines.insert(lastInSection + 1, newLine);
        }
    }

    QByteArray out;
    for (const QByteArray &l : lines) out += l + "\r\n";
    try {
        FolderOps::WriteFileChecked(path, out);
    } catch (const ZError &e) {
        throw ZError(e.message() + QStringLiteral("。设置没有保存，设置文件保持原样"));
    }
}

} // namespace IniFile
