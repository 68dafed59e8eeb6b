// The change record in the main window, on both engines: the 变更记录 command lists the record with
// its filters and writes it out; a document's details dialog shows that document's history. On a
// library file the changes another program made are listed with their user unknown.
#include "TestSupport.h"

#include "app/FrmLawMain.h"
#include "widgets/Styled.h"
#include "library/ChangeLog.h"
#include "library/ui/ChangeLogCommand.h"
#include "library/ui/DocumentListPane.h"
#include "library/ui/FrmLawFile.h"
#include "library/ui/UiLawListView.h"
#include "storage/IniFile.h"
#include "storage/LawDatabase.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QProcess>
#include <QTreeWidget>
#include <QtTest>

#include <sqlite3.h>

using TestSupport::AppFixture;

namespace {

// A crash gives -1, so a caller that compares with 0 treats it as a failure, just like an ordinary
// nonzero exit code.
int tool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(ZELVORA_MKDB), args);
    p.waitForFinished(60000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// 通知公告 with two documents and 规章制度 with one; a clerk of its own login changes one document's
// details with plain SQL, as any client may (on a library file: another program, through the
// SQLite library, whose user the record cannot know).
struct Library {
    AppFixture f;
    qint64 a = 0, b = 0, notice = 0, other = 0, rule = 0;
    // The user the record should name for the edit: the "unknown" text on a library file, the
    // role's own name on a server. Stays empty when withClerk is false.
    QString clerk;
    // The order of the steps fixes what the tests expect: two categories, three documents and then
    // one edit make six changes, with the edit as the newest and 通知公告 as the oldest.
    explicit Library(bool withClerk)
    {
        if (withClerk && TestSupport::onServer())
            QCOMPARE_EQ(tool({QStringLiteral("--server"),
                              QStringLiteral("host=%1 user=zv dbname=%2").arg(f.server().host, f.server().database)}),
                        0);
        a = f.addType(0, QStringLiteral("通知公告"), QStringLiteral("01"));
        b = f.addType(0, QStringLiteral("规章制度"), QStringLiteral("02"));
        notice = f.addDoc(a, QStringLiteral("关于做好安全生产工作的通知.txt"), QStringLiteral("通知公告"), QStringLiteral("01"));
        other = f.addDoc(a, QStringLiteral("会议通知.txt"), QStringLiteral("通知公告"), QStringLiteral("01"));
        rule = f.addDoc(b, QStringLiteral("管理办法.txt"), QStringLiteral("规章制度"), QStringLiteral("02"));
        // The files lie at lawDir/category/name, matching the categories and captions just put in
        // the catalogue.
        TestSupport::writeFile(f.lawDir() + QStringLiteral("/通知公告/关于做好安全生产工作的通知.txt"), "各单位：");
        TestSupport::writeFile(f.lawDir() + QStringLiteral("/通知公告/会议通知.txt"), "定于");
        TestSupport::writeFile(f.lawDir() + QStringLiteral("/规章制度/管理办法.txt"), "第一条");
        if (!withClerk) return;
        if (!TestSupport::onServer()) {
            clerk = ChangeLog::UnknownLoginText();
            // A handle of its own on the same Law.mdb, past the program's own connection class, so
            // the change arrives with no user to name. It is closed again before a test starts the
            // main window.
            sqlite3 *db = nullptr;
            QCOMPARE_EQ(sqlite3_open_v2(QFile::encodeName(f.appDir() + QStringLiteral("Law.mdb")).constData(), &db,
                                        SQLITE_OPEN_READWRITE, nullptr),
                        SQLITE_OK);
            // Two fields in one statement make one change in the record, whose text joins both
            // with "；". That is why the clerk adds one row to the list and not two.
            const QByteArray sql = QStringLiteral("update LawInfo set QueryWord = '安全生产', CallUnit = '市应急管理局' where ID = %1")
                                       .arg(notice)
                                       .toUtf8();
            QCOMPARE_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
            return;
        }
        // Roles belong to the whole PostgreSQL server and not to one database, so the process id
        // keeps parallel runs apart. A later Library in the same process finds the role already
        // there, hence the look in pg_roles before creating it.
        clerk = QStringLiteral("zvwin_%1").arg(QCoreApplication::applicationPid());
        if (f.rows(QStringLiteral("select 1 from pg_roles where rolname = ?"), {clerk}).isEmpty())
            f.db().execDirect(QStringLiteral("create role %1 login").arg(clerk));
        QCOMPARE_EQ(tool({QStringLiteral("--server"),
                          QStringLiteral("host=%1 user=zv dbname=%2").arg(f.server().host, f.server().database),
                          QStringLiteral("--grant"), QStringLiteral("editor"), clerk}),
                    0);
        // A copy of the fixture's settings with just the user replaced. The edit must go through a
        // second connection logged in as the clerk, or the record would name the owner.
        ServerSettings s = f.server();
        s.user = clerk;
        AdoConnection db;
        db.openServer(s);
        AdoQuery q(db);
        q.exec(QStringLiteral("update LawInfo set QueryWord = '安全生产', CallUnit = '市应急管理局' where ID = ?"), {notice});
    }
};

// Reads the texts as shown, top to bottom. In the change list column 0 is the time, 1 the user, 2
// the operation and 3 the content.
QStringList column(QTreeWidget *list, int c)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(c);
    return out;
}

