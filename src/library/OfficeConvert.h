#pragma once
// Word documents and Excel workbooks become HTML pages in the library. LibreOffice, run headless
// with a profile of its own, does the conversion; this module places the result where the rest of
// the system expects it: the page at the target, its pictures in the companion folder beside it.
#include "storage/Errors.h"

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

// The soffice program used: looked up on PATH ("soffice", then "libreoffice"); empty when none.
QString OfficeProgram();

// The private LibreOffice profile folder the conversions use (in the user's cache folder, never in
// the application's Temp folder, which the search-hit view empties).
QString ProfileFolder();

// The lock file beside the profile: one conversion at a time on it, across every running program.
QString LockFile();

} // namespace Office
