// Adding documents through the real window: Word and Excel files converted by LibreOffice, other
// files copied, the row recorded and listed; replacing, the top node, and failures that lose nothing.
#include "TestSupport.h"
#include "library/CommaText.h"
#include "app/FrmLawMain.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/ui/DocumentListPane.h"
#include "location/ui/LocationCommand.h"
#include "search/ui/SearchCommands.h"
#include "viewer/ui/ViewerPane.h"
#include "widgets/Styled.h"
#include "library/ui/FrmLawFile.h"
#include "library/OfficeConvert.h"
#include "library/ui/UiLawListView.h"
#include "library/ui/UiMaskDateEdit.h"
#include "storage/IniFile.h"
#include "storage/TextCodec.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using TestSupport::AppFixture;
using TestSupport::findNode;
using TestSupport::listCaptions;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// Filled by position in braces, so the order of the fields is part of its use. Empty strings are
// typed in as they are, except for an empty date, which leaves the date edit untouched.
struct Details {
    QString file, words, unit, code, date; // date in the edit's form
};

// Scripts the details dialog: fills it in and confirms it, or cancels it.
void scriptDialog(const Details &d, bool ok = true)
{
    // The details are captured by value because the hook runs later, on the button click, when
    // this function has long returned. It stays installed until it is replaced or cleanup()
    // removes it, so one call can serve several clicks.
    Msg::setModalHook([d, ok](QDialog *dlg) {
        auto *f = qobject_cast<TFormLawFile *>(dlg);
        if (!f) return int(QDialog::Rejected);
        f->EdtLawFileName->setText(d.file);
        f->EdtQueryWord->setText(d.words);
        // Sets the text as if typed, so the unit need not be among the entries the box offers.
        f->CmbUnit->setEditText(d.unit);
        f->EdtFileCode->setText(d.code);
        if (!d.date.isEmpty()) f->EdtDate->setDateText(d.date);
        // A cancelled dialog has been filled in first, which lets a test show that its entries are
        // dropped.
        return int(ok ? QDialog::Accepted : QDialog::Rejected);
    });
}

// Folders and hidden files are listed too, so anything left behind by a conversion or a failed
// copy makes the comparison with the expected names fail. A folder that does not exist gives an
// empty list.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

class TestAddDocs : public QObject {
    Q_OBJECT
    QTemporaryDir made;
    // Paths of the sample files that initTestCase() makes once for all tests. They stay empty when
    // LibreOffice is not found, so a test may use them only after requireOffice() has returned
    // true.
    QString doc, xls, docx, xlsx;
    bool haveOffice = false;

    // The caller must return at once on false. This helper can report that LibreOffice is missing,
    // but it cannot leave the test function that called it.
    bool requireOffice()
    {
        if (haveOffice) return true;
        TestSupport::officeMissing(__FILE__, __LINE__);
        return false;
    }

    // A real Office file, made by LibreOffice from a flat ODF fixture.
    QString makeOfficeFile(const QString &fixture, const QString &format)
    {
        // Takes a fixture from the source tree, and `format` serves both as the conversion filter
        // and as the file extension. The result is an empty string when no file came out, which
        // initTestCase() turns into a failure.
        const QString src = QStringLiteral(ZELVORA_SOURCE_DIR "/tests/fixtures/office/") + fixture;
        QProcess p;
        // The arguments are passed as a list without a shell, so paths with blanks need no
        // quoting. The profile is given as a URL, the form this option expects.
        p.start(Office::OfficeProgram(),
                {"-env:UserInstallation=" + QUrl::fromLocalFile(Office::ProfileFolder()).toString(), "--headless",
                 "--norestore", "--convert-to", format, "--outdir", made.path(), src});
        // Waits up to three minutes. Neither the wait's result nor the exit code is looked at;
        // whether the output file exists decides.
        p.waitForFinished(180000);
        // LibreOffice names its output after the source without the last extension, so word.fodt
        // converted to docx becomes word.docx in the shared folder.
        const QString out = made.filePath(QFileInfo(src).completeBaseName() + "." + format);
        return QFileInfo::exists(out) ? out : QString();
    }

