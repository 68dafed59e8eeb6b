#pragma once
#include <QByteArray>
#include <QString>

// The system's 8-bit text is GBK (Windows code page 936). Every conversion between QString and
// those bytes goes through here. Both directions are table lookups, linear in the text.
namespace Gbk {

// A character that GBK lacks becomes "?", as the Windows conversion does. The private-use
// characters that toUnicode gives for byte pairs without a GBK character turn back into those
// bytes, so text read from a file and written back keeps them.
QByteArray fromUnicode(const QString &text);

// The same for a page: a character that GBK lacks (and any beyond the Basic Multilingual Plane)
// becomes a numeric character reference "&#NNNN;", so that no character turns into "?".
QByteArray fromUnicodeWithReferences(const QString &text);

// A lead byte followed by a trail byte is always one character, both bytes consumed. Pairs that
// have no GBK character become private-use characters: the user-defined areas (AAA1-AFFE,
// F8A1-FEFE, A140-A7A0) U+E000-U+E765 as on Windows, any other unassigned pair U+F0000 plus the
// pair's value. A byte that is no character on its own (a lead byte at the end or before a byte
// that cannot follow it, 0xFF) becomes U+FFFD and the next byte is read afresh.
QString toUnicode(const QByteArray &bytes);

// Length of the text in GBK bytes: ASCII one, a Chinese character two.
int byteLength(const QString &text);

// True when byte b starts a double-byte character (GBK lead byte 0x81-0xFE).
inline bool isLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// True when byte b can follow a lead byte (0x40-0xFE except 0x7F).
inline bool isTrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

} // namespace Gbk
