// The general and the full-text search, and the search-hit view: the commands prepare the criteria
// dialog, run the search service, fill the results window and show it.
#include "app/FrmLawMain.h"

#include "app/Busy.h"
#include "app/Messages.h"
#include "library/ui/UiLawListView.h"
#include "search/SearchService.h"
#include "search/ui/frmQuery.h"
#include "search/ui/frmQueryResult.h"
#include "viewer/HitView.h"
#include "viewer/ui/UiDocumentView.h"
#include "viewer/ui/UiPageScheme.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <atomic>

namespace {

// The open dialog and results window of the running command, reset when the command ends.
struct CommandForms {
    CommandForms(TFormQuery *query, TFormQueryResult *result)
    {
        FormQuery = query;
        FormQueryResult = result;
    }
    ~CommandForms()
    {
        FormQuery = nullptr;
        FormQueryResult = nullptr;
    }
};

// Default dates, a copy of the category tree with the root chosen, and for the full-text search
// its own captions.
void prepareQueryForm(TFormLawMain &main, TFormQuery &form, bool fullText)
{
    if (fullText) form.MakeFullTextVariant();
    form.SetDefaultDates(TFormQuery::Today());
    TdxTreeViewEdit *picker = form.dxTreeViewEdit1;
    picker->CopyTree(main.TreeLaw, [](QTreeWidgetItem *node) -> const TMyData * { return TFormLawMain::NodeData(node); });
    if (QTreeWidgetItem *root = picker->Items()->topLevelItemCount() > 0 ? picker->Items()->topLevelItem(0) : nullptr) {
        picker->setText(root->text(0));
        picker->selectNode(root);
    }
}

QString countText(int n)
{
    return QStringLiteral("共找到符合条件的纪录") + QString::number(n) + QStringLiteral("条");
}

} // namespace

void TFormLawMain::RzBitBtn12Click()
{
    // Without a database there is nothing to search: say so before asking for conditions.
    ADOConnection1.database();
    TFormQuery query(this);
    prepareQueryForm(*this, query, false);
    const CommandForms forms(&query, nullptr);
    if (Msg::runModal(&query) != QDialog::Accepted) return;

    TFormQueryResult result(this);
    FormQueryResult = &result;
    RunGeneralSearch(query.CategoryId());
    if (result.LvwLaw->count() > 0) {
        result.LvwLaw->selectOnly(0);
        ShowHitFile(0, nullptr);
    }
    result.RzStatusBar1->setText(countText(result.LvwLaw->count()));
    Msg::runModal(&result);
}

void TFormLawMain::RunGeneralSearch(const QString &categoryId)
{
    if (!FormQuery || !FormQueryResult) return;
    SearchConditions c = FormQuery->Conditions();
    c.categoryId = categoryId;
    const WaitCursor wait;
    FormQueryResult->AppendHits(SearchService(ADOConnection1, LawDirPath).GeneralSearch(c));
}

void TFormLawMain::RzBitBtn11Click()
{
    ADOConnection1.database();
    TFormQuery query(this);
    prepareQueryForm(*this, query, true);
    const CommandForms forms(&query, nullptr);
    if (Msg::runModal(&query) != QDialog::Accepted) return;

    TFormQueryResult result(this);
    FormQueryResult = &result;
    result.SearchWords = QStringList();
    if (!RunFullTextSearch(query.CategoryId(), *result.SearchWords)) return;
    if (result.LvwLaw->count() == 0) {
        Msg::notice(QStringLiteral("没有找到符合条件的相关纪录！"));
        return;
    }
    result.LvwLaw->selectOnly(0);
    ShowHitFile(0, &*result.SearchWords);
    result.RzStatusBar1->setText(countText(result.LvwLaw->count()));
    Msg::runModal(&result);
}

bool TFormLawMain::RunFullTextSearch(const QString &categoryId, QStringList &searchWords)
{
    if (!FormQuery || !FormQueryResult) return false;
    SearchConditions c = FormQuery->Conditions();
    c.categoryId = categoryId;
    searchWords = SearchService::ContentWords(c);

    // Reading many files takes a while: the wait cursor at once, and after a moment a display of
    // the files read, which also keeps the windows painted and can end the reading.
    const WaitCursor wait;
    QProgressDialog progress(QStringLiteral("正在检索文件内容……"), QString(), 0, 1, this);
    progress.setWindowModality(Qt::ApplicationModal);
    setUpProgress(progress, QStringLiteral("全文检索"), QStringLiteral("取消"), 600);
    std::atomic<bool> cancel{false};
    connect(&progress, &QProgressDialog::canceled, &progress, [&cancel] { cancel = true; });
    QElapsedTimer sinceUpdate;
    sinceUpdate.start();
    const auto report = [&](qint64 filesRead, qint64 done, qint64 total) {
        if (done != 0 && done != total && sinceUpdate.elapsed() < 100) return;
        sinceUpdate.restart();
        progress.setMaximum(int(std::max<qint64>(1, std::min<qint64>(total, INT_MAX))));
        progress.setLabelText(QStringLiteral("正在检索文件内容，已读取 %1 个文件……").arg(filesRead));
        progress.setValue(int(std::min<qint64>(done, INT_MAX)));
        // Also while no file is done (a long one, a PDF whose text is being extracted): the
        // display comes up and its cancel button answers. It is modal: no other window takes input.
        QCoreApplication::processEvents();
    };
    const std::vector<SearchHit> hits = SearchService(ADOConnection1, LawDirPath).FullTextSearch(c, report, &cancel);
    // Closing the display counts as a cancel of its own: the answer is the one from before.
    const bool canceled = cancel.load();
    progress.disconnect();
    progress.close();
    if (canceled) return false;
    FormQueryResult->AppendHits(hits);
    return true;
}

bool TFormLawMain::ShowHitFile(int row, const QStringList *words)
{
    if (!FormQueryResult || row < 0 || row >= FormQueryResult->LvwLaw->count()) return false;
    const QString document = Documents().DocumentFile(FormQueryResult->LvwLaw->row(row).data.RowId);
    const Viewer::Target target = HitView::Resolve(AppDir, document, words);
    switch (target.show) {
    case Viewer::Target::Show::Missing:
        Msg::notice(Viewer::MissingFileText());
        return false;
    case Viewer::Target::Show::Desktop:
        FormQueryResult->RzStatusBar2->setText(QDir::toNativeSeparators(document));
        if (!Msg::openWithDesktop(target.file)) {
            Msg::notice(Viewer::NoProgramText(target.file));
            return false;
        }
        return true;
    case Viewer::Target::Show::InPane:
        break;
    }
    FormQueryResult->RzStatusBar2->setText(QDir::toNativeSeparators(document));
    FormQueryResult->WebBrowser1->setUrl(PageScheme::urlFor(target.file));
    return true;
}
