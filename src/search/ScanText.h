#pragma once
// The text of scanned documents: the pages of a PDF that have no text of their own, and pictures
// (.jpg, .png, .tif, .bmp), recognised once per file by a tool of its own and kept in a cache
// beside the PDF text cache, keyed by the file's path, size and modification time as that cache is.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <vector>

namespace ScanText {

// True for the picture files whose text is recognised.
bool IsPicture(const QString &fileName);
bool IsPictureExtension(const QByteArray &upperExtension); // ".JPG"

// The text file that stands for the document's text, for the details, the search and the index:
// for a PDF its own text (PdfText), or, when it has pages without text, its text with those pages
// recognised; for a picture its recognised text. Empty when there is no text (yet). Recognised
// first when the cache has no answer for the file as it is now; once `cancel` is set a running
// recognition is ended and nothing is remembered.
QString TextFile(const QString &path, const std::atomic<bool> *cancel = nullptr);

// For a PDF whose text file (TextFile's answer, empty for none) holds no character to search:
// the clerk's note that says so, and for an encrypted one that it needs its password. Empty for
// any other file and for a PDF with text.
QString NoTextNote(const QString &path, const QString &textFile);

// Recognises the listed documents in the background on every core, in their order, while the
// caller reads them one by one with TextFile (which then waits for the one under way instead of
// starting it twice). Ends with the object: what is under way is waited for; once `cancel` is set
// no further one starts and a running one is ended.
class Ahead {
public:
    Ahead(const QStringList &paths, const std::atomic<bool> *cancel, int threads = 0);
    ~Ahead();
    Ahead(const Ahead &) = delete;
    Ahead &operator=(const Ahead &) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// True when the cache holds an answer for the file as it is now (for a PDF: its own text and
// whether pages of it are recognised). False while the engine cannot run, so that a search reads
// the file again once it can.
bool IsSettled(const QString &path);

// Gives the copy `to` of the document `from` (the same bytes) the text recognised for `from`, so
// that the copy is not recognised again; without an answer for `from` the copy is recognised now.
void CarryOver(const QString &from, const QString &to, const std::atomic<bool> *cancel = nullptr);

// How many pages of the document were recognised (0 when none, or not yet).
int RecognisedPages(const QString &path);

// Where the recognised lines of a scanned PDF stand on its pages, as the cache holds them for
// the file as it is now (points from the top left corner of the page as it is shown).
struct Line {
    double left = 0, top = 0, right = 0, bottom = 0;
    QString text;
};
struct Page {
    int number = 0; // from 1
    double width = 0, height = 0;
    std::vector<Line> lines;
};
std::vector<Page> Lines(const QString &path);

// Gives `to`, the searchable copy of the scan `from`, the text recognised for `from`, so that the
// copy is searched by that text and not recognised again. False when `from` has no answer.
bool Adopt(const QString &from, const QString &to);

// Writes to `out` a copy of the scanned PDF `path` whose recognised pages carry their text,
// invisible, over their pictures (which stay as they are); the copy is read back and flushed to
// the disk. Written: `out` is that copy. Nothing: no page to lay text over (not recognised, every
// page has text of its own, protected). Failed: the tool failed; `out` is not there.
enum class Layer { Written, Nothing, Failed };
Layer WriteSearchable(const QString &path, const QString &out, const std::atomic<bool> *cancel = nullptr);

// Draws page `page` (from 1) of a PDF as a PNG picture `out` at `dpi`; false when it cannot.
bool RenderPage(const QString &pdf, int page, int dpi, const QString &out);

// The engine or its language models could not be had in this run: the scans are kept without
// their text. True the first time it is asked after that happened, with the clerk's message in
// `message`; false afterwards (the message is shown once).
bool TakeMissingNotice(QString *message);
// Whether it happened at all in this run.
bool EngineMissing();
// The clerk's message that says what to install.
QString MissingMessage();

// The cache folder: "scantext" beside the PDF text cache unless set (an empty path restores that).
QString CacheFolder();
void SetCacheFolder(const QString &path);

// The recognition tool, "zelvora-scantext" where the PDF text tool lies unless set.
QString ToolPath();
QString ToolPathFor(const QString &programDir);
void SetToolPath(const QString &path);

// The folder of the engine's language models; empty: the engine's own (the distribution's).
QString ModelFolder();
void SetModelFolder(const QString &path);

// How long one page's recognition may take; a slower page is given up, and that is remembered
// until the file changes. Default 60 seconds.
int PageTimeLimit();
void SetPageTimeLimit(int milliseconds);

// A picture of more pixels than this is not recognised (a larger PDF page is rendered coarser).
// Default 60 million (an A4 page at 300 dpi has 8.7 million).
qint64 PixelLimit();
void SetPixelLimit(qint64 pixels);

// How often this program has run the tool so far.
qint64 ToolRuns();
// How many recognitions are running now.
int RunningTools();

// The recognition of documents already in the library, in the background: how many of its scans
// are done, how many there are (at first every PDF and picture without an answer yet; a PDF that
// turns out to have text of its own drops out) and how many pages were recognised since it began.
// total == 0: none is under way.
struct Progress {
    int done = 0, total = 0;
    qint64 pages = 0;
};
Progress BackgroundProgress();
// One background run over `planned` documents, counted while the object lives.
class BackgroundRun {
public:
    explicit BackgroundRun(int planned);
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun &) = delete;
    BackgroundRun &operator=(const BackgroundRun &) = delete;
    // One of the planned documents is through: a scan (recognised) or not.
    void Finished(bool scan);
};

// Forgets that the engine was missing (for tests that install a model folder again).
void ResetForTesting();

} // namespace ScanText
