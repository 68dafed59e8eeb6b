/*
 * Supplies the look of the program: panels, picture buttons, a splitter whose left side folds
 * away, icons drawn in code, and the style sheet. A panel or button keeps its settings and paints
 * from them, so the setters may be called in any order before it is shown. The splitter and its
 * bar work as a pair: the bar reads the collapsed state to draw its arrow and calls back to toggle
 * it. Icons are composed on one 32 by 32 canvas from a few shared shapes, later shapes covering
 * earlier ones.
 */
#include "widgets/Styled.h"

#include <QIcon>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

TRzPanel::TRzPanel(QWidget *parent) : QFrame(parent)
{
    // paintEvent covers the whole rectangle itself, so a fill by Qt beforehand would be wasted.
    setAutoFillBackground(false);
}

void TRzPanel::setGroove(bool on)
{
    m_groove = on;
    // Two pixels a side are what the bevel takes up, so children placed by a layout do not cover
    // it. This replaces margins set earlier.
    setContentsMargins(on ? 2 : 0, on ? 2 : 0, on ? 2 : 0, on ? 2 : 0);
    update();
}

void TRzPanel::setGradient(const QColor &from, const QColor &to)
{
    m_gradient = true;
    m_from = from;
    m_to = to;
    update();
}

// Fills the ground first and draws the bevel over it. Without a gradient the palette's Window
// colour is used, so fillBackground() can recolour such a panel.
void TRzPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    if (m_gradient) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, m_from);
        g.setColorAt(1, m_to);
        p.fillRect(r, g);
    } else {
        p.fillRect(r, palette().window());
    }
    if (m_groove) {
        // A grooved bevel: a dark line inside a light one.
        const QColor dark = palette().window().color().darker(150);
        const QColor light = QColor(255, 255, 255, 200);
        p.setPen(dark);
        // drawRect with a one-pixel pen reaches one pixel past the given width. In a panel 100
        // wide the dark frame covers columns 0 to 98 and the light one 1 to 99, so both stay in
        // the outer two pixels.
        p.drawRect(r.adjusted(0, 0, -2, -2));
        p.setPen(light);
        p.drawRect(r.adjusted(1, 1, -1, -1));
    }
}

TRzBitBtn::TRzBitBtn(const QString &caption, const QIcon &icon, bool showCaption, QWidget *parent)
    : QToolButton(parent)
{
    // Set even when the caption is not shown, because setHint() reads it to put the words in the
    // tooltip.
    setText(caption);
    setIcon(icon);
    setIconSize(QSize(showCaption ? 20 : 18, showCaption ? 20 : 18));
    setToolButtonStyle(showCaption ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    setAccessibleName(caption);
    // A mouse click does not take the focus, so the keyboard stays where the user was working; Tab
    // still reaches the button.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
}

// Relies on the caption and style set by the constructor. An icon-only button "打印" with the hint
// "Ctrl+P" gets "打印：Ctrl+P"; a hint that already contains the caption is used alone.
void TRzBitBtn::setHint(const QString &hint)
{
    // A picture alone says nothing until its words are in the tooltip too.
    const bool wordless = toolButtonStyle() == Qt::ToolButtonIconOnly && !text().isEmpty() && !hint.contains(text());
    setToolTip(wordless ? text() + QStringLiteral("：") + hint : hint);
    setAccessibleDescription(hint);
}

namespace {

// The bar between the two sides of a TRzSizePanel: a click in its middle folds or unfolds the left
// side, and elsewhere it drags as usual.
class SizeBar : public QSplitterHandle {
public:
    SizeBar(Qt::Orientation o, TRzSizePanel *parent) : QSplitterHandle(o, parent), m_panel(parent)
    {
        setToolTip(QStringLiteral("单击中部收起或展开左侧面板，拖动可调整宽度"));
    }
    QSize sizeHint() const override { return QSize(7, 7); }

protected:
    // Sixty pixels around the middle: a bar 400 high gives y 170 to 229. On a bar shorter than 60
    // the top is negative and the whole bar counts.
    QRect hotSpot() const { return QRect(0, height() / 2 - 30, width(), 60); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xC8, 0xDA, 0xF0));
        p.setPen(QColor(0x6A, 0x8C, 0xB8));
        p.drawLine(1, 0, 1, height());
        p.setPen(Qt::white);
        p.drawLine(width() - 2, 0, width() - 2, height());
        const QRect hs = hotSpot();
        p.fillRect(hs.adjusted(1, 0, -1, 0), QColor(0x84, 0xB7, 0xEA));
        // An arrow that points where the panel will go.
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x24, 0x4C, 0x86));
        p.setPen(Qt::NoPen);
        const int cx = width() / 2, cy = hs.center().y();
        QPainterPath arrow;
        // Collapsed, the tip is at cx + 2 and points right; open, it is at cx - 2 and points left.
        if (m_panel->isCollapsed()) {
            arrow.moveTo(cx - 2, cy - 4); arrow.lineTo(cx + 2, cy); arrow.lineTo(cx - 2, cy + 4);
        } else {
            arrow.moveTo(cx + 2, cy - 4); arrow.lineTo(cx - 2, cy); arrow.lineTo(cx + 2, cy + 4);
        }
        p.drawPath(arrow);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // The base class does not see this press, so the click cannot also begin a drag.
        if (e->button() == Qt::LeftButton && hotSpot().contains(e->position().toPoint())) {
            m_panel->toggleCollapsed();
            e->accept();
            return;
        }
        QSplitterHandle::mousePressEvent(e);
    }

