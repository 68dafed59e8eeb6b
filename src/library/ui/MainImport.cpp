// Importing many files and opening a document's Office original: the window reads the node and
// the files, the import service does the work, the window shows the review, the progress and the
// report, then lists what came in.
#include "app/FrmLawMain.h"
#include "app/Messages.h"
#include "app/Styled.h"
#include "library/ImportService.h"
#include "search/SearchService.h"
#include "storage/Errors.h"
#include "library/ui/FrmImport.h"
#include "library/ui/UiLawListView.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

QStringList TFormLawMain::DroppedFiles(const QMimeData *mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls()) return files;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && QFileInfo::exists(path)) files << path;
    }
    return files;
}

void TFormLawMain::BtnImportLawClick()
{
    QTreeWidgetItem *node = TreeLaw->currentItem();
    if (!node) return;
    ImportLawFiles({}, node);
}

void TFormLawMain::ImportLawFiles(const QStringList &paths, QTreeWidgetItem *node)
{
    if (!node) return;
    const TMyData *data = node->parent() ? NodeData(node) : nullptr;
    ImportService service(LawDirPath, AppDir + QStringLiteral("Law.mdb"), SettingsFile());
    ImportService::ScanOptions options;
    options.categoryId = data ? data->RowId : QStringLiteral("0");
    options.categoryPath = data ? data->RelFolder : QString();
    options.categoryName = node->text(0);

    TFormImport dialog(service, options, this);
    if (!paths.isEmpty()) dialog.AddPaths(paths);
    if (Msg::runModal(&dialog) != QDialog::Accepted) return;

    ImportService::Report report;
    const std::vector<ImportService::Row> rows = dialog.Rows();
    TFormImport::RunWithProgress(this, QStringLiteral("批量导入"), QStringLiteral("正在导入文件..."),
                                 [&](const ImportService::Progress &p) { report = service.Import(rows, p); });

    // The tree gets the categories made for sub-folders, as adding a category gives them; the list
    // shows what came in.
    for (const ImportService::Report::Category &c : report.madeCategories) {
        QTreeWidgetItem *parent = nullptr;
        try {
            parent = c.parentId == QLatin1String("0") ? TopNode() : FindParentNode(c.parentId);
        } catch (const ZError &) {
            // not in the tree: it shows at the next start
        }
        if (!parent) continue;
        auto *n = new TLawTreeNode(parent);
        n->setText(0, c.name);
        n->setIcon(0, Artwork::icon(Artwork::Picture::TypeNode));
        n->Data = std::make_unique<TMyData>(c.data);
    }
    if (QTreeWidgetItem *current = TreeLaw->currentItem()) {
        current->setExpanded(true);
        RefreshLawList(current);
    }

    // The full-text index takes in what came, in the background.
    if (!report.added.empty()) SearchService(ADOConnection1, LawDirPath).RefreshContentIndex();

    TFormImportReport shown(report.Text(), this);
    Msg::runModal(&shown);
}

void TFormLawMain::BtnOpenOriginalClick()
{
    const int selected = LvwLaw->firstSelected();
    if (selected < 0) return;
    const QString original = Documents().OriginalFile(LvwLaw->row(selected).data.RowId);
    if (original.isEmpty()) {
        Msg::notice(QStringLiteral("该文件没有保存的原文件！"));
        return;
    }
    Msg::openWithDesktop(original);
}
