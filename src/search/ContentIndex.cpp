#include "search/ContentIndex.h"

#include <atomic>

#include <QCryptographicHash>

#include <QStandardPaths>

#include "library/FileStamps.h"
#include "search/FullTextMatch.h"
#include "search/PdfText.h"
#include "search/ScanText.h"
#include "storage/Encoding.h"
#include "storage/FolderOps.h"
#include "storage/LawPaths.h"
#include "storage/PageText.h"
#include "storage/TextCodec.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sqlite3.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <map>
#include <queue>
#include <set>
#include <string>

namespace FullText {

namespace {

// 4: a page's terms are those of its visible text; a document's segment is kept, for compacting.
// 6: pairs across blanks between two characters of more than one byte (spaced headings).
constexpr int kFormat = 6;

// Guards the enabled flag and the registry.
std::mutex g_registryLock;
bool g_enabled = false;
std::map<QString, std::shared_ptr<ContentIndex>> g_registry;
std::atomic<qint64> g_batchBytes{96'000'000}; // about four bytes of memory per byte of text
// Called by writeSegment() with false just before a commit, and with true after one that
// succeeded.
std::function<void(int, bool)> g_stepHook;

// Work for the index runs below the user's own.
void lowerPriority() { ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 10); }

// ---- terms ---------------------------------------------------------------------------------

// A character is at most four bytes, a term at most two characters; no term holds a zero byte, so
// its bytes read as one big-endian number name it uniquely.
struct Char {
    // The character's bytes as one big-endian number: "法" in UTF-8 is E6 B3 95, so value is
    // 0xE6B395 and length is 3.
    quint64 value;
    int length;
};

// Blanks and control characters are no terms and part the characters around them: "a b" gives a
// and b but no pair.
inline bool breaksTerms(const Char &c) { return c.length == 1 && c.value <= 0x20; }

// A blank that the matcher skips between the characters of a Chinese word (space, tab, U+3000, and
// in UTF-8 the no-break space): two characters on either side of a run of them also make a pair,
// so that "通　　知" is a candidate for "通知". Never a line break.
inline bool gapsTerms(const Char &c, bool utf8)
{
    if (c.length == 1) return c.value == 0x20 || c.value == 0x09;
    return utf8 ? (c.value == 0xE38080 || c.value == 0xC2A0) : c.value == 0xA1A1;
}

// The length a first byte promises; 0 for one that cannot start a UTF-8 character. The bytes that
// follow are checked by the caller.
int utf8Length(unsigned char b)
{
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// The characters of a text in one reading, up to its first zero byte, handed to `onChar`.
template <typename Emit>
void forEachChar(const char *data, qsizetype size, bool utf8, Emit &&onChar)
{
    qsizetype i = 0;
    while (i < size) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        if (b == 0) return;
        qsizetype len = 1;
        if (utf8) {
            const int want = utf8Length(b);
            // A character cut off by the end of the text is taken as single bytes, so nothing past
            // the end is read.
            if (want > 1 && i + want <= size) {
                len = want;
                // A wrong following byte takes the length back to 1, and the walk tries again at
                // the next byte: E6 41 gives E6 alone and then the letter A.
                for (int k = 1; k < want; ++k)
                    if ((static_cast<unsigned char>(data[i + k]) & 0xC0) != 0x80) len = 1;
            }
        } else {
            len = Encoding::GbkCharLength(data, size, i);
        }
        quint64 v = 0;
        for (qsizetype k = 0; k < len; ++k) v = (v << 8) | static_cast<unsigned char>(data[i + k]);
        onChar(Char{v, int(len)});
        i += len;
    }
}

void sortUnique(std::vector<quint64> &v);

void appendTerms(const char *data, qsizetype size, bool utf8, std::vector<quint64> &out)
{
    Char prev{0, 0};
    Char bridge{0, 0}; // the character before the current run of blanks, when of several bytes
    bool inGap = false;
    // A huge file has far fewer distinct terms than characters: folded now and then, its list stays
    // small.
    size_t foldAt = std::max<size_t>(out.size() * 2, size_t(1) << 22);
    forEachChar(data, size, utf8, [&](const Char &c) {
        if (out.size() >= foldAt) {
            sortUnique(out);
            foldAt = std::max<size_t>(out.size() * 2, size_t(1) << 22);
        }
        // A superset of the matcher's spaced words (any characters of several bytes, any run length):
        // the index only has to keep every document that may hold one.
        if (gapsTerms(c, utf8)) {
            if (!inGap) bridge = prev.length >= 2 && !gapsTerms(prev, utf8) ? prev : Char{0, 0};
            inGap = true;
        } else if (inGap) {
            inGap = false;
            if (bridge.length && c.length >= 2) out.push_back((bridge.value << (8 * c.length)) | c.value);
        }
        // A byte that is no whole UTF-8 character is never part of a word found in that reading.
        if (breaksTerms(c) || (utf8 && c.length == 1 && c.value >= 0x80)) {
            prev.length = 0;
            return;
        }
        out.push_back(c.value);
        if (prev.length) out.push_back((prev.value << (8 * c.length)) | c.value);
        prev = c;
    });
}

// With both readings the terms share one list. A term of one reading that happens to equal one of
// the other can only make a file be read needlessly.
void appendTerms(const char *data, qsizetype size, ContentIndex::Readings r, std::vector<quint64> &out)
{
    // Cut before either reading starts, so that a character of several bytes cannot take in the
    // zero byte or anything after it.
    const void *zero = std::memchr(data, 0, size_t(size));
    if (zero) size = static_cast<const char *>(zero) - data;
    if (r != ContentIndex::Readings::Utf8) appendTerms(data, size, false, out);
    if (r != ContentIndex::Readings::Gbk) appendTerms(data, size, true, out);
}

// Ascending order without repeats is what writeSegment() needs of each document's terms for its
// binary search and merge.
void sortUnique(std::vector<quint64> &v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Text that declares no encoding is indexed in both readings, since it may be either.
ContentIndex::Readings readingsOf(Encoding::Kind kind)
{
    switch (kind) {
    case Encoding::Kind::Utf8: return ContentIndex::Readings::Utf8;
    case Encoding::Kind::Gbk:
    case Encoding::Kind::Other: return ContentIndex::Readings::Gbk;
    case Encoding::Kind::Undeclared: break;
    }
    return ContentIndex::Readings::Both;
}

// The terms that a text holding the word (on the matcher's character boundaries) must hold: its
// pairs, or its characters when it has no pair. Empty: the word says nothing the index can use.
std::vector<quint64> wordTerms(const QByteArray &bytes, bool utf8)
{
    std::vector<Char> chars;
    forEachChar(bytes.constData(), bytes.size(), utf8, [&](const Char &c) { chars.push_back(c); });
    // A last byte that is no whole UTF-8 character may be the start of a longer one in the text.
    if (utf8 && !chars.empty() && chars.back().length == 1 && chars.back().value >= 0x80) chars.pop_back();
    std::vector<quint64> pairs, singles;
    // Must be the same test as in appendTerms(): a pair made here that is not made for documents
    // would rule out files that do hold the word.
    const auto breaks = [&](const Char &c) { return breaksTerms(c) || (utf8 && c.length == 1 && c.value >= 0x80); };
    for (size_t i = 0; i < chars.size(); ++i) {
        if (breaks(chars[i])) continue;
        singles.push_back(chars[i].value);
        if (i > 0 && !breaks(chars[i - 1]))
            pairs.push_back((chars[i - 1].value << (8 * chars[i].length)) | chars[i].value);
    }
    // A pair implies both its characters, so the singles add little once there is one. For "ab c"
    // only ab is asked for and c is left to the matcher: a weaker filter, but one that drops no
    // file holding the word.
    std::vector<quint64> &out = pairs.empty() ? singles : pairs;
    sortUnique(out);
    return out;
}

// ---- a document's files, as the matcher reads them -----------------------------------------

// Walks the files of one document: the file, and for a page every page of its companion folder
// (and of theirs); for a PDF its cached text. Sums up their sizes and times in a signature, and
// when `terms` is given reads them and collects their terms.
class DocumentWalk {
public:
    // One object serves one document, as the signature and the visited folders add up. Without
    // `terms` no document text is read and just the signature is made.
    DocumentWalk(std::vector<quint64> *terms, const std::atomic<bool> *cancel) : m_terms(terms), m_cancel(cancel) {}

    quint64 signature = 1469598103934665603ULL;
    bool always = false; // the index cannot speak for this document: it is always read
    FileStamps::Stamp stamp; // of the document's content file, when its terms were read

    void document(const QByteArray &path)
    {
        // The whole path: a library copied elsewhere (its index with it) is indexed anew.
        mix(path.constData(), size_t(path.size()));
        const QByteArray ext = UpperExtension(path);
        struct stat st;
        if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
            mixNumber(0xDEAD);
            return;
        }
        mixStat(st);
        if (m_terms) {
            // What the catalogue's stamp describes: a page's original where one is kept.
            const QString file = QFile::decodeName(path);
            const QString content = FileStamps::ContentFile(file);
            stamp = content == file ? FileStamps::Stamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec)}
                                    : FileStamps::Of(content);
        }
        if (ext == ".PDF" || ScanText::IsPictureExtension(ext)) { // scans: recognised text
            pdf(path);
            return;
        }
        const bool page = IsPageExtension(ext);
        if (!page && ext != ".TXT" && ext != ".INI") return;
        if (m_terms) readText(path, page);
        if (page) companion(path);
    }

