// Loading the category tree, and what a change of the selected node does.
#include "app/FrmLawMain.h"
#include "app/Styled.h"
#include "storage/Errors.h"
#include "storage/LawPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <QWebEngineView>

namespace {

// Folders are made one level at a time; a failure is not reported.
void makeFolder(const QString &path)
{
    if (!QFileInfo::exists(path)) QDir().mkdir(path);
}

} // namespace

QTreeWidgetItem *TFormLawMain::TopNode() const
{
    return TreeLaw->topLevelItemCount() > 0 ? TreeLaw->topLevelItem(0) : nullptr;
}

TMyData *TFormLawMain::NodeData(QTreeWidgetItem *node)
{
    auto *n = dynamic_cast<TLawTreeNode *>(node);
    return n ? n->Data.get() : nullptr;
}

void TFormLawMain::LoadLawTree()
{
    LawSql::selectAllTypes(ADOQuery2);
    makeFolder(LawDirPath);

    const QIcon topIcon = Artwork::icon(Artwork::Picture::TopNode);
    const QIcon typeIcon = Artwork::icon(Artwork::Picture::TypeNode);
    auto *top = new TLawTreeNode(TreeLaw);
    top->setText(0, ADOQuery2.eof() ? QString() : ADOQuery2.fieldAsString(QStringLiteral("objjc")));
    top->setIcon(0, topIcon);
    ADOQuery2.next();

    // The parent of every row was placed before it; finding it by its ObjID keeps loading linear.
    QHash<QString, QTreeWidgetItem *> byRowId;
    TreeLaw->setUpdatesEnabled(false);
    struct Resume {
        QTreeWidget *tree;
        ~Resume() { tree->setUpdatesEnabled(true); }
    } resume{TreeLaw};
    while (!ADOQuery2.eof()) {
        QTreeWidgetItem *parent = nullptr;
        QString baseRel;
        if (ADOQuery2.fieldAsInteger(QStringLiteral("parentid")) == 0) {
            parent = top;
        } else {
            const QString parentId = ADOQuery2.fieldAsString(QStringLiteral("parentiD"));
            parent = byRowId.value(parentId);
            if (!parent) throw ZError(QStringLiteral("Invalid index"));
            baseRel = NodeData(parent)->RelFolder;
        }
        const QString name = ADOQuery2.fieldAsString(QStringLiteral("objjc"));
        auto *data = new TMyData{LawPaths::childRelative(baseRel, name),
                                 ADOQuery2.fieldAsString(QStringLiteral("objID")),
                                 ADOQuery2.fieldAsString(QStringLiteral("OBjName"))};
        makeFolder(LawPaths::join(LawDirPath, data->RelFolder));
        auto *node = new TLawTreeNode(parent);
        node->setText(0, name);
        node->setIcon(0, typeIcon);
        node->Data.reset(data);
        byRowId.insert(data->RowId, node);
        ADOQuery2.next();
    }

    if (TreeLaw->topLevelItemCount() > 0) {
        {
            const QSignalBlocker detached(TreeLaw);
            if (top->childCount() > 0) {
                TreeLaw->setCurrentItem(top->child(0));
                top->setExpanded(true);
            }
        }
        if (TreeLaw->currentItem() == top) TreeLawChange(top);
        else TreeLaw->setCurrentItem(top);
    }
}

QTreeWidgetItem *TFormLawMain::FindParentNode(const QString &parentId) const
{
    QTreeWidgetItem *top = TopNode();
    if (!top) throw ZError(QStringLiteral("Invalid index"));
    QTreeWidgetItemIterator it(top->childCount() > 0 ? top->child(0) : nullptr);
    for (; *it; ++it) {
        if (const TMyData *d = NodeData(*it); d && d->RowId == parentId) return *it;
    }
    throw ZError(QStringLiteral("Invalid index"));
}

QString TFormLawMain::GetNodeFolder(QTreeWidgetItem *node) const
{
    const TMyData *d = NodeData(node);
    if (!node || !node->parent() || !d) return LawDirPath + QLatin1Char('/');
    return LawPaths::join(LawDirPath, d->RelFolder) + QLatin1Char('/');
}

void TFormLawMain::TreeLawChange(QTreeWidgetItem *node)
{
    BtnBackClick();
    WebBrowser1->setUrl(QUrl(QStringLiteral("about:blank")));
    const bool category = node && node->parent();
    BtnModi->setEnabled(category);
    BtnDel->setEnabled(category);
    RefreshLawList(node);
}
