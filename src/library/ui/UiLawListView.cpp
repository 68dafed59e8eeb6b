/*
 * Shows the document list as a flat table and keeps its order, selection and drags. The model
 * works in one of two ways: it holds complete rows, or it holds only ids and reads the rows in
 * blocks from a source when they are asked for, keeping some by id. Setting rows drops the source,
 * and setting a source drops the rows. The view passes changes on to the model, remembers the
 * column and direction chosen in the header, and applies them to each new list. In reading mode
 * the source does the sorting, so its order can fail and the view must cope with that.
 */
#include "library/ui/UiLawListView.h"

#include <QScrollBar>

#include <QContextMenuEvent>

#include "widgets/Messages.h"

#include <QCollator>
#include <QColor>
#include <algorithm>
#include <QDrag>
#include <QLocale>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QItemSelectionModel>
#include <QMimeData>

// The list is flat, so a valid parent has no children; for the top level the count comes from the
// ids or from the rows, whichever the model is working with.
int LawListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : reading() ? int(m_ids.size()) : int(m_rows.size());
}

// Finds a row in memory, or in the cache by its id, reading the block around it on a miss. The
// pointer is good only until the next call, which may clear the cache or insert into it; null
// means the row number is out of range.
const LawListRow *LawListModel::rowAt(int r) const
{
    if (!reading()) return r >= 0 && r < int(m_rows.size()) ? &m_rows[size_t(r)] : nullptr;
    if (r < 0 || r >= int(m_ids.size())) return nullptr;
    const qint64 id = m_ids[size_t(r)];
    if (auto it = m_read.constFind(id); it != m_read.constEnd()) return &it.value();
    // The block around the row, in one statement; the rows kept stay few.
    if (m_read.size() > kKept) m_read.clear();
    // Integer division rounds down to the start of the block: if kBlock were 100, row 250 would
    // give 200 to 300, end excluded, and a list of 230 ids would cut row 210's block at 230.
    const size_t from = size_t(r) / kBlock * kBlock, to = std::min(m_ids.size(), from + kBlock);
    std::vector<qint64> wanted;
    wanted.reserve(to - from);
    for (size_t i = from; i < to; ++i)
        if (!m_read.contains(m_ids[i])) wanted.push_back(m_ids[i]);
    std::vector<LawListRow> rows;
    try {
        rows = m_source.rows(wanted);
    } catch (const std::exception &) {
        // The catalogue cannot be read now (the connection is gone): the rows show empty until
        // the list is read again; nothing is kept.
        static const LawListRow none;
        return &none;
    }
    for (LawListRow &row : rows) {
        const qint64 rowId = row.data.RowId.toLongLong();
        m_read.insert(rowId, std::move(row));
    }
    // A document deleted meanwhile keeps its place, empty, until the list is read again.
    for (qint64 w : wanted)
        if (!m_read.contains(w)) {
            LawListRow gone;
            gone.data.RowId = QString::number(w);
            m_read.insert(w, std::move(gone));
        }
    // The id lies inside its own block, so it was either read or given an empty row just above.
    return &m_read.find(id).value();
}

// Gives a row that may be changed. In reading mode rowAt brings it into the cache first; after a
// failed read it is not there, and null is returned rather than the shared empty row. A change
// made to a cached row lasts until the cache is dropped, after which the source is read again.
LawListRow *LawListModel::cachedRow(int r)
{
    if (!rowAt(r)) return nullptr;
    if (!reading()) return &m_rows[size_t(r)];
    auto it = m_read.find(m_ids[size_t(r)]);
    return it == m_read.end() ? nullptr : &it.value();
}

// Returns a copy, so the caller may keep it while the cache changes; a row number out of range
// gives an empty row.
LawListRow LawListModel::row(int r) const
{
    const LawListRow *p = rowAt(r);
    return p ? *p : LawListRow{};
}

QStringList LawListModel::rowIds() const
{
    QStringList ids;
    if (reading()) {
        ids.reserve(qsizetype(m_ids.size()));
        for (qint64 id : m_ids) ids << QString::number(id);
    } else {
        ids.reserve(qsizetype(m_rows.size()));
        for (const LawListRow &r : m_rows) ids << r.data.RowId;
    }
    return ids;
}

