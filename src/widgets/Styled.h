#pragma once
// The styled controls of the windows: panels with a grooved bevel and a vertical gradient,
// picture buttons that light up under the mouse, and the resizable side panel.
#include <QColor>
#include <QLabel>
#include <QFrame>
#include <QSplitter>
#include <QToolButton>

class TRzPanel : public QFrame {
    Q_OBJECT
public:
    explicit TRzPanel(QWidget *parent = nullptr);
    void setGroove(bool on);
    void setGradient(const QColor &from, const QColor &to);
    bool hasGradient() const { return m_gradient; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_groove = false;
    bool m_gradient = false;
    QColor m_from, m_to;
};

// A picture button. `showCaption` false shows the picture alone; the caption stays the
// accessible name and the hint is the tooltip and accessible description.
class TRzBitBtn : public QToolButton {
    Q_OBJECT
public:
    TRzBitBtn(const QString &caption, const QIcon &icon, bool showCaption, QWidget *parent = nullptr);
    void setHint(const QString &hint);
};

// The side panel with its grooved size bar; a click on the bar's hot spot collapses the panel
// and the next one restores it.
class TRzSizePanel : public QSplitter {
    Q_OBJECT
public:
    explicit TRzSizePanel(QWidget *parent = nullptr);
    void toggleCollapsed();
    bool isCollapsed() const;

protected:
    QSplitterHandle *createHandle() override;

private:
    int m_restoreWidth = 235;
};

namespace Artwork {
enum class Picture { AddType, ModifyType, DeleteType, Search, FullText, Folder, Exit,
                     AddDoc, ModifyDoc, DeleteDoc, OpenDoc, Back, TopNode, TypeNode, Ok, Cancel, Browse,
                     Print, FindPrevious, FindNext };
QIcon icon(Picture p);
}

// Colours of the windows.
namespace Palette {
inline const QColor Window(0x6A, 0xA3, 0xE1);
inline const QColor GradientTop(0x84, 0xB7, 0xEA);
inline const QColor GradientBottom(0xDA, 0xE8, 0xF8);
inline const QColor Button(0xE2, 0xEA, 0xF5);
inline const QColor Pane(0xE2, 0xEA, 0xF5);
inline const QColor Dialog(0x84, 0xB7, 0xEA); // the details and the criteria dialogs
}

// A panel named `name`, grooved and with the bar gradient as asked.
TRzPanel *makePanel(QWidget *parent, const char *name, bool groove, bool gradient);

// Fills the widget's background with `colour`.
void fillBackground(QWidget *widget, const QColor &colour);
// A label at (left, top), sized to its caption (UTF-8).
QLabel *makeLabel(const char *name, const char *caption, int left, int top, QWidget *parent);

// "宋体" 12 pixels, with CJK faces of this system standing in.
QFont songFont();
// The style sheet that gives buttons their colour and hot-tracking, edits their frames.
QString applicationStyleSheet();
