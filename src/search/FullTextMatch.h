#pragma once
// Whether document files hold every search word. The words are compiled once per search; each
// file is read once and searched in place.
#include "storage/Encoding.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace FullText {

class WordMatcher {
public:
    explicit WordMatcher(const QStringList &words);
    ~WordMatcher();
    WordMatcher(const WordMatcher &) = delete;
    WordMatcher &operator=(const WordMatcher &) = delete;

    // True when the file is of a readable kind and holds every word, or, for a page, when one
    // page of its companion folder does. A PDF is searched in its extracted text. A missing file
    // holds nothing; a file that exists but cannot be read raises ZError.
    bool FileContainsWords(const QString &path);
    // The same for a path given as its file-system bytes (QFile::encodeName).
    bool NativeFileContainsWords(const QByteArray &nativePath);
    // True when one page directly inside the companion folder of the page `htmlPath` holds every
    // word (a page that does not is looked into through its own companion folder in turn).
    bool FolderContainsWords(const QString &htmlPath);

    // True when the text (bytes as they are, up to the first zero byte) holds every word, read in
    // the given encoding: GBK words on GBK character boundaries, UTF-8 words on UTF-8 boundaries, and
    // for Undeclared all words in one of the two readings.
    bool TextContainsWords(QByteArrayView text, Encoding::Kind encoding);

    // Files read so far (for progress).
    qint64 FilesRead() const;

    // A flag that, once set, ends the current and every later test at once with false.
    void SetCancelFlag(const std::atomic<bool> *cancel);

    // For tests: scan without Hyperscan (as where the processor lacks what it needs), and scan a
    // long text in windows of `window` bytes (0: the normal size). Applies to matchers made later.
    static void SetScanOptionsForTesting(bool hyperscan, qsizetype window);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A word of two or more Han characters and nothing else is found also where blanks (space, tab,
// U+3000, and in UTF-8 text the no-break space; at most 16 in a row, never a line break) stand
// between its characters, as official documents space out headings ("通　　知"). Its characters as
// the reading writes them (gbk: GBK, else UTF-8); empty for a word found only as it is written.
std::vector<QByteArray> SpacedCharacters(const QString &word, bool gbk);
// Where such a word whose first character stands at `at` ends in the text, or -1 where it does not
// stand there.
qsizetype SpacedWordEnd(const char *data, qsizetype size, qsizetype at, const std::vector<QByteArray> &chars,
                        bool gbk);

// How many threads scan files at once: the processor count unless set (0 restores that).
int ThreadCount();
void SetThreadCount(int threads);

// Called now and then on the calling thread while a parallel scan runs: files read so far and
// files of the list done.
using ScanTick = std::function<void(qint64 filesRead, qint64 done)>;

// Called at most once on the calling thread while a parallel scan still reads: the index in the
// list of the first file that holds every word, as soon as every file before it has been read
// without a hit or an error, so that the caller can start showing it. It may not be called at all
// (the scan ended first, one thread, a cancel, no hit); the answers are what counts.
using FirstHit = std::function<void(qsizetype index)>;

// A pool of ThreadCount() threads, each with its own matcher and buffer, that reads files as they
// are added: the reading starts while the list is still being made.
class ScanPool {
public:
    ScanPool(const QStringList &words, const std::atomic<bool> *cancel = nullptr);
    ~ScanPool();
    ScanPool(const ScanPool &) = delete;
    ScanPool &operator=(const ScanPool &) = delete;

    void Add(const QString &path);
    // No more files: waits for the answers (FileContainsWords for each, in the order added), with
    // the ticks on the calling thread. Raises the error of the first unreadable file in that order.
    std::vector<char> Finish(const ScanTick &tick = {}, const FirstHit &firstHit = {});

private:
    struct State;
    std::unique_ptr<State> s;
};

// How the search sees a document's files, shared by the scan and the content index so that the two
// always agree on what a document holds. Paths are native (file-system) bytes.
// Upper-cased (ASCII) extension of the last component, dot included; empty without one.
QByteArray UpperExtension(const QByteArray &nativePath);
// ".HTM" or ".HTML": a page, read with the pages of its companion folder.
bool IsPageExtension(const QByteArray &upperExtension);
// The companion folder of a page: "a/b.Html" -> "a/b.files".
QByteArray CompanionFolder(const QByteArray &pageNativePath);
// The pages directly inside a folder: regular files (a link is never followed) with a page
// extension, in the folder's own order. False when the folder cannot be listed.
bool ListCompanionPages(const QByteArray &folderNativePath, std::vector<QByteArray> &pages);

// Which of the files hold every word (FileContainsWords for each), the files read by a pool of
// ThreadCount() threads, each with its own matcher and buffer; the answers are in the list's order.
// When a file that exists cannot be read, raises the error of the first such file in the list, as
// reading them one after the other would. Once `cancel` is set the scan stops at once and the
// answers are incomplete.
std::vector<char> FilesContainingWords(const QStringList &words, const QStringList &paths,
                                       const std::atomic<bool> *cancel = nullptr, const ScanTick &tick = {},
                                       const FirstHit &firstHit = {});

} // namespace FullText
