#include "search/FullTextMatch.h"

#include "search/PdfText.h"
#include "search/ScanText.h"
#include "storage/Errors.h"
#include "storage/PageText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>

#include <hs/hs.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace FullText {

namespace {

// The two readings of a file's bytes that a word can be found in.
enum Reading : unsigned { InGbk = 1, InUtf8 = 2 };

struct Target {
    int word;
    unsigned readings;
};

// One distinct byte string to look for, and the words (and readings) it stands for: an ASCII word
// has the same bytes in both encodings, and the same word may be listed twice.
struct Literal {
    QByteArray bytes;
    bool loneLeadAtEnd = false; // the last byte, read as GBK on its own, is a lead byte left alone
    std::vector<Target> targets;
    // A word of Chinese characters is also found with blanks between its characters, as official
    // documents space out a heading ("通　　知"): its characters, one reading's blanks allowed
    // between them. Empty for a word found only as it is.
    std::vector<QByteArray> chars;
    const std::vector<QByteArray> *blanks = nullptr;
};

// At most this many blanks between two characters of a spaced word: bounds a match, so that the
// windows of a huge text and the boundary checks keep a known reach.
constexpr int kMaxGap = 16;

// The blanks a spaced word skips, as each reading writes them: ASCII space and tab, the full-width
// blank U+3000, and in UTF-8 the no-break space (a page's references are already single spaces).
// A line break is never skipped: in a page's text it ends a paragraph or a cell.
const std::vector<QByteArray> &blanksOf(unsigned reading)
{
    static const std::vector<QByteArray> gbk{QByteArray(" "), QByteArray("\t"), QByteArray("\xA1\xA1")};
    static const std::vector<QByteArray> utf8{QByteArray(" "), QByteArray("\t"), QByteArray("\xE3\x80\x80"),
                                              QByteArray("\xC2\xA0")};
    return reading == InGbk ? gbk : utf8;
}

// A Han character (the unified ideographs and their extensions, the compatibility ideographs).
bool isHan(char32_t c)
{
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0x20000 && c <= 0x3134F);
}

// The characters of a word of two or more Han characters and nothing else; empty for any other word
// (Latin letters, digits, signs are matched exactly, so that "2024" is never found in "20 24").
QList<uint> hanCharacters(const QString &word)
{
    const QList<uint> cps = word.toUcs4();
    if (cps.size() < 2) return {};
    for (uint c : cps)
        if (!isHan(char32_t(c))) return {};
    return cps;
}

std::vector<QByteArray> spacedCharacters(const QList<uint> &han, bool gbk)
{
    std::vector<QByteArray> chars;
    for (uint c : han) {
        const char32_t one[1] = {char32_t(c)};
        const QString ch = QString::fromUcs4(one, 1);
        chars.push_back(gbk ? Encoding::GbkWord(ch) : ch.toUtf8());
        if (chars.back().isEmpty()) return {};
    }
    return chars;
}

// The words as compiled for one search.
struct Compiled {
    int wordCount = 0;
    std::vector<Literal> literals;
    qsizetype maxLength = 0;
    unsigned zeroId = 0; // the id of the zero byte that ends a file's text
    // A character of a spaced word followed by a blank (ids after zeroId): the word, the
    // character's place in it, the blank's length.
    struct Trigger {
        unsigned literal;
        qsizetype character;
        qsizetype blank;
    };
    std::vector<Trigger> triggers;
    const std::atomic<bool> *cancel = nullptr;

    bool canceled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// Options that tests change.
bool g_useHyperscan = true;
qsizetype g_window = 0;
std::atomic<int> g_threads{0};

QString shownPath(const QByteArray &nativePath) { return QDir::toNativeSeparators(QFile::decodeName(nativePath)); }

[[noreturn]] void raiseUnreadable(const QByteArray &nativePath, int error)
{
    throw ZError(QStringLiteral("无法读取文件“%1”：%2").arg(shownPath(nativePath), qt_error_string(error)));
}

[[noreturn]] void raiseTooLarge(const QByteArray &nativePath)
{
    throw ZError(QStringLiteral("无法读取文件“%1”：文件太大，内存不足").arg(shownPath(nativePath)));
}

} // namespace

struct WordMatcher::Impl : Compiled {
    bool neverMatches = false; // an empty word (or one holding a zero byte) is never found

