/*
 * Gathers a document's file and details in a fixed-size window and lets it close with OK once the
 * input passes the checks. The constructor builds the controls and connects each signal to a
 * handler; typing a file name enables the OK button, and leaving the date edit tidies the date.
 * The browse button picks a file through OpenDialog1 and stores the position of the filter used in
 * the settings file, so the entry order of openDialogFilter, qtNameFilters and nameFilterIndex
 * must agree. Confirming runs the file check, the date check and the length checks in that order,
 * and the first failure leaves the dialog open.
 */
#include "library/ui/FrmLawFile.h"

#include "widgets/Messages.h"
#include "widgets/Styled.h"
#include "library/DateText.h"
#include "library/ui/UiMaskDateEdit.h"
#include "storage/IniFile.h"
#include "storage/TextCodec.h"
#include "viewer/ViewerService.h"

#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

namespace {

const QString kSection = QStringLiteral("Config");
const QString kOpenIndex = QStringLiteral("OpenIndex");

// Client area and border of the window.
constexpr int kClientWidth = 536;
constexpr int kClientHeight = 200;
constexpr int kBorder = 7;

// A glob that takes every mix of letter case: "*.doc" -> "*.[dD][oO][cC]". On the system the
// library comes from, file names match their filter whatever their case.
QString caselessGlob(const QString &pattern)
{
    // This must be tested before the loop, which would keep the dot and so miss names such as
    // "README".
    if (pattern == QLatin1String("*.*")) return QStringLiteral("*"); // there it also takes names without a dot
    QString out;
    for (const QChar c : pattern) {
        // Just the ASCII letters become a two-letter set; digits, dots, stars and other characters
        // are copied as they are.
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'))
            out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

// A control named for its label: the label's text without its colon, and the label its buddy.
void nameAfter(QLabel *l, QWidget *control)
{
    QString name = l->text();
    // Both the fullwidth colon (U+FF1A) and the ASCII one are recognised, and one of them at most
    // is removed: "文件名称：" becomes "文件名称".
    if (name.endsWith(QChar(0xFF1A)) || name.endsWith(QLatin1Char(':'))) name.chop(1);
    control->setAccessibleName(name);
    l->setBuddy(control);
}

} // namespace

// Text and patterns alternate between the bars, so neither may contain a bar itself, including
// what PicturePatterns() returns. The position of an entry is what the settings file stores:
// inserting or reordering entries makes a stored index select a different one.
QString TFormLawFile::openDialogFilter()
{
    // The picture entry offers every common kind that the pane shows.
    return QStringLiteral("文本文件(*.txt;*.ini)|*.txt;*.Ini|图片扫描文件|") + Viewer::PicturePatterns() +
           QStringLiteral("|Word,Excel文档|*.doc;*.docx;*.wps;*.rtf;*.odt;*.xls;*.xlsx;*.et;*.ods|"
                          "HTML文件|*.htm;*.html|PDF文档|*.pdf|所有类型文件|*.*");
}

QStringList TFormLawFile::qtNameFilters(const QString &filter)
{
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Takes the parts in pairs; a last text without patterns is dropped. For
    // "文本文件(*.txt;*.ini)|*.txt;*.Ini" the result is "文本文件(*.txt;*.ini) (*.[tT][xX][tT]
    // *.[iI][nN][iI])".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList globs;
        for (const QString &p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString g = caselessGlob(p.trimmed());
            // Patterns that differ just in case, such as "*.doc" and "*.DOC", turn into the same
            // glob and are listed once.
            if (!g.isEmpty() && !globs.contains(g)) globs << g;
        }
        // An entry without patterns is kept and takes all files; dropping it would shift the index
        // of the entries after it.
        if (globs.isEmpty()) globs << QStringLiteral("*");
        out << parts[i] + QStringLiteral(" (") + globs.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

int TFormLawFile::nameFilterIndex(const QStringList &filters, const QString &selected)
{
    // The full filter text is tried first, for a dialog that reports the patterns too; the loop
    // below then compares the shown text alone.
    const qsizetype exact = filters.indexOf(selected);
    if (exact >= 0) return int(exact) + 1;
    for (qsizetype i = 0; i < filters.size(); ++i) {
        // The last " (" is where qtNameFilters appended the globs. Searching from the end leaves
        // parentheses in the shown text alone, so "文本文件(*.txt;*.ini) (…)" is cut back to
        // "文本文件(*.txt;*.ini)".
        const qsizetype details = filters[i].lastIndexOf(QStringLiteral(" ("));
        if (details >= 0 && filters[i].left(details).simplified() == selected.simplified()) return int(i) + 1;
    }
    return 0;
}

TFormLawFile::TFormLawFile(const QString &settingsFile, QWidget *parent)
    : QDialog(parent), m_settingsFile(settingsFile)
{
    setObjectName(QStringLiteral("FormLawFile"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(songFont());
    setModal(true);
    // The border is added on both sides, giving 550 by 214 pixels; the controls are placed
    // relative to the client widget inside it.
    setFixedSize(kClientWidth + 2 * kBorder, kClientHeight + 2 * kBorder);
    fillBackground(this, Palette::Dialog);

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setGeometry(kBorder, kBorder, kClientWidth, kClientHeight);

    Bevel1 = new QFrame(client);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(0, 0, kClientWidth, 150);

    RzLabel1 = makeLabel("RzLabel1", "文件名称：", 14, 24, client);
    EdtLawFileName = new QLineEdit(client);
    EdtLawFileName->setObjectName(QStringLiteral("EdtLawFileName"));
    EdtLawFileName->setGeometry(78, 20, 411, 20);
    nameAfter(RzLabel1, EdtLawFileName);

    RzBitBtn1 = new TRzBitBtn(QStringLiteral("..."), QIcon(), true, client);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    RzBitBtn1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    RzBitBtn1->setGeometry(493, 17, 28, 25);
    // "..." means nothing read aloud.
    RzBitBtn1->setAccessibleName(QStringLiteral("浏览"));
    RzBitBtn1->setHint(QStringLiteral("选择要增加的文件"));

    RzLabel2 = makeLabel("RzLabel2", "主 题 词：", 14, 56, client);
    EdtQueryWord = new QLineEdit(client);
    EdtQueryWord->setObjectName(QStringLiteral("EdtQueryWord"));
    EdtQueryWord->setGeometry(78, 52, 443, 20);
    nameAfter(RzLabel2, EdtQueryWord);

    RzLabel3 = makeLabel("RzLabel3", "发文单位：", 14, 84, client);
    CmbUnit = new QComboBox(client);
    CmbUnit->setObjectName(QStringLiteral("CmbUnit"));
    // The box must be editable before completer() and lineEdit() are used below, because both are
    // null for a box that is not.
    CmbUnit->setEditable(true);
    // The list holds the remembered units only; Enter must not add the typed text to it.
    CmbUnit->setInsertPolicy(QComboBox::NoInsert);
    CmbUnit->setGeometry(78, 80, 443, 20);
    // Qt selects the first entry put into an empty list; the text typed (or none) must stay.
    connect(CmbUnit->model(), &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        // Text and selection are noted before the rows go in, since by the time rowsInserted
        // arrives the box may have selected the first entry.
        m_unitTextBefore = CmbUnit->currentText();
        m_unitUnsetBefore = CmbUnit->currentIndex() < 0;
    });
    // The combo box connected its own slot to the model earlier, so its automatic selection has
    // already happened when this runs. Both connections belong to the present model; a model set
    // later would not have them.
    connect(CmbUnit->model(), &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_unitUnsetBefore && CmbUnit->currentIndex() >= 0) {
            // Setting the index to -1 clears the edit text, so the saved text has to be put back
            // after it, not before. A box that already had an entry selected is left alone.
            CmbUnit->setCurrentIndex(-1);
            CmbUnit->setEditText(m_unitTextBefore);
        }
    });
    // The remembered units are offered in a list below the box; what is typed stays as typed
    // unless a suggestion is chosen (completing inline would turn "国务院" into "国务院办公厅").
    CmbUnit->completer()->setCompletionMode(QCompleter::PopupCompletion);
    // A match anywhere in the name counts: typing "办公" offers "国务院办公厅".
    CmbUnit->completer()->setFilterMode(Qt::MatchContains);
    CmbUnit->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    nameAfter(RzLabel3, CmbUnit);
    // The keyboard focus lies in the inner line edit, so it needs the accessible name as well as
    // the box.
    CmbUnit->lineEdit()->setAccessibleName(CmbUnit->accessibleName());

    RzLabel4 = makeLabel("RzLabel4", "发 文 号：", 14, 113, client);
    EdtFileCode = new QLineEdit(client);
    EdtFileCode->setObjectName(QStringLiteral("EdtFileCode"));
    EdtFileCode->setGeometry(78, 109, 275, 20);
    nameAfter(RzLabel4, EdtFileCode);

    RzLabel5 = makeLabel("RzLabel5", "发文时间：", 358, 113, client);
    EdtDate = new TMaskDateEdit(client);
    EdtDate->setObjectName(QStringLiteral("EdtDate"));
    EdtDate->setGeometry(423, 108, 98, 20);
    EdtDate->setDateText(DateText::emptyDate());
    nameAfter(RzLabel5, EdtDate);

    RzPanel4 = new TRzPanel(client);
    RzPanel4->setObjectName(QStringLiteral("RzPanel4"));
    RzPanel4->setGroove(true);
    RzPanel4->setGradient(Palette::GradientTop, Palette::GradientBottom);
    RzPanel4->setGeometry(0, kClientHeight - 52, kClientWidth, 52);

    RzBitBtn2 = new TRzBitBtn(QStringLiteral("确定"), Artwork::icon(Artwork::Picture::Ok), true, RzPanel4);
    RzBitBtn2->setObjectName(QStringLiteral("RzBitBtn2"));
    RzBitBtn2->setGeometry(345, 13, 80, 27);
    // Stays disabled until EdtLawFileNameChange sees a name; a name set from code counts too,
    // because setText also emits textChanged.
    RzBitBtn2->setEnabled(false);
    RzBitBtn3 = new TRzBitBtn(QStringLiteral("取消"), Artwork::icon(Artwork::Picture::Cancel), true, RzPanel4);
    RzBitBtn3->setObjectName(QStringLiteral("RzBitBtn3"));
    RzBitBtn3->setGeometry(441, 13, 80, 27);

    BtnValidity = new TRzBitBtn(QStringLiteral("时效性…"), QIcon(), true, RzPanel4);
    BtnValidity->setObjectName(QStringLiteral("BtnValidity"));
    BtnValidity->setToolButtonStyle(Qt::ToolButtonTextOnly);
    BtnValidity->setGeometry(14, 13, 180, 27);
    BtnValidity->setHint(QStringLiteral("现行有效、已修改、已废止或尚未生效，以及修改或废止它的文件"));
    // This button and the history button start hidden and have no click handler here; whoever
    // opens the dialog shows and connects them.
    BtnValidity->hide();
    BtnHistory = new TRzBitBtn(QStringLiteral("变更记录…"), QIcon(), true, RzPanel4);
    BtnHistory->setObjectName(QStringLiteral("BtnHistory"));
    BtnHistory->setToolButtonStyle(Qt::ToolButtonTextOnly);
    BtnHistory->setGeometry(200, 13, 110, 27);
    BtnHistory->setHint(QStringLiteral("这个文件的修改经过：谁在什么时候改了什么"));
    BtnHistory->hide();

    // Each call links one pair, so the chain has to be built from first to last. Hidden buttons
    // keep their place and are skipped while tabbing.
    setTabOrder(EdtLawFileName, RzBitBtn1);
    setTabOrder(RzBitBtn1, EdtQueryWord);
    setTabOrder(EdtQueryWord, CmbUnit);
    setTabOrder(CmbUnit, EdtFileCode);
    setTabOrder(EdtFileCode, EdtDate);
    setTabOrder(EdtDate, BtnValidity);
    setTabOrder(BtnValidity, BtnHistory);
    setTabOrder(BtnHistory, RzBitBtn2);
    setTabOrder(RzBitBtn2, RzBitBtn3);

    OpenDialog1 = new QFileDialog(this, QStringLiteral("打开"));
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    // Qt's own dialog: it speaks Chinese with the program and keeps the caseless patterns.
    OpenDialog1->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // qtNameFilters keeps the entry order, which lets RzBitBtn1Click turn a stored index straight
    // into a list position.
    OpenDialog1->setNameFilters(qtNameFilters(openDialogFilter()));

    connect(EdtLawFileName, &QLineEdit::textChanged, this, [this] { Msg::guarded([this] { EdtLawFileNameChange(); }); });
    connect(RzBitBtn1, &QToolButton::clicked, this, [this] { Msg::guarded([this] { RzBitBtn1Click(); }); });
    connect(EdtDate, &TMaskDateEdit::exited, this, [this] { Msg::guarded([this] { EdtDateExit(); }); });
    connect(RzBitBtn2, &QToolButton::clicked, this, [this] { Msg::guarded([this] { RzBitBtn2Click(); }); });
    connect(RzBitBtn3, &QToolButton::clicked, this, &QDialog::reject);
}

void TFormLawFile::EdtLawFileNameChange()
{
    // A name of blanks alone counts as empty. Whether the file exists is checked later, on
    // confirming.
    RzBitBtn2->setEnabled(!EdtLawFileName->text().trimmed().isEmpty());
}

void TFormLawFile::RzBitBtn1Click()
{
    const QStringList filters = OpenDialog1->nameFilters();
    if (filters.isEmpty()) return;
    // 0 (or any index outside the list) starts on the first entry.
    int index = ReadOpenIndex();
    // The stored value comes from a file and may be anything, so it is brought into range before
    // at() is called. A stored 3 selects filters.at(2), the Word and Excel entry.
    if (index < 1 || index > filters.size()) index = 1;
    OpenDialog1->selectNameFilter(filters.at(index - 1));
    // Cancelling leaves both the file name and the stored filter index as they were.
    if (Msg::runModal(OpenDialog1) != QDialog::Accepted) return;
    const QStringList files = OpenDialog1->selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) return;
    EdtLawFileName->setText(QDir::toNativeSeparators(files.first()));
    // Should the selected filter not be recognised, 0 is stored, which the range check above turns
    // into the first entry next time.
    WriteOpenIndex(nameFilterIndex(filters, OpenDialog1->selectedNameFilter()));
}

void TFormLawFile::EdtDateExit()
{
    NormalizeMaskDate(EdtDate);
}

void TFormLawFile::NormalizeMaskDate(TMaskDateEdit *edit)
{
    // An impossible date stays as typed for the user to correct; confirming refuses it.
    if (edit && !DateText::IsImpossibleDate(edit->dateText())) edit->applyRule(DateText::NormalizeMaskDate);
}

void TFormLawFile::RzBitBtn2Click()
{
    // Enter confirms without leaving the date edit: the date is tidied before anything is read.
    NormalizeMaskDate(EdtDate);
    // A disabled name box means a stored document is being modified, so there is no file to look
    // for.
    if (EdtLawFileName->isEnabled()) {
        // A folder, a device or a dangling link is no file to add.
        const QFileInfo file(EdtLawFileName->text().trimmed());
        if (EdtLawFileName->text().trimmed().isEmpty() || !file.isFile()) {
            Msg::notice(QStringLiteral("不能添加一个并不存在的文件！"));
            return;
        }
    }
    // Tested after the tidying above, which leaves an impossible date untouched so that it is
    // still caught here. The focus goes back to the date for correction.
    if (DateText::IsImpossibleDate(EdtDate->dateText())) {
        Msg::notice(DateText::ImpossibleDateText());
        EdtDate->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!ValidateDetails()) return;
    accept();
}

// The limits are tested in table order, so if several texts are too long, the subject words are
// reported before the unit and the unit before the document number.
bool TFormLawFile::ValidateDetails()
{
    struct Limit {
        QWidget *control;
        QString text;
        int maxBytes;
        const char *message;
    };
    const Limit limits[] = {
        {EdtQueryWord, EdtQueryWord->text(), 200, "查询词最多不能超过200个字符(100个汉字)！"},
        {CmbUnit, CmbUnit->currentText(), 200, "发文单位最多不能超过200个字符(100个汉字)！"},
        {EdtFileCode, EdtFileCode->text(), 50, "发文号最多不能超过50个字符(25个汉字)！"},
    };
    for (const Limit &l : limits) {
        // Counted in GBK bytes, where a Chinese character takes two: 100 of them make 200 bytes
        // and pass, 101 make 202 and are refused. Surrounding blanks count, as the text is not
        // trimmed.
        if (Gbk::byteLength(l.text) > l.maxBytes) {
            Msg::notice(QString::fromUtf8(l.message));
            l.control->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    return true;
}

int TFormLawFile::ReadOpenIndex() const
{
    // A missing entry reads as "0", and text that is no number gives 0 as well. A negative number
    // is returned as it stands, so callers must check the range.
    bool ok = false;
    const int index = IniFile::readString(m_settingsFile, kSection, kOpenIndex, QStringLiteral("0")).toInt(&ok);
    return ok ? index : 0;
}

void TFormLawFile::WriteOpenIndex(int index)
{
    IniFile::writeString(m_settingsFile, kSection, kOpenIndex, QString::number(index));
}

void TFormLawFile::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the numeric keypad carries the keypad modifier, which is masked out; combined with
    // Ctrl, Shift or Alt the key goes to QDialog instead.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Enter presses the button that has the focus, else the default button "确定".
        if (auto *b = qobject_cast<TRzBitBtn *>(focusWidget())) {
            // With a disabled button the key press is still consumed below and does nothing.
            // QDialog's own handling would not help, as it clicks a default QPushButton and these
            // are tool buttons.
            if (b->isEnabled()) b->click();
        } else if (RzBitBtn2->isEnabled()) {
            RzBitBtn2->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event); // Escape closes with the cancel result
}

void TFormLawFile::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centres the window in the part of the screen not taken by the taskbar, on each show event,
    // so an earlier position is not kept.
    if (const QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
}
