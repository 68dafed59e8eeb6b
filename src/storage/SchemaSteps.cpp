// The catalogue's schema above its first version: one step per version, each adding tables of its
// own. A new catalogue runs them all after the first version's tables; an older one runs those it
// lacks when it is opened (see LawSql::upgradeSchema).
#include "storage/LawDatabase.h"

namespace LawSql {

namespace {

// Version 3: whether a document is in force (LawValidity: one row per document whose state is
// not the default 现行有效 — 1 已修改, 2 已废止, 3 尚未生效 — with the date from which it holds and
// the LawInfo ID of the document that changed it). A deleted document takes its row with it and is
// no longer named as a changer, whatever program deletes it.
void addValidity(AdoConnection &db)
{
    if (db.onServer()) {
        db.execDirect(QStringLiteral(
            "create table LawValidity (ID integer primary key, State integer not null default 0, "
            "Since text collate \"C\" not null default '', ChangedBy integer)"));
        db.execDirect(QStringLiteral("create index LawValidityChangedBy on LawValidity (ChangedBy)"));
        db.execDirect(QStringLiteral(
            "create function zv_validity_gone() returns trigger language plpgsql as $$ begin "
            "delete from LawValidity where ID = old.ID; "
            "update LawValidity set ChangedBy = null where ChangedBy = old.ID; "
            "return old; end $$"));
        db.execDirect(QStringLiteral("create trigger LawValidityGone after delete on LawInfo "
                                     "for each row execute function zv_validity_gone()"));
    } else {
        db.execDirect(QStringLiteral(
            "create table LawValidity (ID integer primary key, State integer not null default 0, "
            "Since text collate nocase not null default '', ChangedBy integer)"));
        db.execDirect(QStringLiteral("create index LawValidityChangedBy on LawValidity (ChangedBy)"));
        db.execDirect(QStringLiteral(
            "create trigger LawValidityGone after delete on LawInfo begin "
            "delete from LawValidity where ID = old.ID; "
            "update LawValidity set ChangedBy = null where ChangedBy = old.ID; end"));
    }
}

} // namespace

const std::vector<SchemaStep> &schemaSteps()
{
    static const std::vector<SchemaStep> steps = {{3, &addValidity}};
    return steps;
}

} // namespace LawSql
