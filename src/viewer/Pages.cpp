#include "viewer/Pages.h"

#include "storage/Errors.h"
#include "storage/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Pages {

namespace {

const QByteArray kMarkOpen = QByteArrayLiteral("<font color=\"red\">");
const QByteArray kMarkClose = QByteArrayLiteral("</font>");

// Bytes the character that starts at `pos` takes: a lead byte takes its follower too, except
// at the very end where it stands alone.
inline qsizetype charLength(const char *data, qsizetype size, qsizetype pos)
{
    return (Gbk::isLeadByte(static_cast<unsigned char>(data[pos])) && pos + 1 < size) ? 2 : 1;
}

// A word whose last byte is a lead byte left alone, as seen on its own. Inside a longer line that
// byte would pair with the next one, so such a word is a whole-character match only at line end.
bool endsWithLoneLeadByte(const QByteArray &word)
{
    qsizetype i = 0;
    const qsizetype n = word.size();
    while (i < n) {
        if (Gbk::isLeadByte(static_cast<unsigned char>(word[i])) && i + 1 >= n) return true;
        i += charLength(word.constData(), n, i);
    }
    return false;
}

// One word over the whole line in a single pass: find candidates with the fast search, walk the
// character boundaries up to each one, copy the text between matches once.
QByteArray markOneWord(const QByteArray &line, const QByteArray &word)
{
    const qsizetype n = line.size();
    const qsizetype m = word.size();
    if (m == 0 || m > n) return line;
    const bool loneLeadAtEnd = endsWithLoneLeadByte(word);
    const char *data = line.constData();

    QByteArray out;
    qsizetype copied = 0;   // line[0, copied) is already in out
    qsizetype boundary = 0; // a character boundary, never past the next candidate's start + 1
    for (;;) {
        const qsizetype found = line.indexOf(word, boundary);
        if (found < 0) break;
        while (boundary < found) boundary += charLength(data, n, boundary);
        if (boundary != found) continue; // started on a trail byte; search again from here
        if (loneLeadAtEnd && found + m != n) {
            // The word's last byte would be cut from its trail byte: not this word.
            boundary += charLength(data, n, boundary);
            continue;
        }
        if (out.isEmpty()) out.reserve(n + 64);
        out.append(data + copied, found - copied);
        out.append(kMarkOpen);
        out.append(word);
        out.append(kMarkClose);
        boundary = found + m;
        copied = boundary;
        if (boundary >= n) break;
    }
    if (copied == 0) return line;
    out.append(data + copied, n - copied);
    return out;
}

// Lines of raw bytes: a line ends at CR, LF or CR LF; a final terminator adds no empty line.
QList<QByteArray> splitLines(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    const qsizetype n = bytes.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.append(bytes.mid(start, i - start));
            i += (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < n) lines.append(bytes.mid(start));
    return lines;
}

inline void appendLine(QByteArray &page, const QByteArray &line)
{
    page.append(line);
    page.append("\r\n", 2);
}

QString generatedPagePath(const QString &documentPath)
{
    return QDir(QFileInfo(documentPath).absolutePath()).filePath(QString::fromLatin1(kGeneratedPageName));
}

void writePage(const QString &pagePath, const QByteArray &page)
{
    QSaveFile file(pagePath);
    // A writable page in a folder that is not writable can still be replaced in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size() || !file.commit()) {
        throw ZError(QStringLiteral("无法写入文件“%1”：%2")
                         .arg(QDir::toNativeSeparators(pagePath), file.errorString()));
    }
}

void appendPercent(QByteArray &out, char ascii)
{
    static const char hex[] = "0123456789ABCDEF";
    const auto b = static_cast<unsigned char>(ascii);
    out.append('%');
    out.append(hex[b >> 4]);
    out.append(hex[b & 0x0F]);
}

