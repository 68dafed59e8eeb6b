// The document list: filling it for a category and its branch, adding, changing and deleting
// documents, and moving them by dragging them onto the tree. The document service does every
// database and file step; the pane reads the dialogs, asks the questions and writes the list.
#include "library/ui/DocumentListPane.h"

#include "widgets/Busy.h"
#include "widgets/Messages.h"
#include "widgets/Styled.h"
#include "library/CallUnits.h"
#include "library/CommaText.h"
#include "library/DateText.h"
#include "library/ImportService.h"
#include "library/ChangeLog.h"
#include "library/ListExport.h"
#include "library/RecycleBin.h"
#include "library/ui/ChangeLogCommand.h"
#include "library/ui/FrmImport.h"
#include "library/ui/FrmLawFile.h"
#include "library/ui/FrmValidity.h"
#include "library/ui/UiLawListView.h"
#include "library/ui/UiMaskDateEdit.h"
#include "search/ScanText.h"
#include "search/SearchService.h"
#include "storage/ViewMemory.h"
#include "viewer/ViewerService.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Builds one part of the notice in MoveSelectedTo. An empty list gives an empty string, which the
// caller tests to leave the part out; two names give three lines, the heading and then one name on
// each line.
QString section(const QString &heading, const QStringList &names)
{
    return names.isEmpty() ? QString() : heading + QLatin1Char('\n') + names.join(QLatin1Char('\n'));
}

} // namespace

// Builds the toolbar and the list as two separate panels and wires their signals. The list stays
// empty and m_category unset until RefreshLawList is called; until then adding, importing and
// dropping files do nothing.
TDocumentListPane::TDocumentListPane(AdoConnection &db, SharedPlace place, QObject *parent)
    : QObject(parent), m_db(db), m_place(std::move(place))
{
    setObjectName(QStringLiteral("DocumentListPane"));

    // Document toolbar: picture buttons with their words, docked left.
    RzPanel4 = makePanel(nullptr, "RzPanel4", true, true);
    RzPanel4->setFixedHeight(29);
    auto *l4 = new QHBoxLayout(RzPanel4);
    l4->setContentsMargins(2, 1, 2, 1);
    l4->setSpacing(0);
    struct Tool { TRzBitBtn **btn; const char *name; const char *caption; const char *hint; Artwork::Picture pic; };
    // Each entry holds the address of the member that will point to its button. The loop below
    // fills those members, so it has to run before the click handlers are connected.
    const Tool tools[] = {
        {&BtnAddLaw, "BtnAddLaw", "增加", "增加政策法规文件", Artwork::Picture::AddDoc},
        {&BtnImportLaw, "BtnImportLaw", "批量导入", "一次导入多个文件或整个文件夹", Artwork::Picture::Folder},
        {&BtnModiLaw, "BtnModiLaw", "修改", "修改相关信息", Artwork::Picture::ModifyDoc},
        {&BtnDelLaw, "BtnDelLaw", "删除", "删除政策法规文件", Artwork::Picture::DeleteDoc},
        {&BtnOpen, "BtnOpen", "打开", "打开选中文档", Artwork::Picture::OpenDoc},
        {&BtnOpenOriginal, "BtnOpenOriginal", "打开原文件", "用桌面程序打开选中文档的原文件（Word 或 Excel 原件，或加上文字层之前的扫描件）", Artwork::Picture::Browse},
    };
    for (const Tool &t : tools) {
        // Words beside the picture: a picture alone does not tell what 批量导入 is.
        auto *b = new TRzBitBtn(QString::fromUtf8(t.caption), Artwork::icon(t.pic), true, RzPanel4);
        b->setObjectName(QLatin1String(t.name));
        b->setHint(QString::fromUtf8(t.hint));
        // Kept beside the visible hint because ApplyRights replaces that one with the reason a
        // button is disabled, and needs the first text to put back.
        b->setProperty("allowedHint", QString::fromUtf8(t.hint));
        b->setIconSize(QSize(16, 16));
        b->setFixedHeight(25);
        b->setMinimumWidth(28);
        l4->addWidget(b);
        *t.btn = b;
    }
    l4->addStretch(1);

    RzPanel5 = makePanel(nullptr, "RzPanel5", true, false);
    auto *l5 = new QVBoxLayout(RzPanel5);
    l5->setContentsMargins(2, 2, 2, 2);
    LvwLaw = new TLawListView(RzPanel5);
    LvwLaw->setObjectName(QStringLiteral("LvwLaw"));
    LvwLaw->setAccessibleName(QStringLiteral("文件列表"));
    {
        QPalette lp = LvwLaw->palette();
        lp.setColor(QPalette::Base, Palette::Pane);
        // The selected rows keep their active colours while the focus is elsewhere, in the tree or
        // a dialog, so the user still sees what a command will work on.
        lp.setColor(QPalette::Inactive, QPalette::Highlight, lp.color(QPalette::Active, QPalette::Highlight));
        lp.setColor(QPalette::Inactive, QPalette::HighlightedText, lp.color(QPalette::Active, QPalette::HighlightedText));
        LvwLaw->setPalette(lp);
    }
    l5->addWidget(LvwLaw);

    // Each click runs its handler inside Msg::guarded. The handler pointer is captured by value in
    // the outer lambda because `on` has long returned when a click comes; the inner lambda may use
    // references, as it runs at once.
    auto on = [this](TRzBitBtn *b, void (TDocumentListPane::*handler)()) {
        connect(b, &QToolButton::clicked, this, [this, handler] { Msg::guarded([&] { (this->*handler)(); }); });
    };
    on(BtnAddLaw, &TDocumentListPane::BtnAddLawClick);
    on(BtnModiLaw, &TDocumentListPane::BtnModiLawClick);
    on(BtnDelLaw, &TDocumentListPane::BtnDelLawClick);
    on(BtnOpen, &TDocumentListPane::BtnOpenClick);
    on(BtnImportLaw, &TDocumentListPane::BtnImportLawClick);
    on(BtnOpenOriginal, &TDocumentListPane::BtnOpenOriginalClick);
    // This is tied to the selection model the view has at this moment. Giving the view another
    // model later would create a new selection model, and BtnOpen would stop following the
    // selection unless it were connected again.
    connect(LvwLaw->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { Msg::guarded([&] { LvwLawSelectItem(); }); });
    connect(LvwLaw, &QAbstractItemView::doubleClicked, this, [this] { Msg::guarded([&] { LvwLawDblClick(); }); });
    connect(LvwLaw, &TLawListView::dragEnded, this, [this] { Msg::guarded([&] { LvwLawEndDrag(); }); });
    // Key presses arrive at the list widget itself, while drags arrive at its viewport. That is
    // why eventFilter is installed on both.
    LvwLaw->installEventFilter(this);
    LvwLaw->setHeaderSorting(true);
    // The header's own menu: how dates are written.
    LvwLaw->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LvwLaw->header(), &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const std::unique_ptr<QMenu> menu = HeaderMenu();
        menu->exec(LvwLaw->header()->mapToGlobal(at));
    });
    // The widths are written a moment after the user stops dragging a column's edge.
    m_saveColumns = new QTimer(this);
    // Each resize signal restarts the single-shot timer, so a drag that sends dozens of them ends
    // in one write, 400 ms after the last.
    m_saveColumns->setSingleShot(true);
    m_saveColumns->setInterval(400);
    connect(m_saveColumns, &QTimer::timeout, this, &TDocumentListPane::rememberColumns);
    connect(LvwLaw->header(), &QHeaderView::sectionResized, this, [this] {
        // RestoreColumns sets widths too and raises this same signal; without the flag, reading
        // the widths at start would write them straight back.
        if (!m_restoringColumns) m_saveColumns->start();
    });
    // Drags from the list are reported while they pass over the list itself, too.
    LvwLaw->setAcceptDrops(true);
    LvwLaw->viewport()->setAcceptDrops(true);
    // The filter sees a drag before the view does. For the drag events it answers it returns true,
    // so the view's own drop handling does not run for them.
    LvwLaw->viewport()->installEventFilter(this);
}

