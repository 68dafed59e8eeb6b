/*
 * Asks for a category name in a small fixed-size modal dialog. Each edit of the field re-decides
 * whether 确定 can be pressed; pressing it, or Enter in the field, runs the name check, and only a
 * name that passes closes the dialog as accepted. The dialog hands nothing back itself: the caller
 * sets the text before showing it and reads the field afterwards.
 */
#include "categories/ui/frmType.h"

#include "widgets/Messages.h"
#include "widgets/Styled.h"
#include "categories/CategoryService.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

TFormType::TFormType(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormType"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(songFont());
    setModal(true);
    // Button-face background, whatever the main window's colours are.
    fillBackground(this, palette().color(QPalette::Button));
    // Client area 282 x 105 inside a border of 7.
    setFixedSize(282 + 14, 105 + 14);
    setContentsMargins(7, 7, 7, 7);
    auto *client = new QWidget(this);
    client->setGeometry(7, 7, 282, 105);

    Bevel1 = new QFrame(client);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(0, 0, 282, 60);

    RzLabel1 = new QLabel(QStringLiteral("类别名称："), client);
    RzLabel1->setObjectName(QStringLiteral("RzLabel1"));
    RzLabel1->move(16, 23);
    RzLabel1->adjustSize();

    EdtLawName = new QLineEdit(client);
    EdtLawName->setObjectName(QStringLiteral("EdtLawName"));
    EdtLawName->setAccessibleName(QStringLiteral("类别名称"));
    EdtLawName->setGeometry(80, 20, 188, 20);
    RzLabel1->setBuddy(EdtLawName);

    RzBitBtn1 = new TRzBitBtn(QStringLiteral("确定"), Artwork::icon(Artwork::Picture::Ok), true, client);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    RzBitBtn1->setGeometry(48, 72, 75, 25);
    RzBitBtn1->setEnabled(false);
    RzBitBtn2 = new TRzBitBtn(QStringLiteral("取消"), Artwork::icon(Artwork::Picture::Cancel), true, client);
    RzBitBtn2->setObjectName(QStringLiteral("RzBitBtn2"));
    RzBitBtn2->setGeometry(160, 72, 75, 25);

    connect(EdtLawName, &QLineEdit::textChanged, this, [this] { Msg::guarded([this] { EdtLawNameChange(); }); });
    // The buttons are tool buttons, which QDialog never treats as its default button, so Enter is
    // wired here and obeys the same enabled state as a click.
    connect(EdtLawName, &QLineEdit::returnPressed, this, [this] {
        if (RzBitBtn1->isEnabled()) Msg::guarded([this] { RzBitBtn1Click(); });
    });
    connect(RzBitBtn1, &QToolButton::clicked, this, [this] { Msg::guarded([this] { RzBitBtn1Click(); }); });
    connect(RzBitBtn2, &QToolButton::clicked, this, &QDialog::reject);
}

// Blanks alone count as empty: "  " leaves 确定 disabled. Callers that preset the text also call
// this directly, because setText with an unchanged text emits no textChanged.
void TFormType::EdtLawNameChange()
{
    RzBitBtn1->setEnabled(!EdtLawName->text().trimmed().isEmpty());
}

void TFormType::RzBitBtn1Click()
{
    // A name that can never be a folder name is refused at once; the dialog stays open with the
    // typed text, so that it can be mended.
    if (const QString problem = CategoryService::NameProblem(EdtLawName->text().trimmed()); !problem.isEmpty()) {
        Msg::notice(problem);
        EdtLawName->setFocus(Qt::OtherFocusReason);
        return;
    }
    accept();
}

void TFormType::FormShow()
{
    EdtLawName->setFocus();
    EdtLawName->selectAll();
}

void TFormType::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Shifts the window by the distance between the two centres: with pos (100,100), frame centre
    // (250,170) and screen centre (960,520) it moves to (810,450).
    if (const QScreen *s = screen()) move(s->availableGeometry().center() - frameGeometry().center() + pos());
    FormShow();
}