// Answers from the id list without reading the document, so it works even when the source cannot
// be reached.
QString LawListModel::idAt(int r) const
{
    if (r < 0 || r >= rowCount()) return QString();
    return reading() ? QString::number(m_ids[size_t(r)]) : m_rows[size_t(r)].data.RowId;
}

// Linear search that returns -1 when nothing matches. In reading mode an id that is not a number
// cannot be in the list, so it is turned away before the search.
int LawListModel::rowOfId(const QString &id) const
{
    if (reading()) {
        bool ok = false;
        const qint64 n = id.toLongLong(&ok);
        if (!ok) return -1;
        const auto it = std::find(m_ids.begin(), m_ids.end(), n);
        return it == m_ids.end() ? -1 : int(it - m_ids.begin());
    }
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].data.RowId == id) return int(i);
    return -1;
}

// Places many ids in one pass over the list, where calling rowOfId for each would walk it again
// every time. Each id asked for gets an entry, with -1 if it is not listed.
QHash<QString, int> LawListModel::rowsOfIds(const QStringList &ids) const
{
    QHash<QString, int> out;
    for (const QString &id : ids) out.insert(id, -1);
    if (reading()) {
        QHash<qint64, QString> wanted;
        for (const QString &id : ids) {
            bool ok = false;
            const qint64 n = id.toLongLong(&ok);
            if (ok) wanted.insert(n, id);
        }
        for (size_t r = 0; r < m_ids.size() && !wanted.isEmpty(); ++r)
            if (auto it = wanted.constFind(m_ids[r]); it != wanted.constEnd()) {
                out[it.value()] = int(r);
                // Taking out what was found ends the loop as soon as nothing is left to look for:
                // two ids at rows 3 and 8 stop it after row 8.
                wanted.erase(it);
            }
    } else {
        // The test for a negative value keeps the first row when an id occurs twice.
        for (size_t r = 0; r < m_rows.size(); ++r)
            if (auto it = out.find(m_rows[r].data.RowId); it != out.end() && it.value() < 0) it.value() = int(r);
    }
    return out;
}

// Switches to reading mode with ids already in the wanted order. No document is read here; that
// starts when the view asks for cells.
void LawListModel::setSource(LawListSource source, std::vector<qint64> ids)
{
    beginResetModel();
    m_rows.clear();
    m_read.clear();
    m_source = std::move(source);
    m_ids = std::move(ids);
    endResetModel();
}

int LawListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

// Keeps the count between 1 and the number of columns there are. A change resets the model, which
// also clears the selection.
void LawListModel::setColumnsShown(int count)
{
    count = std::clamp(count, 1, int(LawListColumn::Count));
    if (count == m_columns) return;
    beginResetModel();
    m_columns = count;
    endResetModel();
}

// Serves only text and the grey colour; the text also goes out as tooltip, so a cell cut off by
// its column can be read in full.
QVariant LawListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns) return {};
    const LawListRow *p = rowAt(index.row());
    if (!p) return {};
    const LawListRow &r = *p;
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
        return cellText(r, index.column());
    // A repealed document stays listed, greyed.
    if (role == Qt::ForegroundRole && r.validity == Validity::State::Repealed) return QColor(0x80, 0x80, 0x80);
    return {};
}

QString LawListModel::cellText(const LawListRow &r, int column) const
{
    switch (column) {
    case LawListColumn::Name: return r.caption;
    case LawListColumn::Unit: return r.unit;
    case LawListColumn::Date: return ListColumns::DateShown(r.date, m_dateStyle);
    case LawListColumn::Code: return r.code;
    case LawListColumn::State: return Validity::StateText(r.validity);
    }
    return {};
}

// Only the shown form of the date changes, so the stored dates and the row order stay valid and it
// is enough to repaint one column, if it is visible.
void LawListModel::setDateStyle(ListColumns::DateStyle style)
{
    if (style == m_dateStyle) return;
    m_dateStyle = style;
    if (rowCount() > 0 && m_columns > LawListColumn::Date)
        emit dataChanged(index(0, LawListColumn::Date), index(rowCount() - 1, LawListColumn::Date));
}

QVariant LawListModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section >= m_columns) return {};
    switch (section) {
    case 0: return QStringLiteral("名称");
    case 1: return QStringLiteral("发文单位");
    case 2: return QStringLiteral("颁发时间");
    case 3: return QStringLiteral("发文号");
    case 4: return QStringLiteral("时效性");
    }
    return {};
}

