#include "app/FrmLawMain.h"
#include "library/OfficeConvert.h"

#include "app/Messages.h"
#include "app/Styled.h"
#include "library/LibraryCheck.h"
#include "viewer/Pages.h"
#include "viewer/ViewerService.h"
#include "library/ui/UiLawListView.h"
#include "search/SearchService.h"
#include "storage/AppFolder.h"
#include "storage/CatalogueWatcher.h"
#include "storage/Errors.h"
#include "storage/IniFile.h"
#include "viewer/ui/UiDocumentView.h"
#include "viewer/ui/UiPageScheme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QFileInfo>
#include <QHeaderView>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

TFormLawMain *FormLawMain = nullptr;

namespace {

// The application title is the program file's name without its last extension.
QString titleFromProgramFile(const QString &programFile)
{
    const QString name = QFileInfo(programFile).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

TRzPanel *panel(QWidget *parent, const char *name, bool groove, bool gradient)
{
    auto *p = new TRzPanel(parent);
    p->setObjectName(QLatin1String(name));
    p->setGroove(groove);
    if (gradient) p->setGradient(Palette::GradientTop, Palette::GradientBottom);
    return p;
}

} // namespace

namespace {

// A plain top-level widget is announced to screen readers as a client area ("filler" on the
// desktop's accessibility bus); the program's main window must be announced as its window.
QAccessibleInterface *mainWindowAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("TFormLawMain") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window,
                                     QStringLiteral("Zelvora"));
    return nullptr;
}

} // namespace

TFormLawMain::TFormLawMain(const QString &programFile, QWidget *parent) : QWidget(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(mainWindowAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("FormLawMain"));
    setWindowTitle(QStringLiteral("Zelvora"));
    setFont(songFont());
    BuildLayout();
    ConnectHandlers();
    const QString program = programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile;
    setProperty("programFile", program);
    Msg::guarded([this] { FormCreate(); });
}

TFormLawMain::~TFormLawMain()
{
    if (!AppDir.isEmpty()) LibraryRecovery::EndRun(AppDir);
    if (FormLawMain == this) FormLawMain = nullptr;
}