private:
    void mix(const void *data, size_t size)
    {
        const auto *p = static_cast<const unsigned char *>(data);
        for (size_t i = 0; i < size; ++i) {
            signature ^= p[i];
            signature *= 1099511628211ULL;
        }
    }
    void mixNumber(qint64 n) { mix(&n, sizeof n); }
    // Size and time stand in for the content. The nanoseconds tell apart two saves of equal size
    // within one second.
    void mixStat(const struct stat &st)
    {
        mixNumber(qint64(st.st_size));
        mixNumber(qint64(st.st_mtim.tv_sec));
        mixNumber(qint64(st.st_mtim.tv_nsec));
    }

    bool load(const QByteArray &path)
    {
        // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the fstat() below
        // then turns away what is not a regular file.
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return false;
        struct stat st;
        bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        m_text.clear();
        if (ok) {
            // One byte more than the size, so that the end shows without growing the buffer: for
            // 100 bytes the first read fills 100 of 101 and the second returns 0. A file that has
            // grown meanwhile doubles the buffer.
            m_text.resize(size_t(st.st_size) + 1);
            size_t length = 0;
            for (;;) {
                if (length == m_text.size()) m_text.resize(m_text.size() * 2);
                const ssize_t r = ::read(fd, m_text.data() + length, m_text.size() - length);
                if (r == 0) break;
                if (r < 0) {
                    if (errno == EINTR) continue;
                    ok = false;
                    break;
                }
                length += size_t(r);
            }
            m_text.resize(length);
        }
        ::close(fd);
        return ok;
    }

    void readText(const QByteArray &path, bool page)
    {
        // A file that cannot be read is read by the search, which then says so.
        if (!load(path)) {
            always = true;
            return;
        }
        const QByteArrayView bytes(m_text.data(), qsizetype(m_text.size()));
        const Encoding::Kind encoding = Encoding::Declared(bytes, page);
        QByteArrayView text = bytes;
        if (page) {
            // A page's terms are those of the text the reader sees, as the matcher reads it.
            m_pageText.resize(m_text.size() + 1);
            text = QByteArrayView(m_pageText.data(),
                                  PageText::Extract(bytes.data(), bytes.size(), encoding, m_pageText.data()));
        }
        appendTerms(text.data(), text.size(), readingsOf(encoding), *m_terms);
    }

    void pdf(const QByteArray &path)
    {
        if (!m_terms) return;
        const QString file = QFile::decodeName(path);
        const QString cached = ScanText::TextFile(file, m_cancel);
        if (!ScanText::IsSettled(file)) {
            always = true; // no answer yet (the tool could not run): the search tries again
            return;
        }
        if (cached.isEmpty()) return;
        if (!load(QFile::encodeName(cached))) {
            always = true;
            return;
        }
        const QByteArrayView text(m_text.data(), qsizetype(m_text.size()));
        appendTerms(text.data(), text.size(), readingsOf(Encoding::Declared(text, false)), *m_terms);
    }

    void companion(const QByteArray &pagePath)
    {
        const QByteArray folder = CompanionFolder(pagePath);
        struct stat st;
        // lstat() does not follow links, so a link in the folder's place counts as no folder. The
        // marker makes the signature change when a real folder appears.
        if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            mixNumber(0xF01DE5);
            return;
        }
        mix(folder.constData(), size_t(folder.size()));
        mixStat(st);
        // Device and inode name a folder whatever path led to it. One met again is not walked a
        // second time, which ends the recursion when pages lead back to it.
        if (!m_visited.insert({st.st_dev, st.st_ino}).second) return;
        std::vector<QByteArray> pages;
        if (!ListCompanionPages(folder, pages)) return;
        // A directory lists its entries in no fixed order, and the signature depends on the order
        // in which they are mixed in.
        std::sort(pages.begin(), pages.end());
        for (const QByteArray &page : pages) {
            struct stat ps;
            if (::stat(page.constData(), &ps) != 0 || !S_ISREG(ps.st_mode)) continue;
            mix(page.constData(), size_t(page.size()));
            mixStat(ps);
            if (m_terms) readText(page, true);
            companion(page);
        }
    }

    std::vector<quint64> *m_terms;
    const std::atomic<bool> *m_cancel;
    std::vector<char> m_text;
    std::vector<char> m_pageText;
    std::set<std::pair<dev_t, ino_t>> m_visited;
};

QByteArray documentNativePath(const QString &lawDir, const IndexRows &rows, size_t i)
{
    return QFile::encodeName(LawPaths::documentPath(lawDir, rows.path(i), rows.fileName(i)));
}

// ---- posting lists -------------------------------------------------------------------------

