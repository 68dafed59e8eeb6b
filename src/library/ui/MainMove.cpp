// Moving documents between categories: the selected rows of the list are dragged onto a node of
// the tree. The document service moves each one; the window asks the replace question, refills
// the list and tells the user afterwards about every document that did not move whole.
#include "app/FrmLawMain.h"
#include "app/Messages.h"
#include "library/ui/UiLawListView.h"

#include <QTreeWidgetItemIterator>

namespace {

// Marks the node painted as the drop target, so that the mark can be found and taken off again.
constexpr int kDropTargetRole = Qt::UserRole + 71;

QString section(const QString &heading, const QStringList &names)
{
    return names.isEmpty() ? QString() : heading + QLatin1Char('\n') + names.join(QLatin1Char('\n'));
}

} // namespace

bool TFormLawMain::TreeLawDragOver()
{
    return true; // every point of the tree; a drop beside the nodes does nothing
}

void TFormLawMain::TreeLawDropTarget(QTreeWidgetItem *node)
{
    for (QTreeWidgetItemIterator it(TreeLaw); *it; ++it) {
        QTreeWidgetItem *item = *it;
        const bool marked = item->data(0, kDropTargetRole).toBool();
        if (item == node && !marked) {
            item->setData(0, kDropTargetRole, true);
            item->setBackground(0, TreeLaw->palette().brush(QPalette::Active, QPalette::Highlight));
            item->setForeground(0, TreeLaw->palette().brush(QPalette::Active, QPalette::HighlightedText));
        } else if (item != node && marked) {
            item->setData(0, kDropTargetRole, QVariant());
            item->setData(0, Qt::BackgroundRole, QVariant());
            item->setData(0, Qt::ForegroundRole, QVariant());
        }
    }
}

void TFormLawMain::TreeLawDragDrop(QTreeWidgetItem *target)
{
    TreeLawDropTarget(nullptr);
    QTreeWidgetItem *selected = TreeLaw->currentItem();
    if (!target || target == selected || !LawDragging) return;

    // The top node stands for the library folder itself: id 0, no code, no folder.
    const TMyData *node = target->parent() ? NodeData(target) : nullptr;
    const QString targetId = node ? node->RowId : QStringLiteral("0");
    const QString targetPath = node ? node->RelFolder : QString();
    const QString targetCode = node ? node->TypeCode : QString();

    QStringList missing, notCopied, partly;
    const QList<int> rows = LvwLaw->selectedRows();
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const DocumentService::MoveResult moved =
            MoveLawFiles(LvwLaw->row(rows[i]).data.RowId, targetId, targetPath, targetCode);
        // Rows are walked from the last; the notice names them in list order.
        switch (moved.outcome) {
        case DocumentService::MoveOutcome::SourceMissing: missing.prepend(moved.fileName); break;
        case DocumentService::MoveOutcome::CopyFailed: notCopied.prepend(moved.fileName); break;
        case DocumentService::MoveOutcome::CompanionIncomplete: partly.prepend(moved.fileName); break;
        default: break;
        }
    }
    TreeLawChange(selected);

    QStringList parts;
    for (const QString &s : {section(QStringLiteral("下列文件的源文件不存在或无法读取，没有移动："), missing),
                             section(QStringLiteral("下列文件无法复制到目标类别，没有移动："), notCopied),
                             section(QStringLiteral("下列文件已经移动，但附属文件夹没有完整复制，原类别下的附属文件夹已保留："),
                                     partly)})
        if (!s.isEmpty()) parts << s;
    if (!parts.isEmpty()) Msg::notice(parts.join(QStringLiteral("\n\n")));
}

bool TFormLawMain::LvwLawDragOver()
{
    LawDragging = true;
    return true; // a drop on the list itself does nothing
}

void TFormLawMain::LvwLawEndDrag()
{
    LawDragging = false;
    TreeLawDropTarget(nullptr);
}

DocumentService::MoveResult TFormLawMain::MoveLawFiles(const QString &id, const QString &targetId,
                                                       const QString &targetPath, const QString &targetCode)
{
    return Documents().Move(id, targetId, targetPath, targetCode, [](const QString &fileName) {
        return Msg::question(QStringLiteral("文件") + fileName + QStringLiteral("在目标类别下已经存在,是否要覆盖？"),
                             QStringLiteral("提示"));
    });
}
