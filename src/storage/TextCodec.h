#pragma once
#include <QByteArray>
#include <QString>

// The system's 8-bit text is GBK (Windows code page 936). Every conversion between QString and
// those bytes goes through here.
namespace Gbk {

// A character that GBK lacks becomes "?", as the Windows conversion does.
QByteArray fromUnicode(const QString &text);

// Bytes that are no GBK character become U+FFFD; nothing is dropped silently.
QString toUnicode(const QByteArray &bytes);

// Length of the text in GBK bytes: ASCII one, a Chinese character two.
int byteLength(const QString &text);

// True when byte b starts a double-byte character (GBK lead byte 0x81-0xFE).
inline bool isLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

} // namespace Gbk
