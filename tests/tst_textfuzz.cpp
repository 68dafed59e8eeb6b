// Random input, from a fixed seed, for every text function: issue dates, comma text, GBK both ways,
// word marking and the generated pages. Each must return for any input, and keep its round trips.
#include "library/CallUnits.h"
#include "library/CommaText.h"
#include "library/DateText.h"
#include "storage/Errors.h"
#include "storage/IniFile.h"
#include "storage/PageText.h"
#include "storage/TextCodec.h"
#include "viewer/Pages.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>
#include "TestSupport.h"

namespace {

const QByteArray kMarkOpen("<font color=\"red\">");
const QByteArray kMarkClose("</font>");

// Random texts and bytes that favour what the text functions treat specially.
class Gen {
public:
    explicit Gen(quint32 seed) : m_rng(seed) {}

    int number(int below) { return int(m_rng.bounded(below)); }
    bool chance(int percent) { return number(100) < percent; }

    QChar anyChar()
    {
        static const char16_t special[] = {
            u' ', u'\t', u'\r', u'\n', 0, 0x1F, 0x7F, u'"', u',', u'\'', u'\\', u'/', u'<', u'>', u'&',
            u'%', u'#', u'?', u'.', u'年', u'月', u'日', u'中', u'文', u'法', u'规', u'！', u'，', 0x3000,
            0x20AC, 0xFFFD, 0xFEFF, 0xE000, 0xE4C6, 0xE765, 0xE766, 0xAC00, 0x00E9, 0xD800, 0xDC00, 0xDBBF};
        switch (number(6)) {
        case 0: return QChar(special[number(int(std::size(special)))]);
        case 1: return QChar(char16_t(u'0' + number(10)));
        case 2: return QChar(char16_t(0x20 + number(0x5F)));
        case 3: return QChar(char16_t(0x4E00 + number(0x51A6)));
        case 4: return QChar(char16_t(number(0x10000)));
        default: return QChar(char16_t(u'a' + number(26)));
        }
    }

    QString text(int maxLength)
    {
        QString s;
        const int n = number(maxLength + 1);
        for (int i = 0; i < n; ++i) {
            if (chance(3)) s += QString::fromUtf8("\xF0\x9F\x98\x80"); // a whole surrogate pair
            else s += anyChar();
        }
        return s;
    }

    // Text of characters GBK holds: ASCII, Chinese, full-width marks, user-defined characters.
    QString gbkText(int maxLength)
    {
        static const QByteArray pairs[] = {"\xb7\xa8", "\xb9\xe6", "\xd6\xd0", "\xa3\xa1", "\xa1\xa1",
                                           "\x81\x40", "\xfe\x4f", "\xaa\xa1", "\xa1\x40", "\xf8\xa1",
                                           "\xa2\xe3", "\xfe\x50", "\x80"};
        QByteArray b;
        const int n = number(maxLength + 1);
        for (int i = 0; i < n; ++i) {
            if (chance(50)) b += char(0x01 + number(0x7F));
            else b += pairs[number(int(std::size(pairs)))];
        }
        return Gbk::toUnicode(b);
    }

    // Bytes with many lead and trail bytes, line ends and real GBK pairs.
    QByteArray bytes(int maxLength)
    {
        QByteArray b;
        const int n = number(maxLength + 1);
        for (int i = 0; i < n; ++i) {
            switch (number(6)) {
            case 0: b += char(0x81 + number(0x7E)); break;         // a lead byte
            case 1: b += char(0x40 + number(0xBF)); break;         // a trail byte (or 0x7F, 0xFF)
            case 2: b += "\r\n\0\x80\xff"[number(5)]; break;
            case 3: b += Gbk::fromUnicode(QString(QChar(char16_t(0x4E00 + number(0x51A6))))); break;
            default: b += char(number(256)); break;
            }
        }
        return b;
    }

    // A date edit's text: the eleven places, with random changes.
    QString dateText()
    {
        QString s = QStringLiteral("2006年03月15日");
        for (int i = 0; i < s.size(); ++i) {
            const int r = number(10);
            if (r < 3) s[i] = QChar(char16_t(u'0' + number(10)));
            else if (r < 5) s[i] = QLatin1Char(' ');
        }
        if (chance(20)) s.insert(number(int(s.size()) + 1), anyChar());
        if (chance(20)) s.remove(number(int(s.size())), 1 + number(3));
        if (chance(10)) s = QLatin1Char(' ') + s + QLatin1Char(' ');
        if (chance(10)) s = text(14);
        return s;
    }

