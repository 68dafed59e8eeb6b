/*
 * Turns stored relative folder paths, which use backslashes, into forward-slash paths below a
 * library folder, and takes file names apart. documentPath builds on join, which has toNative
 * normalise the stored part first.
 */
#include "storage/LawPaths.h"

#include <QDir>

namespace LawPaths {

QString toNative(const QString &storedRelative)
{
    QString s = storedRelative;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (s.startsWith(QLatin1Char('/'))) s.remove(0, 1);
    while (s.endsWith(QLatin1Char('/'))) s.chop(1);
    return s;
}

QString join(const QString &lawDirPath, const QString &storedRelative, const QString &fileName)
{
    QString path = lawDirPath;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    const QString rel = toNative(storedRelative);
    // Empty parts are skipped, so they add no stray slash.
    if (!rel.isEmpty()) path += QLatin1Char('/') + rel;
    if (!fileName.isEmpty()) path += QLatin1Char('/') + fileName;
    return path;
}

QString childRelative(const QString &parentRelative, const QString &name)
{
    // A top-level name gets no leading backslash; "A" and "B" give "A\B".
    return parentRelative.isEmpty() ? name : parentRelative + QLatin1Char('\\') + name;
}

QString documentPath(const QString &lawDirPath, const QString &storedPath, const QString &fileName)
{
    return join(lawDirPath, storedPath.trimmed(), fileName);
}

QString upperExtension(const QString &fileName)
{
    const qsizetype sep = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot before the last separator belongs to a folder: "a.b/c" has no extension.
    if (dot < 0 || dot < sep) return QString();
    QString ext = fileName.mid(dot);
    for (QChar &c : ext)
        if (c.unicode() < 128) c = c.toUpper();
    return ext;
}

QString baseName(const QString &fileName)
{
    const qsizetype sep = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    // Without a separator sep is -1, so the whole name is kept.
    QString name = fileName.mid(sep + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Cuts only the last extension: "x/a.tar.gz" gives "a.tar".
    return dot < 0 ? name : name.left(dot);
}

} // namespace LawPaths
