// Changing a document's details and deleting documents, through the real handlers of the main
// window over a real library folder and database.
#include "TestSupport.h"
#include "app/FrmLawMain.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "location/ui/LocationCommand.h"
#include "search/ui/SearchCommands.h"
#include "viewer/ui/ViewerPane.h"
#include "widgets/Styled.h"
#include "library/CommaText.h"
#include "library/ui/FrmLawFile.h"
#include "library/ui/UiLawListView.h"
#include "library/ui/UiMaskDateEdit.h"
#include "categories/CategoryService.h"
#include "library/DocumentService.h"
#include "storage/IniFile.h"
#include "storage/LawDatabase.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QtTest>

using TestSupport::AppFixture;
using TestSupport::findNode;
using TestSupport::listCaptions;

namespace {

// Builds a small library in a folder and a database, starts the main window on it, selects rows
// and calls the list pane's button handlers, then compares the list, the stored rows and the
// files. Dialogs are handled by a function given to Msg::setModalHook, which fills in the fields
// and returns the dialog's result; it has to be set before the handler runs, because the handler
// opens the dialog. Messages are collected in seam.shown, and seam.answers supplies replies to
// questions. Each test creates its own Library, so rows and files do not carry over.
const QString kDeleteQuestion = QStringLiteral("确定要删除选中的政策法规文件？");

// A category 法律 with 民法 below it, and documents with their files on disk.
struct Library {
    // Declared before the ids because the constructor adds the categories through it.
    AppFixture f;
    qint64 law = 0, civil = 0;
    Library()
    {
        // 法律 is added first because its id is the parent of 民法. The codes nest in the same way,
        // 0101 starting with the parent's 01.
        law = f.addType(0, "法律", "01");
        civil = f.addType(law, "民法", "0101");
    }
    // A document of 法律 with its file.
    qint64 doc(const QString &name, const QString &unit = QString(), const QString &date = QString())
    {
        // The file's content is its own name, so a test can tell later that the file was left
        // untouched. For a row without a file, or in another folder, tests call f.addDoc directly.
        const qint64 id = f.addDoc(law, name, "法律", "01", unit, date);
        TestSupport::writeFile(f.lawDir() + "/法律/" + name, name.toUtf8());
        return id;
    }
    // Starts the window and makes the category current, which fills the document list the handlers
    // work on. The name must exist in the tree, and a row still has to be selected afterwards.
    TFormLawMain *startAt(const char *category)
    {
        TFormLawMain *w = f.start();
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, QString::fromUtf8(category)));
        return w;
    }
    // Tests address the columns by position: 3 is QueryWord, 4 CallUnit, 5 CallCode and 6
    // CallDate, so the order of the select matters. A missing id gives an empty list, not a failed
    // index.
    QStringList row(qint64 id)
    {
        return f.rows("select ID, ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName"
                      " from LawInfo where ID = ?", {id}).value(0);
    }
    // Counts the rows of the whole table, not those of the selected category.
    int count() { return f.rows("select count(*) from LawInfo").value(0).value(0).toInt(); }
};

QStringList selectedCaptions(TFormLawMain *w)
{
    QStringList out;
    for (int r : w->List()->LvwLaw->selectedRows()) out << w->List()->LvwLaw->row(r).caption;
    return out;
}

} // namespace