Qt::ItemFlags LawListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList LawListModel::mimeTypes() const
{
    return {QStringLiteral("application/x-zelvora-documents")};
}

QMimeData *LawListModel::mimeData(const QModelIndexList &indexes) const
{
    // The drop reads the list's own selection; the payload only marks the drag as ours.
    Q_UNUSED(indexes);
    auto *md = new QMimeData;
    md->setData(mimeTypes().first(), QByteArray());
    return md;
}

// Switches to rows held in memory and numbers them as they come: the first gets 0, the next 1.
// Sorting uses these numbers to settle ties and to go back to the original order.
void LawListModel::setRows(std::vector<LawListRow> rows)
{
    beginResetModel();
    m_source = {};
    m_ids.clear();
    m_read.clear();
    m_rows = std::move(rows);
    m_nextStored = 0;
    for (LawListRow &r : m_rows) r.stored = m_nextStored++;
    endResetModel();
}

void LawListModel::appendRow(LawListRow row)
{
    // The new document goes to the end whatever the sort order, in both modes.
    if (reading()) {
        // A document just added: it is in the catalogue, so the next read finds it too.
        beginInsertRows({}, int(m_ids.size()), int(m_ids.size()));
        const qint64 id = row.data.RowId.toLongLong();
        m_ids.push_back(id);
        // Cached before endInsertRows, so that a view painting the new row finds it without asking
        // the source.
        m_read.insert(id, std::move(row));
        endInsertRows();
        return;
    }
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
    // The counter does not go down when rows are removed, so a new row is always last in the
    // stored order: after 0, 1, 2 and the removal of 1, the next is 3.
    row.stored = m_nextStored++;
    m_rows.push_back(std::move(row));
    endInsertRows();
}