    // A category 类别 with one document row, and the window over it.
    struct Lib {
        // Declared first, so the fixture exists before the constructor uses it and is destroyed
        // last among these members.
        AppFixture f;
        qint64 cat = 0;
        TFormLawMain *w = nullptr;
        QString folder;
        Lib()
        {
            // The category is added before the window starts, so that its node is in the tree when
            // findNode() looks for it. The selection then makes it the target of the documents
            // added.
            cat = f.addType(0, "类别", "01");
            w = f.start();
            w->Tree()->TreeLaw->setCurrentItem(findNode(w, "类别"));
            folder = f.lawDir() + "/类别/";
        }
        // The remembered units as the ini file holds them. A unit with a blank inside has to be
        // decoded with CommaText::Read before it can be compared; a plain one can be compared
        // directly.
        QString units() const { return IniFile::readString(f.appDir() + "LawConfig.ini", "Config", "CallUnit"); }
    };

private slots:
    void initTestCase()
    {
        // A LibreOffice profile of this test program's own, so that parallel tests do not share one.
        qputenv("XDG_CACHE_HOME", QDir::tempPath().toUtf8() + "/zelvora-tests-cache-adddocs");
        haveOffice = !Office::OfficeProgram().isEmpty();
        // Returning here is no failure: the tests that only copy files still run, and those that
        // convert ask requireOffice() themselves.
        if (!haveOffice) return;
        doc = makeOfficeFile("word.fodt", "doc");
        xls = makeOfficeFile("sheet.fods", "xls");
        docx = makeOfficeFile("word.fodt", "docx");
        xlsx = makeOfficeFile("sheet.fods", "xlsx");
        QVERIFY(!doc.isEmpty());
        QVERIFY(!xls.isEmpty());
        QVERIFY(!docx.isEmpty());
        QVERIFY(!xlsx.isEmpty());
    }

    void cleanup() { Msg::setModalHook({}); }

    void wordDocumentBecomesAPageWithItsPicture()
    {
        if (!requireOffice()) return;
        Lib lib;
        // The blank and the Chinese characters in the name carry over to the page, its folder and
        // the links between them, which makes this a stricter case than a plain name.
        const QString source = made.filePath("安全 规定.doc");
        QFile::copy(doc, source);
        scriptDialog({source, "安全生产", "  国务院  ", "国发〔2006〕1号", "2006年03月15日"});
        lib.w->List()->BtnAddLaw->click();
        // A message box would be recorded in `shown`; its text is given as the reason for the
        // failure.
        QVERIFY2(lib.f.seam.shown.isEmpty(), qPrintable(lib.f.seam.shown.value(0).text));
        // No wait cursor may be left over once the work is done.
        QVERIFY(QApplication::overrideCursor() == nullptr);

        const QString page = lib.folder + "安全 规定.Html";
        QVERIFY(QFileInfo(page).isFile());
        const QByteArray bytes = readFile(page);
        // Two checks settle the encoding together: a sentence of the document is found as GBK
        // bytes, while another piece of its text must not occur as UTF-8 bytes.
        QVERIFY(bytes.contains(Gbk::fromUnicode("为了加强安全生产监督管理，制定本规定。")));
        QVERIFY(!bytes.contains(QString("第一条").toUtf8()));
        // Every picture the page refers to lies in the companion folder.
        const QStringList pictures = filesIn(lib.folder + "安全 规定.files");
        QVERIFY(!pictures.isEmpty());
        const QRegularExpression img("<img[^>]*src=\"([^\"]+)\"", QRegularExpression::CaseInsensitiveOption);
        // Latin-1 maps each byte to one character, so the expression can search GBK bytes, and
        // toLatin1() gives the captured bytes back unchanged.
        const auto m = img.match(QString::fromLatin1(bytes));
        QVERIFY(m.hasMatch());
        // The link is undone in steps: the captured bytes are read as GBK, then the percent signs
        // are resolved as UTF-8. What remains is a path relative to the page's folder.
        const QString ref = QUrl::fromPercentEncoding(Gbk::toUnicode(m.captured(1).toLatin1()).toUtf8());
        QVERIFY2(QFileInfo::exists(lib.folder + ref), qPrintable(ref));
        // Nothing of the work is left beside the page.
        QCOMPARE(filesIn(lib.folder), QStringList({"安全 规定.Html", "安全 规定.files"}));

        const auto rows = lib.f.rows("select ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName from LawInfo");
        QCOMPARE(rows.size(), 1);
        // Shows what is stored against what was typed: the blanks around 国务院 are gone, 2006年03月15日
        // has become 20060315, and the file name is that of the page, not of the .doc. The last
        // two values are the category's path and its code.
        QCOMPARE(rows[0], QStringList({QString::number(lib.cat), "安全 规定.Html", "安全生产", "国务院", "国发〔2006〕1号",
                                       "20060315", "类别", "01"}));
        QCOMPARE(listCaptions(lib.w), QStringList({"安全 规定.Html"}));
        QCOMPARE(lib.w->List()->LvwLaw->row(0).unit, QString("国务院"));
        QCOMPARE(lib.w->List()->LvwLaw->row(0).date, QString("20060315"));
        QCOMPARE(lib.units(), QString("国务院"));
    }

