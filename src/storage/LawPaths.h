#pragma once
#include <QString>

// Stored relative folders (RelFolder, LawInfo.Path) keep "\" as their separator, so a library's
// database means the same on every system. This is the one place where such a stored path
// becomes a real path.
namespace LawPaths {

// "A\B" -> "A/B" (on Linux); leading and trailing separators dropped.
QString toNative(const QString &storedRelative);

// The library folder joined with a stored relative folder and optionally a file name. An empty
// relative folder means the library folder itself.
QString join(const QString &lawDirPath, const QString &storedRelative, const QString &fileName = QString());

// A stored relative folder joined with one more component, the "\" form kept: "A" + "B" -> "A\B".
QString childRelative(const QString &parentRelative, const QString &name);

// Path of a document: LawDirPath + Path (trimmed) + FileName (as stored).
QString documentPath(const QString &lawDirPath, const QString &storedPath, const QString &fileName);

// The upper-cased (ASCII letters only) extension of a file name from its last dot, dot included;
// empty when the name has no dot after its last separator.
QString upperExtension(const QString &fileName);

// The file name without its extension (everything before the last dot).
QString baseName(const QString &fileName);

} // namespace LawPaths
