/*
 * Lets the user review a batch of files before they are imported, and shows a report text in a
 * second, read-only dialog. The rows in m_rows are the record and the grid is drawn from them:
 * paths are scanned on a worker thread behind a progress window, merged into the rows, rechecked
 * as a whole and then filled into the table. Edits travel back through the cell and choice
 * handlers, which must ignore the signals the filling itself raises, so m_filling is set around
 * each programmatic change. The start button settles the oversized files, rechecks the rows and
 * accepts the dialog; it imports nothing itself.
 */
#include "library/ui/FrmImport.h"

#include "widgets/Messages.h"
#include "library/DateText.h"
#include "library/ui/UiMaskDateEdit.h"
#include "storage/TextCodec.h"
#include "storage/ViewMemory.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <thread>

namespace {

const QColor kReadColour(0xFF, 0xF4, 0xC2);   // a value read from the document: to be checked
const QColor kUnsureColour(0xFF, 0xC8, 0xA0); // one the reader is unsure of: to be checked first

// The "?" beside a value the reader is unsure of.
QIcon unsureIcon()
{
    // Painted on first use and then shared. A QPixmap needs the running GUI application, so the
    // icon cannot be a namespace constant like the colours above.
    static const QIcon icon = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0xC0, 0x50, 0x00));
        p.setPen(Qt::NoPen);
        p.drawEllipse(0, 0, 16, 16);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
        return QIcon(pixmap);
    }();
    return icon;
}

// A target as the folders of this system write it.
QString shownPath(const QString &target, const QString &storedName)
{
    // With a stored name the file is shown inside its category: "A\B" and "c.doc" give "A\B\c.doc"
    // and then "A/B/c.doc". Without one the category stands alone, with no trailing separator.
    QString shown = target + (storedName.isEmpty() ? QString() : QStringLiteral("\\") + storedName);
    shown.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return shown;
}

// The widths are kept under this key as one list whose positions are the column numbers, so
// reordering the columns would give remembered widths to the wrong ones.
const QString kWidthsKey = QStringLiteral("import/widths");

// Serves both the choice boxes and the measuring of their column, so the two agree on the wording.
// There is no default case, which lets the compiler point out a choice added without a text; the
// empty return is for a value outside the enumeration.
QString choiceText(ImportService::Choice c)
{
    switch (c) {
    case ImportService::Choice::Import: return QStringLiteral("导入");
    case ImportService::Choice::Skip: return QStringLiteral("跳过");
    case ImportService::Choice::KeepBoth: return QStringLiteral("保留两者");
    case ImportService::Choice::Replace: return QStringLiteral("替换");
    }
    return {};
}

// The issue date is edited in the details dialog's date edit and kept in its stored form.
class DateDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The parent is the view's, which also closes and deletes the editor.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return new TMaskDateEdit(parent);
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // Starts from the stored form under UserRole, not from the text the cell shows. A row
        // without a date opens an empty mask.
        const QString stored = index.data(Qt::UserRole).toString();
        static_cast<TMaskDateEdit *>(editor)->setDateText(stored.isEmpty() ? QString() : DateText::DbDateToMaskText(stored));
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        const QString typed = static_cast<TMaskDateEdit *>(editor)->dateText();
        // An impossible date writes nothing to the model, so no cellChanged follows and m_rows is
        // untouched. The notice is queued on the editor's parent because a call queued on the
        // editor would be dropped when the editor is deleted.
        if (DateText::IsImpossibleDate(typed)) {
            // The row keeps its date; the notice waits until the editor has closed.
            QMetaObject::invokeMethod(editor->parent(), [] { Msg::notice(DateText::ImpossibleDateText()); }, Qt::QueuedConnection);
            return;
        }
        const QString text = DateText::NormalizeMaskDate(typed);
        const QString stored = DateText::MaskDateToDb(text);
        // The stored form goes in first: setData raises cellChanged at once, and CellChanged reads
        // the date from UserRole. In the other order it would first see the new text with the old
        // date behind it.
        model->setData(index, stored, Qt::UserRole);
        // Without a stored date the cell is left blank instead of showing an empty mask.
        model->setData(index, stored.isEmpty() ? QString() : text.trimmed(), Qt::DisplayRole);
    }
};

} // namespace