    // A stored date of a form that an edit can hold: year, month and day never "00".
    QString storedDate()
    {
        auto digits = [this](int n) {
            QString s;
            for (int i = 0; i < n; ++i) s += QChar(char16_t(u'0' + number(10)));
            return s;
        };
        auto part = [&]() {
            QString p;
            do p = digits(2);
            while (p == QLatin1String("00"));
            return p;
        };
        switch (number(5)) {
        case 0: return QString();
        case 1: return digits(4);
        case 2: return digits(4) + part();
        case 3: return digits(4) + part() + part();
        default: return digits(4) + QStringLiteral("  ") + part();
        }
    }

    // A file name the file system takes: no "/", no zero, not "." or "..", at most 255 bytes.
    QString fileName()
    {
        for (;;) {
            QString name;
            const int n = 1 + number(40);
            for (int i = 0; i < n; ++i) {
                QChar c = anyChar();
                if (c.isSurrogate() || c == QLatin1Char('/') || c.unicode() == 0) c = QLatin1Char('_');
                name += c;
            }
            if (chance(30)) name += QStringLiteral(".txt");
            if (name != QLatin1String(".") && name != QLatin1String("..") && name.toUtf8().size() <= 255)
                return name;
        }
    }

private:
    QRandomGenerator m_rng;
};

// Walks GBK characters from the start (a lead byte and a trail byte are one): is pos the start of one?
bool onBoundary(const QByteArray &line, qsizetype pos)
{
    qsizetype i = 0;
    while (i < pos)
        i += (Gbk::isLeadByte(uchar(line[i])) && i + 1 < line.size() && Gbk::isTrailByte(uchar(line[i + 1]))) ? 2 : 1;
    return i == pos;
}

QByteArray stripMarks(QByteArray s)
{
    s.replace(kMarkOpen, QByteArray());
    s.replace(kMarkClose, QByteArray());
    return s;
}

// Lines as the text page sees them: CR, LF or CR LF end a line; a last end adds no line.
QList<QByteArray> linesOf(const QByteArray &content)
{
    QList<QByteArray> lines;
    QByteArray current;
    for (qsizetype i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '\r' || c == '\n') {
            lines.append(current);
            current.clear();
            if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
        } else {
            current += c;
        }
    }
    if (!current.isEmpty()) lines.append(current);
    return lines;
}

// The text page of a file: its bytes as they are, or for a UTF-8 file, without its mark and in a
// page that declares UTF-8.
QByteArray textPageOf(QByteArray content, bool utf8)
{
    if (utf8 && content.startsWith("\xEF\xBB\xBF")) content.remove(0, 3);
    const QList<QByteArray> lines = linesOf(content);
    QByteArray page("<html>\r\n");
    if (utf8) page += "<meta charset=\"utf-8\">\r\n";
    page += "<body>\r\n<table width=\"100%\"  border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n";
    for (QByteArray l : lines) {
        // A text's lines are shown as text: markup characters as references.
        l.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;");
        // Blank lines and leading blanks stay visible in the cell.
        qsizetype lead = 0;
        while (lead < l.size() && (l[lead] == ' ' || l[lead] == '\t')) ++lead;
        QByteArray shown;
        for (qsizetype i = 0; i < lead; ++i) shown += l[i] == '\t' ? "&nbsp;&nbsp;&nbsp;&nbsp;" : "&nbsp;";
        l = (l.isEmpty() ? QByteArray("&nbsp;") : shown) + l.mid(lead);
        page += "<tr>\r\n<td>\r\n" + l + "\r\n</td>\r\n</tr>\r\n";
    }
    return page + "</table>\r\n</body>\r\n</html>\r\n";
}

} // namespace

