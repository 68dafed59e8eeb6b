#include "app/FrmLawMain.h"

#include <QTimer>

#include "widgets/Messages.h"
#include "widgets/Styled.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/LibraryCheck.h"
#include "library/OfficeConvert.h"
#include "library/ui/DocumentListPane.h"
#include "library/ui/ChangeLogCommand.h"
#include "library/ui/LibraryCheckCommand.h"
#include "library/ui/RecycleBinCommand.h"
#include "library/RecycleBin.h"
#include "library/ui/UiLawListView.h"
#include "location/ui/LocationCommand.h"
#include "search/ContentIndex.h"
#include "search/ScanText.h"
#include "search/SearchService.h"
#include "search/ui/SearchCommands.h"
#include "storage/AppFolder.h"
#include "storage/CatalogueWatcher.h"
#include "storage/Errors.h"
#include "storage/IniFile.h"
#include "storage/ViewMemory.h"
#include "viewer/Pages.h"
#include "viewer/ViewerService.h"
#include "viewer/ui/ViewerPane.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

TFormLawMain *FormLawMain = nullptr;

namespace {

// The application title is the program file's name without its last extension.
QString titleFromProgramFile(const QString &programFile)
{
    const QString name = QFileInfo(programFile).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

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

TFormLawMain::TFormLawMain(const QString &programFile, QWidget *parent)
    : QWidget(parent), m_place(std::make_shared<LibraryPlace>())
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(mainWindowAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("FormLawMain"));
    setWindowTitle(QStringLiteral("Zelvora"));
    setFont(songFont());
    m_tree = new TCategoryTreePane(ADOConnection1, m_place, this);
    m_list = new TDocumentListPane(ADOConnection1, m_place, this);
    m_viewer = new TViewerPane(ADOConnection1, m_place, this);
    m_search = new TSearchCommands(ADOConnection1, m_place, this);
    m_location = new TLocationCommand(m_place, this);
    m_check = new TLibraryCheckCommand(ADOConnection1, m_place, this);
    m_changes = new TChangeLogCommand(ADOConnection1, m_place, this);
    m_bin = new TRecycleBinCommand(ADOConnection1, m_place, this);
    BuildLayout();
    ConnectPanes();
    const QString program = programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile;
    setProperty("programFile", program);
    Msg::guarded([this] { FormCreate(); });
}

TFormLawMain::~TFormLawMain()
{
    rememberSplitter();
    if (!m_place->appDir.isEmpty()) LibraryRecovery::EndRun(m_place->appDir);
    LibraryRecovery::ReleaseLibrary();
    if (FormLawMain == this) FormLawMain = nullptr;
}

void TFormLawMain::rememberSplitter()
{
    if (m_place->appDir.isEmpty() || !RzSizePanel1) return;
    QVariantList sizes;
    for (int size : RzSizePanel1->sizes()) sizes << size;
    ViewMemory(m_place->appDir).setValue(QStringLiteral("window/splitter"), sizes);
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

    RzPanel1 = makePanel(this, "RzPanel1", false, false);
    outer->addWidget(RzPanel1);
    auto *l1 = new QVBoxLayout(RzPanel1);
    l1->setContentsMargins(0, 0, 0, 0);
    l1->setSpacing(0);

    // Command bar: seven buttons at fixed places, the panes' commands and 退出.
    RzPanel6 = makePanel(RzPanel1, "RzPanel6", true, true);
    RzPanel6->setFixedHeight(41);
    l1->addWidget(RzPanel6);
    RzBitBtn1 = new TRzBitBtn(QStringLiteral("退出"), Artwork::icon(Artwork::Picture::Exit), true);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    const std::pair<TRzBitBtn *, int> bar[] = {
        {m_tree->BtnAdd, 2},        {m_tree->BtnModi, 90},         {m_tree->BtnDel, 178},
        {m_search->RzBitBtn12, 266}, {m_search->RzBitBtn11, 354}, {m_location->RzBitBtn3, 442},
        {RzBitBtn1, 530},
    };
    for (const auto &[button, left] : bar) {
        button->setParent(RzPanel6);
        button->setGeometry(left, 2, 89, 37);
    }
    m_check->BtnCheck->setParent(RzPanel6);
    m_check->BtnCheck->setGeometry(618, 2, 113, 37); // its caption is longer than the others
    m_changes->BtnChangeLog->setParent(RzPanel6);
    m_changes->BtnChangeLog->setGeometry(732, 2, 101, 37);
    // 重新连接 takes the change record's place while the catalogue is missing.
    BtnReconnect = new TRzBitBtn(QStringLiteral("重新连接"), Artwork::icon(Artwork::Picture::Back), true);
    BtnReconnect->setObjectName(QStringLiteral("BtnReconnect"));
    BtnReconnect->setParent(RzPanel6);
    BtnReconnect->setGeometry(732, 2, 101, 37);
    BtnReconnect->setHint(QStringLiteral("再次打开设置中的政策法规目录"));
    BtnReconnect->hide();
    // What the commands that need the catalogue say while it is open.
    for (TRzBitBtn *b : {m_search->RzBitBtn12, m_search->RzBitBtn11, m_location->RzBitBtn3, m_check->BtnCheck, m_bin->BtnBin})
        b->setProperty("allowedHint", b->accessibleDescription());

    RzPanel2 = makePanel(RzPanel1, "RzPanel2", true, false);
    l1->addWidget(RzPanel2, 1);
    auto *l2 = new QHBoxLayout(RzPanel2);
    l2->setContentsMargins(2, 2, 2, 2);
    l2->setSpacing(0);

    RzSizePanel1 = new TRzSizePanel(RzPanel2);
    RzSizePanel1->setObjectName(QStringLiteral("RzSizePanel1"));
    l2->addWidget(RzSizePanel1);
    RzSizePanel1->addWidget(m_tree->TreeLaw);

    RzPanel3 = makePanel(RzSizePanel1, "RzPanel3", false, false);
    RzSizePanel1->addWidget(RzPanel3);
    RzSizePanel1->setStretchFactor(0, 0);
    RzSizePanel1->setStretchFactor(1, 1);
    RzSizePanel1->setSizes({235, 600});
    auto *l3 = new QVBoxLayout(RzPanel3);
    l3->setContentsMargins(0, 0, 0, 0);
    l3->setSpacing(0);
    l3->addWidget(m_list->RzPanel4);
    // The recycle bin closes the list's toolbar, at its right end: the command bar is full.
    m_bin->BtnBin->setIconSize(QSize(16, 16));
    m_bin->BtnBin->setFixedHeight(25);
    if (auto *bar = qobject_cast<QHBoxLayout *>(m_list->RzPanel4->layout())) bar->addWidget(m_bin->BtnBin);
    l3->addWidget(m_list->RzPanel5, 1);
    // The browser pane takes the list's place while a document is shown.
    l3->addWidget(m_viewer->RzPanel7, 1);

    LblScanProgress = new QLabel(this);
    LblScanProgress->setObjectName(QStringLiteral("LblScanProgress"));
    LblScanProgress->setAccessibleName(QStringLiteral("后台识别进度"));
    LblScanProgress->setContentsMargins(4, 2, 4, 0);
    LblScanProgress->setToolTip(QStringLiteral("资料库中的扫描件正在后台识别文字，识别完成后即可按内容查找；可以照常工作"));
    LblScanProgress->hide();
    outer->addWidget(LblScanProgress);
    auto *progressTimer = new QTimer(this);
    progressTimer->setInterval(500);
    connect(progressTimer, &QTimer::timeout, this, &TFormLawMain::showScanProgress);
    progressTimer->start();
    SetTabOrder();
}

void TFormLawMain::showScanProgress()
{
    const ScanText::Progress p = ScanText::BackgroundProgress();
    if (p.total <= 0) {
        LblScanProgress->hide();
        return;
    }
    // The pages tell the clerk it is at work while one long scan is read.
    QString text = QStringLiteral("正在识别扫描件 %1/%2").arg(qMin(p.done + 1, p.total)).arg(p.total);
    if (p.pages > 0) text += QStringLiteral("（已识别 %1 页）").arg(p.pages);
    LblScanProgress->setText(text);
    LblScanProgress->show();
}

void TFormLawMain::SetTabOrder()
{
    // Tab walks the tree, the list, the list's toolbar, then the command bar from the left (a
    // shown document's bar takes the list's place); Shift+Tab walks back.
    QList<QWidget *> chain{m_tree->TreeLaw, m_list->LvwLaw};
    for (QWidget *b : {m_list->BtnAddLaw, m_list->BtnImportLaw, m_list->BtnModiLaw, m_list->BtnDelLaw, m_list->BtnOpen,
                       m_list->BtnOpenOriginal, static_cast<TRzBitBtn *>(m_bin->BtnBin)})
        chain << b;
    chain << m_viewer->BtnBack;
    for (QWidget *w : m_viewer->RzPanel8->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w != m_viewer->BtnBack && w->focusPolicy() != Qt::NoFocus) chain << w;
    for (QWidget *b : {static_cast<QWidget *>(m_tree->BtnAdd), static_cast<QWidget *>(m_tree->BtnModi),
                       static_cast<QWidget *>(m_tree->BtnDel), static_cast<QWidget *>(m_search->RzBitBtn12),
                       static_cast<QWidget *>(m_search->RzBitBtn11), static_cast<QWidget *>(m_location->RzBitBtn3),
                       static_cast<QWidget *>(RzBitBtn1), static_cast<QWidget *>(m_check->BtnCheck),
                       static_cast<QWidget *>(m_changes->BtnChangeLog), static_cast<QWidget *>(BtnReconnect)})
        chain << b;
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) QWidget::setTabOrder(chain[i], chain[i + 1]);
}

