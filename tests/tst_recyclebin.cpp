// The recycle bin on both engines: documents and categories deleted into it, listed, restored
// (bytes and details equal, the category made again when it is gone), emptied and expired; a
// child process killed at each step and the next start mending it; a second process listing the
// bin while one deletes; the roles on a server; the real window's commands and questions.
#include "TestSupport.h"

#include "app/FrmLawMain.h"
#include "categories/CategoryService.h"
#include "categories/ui/CategoryTreePane.h"
#include "library/DocumentService.h"
#include "library/ImportService.h"
#include "library/LibraryCheck.h"
#include "library/RecycleBin.h"
#include "library/Validity.h"
#include "library/ui/DocumentListPane.h"
#include "library/ui/RecycleBinCommand.h"
#include "library/ui/UiLawListView.h"
#include "search/SearchService.h"
#include "storage/Errors.h"
#include "storage/IniFile.h"
#include "storage/LawDatabase.h"
#include "widgets/Styled.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QThread>
#include <QTreeWidget>
#include <QtTest>

using TestSupport::AppFixture;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// ---- the child process: one bin operation, ended wherever the hooks say ----

int childMain(int argc, char **argv)
{
    TestSupport::isolate();
    QCoreApplication app(argc, argv);
    // --child OP LAWDIR ARG CATALOGUE...
    const QStringList a = app.arguments();
    // Index 0 is the program and 1 is --child, so the operation is 2, the library folder 3, its
    // argument 4, and the catalogue runs from 5 on. value() gives an empty string for a missing
    // argument instead of asserting, and an operation that matches none of the names ends with
    // exit code 3.
    const QString op = a.value(2), lawDir = a.value(3), arg = a.value(4);
    // The exit code tells the parent how it went: 0 for a finished operation, 2 for a ZError, 3
    // for an unknown operation. A child killed at a step reaches none of these returns, and the
    // parent sees a crash exit instead.
    try {
        AdoConnection db;
        TestSupport::openSame(db, a.mid(5));
        RecycleBin bin(db, lawDir);
        if (op == QLatin1String("put-doc")) bin.PutDocuments(arg.split(QLatin1Char(',')));
        else if (op == QLatin1String("put-type")) bin.PutCategory(arg);
        else if (op == QLatin1String("restore")) bin.Restore(arg);
        else if (op == QLatin1String("empty")) bin.Empty();
        else return 3;
    } catch (const ZError &e) {
        fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 2;
    }
    return 0;
}

// Runs this same test program again with --child in front, so that main() hands over to
// childMain(). The step to die at and the delay go through the environment, not the arguments; an
// empty killAt or a delay of 0 sets no variable. The caller owns the returned process and has to
// delete it.
QProcess *startChild(AppFixture &f, const QString &op, const QString &arg, const QByteArray &killAt = {}, int delayMs = 0)
{
    auto *p = new QProcess;
    // setProcessEnvironment() replaces the child's whole environment, so the copy starts from the
    // system's; otherwise the child would lose its library paths and platform settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!killAt.isEmpty()) env.insert(QStringLiteral("ZELVORA_TEST_KILL_AT"), QString::fromLatin1(killAt));
    if (delayMs > 0) env.insert(QStringLiteral("ZELVORA_TEST_STEP_DELAY_MS"), QString::number(delayMs));
    p->setProcessEnvironment(env);
    // The child's error output goes straight to the test's own, so the text of a ZError that
    // childMain() prints can be read in the test log.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The order here has to match the indexes childMain() reads, with the catalogue arguments last
    // because their number is open.
    p->start(QCoreApplication::applicationFilePath(),
             QStringList{QStringLiteral("--child"), op, f.lawDir(), arg}
                 + TestSupport::catalogueArguments(f.db(), f.appDir() + QStringLiteral("Law.mdb")));
    return p;
}

// True when the child killed itself.
bool runChild(AppFixture &f, const QString &op, const QString &arg, const QByteArray &killAt = {})
{
    // False covers a child that could not start and one that ended by itself, whatever its exit
    // code. A caller expecting success therefore has to look at the library afterwards, as
    // killAtEachStep() does by comparing states.
    std::unique_ptr<QProcess> p(startChild(f, op, arg, killAt));
    if (!p->waitForStarted()) return false;
    p->waitForFinished(120000);
    return p->exitStatus() == QProcess::CrashExit;
}

// Twelve hex digits of the SHA-1 are enough to tell the small test files apart and keep the lines
// of state() short when a comparison fails.
QString hashOf(const QString &path)
{
    return QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1).toHex().left(12));
}

// Every file below `folder` (relative) with its content's hash; folders as "dir/".
QStringList filesBelow(const QString &folder, const QString &skip = QString())
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        // Cuts off the folder and the slash after it, so `folder` must come without a trailing
        // slash: below "/x/Law" (6 characters) the path "/x/Law/通知/a.txt" is cut at 7 and gives
        // "通知/a.txt".
        const QString rel = p.mid(folder.size() + 1);
        // The slash in the second test keeps a neighbour whose name merely begins with the skipped
        // name in the list.
        if (!skip.isEmpty() && (rel == skip || rel.startsWith(skip + QLatin1Char('/')))) continue;
        const QFileInfo fi(p);
        // A folder gets a line of its own, so an empty folder left behind or lost shows up as a
        // difference too.
        out << (fi.isDir() ? rel + QLatin1Char('/') : rel + QLatin1Char(' ') + hashOf(p));
    }
    // QDirIterator promises no order; without sorting, two equal folders could give unequal lists.
    out.sort();
    return out;
}

