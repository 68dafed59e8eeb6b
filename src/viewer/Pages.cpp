#include "viewer/Pages.h"

#include "search/FullTextMatch.h"
#include "storage/Errors.h"
#include "storage/FolderOps.h"
#include "storage/Encoding.h"
#include "storage/PageText.h"
#include "storage/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <utility>
#include <vector>

namespace Pages {

namespace {

const QByteArray kMarkOpen = QByteArrayLiteral("<font color=\"red\">");
const QByteArray kMarkClose = QByteArrayLiteral("</font>");

// One word over the whole line in a single pass: find candidates with the fast search and keep
// those that start on a character boundary of a reading the word may be in (`gbk`: GBK boundaries,
// found by walking the GBK characters up to each candidate; `utf8`: UTF-8 boundaries); copy the
// text between matches once.
// Where `word` stands in `line` on a character boundary of a reading the word may be in (start and
// end), each occurrence after the end of the one before. With `spaced` (the word's characters, see
// FullText::SpacedCharacters) also where blanks stand between them, as the search finds it.
std::vector<std::pair<qsizetype, qsizetype>> findWord(const QByteArray &line, const QByteArray &word, bool gbk,
                                                      bool utf8, const std::vector<QByteArray> &spaced = {})
{
    std::vector<std::pair<qsizetype, qsizetype>> found;
    const qsizetype n = line.size();
    const QByteArray &first = spaced.empty() ? word : spaced.front();
    const qsizetype m = first.size();
    if (m == 0 || m > n || (!gbk && !utf8)) return found;
    const bool loneLeadAtEnd = gbk && Encoding::EndsWithLoneGbkLead(word);
    const char *data = line.constData();
    qsizetype from = 0, walk = 0;
    for (;;) {
        const qsizetype at = line.indexOf(first, from);
        if (at < 0) break;
        bool ok = false;
        if (gbk) {
            while (walk < at) walk += Encoding::GbkCharLength(data, n, walk);
            ok = walk == at
                 && !(loneLeadAtEnd && at + m < n && Gbk::isTrailByte(static_cast<unsigned char>(data[at + m])));
        }
        if (!ok && utf8) ok = Encoding::IsUtf8Boundary(data, n, at);
        const qsizetype end = !ok ? -1 : spaced.empty() ? at + m : FullText::SpacedWordEnd(data, n, at, spaced, gbk);
        if (end < 0) {
            from = at + 1;
            continue;
        }
        found.emplace_back(at, end);
        from = end;
        if (from >= n) break;
    }
    return found;
}

QByteArray markOneWord(const QByteArray &line, const QByteArray &word, bool gbk, bool utf8,
                       const std::vector<QByteArray> &spaced = {})
{
    const qsizetype n = line.size();
    const QByteArray &first = spaced.empty() ? word : spaced.front();
    const qsizetype m = first.size();
    if (m == 0 || m > n || (!gbk && !utf8)) return line;
    const bool loneLeadAtEnd = gbk && Encoding::EndsWithLoneGbkLead(word);
    const char *data = line.constData();

    QByteArray out;
    qsizetype copied = 0; // line[0, copied) is already in out
    qsizetype from = 0;   // where the next search starts
    qsizetype walk = 0;   // a GBK character boundary of the line, never past the next candidate
    for (;;) {
        const qsizetype found = line.indexOf(first, from);
        if (found < 0) break;
        bool ok = false;
        if (gbk) {
            while (walk < found) walk += Encoding::GbkCharLength(data, n, walk);
            // The word's last byte must not be cut from its trail byte.
            ok = walk == found
                 && !(loneLeadAtEnd && found + m < n && Gbk::isTrailByte(static_cast<unsigned char>(data[found + m])));
        }
        if (!ok && utf8) ok = Encoding::IsUtf8Boundary(data, n, found);
        const qsizetype end = !ok ? -1 : spaced.empty() ? found + m : FullText::SpacedWordEnd(data, n, found, spaced, gbk);
        if (end < 0) {
            from = found + 1;
            continue;
        }
        if (out.isEmpty()) out.reserve(n + 64);
        out.append(data + copied, found - copied);
        out.append(kMarkOpen);
        out.append(data + found, end - found);
        out.append(kMarkClose);
        from = end;
        copied = from;
        if (from >= n) break;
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

// One cell of a generated page's table, each tag on a line of its own.
void appendRow(QByteArray &page, const QByteArray &cell)
{
    appendLine(page, QByteArrayLiteral("<tr>"));
    appendLine(page, QByteArrayLiteral("<td>"));
    appendLine(page, cell);
    appendLine(page, QByteArrayLiteral("</td>"));
    appendLine(page, QByteArrayLiteral("</tr>"));
}

// "&", "<" and ">" as references; these bytes are below 0x40, so never a GBK trail byte, and
// GBK or UTF-8 text stays whole.
void appendEscaped(QByteArray &out, const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '&') out.append("&amp;");
        else if (c == '<') out.append("&lt;");
        else if (c == '>') out.append("&gt;");
        else out.append(c);
    }
}

// A line cut into pieces, the marked ones apart; a word is looked for in unmarked pieces only,
// as the marking of one word after another on the marked text never finds a word inside a mark.
struct Piece {
    QByteArray bytes;
    bool marked = false;
};

void markPieces(std::vector<Piece> &pieces, const QByteArray &word, bool gbk, bool utf8,
                 const std::vector<QByteArray> &spaced = {})
{
    std::vector<Piece> out;
    for (Piece &p : pieces) {
        if (p.marked) {
            out.push_back(std::move(p));
            continue;
        }
        qsizetype copied = 0;
        for (const auto &[a, end] : findWord(p.bytes, word, gbk, utf8, spaced)) {
            if (a > copied) out.push_back({p.bytes.mid(copied, a - copied), false});
            out.push_back({p.bytes.mid(a, end - a), true});
            copied = end;
        }
        if (copied < p.bytes.size()) out.push_back({copied == 0 ? p.bytes : p.bytes.mid(copied), false});
    }
    pieces = std::move(out);
}

void writePage(const QString &pagePath, const QByteArray &page)
{
    QString error;
    if (!FolderOps::MakeFolderPath(QFileInfo(pagePath).absolutePath(), &error)) throw ZError(error);
    FolderOps::WriteFileChecked(pagePath, page);
}

// Ends a generated page after its table and writes it to a new place of its own.
QString closeTableAndWrite(QByteArray &page)
{
    appendLine(page, QByteArrayLiteral("</table>"));
    appendLine(page, QByteArrayLiteral("</body>"));
    appendLine(page, QByteArrayLiteral("</html>"));
    const QString pagePath = GeneratedPagePath();
    writePage(pagePath, page);
    return pagePath;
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

QString PageFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return (cache.isEmpty() ? QDir::tempPath() : cache) + QStringLiteral("/pages");
}

QString GeneratedPagePath()
{
    return PageFolder() + QLatin1Char('/') + QLatin1String(kGeneratedPageName);
}

QByteArray TextLineForPage(const QByteArray &line, const QStringList *words, Encoding::Kind encoding)
{
    std::vector<Piece> pieces{{line, false}};
    if (words) {
        for (const QString &word : *words) {
            if (word.isEmpty()) continue;
            const QByteArray gbk = Encoding::GbkWord(word);
            const QByteArray utf8 = word.toUtf8();
            switch (encoding) {
            case Encoding::Kind::Utf8:
                markPieces(pieces, utf8, false, true, FullText::SpacedCharacters(word, false));
                break;
            case Encoding::Kind::Gbk:
            case Encoding::Kind::Other:
                markPieces(pieces, gbk, true, false, FullText::SpacedCharacters(word, true));
                break;
            case Encoding::Kind::Undeclared:
                if (gbk == utf8) {
                    markPieces(pieces, gbk, true, true);
                } else {
                    markPieces(pieces, gbk, true, false, FullText::SpacedCharacters(word, true));
                    markPieces(pieces, utf8, false, true, FullText::SpacedCharacters(word, false));
                }
                break;
            }
        }
    }
    QByteArray out;
    out.reserve(line.size() + 16);
    for (const Piece &p : pieces) {
        if (p.marked) out.append(kMarkOpen);
        appendEscaped(out, p.bytes.constData(), p.bytes.size());
        if (p.marked) out.append(kMarkClose);
    }
    return out;
}

QByteArray MarkWords(const QByteArray &line, const QList<QByteArray> &words)
{
    QByteArray result = line;
    for (const QByteArray &word : words) result = markOneWord(result, word, true, false);
    return result;
}

QByteArray MarkWords(const QByteArray &line, const QStringList &words)
{
    return MarkWords(line, words, Encoding::Kind::Gbk);
}

QByteArray MarkWords(const QByteArray &line, const QStringList &words, Encoding::Kind encoding)
{
    QByteArray result = line;
    for (const QString &word : words) {
        if (word.isEmpty()) continue;
        const QByteArray gbk = Encoding::GbkWord(word);
        const QByteArray utf8 = word.toUtf8();
        switch (encoding) {
        case Encoding::Kind::Utf8:
            result = markOneWord(result, utf8, false, true, FullText::SpacedCharacters(word, false));
            break;
        case Encoding::Kind::Gbk:
        case Encoding::Kind::Other:
            result = markOneWord(result, gbk, true, false, FullText::SpacedCharacters(word, true));
            break;
        case Encoding::Kind::Undeclared:
            // Either reading may be the file's: the same bytes count on a boundary of either, and a
            // word whose forms differ is marked in each form on its own reading's boundaries.
            if (gbk == utf8) {
                result = markOneWord(result, gbk, true, true);
            } else {
                result = markOneWord(result, gbk, true, false, FullText::SpacedCharacters(word, true));
                result = markOneWord(result, utf8, false, true, FullText::SpacedCharacters(word, false));
            }
            break;
        }
    }
    return result;
}

QByteArray MarkFileLines(const QByteArray &fileBytes, const QStringList &words, bool page)
{
    const Encoding::Kind encoding = Encoding::Declared(fileBytes, page);
    QByteArray out;
    out.reserve(fileBytes.size() + fileBytes.size() / 8 + 16);
    for (const QByteArray &line : splitLines(fileBytes)) appendLine(out, MarkWords(line, words, encoding));
    return out;
}

QByteArray MarkPage(const QByteArray &pageBytes, const QStringList &words)
{
    const Encoding::Kind encoding = Encoding::Declared(pageBytes, true);
    std::vector<PageText::Source> sources;
    const QByteArray text = PageText::Extract(pageBytes, encoding, &sources);

    // The words' places in the text the reader sees, in the reading of the page's encoding.
    const bool gbk = encoding != Encoding::Kind::Utf8;
    const bool utf8 = encoding == Encoding::Kind::Utf8 || encoding == Encoding::Kind::Undeclared;
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (const QString &word : words) {
        if (word.isEmpty()) continue;
        const QByteArray gbkForm = Encoding::GbkWord(word);
        const QByteArray utf8Form = word.toUtf8();
        if (gbk && !gbkForm.isEmpty())
            for (const auto &span : findWord(text, gbkForm, true, false, FullText::SpacedCharacters(word, true)))
                spans.push_back(span);
        if (utf8 && (!gbk || utf8Form != gbkForm))
            for (const auto &span : findWord(text, utf8Form, false, true, FullText::SpacedCharacters(word, false)))
                spans.push_back(span);
    }
    // The marked copy's lines end in CR LF, as every marked copy of a hit is written.
    const auto withLineEnds = [](const QByteArray &bytes) {
        QByteArray out;
        out.reserve(bytes.size() + bytes.size() / 16 + 2);
        for (const QByteArray &line : splitLines(bytes)) appendLine(out, line);
        return out;
    };
    if (spans.empty()) return withLineEnds(pageBytes);
    std::sort(spans.begin(), spans.end());

    // Each span becomes marks around the runs of text that stand together in the page: a word
    // that runs across an inline tag is marked on both sides of it, and never inside the tag.
    std::vector<std::pair<qsizetype, int>> marks; // page offset; 0 closes, 1 opens (closes first)
    qsizetype covered = 0;
    for (auto [start, end] : spans) {
        start = std::max(start, covered);
        if (start >= end) continue;
        covered = end;
        qsizetype k = start;
        while (k < end) {
            if (text[k] == '\n') {
                ++k;
                continue;
            }
            qsizetype last = k;
            while (last + 1 < end && text[last + 1] != '\n'
                   && (sources[size_t(last + 1)].start == sources[size_t(last)].end
                       || sources[size_t(last + 1)].start == sources[size_t(last)].start))
                ++last;
            marks.emplace_back(sources[size_t(k)].start, 1);
            marks.emplace_back(sources[size_t(last)].end, 0);
            k = last + 1;
        }
    }
    std::sort(marks.begin(), marks.end());
    QByteArray out;
    out.reserve(pageBytes.size() + qsizetype(marks.size()) * 12);
    qsizetype copied = 0;
    for (const auto &[at, open] : marks) {
        out.append(pageBytes.constData() + copied, at - copied);
        copied = at;
        out.append(open ? kMarkOpen : kMarkClose);
    }
    out.append(pageBytes.constData() + copied, pageBytes.size() - copied);
    return withLineEnds(out);
}

namespace {

// A table cell shows neither an empty line nor the blanks a line starts with: those become
// non-breaking spaces (a tab four), so that the text keeps its blank lines and its indentation.
QByteArray keepIndentation(const QByteArray &line)
{
    qsizetype lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
    if (lead == 0 && !line.isEmpty()) return line;
    QByteArray out;
    out.reserve(line.size() + lead * 24 + 8);
    for (qsizetype i = 0; i < lead; ++i) out += line[i] == '\t' ? QByteArrayLiteral("&nbsp;&nbsp;&nbsp;&nbsp;") : QByteArrayLiteral("&nbsp;");
    if (line.isEmpty()) out += QByteArrayLiteral("&nbsp;");
    out += QByteArrayView(line).sliced(lead);
    return out;
}

} // namespace

QString MakeTextPage(const QString &textFilePath, const QStringList *words)
{
    if (textFilePath.isEmpty()) throw ZError(QStringLiteral("无法读取文件：未给出文件路径"));
    const QByteArray content = FolderOps::ReadFileChecked(textFilePath);

    // The page carries its text in the encoding it is shown in: GBK pages as they always were
    // (served as GBK), UTF-8 text in a page that says so. A UTF-8 mark would show as a blank.
    const Encoding::Kind encoding = Encoding::ForShowing(content, false);
    const bool utf8 = encoding == Encoding::Kind::Utf8;
    const QList<QByteArray> lines = splitLines(utf8 ? content.mid(Encoding::Utf8BomLength(content)) : content);

    QByteArray page;
    page.reserve(content.size() + lines.size() * 32 + 128);
    appendLine(page, QByteArrayLiteral("<html>"));
    if (utf8) appendLine(page, QByteArrayLiteral("<meta charset=\"utf-8\">"));
    appendLine(page, QByteArrayLiteral("<body>"));
    appendLine(page, QByteArrayLiteral("<table width=\"100%\"  border=\"0\" cellspacing=\"0\" cellpadding=\"0\">"));
    for (const QByteArray &line : lines) {
        appendRow(page, keepIndentation(TextLineForPage(line, words, encoding)));
    }
    return closeTableAndWrite(page);
}

QString MakeScanPage(const QString &pictureFilePath, const QString &textFilePath, const QStringList *words)
{
    if (pictureFilePath.isEmpty() || textFilePath.isEmpty()) throw ZError(QStringLiteral("无法生成图片页面：未给出图片文件路径"));
    const QString fullPath = QFileInfo(pictureFilePath).absoluteFilePath();
    const QByteArray content = FolderOps::ReadFileChecked(textFilePath);
    const QList<QByteArray> lines = splitLines(content.mid(Encoding::Utf8BomLength(content)));

    QByteArray page;
    appendLine(page, QByteArrayLiteral("<html>"));
    appendLine(page, QByteArrayLiteral("<meta charset=\"utf-8\">"));
    appendLine(page, QByteArrayLiteral("<body>"));
    appendLine(page, QByteArrayLiteral("<img src=\"") + pathForSrc(fullPath) + QByteArrayLiteral("\" border=0></img>"));
    appendLine(page, QByteArrayLiteral("<hr>"));
    appendLine(page, QStringLiteral("<p>以下是从图片中识别出的文字，可能有误，请以图片为准：</p>").toUtf8());
    appendLine(page, QByteArrayLiteral("<table width=\"100%\"  border=\"0\" cellspacing=\"0\" cellpadding=\"0\">"));
    for (const QByteArray &line : lines) {
        appendRow(page, TextLineForPage(QByteArray(line).replace('\f', ' '), words, Encoding::Kind::Utf8));
    }
    return closeTableAndWrite(page);
}

QString MakeImagePage(const QString &pictureFilePath)
{
    if (pictureFilePath.isEmpty()) throw ZError(QStringLiteral("无法生成图片页面：未给出图片文件路径"));
    const QString fullPath = QFileInfo(pictureFilePath).absoluteFilePath();

    QByteArray page;
    appendLine(page, QByteArrayLiteral("<html>"));
    appendLine(page, QByteArrayLiteral("<body>"));
    appendLine(page, QByteArrayLiteral("<table width=\"100%\" Height=\"100%\"  border=\"0\" cellspacing=\"0\" cellpadding=\"0\">"));
    appendRow(page, QByteArrayLiteral("<img src=\"") + pathForSrc(fullPath) + QByteArrayLiteral("\" border=0></img>"));
    return closeTableAndWrite(page);
}

QString MakeScanHitPage(const QList<ScanHitPicture> &pages, const QStringList &words)
{
    QByteArray page;
    appendLine(page, QByteArrayLiteral("<html>"));
    appendLine(page, QByteArrayLiteral("<meta charset=\"utf-8\">"));
    appendLine(page, QByteArrayLiteral("<body>"));
    for (const ScanHitPicture &p : pages) {
        const double scale = p.dpi / 72.0;
        const int w = qMax(1, qRound(p.width * scale)), h = qMax(1, qRound(p.height * scale));
        appendLine(page, QStringLiteral("<p>第 %1 页，找到 %2 处（红框处）：</p>").arg(p.number).arg(p.marks.size()).toUtf8());
        appendLine(page, QStringLiteral("<div style=\"position:relative;width:%1px;height:%2px;border:1px solid #999\">").arg(w).arg(h).toUtf8());
        appendLine(page, QByteArrayLiteral("<img src=\"") + pathForSrc(QFileInfo(p.picture).absoluteFilePath())
                             + QStringLiteral("\" width=\"%1\" height=\"%2\" style=\"position:absolute;left:0;top:0\" border=0>").arg(w).arg(h).toUtf8());
        for (const ScanHitPicture::Box &b : p.marks) {
            const int x = qRound(b.left * scale) - 3, y = qRound(b.top * scale) - 3;
            const int bw = qRound((b.right - b.left) * scale) + 6, bh = qRound((b.bottom - b.top) * scale) + 6;
            appendLine(page, QStringLiteral("<div style=\"position:absolute;left:%1px;top:%2px;width:%3px;height:%4px;"
                                            "border:2px solid red;background:rgba(255,0,0,0.15)\"></div>")
                                 .arg(x).arg(y).arg(bw).arg(bh).toUtf8());
        }
        appendLine(page, QByteArrayLiteral("</div>"));
    }
    appendLine(page, QByteArrayLiteral("<hr>"));
    appendLine(page, QStringLiteral("<p>以下是从扫描件中识别出的文字，可能有误，请以扫描件为准：</p>").toUtf8());
    appendLine(page, QByteArrayLiteral("<table width=\"100%\"  border=\"0\" cellspacing=\"0\" cellpadding=\"0\">"));
    for (const ScanHitPicture &p : pages)
        for (const QString &line : p.lines) {
            appendLine(page, QByteArrayLiteral("<tr><td>"));
            appendLine(page, TextLineForPage(line.toUtf8(), &words, Encoding::Kind::Utf8));
            appendLine(page, QByteArrayLiteral("</td></tr>"));
        }
    return closeTableAndWrite(page);
}

} // namespace Pages
