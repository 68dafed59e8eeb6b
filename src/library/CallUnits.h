#pragma once
// The issuing units remembered in the settings file (key CallUnit, comma text).
#include <QString>

namespace CallUnits {

// The stored comma text.
QString Load(const QString &settingsFile);
// Adds `unit` to the front of the remembered list and writes it when it changed. A list at the
// reading limit is not written back, since it may have been cut off.
void Save(const QString &settingsFile, const QString &unit);

} // namespace CallUnits