// The whole library as the clerk would judge it: categories, documents with their details and
// validity, the files outside the bin, and what the bin holds (its entries, each with its files,
// and no folder of its own besides them). Entry folder names and moments are left out.
QStringList state(AppFixture &f)
{
    // Tests compare the whole list before and after an operation. The word each line begins with
    // matters as well: categoryComesBack() picks lines by "type ", "bin " and "doc ".
    QStringList out;
    for (const QStringList &r : f.rows("select ObjID, ParentID, Objjc, ObjName from LawType order by ObjID"))
        out << "type " + r.join('|');
    // A document without a validity row must still appear, hence the left join, and coalesce()
    // gives it 0, empty and 0. Split at '|', a line has the ID at 0, ParentID at 1, FileName to
    // Path at 2 to 7, ObjName at 8 and the validity from 9 on; categoryComesBack() relies on these
    // positions.
    for (const QStringList &r : f.rows("select i.ID, i.ParentID, i.FileName, i.QueryWord, i.CallUnit, i.CallCode, i.CallDate,"
                                       " i.Path, i.ObjName, coalesce(v.State, 0), coalesce(v.Since, ''), coalesce(v.ChangedBy, 0)"
                                       " from LawInfo i left join LawValidity v on v.ID = i.ID order by i.ID"))
        out << "doc " + r.join('|');
    // The bin is left out here because its folder names differ from run to run; its content is
    // added below through its entries. Files at the top whose names begin with .zelvora- are the
    // program's own and not part of the library.
    for (const QString &l : filesBelow(f.lawDir(), RecycleBin::FolderName()))
        if (!l.startsWith(".zelvora-")) out << "file " + l;
    QStringList folders;
    // Entries marked as restored no longer count. Folder and ID are fetched for the lookups below,
    // but mid(0, 3) keeps them out of the line, as they change when the same document is deleted a
    // second time.
    for (const QStringList &r : f.rows("select Kind, Name, Place, Folder, ID from ZvBin where Restored = '' order by Name")) {
        QStringList docs;
        for (const QStringList &d : f.rows("select ID, FileName, QueryWord, CallUnit, CallCode, CallDate, State, Since"
                                           " from ZvBinDocument where BinID = ? order by ID", {r[4].toLongLong()}))
            docs << d.join('|');
        out << "bin " + r.mid(0, 3).join('|') + " [" + docs.join(';') + "]";
        for (const QString &l : filesBelow(f.lawDir() + "/.zvbin/" + r[3])) out << "  in bin " + l;
        folders << r[3];
    }
    // A line is added when the folders in the bin and the entries disagree, such as a folder left
    // without an entry by a killed deletion. When they agree nothing is added, so a library that
    // never had a bin equals one whose bin is empty again.
    QStringList there = QDir(f.lawDir() + "/.zvbin").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    folders.sort();
    there.sort();
    if (there != folders) out << "bin folders " + there.join(',') + " for entries " + folders.join(',');
    return out;
}

bool intentsLeft(AppFixture &f)
{
    // The journal names begin with a dot, which makes them hidden files on Unix; without
    // QDir::Hidden they would not be listed and the answer would be false whatever lay there.
    return !QDir(f.lawDir()).entryList({".zelvora-journal-*"}, QDir::Files | QDir::Hidden).isEmpty();
}

// A library as offices keep one: 法规 > 税务 with a page (its pictures and its Word original in
// the companion folder) and a text document with details and a validity, and 通知 with one file.
struct Library {
    // The fixture stands first because members are made in order and destroyed in reverse: it has
    // to exist before the constructor adds rows and files to it.
    AppFixture f;
    qint64 rules = 0, tax = 0, notices = 0, page = 0, text = 0, notice = 0;
    Library()
    {
        rules = f.addType(0, "法规", "01");
        tax = f.addType(rules, "税务", "0101");
        notices = f.addType(0, "通知", "02");
        const QString taxDir = f.lawDir() + "/法规/税务/";
        page = f.addDoc(tax, "关于印发增值税管理办法的通知.Html", "法规\\税务", "0101", "国家税务总局", "20240305");
        // The addDoc() call above passes no subject word or document number, so they are set by
        // hand. With them filled in, a restore that dropped one of these columns would be noticed.
        f.sql("update LawInfo set QueryWord = ?, CallCode = ? where ID = ?", {QString("增值税"), QString("税总发〔2024〕12号"), page});
        writeFile(taxDir + "关于印发增值税管理办法的通知.Html",
                  "<html><body><p>各省、自治区、直辖市税务局：</p><img src=\"关于印发增值税管理办法的通知.files/image001.png\"></body></html>");
        // The companion folder is the page's name with .files in place of .Html. It holds a
        // picture the page refers to and the Word original, so the tests can see whether the
        // folder travels with the page.
        writeFile(taxDir + "关于印发增值税管理办法的通知.files/image001.png", "\x89PNG picture");
        writeFile(taxDir + "关于印发增值税管理办法的通知.files/关于印发增值税管理办法的通知.doc", "word original");
        text = f.addDoc(tax, "发票管理规定.txt", "法规\\税务", "0101", "某市税务局", "20190101");
        writeFile(taxDir + "发票管理规定.txt", "第一条 为了加强发票管理，制定本规定。");
        // The text is marked repealed by the page, so both rows must exist before this call. It
        // gives the library one document whose validity has to survive the bin.
        Validity::Service(f.db()).Set({QString::number(text)}, {Validity::State::Repealed, "20240301", QString::number(page)});
        notice = f.addDoc(notices, "放假通知.txt", "通知", "02");
        writeFile(f.lawDir() + "/通知/放假通知.txt", "国庆节放假安排如下。");
    }
    // A new RecycleBin on each call, so nothing a test sees can come from an object's memory of an
    // earlier operation; it has to be in the catalogue or on disk.
    RecycleBin bin() { return RecycleBin(f.db(), f.lawDir()); }
    // The ID of the single entry in the bin, or an empty string when there are none or several.
    // Take it before a restore, since afterwards the entry is no longer listed.
    QString only()
    {
        const auto entries = bin().List();
        return entries.size() == 1 ? entries[0].id : QString();
    }
    LibraryCheck::Report check() { return LibraryCheck(f.db(), f.lawDir()).Check(); }
};