void TFormLawMain::ConnectPanes()
{
    connect(RzBitBtn1, &QToolButton::clicked, this, [this] { Msg::guarded([this] { RzBitBtn1Click(); }); });
    connect(BtnReconnect, &QToolButton::clicked, this, [this] { Msg::guarded([this] { BtnReconnectClick(); }); });
    connect(m_tree, &TCategoryTreePane::reconnectRequested, this, [this] { Msg::guarded([this] { BtnReconnectClick(); }); });

    // A chosen category: back from the viewer, and its documents listed.
    connect(m_tree, &TCategoryTreePane::categoryChosen, this, [this](const TMyData *category, const QString &caption) {
        Msg::guarded([&] {
            m_viewer->Clear();
            m_list->RefreshLawList(category, caption);
        });
    });
    // Files from outside dropped on a node are imported there; after an import the tree shows the
    // categories made for sub-folders and the list what came in.
    connect(m_tree, &TCategoryTreePane::filesDropped, this,
            [this](const QStringList &files, const TMyData *category, const QString &caption) {
                Msg::guarded([&] { m_list->ImportLawFiles(files, category, caption); });
            });
    connect(m_list, &TDocumentListPane::documentsImported, this,
            [this] { Msg::guarded([this] { m_tree->RefreshTree(true); }); });
    // Others' changes read in: the list follows, the document on show stays.
    connect(m_tree, &TCategoryTreePane::categoryRefreshed, this, [this](const TMyData *category, const QString &caption) {
        Msg::guarded([&] { m_list->RefreshLawList(category, caption); });
    });
    // Rows of the list dropped on a node move there.
    connect(m_tree, &TCategoryTreePane::documentsDropped, this,
            [this](const QString &id, const QString &path, const QString &code) {
                Msg::guarded([&] { m_list->MoveSelectedTo(id, path, code); });
            });
    connect(m_list, &TDocumentListPane::draggingChanged, this,
            [this](bool dragging) { Msg::guarded([&] { m_tree->setDocumentsDragging(dragging); }); });
    // A document asked for is shown in the viewer, which takes the list's place.
    connect(m_list, &TDocumentListPane::openRequested, this,
            [this](const QString &id) { Msg::guarded([&] { m_viewer->OpenLawFile(id); }); });
    connect(m_viewer, &TViewerPane::viewerShown, this, [this](bool shown) { m_list->setListShown(!shown); });
    // Back from a document with the keyboard: the keys go on in the list.
    connect(m_viewer, &TViewerPane::focusGivenBack, this, [this] { m_list->LvwLaw->setFocus(Qt::OtherFocusReason); });
    connect(RzSizePanel1, &QSplitter::splitterMoved, this, &TFormLawMain::rememberSplitter);
    // Rows or categories the check recorded or removed: the tree and the list read again.
    connect(m_check, &TLibraryCheckCommand::libraryChanged, this, [this] { Msg::guarded([this] { m_tree->RefreshTree(); }); });
    // Entries restored from the bin: their categories and documents are shown again.
    connect(m_bin, &TRecycleBinCommand::libraryChanged, this, [this] { Msg::guarded([this] { m_tree->RefreshTree(true); }); });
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
    const QString appDir = place.appDir;
    m_place->appDir = appDir;

    // A settings file that cannot be one reads as none: the clerk is told, since the library
    // folder and the catalogue it may name are then the default ones.
    const QString settingsProblem = IniFile::Problem(SettingsFile());
    if (!settingsProblem.isEmpty()) Msg::showError(settingsProblem + QStringLiteral("本次启动使用默认设置。"));
    QString lawDir = IniFile::readString(SettingsFile(), QStringLiteral("Config"), QStringLiteral("LawDir"), QString());
    if (lawDir.isEmpty()) lawDir = appDir + QStringLiteral("Law");
    while (lawDir.size() > 1 && lawDir.endsWith(QLatin1Char('/'))) lawDir.chop(1);
    m_place->lawDirPath = lawDir;

    const QString temp = appDir + QStringLiteral("Temp");
    if (!QFileInfo::exists(temp)) QDir().mkdir(temp); // one level; a failure is not reported

    m_placeError = place.error;
    OpenCatalogue();
    if (!place.notice.isEmpty()) Msg::notice(place.notice);
}

