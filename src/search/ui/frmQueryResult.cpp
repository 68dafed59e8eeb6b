#include "search/ui/frmQueryResult.h"

#include "widgets/Messages.h"
#include "widgets/Styled.h"
#include "library/ui/DocumentListPane.h"
#include "library/ui/UiLawListView.h"
#include "viewer/ui/PageTools.h"
#include "viewer/ui/UiDocumentView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

TRzStatusBar::TRzStatusBar(QWidget *parent) : QLabel(parent)
{
    setFrameStyle(QFrame::NoFrame);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Base));
    setPalette(p);
    setContentsMargins(4, 2, 4, 2);
    setFixedHeight(20);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

TFormQueryResult::TFormQueryResult(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormQueryResult"));
    setWindowTitle(QStringLiteral("查询结果"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    setFont(songFont());
    fillBackground(this, Palette::Window);
    resize(812, 583);
    if (const QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
    setWindowState(Qt::WindowMaximized);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(3, 3, 3, 3); // border width 3
    RzSizePanel1 = new TRzSizePanel(this);
    RzSizePanel1->setObjectName(QStringLiteral("RzSizePanel1"));
    outer->addWidget(RzSizePanel1);

    auto *side = new QWidget(RzSizePanel1);
    side->setObjectName(QStringLiteral("sidePane"));
    auto *sl = new QVBoxLayout(side);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    LvwLaw = new TLawListView(side);
    LvwLaw->setObjectName(QStringLiteral("LvwLaw"));
    LvwLaw->setAccessibleName(QStringLiteral("查询结果"));
    LvwLaw->setSelectionMode(QAbstractItemView::SingleSelection);
    LvwLaw->setDragEnabled(false);
    LvwLaw->setDragDropMode(QAbstractItemView::NoDragDrop);
    // The name alone: a screen reader hears one column, the one shown.
    LvwLaw->setColumnsShown(1);
    LvwLaw->setColumnWidth(0, 246);
    {
        // The selection stays visible when the list loses the focus.
        QPalette lp = LvwLaw->palette();
        lp.setColor(QPalette::Base, Palette::Pane);
        lp.setColor(QPalette::Inactive, QPalette::Highlight, lp.color(QPalette::Active, QPalette::Highlight));
        lp.setColor(QPalette::Inactive, QPalette::HighlightedText, lp.color(QPalette::Active, QPalette::HighlightedText));
        LvwLaw->setPalette(lp);
    }
    sl->addWidget(LvwLaw, 1);
    RzStatusBar1 = new TRzStatusBar(side);
    RzStatusBar1->setObjectName(QStringLiteral("RzStatusBar1"));
    // Read out as what it says; what it is, as its description.
    RzStatusBar1->setAccessibleDescription(QStringLiteral("检索结果数"));
    sl->addWidget(RzStatusBar1);
    RzSizePanel1->addWidget(side);

    RzPanel2 = new TRzPanel(RzSizePanel1);
    RzPanel2->setObjectName(QStringLiteral("RzPanel2"));
    RzPanel2->setGroove(true);
    auto *pl = new QVBoxLayout(RzPanel2);
    pl->setContentsMargins(2, 2, 2, 2);
    pl->setSpacing(0);
    WebBrowser1 = new TDocumentView(RzPanel2);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setAccessibleName(QStringLiteral("文档"));
    pl->addWidget(WebBrowser1, 1);
    RzStatusBar2 = new TRzStatusBar(RzPanel2);
    RzStatusBar2->setObjectName(QStringLiteral("RzStatusBar2"));
    RzStatusBar2->setAccessibleDescription(QStringLiteral("文件路径"));
    pl->addWidget(RzStatusBar2);
    RzSizePanel1->addWidget(RzPanel2);
    PageTools = new TPageTools(WebBrowser1, this, this);
    RzSizePanel1->setStretchFactor(0, 0);
    RzSizePanel1->setStretchFactor(1, 1);
    RzSizePanel1->setSizes({274, 538});

    // Every mouse click in the list shows the selected hit; moving with the keys shows each hit
    // the selection passes, and Enter shows it as a click does.
    LvwLaw->viewport()->installEventFilter(this);
    LvwLaw->installEventFilter(this);
    connect(LvwLaw->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (isVisible() && !m_mouseDown) emit hitHighlighted(LvwLaw->firstSelected());
    });
}

void TFormQueryResult::AppendHits(const std::vector<SearchHit> &hits)
{
    std::vector<LawListRow> rows;
    rows.reserve(hits.size());
    for (const SearchHit &h : hits) rows.push_back({h.fileName, QString(), QString(), TMyData{QString(), h.id, QString()}});
    if (LvwLaw->count() == 0) {
        LvwLaw->setRows(std::move(rows));
        return;
    }
    for (LawListRow &r : rows) LvwLaw->appendRow(std::move(r));
}

void TFormQueryResult::ShowHits(std::vector<qint64> ids, std::function<std::vector<LawListRow>(const std::vector<qint64> &)> rows)
{
    auto order = std::make_shared<const std::vector<qint64>>(std::move(ids));
    LawListSource source;
    // The hits keep the search's order: the results list has no sorting header.
    source.order = [order](int, Qt::SortOrder) { return *order; };
    source.rows = std::move(rows);
    LvwLaw->setSource(std::move(source));
}

void TFormQueryResult::Clear()
{
    LvwLaw->setRows({});
    SearchWords.reset();
    PageTools->setWords({});
    RzStatusBar1->clear();
    RzStatusBar2->clear();
    if (WebBrowser1->url() != QUrl(QStringLiteral("about:blank"))) WebBrowser1->setUrl(QUrl(QStringLiteral("about:blank")));
}

QStringList TFormQueryResult::HitIds() const
{
    return LvwLaw->rowIds();
}

std::unique_ptr<QMenu> TFormQueryResult::ListMenu()
{
    auto menu = std::make_unique<QMenu>(LvwLaw);
    menu->setObjectName(QStringLiteral("ListMenu"));
    QAction *exportList = menu->addAction(QStringLiteral("导出列表…"));
    exportList->setObjectName(QStringLiteral("ActExport"));
    exportList->setEnabled(LvwLaw->count() > 0);
    connect(exportList, &QAction::triggered, this, [this] { Msg::guarded([this] { ExportListClick(); }); });
    return menu;
}

void TFormQueryResult::ExportListClick()
{
    if (LvwLaw->count() == 0) return;
    const QString path = AskExportPath(this, QStringLiteral("查询结果"));
    if (!path.isEmpty()) emit exportRequested(HitIds(), path);
}

void TFormQueryResult::BtnOpenClick()
{
    emit hitChosen(LvwLaw->firstSelected());
}

void TFormQueryResult::FormClose()
{
    // The browser lets go of the document on display.
    WebBrowser1->setUrl(QUrl(QStringLiteral("about:blank")));
}

bool TFormQueryResult::event(QEvent *event)
{
    // The window opens maximised, but the browser pane needs a window of another kind: Qt
    // replaces the window on the screen by a new one, before or after it first shows, and the
    // window manager may map the new one at the normal size and report it so. Maximising is
    // asked for again then: when the window is replaced while on screen, and when the first
    // change of state the window manager reports once it is on screen is not maximised. Later
    // changes are the user's.
    const auto maximizeAgain = [this] {
        if (m_maximizeQueued) return;
        m_maximizeQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_maximizeQueued = false;
            if (!isVisible()) return;
            setWindowState(windowState() & ~Qt::WindowMaximized);
            setWindowState(windowState() | Qt::WindowMaximized);
        });
    };
    if (event->type() == QEvent::WinIdChange && isVisible()) {
        maximizeAgain();
    } else if (event->type() == QEvent::WindowStateChange && isVisible() && m_firstStateOnScreen) {
        m_firstStateOnScreen = false;
        if (!windowState().testFlag(Qt::WindowMaximized)) maximizeAgain();
    }
    return QDialog::event(event);
}

void TFormQueryResult::done(int result)
{
    Msg::guarded([this] { FormClose(); });
    QDialog::done(result);
}

bool TFormQueryResult::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu && (watched == LvwLaw || watched == LvwLaw->viewport())) {
        const std::unique_ptr<QMenu> menu = ListMenu();
        menu->exec(LvwLaw->menuPoint(static_cast<QContextMenuEvent *>(event)));
        return true;
    }
    if (watched == LvwLaw->viewport() && event->type() == QEvent::MouseButtonPress) {
        m_mouseDown = true; // the release shows the hit
    } else if (watched == LvwLaw->viewport() && event->type() == QEvent::MouseButtonRelease) {
        m_mouseDown = false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            Msg::guarded([this] { BtnOpenClick(); });
    } else if (watched == LvwLaw && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            Msg::guarded([this] { BtnOpenClick(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