void TFormLawMain::BuildLayout()
{
    resize(860, 612);
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    fillBackground(this, Palette::Window);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(5, 5, 5, 5); // border width 5
    outer->setSpacing(0);

    RzPanel1 = panel(this, "RzPanel1", false, false);
    outer->addWidget(RzPanel1);
    auto *l1 = new QVBoxLayout(RzPanel1);
    l1->setContentsMargins(0, 0, 0, 0);
    l1->setSpacing(0);

    // Command bar: seven buttons at fixed places.
    RzPanel6 = panel(RzPanel1, "RzPanel6", true, true);
    RzPanel6->setFixedHeight(41);
    l1->addWidget(RzPanel6);
    struct Cmd { TRzBitBtn **btn; const char *name; const char *caption; Artwork::Picture pic; int left; bool enabled; };
    const Cmd cmds[] = {
        {&BtnAdd, "BtnAdd", "增加类别", Artwork::Picture::AddType, 2, true},
        {&BtnModi, "BtnModi", "修改类别", Artwork::Picture::ModifyType, 90, false},
        {&BtnDel, "BtnDel", "删除类别", Artwork::Picture::DeleteType, 178, false},
        {&RzBitBtn12, "RzBitBtn12", "通用检索", Artwork::Picture::Search, 266, true},
        {&RzBitBtn11, "RzBitBtn11", "全文检索", Artwork::Picture::FullText, 354, true},
        {&RzBitBtn3, "RzBitBtn3", "路径设置", Artwork::Picture::Folder, 442, true},
        {&RzBitBtn1, "RzBitBtn1", "退出", Artwork::Picture::Exit, 530, true},
        {&BtnCheck, "BtnCheck", "检查资料库", Artwork::Picture::Search, 618, true},
    };
    for (const Cmd &c : cmds) {
        auto *b = new TRzBitBtn(QString::fromUtf8(c.caption), Artwork::icon(c.pic), true, RzPanel6);
        b->setObjectName(QLatin1String(c.name));
        b->setGeometry(c.left, 2, 89, 37);
        b->setEnabled(c.enabled);
        *c.btn = b;
    }
    BtnCheck->setGeometry(618, 2, 113, 37); // its caption is longer than the others
    BtnCheck->setToolTip(QStringLiteral("检查记录与文件是否一致，并修复"));

    RzPanel2 = panel(RzPanel1, "RzPanel2", true, false);
    l1->addWidget(RzPanel2, 1);
    auto *l2 = new QHBoxLayout(RzPanel2);
    l2->setContentsMargins(2, 2, 2, 2);
    l2->setSpacing(0);

    RzSizePanel1 = new TRzSizePanel(RzPanel2);
    RzSizePanel1->setObjectName(QStringLiteral("RzSizePanel1"));
    l2->addWidget(RzSizePanel1);

    TreeLaw = new QTreeWidget(RzSizePanel1);
    TreeLaw->setObjectName(QStringLiteral("TreeLaw"));
    TreeLaw->setAccessibleName(QStringLiteral("类别"));
    TreeLaw->setHeaderHidden(true);
    TreeLaw->setColumnCount(1);
    TreeLaw->setIndentation(19);
    TreeLaw->setIconSize(QSize(16, 16));
    TreeLaw->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeLaw->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeLaw->setAcceptDrops(true);
    TreeLaw->setDropIndicatorShown(true);
    {
        // The selection stays visible when the tree loses the focus.
        QPalette tp = TreeLaw->palette();
        tp.setColor(QPalette::Inactive, QPalette::Highlight, tp.color(QPalette::Active, QPalette::Highlight));
        tp.setColor(QPalette::Inactive, QPalette::HighlightedText, tp.color(QPalette::Active, QPalette::HighlightedText));
        tp.setColor(QPalette::Base, Palette::Pane);
        TreeLaw->setPalette(tp);
    }
    RzSizePanel1->addWidget(TreeLaw);

    RzPanel3 = panel(RzSizePanel1, "RzPanel3", false, false);
    RzSizePanel1->addWidget(RzPanel3);
    RzSizePanel1->setStretchFactor(0, 0);
    RzSizePanel1->setStretchFactor(1, 1);
    RzSizePanel1->setSizes({235, 600});
    auto *l3 = new QVBoxLayout(RzPanel3);
    l3->setContentsMargins(0, 0, 0, 0);
    l3->setSpacing(0);

    // Document toolbar: four picture buttons docked left.
    RzPanel4 = panel(RzPanel3, "RzPanel4", true, true);
    RzPanel4->setFixedHeight(29);
    l3->addWidget(RzPanel4);
    auto *l4 = new QHBoxLayout(RzPanel4);
    l4->setContentsMargins(2, 1, 2, 1);
    l4->setSpacing(0);
    struct Tool { TRzBitBtn **btn; const char *name; const char *caption; const char *hint; Artwork::Picture pic; };
    const Tool tools[] = {
        {&BtnAddLaw, "BtnAddLaw", "增加", "增加政策法规文件", Artwork::Picture::AddDoc},
        {&BtnImportLaw, "BtnImportLaw", "批量导入", "一次导入多个文件或整个文件夹", Artwork::Picture::Folder},
        {&BtnModiLaw, "BtnModiLaw", "修改", "修改相关信息", Artwork::Picture::ModifyDoc},
        {&BtnDelLaw, "BtnDelLaw", "删除", "删除政策法规文件", Artwork::Picture::DeleteDoc},
        {&BtnOpen, "BtnOpen", "打开", "打开选中文档", Artwork::Picture::OpenDoc},
        {&BtnOpenOriginal, "BtnOpenOriginal", "打开原文件", "用桌面程序打开选中文档的 Word 或 Excel 原文件", Artwork::Picture::Browse},
    };
    for (const Tool &t : tools) {
        auto *b = new TRzBitBtn(QString::fromUtf8(t.caption), Artwork::icon(t.pic), false, RzPanel4);
        b->setObjectName(QLatin1String(t.name));
        b->setHint(QString::fromUtf8(t.hint));
        b->setFixedSize(28, 25);
        l4->addWidget(b);
        *t.btn = b;
    }
    l4->addStretch(1);

    RzPanel5 = panel(RzPanel3, "RzPanel5", true, false);
    l3->addWidget(RzPanel5, 1);
    auto *l5 = new QVBoxLayout(RzPanel5);
    l5->setContentsMargins(2, 2, 2, 2);
    LvwLaw = new TLawListView(RzPanel5);
    LvwLaw->setObjectName(QStringLiteral("LvwLaw"));
    LvwLaw->setAccessibleName(QStringLiteral("文件列表"));
    {
        QPalette lp = LvwLaw->palette();
        lp.setColor(QPalette::Base, Palette::Pane);
        lp.setColor(QPalette::Inactive, QPalette::Highlight, lp.color(QPalette::Active, QPalette::Highlight));
        lp.setColor(QPalette::Inactive, QPalette::HighlightedText, lp.color(QPalette::Active, QPalette::HighlightedText));
        LvwLaw->setPalette(lp);
    }
    l5->addWidget(LvwLaw);

    // Browser pane, hidden until a document is shown.
    RzPanel7 = panel(RzPanel3, "RzPanel7", true, false);
    RzPanel7->hide();
    l3->addWidget(RzPanel7, 1);
    auto *l7 = new QVBoxLayout(RzPanel7);
    l7->setContentsMargins(2, 2, 2, 2);
    l7->setSpacing(0);
    RzPanel8 = panel(RzPanel7, "RzPanel8", true, true);
    RzPanel8->setFixedHeight(29);
    l7->addWidget(RzPanel8);
    auto *l8 = new QHBoxLayout(RzPanel8);
    l8->setContentsMargins(2, 1, 2, 1);
    BtnBack = new TRzBitBtn(QStringLiteral("返回"), Artwork::icon(Artwork::Picture::Back), false, RzPanel8);
    BtnBack->setObjectName(QStringLiteral("BtnBack"));
    BtnBack->setHint(QStringLiteral("返回"));
    BtnBack->setFixedSize(28, 25);
    l8->addWidget(BtnBack);
    l8->addStretch(1);
    // A document page runs no script and reaches no network.
    WebBrowser1 = new TDocumentView(RzPanel7);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setAccessibleName(QStringLiteral("文档"));
    l7->addWidget(WebBrowser1, 1);
}