    hs_database_t *db = nullptr;
    hs_scratch_t *scratch = nullptr;

    // One buffer for every file read.
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
    size_t length = 0;
    // A page's text as the reader sees it, made from the buffer.
    std::unique_ptr<char[]> pageText;
    size_t pageCapacity = 0;

    qint64 filesRead = 0;
    // Companion folders already entered during the current walk, by device and inode.
    std::set<std::pair<dev_t, ino_t>> visited;

    explicit Impl(const QStringList &words);
    ~Impl()
    {
        if (scratch) hs_free_scratch(scratch);
        if (db) hs_free_database(db);
    }

    void addLiteral(QHash<QByteArray, int> &index, const QByteArray &bytes, int word, unsigned reading);
    void addSpaced(QHash<QByteArray, int> &index, const QList<uint> &han, int word);
    bool spaced = false; // some word is spaced: patterns instead of literals
    void compile();

    bool textContains(const char *data, qsizetype size, Encoding::Kind encoding);
    bool load(const QByteArray &nativePath);
    bool fileContains(const QByteArray &nativePath);
    bool pdfContains(const QByteArray &nativePath);
    bool folderContains(const QByteArray &pageNativePath);
};

namespace {

// The state of one scan over one file's text.
struct Scan {
    const Compiled *m;
    const char *data;
    qsizetype size;
    unsigned allowed;                  // readings this file may be in
    std::vector<unsigned char> found;  // per word: readings it was found in
    int missingGbk;
    int missingUtf8;
    // A GBK character boundary that no match still to come starts before: matches arrive in the
    // order of their end, so every later one starts at or after (its end - the longest word).
    qsizetype cursor = 0;
    // Matches ending at or before this were reported by the previous window of a huge file.
    qsizetype reportedUpTo = 0;
    qsizetype windowStart = 0;
    bool hit = false;

    Scan(const Compiled *impl, const char *d, qsizetype n, unsigned readings)
        : m(impl), data(d), size(n), allowed(readings), found(size_t(impl->wordCount), 0),
          missingGbk(impl->wordCount), missingUtf8(impl->wordCount)
    {
    }

    // Moves the cursor to the last character boundary at or before `limit`.
    void advanceCursor(qsizetype limit)
    {
        if (limit <= cursor) return;
        qsizetype q = limit;
        while (q > cursor && static_cast<unsigned char>(data[q - 1]) >= 0x40) --q;
        for (;;) {
            const qsizetype len = Encoding::GbkCharLength(data, size, q);
            if (q + len > limit) break;
            q += len;
        }
        cursor = q;
    }

    bool gbkMatchAt(qsizetype start, qsizetype end, const Literal &lit)
    {
        bool ok;
        if (start >= cursor) {
            qsizetype q = start;
            while (q > cursor && static_cast<unsigned char>(data[q - 1]) >= 0x40) --q;
            while (q < start) q += Encoding::GbkCharLength(data, size, q);
            ok = q == start;
        } else {
            ok = Encoding::IsGbkBoundary(data, size, start);
        }
        // A word that ends in a lead byte of its own would take the file's next byte as its trail.
        if (ok && lit.loneLeadAtEnd && end < size && Gbk::isTrailByte(static_cast<unsigned char>(data[end])))
            ok = false;
        advanceCursor(end - m->maxLength);
        return ok;
    }

    // One occurrence of literal `id` ending at `end`. True stops the scan.
    bool match(unsigned id, qsizetype start, qsizetype end)
    {
        if (id == m->zeroId) return true; // the text ends at its first zero byte
        if (m->canceled()) return true;
        if (end <= reportedUpTo) return false;
        const Literal &lit = m->literals[id];
        int gbk = -1; // boundary checks, made once per occurrence when needed
        int utf8 = -1;
        for (const Target &t : lit.targets) {
            const unsigned want = t.readings & allowed & ~unsigned(found[size_t(t.word)]);
            if (want & InGbk) {
                if (gbk < 0) gbk = gbkMatchAt(start, end, lit) ? 1 : 0;
                if (gbk) {
                    found[size_t(t.word)] |= InGbk;
                    --missingGbk;
                }
            }
            if (want & InUtf8) {
                if (utf8 < 0) utf8 = Encoding::IsUtf8Boundary(data, size, start) ? 1 : 0;
                if (utf8) {
                    found[size_t(t.word)] |= InUtf8;
                    --missingUtf8;
                }
            }
        }
        // Every word in one and the same reading: a file is in one encoding, so words that are
        // found only by reading its bytes two ways at once are not all in it.
        if (((allowed & InGbk) && missingGbk == 0) || ((allowed & InUtf8) && missingUtf8 == 0)) {
            hit = true;
            return true;
        }
        return false;
    }

