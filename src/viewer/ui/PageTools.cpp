/*
 * Turns key presses and button clicks into printing, finding and zooming on one document view. A
 * find takes its words from the find box or from the stored list, asks the page for one word, and
 * lets the page's later answer decide whether the next press moves on to another word. The index
 * of the current word is the only state kept between finds, and a new load, new words or typing in
 * the box resets it. Button clicks, shortcuts and Return in the box run inside Msg::guarded.
 */
#include "viewer/ui/PageTools.h"

#include "widgets/Messages.h"
#include "widgets/Styled.h"
#include "viewer/ui/UiDocumentView.h"

#include <QLineEdit>
#include <QShortcut>
#include <QWebEngineFindTextResult>

namespace {

// Shared by all instances; while it is empty, a find simply skips the call.
std::function<void(const QString &, bool)> g_findHook;

// The zoom steps of the page, as browsers offer them.
const qreal kZoomSteps[] = {0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

} // namespace

void TPageTools::setFindHook(std::function<void(const QString &, bool)> hook) { g_findHook = std::move(hook); }

TPageTools::TPageTools(TDocumentView *view, QWidget *scope, QObject *parent)
    : QObject(parent), m_view(view), m_scope(scope)
{
    struct Key { QKeySequence keys; void (TPageTools::*handler)(); };
    // Ctrl+Equal zooms in too, because on many keyboards plus is Shift on the equals key.
    const Key keys[] = {
        {QKeySequence(QKeySequence::Print), &TPageTools::printAndForget},
        {QKeySequence(Qt::Key_F3), &TPageTools::FindNext},
        {QKeySequence(Qt::SHIFT | Qt::Key_F3), &TPageTools::FindPrevious},
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), &TPageTools::ZoomIn},
        {QKeySequence(Qt::CTRL | Qt::Key_Equal), &TPageTools::ZoomIn},
        {QKeySequence(Qt::CTRL | Qt::Key_Minus), &TPageTools::ZoomOut},
        {QKeySequence(Qt::CTRL | Qt::Key_0), &TPageTools::ZoomReset},
    };
    for (const Key &k : keys) {
        auto *shortcut = new QShortcut(k.keys, scope);
        // With the default window-wide context, two panes in one window would claim the same keys,
        // and Qt would then not emit activated for either.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // The shortcut belongs to `scope` and may outlive this object; naming `this` as context
        // ends the connection in time. The handler is copied because `k` is gone after the loop.
        connect(shortcut, &QShortcut::activated, this, [this, h = k.handler] { Msg::guarded([&] { (this->*h)(); }); });
    }
    connect(m_view, &QWebEngineView::loadStarted, this, &TPageTools::resetFind);
    // The view tells the user when a print fails.
    connect(m_view, &QWebEngineView::printFinished, this, &TPageTools::printed);
}

TPageTools::~TPageTools() = default;

// The key table takes only handlers returning void, so this drops the result of Print().
void TPageTools::printAndForget()
{
    Print();
}

void TPageTools::setWords(const QStringList &words)
{
    m_words = words;
    resetFind();
}

QStringList TPageTools::words() const
{
    // The box wins even when blank: the stored words are not used as a fallback. Its text counts
    // as a single phrase, spaces inside included.
    if (m_findBox) {
        const QString typed = m_findBox->text().trimmed();
        return typed.isEmpty() ? QStringList() : QStringList{typed};
    }
    // Empty entries must go: searching for an empty text clears the marks instead of finding
    // anything.
    QStringList out;
    for (const QString &w : m_words)
        if (!w.isEmpty()) out << w;
    return out;
}

QLineEdit *TPageTools::findBox()
{
    // Created without a parent, so whoever places it owns it. If that owner deletes it, the
    // QPointer turns null, words() returns to the stored list and the next call makes a new box.
    if (!m_findBox) {
        m_findBox = new QLineEdit;
        m_findBox->setObjectName(QStringLiteral("EdtFind"));
        m_findBox->setAccessibleName(QStringLiteral("查找"));
        m_findBox->setPlaceholderText(QStringLiteral("查找"));
        m_findBox->setToolTip(QStringLiteral("在文档中查找 (F3 下一个, Shift+F3 上一个)"));
        m_findBox->setAccessibleDescription(m_findBox->toolTip());
        m_findBox->setClearButtonEnabled(true);
        // Another text makes the index and the marks on the page stale.
        connect(m_findBox, &QLineEdit::textChanged, this, &TPageTools::resetFind);
        connect(m_findBox, &QLineEdit::returnPressed, this, [this] { Msg::guarded([this] { FindNext(); }); });
    }
    return m_findBox;
}

