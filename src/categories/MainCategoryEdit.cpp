// Adding, renaming and deleting categories.
#include "app/FrmLawMain.h"

// Gives the main form's category commands and helpers empty bodies: the commands do nothing, and
// the helpers return false or empty values without touching a tree or database.
void TFormLawMain::BtnAddClick() {}
void TFormLawMain::BtnModiClick() {}
void TFormLawMain::BtnDelClick() {}
bool TFormLawMain::TypeNameExists(const QString &, const QString &) { return false; }
std::pair<QString, QString> TFormLawMain::InsertLawType(const QString &, const QString &) { return {}; }
QString TFormLawMain::NextTypeCode(const QString &) { return {}; }
void TFormLawMain::RenameLawType(const QString &, const QString &, const QString &, const QString &) {}
void TFormLawMain::DeleteLawType(const QString &) {}