    // True when every target of the literal is already found (its further occurrences change nothing).
    bool settled(const Literal &lit) const
    {
        for (const Target &t : lit.targets)
            if (t.readings & allowed & ~unsigned(found[size_t(t.word)])) return false;
        return true;
    }
};

qsizetype spacedStart(const char *data, qsizetype size, qsizetype at, const Literal &lit, qsizetype from);
qsizetype spacedEnd(const char *data, qsizetype size, qsizetype at, const Literal &lit);

int onMatch(unsigned int id, unsigned long long, unsigned long long to, unsigned int, void *context)
{
    auto *scan = static_cast<Scan *>(context);
    const qsizetype end = scan->windowStart + qsizetype(to);
    if (id < scan->m->literals.size()) return scan->match(id, end - scan->m->literals[id].bytes.size(), end) ? 1 : 0;
    if (id == scan->m->zeroId) return scan->match(id, end - 1, end) ? 1 : 0;
    // A character of a spaced word and a blank: every spaced occurrence of the word through that
    // character, starting within its reach before it.
    const Compiled::Trigger &t = scan->m->triggers[id - scan->m->zeroId - 1];
    const Literal &lit = scan->m->literals[t.literal];
    if (scan->settled(lit)) return 0;
    const qsizetype at = end - t.blank - lit.chars[size_t(t.character)].size();
    for (qsizetype from = 0;;) {
        const qsizetype start = spacedStart(scan->data, scan->size, at, lit, from);
        if (start < 0) return 0;
        const qsizetype wordEnd = spacedEnd(scan->data, scan->size, start, lit);
        if (wordEnd > at && scan->match(t.literal, start, wordEnd)) return 1;
        if (scan->settled(lit)) return 0;
        from = start + 1;
    }
}

qsizetype spacedEnd(const char *data, qsizetype size, qsizetype at, const Literal &lit)
{
    return SpacedWordEnd(data, size, at, lit.chars, lit.blanks == &blanksOf(InGbk));
}

// The leftmost place at or after `from` and at or before `at`, within the word's reach, where a
// spaced word starts that runs past `at`; or -1.
qsizetype spacedStart(const char *data, qsizetype size, qsizetype at, const Literal &lit, qsizetype from)
{
    qsizetype longestBlank = 0;
    for (const QByteArray &b : *lit.blanks) longestBlank = std::max(longestBlank, b.size());
    const qsizetype reach = lit.bytes.size() + qsizetype(lit.chars.size() - 1) * kMaxGap * longestBlank;
    const QByteArray &first = lit.chars.front();
    for (qsizetype s = std::max({qsizetype(0), at - reach, from}); s <= at; ++s)
        if (data[s] == first[0] && spacedEnd(data, size, s, lit) > at) return s;
    return -1;
}

} // namespace

WordMatcher::Impl::Impl(const QStringList &words)
{
    wordCount = int(words.size());
    QHash<QByteArray, int> index;
    for (int i = 0; i < wordCount; ++i) {
        const QString &word = words[i];
        const QByteArray utf8 = word.toUtf8();
        if (word.isEmpty() || utf8.contains('\0')) {
            neverMatches = true;
            continue;
        }
        const QList<uint> han = hanCharacters(word);
        if (!han.isEmpty()) {
            addSpaced(index, han, i);
            continue;
        }
        addLiteral(index, Encoding::GbkWord(word), i, InGbk);
        addLiteral(index, utf8, i, InUtf8);
    }
    if (!neverMatches && wordCount > 0) compile();
}

void WordMatcher::Impl::addLiteral(QHash<QByteArray, int> &index, const QByteArray &bytes, int word, unsigned reading)
{
    if (bytes.isEmpty()) return;
    auto it = index.find(bytes);
    if (it == index.end()) {
        it = index.insert(bytes, int(literals.size()));
        Literal lit;
        lit.bytes = bytes;
        lit.loneLeadAtEnd = Encoding::EndsWithLoneGbkLead(bytes);
        literals.push_back(std::move(lit));
        maxLength = std::max(maxLength, bytes.size());
    }
    Literal &lit = literals[size_t(*it)];
    for (Target &t : lit.targets) {
        if (t.word == word) {
            t.readings |= reading;
            return;
        }
    }
    lit.targets.push_back({word, reading});
}