// Builds the dialog with an empty list; rows arrive later through AddPaths. The order matters in
// places: the starting radio button and the remembered widths are set before their signals are
// connected, so building the window neither rescans nor saves anything.
TFormImport::TFormImport(ImportService &service, ImportService::ScanOptions options, QWidget *parent)
    : QDialog(parent), m_service(service), m_options(std::move(options))
{
    setObjectName(QStringLiteral("FormImport"));
    setWindowTitle(QStringLiteral("批量导入"));
    resize(1120, 600);
    auto *layout = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    // Taken from m_options, since the parameter has already been moved from.
    LblTarget = new QLabel(QStringLiteral("导入到类别：%1").arg(m_options.categoryName), this);
    top->addWidget(LblTarget);
    top->addSpacing(16);
    RbSubCategories = new QRadioButton(QStringLiteral("子文件夹作为子类别"), this);
    RbIntoTarget = new QRadioButton(QStringLiteral("全部放入所选类别"), this);
    RbSubCategories->setObjectName(QStringLiteral("RbSubCategories"));
    RbIntoTarget->setObjectName(QStringLiteral("RbIntoTarget"));
    (m_options.subFolders == ImportService::SubFolders::AsCategories ? RbSubCategories : RbIntoTarget)->setChecked(true);
    auto *group = new QButtonGroup(this);
    group->addButton(RbSubCategories);
    group->addButton(RbIntoTarget);
    top->addWidget(RbSubCategories);
    top->addWidget(RbIntoTarget);
    top->addStretch(1);
    BtnAddFiles = new QPushButton(QStringLiteral("添加文件..."), this);
    BtnAddFolder = new QPushButton(QStringLiteral("添加文件夹..."), this);
    BtnAddFiles->setObjectName(QStringLiteral("BtnAddFiles"));
    BtnAddFolder->setObjectName(QStringLiteral("BtnAddFolder"));
    top->addWidget(BtnAddFiles);
    top->addWidget(BtnAddFolder);
    layout->addLayout(top);

    GridRows = new QTableWidget(0, ColumnCount, this);
    GridRows->setObjectName(QStringLiteral("GridRows"));
    GridRows->setAccessibleName(QStringLiteral("导入文件列表"));
    GridRows->setHorizontalHeaderLabels({QStringLiteral("文件"), QStringLiteral("目标类别"), QStringLiteral("主题词"),
                                         QStringLiteral("发文单位"), QStringLiteral("发文号"), QStringLiteral("发文时间"),
                                         QStringLiteral("状态"), QStringLiteral("处理"), QStringLiteral("时效性建议")});
    GridRows->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Wide enough for the details as documents write them (a title, two organs, a number with its
    // organ); the choice no wider than its longest choice.
    GridRows->horizontalHeader()->setStretchLastSection(false);
    GridRows->setColumnWidth(ColFile, 115);
    GridRows->setColumnWidth(ColTarget, 115);
    GridRows->setColumnWidth(ColQueryWord, 250);
    GridRows->setColumnWidth(ColUnit, 200);
    GridRows->setColumnWidth(ColCode, 155);
    GridRows->setColumnWidth(ColDate, 100);
    GridRows->setColumnWidth(ColStatus, 66);
    {
        // Never shown. It holds the same texts as the real choice boxes so that its size hint
        // gives the width they need in the current style and font.
        QComboBox sample;
        for (ImportService::Choice c : {ImportService::Choice::Import, ImportService::Choice::Skip,
                                        ImportService::Choice::KeepBoth, ImportService::Choice::Replace})
            sample.addItem(choiceText(c));
        GridRows->setColumnWidth(ColChoice, sample.sizeHint().width() + 4);
    }
    const QString appDir = QFileInfo(m_service.SettingsFile()).absolutePath() + QLatin1Char('/');
    const QVariantList widths = ViewMemory(appDir).value(kWidthsKey).toList();
    // A remembered list may be shorter or longer than the present columns; the surplus on either
    // side is ignored. An entry that is no number or lies outside 20 to 3000 leaves the default: a
    // saved 5 for the first column keeps it at 115.
    for (int c = 0; c < widths.size() && c < ColumnCount; ++c) {
        bool ok = false;
        const int w = widths[c].toInt(&ok);
        if (ok && w >= 20 && w <= 3000) GridRows->setColumnWidth(c, w);
    }
    // Connected after the remembered widths are applied, so restoring them does not write them
    // back. Each change of a width saves the whole list, including the widening of the status
    // column done in FillRow.
    connect(GridRows->horizontalHeader(), &QHeaderView::sectionResized, this, [this, appDir](int, int, int) {
        QVariantList now;
        for (int c = 0; c < ColumnCount; ++c) now << GridRows->columnWidth(c);
        ViewMemory(appDir).setValue(kWidthsKey, now);
    });
    // The view does not take ownership of a delegate, so the grid is made its parent to have it
    // deleted along with the grid.
    GridRows->setItemDelegateForColumn(ColDate, new DateDelegate(GridRows));
    // These triggers open an editor just in cells flagged editable, and FillRow gives that flag to
    // the detail columns of importable rows.
    GridRows->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                              | QAbstractItemView::AnyKeyPressed);
    layout->addWidget(GridRows, 1);

    auto *bottom = new QHBoxLayout;
    LblSummary = new QLabel(this);
    LblSummary->setObjectName(QStringLiteral("LblSummary"));
    bottom->addWidget(LblSummary, 1);
    BtnStart = new QPushButton(QStringLiteral("开始导入"), this);
    BtnCancel = new QPushButton(QStringLiteral("取消"), this);
    BtnStart->setObjectName(QStringLiteral("BtnStart"));
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnStart->setDefault(true);
    bottom->addWidget(BtnStart);
    bottom->addWidget(BtnCancel);
    layout->addLayout(bottom);

    connect(BtnStart, &QPushButton::clicked, this, [this] {
        Msg::guarded([&] {
            GridRows->setCurrentCell(-1, -1); // an edit under way is committed first
            // Files above the size are asked about before anything is written; "no" skips them.
            const qint64 limit = ImportService::AskAboveBytes(m_service.SettingsFile());
            // The result holds indexes into m_rows, used both to name the files in the question
            // and to mark them, so the rows must not be reordered in between.
            const std::vector<int> large = ImportService::LargeRows(m_rows, limit);
            if (!large.empty()) {
                std::vector<std::pair<QString, qint64>> files;
                for (int i : large) files.push_back({m_rows[size_t(i)].source, m_rows[size_t(i)].size});
                if (!Msg::question(ImportService::LargeFilesQuestion(files, limit)))
                    for (int i : large) m_rows[size_t(i)].choice = ImportService::Choice::Skip;
            }
            // The Skip set above bypasses ChoiceChanged, and CellChanged stores edited details
            // without a recheck, so the rows are rechecked here a last time. If this throws,
            // accept() is not reached and the dialog stays open.
            m_service.Recheck(m_rows);
            accept();
        });
    });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // This signal also comes from items the code itself sets or recolours; CellChanged tells those
    // apart by m_filling.
    connect(GridRows, &QTableWidget::cellChanged, this, [this](int r, int c) { Msg::guarded([&] { CellChanged(r, c); }); });
    connect(BtnAddFiles, &QPushButton::clicked, this, [this] {
        const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("选择要导入的文件"));
        if (!files.isEmpty()) Msg::guarded([&] { AddPaths(files); });
    });
    connect(BtnAddFolder, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("选择要导入的文件夹"));
        if (!dir.isEmpty()) Msg::guarded([&] { AddPaths({dir}); });
    });
    // The two buttons exclude each other, so this one toggles whichever of them is clicked and a
    // single connection covers both directions. Connecting both would scan twice for one click.
    connect(RbIntoTarget, &QRadioButton::toggled, this, [this] { Msg::guarded([&] { Rescan(); }); });
    UpdateSummary();
}

