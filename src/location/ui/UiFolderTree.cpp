/*
 * Shows two folders-only file system models as one single-column tree under a virtual top node. An
 * index of this model carries an id that leads, through m_nodes, to a branch number and a
 * persistent index of that branch's source model. Questions from a view go down that way, by
 * branchOf() and sourceOf(); changes in a source come back up through connectBranch() and
 * proxyFor(), which restate them in this model's indexes. Ids are made on first use and stay in
 * the table until a source model is reset, when all of them are dropped.
 */
#include "location/ui/UiFolderTree.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>

namespace {

constexpr quintptr kTopId = 1;   // the virtual top node
// The node at position n of m_nodes has the id n + 2: the first is 2, and id 5 leads to
// m_nodes[3]. branchOf() and sourceOf() compare with this before they subtract, because ids are
// unsigned and a smaller one would wrap around.
constexpr quintptr kFirstNode = 2; // ids of folder nodes start here

// Icons and kinds by the entry's type alone. The stock provider tells a file's kind from its
// content, and reading a file such as /proc/kmsg never returns: the tree would freeze.
class TFolderIconProvider : public QFileIconProvider {
public:
    // The three icons are fetched here, on the thread that makes the tree model, so that the
    // override below needs no icon lookup later.
    TFolderIconProvider()
        : m_folder(QFileIconProvider::icon(QFileIconProvider::Folder)),
          m_file(QFileIconProvider::icon(QFileIconProvider::File)),
          m_drive(QFileIconProvider::icon(QFileIconProvider::Drive))
    {
    }
    using QFileIconProvider::icon;
    // Called on the model's reader thread too: hands out copies of icons made up front.
    QIcon icon(const QFileInfo &info) const override
    {
        // Asked first, because the root is a directory too and would otherwise get the folder
        // icon.
        if (info.isRoot()) return m_drive;
        return info.isDir() ? m_folder : m_file;
    }
    QString type(const QFileInfo &info) const override
    {
        return info.isDir() ? QStringLiteral("文件夹") : QStringLiteral("文件");
    }

private:
    const QIcon m_folder, m_file, m_drive;
};

} // namespace

// A branch's position is its row under the top node, and indexOf() counts on the file-system root
// being the last. The home branch is left out when home is the root itself or no folder; the tree
// then has one branch.
TFolderTreeModel::TFolderTreeModel(QObject *parent) : QAbstractItemModel(parent), m_icons(new TFolderIconProvider)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    if (home != QDir::rootPath() && QFileInfo(home).isDir())
        addBranch(home, QStringLiteral("主文件夹"));
    addBranch(QDir::rootPath(), QStringLiteral("文件系统"));
    for (int b = 0; b < int(m_branches.size()); ++b)
        connectBranch(b);
}

TFolderTreeModel::~TFolderTreeModel()
{
    // The models stop their reader threads, which use the icon provider, before it goes.
    for (Branch &b : m_branches)
        delete b.fs;
    delete m_icons;
}

void TFolderTreeModel::addBranch(const QString &top, const QString &caption)
{
    Branch b;
    b.top = top;
    b.caption = caption;
    b.fs = new QFileSystemModel;
    b.fs->setIconProvider(m_icons);
    // Without QDir::Hidden in the filter, folders whose names start with a dot stay out of the
    // tree. Filter and icons are set before the root path, since setting that starts the first
    // reading.
    b.fs->setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
    b.fs->setReadOnly(true);
    b.fs->setRootPath(top);
    // Persistent, so that it still names the branch's folder after rows are added or sorted around
    // it in the source.
    b.topSource = b.fs->index(top);
    m_branches.push_back(b);
}

