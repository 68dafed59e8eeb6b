// Issue dates, remembered issuing units, changing and deleting documents.
#include "app/FrmLawMain.h"

// The bodies from here on are empty: MaskDateToDb and LoadCallUnits return an empty string
// whatever they are given, and the others change nothing.
QString TFormLawMain::MaskDateToDb(const QString &) const { return {}; }
void TFormLawMain::DbDateToMask(TMaskDateEdit *, const QString &) const {}
QString TFormLawMain::LoadCallUnits() const { return {}; }
void TFormLawMain::SaveCallUnits(const QString &) {}
void TFormLawMain::BtnModiLawClick() {}
void TFormLawMain::UpdateLawInfo(const QString &, const QString &, const QString &, const QString &, const QString &) {}
void TFormLawMain::BtnDelLawClick() {}
