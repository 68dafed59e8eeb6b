// The document list that reads what it shows (the IDs in the database's order, the rows in blocks
// as they come into view) against the list that held every row: on a library of a few thousand
// documents with names, units, dates, document numbers and states of many kinds, the same rows in
// the same order for every sort of either engine; the selection kept across a refresh; a drag of
// rows from the middle of a sorted list.
#include "TestSupport.h"
#include "app/FrmLawMain.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/DocumentService.h"
#include "library/ListColumns.h"
#include "library/Validity.h"
#include "library/ui/DocumentListPane.h"
#include "library/ui/UiLawListView.h"
#include "search/SearchService.h"
#include "search/ui/SearchCommands.h"
#include "search/ui/frmQuery.h"
#include "search/ui/frmQueryResult.h"
#include "widgets/Messages.h"
#include "storage/LawDatabase.h"

#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QLineEdit>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>
#include <QtTest>
#include <random>

using namespace TestSupport;

namespace {

// Fills a database with generated documents, opens the main window on it, and checks what the
// on-demand list shows against results computed another way. Library does the filling before a
// test calls start(), so the window finds the complete data. For sorting, the other side is a
// second list view fed by eagerRows; for searching, it is a direct call of the search service.
// Tests that change data go through SQL or the drop handler and then compare IDs, because row
// numbers shift when rows go.
constexpr int kDocs = 3000;

struct Library {
    AppFixture f;
    qint64 a = 0, a1 = 0, b = 0;
    Library()
    {
        // The second category lies below the first, which its code shows: "0101" starts with "01".
        // A branch listing of "01" therefore has to include both, while "02" stands apart.
        a = f.addType(0, QStringLiteral("法律"), QStringLiteral("01"));
        a1 = f.addType(a, QStringLiteral("民法"), QStringLiteral("0101"));
        b = f.addType(0, QStringLiteral("行政"), QStringLiteral("02"));
        // Chosen to strain the order: names equal but for case, full-width digits, leading
        // brackets and an empty beginning.
        const QStringList names{"关于印发", "国务院关于", "附件", "abc", "ABC", "Zeta", "2024年", "１２号文", "北京", "安徽",
                                "重庆", "长沙", "〔急〕", "", "条例"};
        // "国务院" stands twice among eight entries, so about a quarter of the documents, some 750,
        // carry exactly this unit. The search test counts on more than 500 hits.
        const QStringList units{"国务院", "国务院办公厅", "财政部", "", "北京市人民政府", "安徽省", "Ministry", "国务院"};
        const QStringList dates{"2024", "202403", "20240305", "", "无日期", "1999", "20240305", "19991231"};
        const QStringList codes{"国发〔%1〕%2号", "国发[%1]%2号", "国发（%1）第%2号", "国办发〔%1〕%2号", "京政发 %2",
                                "", "０%2号", "国发〔%1〕00%2号", "国发〔%1〕%2号之一", "%2"};
        // A fixed seed, and the plain remainder of the generator's numbers below, give the same
        // documents on each run, so a reported difference can be reproduced.
        std::mt19937 rng(32);
        AdoQuery q(f.db());
        // One transaction for thousands of inserts saves a commit per row.
        f.db().inTransaction([&] {
            // The first entry puts documents under no category. The whole library includes them, a
            // branch does not.
            const struct { qint64 id; const char *path, *code; } cats[] = {
                {0, "", ""}, {a, "法律", "01"}, {a1, "法律/民法", "0101"}, {b, "行政", "02"}};
            for (int i = 0; i < kDocs; ++i) {
                const auto &c = cats[rng() % 4];
                // The places are filled with replace() and not arg(), because some patterns have
                // no %1: arg() fills the lowest number present and would put the year into "京政发
                // %2".
                const QString code = QString(codes[rng() % codes.size()])
                                         .replace(QStringLiteral("%1"), QString::number(2000 + rng() % 30))
                                         .replace(QStringLiteral("%2"), QString::number(rng() % 200));
                // The running number at the end makes each file name unique, also where the random
                // parts are equal or empty.
                LawSql::insertDocument(q, {c.id, names[rng() % names.size()] + QString::number(rng() % 500) + QStringLiteral("_%1.Html").arg(i),
                                           QStringLiteral("主题"), units[rng() % units.size()], code,
                                           dates[rng() % dates.size()], QString::fromUtf8(c.path), QString::fromUtf8(c.code)});
            }
            // States of every kind, and a number no state has (read as in force).
            std::uniform_int_distribution<int> pick(1, kDocs);
            // Picks can repeat, and a repeated ID is skipped, so there are at most 400 states. The
            // remaining documents have no row in the table, a case the list must handle too.
            for (int i = 0; i < 400; ++i)
                q.exec(QStringLiteral("insert into LawValidity (ID, State) values (?, ?) on conflict do nothing"),
                       {pick(rng), 1 + i % 4});
        });
    }
};

// The list as it was filled before: every row held, sorted in memory.
std::vector<LawListRow> eagerRows(AdoConnection &db, const QString &code)
{
    // Fetched in one query for all rows. An ID without an entry falls back to InForce further
    // down.
    const QHash<qint64, Validity::State> states = Validity::Service(db).States();
    std::vector<LawListRow> rows;
    for (DocumentService::ListRow &r : DocumentService(db, QString()).ListBranch(code)) {
        rows.push_back({r.fileName, r.callUnit, r.callDate, TMyData{QString(), r.id, QString()}});
        rows.back().code = r.callCode;
        rows.back().validity = states.value(r.id.toLongLong(), Validity::State::InForce);
    }
    return rows;
}

QStringList captions(TLawListView *v)
{
    QStringList out;
    // Asks for one row after another, so in a list that reads blocks this goes through the whole
    // of it.
    for (int r = 0; r < v->count(); ++r) out << v->row(r).caption;
    return out;
}

} // namespace

