// Moving documents between categories by dragging them onto the tree. Not built yet: a drop
// changes nothing.
#include "app/FrmLawMain.h"

void TFormLawMain::TreeLawDragOver() {}
void TFormLawMain::TreeLawDragDrop(QTreeWidgetItem *) {}
void TFormLawMain::LvwLawDragOver() { LawDragging = true; }
void TFormLawMain::LvwLawEndDrag() { LawDragging = false; }
