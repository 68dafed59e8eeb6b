// The list written out for reports: every detail and the validity, as .csv (UTF-8 with a byte
// order mark) and as .xlsx, read back as a spreadsheet program reads them (the .xlsx through
// LibreOffice's own conversion).
#include "TestSupport.h"
#include "app/FrmLawMain.h"
#include "library/ListExport.h"
#include "library/Validity.h"
#include "library/ui/DocumentListPane.h"
#include "library/ui/UiLawListView.h"
#include "library/OfficeConvert.h"
#include "widgets/Styled.h"
#include "search/ui/SearchCommands.h"
#include "search/ui/frmQuery.h"
#include "search/ui/frmQueryResult.h"

#include <QFileDialog>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::AppFixture;

namespace {

// Sample data shared by the tests: two documents in one category, the first marked as repealed by
// the second. f is declared first because the members and the constructor body below work on its
// database and folder.
struct Library {
    AppFixture f;
    qint64 a = 0, oldRule = 0, newRule = 0;
    Library()
    {
        a = f.addType(0, "国家法律", "01");
        oldRule = f.addDoc(a, "关于印发《暂行办法》的通知.Html", "国家法律", "01", "国务院办公厅", "20100105");
        // The comma and the quotation marks in this name force the CSV writer to quote the field
        // and double the inner quotes. The six-digit date has no day, so the report must show
        // 2024-03 where 20100105 becomes 2010-01-05.
        newRule = f.addDoc(a, "管理办法,修订\"稿\".doc", "国家法律", "01", "财政部", "202403");
        f.sql("update LawInfo set CallCode = ?, QueryWord = ? where ID = ?", {"国办发〔2010〕2号", "财政,管理", oldRule});
        f.sql("update LawInfo set CallCode = ? where ID = ?", {"=1+2", newRule});
        // The ids go in as text. The last value is the id of the replacing document, while the
        // report's last column must show that document's name.
        Validity::Service(f.db()).Set({QString::number(oldRule)}, {Validity::State::Repealed, "20240301", QString::number(newRule)});
    }
};

// The order matters, because the tests address columns by index: 0 is the name, 4 the document
// number, 6 the validity and 8 the name of the replacing document.
const QStringList kHeadings{"名称", "类别", "主题词", "发文单位", "发文号", "颁发时间", "时效性", "自何日起", "修改或废止它的文件"};

// A CSV reader as spreadsheets read it: quoted fields, doubled quotes, commas inside quotes.
QList<QStringList> parseCsv(const QString &text)
{
    // Finished fields collect in row and finished rows in rows. For the input "a,""b""" in quotes,
    // the comma stays in the field, each doubled quote gives one, and the result is the single
    // field a,"b".
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // The doubled quote must be tested before the closing one, or the first of the pair
            // would end the field. The extra ++i steps over the second quote.
            if (c == '"' && i + 1 < text.size() && text.at(i + 1) == '"') { field += '"'; ++i; }
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') quoted = true;
        else if (c == ',') { row << field; field.clear(); }
        else if (c == '\n') { row << field; field.clear(); rows << row; row.clear(); }
        else if (c != '\r') field += c;
    }
    // Text that does not end in a line feed still has its last row here. After a final line feed
    // both are empty, so no blank row is added.
    if (!field.isEmpty() || !row.isEmpty()) rows << (row << field);
    return rows;
}

} // namespace