// Reorders the rows while selection and current row stay with their documents. A column outside
// the range, such as -1, brings back the unsorted order.
void LawListModel::sortRows(int column, Qt::SortOrder order)
{
    if (reading()) {
        // The database sorts; the selection and the current row follow their documents.
        std::vector<qint64> ids = m_source.order(column >= 0 && column < LawListColumn::Count ? column : -1, order);
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Read after the signal, because a selection model saves its selection as persistent
        // indexes when it receives it.
        const QModelIndexList before = persistentIndexList();
        QHash<qint64, int> placeOf;
        for (const QModelIndex &i : before)
            if (i.isValid() && size_t(i.row()) < m_ids.size()) placeOf.insert(m_ids[size_t(i.row())], -1);
        for (size_t i = 0; i < ids.size() && !placeOf.isEmpty(); ++i)
            if (auto it = placeOf.find(ids[i]); it != placeOf.end()) it.value() = int(i);
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex &i : before) {
            // A document that is missing from the new order keeps -1 and gets an invalid index, so
            // it drops out of the selection instead of passing it to another row.
            const int to = i.isValid() && size_t(i.row()) < m_ids.size() ? placeOf.value(m_ids[size_t(i.row())], -1) : -1;
            after << (to >= 0 ? index(to, i.column()) : QModelIndex());
        }
        // The cache can stay as it is, since it is keyed by id and not by row number.
        m_ids = std::move(ids);
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        return;
    }
    // Row numbers are sorted instead of the rows, so the sort keys, which are looked up by old row
    // number, keep matching.
    std::vector<size_t> order_(m_rows.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    if (column < 0 || column >= LawListColumn::Count) {
        std::stable_sort(order_.begin(), order_.end(),
                         [this](size_t a, size_t b) { return m_rows[a].stored < m_rows[b].stored; });
    } else {
        // Chinese names in the order of their reading, as the issuing-unit list is kept; one
        // sort key per row keeps a list of 100,000 rows quick to sort.
        QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
        collator.setNumericMode(true);
        const auto key = [column](const LawListRow &r) -> const QString & {
            return column == 0 ? r.caption : column == 1 ? r.unit : r.date;
        };
        // Issue dates are stored as "yyyy", "yyyymm" or "yyyymmdd": as text they sort as dates.
        const bool dates = column == LawListColumn::Date;
        // Document numbers in numeric order within one organ's prefix and year.
        const bool codes = column == LawListColumn::Code;
        // States in their order: in force, amended, repealed, not yet in force.
        const bool states = column == LawListColumn::State;
        std::vector<QCollatorSortKey> keys;
        std::vector<QString> codeTexts;
        if (codes) {
            codeTexts.reserve(m_rows.size());
            for (const LawListRow &r : m_rows) codeTexts.push_back(ListColumns::CallCodeOrderText(r.code));
        } else if (!dates && !states) {
            keys.reserve(m_rows.size());
            for (const LawListRow &r : m_rows) keys.push_back(collator.sortKey(key(r)));
        }
        std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
            // The first case that applies decides: state by its enum value, document number by its
            // prepared text, date as plain text, and name or unit by collator key. A shorter date
            // that begins a longer one comes first, so 2023 stands before 202305.
            const int c = states ? int(m_rows[a].validity) - int(m_rows[b].validity)
                          : codes ? ListColumns::CompareCallCodeOrderTexts(codeTexts[a], codeTexts[b])
                          : dates ? key(m_rows[a]).compare(key(m_rows[b]))
                                  : keys[a].compare(keys[b]);
            if (c != 0) return order == Qt::AscendingOrder ? c < 0 : c > 0;
            // Ties follow the stored order in both directions: two rows of equal date, stored as 4
            // and 9, remain 4 before 9 in a descending sort too.
            return m_rows[a].stored < m_rows[b].stored;
        });
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newPlace(m_rows.size());
    std::vector<LawListRow> sorted;
    sorted.reserve(m_rows.size());
    for (size_t i = 0; i < order_.size(); ++i) {
        // Maps old place to new: captions C, A, B give the order 1, 2, 0, so newPlace becomes 2,
        // 0, 1 and a selected C moves from row 0 to row 2.
        newPlace[order_[i]] = int(i);
        sorted.push_back(std::move(m_rows[order_[i]]));
    }
    m_rows = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &i : before)
        after << (i.isValid() && size_t(i.row()) < newPlace.size() ? index(newPlace[size_t(i.row())], i.column()) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// The cached row is removed first, while its id can still be looked up in the list.
void LawListModel::removeRowAt(int r)
{
    if (r < 0 || r >= rowCount()) return;
    beginRemoveRows({}, r, r);
    if (reading()) {
        m_read.remove(m_ids[size_t(r)]);
        m_ids.erase(m_ids.begin() + r);
    } else {
        m_rows.erase(m_rows.begin() + r);
    }
    endRemoveRows();
}

void LawListModel::setSubItems(int r, const QString &unit, const QString &date)
{
    LawListRow *row = cachedRow(r);
    if (!row) return;
    row->unit = unit;
    row->date = date;
    // The end is held to the last visible column: with two columns only the unit is repainted,
    // with five both unit and date.
    if (m_columns > 1) emit dataChanged(index(r, 1), index(r, std::min(2, m_columns - 1)));
}

void LawListModel::setValidity(int r, Validity::State state)
{
    LawListRow *row = cachedRow(r);
    if (!row) return;
    row->validity = state;
    // The whole row is repainted, not just the state cell, because a repealed document is grey in
    // every column.
    emit dataChanged(index(r, 0), index(r, m_columns - 1));
}

void LawListModel::setCode(int r, const QString &code)
{
    LawListRow *row = cachedRow(r);
    if (!row) return;
    row->code = code;
    if (m_columns > LawListColumn::Code) emit dataChanged(index(r, LawListColumn::Code), index(r, LawListColumn::Code));
}

// The model is set before the widths, as a width can only be given to a column that exists. Rows
// have one fixed height taken from the font, so the view need not measure contents, which in
// reading mode would read the documents.
TLawListView::TLawListView(QWidget *parent) : QTableView(parent), m_model(new LawListModel(this))
{
    setModel(m_model);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    // Lowered before the default height is set, since the header does not let that fall below its
    // minimum.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    header()->setHighlightSections(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setIconSize(QSize(0, 0));
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setMinimumSectionSize(10);
    setColumnWidth(0, 360);
    setColumnWidth(1, 200);
    setColumnWidth(LawListColumn::Date, DateColumnWidth());
    setColumnWidth(LawListColumn::Code, fontMetrics().horizontalAdvance(QStringLiteral("国办发〔2024〕123号")) + 16);
    setColumnWidth(LawListColumn::State, fontMetrics().horizontalAdvance(QStringLiteral("尚未生效")) + 24);
}

// A menu asked for by keyboard opens under the current cell, where the user is looking, and not at
// the position the event carries.
QPoint TLawListView::menuPoint(const QContextMenuEvent *request) const
{
    if (request->reason() != QContextMenuEvent::Mouse && currentIndex().isValid())
        return viewport()->mapToGlobal(visualRect(currentIndex()).bottomLeft());
    return request->globalPos();
}

int TLawListView::DateColumnWidth() const
{
    // The widest date either style writes, with the header's sort mark beside it.
    const QFontMetrics fm(font());
    return std::max({fm.horizontalAdvance(QStringLiteral("2024年12月30日")), fm.horizontalAdvance(QStringLiteral("2024-12-30")),
                     fm.horizontalAdvance(QStringLiteral("颁发时间"))})
           + 24;
}

void TLawListView::clearRows() { m_model->setRows({}); }
// The model numbers the rows in the order given before the sort, so switching sorting off later
// returns to that order.
void TLawListView::setRows(std::vector<LawListRow> rows)
{
    m_model->setRows(std::move(rows));
    // A new list keeps the chosen order.
    if (m_sortColumn >= 0) applySort();
}

void TLawListView::setSource(LawListSource source)
{
    // Asked for first: if the source throws, the old list stays in place. The ids arrive sorted by
    // the chosen column, so no further sort follows.
    std::vector<qint64> ids = source.order(m_sortColumn, m_sortOrder);
    m_model->setSource(std::move(source), std::move(ids));
    header()->setSortIndicatorShown(m_sortColumn >= 0);
    if (m_sortColumn >= 0) header()->setSortIndicator(m_sortColumn, m_sortOrder);
}

void TLawListView::setHeaderSorting(bool on)
{
    header()->setSectionsClickable(on);
    header()->setSortIndicatorShown(false);
    // UniqueConnection matters when this is called twice with true: a doubled connection would
    // move two steps through the sort cycle at each click.
    if (on) connect(header(), &QHeaderView::sectionClicked, this, &TLawListView::headerClicked, Qt::UniqueConnection);
    else disconnect(header(), &QHeaderView::sectionClicked, this, &TLawListView::headerClicked);
}

void TLawListView::headerClicked(int column)
{
    // The database sorts a list that reads what it shows: a failure is said, as every handler's is.
    Msg::guarded([&] { sortByHeader(column); });
}

// Clicks on one column go ascending, descending, unsorted: column 2 gives 2 ascending, 2
// descending, then -1, and a fourth click starts again. Clicking another column starts with
// ascending.
void TLawListView::sortByHeader(int column)
{
    const int column0 = m_sortColumn;
    const Qt::SortOrder order0 = m_sortOrder;
    if (column != m_sortColumn) {
        m_sortColumn = column;
        m_sortOrder = Qt::AscendingOrder;
    } else if (m_sortOrder == Qt::AscendingOrder) {
        m_sortOrder = Qt::DescendingOrder;
    } else {
        m_sortColumn = -1;
    }
    try {
        applySort();
    } catch (...) {
        // Not sorted: the header keeps saying the order the rows are in.
        m_sortColumn = column0;
        m_sortOrder = order0;
        // Passed on so that Msg::guarded in headerClicked can tell the user; the restored values
        // let the next click continue from the order still in force.
        throw;
    }
}

// Sorting comes first because it may throw; the mark and the scrolling below then do not happen.
// The current row has moved with its document, so the view scrolls after it.
void TLawListView::applySort()
{
    m_model->sortRows(m_sortColumn, m_sortOrder);
    header()->setSortIndicatorShown(m_sortColumn >= 0);
    if (m_sortColumn >= 0) header()->setSortIndicator(m_sortColumn, m_sortOrder);
    const QModelIndex current = currentIndex();
    if (current.isValid()) scrollTo(current);
}
void TLawListView::appendRow(LawListRow row) { m_model->appendRow(std::move(row)); }
void TLawListView::removeRowAt(int r) { m_model->removeRowAt(r); }
void TLawListView::setSubItems(int r, const QString &unit, const QString &date) { m_model->setSubItems(r, unit, date); }

// Adapts the keys to a list selected by whole rows: Home and End go to the first and last row in
// the same column, and Left and Right scroll sideways without moving the current row. Other keys
// keep the table's behaviour.
QModelIndex TLawListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    const int rows = m_model->rowCount();
    switch (cursorAction) {
    case MoveHome:
        return rows > 0 ? m_model->index(0, current.isValid() ? current.column() : 0) : QModelIndex();
    case MoveEnd:
        return rows > 0 ? m_model->index(rows - 1, current.isValid() ? current.column() : 0) : QModelIndex();
    case MoveLeft:
    case MoveRight:
        horizontalScrollBar()->triggerAction(cursorAction == MoveLeft ? QAbstractSlider::SliderSingleStepSub
                                                                      : QAbstractSlider::SliderSingleStepAdd);
        return current;
    default:
        return QTableView::moveCursor(cursorAction, modifiers);
    }
}