ImportService::SubFolders TFormImport::SubFolderMode() const
{
    return RbIntoTarget->isChecked() ? ImportService::SubFolders::IntoTarget : ImportService::SubFolders::AsCategories;
}

// Runs the work on a second thread while a local event loop keeps the window alive, and returns
// only when that thread has ended. The caller can therefore let the work fill local variables and
// read them afterwards, but the work must not touch widgets. What the work throws is rethrown
// here, on the calling thread.
void TFormImport::RunWithProgress(QWidget *parent, const QString &title, const QString &what,
                                  const std::function<void(const ImportService::Progress &)> &work)
{
    QProgressDialog progress(parent);
    progress.setObjectName(QStringLiteral("ImportProgress"));
    progress.setWindowTitle(title);
    progress.setLabelText(what);
    progress.setCancelButtonText(QStringLiteral("取消"));
    progress.setMinimumDuration(0);
    // Without these two settings the dialog would reset and hide itself as soon as the count
    // reached the total, though the work may still be running.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setWindowModality(Qt::WindowModal);
    // An empty range shows a busy bar until the work reports a total.
    progress.setRange(0, 0);
    progress.show();

    // These four are all that the two threads share while both run. The exception pointer needs no
    // lock: it is written before the worker ends and read after the join.
    std::atomic<int> done{0}, total{0};
    std::atomic<bool> cancel{false}, finished{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        // An exception leaving a thread's function would end the whole program, so it is caught
        // here and carried over.
        try {
            // Called on the worker thread, so it just stores the counts for the timer to show.
            // Cancelling is cooperative: the callback answers false from then on, and the work has
            // to stop by itself.
            work([&](int d, int t, const QString &) {
                done = d;
                total = t;
                return !cancel.load();
            });
        } catch (...) {
            failure = std::current_exception();
        }
        // Reached after success and failure alike; if it were skipped, the event loop below would
        // never quit.
        finished = true;
    });
    QEventLoop loop;
    QTimer timer;
    // The counts are shown four times a second, whatever the work is doing.
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        // Entered once, since cancel is set inside. From then on the counts no longer overwrite
        // the label.
        if (progress.wasCanceled() && !cancel) {
            cancel = true;
            progress.setLabelText(QStringLiteral("正在取消：正在处理的文件完成后停止..."));
        }
        const int t = total.load();
        if (t > 0) {
            progress.setRange(0, t);
            // The two counts are read separately and may be out of step, so the value is held
            // within the range: 5 done against a total of 4 shows 4.
            progress.setValue(std::min(done.load(), t));
            if (!cancel) progress.setLabelText(QStringLiteral("%1\n已完成 %2 / %3 个文件，还有 %4 个").arg(what).arg(done.load()).arg(t).arg(t - done.load()));
        }
        // The end is noticed at a timer tick, so the loop may run up to about a quarter of a
        // second longer than the work.
        if (finished) loop.quit();
    });
    timer.start(250);
    loop.exec();
    // Joined after the loop, since joining earlier would freeze the window. It must come before
    // the return, because the worker uses this function's local variables.
    worker.join();
    progress.close();
    if (failure) std::rethrow_exception(failure);
}

