// The change record command and its dialog: the widgets say the filter, ChangeLog reads the record.
#include "library/ui/ChangeLogCommand.h"

#include "widgets/Messages.h"
#include "widgets/Styled.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The lowest date of both day fields stands for "no bound". filter() takes only later dates, so
// the earliest day that can be a real bound is 2000-01-02.
const QDate kNoBound(2000, 1, 1);

// The minimum, the starting date and the test in filter() must all use kNoBound; with different
// values a field could read as unlimited and still filter, or the other way round.
QDateEdit *makeDay(QWidget *parent, const char *name)
{
    auto *e = new QDateEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    e->setCalendarPopup(true);
    e->setMinimumDate(kNoBound);
    // Qt shows this text instead of the date while the date equals the minimum.
    e->setSpecialValueText(QStringLiteral("不限"));
    e->setDate(kNoBound);
    return e;
}

// The clerk filter's entry for the changes of an unknown user.
constexpr int kUnknownLoginRole = Qt::UserRole + 1;

} // namespace

// An empty documentId shows the record of the whole library, any other the history of that one
// document. The filters are filled before their signals are connected: adding the first entry to a
// combo box changes its index, which would otherwise run Refresh before the list exists.
TFormChangeLog::TFormChangeLog(AdoConnection &db, const QString &documentId, const QString &caption, QWidget *parent)
    : QDialog(parent), m_db(db), m_documentId(documentId)
{
    setObjectName(QStringLiteral("FormChangeLog"));
    setWindowTitle(caption.isEmpty() ? QStringLiteral("变更记录") : caption);
    resize(820, 480);
    auto *outer = new QVBoxLayout(this);

    ChangeLog log(m_db);
    auto *filters = new QHBoxLayout;
    CmbLogin = new QComboBox(this);
    CmbLogin->setObjectName(QStringLiteral("CmbLogin"));
    // The empty data becomes an empty login in filter(), the same as for the unknown user's entry
    // below; only kUnknownLoginRole tells the two apart.
    CmbLogin->addItem(QStringLiteral("（全部）"), QString());
    for (const QString &l : log.Logins()) CmbLogin->addItem(l, l);
    // Changes another program made on a library file: their user is not known.
    if (log.HasUnknownLogins()) {
        CmbLogin->addItem(ChangeLog::UnknownLoginText(), QString());
        // The entry just added is the last one, hence count() - 1.
        CmbLogin->setItemData(CmbLogin->count() - 1, true, kUnknownLoginRole);
    }
    EdtFrom = makeDay(this, "EdtFrom");
    EdtTo = makeDay(this, "EdtTo");
    // Made for a single document as well, because filter() reads it every time. It is then hidden
    // and holds only this first entry, so the category stays empty.
    CmbCategory = new QComboBox(this);
    CmbCategory->setObjectName(QStringLiteral("CmbCategory"));
    CmbCategory->addItem(QStringLiteral("（全部）"), QString());
    if (m_documentId.isEmpty())
        for (const auto &[id, name] : log.Categories()) CmbCategory->addItem(name, id);
    // The buddy makes the label's "&" letter work: Alt+U moves to the user box.
    const auto label = [this](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    filters->addWidget(label(QStringLiteral("用户(&U)："), CmbLogin));
    filters->addWidget(CmbLogin, 1);
    filters->addWidget(label(QStringLiteral("从(&F)："), EdtFrom));
    filters->addWidget(EdtFrom);
    filters->addWidget(label(QStringLiteral("到(&T)："), EdtTo));
    filters->addWidget(EdtTo);
    auto *categoryLabel = label(QStringLiteral("类别(&C)："), CmbCategory);
    filters->addWidget(categoryLabel);
    filters->addWidget(CmbCategory, 1);
    // A document's history needs no category.
    categoryLabel->setVisible(m_documentId.isEmpty());
    CmbCategory->setVisible(m_documentId.isEmpty());
    outer->addLayout(filters);

    LvwChanges = new QTreeWidget(this);
    LvwChanges->setObjectName(QStringLiteral("LvwChanges"));
    LvwChanges->setRootIsDecorated(false);
    // Lets Qt measure one row instead of each, which matters for a long record; it holds only
    // while all rows have the same height.
    LvwChanges->setUniformRowHeights(true);
    LvwChanges->setHeaderLabels({QStringLiteral("时间"), QStringLiteral("用户"), QStringLiteral("操作"), QStringLiteral("内容")});
    LvwChanges->header()->resizeSection(0, 150);
    LvwChanges->header()->resizeSection(1, 110);
    LvwChanges->header()->resizeSection(2, 120);
    outer->addWidget(LvwChanges, 1);

    auto *bar = new QHBoxLayout;
    LblCount = new QLabel(this);
    LblCount->setObjectName(QStringLiteral("LblCount"));
    bar->addWidget(LblCount, 1);
    BtnExport = new TRzBitBtn(QStringLiteral("导出"), Artwork::icon(Artwork::Picture::Print), true, this);
    BtnExport->setObjectName(QStringLiteral("BtnExport"));
    BtnExport->setHint(QStringLiteral("把列出的变更写成 CSV 文件"));
    BtnClose = new TRzBitBtn(QStringLiteral("关闭"), Artwork::icon(Artwork::Picture::Cancel), true, this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    bar->addWidget(BtnExport);
    bar->addWidget(BtnClose);
    outer->addLayout(bar);

    // Takes no arguments, so the one lambda fits both the index and the date signals.
    const auto refresh = [this] { Msg::guarded([this] { Refresh(); }); };
    connect(CmbLogin, &QComboBox::currentIndexChanged, this, refresh);
    connect(CmbCategory, &QComboBox::currentIndexChanged, this, refresh);
    connect(EdtFrom, &QDateEdit::dateChanged, this, refresh);
    connect(EdtTo, &QDateEdit::dateChanged, this, refresh);
    connect(BtnExport, &QToolButton::clicked, this, [this] { Msg::guarded([this] { BtnExportClick(); }); });
    connect(BtnClose, &QToolButton::clicked, this, &QDialog::accept);
    // The first filling, called without Msg::guarded: an exception leaves the constructor and the
    // dialog does not open. From the command's button, the guard around the click is the one that
    // gets it.
    Refresh();
}

// A field left at its lowest date leaves its bound unset. From 2024-03-01 with an untouched second
// field gives `from` alone, with no upper end.
ChangeLog::Filter TFormChangeLog::filter() const
{
    ChangeLog::Filter f;
    f.login = CmbLogin->currentData().toString();
    // Entries without this role give an invalid QVariant, which reads as false.
    f.unknownLogin = CmbLogin->currentData(kUnknownLoginRole).toBool();
    if (EdtFrom->date() > kNoBound) f.from = EdtFrom->date();
    if (EdtTo->date() > kNoBound) f.to = EdtTo->date();
    f.categoryId = CmbCategory->currentData().toString();
    f.documentId = m_documentId;
    return f;
}

// m_entries is the one source for the rows, the count and the export, so the file holds what is
// listed without a second read.
void TFormChangeLog::Refresh()
{
    // Read before the list is cleared: if List throws, the old rows and m_entries stay and still
    // match each other.
    m_entries = ChangeLog(m_db).List(filter());
    LvwChanges->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(int(m_entries.size()));
    for (const ChangeLog::Entry &e : m_entries) {
        auto *item = new QTreeWidgetItem({e.at, e.login, e.what, e.changes});
        // The full text is at hand when the column is too narrow for it.
        item->setToolTip(3, e.changes);
        items << item;
    }
    // The tree owns the items from here on, and the next clear() deletes them.
    LvwChanges->addTopLevelItems(items);
    LblCount->setText(QStringLiteral("共 %1 条变更").arg(m_entries.size()));
    BtnExport->setEnabled(!m_entries.empty());
}

// Writes the entries last read to a path already chosen and asks nothing, so it can be used
// without the file dialog.
void TFormChangeLog::ExportTo(const QString &file)
{
    ChangeLog::Export(m_entries, file);
}

// The notice comes after ExportTo has returned; an exception from it skips the notice and goes to
// the guard around the click.
void TFormChangeLog::BtnExportClick()
{
    if (m_entries.empty()) return;
    QFileDialog dialog(this, QStringLiteral("导出变更记录"));
    dialog.setObjectName(QStringLiteral("ExportDialog"));
    dialog.setOptions(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("CSV 文件 (*.csv)")});
    dialog.selectFile(QStringLiteral("变更记录.csv"));
    if (Msg::runModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    QString path = dialog.selectedFiles().first();
    // "list" becomes "list.csv", while "list.CSV" stays as typed.
    if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) path += QStringLiteral(".csv");
    ExportTo(path);
    // The path is filled in last, so a "%1" inside a folder name is not taken for a placeholder.
    Msg::notice(QStringLiteral("已将 %1 条变更导出到“%2”。").arg(m_entries.size()).arg(QDir::toNativeSeparators(path)));
}

TChangeLogCommand::TChangeLogCommand(AdoConnection &db, SharedPlace place, QObject *parent)
    : QObject(parent), m_db(db), m_place(std::move(place))
{
    setObjectName(QStringLiteral("ChangeLogCommand"));
    BtnChangeLog = new TRzBitBtn(QStringLiteral("变更记录"), Artwork::icon(Artwork::Picture::ModifyDoc), true);
    BtnChangeLog->setObjectName(QStringLiteral("BtnChangeLog"));
    BtnChangeLog->setHint(QStringLiteral("谁在什么时候改了资料库的什么"));
    // With `this` as the context object, the connection ends when the command is destroyed, even
    // if the button outlives it.
    connect(BtnChangeLog, &QToolButton::clicked, this, [this] { Msg::guarded([this] { BtnChangeLogClick(); }); });
}

void TChangeLogCommand::ApplyCatalogue()
{
    // The button stays usable on a file, so that a click says where the record is kept.
    BtnChangeLog->setHint(ChangeLog(m_db).kept() ? QStringLiteral("谁在什么时候改了资料库的什么") : ChangeLog::NotKeptText());
}

// Asks kept() anew rather than relying on the hint, which is only as fresh as the last
// ApplyCatalogue.
void TChangeLogCommand::BtnChangeLogClick()
{
    if (!ChangeLog(m_db).kept()) {
        Msg::notice(ChangeLog::NotKeptText());
        return;
    }
    // The empty ID and caption give the record of the whole library, with the category filter and
    // the general title. The parent is looked up at the click, so it is the window the button
    // stands in by then.
    TFormChangeLog dlg(m_db, QString(), QString(), BtnChangeLog->window());
    Msg::runModal(&dlg);
}
