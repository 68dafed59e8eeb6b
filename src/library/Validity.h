#pragma once
// Whether a document is in force (时效性): its state, the date from which it holds and the
// document of the library that changed it. Kept in a table of its own (LawValidity, one row per
// document whose state is not the default), so the seed's tables stay as older programs read them.
#include "storage/LawDatabase.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace Validity {

// Stored as these numbers; a document without a row is in force.
enum class State : int { InForce = 0, Amended = 1, Repealed = 2, NotYetInForce = 3 };
constexpr int kStateCount = 4;

// 现行有效, 已修改, 已废止, 尚未生效; any other number reads as in force.
QString StateText(State state);
State StateFrom(qint64 stored);
// The state named by its text (the review's suggestions); InForce for any other text.
State StateFromText(const QString &text);
// Whether a general search that asks for what applies leaves the state out.
bool LeftOutOfCurrent(State state);

struct Record {
    State state = State::InForce;
    QString since;     // stored date form (like CallDate), may be empty
    QString changedBy; // LawInfo ID of the changing document, empty for none
};

// A document linked by a change, as the details dialog lists it.
struct Link {
    QString id, fileName, callCode;
    State state = State::InForce;
};

class Service {
public:
    explicit Service(AdoConnection &db) : m_db(db) {}

    Record Of(const QString &id);
    // The states of every document not in force, by ID (the list's column).
    QHash<qint64, State> States();
    // Sets the same record on every document of `ids`, in one change that other clerks are told
    // of. Throws ZError with a Chinese reason: a changing document that is gone or is one of `ids`.
    void Set(const QStringList &ids, const Record &record);
    // What changed the document (empty when nothing is recorded or it is gone) and what the
    // document changed.
    std::vector<Link> ChangedBy(const QString &id);
    std::vector<Link> Changes(const QString &id);

    // The documents a changer can be chosen from, read page by page instead of the whole library:
    // at most `limit` whose name or number contains `typed` (letter case ignored, "%" and "_"
    // plain characters), by ID, leaving out `excluded`; `more` says that others match as well.
    struct Candidates {
        std::vector<Link> documents;
        bool more = false;
    };
    Candidates Find(const QString &typed, const QStringList &excluded, int limit);
    // One document's ID, name and number (an empty ID when it is gone).
    Link Document(const QString &id);

private:
    AdoConnection &m_db;
};

} // namespace Validity