// Runs the whole drag and returns when it is over. dragEnded is sent at the end even when nothing
// was selected, so a listener can rely on it to clear its drag state.
void TLawListView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (!rows.isEmpty()) {
        if (QMimeData *data = m_model->mimeData(rows)) {
            // A small label beside the pointer: a picture of the rows would hide the tree nodes
            // that the user aims at.
            const QString text = rows.size() == 1 ? m_model->row(rows.first().row()).caption
                                                  : QStringLiteral("%1 个文件").arg(rows.size());
            const QFontMetrics fm(font());
            const qreal dpr = devicePixelRatioF();
            // Measured in logical pixels, with text held to 300: text 120 wide and 16 high gives
            // 132 by 22, and at a ratio of 1.5 a pixmap of 198 by 33.
            const QSize size(qMin(fm.horizontalAdvance(text), 300) + 12, fm.height() + 6);
            QPixmap label(size * dpr);
            label.setDevicePixelRatio(dpr);
            label.fill(Qt::transparent);
            {
                // The painter lives in its own block so that it has finished with the pixmap
                // before the drag takes it.
                QPainter p(&label);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(palette().color(QPalette::Highlight));
                p.setBrush(palette().color(QPalette::Base));
                p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
                p.setPen(palette().color(QPalette::Text));
                p.setFont(font());
                p.drawText(QRect(6, 0, size.width() - 12, size.height()), Qt::AlignVCenter | Qt::AlignLeft,
                           fm.elidedText(text, Qt::ElideRight, size.width() - 12));
            }
            auto *drag = new QDrag(this);
            // QDrag takes ownership of the data, so it is not deleted here.
            drag->setMimeData(data);
            drag->setPixmap(label);
            // A negative hot spot puts the label 16 pixels to the right of and below the pointer.
            drag->setHotSpot(QPoint(-16, -16));
            drag->exec(supportedActions, Qt::CopyAction); // returns when the drag is over
        }
    }
    emit dragEnded();
}

