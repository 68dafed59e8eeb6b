// Moving documents between categories by dragging them onto the tree. The moves themselves are
// not built yet: the tree refuses the drop, so the user sees that it would do nothing.
#include "app/FrmLawMain.h"

bool TFormLawMain::TreeLawDragOver() { return false; }
void TFormLawMain::TreeLawDragDrop(QTreeWidgetItem *) {}
bool TFormLawMain::LvwLawDragOver()
{
    LawDragging = true;
    return true;
}
void TFormLawMain::LvwLawEndDrag() { LawDragging = false; }
void TFormLawMain::MoveLawFiles(const QString &, const QString &, const QString &, const QString &) {}