void TFormLawMain::ConnectHandlers()
{
    auto on = [this](TRzBitBtn *b, void (TFormLawMain::*handler)()) {
        connect(b, &QToolButton::clicked, this, [this, handler] { Msg::guarded([&] { (this->*handler)(); }); });
    };
    on(BtnAdd, &TFormLawMain::BtnAddClick);
    on(BtnModi, &TFormLawMain::BtnModiClick);
    on(BtnDel, &TFormLawMain::BtnDelClick);
    on(RzBitBtn12, &TFormLawMain::RzBitBtn12Click);
    on(RzBitBtn11, &TFormLawMain::RzBitBtn11Click);
    on(RzBitBtn3, &TFormLawMain::RzBitBtn3Click);
    on(RzBitBtn1, &TFormLawMain::RzBitBtn1Click);
    on(BtnCheck, &TFormLawMain::BtnCheckClick);
    on(BtnAddLaw, &TFormLawMain::BtnAddLawClick);
    on(BtnImportLaw, &TFormLawMain::BtnImportLawClick);
    on(BtnOpenOriginal, &TFormLawMain::BtnOpenOriginalClick);
    on(BtnModiLaw, &TFormLawMain::BtnModiLawClick);
    on(BtnDelLaw, &TFormLawMain::BtnDelLawClick);
    on(BtnOpen, &TFormLawMain::BtnOpenClick);
    on(BtnBack, &TFormLawMain::BtnBackClick);

    connect(TreeLaw, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current, QTreeWidgetItem *) {
        if (current) Msg::guarded([&] { TreeLawChange(current); });
    });
    connect(LvwLaw->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { Msg::guarded([&] { LvwLawSelectItem(); }); });
    connect(LvwLaw, &QAbstractItemView::doubleClicked, this, [this] { Msg::guarded([&] { LvwLawDblClick(); }); });
    connect(LvwLaw, &TLawListView::dragEnded, this, [this] { Msg::guarded([&] { LvwLawEndDrag(); }); });
    TreeLaw->installEventFilter(this);
    TreeLaw->viewport()->installEventFilter(this);
    // Drags from the list are reported while they pass over the list itself, too.
    LvwLaw->setAcceptDrops(true);
    LvwLaw->viewport()->setAcceptDrops(true);
    LvwLaw->viewport()->installEventFilter(this);
}