void WordMatcher::Impl::addSpaced(QHash<QByteArray, int> &index, const QList<uint> &han, int word)
{
    for (unsigned reading : {unsigned(InGbk), unsigned(InUtf8)}) {
        std::vector<QByteArray> chars = spacedCharacters(han, reading == InGbk);
        if (chars.empty()) continue; // GBK cannot write it: not in GBK text
        QByteArray bytes;
        for (const QByteArray &c : chars) bytes += c;
        // Kept apart from the literals: no literal holds a zero byte.
        const QByteArray key = QByteArray(1, '\0') + char(reading) + bytes;
        auto it = index.find(key);
        if (it == index.end()) {
            it = index.insert(key, int(literals.size()));
            Literal lit;
            lit.bytes = bytes;
            lit.chars = std::move(chars);
            lit.blanks = &blanksOf(reading);
            qsizetype longestBlank = 0;
            for (const QByteArray &b : *lit.blanks) longestBlank = std::max(longestBlank, b.size());
            literals.push_back(std::move(lit));
            maxLength = std::max(maxLength, bytes.size() + qsizetype(han.size() - 1) * kMaxGap * longestBlank);
            spaced = true;
        }
        literals[size_t(*it)].targets.push_back({word, reading});
    }
}

void WordMatcher::Impl::compile()
{
    zeroId = unsigned(literals.size());
    if (!g_useHyperscan || hs_valid_platform() != HS_SUCCESS) return; // searched without Hyperscan
    std::vector<const char *> expressions;
    std::vector<size_t> lengths;
    std::vector<unsigned> ids;
    std::vector<unsigned> flags;
    for (size_t i = 0; i < literals.size(); ++i) {
        expressions.push_back(literals[i].bytes.constData());
        lengths.push_back(size_t(literals[i].bytes.size()));
        ids.push_back(unsigned(i));
        flags.push_back(0);
    }
    static const char zero[1] = {'\0'};
    expressions.push_back(zero);
    lengths.push_back(1);
    ids.push_back(zeroId);
    flags.push_back(0);

    hs_compile_error_t *error = nullptr;
    // A spaced word goes in as literals too: its characters written together, and each of its
    // characters but the last followed by a blank, which starts the look at that place. Patterns
    // with repeats would halve the speed of the scan.
    std::vector<QByteArray> keep;
    for (size_t i = 0; i < literals.size(); ++i) {
        const Literal &lit = literals[i];
        for (size_t k = 0; k + 1 < lit.chars.size(); ++k)
            for (const QByteArray &b : *lit.blanks) {
                keep.push_back(lit.chars[k] + b);
                triggers.push_back({unsigned(i), qsizetype(k), b.size()});
            }
    }
    for (size_t t = 0; t < triggers.size(); ++t) {
        expressions.push_back(keep[t].constData());
        lengths.push_back(size_t(keep[t].size()));
        ids.push_back(zeroId + 1 + unsigned(t));
        flags.push_back(0);
    }
    if (hs_compile_lit_multi(expressions.data(), flags.data(), ids.data(), lengths.data(), unsigned(expressions.size()),
                             HS_MODE_BLOCK, nullptr, &db, &error) != HS_SUCCESS) {
        hs_free_compile_error(error);
        db = nullptr;
        return;
    }
    if (hs_alloc_scratch(db, &scratch) != HS_SUCCESS) {
        hs_free_database(db);
        db = nullptr;
        scratch = nullptr;
    }
}

