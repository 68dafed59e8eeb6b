#pragma once
// Which encoding the bytes of a document are in. The library's own text is GBK; documents that
// came from elsewhere are often UTF-8. A byte-order mark or a page's declared charset settles it;
// a file that says nothing may be either, and is searched and marked in both readings.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "storage/TextCodec.h"

namespace Encoding {

enum class Kind {
    Undeclared, // nothing says which: GBK and UTF-8 are both possible
    Gbk,        // GBK, or a declared charset that GBK covers (GB2312, GB18030)
    Utf8,
    Other,      // another encoding (a UTF-16 mark, another charset): its bytes are taken as GBK, as ever
};

// How far into a page a charset declaration is looked for.
inline constexpr qsizetype kDeclarationWindow = 1024;

// What the file says about itself: a byte-order mark, and for a page (`page`) a <meta charset> or a
// http-equiv content charset within its first 1024 bytes. Undeclared when it says nothing.
Kind Declared(QByteArrayView head, bool page);

// The encoding a charset name (as in a page's declaration) stands for; Undeclared for an empty name.
Kind FromCharsetName(QByteArrayView name);

// Length of a UTF-8 byte-order mark at the start of the bytes: 3, or 0 when there is none.
qsizetype Utf8BomLength(QByteArrayView bytes);

// The encoding to show the file's text in: Utf8 or Gbk. What the file declares decides; for a file
// that declares nothing uchardet chooses among well-formed UTF-8, and it is GBK when that cannot be
// told (a few GBK characters also form valid UTF-8, so a UTF-8 reading must also look like Chinese
// at least as much as the GBK reading does).
Kind ForShowing(QByteArrayView bytes, bool page);

// True when the bytes are well-formed UTF-8. With `cutAtEnd` a sequence cut off by the end of the
// bytes still counts (a sample taken from a longer file).
bool IsUtf8(QByteArrayView bytes, bool cutAtEnd = false);

// The GBK bytes of a word, or empty when GBK cannot write it: the conversion puts "?" for a
// character GBK lacks, and such a form would find every "?" of a text.
QByteArray GbkWord(const QString &word);

// GBK: a lead byte 0x81-0xFE followed by a trail byte 0x40-0xFE (not 0x7F) is one character; every
// other byte is a character of its own. No trail byte is below 0x40, so such a byte always stands
// alone and a character always starts right after it.
// Bytes of the GBK character that starts at `pos` (pos < size).
inline qsizetype GbkCharLength(const char *data, qsizetype size, qsizetype pos)
{
    return (Gbk::isLeadByte(static_cast<unsigned char>(data[pos])) && pos + 1 < size
            && Gbk::isTrailByte(static_cast<unsigned char>(data[pos + 1])))
               ? 2
               : 1;
}

// True when the bytes, read as GBK on their own, end in a lead byte left alone. Inside a longer
// text that byte would pair with a following trail byte, so such a word is a whole-character match
// only where no trail byte follows it.
bool EndsWithLoneGbkLead(QByteArrayView bytes);

// True when a GBK character starts at `pos` (0 <= pos <= size): parsing from the nearest byte
// below 0x40 before it (or from the start) reaches it.
bool IsGbkBoundary(const char *data, qsizetype size, qsizetype pos);

// True when a UTF-8 character starts at `pos` (0 <= pos <= size): the byte there is no continuation
// byte (0x80-0xBF), and the bytes before it end a whole character (an ASCII byte, or a lead byte
// with all its continuation bytes), so that the bytes around it read as UTF-8 at all.
bool IsUtf8Boundary(const char *data, qsizetype size, qsizetype pos);

} // namespace Encoding
