#include "search/SearchService.h"

#include "library/DateText.h"
#include "search/FullTextMatch.h"
#include "search/SearchWords.h"
#include "storage/LawPaths.h"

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

    void open(AdoQuery &q) const
    {
        QString sql = QStringLiteral("select ID, FileName, Path from LawInfo");
        if (!m_where.isEmpty()) sql += QStringLiteral(" where ") + m_where.join(QStringLiteral(" and "));
        sql += LawSql::documentOrder(m_byCode);
        q.open(sql, m_values);
    }

private:
    QStringList m_where;
    QVariantList m_values;
    bool m_byCode = false;
};

} // namespace

SearchService::SearchService(AdoConnection &db, QString lawDirPath) : m_db(db), m_lawDir(std::move(lawDirPath)) {}

std::vector<SearchHit> SearchService::select(const SearchConditions &c, bool withSubjectWords)
{
    DocumentQuery query;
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

    AdoQuery q(m_db);
    const QString categoryId = c.categoryId.trimmed();
    if (!categoryId.isEmpty() && categoryId != QLatin1String("0")) {
        LawSql::selectTypeCode(q, categoryId.toLongLong());
        const QString code = q.eof() ? QString() : q.fieldAsString(0);
        query.add(LawSql::likeWithEscape(m_db, "ObjName"), LawSql::likePrefix(code));
        query.orderByCode();
    }

    query.open(q);
    std::vector<SearchHit> hits;
    for (; !q.eof(); q.next())
        hits.push_back({q.fieldAsString(0), q.fieldAsString(1), q.fieldAsString(2)});
    return hits;
}

std::vector<SearchHit> SearchService::GeneralSearch(const SearchConditions &c)
{
    return select(c, true);
}

QStringList SearchService::ContentWords(const SearchConditions &c)
{
    return c.bySubject ? SearchWords::Split(c.subjectText) : QStringList();
}

std::vector<SearchHit> SearchService::FullTextSearch(const SearchConditions &c, const Progress &progress)
{
    std::vector<SearchHit> candidates = select(c, false);
    const QStringList words = ContentWords(c);
    if (words.isEmpty()) return candidates;

    FullText::WordMatcher matcher(words);
    std::vector<SearchHit> hits;
    const qint64 total = qint64(candidates.size());
    qint64 done = 0;
    if (progress) progress(0, 0, total);
    for (SearchHit &hit : candidates) {
        if (matcher.FileContainsWords(DocumentFile(hit))) hits.push_back(std::move(hit));
        ++done;
        if (progress) progress(matcher.FilesRead(), done, total);
    }
    return hits;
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
