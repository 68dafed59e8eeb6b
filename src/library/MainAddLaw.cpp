// Adding documents, with Word and Excel files converted to pages.
#include "app/FrmLawMain.h"

void TFormLawMain::BtnAddLawClick() {}
QString TFormLawMain::InsertLawInfo(const QString &, const QString &, const QString &, const QString &,
                                    const QString &, const QString &, const QString &) { return {}; }
void TFormLawMain::ConvertWordToHtml(const QString &, const QString &) {}
void TFormLawMain::ConvertExcelToHtml(const QString &, const QString &) {}
