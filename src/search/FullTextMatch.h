#pragma once
// Whether document files hold every search word. The words are compiled once per search; each
// file is read once and searched in place.
#include "storage/Encoding.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <memory>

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
    // True when one page directly inside the companion folder of the page `htmlPath` holds every
    // word (a page that does not is looked into through its own companion folder in turn).
    bool FolderContainsWords(const QString &htmlPath);

    // True when the text (bytes as they are, up to the first zero byte) holds every word, read in
    // the given encoding: GBK words on GBK character boundaries, UTF-8 words on UTF-8 boundaries, and
    // for Undeclared all words in one of the two readings.
    bool TextContainsWords(QByteArrayView text, Encoding::Kind encoding);

    // Files read so far (for progress).
    qint64 FilesRead() const;

    // For tests: scan without Hyperscan (as where the processor lacks what it needs), and scan a
    // long text in windows of `window` bytes (0: the normal size). Applies to matchers made later.
    static void SetScanOptionsForTesting(bool hyperscan, qsizetype window);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace FullText