void TFormLawMain::OpenCatalogue()
{
    const QString appDir = m_place->appDir;
    const QString lawDir = m_place->lawDirPath;
    const QString temp = appDir + QStringLiteral("Temp");
    ADOConnection1.close();
    m_place->catalogueOpen = false;
    ApplyCatalogueState();
    // The catalogue is "Law.mdb" in the application folder, or a server's when [Server] names one
    // (the local file is not needed then).
    const bool onServer = ServerSettings::fromIni(SettingsFile()).isSet();
    if (!onServer && !m_placeError.isEmpty()) throw ZError(m_placeError);
    ADOConnection1.openConfigured(SettingsFile(), appDir + QStringLiteral("Law.mdb"));
    m_place->catalogueOpen = true;
    // What this clerk may change: the commands they may not use are not offered.
    m_place->rights = LawSql::readRights(ADOConnection1);
    ApplyCatalogueState();
    m_changes->ApplyCatalogue();

    bool unclean = false;
    if (!m_runBegun) {
        m_runBegun = true;
        // What a killed run left: its LibreOffice programs and their scratch folders.
        Office::EndLeftovers();
        // Changes that a program ended half-way are finished or undone before anything is shown.
        unclean = LibraryRecovery::BeginRun(appDir);
    }
    // After a kill its scratch entries go whatever their age; those of a change that another
    // program is making are named by its intent and stay.
    LibraryRecovery::Run(ADOConnection1, lawDir, {appDir, temp, Pages::PageFolder()}, 0, unclean);
    // From now on another program's start leaves this one's files in progress alone.
    LibraryRecovery::HoldLibrary(lawDir);
    // What stayed in the recycle bin longer than the setting says goes for good.
    RecycleBin(ADOConnection1, lawDir).ExpireAtStart(SettingsFile());

    // The panes show files of this library and of the program's own page folders only.
    Viewer::SetShownFolders({lawDir, temp});

    // The look the user left on this library: the splitter and the list's columns.
    const QVariantList sizes = ViewMemory(appDir).value(QStringLiteral("window/splitter")).toList();
    if (sizes.size() == 2 && sizes[0].toInt() >= 0 && sizes[0].toInt() <= 2000 && sizes[1].toInt() > 0)
        RzSizePanel1->setSizes({sizes[0].toInt(), sizes[1].toInt()});
    m_list->RestoreColumns();

    m_tree->LoadLawTree();
    m_list->LawDragging = false;
    m_tree->LawDragging = false;
    // The full-text index checks itself against the library in the background; with a shared
    // catalogue each user keeps it in the user's own cache.
    FullText::ContentIndex::SetPerUser(ADOConnection1.onServer());
    SearchService(ADOConnection1, lawDir).StartContentIndexRefresh();
    // A catalogue reached in the clear over the network is said once a run, not at every start-up.
    static bool plainConnectionWarned = false;
    if (const QString warning = ADOConnection1.plainConnectionWarning(); !warning.isEmpty() && !plainConnectionWarned) {
        plainConnectionWarned = true;
        Msg::notice(warning, QStringLiteral("警告"));
    }
    if (unclean) m_check->CheckLibrary(true);

    // Other programs on the same catalogue: their changes show here too. A watcher made before
    // subscribes again by itself when the connection is opened anew.
    if (!Watcher) {
        // The stamps the index's background pass found missing (an older library, files other
        // programs wrote) go into the catalogue a few at a time, between the clerk's commands.
        auto *stamps = new QTimer(this);
        connect(stamps, &QTimer::timeout, this, [this] {
            if (!m_place->catalogueOpen || ADOConnection1.inTransaction()) return;
            SearchService(ADOConnection1, m_place->lawDirPath).StoreSeenStamps();
        });
        stamps->start(10000);
        // The rest of a large catalogue for the content index, read a slice at a time between
        // the clerk's commands (a small one was read whole at the start).
        auto *indexFeed = new QTimer(this);
        connect(indexFeed, &QTimer::timeout, this, [this, indexFeed] {
            if (!m_place->catalogueOpen || ADOConnection1.inTransaction()) return;
            const bool more = SearchService(ADOConnection1, m_place->lawDirPath).ContinueContentIndexRefresh(25);
            indexFeed->setInterval(more ? 0 : 500);
        });
        indexFeed->start(500);
        Watcher = new CatalogueWatcher(ADOConnection1, 2000, this);
        connect(Watcher, &CatalogueWatcher::changed, this, [this] {
            Msg::guarded([this] {
                m_tree->CatalogueChanged();
                m_viewer->CatalogueChanged();
            });
        });
    }
}

void TFormLawMain::ApplyCatalogueState()
{
    const bool open = m_place->catalogueOpen;
    m_tree->ApplyRights();
    m_list->ApplyRights();
    for (TRzBitBtn *b : {m_search->RzBitBtn12, m_search->RzBitBtn11, m_location->RzBitBtn3, m_check->BtnCheck, m_bin->BtnBin}) {
        b->setEnabled(open);
        b->setHint(open ? b->property("allowedHint").toString() : LawSql::missingCatalogueText());
    }
    BtnReconnect->setVisible(!open);
    m_changes->BtnChangeLog->setVisible(open);
}

void TFormLawMain::BtnReconnectClick()
{
    OpenCatalogue();
}

void TFormLawMain::RzBitBtn1Click()
{
    close();
}