// Scans just the paths given and adds what they bring to the rows already listed. The paths are
// remembered first, for Rescan; if the scan throws, they stay remembered while the rows are left
// as they were.
void TFormImport::AddPaths(const QStringList &paths)
{
    m_paths << paths;
    // The radio buttons may have been switched since the options were given, so the mode is read
    // again for each scan.
    m_options.subFolders = SubFolderMode();
    std::vector<ImportService::Row> found;
    RunWithProgress(this, QStringLiteral("批量导入"), QStringLiteral("正在读取文件..."),
                    [&](const ImportService::Progress &p) { found = m_service.Scan(paths, m_options, p); });
    // A file brought twice is listed once.
    for (ImportService::Row &r : found) {
        // Compared by source path with the rows present, including those just added in this loop,
        // so a file found twice in one scan is caught as well. The row already listed wins, which
        // keeps its edited details and its choice.
        bool listed = false;
        for (const ImportService::Row &have : m_rows) listed = listed || have.source == r.source;
        if (!listed) m_rows.push_back(std::move(r));
    }
    // Takes old and new rows together, not just the ones added.
    m_service.Recheck(m_rows);
    Fill();
}

// Scans everything again after the folder mode changed. The rows are made anew, so typed details
// and choices do not carry over.
void TFormImport::Rescan()
{
    if (m_paths.isEmpty()) return;
    // AddPaths appends what it is given to m_paths, hence the copy and the clearing: otherwise two
    // paths would become four, and twice as many again at the next switch.
    const QStringList paths = m_paths;
    m_paths.clear();
    m_rows.clear();
    AddPaths(paths);
}

// Redraws the whole grid from m_rows, with the grid's row number equal to the index in m_rows. The
// handlers rely on that equality, so the grid must not be sorted on its own.
void TFormImport::Fill()
{
    m_filling = true;
    GridRows->setRowCount(int(m_rows.size()));
    for (int r = 0; r < int(m_rows.size()); ++r) FillRow(r);
    m_filling = false;
    UpdateSummary();
}