namespace {

TRzBitBtn *toolButton(const char *name, const char *caption, const char *hint, Artwork::Picture picture)
{
    auto *b = new TRzBitBtn(QString::fromUtf8(caption), Artwork::icon(picture), false);
    b->setObjectName(QLatin1String(name));
    b->setHint(QString::fromUtf8(hint));
    b->setFixedSize(28, 25);
    return b;
}

} // namespace

TRzBitBtn *TPageTools::printButton()
{
    if (!m_print) {
        m_print = toolButton("BtnPrint", "打印", "打印文档 (Ctrl+P)", Artwork::Picture::Print);
        connect(m_print, &QToolButton::clicked, this, [this] { Msg::guarded([this] { Print(); }); });
    }
    return m_print;
}

TRzBitBtn *TPageTools::previousButton()
{
    if (!m_previous) {
        m_previous = toolButton("BtnFindPrevious", "上一个", "查找上一个 (Shift+F3)", Artwork::Picture::FindPrevious);
        connect(m_previous, &QToolButton::clicked, this, [this] { Msg::guarded([this] { FindPrevious(); }); });
    }
    return m_previous;
}

TRzBitBtn *TPageTools::nextButton()
{
    if (!m_next) {
        m_next = toolButton("BtnFindNext", "下一个", "查找下一个 (F3)", Artwork::Picture::FindNext);
        connect(m_next, &QToolButton::clicked, this, [this] { Msg::guarded([this] { FindNext(); }); });
    }
    return m_next;
}

// True means only that the print was started; how it ended arrives later through printed().
bool TPageTools::Print()
{
    return m_view->PrintDocument();
}

void TPageTools::resetFind()
{
    m_wordIndex = -1;
    m_view->findText(QString()); // takes the marks of the last find off
}

void TPageTools::FindNext() { find(false); }
void TPageTools::FindPrevious() { find(true); }

void TPageTools::find(bool backward)
{
    const QStringList list = words();
    if (list.isEmpty()) {
        if (m_findBox) m_findBox->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    // One word at a time: the hits of a word, then, when it has no further hit, the next word.
    if (m_wordIndex < 0 || m_wordIndex >= list.size()) m_wordIndex = backward ? int(list.size()) - 1 : 0;
    // The index was brought into range just above, since the list may have shrunk since the last
    // find.
    const QString word = list.at(m_wordIndex);
    if (g_findHook) g_findHook(word, backward);
    // The answer comes asynchronously, when this object may already be gone.
    const QPointer<TPageTools> self(this);
    const int asked = m_wordIndex;
    m_view->findText(word, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                     [self, asked, backward, count = int(list.size())](const QWebEngineFindTextResult &result) {
                         if (!self || count < 2) return;
                         // The last hit of this word reached: the next find goes on with the next word.
                         const int at = result.activeMatch();
                         // Matches count from 1. With 5 hits, forward is done at 5 and backward at
                         // 1. A word without hits gives 0 of 0, which is last both ways, so the
                         // next press passes over it.
                         const bool last = backward ? at <= 1 : at >= result.numberOfMatches();
                         // A reset or another word chosen meanwhile changes the index, and a late
                         // answer must not overwrite that. The step wraps round: with 3 words,
                         // forward from 2 gives 0, and backward from 0 gives 2.
                         if (last && self->m_wordIndex == asked)
                             self->m_wordIndex = backward ? (asked + count - 1) % count : (asked + 1) % count;
                     });
}

// Goes to the first step above the current factor, so 1.2 becomes 1.25; at 3.0 nothing happens.
// The margin of 0.001 keeps a factor a rounding error below its step, such as 1.0999, from being
// set to 1.1 again.
void TPageTools::ZoomIn()
{
    const qreal now = m_view->zoomFactor();
    for (qreal step : kZoomSteps)
        if (step > now + 0.001) {
            m_view->setZoomFactor(step);
            return;
        }
}

void TPageTools::ZoomOut()
{
    const qreal now = m_view->zoomFactor();
    // Walks from the largest step down, so the first one below the factor is the nearest: 1.2
    // becomes 1.1, and 0.5 stays.
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
        if (*it < now - 0.001) {
            m_view->setZoomFactor(*it);
            return;
        }
}

void TPageTools::ZoomReset()
{
    m_view->setZoomFactor(1.0);
}