class TestDocuments : public QObject {
    Q_OBJECT
private slots:
    // A second program adds a category and a document: the window shows both and keeps the
    // selected category.
    void anotherProgramsChangesShowInTheTreeAndTheList()
    {
        Library lib;
        lib.doc("a.txt");
        TFormLawMain *w = lib.startAt("法律");
        QCOMPARE(listCaptions(w), QStringList{"a.txt"});
        // A second connection to the same database plays the other program. The window is not told
        // of its changes by any call in this test.
        AdoConnection other;
        lib.f.openAnother(other);
        CategoryService(other, lib.f.lawDir()).Add("0", QString(), "新类别");
        // The file is written before its row is recorded, so a refresh that sees the row finds the
        // file as well.
        TestSupport::writeFile(lib.f.lawDir() + "/法律/b.txt", "b");
        DocumentService(other, lib.f.lawDir()).Record("b.txt", QString::number(lib.law), "", "", "", "", "");
        // The window notices the change on its own after a while, so the check is repeated while
        // events are processed, for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(findNode(w, "新类别") != nullptr, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(listCaptions(w), (QStringList{"a.txt", "b.txt"}), 10000);
        // Rebuilding the tree must not move the user to another category.
        QCOMPARE(w->Tree()->TreeLaw->currentItem()->text(0), QStringLiteral("法律"));
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    void modifyRewritesTheFourDetailsOnly()
    {
        Library lib;
        // A document ahead of the edited one puts the latter at row 1, so a handler that wrongly
        // took the first row would be noticed.
        lib.doc("前.txt");
        const qint64 id = lib.doc("条例.txt");
        lib.f.sql("update LawInfo set QueryWord = ?, CallUnit = ?, CallCode = ?, CallDate = ? where ID = ?",
                  {"旧 词", "旧单位", "1号", "20060315", id});
        TFormLawMain *w = lib.startAt("法律");
        // The remembered units do not include the stored 旧单位. The box must therefore show a text
        // that is not among its two items.
        IniFile::writeString(w->SettingsFile(), "Config", "CallUnit", "甲,乙");
        QCOMPARE(listCaptions(w), QStringList({"前.txt", "条例.txt"}));
        w->List()->LvwLaw->selectOnly(1);
        const QStringList before = lib.row(id);

        bool shown = false;
        Msg::setModalHook([&](QDialog *dlg) {
            auto *d = qobject_cast<TFormLawFile *>(dlg);
            if (!d) return int(QDialog::Rejected);
            shown = true;
            // The dialog opens on the stored details, the file name fixed.
            [&] {
                // These checks sit in a lambda of their own because QCOMPARE leaves the function
                // with a plain return on failure, which the hook, returning an int, could not
                // compile. A failure ends the lambda and the hook carries on.
                QCOMPARE(d->windowTitle(), QStringLiteral("修改法律法规文件"));
                QCOMPARE(d->EdtLawFileName->text(), QStringLiteral("条例.txt"));
                QVERIFY(!d->EdtLawFileName->isEnabled());
                QVERIFY(!d->RzBitBtn1->isEnabled());
                QVERIFY(d->RzBitBtn2->isEnabled());
                QCOMPARE(d->EdtQueryWord->text(), QStringLiteral("旧 词"));
                QCOMPARE(d->CmbUnit->currentText(), QStringLiteral("旧单位"));
                QCOMPARE(d->CmbUnit->count(), 2);
                QCOMPARE(d->CmbUnit->itemText(0), QStringLiteral("甲"));
                QCOMPARE(d->CmbUnit->itemText(1), QStringLiteral("乙"));
                QCOMPARE(d->EdtFileCode->text(), QStringLiteral("1号"));
                QCOMPARE(d->EdtDate->dateText(), QStringLiteral("2006年03月15日"));
            }();
            // Outer blanks are trimmed before storing, while the one inside 新 词 is kept.
            d->EdtQueryWord->setText("  新 词 ");
            d->CmbUnit->setCurrentText(" 新单位  ");
            d->EdtFileCode->setText(" 2号 ");
            // The empty day is left out of the stored value, which becomes 200705.
            d->EdtDate->setDateText("2007年05月  日");
            // The confirm handler sets the dialog's result, and the hook passes that on as if the
            // dialog had been run and closed by the user.
            d->RzBitBtn2Click();
            return d->result();
        });
        w->List()->BtnModiLawClick();
        QVERIFY(shown);
        QVERIFY(lib.f.seam.shown.isEmpty());

        // Starting from the row as it was and replacing entries 3 to 6 also proves that id,
        // parent, file name, path and category name did not change.
        QStringList expected = before;
        expected[3] = "新 词";
        expected[4] = "新单位";
        expected[5] = "2号";
        expected[6] = "200705";
        QCOMPARE(lib.row(id), expected);
        QCOMPARE(TestSupport::readFile(lib.f.lawDir() + "/法律/条例.txt"), QByteArray("条例.txt"));
        // The row is rewritten in place, the caption kept.
        QCOMPARE(listCaptions(w), QStringList({"前.txt", "条例.txt"}));
        QCOMPARE(w->List()->LvwLaw->row(1).unit, QStringLiteral("新单位"));
        QCOMPARE(w->List()->LvwLaw->row(1).date, QStringLiteral("200705"));
        QCOMPARE(selectedCaptions(w), QStringList({"条例.txt"}));
        // The newly entered unit is added to the remembered ones and sorted in between them; the
        // replaced 旧单位 is not added.
        QCOMPARE(w->List()->LoadCallUnits(), QStringLiteral("甲,新单位,乙")); // pinyin order: jia, xin, yi
    }

    // A date confirmed with Enter, the focus still in the date edit, is stored tidied and shows
    // again when the dialog is reopened.
    void dateConfirmedByEnterIsStoredTidied()
    {
        Library lib;
        const qint64 id = lib.doc("a.txt", "单位", "");
        TFormLawMain *w = lib.startAt("法律");
        w->List()->LvwLaw->selectOnly(0);
        // Counts the openings: the first edits the date, the second just reads what is shown and
        // cancels.
        int showing = 0;
        QString reopened;
        Msg::setModalHook([&](QDialog *dlg) {
            auto *d = qobject_cast<TFormLawFile *>(dlg);
            if (!d) return int(QDialog::Rejected);
            if (++showing > 1) {
                reopened = d->EdtDate->dateText();
                return int(QDialog::Rejected);
            }
            // The dialog must really be shown and active, because the test is about Enter arriving
            // while the date edit has the focus.
            d->show();
            d->activateWindow();
            if (!QTest::qWaitForWindowActive(d)) return int(QDialog::Rejected);
            d->EdtDate->setFocus();
            // Five digits stand where the year has four. Tidying reads them as 2023 and month 5,
            // so 202305 is stored and 2023年05月 is shown on reopening.
            d->EdtDate->setDateText(QStringLiteral("20235年  月  日"));
            // RzBitBtn2Click is not called in this test: the key press itself has to confirm the
            // dialog.
            QTest::keyClick(d->EdtDate, Qt::Key_Return);
            return d->result();
        });
        w->List()->BtnModiLawClick();
        QCOMPARE(lib.row(id).value(6), QStringLiteral("202305"));
        QCOMPARE(w->List()->LvwLaw->row(0).date, QStringLiteral("202305"));
        w->List()->BtnModiLawClick();
        QCOMPARE(reopened, QStringLiteral("2023年05月  日"));
    }

    void cancelledModifyChangesNothing()
    {
        Library lib;
        const qint64 id = lib.doc("a.txt", "单位", "2006");
        TFormLawMain *w = lib.startAt("法律");
        w->List()->LvwLaw->selectOnly(0);
        const QStringList before = lib.row(id);
        const QByteArray settingsBefore = TestSupport::readFile(w->SettingsFile()); // the server's section, if any
        // The fields are changed but the dialog reports Rejected, so the handler must ignore what
        // they hold.
        Msg::setModalHook([](QDialog *dlg) {
            auto *d = qobject_cast<TFormLawFile *>(dlg);
            d->EdtQueryWord->setText("改了");
            d->CmbUnit->setCurrentText("别的单位");
            return int(QDialog::Rejected);
        });
        w->List()->BtnModiLawClick();
        QCOMPARE(lib.row(id), before);
        QCOMPARE(w->List()->LvwLaw->row(0).unit, QStringLiteral("单位"));
        QCOMPARE(w->List()->LvwLaw->row(0).date, QStringLiteral("2006"));
        // On a server the settings file already exists and must stay the same byte for byte.
        // Otherwise it does not exist yet, and cancelling must not create it.
        if (TestSupport::onServer()) QCOMPARE(TestSupport::readFile(w->SettingsFile()), settingsBefore);
        else QVERIFY(!QFileInfo::exists(w->SettingsFile()));
    }

    void emptiedUnitIsStoredEmptyAndNotRemembered()
    {
        Library lib;
        const qint64 id = lib.doc("a.txt", "旧单位", "");
        TFormLawMain *w = lib.startAt("法律");
        IniFile::writeString(w->SettingsFile(), "Config", "CallUnit", "旧单位,乙");
        // Taken after the units are written, so the comparison at the end covers the handler's
        // work alone.
        const QByteArray ini = TestSupport::readFile(w->SettingsFile());
        w->List()->LvwLaw->selectOnly(0);
        Msg::setModalHook([](QDialog *dlg) {
            auto *d = qobject_cast<TFormLawFile *>(dlg);
            // Blanks are trimmed to nothing, which clears the stored unit.
            d->CmbUnit->setCurrentText("   ");
            d->RzBitBtn2Click();
            return d->result();
        });
        w->List()->BtnModiLawClick();
        QCOMPARE(lib.row(id).value(4), QString());
        QCOMPARE(w->List()->LvwLaw->row(0).unit, QString());
        // The list of units is unchanged: no empty entry is added, and 旧单位 stays remembered
        // although the document no longer uses it.
        QCOMPARE(TestSupport::readFile(w->SettingsFile()), ini);
    }

    void untouchedDateIsStoredBackUnchanged_data()
    {
        // The stored form is compact digits, the shown form fills the mask 年 月 日. Each row has to
        // survive the way from the first to the second and back.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("year and month") << "200603" << "2006年03月  日";
        QTest::newRow("year") << "2006" << "2006年  月  日";
        QTest::newRow("whole date") << "20060315" << "2006年03月15日";
        // Two blanks hold the place of the month. Without them 200615 would read as a year and
        // month.
        QTest::newRow("year and day") << "2006  15" << "2006年  月15日";
        QTest::newRow("none") << "" << "    年  月  日";
    }
    void untouchedDateIsStoredBackUnchanged()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        Library lib;
        const qint64 id = lib.doc("a.txt", "", stored);
        TFormLawMain *w = lib.startAt("法律");
        w->List()->LvwLaw->selectOnly(0);
        QString seen;
        Msg::setModalHook([&](QDialog *dlg) {
            auto *d = qobject_cast<TFormLawFile *>(dlg);
            seen = d->EdtDate->dateText();
            // Confirms without touching a field, so a change in the stored date could come just
            // from the conversion.
            d->RzBitBtn2Click();
            return d->result();
        });
        w->List()->BtnModiLawClick();
        QCOMPARE(seen, shown);
        QCOMPARE(lib.row(id).value(6), stored);
        QCOMPARE(w->List()->LvwLaw->row(0).date, stored);
    }