// Below a branch's folder the row numbers of both models are the same, so first and last pass
// through unchanged. The begin and end handlers make the same inBranch() test on the same parent,
// which keeps their calls paired.
void TFolderTreeModel::connectBranch(int b)
{
    QFileSystemModel *fs = m_branches[b].fs;
    connect(fs, &QAbstractItemModel::rowsAboutToBeInserted, this, [this, b](const QModelIndex &parent, int first, int last) {
        // The home branch's model also knows folders above the home folder; rows that change there
        // have no place in this tree.
        if (inBranch(b, parent)) beginInsertRows(proxyFor(b, parent), first, last);
    });
    connect(fs, &QAbstractItemModel::rowsInserted, this, [this, b](const QModelIndex &parent) {
        if (inBranch(b, parent)) endInsertRows();
    });
    connect(fs, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this, b](const QModelIndex &parent, int first, int last) {
        if (inBranch(b, parent)) beginRemoveRows(proxyFor(b, parent), first, last);
    });
    connect(fs, &QAbstractItemModel::rowsRemoved, this, [this, b](const QModelIndex &parent) {
        if (inBranch(b, parent)) endRemoveRows();
    });
    connect(fs, &QAbstractItemModel::dataChanged, this,
            [this, b](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                if (!topLeft.isValid() || !inBranch(b, topLeft.parent())) return;
                // The source has more columns than the single one here, so both corners are moved
                // to column 0.
                emit dataChanged(proxyFor(b, topLeft.siblingAtColumn(0)), proxyFor(b, bottomRight.siblingAtColumn(0)), roles);
            });
    connect(fs, &QAbstractItemModel::layoutAboutToBeChanged, this, [this, b] {
        emit layoutAboutToBeChanged();
        // Collected after the signal has gone out, because a view may make persistent indexes in
        // answer to it. The top node is passed over: it has no source row that could move.
        m_layoutSaved.clear();
        for (const QModelIndex &i : persistentIndexList())
            if (i.internalId() >= kFirstNode && branchOf(i) == b) m_layoutSaved << i;
    });
    connect(fs, &QAbstractItemModel::layoutChanged, this, [this, b] {
        // The source moved its own persistent indexes; ours follow their rows.
        for (const QModelIndex &old : std::as_const(m_layoutSaved)) {
            // The saved index has an outdated row but still the right id, and its node's source
            // index already has the new row. A folder that is gone gives an invalid index.
            const QPersistentModelIndex &src = m_nodes[old.internalId() - kFirstNode].source;
            changePersistentIndex(old, src.isValid() ? proxyFor(b, src) : QModelIndex());
        }
        m_layoutSaved.clear();
        emit layoutChanged();
    });
    connect(fs, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(fs, &QAbstractItemModel::modelReset, this, [this, b] {
        // Both branches lose their nodes, not just b: the reset makes every index of this model
        // invalid, so ids can start at 2 again. The branch's folder must be looked up anew before
        // views are told, as its old source index ended with the reset.
        m_nodes.clear();
        m_ids.clear();
        m_branches[b].topSource = m_branches[b].fs->index(m_branches[b].top);
        endResetModel();
    });
}

// A source node is known by its internal pointer together with the branch, as the two source
// models are separate. A new node goes at the end of the table: with three nodes there, the next
// makes the size 4 and gets the id 2 + 4 - 1 = 5.
quintptr TFolderTreeModel::idFor(int branch, const QModelIndex &source) const
{
    const QPair<int, const void *> key(branch, source.internalPointer());
    const auto it = m_ids.constFind(key);
    if (it != m_ids.constEnd()) {
        // A node freed and another made at its address: the entry names the new one.
        Node &node = m_nodes[*it - kFirstNode];
        if (node.source != source) node.source = source;
        return *it;
    }
    m_nodes.push_back({branch, QPersistentModelIndex(source)});
    const quintptr id = kFirstNode + m_nodes.size() - 1;
    m_ids.insert(key, id);
    return id;
}

QModelIndex TFolderTreeModel::proxyFor(int branch, const QModelIndex &source) const
{
    if (!source.isValid()) return QModelIndex();
    // A branch's folder sits under the top node at its branch number, not at its row in the file
    // system: a home folder in row 3 of its parent is row 0 here.
    const int row = source == m_branches[branch].topSource ? branch : source.row();
    return createIndex(row, 0, idFor(branch, source));
}

QModelIndex TFolderTreeModel::sourceOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.internalId() < kFirstNode) return QModelIndex();
    const quintptr n = index.internalId() - kFirstNode;
    // The persistent index turns invalid when its folder leaves the source, so callers test the
    // result even for an id that is in the table.
    return n < m_nodes.size() ? QModelIndex(m_nodes[n].source) : QModelIndex();
}

int TFolderTreeModel::branchOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() < kFirstNode) return -1;
    const quintptr n = index.internalId() - kFirstNode;
    return n < m_nodes.size() ? m_nodes[n].branch : -1;
}

// Climbs parent by parent to the root of the source model, so the cost is the depth of the folder.
// An invalid index is in no branch.
bool TFolderTreeModel::inBranch(int branch, const QModelIndex &source) const
{
    for (QModelIndex p = source; p.isValid(); p = p.parent())
        if (p == m_branches[branch].topSource) return true;
    return false;
}

QModelIndex TFolderTreeModel::topIndex() const
{
    return createIndex(0, 0, kTopId);
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column != 0) return QModelIndex();
    if (!parent.isValid()) return row == 0 ? topIndex() : QModelIndex();
    if (parent.column() != 0) return QModelIndex();
    if (parent.internalId() == kTopId) {
        if (row >= int(m_branches.size())) return QModelIndex();
        return proxyFor(row, m_branches[row].topSource);
    }
    const int b = branchOf(parent);
    const QModelIndex src = sourceOf(parent);
    if (b < 0 || !src.isValid()) return QModelIndex();
    const QModelIndex child = m_branches[b].fs->index(row, 0, src);
    if (!child.isValid()) return QModelIndex();
    return createIndex(row, 0, idFor(b, child));
}

