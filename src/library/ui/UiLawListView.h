#pragma once
// The document list: a report view of rows (caption, issuing unit, issue date) that each carry a
// TMyData. A model of plain rows keeps filling 100,000 rows fast.
#include "categories/MyData.h"

#include <QAbstractTableModel>
#include <QTreeView>
#include <vector>

struct LawListRow {
    QString caption;   // FileName
    QString unit;      // CallUnit
    QString date;      // CallDate
    TMyData data;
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
    const LawListRow &row(int r) const { return m_rows[size_t(r)]; }

private:
    std::vector<LawListRow> m_rows;
};

class TLawListView : public QTreeView {
    Q_OBJECT
public:
    explicit TLawListView(QWidget *parent = nullptr);

    LawListModel *lawModel() const { return m_model; }
    int count() const { return m_model->rowCount(); }
    const LawListRow &row(int r) const { return m_model->row(r); }
    void clearRows();
    void setRows(std::vector<LawListRow> rows);
    void appendRow(LawListRow row);
    void removeRowAt(int r);
    void setSubItems(int r, const QString &unit, const QString &date);

    // Selection, in list order.
    QList<int> selectedRows() const;
    int selectedCount() const;
    // The first selected row in list order, or -1.
    int firstSelected() const;
    bool isRowSelected(int r) const;
    void selectOnly(int r);
    void setRowSelected(int r, bool on);

    // Whether a drag carries rows of this list: started here, with the list's own payload. Drags
    // from elsewhere (files, text, another copy of the program) are never taken as documents.
    bool isOwnDrag(const QObject *source, const QMimeData *data) const;

signals:
    // A drag that started in the list has ended, by a drop anywhere or by cancelling.
    void dragEnded();

protected:
    void startDrag(Qt::DropActions supportedActions) override;

private:
    LawListModel *m_model;
};
