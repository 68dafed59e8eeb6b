#include "viewer/ui/UiDocumentView.h"

#include "viewer/ViewerService.h"
#include "viewer/ui/UiPageScheme.h"

#include "widgets/Messages.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QWebEngineContextMenuRequest>
#include <QWindow>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

namespace DocumentView {
namespace {

// While this is empty, addresses go to the desktop; once set, it takes them instead.
OpenUrlHook g_openUrlHook;

// Every request of a pane's page, the page itself and all it refers to: anything that would
// leave the computer is refused.
class RequestGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        // Blocks by exception: a request that is not blocked here goes on unchanged.
        if (!mayLoad(info.requestUrl())) info.block(true);
    }
};

} // namespace

QWebEngineUrlRequestInterceptor *requestGuard(QObject *owner);

// Looks at the scheme alone and so says nothing about whether the address may be shown; that is
// for mayLoad to decide.
bool isLocalAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("file") || scheme == QLatin1String(PageScheme::kScheme) ||
           scheme == QLatin1String("data") || scheme == QLatin1String("about");
}

bool mayLoad(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("about")) return true;
    if (scheme == QLatin1String("file") || scheme == QLatin1String(PageScheme::kScheme))
        return url.host().isEmpty() && Viewer::MayShow(url.path(QUrl::FullyDecoded));
    // Whatever is not listed above is refused, web addresses included, so a picture a page links
    // from the web stays empty.
    return false;
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp");
}

void openInDesktopBrowser(const QUrl &url)
{
    if (g_openUrlHook) {
        g_openUrlHook(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

void setOpenUrlHook(OpenUrlHook hook) { g_openUrlHook = std::move(hook); }

// The guard is a child of the owner and is deleted with it.
QWebEngineUrlRequestInterceptor *requestGuard(QObject *owner) { return new RequestGuard(owner); }

} // namespace DocumentView

TDocumentPage::TDocumentPage(QObject *parent) : QWebEnginePage(parent)
{
    QWebEngineSettings *s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    // The built-in PDF viewer needs plugins enabled as well as its own attribute; without both, a
    // PDF would not show in the pane.
    s->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // Our generated pages and the converted pages carry GBK text.
    s->setDefaultTextEncoding(QStringLiteral("GBK"));
    PageScheme::install(profile());
    setUrlRequestInterceptor(DocumentView::requestGuard(this));

    // A link that asks for a window of its own: a web address goes to the desktop, a local one
    // opens in the pane.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        // No window is ever created for the request, so a link that passes neither test does
        // nothing.
        const QUrl url = request.requestedUrl();
        if (DocumentView::isWebAddress(url)) DocumentView::openInDesktopBrowser(url);
        else if (DocumentView::mayLoad(url)) setUrl(url);
    });
}

bool TDocumentPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(isMainFrame);
    // Every frame's navigation, a refresh and a redirect included: only what the pane may show.
    if (DocumentView::isLocalAddress(url)) return DocumentView::mayLoad(url);
    // Only a click hands a web address to the desktop. A refresh or redirect to the web is
    // dropped, so that opening a document cannot start the browser by itself. The false below
    // keeps the pane on its page in both cases.
    if (DocumentView::isWebAddress(url) && type == NavigationTypeLinkClicked) DocumentView::openInDesktopBrowser(url);
    return false;
}

TDocumentView::TDocumentView(QWidget *parent) : QWebEngineView(parent), m_page(new TDocumentPage(this))
{
    setPage(m_page);
    connect(this, &QWebEngineView::loadStarted, this, &TDocumentView::unlistDrawingWindows);
    connect(this, &QWebEngineView::printFinished, this, [this](bool ok) {
        m_printer.reset();
        if (!ok) Msg::notice(QStringLiteral("打印没有完成：无法打印当前文档。"));
    });
    // A print to a file ends here; it is told as any print's end.
    connect(m_page, &QWebEnginePage::pdfPrintingFinished, this, [this](const QString &, bool ok) {
        if (m_printer) emit printFinished(ok);
    });
}

QString TDocumentView::documentName() const
{
    if (!m_documentName.isEmpty()) return m_documentName;
    const QString fromAddress = QFileInfo(url().path()).completeBaseName();
    return fromAddress.isEmpty() ? title() : fromAddress;
}

TDocumentView::~TDocumentView() = default;

QMenu *TDocumentView::createDocumentMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("DocumentMenu"));
    // May be null when no context menu was asked for yet; the menu then has the plain entries for
    // read-only text.
    const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    if (request && request->isContentEditable()) {
        // The actions belong to the page, which also keeps them enabled or disabled; the menu only
        // lists them and does not delete them.
        for (QWebEnginePage::WebAction a : {QWebEnginePage::Undo, QWebEnginePage::Redo, QWebEnginePage::Cut})
            menu->addAction(pageAction(a));
        menu->addAction(pageAction(QWebEnginePage::Copy));
        menu->addAction(pageAction(QWebEnginePage::Paste));
    } else {
        menu->addAction(pageAction(QWebEnginePage::Copy));
    }
    menu->addAction(pageAction(QWebEnginePage::SelectAll));
    if (request && request->linkUrl().isValid()) menu->addAction(pageAction(QWebEnginePage::CopyLinkToClipboard));
    if (request && request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage)
        menu->addAction(pageAction(QWebEnginePage::CopyImageToClipboard));
    menu->addSeparator();
    QAction *print = menu->addAction(QStringLiteral("打印(&P)..."));
    print->setObjectName(QStringLiteral("ActPrint"));
    // Grey while a print is running and when the pane has no document.
    print->setEnabled(!m_printer && url().isValid() && url() != QUrl(QStringLiteral("about:blank")));
    connect(print, &QAction::triggered, this, [this] { Msg::guarded([this] { PrintDocument(); }); });
    return menu;
}

bool TDocumentView::PrintDocument()
{
    if (m_printer) return false; // one print at a time
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The dialog proposes a file named after the document when printing to a file.
    printer->setDocName(documentName());
    QPrintDialog dialog(printer.get(), this);
    dialog.setWindowTitle(QStringLiteral("打印"));
    if (Msg::runModal(&dialog) != QDialog::Accepted) return false;
    m_printer = std::move(printer);
    if (m_printer->outputFormat() == QPrinter::PdfFormat && !m_printer->outputFileName().isEmpty()) {
        // A file gets the engine's own PDF, with its text, not a picture of each page.
        page()->printToPdf(m_printer->outputFileName(), m_printer->pageLayout(), m_printer->pageRanges());
        return true;
    }
    print(m_printer.get());
    return true;
}

void TDocumentView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createDocumentMenu();
    // popup() returns at once, so the menu cannot live on the stack. It deletes itself on closing;
    // otherwise each right click would leave one more menu under the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool TDocumentView::event(QEvent *event)
{
    // The drawing surface arrives as a child widget, its window a moment later.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
        QTimer::singleShot(0, this, &TDocumentView::unlistDrawingWindows);
    return QWebEngineView::event(event);
}

void TDocumentView::unlistDrawingWindows()
{
    // The accessibility bus lists every top-level window but popups; this one is never shown, so
    // its type changes nothing else.
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (qstrcmp(window->metaObject()->className(), "QQuickWidgetOffscreenWindow") == 0 &&
            window->type() != Qt::Popup)
            window->setFlag(Qt::Popup, true);}