void putVarint(std::string &out, quint64 v)
{
    // Seven bits to a byte, the lowest first; the high bit says that more follow. 300 becomes AC
    // 02: 300 & 7F is 2C, with the high bit AC, and 300 >> 7 is 2.
    while (v >= 0x80) {
        out.push_back(char((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(char(v));
}

// Each stored number is the distance from the one before, starting at `base`: with base 100 the
// bytes 0, 2, 5 give 100, 102, 107. Results are added to `out`, which lets MayContain() gather one
// list over several segments.
void decodeInto(const unsigned char *p, int size, quint32 base, std::vector<quint32> &out)
{
    quint32 current = base;
    int i = 0;
    while (i < size) {
        quint64 v = 0;
        int shift = 0;
        while (i < size) {
            const unsigned char b = p[i++];
            v |= quint64(b & 0x7F) << shift;
            shift += 7;
            if (!(b & 0x80)) break;
        }
        current += quint32(v);
        out.push_back(current);
    }
}

// Owns a prepared statement for one scope. A failed prepare leaves it null, which callers test and
// which finalizing accepts. It has to be gone before its connection is closed.
struct Statement {
    sqlite3_stmt *s = nullptr;
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) s = nullptr;
    }
    ~Statement() { sqlite3_finalize(s); }
    explicit operator bool() const { return s != nullptr; }
};

bool exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// A text column as it is stored (the text first: the length is that of the text's form).
QByteArrayView columnUtf8(sqlite3_stmt *s, int column)
{
    const char *text = reinterpret_cast<const char *>(sqlite3_column_text(s, column));
    return {text, qsizetype(sqlite3_column_bytes(s, column))};
}

} // namespace

// ---- the catalogue's rows ---------------------------------------------------------------------

void IndexRows::reserve(size_t rows, size_t textBytes)
{
    m_rows.reserve(rows);
    m_text.reserve(textBytes);
}

void IndexRows::addUtf8(qint64 id, QByteArrayView path, QByteArrayView fileName, bool stampRead, qint64 stampSize,
                        qint64 stampTime)
{
    m_rows.push_back({id, stampSize, stampTime, quint64(m_text.size()), quint32(path.size()), quint32(fileName.size()), stampRead});
    // A view of nothing may have no address at all.
    if (!path.isEmpty()) m_text.append(path.data(), size_t(path.size()));
    if (!fileName.isEmpty()) m_text.append(fileName.data(), size_t(fileName.size()));
}

void IndexRows::add(qint64 id, const QString &path, const QString &fileName, bool stampRead, qint64 stampSize,
                    qint64 stampTime)
{
    addUtf8(id, QByteArrayView(path.toUtf8()), QByteArrayView(fileName.toUtf8()), stampRead, stampSize, stampTime);
}

void IndexRows::add(const IndexRows &from, size_t i)
{
    const Row &r = from.m_rows[i];
    addUtf8(r.id, from.pathUtf8(i), from.fileNameUtf8(i), r.stampRead, r.stampSize, r.stampTime);
}

void IndexRows::append(const IndexRows &from)
{
    const quint64 shift = m_text.size();
    m_text.append(from.m_text);
    for (Row r : from.m_rows) {
        r.at += shift;
        m_rows.push_back(r);
    }
}

void IndexRows::release()
{
    std::vector<Row>().swap(m_rows);
    std::string().swap(m_text);
}

quint64 IndexRows::NameKey(QByteArrayView pathUtf8, QByteArrayView fileNameUtf8)
{
    // The folder's length goes in too: "a" + "bc" is not "ab" + "c".
    return quint64(qHashMulti(0x5a56, pathUtf8.size(), pathUtf8, fileNameUtf8));
}

// ---- the index -----------------------------------------------------------------------------

struct Entry {
    qint64 lawid;
    quint64 nameKey; // of the folder and file name it was made under
    quint64 signature;
    FileStamps::Stamp stamp; // of the file the entry was made from
    quint32 docno;
    bool always;
};

// The live documents in the order of their catalogue IDs: a million take some 48 MB, and a
// change is one pass over them.
class EntryTable {
public:
    const Entry *find(qint64 lawid) const
    {
        const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), lawid,
                                         [](const Entry &e, qint64 id) { return e.lawid < id; });
        return it != m_entries.end() && it->lawid == lawid ? &*it : nullptr;
    }
    size_t size() const { return m_entries.size(); }
    std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

    // From entries in any order; of two with one ID the later one holds.
    static std::shared_ptr<const EntryTable> Of(std::vector<Entry> entries)
    {
        std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.lawid < b.lawid; });
        size_t kept = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (kept > 0 && entries[kept - 1].lawid == entries[i].lawid) entries[kept - 1] = entries[i];
            else entries[kept++] = entries[i];
        }
        entries.resize(kept);
        auto table = std::make_shared<EntryTable>();
        table->m_entries = std::move(entries);
        return table;
    }
    // This table without the entries of `removed` and with `added` (which hold over any of the same ID).
    std::shared_ptr<const EntryTable> Changed(std::vector<qint64> removed, std::vector<Entry> added) const
    {
        std::sort(removed.begin(), removed.end());
        const std::shared_ptr<const EntryTable> extra = Of(std::move(added));
        auto table = std::make_shared<EntryTable>();
        table->m_entries.reserve(m_entries.size() + extra->size());
        auto a = m_entries.begin();
        auto b = extra->m_entries.begin();
        while (a != m_entries.end() || b != extra->m_entries.end()) {
            if (b == extra->m_entries.end() || (a != m_entries.end() && a->lawid < b->lawid)) {
                if (!std::binary_search(removed.begin(), removed.end(), a->lawid)) table->m_entries.push_back(*a);
                ++a;
            } else {
                if (a != m_entries.end() && a->lawid == b->lawid) ++a;
                table->m_entries.push_back(*b++);
            }
        }
        return table;
    }

private:
    std::vector<Entry> m_entries;
};

struct Snapshot {
    std::shared_ptr<const EntryTable> byLaw = std::make_shared<EntryTable>();
    std::vector<quint32> segments; // their first document numbers, in order
};

struct ContentIndex::Impl {
    QString lawDir;
    QByteArray file;
    sqlite3 *writer = nullptr;
    std::mutex readLock;
    sqlite3 *reader = nullptr;
    std::mutex snapshotLock;
    std::shared_ptr<const Snapshot> snapshot = std::make_shared<Snapshot>();
    quint32 nextDocno = 1;
    bool broken = false;
    std::atomic<bool> damaged{false};
    // What the user is told once about the index (a link at its place), and whether it was.
    std::mutex noticeLock;
    QString notice;
    bool noticeTaken = false;
    std::atomic<bool> *stop = nullptr;
    Stats stats;
    std::mutex seenLock;
    std::vector<SeenStamp> seen;

    ~Impl() { close(); }
    // The reader is closed under readLock, so that a search in progress finishes with it first.
    void close()
    {
        if (writer) sqlite3_close(writer);
        writer = nullptr;
        const std::lock_guard<std::mutex> lock(readLock);
        if (reader) sqlite3_close(reader);
        reader = nullptr;
    }

    std::shared_ptr<const Snapshot> current()
    {
        const std::lock_guard<std::mutex> lock(snapshotLock);
        return snapshot;
    }

    bool open();
    bool placeIsSafe();
    bool openFile(bool fresh);
    bool loadSnapshot();
    void pass(const IndexRows &rows, bool whole);
    // Indexes the documents rows[which[k]] anew.
    bool indexRows(const IndexRows &rows, const std::vector<size_t> &which, std::vector<qint64> gone);
    // The live documents as the index has them (for looking at their files again).
    IndexRows liveRows();
    // What a pass held is given back to the system.
    void releaseMemory();
    // Merges the small segments into one once there are `atLeast` of them.
    bool mergeSmallSegments(size_t atLeast);
    bool compactSegments();
    bool writeSegment(const IndexRows &rows, std::vector<std::vector<quint64>> &terms,
                      const std::vector<quint64> &signatures, const std::vector<char> &always,
                      const std::vector<FileStamps::Stamp> &stamps, const std::vector<qint64> &gone);
};

// The index's folder and files are written and removed only where they are what they seem: a link
// or a non-folder at ".zvindex", or a link or odd entry in place of one of its files, would take
// those writes and removals outside the library. Such a place is refused, and the user told once.
bool ContentIndex::Impl::placeIsSafe()
{
    const QString folder = ContentIndex::FolderFor(lawDir);
    const QByteArray native = QFile::encodeName(folder);
    struct stat st;
    QString trouble;
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT) return false;
        // Made here (with the library folder's group rights), never through a link: the library
        // folder itself was checked to be a folder.
        if (!FolderOps::MakeFolderPath(folder)) return false;
        if (::lstat(native.constData(), &st) != 0) return false;
    }
    if (S_ISLNK(st.st_mode)) {
        trouble = QStringLiteral("内容索引的文件夹“%1”是一个符号链接，程序不通过链接写入文件。");
    } else if (!S_ISDIR(st.st_mode)) {
        trouble = QStringLiteral("内容索引的位置“%1”不是一个文件夹。");
    } else {
        for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
            const QByteArray path = file + suffix;
            struct stat fs;
            if (::lstat(path.constData(), &fs) == 0 && !S_ISREG(fs.st_mode)) {
                trouble = QStringLiteral("内容索引的文件“%1”是一个符号链接或不是普通文件，程序不通过链接写入文件。");
                trouble = trouble.arg(QDir::toNativeSeparators(QFile::decodeName(path)));
                break;
            }
        }
    }
    if (trouble.isEmpty()) return true;
    if (trouble.contains(QLatin1String("%1"))) trouble = trouble.arg(QDir::toNativeSeparators(folder));
    const std::lock_guard<std::mutex> lock(noticeLock);
    if (notice.isEmpty())
        notice = trouble + QStringLiteral("全文检索不使用内容索引，逐个读取文件（结果不受影响，但较慢）。请删除它后重新启动程序。");
    return false;
}

