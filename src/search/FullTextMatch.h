#pragma once
// Whether document files hold every search word. The words are compiled once per search; each
// file is read once and searched in place.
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
    // page of its companion folder does.
    bool FileContainsWords(const QString &path);
    // True when one page directly inside the companion folder of the page `htmlPath` holds every
    // word.
    bool FolderContainsWords(const QString &htmlPath);

    // Files read so far (for progress).
    qint64 FilesRead() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace FullText
