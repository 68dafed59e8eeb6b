#pragma once
// What each document's file was when it was last written: its size and modification time and,
// once known, the SHA-256 of its bytes (table LawFileStamp, one row per document). The file stamped
// is the one the document was made from: a page's Office original where it is kept, else the file.
// The program writes the stamp with every file change it makes, in the same catalogue change; the
// content index's background pass gives one to files that lack it or were changed by other programs.
#include "storage/LawDatabase.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace FileStamps {

struct Stamp {
    qint64 size = -1; // -1: none (no file, or not known)
    qint64 mtime = 0; // nanoseconds since the epoch
    bool valid() const { return size >= 0; }
    bool operator==(const Stamp &) const = default;
};

// The file as it is now (a missing or odd entry: no stamp).
Stamp Of(const QString &file);
Stamp OfNative(const QByteArray &nativePath);
// The file a document's stamp describes: the page's original where one is kept, else the file.
QString ContentFile(const QString &documentFile);
// The SHA-256 of a file's bytes in lower-case hex; empty when it cannot be read.
QString DigestOf(const QString &file);

// Writes document `id`'s stamp (none: drops it), inside the caller's change.
void Put(AdoConnection &db, qint64 id, const Stamp &stamp, const QString &digest = QString());
// Writes document `id`'s stamp from its file as it is now, inside the caller's change; `digest` is
// that of the bytes placed, when the caller knows it. A file that is not there drops the stamp.
void Write(AdoConnection &db, qint64 id, const QString &documentFile, const QString &digest = QString());
// After a move: the same bytes in another place; the digest stays where the size did.
void Moved(AdoConnection &db, qint64 id, const QString &documentFile);

// A stamp the background pass saw on disk: for a document without one (`had` false), or whose
// stored stamp `seen` differs from the file.
struct Found {
    qint64 id = 0;
    bool had = false;
    Stamp seen, now;
};
// Writes them, each only where the stored stamp is still the one the pass saw: a change the program
// made meanwhile wins. Returns how many were written.
int StoreFound(AdoConnection &db, const std::vector<Found> &found);

// A document of the library whose stamp has a size asked for (the import's duplicate test).
struct Candidate {
    qint64 id = 0;
    QString path, fileName; // its row
    Stamp stamp;
    QString digest; // may be empty: then DigestFor reads the file once and keeps its digest
};
std::vector<Candidate> WithSizes(AdoConnection &db, const std::vector<qint64> &sizes);
// The digest of a candidate's content file, read now (safe on any thread); `current` tells whether
// the file was the one its stamp describes all along. Empty when it cannot be read.
QString ReadDigest(const QString &lawDir, const Candidate &c, bool *current);
// Keeps the digests read of current files (those in `read`, by ID), where the stamp is unchanged.
void StoreDigests(AdoConnection &db, const std::vector<Candidate> &read);
// The documents without a stamp yet (their files are looked at as before).
struct Unstamped {
    qint64 id = 0;
    QString path, fileName;
};
std::vector<Unstamped> WithoutStamp(AdoConnection &db);

} // namespace FileStamps