QModelIndex TFolderTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kTopId) return QModelIndex();
    const int b = branchOf(child);
    const QModelIndex src = sourceOf(child);
    if (b < 0 || !src.isValid()) return QModelIndex();
    // Tested before the source is asked for a parent: for the home folder it would name the folder
    // above, which lies outside the branch.
    if (src == m_branches[b].topSource) return topIndex();
    return proxyFor(b, src.parent());
}

int TFolderTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid()) return 1;
    if (parent.column() != 0) return 0;
    if (parent.internalId() == kTopId) return int(m_branches.size());
    const int b = branchOf(parent);
    const QModelIndex src = sourceOf(parent);
    // Counts what the source has loaded so far: 0 for a folder not yet read, whose rows arrive
    // later through rowsInserted.
    return b < 0 || !src.isValid() ? 0 : m_branches[b].fs->rowCount(src);
}

int TFolderTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool TFolderTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid() || parent.internalId() == kTopId) return true;
    if (parent.column() != 0) return false;
    const int b = branchOf(parent);
    const QModelIndex src = sourceOf(parent);
    // Asked of the source instead of taken from rowCount(), which is 0 before a folder is read; a
    // view would then show nothing to expand.
    return b >= 0 && src.isValid() && m_branches[b].fs->hasChildren(src);
}

bool TFolderTreeModel::canFetchMore(const QModelIndex &parent) const
{
    const int b = branchOf(parent);
    const QModelIndex src = sourceOf(parent);
    // The top node has no branch, so b is -1 and there is nothing to fetch for it.
    return b >= 0 && src.isValid() && m_branches[b].fs->canFetchMore(src);
}

void TFolderTreeModel::fetchMore(const QModelIndex &parent)
{
    const int b = branchOf(parent);
    const QModelIndex src = sourceOf(parent);
    if (b >= 0 && src.isValid()) m_branches[b].fs->fetchMore(src);
}

QVariant TFolderTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid()) return QVariant();
    if (index.internalId() == kTopId) {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return MyComputerName();
        if (role == Qt::DecorationRole) return m_icons->icon(QFileIconProvider::Computer);
        return QVariant();
    }
    const int b = branchOf(index);
    const QModelIndex src = sourceOf(index);
    if (b < 0 || !src.isValid()) return QVariant();
    const Branch &branch = m_branches[b];
    const bool isTop = src == branch.topSource;
    switch (role) {
    case Qt::DisplayRole:
        return isTop ? branch.caption : branch.fs->data(src, Qt::DisplayRole);
    case Qt::ToolTipRole:
        return branch.fs->filePath(src);
    case Qt::DecorationRole:
        // Only the file-system root gets its icon here; the home folder falls through to the
        // source, which asks the shared provider.
        if (isTop && branch.top == QDir::rootPath()) return m_icons->icon(QFileIconProvider::Drive);
        return branch.fs->data(src, Qt::DecorationRole);
    default:
        return QVariant();
    }
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QString TFolderTreeModel::pathOf(const QModelIndex &index) const
{
    if (!index.isValid()) return QString();
    if (index.internalId() == kTopId) return MyComputerName();
    const int b = branchOf(index);
    const QModelIndex src = sourceOf(index);
    return b < 0 || !src.isValid() ? QString() : m_branches[b].fs->filePath(src);
}

QModelIndex TFolderTreeModel::indexOf(const QString &path) const
{
    // A relative path would be read against the program's current folder, so it is refused.
    if (!QDir::isAbsolutePath(path) || path.contains(QChar(0))) return QModelIndex();
    // Takes off a trailing slash: "/home/u/" becomes "/home/u" and can then equal a branch's top.
    const QString clean = QDir::cleanPath(path);
    if (!QFileInfo(clean).isDir()) return QModelIndex();
    int b = int(m_branches.size()) - 1; // the root branch holds every folder
    for (int i = 0; i < int(m_branches.size()); ++i) {
        const QString &top = m_branches[i].top;
        // The slash is part of the comparison, so that "/home/u2" is not taken to lie below
        // "/home/u".
        if (top != QDir::rootPath() && (clean == top || clean.startsWith(top + QLatin1Char('/')))) {
            b = i;
            break;
        }
    }
    const QModelIndex src = m_branches[b].fs->index(clean);
    if (!src.isValid() || !inBranch(b, src)) return QModelIndex();
    return proxyFor(b, src);
}