bool ContentIndex::Impl::openFile(bool fresh)
{
    close();
    if (!placeIsSafe()) return false;
    if (fresh) {
        for (const char *suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(QFile::decodeName(file + suffix));
    }
    // Every clerk of a shared library reads and refreshes the one index.
    const bool made = !QFileInfo::exists(QFile::decodeName(file));
    if (sqlite3_open_v2(file.constData(), &writer, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return false;
    if (made) FolderOps::ShareLikeFolder(QFile::decodeName(file));
    sqlite3_busy_timeout(writer, 10000);
    // Pages freed by compacting are given back to the file system (set before the first table).
    if (!exec(writer, "pragma auto_vacuum=incremental; pragma page_size=8192; pragma journal_mode=wal; pragma synchronous=normal; "
                      "pragma cache_size=-65536; pragma journal_size_limit=16777216")
        || !exec(writer, "create table if not exists meta(k text primary key, v text);"
                         "create table if not exists docs(docno integer primary key, lawid integer not null, "
                         "path text not null, filename text not null, sig integer not null, always integer not null, "
                         "live integer not null, seg integer not null, ssize integer not null default -1, "
                         "smtime integer not null default 0);"
                         "create index if not exists docs_live on docs(live, lawid);"
                         // Which segment holds a document's postings: what compacting a segment drops.
                         "create index if not exists docs_seg on docs(seg, live);"
                         // Segment by segment: a new segment goes at the end, wherever its terms sort.
                         "create table if not exists postings(docno0 integer not null, term integer not null, "
                         "docs blob not null, primary key(docno0, term)) without rowid;"
                         "create table if not exists segments(docno0 integer primary key, documents integer not null);"))
        return false;
    {
        Statement q(writer, "select v from meta where k='format'");
        if (!q) return false;
        if (sqlite3_step(q.s) == SQLITE_ROW) {
            if (sqlite3_column_int(q.s, 0) != kFormat) return false;
        } else {
            Statement w(writer, "insert into meta(k, v) values('format', ?1)");
            sqlite3_bind_int(w.s, 1, kFormat);
            if (!w || sqlite3_step(w.s) != SQLITE_DONE) return false;
        }
    }
    const std::lock_guard<std::mutex> lock(readLock);
    if (sqlite3_open_v2(file.constData(), &reader, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(reader, 2000);
    return exec(reader, "pragma cache_size=-32768");
}

// Makes the index usable or returns false; run() calls it before each piece of work. A missing
// library folder does not set `broken`, so the next call tries again. A damaged or unreadable file
// is rebuilt from nothing, which leaves the snapshot empty and every document to be indexed.
bool ContentIndex::Impl::open()
{
    if (damaged.exchange(false) && writer) {
        // A read found the file damaged (a torn copy, a disk fault): made anew from nothing.
        if (!(openFile(true) && loadSnapshot())) {
            close();
            broken = true;
        }
        return !broken;
    }
    if (writer) return !broken;
    // The library folder itself is never made here.
    if (!QFileInfo(lawDir).isDir()) return false;
    // A file of another format, or one that cannot be read, is made anew.
    if (!(openFile(false) && loadSnapshot()) && !(openFile(true) && loadSnapshot())) {
        close();
        broken = true;
        return false;
    }
    return true;
}

IndexRows ContentIndex::Impl::liveRows()
{
    IndexRows out;
    Statement q(writer, "select lawid, path, filename from docs where live=1");
    if (!q) return out;
    while (sqlite3_step(q.s) == SQLITE_ROW)
        out.addUtf8(sqlite3_column_int64(q.s, 0), columnUtf8(q.s, 1), columnUtf8(q.s, 2), false, -1, 0);
    return out;
}

void ContentIndex::Impl::releaseMemory()
{
    // A pass over a large library leaves the index's page cache and the heap's arenas full of what
    // it no longer needs.
    if (writer) sqlite3_db_release_memory(writer);
    {
        const std::lock_guard<std::mutex> lock(readLock);
        if (reader) sqlite3_db_release_memory(reader);
    }
    malloc_trim(0);
}

bool ContentIndex::Impl::loadSnapshot()
{
    auto snap = std::make_shared<Snapshot>();
    Statement q(writer, "select docno, lawid, path, filename, sig, always, ssize, smtime from docs where live=1 order by docno");
    if (!q) return false;
    int rc;
    std::vector<Entry> entries;
    {
        Statement count(writer, "select count(*) from docs where live=1");
        if (count && sqlite3_step(count.s) == SQLITE_ROW) entries.reserve(size_t(std::max<sqlite3_int64>(0, sqlite3_column_int64(count.s, 0))));
    }
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
        Entry e;
        e.lawid = sqlite3_column_int64(q.s, 1);
        e.docno = quint32(sqlite3_column_int64(q.s, 0));
        e.nameKey = IndexRows::NameKey(columnUtf8(q.s, 2), columnUtf8(q.s, 3));
        e.signature = quint64(sqlite3_column_int64(q.s, 4));
        e.always = sqlite3_column_int(q.s, 5) != 0;
        e.stamp = {sqlite3_column_int64(q.s, 6), sqlite3_column_int64(q.s, 7)};
        entries.push_back(e);
    }
    if (rc != SQLITE_DONE) return false;
    snap->byLaw = EntryTable::Of(std::move(entries));
    sqlite3_db_release_memory(writer); // the pages of that one reading
    Statement seg(writer, "select docno0 from segments order by docno0");
    if (!seg) return false;
    while ((rc = sqlite3_step(seg.s)) == SQLITE_ROW) snap->segments.push_back(quint32(sqlite3_column_int64(seg.s, 0)));
    if (rc != SQLITE_DONE) return false;
    Statement m(writer, "select coalesce(max(docno), 0) from docs");
    if (!m || sqlite3_step(m.s) != SQLITE_ROW) return false;
    nextDocno = quint32(sqlite3_column_int64(m.s, 0)) + 1;
    const std::lock_guard<std::mutex> lock(snapshotLock);
    snapshot = snap;
    return true;
}

namespace {

// Runs `work(i)` for i in [0, n) on a pool of threads below the user's priority.
template <typename Work>
void inParallel(qsizetype n, const std::atomic<bool> *stop, Work &&work)
{
    // The shared counter gives each i to one thread, and slow items do not hold up a fixed share
    // of the rest. `work` runs on several threads at once, so it should write only to what belongs
    // to its own i.
    std::atomic<qsizetype> next{0};
    const int threads = int(std::max<qsizetype>(1, std::min<qsizetype>(ThreadCount(), n)));
    if (threads == 1) {
        for (qsizetype i = 0; i < n && !(stop && stop->load()); ++i) work(i);
        return;
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            lowerPriority();
            for (;;) {
                if (stop && stop->load()) return;
                // Once `stop` is set the items left are not done, so a caller that passes it must
                // test it before using the results.
                const qsizetype i = next.fetch_add(1);
                if (i >= n) return;
                work(i);
            }
        });
    }
    for (std::thread &t : pool) t.join();
}

} // namespace

void ContentIndex::Impl::pass(const IndexRows &rows, bool whole)
{
    QElapsedTimer timer;
    timer.start();
    std::shared_ptr<const Snapshot> snap = current();
    // Which documents must be indexed (anew): those the index lacks, has under another name, or
    // whose files changed.
    std::vector<char> needed(rows.size(), 0);
    inParallel(qsizetype(rows.size()), stop, [&](qsizetype i) {
        const Entry *it = snap->byLaw->find(rows.id(size_t(i)));
        if (!it || it->always || it->nameKey != rows.nameKey(size_t(i))) {
            needed[size_t(i)] = 1;
            return;
        }
        DocumentWalk walk(nullptr, stop);
        walk.document(documentNativePath(lawDir, rows, size_t(i)));
        needed[size_t(i)] = walk.signature != it->signature;
    });
    if (stop->load()) return;

    std::vector<qint64> gone; // documents no longer listed
    if (whole) {
        std::vector<qint64> listed(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) listed[i] = rows.id(i);
        std::sort(listed.begin(), listed.end());
        for (const Entry &e : *snap->byLaw)
            if (!std::binary_search(listed.begin(), listed.end(), e.lawid)) gone.push_back(e.lawid);
    }
    std::vector<size_t> todo;
    for (size_t i = 0; i < rows.size(); ++i)
        if (needed[i]) todo.push_back(i);
    std::vector<char>().swap(needed);
    snap.reset(); // the segments written below each make a snapshot of their own
    stats.lastPassIndexed = qint64(todo.size());
    if (!indexRows(rows, todo, gone)) return;
    stats.lastPassSeconds = timer.nsecsElapsed() / 1e9;
    // Where the catalogue's stamp is missing or says otherwise than the file the index read, the
    // program writes what the index saw.
    const std::shared_ptr<const Snapshot> after = current();
    std::vector<SeenStamp> found;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows.stampRead(i)) continue;
        const Entry *it = after->byLaw->find(rows.id(i));
        if (!it || !it->stamp.valid() || it->nameKey != rows.nameKey(i)) continue;
        if (rows.stampSize(i) == it->stamp.size && rows.stampTime(i) == it->stamp.mtime) continue;
        found.push_back({rows.id(i), rows.stampSize(i) >= 0, rows.stampSize(i), rows.stampTime(i), it->stamp.size, it->stamp.mtime});
    }
    if (!found.empty()) {
        const std::lock_guard<std::mutex> lock(seenLock);
        seen.insert(seen.end(), found.begin(), found.end());
    }
}

