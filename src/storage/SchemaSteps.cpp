// The catalogue's schema above its first version: one step per version, each adding tables of its
// own. A new catalogue runs them all after the first version's tables; an older one runs those it
// lacks when it is opened (see LawSql::upgradeSchema).
#include "storage/LawDatabase.h"

namespace LawSql {

const std::vector<SchemaStep> &schemaSteps()
{
    static const std::vector<SchemaStep> steps = {};
    return steps;
}

} // namespace LawSql
