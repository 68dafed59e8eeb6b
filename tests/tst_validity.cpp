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

int rowOf(TLawListView *list, const QString &caption)
{
    for (int r = 0; r < list->count(); ++r)
        if (list->row(r).caption == caption) return r;
    return -1;
}

QString stateCell(TLawListView *list, const QString &caption)
{
    const int r = rowOf(list, caption);
    return r < 0 ? QString("?") : list->model()->index(r, LawListColumn::State).data().toString();
}

// Answers the validity dialog: state, date and changer's file name (empty: none).
std::function<int(QDialog *)> answerValidity(State state, const QString &since, const QString &changer, int *seen = nullptr)
{
    return [=](QDialog *d) {
        auto *v = qobject_cast<TFormValidity *>(d);
        if (!v) return int(QDialog::Rejected);
        if (seen) ++*seen;
        v->CmbState->setCurrentIndex(v->CmbState->findData(int(state)));
        v->EdtSince->setDateText(since);
        for (int i = 0; i < v->LstDocuments->count(); ++i)
            if (changer.isEmpty() ? i == 0 : v->LstDocuments->item(i)->text().startsWith(changer))
                v->LstDocuments->setCurrentRow(i);
        return int(QDialog::Accepted);
    };
}

} // namespace

class TestValidity : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Msg::setModalHook({}); }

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
        Msg::setModalHook([&](QDialog *d) {
            if (auto *form = qobject_cast<TFormLawFile *>(d)) {
                offered = form->BtnValidity->isVisibleTo(form);
                form->BtnValidity->click(); // the validity dialog, answered below
                if (!form->BtnValidity->text().contains("已废止")) return int(QDialog::Rejected);
                return int(QDialog::Accepted);
            }
            return validity(d);
        });
        w->List()->BtnModiLaw->click();
        QVERIFY(offered);
        QCOMPARE(validityDialogs, 1);
        QCOMPARE(lib.f.rows("select State, Since, ChangedBy from LawValidity where ID = ?", {lib.oldRule}),
                 QList<QStringList>({{"2", "20240301", QString::number(lib.newRule)}}));
        QCOMPARE(stateCell(list, "旧办法.txt"), QString("已废止"));
        // Greyed in the list; the others keep the list's own colour.
        QCOMPARE(list->model()->index(rowOf(list, "旧办法.txt"), 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0x80, 0x80, 0x80));
        QVERIFY(!list->model()->index(rowOf(list, "新办法.txt"), 0).data(Qt::ForegroundRole).isValid());

        // Another start reads it back.
        w = lib.f.start();
        QCOMPARE(stateCell(w->List()->LvwLaw, "旧办法.txt"), QString("已废止"));
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    void cancelChangesNothing()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        TLawListView *list = w->List()->LvwLaw;
        list->selectOnly(rowOf(list, "旧办法.txt"));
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
        list->setRowSelected(rowOf(list, "通知.txt"), true);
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
            return answerValidity(State::NotYetInForce, "2030年01月01日", "")(d);
        });
        set->trigger();
        QCOMPARE(offered, QStringList({"（无）", "新办法.txt"}));
        QCOMPARE(lib.f.rows("select ID, State, Since from LawValidity order by ID"),
                 QList<QStringList>({{QString::number(lib.oldRule), "3", "20300101"}, {QString::number(lib.other), "3", "20300101"}}));
        QCOMPARE(stateCell(list, "旧办法.txt"), QString("尚未生效"));
        QCOMPARE(stateCell(list, "通知.txt"), QString("尚未生效"));
        QCOMPARE(stateCell(list, "新办法.txt"), QString("现行有效"));

        // Back to in force with nothing else: no row is kept.
        Msg::setModalHook(answerValidity(State::InForce, "", ""));
        menu = w->List()->ListMenu();
        menu->findChild<QAction *>("ActValidity")->trigger();
        QVERIFY(lib.f.rows("select * from LawValidity").isEmpty());
        // Nothing selected: the command is off.
        menu.reset();
        list->selectionModel()->clearSelection();
        QVERIFY(!w->List()->ListMenu()->findChild<QAction *>("ActValidity")->isEnabled());
    }

    void searchLeavesOutWhatDoesNotApply()
    {
        Library lib;
        Validity::Service service(lib.f.db());
        service.Set({QString::number(lib.oldRule)}, {State::Repealed, "20240301", QString::number(lib.newRule)});
        service.Set({QString::number(lib.other)}, {State::NotYetInForce, "", ""});
        service.Set({QString::number(lib.newRule)}, {State::Amended, "", ""});
        SearchService search(lib.f.db(), lib.f.lawDir());
        auto names = [&](bool onlyCurrent) {
            SearchConditions c;
            c.onlyCurrent = onlyCurrent;
            QStringList out;
            for (const SearchHit &h : search.GeneralSearch(c)) out << h.fileName;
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
            return v->result();
        });
        w->List()->SetValidityClick();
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
        QVERIFY(lib.f.rows("select * from LawValidity").isEmpty());
        // A document deleted meanwhile is passed over.
        service.Set({"999998", QString::number(lib.other)}, {State::Amended, "", ""});
        QCOMPARE(lib.f.rows("select ID from LawValidity"), QList<QStringList>({{QString::number(lib.other)}}));
    }

    void deletingADocumentTakesItsLinks()
    {
        Library lib;
        Validity::Service service(lib.f.db());
        service.Set({QString::number(lib.oldRule)}, {State::Repealed, "", QString::number(lib.newRule)});
        service.Set({QString::number(lib.newRule)}, {State::Amended, "", ""});
        DocumentService(lib.f.db(), lib.f.lawDir()).Delete(QString::number(lib.newRule));
        // The deleted one's row went, and the repealed one names no changer any more.
        QCOMPARE(lib.f.rows("select ID, State from LawValidity where ChangedBy is null"),
                 QList<QStringList>({{QString::number(lib.oldRule), "2"}}));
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
            AdoConnection src;
            src.open(file);
            src.execDirect("insert into LawInfo (ID, FileName, Path) values (1, 'a.txt', ''), (2, 'b.txt', '')");
            Validity::Service(src).Set({"1"}, {State::Repealed, "20240301", "2"});
            Validity::Service(src).Set({"2"}, {State::NotYetInForce, "", ""});
        }
        const ServerSettings target = TestSupport::freshServerDatabase();
        QProcess tool;
        tool.start(ZELVORA_MKDB, {"--import", file, "--server", QStringLiteral("host=%1 user=zv dbname=%2").arg(target.host, target.database)});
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
        QVERIFY(b.changedBy.isEmpty());
    }

    void stateTexts()
    {
        for (int i = 0; i < Validity::kStateCount; ++i)
            QCOMPARE(Validity::StateFromText(Validity::StateText(State(i))), State(i));
        QCOMPARE(Validity::StateFrom(-1), State::InForce);
        QCOMPARE(Validity::StateFrom(99), State::InForce);
        QCOMPARE(Validity::StateFromText(""), State::InForce);
    }
};

ZELVORA_GUI_TEST_MAIN_BOTH_ENGINES(TestValidity)
#include "tst_validity.moc"