// The picture path as the src value, kept to ASCII bytes. The page has no charset and the
// browser guesses one from the bytes: GBK bytes of a short Chinese path get read as another
// encoding and the picture is not found. So a non-ASCII character goes in as a numeric character
// reference, which reads back as the same path in any encoding. A character that would end the
// attribute, start a character reference, or change what the browser resolves the path to ('"',
// '&', '%', '#', '?', '\\', controls, trailing blanks) is percent-encoded, so the page names the
// same file and a file name cannot add markup to the page.
QByteArray pathForSrc(const QString &path)
{
    QByteArray out;
    const QList<uint> codePoints = path.toUcs4();
    qsizetype keepBlanksUntil = codePoints.size();
    while (keepBlanksUntil > 0 && codePoints[keepBlanksUntil - 1] == ' ') --keepBlanksUntil;
    for (qsizetype i = 0; i < codePoints.size(); ++i) {
        const uint cp = codePoints[i];
        const bool special = cp < 0x20 || cp == 0x7F || cp == '"' || cp == '&' || cp == '%'
                             || cp == '#' || cp == '?' || cp == '\\' || (cp == ' ' && i >= keepBlanksUntil);
        if (special) appendPercent(out, char(cp));
        else if (cp < 0x80) out.append(char(cp));
        else out.append("&#" + QByteArray::number(cp) + ';');
    }
    return out;
}

} // namespace

QByteArray MarkWords(const QByteArray &line, const QList<QByteArray> &words)
{
    QByteArray result = line;
    for (const QByteArray &word : words) result = markOneWord(result, word);
    return result;
}

QByteArray MarkWords(const QByteArray &line, const QStringList &words)
{
    QList<QByteArray> gbkWords;
    gbkWords.reserve(words.size());
    for (const QString &word : words) gbkWords.append(Gbk::fromUnicode(word));
    return MarkWords(line, gbkWords);
}

QString MakeTextPage(const QString &textFilePath, const QStringList *words)
{
    if (textFilePath.isEmpty()) throw ZError(QStringLiteral("无法读取文件：未给出文件路径"));
    QFile file(textFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ZError(QStringLiteral("无法读取文件“%1”：%2")
                         .arg(QDir::toNativeSeparators(textFilePath), file.errorString()));
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw ZError(QStringLiteral("无法读取文件“%1”：%2")
                         .arg(QDir::toNativeSeparators(textFilePath), file.errorString()));
    }
    file.close();

    const QList<QByteArray> lines = splitLines(content);
    QList<QByteArray> gbkWords;
    if (words) {
        gbkWords.reserve(words->size());
        for (const QString &word : *words) gbkWords.append(Gbk::fromUnicode(word));
    }

    QByteArray page;
    page.reserve(content.size() + lines.size() * 32 + 128);
    appendLine(page, QByteArrayLiteral("<html>"));
    appendLine(page, QByteArrayLiteral("<body>"));
    appendLine(page, QByteArrayLiteral("<table width=\"100%\"  border=\"0\" cellspacing=\"0\" cellpadding=\"0\">"));
    for (const QByteArray &line : lines) {
        appendLine(page, QByteArrayLiteral("<tr>"));
        appendLine(page, QByteArrayLiteral("<td>"));
        appendLine(page, words ? MarkWords(line, gbkWords) : line);
        appendLine(page, QByteArrayLiteral("</td>"));
        appendLine(page, QByteArrayLiteral("</tr>"));
    }
    appendLine(page, QByteArrayLiteral("</table>"));
    appendLine(page, QByteArrayLiteral("</body>"));
    appendLine(page, QByteArrayLiteral("</html>"));

    const QString pagePath = generatedPagePath(textFilePath);
    writePage(pagePath, page);
    return pagePath;
}

QString MakeImagePage(const QString &pictureFilePath)
{
    if (pictureFilePath.isEmpty()) throw ZError(QStringLiteral("无法生成图片页面：未给出图片文件路径"));
    const QString fullPath = QFileInfo(pictureFilePath).absoluteFilePath();

    QByteArray page;
    appendLine(page, QByteArrayLiteral("<html>"));
    appendLine(page, QByteArrayLiteral("<body>"));
    appendLine(page, QByteArrayLiteral("<table width=\"100%\" Height=\"100%\"  border=\"0\" cellspacing=\"0\" cellpadding=\"0\">"));
    appendLine(page, QByteArrayLiteral("<tr>"));
    appendLine(page, QByteArrayLiteral("<td>"));
    appendLine(page, QByteArrayLiteral("<img src=\"") + pathForSrc(fullPath) + QByteArrayLiteral("\" border=0></img>"));
    appendLine(page, QByteArrayLiteral("</td>"));
    appendLine(page, QByteArrayLiteral("</tr>"));
    appendLine(page, QByteArrayLiteral("</table>"));
    appendLine(page, QByteArrayLiteral("</body>"));
    appendLine(page, QByteArrayLiteral("</html>"));

    const QString pagePath = generatedPagePath(pictureFilePath);
    writePage(pagePath, page);
    return pagePath;
}

} // namespace Pages
