#include "search/SearchService.h"

#include "library/FileStamps.h"
#include "library/Validity.h"

#include "library/DateText.h"
#include "search/ContentIndex.h"
#include "search/FullTextMatch.h"
#include "search/SearchWords.h"
#include "storage/Errors.h"
#include "storage/LawPaths.h"

#include <QElapsedTimer>
#include <optional>

namespace {

// The document query of both searches: what a hit needs of each LawInfo row where every condition
// holds (its ID, file name and folder; the lists show nothing else).
// The statement is put together from fixed pieces only; every typed or stored value is bound. The
// typed texts go between the "%" of their pattern as they are, so a "%" or "_" the user types
// keeps its meaning as a wildcard.
class DocumentQuery {
public:
    void add(const QString &condition, const QVariant &value) { add(condition, QVariantList{value}); }
    void add(const QString &condition, const QVariantList &values)
    {
        m_where << condition;
        m_values << values;
    }
    static QString contains(const QString &text) { return QLatin1Char('%') + text + QLatin1Char('%'); }
    // A chosen branch lists in code order, the whole library in the order of its rows.
    void orderByCode() { m_byCode = true; }
    // Each row with its file's stamp (columns 3 and 4: size, -1 for none, and time).
    void withStamps() { m_stamps = true; }

    void open(AdoQuery &q) const
    {
        QString sql = m_stamps ? QStringLiteral("select ID, FileName, Path, "
                                                "coalesce((select s.Size from LawFileStamp s where s.ID = LawInfo.ID), -1), "
                                                "(select s.MTime from LawFileStamp s where s.ID = LawInfo.ID) from LawInfo")
                               : QStringLiteral("select ID, FileName, Path from LawInfo");
        if (!m_where.isEmpty()) sql += QStringLiteral(" where ") + m_where.join(QStringLiteral(" and "));
        sql += LawSql::documentOrder(m_byCode);
        q.open(sql, m_values);
    }

private:
    QStringList m_where;
    QVariantList m_values;
    bool m_byCode = false;
    bool m_stamps = false;
};

// The candidates of a scan, kept in one text: a search lists tens of thousands of rows of which
// few are hits, and freeing three strings for each row took longer than listing them.
class CandidateRows {
public:
    void add(const SearchHit &hit)
    {
        m_rows.push_back({m_texts.size(), hit.id.size(), hit.fileName.size(), hit.path.size()});
        m_texts += hit.id;
        m_texts += hit.fileName;
        m_texts += hit.path;
    }
    size_t size() const { return m_rows.size(); }
    SearchHit at(size_t i) const
    {
        const Row &r = m_rows[i];
        const QStringView all(m_texts);
        return {all.mid(r.start, r.id).toString(), all.mid(r.start + r.id, r.fileName).toString(),
                all.mid(r.start + r.id + r.fileName, r.path).toString()};
    }

private:
    struct Row {
        qsizetype start, id, fileName, path;
    };
    QString m_texts;
    std::vector<Row> m_rows;
};

} // namespace

SearchService::SearchService(AdoConnection &db, QString lawDirPath) : m_db(db), m_lawDir(std::move(lawDirPath)) {}

std::vector<SearchHit> SearchService::select(const SearchConditions &c, bool withSubjectWords)
{
    std::vector<SearchHit> hits;
    select(c, withSubjectWords, [&](SearchHit &&hit) { hits.push_back(std::move(hit)); });
    return hits;
}

void SearchService::select(const SearchConditions &c, bool withSubjectWords, const std::function<void(SearchHit &&)> &row)
{
    select(c, withSubjectWords, [&](SearchHit &&hit, qint64, qint64) { row(std::move(hit)); }, false);
}

