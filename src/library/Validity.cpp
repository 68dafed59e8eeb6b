/*
 * Reads and writes the LawValidity rows that say whether a document is in force, and turns stored
 * state numbers into labels and back. A missing row means in force with nothing recorded, so Of
 * falls back to the default Record and Set writes a row only when something differs from it. A
 * row's ChangedBy holds the ID of another document: Service::ChangedBy follows that link from the
 * changed document, Changes follows it from the changer. Find and Document read LawInfo for the
 * choice of a changer, whose ID Set checks once more before it writes.
 */
#include "library/Validity.h"

#include "storage/Errors.h"

#include <QSet>

namespace Validity {

// InForce leaves the switch and shares the last return with any number outside the enum. Without a
// default label the compiler can warn when a new state has no text here.
QString StateText(State state)
{
    switch (state) {
    case State::InForce: break;
    case State::Amended: return QStringLiteral("已修改");
    case State::Repealed: return QStringLiteral("已废止");
    case State::NotYetInForce: return QStringLiteral("尚未生效");
    }
    return QStringLiteral("现行有效");
}

// The range is tested on the 64-bit value before it is narrowed to int, so a huge number cannot
// wrap into a valid state. 2 gives Repealed; -1, 0 and 4 give InForce.
State StateFrom(qint64 stored)
{
    return stored > 0 && stored < kStateCount ? State(int(stored)) : State::InForce;
}

// Compares with StateText for each state, so the labels stand in one place only; a reworded label
// changes what is recognised here too.
State StateFromText(const QString &text)
{
    const QString t = text.trimmed();
    for (int i = 0; i < kStateCount; ++i)
        if (t == StateText(State(i))) return State(i);
    return State::InForce;
}

// Amended stays in: a changed document still applies.
bool LeftOutOfCurrent(State state)
{
    return state == State::Repealed || state == State::NotYetInForce;
}

Record Service::Of(const QString &id)
{
    AdoQuery q(m_db);
    q.open(QStringLiteral("select State, Since, ChangedBy from LawValidity where ID = ?"), {id.trimmed().toLongLong()});
    Record r;
    if (q.eof()) return r;
    r.state = StateFrom(q.fieldAsInteger(QStringLiteral("State")));
    r.since = q.fieldAsString(QStringLiteral("Since"));
    r.changedBy = q.fieldAsString(QStringLiteral("ChangedBy"));
    return r;
}

// An ID absent from the result is in force. The condition is needed because Set also stores state
// 0 when an in-force document has a date or a changer.
QHash<qint64, State> Service::States()
{
    AdoQuery q(m_db);
    q.open(QStringLiteral("select ID, State from LawValidity where State <> 0"));
    QHash<qint64, State> out;
    while (!q.eof()) {
        out.insert(q.fieldAsInteger(QStringLiteral("ID")), StateFrom(q.fieldAsInteger(QStringLiteral("State"))));
        q.next();
    }
    return out;
}

// The changer is checked before the first delete, so neither refusal comes after a row was
// touched. Each document's old row is deleted and a new one inserted, which also covers documents
// that had none.
void Service::Set(const QStringList &ids, const Record &record)
{
    if (ids.isEmpty()) return;
    CatalogueTransaction t(m_db, CatalogueLock::Documents);
    QVariant changer{QMetaType::fromType<qlonglong>()}; // null: none
    const QString by = record.changedBy.trimmed();
    if (!by.isEmpty()) {
        AdoQuery q(m_db);
        q.open(QStringLiteral("select ID from LawInfo where ID = ?"), {by.toLongLong()});
        if (q.eof()) throw ZError(QStringLiteral("所选的修改或废止它的文件已经不在资料库中，请重新选择。"));
        for (const QString &id : ids)
            if (id.trimmed().toLongLong() == by.toLongLong())
                throw ZError(QStringLiteral("文件不能修改或废止它自己，请选择另一个文件。"));
        changer = by.toLongLong();
    }
    // Only when all three values are the default does the delete stand alone. In force with a date
    // of its own still gets a row, or the date would be lost.
    const bool plain = record.state == State::InForce && record.since.isEmpty() && changer.isNull();
    for (const QString &id : ids) {
        const qint64 n = id.trimmed().toLongLong();
        AdoQuery q(m_db);
        q.open(QStringLiteral("select ID from LawInfo where ID = ?"), {n});
        if (q.eof()) continue; // deleted meanwhile: nothing to set
        q.exec(QStringLiteral("delete from LawValidity where ID = ?"), {n});
        // The default needs no row: the table holds only what differs.
        if (!plain)
            q.exec(QStringLiteral("insert into LawValidity (ID, State, Since, ChangedBy) values (?, ?, ?, ?)"),
                   {n, int(record.state), record.since, changer});
    }
    t.commit();
}

namespace {

// The statement must have one placeholder, for the ID, and return the columns ID, FileName,
// CallCode and State.
std::vector<Link> links(AdoConnection &db, const QString &sql, qint64 id)
{
    AdoQuery q(db);
    q.open(sql, {id});
    std::vector<Link> out;
    while (!q.eof()) {
        out.push_back({q.fieldAsString(QStringLiteral("ID")), q.fieldAsString(QStringLiteral("FileName")),
                       q.fieldAsString(QStringLiteral("CallCode")), StateFrom(q.fieldAsInteger(QStringLiteral("State")))});
        q.next();
    }
    return out;
}

} // namespace

// v is the document's own row and w the changer's; the state returned is the changer's, and
// coalesce makes it 0 when the changer has no row. A changer no longer in LawInfo drops out by the
// join.
std::vector<Link> Service::ChangedBy(const QString &id)
{
    return links(m_db,
                 QStringLiteral("select i.ID, i.FileName, i.CallCode, coalesce(w.State, 0) as State from LawValidity v "
                                "join LawInfo i on i.ID = v.ChangedBy left join LawValidity w on w.ID = i.ID "
                                "where v.ID = ?"),
                 id.trimmed().toLongLong());
}

// Here the state is that of each changed document, read from the row that names `id` as its
// changer.
std::vector<Link> Service::Changes(const QString &id)
{
    return links(m_db,
                 QStringLiteral("select i.ID, i.FileName, i.CallCode, v.State from LawValidity v "
                                "join LawInfo i on i.ID = v.ID where v.ChangedBy = ? order by i.ID"),
                 id.trimmed().toLongLong());
}

// With a limit of 50 and 3 excluded IDs, 54 rows are asked for: even if all 3 turn up, 51 are
// left, 50 for the page and one to set `more`.
Service::Candidates Service::Find(const QString &typed, const QStringList &excluded, int limit)
{
    const QString text = typed.trimmed();
    QSet<qint64> left;
    for (const QString &id : excluded) left.insert(id.trimmed().toLongLong());
    // The excluded are passed over here rather than in the statement, so a selection of any size
    // binds no list; asking for as many more rows keeps the page whole.
    const qint64 wanted = qint64(limit) + 1 + left.size();
    QString sql = QStringLiteral("select ID, FileName, CallCode from LawInfo");
    QVariantList values;
    if (!text.isEmpty()) {
        // Inside a contains-pattern "%" and "_" are the user's characters, not wildcards.
        QString p = LawSql::likePrefix(text);
        // Put in front after likePrefix has run, so that this "%" works as a wildcard.
        p.prepend(QLatin1Char('%'));
        const bool server = m_db.onServer();
        const auto like = [server](const char *column) {
            return server ? QStringLiteral("zv_fold(%1) like zv_fold(?) escape '\\'").arg(QLatin1String(column))
                          : QStringLiteral("%1 like ? escape '\\'").arg(QLatin1String(column));
        };
        // Only the fixed column names go into the statement's text; the typed text is bound, once
        // for each of the two placeholders, and the row limit comes after them.
        sql += QStringLiteral(" where ") + like("FileName") + QStringLiteral(" or ") + like("CallCode");
        values = {p, p};
    }
    sql += QStringLiteral(" order by ID limit ?");
    values << wanted;
    AdoQuery q(m_db);
    q.open(sql, values);
    Candidates out;
    while (!q.eof()) {
        if (!left.contains(q.fieldAsInteger(QStringLiteral("ID")))) {
            // Tested before adding, so `more` is set only by a further match that is not excluded.
            if (int(out.documents.size()) == limit) {
                out.more = true;
                break;
            }
            out.documents.push_back({q.fieldAsString(QStringLiteral("ID")), q.fieldAsString(QStringLiteral("FileName")),
                                     q.fieldAsString(QStringLiteral("CallCode"))});
        }
        q.next();
    }
    return out;
}

// The state is not read, so the link carries the default InForce whatever is recorded.
Link Service::Document(const QString &id)
{
    AdoQuery q(m_db);
    q.open(QStringLiteral("select ID, FileName, CallCode from LawInfo where ID = ?"), {id.trimmed().toLongLong()});
    if (q.eof()) return {};
    return {q.fieldAsString(QStringLiteral("ID")), q.fieldAsString(QStringLiteral("FileName")),
            q.fieldAsString(QStringLiteral("CallCode"))};
}

} // namespace Validity
