#pragma once
// Word documents and Excel workbooks become HTML pages in the library. LibreOffice, run headless
// with a profile of its own, does the conversion; this module places the result where the rest of
// the system expects it: the page at the target, its pictures in the companion folder beside it.
#include "storage/Errors.h"

#include <QList>
#include <atomic>
#include <QString>

namespace Office {

enum class Kind { Word, Excel };

// Thrown when LibreOffice cannot be started at all (not installed / not found / fails to launch).
class NotAvailable : public ZError {
public:
    using ZError::ZError;
};

// Converts `source` to an HTML page at exactly `target`. Supporting files (pictures) go into the
// companion folder "<folder of target>/<target's base name>.files", created only when there are
// any; the page's references point there. The page is written in GBK, declares charset GBK, and
// every character GBK lacks is a numeric character reference (&#NNNN;).
//
// The source is only read. On any failure a ZError (NotAvailable when LibreOffice cannot be
// started) is raised with a Chinese text that includes LibreOffice's own reason, and `target` is
// left as it was. Past `timeoutMs` (no limit when <= 0) LibreOffice is ended and ZError raised.
// While another program converts, the call waits for its turn (at most `timeoutMs` + one minute).
void ConvertToHtml(Kind kind, const QString &source, const QString &target, int timeoutMs = 180000);

// The same, with the companion folder named "<folder of target>/<companionBaseName>.files": for
// a page written under a temporary name and renamed afterwards.
void ConvertToHtml(Kind kind, const QString &source, const QString &target,
                   const QString &companionBaseName, int timeoutMs = 180000);

// Places a page that ConvertToHtml or WarmConverter::Convert wrote at `page` (its pictures in
// "<page's base name>.files" beside it) at `target`, its pictures copied into
// "<companionBaseName>.files" beside the target and the page's references to them (and to itself)
// rewritten. The page and its pictures stay where they were: a page converted once may be placed
// later, under a name chosen after the conversion. On failure ZError and the target as it was.
void PlaceConverted(const QString &page, const QString &target, const QString &companionBaseName);

// While a scope lives, a conversion on its thread ends at once when `*flag` turns true: its
// LibreOffice is ended (the next conversion starts a fresh one) and ZError Cancelled raised.
class Cancelled : public ZError {
public:
    using ZError::ZError;
};
class CancelScope {
public:
    explicit CancelScope(const std::atomic<bool> *flag);
    ~CancelScope();
    CancelScope(const CancelScope &) = delete;
    CancelScope &operator=(const CancelScope &) = delete;

private:
    const std::atomic<bool> *m_previous;
};

// A converted sheet keeps this many rows of each table on its page.
inline constexpr int kMaxPageRows = 50000;
// `html` with each top-level table cut after `maxRows` rows and a note after it naming the whole
// count and the original file `originalName`; the same text when no table is longer.
QString CapTableRows(const QString &html, int maxRows, const QString &originalName);

// The soffice program used: looked up on PATH ("soffice", then "libreoffice"); empty when none.
QString OfficeProgram();

// The private LibreOffice profile folder the conversions use (in the user's cache folder, never in
// the application's Temp folder, which the search-hit view empties).
QString ProfileFolder();

// The lock file beside the profile: one conversion at a time on it, across every running program.
QString LockFile();

// The socket LibreOffice keeps in /tmp while it runs on the profile in `profileFolder` (named by
// the profile's address). It removes it when it ends by itself; one the program ends leaves it.
QString OfficeSocketOf(const QString &profileFolder);

// LibreOffice kept running for many conversions: each worker is one LibreOffice on a profile of
// its own (in the user's cache folder), started at its first conversion and kept until Shutdown()
// or the end of the program. Only the first conversion of a worker pays LibreOffice's start; a
// later one hands its file to the running LibreOffice, which takes a few hundredths of a second.
// Every LibreOffice this program starts ends with the program (also when the program is killed),
// runs under a memory limit, and is ended at the time limit of a conversion; its scratch folders
// go with it. Convert() may be called from several threads at once: each call takes a free worker
// (waiting for one when all are busy).
class WarmConverter {
public:
    // The program's one converter, used by the single add and by the import alike.
    static WarmConverter &shared();

    // As ConvertToHtml: the page at `target`, its pictures in "<companionBaseName>.files" beside
    // it; on failure ZError (NotAvailable when LibreOffice cannot be started) and the target as
    // it was.
    void Convert(Kind kind, const QString &source, const QString &target, const QString &companionBaseName,
                 int timeoutMs = 180000);

    // About half the cores, at least 1 and at most 4.
    static int DefaultWorkers();
    int Workers() const;
    // Changes the number of workers; running ones beyond it are ended once idle.
    void SetWorkers(int count);
    // The address-space limit of each LibreOffice in bytes (default 3 GiB).
    static qint64 MemoryLimit();
    static void SetMemoryLimit(qint64 bytes);

    // Ends idle LibreOffice programs beyond `count` (after an import: one stays warm for the next
    // single add, the rest give their memory back).
    void KeepAtMost(int count);

    // Ends every LibreOffice of this converter and removes its scratch folders. A later Convert()
    // starts them again.
    void Shutdown();

    // How often a LibreOffice was started by this converter so far.
    qint64 Starts() const;
    // How many conversions this converter was asked for so far.
    qint64 Conversions() const;
    // The process ids of the LibreOffice programs running now.
    QList<qint64> RunningProcesses() const;

    // The folder that holds the workers' profiles and pid files.
    static QString WorkersFolder();

    ~WarmConverter();

private:
    WarmConverter();
    struct Private;
    Private *d;
};

// Ends what a killed run of this program left behind: its LibreOffice programs (by their pid
// files) and its scratch folders. Safe to call at every start; another running program's are left.
void EndLeftovers();

} // namespace Office