class TestLazyList : public QObject {
    Q_OBJECT
private slots:
    void keysOrderAsTheListCompares();
    void sameRowsInTheSameOrderForEverySort_data();
    void sameRowsInTheSameOrderForEverySort();
    void selectionStaysAcrossARefresh();
    void dragOfRowsFromTheMiddle();
    void searchResultsReadWhatTheyShow();
    void aSortTheDatabaseCannotGiveIsSaid();
};

void TestLazyList::keysOrderAsTheListCompares()
{
    // The byte keys the database orders by against the comparisons the list made in memory.
    QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
    // Numeric mode compares runs of digits by value, so "附件2" comes before "附件12" although the
    // character 1 sorts before 2.
    collator.setNumericMode(true);
    const QStringList texts{"", "a", "A", "ab", "附件2", "附件12", "附件012", "北京", "安徽", "重庆", "国发〔2024〕2号",
                            "国发[2024]12号", "国发（2024）第3号", "国发〔2024〕02号", "国发 〔2024〕 2号", "１２", "12", "x1y",
                            "x01y", "x1", "号", "〔", "Zeta", "zeta", "条例之一", "国发〔2024〕2号之一", QString(QChar(0x1F600)),
                            "\t", "第", "〕第1"};
    // Each text meets each other in both orders, and itself, so a key that is right in one
    // direction only is caught.
    for (const QString &x : texts)
        for (const QString &y : texts) {
            const int names = collator.compare(x, y);
            const QByteArray kx = ListColumns::NameOrderKey(x), ky = ListColumns::NameOrderKey(y);
            // Equality is checked along with the order: texts that the collator finds equal need
            // equal keys, or the database would separate rows that should tie and be ordered by
            // the next rule.
            QVERIFY2((names < 0) == (kx < ky) && (names == 0) == (kx == ky), qPrintable(x + " | " + y));
            const int codes = ListColumns::CompareCallCodes(x, y);
            const QByteArray cx = ListColumns::CallCodeOrderKey(x), cy = ListColumns::CallCodeOrderKey(y);
            QVERIFY2((codes < 0) == (cx < cy) && (codes == 0) == (cx == cy), qPrintable(x + " || " + y));
        }
}

void TestLazyList::sameRowsInTheSameOrderForEverySort_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("code");
    // The empty code stands for the whole library, and the node is the root of the tree.
    QTest::newRow("whole library") << QStringLiteral("政策法规") << QString();
    QTest::newRow("branch with a sub-category") << QStringLiteral("法律") << QStringLiteral("01");
}

