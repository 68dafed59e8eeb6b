// The general and the full-text search. Not built yet.
#include "app/FrmLawMain.h"

void TFormLawMain::RzBitBtn12Click() {}
void TFormLawMain::RzBitBtn11Click() {}