// The timer is a child object and still exists here, since children are deleted after this body
// has run. The list must exist as well when a save is pending, because rememberColumns reads the
// widths from it.
TDocumentListPane::~TDocumentListPane()
{
    // Widths changed a moment ago are not lost with the window.
    if (m_saveColumns->isActive()) rememberColumns();
}

// The order of the branches matters: the context menu of list and viewport, then keys of the list,
// then viewport events alone, with desktop files tested before drags from the list. Returning true
// ends the event here; whatever no branch takes goes on to its usual receiver.
bool TDocumentListPane::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu && (watched == LvwLaw || watched == LvwLaw->viewport())) {
        // The right button (the view has already selected the row under it) or the menu key.
        const std::unique_ptr<QMenu> menu = ListMenu();
        menu->exec(LvwLaw->menuPoint(static_cast<QContextMenuEvent *>(event)));
        return true;
    }
    if (watched == LvwLaw && event->type() == QEvent::KeyPress) {
        // Delete deletes the selected documents, Enter opens the selected one, with the buttons'
        // questions.
        const auto *key = static_cast<QKeyEvent *>(event);
        // Qt marks the Enter and Delete of the number pad with KeypadModifier. Masking it out
        // makes them count as plain keys, while Shift+Delete or Ctrl+Enter still pass through to
        // the list.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && key->key() == Qt::Key_Delete) {
            Msg::guarded([this] { BtnDelLawClick(); });
            return true;
        }
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // With two or more documents selected BtnOpen is disabled and Enter opens nothing, but
            // the key is still consumed so that the view does not react to it.
            if (BtnOpen->isEnabled()) Msg::guarded([this] { BtnOpenClick(); });
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
    // Past this point the events are the viewport's, so the drag branches need not test the
    // receiver again.
    if (watched != LvwLaw->viewport()) return QObject::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
        // Files from the desktop's file manager are imported into the category the list shows.
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList files = DroppedFiles(drop->mimeData());
        if (!files.isEmpty() && !LvwLaw->isOwnDrag(drop->source(), drop->mimeData())) {
            // No category has been shown yet, so there is no place to import into. The drag is
            // refused while it hovers, not first at the drop.
            if (!m_category) {
                drop->ignore();
                return true;
            }
            // The action is fixed to copying. A file manager that offered a move could otherwise
            // take the acceptance as leave to remove its own files.
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            if (type == QEvent::Drop) {
                // Copies, because the queued call runs later and RefreshLawList may have changed
                // m_category by then. The files go into the category that was on show when they
                // were dropped.
                const std::optional<TMyData> category = m_category;
                const QString caption = m_categoryName;
                // After the drop has been answered: the file manager is not kept waiting.
                QMetaObject::invokeMethod(this, [this, files, category, caption] {
                    Msg::guarded([&] {
                        // A category with an empty RowId is the top level, which ImportLawFiles
                        // expects as a null pointer. The other pointer leads into the lambda's own
                        // copy, which lives until the call returns.
                        ImportLawFiles(files, category && !category->RowId.isEmpty() ? &*category : nullptr, caption);
                    });
                }, Qt::QueuedConnection);
            }
            return true;
        }
    }
    if (type == QEvent::DragEnter || type == QEvent::DragMove) {
        // Only documents dragged out of this list are ever taken.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        // Stays false for a drag from elsewhere, and also when the handler does not run to its
        // end, so in both cases the drag is refused.
        bool accept = false;
        if (LvwLaw->isOwnDrag(drag->source(), drag->mimeData())) Msg::guarded([&] { accept = LvwLawDragOver(); });
        if (accept) drag->acceptProposedAction();
        else drag->ignore();
        return true;
    }
    if (type == QEvent::Drop) {
        static_cast<QDropEvent *>(event)->acceptProposedAction(); // a drop on the list does nothing
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// Rows are positions in the current sort order and change with it. Code that has to find a
// document again after a refresh keeps this ID, not the row number.
QString TDocumentListPane::RowId(int row) const
{
    return LvwLaw->lawModel()->idAt(row);
}

// Toolbar and list are separate panels that the pane shows and hides together.
void TDocumentListPane::setListShown(bool shown)
{
    RzPanel4->setVisible(shown);
    RzPanel5->setVisible(shown);
}

// Loads the list for a category; a null pointer means the top level. It remembers selection,
// current row and scroll position as IDs, sets the new source, and then finds the rows of those
// IDs again. Even for the top level m_category is set afterwards, which is what tells "nothing
// shown yet" from "top level".
void TDocumentListPane::RefreshLawList(const TMyData *category, const QString &caption)
{
    // Copied before m_category is overwritten below, so a caller may pass a pointer into
    // m_category itself.
    const TMyData chosen = category ? *category : TMyData{};
    // The same category read again (another clerk's change, F5, a move): the chosen rows, the
    // current one and the place in the list stay where their documents still are.
    const bool again = m_category && m_category->RowId == chosen.RowId && m_category->TypeCode == chosen.TypeCode;
    QStringList selected;
    QString current, top;
    if (again) {
        for (int r : LvwLaw->selectedRows()) selected << RowId(r);
        current = RowId(LvwLaw->currentIndex().row());
        // The index at the upper left corner is the first visible row. Its ID is kept so that the
        // list can be scrolled back to the same document even if rows above it have come or gone.
        top = RowId(LvwLaw->indexAt(QPoint(1, 1)).row());
    }
    m_category = chosen;
    m_categoryName = caption;
    const QString code = m_category->TypeCode;
    const QString folder = m_category->RelFolder;
    // The list keeps the documents' IDs in its order and reads the rows it shows, in blocks: a
    // branch of a million documents costs its IDs, not its rows.
    AdoConnection *db = &m_db;
    // The two functions below hold their own copies of the folder and the code, and a pointer to
    // the connection. A changed library folder therefore reaches the list with the next
    // RefreshLawList, and the connection has to outlive the list's source.
    const QString lawDir = m_place->lawDirPath;
    LawListSource source;
    source.order = [db, lawDir, code](int column, Qt::SortOrder order) {
        using O = DocumentService::ListOrder;
        // A column that is not named here falls to the stored order.
        const O by = column == LawListColumn::Name   ? O::Name
                     : column == LawListColumn::Unit ? O::Unit
                     : column == LawListColumn::Date ? O::Date
                     : column == LawListColumn::Code ? O::Code
                     : column == LawListColumn::State ? O::State
                                                      : O::Stored;
        // The category's code selects the whole branch, so documents of its sub-categories are
        // listed too. The service is made anew for each call and keeps nothing between two sorts.
        return DocumentService(*db, lawDir).ListBranchIds(code, by, order == Qt::DescendingOrder);
    };
    source.rows = [db, lawDir, folder](const std::vector<qint64> &ids) {
        std::vector<LawListRow> rows;
        for (DocumentService::ListRow &r : DocumentService(*db, lawDir).ListRowsOf(ids)) {
            rows.push_back({std::move(r.fileName), std::move(r.callUnit), std::move(r.callDate),
                            TMyData{folder, std::move(r.id), QString()}});
            // The braces above fill the first four fields; code and validity are set on the row
            // after it is in the vector.
            rows.back().code = std::move(r.callCode);
            rows.back().validity = r.validity;
        }
        return rows;
    };
    LvwLaw->setSource(std::move(source));
    if (again && (!selected.isEmpty() || !current.isEmpty() || !top.isEmpty())) {
        // One pass over the IDs finds the places of the few remembered.
        QStringList wanted = selected;
        for (const QString &id : {current, top})
            if (!id.isEmpty()) wanted << id;
        // Documents that have left the branch are not found, and the lookups below then give -1
        // and skip them.
        const QHash<QString, int> place = LvwLaw->lawModel()->rowsOfIds(wanted);
        QItemSelection kept;
        for (const QString &id : selected)
            if (const int r = place.value(id, -1); r >= 0)
                kept.select(LvwLaw->lawModel()->index(r, 0), LvwLaw->lawModel()->index(r, LvwLaw->lawModel()->columnCount() - 1));
        if (const int r = place.value(current, -1); r >= 0)
            LvwLaw->selectionModel()->setCurrentIndex(LvwLaw->lawModel()->index(r, 0), QItemSelectionModel::NoUpdate);
        // Selecting comes after setting the current row, which was done with NoUpdate so as not to
        // touch the selection. ClearAndSelect leaves exactly the kept rows; if none of the
        // documents is still here, nothing is selected.
        LvwLaw->selectionModel()->select(kept, QItemSelectionModel::ClearAndSelect);
        // Scrolling comes last because making a row current can itself move the view.
        if (const int r = place.value(top, -1); r >= 0)
            LvwLaw->scrollTo(LvwLaw->lawModel()->index(r, 0), QAbstractItemView::PositionAtTop);
    }
    // Called directly as well as by signal: when a model is reset, Qt clears the selection without
    // sending selectionChanged, and BtnOpen would keep its old state.
    LvwLawSelectItem();
}

// Asks for the validity of one or more documents and stores nothing itself. `record` fills the
// dialog and is overwritten on OK alone; the two callers decide when to write it. With three IDs
// the title reads 时效性（3 个文件）.
bool TDocumentListPane::EditValidity(const QStringList &ids, Validity::Record &record, QString *openId)
{
    Validity::Service service(m_db);
    QString caption = QStringLiteral("时效性");
    // A document is not offered as its own changer.
    TFormValidity dialog(ids.size() == 1 ? caption : QStringLiteral("时效性（%1 个文件）").arg(ids.size()), m_db, ids,
                         LvwLaw->window());
    dialog.setRecord(record);
    // The links to related documents belong to a single document, so they are left out when
    // several are edited together.
    if (ids.size() == 1) dialog.setLinks(service.ChangedBy(ids.first()), service.Changes(ids.first()));
    const int answer = Msg::runModal(&dialog);
    // Set before the answer is looked at, because following a link ends the dialog without OK.
    // Callers look at it when the result is false.
    if (openId) *openId = dialog.linkToOpen();
    if (answer != QDialog::Accepted) return false;
    record = dialog.record();
    return true;
}

// Gives the selected documents one common validity. If the user follows a link in the dialog
// instead, that document is opened and nothing is stored.
void TDocumentListPane::SetValidityClick()
{
    const QList<int> selected = LvwLaw->selectedRows();
    if (selected.isEmpty()) return;
    QStringList ids;
    for (int r : selected) ids << RowId(r);
    // One document starts from its stored record. Several start from an empty one, since their
    // records may differ, and OK then gives them all the same.
    Validity::Record record = ids.size() == 1 ? Validity::Service(m_db).Of(ids.first()) : Validity::Record{};
    QString open;
    if (!EditValidity(ids, record, &open)) {
        if (!open.isEmpty()) emit openRequested(open);
        return;
    }
    // Stored before it is shown: if Set throws, the rows keep the states they had.
    Validity::Service(m_db).Set(ids, record);
    for (int r : selected) LvwLaw->setValidity(r, record.state);
}

// Sets the buttons that change documents from the state of the place, so it has to run again when
// the catalogue or the rights change. The right counts only while a catalogue is open. The two
// opening buttons are left alone, since reading needs no such right.
void TDocumentListPane::ApplyRights()
{
    const bool open = m_place->catalogueOpen;
    const bool may = open && m_place->rights.changeDocuments;
    for (TRzBitBtn *b : {BtnAddLaw, BtnImportLaw, BtnModiLaw, BtnDelLaw}) {
        b->setEnabled(may);
        // The missing catalogue is named before the missing right: with no catalogue open, the
        // user is not told that they are only a reader.
        b->setHint(may     ? b->property("allowedHint").toString()
                   : !open ? LawSql::missingCatalogueText()
                           : LawSql::readerOnlyText());
    }
}

// Hands over the IDs in the order of the list, not the rows, because the list holds its rows in
// blocks and may not have read them all. The export gets the rest through the connection.
void TDocumentListPane::ExportList(const QString &path)
{
    ListExport::Write(m_db, LvwLaw->rowIds(), path);
}

// Returns the chosen path with an ending of .xlsx or .csv, or an empty string when the user
// cancels. Callers take the empty string as "do nothing".
QString AskExportPath(QWidget *parent, const QString &baseName)
{
    QFileDialog dialog(parent, QStringLiteral("导出列表"));
    dialog.setObjectName(QStringLiteral("ExportDialog"));
    dialog.setOptions(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QString workbook = QStringLiteral("Excel 工作簿 (*.xlsx)"), text = QStringLiteral("CSV 文件 (*.csv)");
    dialog.setNameFilters({workbook, text});
    dialog.selectFile(baseName + QStringLiteral(".xlsx"));
    if (Msg::runModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    QString path = dialog.selectedFiles().first();
    // An ending the user typed wins over the chosen filter, in capitals or not. Anything else gets
    // the filter's ending added: "list" with the CSV filter becomes "list.csv", and "list.txt"
    // becomes "list.txt.csv".
    if (!path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive) && !path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        path += dialog.selectedNameFilter() == text ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    return path;
}

// Exports the whole list whatever is selected. The file name offered is the category's, and the
// notice comes after ExportList has returned, so an exception from the export is not followed by a
// report of success.
void TDocumentListPane::ExportListClick()
{
    if (LvwLaw->count() == 0) return;
    const QString path = AskExportPath(LvwLaw->window(), m_categoryName.isEmpty() ? QStringLiteral("文件列表") : m_categoryName);
    if (path.isEmpty()) return;
    ExportList(path);
    Msg::notice(QStringLiteral("已将 %1 个文件的信息导出到“%2”。").arg(LvwLaw->count()).arg(QDir::toNativeSeparators(path)));
}

// Disables opening at two or more selected documents. With none selected the button stays enabled,
// which is why ListMenu tests for exactly one by itself.
void TDocumentListPane::LvwLawSelectItem()
{
    BtnOpen->setEnabled(LvwLaw->selectedCount() < 2);
}

// The pane does not open documents; it passes the ID on by signal. Double click, Enter, the button
// and the menu all end here.
void TDocumentListPane::BtnOpenClick()
{
    emit openRequested(RowId(LvwLaw->firstSelected()));
}

void TDocumentListPane::LvwLawDblClick()
{
    BtnOpenClick();
}

// Made anew each time it is asked for, so it fits the selection and rights of that moment. The
// caller owns it: the list is its parent, but deleting the menu first takes it off the parent's
// list of children.
std::unique_ptr<QMenu> TDocumentListPane::ListMenu()
{
    auto menu = std::make_unique<QMenu>(LvwLaw);
    menu->setObjectName(QStringLiteral("ListMenu"));
    const int selected = LvwLaw->selectedCount();
    // Each entry needs both a fitting selection and an enabled button. A reader whose BtnModiLaw
    // was disabled by ApplyRights thus finds the menu entry disabled too.
    const struct { TRzBitBtn *button; bool enabled; } commands[] = {
        {BtnOpen, selected == 1 && BtnOpen->isEnabled()},
        {BtnModiLaw, selected >= 1 && BtnModiLaw->isEnabled()},
        {BtnDelLaw, selected >= 1 && BtnDelLaw->isEnabled()},
    };
    for (const auto &c : commands) {
        QAction *a = menu->addAction(c.button->icon(), c.button->accessibleName());
        a->setEnabled(c.enabled);
        // Through the button: the same handler, the same questions.
        connect(a, &QAction::triggered, c.button, &QAbstractButton::click);
    }
    QAction *validity = menu->addAction(QStringLiteral("设置时效性…"));
    validity->setObjectName(QStringLiteral("ActValidity"));
    // Setting the validity has no toolbar button of its own, so it borrows the right to change
    // from BtnModiLaw.
    validity->setEnabled(selected >= 1 && BtnModiLaw->isEnabled());
    connect(validity, &QAction::triggered, this, [this] { Msg::guarded([this] { SetValidityClick(); }); });
    menu->addSeparator();
    addDocumentFileActions(*menu);
    menu->addSeparator();
    QAction *exportList = menu->addAction(QStringLiteral("导出列表…"));
    exportList->setObjectName(QStringLiteral("ActExport"));
    // Depends on the number of rows, not on the selection, because the export takes the whole
    // list.
    exportList->setEnabled(LvwLaw->count() > 0);
    connect(exportList, &QAction::triggered, this, [this] { Msg::guarded([this] { ExportListClick(); }); });
    return menu;
}

// Adds the two entries that work on a document's files. They need exactly one selected document
// and no right to change, as they alter nothing in the library.
void TDocumentListPane::addDocumentFileActions(QMenu &menu)
{
    QAction *original = menu.addAction(BtnOpenOriginal->icon(), BtnOpenOriginal->accessibleName());
    original->setEnabled(LvwLaw->selectedCount() == 1);
    connect(original, &QAction::triggered, BtnOpenOriginal, &QAbstractButton::click);
    QAction *folder = menu.addAction(QStringLiteral("打开所在文件夹"));
    folder->setEnabled(LvwLaw->selectedCount() == 1);
    connect(folder, &QAction::triggered, this, [this] { Msg::guarded([this] { OpenFolderClick(); }); });
}

void TDocumentListPane::OpenFolderClick()
{
    const QString id = RowId(LvwLaw->firstSelected());
    if (id.isEmpty()) return;
    // The folder is what gets tested below, not the file: if the document's file is gone but its
    // folder is still there, the folder opens.
    const QString file = Documents().DocumentFile(id);
    const QString folder = file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        Msg::notice(QStringLiteral("该文件所在的文件夹不存在！"));
        return;
    }
    const QString failed = QStringLiteral("无法打开文件夹“%1”：系统中没有能打开文件夹的程序。").arg(QDir::toNativeSeparators(folder));
    if (!Msg::openWithDesktop(folder, failed)) Msg::notice(failed);
}

// Puts back the widths that rememberColumns stored, in column order, and the way dates are
// written. A shorter stored list leaves the remaining columns as they are; extra entries are
// ignored.
void TDocumentListPane::RestoreColumns()
{
    const ViewMemory memory(m_place->appDir);
    const QVariantList widths = memory.value(QStringLiteral("list/widths")).toList();
    // Holds back the save timer while setColumnWidth raises the same signal as a user's drag.
    m_restoringColumns = true;
    for (int c = 0; c < widths.size() && c < LawListColumn::Count; ++c) {
        bool ok = false;
        const int w = widths[c].toInt(&ok);
        // A date column kept at the old first width showed only "颁": it gets room for its dates.
        if (c == LawListColumn::Date && ok && w < 30) continue;
        // A stored value is taken if it is a number from 10 to 5000. A width of 0 would hide a
        // column, and 6000 would push the others out of sight; such values leave the column's
        // present width.
        if (ok && w >= 10 && w <= 5000) LvwLaw->setColumnWidth(c, w);
    }
    m_restoringColumns = false;
    LvwLaw->lawModel()->setDateStyle(
        ListColumns::DateStyleFrom(memory.value(QStringLiteral("list/dateStyle")).toString()));
}

// Changes how dates are shown, not how they are stored. Without a program folder the choice holds
// for this session and is not written.
void TDocumentListPane::SetDateStyle(ListColumns::DateStyle style)
{
    LvwLaw->lawModel()->setDateStyle(style);
    if (!m_place->appDir.isEmpty())
        ViewMemory(m_place->appDir).setValue(QStringLiteral("list/dateStyle"), ListColumns::DateStyleName(style));
}

// The mark is read from the model each time the menu is made, so it shows the style in use,
// whether restored or chosen.
std::unique_ptr<QMenu> TDocumentListPane::HeaderMenu()
{
    auto menu = std::make_unique<QMenu>(LvwLaw);
    menu->setObjectName(QStringLiteral("HeaderMenu"));
    const ListColumns::DateStyle now = LvwLaw->lawModel()->dateStyle();
    const struct { ListColumns::DateStyle style; const char *text; } styles[] = {
        {ListColumns::DateStyle::Dashes, "日期显示为 2024-03-05"},
        {ListColumns::DateStyle::Chinese, "日期显示为 2024年3月5日"},
    };
    for (const auto &s : styles) {
        QAction *a = menu->addAction(QString::fromUtf8(s.text));
        a->setCheckable(true);
        a->setChecked(now == s.style);
        // A copy for the lambda: `s` refers to the local table, which is gone when the menu,
        // returned to the caller, is used.
        const ListColumns::DateStyle style = s.style;
        connect(a, &QAction::triggered, this, [this, style] { Msg::guarded([&] { SetDateStyle(style); }); });
    }
    return menu;
}

// Writes the widths by column number, the order RestoreColumns reads them in. Columns added or
// reordered in LawListColumn would make stored widths land on other columns.
void TDocumentListPane::rememberColumns()
{
    if (m_place->appDir.isEmpty()) return;
    QVariantList widths;
    for (int c = 0; c < LawListColumn::Count; ++c) widths << LvwLaw->columnWidth(c);
    ViewMemory(m_place->appDir).setValue(QStringLiteral("list/widths"), widths);
}

// ---------------------------------------------------------------------------------------------
// Details: issue dates and remembered issuing units

void TDocumentListPane::DbDateToMask(TMaskDateEdit *edit, const QString &stored) const
{
    // An empty stored date clears the field without going through the conversion; a null field is
    // passed over.
    if (!edit) return;
    edit->setDateText(stored.isEmpty() ? QString() : DateText::DbDateToMaskText(stored));
}

// The units come back as one line of comma text, which the dialogs take apart with
// CommaText::Read.
QString TDocumentListPane::LoadCallUnits() const
{
    return CallUnits::Load(SettingsFile());
}

// Callers leave out an empty unit, so clearing the field in a dialog adds no blank entry to the
// remembered ones.
void TDocumentListPane::SaveCallUnits(const QString &unit)
{
    CallUnits::Save(SettingsFile(), unit);
}

// ---------------------------------------------------------------------------------------------
// Adding, changing and deleting

void TDocumentListPane::BtnAddLawClick()
{
    // Unset until the first RefreshLawList. The top level does count as a category here and takes
    // documents.
    if (!m_category) return;

    TFormLawFile dialog(SettingsFile(), LvwLaw->window());
    dialog.setWindowTitle(QStringLiteral("增加法律法规文件"));
    dialog.CmbUnit->addItems(CommaText::Read(LoadCallUnits()));
    // Filling an empty combo box makes its first entry current. Index and text are cleared again
    // so that no remembered unit is stored just because the user overlooked the field.
    dialog.CmbUnit->setCurrentIndex(-1);
    dialog.CmbUnit->setEditText(QString());
    if (Msg::runModal(&dialog) != QDialog::Accepted) return;

    const bool top = m_category->RowId.isEmpty();
    DocumentService::AddRequest request;
    request.source = dialog.EdtLawFileName->text().trimmed();
    // The top level is stored under the ID "0" with an empty path, while the tree's data marks it
    // by an empty RowId. ImportLawFiles makes the same translation.
    request.categoryId = top ? QStringLiteral("0") : m_category->RowId;
    request.categoryPath = top ? QString() : m_category->RelFolder;
    request.callUnit = dialog.CmbUnit->currentText().trimmed();
    request.callDate = DateText::MaskDateToDb(dialog.EdtDate->dateText());
    request.callCode = dialog.EdtFileCode->text().trimmed();
    request.queryWord = dialog.EdtQueryWord->text().trimmed();
    // A file above the size is asked about before anything is written.
    if (const qint64 limit = ImportService::AskAboveBytes(SettingsFile()), size = QFileInfo(request.source).size(); size > limit) {
        // A file of exactly the limit goes in without the question. Qt gives size 0 for a file
        // that does not exist, so a wrong path also passes here and is left to Add.
        if (!Msg::question(ImportService::LargeFilesQuestion({{request.source, size}}, limit))) return;
    }

    DocumentService::AddResult added;
    {
        // The block ends the wait cursor before the notices below. It starts switched off and is
        // turned on by the last callback given to Add, so the question about overwriting can come
        // up under a normal pointer.
        WaitCursor wait(false); // only while a converter works
        added = Documents().Add(
            request, [] { return Msg::question(QStringLiteral("当前类别下已经存在该文件，是否要覆盖？")); },
            [&wait] { wait.start(); });
    }
    // Added is the one outcome that leaves the switch. The others return from inside it, so a row
    // is appended only for a document that is new in the category.
    switch (added.outcome) {
    case DocumentService::AddOutcome::AlreadyRecorded:
        Msg::notice(QStringLiteral("该文件已经在当前类别中！"));
        return;
    case DocumentService::AddOutcome::NoSpreadsheetConverter:
        Msg::notice(QStringLiteral("Excel没有安装！"), QStringLiteral("提示信息"));
        return;
    case DocumentService::AddOutcome::Declined:
        return;
    case DocumentService::AddOutcome::Replaced:
        // The replaced document's row took the new details.
        for (int i = 0; i < LvwLaw->count(); ++i)
            if (RowId(i) == added.id) {
                // The document kept its ID and its row, so no row is added. The row is searched by
                // ID because Add tells which document was replaced, not where the list has it.
                LvwLaw->setSubItems(i, request.callUnit, request.callDate);
                LvwLaw->setCode(i, request.callCode);
            }
        if (!request.callUnit.isEmpty()) SaveCallUnits(request.callUnit);
        return;
    case DocumentService::AddOutcome::Added:
        break;
    }
    // The row is stored first: a settings file that cannot be written costs nothing recorded.
    LawListRow row{added.storedName, request.callUnit, request.callDate, TMyData{request.categoryPath, added.id, QString()}};
    row.code = request.callCode;
    LvwLaw->appendRow(std::move(row));
    if (!request.callUnit.isEmpty()) SaveCallUnits(request.callUnit);
}

// Changes the details of the first selected document, even when several are selected. The dialog
// is filled from the database, its two buttons may open further dialogs on top, and the list's row
// is updated after the storing has worked.
void TDocumentListPane::BtnModiLawClick()
{
    if (!m_category) return;
    const int selected = LvwLaw->firstSelected();
    if (selected < 0) return;

    TFormLawFile dlg(SettingsFile(), LvwLaw->window());
    dlg.CmbUnit->addItems(CommaText::Read(LoadCallUnits()));
    dlg.setWindowTitle(QStringLiteral("修改法律法规文件"));
    dlg.RzBitBtn1->setEnabled(false);
    // The file itself cannot be exchanged here; its name is shown so that the user sees which
    // document is being changed.
    dlg.EdtLawFileName->setEnabled(false);
    dlg.EdtLawFileName->setText(LvwLaw->row(selected).caption);

    // Read from the database, not from the row, which may be older. If the document has been
    // deleted meanwhile, the user is told and the row goes.
    const auto d = Documents().Find(RowId(selected));
    if (!d) {
        Msg::notice(DocumentService::DocumentGoneText(LvwLaw->row(selected).caption));
        LvwLaw->removeRowAt(selected);
        return;
    }
    dlg.EdtQueryWord->setText(d->queryWord);
    dlg.CmbUnit->setCurrentText(d->callUnit);
    dlg.EdtFileCode->setText(d->callCode);
    DbDateToMask(dlg.EdtDate, d->callDate);

    // The validity is set in a dialog of its own and stored with the details.
    const QString editedId = RowId(selected);
    Validity::Record validity = Validity::Service(m_db).Of(editedId);
    // Stays empty unless the validity dialog was closed with OK, so changing the other details
    // does not write a validity record.
    std::optional<Validity::Record> validityChanged;
    QString openInstead;
    const auto showValidity = [&] {
        dlg.BtnValidity->setText(QStringLiteral("时效性：") + Validity::StateText(validity.state) + QStringLiteral("…"));
    };
    showValidity();
    dlg.BtnValidity->show();
    // Capturing by reference works because runModal returns before these locals go, and because
    // the connection belongs to the dialog.
    connect(dlg.BtnValidity, &QToolButton::clicked, &dlg, [&] {
        Msg::guarded([&] {
            // A copy is edited, so cancelling the inner dialog leaves the validity shown on the
            // button as it was.
            Validity::Record edited = validity;
            QString open;
            if (EditValidity({editedId}, edited, &open)) {
                validity = edited;
                validityChanged = edited;
                showValidity();
            } else if (!open.isEmpty()) {
                // Opening a related document leaves this dialog; nothing of it is stored.
                openInstead = open;
                // Ends the outer dialog as cancelled. The related document is opened after
                // runModal has returned, not from inside this click.
                dlg.reject();
            }
        });
    });

    // The document's history, where the server keeps one.
    if (ChangeLog(m_db).kept()) {
        dlg.BtnHistory->show();
        const QString caption = QStringLiteral("变更记录 - ") + dlg.EdtLawFileName->text();
        // The caption is captured by value because it belongs to the enclosing block and is gone
        // when the button is clicked; the other names live as long as the function.
        connect(dlg.BtnHistory, &QToolButton::clicked, &dlg, [&, caption] {
            Msg::guarded([&] {
                TFormChangeLog history(m_db, editedId, caption, &dlg);
                Msg::runModal(&history);
            });
        });
    }

    if (Msg::runModal(&dlg) != QDialog::Accepted) {
        if (!openInstead.isEmpty()) emit openRequested(openInstead);
        return;
    }

    const int row = LvwLaw->firstSelected();
    if (row < 0) return;
    const QString id = RowId(row);
    const QString unit = dlg.CmbUnit->currentText().trimmed();
    const QString date = DateText::MaskDateToDb(dlg.EdtDate->dateText());
    const QString code = dlg.EdtFileCode->text().trimmed();
    const QString words = dlg.EdtQueryWord->text().trimmed();
    // The database first: a settings file that cannot be written must not cost the user the
    // details, nor leave the list showing details that were never stored.
    if (!Documents().ChangeDetails(id, words, unit, code, date)) {
        // Another clerk deleted it while the dialog was open: say so, and the list drops it.
        Msg::notice(DocumentService::DocumentGoneText(LvwLaw->row(row).caption));
        LvwLaw->removeRowAt(row);
        return;
    }
    // Reached after the details are stored, so the row shows what the database holds.
    LvwLaw->setSubItems(row, unit, date);
    LvwLaw->setCode(row, code);
    if (validityChanged && id == editedId) {
        // Comes after ChangeDetails has found the document, so no validity is written for one that
        // was reported as gone.
        Validity::Service(m_db).Set({id}, *validityChanged);
        LvwLaw->setValidity(row, validityChanged->state);
    }
    if (!unit.isEmpty()) SaveCallUnits(unit);
}

// Moves the selected documents to the recycle bin after one question, which names the first of
// them and the number, and then selects a neighbouring row so that the keyboard can go on from
// there.
void TDocumentListPane::BtnDelLawClick()
{
    if (LvwLaw->selectedCount() == 0) return;
    QString first;
    for (int i = 0; i < LvwLaw->count() && first.isEmpty(); ++i)
        if (LvwLaw->isRowSelected(i)) first = LvwLaw->row(i).caption;
    if (!Msg::question(RecycleBin::DeleteQuestion(first, LvwLaw->selectedCount()))) return;

    // Into the recycle bin, one document at a time: those done leave the list even when a later
    // one cannot go.
    RecycleBin bin(m_db, m_place->lawDirPath);
    int remembered = -1;
    // From the last row to the first: removing a row shifts those below it, which have been dealt
    // with already, and leaves the numbers still to come unchanged.
    for (int i = LvwLaw->count() - 1; i >= 0; --i) {
        if (!LvwLaw->isRowSelected(i)) continue;
        bin.PutDocuments({RowId(i)});
        // The first hit of a backward walk is the lowest selected row on the screen.
        if (remembered < 0) remembered = i;
        LvwLaw->removeRowAt(i);
    }
    // The remembered row can lie past the new end. Deleting row 9 of 10 leaves 9 rows, and min(9,
    // 8) selects the new last row; with the list empty, nothing is selected.
    if (LvwLaw->count() > 0 && remembered >= 0) LvwLaw->selectOnly(std::min(remembered, LvwLaw->count() - 1));
}

// ---------------------------------------------------------------------------------------------
// Importing many files, and a document's Office original

QStringList TDocumentListPane::DroppedFiles(const QMimeData *mime)
{
    // Collects local paths that exist, folders included, and silently passes over web addresses
    // and vanished files. An empty result tells eventFilter that this is not a drop of files.
    QStringList files;
    if (!mime || !mime->hasUrls()) return files;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && QFileInfo::exists(path)) files << path;
    }
    return files;
}