bool TFormLawMain::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == TreeLaw && type == QEvent::Enter) {
        Msg::guarded([&] { TreeLawMouseEnter(); });
    } else if ((type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop)
               && (watched == TreeLaw->viewport() || watched == LvwLaw->viewport())
               && !DroppedFiles(static_cast<QDropEvent *>(event)->mimeData()).isEmpty()
               && !LvwLaw->isOwnDrag(static_cast<QDropEvent *>(event)->source(), static_cast<QDropEvent *>(event)->mimeData())) {
        // Files from the desktop's file manager are imported: onto a node for its category, onto
        // the list for the category it shows.
        auto *drop = static_cast<QDropEvent *>(event);
        QTreeWidgetItem *node = watched == TreeLaw->viewport() ? TreeLaw->itemAt(drop->position().toPoint())
                                                               : TreeLaw->currentItem();
        if (!node) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (type == QEvent::Drop) {
            const QStringList files = DroppedFiles(drop->mimeData());
            // After the drop has been answered: the file manager is not kept waiting.
            QMetaObject::invokeMethod(this, [this, files, node] { Msg::guarded([&] { ImportLawFiles(files, node); }); },
                                      Qt::QueuedConnection);
        }
        return true;
    } else if (type == QEvent::DragEnter || type == QEvent::DragMove) {
        // Only documents dragged out of the list are ever taken.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        const bool ours = LvwLaw->isOwnDrag(drag->source(), drag->mimeData());
        bool accept = false;
        if (ours && watched == TreeLaw->viewport()) Msg::guarded([&] {
            accept = TreeLawDragOver();
            TreeLawDropTarget(accept ? TreeLaw->itemAt(drag->position().toPoint()) : nullptr);
        });
        if (ours && watched == LvwLaw->viewport()) Msg::guarded([&] { accept = LvwLawDragOver(); });
        if (watched == TreeLaw->viewport() || watched == LvwLaw->viewport()) {
            if (accept) drag->acceptProposedAction();
            else drag->ignore();
            return true;
        }
    } else if (type == QEvent::DragLeave && watched == TreeLaw->viewport()) {
        Msg::guarded([&] { TreeLawDropTarget(nullptr); });
    } else if (type == QEvent::Drop && (watched == TreeLaw->viewport() || watched == LvwLaw->viewport())) {
        auto *drop = static_cast<QDropEvent *>(event);
        if (watched == TreeLaw->viewport()) {
            QTreeWidgetItem *target = TreeLaw->itemAt(drop->position().toPoint());
            Msg::guarded([&] { TreeLawDragDrop(target); });
        }
        drop->acceptProposedAction();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFormLawMain::FormCreate()
{
    const QString program = property("programFile").toString();
    Msg::setApplicationTitle(titleFromProgramFile(program));
    // The caption stays "Zelvora"; what the desktop shows for the program (its class and the
    // window's icon text, the taskbar's text on many desktops) follows the program file's name.
    QCoreApplication::setApplicationName(Msg::applicationTitle());
    setWindowIconText(Msg::applicationTitle());

    // The program's own folder when it holds the database (portable), else the user's data folder
    // (installed), whose database is made ready here.
    const AppFolder::Place place = AppFolder::Resolve(program, AppFolder::UserDataFolder());
    AppDir = place.appDir;

    LawDirPath = IniFile::readString(SettingsFile(), QStringLiteral("Config"), QStringLiteral("LawDir"), QString());
    if (LawDirPath.isEmpty()) LawDirPath = AppDir + QStringLiteral("Law");
    while (LawDirPath.size() > 1 && LawDirPath.endsWith(QLatin1Char('/'))) LawDirPath.chop(1);

    const QString temp = AppDir + QStringLiteral("Temp");
    if (!QFileInfo::exists(temp)) QDir().mkdir(temp); // one level; a failure is not reported

    ADOConnection1.close();
    // The catalogue is "Law.mdb" in the application folder, or a server's when [Server] names one
    // (the local file is not needed then).
    const bool onServer = ServerSettings::fromIni(SettingsFile()).isSet();
    if (!onServer && !place.error.isEmpty()) throw ZError(place.error);
    ADOConnection1.openConfigured(SettingsFile(), AppDir + QStringLiteral("Law.mdb"));
    // What a killed run left: its LibreOffice programs and their scratch folders.
    Office::EndLeftovers();

    // Changes that a program ended half-way are finished or undone before anything is shown.
    const bool unclean = LibraryRecovery::BeginRun(AppDir);
    // After a kill its scratch entries go whatever their age; those of a change that another
    // program is making are named by its intent and stay.
    LibraryRecovery::Run(ADOConnection1, LawDirPath, {AppDir, temp, Pages::PageFolder()}, 0, unclean);

    // The panes show files of this library and of the program's own page folders only.
    Viewer::SetShownFolders({LawDirPath, temp});

    LoadLawTree();
    LawDragging = false;
    // The full-text index checks itself against the library in the background.
    SearchService(ADOConnection1, LawDirPath).RefreshContentIndex();
    if (!place.notice.isEmpty()) Msg::notice(place.notice);
    if (unclean) CheckLibrary(true);

    // Other programs on the same catalogue: their changes show here too.
    if (!Watcher) {
        Watcher = new CatalogueWatcher(ADOConnection1, 2000, this);
        connect(Watcher, &CatalogueWatcher::changed, this, [this] { Msg::guarded([this] { CatalogueChanged(); }); });
    }
}

void TFormLawMain::RzBitBtn1Click()
{
    close();
}

void TFormLawMain::TreeLawMouseEnter()
{
    // Documents dragged from the list may be dropped on the tree only while they are in flight.
    TreeLaw->setDragEnabled(LawDragging);
}
