#pragma once
// The wrapper pages that show a text file or a picture in the browser pane, and the marking of
// search words in red. The search-hit view uses the same three.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace Pages {

// One page per folder, replaced at every use and never deleted.
inline constexpr const char *kGeneratedPageName = "KVZ_MRQ_MRQ_MRQ_MRQ.HTML";

// Wraps every occurrence of each word, in list order, in <font color="red"> ... </font>.
// GBK bytes in, GBK bytes out; an occurrence counts only on a character boundary.
QByteArray MarkWords(const QByteArray &line, const QList<QByteArray> &words);

// Converts the words to GBK and marks.
QByteArray MarkWords(const QByteArray &line, const QStringList &words);

// Writes the text page for the file into the file's folder and returns the page's full path.
// words == nullptr: no marking. Throws ZError when the file cannot be read or the page written.
QString MakeTextPage(const QString &textFilePath, const QStringList *words = nullptr);

// Writes the image page for the picture into the picture's folder and returns the page's full
// path. Throws ZError when the page cannot be written.
QString MakeImagePage(const QString &pictureFilePath);

} // namespace Pages
