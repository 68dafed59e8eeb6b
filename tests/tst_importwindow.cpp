// The import through the real main window: the review table edited in place, and files dropped
// from outside (file URLs) onto a category node.
#include "TestSupport.h"
#include "app/FrmLawMain.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "location/ui/LocationCommand.h"
#include "search/ui/SearchCommands.h"
#include "viewer/ui/ViewerPane.h"
#include "library/ui/LibraryCheckCommand.h"
#include "widgets/Styled.h"
#include "library/ui/FrmImport.h"
#include "library/ui/FrmLawFile.h"
#include "library/CommaText.h"
#include "library/DateText.h"
#include "storage/IniFile.h"
#include "library/ui/UiMaskDateEdit.h"
#include "library/ui/UiLawListView.h"
#include "library/Validity.h"
#include "storage/TextCodec.h"

#include <QComboBox>
#include <QLabel>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>

#include <sys/stat.h>

using namespace TestSupport;

// Plays an import from start to finish against a temporary library. Each test builds its own
// AppFixture, seeds categories, records and files, and usually starts the main window, installs a
// modal hook and then clicks a button or sends drag events. The hook stands in for the user: it
// gets the dialog, fills it, presses its start button and returns the result code. What it sees
// goes into locals, which are asserted once control is back in the test. An expectation that fails
// inside the hook returns Rejected, so the import does not run and later assertions fail. The
// tests share the folder `made`, so they work in differently named subfolders of it.
class TestImportWindow : public QObject {
    Q_OBJECT

    QTemporaryDir made;

    // The row of the review table whose file is `name`.
    static int rowOf(QTableWidget *grid, const QString &name)
    {
        // Only the first match counts, so a test must not put two files of the same name into one
        // scan. The file cell of each row passed is dereferenced, so it has to exist.
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, TFormImport::ColFile)->text() == name) return r;
        // With row -1 QTableWidget::item() returns null, which is what the null check on `s` and
        // `p` in the validity test catches.
        return -1;
    }

