#pragma once
// The two search commands of the command bar (通用检索, 全文检索). Each run makes its criteria
// dialog, runs the search service, fills the results window and shows it. The results window and
// its browser pane are made at the first search and kept, hidden, for the next one: making them
// costs more than most searches.
#include "library/DocumentService.h"
#include "storage/LawDatabase.h"
#include "storage/LibraryPlace.h"
#include "viewer/ViewerService.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class TFormQuery;
class TFormQueryResult;
class TRzBitBtn;

class TSearchCommands : public QObject {
    Q_OBJECT
public:
    // The buttons are made without a parent; the main window places them.
    TSearchCommands(AdoConnection &db, SharedPlace place, QObject *parent = nullptr);

    TRzBitBtn *RzBitBtn12 = nullptr; // 通用检索
    TRzBitBtn *RzBitBtn11 = nullptr; // 全文检索

    DocumentService Documents() const { return DocumentService(m_db, m_place->lawDirPath); }

    void RzBitBtn12Click();
    void RzBitBtn11Click();

    // They read the criteria dialog `query` and fill the results window `result`. `categoryId`
    // is the chosen category's ObjID, "0" for the whole library.
    void RunGeneralSearch(const TFormQuery &query, TFormQueryResult &result, const QString &categoryId);
    // Fills `searchWords` with the content words and lists the files that hold them all; false
    // when the user cancelled the reading. With `shownId`, the first hit is put in the pane while
    // the other files are still read, when it is a document the pane shows: `shownId` gets its ID
    // (it stays empty otherwise).
    bool RunFullTextSearch(const TFormQuery &query, TFormQueryResult &result, const QString &categoryId,
                           QStringList &searchWords, QString *shownId = nullptr);
    // Shows the results window's row `row` (or nothing for -1) with `words` marked; false when no
    // row is given or its file is missing. With `paneOnly` a file the pane cannot show is not
    // handed to the desktop (the selection only passed over it).
    // paneOnly: only what the pane shows (a hit highlighted, not opened). quietMissing: a missing file
    // is not told now (the hit shown with the results): its notice comes when the hit is opened.
    bool ShowHitFile(TFormQueryResult &result, int row, const QStringList *words, bool paneOnly = false,
                     bool quietMissing = false);

private:
    // The results window, emptied for a new search.
    TFormQueryResult &resultWindow();
    void showInPane(TFormQueryResult &result, const QString &document, const Viewer::Target &target);
    // Default dates, the category tree with the root chosen, and for the full-text search its
    // own captions.
    void prepareQueryForm(TFormQuery &form, bool fullText);
    QWidget *dialogParent() const;

    AdoConnection &m_db;
    SharedPlace m_place;
    QPointer<TFormQueryResult> m_result;
};
