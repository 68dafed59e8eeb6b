#pragma once
// The folder picker's tree: the folders of the file system under a virtual top node "我的电脑",
// which holds the home folder and the file-system root. Each of the two branches is a folders-only
// QFileSystemModel of its own, so that a folder shown in both (the home folder lies below the root
// too) has one source node per branch and each change arrives once per branch.
#include <QAbstractItemModel>
#include <QHash>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>
#include <vector>

class QFileSystemModel;
class QFileIconProvider;

class TFolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TFolderTreeModel(QObject *parent = nullptr);
    ~TFolderTreeModel() override;

    // The display name of the virtual top node, which is also the path it reports.
    static QString MyComputerName() { return QStringLiteral("我的电脑"); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QModelIndex topIndex() const;
    // The file-system path of a node; the display name for the virtual top node; empty for none.
    QString pathOf(const QModelIndex &index) const;
    // The node of an existing folder, given by its absolute path (one trailing "/" allowed); in
    // the home branch when the folder lies there. Invalid when the folder is not in the tree.
    QModelIndex indexOf(const QString &path) const;

private:
    struct Branch {
        QString top;     // absolute path of the branch's folder
        QString caption; // its caption under the top node
        QFileSystemModel *fs = nullptr;
        QPersistentModelIndex topSource;
    };
    struct Node {
        int branch;
        QPersistentModelIndex source;
    };

    void addBranch(const QString &top, const QString &caption);
    void connectBranch(int branch);
    // The id of the node for a source index of a branch; made on first use.
    quintptr idFor(int branch, const QModelIndex &source) const;
    QModelIndex proxyFor(int branch, const QModelIndex &source) const;
    QModelIndex sourceOf(const QModelIndex &index) const;
    int branchOf(const QModelIndex &index) const;
    // Whether `source` is the branch's folder or lies below it.
    bool inBranch(int branch, const QModelIndex &source) const;

    std::vector<Branch> m_branches;
    QFileIconProvider *m_icons = nullptr; // shared by the branches; outlives them
    mutable std::vector<Node> m_nodes;
    mutable QHash<QPair<int, const void *>, quintptr> m_ids;
    // The persistent indexes of a branch, saved across a layout change of its source.
    QModelIndexList m_layoutSaved;
};
