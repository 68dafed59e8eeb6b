// The general and the full-text search, and the search-hit view: the commands prepare the criteria
// dialog, run the search service, fill the results window and show it.
#include "search/ui/SearchCommands.h"

#include "widgets/Busy.h"
#include "widgets/Messages.h"
#include "widgets/Styled.h"
#include "categories/CategoryService.h"
#include "library/DocumentService.h"
#include "library/ListExport.h"
#include "library/ui/UiLawListView.h"
#include "search/SearchService.h"
#include "search/ui/frmQuery.h"
#include "search/ui/frmQueryResult.h"
#include "storage/Errors.h"
#include "viewer/HitView.h"
#include "viewer/ui/PageTools.h"
#include "viewer/ui/UiDocumentView.h"
#include "viewer/ui/UiPageScheme.h"
#include "viewer/ui/ViewerPane.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <atomic>

namespace {

QString countText(int n)
{
    return QStringLiteral("共找到符合条件的纪录") + QString::number(n) + QStringLiteral("条");
}

struct EmptiedAfter {
    QPointer<TFormQueryResult> window;
    ~EmptiedAfter()
    {
        if (window) window->Clear();
    }
};

} // namespace

TSearchCommands::TSearchCommands(AdoConnection &db, SharedPlace place, QObject *parent)
    : QObject(parent), m_db(db), m_place(std::move(place))
{
    setObjectName(QStringLiteral("SearchCommands"));
    RzBitBtn12 = new TRzBitBtn(QStringLiteral("通用检索"), Artwork::icon(Artwork::Picture::Search), true);
    RzBitBtn12->setObjectName(QStringLiteral("RzBitBtn12"));
    RzBitBtn11 = new TRzBitBtn(QStringLiteral("全文检索"), Artwork::icon(Artwork::Picture::FullText), true);
    RzBitBtn11->setObjectName(QStringLiteral("RzBitBtn11"));
    RzBitBtn12->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    RzBitBtn12->setHint(QStringLiteral("按条件检索政策法规文件 (Ctrl+Shift+F)"));
    RzBitBtn11->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    RzBitBtn11->setHint(QStringLiteral("按文件内容检索政策法规文件 (Ctrl+F)"));
    connect(RzBitBtn12, &QToolButton::clicked, this, [this] { Msg::guarded([this] { RzBitBtn12Click(); }); });
    connect(RzBitBtn11, &QToolButton::clicked, this, [this] { Msg::guarded([this] { RzBitBtn11Click(); }); });
}

QWidget *TSearchCommands::dialogParent() const
{
    return RzBitBtn12->window();
}

void TSearchCommands::prepareQueryForm(TFormQuery &form, bool fullText)
{
    if (fullText) form.MakeFullTextVariant();
    form.SetDefaultDates(TFormQuery::Today());
    // The categories as the database holds them; a faulty row ends the copy where the tree ends.
    CategoryService::Tree partial;
    CategoryService::Tree tree;
    try {
        tree = CategoryService(m_db, m_place->lawDirPath).LoadTree(&partial);
    } catch (const ZError &) {
        tree = std::move(partial);
    }
    TdxTreeViewEdit *picker = form.dxTreeViewEdit1;
    picker->SetCategories(tree);
    if (QTreeWidgetItem *root = picker->Items()->topLevelItemCount() > 0 ? picker->Items()->topLevelItem(0) : nullptr) {
        picker->setText(root->text(0));
        picker->selectNode(root);
    }
}

TFormQueryResult &TSearchCommands::resultWindow()
{
    if (!m_result) {
        m_result = new TFormQueryResult(dialogParent());
        TFormQueryResult *result = m_result;
        const auto words = [result]() -> const QStringList * { return result->SearchWords ? &*result->SearchWords : nullptr; };
        connect(result, &TFormQueryResult::hitChosen, this,
                [this, result, words](int row) { Msg::guarded([&] { ShowHitFile(*result, row, words()); }); });
        connect(result, &TFormQueryResult::hitHighlighted, this,
                [this, result, words](int row) { Msg::guarded([&] { ShowHitFile(*result, row, words(), true); }); });
        connect(result, &TFormQueryResult::exportRequested, this, [this](const QStringList &ids, const QString &path) {
            Msg::guarded([&] {
                ListExport::Write(m_db, ids, path);
                Msg::notice(QStringLiteral("已将 %1 个文件的信息导出到“%2”。").arg(ids.size()).arg(QDir::toNativeSeparators(path)));
            });
        });
    }
    m_result->Clear();
    return *m_result;
}

void TSearchCommands::RzBitBtn12Click()
{
    // Without a database there is nothing to search: say so before asking for conditions.
    m_db.database();
    TFormQuery query(dialogParent());
    prepareQueryForm(query, false);
    if (Msg::runModal(&query) != QDialog::Accepted) return;

    TFormQueryResult &result = resultWindow();
    // Emptied on every way out, so the kept window holds nothing of this search.
    const EmptiedAfter emptied{&result};
    RunGeneralSearch(query, result, query.CategoryId());
    if (result.LvwLaw->count() > 0) {
        result.LvwLaw->selectOnly(0);
        ShowHitFile(result, 0, nullptr, false, true);
    }
    result.RzStatusBar1->setText(countText(result.LvwLaw->count()));
    Msg::runModal(&result);
}

