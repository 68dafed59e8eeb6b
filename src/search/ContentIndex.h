#pragma once
// An index of the library's document texts that tells a full-text search which documents cannot
// hold its words, so that only the others are read. It only ever leaves documents out: the
// matcher still reads every document it keeps, so the hits are those of reading every file.
//
// Terms are the characters the matcher compares, one and two at a time: GBK characters as the
// matcher splits them, and for files that declare no encoding also their UTF-8 characters; nothing
// after a zero byte, and no pair across a byte of 0x20 or below. A document's terms are those of its
// file, of every page of its companion folder, or of a PDF's extracted text.
//
// It lives in the library folder, in ".zvindex/content.db" (SQLite, one transaction per step, so a
// kill loses at most the step under way), and is built and kept in step by a thread of its own:
// documents whose file (or companion pages) changed in size or modification time are indexed
// anew. Until its first pass over the whole library is done it answers nothing, and a search reads
// every file as before.
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace FullText {

// Documents as the catalogue lists them: ID, folder (stored form) and file name, and the
// catalogue's stamp of the file (LawFileStamp) where the row was read with it: an entry made from
// another file than the one stamped is not trusted. A pass over the whole library holds every
// document's row at once, so the rows are packed: the names in one buffer of UTF-8.
class IndexRows {
public:
    void reserve(size_t rows, size_t textBytes = 0);
    // stampSize -1: the document has no stamp.
    void add(qint64 id, const QString &path, const QString &fileName, bool stampRead = false, qint64 stampSize = -1,
             qint64 stampTime = 0);
    void add(const IndexRows &from, size_t i);
    static IndexRows One(qint64 id, const QString &path, const QString &fileName)
    {
        IndexRows rows;
        rows.add(id, path, fileName);
        return rows;
    }
    void addUtf8(qint64 id, QByteArrayView path, QByteArrayView fileName, bool stampRead, qint64 stampSize, qint64 stampTime);
    void append(const IndexRows &from);
    size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    // Gives its memory back (a whole library's rows are many megabytes).
    void release();

    qint64 id(size_t i) const { return m_rows[i].id; }
    QString path(size_t i) const { return QString::fromUtf8(pathUtf8(i)); }
    QString fileName(size_t i) const { return QString::fromUtf8(fileNameUtf8(i)); }
    QByteArrayView pathUtf8(size_t i) const { return {m_text.data() + m_rows[i].at, qsizetype(m_rows[i].pathBytes)}; }
    QByteArrayView fileNameUtf8(size_t i) const
    {
        return {m_text.data() + m_rows[i].at + m_rows[i].pathBytes, qsizetype(m_rows[i].nameBytes)};
    }
    // Equal for equal folder and name (and, but for a chance of 2^-64, only then).
    quint64 nameKey(size_t i) const { return NameKey(pathUtf8(i), fileNameUtf8(i)); }
    static quint64 NameKey(QByteArrayView pathUtf8, QByteArrayView fileNameUtf8);
    bool stampRead(size_t i) const { return m_rows[i].stampRead; }
    qint64 stampSize(size_t i) const { return m_rows[i].stampSize; }
    qint64 stampTime(size_t i) const { return m_rows[i].stampTime; }

private:
    struct Row {
        qint64 id;
        qint64 stampSize;
        qint64 stampTime;
        quint64 at;
        quint32 pathBytes, nameBytes;
        bool stampRead;
    };
    std::vector<Row> m_rows;
    std::string m_text;
};

// What a pass saw of a document's file where the catalogue's stamp is missing or says otherwise.
struct SeenStamp {
    qint64 id = 0;
    bool had = false; // the catalogue had a stamp: (hadSize, hadTime)
    qint64 hadSize = -1, hadTime = 0;
    qint64 size = -1, time = 0;
};

class ContentIndex {
public:
    // The index of the library at `lawDir`, shared by the whole program; nullptr while indexes are
    // switched off (the default: the program switches them on, tests that want one too).
    static std::shared_ptr<ContentIndex> ForLibrary(const QString &lawDir);
    static void SetEnabled(bool enabled);
    static bool Enabled();
    // Stops every index's work (at the program's end).
    static void ShutdownAll();

    // Where the index of a library lies: the folder ".zvindex" directly in the library folder (no
    // category of it, and none of the program's scratch entries, which are swept).
    static QString FolderName();
    // With a catalogue on a server the library folder is shared by many programs, and SQLite on
    // a network share is not safe for several writers: each user then keeps the index of the
    // library in the user's own cache (one folder per library folder). Set before the first index
    // is made.
    static void SetPerUser(bool perUser);
    static QString FolderFor(const QString &lawDir);
    static QString FileFor(const QString &lawDir);

    explicit ContentIndex(QString lawDir);
    ~ContentIndex();
    ContentIndex(const ContentIndex &) = delete;
    ContentIndex &operator=(const ContentIndex &) = delete;

    // In the background: brings the index in step with the catalogue's documents (all of them):
    // new, moved or renamed documents and files changed on disk are indexed anew, documents no
    // longer listed are dropped; the index is built when missing. Returns at once.
    void Refresh(IndexRows rows);
    // The same, with the catalogue's rows handed over a slice at a time in ascending IDs, so that
    // a large catalogue is read between the clerk's commands: BeginRefresh, then AddRefreshSlice
    // until the last one. BeginRefresh again starts over.
    void BeginRefresh();
    // The last ID handed over in the reading under way (0 before its first slice); -1 when no
    // reading is under way.
    qint64 RefreshReadAfter();
    void AddRefreshSlice(const IndexRows &rows, qint64 lastId, bool last);
    // The catalogue could not be read: the reading is dropped, and a later search asks again.
    void AbandonRefresh();
    // In the background: indexes these documents where the index lacks them as they are now.
    void Note(IndexRows rows);
    // In the background: looks at the files of every indexed document again.
    void Recheck();

    // True once Refresh was called.
    bool RefreshRequested() const { return m_refreshRequested.load(); }
    // True once a whole pass has finished since the index was opened.
    bool Ready() const { return m_ready.load(); }
    // Waits until no work is pending (for tests and measurements).
    void WaitIdle();

    // For each row, whether its document may hold every word (false only where the index knows
    // it holds not all of them). Empty when the index cannot tell (not ready, or trouble with
    // its file): then every row must be read.
    std::optional<std::vector<char>> MayContain(const QStringList &words, const IndexRows &rows);

    // The stamps the passes found missing or out of date in the catalogue since the last call, for
    // the program to write (the index has no catalogue connection of its own); at most `most`.
    std::vector<SeenStamp> TakeSeenStamps(size_t most);

    // What the user should be told about the index, once: empty afterwards and while all is well
    // (a link or a non-folder at its place, which it then leaves alone and works without).
    QString TakeNotice();

    struct Stats {
        qint64 documents = 0;  // live documents
        qint64 segments = 0;
        qint64 fileBytes = 0;  // the index's files on disk
        double lastPassSeconds = 0;
        qint64 lastPassIndexed = 0;
    };
    Stats Statistics();

    // The terms of a text (for tests): sorted, each once.
    enum class Readings { Gbk, Utf8, Both };
    static std::vector<quint64> TermsOf(const QByteArray &text, Readings readings);

    // For tests: segments of about this many bytes of text (0: the normal size), and a call at each
    // segment written (counted over the process), before and after its transaction is committed.
    static void SetBatchBytesForTesting(qint64 bytes);
    static void SetStepHookForTesting(std::function<void(int segment, bool committed)> hook);

    struct Impl;

private:
    void post(int kind, IndexRows rows);
    void run();

    QString m_lawDir;
    std::unique_ptr<Impl> d;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_refreshRequested{false};
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_busy = false;
    bool m_refreshAll = false;
    bool m_recheck = false;
    IndexRows m_allRows;
    IndexRows m_noted;
    std::mutex m_feedLock;
    IndexRows m_feed;
    qint64 m_feedAfter = -1;
    std::thread m_thread;
};

} // namespace FullText