    void modifyNeedsASelectedRow()
    {
        Library lib;
        lib.doc("a.txt");
        TFormLawMain *w = lib.startAt("法律");
        bool shown = false;
        Msg::setModalHook([&](QDialog *) { shown = true; return int(QDialog::Rejected); });
        // Cleared explicitly, so the result does not depend on whether the start selected a row.
        w->List()->LvwLaw->clearSelection();
        w->List()->BtnModiLawClick();
        QVERIFY(!shown);
    }

    // The details are stored even when the remembered units cannot be written; the failure is shown.
    void unwritableSettingsDoNotCostTheDetails()
    {
        if (TestSupport::onServer()) QSKIP("the settings file names the server in this pass: it cannot be a folder");
        Library lib;
        const qint64 id = lib.doc("a.txt");
        QDir().mkpath(lib.f.appDir() + "LawConfig.ini"); // a folder where the file should be
        TFormLawMain *w = lib.startAt("法律");
        // The start told of the folder already.
        QCOMPARE(lib.f.seam.shown.size(), 1);
        QVERIFY(lib.f.seam.shown.first().text.contains("文件夹"));
        // Removes the message from the start, so the count below covers the modify alone.
        lib.f.seam.shown.clear();
        w->List()->LvwLaw->selectOnly(0);
        Msg::setModalHook([](QDialog *dlg) {
            auto *d = qobject_cast<TFormLawFile *>(dlg);
            d->CmbUnit->setCurrentText("新单位");
            d->EdtFileCode->setText("8号");
            d->RzBitBtn2Click();
            return d->result();
        });
        // click() does nothing on a disabled button, so without this check a disabled one would
        // show up just as unchanged details.
        QVERIFY(w->List()->BtnModiLaw->isEnabled());
        w->List()->BtnModiLaw->click(); // through the handler's guard, as a user's click
        // The row is stored although remembering the unit fails, and the list shows the new unit
        // too; the failure costs one error message and nothing else.
        QCOMPARE(lib.row(id).value(4), QStringLiteral("新单位"));
        QCOMPARE(lib.row(id).value(5), QStringLiteral("8号"));
        QCOMPARE(w->List()->LvwLaw->row(0).unit, QStringLiteral("新单位"));
        QCOMPARE(lib.f.seam.shown.size(), 1);
        QCOMPARE(lib.f.seam.shown.first().icon, Msg::Icon::Error);
    }