bool WordMatcher::Impl::textContains(const char *data, qsizetype size, Encoding::Kind encoding)
{
    if (neverMatches) return false;
    if (wordCount == 0) return true;
    unsigned allowed = InGbk | InUtf8;
    if (encoding == Encoding::Kind::Utf8) allowed = InUtf8;
    else if (encoding == Encoding::Kind::Gbk || encoding == Encoding::Kind::Other) allowed = InGbk;

    Scan scan(this, data, size, allowed);
    if (db) {
        // One pass for all words and the zero byte. A scan takes at most 4 GiB, so a larger text
        // goes in windows that overlap by a word's length.
        const qsizetype window = std::max(g_window > 0 ? g_window : qsizetype(1) << 30, maxLength);
        qsizetype start = 0;
        for (;;) {
            const qsizetype len = std::min(size - start, window);
            scan.windowStart = start;
            const hs_error_t r = hs_scan(db, data + start, unsigned(len), 0, scratch, onMatch, &scan);
            if (r != HS_SUCCESS) break; // stopped: all words found, or the zero byte
            if (start + len >= size || canceled()) break;
            scan.reportedUpTo = start + len;
            start = start + len - (maxLength - 1);
        }
        return scan.hit;
    }

    // Without Hyperscan: the text up to its zero byte, one word form after the other.
    const void *zero = std::memchr(data, 0, size_t(size));
    const qsizetype textSize = zero ? static_cast<const char *>(zero) - data : size;
    for (size_t id = 0; id < literals.size(); ++id) {
        const Literal &lit = literals[id];
        qsizetype from = 0;
        while (!scan.settled(lit) && from + lit.bytes.size() <= textSize) {
            const QByteArray &first = lit.chars.empty() ? lit.bytes : lit.chars.front();
            const void *p = memmem(data + from, size_t(textSize - from), first.constData(), size_t(first.size()));
            if (!p) break;
            const qsizetype at = static_cast<const char *>(p) - data;
            const qsizetype end = lit.chars.empty() ? at + lit.bytes.size() : spacedEnd(data, textSize, at, lit);
            if (end >= 0 && scan.match(unsigned(id), at, end)) return scan.hit;
            from = at + 1;
        }
    }
    return scan.hit;
}

