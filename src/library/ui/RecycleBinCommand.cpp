// The recycle bin command and its dialog: the widgets say which entries, RecycleBin does the work.
#include "library/ui/RecycleBinCommand.h"

#include "widgets/Messages.h"
#include "widgets/Styled.h"
#include "storage/Errors.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

// Builds the widgets, connects them and fills the list at the end, since Refresh writes to the
// list, the label and two of the buttons. The connection is held by reference and must outlive the
// dialog.
TFormRecycleBin::TFormRecycleBin(AdoConnection &db, SharedPlace place, QWidget *parent)
    : QDialog(parent), m_db(db), m_place(std::move(place))
{
    setObjectName(QStringLiteral("FormRecycleBin"));
    setWindowTitle(QStringLiteral("回收站"));
    resize(760, 420);
    auto *outer = new QVBoxLayout(this);
    LvwBin = new QTreeWidget(this);
    LvwBin->setObjectName(QStringLiteral("LvwBin"));
    LvwBin->setRootIsDecorated(false);
    LvwBin->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LvwBin->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("原类别"), QStringLiteral("删除时间"),
                             QStringLiteral("删除人"), QStringLiteral("文件数")});
    LvwBin->header()->resizeSection(ColName, 280);
    LvwBin->header()->resizeSection(ColPlace, 170);
    LvwBin->header()->resizeSection(ColDeletedAt, 130);
    // Who deleted is known only on a server.
    LvwBin->setColumnHidden(ColDeletedBy, !m_db.onServer());
    outer->addWidget(LvwBin, 1);
    auto *bar = new QHBoxLayout;
    LblCount = new QLabel(this);
    LblCount->setObjectName(QStringLiteral("LblCount"));
    bar->addWidget(LblCount, 1);
    BtnRestore = new TRzBitBtn(QStringLiteral("恢复"), Artwork::icon(Artwork::Picture::Back), true, this);
    BtnRestore->setObjectName(QStringLiteral("BtnRestore"));
    BtnRestore->setHint(QStringLiteral("把选中的项恢复到原来的类别"));
    BtnEmpty = new TRzBitBtn(QStringLiteral("清空回收站"), Artwork::icon(Artwork::Picture::DeleteDoc), true, this);
    BtnEmpty->setObjectName(QStringLiteral("BtnEmpty"));
    BtnEmpty->setHint(QStringLiteral("永久删除回收站中的所有项"));
    BtnClose = new TRzBitBtn(QStringLiteral("关闭"), Artwork::icon(Artwork::Picture::Cancel), true, this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    for (TRzBitBtn *b : {BtnRestore, BtnEmpty, BtnClose}) {
        b->setMinimumSize(96, 32);
        bar->addWidget(b);
    }
    outer->addLayout(bar);
    connect(BtnRestore, &QToolButton::clicked, this, [this] { Msg::guarded([this] { BtnRestoreClick(); }); });
    connect(BtnEmpty, &QToolButton::clicked, this, [this] { Msg::guarded([this] { BtnEmptyClick(); }); });
    connect(BtnClose, &QToolButton::clicked, this, &QDialog::accept);
    // A double click does not pass through the button, so it also arrives when BtnRestore is
    // disabled; that is why BtnRestoreClick tests the right itself.
    connect(LvwBin, &QTreeWidget::itemDoubleClicked, this, [this] { Msg::guarded([this] { BtnRestoreClick(); }); });
    Refresh();
}