private slots:
    // Qt Test calls this after each test function and each data row, also when a QVERIFY has left
    // the function early. The hooks capture locals of the test by reference, so one left installed
    // would refer to variables that are gone.
    void cleanup() { Msg::setModalHook({}); }

    // Qt Test runs validitySuggestionsAreShownNotSet once per row. `numbered` is only combined
    // with `twins`, because the number matters here as the thing that settles an ambiguous title.
    void validitySuggestionsAreShownNotSet_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("twins"); // two documents of the repealed title: which one is meant is the clerk's call
        QTest::addColumn<bool>("numbered"); // one of the two has the number written beside the title
        QTest::newRow("left") << false << false << false;
        QTest::newRow("kept by the clerk") << true << false << false;
        QTest::newRow("kept, the title names two") << true << true << false;
        QTest::newRow("kept, the title names two, the number one") << true << true << true;
    }
    // Imports a text that both starts in the future and repeals a document already in the library.
    // The suggestion has to appear in the review, and it may change validity only when its box is
    // ticked.
    void validitySuggestionsAreShownNotSet()
    {
        QFETCH(bool, kept);
        QFETCH(bool, twins);
        QFETCH(bool, numbered);
        AppFixture f;
        const qint64 cat = f.addType(0, "法规", "01");
        const qint64 old = f.addDoc(cat, "某某办法.txt", "法规", "01");
        // Same base name with another extension, so the title 某某办法 now fits two records. This one
        // exists only in the database; no file is written for it.
        if (twins) f.addDoc(cat, "某某办法.doc", "法规", "01");
        if (numbered) {
            // Written with other brackets and full-width digits: the same number.
            f.sql("update LawInfo set CallCode = ? where ID = ?", {QString("某政发[２０１０]第5号"), old});
            // A near miss: 15号 ends in the same 5号 as the number looked for, so a comparison of
            // the tail alone would pick this record as well.
            f.addDoc(cat, "另一办法.txt", "法规", "01");
            f.sql("update LawInfo set CallCode = ? where FileName = ?", {QString("某政发〔2010〕15号"), QString("另一办法.txt")});
        }
        writeFile(f.lawDir() + "/法规/某某办法.txt", "old");
        TFormLawMain *w = f.start();
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "法规"));
        const QString in = made.filePath("validity");
        // The start date lies far ahead so that the document counts as not yet in force on the day
        // the test runs. The repeal clause gives title and number, and the number is what tells
        // the twins apart.
        writeFile(in + "/新办法.txt", Gbk::fromUnicode("某县人民政府文件\n某政发〔2098〕1号\n某县新办法\n"
                                                       "第九条 本办法自2099年5月1日起施行，同时废止《某某办法》（某政发〔2010〕5号）。\n"));
        // The counterpart: in force from publication and repealing nothing, so its validity cell
        // must stay empty and carry no check box.
        writeFile(in + "/现行.txt", Gbk::fromUnicode("某县通知\n本通知自发布之日起施行。\n"));
        QString suggested, plain, tip;
        bool marked = false;
        Msg::setModalHook([&](QDialog *dlg) {
            auto *d = qobject_cast<TFormImport *>(dlg);
            // Dialogs other than the review are simply accepted, among them the report that
            // follows the import.
            if (!d) return int(QDialog::Accepted);
            d->AddPaths({in});
            QTableWidget *grid = d->GridRows;
            QTableWidgetItem *s = grid->item(rowOf(grid, "新办法.txt"), TFormImport::ColValidity);
            QTableWidgetItem *p = grid->item(rowOf(grid, "现行.txt"), TFormImport::ColValidity);
            if (!s || !p) return int(QDialog::Rejected);
            suggested = s->text();
            tip = s->toolTip();
            // A suggestion is marked in three ways at once: a background brush, an icon, and a
            // cell that cannot be edited as text.
            marked = s->background().style() != Qt::NoBrush && !s->icon().isNull() && !(s->flags() & Qt::ItemIsEditable);
            plain = p->text();
            if (p->flags() & Qt::ItemIsUserCheckable) return int(QDialog::Rejected);
            // The tick is the only difference between the "left" row and the "kept by the clerk"
            // row.
            if (kept) s->setCheckState(Qt::Checked);
            // The click runs the import while the hook still holds the dialog, so the result has
            // to be read afterwards.
            d->BtnStart->click();
            return d->result();
        });
        w->List()->BtnImportLaw->click();
        QCOMPARE(suggested, QString("尚未生效，自2099-05-01起施行；同时废止《某某办法》：可将其设为已废止"));
        QVERIFY(marked);
        QVERIFY(tip.contains("设置时效性"));
        QCOMPARE(plain, QString());
        QVERIFY(QFileInfo::exists(f.lawDir() + "/法规/新办法.txt"));
        // The import itself does not depend on the tick, so the file check above holds for all
        // data rows; from here on the outcomes differ.
        if (!kept) {
            // Imported, but no validity is set by the suggestion alone: the named document stays in force.
            QCOMPARE(f.rows("select count(*) from LawValidity").value(0).value(0).toInt(), 0);
            QCOMPARE(Validity::Service(f.db()).Of(QString::number(old)).state, Validity::State::InForce);
            return;
        }
        const QString added = f.rows("select ID from LawInfo where FileName = '新办法.txt'").value(0).value(0);
        const Validity::Record mine = Validity::Service(f.db()).Of(added);
        QCOMPARE(mine.state, Validity::State::NotYetInForce);
        // The date is kept as eight digits, while the review cell shows the same day as
        // 2099-05-01.
        QCOMPARE(mine.since, QString("20990501"));
        const Validity::Record repealed = Validity::Service(f.db()).Of(QString::number(old));
        // The repealed document is found if its title is unique or its number decides. With twins
        // and no number this is false: the old document stays in force and changedBy stays empty.
        // With twins and a number it is true: the record is repealed and changedBy holds the ID of
        // the new document.
        const bool found = !twins || numbered;
        QCOMPARE(repealed.state, found ? Validity::State::Repealed : Validity::State::InForce);
        QCOMPARE(repealed.changedBy, found ? added : QString());
    }

    // Takes four files, each a different case, through one review: a notice with readable details,
    // a byte-for-byte duplicate, an empty file and a file in a subfolder. The hook edits cells as
    // a user would and checks what is refused, then the test compares report, disk, database, tree
    // and list.
    void reviewTable()
    {
        AppFixture f;
        const qint64 cat = f.addType(0, "法规", "01");
        const QString folder = f.lawDir() + "/法规/";
        // The duplicate needs both the file on disk and its record, and the same bytes as 重复.txt
        // below; the names differ, so only the content can give it away.
        writeFile(folder + "旧.txt", "same bytes");
        f.addDoc(cat, "旧.txt", "法规", "01");
        TFormLawMain *w = f.start();
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "法规"));

        const QString in = made.filePath("review");
        writeFile(in + "/通知.txt", Gbk::fromUnicode("某县教育局文件\n某教发〔2022〕3号\n关于开学工作的意见\n某县教育局\n2022年8月20日\n"));
        writeFile(in + "/重复.txt", "same bytes");
        writeFile(in + "/空.txt", "");
        // The subfolder is there to make the import create a sub-category, which is checked in the
        // tree at the end.
        writeFile(in + "/sub/下级.txt", "below");

        QString report;
        QStringList seenStatus;
        int step = 0;
        Msg::setModalHook([&](QDialog *dlg) {
            // The same hook serves both dialogs: the review comes first, and the report opens
            // after the import has run.
            if (auto *r = qobject_cast<TFormImportReport *>(dlg)) {
                report = r->MemReport->toPlainText();
                return int(QDialog::Accepted);
            }
            auto *d = qobject_cast<TFormImport *>(dlg);
            if (!d) return int(QDialog::Rejected);
            ++step;
            d->AddPaths({in});
            QTableWidget *grid = d->GridRows;
            if (grid->rowCount() != 4) return int(QDialog::Rejected);
            const int n = rowOf(grid, "通知.txt");
            // Details read from the document, shown as such.
            if (grid->item(n, TFormImport::ColUnit)->text() != "某县教育局") return int(QDialog::Rejected);
            // The tooltip is what shows that the value was read from the document and not typed.
            if (grid->item(n, TFormImport::ColUnit)->toolTip().isEmpty()) return int(QDialog::Rejected);
            if (grid->item(n, TFormImport::ColDate)->text() != "2022年08月20日") return int(QDialog::Rejected);
            // Collected before any cell is edited, so these are the statuses the scan itself gave.
            for (int r = 0; r < grid->rowCount(); ++r) seenStatus << grid->item(r, TFormImport::ColStatus)->text();
            // Edited in place: a number past the dialog's limit is refused and the old one stays...
            grid->item(n, TFormImport::ColCode)->setText(QString(26, QChar(0x53F7)));
            if (grid->item(n, TFormImport::ColCode)->text() != "某教发〔2022〕3号") return int(QDialog::Rejected);
            // ...one within it is taken.
            grid->item(n, TFormImport::ColUnit)->setText("某县人民政府");
            // The date is edited in the details dialog's date edit and tidied by its rule.
            grid->editItem(grid->item(n, TFormImport::ColDate));
            auto *dateEdit = grid->findChild<TMaskDateEdit *>();
            if (!dateEdit) return int(QDialog::Rejected);
            // An impossible date is refused with the rule's message: the row keeps its date.
            dateEdit->setDateText("2022年02月30日");
            // commitData is a protected slot of the item view, so it is called through the
            // meta-object. It hands the editor's value to the cell but does not close the editor,
            // which is why `dateEdit` can be used again below.
            QMetaObject::invokeMethod(grid, "commitData", Q_ARG(QWidget *, dateEdit));
            // Delivers events still pending after the refused commit, so the cell is read in its
            // settled state.
            QCoreApplication::processEvents();
            if (grid->item(n, TFormImport::ColDate)->text() != "2022年08月20日") return int(QDialog::Rejected);
            // Stray blanks and single digits are accepted and tidied: 9 and 1 become 09 and 01 in
            // the cell, and 20220901 in the database.
            dateEdit->setDateText("2022年9 月1 日");
            QMetaObject::invokeMethod(grid, "commitData", Q_ARG(QWidget *, dateEdit));
            if (grid->item(n, TFormImport::ColDate)->text() != "2022年09月01日") return int(QDialog::Rejected);
            // The duplicate is skipped unless the clerk keeps both.
            auto *choice = qobject_cast<QComboBox *>(grid->cellWidget(rowOf(grid, "重复.txt"), TFormImport::ColChoice));
            if (!choice || choice->currentText() != "跳过") return int(QDialog::Rejected);
            choice->setCurrentIndex(choice->findText("保留两者"));
            d->BtnStart->click();
            return d->result();
        });
        w->List()->BtnImportLaw->click();
        // One review dialog was opened. Zero would mean the hook never saw one, and the captured
        // values would be empty.
        QCOMPARE(step, 1);
        QVERIFY2(seenStatus.contains("内容重复") && seenStatus.contains("空文件") && seenStatus.contains("可以导入"),
                 qPrintable(seenStatus.join(",")));
        // Two messages in the order of the edits: the number over the limit, then the impossible
        // date. The accepted edits must not add one.
        QCOMPARE(f.seam.shown.size(), 2);
        QCOMPARE(f.seam.shown[0].text, QString("发文号最多不能超过50个字符(25个汉字)！"));
        QCOMPARE(f.seam.shown[1].text, DateText::ImpossibleDateText());

        // The three added are 通知.txt, 重复.txt, because both copies were kept, and sub/下级.txt. The
        // one failure is the empty file.
        QVERIFY2(report.contains("增加 3 个文件") && report.contains("失败 1 个"), qPrintable(report));
        // Places are written as the review table writes them, with "/".
        QVERIFY2(report.contains("→ 法规/sub/下级.txt") && !report.contains("\\"), qPrintable(report));
        QVERIFY(QFileInfo::exists(folder + "通知.txt"));
        QVERIFY(QFileInfo::exists(folder + "重复.txt"));
        QVERIFY(QFileInfo::exists(folder + "sub/下级.txt"));
        // Unit and date are the edited values; the number is still the one read from the document,
        // since its edit was refused.
        QCOMPARE(f.rows("select CallUnit, CallCode, CallDate from LawInfo where FileName = '通知.txt'"),
                 QList<QStringList>({{"某县人民政府", "某教发〔2022〕3号", "20220901"}}));
        // The tree shows the new sub-category; the list shows the branch with what came in.
        QTreeWidgetItem *sub = findNode(w, "sub");
        QVERIFY(sub);
        QCOMPARE(sub->parent(), findNode(w, "法规"));
        // The top node still has only 法规 below it, so the subfolder did not become a category of
        // its own at the top.
        QCOMPARE(w->Tree()->TopNode()->childCount(), 1);
        // Folder paths inside the tree use a backslash, unlike the "/" that the report shows to
        // the user.
        QCOMPARE(w->Tree()->NodeData(sub)->RelFolder, QString("法规\\sub"));
        // 法规 is selected, yet 下级.txt belongs to its sub-category: the list covers the whole
        // branch.
        QVERIFY(listCaptions(w).contains("通知.txt"));
        QVERIFY(listCaptions(w).contains("下级.txt"));
    }

    // Joint issuers typed into the review table with a blank are stored with it and remembered
    // as one unit.
    void jointIssuersTypedInTheReview()
    {
        AppFixture f;
        f.addType(0, "法规", "01");
        const QString in = made.filePath("joint-review");
        // Starts from an empty folder, since anything left in it would be scanned along with
        // 意见.txt.
        QDir(in).removeRecursively();
        writeFile(in + "/意见.txt", Gbk::fromUnicode("关于加强基层治理的意见\n"));
        TFormLawMain *w = f.start();
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "法规"));
        const QString unit = QStringLiteral("中共中央办公厅 国务院办公厅");
        Msg::setModalHook([&](QDialog *dlg) {
            if (qobject_cast<TFormImportReport *>(dlg)) return int(QDialog::Accepted);
            auto *d = qobject_cast<TFormImport *>(dlg);
            if (!d) return int(QDialog::Rejected);
            d->AddPaths({in});
            const int r = rowOf(d->GridRows, "意见.txt");
            if (r < 0) return int(QDialog::Rejected);
            // The outer blanks must be trimmed while the one between the two organs stays; both
            // comparisons below expect `unit` without the added blanks.
            d->GridRows->item(r, TFormImport::ColUnit)->setText(" " + unit + " ");
            d->BtnStart->click();
            return d->result();
        });
        w->List()->BtnImportLaw->click();
        // value(0) gives a default entry when the list is empty, so building the failure text is
        // harmless in the good case.
        QVERIFY2(f.seam.shown.isEmpty(), qPrintable(f.seam.shown.value(0).text));
        QCOMPARE(f.rows("select CallUnit from LawInfo where FileName = '意见.txt'"), QList<QStringList>({{unit}}));
        // Reading back a one-element list shows that the inner blank does not split the entry into
        // two units.
        QCOMPARE(CommaText::Read(IniFile::readString(f.appDir() + "LawConfig.ini", "Config", "CallUnit")), QStringList{unit});
    }

    // A file above the size of the setting (here 1 MB) is asked about before anything is
    // written, in the import and in the single add; "no" leaves it out, "yes" takes it in. The
    // file is a 2 GB sparse text: its copy in the library stays sparse.
    void largeFilesAreAskedAbout_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("taken in") << true;
        QTest::newRow("left out") << false;
    }
    // One run per answer. The import is checked first and the single add afterwards, in the same
    // library, so the second part has to allow for what the first one left behind.
    void largeFilesAreAskedAbout()
    {
        QFETCH(bool, yes);
        AppFixture f;
        f.addType(0, "法规", "01");
        // The limit goes into the configuration before the window starts. At 1 MB the big file is
        // over it and 小.txt far below.
        writeFile(f.appDir() + "LawConfig.ini", "[Config]\nLargeFileMB=1\n");
        const QString folder = f.lawDir() + "/法规/";
        // The flag becomes part of the name, large-1 or large-0, so the two data rows do not share
        // a folder.
        const QString in = made.filePath(QStringLiteral("large-%1").arg(yes));
        QDir(in).removeRecursively();
        writeFile(in + "/小.txt", Gbk::fromUnicode("某县教育局文件\n"));
        const QString big = in + "/大日志.txt";
        writeFile(big, "开头的几行字\n");
        {
            // The block closes the file before the import reads it, so the last bytes are written
            // out by then.
            QFile b(big);
            QVERIFY(b.open(QIODevice::ReadWrite));
            // 2 << 30 is 2147483648, one more than a signed 32-bit integer holds, hence the
            // qint64. Growing the file this way leaves a hole that takes hardly any disk space.
            QVERIFY(b.resize(qint64(2) << 30));
            // The six bytes of "\nEND\n\n" end exactly at the end of the file, so its size does
            // not change and a copy can be checked at its far end.
            QVERIFY(b.seek((qint64(2) << 30) - 6));
            QCOMPARE(b.write("\nEND\n\n"), qint64(6));
        }
        TFormLawMain *w = f.start();
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "法规"));
        QString report, status;
        Msg::setModalHook([&](QDialog *dlg) {
            if (auto *r = qobject_cast<TFormImportReport *>(dlg)) {
                report = r->MemReport->toPlainText();
                return int(QDialog::Accepted);
            }
            auto *d = qobject_cast<TFormImport *>(dlg);
            if (!d) return int(QDialog::Rejected);
            d->AddPaths({in});
            const int r = rowOf(d->GridRows, "大日志.txt");
            if (r < 0) return int(QDialog::Rejected);
            // Text and tooltip are joined, so the checks below do not depend on which of them
            // names the size.
            status = d->GridRows->item(r, TFormImport::ColStatus)->text() + "|" + d->GridRows->item(r, TFormImport::ColStatus)->toolTip();
            d->BtnStart->click();
            return d->result();
        });
        // The answer has to be queued before the click, because the question comes up while the
        // import is running.
        f.seam.answers = {yes};
        w->List()->BtnImportLaw->click();
        QVERIFY2(status.contains("大文件") && status.contains("2.0 GB"), qPrintable(status));
        // One question for the whole import, naming the big file only; the small one goes in
        // whichever answer is given.
        QCOMPARE(f.seam.shown.size(), 1);
        const QString question = f.seam.shown[0].text;
        QVERIFY2(question.contains("大于 1 MB") && question.contains("大日志.txt（2.0 GB）") && !question.contains("小.txt"),
                 qPrintable(question));
        QVERIFY(QFileInfo::exists(folder + "小.txt"));
        if (yes) {
            QVERIFY2(report.contains("增加 2 个文件"), qPrintable(report));
            const QFileInfo copy(folder + "大日志.txt");
            QCOMPARE(copy.size(), qint64(2) << 30);
            struct stat st;
            QCOMPARE(::stat(QFile::encodeName(copy.filePath()).constData(), &st), 0);
            // st_blocks counts units of 512 bytes. A copy written out in full would take 4194304
            // of them, or 2 GB; staying under 16 MB shows that the hole was kept.
            QVERIFY2(qint64(st.st_blocks) * 512 < (qint64(16) << 20), qPrintable(QString::number(qint64(st.st_blocks) * 512)));
            QFile c(copy.filePath());
            QVERIFY(c.open(QIODevice::ReadOnly));
            // Six Chinese characters at three bytes each in UTF-8 make the 18 bytes read here.
            QCOMPARE(c.read(18), QByteArray("开头的几行字"));
            QVERIFY(c.seek((qint64(2) << 30) - 6));
            QCOMPARE(c.read(6), QByteArray("\nEND\n\n"));
        } else {
            QVERIFY2(report.contains("增加 1 个文件") && report.contains("大日志.txt：按选择跳过"), qPrintable(report));
            QVERIFY(!QFileInfo::exists(folder + "大日志.txt"));
        }

        // The single add asks the same before anything is written.
        f.seam.shown.clear();
        f.seam.answers = {false};
        Msg::setModalHook([&](QDialog *dlg) {
            auto *d = qobject_cast<TFormLawFile *>(dlg);
            if (!d) return int(QDialog::Rejected);
            // The hook only fills in the path and accepts. The question about the size therefore
            // comes after this dialog has returned.
            d->EdtLawFileName->setText(big);
            return int(QDialog::Accepted);
        });
        const QString before = f.rows("select count(*) from LawInfo").value(0).value(0);
        w->List()->BtnAddLaw->click();
        QCOMPARE(f.seam.shown.size(), 1);
        QVERIFY2(f.seam.shown[0].text.contains("这个文件大于 1 MB"), qPrintable(f.seam.shown[0].text));
        // "No" leaves no record behind; the count is compared with the one taken just before the
        // click, since the import has already added documents.
        QCOMPARE(f.rows("select count(*) from LawInfo").value(0).value(0), before);
        // Only checked in the "left out" run: after "yes" the import has already put this file
        // into the folder.
        if (!yes) QVERIFY(!QFileInfo::exists(folder + "大日志.txt"));
    }

    // A PDF without searchable text: its review row says so, the report too, and the library
    // check's notice lists it but not the PDF with text.
    void textlessPdfShown()
    {
        AppFixture f;
        f.addType(0, "法规", "01");
        QDir().mkpath(f.lawDir() + "/法规");
        TFormLawMain *w = f.start();
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "法规"));
        const QString in = made.filePath("textless");
        writeFile(in + "/空白.pdf", TestSupport::pdfWithText(""));
        writeFile(in + "/正常.pdf", TestSupport::pdfWithText("Notice 2024"));

        QString report, blankStatus, normalStatus;
        Msg::setModalHook([&](QDialog *dlg) {
            if (auto *r = qobject_cast<TFormImportReport *>(dlg)) {
                report = r->MemReport->toPlainText();
                return int(QDialog::Accepted);
            }
            auto *d = qobject_cast<TFormImport *>(dlg);
            if (!d) return int(QDialog::Rejected);
            d->AddPaths({in});
            QTableWidget *grid = d->GridRows;
            // rowOf gives -1 for a missing file and the cells below are used unchecked, so the row
            // count is tested first.
            if (grid->rowCount() != 2) return int(QDialog::Rejected);
            blankStatus = grid->item(rowOf(grid, "空白.pdf"), TFormImport::ColStatus)->text();
            normalStatus = grid->item(rowOf(grid, "正常.pdf"), TFormImport::ColStatus)->text();
            d->BtnStart->click();
            return d->result();
        });
        w->List()->BtnImportLaw->click();
        QCOMPARE(blankStatus, QString("PDF 没有可检索的文字"));
        QVERIFY2(!normalStatus.contains("没有可检索"), qPrintable(normalStatus));
        QVERIFY2(report.contains("增加 2 个文件") && report.contains("没有可检索的文字"), qPrintable(report));

        // Forgets messages from the import, so only those of the library check are looked at.
        f.seam.shown.clear();
        w->Check()->BtnCheck->click();
        QStringList texts;
        for (const auto &m : f.seam.shown) texts << m.text;
        const QString all = texts.join('\n');
        // The check still reports complete agreement: a PDF without text is a notice and not a
        // mismatch between database and folder.
        QVERIFY2(all.contains("完全一致") && all.contains("空白.pdf") && !all.contains("正常.pdf"), qPrintable(all));
    }

    // Values the reader is unsure of stand out (their own colour, a "?", the reason in the tooltip)
    // until the clerk edits them; targets are shown with "/"; the widths are remembered.
    void unsureValuesAndColumns()
    {
        AppFixture f;
        const qint64 cat = f.addType(0, "法规", "01");
        QDir().mkpath(f.lawDir() + "/法规");
        const QString in = made.filePath("unsure");
        // The organ stands only in the title (a minister signs).
        writeFile(in + "/2024/决定.txt", Gbk::fromUnicode("住房城乡建设部关于修改《某某办法》的决定\n为了深化改革，决定修改。\n部长　某某某\n2019年3月13日\n"));
        ImportService service(f.lawDir(), f.appDir() + "Law.mdb", f.appDir() + "LawConfig.ini");
        ImportService::ScanOptions options;
        options.categoryId = QString::number(cat);
        options.categoryPath = "法规";
        options.categoryName = "法规";
        int widthAfter = 0;
        {
            TFormImport dialog(service, options);
            dialog.resize(1120, 600);
            dialog.AddPaths({in});
            QTableWidget *grid = dialog.GridRows;
            QCOMPARE(grid->rowCount(), 1);
            QTableWidgetItem *unit = grid->item(0, TFormImport::ColUnit);
            QCOMPARE(unit->text(), QString("住房城乡建设部"));
            QVERIFY(!unit->icon().isNull());
            QVERIFY2(unit->toolTip().contains("发文单位取自标题"), qPrintable(unit->toolTip()));
            QTableWidgetItem *date = grid->item(0, TFormImport::ColDate);
            QVERIFY(date->icon().isNull());
            // Only the unit is doubtful. The date was read with confidence, so it has no icon and
            // must not share the unit's colour.
            QVERIFY(date->background() != unit->background());
            // The subfolder 2024 is carried into the target, while the name of the scanned folder
            // itself is not.
            QCOMPARE(grid->item(0, TFormImport::ColTarget)->text(), QString("法规/2024/决定.txt"));
            // Edited by the clerk: no longer marked.
            unit->setText("住房和城乡建设部");
            QVERIFY(unit->icon().isNull());
            // The doubt is gone from the row's data as well as from its cell.
            QVERIFY(!dialog.Rows().at(0).doubts.contains("CallUnit"));
            // The choice is no wider than its choices; the details are wider than before.
            QVERIFY(grid->columnWidth(TFormImport::ColChoice) < 140);
            QVERIFY(grid->columnWidth(TFormImport::ColQueryWord) >= 250);
            grid->setColumnWidth(TFormImport::ColUnit, 321);
            // The width is read back instead of assuming 321, so the comparison holds even if the
            // header adjusts it.
            widthAfter = grid->columnWidth(TFormImport::ColUnit);
        }
        TFormImport again(service, options);
        QCOMPARE(again.GridRows->columnWidth(TFormImport::ColUnit), widthAfter);
    }

    // Sends drag events to the viewports of the tree and the list, where item views receive them.
    // What is dropped must go through the same review and report as an import started by the
    // button.
    void dropFilesOntoTheTree()
    {
        AppFixture f;
        f.addType(0, "甲", "01");
        const qint64 b = f.addType(0, "乙", "02");
        Q_UNUSED(b);
        TFormLawMain *w = f.start();
        // The window has to be shown so that the nodes are laid out and visualItemRect gives a
        // usable position.
        w->show();
        // 甲 is selected while the files are dropped on 乙, so a drop that followed the selection
        // would land in the wrong category.
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "甲"));
        const QString in = made.filePath("drop");
        writeFile(in + "/一.txt", "one");
        writeFile(in + "/二.txt", "two");

        bool reviewed = false, reported = false;
        Msg::setModalHook([&](QDialog *dlg) {
            if (qobject_cast<TFormImportReport *>(dlg)) return reported = true, int(QDialog::Accepted);
            auto *d = qobject_cast<TFormImport *>(dlg);
            if (!d) return int(QDialog::Rejected);
            // The hook runs again for the later drop of a single file, so a result once true is
            // kept and not overwritten.
            reviewed = reviewed || (d->GridRows->rowCount() == 2 && d->LblTarget->text().contains("乙"));
            d->BtnStart->click();
            return d->result();
        });

        QTreeWidgetItem *target = findNode(w, "乙");
        QVERIFY(target);
        const QPoint at = w->Tree()->TreeLaw->visualItemRect(target).center();
        QMimeData mime;
        // The events hold only a pointer to the mime data, which must therefore live until the
        // drop has been handled.
        mime.setUrls({QUrl::fromLocalFile(in + "/一.txt"), QUrl::fromLocalFile(in + "/二.txt")});
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->Tree()->TreeLaw->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->Tree()->TreeLaw->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        // Waits with the event loop running, since the review and the report may open after the
        // drop event itself has returned.
        QTRY_VERIFY(reported);
        QVERIFY(reviewed);
        QCOMPARE(readFile(f.lawDir() + "/乙/一.txt"), QByteArray("one"));
        QCOMPARE(readFile(f.lawDir() + "/乙/二.txt"), QByteArray("two"));
        QCOMPARE(f.rows("select FileName, Path from LawInfo order by FileName"),
                 QList<QStringList>({{"一.txt", "乙"}, {"二.txt", "乙"}}));
        // Onto the list: into the category it shows.
        writeFile(in + "/三.txt", "three");
        // Reset before the second drop; otherwise the wait below would pass at once on the first
        // report.
        reported = false;
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "甲"));
        QMimeData third;
        third.setUrls({QUrl::fromLocalFile(in + "/三.txt")});
        const QPoint inList = w->List()->LvwLaw->viewport()->rect().center();
        // A drop goes where the drag entered, as with a real drag.
        QDragEnterEvent enterList(inList, Qt::CopyAction, &third, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->List()->LvwLaw->viewport(), &enterList);
        QVERIFY(enterList.isAccepted());
        QDropEvent onList(QPointF(inList), Qt::CopyAction, &third, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->List()->LvwLaw->viewport(), &onList);
        QVERIFY(onList.isAccepted());
        QTRY_VERIFY(reported);
        QCOMPARE(readFile(f.lawDir() + "/甲/三.txt"), QByteArray("three"));
        // 甲 had no documents before, so the dropped file is the only caption in the list.
        QCOMPARE(listCaptions(w), QStringList{"三.txt"});

        // A drop from outside that brings no local file is refused.
        QMimeData web;
        web.setUrls({QUrl("https://example.com/a.doc")});
        QDragEnterEvent other(at, Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->Tree()->TreeLaw->viewport(), &other);
        QVERIFY(!other.isAccepted());
    }

    // A file manager's drag enters the tree wherever the pointer comes in, mostly beside the
    // nodes: the enter is taken, each move decides over which node the files may drop and marks
    // it, and the drop imports into that node's category.
    void dropEnteringBesideTheNodes()
    {
        AppFixture f;
        f.addType(0, "甲", "01");
        f.addType(0, "乙", "02");
        TFormLawMain *w = f.start();
        w->show();
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "甲"));
        const QString in = made.filePath("beside");
        writeFile(in + "/四.txt", "four");
        bool reported = false;
        Msg::setModalHook([&](QDialog *dlg) {
            if (qobject_cast<TFormImportReport *>(dlg)) return reported = true, int(QDialog::Accepted);
            auto *d = qobject_cast<TFormImport *>(dlg);
            if (!d) return int(QDialog::Rejected);
            d->BtnStart->click();
            return d->result();
        });
        QWidget *viewport = w->Tree()->TreeLaw->viewport();
        QTreeWidgetItem *target = findNode(w, "乙");
        QVERIFY(target);
        const QPoint over = w->Tree()->TreeLaw->visualItemRect(target).center();
        // A point just inside the lower right corner, below the two short nodes. The check that
        // follows makes sure no node is there, as the rest of the test depends on it.
        const QPoint beside(viewport->width() - 3, viewport->height() - 3);
        QVERIFY(!w->Tree()->TreeLaw->itemAt(beside));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(in + "/四.txt")});

        QDragEnterEvent enter(beside, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent empty(beside, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &empty);
        // Over empty space the move is refused although the enter was accepted, so a drop there is
        // not offered.
        QVERIFY(!empty.isAccepted());
        QDragMoveEvent move(over, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QVERIFY(move.isAccepted());
        // The mark is the palette's highlight brush, set as background on the node under the
        // pointer only.
        const QBrush highlight = w->Tree()->TreeLaw->palette().brush(QPalette::Active, QPalette::Highlight);
        QCOMPARE(target->background(0), highlight);
        QVERIFY(findNode(w, "甲")->background(0) != highlight);
        // Leaving takes the mark off.
        QDragLeaveEvent leave;
        QApplication::sendEvent(viewport, &leave);
        QVERIFY(target->background(0) != highlight);
        // After the leave a new drag has to begin with an enter before it can move and drop.
        QApplication::sendEvent(viewport, &enter);
        QApplication::sendEvent(viewport, &move);
        QDropEvent drop(QPointF(over), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        QVERIFY(drop.isAccepted());
        // The drop itself also takes the mark off, as no leave event follows it.
        QVERIFY(target->background(0) != highlight);
        QTRY_VERIFY(reported);
        QCOMPARE(readFile(f.lawDir() + "/乙/四.txt"), QByteArray("four"));
        Msg::setModalHook({});
    }

    // The desktop's opener finds no program: the clerk is told, with the file's place; when it
    // finds one, nothing is said.
    void anOriginalNoProgramOpensIsSaid()
    {
        AppFixture f;
        const qint64 cat = f.addType(0, "甲", "01");
        writeFile(f.lawDir() + "/甲/a.Html", "<html>page</html>");
        writeFile(f.lawDir() + "/甲/a.files/a.doc", "original");
        f.addDoc(cat, "a.Html", "甲", "01");
        TFormLawMain *w = f.start();
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "甲"));
        // With the hooks empty, the call goes out to the opener on the PATH and is not caught
        // inside the test.
        Msg::setOpenHook({});
        Msg::setOpenResultHook({});
        const QString bin = made.filePath("opener-bin");
        const QString opened = made.filePath("opened.txt");
        const QByteArray oldPath = qgetenv("PATH");
        // The script's folder comes first so it is found before an installed opener; the old path
        // stays behind it, so other programs are still found.
        qputenv("PATH", QFile::encodeName(bin) + ":" + oldPath);
        // Writes the script anew with the wanted exit code. It appends its argument to `opened`,
        // which later proves that it really ran and for which file.
        auto opener = [&](int code) {
            writeFile(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" >> '" + QFile::encodeName(opened) + "'\nexit "
                                             + QByteArray::number(code) + "\n");
            // Without the execute permission the script could not be started at all.
            QFile::setPermissions(bin + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        w->List()->LvwLaw->selectOnly(listCaptions(w).indexOf("a.Html"));
        const qsizetype before = f.seam.shown.size();
        opener(3);
        w->List()->BtnOpenOriginal->click();
        const QString original = QDir::toNativeSeparators(f.lawDir() + "/甲/a.files/a.doc");
        // The opener is a separate process, so the message may come some time after the click.
        QTRY_VERIFY(f.seam.shown.size() > before);
        QVERIFY2(f.seam.shown.last().text.contains(original), qPrintable(f.seam.shown.last().text));
        QVERIFY(f.seam.shown.last().text.contains("没有能打开"));
        QVERIFY(readFile(opened).contains("a.doc"));
        // The folder, likewise.
        const qsizetype afterFile = f.seam.shown.size();
        w->List()->OpenFolderClick();
        QTRY_VERIFY(f.seam.shown.size() > afterFile);
        QVERIFY(f.seam.shown.last().text.contains(QDir::toNativeSeparators(f.lawDir() + "/甲")));
        // A program found: nothing said.
        opener(0);
        const qsizetype afterFolder = f.seam.shown.size();
        w->List()->BtnOpenOriginal->click();
        // There is no event to wait for when nothing should happen, so a late message is given a
        // second and a half to show up.
        QTest::qWait(1500);
        QCOMPARE(f.seam.shown.size(), afterFolder);
        // The environment belongs to the whole process, and later tests should not find the
        // script.
        qputenv("PATH", oldPath);
    }

    // The original of a saved page lies in the folder named after it, here a.files/a.doc beside
    // a.Html. The open hook records the path instead of starting a program.
    void openOriginal()
    {
        AppFixture f;
        const qint64 cat = f.addType(0, "甲", "01");
        writeFile(f.lawDir() + "/甲/a.Html", "<html>page</html>");
        writeFile(f.lawDir() + "/甲/a.files/a.doc", "original");
        f.addDoc(cat, "a.Html", "甲", "01");
        // This document has no such folder beside it, which is the case that must lead to a
        // message.
        writeFile(f.lawDir() + "/甲/b.txt", "text");
        f.addDoc(cat, "b.txt", "甲", "01");
        TFormLawMain *w = f.start();
        w->Tree()->TreeLaw->setCurrentItem(findNode(w, "甲"));
        QStringList opened;
        Msg::setOpenHook([&](const QString &p) { opened << p; });
        w->List()->LvwLaw->selectOnly(listCaptions(w).indexOf("a.Html"));
        w->List()->BtnOpenOriginal->click();
        QCOMPARE(opened, QStringList{f.lawDir() + "/甲/a.files/a.doc"});
        w->List()->LvwLaw->selectOnly(listCaptions(w).indexOf("b.txt"));
        w->List()->BtnOpenOriginal->click();
        // Still one entry: the second click opened nothing and only showed the message.
        QCOMPARE(opened.size(), 1);
        QCOMPARE(f.seam.shown.last().text, QString("该文件没有保存的原文件！"));
        // cleanup() resets only the modal hook, and this one refers to the local `opened`, so it
        // is removed here.
        Msg::setOpenHook({});
    }
};

// Q_OBJECT is used in a .cpp file, so the moc output has to be included below, after the class is
// complete.
ZELVORA_GUI_TEST_MAIN(TestImportWindow)
#include "tst_importwindow.moc"