void TestLazyList::sameRowsInTheSameOrderForEverySort()
{
    QFETCH(QString, node);
    QFETCH(QString, code);
    Library lib;
    TFormLawMain *w = lib.f.start();
    QTreeWidgetItem *item = node == QStringLiteral("政策法规") ? w->Tree()->TreeLaw->topLevelItem(0) : findNode(w, node);
    QVERIFY(item);
    w->Tree()->TreeLaw->setCurrentItem(item);
    TLawListView *lazy = w->List()->LvwLaw;
    // Makes sure the list under test really reads on demand; otherwise two lists held in memory
    // would be compared and agree without proving anything.
    QVERIFY(lazy->lawModel()->reading());
    TLawListView eager;
    eager.setHeaderSorting(true);
    eager.setRows(eagerRows(lib.f.db(), code));
    // All 3000 documents for the root. The branch takes two of four equally likely categories,
    // about 1500, so 1000 is a bound with room to spare.
    QVERIFY(eager.count() > (code.isEmpty() ? kDocs - 1 : 1000));
    QCOMPARE(lazy->count(), eager.count());
    QCOMPARE(lazy->rowIds(), eager.rowIds());
    // Every column: ascending, descending, back to the stored order.
    for (int column = 0; column < LawListColumn::Count; ++column)
        for (int click = 0; click < 3; ++click) {
            // Both lists get the same clicks and must go through the same three states. The IDs
            // are compared over the full length, so rows with equal values have to stand in the
            // same order too.
            lazy->sortByHeader(column);
            eager.sortByHeader(column);
            QCOMPARE(lazy->sortColumn(), eager.sortColumn());
            const QStringList l = lazy->rowIds(), e = eager.rowIds();
            if (l != e) {
                // Finds the first row that differs, so the failure names its ID and cell text on
                // both sides instead of two long lists.
                int at = 0;
                while (at < l.size() && l[at] == e[at]) ++at;
                QFAIL(qPrintable(QStringLiteral("column %1, click %2: row %3 differs: %4 / %5 (%6 / %7)")
                                     .arg(column).arg(click).arg(at).arg(l.value(at), e.value(at),
                                          lazy->lawModel()->cellText(lazy->row(at), column),
                                          eager.lawModel()->cellText(eager.row(at), column))));
            }
            // What a row shows is the row's own, read in its block.
            for (int r : {0, eager.count() / 2, eager.count() - 1})
                for (int c = 0; c < LawListColumn::Count; ++c)
                    QCOMPARE(lazy->lawModel()->index(r, c).data().toString(), eager.lawModel()->index(r, c).data().toString());
        }
    // After the third click on the last column both lists are back in stored order; now the
    // captions of all rows are compared, not just the samples above.
    QCOMPARE(captions(lazy), captions(&eager));
}

void TestLazyList::selectionStaysAcrossARefresh()
{
    Library lib;
    TFormLawMain *w = lib.f.start();
    w->Tree()->TreeLaw->setCurrentItem(w->Tree()->TreeLaw->topLevelItem(0));
    TLawListView *list = w->List()->LvwLaw;
    list->sortByHeader(LawListColumn::Name);
    const int n = list->count();
    // Two neighbours in the middle and one row near either end, so the selection spans rows that
    // are far apart.
    const QList<int> chosen{10, n / 2, n / 2 + 1, n - 5};
    // Sets the current row as well as the selection; the loop after it adds the other rows, and
    // the current row is checked by its ID after the refresh.
    list->selectOnly(chosen[1]);
    for (int r : chosen) list->setRowSelected(r, true);
    QStringList ids;
    for (int r : chosen) ids << list->row(r).data.RowId;
    const QString current = list->row(chosen[1]).data.RowId;
    // Another clerk deletes a row above them and one of them; the list is read again.
    const QString gone = list->row(3).data.RowId, goneChosen = ids[2];
    // Deleted directly in the database, so the window knows nothing of it until the tree is
    // refreshed.
    lib.f.sql(QStringLiteral("delete from LawInfo where ID in (?, ?)"), {gone.toLongLong(), goneChosen.toLongLong()});
    w->Tree()->RefreshTree(true);
    QCOMPARE(list->count(), n - 2);
    QCOMPARE(list->sortColumn(), int(LawListColumn::Name));
    QStringList after;
    for (int r : list->selectedRows()) after << list->row(r).data.RowId;
    ids.removeAll(goneChosen);
    // The surviving IDs in row order. Keeping row numbers instead of IDs would select the
    // neighbours of the right documents.
    QCOMPARE(after, ids);
    QCOMPARE(list->row(list->currentIndex().row()).data.RowId, current);
    QCOMPARE(list->selectedRows().first(), 9); // one row above it went
    // Another category drops the selection.
    w->Tree()->TreeLaw->setCurrentItem(findNode(w, "行政"));
    QCOMPARE(list->selectedCount(), 0);
}