void selectCategory(TFormLawMain *win, const QString &name)
{
    QTreeWidgetItem *node = TestSupport::findNode(win, name);
    QVERIFY(node);
    node->treeWidget()->setCurrentItem(node);
}

// Gives the first row with this caption, or -1 when none has it.
int rowOf(TLawListView *list, const QString &caption)
{
    for (int r = 0; r < list->count(); ++r)
        if (list->row(r).caption == caption) return r;
    return -1;
}

} // namespace

// Each test builds its own Library and opens dialogs by clicking buttons. The modal hook stands in
// for the user: it is handed the dialog, inspects or operates it and returns the dialog's result,
// so click() comes back with the dialog already dealt with.
class TestChangeLogWindow : public QObject {
    Q_OBJECT

private slots:
    // The hooks capture a test's local variables by reference. QtTest calls this after each test
    // function, failed or skipped ones included, so no hook outlives the variables it points to.
    void cleanup() { Msg::setModalHook({}); }

    void oldCatalogueSaysSo()
    {
        if (TestSupport::onServer()) QSKIP("the file's case");
        // A file whose record was taken away (as by a program that knows none): the command says
        // there is none, and the details dialog offers no history.
        Library lib(false);
        // Triggers first, then the table, and all of it before start(), so the window opens on a
        // catalogue that already has no record.
        for (const char *sql : {"drop trigger ZvChangeTypeAdded", "drop trigger ZvChangeTypeChanged", "drop trigger ZvChangeTypeDeleted",
                                "drop trigger ZvChangeInfoAdded", "drop trigger ZvChangeInfoChanged", "drop trigger ZvChangeInfoDeleted",
                                "drop table ZvChange"})
            lib.f.db().execDirect(QLatin1String(sql));
        TFormLawMain *win = lib.f.start();
        auto *button = win->findChild<QAbstractButton *>(QStringLiteral("BtnChangeLog"));
        QVERIFY(button);
        QCOMPARE(button->toolTip(), ChangeLog::NotKeptText());
        bool opened = false;
        Msg::setModalHook([&](QDialog *) {
            opened = true;
            return int(QDialog::Rejected);
        });
        button->click();
        QVERIFY(!opened);
        // Plain messages are collected in seam.shown and do not pass through the modal hook, which
        // is why opened can stay false while one message was shown.
        QCOMPARE(lib.f.seam.shown.size(), 1);
        QCOMPARE(lib.f.seam.shown.first().text, ChangeLog::NotKeptText());

        selectCategory(win, QStringLiteral("通知公告"));
        TLawListView *list = win->List()->LvwLaw;
        list->selectOnly(rowOf(list, QStringLiteral("会议通知.txt")));
        // Starts as true so that the test also fails when the details dialog never appears.
        bool offered = true;
        Msg::setModalHook([&](QDialog *d) {
            // isVisibleTo() asks whether the button would show once the form does, so the answer
            // does not depend on the form being on screen while the hook runs.
            if (auto *form = qobject_cast<TFormLawFile *>(d)) offered = form->BtnHistory->isVisibleTo(form);
            return int(QDialog::Rejected);
        });
        win->List()->BtnModiLaw->click();
        QVERIFY(!offered);
    }