bool clean(const LibraryCheck::Report &r)
{
    return r.clean();
}

} // namespace

// Qt Test runs the private slots as tests. Those ending in _data only supply rows to the test of
// the same name, and cleanup() runs after each test. The tests build their own library, so none
// depends on what another left in it.
class TestRecycleBin : public QObject {
    Q_OBJECT

private slots:
    // A failing QVERIFY returns from the test at once, and the hooks set in
    // windowDeletesRestoresEmpties() refer to its local variables. Clearing the hook here keeps a
    // later dialog from calling into variables that are gone.
    void cleanup() { Msg::setModalHook({}); }

    // A document goes into the bin with its companion folder and original, and comes back with
    // its ID, details, validity and bytes; its category is made again when it is gone.
    void documentComesBack_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("categoryGone");
        QTest::newRow("page with pictures and original") << "page" << false;
        QTest::newRow("text with validity") << "text" << false;
        QTest::newRow("page, its category deleted meanwhile") << "page" << true;
    }
    void documentComesBack()
    {
        QFETCH(QString, which);
        QFETCH(bool, categoryGone);
        Library lib;
        const qint64 id = which == "page" ? lib.page : lib.text;
        const QStringList before = state(lib.f);
        lib.bin().PutDocuments({QString::number(id)});
        QVERIFY(lib.f.rows("select 1 from LawInfo where ID = ?", {id}).isEmpty());
        // The companion folder belongs to the page. When the text goes into the bin the folder
        // rightly stays, so the check is waived for that row.
        QVERIFY(!QFileInfo::exists(lib.f.lawDir() + "/法规/税务/关于印发增值税管理办法的通知.files") || which != "page");
        const auto entries = lib.bin().List();
        QCOMPARE(int(entries.size()), 1);
        QCOMPARE(entries[0].category, false);
        QCOMPARE(entries[0].name, which == "page" ? QString("关于印发增值税管理办法的通知.Html") : QString("发票管理规定.txt"));
        QCOMPARE(entries[0].place, QString("法规/税务"));
        QCOMPARE(entries[0].documents, 1);
        QVERIFY(qAbs(entries[0].deletedAt.secsTo(QDateTime::currentDateTimeUtc())) < 60);
        if (TestSupport::onServer()) QVERIFY(!entries[0].deletedBy.isEmpty());
        // The bin is the program's own: the check finds nothing amiss, the tree shows no such node.
        QVERIFY(clean(lib.check()));
        CategoryService categories(lib.f.db(), lib.f.lawDir());
        for (const auto &n : categories.LoadTree().nodes) QVERIFY(n.name != RecycleBin::FolderName());
        // The name is refused for a category, so no clerk can create one whose folder would be the
        // bin itself.
        QVERIFY(!CategoryService::NameProblem(RecycleBin::FolderName()).isEmpty());
        // Neither the full-text search nor an import of the library folder itself finds it.
        SearchConditions words;
        words.bySubject = true;
        // Both phrases stand in the file's text and not in its name, so a hit can come only from
        // reading the file. The same search has to give one hit after the restore.
        words.subjectText = which == "page" ? "自治区" : "加强发票管理";
        QVERIFY(SearchService(lib.f.db(), lib.f.lawDir()).FullTextSearch(words).empty());
        ImportService import(lib.f.lawDir(), lib.f.db().source(), lib.f.appDir() + "LawConfig.ini");
        // Scanned twice: once from the library folder, which contains the bin, and once with the
        // bin itself chosen as the source.
        for (const QString &scanned : {lib.f.lawDir(), lib.f.lawDir() + "/" + RecycleBin::FolderName()})
            for (const auto &row : import.Scan({scanned}, {}))
                QVERIFY2(!row.source.contains(RecycleBin::FolderName()), qPrintable(row.source));

        QStringList expected = before;
        if (categoryGone) {
            // The other document goes too, then the category: it is made again at the restore.
            lib.bin().PutDocuments({QString::number(which == "page" ? lib.text : lib.page)});
            // This deletion goes through CategoryService, so the bin gets no entry for the
            // category. The restore has to make 税务 again from what the document's own entry
            // recorded.
            categories.Delete(QString::number(lib.tax), "法规\\税务");
            QVERIFY(!categories.FolderOf(QString::number(lib.tax)));
        }
        // Restore() returns the ID of the category the document went into: the old one while it
        // exists, a new one when it had to be made again.
        const QString into = lib.bin().Restore(entries[0].id);
        if (!categoryGone) {
            QCOMPARE(into, QString::number(lib.tax));
            QCOMPARE(state(lib.f), before);
        } else {
            QVERIFY(into != QString::number(lib.tax));
            QCOMPARE(lib.f.rows("select Objjc, ParentID from LawType where ObjID = ?", {into.toLongLong()}).value(0),
                     QStringList({"税务", QString::number(lib.rules)}));
            const QStringList row = lib.f.rows("select ID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path"
                                               " from LawInfo where ParentID = ?", {into.toLongLong()}).value(0);
            QCOMPARE(row, QStringList({QString::number(id), "关于印发增值税管理办法的通知.Html", "增值税", "国家税务总局",
                                       "税总发〔2024〕12号", "20240305", "法规\\税务"}));
            QCOMPARE(readFile(lib.f.lawDir() + "/法规/税务/关于印发增值税管理办法的通知.files/关于印发增值税管理办法的通知.doc"),
                     QByteArray("word original"));
            QCOMPARE(readFile(lib.f.lawDir() + "/法规/税务/关于印发增值税管理办法的通知.files/image001.png"), QByteArray("\x89PNG picture"));
        }
        // In the third row the other document was put into the bin to empty the category, and its
        // entry must stay there untouched by this restore.
        QCOMPARE(int(lib.bin().List().size()), categoryGone ? 1 : 0);
        // The change record calls it a restore (on both engines).
        QCOMPARE(lib.f.rows("select Kind from ZvChange where DocumentID = ? order by ID desc", {id}).value(0).value(0),
                 QString("document-restored"));
        QCOMPARE(int(SearchService(lib.f.db(), lib.f.lawDir()).FullTextSearch(words).size()), 1);
        QVERIFY(clean(lib.check()));
        QVERIFY(!intentsLeft(lib.f));
    }

    // A category goes with its documents and whole folder (a file of no row included) and comes
    // back as it was; when the category above is gone too, that one is made again.
    void categoryComesBack_data()
    {
        QTest::addColumn<bool>("parentGone");
        QTest::newRow("into its parent") << false;
        QTest::newRow("its parent deleted meanwhile") << true;
    }
    void categoryComesBack()
    {
        QFETCH(bool, parentGone);
        Library lib;
        writeFile(lib.f.lawDir() + "/法规/税务/说明.txt", "not recorded"); // no row: goes along as a file
        // The count is of documents with a row, the page and the text. The file 说明.txt goes along
        // with the folder but is not counted, so the question says 2.
        const QString question = RecycleBin::CategoryQuestion("税务", lib.bin().DocumentCount(QString::number(lib.tax)));
        QCOMPARE(question, QString("确实要删除该类别以及该类别下所有政策法规文件？\n将删除类别“税务”及其中的 2 个文件，可以在回收站中恢复。"));
        const QStringList before = state(lib.f);
        // 法规 still has 税务 below it, and a category with another below is refused. The state
        // compared next shows that the refusal changed neither rows nor files.
        QVERIFY_THROWS_EXCEPTION(ZError, lib.bin().PutCategory(QString::number(lib.rules))); // a category below it
        QCOMPARE(state(lib.f), before);
        lib.bin().PutCategory(QString::number(lib.tax));
        QVERIFY(!QFileInfo::exists(lib.f.lawDir() + "/法规/税务"));
        QVERIFY(lib.f.rows("select 1 from LawInfo where ParentID = ?", {lib.tax}).isEmpty());
        const auto entries = lib.bin().List();
        QCOMPARE(int(entries.size()), 1);
        QVERIFY(entries[0].category);
        QCOMPARE(entries[0].name, QString("税务"));
        QCOMPARE(entries[0].place, QString("法规"));
        QCOMPARE(entries[0].documents, 2);
        QVERIFY(clean(lib.check()));
        // Accepted now, since 税务 has left and 法规 has nothing below it. The bin then holds two
        // entries, and restoring 税务 has to make 法规 again although the entry of 法规 itself is not
        // restored.
        if (parentGone) lib.bin().PutCategory(QString::number(lib.rules));
        const QString into = lib.bin().Restore(entries[0].id);
        // Made again under the category above (itself made again when it was gone), by name.
        const QStringList made = lib.f.rows("select Objjc, ParentID from LawType where ObjID = ?", {into.toLongLong()}).value(0);
        QCOMPARE(made.value(0), QString("税务"));
        const QString parent = lib.f.rows("select ObjID from LawType where Objjc = ? and ParentID = 0", {QString("法规")}).value(0).value(0);
        QCOMPARE(made.value(1), parent);
        // The parent keeps its ID when it was there all along; made again, it has a new one and is
        // found by its name.
        QCOMPARE(parent == QString::number(lib.rules), !parentGone);
        QCOMPARE(lib.f.rows("select Kind from ZvChange where CategoryID = ? and DocumentID is null order by ID desc", {into.toLongLong()}).value(0).value(0),
                 QString("category-restored"));
        // Names, details, validity and bytes as before; the rows' IDs as before.
        QStringList now = state(lib.f), was = before;
        // Category lines are dropped because a category made again has a new ID, and bin lines
        // because the entry of 法规 is still there in the second row.
        auto withoutTypes = [](QStringList l) {
            l.removeIf([](const QString &s) { return s.startsWith("type ") || s.startsWith("bin "); });
            return l;
        };
        QCOMPARE(std::count_if(now.cbegin(), now.cend(), [](const QString &l) { return l.startsWith("doc "); }), 3);
        for (const QString &line : withoutTypes(was)) {
            if (line.startsWith("doc ")) {
                // ParentID and ObjName follow the category as it is now.
                const QStringList w = line.split('|');
                bool found = false;
                // The ID is compared together with the '|' after it, so that "doc 1" does not
                // match "doc 12". Sections 2 to 7 are the details from FileName to Path, and from
                // 9 on comes the validity; 1 and 8, ParentID and ObjName, are passed over.
                for (const QString &n : withoutTypes(now))
                    if (n.startsWith(w[0] + '|') && n.section('|', 2, 7) == line.section('|', 2, 7)
                        && n.section('|', 9) == line.section('|', 9))
                        found = true;
                QVERIFY2(found, qPrintable(line));
            } else {
                QVERIFY2(now.contains(line), qPrintable(line));
            }
        }
        QCOMPARE(lib.f.rows("select count(*) from LawInfo").value(0).value(0), QString("3"));
        // As before: only the file that never had a row is listed by the check.
        const LibraryCheck::Report report = lib.check();
        QCOMPARE(int(report.filesWithoutRows.size()), 1);
        QCOMPARE(report.filesWithoutRows[0].fileName, QString("说明.txt"));
        QVERIFY(report.rowsWithoutFiles.empty() && report.foldersWithoutCategories.empty());
        QVERIFY(!intentsLeft(lib.f));
    }

    // Nothing in the category is ever replaced: a same-named file refuses the restore whole.
    void restoreReplacesNothing()
    {
        // The name is taken again on disk and in the catalogue while the old notice lies in the
        // bin. The message has to name the file in the way, and the state must stay equal, with
        // the new file intact and the entry still in the bin.
        Library lib;
        lib.bin().PutDocuments({QString::number(lib.notice)});
        writeFile(lib.f.lawDir() + "/通知/放假通知.txt", "a new notice");
        lib.f.addDoc(lib.notices, "放假通知.txt", "通知", "02");
        const QStringList before = state(lib.f);
        try {
            lib.bin().Restore(lib.only());
            QFAIL("restored over a file");
        } catch (const ZError &e) {
            QVERIFY2(e.message().contains("放假通知.txt"), qPrintable(e.message()));
        }
        QCOMPARE(state(lib.f), before);
        // An entry restored already is no longer there to restore.
        lib.f.sql("delete from LawInfo where FileName = ? and ID <> ?", {QString("放假通知.txt"), lib.notice});
        // Both the row and the file of the newcomer have to go before the name is free; then the
        // same entry can be restored with its old bytes.
        QFile::remove(lib.f.lawDir() + "/通知/放假通知.txt");
        const QString entry = lib.only();
        lib.bin().Restore(entry);
        QCOMPARE(readFile(lib.f.lawDir() + "/通知/放假通知.txt"), QByteArray("国庆节放假安排如下。"));
        QVERIFY_THROWS_EXCEPTION(ZError, lib.bin().Restore(entry));
    }

    // Emptying deletes for good; entries older than the setting's days go at start.
    void emptyAndExpiry()
    {
        Library lib;
        // One call with three IDs gives three entries, one for each document, so that they can be
        // restored and can expire separately.
        lib.bin().PutDocuments({QString::number(lib.page), QString::number(lib.text), QString::number(lib.notice)});
        QCOMPARE(int(lib.bin().List().size()), 3);
        QCOMPARE(RecycleBin::EmptyQuestion(3), QString("确定要清空回收站？其中的 3 项将被永久删除，不能恢复。"));
        // One was deleted 40 days ago, one 20 days ago.
        const QString old = QDateTime::currentDateTimeUtc().addDays(-40).toString("yyyy-MM-ddTHH:mm:ss.zzzZ");
        const QString recent = QDateTime::currentDateTimeUtc().addDays(-20).toString("yyyy-MM-ddTHH:mm:ss.zzzZ");
        lib.f.sql("update ZvBin set DeletedAt = ? where Name = ?", {old, QString("放假通知.txt")});
        lib.f.sql("update ZvBin set DeletedAt = ? where Name = ?", {recent, QString("发票管理规定.txt")});
        const QString settings = lib.f.appDir() + "LawConfig.ini";
        // With no setting written yet the bin keeps entries for 30 days.
        QCOMPARE(RecycleBin::KeptDays(settings), 30);
        IniFile::writeString(settings, "Config", "RecycleDays", "50");
        // Ages are now 40, 20 and 0 days. With 50 days kept none is old enough, so nothing goes.
        QCOMPARE(lib.bin().ExpireAtStart(settings), 0);
        IniFile::writeString(settings, "Config", "RecycleDays", "不是数字");
        // A value that is no number counts as 30 and not as 0, which would delete the bin's
        // content at the next start. With 30 days the entry of 40 days goes and those of 20 and 0
        // stay.
        QCOMPARE(RecycleBin::KeptDays(settings), 30);
        QCOMPARE(lib.bin().ExpireAtStart(settings), 1);
        QStringList names;
        for (const auto &e : lib.bin().List()) names << e.name;
        names.sort();
        QCOMPARE(names, QStringList({"关于印发增值税管理办法的通知.Html", "发票管理规定.txt"}));
        QCOMPARE(QDir(lib.f.lawDir() + "/.zvbin").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
        QCOMPARE(lib.bin().Empty(), 2);
        QVERIFY(lib.bin().List().empty());
        QVERIFY(QDir(lib.f.lawDir() + "/.zvbin").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QCOMPARE(lib.f.rows("select count(*) from ZvBinDocument").value(0).value(0), QString("0"));
        QCOMPARE(lib.f.rows("select count(*) from LawInfo where ParentID <> ?", {lib.notices}).value(0).value(0), QString("0"));
        QVERIFY(clean(lib.check()));
    }

    // A kill at each step of each bin change: the next start finishes or undoes it, and the library
    // is as before or as after, never between.
    void killAtEachStep_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("step");
        // Tells on which side of the catalogue's change the kill falls. Before the rows are
        // written the files are put back and the library must be as before; from the rows step on
        // the change stands and is finished. Emptying changes the rows first and removes the
        // folder after them, so both its steps count as done.
        QTest::addColumn<bool>("done");
        QTest::newRow("put doc: intent") << "put-doc" << QByteArray("bin-doc.intent") << false;
        QTest::newRow("put doc: file") << "put-doc" << QByteArray("bin-doc.file") << false;
        QTest::newRow("put doc: companion") << "put-doc" << QByteArray("bin-doc.companion") << false;
        QTest::newRow("put doc: rows") << "put-doc" << QByteArray("bin-doc.rows") << true;
        QTest::newRow("put category: intent") << "put-type" << QByteArray("bin-type.intent") << false;
        QTest::newRow("put category: folder") << "put-type" << QByteArray("bin-type.folder") << false;
        QTest::newRow("put category: rows") << "put-type" << QByteArray("bin-type.rows") << true;
        QTest::newRow("restore: intent") << "restore" << QByteArray("bin-restore.intent") << false;
        QTest::newRow("restore: file") << "restore" << QByteArray("bin-restore.file") << false;
        QTest::newRow("restore: rows") << "restore" << QByteArray("bin-restore.rows") << true;
        QTest::newRow("empty: rows") << "empty" << QByteArray("bin-empty.rows") << true;
        QTest::newRow("empty: folder") << "empty" << QByteArray("bin-empty.folder") << true;
    }
    void killAtEachStep()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, step);
        QFETCH(bool, done);
        Library lib;
        // The argument depends on the operation: the category for put-type, the page for put-doc,
        // the entry's ID for restore. For empty it is passed but childMain() does not use it.
        QString arg = op == "put-type" ? QString::number(lib.tax) : QString::number(lib.page);
        if (op == "restore" || op == "empty") {
            // This runs in the test's own process, where no kill step is set, so the entry is
            // complete before the child starts. The snapshot below is taken after it and therefore
            // already has the page in the bin.
            lib.bin().PutDocuments({QString::number(lib.page)});
            arg = lib.only();
        }
        const QStringList before = state(lib.f);
        // The same change run to its end, on a copy of the state, tells what "after" is.
        QVERIFY(runChild(lib.f, op, arg, step));
        // Does what the next start of the program would do. The child has ended by now, since
        // runChild() waits for it.
        LibraryRecovery::Run(lib.f.db(), lib.f.lawDir(), {lib.f.appDir()}, 0);
        QVERIFY(!intentsLeft(lib.f));
        const QStringList mended = state(lib.f);
        if (!done) {
            QCOMPARE(mended, before);
            // And the change can be made again, whole.
            QVERIFY(!runChild(lib.f, op, arg));
        }
        const QStringList after = state(lib.f);
        if (done) QCOMPARE(mended, after);
        // runChild() also returns false for a child that ended with an error. This comparison
        // proves that the change was really made.
        QVERIFY(after != before);
        if (op == "put-doc") {
            QVERIFY(lib.f.rows("select 1 from LawInfo where ID = ?", {lib.page}).isEmpty());
            QCOMPARE(int(lib.bin().List().size()), 1);
        } else if (op == "restore") {
            QCOMPARE(readFile(lib.f.lawDir() + "/法规/税务/关于印发增值税管理办法的通知.files/image001.png"), QByteArray("\x89PNG picture"));
            QVERIFY(lib.bin().List().empty());
        } else if (op == "empty") {
            QVERIFY(lib.bin().List().empty());
        }
        QVERIFY(clean(lib.check()));
    }

    // One program deletes while another shows the bin: every entry it lists has its files in the
    // bin, and no document is ever both listed and in the bin.
    void listWhileAnotherDeletes()
    {
        AppFixture f;
        const qint64 cat = f.addType(0, "文件", "01");
        QStringList ids;
        for (int i = 0; i < 12; ++i) {
            const QString name = QString("第%1号通知.txt").arg(i);
            ids << QString::number(f.addDoc(cat, name, "文件", "01"));
            writeFile(f.lawDir() + "/文件/" + name, QByteArray("通知 ") + QByteArray::number(i));
        }
        AdoConnection other;
        f.openAnother(other);
        RecycleBin bin(other, f.lawDir());
        // The twelve IDs travel as one argument joined by commas, which childMain() splits again.
        // The delay of 15 ms stretches the deletion so that the loop below gets to look while it
        // is under way.
        std::unique_ptr<QProcess> child(startChild(f, "put-doc", ids.join(','), {}, 15));
        QVERIFY(child->waitForStarted());
        int looks = 0, most = 0;
        while (child->state() != QProcess::NotRunning) {
            const auto entries = bin.List();
            for (const auto &e : entries) {
                // Were an entry listed before its file had been moved, the file would be missing
                // here. The names are all different, so the name is enough for the second check as
                // well, that the document has left LawInfo.
                QVERIFY2(QFileInfo::exists(f.lawDir() + "/.zvbin/" + f.rows("select Folder from ZvBin where ID = ?", {e.id.toLongLong()}).value(0).value(0) + "/" + e.name),
                         qPrintable(e.name));
                QVERIFY(f.rows("select 1 from LawInfo where FileName = ?", {e.name}).isEmpty());
            }
            most = std::max(most, int(entries.size()));
            ++looks;
            QThread::msleep(3);
            // No event loop runs here, so QProcess learns of the child's end only when asked to
            // wait. Without this call state() would stay at Running and the loop would not end;
            // the 0 makes it return at once.
            child->waitForFinished(0);
        }
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
        QVERIFY(looks > 1);
        QCOMPARE(int(bin.List().size()), 12);
        QVERIFY(QDir(f.lawDir() + "/文件").entryList(QDir::Files).isEmpty());
    }

    // On a server the roles hold: an editor puts into the bin and restores, only the
    // administrator empties it.
    void rolesOnTheServer_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("reader") << "reader";
        QTest::newRow("editor") << "editor";
        QTest::newRow("admin") << "admin";
    }
    void rolesOnTheServer()
    {
        if (!TestSupport::onServer()) QSKIP("roles are the server's");
        QFETCH(QString, role);
        Library lib;
        QProcess tool;
        tool.start(QStringLiteral(ZELVORA_MKDB),
                   {"--server", QString("host=%1 user=zv dbname=%2").arg(lib.f.server().host, lib.f.server().database)});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);
        // PostgreSQL roles belong to the whole server and not to one database. The process ID
        // keeps test runs apart, giving names like zvbin_4711_editor, and the lookup in pg_roles
        // avoids creating a role that is there already.
        const QString user = QString("zvbin_%1_%2").arg(QCoreApplication::applicationPid()).arg(role);
        if (lib.f.rows("select 1 from pg_roles where rolname = ?", {user}).isEmpty())
            lib.f.db().execDirect(QString("create role %1 login").arg(user));
        tool.start(QStringLiteral(ZELVORA_MKDB), {"--server", QString("host=%1 user=zv dbname=%2").arg(lib.f.server().host, lib.f.server().database),
                                                  "--grant", role, user});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);
        AdoConnection clerk;
        // Same server and database with another login, so that what the clerk does through `bin`
        // can be checked through the fixture's own connection.
        ServerSettings s = lib.f.server();
        s.user = user;
        clerk.openServer(s);
        RecycleBin bin(clerk, lib.f.lawDir());
        if (role == "reader") {
            // The server refuses the rows after the files went into the bin: they come back.
            const QStringList before = state(lib.f);
            try {
                bin.PutDocuments({QString::number(lib.page)});
                QFAIL("a reader deleted");
            } catch (const ZError &e) {
                QVERIFY2(e.message().contains("没有做这项修改的权限"), qPrintable(e.message()));
            }
            QCOMPARE(state(lib.f), before);
            QCOMPARE(readFile(lib.f.lawDir() + "/法规/税务/关于印发增值税管理办法的通知.files/image001.png"), QByteArray("\x89PNG picture"));
            QVERIFY(!intentsLeft(lib.f));
            QVERIFY(!bin.MayEmpty());
            return;
        }
        bin.PutDocuments({QString::number(lib.notice), QString::number(lib.text)});
        const auto entries = bin.List();
        QCOMPARE(int(entries.size()), 2);
        QCOMPARE(entries[0].deletedBy, user);
        bin.Restore(entries[0].id);
        QCOMPARE(int(bin.List().size()), 1);
        QCOMPARE(bin.MayEmpty(), role == "admin");
        // Taken after the restore, with one entry still in the bin. A refused emptying must leave
        // both that entry's row and its files.
        const QStringList before = state(lib.f);
        if (role == "admin") {
            QCOMPARE(bin.Empty(), 1);
            QVERIFY(bin.List().empty());
        } else {
            try {
                bin.Empty();
                QFAIL("an editor emptied the bin");
            } catch (const ZError &e) {
                QVERIFY2(e.message().contains("没有做这项修改的权限"), qPrintable(e.message()));
            }
            QCOMPARE(state(lib.f), before);
            QCOMPARE(bin.ExpireAtStart(lib.f.appDir() + "LawConfig.ini"), 0); // left for the administrator
        }
        // A restore is a plain recorded change: the document is added again under its old ID.
        const QString back = lib.f.rows("select ID from LawInfo where FileName in (?, ?)", {QString("放假通知.txt"), QString("发票管理规定.txt")}).value(0).value(0);
        QStringList seen;
        for (const QStringList &r : lib.f.rows("select Kind, Login from ZvChange where DocumentID = ? order by ID", {back.toLongLong()}))
            seen << r.join('@');
        // The setup may have left records before these, so only the last two are compared: the
        // deletion and then the restore, both under the clerk's login and not the fixture's.
        QCOMPARE(seen.mid(seen.size() - 2), QStringList({"document-deleted@" + user, "document-restored@" + user}));
    }

    // The schema tool's import into a server carries the bin with the library folder.
    void importIntoTheServerKeepsTheBin()
    {
        if (!TestSupport::onServer()) QSKIP("the import into a server");
        // The body stands in its own method so that a ZError from any of its steps becomes a
        // failure with its text; uncaught, it would break off the test run.
        try {
            importKeepsTheBin();
        } catch (const ZError &e) {
            QFAIL(qPrintable(e.message()));
        }
    }

