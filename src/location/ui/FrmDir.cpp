/*
 * Builds the folder picker and keeps its path edit, tree and OK button in step. A change of the
 * tree's current node rewrites the edit, and a change of the edit decides whether OK is enabled;
 * text typed by hand does not move the tree. The caller sets InitialPath and CheckPath after
 * construction, because they are first used on show and on OK. OK works from the edit alone: it
 * asks CheckPath, looks at what stands at the path, offers to create a missing folder, and closes
 * the dialog only when a folder is there.
 */
#include "location/ui/FrmDir.h"

#include "widgets/Messages.h"
#include "widgets/Styled.h"
#include "location/LocationService.h"
#include "location/ui/UiFolderTree.h"
#include "storage/Errors.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QScreen>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Free pixels on each side: at the initial width of 347 the panels get 347 - 2 * 7 = 333.
constexpr int kBorder = 7;

TRzPanel *plainPanel(QWidget *parent, const char *name)
{
    auto *p = new TRzPanel(parent);
    p->setObjectName(QLatin1String(name));
    p->setGroove(false);
    return p;
}

} // namespace

TFormDir::TFormDir(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormDir"));
    setWindowTitle(QStringLiteral("选择保存路径"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(songFont());
    setModal(true);
    fillBackground(this, palette().color(QPalette::Button));
    // Qt holds back the resize event of a hidden widget until it is shown, so FormResize first
    // runs when Panel1 and Edit1 exist.
    resize(347, 369);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    outer->setSpacing(0);

    Panel1 = plainPanel(this, "Panel1");
    Panel1->setFixedHeight(27);
    outer->addWidget(Panel1);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(QStringLiteral("路径"));
    Edit1->setGeometry(2, 1, 320, 20);

    Panel2 = plainPanel(this, "Panel2");
    // The only row with a stretch: it takes the height that the fixed rows leave, at first 369 -
    // 14 - 27 - 36 = 292.
    outer->addWidget(Panel2, 1);

    Panel3 = plainPanel(this, "Panel3");
    Panel3->setFixedHeight(36);
    outer->addWidget(Panel3);
    auto *l3 = new QHBoxLayout(Panel3);
    l3->setContentsMargins(0, 0, 0, 0);
    l3->addStretch(1);
    Panel4 = plainPanel(Panel3, "Panel4");
    Panel4->setFixedWidth(185);
    l3->addWidget(Panel4);

    BitBtn1 = new QPushButton(Artwork::icon(Artwork::Picture::Ok), QStringLiteral("确定"), Panel4);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setAccessibleName(QStringLiteral("确定"));
    BitBtn1->setGeometry(17, 10, 75, 25);
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(Artwork::icon(Artwork::Picture::Cancel), QStringLiteral("取消"), Panel4);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAccessibleName(QStringLiteral("取消"));
    BitBtn2->setGeometry(105, 10, 75, 25);
    // Cancel does not become the default button by getting the focus, so OK keeps that role.
    BitBtn2->setAutoDefault(false);

    connect(Edit1, &QLineEdit::textChanged, this, [this] { Msg::guarded([this] { Edit1Change(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { Msg::guarded([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Comes last: the handlers connected in there use Edit1 and BitBtn1.
    Msg::guarded([this] { FormCreate(); });
}

// Meant to run once, from the constructor; each call would make another model and tree.
void TFormDir::FormCreate()
{
    FolderModel = new TFolderTreeModel(this);
    FolderTree = new QTreeView(Panel2);
    FolderTree->setObjectName(QStringLiteral("FolderTree"));
    FolderTree->setAccessibleName(QStringLiteral("文件夹"));
    FolderTree->setHeaderHidden(true);
    FolderTree->setUniformRowHeights(true);
    FolderTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FolderTree->setSelectionMode(QAbstractItemView::SingleSelection);
    FolderTree->setModel(FolderModel);
    {
        // The selection stays visible when the tree loses the focus.
        QPalette tp = FolderTree->palette();
        tp.setColor(QPalette::Inactive, QPalette::Highlight, tp.color(QPalette::Active, QPalette::Highlight));
        tp.setColor(QPalette::Inactive, QPalette::HighlightedText, tp.color(QPalette::Active, QPalette::HighlightedText));
        FolderTree->setPalette(tp);
    }
    auto *l2 = new QVBoxLayout(Panel2);
    l2->setContentsMargins(0, 0, 0, 0);
    l2->addWidget(FolderTree);
    FolderTree->expand(FolderModel->topIndex());
    // The selection model exists only once setModel has run, so this connection has to follow it.
    connect(FolderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { Msg::guarded([this] { FolderTreeChange(); }); });

    connect(FolderModel, &QAbstractItemModel::rowsInserted, this, &TFormDir::keepSelectionInView);
    connect(FolderModel, &QAbstractItemModel::layoutChanged, this, &TFormDir::keepSelectionInView);
    // Three filters, because mouse presses on rows reach the viewport, drags of the scroll bar
    // reach the bar, and keys reach the tree itself.
    FolderTree->viewport()->installEventFilter(this);
    FolderTree->verticalScrollBar()->installEventFilter(this);
    FolderTree->installEventFilter(this);
}

void TFormDir::keepSelectionInView()
{
    if (!m_keepSelectionInView) return;
    // After the view has taken in the change.
    QTimer::singleShot(0, this, [this] {
        // Tested again, since the user may have clicked or scrolled between the queuing and this
        // call.
        if (m_keepSelectionInView && FolderTree->currentIndex().isValid())
            FolderTree->scrollTo(FolderTree->currentIndex(), QAbstractItemView::PositionAtCenter);
    });
}

bool TFormDir::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
        m_keepSelectionInView = false;
        break;
    default:
        break;
    }
    // The event is only observed here, not consumed, so the tree still reacts to it.
    return QDialog::eventFilter(watched, event);
}

void TFormDir::FormResize()
{
    // The edit starts at x = 2, so this width ends it at the panel's right edge: 333 - 2 = 331,
    // and 2 + 331 = 333.
    Edit1->resize(Panel1->width() - 2, Edit1->height());
}

void TFormDir::FormShow()
{
    // A folder that is not there (or not in the tree) leaves nothing selected and the edit empty.
    if (!SelectFolder(InitialPath)) {
        Edit1->clear();
        // Called directly because clearing an edit that is already empty emits no textChanged, and
        // OK would stay enabled.
        Edit1Change();
    }
}

bool TFormDir::SelectFolder(const QString &path)
{
    const QModelIndex index = FolderModel->indexOf(path);
    if (!index.isValid()) return false;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) FolderTree->expand(p);
    // Setting the same current index again emits no currentChanged, so the edit is refilled by
    // hand, for instance over typed text.
    if (FolderTree->currentIndex() == index)
        FolderTreeChange();
    else
        FolderTree->setCurrentIndex(index);
    FolderTree->scrollTo(index, QAbstractItemView::PositionAtCenter);
    m_keepSelectionInView = true;
    return true;
}

QString TFormDir::SelectedPath() const
{
    return FolderModel->pathOf(FolderTree->currentIndex());
}

void TFormDir::FolderTreeChange()
{
    const QString text = SelectedPath();
    // Must precede the test below: textChanged runs Edit1Change, which enables OK for any text
    // that is not blank, and a virtual node has to disable it afterwards.
    Edit1->setText(text);
    // The shell's virtual folders have no file-system path: no library can go there.
    static const QStringList virtualNames = {QStringLiteral("我的电脑"), QStringLiteral("网上邻居"),
                                             QStringLiteral("回收站"), QStringLiteral("控制面板")};
    if (virtualNames.contains(text) || text.isEmpty()) {
        BitBtn1->setEnabled(false);
        return;
    }
    BitBtn1->setEnabled(true);
    // "/home/a" becomes "/home/a/", while the root "/" stays as it is.
    if (!text.endsWith(QLatin1Char('/'))) Edit1->setText(text + QLatin1Char('/'));
}

void TFormDir::Edit1Change()
{
    BitBtn1->setEnabled(!Edit1->text().trimmed().isEmpty());
}

void TFormDir::BitBtn1Click()
{
    const QString path = Edit1->text().trimmed();
    if (path.isEmpty()) return;
    // Asked before the disk is looked at, so a refused path is never created. Without a callback
    // every path passes.
    if (CheckPath) {
        if (const QString problem = CheckPath(path); !problem.isEmpty()) {
            Msg::notice(problem);
            return;
        }
    }
    switch (LocationService::KindOf(path)) {
    case LocationService::PathKind::Folder:
        accept();
        return;
    case LocationService::PathKind::NotFolder:
        Msg::notice(LocationService::NotFolderText(path));
        return;
    case LocationService::PathKind::Missing:
        break;
    }
    // Answering no leaves the dialog open with the typed path intact.
    if (!Msg::question(LocationService::MissingFolderQuestion(path))) return;
    try {
        LocationService::CreateFolder(path);
    } catch (const ZError &e) {
        // The dialog stays open, so that another path can be chosen.
        Msg::notice(e.message());
        return;
    }
    accept();
}

void TFormDir::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimising;
    // they must neither recentre the dialog nor replace the user's choice with InitialPath.
    if (!event->spontaneous()) {
        // Shifts the position by the distance between the two centres: a frame 347 wide at x = 100
        // has its centre at 273, so for a screen centre of 959 it moves to 959 - 273 + 100 = 786.
        if (const QScreen *s = screen()) move(s->availableGeometry().center() - frameGeometry().center() + pos());
        Msg::guarded([this] { FormShow(); });
    }
}

void TFormDir::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    Msg::guarded([this] { FormResize(); });
}
