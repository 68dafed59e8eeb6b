#include "search/ui/frmQueryResult.h"

#include "app/FrmLawMain.h"
#include "app/Messages.h"
#include "app/Styled.h"
#include "library/ui/UiLawListView.h"
#include "viewer/ui/UiDocumentView.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

TFormQueryResult *FormQueryResult = nullptr;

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

TFormQueryResult::TFormQueryResult(TFormLawMain *main, QWidget *parent)
    : QDialog(parent ? parent : main), m_main(main)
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
    LvwLaw->setColumnHidden(1, true);
    LvwLaw->setColumnHidden(2, true);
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
    RzStatusBar1->setAccessibleName(QStringLiteral("检索结果数"));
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
    RzStatusBar2->setAccessibleName(QStringLiteral("文件路径"));
    pl->addWidget(RzStatusBar2);
    RzSizePanel1->addWidget(RzPanel2);
    RzSizePanel1->setStretchFactor(0, 0);
    RzSizePanel1->setStretchFactor(1, 1);
    RzSizePanel1->setSizes({274, 538});

    // Every mouse click in the list shows the selected hit; moving with the keys shows nothing.
    LvwLaw->viewport()->installEventFilter(this);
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

void TFormQueryResult::BtnOpenClick()
{
    TFormLawMain *main = m_main ? m_main : FormLawMain;
    if (!main) return;
    main->ShowHitFile(LvwLaw->firstSelected(), SearchWords ? &*SearchWords : nullptr);
}

void TFormQueryResult::FormClose()
{
    // The browser lets go of the document on display.
    WebBrowser1->setUrl(QUrl(QStringLiteral("about:blank")));
}

bool TFormQueryResult::event(QEvent *event)
{
    // The browser pane needs a window of another kind: when it first shows, Qt replaces the
    // window on the screen by a new one, which the window manager maps at the normal size and
    // reports as such. The window opens maximised: ask for that again on the new one.
    if (event->type() == QEvent::WinIdChange && isVisible() && !m_maximizeQueued) {
        m_maximizeQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_maximizeQueued = false;
            if (!isVisible()) return;
            setWindowState(windowState() & ~Qt::WindowMaximized);
            setWindowState(windowState() | Qt::WindowMaximized);
        });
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
    if (watched == LvwLaw->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            Msg::guarded([this] { BtnOpenClick(); });
    }
    return QDialog::eventFilter(watched, event);
}
