/*
 * Keeps one row per document in LawFileStamp, so that files can be compared by size and time
 * before their bytes are read. The duplicate test runs in three steps: WithSizes lists the
 * candidates, ReadDigest hashes a file without touching the database, and StoreDigests keeps the
 * results. Those late writes, like StoreFound's updates, name the old size and time in their where
 * clause, so a row that changed in between is left alone.
 */
#include "library/FileStamps.h"

#include "library/DocumentService.h"
#include "storage/LawPaths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>

#include <sys/stat.h>

namespace FileStamps {

Stamp OfNative(const QByteArray &nativePath)
{
    struct stat st;
    // An empty path, a failed stat or a folder gives the default stamp with size -1, which is not
    // valid. An empty regular file is valid with size 0. stat follows links, so a link is stamped
    // by its target.
    if (nativePath.isEmpty() || ::stat(nativePath.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // Widened to 64 bits before multiplying: 1700000000 s and 5 ns become 1700000000000000005.
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec)};
}

Stamp Of(const QString &file) { return OfNative(QFile::encodeName(file)); }

QString ContentFile(const QString &documentFile)
{
    const QString original = DocumentService::OriginalOf(documentFile);
    return original.isEmpty() ? documentFile : original;
}

QString DigestOf(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    // A read that breaks off gives no digest, rather than one of part of the file.
    if (!h.addData(&f)) return {};
    return QString::fromLatin1(h.result().toHex());
}

void Put(AdoConnection &db, qint64 id, const Stamp &s, const QString &digest)
{
    AdoQuery q(db);
    // Deleting first serves both a new and an existing row, and an invalid stamp ends here with
    // the row gone.
    q.exec(QStringLiteral("delete from LawFileStamp where ID = ?"), {id});
    if (s.valid())
        q.exec(QStringLiteral("insert into LawFileStamp (ID, Size, MTime, Digest) values (?, ?, ?, ?)"),
               {id, s.size, s.mtime, digest});
}

void Write(AdoConnection &db, qint64 id, const QString &documentFile, const QString &digest)
{
    Put(db, id, Of(ContentFile(documentFile)), digest);
}

void Moved(AdoConnection &db, qint64 id, const QString &documentFile)
{
    const Stamp now = Of(ContentFile(documentFile));
    QString digest;
    {
        AdoQuery q(db);
        q.open(QStringLiteral("select Size, Digest from LawFileStamp where ID = ?"), {id});
        // With a stored size of 5000, a file of 5000 bytes keeps its digest; one of 5200 gets an
        // empty digest, to be read again later.
        if (!q.eof() && q.fieldAsInteger(QStringLiteral("Size")) == now.size) digest = q.fieldAsString(QStringLiteral("Digest"));
    }
    Put(db, id, now, digest);
}

int StoreFound(AdoConnection &db, const std::vector<Found> &found)
{
    int written = 0;
    if (found.empty()) return 0;
    // Not a change of the library as the clerks see it: no catalogue lock, one transaction.
    db.inTransaction([&] {
    AdoQuery q(db);
    for (const Found &f : found) {
        // A file that could not be stamped leaves its stored row as it was.
        if (!f.now.valid()) continue;
        // The digest is cleared because the bytes may differ now. If `seen` has size 100 but the
        // row says 120 by now, no row matches and nothing is counted.
        if (f.had)
            q.exec(QStringLiteral("update LawFileStamp set Size = ?, MTime = ?, Digest = '' where ID = ? and Size = ? and MTime = ?"),
                   {f.now.size, f.now.mtime, f.id, f.seen.size, f.seen.mtime});
        else
            // Only for a row still listed and still without a stamp.
            q.exec(QStringLiteral("insert into LawFileStamp (ID, Size, MTime, Digest) select ID, ?, ?, '' from LawInfo "
                                  "where ID = ? and not exists (select 1 from LawFileStamp where ID = ?)"),
                   {f.now.size, f.now.mtime, f.id, f.id});
        written += q.rowsAffected() > 0 ? 1 : 0;
    }
    q.close();
    });
    return written;
}

std::vector<Candidate> WithSizes(AdoConnection &db, const std::vector<qint64> &sizes)
{
    std::vector<Candidate> out;
    QSet<qint64> asked;
    for (const qint64 size : sizes) {
        // Sizes 5, -1, 5 run one query, so no candidate is listed twice.
        if (size < 0 || asked.contains(size)) continue;
        asked.insert(size);
        AdoQuery q(db);
        q.open(QStringLiteral("select s.ID, s.Size, s.MTime, s.Digest, i.Path, i.FileName from LawFileStamp s "
                              "join LawInfo i on i.ID = s.ID where s.Size = ? order by s.ID"),
               {size});
        for (; !q.eof(); q.next()) {
            Candidate c;
            c.id = q.fieldAsInteger(QStringLiteral("ID"));
            c.stamp = {q.fieldAsInteger(QStringLiteral("Size")), q.fieldAsInteger(QStringLiteral("MTime"))};
            // Brought to the form DigestOf returns, since callers compare the two as plain text.
            c.digest = q.fieldAsString(QStringLiteral("Digest")).trimmed().toLower();
            c.path = q.fieldAsString(QStringLiteral("Path"));
            c.fileName = q.fieldAsString(QStringLiteral("FileName"));
            out.push_back(std::move(c));
        }
    }
    return out;
}

QString ReadDigest(const QString &lawDir, const Candidate &c, bool *current)
{
    const QString file = ContentFile(LawPaths::documentPath(lawDir, c.path, c.fileName));
    // Stamped before and after the read, so a change while hashing clears `current`. The digest is
    // returned even then, so callers must check `current` before storing it.
    const Stamp before = Of(file);
    const QString digest = DigestOf(file);
    *current = !digest.isEmpty() && before == c.stamp && Of(file) == c.stamp;
    return digest;
}

void StoreDigests(AdoConnection &db, const std::vector<Candidate> &read)
{
    if (read.empty()) return;
    db.inTransaction([&] {
        AdoQuery q(db);
        for (const Candidate &c : read)
            q.exec(QStringLiteral("update LawFileStamp set Digest = ? where ID = ? and Size = ? and MTime = ? and Digest = ''"),
                   {c.digest, c.id, c.stamp.size, c.stamp.mtime});
    });
}

std::vector<Unstamped> WithoutStamp(AdoConnection &db)
{
    std::vector<Unstamped> out;
    AdoQuery q(db);
    // Every deleted row takes its stamp with it, so equal counts mean every row has one.
    q.open(QStringLiteral("select (select count(*) from LawInfo), (select count(*) from LawFileStamp)"));
    // Counts of 500 and 500 end here; 500 and 498 go on to the slower search for the two rows.
    if (!q.eof() && q.fieldAsString(0) == q.fieldAsString(1)) return out;
    q.open(QStringLiteral("select ID, Path, FileName from LawInfo i where not exists "
                          "(select 1 from LawFileStamp s where s.ID = i.ID) order by ID"));
    for (; !q.eof(); q.next())
        out.push_back({q.fieldAsInteger(QStringLiteral("ID")), q.fieldAsString(QStringLiteral("Path")),
                       q.fieldAsString(QStringLiteral("FileName"))});
    return out;
}

} // namespace FileStamps