void TSearchCommands::RunGeneralSearch(const TFormQuery &query, TFormQueryResult &result, const QString &categoryId)
{
    SearchConditions c = query.Conditions();
    c.categoryId = categoryId;
    const WaitCursor wait;
    AdoConnection *db = &m_db;
    const QString lawDir = m_place->lawDirPath;
    result.ShowHits(SearchService(m_db, lawDir).GeneralSearchIds(c), [db, lawDir](const std::vector<qint64> &ids) {
        std::vector<LawListRow> rows;
        for (DocumentService::ListRow &r : DocumentService(*db, lawDir).ListRowsOf(ids))
            rows.push_back({std::move(r.fileName), QString(), QString(), TMyData{QString(), std::move(r.id), QString()}});
        return rows;
    });
}

void TSearchCommands::RzBitBtn11Click()
{
    m_db.database();
    TFormQuery query(dialogParent());
    prepareQueryForm(query, true);
    if (Msg::runModal(&query) != QDialog::Accepted) return;

    TFormQueryResult &result = resultWindow();
    // Emptied on every way out, so the kept window holds nothing of this search.
    const EmptiedAfter emptied{&result};
    result.SearchWords = QStringList();
    QString shownId;
    if (!RunFullTextSearch(query, result, query.CategoryId(), *result.SearchWords, &shownId)) return;
    result.PageTools->setWords(*result.SearchWords);
    if (result.LvwLaw->count() == 0) {
        Msg::notice(QStringLiteral("没有找到符合条件的相关纪录！"));
        return;
    }
    result.LvwLaw->selectOnly(0);
    if (shownId.isEmpty() || result.LvwLaw->row(0).data.RowId != shownId)
        ShowHitFile(result, 0, &*result.SearchWords, false, true);
    result.RzStatusBar1->setText(countText(result.LvwLaw->count()));
    Msg::runModal(&result);
}

bool TSearchCommands::RunFullTextSearch(const TFormQuery &query, TFormQueryResult &result, const QString &categoryId,
                                        QStringList &searchWords, QString *shownId)
{
    SearchConditions c = query.Conditions();
    c.categoryId = categoryId;
    searchWords = SearchService::ContentWords(c);

    // Reading many files takes a while: the wait cursor at once, and after a moment a display of
    // the files read, which also keeps the windows painted and can end the reading.
    const WaitCursor wait;
    QProgressDialog progress(QStringLiteral("正在检索文件内容……"), QString(), 0, 1, dialogParent());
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
    // The first hit is made ready for the pane while the other files are still read. Only what the
    // pane shows: a missing file's notice or a file for the desktop waits for the whole list.
    SearchService::FirstHit showFirst;
    if (shownId) showFirst = [&](const SearchHit &hit) {
        try {
            const QString document = Documents().DocumentFile(hit.id);
            const Viewer::Target target = HitView::Resolve(m_place->appDir, document, &searchWords);
            if (target.show != Viewer::Target::Show::InPane) return;
            showInPane(result, document, target);
            *shownId = hit.id;
        } catch (const ZError &) {
            // Shown again once the list is there, and its trouble told then.
        }
    };
    const std::vector<SearchHit> hits =
        SearchService(m_db, m_place->lawDirPath).FullTextSearch(c, report, &cancel, showFirst);
    // Closing the display counts as a cancel of its own: the answer is the one from before.
    const bool canceled = cancel.load();
    progress.disconnect();
    progress.close();
    if (canceled) return false;
    const QString notice = SearchService(m_db, m_place->lawDirPath).TakeContentIndexNotice();
    if (!notice.isEmpty()) Msg::notice(notice);
    result.AppendHits(hits);
    return true;
}

bool TSearchCommands::ShowHitFile(TFormQueryResult &result, int row, const QStringList *words, bool paneOnly,
                                  bool quietMissing)
{
    if (row < 0 || row >= result.LvwLaw->count()) return false;
    const QString document = Documents().DocumentFile(result.LvwLaw->row(row).data.RowId);
    const Viewer::Target target = HitView::Resolve(m_place->appDir, document, words);
    if (target.show == Viewer::Target::Show::Missing && (paneOnly || quietMissing)) {
        // The list comes first; the notice waits until the hit is opened.
        result.RzStatusBar2->setText(QDir::toNativeSeparators(document));
        return false;
    }
    if (target.show == Viewer::Target::Show::Desktop) {
        result.RzStatusBar2->setText(QDir::toNativeSeparators(document));
        if (paneOnly) return false;
    }
    if (target.show != Viewer::Target::Show::InPane) return TViewerPane::OpenOutsidePane(target);
    showInPane(result, document, target);
    return true;
}

void TSearchCommands::showInPane(TFormQueryResult &result, const QString &document, const Viewer::Target &target)
{
    result.RzStatusBar2->setText(QDir::toNativeSeparators(document));
    result.WebBrowser1->setUrl(PageScheme::urlFor(target.file));
}
