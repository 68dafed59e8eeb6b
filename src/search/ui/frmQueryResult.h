#pragma once
// The results window of both searches: the hits on the left, the chosen one shown beside them.
// The search commands keep one for the whole run: each search empties it, fills it, has the first
// hit shown, writes the count and shows it modally; closed, it is only hidden.
#include "search/SearchService.h"

#include <QDialog>
#include <QLabel>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

class TDocumentView;
class TPageTools;
class TLawListView;
struct LawListRow;
class TRzPanel;
class TRzSizePanel;

// A status bar with one text.
class TRzStatusBar : public QLabel {
    Q_OBJECT
public:
    explicit TRzStatusBar(QWidget *parent = nullptr);
};

class TFormQueryResult : public QDialog {
    Q_OBJECT
public:
    explicit TFormQueryResult(QWidget *parent = nullptr);

    TRzSizePanel *RzSizePanel1 = nullptr;
    TLawListView *LvwLaw = nullptr;
    TRzStatusBar *RzStatusBar1 = nullptr; // the number of hits
    TRzPanel *RzPanel2 = nullptr;
    TDocumentView *WebBrowser1 = nullptr;
    TRzStatusBar *RzStatusBar2 = nullptr; // the full path of the hit on display
    // Print, find the search words in the page (F3, Shift+F3) and zoom.
    TPageTools *PageTools = nullptr;

    // The words of a full-text search, handed to every hit shown; absent for a general search.
    std::optional<QStringList> SearchWords;

    // Appends one row per hit, in order: caption the file name, record with the document's ID.
    void AppendHits(const std::vector<SearchHit> &hits);
    // The hits `ids`, in order, read by `rows` as they come into view (a search of a million
    // documents keeps their IDs, not their rows).
    void ShowHits(std::vector<qint64> ids, std::function<std::vector<LawListRow>(const std::vector<qint64> &)> rows);

    // Empty, for the next search: no hits, no words, no texts, no document on display.
    void Clear();

    // The list's menu (right button or the menu key): 导出列表… writes the hits, in the list's
    // order, with every detail and the validity, as the main list does.
    std::unique_ptr<QMenu> ListMenu();
    void ExportListClick();
    // The documents the list shows, in its order.
    QStringList HitIds() const;

    // Handlers.
    void BtnOpenClick();
    void FormClose();

    void done(int result) override;

signals:
    // The user chose the hit in row `row` (-1: none): the search command shows it.
    void hitChosen(int row);
    // The selection moved to row `row` by the keys: the command shows it if the pane can.
    void hitHighlighted(int row);
    // The user asked for the hits `ids` to be written to `path`: the search command writes them.
    void exportRequested(const QStringList &ids, const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool m_mouseDown = false;
    bool m_maximizeQueued = false;
    bool m_firstStateOnScreen = true; // the window manager's first word on the window's state
};
