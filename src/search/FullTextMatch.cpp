// Placeholder until the matcher lands: finds nothing.
#include "search/FullTextMatch.h"

namespace FullText {

struct WordMatcher::Impl {
    QStringList words;
    qint64 read = 0;
};

WordMatcher::WordMatcher(const QStringList &words) : d(new Impl{words, 0}) {}
WordMatcher::~WordMatcher() = default;
bool WordMatcher::FileContainsWords(const QString &) { return false; }
bool WordMatcher::FolderContainsWords(const QString &) { return false; }
qint64 WordMatcher::FilesRead() const { return d->read; }

} // namespace FullText