private:
    TRzSizePanel *m_panel;
};

} // namespace

TRzSizePanel::TRzSizePanel(QWidget *parent) : QSplitter(Qt::Horizontal, parent)
{
    setHandleWidth(7);
    // Needed for toggleCollapsed(): a size of 0 folds a side away only if it may collapse,
    // otherwise its minimum size holds.
    setChildrenCollapsible(true);
}

// QSplitter calls this for each widget added to it and owns the handle returned.
QSplitterHandle *TRzSizePanel::createHandle()
{
    return new SizeBar(orientation(), this);
}

// Judged by the width and not by a flag, so a side dragged shut counts as collapsed too. An empty
// splitter does not.
bool TRzSizePanel::isCollapsed() const
{
    return count() > 0 && sizes().value(0) == 0;
}

// Sizes {220, 780} become {0, 1000} with 220 remembered, and the next call restores {220, 780}.
// With fewer than two widgets nothing happens.
void TRzSizePanel::toggleCollapsed()
{
    QList<int> s = sizes();
    if (s.size() < 2) return;
    const int total = s[0] + s[1];
    if (s[0] > 0) {
        m_restoreWidth = s[0];
        s = {0, total};
    } else {
        // The clamp keeps the right side from going negative when the window has become narrower
        // than the remembered width.
        s = {m_restoreWidth, std::max(0, total - m_restoreWidth)};
    }
    setSizes(s);
    // The bar at index 1 lies between the two sides; it is repainted so that its arrow turns
    // round.
    if (handle(1)) handle(1)->update();
}