// Draws one row from m_rows with new items, which deletes the old ones; a pointer to an earlier
// item of this row is invalid afterwards.
void TFormImport::FillRow(int r)
{
    // The flag is put back to what it was, not cleared: called from Fill it must stay set for the
    // rows that follow, called from CellChanged it must end up clear.
    const bool was = m_filling;
    m_filling = true;
    const ImportService::Row &row = m_rows[r];
    // Makes one cell and returns its item for further changes. The field name is the key into
    // readFields and doubts; cells given none are never coloured here. A row that cannot be
    // imported gets no editable cell.
    auto item = [&](int column, const QString &text, bool editable, const QString &field = QString()) {
        auto *it = new QTableWidgetItem(text);
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        if (editable && row.importable()) flags |= Qt::ItemIsEditable;
        it->setFlags(flags);
        if (!field.isEmpty() && row.readFields.contains(field)) {
            // A value read from the document without a recorded doubt is yellow; with one it is
            // orange, marked with the icon, and the tooltip gives the doubt.
            const QString doubt = row.doubts.value(field);
            if (doubt.isEmpty()) {
                it->setBackground(kReadColour);
                it->setToolTip(text + QStringLiteral("\n从文档中读取，请核对"));
            } else {
                it->setBackground(kUnsureColour);
                it->setIcon(unsureIcon());
                it->setToolTip(text + QStringLiteral("\n从文档中读取，但没有把握：%1。请先核对这一项").arg(doubt));
            }
        }
        GridRows->setItem(r, column, it);
        return it;
    };
    item(ColFile, QFileInfo(row.source).fileName(), false)->setToolTip(row.source);
    item(ColTarget, shownPath(row.targetText, row.storedName), false)->setToolTip(shownPath(row.targetText, row.storedName));
    item(ColQueryWord, row.queryWord, true, QStringLiteral("QueryWord"));
    item(ColUnit, row.callUnit, true, QStringLiteral("CallUnit"));
    item(ColCode, row.callCode, true, QStringLiteral("CallCode"));
    QTableWidgetItem *date = item(ColDate, row.callDate.isEmpty() ? QString() : DateText::DbDateToMaskText(row.callDate).trimmed(),
                                  true, QStringLiteral("CallDate"));
    // The date lives twice in the cell: as text for the eye, and in stored form under UserRole,
    // which DateDelegate and CellChanged work with.
    date->setData(Qt::UserRole, row.callDate);
    // Only a ready row is announced as a recognised scan. A duplicate or a taken name keeps its
    // own status text, which matters more for the choice to be made.
    const bool recognised = row.status == ImportService::Status::Ready && row.recognisedPages > 0;
    QTableWidgetItem *status = item(ColStatus, recognised ? QStringLiteral("扫描件（已识别文字）") : ImportService::StatusText(row.status), false);
    status->setToolTip(row.reason.isEmpty() ? status->text() : row.reason);
    // A suggestion only, in the unsure colour: the clerk sets validity himself after the import.
    QTableWidgetItem *validity = item(ColValidity, row.validitySuggestion, false);
    if (!row.validitySuggestion.isEmpty()) {
        validity->setBackground(kUnsureColour);
        validity->setIcon(unsureIcon());
        validity->setToolTip(row.validitySuggestion + QStringLiteral("\n从文档中读取的建议：勾选则导入后照此设置，否则请在“设置时效性…”中核对并设置"));
        // The tick box exists just where the row can be imported; CellChanged copies its state to
        // keepValidity.
        if (row.importable()) {
            validity->setFlags(validity->flags() | Qt::ItemIsUserCheckable);
            validity->setCheckState(row.keepValidity ? Qt::Checked : Qt::Unchecked);
        }
    }
    if (recognised) {
        status->setToolTip(QStringLiteral("扫描件：%1 页的文字由识别得到，读出的内容请逐项核对").arg(row.recognisedPages));
        // The status is read whole: the column is widened to it where it is narrower.
        const int wanted = GridRows->fontMetrics().horizontalAdvance(status->text()) + 16;
        // Widens and never narrows, so a broader width set by the user survives. The new width is
        // saved like one set by hand.
        if (GridRows->columnWidth(ColStatus) < wanted) GridRows->setColumnWidth(ColStatus, wanted);
    }
    if (!row.note.isEmpty()) {
        // Goes in, but no search finds it: said where the clerk looks, the whole note on hover.
        const bool ready = row.status == ImportService::Status::Ready;
        // On a ready row the note replaces the tooltip; on others it is added below, so the reason
        // for the status stays readable.
        status->setToolTip(ready ? row.note : status->toolTip() + QLatin1Char('\n') + row.note);
        // The cell shows the part before the first full-width colon: "甲：乙" gives "甲". A note
        // without that colon is shown whole.
        if (ready) status->setText(row.note.section(QStringLiteral("："), 0, 0));
        const int wanted = GridRows->fontMetrics().horizontalAdvance(status->text()) + 16;
        if (GridRows->columnWidth(ColStatus) < wanted) GridRows->setColumnWidth(ColStatus, wanted);
    }
    const bool excluded = row.status == ImportService::Status::Excluded;
    if (excluded) status->setForeground(Qt::darkGray);
    else if (!row.importable()) status->setForeground(Qt::red);

    // What to do with it: flagged rows offer skip, keep both and replace.
    if (!row.importable()) {
        // An earlier filling may have left a choice box in this cell, which would cover the reason
        // written next.
        GridRows->removeCellWidget(r, ColChoice);
        // The column is as narrow as the choices: the whole reason is in the tooltip.
        const QString why = (excluded ? QStringLiteral("不导入：") : QStringLiteral("不能导入：")) + row.reason;
        item(ColChoice, why, false)->setToolTip(why);
    } else {
        QList<ImportService::Choice> offered;
        // The first entry is the fallback selection, so the order matters: a duplicate leans to
        // skipping, a taken name to keeping both.
        if (row.status == ImportService::Status::Ready) offered = {ImportService::Choice::Import, ImportService::Choice::Skip};
        else if (row.status == ImportService::Status::Duplicate)
            offered = {ImportService::Choice::Skip, ImportService::Choice::KeepBoth, ImportService::Choice::Replace};
        else offered = {ImportService::Choice::KeepBoth, ImportService::Choice::Replace, ImportService::Choice::Skip};
        auto *combo = new QComboBox(GridRows);
        combo->setAccessibleName(QStringLiteral("处理"));
        // The choice itself is stored with each entry, because the same position means different
        // things in the three lists.
        for (ImportService::Choice c : offered) combo->addItem(choiceText(c), int(c));
        int current = combo->findData(int(row.choice));
        // Import is not offered on a flagged row. If that is still its choice, the box shows 保留两者:
        // position 1 for a duplicate, 0 for a taken name.
        if (current < 0 && row.choice == ImportService::Choice::Import) current = combo->findData(int(ImportService::Choice::KeepBoth));
        // Done before the signal is connected, so selecting the starting entry does not run
        // ChoiceChanged during the filling.
        combo->setCurrentIndex(std::max(0, current));
        // The row is found by looking for the box in the grid, so the handler uses the place the
        // box has now and not the one it was made for.
        connect(combo, &QComboBox::currentIndexChanged, this, [this, combo](int) {
            for (int i = 0; i < GridRows->rowCount(); ++i)
                if (GridRows->cellWidget(i, ColChoice) == combo) Msg::guarded([&] { ChoiceChanged(i, combo->currentIndex()); });
        });
        // The empty item replaces a reason text that an earlier filling may have left under the
        // box.
        GridRows->setItem(r, ColChoice, new QTableWidgetItem);
        // The table takes ownership of the box and disposes of the one it replaces.
        GridRows->setCellWidget(r, ColChoice, combo);
    }
    m_filling = was;
}

