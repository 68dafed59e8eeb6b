#pragma once
#include <QLineEdit>

// The masked date edit: four year places, "年", two month places, "月", two day places, "日".
// Every place takes one digit or stays empty (shown as "_"); the literals are fixed.
//
// Qt's own text() drops empty places ("年月日" for an untouched edit); dateText() keeps them as
// blanks, always eleven characters, which is the form the date operations work on.
class TMaskDateEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TMaskDateEdit(QWidget *parent = nullptr);

    // "    年  月  日" when nothing is typed.
    QString dateText() const;
    // Sets the places from an edit text; blanks (and "_") are empty places, "" empties all.
    void setDateText(const QString &text);
    // Puts the date text through `rule` (a tidying rule of the issue dates) and shows the result
    // when it differs.
    void applyRule(QString (*rule)(const QString &));

signals:
    // The focus left the edit, changed or not. A popup menu or another window taking the focus
    // is no exit: the focus comes back to the edit.
    void exited();

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    void keepAsciiDigits();
};