    void deleteSelectsTheRowAtTheLowestDeletedPlace_data()
    {
        // selected holds zero-based rows, and lowest means furthest down the list, which is the
        // highest index.
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QString>("selectedAfter");
        // The lowest deleted place is index 3. Of the remaining d0, d2, d4, d5 the one now at
        // index 3 is d5.
        QTest::newRow("six rows, 2nd and 4th") << 6 << QList<int>({1, 3}) << QStringList({"d0", "d2", "d4", "d5"}) << "d5";
        // Three rows remain, so index 3 lies past the end and the last row, d4, is selected
        // instead.
        QTest::newRow("five rows, 2nd and 4th") << 5 << QList<int>({1, 3}) << QStringList({"d0", "d2", "d4"}) << "d4";
        QTest::newRow("first row") << 3 << QList<int>({0}) << QStringList({"d1", "d2"}) << "d1";
        QTest::newRow("last row") << 3 << QList<int>({2}) << QStringList({"d0", "d1"}) << "d1";
        // The place is again index 3 and just one row is left, so the choice falls back to d0.
        QTest::newRow("all but the first") << 4 << QList<int>({1, 2, 3}) << QStringList({"d0"}) << "d0";
    }
    void deleteSelectsTheRowAtTheLowestDeletedPlace()
    {
        QFETCH(int, rows);
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, remaining);
        QFETCH(QString, selectedAfter);
        Library lib;
        for (int i = 0; i < rows; ++i) lib.doc(QStringLiteral("d%1").arg(i));
        TFormLawMain *w = lib.startAt("法律");
        w->List()->LvwLaw->clearSelection();
        for (int r : selected) w->List()->LvwLaw->setRowSelected(r, true);
        w->List()->BtnDelLawClick();
        // No answer was queued, and the delete goes ahead after this one question.
        QCOMPARE(lib.f.seam.shown.size(), 1);
        // The seed's question, then what goes: the first chosen document and the count.
        const QString first = QStringLiteral("d%1").arg(selected.first());
        QCOMPARE(lib.f.seam.shown.first().text,
                 kDeleteQuestion + (selected.size() > 1 ? QStringLiteral("\n将删除《%1》等 %2 个文件，可以在回收站中恢复。").arg(first).arg(selected.size())
                                                        : QStringLiteral("\n将删除《%1》，可以在回收站中恢复。").arg(first)));
        QCOMPARE(lib.f.seam.shown.first().caption, QStringLiteral("信息"));
        QCOMPARE(lib.f.seam.shown.first().icon, Msg::Icon::Information);
        QCOMPARE(lib.f.seam.shown.first().buttons, Msg::Buttons::OkCancel);
        QCOMPARE(listCaptions(w), remaining);
        QCOMPARE(selectedCaptions(w), QStringList({selectedAfter}));
        QStringList stored, onDisk;
        // The ids follow the order in which the documents were added, so this list can be compared
        // with the remaining captions directly.
        for (const QStringList &r : lib.f.rows("select FileName from LawInfo order by ID")) stored << r.value(0);
        QCOMPARE(stored, remaining);
        // Looks for all the original names, so a file that was left behind and one that was
        // removed by mistake both show.
        for (int i = 0; i < rows; ++i)
            if (QFileInfo::exists(lib.f.lawDir() + QStringLiteral("/法律/d%1").arg(i))) onDisk << QStringLiteral("d%1").arg(i);
        QCOMPARE(onDisk, remaining);
    }

    // Listed under the parent, the file goes from its own category's folder into the recycle bin
    // with its companion folder; a file of the same name in the listed folder stays.
    void deleteUsesTheDocumentsOwnFolder()
    {
        Library lib;
        // The stored path uses a backslash between the folders, while the files below are written
        // with slashes; the delete has to map one to the other.
        lib.f.addDoc(lib.civil, "合同.Html", "法律\\民法", "0101");
        TestSupport::writeFile(lib.f.lawDir() + "/法律/民法/合同.Html", "page");
        TestSupport::writeFile(lib.f.lawDir() + "/法律/民法/合同.files/image001.png", "png");
        // A handler that built the path from the selected category instead of the document's own
        // would take this file.
        TestSupport::writeFile(lib.f.lawDir() + "/法律/合同.Html", "other page");
        TFormLawMain *w = lib.startAt("法律");
        QCOMPARE(listCaptions(w), QStringList({"合同.Html"}));
        w->List()->LvwLaw->selectOnly(0);
        w->List()->BtnDelLawClick();
        QVERIFY(!QFileInfo::exists(lib.f.lawDir() + "/法律/民法/合同.Html"));
        QVERIFY(!QFileInfo::exists(lib.f.lawDir() + "/法律/民法/合同.files"));
        // The entry's name is not known beforehand, so it is read from the folder. The check for
        // exactly one entry comes before the access to entries[0].
        const QStringList entries = QDir(lib.f.lawDir() + "/.zvbin").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(entries.size(), 1);
        const QString entry = lib.f.lawDir() + "/.zvbin/" + entries[0];
        QCOMPARE(TestSupport::readFile(entry + "/合同.Html"), QByteArray("page"));
        QCOMPARE(TestSupport::readFile(entry + "/合同.files/image001.png"), QByteArray("png"));
        QCOMPARE(TestSupport::readFile(lib.f.lawDir() + "/法律/合同.Html"), QByteArray("other page"));
        QCOMPARE(lib.count(), 0);
        QVERIFY(listCaptions(w).isEmpty());
    }

    void deleteAllLeavesAnEmptyList()
    {
        Library lib;
        lib.doc("a.txt");
        lib.doc("b.txt");
        lib.doc("c.txt");
        TFormLawMain *w = lib.startAt("法律");
        w->List()->LvwLaw->selectAll();
        w->List()->BtnDelLawClick();
        QCOMPARE(w->List()->LvwLaw->count(), 0);
        QCOMPARE(w->List()->LvwLaw->selectedCount(), 0);
        QCOMPARE(lib.count(), 0);
        QVERIFY(QDir(lib.f.lawDir() + "/法律").entryList(QDir::Files).isEmpty());
        // Opening stays possible with an empty list.
        QVERIFY(w->List()->BtnOpen->isEnabled());
    }

    // A file that cannot be deleted stays; its row goes all the same and the walk goes on.
    void missingFileDoesNotStopTheDelete()
    {
        Library lib;
        lib.doc("a.txt");
        // The odd documents are mixed in with ordinary ones, so a walk that broke off at the first
        // failure would leave c.txt behind.
        lib.f.addDoc(lib.law, "gone.txt", "法律", "01"); // no file on disk
        lib.doc("c.txt");
        QDir().mkpath(lib.f.lawDir() + "/法律/folder.txt");
        lib.f.addDoc(lib.law, "folder.txt", "法律", "01"); // a folder under the document's name
        TFormLawMain *w = lib.startAt("法律");
        w->List()->LvwLaw->selectAll();
        w->List()->BtnDelLawClick();
        QCOMPARE(lib.count(), 0);
        QVERIFY(listCaptions(w).isEmpty());
        QVERIFY(!QFileInfo::exists(lib.f.lawDir() + "/法律/a.txt"));
        QVERIFY(!QFileInfo::exists(lib.f.lawDir() + "/法律/c.txt"));
        QVERIFY(QFileInfo(lib.f.lawDir() + "/法律/folder.txt").isDir());
        // Neither the missing file nor the folder leads to a message of its own.
        QCOMPARE(lib.f.seam.shown.size(), 1); // the question only
    }

    // A stored name or folder that would lead out of the library is not followed.
    void storedPathsOutsideTheLibraryAreLeftAlone()
    {
        Library lib;
        TestSupport::writeFile(lib.f.appDir() + "outside.txt", "keep");
        // Two ways out of the library: this row climbs by its file name, the next one by its
        // stored folder.
        lib.f.addDoc(lib.law, "../../outside.txt", "法律", "01");
        lib.f.addDoc(lib.law, "outside.txt", "..", "01");
        TFormLawMain *w = lib.startAt("法律");
        w->List()->LvwLaw->selectAll();
        w->List()->BtnDelLawClick();
        // The rows are deleted all the same; just the file outside is left alone.
        QCOMPARE(lib.count(), 0);
        QCOMPARE(TestSupport::readFile(lib.f.appDir() + "outside.txt"), QByteArray("keep"));
    }

    void cancelledDeleteDeletesNothing()
    {
        Library lib;
        lib.doc("a.txt");
        lib.doc("b.txt");
        TFormLawMain *w = lib.startAt("法律");
        w->List()->LvwLaw->selectAll();
        // The queued false answers the question with cancel.
        lib.f.seam.answers = {false};
        w->List()->BtnDelLawClick();
        QCOMPARE(lib.f.seam.shown.size(), 1);
        // The question names the document without its extension: a.txt appears as 《a》.
        QCOMPARE(lib.f.seam.shown.first().text, kDeleteQuestion + QStringLiteral("\n将删除《a》等 2 个文件，可以在回收站中恢复。"));
        QCOMPARE(lib.count(), 2);
        QCOMPARE(listCaptions(w), QStringList({"a.txt", "b.txt"}));
        // The selection survives a cancelled delete, so the user can try again without choosing
        // the rows anew.
        QCOMPARE(w->List()->LvwLaw->selectedCount(), 2);
        QVERIFY(QFileInfo::exists(lib.f.lawDir() + "/法律/a.txt"));
        QVERIFY(QFileInfo::exists(lib.f.lawDir() + "/法律/b.txt"));
    }

    void deleteWithNothingSelectedAsksNothing()
    {
        Library lib;
        lib.doc("a.txt");
        TFormLawMain *w = lib.startAt("法律");
        w->List()->LvwLaw->clearSelection();
        w->List()->BtnDelLawClick();
        // The handler returns before asking, so no question appears that would have no document to
        // name.
        QVERIFY(lib.f.seam.shown.isEmpty());
        QCOMPARE(lib.count(), 1);
    }
};

ZELVORA_GUI_TEST_MAIN_BOTH_ENGINES(TestDocuments)
#include "tst_documents.moc"