// Stores the new choice and rechecks all rows, since the stored name of one can depend on the
// others. Only the target texts are then rewritten: a full Fill would replace the very box whose
// signal is being handled.
void TFormImport::ChoiceChanged(int r, int index)
{
    auto *combo = qobject_cast<QComboBox *>(GridRows->cellWidget(r, ColChoice));
    // An index of -1 means the box has no selection; nothing is stored then.
    if (!combo || index < 0 || r >= int(m_rows.size())) return;
    m_rows[r].choice = ImportService::Choice(combo->itemData(index).toInt());
    m_service.Recheck(m_rows);
    m_filling = true;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        GridRows->item(i, ColTarget)->setText(shownPath(m_rows[i].targetText, m_rows[i].storedName));
    }
    m_filling = false;
    UpdateSummary();
}

// Takes an edit made in the grid back into m_rows. It leaves early for changes made by the code
// itself and for columns that hold no editable detail.
void TFormImport::CellChanged(int r, int column)
{
    if (m_filling || r < 0 || r >= int(m_rows.size())) return;
    // A tick is stored at once and returns, as it is no detail for DetailsProblem to judge.
    if (column == ColValidity) {
        if (QTableWidgetItem *v = GridRows->item(r, column)) m_rows[r].keepValidity = v->checkState() == Qt::Checked;
        return;
    }
    // The edit is tried on a copy. If it is refused, m_rows still holds the old value and FillRow
    // can draw it again.
    ImportService::Row changed = m_rows[r];
    QTableWidgetItem *it = GridRows->item(r, column);
    const QString text = it->text().trimmed();
    switch (column) {
    case ColQueryWord: changed.queryWord = text; break;
    case ColUnit: changed.callUnit = text; break;
    case ColCode: changed.callCode = text; break;
    case ColDate: changed.callDate = it->data(Qt::UserRole).toString(); break;
    default: return;
    }
    const QString problem = ImportService::DetailsProblem(changed);
    if (!problem.isEmpty()) {
        // The details dialog's rule: the value is refused and the old one stays.
        Msg::notice(problem);
        FillRow(r);
        return;
    }
    // Indexed by column number, so it has to follow the grid's column order. The two empty entries
    // stand for the file and target columns, which have already returned in the switch.
    static const char *const fields[] = {"", "", "QueryWord", "CallUnit", "CallCode", "CallDate"};
    // A value the user has typed no longer counts as read from the document; without these two
    // removals the next filling would colour it again.
    changed.readFields.removeAll(QString::fromLatin1(fields[column]));
    changed.doubts.remove(QString::fromLatin1(fields[column]));
    m_rows[r] = changed;
    // Each of these setters raises cellChanged again, and without the flag the handler would call
    // itself.
    m_filling = true;
    it->setBackground(QBrush());
    it->setIcon(QIcon());
    it->setToolTip(QString());
    m_filling = false;
}