// Rebuilds the list from the bin and then sets the buttons from the rights and the number of
// entries. Clearing the tree deletes its items, so no item pointer may be kept across this call.
void TFormRecycleBin::Refresh()
{
    RecycleBin bin(m_db, m_place->lawDirPath);
    LvwBin->clear();
    const std::vector<RecycleBin::Entry> entries = bin.List();
    for (const RecycleBin::Entry &e : entries) {
        auto *item = new QTreeWidgetItem(LvwBin);
        // The suffix marks a deleted category for the reader only; restoring goes by the id stored
        // below, not by this text.
        item->setText(ColName, e.category ? QStringLiteral("%1（类别）").arg(e.name) : e.name);
        item->setText(ColPlace, e.placeName);
        // Shown in the clerk's own time zone: a time held as 20:05 UTC on 1 March reads 04:05 on 2
        // March at UTC+8.
        item->setText(ColDeletedAt, e.deletedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        item->setText(ColDeletedBy, e.deletedBy);
        item->setText(ColDocuments, QString::number(e.documents));
        item->setData(ColName, Qt::UserRole, e.id);
        item->setData(ColName, Qt::UserRole + 1, e.name);
    }
    if (LvwBin->topLevelItemCount() > 0) LvwBin->setCurrentItem(LvwBin->topLevelItem(0));
    LblCount->setText(entries.empty() ? QStringLiteral("回收站是空的")
                                      : QStringLiteral("共 %1 项，保留 %2 天")
                                            .arg(entries.size())
                                            .arg(RecycleBin::KeptDays(m_place->settingsFile())));
    // What the clerk's role allows: editors restore, the administrator also empties.
    const bool restore = m_place->rights.changeDocuments && !entries.empty();
    // The button needs both the right and an entry, but the hint depends on the right alone, so an
    // empty bin does not tell an editor that he may only read.
    BtnRestore->setEnabled(restore);
    BtnRestore->setHint(m_place->rights.changeDocuments ? QStringLiteral("把选中的项恢复到原来的类别") : LawSql::readerOnlyText());
    const bool mayEmpty = bin.MayEmpty();
    BtnEmpty->setEnabled(mayEmpty && !entries.empty());
    BtnEmpty->setHint(mayEmpty ? QStringLiteral("永久删除回收站中的所有项")
                               : QStringLiteral("只有资料库的管理员才能清空回收站"));
}

// Restores the selected entries one at a time by id, collects the failures, and shows them
// together after the list has been read again.
void TFormRecycleBin::BtnRestoreClick()
{
    const QList<QTreeWidgetItem *> chosen = LvwBin->selectedItems();
    if (chosen.isEmpty() || !m_place->rights.changeDocuments) return;
    RecycleBin bin(m_db, m_place->lawDirPath);
    QStringList problems;
    for (QTreeWidgetItem *item : chosen) {
        // Caught inside the loop, so one entry that cannot be restored does not hold back the
        // others: of three with the second failing, two come back and one message is shown. Only
        // ZError is collected; other exceptions end the loop.
        try {
            bin.Restore(item->data(ColName, Qt::UserRole).toString());
            // Set only after Restore has returned, and not cleared again while the dialog lives,
            // so one success is enough to make the main window reload.
            m_changed = true;
        } catch (const ZError &e) {
            problems << e.message();
        }
    }
    // Must follow the loop, because it deletes the items that the chosen list points to.
    Refresh();
    if (!problems.isEmpty()) Msg::notice(problems.join(QLatin1Char('\n')));
}

// Empties the whole bin whatever is selected, after a question that names the number of entries.
// m_changed is left alone, so emptying by itself does not cause libraryChanged.
void TFormRecycleBin::BtnEmptyClick()
{
    const int count = LvwBin->topLevelItemCount();
    if (count == 0) return;
    if (!Msg::question(RecycleBin::EmptyQuestion(count))) return;
    RecycleBin(m_db, m_place->lawDirPath).Empty();
    Refresh();
}

TRecycleBinCommand::TRecycleBinCommand(AdoConnection &db, SharedPlace place, QObject *parent)
    : QObject(parent), m_db(db), m_place(std::move(place))
{
    setObjectName(QStringLiteral("RecycleBinCommand"));
    BtnBin = new TRzBitBtn(QStringLiteral("回收站"), Artwork::icon(Artwork::Picture::DeleteType), true);
    BtnBin->setObjectName(QStringLiteral("BtnBin"));
    BtnBin->setHint(QStringLiteral("查看删除的文件和类别，恢复或清空"));
    connect(BtnBin, &QToolButton::clicked, this, [this] { Msg::guarded([this] { BtnBinClick(); }); });
}

void TRecycleBinCommand::BtnBinClick()
{
    // The button's window becomes the parent, so the dialog belongs to whichever window the button
    // was placed in.
    TFormRecycleBin dialog(m_db, m_place, BtnBin->window());
    Msg::runModal(&dialog);
    // The dialog's result is not looked at: entries are restored while it is open, so closing it
    // in any way must still report them.
    if (dialog.changedLibrary()) emit libraryChanged();
}
