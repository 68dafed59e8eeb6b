// Whether documents are in force: the state set through the 修改 dialog and for several documents
// from the list's menu, the list's column and grey rows, the search that leaves out what does not
// apply, the links between a document and the one that changed it, and a deleted changer; on a
// library file and on the server.
#include "TestSupport.h"
#include "app/FrmLawMain.h"
#include "library/Validity.h"
#include "library/ui/DocumentListPane.h"
#include "library/ui/FrmLawFile.h"
#include "library/ui/FrmValidity.h"
#include "library/ui/UiLawListView.h"
#include "search/SearchService.h"
#include "search/ui/frmQuery.h"

#include "widgets/Styled.h"
#include "library/ui/UiMaskDateEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::AppFixture;
using TestSupport::listCaptions;
using Validity::State;

namespace {

// 国家法律 with an old regulation, its successor and a third document.
struct Library {
    AppFixture f;
    // IDs of the rows, filled in by the constructor. The tests turn them into text for the service
    // and compare them with what the tables hold.
    qint64 a = 0, oldRule = 0, newRule = 0, other = 0;
    Library()
    {
        a = f.addType(0, "国家法律", "01");
        oldRule = f.addDoc(a, "旧办法.txt", "国家法律", "01", "国务院", "20100101");
        newRule = f.addDoc(a, "新办法.txt", "国家法律", "01", "国务院", "20240301");
        other = f.addDoc(a, "通知.txt", "国家法律", "01", "财政部", "20230505");
        for (const char *name : {"旧办法.txt", "新办法.txt", "通知.txt"})
            TestSupport::writeFile(f.lawDir() + "/国家法律/" + name, "正文");
    }
};

// Searches the rows from the top for an exact caption, giving the first match or -1. Callers that
// select by the result don't check it, so the caption must be one the fixture added.
int rowOf(TLawListView *list, const QString &caption)
{
    for (int r = 0; r < list->count(); ++r)
        if (list->row(r).caption == caption) return r;
    return -1;
}

QString stateCell(TLawListView *list, const QString &caption)
{
    // A missing row gives "?", which equals no state's text, so the comparison fails with a
    // readable value instead of asking the model for row -1.
    const int r = rowOf(list, caption);
    return r < 0 ? QString("?") : list->model()->index(r, LawListColumn::State).data().toString();
}

// Answers the validity dialog: state, date and changer's file name (empty: none).
std::function<int(QDialog *)> answerValidity(State state, const QString &since, const QString &changer, int *seen = nullptr)
{
    // Captures by value, because the function is called long after this one has returned. Only the
    // pointer seen is copied, so the counter it points to must live as long as the hook.
    return [=](QDialog *d) {
        auto *v = qobject_cast<TFormValidity *>(d);
        if (!v) return int(QDialog::Rejected);
        if (seen) ++*seen;
        // Looked up by the state's number stored as item data, so the answer doesn't depend on the
        // order of the entries.
        v->CmbState->setCurrentIndex(v->CmbState->findData(int(state)));
        v->EdtSince->setDateText(since);
        // Row 0 is "（无）", taken when changer is empty. Otherwise the start of the text is
        // compared, because a row can carry the document's number after its name, as in
        // "办法299.txt（财发〔2024〕299号）". The loop doesn't stop at a match: with several, the last one
        // stays current.
        for (int i = 0; i < v->LstDocuments->count(); ++i)
            if (changer.isEmpty() ? i == 0 : v->LstDocuments->item(i)->text().startsWith(changer))
                v->LstDocuments->setCurrentRow(i);
        return int(QDialog::Accepted);
    };
}

// A library of a few hundred documents to choose a changer from: 办法1..300 numbered
// 财发〔2024〕N号, and three whose names try the filter's letter case and LIKE's wildcards.
struct BigLibrary {
    AppFixture f;
    // Index and number differ by one: ids[0] is 办法1 and ids[298] is 办法299. The three special
    // documents are not in it, so the library holds 303 documents in all.
    std::vector<qint64> ids; // by ID, the numbered ones first
    qint64 literal = 0, lookalike = 0, latin = 0;
    BigLibrary()
    {
        const qint64 a = f.addType(0, "国家法律", "01");
        for (int i = 1; i <= 300; ++i) {
            ids.push_back(f.addDoc(a, QString("办法%1.txt").arg(i), "国家法律", "01"));
            // The number is written straight into the row just added, whose ID is ids.back(); the
            // filter must find documents by this column as well as by name.
            f.sql("update LawInfo set CallCode = ? where ID = ?", {QString("财发〔2024〕%1号").arg(i), ids.back()});
        }
        // This name and the next are a pair. Taken as a LIKE pattern, "100%_" would match both;
        // taken literally, it is found in this one alone.
        literal = f.addDoc(a, "完成率100%_统计.txt", "国家法律", "01");
        lookalike = f.addDoc(a, "完成率100X1统计.txt", "国家法律", "01");
        latin = f.addDoc(a, "ABC管理条例.txt", "国家法律", "01");
    }
};

// Keeps the order of the result, so that the caller can check the sorting as well as the members.
QStringList documentIds(const Validity::Service::Candidates &found)
{
    QStringList out;
    for (const Validity::Link &l : found.documents) out << l.id;
    return out;
}

} // namespace