class TestTextFuzz : public QObject {
    Q_OBJECT
    // Fixed, so that a failure repeats; ZELVORA_FUZZ_SEED tries another by hand.
    const quint32 kSeed = qEnvironmentVariableIsSet("ZELVORA_FUZZ_SEED")
                              ? quint32(qEnvironmentVariableIntValue("ZELVORA_FUZZ_SEED"))
                              : 20240611u;

private slots:
    void dates()
    {
        Gen g(kSeed);
        const QChar year(u'年'), month(u'月'), day(u'日');
        for (int i = 0; i < 20000; ++i) {
            const QString edit = g.dateText();
            const QByteArray shown = edit.toUtf8();

            const QString stored = DateText::MaskDateToDb(edit);
            QVERIFY2(stored.size() <= 8, shown.constData());
            QVERIFY2(stored.isEmpty() || (stored.at(0).isDigit() && stored.back() != QLatin1Char(' ')), shown.constData());
            for (QChar c : stored) QVERIFY2((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(' '), shown.constData());

            for (const QString &text : {DateText::DbDateToMaskText(edit), DateText::NormalizeMaskDate(edit),
                                        DateText::NormalizeQueryDate(edit)}) {
                QCOMPARE(text.size(), 11);
                QCOMPARE(text.at(4), year);
                QCOMPARE(text.at(7), month);
                QCOMPARE(text.at(10), day);
            }

            // Leaving the edit a second time changes nothing more.
            const QString tidy = DateText::NormalizeMaskDate(edit);
            QCOMPARE(DateText::NormalizeMaskDate(tidy), tidy);
            const QString query = DateText::NormalizeQueryDate(edit);
            QCOMPARE(DateText::NormalizeQueryDate(query), query);
            // A tidied date is stored and shown again unchanged.
            QCOMPARE(DateText::DbDateToMaskText(DateText::MaskDateToDb(tidy)), tidy);

            const QString valid = g.storedDate();
            QCOMPARE(DateText::MaskDateToDb(DateText::DbDateToMaskText(valid)), valid);
        }
    }

    void commaText()
    {
        Gen g(kSeed + 1);
        for (int i = 0; i < 5000; ++i) {
            QStringList list;
            const int n = g.number(6);
            for (int k = 0; k < n; ++k) list.append(g.text(8));
            const QString written = CommaText::Write(list);
            QCOMPARE(CommaText::Read(written), list);

            const QString any = g.text(30);
            const QStringList read = CommaText::Read(any);
            QCOMPARE(CommaText::Read(CommaText::Write(read)), read);

            const QString unit = g.text(6);
            const QString added = CommaText::AddUnit(written, unit);
            const QStringList units = CommaText::Read(added);
            if (!unit.isEmpty()) QVERIFY(units.contains(unit, Qt::CaseInsensitive));
            QCOMPARE(CommaText::AddUnit(added, unit), added);
            QCOMPARE(CommaText::AddUnit(added, QString()), added);
        }
    }

    // The remembered units through the real settings file.
    void callUnits()
    {
        Gen g(kSeed + 2);
        QTemporaryDir tmp;
        const QString ini = tmp.filePath(QStringLiteral("LawConfig.ini"));
        for (int i = 0; i < 300; ++i) {
            QFile::remove(ini);
            QStringList list;
            const int n = g.number(4);
            for (int k = 0; k < n; ++k) list.append(g.gbkText(6));
            IniFile::writeString(ini, QStringLiteral("Config"), QStringLiteral("CallUnit"), CommaText::Write(list));
            const QByteArray before = TestSupport::readFile(ini);
            const QString stored = CallUnits::Load(ini);

            QString unit = g.gbkText(6);
            unit.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            CallUnits::Save(ini, unit);
            const QStringList after = CommaText::Read(CallUnits::Load(ini));
            if (!unit.isEmpty()) QVERIFY(after.contains(unit, Qt::CaseInsensitive));
            for (const QString &old : CommaText::Read(stored)) QVERIFY(after.contains(old, Qt::CaseInsensitive));
            if (CommaText::AddUnit(stored, unit) == stored) QCOMPARE(TestSupport::readFile(ini), before);
        }
    }

    void gbk()
    {
        Gen g(kSeed + 3);
        for (int i = 0; i < 20000; ++i) {
            const QString text = g.text(40);
            const QByteArray bytes = Gbk::fromUnicode(text);
            QCOMPARE(Gbk::byteLength(text), int(bytes.size()));
            QVERIFY(bytes.size() <= 2 * text.size());
            // What was written reads back as the same characters, and writes as the same bytes.
            QCOMPARE(Gbk::fromUnicode(Gbk::toUnicode(bytes)), bytes);

            const QString held = g.gbkText(40);
            QCOMPARE(Gbk::toUnicode(Gbk::fromUnicode(held)), held);

            const QByteArray raw = g.bytes(60);
            const QString decoded = Gbk::toUnicode(raw);
            QVERIFY(decoded.size() <= raw.size());
            if (!decoded.contains(QChar(0xFFFD))) QCOMPARE(Gbk::fromUnicode(decoded), raw);
            // No byte below 0x40 is ever part of another character: each one survives.
            for (char c : QByteArray("\r\n\t 0123456789,;\"=")) {
                if (c == 0) continue;
                QCOMPARE(decoded.count(QLatin1Char(c)), raw.count(c));
            }
            QCOMPARE(decoded.count(QChar(0)), raw.count('\0'));
        }
    }

    void markWords()
    {
        Gen g(kSeed + 4);
        // Bytes that cannot build or match markup: no '<', '>', '"', '/', '=' or blank.
        auto safeLine = [&g](int maxLength) {
            QByteArray b = g.bytes(maxLength);
            for (char &c : b)
                if (c == '<' || c == '>' || c == '"' || c == '/' || c == '=' || c == ' ') c = 'x';
            return b;
        };
        for (int i = 0; i < 5000; ++i) {
            const QByteArray line = safeLine(80);
            QList<QByteArray> words;
            const int n = g.number(4);
            for (int k = 0; k < n; ++k) {
                QByteArray w;
                if (!line.isEmpty() && g.chance(70)) w = line.mid(g.number(int(line.size())), 1 + g.number(4));
                else w = safeLine(4);
                if (g.chance(80) && std::none_of(w.cbegin(), w.cend(), [](char c) { return uchar(c) >= 0x80; }))
                    w += "\xd6\xd0"; // markup is ASCII: a word with a high byte never matches inside it
                else if (std::none_of(w.cbegin(), w.cend(), [](char c) { return uchar(c) >= 0x80; }))
                    w.clear(); // an empty word changes nothing
                words.append(w);
            }
            const QByteArray marked = Pages::MarkWords(line, words);
            QCOMPARE(stripMarks(marked), line);

            // With one word, every mark stands on a character boundary of the line and holds the word.
            if (!words.isEmpty() && !words.first().isEmpty()) {
                const QByteArray one = Pages::MarkWords(line, QList<QByteArray>{words.first()});
                qsizetype from = 0, markupBefore = 0;
                for (;;) {
                    const qsizetype at = one.indexOf(kMarkOpen, from);
                    if (at < 0) break;
                    const qsizetype inLine = at - markupBefore;
                    QVERIFY2(onBoundary(line, inLine), (line.toHex() + " word " + words.first().toHex()).constData());
                    QCOMPARE(line.mid(inLine, words.first().size()), words.first());
                    QCOMPARE(one.mid(at + kMarkOpen.size() + words.first().size(), kMarkClose.size()), kMarkClose);
                    markupBefore += kMarkOpen.size() + kMarkClose.size();
                    from = at + kMarkOpen.size();
                }
            }

            // Anything at all: it returns.
            const QStringList anyWords{g.text(4), g.text(2), QString()};
            Pages::MarkWords(g.bytes(80), anyWords);
        }
    }

    // A page's text: any bytes at all give a text no longer than the page with a source for each
    // byte, and the marking of any words changes nothing of the text the reader sees.
    void pageText()
    {
        Gen g(kSeed + 6);
        static const QByteArray pieces[] = {
            "<p>", "</p>", "<b>", "</b>", "<font face=\"x\" color='red'>", "</font>", "<br/>", "<td>", "<!--", "-->",
            "--!>", "<!", "<?x", "<script>", "</script>", "<style>", "</STYLE >", "<title>", "</title>", "&#", "&#x",
            "&amp;", "&nbsp", "&lt", "&unknown;", "&", ";", "<", ">", "</", "\"", "'", "=", " ", "\r\n", "\t",
            "1", "x", "\xb6\xb0", "\xd6\xd0", "\xce\xc4", "\xe7\xa8\x8e", "\x80", QByteArray(1, '\0')};
        for (int i = 0; i < 3000; ++i) {
            QByteArray page;
            const int n = g.number(60);
            for (int k = 0; k < n; ++k)
                page += g.chance(70) ? pieces[g.number(int(std::size(pieces)))] : g.bytes(3);
            if (g.chance(30)) page.prepend(g.chance(50) ? "<meta charset=\"utf-8\">" : "<meta charset=\"gbk\">");
            const Encoding::Kind encoding = Encoding::Declared(page, true);
            std::vector<PageText::Source> sources;
            const QByteArray text = PageText::Extract(page, encoding, &sources);
            QVERIFY(text.size() <= page.size());
            QCOMPARE(qsizetype(sources.size()), text.size());
            for (const PageText::Source &src : sources) QVERIFY(src.start >= 0 && src.start <= src.end && src.end <= page.size());
            QCOMPARE(PageText::Extract(page, encoding), text);

            QStringList words;
            if (!text.isEmpty()) {
                const QByteArray piece = text.mid(g.number(int(text.size())), 1 + g.number(4));
                words << (encoding == Encoding::Kind::Utf8 ? QString::fromUtf8(piece) : Gbk::toUnicode(piece));
            }
            words << g.text(3) << QString();
            const QByteArray marked = Pages::MarkPage(page, words);
            const QByteArray unmarked = Pages::MarkPage(page, {});
            QCOMPARE(PageText::Extract(marked, encoding), PageText::Extract(unmarked, encoding));
        }
    }

    void pages()
    {
        Gen g(kSeed + 5);
        QTemporaryDir tmp;
        QDir dir(tmp.path());
        const QString pageName = QString::fromLatin1(Pages::kGeneratedPageName);
        for (int i = 0; i < 300; ++i) {
            const QString name = g.fileName();
            if (name.compare(pageName, Qt::CaseInsensitive) == 0) continue;
            // Not QDir::filePath: it takes a name that begins with ":" for a resource path.
            const QString path = tmp.path() + QLatin1Char('/') + name;
            QByteArray content = g.bytes(g.chance(10) ? 5000 : 200);
            const bool markable = !content.contains('<');
            QFile f(path);
            QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path + f.errorString()));
            f.write(content);
            f.close();

            const QString page = Pages::MakeTextPage(path);
            QCOMPARE(page, Pages::GeneratedPagePath());
            const QByteArray written = TestSupport::readFile(page);
            const QByteArray expected = textPageOf(content, written.startsWith("<html>\r\n<meta charset=\"utf-8\">\r\n"));
            QCOMPARE(written, expected);

            const QStringList words{g.text(3), Gbk::toUnicode(content.mid(g.number(int(content.size()) + 1), 2))};
            Pages::MakeTextPage(path, &words);
            const QByteArray markedPage = TestSupport::readFile(page);
            // A word that could match inside the marking of another one would nest the marks.
            const bool wordsOutsideMarkup = std::none_of(words.cbegin(), words.cend(), [](const QString &w) {
                const QByteArray b = Gbk::fromUnicode(w);
                return std::any_of(b.cbegin(), b.cend(), [](char c) { return kMarkOpen.contains(c) || kMarkClose.contains(c); });
            });
            if (markable && wordsOutsideMarkup) QCOMPARE(stripMarks(markedPage), expected);

            QCOMPARE(Pages::MakeImagePage(path), Pages::GeneratedPagePath());
            const QList<QByteArray> lines = TestSupport::readFile(page).split('\n');
            QCOMPARE(lines.size(), 12); // eleven lines, each ended by CR LF
            const QByteArray img = lines.at(5);
            QVERIFY(img.startsWith("<img src=\""));
            QVERIFY(img.endsWith("\" border=0></img>\r"));
            const QByteArray src = img.mid(10, img.size() - 10 - 18);
            QVERIFY2(!src.contains('"') && !src.contains('\r') && !src.contains('\n'), src.constData());

            QFile::remove(path);
        }

        // A path that cannot be read is an error with a message, never a crash.
        for (const QString &bad : {dir.filePath(QStringLiteral("missing.txt")), tmp.path(), QString()}) {
            bool raised = false;
            try {
                Pages::MakeTextPage(bad);
            } catch (const ZError &e) {
                raised = !e.message().isEmpty();
            }
            QVERIFY2(raised, qPrintable(bad));
        }
    }
};

ZELVORA_CORE_TEST_MAIN(TestTextFuzz)
#include "tst_textfuzz.moc"