// Reads the whole regular file into the buffer. False when there is no such file; raises ZError
// when it exists but cannot be read.
bool WordMatcher::Impl::load(const QByteArray &nativePath)
{
    struct stat st;
    if (::stat(nativePath.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Not blocking: should a pipe have taken the file's place meanwhile, it is not waited for.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        raiseUnreadable(nativePath, errno);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;

    const size_t expected = size_t(st.st_size) + 1; // one more to see the end at once
    if (capacity < expected) {
        buffer.reset();
        capacity = 0;
        buffer.reset(new (std::nothrow) char[expected]);
        if (!buffer) raiseTooLarge(nativePath);
        capacity = expected;
    }
    length = 0;
    for (;;) {
        if (length == capacity) { // the file grew while being read
            std::unique_ptr<char[]> larger(new (std::nothrow) char[capacity * 2]);
            if (!larger) raiseTooLarge(nativePath);
            std::memcpy(larger.get(), buffer.get(), length);
            buffer = std::move(larger);
            capacity *= 2;
        }
        // In pieces, so that a cancel is seen within a huge file too.
        if (canceled()) return false;
        const ssize_t r = ::read(fd, buffer.get() + length, std::min<size_t>(capacity - length, size_t(64) << 20));
        if (r == 0) break;
        if (r < 0) {
            if (errno == EINTR) continue;
            raiseUnreadable(nativePath, errno);
        }
        length += size_t(r);
    }
    ++filesRead;
    return true;
}

bool WordMatcher::Impl::fileContains(const QByteArray &nativePath)
{
    if (neverMatches || canceled()) return false;
    const QByteArray ext = UpperExtension(nativePath);
    if (ext == ".PDF" || ScanText::IsPictureExtension(ext)) return pdfContains(nativePath); // scans: recognised text
    const bool page = IsPageExtension(ext);
    if (!page && ext != ".TXT" && ext != ".INI") return false;
    if (wordCount == 0) {
        struct stat st;
        return ::stat(nativePath.constData(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (!load(nativePath)) return false;
    const QByteArrayView bytes(buffer.get(), qsizetype(length));
    const Encoding::Kind encoding = Encoding::Declared(bytes, page);
    QByteArrayView text = bytes;
    if (page) {
        // The words are looked for in what the reader sees, never in the markup.
        if (pageCapacity < length + 1) {
            pageText.reset();
            pageCapacity = 0;
            pageText.reset(new (std::nothrow) char[length + 1]);
            if (!pageText) raiseTooLarge(nativePath);
            pageCapacity = length + 1;
        }
        text = QByteArrayView(pageText.get(), PageText::Extract(bytes.data(), bytes.size(), encoding, pageText.get()));
    }
    if (textContains(text.data(), text.size(), encoding)) return !canceled();
    return page && folderContains(nativePath);
}

bool WordMatcher::Impl::pdfContains(const QByteArray &nativePath)
{
    struct stat st;
    if (::stat(nativePath.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const QString textFile = ScanText::TextFile(QFile::decodeName(nativePath), cancel);
    if (textFile.isEmpty()) return false;
    try {
        if (!load(QFile::encodeName(textFile))) return false;
    } catch (const ZError &) {
        return false; // the cache's trouble, not the document's: no text to search
    }
    const QByteArrayView text(buffer.get(), qsizetype(length));
    return textContains(text.data(), text.size(), Encoding::Declared(text, false)) && !canceled();
}

bool WordMatcher::Impl::folderContains(const QByteArray &pageNativePath)
{
    const QByteArray companion = CompanionFolder(pageNativePath);

    // A symbolic link is never followed, and no folder is entered twice: a link back to the folder
    // itself or to one above would otherwise make the walk go round for ever.
    struct stat st;
    if (::lstat(companion.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (!visited.insert({st.st_dev, st.st_ino}).second) return false;

    std::vector<QByteArray> pages;
    if (!ListCompanionPages(companion, pages)) return false; // cannot be listed: holds nothing
    for (const QByteArray &page : pages)
        if (fileContains(page)) return true;
    return false;
}

QByteArray UpperExtension(const QByteArray &nativePath)
{
    const qsizetype slash = nativePath.lastIndexOf('/');
    const qsizetype dot = nativePath.lastIndexOf('.');
    if (dot < 0 || dot < slash) return QByteArray();
    return nativePath.mid(dot).toUpper();
}

bool IsPageExtension(const QByteArray &upperExtension)
{
    return upperExtension == ".HTM" || upperExtension == ".HTML";
}

QByteArray CompanionFolder(const QByteArray &pageNativePath)
{
    const qsizetype slash = pageNativePath.lastIndexOf('/');
    const QByteArray name = pageNativePath.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf('.');
    return pageNativePath.left(slash + 1) + (dot < 0 ? name : name.left(dot)) + ".files";
}

bool ListCompanionPages(const QByteArray &folderNativePath, std::vector<QByteArray> &pages)
{
    DIR *dir = ::opendir(folderNativePath.constData());
    if (!dir) return false;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (entryName == "." || entryName == ".." || !IsPageExtension(UpperExtension(entryName))) continue;
        const QByteArray path = folderNativePath + '/' + entryName;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat es;
            regular = ::lstat(path.constData(), &es) == 0 && S_ISREG(es.st_mode);
        }
        if (regular) pages.push_back(path);
    }
    ::closedir(dir);
    return true;
}

WordMatcher::WordMatcher(const QStringList &words) : d(new Impl(words)) {}
WordMatcher::~WordMatcher() = default;

bool WordMatcher::FileContainsWords(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0))) return false;
    d->visited.clear();
    return d->fileContains(QFile::encodeName(path));
}

bool WordMatcher::NativeFileContainsWords(const QByteArray &nativePath)
{
    if (nativePath.isEmpty() || nativePath.contains('\0')) return false;
    d->visited.clear();
    return d->fileContains(nativePath);
}

bool WordMatcher::FolderContainsWords(const QString &htmlPath)
{
    if (htmlPath.isEmpty() || htmlPath.contains(QChar(0)) || d->neverMatches) return false;
    d->visited.clear();
    return d->folderContains(QFile::encodeName(htmlPath));
}

bool WordMatcher::TextContainsWords(QByteArrayView text, Encoding::Kind encoding)
{
    return d->textContains(text.data(), text.size(), encoding);
}

qint64 WordMatcher::FilesRead() const { return d->filesRead; }

void WordMatcher::SetCancelFlag(const std::atomic<bool> *cancel) { d->cancel = cancel; }

int ThreadCount()
{
    const int set = g_threads.load();
    if (set > 0) return set;
    return std::max(1, int(std::thread::hardware_concurrency()));
}

void SetThreadCount(int threads) { g_threads = std::max(0, threads); }

struct ScanPool::State {
    QStringList words;
    const std::atomic<bool> *cancel = nullptr;
    int threads = 1;

    std::mutex lock;
    std::condition_variable more;     // paths added, or no more to come
    std::condition_variable finished; // a worker ended
    // The paths as file-system bytes, a batch to a block, each path ended by a zero byte: a
    // search lists tens of thousands of files, and a string for each would cost more to make and
    // to free than the listing itself. A block is never changed once handed over, so the views
    // stay valid while more are added.
    std::deque<QByteArray> blocks;
    std::deque<QByteArrayView> paths;
    std::deque<char> hits;
    std::deque<char> settled;         // the file's answer is in (set under the lock)
    QByteArray pendingBytes;          // added, not yet handed to the threads (the adder's own)
    std::vector<std::pair<qsizetype, qsizetype>> pending; // start and length in pendingBytes

    void handOver()
    {
        blocks.push_back(std::move(pendingBytes));
        const char *base = blocks.back().constData();
        for (const auto &[start, length] : pending) {
            paths.push_back(QByteArrayView(base + start, length));
            hits.push_back(0);
            settled.push_back(0);
        }
        pendingBytes = QByteArray();
        pending.clear();
    }

    // Hands the pending paths to the threads in one step: waking a thread per path would cost
    // more than the path's reading.
    void flush()
    {
        if (pending.empty()) return;
        {
            const std::lock_guard<std::mutex> guard(lock);
            handOver();
            while (threads > 1 && int(pool.size()) < threads && qsizetype(pool.size()) < qsizetype(paths.size())) {
                ++running;
                pool.emplace_back([this] { work(); });
            }
        }
        more.notify_all();
    }
    qsizetype next = 0;
    bool closed = false;
    bool abandoned = false; // the answers are no longer wanted (the listing failed)
    int running = 0;

    std::atomic<qint64> done{0};
    std::atomic<qint64> filesRead{0};
    // The first unreadable file in the list's order decides the error; files after it need not
    // be read any more.
    qsizetype errorAt = -1;
    std::exception_ptr error;
    std::vector<std::thread> pool;

    bool canceled() const { return cancel && cancel->load(std::memory_order_relaxed); }

    void work()
    {
        WordMatcher matcher(words);
        matcher.SetCancelFlag(cancel);
        qint64 counted = 0;
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            more.wait(guard, [this] { return next < qsizetype(paths.size()) || closed || canceled(); });
            if (abandoned || canceled() || next >= qsizetype(paths.size())) break;
            const qsizetype i = next++;
            const QByteArrayView path = paths[size_t(i)];
            char &hit = hits[size_t(i)];
            const bool skip = errorAt >= 0 && i > errorAt;
            guard.unlock();
            std::exception_ptr failed;
            if (!skip) {
                try {
                    // The block holds a zero byte after every path, as the file calls need.
                    hit = matcher.NativeFileContainsWords(QByteArray::fromRawData(path.data(), path.size())) ? 1 : 0;
                } catch (...) {
                    failed = std::current_exception();
                }
            }
            const qint64 read = matcher.FilesRead();
            filesRead += read - counted;
            counted = read;
            ++done;
            guard.lock();
            settled[size_t(i)] = 1;
            if (failed && (errorAt < 0 || i < errorAt)) {
                errorAt = i;
                error = failed;
            }
        }
        --running;
        finished.notify_all();
    }
};

ScanPool::ScanPool(const QStringList &words, const std::atomic<bool> *cancel) : s(new State)
{
    s->words = words;
    s->cancel = cancel;
    s->threads = ThreadCount();
}

ScanPool::~ScanPool()
{
    {
        const std::lock_guard<std::mutex> guard(s->lock);
        s->closed = true;
        s->abandoned = true;
    }
    s->more.notify_all();
    for (std::thread &t : s->pool) t.join();
}

void ScanPool::Add(const QString &path)
{
    // A path the file system cannot name (one holding a zero) is kept as it is encoded and then
    // found to hold nothing.
    const QByteArray native = QFile::encodeName(path);
    if (s->pendingBytes.isNull()) s->pendingBytes.reserve(s->paths.empty() ? 4096 : 64 * 1024);
    s->pending.emplace_back(s->pendingBytes.size(), native.size());
    s->pendingBytes.append(native);
    s->pendingBytes.append('\0');
    // The threads start with the first files, while the rest are still being listed.
    if (s->pending.size() >= (s->paths.empty() ? 16 : 256)) s->flush();
}

std::vector<char> ScanPool::Finish(const ScanTick &tick, const FirstHit &firstHit)
{
    if (s->threads <= 1) {
        if (!s->pending.empty()) s->handOver();
    } else {
        s->flush();
    }
    const qsizetype n = qsizetype(s->paths.size());
    if (s->threads <= 1) {
        // One thread: the calling one, with the ticks between files.
        WordMatcher matcher(s->words);
        matcher.SetCancelFlag(s->cancel);
        for (qsizetype i = 0; i < n; ++i) {
            if (s->canceled()) break;
            const QByteArrayView path = s->paths[size_t(i)];
            s->hits[size_t(i)] = matcher.NativeFileContainsWords(QByteArray::fromRawData(path.data(), path.size())) ? 1 : 0;
            if (tick) tick(matcher.FilesRead(), i + 1);
        }
        return std::vector<char>(s->hits.begin(), s->hits.end());
    }
    {
        std::unique_lock<std::mutex> guard(s->lock);
        s->closed = true;
        s->more.notify_all();
        // Until the first hit is known the answers are looked at often, so that the caller can
        // start showing it while the rest are read; the ticks keep their own pace.
        bool told = !firstHit;
        qsizetype first = 0; // every file before it read, none holding the words
        QElapsedTimer sinceTick;
        sinceTick.start();
        while (s->running > 0) {
            if (!told) {
                const auto failedBy = [&](qsizetype i) { return s->errorAt >= 0 && i >= s->errorAt; };
                while (first < n && s->settled[size_t(first)] && !s->hits[size_t(first)] && !failedBy(first)) ++first;
                if (first >= n || failedBy(first) || s->canceled()) {
                    told = true; // no hit to tell of, or the scan ends in an error
                } else if (s->settled[size_t(first)]) {
                    told = true;
                    guard.unlock();
                    firstHit(first);
                    guard.lock();
                    continue;
                }
            }
            s->finished.wait_for(guard, std::chrono::milliseconds(told ? 50 : 1));
            if (s->running > 0 && tick && sinceTick.elapsed() >= 50) {
                sinceTick.restart();
                guard.unlock();
                tick(s->filesRead.load(), s->done.load());
                guard.lock();
            }
        }
    }
    for (std::thread &t : s->pool) t.join();
    s->pool.clear();
    if (s->error) std::rethrow_exception(s->error);
    if (tick) tick(s->filesRead.load(), s->done.load());
    return std::vector<char>(s->hits.begin(), s->hits.end());
}

std::vector<char> FilesContainingWords(const QStringList &words, const QStringList &paths,
                                       const std::atomic<bool> *cancel, const ScanTick &tick,
                                       const FirstHit &firstHit)
{
    ScanPool pool(words, cancel);
    for (const QString &p : paths) pool.Add(p);
    return pool.Finish(tick, firstHit);
}

std::vector<QByteArray> SpacedCharacters(const QString &word, bool gbk)
{
    const QList<uint> han = hanCharacters(word);
    return han.isEmpty() ? std::vector<QByteArray>() : spacedCharacters(han, gbk);
}

qsizetype SpacedWordEnd(const char *data, qsizetype size, qsizetype at, const std::vector<QByteArray> &chars, bool gbk)
{
    const std::vector<QByteArray> &blanks = blanksOf(gbk ? InGbk : InUtf8);
    if (chars.empty() || at < 0 || at + chars.front().size() > size
        || std::memcmp(data + at, chars.front().constData(), size_t(chars.front().size())) != 0)
        return -1;
    qsizetype p = at + chars.front().size();
    for (size_t k = 1; k < chars.size(); ++k) {
        const QByteArray &c = chars[k];
        for (int gap = 0;; ++gap) {
            if (p + c.size() <= size && std::memcmp(data + p, c.constData(), size_t(c.size())) == 0) break;
            if (gap == kMaxGap) return -1;
            qsizetype skip = 0;
            for (const QByteArray &b : blanks)
                if (p + b.size() <= size && std::memcmp(data + p, b.constData(), size_t(b.size())) == 0) skip = b.size();
            if (!skip) return -1;
            p += skip;
        }
        p += c.size();
    }
    return p;
}

void WordMatcher::SetScanOptionsForTesting(bool hyperscan, qsizetype window)
{
    g_useHyperscan = hyperscan;
    g_window = window;
}

} // namespace FullText
