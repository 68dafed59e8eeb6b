// The folder operations as operations of the main window.
#include "app/FrmLawMain.h"

bool TFormLawMain::DeleteFolderTree(const QString &, bool) { return false; }
bool TFormLawMain::RenameFolder(const QString &, const QString &, QString *) { return false; }
void TFormLawMain::CopyFolderTree(const QString &, const QString &, bool) {}
