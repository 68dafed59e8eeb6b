#pragma once
// What a reader does with a page on display: print it, find words in it (the next and the
// previous hit), and zoom it. Attached to a browser view; its shortcuts work while the focus is
// anywhere in `scope` (the view's pane): Ctrl+P prints, F3 and Shift+F3 find the next and the
// previous hit, Ctrl+plus, Ctrl+minus and Ctrl+0 zoom.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QLineEdit;
class QWidget;
class TDocumentView;
class TRzBitBtn;

class TPageTools : public QObject {
    Q_OBJECT
public:
    TPageTools(TDocumentView *view, QWidget *scope, QObject *parent = nullptr);
    ~TPageTools() override;

    // The words to find: those of the find box when there is one, else these (a full-text
    // search's words).
    void setWords(const QStringList &words);
    QStringList words() const;
    // A find box and its buttons for a bar; made on request, placed by the caller.
    QLineEdit *findBox();
    TRzBitBtn *printButton();
    TRzBitBtn *previousButton();
    TRzBitBtn *nextButton();

    // The print dialog (through Msg::runModal), then the page printed; false when cancelled.
    // The view itself prints (its context menu offers the same).
    bool Print();
    // The next or the previous hit of the words after the last one found.
    void FindNext();
    void FindPrevious();
    void ZoomIn();
    void ZoomOut();
    void ZoomReset();
    // Forgets the hit found last: a new page starts at its first word again.
    void resetFind();

    // Test seam: told of every text a find asks the page for.
    static void setFindHook(std::function<void(const QString &text, bool backward)> hook);

signals:
    // A print ended: true when the page went to the printer.
    void printed(bool ok);

private:
    void find(bool backward);
    void printAndForget();

    TDocumentView *m_view;
    QWidget *m_scope;
    QStringList m_words;
    int m_wordIndex = -1;
    QPointer<QLineEdit> m_findBox;
    QPointer<TRzBitBtn> m_print, m_previous, m_next;
};