void TestLazyList::dragOfRowsFromTheMiddle()
{
    Library lib;
    TFormLawMain *w = lib.f.start();
    w->Tree()->TreeLaw->setCurrentItem(findNode(w, "法律"));
    TLawListView *list = w->List()->LvwLaw;
    list->sortByHeader(LawListColumn::Code);
    const int n = list->count();
    // Rows far from the first block, scrolled to as the user would.
    const QList<int> rows{n / 2 - 1, n / 2, n / 2 + 1};
    list->scrollTo(list->lawModel()->index(n / 2, 0));
    list->selectOnly(rows[0]);
    // The first of the three is selected already; selecting it again must leave it so.
    for (int r : rows) list->setRowSelected(r, true);
    QStringList ids, names;
    for (int r : rows) {
        const LawListRow row = list->row(r);
        ids << row.data.RowId;
        names << row.caption;
        // Their files, where the rows say they are.
        const QString file = DocumentService(lib.f.db(), lib.f.lawDir()).DocumentFile(row.data.RowId);
        QVERIFY(!file.isEmpty());
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("<html><body>x</body></html>");
    }
    // These three steps stand in for the mouse: the list prepares the drag, the tree is told that
    // documents are being dragged, and then the drop is handled.
    w->List()->LvwLawDragOver();
    w->Tree()->LawDragging = true;
    w->Tree()->TreeLawDragDrop(findNode(w, "行政"));
    QVERIFY2(lib.f.seam.shown.isEmpty(), qPrintable(lib.f.seam.shown.value(0).text));
    // Asks the database itself, so the move is confirmed independently of what the window shows.
    const QList<QStringList> moved = lib.f.rows(QStringLiteral("select ID from LawInfo where ParentID = ? and ID in (?, ?, ?) order by ID"),
                                                {lib.b, ids[0].toLongLong(), ids[1].toLongLong(), ids[2].toLongLong()});
    QCOMPARE(moved.size(), 3);
    for (const QString &name : names) QVERIFY(QFile::exists(lib.f.lawDir() + QStringLiteral("/行政/") + name));
    // The list is read again: the three are gone from it, the rest stay in the chosen order.
    QCOMPARE(list->count(), n - 3);
    // Looked up by ID, where -1 means not in the list; row numbers would now belong to other
    // documents.
    for (const QString &id : ids) QCOMPARE(list->lawModel()->rowOfId(id), -1);
    QCOMPARE(list->sortColumn(), int(LawListColumn::Code));
}

void TestLazyList::searchResultsReadWhatTheyShow()
{
    Library lib;
    TFormLawMain *w = lib.f.start();
    SearchConditions c;
    c.byUnit = true;
    c.unitText = QStringLiteral("国务院");
    // The expected hits, in order, from the same condition that the hook enters in the query form
    // below.
    const std::vector<SearchHit> eager = SearchService(lib.f.db(), lib.f.lawDir()).GeneralSearch(c);
    QVERIFY(eager.size() > 500);
    QStringList ids, names;
    for (const SearchHit &h : eager) {
        ids << h.id;
        names << h.fileName;
    }
    QStringList shownIds, shownNames;
    bool seen = false, reading = false;
    int first = -1;
    // Called once for each dialog the search opens: the query form is filled in and accepted, then
    // the result form is read while it is open and closed.
    Msg::setModalHook([&](QDialog *d) -> int {
        if (auto *q = qobject_cast<TFormQuery *>(d)) {
            q->RzCheckBox2->setChecked(true);
            q->EdtCallUnit->setText(QStringLiteral("国务院"));
            return QDialog::Accepted;
        }
        if (auto *r = qobject_cast<TFormQueryResult *>(d)) {
            seen = true;
            reading = r->LvwLaw->lawModel()->reading();
            shownIds = r->HitIds();
            // From the end first: blocks far from the first are read as they are asked for.
            for (int i = r->LvwLaw->count() - 1; i >= 0; --i) shownNames.prepend(r->LvwLaw->row(i).caption);
            first = r->LvwLaw->firstSelected();
        }
        return QDialog::Rejected;
    });
    w->Search()->RzBitBtn12Click();
    // The hook refers to locals of this test and has to be removed before they go.
    Msg::setModalHook({});
    QVERIFY(seen);
    QVERIFY(reading);
    QCOMPARE(first, 0);
    QCOMPARE(shownIds, ids);
    QCOMPARE(shownNames, names);
}

void TestLazyList::aSortTheDatabaseCannotGiveIsSaid()
{
    Library lib;
    TFormLawMain *w = lib.f.start();
    w->Tree()->TreeLaw->setCurrentItem(findNode(w, "法律"));
    TLawListView *list = w->List()->LvwLaw;
    const QStringList before = list->rowIds();
    // With its table renamed, the database cannot answer the sort; this brings about a real error
    // without touching a document.
    lib.f.sql(QStringLiteral("alter table LawInfo rename to LawInfoAway"));
    emit list->header()->sectionClicked(LawListColumn::Name); // the clerk's click
    // Renamed back before the checks, since reading the list needs the table again.
    lib.f.sql(QStringLiteral("alter table LawInfoAway rename to LawInfo"));
    QCOMPARE(lib.f.seam.shown.size(), 1);
    QCOMPARE(lib.f.seam.shown[0].icon, Msg::Icon::Error);
    // No column is marked as sorted: the header must not claim an order that the rows do not have.
    QCOMPARE(list->sortColumn(), -1);
    QCOMPARE(list->rowIds(), before);
    // The next click sorts.
    emit list->header()->sectionClicked(LawListColumn::Name);
    QCOMPARE(list->sortColumn(), int(LawListColumn::Name));
    QCOMPARE(list->count(), before.size());
}

ZELVORA_GUI_TEST_MAIN_BOTH_ENGINES(TestLazyList)
#include "tst_lazylist.moc"