bool ContentIndex::Impl::indexRows(const IndexRows &rows, const std::vector<size_t> &which, std::vector<qint64> gone)
{
    // In segments of bounded size, each written in one transaction.
    const qint64 batchBytes = g_batchBytes.load();
    size_t start = 0;
    if (which.empty() && !gone.empty()) {
        std::vector<std::vector<quint64>> none;
        return writeSegment({}, none, {}, {}, {}, gone);
    }
    // The scans without recognised text yet, counted for the clerk while they are read.
    std::vector<char> scanPending(which.size(), 0);
    int planned = 0;
    for (size_t i = 0; i < which.size(); ++i) {
        const QByteArray path = documentNativePath(lawDir, rows, which[i]);
        const QByteArray ext = UpperExtension(path);
        if ((ext == ".PDF" || ScanText::IsPictureExtension(ext)) && !ScanText::IsSettled(QFile::decodeName(path))) {
            scanPending[i] = 1;
            ++planned;
        }
    }
    std::optional<ScanText::BackgroundRun> scanProgress;
    if (planned > 0) scanProgress.emplace(planned);
    while (start < which.size()) {
        if (stop->load()) return false;
        // The batch: as many documents as fit the budget, by their files' sizes as a guess.
        size_t end = start;
        qint64 guess = 0;
        while (end < which.size() && (end == start || guess < batchBytes) && end - start < 8192) {
            struct stat st;
            const QByteArray path = documentNativePath(lawDir, rows, which[end]);
            if (::stat(path.constData(), &st) == 0) guess += qint64(st.st_size) * (IsPageExtension(UpperExtension(path)) ? 2 : 1);
            ++end;
        }
        IndexRows batch;
        for (size_t i = start; i < end; ++i) batch.add(rows, which[i]);
        std::vector<std::vector<quint64>> terms(batch.size());
        std::vector<quint64> signatures(batch.size());
        std::vector<char> always(batch.size());
        std::vector<FileStamps::Stamp> stamps(batch.size());
        inParallel(qsizetype(batch.size()), stop, [&](qsizetype i) {
            DocumentWalk walk(&terms[size_t(i)], stop);
            walk.document(documentNativePath(lawDir, batch, size_t(i)));
            sortUnique(terms[size_t(i)]);
            terms[size_t(i)].shrink_to_fit();
            signatures[size_t(i)] = walk.signature;
            always[size_t(i)] = walk.always;
            stamps[size_t(i)] = walk.stamp;
            if (scanPending[start + size_t(i)])
                scanProgress->Finished(ScanText::RecognisedPages(QFile::decodeName(documentNativePath(lawDir, batch, size_t(i)))) > 0);
        });
        if (stop->load()) return false;
        if (!writeSegment(batch, terms, signatures, always, stamps, gone)) return false;
        gone.clear();
        start = end;
    }
    return true;
}

