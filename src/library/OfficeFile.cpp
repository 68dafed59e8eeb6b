// The container checks read only the structures that tell whole from cut short: a zip's end
// record and central directory, a compound file's header and the sectors it names.
#include "library/OfficeFile.h"

#include <QByteArray>
#include <QFile>

namespace OfficeFile {

namespace {

quint16 u16(const QByteArray &b, qint64 at)
{
    if (at < 0 || at + 2 > b.size()) return 0;
    return quint16(uchar(b[at])) | quint16(uchar(b[at + 1])) << 8;
}

quint32 u32(const QByteArray &b, qint64 at)
{
    if (at < 0 || at + 4 > b.size()) return 0;
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

State zipState(const QByteArray &b)
{
    // The end record lies in the last 64 KB + 22 bytes; a file cut short has lost it.
    const qint64 from = std::max<qint64>(0, b.size() - 65557);
    qint64 end = -1;
    for (qint64 i = b.size() - 22; i >= from; --i) {
        if (b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 5 && b[i + 3] == 6) {
            end = i;
            break;
        }
    }
    if (end < 0) return State::Damaged;
    const quint16 entries = u16(b, end + 10);
    const quint32 cdSize = u32(b, end + 12), cdOffset = u32(b, end + 16);
    if (qint64(cdOffset) + cdSize > end || entries == 0) return State::Damaged;
    qint64 at = cdOffset;
    bool encrypted = false;
    for (int k = 0; k < entries; ++k) {
        if (at + 46 > end || u32(b, at) != 0x02014b50u) return State::Damaged;
        const quint16 method = u16(b, at + 10);
        const quint32 compressed = u32(b, at + 20);
        const quint16 nameLength = u16(b, at + 28), extraLength = u16(b, at + 30), commentLength = u16(b, at + 32);
        const quint32 local = u32(b, at + 42);
        const QByteArray name = b.mid(at + 46, nameLength);
        if (qint64(local) + 30 > cdOffset || u32(b, local) != 0x04034b50u) return State::Damaged;
        const qint64 data = qint64(local) + 30 + u16(b, local + 26) + u16(b, local + 28);
        if (data + compressed > cdOffset) return State::Damaged;
        // An OpenDocument file keeps its encrypted parts stored: their bytes are no XML.
        if (name == "content.xml" && method == 0 && compressed > 0 && b.at(data) != '<') encrypted = true;
        at += 46 + nameLength + extraLength + commentLength;
    }
    return encrypted ? State::Protected : State::Whole;
}

State compoundState(const QByteArray &b)
{
    if (b.size() < 512 || u16(b, 28) != 0xFFFE) return State::Damaged;
    const quint16 shift = u16(b, 30);
    if (shift != 9 && shift != 12) return State::Damaged;
    const qint64 sector = qint64(1) << shift;
    const qint64 sectors = b.size() / sector - 1; // the header takes the first
    auto inFile = [&](quint32 s) { return qint64(s) < sectors; };
    const quint32 fatSectors = u32(b, 44), directory = u32(b, 48);
    if (fatSectors == 0 || !inFile(directory)) return State::Damaged;
    for (quint32 k = 0; k < std::min<quint32>(fatSectors, 109); ++k)
        if (!inFile(u32(b, 76 + 4 * k))) return State::Damaged;
    // Directory entries are 128 bytes each, in whole sectors.
    auto entryNamed = [&](const QString &wanted) -> qint64 {
        const QByteArray name(reinterpret_cast<const char *>(wanted.utf16()), wanted.size() * 2);
        for (qint64 at = sector; at + 128 <= b.size(); at += 128)
            if (u16(b, at + 64) == (wanted.size() + 1) * 2 && b.mid(at, name.size()) == name) return at;
        return -1;
    };
    if (entryNamed(QStringLiteral("EncryptionInfo")) >= 0) return State::Protected;
    // A Word binary file: the encrypted flag of the file information block.
    const qint64 word = entryNamed(QStringLiteral("WordDocument"));
    if (word >= 0) {
        const quint32 start = u32(b, word + 116);
        const qint64 fib = (qint64(start) + 1) * sector;
        if (inFile(start) && u16(b, fib) == 0xA5EC && (u16(b, fib + 10) & 0x0100)) return State::Protected;
    }
    // An Excel binary file: a FILEPASS record among the first of its workbook stream.
    const qint64 book = entryNamed(QStringLiteral("Workbook"));
    if (book >= 0) {
        const quint32 start = u32(b, book + 116);
        qint64 at = (qint64(start) + 1) * sector;
        const qint64 stop = std::min<qint64>(b.size(), at + 8192);
        for (int k = 0; inFile(start) && k < 200 && at + 4 <= stop; ++k) {
            const quint16 type = u16(b, at), length = u16(b, at + 2);
            if (type == 0x002F) return State::Protected;
            if (type == 0x000A) break;
            at += 4 + length;
        }
    }
    return State::Whole;
}

} // namespace

State StateOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > (qint64(256) << 20)) return State::Other;
    const QByteArray bytes = f.readAll();
    if (bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1"))) return compoundState(bytes);
    if (bytes.startsWith("PK\x03\x04") || bytes.startsWith("PK\x05\x06")) return zipState(bytes);
    return State::Other;
}

} // namespace OfficeFile