namespace Artwork {
namespace {

// The shapes below use this grid's coordinates, so a new size means redrawing them. A new pixmap
// holds undefined pixels until it is filled.
QPixmap canvas() { QPixmap pm(32, 32); pm.fill(Qt::transparent); return pm; }

void folder(QPainter &p, const QColor &c)
{
    p.setPen(QPen(c.darker(160), 1.5));
    p.setBrush(c);
    QPainterPath path;
    path.moveTo(3, 9); path.lineTo(12, 9); path.lineTo(15, 12); path.lineTo(29, 12);
    path.lineTo(29, 27); path.lineTo(3, 27); path.closeSubpath();
    p.drawPath(path);
}

void page(QPainter &p)
{
    p.setPen(QPen(QColor(0x44, 0x55, 0x77), 1.5));
    p.setBrush(Qt::white);
    QPainterPath path;
    path.moveTo(7, 3); path.lineTo(20, 3); path.lineTo(26, 9); path.lineTo(26, 29); path.lineTo(7, 29);
    path.closeSubpath();
    p.drawPath(path);
    p.setPen(QPen(QColor(0x88, 0x99, 0xBB), 1.5));
    for (int y = 13; y <= 25; y += 4) p.drawLine(10, y, 23, y);
}

// Fills the lower right corner, around (24, 24), and must be drawn after the shape it marks. A
// sign other than '+', 'x' or 'e' leaves a bare disc.
void badge(QPainter &p, const QColor &c, char sign)
{
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(c);
    p.drawEllipse(QRectF(17, 17, 14, 14));
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
    const QPointF m(24, 24);
    if (sign == '+' || sign == 'x') {
        if (sign == '+') { p.drawLine(m + QPointF(-4, 0), m + QPointF(4, 0)); p.drawLine(m + QPointF(0, -4), m + QPointF(0, 4)); }
        else { p.drawLine(m + QPointF(-3, -3), m + QPointF(3, 3)); p.drawLine(m + QPointF(-3, 3), m + QPointF(3, -3)); }
    } else if (sign == 'e') {
        p.drawLine(m + QPointF(-4, 3), m + QPointF(3, -4));
    }
}

void lens(QPainter &p, const QPointF &c, double r)
{
    p.setPen(QPen(QColor(0x24, 0x4C, 0x86), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(QColor(0xCC, 0xE4, 0xFF, 200));
    p.drawEllipse(c, r, r);
    // The handle starts on the rim, as 0.7 is about the cosine of 45 degrees. With centre 13 and
    // radius 8 it runs from 18.6 to 27.4, inside the canvas.
    p.drawLine(c + QPointF(r * 0.7, r * 0.7), c + QPointF(r * 1.8, r * 1.8));
}

void arrow(QPainter &p, bool left, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath a;
    // The two outlines mirror each other about x = 16: each x on one side is 32 minus its partner,
    // as 4 and 28 or 15 and 17. Change both together.
    if (left) { a.moveTo(4, 16); a.lineTo(15, 6); a.lineTo(15, 12); a.lineTo(28, 12); a.lineTo(28, 20); a.lineTo(15, 20); a.lineTo(15, 26); }
    else { a.moveTo(28, 16); a.lineTo(17, 6); a.lineTo(17, 12); a.lineTo(4, 12); a.lineTo(4, 20); a.lineTo(17, 20); a.lineTo(17, 26); }
    a.closeSubpath();
    p.drawPath(a);
}

} // namespace

QIcon icon(Picture pic)
{
    QPixmap pm = canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor yellow(0xF2, 0xC1, 0x4E), green(0x2E, 0x9E, 0x4F), red(0xD6, 0x3B, 0x3B), blue(0x2F, 0x6F, 0xC0);
    // Order within a case matters: the base shape comes first and the badge, lens or arrow goes on
    // top. A value without a case gives an empty, transparent icon.
    switch (pic) {
    case Picture::AddType: folder(p, yellow); badge(p, green, '+'); break;
    case Picture::ModifyType: folder(p, yellow); badge(p, blue, 'e'); break;
    case Picture::DeleteType: folder(p, yellow); badge(p, red, 'x'); break;
    case Picture::Search: lens(p, QPointF(13, 13), 8); break;
    case Picture::FullText: page(p); lens(p, QPointF(17, 17), 6); break;
    case Picture::Folder: folder(p, QColor(0x8F, 0xC1, 0xF0)); break;
    case Picture::Exit:
        p.setPen(QPen(QColor(0x6B, 0x4A, 0x2B), 1.5)); p.setBrush(QColor(0xB5, 0x7A, 0x45));
        p.drawRect(QRectF(5, 3, 14, 26)); arrow(p, false, red); break;
    case Picture::AddDoc: page(p); badge(p, green, '+'); break;
    case Picture::ModifyDoc: page(p); badge(p, blue, 'e'); break;
    case Picture::DeleteDoc: page(p); badge(p, red, 'x'); break;
    case Picture::OpenDoc: folder(p, yellow); page(p); break;
    case Picture::Back: arrow(p, true, blue); break;
    case Picture::TopNode:
        p.setPen(QPen(QColor(0x6B, 0x3A, 0x1B), 1.5)); p.setBrush(QColor(0xA8, 0x4B, 0x2A));
        p.drawRoundedRect(QRectF(6, 3, 20, 26), 2, 2);
        p.setPen(QPen(QColor(0xF2, 0xC1, 0x4E), 2)); p.drawLine(10, 9, 22, 9); p.drawLine(10, 14, 22, 14); break;
    case Picture::TypeNode: folder(p, yellow); break;
    case Picture::Ok:
        p.setPen(QPen(green, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(6, 17), QPointF(13, 24), QPointF(26, 8)})); break;
    case Picture::Cancel:
        p.setPen(QPen(red, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(8, 8, 24, 24); p.drawLine(8, 24, 24, 8); break;
    case Picture::Browse: folder(p, yellow); break;
    case Picture::Print: {
        page(p);
        p.setPen(QPen(QColor(0x44, 0x55, 0x77), 1.5));
        p.setBrush(QColor(0xB8, 0xC4, 0xD8));
        // The body covers the lower part of the page, leaving its top to stick out like a sheet of
        // paper.
        p.drawRoundedRect(QRectF(3, 16, 26, 11), 2, 2);
        p.setBrush(green);
        p.drawEllipse(QRectF(23, 19, 3, 3));
        break;
    }
    case Picture::FindPrevious:
    case Picture::FindNext: {
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        QPainterPath a;
        // Mirrored about y = 16, so the triangles match: 5 and 27, 18 and 14.
        if (pic == Picture::FindPrevious) { a.moveTo(16, 5); a.lineTo(27, 18); a.lineTo(5, 18); }
        else { a.moveTo(16, 27); a.lineTo(27, 14); a.lineTo(5, 14); }
        a.closeSubpath();
        p.drawPath(a);
        break;
    }
    }
    // The painter must let go of the pixmap before the icon copies it; its destructor would run
    // only after the return value is made.
    p.end();
    return QIcon(pm);
}

} // namespace Artwork

void fillBackground(QWidget *widget, const QColor &colour)
{
    // Works on a copy of the palette so that the other colours stay. The auto-fill below is what
    // makes a plain widget paint the colour.
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}

TRzPanel *makePanel(QWidget *parent, const char *name, bool groove, bool gradient)
{
    auto *p = new TRzPanel(parent);
    p->setObjectName(QLatin1String(name));
    p->setGroove(groove);
    if (gradient) p->setGradient(Palette::GradientTop, Palette::GradientBottom);
    return p;
}

QLabel *makeLabel(const char *name, const char *caption, int left, int top, QWidget *parent)
{
    // Captions may be Chinese and are read as UTF-8; object names are read as Latin-1 and should
    // stay plain ASCII.
    auto *l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QLatin1String(name));
    l->move(left, top);
    // Comes after the text is set, since the label is placed by position and no layout would size
    // it.
    l->adjustSize();
    return l;
}

QFont songFont()
{
    QFont f;
    // Tried in order until an installed family is found; the first two are the Chinese and English
    // names of one font.
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                   QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Sans CJK SC")});
    // Given in pixels, so the text keeps its size against the fixed pixel positions whatever the
    // font resolution.
    f.setPixelSize(12);
    return f;
}

QString applicationStyleSheet()
{
    // Among equally specific rules the later one wins, so the focus frame beats hover and pressed.
    // It takes 2px border and 0px 2px padding against 1px and 1px 3px: 2 high and 4 wide per side
    // both ways, so the button does not change size. TreeLaw and LvwLaw are object names; renaming
    // those widgets loses their rules.
    return QStringLiteral(
        "TRzBitBtn, QPushButton { background: #E2EAF5; border: 1px solid #9DB9DE; border-radius: 2px; padding: 1px 3px; }"
        "TRzBitBtn:hover, QPushButton:hover { background: #FFF3C8; border: 1px solid #E0A83C; }"
        "TRzBitBtn:pressed, QPushButton:pressed { background: #FFE08A; }"
        // The button the keyboard is on: a strong dark frame, plain to see on every colour above.
        "TRzBitBtn:focus, QPushButton:focus { border: 2px solid #1F4E9A; padding: 0px 2px; }"
        "TRzBitBtn:disabled, QPushButton:disabled { color: #8A96A8; background: #E8EDF4; border-color: #C3CFDF; }"
        "QLineEdit, QComboBox { background: white; border: 1px solid #9DB9DE; padding: 1px 2px; }"
        "QLineEdit:hover, QComboBox:hover { border: 1px solid #E0A83C; }"
        "QLineEdit:disabled { background: #EEF2F7; color: #5A6678; }"
        "QTreeView#TreeLaw, QTableView#LvwLaw { background: #E2EAF5; border: 1px solid #7FA3D1; }"
        "QTableView#LvwLaw::item:selected, QTreeView#TreeLaw::item:selected { background: #316AC5; color: white; }");
}
