#pragma once
// The viewer pane: the browser pane (WebBrowser1) with its bar and 返回 button. It shows a listed
// document in place of the list, or hands a file the pane does not show to the desktop, and says
// by a signal when it takes the list's place and when it gives it back.
#include "library/DocumentService.h"
#include "storage/LawDatabase.h"
#include "storage/LibraryPlace.h"
#include "viewer/ViewerService.h"

#include <QObject>

class TDocumentView;
class TPageTools;
class TRzBitBtn;
class TRzPanel;

class TViewerPane : public QObject {
    Q_OBJECT
public:
    // The widgets are made without a parent; the main window places them.
    TViewerPane(AdoConnection &db, SharedPlace place, QObject *parent = nullptr);

    TRzPanel *RzPanel7 = nullptr; // the pane, hidden until a document is shown
    TRzPanel *RzPanel8 = nullptr; // its bar
    TRzBitBtn *BtnBack = nullptr;
    TDocumentView *WebBrowser1 = nullptr;
    // Print, find in the page and zoom, with their controls on the bar.
    TPageTools *PageTools = nullptr;

    DocumentService Documents() const { return DocumentService(m_db, m_place->lawDirPath); }

    // Shows the document with this ID; false when none is given or its file is missing.
    bool OpenLawFile(const QString &documentId);
    void BtnBackClick();
    bool IsViewerShown() const;
    // Back to the list, the page on display let go.
    void Clear();
    // Others changed the catalogue: a shown document whose row is gone (deleted, or its category
    // deleted, by another clerk) goes with a notice instead of staying on show.
    void CatalogueChanged();
    static QString ShownDocumentGoneText(const QString &name);

    // A target the pane does not show: a missing file gets its notice; any other file is handed to
    // the desktop, with a notice when no program opens it. True when the desktop took it.
    static bool OpenOutsidePane(const Viewer::Target &target);

signals:
    // The pane took the list's place (true) or gave it back (false).
    void viewerShown(bool shown);
    // The pane went while the keyboard was in it: the keys belong to the list again.
    void focusGivenBack();

private:
    AdoConnection &m_db;
    SharedPlace m_place;
    QString m_shownId, m_shownName; // the document on show
};
