#pragma once
#include <QString>

// "LawConfig.ini": an INI file in GBK, read and written the way the Windows profile functions do,
// without caching: every call opens the file anew. QSettings is not used because it quotes and
// escapes values and writes UTF-8.
namespace IniFile {

// Values longer than this many characters are cut, as the profile buffer is.
inline constexpr int kMaxValueChars = 2047;

// A settings file is a few lines; one above this size is refused.
inline constexpr qint64 kMaxFileBytes = qint64(1) << 20;

// Why the file cannot be a settings file (a folder, or above kMaxFileBytes), or empty. Such a
// file reads as missing and is never written.
QString Problem(const QString &path);

// The value of `key` in `section` (both compared ignoring letter case), blanks around it removed;
// `defaultValue` when the file, the section or the key is missing.
QString readString(const QString &path, const QString &section, const QString &key,
                   const QString &defaultValue = QString());

// Writes `key`=`value` into `section`; the file, section and key are created when missing, every
// other line stays byte for byte. Throws ZError saying why when that fails;
// the file then stays as it was.
void writeString(const QString &path, const QString &section, const QString &key, const QString &value);

} // namespace IniFile