void TDocumentListPane::BtnImportLawClick()
{
    if (!m_category) return;
    // Without paths the dialog opens empty and the user picks the files there; a drop on the list
    // comes with its paths.
    ImportLawFiles({}, m_category->RowId.isEmpty() ? nullptr : &*m_category, m_categoryName);
}

// Runs an import from choosing to report: the dialog turns the paths into rows, the service
// imports them behind a progress window, then tree and list are refreshed before the report is
// shown. A null category means the top level.
void TDocumentListPane::ImportLawFiles(const QStringList &paths, const TMyData *category, const QString &caption)
{
    // The scan and the import's workers open the catalogue the window works on, file or server.
    ImportService service(m_place->lawDirPath, m_db.source(), SettingsFile());
    ImportService::ScanOptions options;
    options.categoryId = category ? category->RowId : QStringLiteral("0");
    options.categoryPath = category ? category->RelFolder : QString();
    options.categoryName = caption;

    QWidget *window = LvwLaw->window();
    TFormImport dialog(service, options, window);
    if (!paths.isEmpty()) dialog.AddPaths(paths);
    if (Msg::runModal(&dialog) != QDialog::Accepted) return;

    // Filled from inside the progress lambda through a reference, so it may be read only after
    // RunWithProgress has returned.
    ImportService::Report report;
    const std::vector<ImportService::Row> rows = dialog.Rows();
    TFormImport::RunWithProgress(window, QStringLiteral("批量导入"), QStringLiteral("正在导入文件..."),
                                 [&](const ImportService::Progress &p) { report = service.Import(rows, p); });

    // The tree gets the categories made for sub-folders and the list shows what came in.
    emit documentsImported();

    // The full-text index takes in what came, in the background.
    if (!report.added.empty()) SearchService(m_db, m_place->lawDirPath).StartContentIndexRefresh();

    TFormImportReport shown(report.Text(), window);
    Msg::runModal(&shown);
    // Scans came in without their text: the clerk is told once what to install.
    QString missing;
    if (ScanText::TakeMissingNotice(&missing)) Msg::notice(missing);
}