bool ContentIndex::Impl::writeSegment(const IndexRows &rows, std::vector<std::vector<quint64>> &terms,
                                      const std::vector<quint64> &signatures, const std::vector<char> &always,
                                      const std::vector<FileStamps::Stamp> &stamps, const std::vector<qint64> &gone)
{
    const std::shared_ptr<const Snapshot> snap = current();
    // The entries that end: of the documents no longer listed, and the earlier ones of these.
    std::vector<qint64> ending = gone;
    for (size_t i = 0; i < rows.size(); ++i) ending.push_back(rows.id(i));
    std::vector<quint32> dead;
    for (const qint64 id : ending) {
        if (const Entry *it = snap->byLaw->find(id)) dead.push_back(it->docno);
    }

    // The posting lists of the segment, term by term in order: the term space is cut into ranges,
    // one merged per thread from the documents' sorted terms.
    struct Row {
        quint64 term;
        std::string docs;
    };
    qint64 termCount = 0;
    for (const auto &t : terms) termCount += qint64(t.size());
    // A few documents are merged at once on this thread; many on several.
    const int parts = termCount < 2'000'000 ? 1 : std::max(1, std::min(ThreadCount(), 16));
    std::vector<quint64> cuts;
    {
        std::vector<quint64> sample;
        for (const auto &t : terms)
            for (size_t k = 0; k < t.size(); k += 97) sample.push_back(t[k]);
        std::sort(sample.begin(), sample.end());
        for (int p = 1; p < parts && !sample.empty(); ++p) cuts.push_back(sample[sample.size() * size_t(p) / size_t(parts)]);
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    }
    const size_t ranges = cuts.size() + 1;
    std::vector<std::vector<Row>> out(ranges);
    inParallel(qsizetype(ranges), nullptr, [&](qsizetype r) {
        const quint64 lo = r == 0 ? 0 : cuts[size_t(r) - 1];
        const bool last = size_t(r) == cuts.size();
        const quint64 hi = last ? 0 : cuts[size_t(r)];
        using Head = std::pair<quint64, quint32>; // term, document in the segment
        std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
        std::vector<size_t> pos(terms.size());
        for (size_t doc = 0; doc < terms.size(); ++doc) {
            const auto &t = terms[doc];
            pos[doc] = size_t(std::lower_bound(t.begin(), t.end(), lo) - t.begin());
            if (pos[doc] < t.size() && (last || t[pos[doc]] < hi)) heads.push({t[pos[doc]], quint32(doc)});
        }
        std::vector<Row> &rowsOut = out[size_t(r)];
        while (!heads.empty()) {
            const quint64 term = heads.top().first;
            Row row{term, {}};
            quint32 previous = 0;
            while (!heads.empty() && heads.top().first == term) {
                const quint32 doc = heads.top().second;
                heads.pop();
                putVarint(row.docs, doc - previous);
                previous = doc;
                const auto &t = terms[doc];
                if (++pos[doc] < t.size() && (last || t[pos[doc]] < hi)) heads.push({t[pos[doc]], doc});
            }
            rowsOut.push_back(std::move(row));
        }
    });
    for (auto &t : terms) std::vector<quint64>().swap(t);

    if (!exec(writer, "begin immediate")) return false;
    // Numbered inside the transaction: another program may have added documents meanwhile.
    quint32 base = nextDocno;
    {
        Statement m(writer, "select coalesce(max(docno), 0) + 1 from docs");
        if (m && sqlite3_step(m.s) == SQLITE_ROW) base = std::max(base, quint32(sqlite3_column_int64(m.s, 0)));
    }
    bool ok = true;
    {
        Statement kill(writer, "update docs set live=0 where docno=?1");
        Statement doc(writer, "insert into docs(docno, lawid, path, filename, sig, always, live, seg, ssize, smtime) "
                               "values(?1,?2,?3,?4,?5,?6,1,?7,?8,?9)");
        Statement post(writer, "insert into postings(docno0, term, docs) values(?1,?2,?3)");
        Statement segment(writer, "insert into segments(docno0, documents) values(?1,?2)");
        ok = kill && doc && post && segment;
        if (ok && !rows.empty()) {
            sqlite3_bind_int64(segment.s, 1, base);
            sqlite3_bind_int64(segment.s, 2, qint64(rows.size()));
            ok = sqlite3_step(segment.s) == SQLITE_DONE;
        }
        for (size_t i = 0; ok && i < dead.size(); ++i) {
            sqlite3_bind_int64(kill.s, 1, dead[i]);
            ok = sqlite3_step(kill.s) == SQLITE_DONE;
            sqlite3_reset(kill.s);
        }
        for (size_t i = 0; ok && i < rows.size(); ++i) {
            const QByteArrayView path = rows.pathUtf8(i);
            const QByteArrayView name = rows.fileNameUtf8(i);
            sqlite3_bind_int64(doc.s, 1, base + quint32(i));
            sqlite3_bind_int64(doc.s, 2, rows.id(i));
            sqlite3_bind_text(doc.s, 3, path.constData(), int(path.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(doc.s, 4, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(doc.s, 5, qint64(signatures[i]));
            sqlite3_bind_int(doc.s, 6, always[i] ? 1 : 0);
            sqlite3_bind_int64(doc.s, 7, base);
            sqlite3_bind_int64(doc.s, 8, stamps[i].size);
            sqlite3_bind_int64(doc.s, 9, stamps[i].mtime);
            ok = sqlite3_step(doc.s) == SQLITE_DONE;
            sqlite3_reset(doc.s);
        }
        for (const auto &range : out) {
            for (const Row &row : range) {
                if (!ok) break;
                sqlite3_bind_int64(post.s, 1, base);
                sqlite3_bind_int64(post.s, 2, qint64(row.term));
                sqlite3_bind_blob(post.s, 3, row.docs.data(), int(row.docs.size()), SQLITE_STATIC);
                ok = sqlite3_step(post.s) == SQLITE_DONE;
                sqlite3_reset(post.s);
            }
        }
    }
    static int written = 0;
    ++written;
    if (g_stepHook) g_stepHook(written, false);
    if (!ok || !exec(writer, "commit")) {
        exec(writer, "rollback");
        broken = true; // a full disk or the like: the index stays as it was, and stops here
        return false;
    }
    nextDocno = base + quint32(rows.size());

    if (g_stepHook) g_stepHook(written, true);
    // Keep the log file small once a large step is in the index file (small ones wait for the
    // engine's own checkpoint).
    if (termCount >= 2'000'000) sqlite3_wal_checkpoint_v2(writer, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    auto next = std::make_shared<Snapshot>(*snap);
    if (!rows.empty()) next->segments.push_back(base);
    std::vector<Entry> added;
    added.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        added.push_back(Entry{rows.id(i), rows.nameKey(i), signatures[i], stamps[i], base + quint32(i), always[i] != 0});
    next->byLaw = snap->byLaw->Changed(std::move(ending), std::move(added));
    const std::lock_guard<std::mutex> lock(snapshotLock);
    snapshot = next;
    return true;
}

// Documents added a few at a time leave many small segments, and a query looks into each: once
// there are many, they become one (without the documents no longer live).
bool ContentIndex::Impl::mergeSmallSegments(size_t atLeast)
{
    constexpr qint64 kSmall = 512;
    const std::shared_ptr<const Snapshot> snap = current();
    std::vector<quint32> small;
    {
        Statement q(writer, "select docno0 from segments where documents < ?1 order by docno0");
        if (!q) return false;
        sqlite3_bind_int64(q.s, 1, kSmall);
        while (sqlite3_step(q.s) == SQLITE_ROW) small.push_back(quint32(sqlite3_column_int64(q.s, 0)));
    }
    if (small.size() < std::max<size_t>(2, atLeast)) return true;
    QSet<quint32> live;
    for (const Entry &e : *snap->byLaw) live.insert(e.docno);

    std::map<quint64, std::vector<quint32>> merged;
    {
        Statement q(writer, "select term, docs from postings where docno0=?1");
        if (!q) return false;
        std::vector<quint32> list;
        for (const quint32 segment : small) {
            sqlite3_bind_int64(q.s, 1, segment);
            int rc;
            while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
                list.clear();
                decodeInto(static_cast<const unsigned char *>(sqlite3_column_blob(q.s, 1)), sqlite3_column_bytes(q.s, 1), segment, list);
                auto &out = merged[quint64(sqlite3_column_int64(q.s, 0))];
                for (const quint32 docno : list)
                    if (live.contains(docno)) out.push_back(docno);
            }
            sqlite3_reset(q.s);
            if (rc != SQLITE_DONE) return false;
            if (stop->load()) return false;
        }
    }
    const quint32 base = small.front();
    qint64 documents = 0;
    // Readers see the old segments or the new one, never neither.
    const std::lock_guard<std::mutex> readers(readLock);
    if (!exec(writer, "begin immediate")) return false;
    bool ok = true;
    {
        Statement drop(writer, "delete from postings where docno0=?1");
        Statement dropSegment(writer, "delete from segments where docno0=?1");
        Statement dropDead(writer, "delete from docs where seg=?1 and live=0");
        Statement move(writer, "update docs set seg=?1 where seg=?2");
        Statement post(writer, "insert into postings(docno0, term, docs) values(?1,?2,?3)");
        Statement segment(writer, "insert into segments(docno0, documents) values(?1,?2)");
        ok = drop && dropSegment && dropDead && move && post && segment;
        for (size_t i = 0; ok && i < small.size(); ++i) {
            sqlite3_bind_int64(drop.s, 1, small[i]);
            sqlite3_bind_int64(dropSegment.s, 1, small[i]);
            sqlite3_bind_int64(dropDead.s, 1, small[i]);
            sqlite3_bind_int64(move.s, 1, base);
            sqlite3_bind_int64(move.s, 2, small[i]);
            ok = sqlite3_step(drop.s) == SQLITE_DONE && sqlite3_step(dropSegment.s) == SQLITE_DONE
                 && sqlite3_step(dropDead.s) == SQLITE_DONE && sqlite3_step(move.s) == SQLITE_DONE;
            sqlite3_reset(drop.s);
            sqlite3_reset(dropSegment.s);
            sqlite3_reset(dropDead.s);
            sqlite3_reset(move.s);
        }
        QSet<quint32> kept;
        std::string blob;
        for (auto it = merged.begin(); ok && it != merged.end(); ++it) {
            std::vector<quint32> &list = it->second;
            if (list.empty()) continue;
            std::sort(list.begin(), list.end());
            blob.clear();
            quint32 previous = base;
            for (const quint32 docno : list) {
                putVarint(blob, docno - previous);
                previous = docno;
                kept.insert(docno);
            }
            sqlite3_bind_int64(post.s, 1, base);
            sqlite3_bind_int64(post.s, 2, qint64(it->first));
            sqlite3_bind_blob(post.s, 3, blob.data(), int(blob.size()), SQLITE_STATIC);
            ok = sqlite3_step(post.s) == SQLITE_DONE;
            sqlite3_reset(post.s);
        }
        documents = kept.size();
        if (ok) {
            sqlite3_bind_int64(segment.s, 1, base);
            sqlite3_bind_int64(segment.s, 2, documents);
            ok = sqlite3_step(segment.s) == SQLITE_DONE;
        }
    }
    if (!ok || !exec(writer, "commit")) {
        exec(writer, "rollback");
        return false;
    }
    auto next = std::make_shared<Snapshot>(*snap);
    const std::set<quint32> gone(small.begin(), small.end());
    std::vector<quint32> segments;
    for (const quint32 seg : next->segments)
        if (!gone.count(seg)) segments.push_back(seg);
    segments.push_back(base);
    std::sort(segments.begin(), segments.end());
    next->segments = std::move(segments);
    const std::lock_guard<std::mutex> lock(snapshotLock);
    snapshot = next;
    return true;
}

// Rewrites every segment of which more than an eighth are documents gone or indexed anew since
// (their postings dropped), and drops a segment left with none: under adds and deletes the index
// stays near the size of a fresh build.
bool ContentIndex::Impl::compactSegments()
{
    std::vector<std::pair<quint32, qint64>> due; // segment, live documents
    {
        Statement q(writer, "select s.docno0, s.documents, (select count(*) from docs d where d.seg=s.docno0 and d.live=1) "
                            "from segments s order by s.docno0");
        if (!q) return false;
        while (sqlite3_step(q.s) == SQLITE_ROW) {
            const qint64 documents = sqlite3_column_int64(q.s, 1);
            const qint64 live = sqlite3_column_int64(q.s, 2);
            if ((documents - live) * 8 > documents) due.emplace_back(quint32(sqlite3_column_int64(q.s, 0)), live);
        }
    }
    bool compacted = false;
    for (const auto &[seg, liveCount] : due) {
        if (stop->load()) return false;
        std::vector<quint32> live;
        {
            Statement q(writer, "select docno from docs where seg=?1 and live=1 order by docno");
            if (!q) return false;
            sqlite3_bind_int64(q.s, 1, seg);
            while (sqlite3_step(q.s) == SQLITE_ROW) live.push_back(quint32(sqlite3_column_int64(q.s, 0)));
        }
        std::vector<std::pair<quint64, std::string>> kept;
        {
            Statement q(writer, "select term, docs from postings where docno0=?1 order by term");
            if (!q) return false;
            sqlite3_bind_int64(q.s, 1, seg);
            std::vector<quint32> list;
            int rc;
            while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
                list.clear();
                decodeInto(static_cast<const unsigned char *>(sqlite3_column_blob(q.s, 1)), sqlite3_column_bytes(q.s, 1), seg, list);
                std::string blob;
                quint32 previous = seg;
                for (const quint32 docno : list) {
                    if (!std::binary_search(live.begin(), live.end(), docno)) continue;
                    putVarint(blob, docno - previous);
                    previous = docno;
                }
                if (!blob.empty()) kept.emplace_back(quint64(sqlite3_column_int64(q.s, 0)), std::move(blob));
            }
            if (rc != SQLITE_DONE) return false;
        }
        const std::lock_guard<std::mutex> readers(readLock);
        if (!exec(writer, "begin immediate")) return false;
        bool ok = true;
        {
            Statement drop(writer, "delete from postings where docno0=?1");
            Statement dropDead(writer, "delete from docs where seg=?1 and live=0");
            Statement post(writer, "insert into postings(docno0, term, docs) values(?1,?2,?3)");
            Statement count(writer, live.empty() ? "delete from segments where docno0=?1"
                                                 : "update segments set documents=?2 where docno0=?1");
            ok = drop && dropDead && post && count;
            if (ok) {
                sqlite3_bind_int64(drop.s, 1, seg);
                sqlite3_bind_int64(dropDead.s, 1, seg);
                sqlite3_bind_int64(count.s, 1, seg);
                if (!live.empty()) sqlite3_bind_int64(count.s, 2, qint64(live.size()));
                ok = sqlite3_step(drop.s) == SQLITE_DONE && sqlite3_step(dropDead.s) == SQLITE_DONE
                     && sqlite3_step(count.s) == SQLITE_DONE;
            }
            for (size_t i = 0; ok && i < kept.size(); ++i) {
                sqlite3_bind_int64(post.s, 1, seg);
                sqlite3_bind_int64(post.s, 2, qint64(kept[i].first));
                sqlite3_bind_blob(post.s, 3, kept[i].second.data(), int(kept[i].second.size()), SQLITE_STATIC);
                ok = sqlite3_step(post.s) == SQLITE_DONE;
                sqlite3_reset(post.s);
            }
        }
        if (!ok || !exec(writer, "commit")) {
            exec(writer, "rollback");
            return false;
        }
        compacted = true;
        if (live.empty()) {
            auto next = std::make_shared<Snapshot>(*current());
            std::erase(next->segments, seg);
            const std::lock_guard<std::mutex> lock(snapshotLock);
            snapshot = next;
        }
        (void)liveCount;
    }
    if (compacted) {
        exec(writer, "pragma incremental_vacuum");
        sqlite3_wal_checkpoint_v2(writer, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    return true;
}

// ---- public --------------------------------------------------------------------------------

std::shared_ptr<ContentIndex> ContentIndex::ForLibrary(const QString &lawDir)
{
    // Paths are made absolute and clean first, so that "lib" and "lib/" lead to the same index and
    // the file gets one worker in this program. The first call for a library starts its thread.
    // Null when the index is off or the path is empty.
    const std::lock_guard<std::mutex> lock(g_registryLock);
    if (!g_enabled || lawDir.isEmpty()) return nullptr;
    const QString key = QDir::cleanPath(QDir(lawDir).absolutePath());
    auto &slot = g_registry[key];
    if (!slot) slot = std::make_shared<ContentIndex>(key);
    return slot;
}

// Affects what ForLibrary() hands out from now on; an index already made keeps running until
// ShutdownAll() and its last holder let it go.
void ContentIndex::SetEnabled(bool enabled)
{
    const std::lock_guard<std::mutex> lock(g_registryLock);
    g_enabled = enabled;
}

bool ContentIndex::Enabled()
{
    const std::lock_guard<std::mutex> lock(g_registryLock);
    return g_enabled;
}

// The indexes are moved out of the registry first, because destroying one waits for its thread and
// should not hold up others at the registry's lock. One that a caller still holds lives on until
// released.
void ContentIndex::ShutdownAll()
{
    std::map<QString, std::shared_ptr<ContentIndex>> all;
    {
        const std::lock_guard<std::mutex> lock(g_registryLock);
        all.swap(g_registry);
    }
    all.clear();
}

// Zero or a negative number brings back the normal size.
void ContentIndex::SetBatchBytesForTesting(qint64 bytes) { g_batchBytes = bytes > 0 ? bytes : 96'000'000; }

void ContentIndex::SetStepHookForTesting(std::function<void(int segment, bool committed)> hook) { g_stepHook = std::move(hook); }

QString ContentIndex::FolderName() { return QStringLiteral(".zvindex"); }

namespace {
std::atomic<bool> g_perUser{false};
}

void ContentIndex::SetPerUser(bool perUser) { g_perUser = perUser; }

QString ContentIndex::FolderFor(const QString &lawDir)
{
    if (!g_perUser) return lawDir + QLatin1Char('/') + FolderName();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QByteArray key = QCryptographicHash::hash(QDir::cleanPath(QDir(lawDir).absolutePath()).toUtf8(),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(24);
    return (cache.isEmpty() ? QDir::tempPath() : cache) + QStringLiteral("/contentindex/") + QString::fromLatin1(key);
}

QString ContentIndex::FileFor(const QString &lawDir) { return FolderFor(lawDir) + QStringLiteral("/content.db"); }

ContentIndex::ContentIndex(QString lawDir) : m_lawDir(std::move(lawDir)), d(new Impl)
{
    d->lawDir = m_lawDir;
    d->file = QFile::encodeName(FileFor(m_lawDir));
    d->stop = &m_stop;
    // Started last, when the folder, the file name and the stop flag it uses are set.
    m_thread = std::thread([this] { run(); });
}

// The flag is set under the lock, so the worker cannot miss it between testing its condition and
// going to sleep. Joining waits for work in hand: parallel loops given the flag end after their
// current items, while a write in progress is finished.
ContentIndex::~ContentIndex()
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ContentIndex::post(int kind, IndexRows rows)
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (kind == 0) {
            m_refreshAll = true;
            m_allRows = std::move(rows);
        } else if (kind == 1) {
            m_noted.append(rows);
        } else {
            m_recheck = true;
        }
    }
    m_wake.notify_all();
}

void ContentIndex::Refresh(IndexRows rows)
{
    {
        const std::lock_guard<std::mutex> lock(m_feedLock);
        m_feed.release();
        m_feedAfter = -1; // a reading under way is overtaken
    }
    m_refreshRequested = true;
    post(0, std::move(rows));
}

void ContentIndex::BeginRefresh()
{
    const std::lock_guard<std::mutex> lock(m_feedLock);
    m_refreshRequested = true;
    m_feed.release();
    m_feedAfter = 0;
}

qint64 ContentIndex::RefreshReadAfter()
{
    const std::lock_guard<std::mutex> lock(m_feedLock);
    return m_feedAfter;
}

void ContentIndex::AddRefreshSlice(const IndexRows &rows, qint64 lastId, bool last)
{
    IndexRows whole;
    {
        const std::lock_guard<std::mutex> lock(m_feedLock);
        if (m_feedAfter < 0) return; // started over or dropped meanwhile
        m_feed.append(rows);
        m_feedAfter = std::max(m_feedAfter, lastId);
        if (!last) return;
        std::swap(whole, m_feed);
        m_feedAfter = -1;
    }
    post(0, std::move(whole));
}

void ContentIndex::AbandonRefresh()
{
    const std::lock_guard<std::mutex> lock(m_feedLock);
    m_feed.release();
    m_feedAfter = -1;
    m_refreshRequested = false;
}

void ContentIndex::Note(IndexRows rows)
{
    if (!rows.empty()) post(1, std::move(rows));
}
void ContentIndex::Recheck() { post(2, {}); }

// Also returns when the index is being stopped, so that a waiter is not left hanging.
void ContentIndex::WaitIdle()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_idle.wait(lock, [this] { return m_stop || (!m_busy && !m_refreshAll && !m_recheck && m_noted.empty()); });
}

void ContentIndex::run()
{
    lowerPriority();
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        const bool woken = m_wake.wait_for(lock, std::chrono::seconds(60), [this] {
            return m_stop || m_refreshAll || m_recheck || !m_noted.empty();
        });
        if (m_stop) break;
        // Files changed outside the program are found by looking again now and then.
        if (!woken && m_ready) m_recheck = true;
        if (!m_refreshAll && !m_recheck && m_noted.empty()) continue;
        const bool whole = m_refreshAll;
        const bool recheck = m_recheck && !whole;
        IndexRows rows = std::move(m_allRows);
        IndexRows noted = std::move(m_noted);
        m_allRows = IndexRows();
        m_noted = IndexRows();
        m_refreshAll = m_recheck = false;
        m_busy = true;
        lock.unlock();
        if (d->open()) {
            if (whole) {
                d->pass(rows, true);
                if (!d->broken && !m_stop) m_ready = true;
            } else if (recheck) {
                d->pass(d->liveRows(), false);
            }
            if (!noted.empty() && !m_stop) d->pass(noted, false);
            // Parts merged and gone documents' postings dropped after every pass, so that the
            // index never grows without bound under adds and deletes.
            // A pass over the whole library merges every small one; others wait for sixteen.
            if (!m_stop && !d->broken && d->mergeSmallSegments(whole ? 2 : 16)) d->compactSegments();
            if (d->broken) m_ready = false;
            rows.release();
            noted.release();
            d->releaseMemory();
        }
        lock.lock();
        m_busy = false;
        m_idle.notify_all();
    }
    m_busy = false;
    m_idle.notify_all();
}

std::optional<std::vector<char>> ContentIndex::MayContain(const QStringList &words, const IndexRows &rows)
{
    if (!m_ready) return std::nullopt;
    std::vector<char> out(rows.size(), 1);
    for (const QString &w : words)
        if (w.isEmpty() || w.contains(QChar(0))) return out; // never found: the matcher says so at once

    // The snapshot under the readers' lock: a merge of segments swaps both at once.
    const std::lock_guard<std::mutex> lock(d->readLock);
    const std::shared_ptr<const Snapshot> snap = d->current();
    sqlite3 *db = d->reader;
    if (!db || !exec(db, "begin")) return std::nullopt;
    struct EndRead {
        sqlite3 *db;
        ~EndRead() { exec(db, "commit"); }
    } endRead{db};
    Statement q(db, "select docs from postings where docno0=?1 and term=?2");
    if (!q) return std::nullopt;

    QHash<quint64, std::shared_ptr<std::vector<quint32>>> cache;
    bool trouble = false;
    const auto postings = [&](quint64 term) {
        auto &slot = cache[term];
        if (slot) return slot;
        slot = std::make_shared<std::vector<quint32>>();
        // Segments hold document numbers of their own range, so in their order the list is sorted.
        for (const quint32 segment : snap->segments) {
            sqlite3_bind_int64(q.s, 1, segment);
            sqlite3_bind_int64(q.s, 2, qint64(term));
            const int rc = sqlite3_step(q.s);
            if (rc == SQLITE_ROW)
                decodeInto(static_cast<const unsigned char *>(sqlite3_column_blob(q.s, 0)), sqlite3_column_bytes(q.s, 0),
                           segment, *slot);
            else if (rc != SQLITE_DONE)
                trouble = true;
            sqlite3_reset(q.s);
        }
        if (!std::is_sorted(slot->begin(), slot->end())) std::sort(slot->begin(), slot->end());
        return slot;
    };
    // The documents that may hold every word in one reading; nullopt: any document.
    using Set = std::optional<std::vector<quint32>>;
    const auto intersect = [](Set &acc, const std::vector<quint32> &v) {
        if (!acc) {
            acc = v;
            return;
        }
        std::vector<quint32> both;
        std::set_intersection(acc->begin(), acc->end(), v.begin(), v.end(), std::back_inserter(both));
        acc = std::move(both);
    };
    Set readings[2];
    bool possible[2] = {true, true};
    for (int r = 0; r < 2; ++r) {
        const bool utf8 = r == 1;
        for (const QString &w : words) {
            const QByteArray bytes = utf8 ? w.toUtf8() : Encoding::GbkWord(w);
            if (bytes.isEmpty()) {
                possible[r] = false; // this reading cannot hold the word at all
                break;
            }
            for (const quint64 term : wordTerms(bytes, utf8)) {
                intersect(readings[r], *postings(term));
                if (readings[r]->empty()) break;
            }
            if (readings[r] && readings[r]->empty()) break;
        }
    }
    if (trouble) {
        // Read every file until the index is made anew at the next whole pass.
        d->damaged = true;
        m_ready = false;
        m_refreshRequested = false;
        return std::nullopt;
    }
    // Any document when a possible reading says nothing; else the union of the two.
    if ((possible[0] && !readings[0]) || (possible[1] && !readings[1])) return out;
    std::vector<quint32> maybe;
    const std::vector<quint32> none;
    const auto &a = possible[0] ? *readings[0] : none;
    const auto &b = possible[1] ? *readings[1] : none;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(maybe));

    for (size_t i = 0; i < rows.size(); ++i) {
        const Entry *it = snap->byLaw->find(rows.id(i));
        // Unknown, moved or renamed since, or not for the index to say: read it.
        if (!it || it->always || it->nameKey != rows.nameKey(i)) continue;
        // Made from another file than the one the catalogue stamps (replaced through a program
        // a moment ago): read it. A document without a stamp is the background pass's business.
        if (rows.stampRead(i) && rows.stampSize(i) >= 0
            && (rows.stampSize(i) != it->stamp.size || rows.stampTime(i) != it->stamp.mtime))
            continue;
        out[i] = std::binary_search(maybe.begin(), maybe.end(), it->docno) ? 1 : 0;
    }
    return out;
}