// Counts each row once, by its status and not by the choice made, so a ready row set to skip still
// counts as importable.
void TFormImport::UpdateSummary()
{
    int ready = 0, duplicate = 0, taken = 0, bad = 0, excluded = 0;
    for (const ImportService::Row &r : m_rows) {
        // Tested first, so that a deliberately excluded file is not reported among those that
        // cannot be imported.
        if (r.status == ImportService::Status::Excluded) ++excluded;
        else if (!r.importable()) ++bad;
        else if (r.status == ImportService::Status::Duplicate) ++duplicate;
        else if (r.status == ImportService::Status::NameTaken) ++taken;
        else ++ready;
    }
    const QString left = excluded == 0 ? QString()
                                       : QStringLiteral("，不导入的链接、隐藏文件等 %1 个").arg(excluded);
    // The total leaves out the excluded files. With 10 rows, of which 2 are excluded, 1 cannot be
    // imported, 1 is a duplicate and 1 has a taken name, it says 8 files and 5 ready.
    LblSummary->setText(QStringLiteral("共 %1 个文件：可以导入 %2 个，内容重复 %3 个，同名 %4 个，不能导入 %5 个%6。黄色的内容是从文档中读取的，请核对；橙色带“?”的没有把握，请先核对。")
                            .arg(m_rows.size() - excluded).arg(ready).arg(duplicate).arg(taken).arg(bad).arg(left));
    BtnStart->setEnabled(!m_rows.empty());
}

TFormImportReport::TFormImportReport(const QString &text, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormImportReport"));
    setWindowTitle(QStringLiteral("导入报告"));
    resize(720, 420);
    auto *layout = new QVBoxLayout(this);
    MemReport = new QPlainTextEdit(this);
    MemReport->setObjectName(QStringLiteral("MemReport"));
    MemReport->setAccessibleName(QStringLiteral("导入报告"));
    MemReport->setReadOnly(true);
    // Must follow setReadOnly, which sets the interaction flags itself; in the other order
    // selecting by keyboard would be lost.
    MemReport->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    MemReport->setPlainText(text);
    layout->addWidget(MemReport, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnCopy = new QPushButton(QStringLiteral("复制"), this);
    BtnCopy->setObjectName(QStringLiteral("BtnCopy"));
    BtnOk = new QPushButton(QStringLiteral("确定"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    buttons->addWidget(BtnCopy);
    buttons->addWidget(BtnOk);
    layout->addLayout(buttons);
    // Copies the whole report, whatever part of it is selected.
    connect(BtnCopy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(MemReport->toPlainText()); });
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
}
