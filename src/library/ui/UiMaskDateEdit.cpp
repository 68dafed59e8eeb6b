#include "library/ui/UiMaskDateEdit.h"

#include <QFocusEvent>

namespace {
// In Qt's mask "0" is a digit that may stay empty ("9" would require it).
const QString kMask = QStringLiteral("0000年00月00日;_");
const QChar kMaskBlank = QLatin1Char('_');
const QChar kYear = QChar(0x5E74);
const QChar kMonth = QChar(0x6708);
const QChar kDay = QChar(0x65E5);

bool isLiteral(QChar c) { return c == kYear || c == kMonth || c == kDay; }
} // namespace

TMaskDateEdit::TMaskDateEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setInputMask(kMask);
    // The mask takes any Unicode digit (full-width ones from an input method, say); the stored
    // dates hold ASCII digits only.
    connect(this, &QLineEdit::textChanged, this, &TMaskDateEdit::keepAsciiDigits);
}

QString TMaskDateEdit::dateText() const
{
    QString s = displayText();
    s.replace(kMaskBlank, QLatin1Char(' '));
    return s;
}

void TMaskDateEdit::setDateText(const QString &text)
{
    // The mask reads its blank character as an empty place and skips a plain blank, which would
    // shift the following digits forward; so hand it the blank character.
    QString s = text;
    for (QChar &c : s)
        if (c.unicode() <= 0x20)
            c = kMaskBlank;
    setText(s);
}

void TMaskDateEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
        emit exited();
}

void TMaskDateEdit::keepAsciiDigits()
{
    const QString shown = displayText();
    QString fixed = shown;
    for (QChar &c : fixed) {
        if (c == kMaskBlank || isLiteral(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            continue;
        const int v = c.digitValue();
        c = v >= 0 && v <= 9 ? QChar(u'0' + v) : kMaskBlank;
    }
    if (fixed == shown)
        return;
    const int cursor = cursorPosition();
    setText(fixed);
    setCursorPosition(cursor);
}

void TMaskDateEdit::applyRule(QString (*rule)(const QString &))
{
    const QString before = dateText();
    const QString after = rule(before);
    if (after != before) setDateText(after);
}