// Hands the kept original to a desktop program, where BtnOpenClick asks for the document itself by
// signal. Not every document has an original, and an empty path gives a notice.
void TDocumentListPane::BtnOpenOriginalClick()
{
    const int selected = LvwLaw->firstSelected();
    if (selected < 0) return;
    const QString original = Documents().OriginalFile(RowId(selected));
    if (original.isEmpty()) {
        Msg::notice(QStringLiteral("该文件没有保存的原文件！"));
        return;
    }
    if (!Msg::openWithDesktop(original, Viewer::NoProgramText(original))) Msg::notice(Viewer::NoProgramText(original));
}

// ---------------------------------------------------------------------------------------------
// Moving by dragging onto the tree

bool TDocumentListPane::LvwLawDragOver()
{
    // Runs for each enter and move event of a drag, so receivers of draggingChanged get `true`
    // many times in one drag and have to bear that.
    LawDragging = true;
    emit draggingChanged(true);
    return true; // a drop on the list itself does nothing
}

void TDocumentListPane::LvwLawEndDrag()
{
    // The counterpart, sent when the list reports the end of its drag, wherever the drop took
    // place.
    LawDragging = false;
    emit draggingChanged(false);
}

// Moves each selected document by itself, so one that fails does not hold up the rest. Failures
// are gathered under three headings and told in one notice at the end, after the list has been
// read again.
void TDocumentListPane::MoveSelectedTo(const QString &targetId, const QString &targetPath, const QString &targetCode)
{
    QStringList missing, notCopied, partly;
    const QList<int> rows = LvwLaw->selectedRows();
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const DocumentService::MoveResult moved =
            MoveLawFiles(RowId(rows[i]), targetId, targetPath, targetCode);
        // Rows are walked from the last; the notice names them in list order.
        switch (moved.outcome) {
        case DocumentService::MoveOutcome::SourceMissing: missing.prepend(moved.fileName); break;
        case DocumentService::MoveOutcome::CopyFailed: notCopied.prepend(moved.fileName); break;
        case DocumentService::MoveOutcome::CompanionIncomplete: partly.prepend(moved.fileName); break;
        default: break;
        }
    }
    if (m_category) {
        // The same category is read again, so RefreshLawList keeps the selection for documents
        // still in the branch, including those moved to a sub-category of it. The copy is passed
        // because that call overwrites m_category.
        const TMyData category = *m_category;
        RefreshLawList(&category, m_categoryName);
    }

    QStringList parts;
    for (const QString &s : {section(QStringLiteral("下列文件的源文件不存在或无法读取，没有移动："), missing),
                             section(QStringLiteral("下列文件无法复制到目标类别，没有移动："), notCopied),
                             section(QStringLiteral("下列文件已经移动，但附属文件夹没有完整复制，原类别下的附属文件夹已保留："),
                                     partly)})
        if (!s.isEmpty()) parts << s;
    // Parts without names were left out above, so a move without any of these three failures ends
    // without a notice.
    if (!parts.isEmpty()) Msg::notice(parts.join(QStringLiteral("\n\n")));
}

// Moves one document and asks before a file of the same name in the target category is
// overwritten. The question is a callback, so it comes up only if Move meets such a file.
DocumentService::MoveResult TDocumentListPane::MoveLawFiles(const QString &id, const QString &targetId,
                                                            const QString &targetPath, const QString &targetCode)
{
    return Documents().Move(id, targetId, targetPath, targetCode, [](const QString &fileName) {
        return Msg::question(QStringLiteral("文件") + fileName + QStringLiteral("在目标类别下已经存在,是否要覆盖？"),
                             QStringLiteral("提示"));
    });
}