    // Joint issuers typed with a blank, half- or full-width, are stored with it, remembered as one
    // unit, offered so in the next dialog, and kept by a change of the details.
    void jointIssuersTypedKeepTheirBlank_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("blank") << QString("中共中央办公厅 国务院办公厅");
        QTest::newRow("full-width blank") << QString("中共中央办公厅\u3000国务院办公厅");
        QTest::newRow("three organs") << QString("财政部 国家税务总局 海关总署");
    }
    // The remembered units form a list in which a blank could be taken for a separator. One issuer
    // with a blank inside must therefore come back as a single entry at each stage: database, ini
    // file and drop-down.
    void jointIssuersTypedKeepTheirBlank()
    {
        if (!requireOffice()) return;
        QFETCH(QString, unit);
        Lib lib;
        const QString source = made.filePath("联合通知.txt");
        writeFile(source, Gbk::fromUnicode("关于加强工作的通知\n"));
        scriptDialog({source, "", unit, "", ""});
        lib.w->List()->BtnAddLaw->click();
        QVERIFY2(lib.f.seam.shown.isEmpty(), qPrintable(lib.f.seam.shown.value(0).text));
        QCOMPARE(lib.f.rows("select CallUnit from LawInfo where FileName = '联合通知.txt'"), QList<QStringList>({{unit}}));
        // Decoded and not compared as raw text, since the stored form may carry quotes around a
        // unit with a blank.
        QCOMPARE(CommaText::Read(lib.units()), QStringList{unit});
        // The next dialog offers it whole; a change of the details keeps it.
        QStringList offered;
        Msg::setModalHook([&](QDialog *dlg) {
            auto *d = qobject_cast<TFormLawFile *>(dlg);
            if (!d) return int(QDialog::Rejected);
            for (int i = 0; i < d->CmbUnit->count(); ++i) offered << d->CmbUnit->itemText(i);
            // The blank added at the end must be trimmed away while the one inside stays. The unit
            // then equals the remembered one and must not be listed a second time.
            d->CmbUnit->setEditText(d->CmbUnit->currentText() + " ");
            // A changed code proves that the dialog's values were really written back; the unit
            // alone would look the same without any update.
            d->EdtFileCode->setText("中办发〔2024〕1号");
            return int(QDialog::Accepted);
        });
        lib.w->List()->LvwLaw->selectOnly(0);
        lib.w->List()->BtnModiLaw->click();
        // Had the unit been split at its blank, two or three entries would be offered here.
        QCOMPARE(offered, QStringList{unit});
        QCOMPARE(lib.f.rows("select CallUnit, CallCode from LawInfo where FileName = '联合通知.txt'"),
                 QList<QStringList>({{unit, "中办发〔2024〕1号"}}));
        QCOMPARE(CommaText::Read(lib.units()), QStringList{unit});
    }

    void excelWorkbookBecomesAPage()
    {
        if (!requireOffice()) return;
        Lib lib;
        scriptDialog({xls, "", "", "", ""});
        lib.w->List()->BtnAddLaw->click();
        QVERIFY2(lib.f.seam.shown.isEmpty(), qPrintable(lib.f.seam.shown.value(0).text));
        const QByteArray bytes = readFile(lib.folder + "sheet.Html");
        QVERIFY(!bytes.isEmpty());
        // Compared in lower case, because the name of a character set may be written in either
        // case.
        QVERIFY(bytes.toLower().contains("charset=gbk"));
        // The date was left untouched in the dialog and is stored as an empty string.
        QCOMPARE(lib.f.rows("select FileName, CallDate from LawInfo"), QList<QStringList>({{"sheet.Html", ""}}));
        QCOMPARE(lib.units(), QString()); // a blank unit is not remembered
    }

    void wordExtensionInAnyLetterCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("doc") << "a.doc";
        QTest::newRow("Doc") << "a.Doc";
        QTest::newRow("DOC") << "a.DOC";
    }
    void wordExtensionInAnyLetterCase()
    {
        if (!requireOffice()) return;
        QFETCH(QString, name);
        Lib lib;
        const QString source = made.filePath(name);
        // QFile::copy() does not overwrite, and the folder is shared by all tests, so a file left
        // by an earlier row has to go first.
        QFile::remove(source);
        QFile::copy(doc, source);
        scriptDialog({source, "", "", "", ""});
        lib.w->List()->BtnAddLaw->click();
        // The page's name ends in .Html whatever the letter case of the source's extension.
        QVERIFY(QFileInfo(lib.folder + "a.Html").isFile());
        QCOMPARE(listCaptions(lib.w), QStringList({"a.Html"}));
    }

    // Today's formats go the way of .doc and .xls: a page, its pictures beside it, a row, a list row.
    void todaysFormatsBecomePages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("word");
        QTest::newRow("docx") << "docx" << "安全 规定.docx" << "为了加强安全生产监督管理，制定本规定。";
        QTest::newRow("wps") << "doc" << "安全 规定.WPS" << "为了加强安全生产监督管理，制定本规定。";
        QTest::newRow("xlsx") << "xlsx" << "法规目录.xlsx" << "安全生产许可证条例";
    }
    // `kind` picks the content and `name` the file it is stored under. The wps row thus feeds the
    // bytes of a .doc under the extension .WPS, which also tries an upper-case extension.
    void todaysFormatsBecomePages()
    {
        if (!requireOffice()) return;
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, word);
        Lib lib;
        const QString source = made.filePath(name);
        QFile::remove(source);
        QVERIFY(QFile::copy(kind == "docx" ? docx : kind == "doc" ? doc : xlsx, source));
        scriptDialog({source, "安全生产", "国务院", "", "2006年03月15日"});
        lib.w->List()->BtnAddLaw->click();
        QVERIFY2(lib.f.seam.shown.isEmpty(), qPrintable(lib.f.seam.shown.value(0).text));
        QVERIFY(QApplication::overrideCursor() == nullptr);

        // Only the last extension is cut off: 安全 规定.docx gives 安全 规定, the stem shared by the page
        // and its folder.
        const QString base = QFileInfo(name).completeBaseName();
        const QByteArray bytes = readFile(lib.folder + base + ".Html");
        QVERIFY(bytes.contains(Gbk::fromUnicode(word)));
        // Every converted document keeps its original in the companion folder.
        QStringList expected{base + ".Html", base + ".files"};
        // Compared byte for byte, under the original's full name and with its letter case.
        QCOMPARE(readFile(lib.folder + base + ".files/" + name), readFile(source));
        // filesIn() returns sorted names, so the expected list is sorted as well before the two
        // are compared.
        expected.sort();
        QCOMPARE(filesIn(lib.folder), expected);
        QCOMPARE(lib.f.rows("select FileName, QueryWord, CallUnit, CallDate from LawInfo"),
                 QList<QStringList>({{base + ".Html", "安全生产", "国务院", "20060315"}}));
        QCOMPARE(listCaptions(lib.w), QStringList{base + ".Html"});
        QCOMPARE(lib.units(), QString("国务院"));
    }

    // A damaged .docx: the error box says so in Chinese; the page the user agreed to replace stays.
    void damagedDocxIsAClearErrorAndLosesNothing()
    {
        if (!requireOffice()) return;
        Lib lib;
        // The page lies in the folder without a row in the database; the file alone is enough to
        // bring up the question whether to replace it.
        writeFile(lib.folder + "坏.Html", "old page");
        const QByteArray whole = readFile(docx);
        // A .docx is a zip archive with its directory at the end, so the first half cannot be
        // opened as one.
        writeFile(made.filePath("坏.docx"), whole.left(whole.size() / 2));
        lib.f.seam.answers = {true};
        scriptDialog({made.filePath("坏.docx"), "", "单位", "", ""});
        lib.w->List()->BtnAddLaw->click();
        // First the question, which the scripted answer accepts, then the error. Agreeing to
        // replace must not cost the old page when the conversion fails.
        QCOMPARE(lib.f.seam.shown.size(), 2);
        QCOMPARE(lib.f.seam.shown[0].text, QString("当前类别下已经存在该文件，是否要覆盖？"));
        QCOMPARE(lib.f.seam.shown[1].icon, Msg::Icon::Error);
        const QString text = lib.f.seam.shown[1].text;
        QVERIFY2(text.contains("坏.docx") && text.contains("已损坏"), qPrintable(text));
        // Guards against an English message from the inner layers reaching the user.
        QVERIFY2(!text.contains("could not"), qPrintable(text));
        QCOMPARE(readFile(lib.folder + "坏.Html"), QByteArray("old page"));
        QCOMPARE(filesIn(lib.folder), QStringList{"坏.Html"});
        QVERIFY(lib.f.rows("select * from LawInfo").isEmpty());
        // The dialog named 单位 and was confirmed, yet a unit is remembered only when the document
        // has been added.
        QCOMPARE(lib.units(), QString());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // Office extensions occur here too: .DOCM and .pptx are not converted but copied under their
    // own name, like text, PDF and files without an extension.
    void otherFilesAreCopiedUnchanged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("txt") << "说明.TXT";
        QTest::newRow("docm") << "a.DOCM";
        QTest::newRow("pptx") << "b.pptx";
        QTest::newRow("pdf") << "c.pdf";
        QTest::newRow("no extension") << "README";
    }
    void otherFilesAreCopiedUnchanged()
    {
        QFETCH(QString, name);
        Lib lib;
        // The length is given because the content starts with a zero byte, at which a plain C
        // string would end. It adds up to 3 bytes from the escapes, 6 for the blank and the word,
        // and 2 for the line end: 11.
        const QByteArray content("\x00\xb7\xa8 bytes\r\n", 11);
        writeFile(made.filePath(name), content);
        scriptDialog({made.filePath(name), "", "", "", ""});
        lib.w->List()->BtnAddLaw->click();
        QCOMPARE(readFile(lib.folder + name), content);
        QCOMPARE(filesIn(lib.folder), QStringList({name}));
        QCOMPARE(listCaptions(lib.w), QStringList({name}));
    }

    // Only the chosen file is taken. The p.files folder next to the source stays behind, and the
    // category's folder holds just the page.
    void htmlPageIsCopiedWithoutItsFolder()
    {
        Lib lib;
        writeFile(made.filePath("p.html"), "<p>page</p>");
        writeFile(made.filePath("p.files/x.png"), "png");
        scriptDialog({made.filePath("p.html"), "", "", "", ""});
        lib.w->List()->BtnAddLaw->click();
        QCOMPARE(filesIn(lib.folder), QStringList({"p.html"}));
    }

    void nameAlreadyPresent_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("OK replaces") << true;
        QTest::newRow("Cancel keeps") << false;
    }
    void nameAlreadyPresent()
    {
        QFETCH(bool, answer);
        Lib lib;
        // The row is added when the window is already open, so the list does not know it yet.
        lib.f.addDoc(lib.cat, "n.txt", "类别", "01", "旧单位", "2005");
        writeFile(lib.folder + "n.txt", "old");
        // Selecting the current node again would change nothing. Going to the top node and back
        // makes the selection change, and the list is read anew with the added row.
        lib.w->Tree()->TreeLaw->setCurrentItem(lib.w->Tree()->TopNode());
        lib.w->Tree()->TreeLaw->setCurrentItem(findNode(lib.w, "类别"));
        writeFile(made.filePath("n.txt"), "new");
        scriptDialog({made.filePath("n.txt"), "", "新单位", "", ""});
        lib.f.seam.answers = {answer};
        lib.w->List()->BtnAddLaw->click();
        // One box only: the question itself. Neither answer leads to a further message.
        QCOMPARE(lib.f.seam.shown.size(), 1);
        QCOMPARE(lib.f.seam.shown[0].text, QString("当前类别下已经存在该文件，是否要覆盖？"));
        QCOMPARE(lib.f.seam.shown[0].buttons, Msg::Buttons::OkCancel);
        QCOMPARE(readFile(lib.folder + "n.txt"), QByteArray(answer ? "new" : "old"));
        // A replace takes the new details, in the row, the list and the remembered units.
        QCOMPARE(lib.f.rows("select FileName, CallUnit from LawInfo"),
                 QList<QStringList>({{"n.txt", answer ? "新单位" : "旧单位"}}));
        QCOMPARE(listCaptions(lib.w), QStringList({"n.txt"}));
        QCOMPARE(lib.w->List()->LvwLaw->row(0).unit, QString(answer ? "新单位" : "旧单位"));
        QCOMPARE(lib.units(), QString(answer ? "新单位" : ""));
        QCOMPARE(filesIn(lib.folder), QStringList({"n.txt"}));
    }

    void addingAtTheTopNode()
    {
        AppFixture f;
        TFormLawMain *w = f.start();
        // The source lies outside the program's folder. No node is selected in this test, so the
        // document goes to the top, directly into the law folder.
        writeFile(f.appDir() + "../src/t.txt", "top");
        scriptDialog({f.appDir() + "../src/t.txt", "", "", "", ""});
        w->List()->BtnAddLaw->click();
        QCOMPARE(readFile(f.lawDir() + "/t.txt"), QByteArray("top"));
        // At the top there is no category to draw on: the parent is 0, and the path and code are
        // empty.
        QCOMPARE(f.rows("select ParentID, Path, ObjName from LawInfo"), QList<QStringList>({{"0", "", ""}}));
        QCOMPARE(w->List()->LvwLaw->row(0).data.RelFolder, QString());
    }

    void cancelledDialogChangesNothing()
    {
        Lib lib;
        writeFile(made.filePath("c.txt"), "x");
        // The dialog is filled in and then cancelled, so the unit typed there must not be
        // remembered either.
        scriptDialog({made.filePath("c.txt"), "", "单位", "", ""}, false);
        lib.w->List()->BtnAddLaw->click();
        QVERIFY(filesIn(lib.folder).isEmpty());
        QVERIFY(lib.f.rows("select * from LawInfo").isEmpty());
        QCOMPARE(lib.units(), QString());
    }

    // The file chosen is the one already lying in the category's folder.
    void addingTheFileAlreadyAtTheTarget()
    {
        Lib lib;
        writeFile(lib.folder + "self.txt", "precious");
        // Source and target are the same file here, so a copy that first removed or emptied its
        // target would destroy the only one. The hook stays in place and serves both clicks.
        scriptDialog({lib.folder + "self.txt", "", "", "", ""});
        lib.w->List()->BtnAddLaw->click(); // no row yet: recorded, file kept
        QVERIFY(lib.f.seam.shown.isEmpty());
        QCOMPARE(readFile(lib.folder + "self.txt"), QByteArray("precious"));
        QCOMPARE(lib.f.rows("select FileName from LawInfo"), QList<QStringList>({{"self.txt"}}));
        lib.w->List()->BtnAddLaw->click(); // recorded already: told so, nothing changes
        // The second try brings a notice, not the question about replacing, and adds no second
        // row.
        QCOMPARE(lib.f.seam.shown.size(), 1);
        QCOMPARE(lib.f.seam.shown[0].text, QString("该文件已经在当前类别中！"));
        QCOMPARE(readFile(lib.folder + "self.txt"), QByteArray("precious"));
        QCOMPARE(lib.f.rows("select FileName from LawInfo").size(), 1);
        QCOMPARE(listCaptions(lib.w), QStringList({"self.txt"}));
    }

    void failedCopyKeepsTheReplacedFileAndRecordsNothing()
    {
        Lib lib;
        writeFile(lib.folder + "k.txt", "old");
        // The path leads into a folder that does not exist, so the dialog is accepted but there is
        // nothing to read.
        scriptDialog({made.filePath("no-such-dir/k.txt"), "", "", "", ""});
        lib.w->List()->BtnAddLaw->click(); // the file to copy vanished after the dialog
        writeFile(made.filePath("k2/k.txt"), "new");
        // OK to the replace question, but the copy fails: the old file stays.
        lib.f.seam.shown.clear();
        lib.f.seam.answers = {true};
        QFile::setPermissions(made.filePath("k2/k.txt"), QFileDevice::Permissions());
        scriptDialog({made.filePath("k2"), "", "", "", ""}); // a folder cannot be copied as a file
        lib.w->List()->BtnAddLaw->click();
        QCOMPARE(readFile(lib.folder + "k.txt"), QByteArray("old"));
        QVERIFY(lib.f.rows("select * from LawInfo").isEmpty());
        QCOMPARE(filesIn(lib.folder), QStringList({"k.txt"}));
        // Must come before the next check, because last() may not be called on an empty list.
        QVERIFY(!lib.f.seam.shown.isEmpty());
        QCOMPARE(lib.f.seam.shown.last().icon, Msg::Icon::Error);
    }

    void failedConversionKeepsTheReplacedPage()
    {
        if (!requireOffice()) return;
        Lib lib;
        writeFile(lib.folder + "w.Html", "old page");
        lib.f.seam.answers = {true};
        // The source does not exist, but its name alone leads to w.Html, which is already there.
        // So the question comes first and the failure after it, with the old page still in place.
        scriptDialog({made.filePath("missing/w.doc"), "", "", "", ""});
        lib.w->List()->BtnAddLaw->click();
        QCOMPARE(lib.f.seam.shown.size(), 2);
        QCOMPARE(lib.f.seam.shown[1].icon, Msg::Icon::Error);
        QCOMPARE(readFile(lib.folder + "w.Html"), QByteArray("old page"));
        QCOMPARE(filesIn(lib.folder), QStringList({"w.Html"}));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void withoutLibreOfficeNothingIsRecorded()
    {
        Lib lib;
        writeFile(made.filePath("x.xls"), "xls");
        writeFile(made.filePath("x.doc"), "doc");
        // The search path is changed for the whole process and put back before the first check,
        // since a failing QCOMPARE leaves the function at once and later tests would then run
        // without it.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", made.path().toUtf8()); // no soffice there
        scriptDialog({made.filePath("x.xls"), "", "单位", "", ""});
        lib.w->List()->BtnAddLaw->click();
        scriptDialog({made.filePath("x.doc"), "", "单位", "", ""});
        lib.w->List()->BtnAddLaw->click();
        qputenv("PATH", path);
        QCOMPARE(lib.f.seam.shown.size(), 2);
        // The two kinds answer differently: the workbook brings a plain notice with a fixed text
        // and caption, the Word file an error box that mentions LibreOffice.
        QCOMPARE(lib.f.seam.shown[0].text, QString("Excel没有安装！"));
        QCOMPARE(lib.f.seam.shown[0].caption, QString("提示信息"));
        QCOMPARE(lib.f.seam.shown[0].icon, Msg::Icon::Information);
        QCOMPARE(lib.f.seam.shown[1].icon, Msg::Icon::Error);
        QVERIFY2(lib.f.seam.shown[1].text.contains("LibreOffice"), qPrintable(lib.f.seam.shown[1].text));
        // Both dialogs were confirmed with a unit filled in, yet neither a row, a list entry, a
        // file nor a remembered unit may remain.
        QVERIFY(lib.f.rows("select * from LawInfo").isEmpty());
        QVERIFY(listCaptions(lib.w).isEmpty());
        QVERIFY(filesIn(lib.folder).isEmpty());
        QCOMPARE(lib.units(), QString());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }
};

ZELVORA_GUI_TEST_MAIN(TestAddDocs)
#include "tst_adddocs.moc"
