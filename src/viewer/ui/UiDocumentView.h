#pragma once
// The browser pane of the main window and of the results window. A document page is content from
// outside: it runs no script, loads nothing from the network and reads no local file through a
// script; a link in it to a web address opens in the desktop's browser, never in the pane. Our
// own pages need no script; a PDF is shown by the engine's own viewer.
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <memory>

class QMenu;
class QPrinter;

namespace DocumentView {

// Addresses a pane may load: local files, our own scheme, data: and about:.
bool isLocalAddress(const QUrl &url);
// Whether a pane may load `url` at all: data: and about:, and file: or our scheme only for a
// file that Viewer::MayShow allows.
bool mayLoad(const QUrl &url);
// Addresses of the web (http, https, ftp): a click on one goes to the desktop's browser.
bool isWebAddress(const QUrl &url);

// The desktop's browser for a web address, or, under a test hook, the hook.
using OpenUrlHook = std::function<void(const QUrl &url)>;
void openInDesktopBrowser(const QUrl &url);
void setOpenUrlHook(OpenUrlHook hook);

} // namespace DocumentView

class TDocumentPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit TDocumentPage(QObject *parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
};

class TDocumentView : public QWebEngineView {
    Q_OBJECT
public:
    explicit TDocumentView(QWidget *parent = nullptr);
    ~TDocumentView() override;
    TDocumentPage *documentPage() const { return m_page; }

    // The engine draws each page through a window of its own that is never shown; screen readers
    // listed it beside the program's windows as "Offscreen". It is kept off that list.
    static void unlistDrawingWindows();

    // The pane's context menu: only what works on a document shown here (copy, select all, the
    // link or picture under the mouse, print). Saving, downloads and the page source are not
    // offered: the pane keeps no downloads and shows no source.
    QMenu *createDocumentMenu();
    // Asks for a printer (the print dialog) and prints the page on display; false when the
    // dialog was cancelled or a print is still running.
    bool PrintDocument();
    // The name a print to a file proposes: the document's, when the pane was told it; else the
    // page's file name.
    void setDocumentName(const QString &name) { m_documentName = name; }
    QString documentName() const;

protected:
    bool event(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    TDocumentPage *m_page;
    std::unique_ptr<QPrinter> m_printer; // kept until the engine has finished printing
    QString m_documentName;
};
