// Showing a listed document: pages in the browser pane, text and pictures wrapped in a generated
// page, everything else handed to the desktop.
#include "viewer/ui/ViewerPane.h"

#include "widgets/Messages.h"
#include "widgets/Styled.h"
#include "viewer/ViewerService.h"
#include "viewer/ui/PageTools.h"
#include "viewer/ui/UiDocumentView.h"
#include "viewer/ui/UiPageScheme.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QUrl>
#include <QShortcut>
#include <QVBoxLayout>

// Builds the pane hidden and without a parent. The bar, the button and the browser are made as
// children of RzPanel7, so they move and go with it.
TViewerPane::TViewerPane(AdoConnection &db, SharedPlace place, QObject *parent)
    : QObject(parent), m_db(db), m_place(std::move(place))
{
    setObjectName(QStringLiteral("ViewerPane"));
    RzPanel7 = makePanel(nullptr, "RzPanel7", true, false);
    RzPanel7->hide();
    auto *l7 = new QVBoxLayout(RzPanel7);
    l7->setContentsMargins(2, 2, 2, 2);
    l7->setSpacing(0);
    RzPanel8 = makePanel(RzPanel7, "RzPanel8", true, true);
    RzPanel8->setFixedHeight(29);
    l7->addWidget(RzPanel8);
    auto *l8 = new QHBoxLayout(RzPanel8);
    l8->setContentsMargins(2, 1, 2, 1);
    BtnBack = new TRzBitBtn(QStringLiteral("返回"), Artwork::icon(Artwork::Picture::Back), false, RzPanel8);
    BtnBack->setObjectName(QStringLiteral("BtnBack"));
    // The hint equals the caption, so setHint leaves the tooltip as the one word instead of
    // doubling it.
    BtnBack->setHint(QStringLiteral("返回"));
    BtnBack->setFixedSize(28, 25);
    l8->addWidget(BtnBack);
    // A document page runs no script and reaches no network.
    WebBrowser1 = new TDocumentView(RzPanel7);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setAccessibleName(QStringLiteral("文档"));
    l7->addWidget(WebBrowser1, 1);
    PageTools = new TPageTools(WebBrowser1, RzPanel7, this);
    l8->addWidget(PageTools->printButton());
    l8->addSpacing(8);
    QLineEdit *find = PageTools->findBox();
    find->setFixedWidth(160);
    l8->addWidget(find);
    l8->addWidget(PageTools->previousButton());
    l8->addWidget(PageTools->nextButton());
    l8->addStretch(1);

    connect(BtnBack, &QToolButton::clicked, this, [this] { Msg::guarded([this] { BtnBackClick(); }); });
    // Back to the list from the keyboard, as a browser goes back. On the pane, so the keys only
    // count while a document is shown; an edit that uses Backspace keeps it.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left),
                                     QKeySequence(Qt::Key_Backspace)}) {
        auto *back = new QShortcut(keys, RzPanel7);
        // Window context lets the keys work wherever the focus is in the window, not just inside
        // the pane.
        back->setContext(Qt::WindowShortcut);
        connect(back, &QShortcut::activated, this, [this] { Msg::guarded([this] { BtnBackClick(); }); });
    }
}

void TViewerPane::BtnBackClick()
{
    // Asked before hide(), because hiding the pane moves the focus out of it and the answer would
    // be lost.
    const bool focusHere = RzPanel7->isAncestorOf(QApplication::focusWidget());
    RzPanel7->hide();
    emit viewerShown(false);
    if (focusHere) emit focusGivenBack();
}

bool TViewerPane::IsViewerShown() const
{
    // isHidden() looks at the pane's own state, so a document still counts as shown while the main
    // window itself is off screen.
    return !RzPanel7->isHidden();
}

QString TViewerPane::ShownDocumentGoneText(const QString &name)
{
    return QStringLiteral("正在显示的文件“%1”已经被其他用户删除（或它所在的类别已被删除），已返回文件列表").arg(name);
}

void TViewerPane::CatalogueChanged()
{
    // BtnBackClick leaves m_shownId set, so an ID alone does not prove that a document is on show.
    if (m_shownId.isEmpty() || !IsViewerShown()) return;
    if (Documents().Find(m_shownId)) return;
    // Copied first, since Clear() empties m_shownName before the notice needs it.
    const QString name = m_shownName;
    Clear();
    Msg::notice(ShownDocumentGoneText(name));
}

void TViewerPane::Clear()
{
    // Emptied before BtnBackClick emits its signals, so a directly connected slot already finds no
    // document here.
    m_shownId.clear();
    m_shownName.clear();
    BtnBackClick();
    WebBrowser1->setUrl(QUrl(QStringLiteral("about:blank")));
}

bool TViewerPane::OpenOutsidePane(const Viewer::Target &target)
{
    if (target.show == Viewer::Target::Show::Missing) {
        Msg::notice(Viewer::MissingFileText());
        return false;
    }
    // The text goes along for a failure that shows up after the call has returned; the notice
    // below covers a failure known at once.
    if (!Msg::openWithDesktop(target.file, Viewer::NoProgramText(target.file))) {
        Msg::notice(Viewer::NoProgramText(target.file));
        return false;
    }
    return true;
}

bool TViewerPane::OpenLawFile(const QString &documentId)
{
    if (documentId.isEmpty()) return false;
    const QString file = Documents().DocumentFile(documentId);
    const Viewer::Target target = Viewer::Resolve(file);
    // Leaves before any member changes, so a document already on show stays on show and keeps its
    // ID.
    if (target.show != Viewer::Target::Show::InPane) return OpenOutsidePane(target);
    m_shownId = documentId;
    m_shownName = QFileInfo(file).fileName();
    // Drops just the last suffix: "law.2020.html" is named "law.2020".
    WebBrowser1->setDocumentName(QFileInfo(file).completeBaseName());
    WebBrowser1->setUrl(PageScheme::urlFor(target.file));
    // Emitted before show(), so IsViewerShown() is still false in a directly connected slot if the
    // pane was hidden.
    emit viewerShown(true);
    RzPanel7->show();
    return true;
}