// Both tests are needed: the source tells this list from another one, and the format tells a drag
// of documents from other data.
bool TLawListView::isOwnDrag(const QObject *source, const QMimeData *data) const
{
    return source == this && data && data->hasFormat(m_model->mimeTypes().first());
}

QList<int> TLawListView::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &i : selectionModel()->selectedRows()) rows << i.row();
    // The selection model does not promise list order; callers such as TreeLawDragDrop, which
    // walks the rows from the last, depend on ascending numbers.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TLawListView::selectedCount() const
{
    return int(selectionModel()->selectedRows().size());
}

int TLawListView::firstSelected() const
{
    const QList<int> rows = selectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

bool TLawListView::isRowSelected(int r) const
{
    return selectionModel()->isRowSelected(r, {});
}

void TLawListView::selectOnly(int r)
{
    if (r < 0 || r >= count()) return;
    const QModelIndex i = m_model->index(r, 0);
    // Moves the current row together with the selection, so keyboard steps continue from here.
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(i);
}

// Adds or removes one row and leaves the rest of the selection and the current row untouched,
// unlike selectOnly. A row outside the list is ignored.
void TLawListView::setRowSelected(int r, bool on)
{
    if (r < 0 || r >= count()) return;
    selectionModel()->select(m_model->index(r, 0),
                             (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}
