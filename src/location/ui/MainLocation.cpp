// Moving the library to another folder. Not built yet.
#include "app/FrmLawMain.h"

void TFormLawMain::RzBitBtn3Click() {}