void SearchService::select(const SearchConditions &c, bool withSubjectWords,
                           const std::function<void(SearchHit &&, qint64 stampSize, qint64 stampTime)> &row, bool withStamps)
{
    DocumentQuery query;
    if (withStamps) query.withStamps();
    auto like = [&](const char *column, const QString &pattern) {
        query.add(LawSql::likeIgnoringCase(m_db, column, pattern), pattern);
    };
    if (withSubjectWords && c.bySubject) {
        for (const QString &word : SearchWords::Split(c.subjectText))
            like("QueryWord", DocumentQuery::contains(word));
    }
    if (c.byUnit) like("CallUnit", DocumentQuery::contains(SearchWords::trimBlanks(c.unitText)));
    if (c.byCode) like("CallCode", DocumentQuery::contains(SearchWords::trimBlanks(c.codeText)));
    if (c.byDate) {
        switch (c.dateMode) {
        case SearchConditions::DateMode::Before:
            query.add(QStringLiteral("CallDate < ?"), DateText::MaskDateToDb(c.dateBefore));
            break;
        case SearchConditions::DateMode::After:
            query.add(QStringLiteral("CallDate > ?"), DateText::MaskDateToDb(c.dateAfter));
            break;
        case SearchConditions::DateMode::Between:
            query.add(QStringLiteral("CallDate >= ? and CallDate <= ?"),
                      QVariantList{DateText::MaskDateToDb(c.dateFrom), DateText::MaskDateToDb(c.dateTo)});
            break;
        }
    }
    if (c.onlyCurrent)
        query.add(QStringLiteral("ID not in (select ID from LawValidity where State = ? or State = ?)"),
                  QVariantList{int(Validity::State::Repealed), int(Validity::State::NotYetInForce)});

    AdoQuery q(m_db);
    const QString categoryId = c.categoryId.trimmed();
    if (!categoryId.isEmpty() && categoryId != QLatin1String("0")) {
        LawSql::selectTypeCode(q, categoryId.toLongLong());
        const QString code = q.eof() ? QString() : q.fieldAsString(0);
        query.add(LawSql::likeWithEscape(m_db, "ObjName"), LawSql::likePrefix(code));
        query.orderByCode();
    }

    query.open(q);
    for (; !q.eof(); q.next()) {
        if (withStamps)
            row({q.fieldAsString(0), q.fieldAsString(1), q.fieldAsString(2)}, q.fieldAsString(3).toLongLong(),
                q.fieldAsString(4).toLongLong());
        else
            row({q.fieldAsString(0), q.fieldAsString(1), q.fieldAsString(2)}, -1, 0);
    }
}

std::vector<SearchHit> SearchService::GeneralSearch(const SearchConditions &c)
{
    return select(c, true);
}

std::vector<qint64> SearchService::GeneralSearchIds(const SearchConditions &c)
{
    std::vector<qint64> ids;
    select(c, true, [&](SearchHit &&hit) { ids.push_back(hit.id.toLongLong()); });
    return ids;
}

QStringList SearchService::ContentWords(const SearchConditions &c)
{
    return c.bySubject ? SearchWords::Split(c.subjectText) : QStringList();
}

std::vector<SearchHit> SearchService::FullTextSearch(const SearchConditions &c, const Progress &progress,
                                                    const std::atomic<bool> *cancel, const FirstHit &firstHit)
{
    const QStringList words = ContentWords(c);
    if (words.isEmpty()) return select(c, false);

    const std::shared_ptr<FullText::ContentIndex> index = FullText::ContentIndex::ForLibrary(m_lawDir);
    CandidateRows candidates;
    std::vector<size_t> read; // the candidate of each file read, in the candidates' order
    std::vector<char> found;
    const auto reportTo = [&](qint64 total) {
        return [&progress, total](qint64 filesRead, qint64 done) {
            if (progress) progress(filesRead, done, total);
        };
    };
    FullText::FirstHit firstFile;
    if (firstHit) firstFile = [&](qsizetype k) { firstHit(candidates.at(read[size_t(k)])); };
    if (index && index->Ready()) {
        // The index leaves out the documents that cannot hold the words; the rest are read as ever.
        // With each file's stamp: an entry made from another file than the one a program placed
        // last is not trusted, so a document replaced a moment ago is read as it is now.
        FullText::IndexRows rows;
        select(
            c, false,
            [&](SearchHit &&hit, qint64 stampSize, qint64 stampTime) {
                rows.add(hit.id.toLongLong(), hit.path, hit.fileName, true, stampSize, stampTime);
                candidates.add(hit);
            },
            true);
        const std::optional<std::vector<char>> may = index->MayContain(words, rows);
        QStringList paths;
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (may && !(*may)[i]) continue;
            paths << DocumentFile(candidates.at(i));
            read.push_back(i);
        }
        if (progress) progress(0, 0, paths.size());
        found = FullText::FilesContainingWords(words, paths, cancel, reportTo(paths.size()), firstFile);
        // Afterwards, in the background: what the index lacks of these documents, or what changed.
        if (!(cancel && cancel->load())) index->Note(std::move(rows));
    } else {
        // Every candidate is read, starting while the query still lists them.
        FullText::ScanPool pool(words, cancel);
        select(c, false, [&](SearchHit &&hit) {
            pool.Add(DocumentFile(hit));
            read.push_back(candidates.size());
            candidates.add(hit);
        });
        if (progress) progress(0, 0, qint64(candidates.size()));
        found = pool.Finish(reportTo(qint64(candidates.size())), firstFile);
        if (index && !index->RefreshRequested()) StartContentIndexRefresh();
    }
    if (cancel && cancel->load()) return {};
    std::vector<SearchHit> hits;
    for (size_t k = 0; k < read.size(); ++k)
        if (found[k]) hits.push_back(candidates.at(read[k]));
    return hits;
}

