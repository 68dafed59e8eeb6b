#pragma once
// The document list: a report view of rows (caption, issuing unit, issue date, document number)
// that each carry a TMyData. A model of plain rows keeps filling 100,000 rows fast.
#include "categories/MyData.h"
#include "library/ListColumns.h"
#include "library/Validity.h"

#include <QAbstractTableModel>
#include <QHash>
#include <functional>
#include <QHeaderView>
#include <QTableView>
#include <vector>

class QContextMenuEvent;

struct LawListRow {
    QString caption;   // FileName
    QString unit;      // CallUnit
    QString date;      // CallDate
    TMyData data;
    qint64 stored = 0; // place in the order the rows came in; set by the model
    QString code;      // CallCode
    Validity::State validity = Validity::State::InForce;
};

// The list's columns, from the left.
namespace LawListColumn {
enum : int { Name = 0, Unit = 1, Date = 2, Code = 3, State = 4, Count = 5 };
}

// Where a list that reads what it shows takes its rows from: the IDs in the order of a column
// (-1: the stored order), and the rows of some IDs (any order; the gone ones left out).
struct LawListSource {
    std::function<std::vector<qint64>(int column, Qt::SortOrder order)> order;
    std::function<std::vector<LawListRow>(const std::vector<qint64> &ids)> rows;
};

class LawListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

    void setRows(std::vector<LawListRow> rows);
    void appendRow(LawListRow row);
    void removeRowAt(int row);
    void setSubItems(int row, const QString &unit, const QString &date);
    void setCode(int row, const QString &code);
    void setValidity(int row, Validity::State state);
    // A row as the list shows it (read from the source first when the list reads what it shows).
    LawListRow row(int r) const;
    // The IDs of the rows in list order, read from no row.
    QStringList rowIds() const;
    // The ID of row `r` (empty for none), read from no row.
    QString idAt(int r) const;

    // The list reads what it shows: it keeps only the IDs, in `ids`' order (the source's order
    // for the list's sort), and reads rows from `source` in blocks as they are asked for.
    void setSource(LawListSource source, std::vector<qint64> ids);
    bool reading() const { return bool(m_source.rows); }
    // The rows read and kept at most; older ones are read again when asked for.
    static constexpr int kBlock = 200;
    static constexpr int kKept = 40 * kBlock;
    // The row of document `id`, or -1.
    int rowOfId(const QString &id) const;
    // The rows of documents `ids` (one pass over the list), -1 for those it does not hold.
    QHash<QString, int> rowsOfIds(const QStringList &ids) const;

    // Sorts by a column (LawListColumn), or with `column` -1 back to the order the rows came in.
    // The selection and the current row follow their rows.
    void sortRows(int column, Qt::SortOrder order);
    // The columns the model has, from the left: 1 (name) to all of them.
    void setColumnsShown(int count);
    // How the date column writes a date (the row keeps the stored form).
    void setDateStyle(ListColumns::DateStyle style);
    ListColumns::DateStyle dateStyle() const { return m_dateStyle; }
    // The text of a cell as the list shows it.
    QString cellText(const LawListRow &r, int column) const;

private:
    const LawListRow *rowAt(int r) const;
    LawListRow *cachedRow(int r);

    std::vector<LawListRow> m_rows;
    // Reading what it shows: the IDs in list order, the rows read so far by ID.
    LawListSource m_source;
    std::vector<qint64> m_ids;
    mutable QHash<qint64, LawListRow> m_read;
    int m_columns = LawListColumn::Count;
    ListColumns::DateStyle m_dateStyle = ListColumns::DateStyle::Dashes;
    qint64 m_nextStored = 0;
};

// A table, not a tree: a tree view keeps some 60 bytes for every row of its model, which a list of a
// million documents would pay in full; a table keeps its rows' heights in a few bytes each.
class TLawListView : public QTableView {
    Q_OBJECT
public:
    explicit TLawListView(QWidget *parent = nullptr);
    // The column headers.
    QHeaderView *header() const { return horizontalHeader(); }
    // A date column wide enough for the widest date of either style.
    int DateColumnWidth() const;
    // Where a context menu asked for by `request` opens: at the mouse, or below the current row
    // when the menu key asked.
    QPoint menuPoint(const QContextMenuEvent *request) const;

    LawListModel *lawModel() const { return m_model; }
    int count() const { return m_model->rowCount(); }
    LawListRow row(int r) const { return m_model->row(r); }
    QStringList rowIds() const { return m_model->rowIds(); }
    void clearRows();
    void setRows(std::vector<LawListRow> rows);
    // The list reads its rows from `source` as they come into view, in the list's sort (asked of
    // the source, which sorts in the database).
    void setSource(LawListSource source);
    void appendRow(LawListRow row);
    void removeRowAt(int r);
    void setSubItems(int r, const QString &unit, const QString &date);
    void setCode(int r, const QString &code) { m_model->setCode(r, code); }
    void setValidity(int r, Validity::State state) { m_model->setValidity(r, state); }
    // Only the first `count` columns: a list of names alone has one column.
    void setColumnsShown(int count) { m_model->setColumnsShown(count); }

    // Selection, in list order.
    QList<int> selectedRows() const;
    int selectedCount() const;
    // The first selected row in list order, or -1.
    int firstSelected() const;
    bool isRowSelected(int r) const;
    void selectOnly(int r);
    void setRowSelected(int r, bool on);

    // A click on a column header sorts by that column, the next one reverses the order and a
    // third goes back to the order the rows came in (the database's).
    void setHeaderSorting(bool on);
    // The sorted column, or -1 for the order the rows came in.
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    void sortByHeader(int column);

    // Whether a drag carries rows of this list: started here, with the list's own payload. Drags
    // from elsewhere (files, text, another copy of the program) are never taken as documents.
    bool isOwnDrag(const QObject *source, const QMimeData *data) const;

signals:
    // A drag that started in the list has ended, by a drop anywhere or by cancelling.
    void dragEnded();

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    // The keys move from row to row as in a list: Home and End to the first and last row, the
    // arrows to the side scroll.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    void headerClicked(int column);
    void applySort();

    LawListModel *m_model;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