    void listFiltersAndExport()
    {
        Library lib(true);
        TFormLawMain *win = lib.f.start();
        auto *button = win->findChild<QAbstractButton *>(QStringLiteral("BtnChangeLog"));
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        QVERIFY(button->toolTip() != ChangeLog::NotKeptText());
        // The user who added the categories and documents: the database login on a server, the
        // system user on a library file.
        const QString owner = TestSupport::onServer() ? lib.f.db().database().userName() : LawSql::systemUser();
        QTemporaryDir out;
        const QString file = out.path() + QStringLiteral("/记录");
        bool checked = false;
        // Serves two dialogs, one inside the other. The change list comes first; the click on
        // BtnExport further down opens the file dialog, and this hook is entered again before its
        // first call has returned.
        Msg::setModalHook([&](QDialog *d) -> int {
            if (auto *save = qobject_cast<QFileDialog *>(d)) {
                save->selectFile(file); // no extension: the command adds ".csv"
                return int(QDialog::Accepted);
            }
            auto *dlg = qobject_cast<TFormChangeLog *>(d);
            if (!dlg) return int(QDialog::Rejected);
            // The checks sit in an inner lambda because a failing QCOMPARE or QVERIFY does a bare
            // return, which a hook returning int cannot contain. Such a return skips the line that
            // sets checked, and the test then fails after the click as well.
            QTreeWidget *rows = dlg->LvwChanges;
            // Two categories, three documents and the clerk's edit, newest first.
            [&] {
                QCOMPARE(rows->topLevelItemCount(), 6);
                QCOMPARE(rows->topLevelItem(0)->text(1), lib.clerk);
                QCOMPARE(rows->topLevelItem(0)->text(2), QStringLiteral("修改文件信息"));
                QCOMPARE(rows->topLevelItem(0)->text(3), QStringLiteral("主题词：（空） → 安全生产；发文单位：（空） → 市应急管理局"));
                QCOMPARE(rows->topLevelItem(5)->text(2), QStringLiteral("增加类别"));
                QCOMPARE(rows->topLevelItem(5)->text(3), QStringLiteral("“通知公告”"));
                QCOMPARE(rows->topLevelItem(5)->text(1), owner);
                QVERIFY(rows->topLevelItem(5)->text(0).startsWith(QDate::currentDate().toString(Qt::ISODate)));

                // By clerk.
                QCOMPARE(dlg->CmbLogin->itemText(0), QStringLiteral("（全部）"));
                // The user filter splits the six changes into one by the clerk and five by the
                // owner.
                dlg->CmbLogin->setCurrentIndex(dlg->CmbLogin->findText(lib.clerk));
                QCOMPARE(column(rows, 1), QStringList{lib.clerk});
                dlg->CmbLogin->setCurrentIndex(dlg->CmbLogin->findText(owner));
                QCOMPARE(rows->topLevelItemCount(), 5);
                // The filters work together, so the user filter goes back to "all" before the
                // category is tried; otherwise the counts below would be narrowed twice.
                dlg->CmbLogin->setCurrentIndex(0);

                // By category: the category's own change and its documents'.
                dlg->CmbCategory->setCurrentIndex(dlg->CmbCategory->findText(QStringLiteral("规章制度")));
                QCOMPARE(column(rows, 2), (QStringList{QStringLiteral("增加文件"), QStringLiteral("增加类别")}));
                QCOMPARE(column(rows, 3), (QStringList{QStringLiteral("“管理办法.txt”"), QStringLiteral("“规章制度”")}));
                dlg->CmbCategory->setCurrentIndex(dlg->CmbCategory->findText(QStringLiteral("通知公告")));
                // The category's addition, its two documents and the clerk's edit. This filter
                // stays set to the end, so four is also the number of rows exported.
                QCOMPARE(rows->topLevelItemCount(), 4);

                // By days: today holds them, tomorrow nothing; back to no bound.
                dlg->EdtFrom->setDate(QDate::currentDate());
                dlg->EdtTo->setDate(QDate::currentDate());
                QCOMPARE(rows->topLevelItemCount(), 4);
                // From tomorrow until today is a range with nothing in it, and an empty list must
                // also switch the export off.
                dlg->EdtFrom->setDate(QDate::currentDate().addDays(1));
                QCOMPARE(rows->topLevelItemCount(), 0);
                QVERIFY(!dlg->BtnExport->isEnabled());
                dlg->EdtTo->setDate(QDate::currentDate().addDays(-1));
                // The editor's minimum date stands for "no bound". With the start open and the end
                // at yesterday the list is still empty; opening the end as well brings the four
                // rows back.
                dlg->EdtFrom->setDate(dlg->EdtFrom->minimumDate());
                QCOMPARE(rows->topLevelItemCount(), 0);
                dlg->EdtTo->setDate(dlg->EdtTo->minimumDate());
                QCOMPARE(rows->topLevelItemCount(), 4);

                // What is listed is what is written.
                QVERIFY(dlg->BtnExport->isEnabled());
                dlg->BtnExport->click();
                // Reached only when all the checks above passed.
                checked = true;
            }();
            return int(QDialog::Accepted);
        });
        button->click();
        QVERIFY(checked);
        const QByteArray bytes = TestSupport::readFile(file + QStringLiteral(".csv"));
        // The file starts with the three-byte UTF-8 mark, by which spreadsheet programs recognise
        // the encoding. mid(3) below drops it, or the heading line would not compare equal.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // The empty piece after the last line end is skipped, which leaves the heading and four
        // changes: five lines.
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("时间,用户,操作,文件编号,类别编号,内容"));
        QVERIFY2(lines[1].contains(QStringLiteral("\"修改文件信息\"")) && lines[1].contains(lib.clerk), qPrintable(lines[1]));
        QCOMPARE(lib.f.seam.shown.size(), 1); // the notice of the export
        QVERIFY(lib.f.seam.shown.first().text.contains(QStringLiteral("已将 4 条变更导出")));
    }

    void readerSeesTheRecord()
    {
        if (!TestSupport::onServer()) QSKIP("the server keeps the record");
        Library lib(true);
        // Built from the clerk's role name, so it carries the process id too and is equally
        // distinct between runs.
        const QString reader = lib.clerk + QStringLiteral("_r");
        if (lib.f.rows(QStringLiteral("select 1 from pg_roles where rolname = ?"), {reader}).isEmpty())
            lib.f.db().execDirect(QStringLiteral("create role %1 login").arg(reader));
        QCOMPARE(tool({QStringLiteral("--server"),
                       QStringLiteral("host=%1 user=zv dbname=%2").arg(lib.f.server().host, lib.f.server().database),
                       QStringLiteral("--grant"), QStringLiteral("reader"), reader}),
                 0);
        // Written before start(), because the window connects with the login it finds in the
        // configuration.
        IniFile::writeString(lib.f.appDir() + QStringLiteral("LawConfig.ini"), QStringLiteral("Server"), QStringLiteral("User"), reader);
        TFormLawMain *win = lib.f.start();
        // -1 tells a dialog that never opened from one with an empty list.
        int rows = -1;
        Msg::setModalHook([&](QDialog *d) {
            if (auto *dlg = qobject_cast<TFormChangeLog *>(d)) rows = dlg->LvwChanges->topLevelItemCount();
            return int(QDialog::Accepted);
        });
        win->findChild<QAbstractButton *>(QStringLiteral("BtnChangeLog"))->click();
        // Reading the record is every clerk's; it gains nothing by being read.
        QCOMPARE(rows, 6);
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    void documentHistory()
    {
        Library lib(true);
        TFormLawMain *win = lib.f.start();
        selectCategory(win, QStringLiteral("通知公告"));
        TLawListView *list = win->List()->LvwLaw;
        list->selectOnly(rowOf(list, QStringLiteral("关于做好安全生产工作的通知.txt")));
        QStringList what, changes, logins;
        bool offered = false, categoryHidden = false;
        QString title;
        // The details dialog comes first; clicking its history button opens the change list
        // through this same hook, so the lists are filled before the outer call returns Rejected,
        // which leaves the details unsaved.
        Msg::setModalHook([&](QDialog *d) {
            if (auto *form = qobject_cast<TFormLawFile *>(d)) {
                offered = form->BtnHistory->isVisibleTo(form);
                if (offered) form->BtnHistory->click();
                return int(QDialog::Rejected);
            }
            if (auto *dlg = qobject_cast<TFormChangeLog *>(d)) {
                title = dlg->windowTitle();
                categoryHidden = !dlg->CmbCategory->isVisibleTo(dlg);
                what = column(dlg->LvwChanges, 2);
                changes = column(dlg->LvwChanges, 3);
                logins = column(dlg->LvwChanges, 1);
            }
            return int(QDialog::Accepted);
        });
        win->List()->BtnModiLaw->click();
        QVERIFY(offered);
        QVERIFY(categoryHidden);
        QVERIFY2(title.contains(QStringLiteral("关于做好安全生产工作的通知.txt")), qPrintable(title));
        // Only this document: its addition and the clerk's edit, not the other documents.
        QCOMPARE(what, (QStringList{QStringLiteral("修改文件信息"), QStringLiteral("增加文件")}));
        // value() gives an empty string when the list is too short, so a missing row shows as a
        // failed comparison and not as an index out of range.
        QCOMPARE(changes.value(1), QStringLiteral("“关于做好安全生产工作的通知.txt”"));
        QCOMPARE(logins.value(0), lib.clerk);
        QVERIFY(lib.f.seam.shown.isEmpty());
        // Looking at the history changed nothing.
        QCOMPARE(lib.f.rows(QStringLiteral("select count(*) from ZvChange")).value(0).value(0), QStringLiteral("6"));
    }
};

ZELVORA_GUI_TEST_MAIN_BOTH_ENGINES(TestChangeLogWindow)
#include "tst_changelogwindow.moc"