public:
    // Public and not a slot, so Qt Test does not run it by itself; it needs a server and is
    // reached through the test above, which skips it on the file engine.
    void importKeepsTheBin()
    {
        QTemporaryDir tmp;
        const QString file = tmp.path() + "/Law.mdb", lawDir = tmp.path() + "/Law";
        QVERIFY(TestSupport::makeDatabase(file));
        QDir().mkpath(lawDir);
        QString first;
        {
            // The inner block ends the source connection before the import tool opens the same
            // file.
            AdoConnection src;
            src.open(file);
            const TMyData cat = CategoryService(src, lawDir).Add("0", QString(), "通知");
            writeFile(lawDir + "/通知/放假通知.txt", "国庆节放假安排如下。");
            writeFile(lawDir + "/通知/会议通知.txt", "定于下周一开会。");
            DocumentService docs(src, lawDir);
            const QString a = docs.Record("放假通知.txt", cat.RowId, "放假", "办公室", "办〔2024〕1号", "20240920", cat.RelFolder);
            const QString b = docs.Record("会议通知.txt", cat.RowId, "会议", "办公室", "办〔2024〕2号", "20240921", cat.RelFolder);
            RecycleBin(src, lawDir).PutDocuments({a, b});
            // The list has the latest deletion first, so the last entry is the one put in first,
            // 放假通知.txt. Its ID is used below on the server, which holds only if the import keeps
            // the entries' numbers.
            first = RecycleBin(src, lawDir).List().back().id;
        }
        const ServerSettings target = TestSupport::freshServerDatabase();
        QProcess tool;
        tool.start(ZELVORA_MKDB, {"--import", file, "--server", QStringLiteral("host=%1 user=zv dbname=%2").arg(target.host, target.database)});
        QVERIFY(tool.waitForFinished(60000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
        AdoConnection dst;
        dst.openServer(target);
        RecycleBin bin(dst, lawDir);
        QStringList names;
        for (const auto &e : bin.List()) names << e.name + "|" + e.place;
        names.sort();
        QCOMPARE(names, QStringList({"会议通知.txt|通知", "放假通知.txt|通知"}));
        bin.Restore(first);
        QCOMPARE(readFile(lawDir + "/通知/放假通知.txt"), QByteArray("国庆节放假安排如下。"));
        AdoQuery q(dst);
        q.open("select QueryWord, CallCode from LawInfo where FileName = ?", {QString("放假通知.txt")});
        QCOMPARE(q.fieldAsString(0) + "|" + q.fieldAsString(1), QString("放假|办〔2024〕1号"));
        q.close();
        // A new entry takes a number after the imported ones.
        q.open("select ID from LawInfo");
        // The other document is still in the bin, so the restored one is the only row. Deleting it
        // again needs a fresh entry number; one already used by an imported entry would collide.
        const QString back = q.fieldAsString(0);
        q.close();
        bin.PutDocuments({back});
        QCOMPARE(int(bin.List().size()), 2);
    }

private slots:
    // The window: the delete questions name what goes, the bin command lists, restores and
    // empties with its question.
    void windowDeletesRestoresEmpties()
    {
        Library lib;
        // Deleted 31 days ago: the window's start empties it for good.
        lib.bin().PutDocuments({QString::number(lib.notice)});
        // One entry is in the bin, so no condition is needed. At 31 days it is past the 30 kept by
        // default, and it has to be dated back before the window starts, because the start is what
        // removes it.
        lib.f.sql("update ZvBin set DeletedAt = ?", {QDateTime::currentDateTimeUtc().addDays(-31).toString("yyyy-MM-ddTHH:mm:ss.zzzZ")});
        TFormLawMain *w = lib.f.start();
        QVERIFY(lib.bin().List().empty());
        QVERIFY(QDir(lib.f.lawDir() + "/.zvbin").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        w->Tree()->TreeLaw->setCurrentItem(TestSupport::findNode(w, "税务"));
        QCOMPARE(TestSupport::listCaptions(w).size(), 2);
        w->List()->LvwLaw->selectAll();
        // The answer has to be set before the click, since the question is asked and answered
        // inside it.
        lib.f.seam.answers = {true};
        w->List()->BtnDelLaw->click();
        QCOMPARE(lib.f.seam.shown.size(), 1);
        QVERIFY2(lib.f.seam.shown[0].text.startsWith("确定要删除选中的政策法规文件？\n将删除《"), qPrintable(lib.f.seam.shown[0].text));
        QVERIFY(lib.f.seam.shown[0].text.endsWith("》等 2 个文件，可以在回收站中恢复。"));
        QVERIFY(TestSupport::listCaptions(w).isEmpty());

        QStringList listed;
        QString count;
        bool emptyOffered = false;
        // The hook is given the dialog in place of a user and its return value is taken as the
        // dialog's result. It works on the open dialog, reading first and clicking afterwards
        // because a restore changes the list. A dialog of another type is rejected.
        Msg::setModalHook([&](QDialog *dlg) {
            auto *d = qobject_cast<TFormRecycleBin *>(dlg);
            if (!d) return int(QDialog::Rejected);
            for (int i = 0; i < d->LvwBin->topLevelItemCount(); ++i) {
                QTreeWidgetItem *it = d->LvwBin->topLevelItem(i);
                listed << it->text(TFormRecycleBin::ColName) + "|" + it->text(TFormRecycleBin::ColPlace) + "|"
                              + it->text(TFormRecycleBin::ColDocuments);
            }
            count = d->LblCount->text();
            emptyOffered = d->BtnEmpty->isEnabled();
            // Restore the text document.
            for (int i = 0; i < d->LvwBin->topLevelItemCount(); ++i)
                if (d->LvwBin->topLevelItem(i)->text(TFormRecycleBin::ColName) == "发票管理规定.txt") {
                    // The selection is cleared first so that just this one row is restored and the
                    // page stays in the bin for the emptying below.
                    d->LvwBin->clearSelection();
                    d->LvwBin->topLevelItem(i)->setSelected(true);
                }
            d->BtnRestore->click();
            return int(QDialog::Accepted);
        });
        w->Bin()->BtnBin->click();
        listed.sort();
        QCOMPARE(listed, QStringList({"关于印发增值税管理办法的通知.Html|政策法规/法规/税务|1", "发票管理规定.txt|政策法规/法规/税务|1"}));
        QCOMPARE(count, QString("共 2 项，保留 30 天"));
        QVERIFY(emptyOffered);
        // The list shows it again, with its details.
        QTRY_COMPARE(TestSupport::listCaptions(w), QStringList({"发票管理规定.txt"}));
        QCOMPARE(readFile(lib.f.lawDir() + "/法规/税务/发票管理规定.txt"), QByteArray("第一条 为了加强发票管理，制定本规定。"));

        // The category goes with its question; the bin is emptied with its own.
        w->Tree()->TreeLaw->setCurrentItem(TestSupport::findNode(w, "通知"));
        // Clearing the record makes entry 0 the question of this step. value(0) gives an empty
        // message when nothing was shown, so the comparison fails instead of reading past the end.
        lib.f.seam.shown.clear();
        lib.f.seam.answers = {true};
        // The one document of 通知 was removed when the window started, so the category is empty and
        // the question leaves out the number of files that categoryComesBack() sees for 税务.
        w->Tree()->BtnDel->click();
        QCOMPARE(lib.f.seam.shown.value(0).text,
                 QString("确实要删除该类别以及该类别下所有政策法规文件？\n将删除类别“通知”，可以在回收站中恢复。"));
        QVERIFY(!TestSupport::findNode(w, "通知"));
        lib.f.seam.shown.clear();
        lib.f.seam.answers = {true};
        Msg::setModalHook([&](QDialog *dlg) {
            auto *d = qobject_cast<TFormRecycleBin *>(dlg);
            if (!d) return int(QDialog::Rejected);
            d->BtnEmpty->click();
            // Read after the click, so this is the dialog as it looks once emptied: no rows and
            // the text for an empty bin. The question counted 2 items, the page and the category
            // 通知.
            listed = {QString::number(d->LvwBin->topLevelItemCount()), d->LblCount->text()};
            return int(QDialog::Accepted);
        });
        w->Bin()->BtnBin->click();
        QCOMPARE(lib.f.seam.shown.value(0).text, QString("确定要清空回收站？其中的 2 项将被永久删除，不能恢复。"));
        QCOMPARE(listed, QStringList({"0", "回收站是空的"}));
        QVERIFY(lib.bin().List().empty());
        QVERIFY(!QFileInfo::exists(lib.f.lawDir() + "/通知"));
    }
};

int main(int argc, char **argv)
{
    // Has to come before the test object and the test runner: a child started by startChild() does
    // its one operation and leaves, and would otherwise run the whole test again and start
    // children of its own.
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0) return childMain(argc, argv);
    TestRecycleBin tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::runGuiTestsOnBothEngines(&tc, argc, argv);
}

#include "tst_recyclebin.moc"