// Each test builds its own library, so none depends on rows left by another. Dialogs are answered
// by a function given to Msg::setModalHook, which has to be set before the click or trigger that
// opens them, since the results are checked as soon as that call returns.
class TestValidity : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function, also after one that failed halfway. The hooks
    // hold references to the test's local variables, so none may stay set for the next test.
    void cleanup() { Msg::setModalHook({}); }

    // Being in force is the absence of a row: Of answers InForce for a document without one, and
    // States lists nothing.
    void newAndOldDocumentsAreInForce()
    {
        Library lib;
        Validity::Service service(lib.f.db());
        QCOMPARE(service.Of(QString::number(lib.oldRule)).state, State::InForce);
        QVERIFY(service.States().isEmpty());
        TFormLawMain *w = lib.f.start();
        QCOMPARE(w->List()->LvwLaw->model()->headerData(LawListColumn::State, Qt::Horizontal).toString(), QString("时效性"));
        QCOMPARE(stateCell(w->List()->LvwLaw, "旧办法.txt"), QString("现行有效"));
        // The seed's tables are untouched: the state lives in a table of its own.
        QVERIFY(lib.f.rows("select * from LawValidity").isEmpty());
    }

    void repealThroughTheModifyDialog()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        TLawListView *list = w->List()->LvwLaw;
        list->selectOnly(rowOf(list, "旧办法.txt"));
        int validityDialogs = 0;
        bool offered = false;
        const auto validity = answerValidity(State::Repealed, "2024年03月01日", "新办法.txt", &validityDialogs);
        // The hook is entered twice, one call inside the other: first for the details dialog,
        // whose button then opens the validity dialog, which comes back here and falls through to
        // the last line.
        Msg::setModalHook([&](QDialog *d) {
            if (auto *form = qobject_cast<TFormLawFile *>(d)) {
                // Asks whether the button would be seen if the form were, which holds even when
                // the form itself is not on the screen while the hook answers.
                offered = form->BtnValidity->isVisibleTo(form);
                form->BtnValidity->click(); // the validity dialog, answered below
                // The button's text shows the state chosen so far. If the inner answer did not
                // arrive there, the form is rejected and the row check below fails.
                if (!form->BtnValidity->text().contains("已废止")) return int(QDialog::Rejected);
                return int(QDialog::Accepted);
            }
            return validity(d);
        });
        w->List()->BtnModiLaw->click();
        QVERIFY(offered);
        QCOMPARE(validityDialogs, 1);
        // Repealed is stored as 2, and the edit's "2024年03月01日" as the eight digits 20240301.
        QCOMPARE(lib.f.rows("select State, Since, ChangedBy from LawValidity where ID = ?", {lib.oldRule}),
                 QList<QStringList>({{"2", "20240301", QString::number(lib.newRule)}}));
        QCOMPARE(stateCell(list, "旧办法.txt"), QString("已废止"));
        // Greyed in the list; the others keep the list's own colour.
        QCOMPARE(list->model()->index(rowOf(list, "旧办法.txt"), 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0x80, 0x80, 0x80));
        // An invalid value means that the model names no colour, so the view draws the row in its
        // own.
        QVERIFY(!list->model()->index(rowOf(list, "新办法.txt"), 0).data(Qt::ForegroundRole).isValid());

        // Another start reads it back.
        w = lib.f.start();
        // The list is fetched again from the new window; the variable list still points to the one
        // of the first start.
        QCOMPARE(stateCell(w->List()->LvwLaw, "旧办法.txt"), QString("已废止"));
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    void cancelChangesNothing()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        TLawListView *list = w->List()->LvwLaw;
        list->selectOnly(rowOf(list, "旧办法.txt"));
        // The inner dialog is accepted and only the outer one is cancelled. The chosen state must
        // therefore wait in the details form and be written when that form is accepted.
        const auto validity = answerValidity(State::Repealed, "", "");
        Msg::setModalHook([&](QDialog *d) {
            if (auto *form = qobject_cast<TFormLawFile *>(d)) {
                form->BtnValidity->click();
                return int(QDialog::Rejected); // the details dialog cancelled
            }
            return validity(d);
        });
        w->List()->BtnModiLaw->click();
        QVERIFY(lib.f.rows("select * from LawValidity").isEmpty());
        QCOMPARE(stateCell(list, "旧办法.txt"), QString("现行有效"));
    }

    void severalDocumentsFromTheMenu()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        TLawListView *list = w->List()->LvwLaw;
        list->selectOnly(rowOf(list, "旧办法.txt"));
        // Adds a second row to the selection, where selectOnly would have replaced the first.
        list->setRowSelected(rowOf(list, "通知.txt"), true);
        // The caller owns the menu, and its actions go with it. It is built for the selection of
        // the moment, which is why it is asked for again after each change.
        std::unique_ptr<QMenu> menu = w->List()->ListMenu();
        QAction *set = menu->findChild<QAction *>("ActValidity");
        QVERIFY(set);
        QVERIFY(set->isEnabled());
        QStringList offered;
        Msg::setModalHook([&](QDialog *d) {
            auto *v = qobject_cast<TFormValidity *>(d);
            if (!v) return int(QDialog::Rejected);
            // The documents being set are not offered as their own changer.
            for (int i = 0; i < v->LstDocuments->count(); ++i) offered << v->LstDocuments->item(i)->text();
            // Builds the usual answer and calls it at once on this dialog, after the offered rows
            // have been noted.
            return answerValidity(State::NotYetInForce, "2030年01月01日", "")(d);
        });
        set->trigger();
        // Of the three documents, the two selected ones are left out, so one remains after "（无）".
        QCOMPARE(offered, QStringList({"（无）", "新办法.txt"}));
        // NotYetInForce is stored as 3. The old regulation comes first because it was added before
        // the notice and has the lower ID.
        QCOMPARE(lib.f.rows("select ID, State, Since from LawValidity order by ID"),
                 QList<QStringList>({{QString::number(lib.oldRule), "3", "20300101"}, {QString::number(lib.other), "3", "20300101"}}));
        QCOMPARE(stateCell(list, "旧办法.txt"), QString("尚未生效"));
        QCOMPARE(stateCell(list, "通知.txt"), QString("尚未生效"));
        QCOMPARE(stateCell(list, "新办法.txt"), QString("现行有效"));

        // Back to in force with nothing else: no row is kept.
        Msg::setModalHook(answerValidity(State::InForce, "", ""));
        // Replacing the menu destroys the former one, so the pointer set is dead from here and the
        // action is found by name again. Both rows must still be selected after the first change:
        // a disabled action ignores trigger, and the rows in the table would stay.
        menu = w->List()->ListMenu();
        menu->findChild<QAction *>("ActValidity")->trigger();
        QVERIFY(lib.f.rows("select * from LawValidity").isEmpty());
        // Nothing selected: the command is off.
        menu.reset();
        list->selectionModel()->clearSelection();
        // The temporary menu lives until the end of the whole expression, long enough to ask its
        // action.
        QVERIFY(!w->List()->ListMenu()->findChild<QAction *>("ActValidity")->isEnabled());
    }

    void searchLeavesOutWhatDoesNotApply()
    {
        Library lib;
        Validity::Service service(lib.f.db());
        service.Set({QString::number(lib.oldRule)}, {State::Repealed, "20240301", QString::number(lib.newRule)});
        service.Set({QString::number(lib.other)}, {State::NotYetInForce, "", ""});
        // The third state to tell apart: changed, yet still to be found when the search is limited
        // to what applies.
        service.Set({QString::number(lib.newRule)}, {State::Amended, "", ""});
        SearchService search(lib.f.db(), lib.f.lawDir());
        auto names = [&](bool onlyCurrent) {
            SearchConditions c;
            c.onlyCurrent = onlyCurrent;
            QStringList out;
            for (const SearchHit &h : search.GeneralSearch(c)) out << h.fileName;
            // Sorted so that the test doesn't depend on the order of the hits. The comparison is
            // by character code: 新 (65B0) before 旧 (65E7) before 通 (901A).
            std::sort(out.begin(), out.end());
            return out;
        };
        // Off (the default): every document, as ever.
        QCOMPARE(names(false), QStringList({"新办法.txt", "旧办法.txt", "通知.txt"}));
        // On: the amended one still applies.
        QCOMPARE(names(true), QStringList({"新办法.txt"}));

        // The criteria dialog's control, off when it opens.
        TFormQuery q;
        QVERIFY(!q.ChkCurrent->isChecked());
        QVERIFY(!q.Conditions().onlyCurrent);
        q.ChkCurrent->setChecked(true);
        QVERIFY(q.Conditions().onlyCurrent);
    }

    void linksBothWaysAndOpenable()
    {
        Library lib;
        Validity::Service service(lib.f.db());
        service.Set({QString::number(lib.oldRule)}, {State::Repealed, "", QString::number(lib.newRule)});
        service.Set({QString::number(lib.other)}, {State::Amended, "", QString::number(lib.newRule)});
        // The two directions of one stored link: ChangedBy goes from the changed document to its
        // changer, Changes from the changer to all that name it. The state given with a link in
        // Changes is that of the changed document.
        const auto changedBy = service.ChangedBy(QString::number(lib.oldRule));
        QCOMPARE(changedBy.size(), size_t(1));
        QCOMPARE(changedBy[0].fileName, QString("新办法.txt"));
        const auto changes = service.Changes(QString::number(lib.newRule));
        QCOMPARE(changes.size(), size_t(2));
        QCOMPARE(changes[0].fileName, QString("旧办法.txt"));
        QCOMPARE(changes[0].state, State::Repealed);
        QCOMPARE(changes[1].state, State::Amended);

        // From the successor's dialog the repealed one opens.
        TFormLawMain *w = lib.f.start();
        TLawListView *list = w->List()->LvwLaw;
        list->selectOnly(rowOf(list, "新办法.txt"));
        QStringList links;
        QSignalSpy opened(w->List(), &TDocumentListPane::openRequested);
        Msg::setModalHook([&](QDialog *d) {
            auto *v = qobject_cast<TFormValidity *>(d);
            if (!v) return int(QDialog::Rejected);
            for (int i = 0; i < v->LstLinks->count(); ++i) links << v->LstLinks->item(i)->text();
            v->LstLinks->setCurrentRow(0);
            v->BtnOpenLink->click();
            // Hands back the result that the button's click left in the dialog, so the test
            // follows the dialog's own way of closing instead of forcing accept or cancel.
            return v->result();
        });
        w->List()->SetValidityClick();
        // The wording follows the state of the linked document: 废止 for the repealed one, 修改 for
        // the amended one. Row 0, opened in the hook, is thus the old regulation.
        QCOMPARE(links, QStringList({"它废止的：《旧办法.txt》", "它修改的：《通知.txt》"}));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0][0].toString(), QString::number(lib.oldRule));
        // Opening changed nothing.
        QCOMPARE(lib.f.rows("select State from LawValidity where ID = ?", {lib.newRule}), QList<QStringList>());
    }

    void refusals()
    {
        Library lib;
        Validity::Service service(lib.f.db());
        // A document cannot repeal itself; a changer that is gone is refused; nothing is written.
        QVERIFY_THROWS_EXCEPTION(ZError, service.Set({QString::number(lib.oldRule)}, {State::Repealed, "", QString::number(lib.oldRule)}));
        QVERIFY_THROWS_EXCEPTION(ZError, service.Set({QString::number(lib.oldRule)}, {State::Repealed, "", "999999"}));
        // Checked after both refusals: a refused Set must leave no row behind, not even one
        // without the changer.
        QVERIFY(lib.f.rows("select * from LawValidity").isEmpty());
        // A document deleted meanwhile is passed over.
        service.Set({"999998", QString::number(lib.other)}, {State::Amended, "", ""});
        // The unknown ID comes first in the list given to Set, so this also shows that it doesn't
        // stop the documents after it.
        QCOMPARE(lib.f.rows("select ID from LawValidity"), QList<QStringList>({{QString::number(lib.other)}}));
    }

    void deletingADocumentTakesItsLinks()
    {
        Library lib;
        Validity::Service service(lib.f.db());
        service.Set({QString::number(lib.oldRule)}, {State::Repealed, "", QString::number(lib.newRule)});
        // Gives the successor a row of its own, so that there is one to remove besides the link
        // that points to it.
        service.Set({QString::number(lib.newRule)}, {State::Amended, "", ""});
        DocumentService(lib.f.db(), lib.f.lawDir()).Delete(QString::number(lib.newRule));
        // The deleted one's row went, and the repealed one names no changer any more.
        QCOMPARE(lib.f.rows("select ID, State from LawValidity where ChangedBy is null"),
                 QList<QStringList>({{QString::number(lib.oldRule), "2"}}));
        // Together with the query above: the one row left is the repealed document's. It keeps
        // state 2, and its changer is null, not the ID of a document that is gone.
        QCOMPARE(lib.f.rows("select count(*) from LawValidity"), QList<QStringList>({{"1"}}));
        QVERIFY(service.ChangedBy(QString::number(lib.oldRule)).empty());
    }

    void importIntoTheServerKeepsTheStates()
    {
        if (!TestSupport::onServer()) QSKIP("the import into a server");
        QTemporaryDir tmp;
        const QString file = tmp.path() + "/Law.mdb";
        QVERIFY(TestSupport::makeDatabase(file));
        {
            // The connection lives in this block alone, so it is closed before the tool opens the
            // same file.
            AdoConnection src;
            src.open(file);
            // Fixed IDs, because the link between the documents is an ID: after the import, the
            // changer "2" must still mean b.txt. Both rows have to exist before Set, which refuses
            // an unknown changer.
            src.execDirect("insert into LawInfo (ID, FileName, Path) values (1, 'a.txt', ''), (2, 'b.txt', '')");
            Validity::Service(src).Set({"1"}, {State::Repealed, "20240301", "2"});
            Validity::Service(src).Set({"2"}, {State::NotYetInForce, "", ""});
        }
        const ServerSettings target = TestSupport::freshServerDatabase();
        QProcess tool;
        tool.start(ZELVORA_MKDB, {"--import", file, "--server", QStringLiteral("host=%1 user=zv dbname=%2").arg(target.host, target.database)});
        // Waits up to a minute; the exit code and the error text mean something only once the
        // process has ended.
        QVERIFY(tool.waitForFinished(60000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
        AdoConnection dst;
        dst.openServer(target);
        Validity::Service service(dst);
        const Validity::Record a = service.Of("1"), b = service.Of("2");
        QCOMPARE(a.state, State::Repealed);
        QCOMPARE(a.since, QString("20240301"));
        QCOMPARE(a.changedBy, QString("2"));
        QCOMPARE(b.state, State::NotYetInForce);
        // A changer that was not set must arrive as none, not as a zero or some other text.
        QVERIFY(b.changedBy.isEmpty());
    }

    // The chooser reads a page of matching documents from the catalogue, never the whole library.
    void chooserFilters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("more");
        QTest::addColumn<QString>("first"); // file name of the first document offered
        // All 303 documents match an empty filter, so the list is cut at 200 and more is true.
        QTest::newRow("empty") << "" << 200 << true << "办法1.txt";
        // 办法12 itself and 办法120 to 办法129: eleven.
        QTest::newRow("part of a name") << "办法12" << 11 << false << "办法12.txt";
        // The bracket before and 号 after the digits leave no room for 125 or 250, so one number
        // matches.
        QTest::newRow("part of a number") << "〕25号" << 1 << false << "办法25.txt";
        // Numbers beginning with 7, up to 300: 7 itself and 70 to 79, eleven.
        QTest::newRow("number, several") << "〔2024〕7" << 11 << false << "办法7.txt";
        QTest::newRow("percent and underscore") << "100%_" << 1 << false << "完成率100%_统计.txt";
        // As a wildcard this would match every name; as a character it is in one. The next row
        // asks the same of the percent sign.
        QTest::newRow("underscore alone") << "_" << 1 << false << "完成率100%_统计.txt";
        QTest::newRow("percent alone") << "%" << 1 << false << "完成率100%_统计.txt";
        // No name or number holds a backslash. It must be searched for as a plain character and
        // not take part in the escaping of the others.
        QTest::newRow("backslash") << "\\" << 0 << false << "";
        QTest::newRow("letter case") << "abc" << 1 << false << "ABC管理条例.txt";
        QTest::newRow("spaces around") << "  办法299 " << 1 << false << "办法299.txt";
        QTest::newRow("nothing matches") << "没有这样的文件" << 0 << false << "";
        QTest::newRow("many match") << "办法" << 200 << true << "办法1.txt";
    }
    void chooserFilters()
    {
        QFETCH(QString, typed);
        QFETCH(int, count);
        QFETCH(bool, more);
        QFETCH(QString, first);
        BigLibrary lib;
        // The counts of 200 in the data rows rest on kShown being 200. The empty list leaves no
        // document out.
        const Validity::Service::Candidates found = Validity::Service(lib.f.db()).Find(typed, {}, TFormValidity::kShown);
        QCOMPARE(int(found.documents.size()), count);
        QCOMPARE(found.more, more);
        if (count) QCOMPARE(found.documents.front().fileName, first);
        // A stable order: by ID.
        QStringList ids = documentIds(found);
        // Compared as numbers: as text, "10" would come before "9".
        QVERIFY(std::is_sorted(ids.cbegin(), ids.cend(), [](const QString &x, const QString &y) { return x.toLongLong() < y.toLongLong(); }));

        // The dialog shows the same, after "（无）", with the closing line when there are more.
        TFormValidity dialog("时效性", lib.f.db(), {});
        dialog.EdtFilter->setText(typed);
        QStringList shown;
        for (int i = 0; i < dialog.LstDocuments->count(); ++i) shown << dialog.LstDocuments->item(i)->text();
        QCOMPARE(shown.value(0), QString("（无）"));
        // For the empty filter 1 + 200 + 1 = 202 rows; for "办法12" 1 + 11 = 12, with no closing
        // line.
        QCOMPARE(shown.size(), 1 + count + (more ? 1 : 0));
        if (count) QVERIFY(shown.value(1).startsWith(first));
        QCOMPARE(shown.last() == "只显示前 200 个，请输入更多文字缩小范围", more);
    }

    void chooserCapLeavesOutTheDocumentsBeingSet()
    {
        BigLibrary lib;
        Validity::Service service(lib.f.db());
        const QStringList set = {QString::number(lib.ids[0]), QString::number(lib.ids[1]), QString::number(lib.ids[5])};
        // The documents left out must go before the cut: 303 - 3 = 300 remain, of which 200 are
        // given. Dropping them from a page already cut would leave 197.
        const Validity::Service::Candidates found = service.Find("", set, 200);
        QCOMPARE(int(found.documents.size()), 200);
        QVERIFY(found.more);
        for (const QString &id : set) QVERIFY(!documentIds(found).contains(id));
        QCOMPARE(found.documents.front().id, QString::number(lib.ids[2]));
        // Just enough left: no "more".
        QStringList many;
        // Leaves out 办法1 to 办法100. Exactly 200 names with 办法 remain, 101 to 300, as the three
        // special documents don't contain it.
        for (int i = 0; i < 100; ++i) many << QString::number(lib.ids[size_t(i)]);
        const Validity::Service::Candidates rest = service.Find("办法", many, 200);
        QCOMPARE(int(rest.documents.size()), 200);
        QVERIFY(!rest.more);
        // One less than the 200 that match: the list is full at 199, and the one document over the
        // limit sets more.
        QCOMPARE(int(service.Find("办法", many, 199).documents.size()), 199);
        QVERIFY(service.Find("办法", many, 199).more);
        QCOMPARE(service.Document(QString::number(lib.latin)).fileName, QString("ABC管理条例.txt"));
        // An unknown ID is no error here; the answer is a link with an empty ID.
        QVERIFY(service.Document("999999").id.isEmpty());
    }

    void chooserKeepsTheChosenDocument()
    {
        BigLibrary lib;
        const QString chosen = QString::number(lib.ids[298]); // 办法299: beyond the first page
        // 办法1 is the document being set, so the first page runs from 办法2 to 办法201 and the chosen
        // 办法299 lies outside it.
        TFormValidity dialog("时效性", lib.f.db(), {QString::number(lib.ids[0])});
        dialog.setRecord({State::Amended, "20240101", chosen});
        // Covers each way the chosen document can stand to the filter: matching but beyond the
        // page ("" and "办法"), not matching ("abc" and the text without a match), and matching
        // within the page ("办法29" gives 29 and 290 to 299), where it must not be shown twice.
        for (const QString typed : {"", "abc", "没有这样的文件", "办法29", "办法"}) {
            dialog.EdtFilter->setText(typed);
            QListWidgetItem *current = dialog.LstDocuments->currentItem();
            QVERIFY2(current, qPrintable(typed));
            QCOMPARE(current->text(), QString("办法299.txt（财发〔2024〕299号）"));
            QCOMPARE(dialog.record().changedBy, chosen);
            // Shown once, and the one being set never.
            int times = 0;
            for (int i = 0; i < dialog.LstDocuments->count(); ++i) {
                times += dialog.LstDocuments->item(i)->text() == current->text();
                // With the ".txt", 办法10 and the like don't count as 办法1.
                QVERIFY(!dialog.LstDocuments->item(i)->text().startsWith("办法1.txt"));
            }
            QCOMPARE(times, 1);
        }
        // The closing line is no document: it cannot be chosen.
        dialog.EdtFilter->setText("");
        QListWidgetItem *line = dialog.LstDocuments->item(dialog.LstDocuments->count() - 1);
        QCOMPARE(line->text(), QString("只显示前 200 个，请输入更多文字缩小范围"));
        QVERIFY(!(line->flags() & Qt::ItemIsSelectable));
        // Makes the line current by code, as a key press might; the record must go on naming the
        // document chosen before.
        dialog.LstDocuments->setCurrentItem(line);
        QCOMPARE(dialog.record().changedBy, chosen);
        // Another one typed and chosen; then "（无）".
        dialog.EdtFilter->setText("abc");
        // With "abc" typed the rows are "（无）", the kept 办法299 and the one match. Fewer than 200
        // match, so there is no closing line and the last row is the match.
        dialog.LstDocuments->setCurrentRow(dialog.LstDocuments->count() - 1);
        QCOMPARE(dialog.record().changedBy, QString::number(lib.latin));
        dialog.EdtFilter->setText("办法3");
        QCOMPARE(dialog.LstDocuments->currentItem()->text(), QString("ABC管理条例.txt"));
        // Choosing "（无）" also ends the keeping: the record names no changer any more.
        dialog.LstDocuments->setCurrentRow(0);
        QVERIFY(dialog.record().changedBy.isEmpty());
        // A chosen document deleted meanwhile is not shown.
        dialog.EdtFilter->setText("");
        // No document has this ID, so nothing is put in front of the page and row 1 is its first
        // document, 办法2, as 办法1 is being set.
        dialog.setRecord({State::Amended, "", "999999"});
        QCOMPARE(dialog.LstDocuments->item(1)->text(), QString("办法2.txt（财发〔2024〕2号）"));
    }

    void stateTexts()
    {
        // Each state's text must lead back to the same state, so no two may share one. The cast
        // needs the states to be numbered from 0 without gaps.
        for (int i = 0; i < Validity::kStateCount; ++i)
            QCOMPARE(Validity::StateFromText(Validity::StateText(State(i))), State(i));
        // Numbers outside the range, on either side, and an empty text fall back to in force, the
        // same answer as for a document without a row.
        QCOMPARE(Validity::StateFrom(-1), State::InForce);
        QCOMPARE(Validity::StateFrom(99), State::InForce);
        QCOMPARE(Validity::StateFromText(""), State::InForce);
    }
};

ZELVORA_GUI_TEST_MAIN_BOTH_ENGINES(TestValidity)
#include "tst_validity.moc"
