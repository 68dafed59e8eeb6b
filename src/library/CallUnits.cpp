#include "library/CallUnits.h"

#include "library/CommaText.h"
#include "storage/IniFile.h"

namespace {
const QString kSection = QStringLiteral("Config");
const QString kCallUnit = QStringLiteral("CallUnit");
} // namespace

namespace CallUnits {

QString Load(const QString &settingsFile)
{
    return IniFile::readString(settingsFile, kSection, kCallUnit, QString());
}

void Save(const QString &settingsFile, const QString &unit)
{
    const QString stored = Load(settingsFile);
    // A value at the reading limit may have been cut off; writing it back would cut the stored
    // list there for good. The new unit is then not remembered, and nothing is lost.
    if (stored.size() >= IniFile::kMaxValueChars) return;
    const QString updated = CommaText::AddUnit(stored, unit);
    if (updated == stored) return;
    IniFile::writeString(settingsFile, kSection, kCallUnit, updated);
}

} // namespace CallUnits