class TestExport : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function. The hooks capture locals of the test by
    // reference, so a hook left in place would refer to variables that no longer exist.
    void cleanup() { Msg::setModalHook({}); }

    void csvFromTheShownList()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        QCOMPARE(w->List()->LvwLaw->count(), 2);
        // The list's own order: sorted by the document number, descending.
        w->List()->LvwLaw->sortByHeader(LawListColumn::Code);
        // The second call on the same column turns the order round. The checks on rows[1] and
        // rows[2] depend on it, with the repealed document first.
        w->List()->LvwLaw->sortByHeader(LawListColumn::Code);
        const QString path = lib.f.appDir() + "报表.csv";
        w->List()->ExportList(path);
        const QByteArray bytes = TestSupport::readFile(path);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // The three bytes of the byte order mark are cut off before decoding, so the first heading
        // compares equal to the plain text.
        const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes.mid(3)));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], kHeadings);
        QCOMPARE(rows[1], QStringList({"关于印发《暂行办法》的通知.Html", "国家法律", "财政,管理", "国务院办公厅",
                                       "国办发〔2010〕2号", "2010-01-05", "已废止", "2024-03-01", "管理办法,修订\"稿\".doc"}));
        // A text a spreadsheet would take as a formula stays text.
        QCOMPARE(rows[2], QStringList({"管理办法,修订\"稿\".doc", "国家法律", "", "财政部", "'=1+2", "2024-03", "现行有效", "", ""}));
        // Called with a path, ExportList reports nothing on success. The message belongs to the
        // menu command, which commandAsksWhereAndSaysWhatItDid checks.
        QVERIFY(lib.f.seam.shown.isEmpty());
    }

    void xlsxReadBackThroughLibreOffice()
    {
        Library lib;
        const QString path = lib.f.appDir() + "报表.xlsx";
        // No format is passed, just the path with its .xlsx ending. The rows must come in the
        // order of the ids given, which puts the repealed document in rows[1].
        ListExport::Write(lib.f.db(), {QString::number(lib.oldRule), QString::number(lib.newRule)}, path);
        const QByteArray bytes = TestSupport::readFile(path);
        // An .xlsx file is a ZIP archive, and these four bytes open its first entry. This much is
        // checked even where no office program is installed.
        QVERIFY(bytes.startsWith("PK\x03\x04"));
        if (Office::OfficeProgram().isEmpty()) {
            TestSupport::officeMissing(__FILE__, __LINE__);
            return;
        }
        // The conversion gets a profile folder of its own, so it neither depends on nor changes
        // the settings of the user running the test.
        QTemporaryDir out, profile;
        // Comma-separated, quoted, UTF-8 (76): the spreadsheet's own reading of the workbook.
        QVERIFY(TestSupport::runOffice({"--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", out.path(), path},
                                       profile.path()));
        const QString csv = QString::fromUtf8(TestSupport::readFile(out.path() + "/报表.csv"));
        const QList<QStringList> rows = parseCsv(csv);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], kHeadings);
        QCOMPARE(rows[1].value(0), QString("关于印发《暂行办法》的通知.Html"));
        QCOMPARE(rows[1].value(6), QString("已废止"));
        QCOMPARE(rows[1].value(8), QString("管理办法,修订\"稿\".doc"));
        // In a workbook a number is a typed text: no formula, no apostrophe.
        QCOMPARE(rows[2].value(4), QString("=1+2"));
    }

    void oddTextAndEmptyList()
    {
        // Control characters and a lone surrogate cannot go into the workbook's XML: left out.
        const QByteArray x = ListExport::XlsxBytes({"a"}, {{QString("x\x01y") + QChar(0xD800)}});
        // Of the four characters x, U+0001, y and U+D800, just x and y remain, and the text around
        // the dropped ones is joined without a gap.
        QVERIFY(x.contains("<t xml:space=\"preserve\">xy</t>"));
        // No rows: the headings alone.
        QCOMPARE(ListExport::CsvBytes(kHeadings, {}), QByteArray("\xEF\xBB\xBF") + kHeadings.join(',').toUtf8() + "\r\n");
        Library lib;
        // An id that no document has yields no row and no exception, so a stale id in a list does
        // not stop the export.
        QVERIFY(ListExport::Rows(lib.f.db(), {"999999"}).empty());
    }

    void commandAsksWhereAndSaysWhatItDid()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        // The hook stands in for the user and its return value is the dialog's result. A dialog
        // other than the file dialog is rejected, so the test does not wait for input.
        Msg::setModalHook([&](QDialog *d) {
            auto *save = qobject_cast<QFileDialog *>(d);
            if (!save) return int(QDialog::Rejected);
            // A name without an extension takes the chosen kind's.
            save->selectNameFilter("CSV 文件 (*.csv)");
            save->selectFile(lib.f.appDir() + "月报");
            return int(QDialog::Accepted);
        });
        std::unique_ptr<QMenu> menu = w->List()->ListMenu();
        // The action is looked up by object name, which is independent of the caption. The menu is
        // held in a local variable so that it is still alive when the action is triggered.
        QAction *exportList = menu->findChild<QAction *>("ActExport");
        QVERIFY(exportList && exportList->isEnabled());
        exportList->trigger();
        QVERIFY(TestSupport::readFile(lib.f.appDir() + "月报.csv").startsWith("\xEF\xBB\xBF"));
        QCOMPARE(lib.f.seam.shown.size(), 1);
        QVERIFY(lib.f.seam.shown[0].text.startsWith("已将 2 个文件的信息导出到"));
    }

    void unwritablePlaceIsReported()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        const QString path = lib.f.appDir() + "没有的文件夹/报表.csv";
        // Called directly, ExportList lets the ZError out to its caller. Through the menu the same
        // failure becomes a message, as the last test shows.
        QVERIFY_THROWS_EXCEPTION(ZError, w->List()->ExportList(path));
        QVERIFY(!QFileInfo::exists(path));
    }

    void searchResultsExportedWithEveryDetail()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        const QString path = lib.f.appDir() + "检索结果.csv";
        int resultWindows = 0;
        bool menuEnabled = false;
        // One click leads through three dialogs: the query is accepted, the result window opens,
        // and its export action opens the file dialog while the hook is still running for the
        // result window. The hook is therefore entered again from within itself.
        Msg::setModalHook([&](QDialog *d) -> int {
            // Every document: the criteria left empty.
            if (qobject_cast<TFormQuery *>(d)) return QDialog::Accepted;
            if (auto *r = qobject_cast<TFormQueryResult *>(d)) {
                ++resultWindows;
                std::unique_ptr<QMenu> menu = r->ListMenu();
                QAction *exportList = menu->findChild<QAction *>("ActExport");
                // QVERIFY leaves its function with a bare return, which a lambda returning int
                // cannot contain. The state is stored here and checked after the click.
                menuEnabled = exportList && exportList->isEnabled();
                if (exportList) exportList->trigger();
                return QDialog::Rejected;
            }
            if (auto *save = qobject_cast<QFileDialog *>(d)) {
                save->selectFile(path);
                return QDialog::Accepted;
            }
            return QDialog::Rejected;
        });
        w->Search()->RzBitBtn12->click();
        QCOMPARE(resultWindows, 1);
        QVERIFY(menuEnabled);
        const QByteArray bytes = TestSupport::readFile(path);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes.mid(3)));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], kHeadings);
        // The hits in the window's order, each with its details and validity.
        QStringList names{rows[1].value(0), rows[2].value(0)};
        const int old = names.indexOf("关于印发《暂行办法》的通知.Html");
        QVERIFY(old >= 0);
        // The order of the hits is not assumed. With old = 0 the repealed document is rows[1] and
        // the other rows[2]; with old = 1 it is the reverse, so 1 + old and 2 - old cover both.
        QCOMPARE(rows[1 + old], QStringList({"关于印发《暂行办法》的通知.Html", "国家法律", "财政,管理", "国务院办公厅",
                                             "国办发〔2010〕2号", "2010-01-05", "已废止", "2024-03-01", "管理办法,修订\"稿\".doc"}));
        QCOMPARE(rows[2 - old].value(6), QString("现行有效"));
        QCOMPARE(lib.f.seam.shown.size(), 1);
        QVERIFY(lib.f.seam.shown[0].text.startsWith("已将 2 个文件的信息导出到"));
    }

    void searchResultsExportToAnUnwritablePlaceIsReported()
    {
        Library lib;
        TFormLawMain *w = lib.f.start();
        const QString path = lib.f.appDir() + "没有的文件夹/检索结果.csv";
        Msg::setModalHook([&](QDialog *d) -> int {
            if (qobject_cast<TFormQuery *>(d)) return QDialog::Accepted;
            if (auto *r = qobject_cast<TFormQueryResult *>(d)) {
                // The temporary menu lives until the end of this full expression, so it still
                // exists while trigger() runs the whole export, file dialog included.
                r->ListMenu()->findChild<QAction *>("ActExport")->trigger();
                return QDialog::Rejected;
            }
            if (auto *save = qobject_cast<QFileDialog *>(d)) {
                save->selectFile(path);
                return QDialog::Accepted;
            }
            return QDialog::Rejected;
        });
        w->Search()->RzBitBtn12->click();
        QVERIFY(!QFileInfo::exists(path));
        // One message, the failure's, not a success.
        QCOMPARE(lib.f.seam.shown.size(), 1);
        QVERIFY(!lib.f.seam.shown[0].text.startsWith("已将"));
    }
};

ZELVORA_GUI_TEST_MAIN(TestExport)
#include "tst_export.moc"