std::vector<SeenStamp> ContentIndex::TakeSeenStamps(size_t most)
{
    const std::lock_guard<std::mutex> lock(d->seenLock);
    const size_t n = std::min(most, d->seen.size());
    std::vector<SeenStamp> out(d->seen.end() - qsizetype(n), d->seen.end());
    d->seen.resize(d->seen.size() - n);
    return out;
}

QString ContentIndex::TakeNotice()
{
    const std::lock_guard<std::mutex> lock(d->noticeLock);
    if (d->noticeTaken || d->notice.isEmpty()) return QString();
    d->noticeTaken = true;
    return d->notice;
}

ContentIndex::Stats ContentIndex::Statistics()
{
    Stats s = d->stats;
    const auto snap = d->current();
    s.documents = qint64(snap->byLaw->size());
    s.segments = qint64(snap->segments.size());
    for (const char *suffix : {"", "-wal"}) {
        struct stat st;
        if (::stat((d->file + suffix).constData(), &st) == 0) s.fileBytes += qint64(st.st_size);
    }
    return s;
}

// Goes through the same steps as a document's text, so the result is what the index would store
// for it: sorted, without repeats, and ending at the first zero byte.
std::vector<quint64> ContentIndex::TermsOf(const QByteArray &text, Readings readings)
{
    std::vector<quint64> out;
    appendTerms(text.constData(), text.size(), readings, out);
    sortUnique(out);
    return out;
}

} // namespace FullText