QString SearchService::TakeContentIndexNotice()
{
    const std::shared_ptr<FullText::ContentIndex> index = FullText::ContentIndex::ForLibrary(m_lawDir);
    return index ? index->TakeNotice() : QString();
}

void SearchService::RefreshContentIndex()
{
    StartContentIndexRefresh();
    while (ContinueContentIndexRefresh(1000)) {
    }
}

void SearchService::StartContentIndexRefresh()
{
    const std::shared_ptr<FullText::ContentIndex> index = FullText::ContentIndex::ForLibrary(m_lawDir);
    if (!index) return;
    index->BeginRefresh();
    ContinueContentIndexRefresh(0);
}

bool SearchService::ContinueContentIndexRefresh(int milliseconds)
{
    const std::shared_ptr<FullText::ContentIndex> index = FullText::ContentIndex::ForLibrary(m_lawDir);
    if (!index) return false;
    // In the order of the IDs, a slice at a time: each is a short statement of its own, so a
    // million documents never hold up the window nor the catalogue.
    constexpr int kSlice = 10000;
    QElapsedTimer spent;
    spent.start();
    do {
        const qint64 after = index->RefreshReadAfter();
        if (after < 0) return false;
        FullText::IndexRows rows;
        qint64 last = after;
        try {
            AdoQuery q(m_db);
            q.open(QStringLiteral("select i.ID, i.FileName, i.Path, coalesce(s.Size, -1), coalesce(s.MTime, 0) from LawInfo i "
                                  "left join LawFileStamp s on s.ID = i.ID where i.ID > ? order by i.ID limit %1")
                       .arg(kSlice),
                   {after});
            rows.reserve(kSlice, size_t(kSlice) * 48);
            for (; !q.eof(); q.next()) {
                last = q.fieldAsString(0).toLongLong();
                rows.add(last, q.fieldAsString(2), q.fieldAsString(1), true, q.fieldAsString(3).toLongLong(),
                         q.fieldAsString(4).toLongLong());
            }
        } catch (const ZError &) {
            index->AbandonRefresh(); // the index waits for a better moment; the searches read every file meanwhile
            return false;
        }
        const bool done = rows.size() < size_t(kSlice);
        index->AddRefreshSlice(rows, last, done);
        if (done) return false;
    } while (spent.elapsed() < milliseconds);
    return true;
}

int SearchService::StoreSeenStamps()
{
    const std::shared_ptr<FullText::ContentIndex> index = FullText::ContentIndex::ForLibrary(m_lawDir);
    if (!index) return 0;
    // A few thousand at a time: each batch is one short transaction between the clerk's commands.
    const std::vector<FullText::SeenStamp> seen = index->TakeSeenStamps(5000);
    if (seen.empty()) return 0;
    std::vector<FileStamps::Found> found;
    found.reserve(seen.size());
    for (const FullText::SeenStamp &s : seen)
        found.push_back({s.id, s.had, {s.hadSize, s.hadTime}, {s.size, s.time}});
    try {
        return FileStamps::StoreFound(m_db, found);
    } catch (const ZError &) {
        return 0; // a clerk who may only read, or a busy catalogue: the next whole pass finds them again
    }
}

QString SearchService::DocumentFile(const SearchHit &hit) const
{
    return LawPaths::documentPath(m_lawDir, hit.path, hit.fileName);
}

SearchService::DefaultDates SearchService::DefaultDatesFor(const QDate &today)
{
    const int year = today.year();
    const int month = today.month();
    const int day = today.day();
    auto stored = [](int y, int m, int d) {
        return QString::number(y) + QStringLiteral("%1%2").arg(m, 2, 10, QLatin1Char('0')).arg(d, 2, 10, QLatin1Char('0'));
    };
    DefaultDates out;
    out.today = stored(year, month, day);
    out.monthBack = month == 1 ? stored(year - 1, 12, day) : stored(year, month - 1, day);
    return out;
}
