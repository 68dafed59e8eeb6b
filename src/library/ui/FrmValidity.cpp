/*
 * Edits a validity record and offers links to related documents. The list of possible changers is
 * queried again from the catalogue whenever the filter text changes, so the choice is held in
 * m_chosen and not in the list; setRecord puts it there, the selection handler updates it and
 * record() reads it back. Opening a link stores its id in m_open and closes the dialog with the
 * cancel result, after which the caller asks linkToOpen().
 */
#include "library/ui/FrmValidity.h"

#include "widgets/Styled.h"
#include "library/DateText.h"
#include "library/ui/UiMaskDateEdit.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Marks the list's closing line that is no document.
constexpr int kNotADocument = Qt::UserRole + 1;

// The number follows in fullwidth parentheses; without one the name stands alone, so no empty pair
// appears.
QString choiceText(const QString &fileName, const QString &callCode)
{
    return callCode.isEmpty() ? fileName : fileName + QStringLiteral("（") + callCode + QStringLiteral("）");
}

} // namespace

// The connection is kept as a reference and used for each refill of the list, so it must outlive
// the dialog.
TFormValidity::TFormValidity(const QString &caption, AdoConnection &db, QStringList excluded, QWidget *parent)
    : QDialog(parent), m_db(db), m_excluded(std::move(excluded))
{
    setObjectName(QStringLiteral("FormValidity"));
    setWindowTitle(caption);
    setFont(songFont());
    setModal(true);
    fillBackground(this, Palette::Dialog);
    resize(520, 460);

    auto *outer = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    outer->addLayout(form);
    CmbState = new QComboBox(this);
    CmbState->setObjectName(QStringLiteral("CmbState"));
    // Each entry carries its state's number as data, which setRecord and record() use instead of
    // the row. The states must therefore run from 0 to kStateCount - 1 without gaps.
    for (int i = 0; i < Validity::kStateCount; ++i) CmbState->addItem(Validity::StateText(Validity::State(i)), i);
    CmbState->setAccessibleName(QStringLiteral("时效性"));
    form->addRow(QStringLiteral("时效性(&S)："), CmbState);
    EdtSince = new TMaskDateEdit(this);
    EdtSince->setObjectName(QStringLiteral("EdtSince"));
    EdtSince->setDateText(DateText::emptyDate());
    EdtSince->setAccessibleName(QStringLiteral("自此日期起"));
    EdtSince->setFixedWidth(110);
    form->addRow(QStringLiteral("自此日期起(&D)："), EdtSince);
    connect(EdtSince, &TMaskDateEdit::exited, this, [this] { EdtSince->applyRule(DateText::NormalizeMaskDate); });

    EdtFilter = new QLineEdit(this);
    EdtFilter->setObjectName(QStringLiteral("EdtFilter"));
    EdtFilter->setPlaceholderText(QStringLiteral("输入名称或发文号的一部分"));
    EdtFilter->setAccessibleName(QStringLiteral("查找修改或废止它的文件"));
    form->addRow(QStringLiteral("修改或废止它的文件(&F)："), EdtFilter);
    LstDocuments = new QListWidget(this);
    LstDocuments->setObjectName(QStringLiteral("LstDocuments"));
    LstDocuments->setAccessibleName(QStringLiteral("修改或废止它的文件"));
    outer->addWidget(LstDocuments, 2);
    connect(EdtFilter, &QLineEdit::textChanged, this, [this] { fillDocuments(); });
    // A null item and the closing hint line leave the choice unchanged. The entry "（无）" carries an
    // empty id, so selecting it clears the choice.
    connect(LstDocuments, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (item && !item->data(kNotADocument).toBool()) m_chosen = item->data(Qt::UserRole).toString();
    });

    auto *linkLabel = new QLabel(QStringLiteral("相关文件(&L)："), this);
    linkLabel->setObjectName(QStringLiteral("LblLinks"));
    outer->addWidget(linkLabel);
    LstLinks = new QListWidget(this);
    LstLinks->setObjectName(QStringLiteral("LstLinks"));
    LstLinks->setAccessibleName(QStringLiteral("相关文件"));
    linkLabel->setBuddy(LstLinks);
    outer->addWidget(LstLinks, 1);

    auto *buttons = new QHBoxLayout;
    outer->addLayout(buttons);
    BtnOpenLink = new TRzBitBtn(QStringLiteral("打开相关文件"), Artwork::icon(Artwork::Picture::OpenDoc), true, this);
    BtnOpenLink->setObjectName(QStringLiteral("BtnOpenLink"));
    BtnOpenLink->setHint(QStringLiteral("关闭本窗口，打开选中的相关文件"));
    buttons->addWidget(BtnOpenLink);
    buttons->addStretch(1);
    BtnOk = new TRzBitBtn(QStringLiteral("确定"), Artwork::icon(Artwork::Picture::Ok), true, this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnCancel = new TRzBitBtn(QStringLiteral("取消"), Artwork::icon(Artwork::Picture::Cancel), true, this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    connect(BtnOk, &QToolButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QToolButton::clicked, this, &QDialog::reject);
    // m_open is set before reject() so that it is ready when the caller regains control. Without a
    // selected link nothing happens and the dialog stays open.
    const auto openLink = [this] {
        if (QListWidgetItem *item = LstLinks->currentItem()) {
            m_open = item->data(Qt::UserRole).toString();
            reject();
        }
    };
    connect(BtnOpenLink, &QToolButton::clicked, this, openLink);
    connect(LstLinks, &QListWidget::itemActivated, this, openLink);
    // Called with no links to hide the link area until the caller supplies some; both calls need
    // the widgets created above.
    setLinks({}, {});
    fillDocuments();
}

void TFormValidity::fillDocuments()
{
    const QString filter = EdtFilter->text().trimmed();
    Validity::Service service(m_db);
    // Returns at most kShown documents, leaves out the excluded ones and reports in `more` whether
    // others matched.
    const Validity::Service::Candidates found = service.Find(filter, m_excluded, kShown);
    LstDocuments->clear();
    auto *none = new QListWidgetItem(QStringLiteral("（无）"), LstDocuments);
    none->setData(Qt::UserRole, QString());
    QListWidgetItem *current = none;
    // Adds one document and remembers its item if it is the chosen one; without a match, "（无）"
    // remains the current entry.
    const auto add = [this, &current](const Validity::Link &c) {
        auto *item = new QListWidgetItem(choiceText(c.fileName, c.callCode), LstDocuments);
        item->setData(Qt::UserRole, c.id);
        if (c.id == m_chosen) current = item;
    };
    // The chosen changer stays in the list whatever the filter shows, so it stays chosen.
    if (!m_chosen.isEmpty()
        && std::none_of(found.documents.cbegin(), found.documents.cend(), [this](const Validity::Link &c) { return c.id == m_chosen; })) {
        // Looked up by id, since the filter or the page limit may have left it out. An empty id in
        // the answer means it was not found, and no row is added.
        const Validity::Link chosen = service.Document(m_chosen);
        if (!chosen.id.isEmpty()) add(chosen);
    }
    for (const Validity::Link &c : found.documents) add(c);
    if (found.more) {
        auto *more = new QListWidgetItem(QStringLiteral("只显示前 %1 个，请输入更多文字缩小范围").arg(kShown), LstDocuments);
        // The hint line cannot be selected, and the mark makes the selection handler ignore it
        // should it become current.
        more->setData(kNotADocument, true);
        more->setFlags(Qt::NoItemFlags);
    }
    // setCurrentItem triggers the selection handler. If the chosen document could not be found,
    // "（无）" becomes current and the handler would empty m_chosen, so the id is saved and put back;
    // refilling the list does not lose the choice.
    const QString chosen = m_chosen;
    LstDocuments->setCurrentItem(current);
    m_chosen = chosen;
}

void TFormValidity::setRecord(const Validity::Record &record)
{
    CmbState->setCurrentIndex(CmbState->findData(int(record.state)));
    EdtSince->setDateText(record.since.isEmpty() ? DateText::emptyDate() : DateText::DbDateToMaskText(record.since));
    // Must be set before fillDocuments, which reads it to add the changer to the list and select
    // it.
    m_chosen = record.changedBy;
    fillDocuments();
}

Validity::Record TFormValidity::record() const
{
    Validity::Record r;
    r.state = Validity::StateFrom(CmbState->currentData().toInt());
    r.since = DateText::MaskDateToDb(EdtSince->dateText());
    // Taken from m_chosen, not from the current row, which may show "（无）" for a changer that was
    // not found.
    r.changedBy = m_chosen;
    return r;
}

void TFormValidity::setLinks(const std::vector<Validity::Link> &changedBy, const std::vector<Validity::Link> &changes)
{
    // Replaces earlier links. Documents that changed this one come first, followed by those it
    // changed.
    LstLinks->clear();
    for (const Validity::Link &l : changedBy) {
        auto *item = new QListWidgetItem(QStringLiteral("修改或废止它的：《") + choiceText(l.fileName, l.callCode) + QStringLiteral("》"), LstLinks);
        item->setData(Qt::UserRole, l.id);
    }
    for (const Validity::Link &l : changes) {
        // The wording depends on the state of the link: a repealed document reads "它废止的：《…》", one
        // in another state "它修改的：《…》".
        auto *item = new QListWidgetItem(QStringLiteral("它") + (l.state == Validity::State::Repealed ? QStringLiteral("废止的") : QStringLiteral("修改的"))
                                             + QStringLiteral("：《") + choiceText(l.fileName, l.callCode) + QStringLiteral("》"),
                                         LstLinks);
        item->setData(Qt::UserRole, l.id);
    }
    const bool any = LstLinks->count() > 0;
    LstLinks->setVisible(any);
    BtnOpenLink->setVisible(any);
    // The label is no member and is found by the object name given in the constructor; the two
    // names must stay the same or the label will not follow the list.
    if (QWidget *label = findChild<QWidget *>(QStringLiteral("LblLinks"))) label->setVisible(any);
    // Selecting the first link gives the open button a target at once.
    if (any) LstLinks->setCurrentRow(0);
}
